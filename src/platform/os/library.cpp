// Run-time library loading over dlopen and the physical memory figures from the kernel.
#include "platform/os/library.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>

#include <cstdio>
#include <cstring>

namespace korvo::os {

std::unique_ptr<DynamicLibrary> DynamicLibrary::Open(const std::string& path) {
    if (path.empty()) return nullptr;
    std::string name = path;
    if (name.find('/') == std::string::npos) {
        // dlopen never looks in the working folder for a bare name; a library there comes first.
        struct stat st;
        if (stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) name = "./" + name;
    }
    void* h = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) return nullptr;
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(h));
}

DynamicLibrary::~DynamicLibrary() { dlclose(handle); }

void* DynamicLibrary::Symbol(const char* name) const {
    if (!name) return nullptr;
    return dlsym(handle, name);
}

std::optional<PhysicalMemory> QueryPhysicalMemory() {
    struct sysinfo info;
    if (sysinfo(&info) != 0) return std::nullopt;
    PhysicalMemory m;
    uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    m.totalBytes = static_cast<uint64_t>(info.totalram) * unit;
    m.availableBytes = (static_cast<uint64_t>(info.freeram) + info.bufferram) * unit;
    // The kernel's own estimate of memory available without swapping, when it gives one.
    if (FILE* f = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        unsigned long long kb = 0;
        while (std::fgets(line, sizeof line, f)) {
            if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
                m.availableBytes = static_cast<uint64_t>(kb) * 1024;
                break;
            }
        }
        std::fclose(f);
    }
    return m;
}

}  // namespace korvo::os
