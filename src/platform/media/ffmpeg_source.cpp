// Music through FFmpeg: the first audio stream of a file neither libsndfile nor FluidSynth reads
// (WMA, AAC, ...), decoded on the thread that reads the stream, as the other music decoders are.
#include <algorithm>
#include <cstring>

#include "platform/audio/stream.h"
#include "platform/media/clip_decoder.h"
#include "platform/media/media_internal.h"

namespace korvo::media {
namespace {

class FfmpegSource : public audio::StreamSource {
  public:
    explicit FfmpegSource(std::unique_ptr<ClipDecoder> decoder) : decoder(std::move(decoder)) {}
    uint16_t Channels() const override { return decoder->AudioChannels(); }
    uint32_t Rate() const override { return decoder->AudioRate(); }

    uint32_t Read(int16_t* out, uint32_t frames) override {
        const size_t want = size_t(frames) * Channels();
        while (pcm.size() - taken < want && !ended) {
            PacketPtr unused;
            if (decoder->ReadPacket(unused, pcm) == ClipDecoder::Packet::End) {
                decoder->FinishAudio(pcm);
                ended = true;
            }
        }
        const size_t n = std::min(want, pcm.size() - taken) / Channels() * Channels();
        if (n) std::memcpy(out, pcm.data() + taken, n * sizeof(int16_t));
        taken += n;
        if (taken >= pcm.size() / 2) {
            pcm.erase(pcm.begin(), pcm.begin() + std::ptrdiff_t(taken));
            taken = 0;
        }
        return uint32_t(n / Channels());
    }

    bool Rewind() override {
        pcm.clear();
        taken = 0;
        ended = !decoder->Rewind();
        return !ended;
    }

  private:
    std::unique_ptr<ClipDecoder> decoder;
    std::vector<int16_t> pcm;  // decoded, from `taken` on not read yet
    size_t taken = 0;
    bool ended = false;
};

}  // namespace

std::unique_ptr<audio::StreamSource> OpenFfmpegSource(const std::string& path) {
    auto decoder = ClipDecoder::Open(OpenClipFile(path), ClipDecoder::Streams::AudioOnly);
    if (!decoder) return nullptr;
    return std::make_unique<FfmpegSource>(std::move(decoder));
}

}  // namespace korvo::media
