// The Linux sources of the system-information collector, read under the source root.
#include "platform/sysinfo/hostinfo.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

namespace korvo::hostinfo {
namespace {

// The process-wide settings the readers depend on. The mutex guards both fields: root is put in
// front of the paths that ReadText opens, and identity, when set, replaces the uname and
// gethostname calls.
struct Sources {
    std::mutex mutex;
    std::string root;
    std::function<KernelIdentity()> identity;
};

// A function-local static is built on first use, so a call made during another file's static
// initialisation still finds it ready.
Sources& State() {
    static Sources s;
    return s;
}

// Returns a copy, so the lock is released before any file is opened. A reader that calls this
// several times can see a new root halfway through if SetSourceRoot runs meanwhile.
std::string Root() {
    std::lock_guard lock(State().mutex);
    return State().root;
}

// A file under the source root, whole; nullopt when it cannot be read. Files of /proc and /sys
// report no size, so the file is read to its end; a cap keeps a strange one from filling memory.
std::optional<std::string> ReadText(const std::string& path, size_t cap = size_t(16) << 20) {
    std::ifstream in(Root() + path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    char buffer[65536];
    // Whole blocks are appended, so the text can pass the cap by up to one buffer; the resize
    // below cuts it back. A file longer than the cap is returned truncated, not refused.
    while (in && text.size() < cap) {
        in.read(buffer, sizeof(buffer));
        text.append(buffer, size_t(in.gcount()));
    }
    // Reaching the end sets eof and fail but not bad, so only a real read error drops the text
    // gathered so far.
    if (in.bad()) return std::nullopt;
    if (text.size() > cap) text.resize(cap);
    return text;
}

std::string Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

// The views point into the caller's text, which must outlive them. Empty lines in the middle are
// kept, but a final line end adds none: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto nl = text.find('\n');
        lines.push_back(text.substr(0, nl));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

// Base 16 accepts an optional 0x prefix, so "0x8086" gives 32902. Text that does not start with a
// number gives 0.
uint32_t ParseHex(const std::string& s) { return uint32_t(std::strtoul(s.c_str(), nullptr, 16)); }

// A path field of mountinfo: blanks, tabs, line ends and backslashes come as \ and three octal digits.
std::string Unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
            // For example \040 gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
            out += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// True when path is folder itself or lies below it. The character after the prefix must be a
// slash, so /home2 is not under /home. The root folder is handled first because its own name
// already ends in that slash.
bool UnderFolder(const std::string& path, const std::string& folder) {
    if (folder == "/") return true;
    return path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace

void SetSourceRoot(std::string_view folder) {
    std::lock_guard lock(State().mutex);
    // The root is kept without a trailing slash because the paths added to it start with one:
    // /tmp/x/ becomes /tmp/x, and / becomes empty, which reads the running system.
    State().root = folder == "/" ? std::string() : std::string(folder);
    while (!State().root.empty() && State().root.back() == '/') State().root.pop_back();
}

KernelIdentity ReadKernelIdentity() {
    {
        std::lock_guard lock(State().mutex);
        // The source runs with the lock held, and the mutex is not recursive, so it must not call
        // back into functions here that take the lock.
        if (State().identity) return State().identity();
    }
    KernelIdentity id;
    utsname u{};
    if (uname(&u) == 0) {
        id.release = u.release;
        id.machine = u.machine;
    }
    // The last byte is left out of the size passed and stays zero, so a name cut to fit is still
    // terminated.
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof(host) - 1) == 0) id.hostname = host;
    return id;
}

// Passing an empty function brings back the system calls.
void SetKernelIdentitySource(std::function<KernelIdentity()> source) {
    std::lock_guard lock(State().mutex);
    State().identity = std::move(source);
}

// The first file that can be read decides. If it has no PRETTY_NAME line the result is empty, and
// the second file is not tried.
std::string OsPrettyName() {
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        auto text = ReadText(file, 1 << 20);
        if (!text) continue;
        for (std::string_view line : Lines(*text)) {
            if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
            std::string value = Trim(line.substr(12));
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            std::string plain;  // shell quoting: a backslash takes the next character as it is
            for (size_t i = 0; i < value.size(); ++i) {
                // A backslash at the very end has nothing to escape and is kept as it is.
                if (value[i] == '\\' && i + 1 < value.size()) ++i;
                plain += value[i];
            }
            return plain;
        }
        return {};
    }
    return {};
}

CpuInfo ReadCpuInfo() {
    CpuInfo info;
    auto text = ReadText("/proc/cpuinfo");
    if (!text) return info;
    for (std::string_view line : Lines(*text)) {
        auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string key = Trim(line.substr(0, colon));
        // Each logical processor has its own block starting with this key, so counting the keys
        // counts processors. The model name is taken from the first block that has one.
        if (key == "processor") ++info.count;
        if (key == "model name" && info.modelName.empty()) info.modelName = Trim(line.substr(colon + 1));
    }
    return info;
}

std::optional<MemoryInfo> ReadMemoryInfo() {
    auto text = ReadText("/proc/meminfo");
    if (!text) return std::nullopt;
    MemoryInfo m;
    bool total = false;
    for (std::string_view line : Lines(*text)) {
        auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string key(line.substr(0, colon));
        // The number parser skips the leading blanks and stops at the unit, so "  16384 kB" gives
        // 16384, stored as 16777216 bytes.
        uint64_t kb = std::strtoull(std::string(line.substr(colon + 1)).c_str(), nullptr, 10);
        if (key == "MemTotal") m.totalBytes = kb * 1024, total = true;
        if (key == "Committed_AS") m.committedBytes = kb * 1024;
        if (key == "CommitLimit") m.commitLimitBytes = kb * 1024;
    }
    // Without a total the whole result is refused; the other two values may be absent and then
    // keep their defaults.
    if (!total) return std::nullopt;
    return m;
}

std::string ReadDmi(std::string_view field) {
    // A name with a slash could lead out of the DMI folder, so it gets the same empty answer as a
    // field that cannot be read.
    if (field.find('/') != std::string_view::npos) return {};
    auto text = ReadText("/sys/class/dmi/id/" + std::string(field), 4096);
    return text ? Trim(*text) : std::string();
}

std::string Locale() {
    // The order is the precedence POSIX gives these variables for messages. One that is set but
    // empty counts as unset.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v) return v;
    }
    return "C";
}

std::string LocalTimeText(int64_t seconds) {
    time_t t = time_t(seconds);
    tm local{};
    if (!localtime_r(&t, &local)) return {};
    char text[100];
    // strftime returns 0 when the text does not fit, which gives an empty string. Day and month
    // names follow the program's current C locale.
    size_t n = std::strftime(text, sizeof(text), "%A, %B %d, %Y, %H:%M:%S", &local);
    return std::string(text, n);
}

std::string LocalTimeText() { return LocalTimeText(int64_t(std::time(nullptr))); }

std::array<CpuidLeaf, 16> ExtendedCpuidLeaves() {
    std::array<CpuidLeaf, 16> leaves{};
#if defined(__x86_64__) || defined(__i386__)
    // The result is 0 when extended leaves are not supported, so the loop stops at once and the
    // array stays zero.
    unsigned highest = __get_cpuid_max(0x80000000u, nullptr);
    for (unsigned i = 0; i < 16; ++i) {
        // Slot i holds leaf 0x80000009 + i, so the last slot, 15, holds 0x80000018. Leaves above
        // the highest reported one are left zero, not queried.
        unsigned leaf = 0x80000009u + i;
        if (leaf > highest) break;
        unsigned a = 0, b = 0, c = 0, d = 0;
        __cpuid_count(leaf, 0, a, b, c, d);
        leaves[i] = {a, b, c, d};
    }
#endif
    return leaves;
}

std::vector<PciDevice> ReadPciDevices() {
    std::vector<PciDevice> devices;
    const std::string folder = Root() + "/sys/bus/pci/devices";
    DIR* dir = opendir(folder.c_str());
    if (!dir) return devices;
    std::vector<std::string> slots;
    while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.') slots.push_back(e->d_name);
    closedir(dir);
    // readdir gives no fixed order; sorting makes the list the same from run to run.
    std::sort(slots.begin(), slots.end());
    for (const std::string& slot : slots) {
        const std::string base = "/sys/bus/pci/devices/" + slot + "/";
        auto hex = [&](const char* name) {
            auto t = ReadText(base + name, 64);
            // A missing or unreadable attribute becomes 0, so one absent file does not drop the
            // device.
            return t ? ParseHex(Trim(*t)) : 0u;
        };
        PciDevice d;
        d.slot = slot;
        d.vendor = hex("vendor");
        d.device = hex("device");
        d.subsystemVendor = hex("subsystem_vendor");
        d.subsystemDevice = hex("subsystem_device");
        d.revision = hex("revision");
        d.classCode = hex("class");
        char target[PATH_MAX];
        // readlink does not terminate its result, so the returned length sets the end of the view.
        // The driver's name is the last part of the link's target. A device with no driver bound
        // has no link, and its driver stays empty.
        ssize_t n = readlink((Root() + base + "driver").c_str(), target, sizeof(target) - 1);
        if (n > 0) {
            std::string_view link(target, size_t(n));
            auto slash = link.rfind('/');
            d.driver = std::string(slash == std::string_view::npos ? link : link.substr(slash + 1));
        }
        devices.push_back(std::move(d));
    }
    return devices;
}

std::vector<LoadedLibrary> ReadLoadedLibraries() {
    std::vector<LoadedLibrary> libraries;
    auto text = ReadText("/proc/self/maps");
    if (!text) return libraries;
    std::set<std::string> seen;
    for (std::string_view line : Lines(*text)) {
        // address perms offset device inode path: the path starts at the first '/' after the inode.
        auto slash = line.find('/');
        if (slash == std::string_view::npos) continue;
        std::string path(line.substr(slash));
        if (path.size() > 10 && path.compare(path.size() - 10, 10, " (deleted)") == 0)
            path.resize(path.size() - 10);
        std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
        auto so = name.find(".so");
        // The name must end in .so or go on with a dot, so libc.so and libc.so.6 pass while x.sock
        // does not.
        if (so == std::string_view::npos || (so + 3 != name.size() && name[so + 3] != '.')) continue;
        // A library is usually mapped in several segments, each with its own line; only the first
        // adds an entry.
        if (!seen.insert(path).second) continue;
        LoadedLibrary lib;
        lib.path = path;
        struct stat st {};
        // If the file is no longer there, the library is still listed, with size and time at their
        // defaults.
        if (stat((Root() + path).c_str(), &st) == 0) {
            lib.size = int64_t(st.st_size);
            lib.modified = int64_t(st.st_mtime);
        }
        libraries.push_back(std::move(lib));
    }
    return libraries;
}

std::optional<DiskInfo> ReadDisk(const std::string& folder) {
    char real[PATH_MAX];
    // The folder is resolved on the running system, not under the source root; only the mount
    // table below is read through it. Links must be resolved first, since mount points are matched
    // against the path as text.
    if (!realpath(folder.c_str(), real)) return std::nullopt;
    const std::string path = real;
    struct statvfs vfs {};
    if (statvfs(path.c_str(), &vfs) != 0) return std::nullopt;
    DiskInfo disk;
    // f_bavail leaves out blocks reserved for privileged users, and the counts are in units of
    // f_frsize. Widening before the multiplication keeps large disks from overflowing where the
    // types are 32 bits wide.
    disk.freeBytes = uint64_t(vfs.f_bavail) * vfs.f_frsize;
    disk.totalBytes = uint64_t(vfs.f_blocks) * vfs.f_frsize;
    // The mount with the longest mount point holding the folder; of stacked ones, the last.
    auto text = ReadText("/proc/self/mountinfo");
    size_t best = 0;
    if (text) {
        for (std::string_view line : Lines(*text)) {
            std::vector<std::string_view> f;
            std::string_view rest = line;
            while (!rest.empty()) {
                auto sp = rest.find(' ');
                f.push_back(rest.substr(0, sp));
                if (sp == std::string_view::npos) break;
                rest.remove_prefix(sp + 1);
            }
            // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
            auto dash = std::find(f.begin(), f.end(), std::string_view("-"));
            // The number of optional fields varies, so the type and source are found from the
            // dash, not by a fixed position. The check makes sure both exist before dash[1] and
            // dash[2] are read.
            if (f.size() < 5 || dash == f.end() || f.end() - dash < 3) continue;
            std::string mountPoint = Unescape(f[4]);
            // For /home/a, the mount / scores 1 and /home scores 5, so /home wins in either order.
            // Equal lengths pass the test, which lets a later stacked mount replace an earlier
            // one.
            if (!UnderFolder(path, mountPoint) || mountPoint.size() < best) continue;
            best = mountPoint.size();
            disk.mountPoint = mountPoint;
            disk.fileSystem = Unescape(dash[1]);
            disk.source = Unescape(dash[2]);
        }
    }
    // If the mount table cannot be read or nothing matches, the sizes are still returned and the
    // mount fields keep their defaults.
    return disk;
}

}  // namespace korvo::hostinfo
