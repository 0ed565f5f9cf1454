// The collector's steps: each record is made zero-filled with every text "Unknown", then given what
// its source tells (hostinfo for the machine, the bound services for the engine's devices).
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/link_table.h"
#include "multiplayer/multiplayer.h"
#include "platform/audio/audio.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/renderer_info.h"
#include "platform/input/input.h"
#include "platform/media/media.h"
#include "platform/os/os.h"
#include "platform/sysinfo/hostinfo.h"
#include "sysinfo/sysinfo.h"

namespace korvo::sysinfo {
namespace {

constexpr const char* Unknown = "Unknown";

// DirectInput's device types of the input list.
constexpr uint32_t DevTypeMouse = 0x12, DevTypeKeyboard = 0x13, DevTypeJoystick = 0x14;

template <size_t N>
void SetText(char (&field)[N], std::string_view text) {
    // One byte is kept back for the terminator, so longer text is cut: "Keyboard" in a five-byte
    // field becomes "Keyb". The rest of the field is zeroed, which leaves nothing of an earlier,
    // longer text behind.
    size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, N - n);
}

// An empty text counts as no source.
template <size_t N>
void SetKnown(char (&field)[N], std::string_view text) {
    SetText(field, text.empty() ? std::string_view(Unknown) : text);
}

template <class... A>
std::string Format(const char* format, A... args) {
    // Results beyond 511 characters are cut. The arguments pass through a C variable argument
    // list, so strings must be given as c_str().
    char text[512];
    std::snprintf(text, sizeof(text), format, args...);
    return text;
}

// VisitFields calls this for the fields of a record. Overload resolution prefers the character
// array version for texts, and every other field type lands in the empty one and keeps its zero.
struct DefaultTexts {
    template <size_t N>
    void operator()(const char*, FieldKind, char (&field)[N]) const {
        SetText(field, Unknown);
    }
    template <class T>
    void operator()(const char*, FieldKind, T&) const {}
};

// Collectors start from this so that whatever their source fails to tell stays zero or "Unknown".
// They only need to write what they actually found.
template <class R>
std::unique_ptr<R> MakeRecord() {
    auto r = std::make_unique<R>();  // value-initialised: every field zero
    VisitFields(*r, DefaultTexts());
    return r;
}

// The division drops the remainder, so 1.5 megabytes reads "1MB".
std::string Megabytes(uint64_t bytes) { return std::to_string(bytes / (1024 * 1024)) + "MB"; }

std::string Gigabytes(uint64_t bytes) {
    // Floating-point division keeps the fraction for the one decimal: 1610612736 bytes give "1.5
    // GB".
    return Format("%.1f GB", double(bytes) / (1024.0 * 1024.0 * 1024.0));
}

// The Windows file time (100 ns since 1601) of a time in seconds since 1970.
uint64_t FileTime(int64_t seconds) { return uint64_t(seconds + 11644473600LL) * 10000000ULL; }

// Empty parts are skipped along with their space. If all are empty the result is empty too, which
// SetKnown turns into "Unknown".
std::string Join(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& p : parts) {
        if (p.empty()) continue;
        if (!out.empty()) out += ' ';
        out += p;
    }
    return out;
}

// ---- Steps ---------------------------------------------------------------------------------------

void CollectSystemInfo(SystemInfo& s) {
    hostinfo::KernelIdentity id = hostinfo::ReadKernelIdentity();
    unsigned major = 0, minor = 0, build = 0;
    // Parsing stops at the first character that does not fit, so "6.1.0-13" gives 6, 1 and 0.
    // Parts that are absent keep the zero set above: "6.1" leaves the build at 0.
    std::sscanf(id.release.c_str(), "%u.%u.%u", &major, &minor, &build);
    s.dwOSMajorVersion = major;
    s.dwOSMinorVersion = minor;
    s.dwOSBuildNumber = build;
    s.dwDirectXVersionMajor = uint32_t(gfx::DeviceLevelMajor);
    s.dwDirectXVersionMinor = uint32_t(gfx::DeviceLevelMinor);
    SetText(s.szDirectXVersionLetter, "");  // 9.0 has no letter
    std::string level = Format("%d.%d", gfx::DeviceLevelMajor, gfx::DeviceLevelMinor);
    SetText(s.szDirectXVersionEnglish, level);
    SetText(s.szDirectXVersionLongEnglish, "DirectX " + level);

    // Without memory information the numbers stay zero and the texts stay "Unknown".
    if (auto m = hostinfo::ReadMemoryInfo()) {
        s.ullPhysicalMemory = m->totalBytes;
        // The page file fields carry the system's committed memory and what remains up to the
        // commit limit. Committed memory can exceed that limit, and an unsigned subtraction would
        // then wrap to a huge number, so the remainder is held at zero.
        s.ullUsedPageFile = m->committedBytes;
        s.ullAvailPageFile =
            m->commitLimitBytes > m->committedBytes ? m->commitLimitBytes - m->committedBytes : 0;
        SetText(s.szPhysicalMemoryEnglish, Megabytes(m->totalBytes) + " RAM");
        std::string pageFile =
            Megabytes(s.ullUsedPageFile) + " used, " + Megabytes(s.ullAvailPageFile) + " available";
        SetText(s.szPageFileEnglish, pageFile);
        SetText(s.szPageFileLocalized, pageFile);
    }
    SetText(s.szWindowsDir, os::DriveRoot());

    hostinfo::CpuInfo cpu = hostinfo::ReadCpuInfo();
    // Without a model name the text stays "Unknown", rather than showing a bare CPU count.
    if (!cpu.modelName.empty())
        SetText(s.szProcessorEnglish, Format("%s (%d CPUs)", cpu.modelName.c_str(), cpu.count));
    SetKnown(s.szSystemManufacturerEnglish, hostinfo::ReadDmi("sys_vendor"));
    SetKnown(s.szSystemModelEnglish, hostinfo::ReadDmi("product_name"));
    // Whichever of the three BIOS parts can be read are joined, and "Unknown" appears only when
    // none can.
    SetKnown(s.szBIOSEnglish, Join({hostinfo::ReadDmi("bios_vendor"), hostinfo::ReadDmi("bios_version"),
                                    hostinfo::ReadDmi("bios_date")}));

    SetKnown(s.szMachineNameEnglish, id.hostname);
    SetKnown(s.szMachineNameLocalized, id.hostname);
    std::string os = hostinfo::OsPrettyName();
    if (os.empty()) os = "Linux";
    // Each form extends the one before it. With the fallback name, release 6.1.0 and machine
    // x86_64, they read "Linux", "Linux 6.1.0" and "Linux 6.1.0 x86_64".
    std::string osEx = Join({os, id.release});
    std::string osExLong = Join({osEx, id.machine});
    SetText(s.szOSEnglish, os);
    SetText(s.szOSLocalized, os);
    SetText(s.szOSExEnglish, osEx);
    SetText(s.szOSExLocalized, osEx);
    SetText(s.szOSExLongEnglish, osExLong);
    SetText(s.szOSExLongLocalized, osExLong);
    std::string locale = hostinfo::Locale();
    SetText(s.szLanguagesEnglish, locale);
    SetText(s.szLanguagesLocalized, locale);
    std::string now = hostinfo::LocalTimeText();
    SetKnown(s.szTimeEnglish, now);
    SetKnown(s.szTimeLocalized, now);

    auto leaves = hostinfo::ExtendedCpuidLeaves();
    // The loop is bounded by the leaves, so the record's table needs at least as many rows. Each
    // row holds the registers in the order eax, ebx, ecx, edx.
    for (size_t i = 0; i < leaves.size(); ++i) {
        uint32_t* m = s.extendedCpuFunctionBitmasks[i];
        m[0] = leaves[i].eax;
        m[1] = leaves[i].ebx;
        m[2] = leaves[i].ecx;
        m[3] = leaves[i].edx;
    }
}

void CollectSystemDevices(std::vector<std::unique_ptr<SystemDevice>>& list) {
    for (const hostinfo::PciDevice& pci : hostinfo::ReadPciDevices()) {
        // The list holds pointers, so this reference to the record stays valid even when the list
        // itself reallocates. The other collectors rely on the same thing.
        auto& d = *list.emplace_back(MakeRecord<SystemDevice>());
        SetText(d.szDescription,
                Format("PCI device %04X:%04X (class %06X)", pci.vendor, pci.device, pci.classCode));
        // The subsystem part puts the device before the vendor, the reverse of the leading pair.
        // Subsystem device ABCD of vendor 1234 is written SUBSYS_ABCD1234.
        SetText(d.szDeviceID,
                Format("PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X\\%s", pci.vendor, pci.device,
                       pci.subsystemDevice, pci.subsystemVendor, pci.revision, pci.slot.c_str()));
        // A device with no driver bound keeps an empty driver list. Otherwise the single entry has
        // a name and the exists flag, while its size and times stay zero.
        if (pci.driver.empty()) continue;
        auto& f = *d.drivers.emplace_back(MakeRecord<FileRecord>());
        SetText(f.szName, pci.driver);
        f.bExists = 1;
    }
}

void CollectFiles(DirectXFiles& files) {
    for (const hostinfo::LoadedLibrary& lib : hostinfo::ReadLoadedLibraries()) {
        auto& f = *files.files.emplace_back(MakeRecord<FileRecord>());
        // When the path has no slash, rfind returns npos and adding 1 wraps to 0, so the whole
        // path is taken as the name. The view points into lib.path and must not outlive this pass
        // of the loop.
        std::string_view name = std::string_view(lib.path).substr(lib.path.rfind('/') + 1);
        SetText(f.szName, name);
        // The version the file name carries after ".so.", as in libSDL2-2.0.so.0.2600.5.
        auto so = name.find(".so.");
        // The 4 skips ".so." itself, so the example above gives "0.2600.5". A name without that
        // part leaves the version "Unknown".
        if (so != std::string_view::npos) SetText(f.szVersion, name.substr(so + 4));
        // A negative size means there are no file details to report. The entry keeps its name and
        // version, but bExists stays 0 and the size and times stay zero.
        if (lib.size < 0) continue;
        f.bExists = 1;
        // The field is a signed 32-bit number, so a size of 3 GB is capped at 2147483647 instead
        // of turning negative.
        f.lNumBytes = int32_t(std::min<int64_t>(lib.size, INT32_MAX));
        uint64_t t = FileTime(lib.modified);
        // The 64-bit time is split into halves. A reader gets it back as the high half shifted
        // left by 32 bits, combined with the low half.
        f.dwFileTimeLow = uint32_t(t);
        f.dwFileTimeHigh = uint32_t(t >> 32);
        std::string stamp = hostinfo::LocalTimeText(lib.modified);
        SetKnown(f.szDatestampEnglish, stamp);
        SetKnown(f.szDatestampLocalized, stamp);
    }
}

void CollectDisplayDevices(const Services& services, std::vector<std::unique_ptr<DisplayDevice>>& list) {
    gfx::Device* device = services.displayDevice ? services.displayDevice() : nullptr;
    gfx::RendererInfo info;
    // With no device, or one whose renderer cannot be queried, the list stays empty instead of
    // gaining a blank entry. QueryDisplayMemory then reports 0.
    if (!device || !gfx::QueryRendererInfo(device, &info)) return;
    auto& d = *list.emplace_back(MakeRecord<DisplayDevice>());
    gfx::Factory* factory = nullptr;
    gfx::AdapterIdentifier id{};
    // The adapter names are optional: if either call fails they stay "Unknown" and the rest of the
    // record is still filled.
    if (device->GetDirect3D(&factory) == gfx::Ok && factory) {
        if (factory->GetAdapterIdentifier(0, 0, &id) == gfx::Ok) {
            SetKnown(d.szDeviceName, id.deviceName);
            SetKnown(d.szDriverName, id.driver);
        }
        // This pairs with the successful GetDirect3D, so it runs whether or not the identifier
        // could be read.
        factory->Release();
    }
    SetKnown(d.szDescription, info.renderer);
    SetKnown(d.szChipType, info.renderer);
    SetKnown(d.szManufacturer, info.vendor);
    SetKnown(d.szDriverVersion, info.version);
    // A negative amount means the renderer did not tell. The number has to come first in this
    // text, because QueryDisplayMemory reads it back with atoi.
    std::string memory =
        info.memoryMegabytes >= 0 ? Format("%d MB", info.memoryMegabytes) : std::string(Unknown);
    SetText(d.szDisplayMemoryLocalized, memory);
    SetText(d.szDisplayMemoryEnglish, memory);
    gfx::DesktopMode mode;
    // If the desktop mode cannot be read, the sizes stay zero and the mode text "Unknown". A
    // typical text is "1920 x 1080 (32 bit) (60Hz)".
    if (gfx::QueryDesktopMode(&mode)) {
        d.dwWidth = mode.width;
        d.dwHeight = mode.height;
        d.dwBpp = mode.bitsPerPixel;
        d.dwRefreshRate = mode.refreshRate;
        std::string text =
            Format("%u x %u (%u bit) (%uHz)", mode.width, mode.height, mode.bitsPerPixel, mode.refreshRate);
        SetText(d.szDisplayModeLocalized, text);
        SetText(d.szDisplayModeEnglish, text);
    }
    d.iAdapter = 0;
    d.dwDDIVersion = uint32_t(gfx::DeviceLevelMajor);
    SetText(d.szDDIVersionEnglish, std::to_string(gfx::DeviceLevelMajor));
    SetText(d.szDDIVersionLocalized, std::to_string(gfx::DeviceLevelMajor));
    // A single fact, whether the renderer runs in software, decides all three acceleration flags,
    // so they always agree.
    const uint32_t accelerated = info.software ? 0 : 1;
    d.bDDAccelerationEnabled = accelerated;
    d.b3DAccelerationExists = accelerated;
    d.b3DAccelerationEnabled = accelerated;
}

void CollectSound(const Services& services, std::vector<std::unique_ptr<SoundDevice>>& outputs,
                  std::vector<std::unique_ptr<SoundCaptureDevice>>& captures) {
    // An unbound service adds nothing to either list. Outputs and captures come from one call and
    // share its driver name.
    if (!services.audioDevices) return;
    AudioDeviceList devices = services.audioDevices();
    for (const std::string& name : devices.outputs) {
        auto& d = *outputs.emplace_back(MakeRecord<SoundDevice>());
        SetKnown(d.szDescription, name);
        SetKnown(d.szDriverName, devices.driver);
    }
    for (const std::string& name : devices.captures) {
        auto& d = *captures.emplace_back(MakeRecord<SoundCaptureDevice>());
        SetKnown(d.szDescription, name);
        SetKnown(d.szDriverName, devices.driver);
    }
}

void CollectMusic(const Services& services, MusicInfo& music) {
    std::string soundFont = services.musicSoundFont ? services.musicSoundFont() : std::string();
    // Music counts as installed exactly when a sound font was found. An unbound service gives the
    // same answer as an empty path.
    music.bDMusicInstalled = soundFont.empty() ? 0 : 1;
    SetKnown(music.szGMFilePath, soundFont);
}

void CollectInput(const Services& services, InputInfo& input) {
    // Returns the new record so that the caller can add what only its kind of device has. The
    // record is owned by the list and stays in place as more are added.
    auto add = [&](std::string_view name, uint32_t type) -> InputDevice& {
        auto& d = *input.devices.emplace_back(MakeRecord<InputDevice>());
        SetKnown(d.szInstanceName, name);
        d.bAttached = 1;
        d.dwDevType = type;
        return d;
    };
    // Keyboard and mouse are listed first and without asking any service, so they appear even when
    // no controller service is bound.
    add("Keyboard", DevTypeKeyboard);
    add("Mouse", DevTypeMouse);
    if (!services.controllers) return;
    uint32_t index = 0;
    for (const InputController& c : services.controllers()) {
        InputDevice& d = add(c.name, DevTypeJoystick);
        // Joystick numbers start at 0 and count controllers alone, so the first one is 0 although
        // it is the third device in the list.
        d.dwJoystickID = index++;
        d.dwVendorID = c.vendorId;
        d.dwProductID = c.productId;
    }
}

void CollectNetworking(const Services& services, NetworkingInfo& net) {
    // Being named by the service is what marks a provider as installed. Without the service the
    // list stays empty.
    if (!services.networkConnections) return;
    for (const std::string& name : services.networkConnections()) {
        auto& sp = *net.serviceProviders.emplace_back(MakeRecord<ServiceProvider>());
        SetKnown(sp.szNameEnglish, name);
        SetKnown(sp.szNameLocalized, name);
        sp.bInstalled = 1;
    }
}

void CollectDisks(std::vector<std::unique_ptr<LogicalDisk>>& list) {
    // Only the disk that holds the engine's drive root is reported, so the list has one entry, or
    // none when it cannot be read.
    auto disk = hostinfo::ReadDisk(os::DriveRoot());
    if (!disk) return;
    auto& d = *list.emplace_back(MakeRecord<LogicalDisk>());
    SetKnown(d.szDriveLetter, disk->mountPoint);
    SetText(d.szFreeSpace, Gigabytes(disk->freeBytes));
    SetText(d.szMaxSpace, Gigabytes(disk->totalBytes));
    SetKnown(d.szFileSystem, disk->fileSystem);
    SetKnown(d.szModel, disk->source);
}

// ---- Default services ----------------------------------------------------------------------------

AudioDeviceList SystemAudio() {
    audio::SystemDevices s = audio::ListSystemDevices();
    // The values are matched by position, so their order must follow the members of
    // AudioDeviceList.
    return {s.driver, s.outputs, s.captures};
}

std::vector<InputController> SystemControllers() {
    std::vector<InputController> list;
    auto found = devinput::GetBackend().EnumerateControllers(false);
    // A failed enumeration yields an empty list, which CollectInput treats the same as having no
    // controllers.
    if (!found) return list;
    for (const devinput::ControllerInfo& c : *found) list.push_back({c.productName, c.vendorId, c.productId});
    return list;
}

}  // namespace

Services DefaultServices() {
    Services s;
    // The entry is read from the link table at this moment, so the link step has to run before the
    // services are built. An empty entry is tolerated, since CollectDisplayDevices tests it before
    // the call.
    s.displayDevice = Links().display.GetDirect3DDevice;
    s.audioDevices = SystemAudio;
    s.controllers = SystemControllers;
    s.musicSoundFont = media::FindSoundFont;
    s.networkConnections = multiplayer::NetConnectionNames;
    return s;
}

DxDiagCollector::DxDiagCollector(const Services& s)
    : filters(std::make_unique<std::vector<std::unique_ptr<DirectShowFilter>>>()), services(s) {}

DxDiagCollector::~DxDiagCollector() = default;

int32_t DxDiagCollector::Initialise(int) {
    // The argument is ignored. This flag is what CollectAll checks, so it must be set before any
    // collection.
    initialised = true;
    return ResultOk;
}

// A repeated call starts afresh: single records are replaced and lists emptied before they are
// refilled. Pointers to records from an earlier call are invalid afterwards. The result is
// ResultOk even when sources had nothing to tell, as the records then show zeros and "Unknown".
int32_t DxDiagCollector::CollectAll() {
    if (!initialised) return ResultInvalidArgument;
    systemInfo = MakeRecord<SystemInfo>();
    CollectSystemInfo(*systemInfo);
    systemDevices.clear();
    CollectSystemDevices(systemDevices);
    directXFiles = MakeRecord<DirectXFiles>();
    CollectFiles(*directXFiles);
    displayDevices.clear();
    CollectDisplayDevices(services, displayDevices);
    soundDevices.clear();
    soundCaptureDevices.clear();
    CollectSound(services, soundDevices, soundCaptureDevices);
    music = MakeRecord<MusicInfo>();
    CollectMusic(services, *music);
    input = MakeRecord<InputInfo>();
    CollectInput(services, *input);
    networking = MakeRecord<NetworkingInfo>();
    CollectNetworking(services, *networking);
    filters->clear();  // none on this system
    logicalDisks.clear();
    CollectDisks(logicalDisks);
    return ResultOk;
}

// Runs a whole collection for one number, so it costs far more than a simple query and its result
// is worth keeping.
int QueryDisplayMemory() {
    DxDiagCollector collector;
    collector.Initialise(1);
    collector.CollectAll();
    if (collector.displayDevices.empty() || !collector.displayDevices[0]) return 0;
    // atoi reads the leading digits, so "512 MB" gives 512. "Unknown" has none and gives 0, the
    // same answer as no display device at all.
    return std::atoi(collector.displayDevices[0]->szDisplayMemoryLocalized);
}

}  // namespace korvo::sysinfo
