// Test clips made at test time: frames of known solid colours and a known tone written as raw
// files in the test's temporary folder, encoded by the `ffmpeg` program into the container and
// codecs asked for. Header-only, for the media, video and music tests and the video benchmark.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/os/os.h"

extern char** environ;

namespace korvo::media::test {

// A clip's recipe: `colours` (0xRRGGBB) each shown for `framesEach` frames of width x height at
// `fps` (with `quadrants`, colour k's frames show colours k, k + 1, k + 2 and k + 3 of the list in
// their top-left, top-right, bottom-left and bottom-right quarters); a 440 Hz tone of the clip's
// length at `rate` (0: no sound), `channels` channels.
struct ClipRecipe {
    std::string container;   // ffmpeg's muxer name: avi, mpeg, vob, asf
    std::string videoCodec;  // ffmpeg's encoder name
    std::string audioCodec;  // empty: no sound
    std::string extension;   // of the file made
    std::vector<uint32_t> colours = {0xFF0000, 0x00FF00, 0x0000FF};
    int framesEach = 5;
    bool quadrants = false;
    int width = 64, height = 48;
    int fps = 25;
    int rate = 22050;
    int channels = 1;
    double amplitude = 0.5;
    std::vector<std::string> extra;  // further output arguments
};

// A file of the engine's private temporary folder (under TMPDIR, where the engine's file names
// may reach it), removed with the object.
class TempFile {
  public:
    explicit TempFile(const std::string& name) : path(os::PrivateTempFolder() + "/" + name) {}
    ~TempFile() { std::remove(path.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    std::string path;
};

// Runs ffmpeg with the arguments (quiet, never asking), its standard output into `output` when
// one is named; true when it ran and ended with status 0.
inline bool RunFfmpeg(const std::vector<std::string>& arguments, const std::string& output = {}) {
    std::vector<std::string> all = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!output.empty())
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// True when the ffmpeg program is there and has the encoder (names as `ffmpeg -encoders` gives).
inline bool HaveEncoder(const std::string& encoder) {
    static std::string listed;
    static bool asked = false;
    if (!asked) {
        asked = true;
        TempFile out("encoders.txt");
        if (RunFfmpeg({"-encoders"}, out.path)) {
            if (std::FILE* f = std::fopen(out.path.c_str(), "rb")) {
                char buf[4096];
                size_t n;
                while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) listed.append(buf, n);
                std::fclose(f);
            }
        }
    }
    return listed.find(" " + encoder + " ") != std::string::npos;
}

inline bool WriteBytes(const std::string& path, const void* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Encodes the recipe into `out`. False (with the reason in `why`) when an encoder is missing or
// ffmpeg failed.
inline bool MakeClip(const ClipRecipe& c, const std::string& out, std::string* why = nullptr) {
    auto fail = [why](std::string s) {
        if (why) *why = std::move(s);
        return false;
    };
    if (!HaveEncoder(c.videoCodec)) return fail("ffmpeg has no " + c.videoCodec + " encoder");
    if (!c.audioCodec.empty() && !HaveEncoder(c.audioCodec))
        return fail("ffmpeg has no " + c.audioCodec + " encoder");
    TempFile frames("frames.rgb"), tone("tone.raw");
    std::vector<uint8_t> rgb;
    for (size_t k = 0; k < c.colours.size(); ++k)
        for (int f = 0; f < c.framesEach; ++f)
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) {
                    const size_t quarter =
                        c.quadrants ? size_t(y >= c.height / 2) * 2 + size_t(x >= c.width / 2) : 0;
                    const uint32_t colour = c.colours[(k + quarter) % c.colours.size()];
                    rgb.push_back(uint8_t(colour >> 16));
                    rgb.push_back(uint8_t(colour >> 8));
                    rgb.push_back(uint8_t(colour));
                }
    if (!WriteBytes(frames.path, rgb.data(), rgb.size())) return fail("cannot write " + frames.path);
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    std::vector<std::string> args = {
        "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", size, "-r", std::to_string(c.fps), "-i", frames.path};
    if (!c.audioCodec.empty()) {
        const double seconds = double(c.colours.size() * size_t(c.framesEach)) / c.fps;
        const size_t n = size_t(std::lround(seconds * c.rate));
        std::vector<int16_t> pcm;
        for (size_t i = 0; i < n; ++i)
            for (int ch = 0; ch < c.channels; ++ch)
                pcm.push_back(int16_t(
                    std::lround(c.amplitude * 32767 * std::sin(2 * M_PI * 440 * double(i) / c.rate))));
        if (!WriteBytes(tone.path, pcm.data(), pcm.size() * 2)) return fail("cannot write " + tone.path);
        args.insert(args.end(), {"-f", "s16le", "-ar", std::to_string(c.rate), "-ac",
                                 std::to_string(c.channels), "-i", tone.path, "-c:a", c.audioCodec});
    }
    args.insert(args.end(), {"-c:v", c.videoCodec});
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.insert(args.end(), {"-f", c.container, out});
    std::remove(out.c_str());
    args.insert(args.begin(), "-y");
    if (!RunFfmpeg(args) || ::access(out.c_str(), R_OK) != 0) return fail("ffmpeg did not make " + out);
    return true;
}

// A sound file of a 440 Hz tone of `seconds` in the container and codec asked for (music tests).
inline bool MakeTone(const std::string& container, const std::string& codec, double seconds, int rate,
                     int channels, const std::string& out, std::string* why = nullptr) {
    if (!HaveEncoder(codec)) {
        if (why) *why = "ffmpeg has no " + codec + " encoder";
        return false;
    }
    TempFile tone("tone.raw");
    std::vector<int16_t> pcm;
    const size_t n = size_t(std::lround(seconds * rate));
    for (size_t i = 0; i < n; ++i)
        for (int ch = 0; ch < channels; ++ch)
            pcm.push_back(int16_t(std::lround(0.5 * 32767 * std::sin(2 * M_PI * 440 * double(i) / rate))));
    if (!WriteBytes(tone.path, pcm.data(), pcm.size() * 2)) return false;
    std::remove(out.c_str());
    if (!RunFfmpeg({"-y", "-f", "s16le", "-ar", std::to_string(rate), "-ac", std::to_string(channels), "-i",
                    tone.path, "-c:a", codec, "-f", container, out}) ||
        ::access(out.c_str(), R_OK) != 0) {
        if (why) *why = "ffmpeg did not make " + out;
        return false;
    }
    return true;
}

}  // namespace korvo::media::test
