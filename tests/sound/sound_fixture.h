// The sound tests' fixture: the module started on the null device with a fake clock, a working
// folder with test WAV files, and helpers to hear what the device played.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "core/core_data.h"
#include "core/errors.h"
#include "platform/audio/audio_test_util.h"
#include "sound/sound.h"
#include "sound/sound_internal.h"
#include "support/support.h"

namespace korvo::sound::soundtest {

using audio::test::Channel;
using audio::test::Rms;
using audio::test::Sine16;
using audio::test::ToFloat;
using audio::test::ToneAmplitude;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t Rate = 22050;

inline int Err() { return LastRuntimeError(); }
inline SoundRecord* Record(int n) { return Module().manager.Find(n); }
inline audio::Buffer* Buf(int n) { return Record(n)->sound->GetBuffer(0); }
inline audio::Device* Device() { return Module().system->Device(); }
inline uint32_t Cursor(int n) {
    uint32_t c = 0;
    Buf(n)->GetCurrentPosition(&c, nullptr);
    return c;
}

class SoundTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("KORVO_AUDIO", "null", 1);
        ResetCoreData();
        RegisterErrorRecord(CoreErrorRecord());
        RecordRuntimeError(0);
        ASSERT_TRUE(working.Enter(dir.path()));
        mkdir(dir.File("sounds").c_str(), 0755);
        WriteWav("sounds/tone.wav", audio::WaveFormat::Pcm(1, Rate, 16), Sine16(1000, Rate, Rate));
        WriteWav("stereo.wav", audio::WaveFormat::Pcm(2, Rate, 16), Sine16(1000, Rate, Rate / 2, 0.5, 2));
        Constructor(nullptr);
        SetErrorHandler(CoreErrorRecord());
        PassCoreData(GetCoreData());
        ASSERT_TRUE(Module().system && Module().system->Initialised());
    }
    void TearDown() override {
        Destructor();
        audio::SetCaptureFactory(nullptr);
        WaveResourceTable().clear();
        working.Leave();
    }

    void WriteWav(const std::string& name, const audio::WaveFormat& f, const Bytes& data) {
        ASSERT_TRUE(audio::WriteWaveFile(dir.File(name), f, data.data(), uint32_t(data.size())));
    }
    // What the device played during the next `ms` milliseconds (stereo floats).
    std::vector<float> Listen(uint32_t ms) {
        Device()->TakeRenderedOutput();
        clock.Advance(ms);
        return ToFloat(Device()->TakeRenderedOutput());
    }
    // One frame of the game: time passes, then the module's per-frame update.
    void Frame(uint32_t ms = 15) {
        clock.Advance(ms);
        Update();
    }

    korvo::test::FakeClock clock;
    korvo::test::ScratchFolder dir;
    korvo::test::WorkingFolder working;
};

}  // namespace korvo::sound::soundtest
