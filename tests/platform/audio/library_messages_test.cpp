// What reaches standard error when no sound device opens: the engine's one line, with SDL's reason
// and the ALSA library's last word, and none of the lines ALSA prints itself while SDL opens the
// device; ALSA's messages outside an open still print as ALSA prints them. The case runs in a
// child process of its own, with SDL started fresh on its ALSA driver.
#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "platform/audio/audio.h"

namespace korvo::audio {
namespace {

void* AlsaLibrary() { return dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL); }

bool SdlHasAlsa() {
    for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i)
        if (std::strcmp(SDL_GetAudioDriver(i), "alsa") == 0) return true;
    return false;
}

// The lines of `text` that begin with `start` and hold `part`. ALSA's own lines begin "ALSA lib "
// ("ALSA lib pcm.c:2666:(snd_pcm_open_noupdate) Unknown PCM x").
std::string LinesWith(const std::string& text, const std::string& part, const std::string& start = {}) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line))
        if (line.rfind(start, 0) == 0 && line.find(part) != std::string::npos) out += line + "\n";
    return out;
}

// In the child: the output device opened on a device name ALSA does not know, then ALSA asked
// directly for another unknown name; ends the process with 0 when standard error held what it
// should.
[[noreturn]] void OpenUnknownDevices() {
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    setenv("AUDIODEV", "korvo-no-such-device", 1);
    ::testing::internal::CaptureStderr();
    auto device = CreateDevice("sdl");
    using PcmOpen = int (*)(void** pcm, const char* name, int stream, int mode);
    auto pcmOpen = reinterpret_cast<PcmOpen>(dlsym(AlsaLibrary(), "snd_pcm_open"));
    void* pcm = nullptr;
    if (pcmOpen) pcmOpen(&pcm, "korvo-later-name", 0, 0);
    const std::string err = ::testing::internal::GetCapturedStderr();

    const std::string engine = LinesWith(err, "audio: no output device could be opened");
    const std::string alsaOwn = LinesWith(err, "korvo-no-such-device", "ALSA lib ");
    const std::string later = LinesWith(err, "korvo-later-name", "ALSA lib ");
    bool ok = true;
    if (engine.empty() || engine.find("Unknown PCM korvo-no-such-device") == std::string::npos ||
        engine.find("ALSA") == std::string::npos) {
        std::fprintf(stderr, "the engine's line does not give SDL's and ALSA's reasons\n");
        ok = false;
    }
    if (!alsaOwn.empty()) {
        std::fprintf(stderr, "ALSA's own lines of the open reached standard error\n");
        ok = false;
    }
    if (later.empty()) {
        std::fprintf(stderr, "ALSA's message outside the open was lost\n");
        ok = false;
    }
    if (!ok) std::fprintf(stderr, "standard error was:\n%s", err.c_str());
    std::fflush(stderr);
    std::_Exit(ok ? 0 : 1);
}

TEST(AudioLibraryMessages, AFailedOpenIsTheEnginesOneLineAndLaterAlsaMessagesStay) {
    if (!AlsaLibrary() || !SdlHasAlsa()) GTEST_SKIP() << "no ALSA library or no ALSA driver in SDL";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(OpenUnknownDevices(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace korvo::audio
