// Libraries loaded by name at run time (dlopen/dlsym) and the machine's physical memory figures.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace korvo::os {

// One loaded shared library; unloaded when the object goes.
class DynamicLibrary {
  public:
    // Loads the library at `path` (a path with a '/' is taken as it stands; a bare file name is
    // looked for in the working folder first, then in the system's library folders). Null when it
    // cannot be loaded.
    static std::unique_ptr<DynamicLibrary> Open(const std::string& path);
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // The address of an exported symbol, or null.
    void* Symbol(const char* name) const;

  private:
    explicit DynamicLibrary(void* h) : handle(h) {}
    void* handle;
};

struct PhysicalMemory {
    uint64_t totalBytes = 0;
    uint64_t availableBytes = 0;
};
// The machine's physical memory and how much of it is available now; nullopt when unknown.
std::optional<PhysicalMemory> QueryPhysicalMemory();

}  // namespace korvo::os
