// shm_open objects under our prefix, grown before mapping, and unlinked at exit by the process
// that made them.
#include "platform/os/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>

namespace korvo::os {
namespace {

constexpr size_t MaxObjectName = 255;  // one name component, the leading '/' not counted

std::mutex madeMutex;
std::set<std::string>& Made() {
    static auto* made = new std::set<std::string>;  // outlives static destructors for the exit handler
    return *made;
}
pid_t madeBy = 0;

// Runs at exit in every process that inherited it; only the process that made the objects
// removes them.
void UnlinkMade() {
    std::lock_guard lock(madeMutex);
    if (getpid() != madeBy) return;
    for (const std::string& n : Made()) shm_unlink(n.c_str());
    Made().clear();
}

void NoteMade(const std::string& object) {
    std::lock_guard lock(madeMutex);
    if (madeBy != getpid()) {
        if (madeBy == 0) std::atexit(UnlinkMade);
        madeBy = getpid();
        Made().clear();
    }
    Made().insert(object);
}

}  // namespace

std::string SharedMemoryObjectName(std::string_view name) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "/korvo-shm-";
    for (unsigned char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '_' || c == '-' || c == '.';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (out.size() - 1 > MaxObjectName) return {};
    return out;
}

SharedMemory SharedMemory::Open(std::string_view name, size_t size) {
    SharedMemory m;
    const std::string object = SharedMemoryObjectName(name);
    if (object.empty() || size == 0) return m;
    bool writable = true;
    int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        NoteMade(object);
    } else if (errno == EEXIST) {
        fd = shm_open(object.c_str(), O_RDWR, 0600);
        if (fd < 0 && errno == EACCES) {
            fd = shm_open(object.c_str(), O_RDONLY, 0600);
            writable = false;
        }
    }
    if (fd < 0) return m;
    struct stat st {};
    if (fstat(fd, &st) == 0 && writable && static_cast<size_t>(st.st_size) < size) {
        // A smaller object (a new one, or one another program made) is grown first, so that the
        // mapping never reaches past its end.
        if (ftruncate(fd, static_cast<off_t>(size)) != 0 || fstat(fd, &st) != 0) st.st_size = 0;
    }
    const size_t have = st.st_size > 0 ? std::min(size, static_cast<size_t>(st.st_size)) : 0;
    if (have > 0) {
        void* p = mmap(nullptr, have, PROT_READ | (writable ? PROT_WRITE : 0), MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) {
            m.bytes = static_cast<uint8_t*>(p);
            m.length = have;
            m.canWrite = writable;
        }
    }
    close(fd);
    return m;
}

SharedMemory::~SharedMemory() {
    if (bytes) munmap(bytes, length);
}

SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : bytes(std::exchange(other.bytes, nullptr)),
      length(std::exchange(other.length, 0)),
      canWrite(std::exchange(other.canWrite, false)) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
    std::swap(bytes, other.bytes);
    std::swap(length, other.length);
    std::swap(canWrite, other.canWrite);
    return *this;
}

bool SharedMemoryExists(std::string_view name) {
    const std::string object = SharedMemoryObjectName(name);
    if (object.empty()) return false;
    int fd = shm_open(object.c_str(), O_RDONLY, 0);
    if (fd < 0) return false;
    close(fd);
    return true;
}

}  // namespace korvo::os
