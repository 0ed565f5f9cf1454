// Clip decoding on FFmpeg: our own input under libavformat (so no name is ever read as a URL and
// no demuxer opens a second file), the containers and codecs clips and music come in, decoders
// bounded by the input's length, and the conversions to the renderer's frames and to PCM.
#include "platform/media/clip_decoder.h"
#include "platform/media/media.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace korvo::media {
namespace {

constexpr int64_t Units = UnitsPerSecond;  // 100 ns units a second
constexpr AVRational UnitBase{1, int(Units)};
constexpr int IoBufferBytes = 32768;
constexpr int MaxFrameSide = 16384;
// A picture whose time jumps further than this past the one before it (and past the length the
// file states) takes the next frame's place instead: a damaged time stamp must not hold the clip
// on one picture for hours.
constexpr int64_t MaxPictureGap = 10 * Units;
// Silence put before sound that starts after the picture, at most this long.
constexpr int64_t MaxLeadingSilence = 10 * Units;
// The highest sound rate heard. No sound of these formats comes at more, and a resampler from a
// rate far past it (a damaged header's) takes seconds and hundreds of megabytes to make.
constexpr int MaxSoundRate = 768000;
// The most any one allocation inside FFmpeg may take.
constexpr size_t MaxAllocation = size_t(256) << 20;

// The containers of the clips and music played here. FFmpeg names a demuxer that reads several
// kinds by all of them; one name of the list is enough.
constexpr const char* Containers = "avi,mpeg,mpegts,mpegvideo,m4v,asf,mov,matroska,ogg,aac,mp3,wav,flac";
// The decoders: the clips' video and sound codecs, and the music formats of the same period.
constexpr const char* Codecs =
    "mjpeg,msmpeg4v1,msmpeg4v2,msmpeg4,mpeg4,h263,cinepak,indeo2,indeo3,indeo4,indeo5,rawvideo,msvideo1,"
    "msrle,truemotion1,truemotion2,mpeg1video,mpeg2video,wmv1,wmv2,wmv3,vc1,h264,theora,vp8,"
    "pcm_u8,pcm_s16le,pcm_s16be,pcm_s24le,pcm_s32le,pcm_f32le,pcm_f64le,pcm_alaw,pcm_mulaw,adpcm_ms,"
    "adpcm_ima_wav,adpcm_ima_qt,mp1,mp1float,mp2,mp2float,mp3,mp3float,wmav1,wmav2,wmapro,aac,ac3,vorbis,"
    "flac,opus";

void SetUpFfmpeg() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A damaged clip makes FFmpeg explain itself at length; the load's error code says it.
        av_log_set_level(AV_LOG_QUIET);
        av_max_alloc(MaxAllocation);
    });
}

// Demuxers that would open a second file (playlists, references) are refused it.
int RefuseSecondFile(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

// An input of a length known at open, read at its own offset.
class SizedInput : public ClipInput {
  public:
    explicit SizedInput(int64_t size) : size(size) {}
    bool SeekTo(int64_t o) override {
        if (o < 0 || o > size) return false;
        offset = o;
        return true;
    }
    int64_t Offset() const override { return offset; }
    int64_t Size() const override { return size; }

  protected:
    const int64_t size;
    int64_t offset = 0;
};

class FileInput : public SizedInput {
  public:
    FileInput(int fd, int64_t size) : SizedInput(size), fd(fd) {}
    ~FileInput() override { ::close(fd); }
    int Read(uint8_t* out, int n) override {
        const ssize_t got = ::pread(fd, out, size_t(n), offset);
        if (got < 0) return -1;
        offset += got;
        return int(got);
    }

  private:
    int fd;
};

class MemoryInput : public SizedInput {
  public:
    MemoryInput(const uint8_t* data, size_t size) : SizedInput(int64_t(size)), data(data) {}
    int Read(uint8_t* out, int n) override {
        const int64_t got = std::min<int64_t>(n, size - offset);
        if (got <= 0) return 0;
        std::memcpy(out, data + offset, size_t(got));
        offset += got;
        return int(got);
    }

  private:
    const uint8_t* data;
};

bool Valid(AVRational r) { return r.num > 0 && r.den > 0; }

}  // namespace

std::unique_ptr<ClipInput> OpenClipFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<FileInput>(fd, int64_t(st.st_size));
}

std::unique_ptr<ClipInput> ClipMemory(const uint8_t* data, size_t size) {
    return std::make_unique<MemoryInput>(data, size);
}

int64_t ClipDecoder::PixelLimit(int64_t bytes) {
    constexpr int64_t Least = 64 * 64, Most = int64_t(8192) * 8192;
    if (bytes >= Most / 1024) return Most;
    return std::clamp<int64_t>(bytes * 1024, Least, Most);
}

std::unique_ptr<ClipDecoder> ClipDecoder::Open(std::unique_ptr<ClipInput> input, Streams streams) {
    if (!input) return nullptr;
    SetUpFfmpeg();
    std::unique_ptr<ClipDecoder> d(new ClipDecoder());
    d->pixelLimit = PixelLimit(input->Size());
    d->input = std::move(input);
    d->packet.reset(av_packet_alloc());
    d->scratch.reset(av_frame_alloc());
    if (!d->packet || !d->scratch || !d->OpenFormat() || !d->OpenStreams(streams)) return nullptr;
    return d;
}

ClipDecoder::~ClipDecoder() {
    CloseFormat();
    sws_freeContext(scaler);
    swr_free(&resampler);
    av_channel_layout_uninit(&swrLayout);
}

int ClipDecoder::ReadInput(void* opaque, uint8_t* buf, int size) {
    auto* d = static_cast<ClipDecoder*>(opaque);
    if (d->aborted) return AVERROR_EXIT;
    const int got = d->input->Read(buf, size);
    if (got < 0) return AVERROR(EIO);
    return got == 0 ? AVERROR_EOF : got;
}

int64_t ClipDecoder::SeekInput(void* opaque, int64_t offset, int whence) {
    auto* d = static_cast<ClipDecoder*>(opaque);
    ClipInput& in = *d->input;
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return in.Size();
        case SEEK_SET:
            break;
        case SEEK_CUR:
            offset += in.Offset();
            break;
        case SEEK_END:
            offset += in.Size();
            break;
        default:
            return AVERROR(EINVAL);
    }
    return in.SeekTo(offset) ? offset : AVERROR(EINVAL);
}

int ClipDecoder::Interrupted(void* opaque) { return static_cast<ClipDecoder*>(opaque)->aborted ? 1 : 0; }

bool ClipDecoder::OpenFormat() {
    auto* buffer = static_cast<uint8_t*>(av_malloc(IoBufferBytes));
    if (!buffer) return false;
    io = avio_alloc_context(buffer, IoBufferBytes, 0, this, &ReadInput, nullptr, &SeekInput);
    if (!io) {
        av_free(buffer);
        return false;
    }
    format = avformat_alloc_context();
    if (!format) return false;
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->interrupt_callback = {&Interrupted, this};
    format->io_open = &RefuseSecondFile;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", Containers, 0);
    av_dict_set(&options, "codec_whitelist", Codecs, 0);
    const int opened = avformat_open_input(&format, "", nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return false;  // the context is freed (format is null)
    // The probing decoders keep to the same bounds as ours.
    std::vector<AVDictionary*> streamOptions(format->nb_streams, nullptr);
    for (AVDictionary*& o : streamOptions) {
        av_dict_set_int(&o, "max_pixels", pixelLimit, 0);
        av_dict_set(&o, "threads", "1", 0);
    }
    const int found =
        avformat_find_stream_info(format, streamOptions.empty() ? nullptr : streamOptions.data());
    for (AVDictionary*& o : streamOptions) av_dict_free(&o);
    return found >= 0;
}

void ClipDecoder::CloseFormat() {
    avcodec_free_context(&video.codec);
    avcodec_free_context(&audio.codec);
    video = Stream{};
    audio = Stream{};
    avformat_close_input(&format);
    if (io) {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
}

bool ClipDecoder::OpenCodec(Stream& s, int index) {
    const AVStream* st = format->streams[index];
    const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
    if (!decoder) return false;
    AVCodecContext* c = avcodec_alloc_context3(decoder);
    if (!c) return false;
    if (avcodec_parameters_to_context(c, st->codecpar) < 0) {
        avcodec_free_context(&c);
        return false;
    }
    c->thread_count = 1;
    c->max_pixels = pixelLimit;
    c->pkt_timebase = st->time_base;
    c->codec_whitelist = av_strdup(Codecs);
    if (avcodec_open2(c, decoder, nullptr) < 0) {
        avcodec_free_context(&c);
        return false;
    }
    s.index = index;
    s.codec = c;
    s.timeBase = Valid(st->time_base) ? st->time_base : AVRational{1, 90000};
    return true;
}

bool ClipDecoder::OpenStreams(Streams streams) {
    origin =
        format->start_time != AV_NOPTS_VALUE ? av_rescale_q(format->start_time, AV_TIME_BASE_Q, UnitBase) : 0;
    duration = format->duration > 0 ? av_rescale_q(format->duration, AV_TIME_BASE_Q, UnitBase) : 0;
    if (streams == Streams::VideoClip) {
        const int v = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (v < 0 || (format->streams[v]->disposition & AV_DISPOSITION_ATTACHED_PIC)) return false;
        const AVCodecParameters* p = format->streams[v]->codecpar;
        if (p->width < 1 || p->height < 1 || p->width > MaxFrameSide || p->height > MaxFrameSide ||
            int64_t(p->width) * p->height > pixelLimit)
            return false;
        if (!OpenCodec(video, v)) return false;
        width = p->width;
        height = p->height;
        if (pictureWidth == 0) SetPictureSize(width, height);
        const AVRational rate = av_guess_frame_rate(format, format->streams[v], nullptr);
        frameDuration = Valid(rate) && av_q2d(rate) >= 1 && av_q2d(rate) <= 1000
                            ? av_rescale(Units, rate.den, rate.num)
                            : Units / 25;
    }
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* p = format->streams[i]->codecpar;
        if (p->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        // The first audio stream is the clip's sound; one the mixer cannot be given is not heard.
        const int channels = p->ch_layout.nb_channels;
        if (channels >= 1 && channels <= 64 && p->sample_rate >= 100 && p->sample_rate <= MaxSoundRate &&
            OpenCodec(audio, int(i))) {
            outChannels = channels == 1 ? 1 : 2;
            outRate = p->sample_rate <= 100000 ? uint32_t(p->sample_rate) : 48000;
        }
        break;
    }
    if (streams == Streams::AudioOnly && !HasAudio()) return false;
    ResetTiming();
    return true;
}

void ClipDecoder::ResetTiming() {
    anyPicture = false;
    lastTime = 0;
    audioStarted = false;
}

void ClipDecoder::SetPictureSize(int w, int h) {
    pictureWidth = std::clamp(w, 1, MaxFrameSide);
    pictureHeight = std::clamp(h, 1, MaxFrameSide);
}

int64_t ClipDecoder::ToClipTime(int64_t ts, AVRational base) const {
    return av_rescale_q(ts, base, UnitBase) - origin;
}

ClipDecoder::Packet ClipDecoder::ReadPacket(PacketPtr& videoPacket, std::vector<int16_t>& pcm) {
    if (!format) return Packet::End;
    if (av_read_frame(format, packet.get()) < 0) return Packet::End;
    if (packet->stream_index == video.index && video.codec) {
        videoPacket.reset(av_packet_alloc());
        if (!videoPacket) {
            av_packet_unref(packet.get());
            return Packet::Other;
        }
        av_packet_move_ref(videoPacket.get(), packet.get());
        return Packet::Video;
    }
    Packet kind = Packet::Other;
    if (packet->stream_index == audio.index && audio.codec) {
        DecodeAudio(packet.get(), pcm);
        kind = Packet::Audio;
    }
    av_packet_unref(packet.get());
    return kind;
}

void ClipDecoder::DecodeVideo(const AVPacket* p, std::vector<DecodedPicture>& out) {
    if (!video.codec) return;
    if (avcodec_send_packet(video.codec, p) < 0 && p) return;  // a packet the decoder refuses
    while (avcodec_receive_frame(video.codec, scratch.get()) == 0) {
        FramePtr frame(av_frame_alloc());
        if (!frame) {
            av_frame_unref(scratch.get());
            break;
        }
        av_frame_move_ref(frame.get(), scratch.get());
        const int64_t ts = frame->best_effort_timestamp;
        int64_t t = ts != AV_NOPTS_VALUE ? ToClipTime(ts, video.timeBase) : lastTime + frameDuration;
        const int64_t bound = std::max(duration, lastTime) + MaxPictureGap;
        if (!anyPicture) {
            // The first picture is shown as the clip starts, wherever its stamp puts it (ASF
            // clips stamp it after the sound's start).
            t = 0;
        } else if (t <= lastTime || t > bound) {
            t = lastTime + frameDuration;
        }
        lastTime = t;
        anyPicture = true;
        out.push_back({std::move(frame), t});
    }
}

void ClipDecoder::DecodeAudio(const AVPacket* p, std::vector<int16_t>& pcm) {
    if (avcodec_send_packet(audio.codec, p) < 0 && p) return;
    while (avcodec_receive_frame(audio.codec, scratch.get()) == 0) {
        if (!audioStarted) {
            audioStarted = true;
            const int64_t ts = scratch->best_effort_timestamp;
            const int64_t t = ts != AV_NOPTS_VALUE ? ToClipTime(ts, audio.timeBase) : 0;
            if (t > 0 && t <= MaxLeadingSilence)
                pcm.resize(pcm.size() + size_t(av_rescale(t, outRate, Units)) * outChannels, 0);
        }
        ConvertAudio(*scratch, pcm);
        av_frame_unref(scratch.get());
    }
}

void ClipDecoder::FinishAudio(std::vector<int16_t>& pcm) {
    if (!audio.codec) return;
    DecodeAudio(nullptr, pcm);
    if (!resampler) return;
    // What the resampler holds back for its filter.
    const int more = swr_get_out_samples(resampler, 0);
    if (more <= 0) return;
    const size_t at = pcm.size();
    pcm.resize(at + size_t(more) * outChannels);
    uint8_t* dst = reinterpret_cast<uint8_t*>(pcm.data() + at);
    const int got = swr_convert(resampler, &dst, more, nullptr, 0);
    pcm.resize(at + size_t(std::max(got, 0)) * outChannels);
}

void ClipDecoder::ConvertAudio(const AVFrame& f, std::vector<int16_t>& pcm) {
    // A frame whose rate fell far below the stream's would come out many times larger than it
    // went in, and one past the highest rate needs a resampler too costly to make; such a frame of
    // a damaged stream is not heard.
    if (f.nb_samples <= 0 || f.sample_rate <= 0 || f.sample_rate < int(outRate / 4) ||
        f.sample_rate > MaxSoundRate || f.ch_layout.nb_channels < 1 || f.ch_layout.nb_channels > 64)
        return;
    AVChannelLayout in{};
    if (f.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&in, f.ch_layout.nb_channels);
    else if (av_channel_layout_copy(&in, &f.ch_layout) < 0)
        return;
    if (!resampler || f.format != swrFormat || f.sample_rate != swrRate ||
        av_channel_layout_compare(&in, &swrLayout)) {
        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, outChannels);
        swr_free(&resampler);
        const bool ok = swr_alloc_set_opts2(&resampler, &outLayout, AV_SAMPLE_FMT_S16, int(outRate), &in,
                                            AVSampleFormat(f.format), f.sample_rate, 0, nullptr) >= 0 &&
                        swr_init(resampler) >= 0;
        av_channel_layout_uninit(&outLayout);
        if (!ok) {
            swr_free(&resampler);
            av_channel_layout_uninit(&in);
            return;
        }
        swrFormat = f.format;
        swrRate = f.sample_rate;
        av_channel_layout_uninit(&swrLayout);
        av_channel_layout_copy(&swrLayout, &in);
    }
    av_channel_layout_uninit(&in);
    const int room = swr_get_out_samples(resampler, f.nb_samples);
    if (room <= 0) return;
    const size_t at = pcm.size();
    pcm.resize(at + size_t(room) * outChannels);
    uint8_t* dst = reinterpret_cast<uint8_t*>(pcm.data() + at);
    const int got =
        swr_convert(resampler, &dst, room, const_cast<const uint8_t**>(f.extended_data), f.nb_samples);
    pcm.resize(at + size_t(std::max(got, 0)) * outChannels);
}

bool ClipDecoder::ConvertPicture(const AVFrame& f, uint8_t* out) {
    if (f.width < 1 || f.height < 1 || f.width > MaxFrameSide || f.height > MaxFrameSide || f.format < 0)
        return false;
    scaler = sws_getCachedContext(scaler, f.width, f.height, AVPixelFormat(f.format), pictureWidth,
                                  pictureHeight, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler) return false;
    // Written from the last row up: the renderer's frames are bottom-up.
    uint8_t* dst[4] = {out + size_t(pictureHeight - 1) * size_t(Pitch()), nullptr, nullptr, nullptr};
    const int dstStride[4] = {-Pitch(), 0, 0, 0};
    return sws_scale(scaler, f.data, f.linesize, 0, f.height, dst, dstStride) > 0;
}

bool ClipDecoder::Rewind() {
    if (!format) return false;
    const Streams streams = video.codec ? Streams::VideoClip : Streams::AudioOnly;
    if (video.codec) avcodec_flush_buffers(video.codec);
    if (audio.codec) avcodec_flush_buffers(audio.codec);
    swr_free(&resampler);
    swrFormat = -1;
    ResetTiming();
    const int64_t start = format->start_time != AV_NOPTS_VALUE ? format->start_time : 0;
    if (av_seek_frame(format, -1, start, AVSEEK_FLAG_BACKWARD) >= 0) return true;
    // A file that cannot be sought is read again from its first byte.
    CloseFormat();
    if (!input->SeekTo(0) || !OpenFormat() || !OpenStreams(streams)) {
        CloseFormat();
        return false;
    }
    return true;
}

}  // namespace korvo::media
