// libFuzzer entry point for video clips and the music FFmpeg plays: the input opened as a clip
// (container, video stream, first audio stream), its first pictures decoded and converted to the
// renderer's frames and its sound to PCM, then rewound and read again as looping does; and opened
// for its sound alone as music is. Declared in cmake/KorvoFuzz.cmake; the seeds are our own AVI
// writer's (tests/fuzz/seed_writer.cpp) and, made at test time with FFmpeg's encoders, the clip
// tests' (see tests/fuzz/README.md).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/media/clip_decoder.h"

namespace {

using korvo::media::ClipDecoder;
using korvo::media::ClipMemory;
using korvo::media::DecodedPicture;
using korvo::media::PacketPtr;

// A clip's first moments: enough packets for a few pictures and the sound beside them.
constexpr int MostPackets = 48;
constexpr size_t MostPictures = 6;

void Play(ClipDecoder& d) {
    PacketPtr packet;
    std::vector<int16_t> pcm;
    std::vector<DecodedPicture> pictures;
    std::vector<uint8_t> frame;
    bool ended = false;
    for (int i = 0; i < MostPackets && pictures.size() < MostPictures; ++i) {
        const ClipDecoder::Packet kind = d.ReadPacket(packet, pcm);
        if (kind == ClipDecoder::Packet::End) {
            ended = true;
            break;
        }
        if (kind == ClipDecoder::Packet::Video) d.DecodeVideo(packet.get(), pictures);
    }
    if (ended && d.HasVideo()) d.DecodeVideo(nullptr, pictures);
    if (ended) d.FinishAudio(pcm);
    for (const DecodedPicture& p : pictures) {
        frame.resize(d.PictureBytes());
        d.ConvertPicture(*p.frame, frame.data());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (auto clip = ClipDecoder::Open(ClipMemory(data, size), ClipDecoder::Streams::VideoClip)) {
        Play(*clip);
        // Pictures scaled to another size, as a texture smaller than the clip takes them.
        clip->SetPictureSize(clip->Width() / 2 + 1, clip->Height() / 3 + 1);
        if (clip->Rewind()) Play(*clip);
    }
    if (auto music = ClipDecoder::Open(ClipMemory(data, size), ClipDecoder::Streams::AudioOnly)) {
        Play(*music);
        if (music->Rewind()) Play(*music);
    }
    return 0;
}
