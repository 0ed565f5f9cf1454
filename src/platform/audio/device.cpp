// Choosing the output backend and the capture source.
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/audio/mixer_internal.h"

namespace korvo::audio {
namespace {

// A non-empty request wins over KORVO_AUDIO; an unset or empty variable gives "sdl". Names are not
// checked here, so callers take an unknown word as SDL.
std::string Choice(const std::string& requested) {
    if (!requested.empty()) return requested;
    const char* env = std::getenv("KORVO_AUDIO");
    return env && *env ? env : "sdl";
}

std::mutex captureMutex;
CaptureFactory captureFactory;

}  // namespace

std::unique_ptr<Device> CreateDevice(const std::string& requested, Output output) {
    const std::string choice = Choice(requested);
    // Returns before ClaimPrimaryOutput, so the primary slot stays as it was.
    if (choice == "off" || choice == "none") return nullptr;
    std::unique_ptr<Device> device(new Device());
    if (choice != "null") {
        std::string why;
        device->backend = MakeSdlBackend(device->core.get(), &why);
        if (!device->backend) {
            if (why.empty()) why = "no audio driver answered";
            std::fprintf(stderr, "audio: no output device could be opened (%s); sound is silent\n",
                         why.c_str());
        }
    }
    // Serves both "null" and a failed SDL open, so a returned device has a backend for
    // SetPrimaryFormat to call.
    if (!device->backend) device->backend = MakeNullBackend(device->core.get());
    // A borrowed pointer: the Device owns the backend and clears this in its destructor.
    device->core->backend = device->backend.get();
    if (output == Output::Primary) ClaimPrimaryOutput(device.get());
    return device;
}

std::unique_ptr<CaptureStream> OpenCapture(const WaveFormat& format, size_t maxBytes) {
    if (!IsPlayablePcm(format)) return nullptr;
    {
        std::lock_guard lock(captureMutex);
        // Asked before KORVO_AUDIO, so a factory works even under "off". It runs with captureMutex
        // held and must not call OpenCapture or SetCaptureFactory.
        if (captureFactory) return captureFactory(format, maxBytes);
    }
    const std::string choice = Choice({});
    if (choice == "null" || choice == "off" || choice == "none") return nullptr;
    return OpenSdlCapture(format, maxBytes);
}

// An empty factory returns OpenCapture to the KORVO_AUDIO choice.
void SetCaptureFactory(CaptureFactory factory) {
    std::lock_guard lock(captureMutex);
    captureFactory = std::move(factory);
}

}  // namespace korvo::audio
