// Named shared memory between processes over shm_open and mmap. Object names are ours: a fixed
// prefix followed by the caller's name encoded, so no caller name can reach another program's
// objects. An object lives while any process that used its name still holds it (each holds what
// it used until it ends or calls ReleaseSharedMemory); the last to let go removes the name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvo::os {

// The object name for a caller's name ("/korvo-shm-" and the name with every byte other than a
// letter, digit, '_', '-' or '.' written as %XX); empty when it would be too long.
std::string SharedMemoryObjectName(std::string_view name);

// One mapping of a named object, unmapped when the object goes.
class SharedMemory {
  public:
    // Opens the object of that name, making it (mode 0600, zero-filled) when none is in use,
    // grows it to `size` bytes when it is smaller and maps it; this process holds the object from
    // then on. An object that cannot be grown is mapped as far as it reaches; one that can only be
    // read is mapped read-only. Invalid when nothing can be mapped.
    static SharedMemory Open(std::string_view name, size_t size);
    SharedMemory() = default;
    ~SharedMemory();
    SharedMemory(SharedMemory&& other) noexcept;
    SharedMemory& operator=(SharedMemory&& other) noexcept;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    bool valid() const { return bytes != nullptr; }
    bool writable() const { return canWrite; }
    uint8_t* data() const { return bytes; }
    size_t size() const { return length; }

  private:
    uint8_t* bytes = nullptr;
    size_t length = 0;
    bool canWrite = false;
};

// Lets go of every object this process holds (the module's end; also run at exit). An object no
// other process holds is removed.
void ReleaseSharedMemory();

// True when an object of that caller's name exists (tests).
bool SharedMemoryExists(std::string_view name);

}  // namespace korvo::os
