// The system-information collector: the machine's system, devices, files, display, sound, music,
// input, networking and disks in fixed records (records.h), filled from what Linux and the
// engine's own devices tell. One query is built on it, QueryDisplayMemory. Nothing in the engine
// calls it yet.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sysinfo/records.h"

namespace korvo::gfx {
class Device;
}

namespace korvo::sysinfo {

// ---- The services it reads -----------------------------------------------------------------------
struct AudioDeviceList {
    std::string driver;
    std::vector<std::string> outputs, captures;
};
struct InputController {
    std::string name;
    uint16_t vendorId = 0, productId = 0;
};
// Bound functions; a null one counts as a source that gives nothing ("Unknown" texts, 0 numbers).
struct Services {
    gfx::Device* (*displayDevice)() = nullptr;  // the display module's device (null: no display)
    AudioDeviceList (*audioDevices)() = nullptr;
    std::vector<InputController> (*controllers)() = nullptr;     // keyboard and mouse are always listed
    std::string (*musicSoundFont)() = nullptr;                   // the SoundFont the music module loads
    std::vector<std::string> (*networkConnections)() = nullptr;  // the multiplayer module's connections
};
// The display device through the link table, the SDL audio and input devices, the SoundFont of
// MIDI playback; networking from the multiplayer module's connections.
Services DefaultServices();

// ---- The collector -------------------------------------------------------------------------------
constexpr int32_t ResultOk = 0;
constexpr int32_t ResultInvalidArgument = int32_t(0x80070057);

class DxDiagCollector {
  public:
    explicit DxDiagCollector(const Services& services = DefaultServices());
    ~DxDiagCollector();
    DxDiagCollector(const DxDiagCollector&) = delete;
    DxDiagCollector& operator=(const DxDiagCollector&) = delete;

    // Answers 0; the flag (the provider's own checks) has nothing to switch here.
    int32_t Initialise(int allowWhqlChecks);
    // Fills every record in order: system information, system devices, files, display devices,
    // sound and capture devices, music, input, networking, filters, disks. 0, or
    // ResultInvalidArgument before Initialise.
    int32_t CollectAll();

    std::unique_ptr<SystemInfo> systemInfo;
    std::vector<std::unique_ptr<SystemDevice>> systemDevices;
    std::unique_ptr<DirectXFiles> directXFiles;
    std::vector<std::unique_ptr<DisplayDevice>> displayDevices;
    std::vector<std::unique_ptr<SoundDevice>> soundDevices;
    std::vector<std::unique_ptr<SoundCaptureDevice>> soundCaptureDevices;
    std::unique_ptr<MusicInfo> music;
    std::unique_ptr<InputInfo> input;
    std::unique_ptr<NetworkingInfo> networking;
    std::unique_ptr<std::vector<std::unique_ptr<DirectShowFilter>>> filters;
    std::vector<std::unique_ptr<LogicalDisk>> logicalDisks;

  private:
    Services services;
    bool initialised = false;
};

// The first display device's memory in megabytes, as the number its memory text begins with; 0
// when there is no display device or its memory is unknown.
int QueryDisplayMemory();

}  // namespace korvo::sysinfo
