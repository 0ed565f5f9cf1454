// Readers of what Linux tells about the machine, for the system-information collector: the kernel
// identity, os-release, /proc (cpuinfo, meminfo, mountinfo, maps), /sys (DMI, PCI devices), the
// processor's CPUID leaves, the locale and file-system sizes. Every file is read under a source
// root ("/" unless a test points it at a fixture folder); a source that cannot be read gives an
// empty answer, never a failure.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::hostinfo {

// ---- Sources -------------------------------------------------------------------------------------
// The folder the files below are read under; an empty text goes back to "/".
void SetSourceRoot(std::string_view folder);

struct KernelIdentity {
    std::string release;  // "6.1.0-18-amd64"
    std::string machine;  // "x86_64"
    std::string hostname;
};
// uname and gethostname, or the source a test installed (an empty function restores them).
KernelIdentity ReadKernelIdentity();
void SetKernelIdentitySource(std::function<KernelIdentity()> source);

// ---- System --------------------------------------------------------------------------------------
// PRETTY_NAME of /etc/os-release (or /usr/lib/os-release); empty when neither says.
std::string OsPrettyName();

struct CpuInfo {
    std::string modelName;  // the first "model name" of /proc/cpuinfo
    int count = 0;          // its "processor" entries
};
CpuInfo ReadCpuInfo();

struct MemoryInfo {
    uint64_t totalBytes = 0;        // MemTotal
    uint64_t committedBytes = 0;    // Committed_AS
    uint64_t commitLimitBytes = 0;  // CommitLimit
};
std::optional<MemoryInfo> ReadMemoryInfo();  // nullopt without MemTotal

// A field of /sys/class/dmi/id ("sys_vendor", "product_name", "bios_version", ...), trimmed;
// empty when it cannot be read (several need root).
std::string ReadDmi(std::string_view field);

// The locale the user runs under: LC_ALL, else LC_MESSAGES, else LANG, else "C".
std::string Locale();

// The local time as "Monday, January 01, 2024, 12:00:00" (now, or seconds since 1970).
std::string LocalTimeText();
std::string LocalTimeText(int64_t secondsSince1970);

struct CpuidLeaf {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};
// CPUID leaves 0x80000009 to 0x80000018; zeros for a leaf the processor lacks (or off x86).
std::array<CpuidLeaf, 16> ExtendedCpuidLeaves();

// ---- Devices, files and disks --------------------------------------------------------------------
struct PciDevice {
    std::string slot;  // "0000:00:02.0"
    uint32_t vendor = 0, device = 0, subsystemVendor = 0, subsystemDevice = 0, revision = 0, classCode = 0;
    std::string driver;  // the bound driver's name, empty when none
};
// /sys/bus/pci/devices, in slot order.
std::vector<PciDevice> ReadPciDevices();

struct LoadedLibrary {
    std::string path;
    int64_t size = -1;     // -1 when it cannot be looked at
    int64_t modified = 0;  // seconds since 1970
};
// The shared libraries this process has mapped (/proc/self/maps), each once, in map order.
std::vector<LoadedLibrary> ReadLoadedLibraries();

struct DiskInfo {
    std::string mountPoint;  // of the file system holding the folder
    std::string fileSystem;  // its type ("ext4")
    std::string source;      // what is mounted ("/dev/sda1")
    uint64_t freeBytes = 0, totalBytes = 0;
};
// The file system holding the folder: sizes from statvfs, the rest from /proc/self/mountinfo.
std::optional<DiskInfo> ReadDisk(const std::string& folder);

}  // namespace korvo::hostinfo
