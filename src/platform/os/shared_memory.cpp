// shm_open objects under our prefix, grown before mapping. Every process that uses a name keeps
// the object open, with a shared lock on it, until it lets go (at exit, or ReleaseSharedMemory);
// the last one to let go removes the name. An object whose users all ended without letting go
// (killed) holds no lock, and the next process to use the name starts it afresh, zero-filled.
#include "platform/os/shared_memory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace korvo::os {
namespace {

constexpr size_t MaxObjectName = 255;  // one name component, the leading '/' not counted
// A lock another process holds only for a moment (making or removing an object) is waited for
// this many times, a millisecond apart, before the command gives up.
constexpr int LockAttempts = 50;

struct Held {
    int fd = -1;
    bool writable = false;
};

std::mutex heldMutex;
// The objects this process uses, by object name. Never destroyed, so that the exit handler finds
// it after static destructors have run.
std::map<std::string, Held>& HeldObjects() {
    static auto* held = new std::map<std::string, Held>;
    return *held;
}
pid_t heldBy = 0;  // the process the table belongs to (a forked child has no part in it)

bool Unlinked(int fd) {
    struct stat st {};
    return fstat(fd, &st) != 0 || st.st_nlink == 0;
}

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// Opens the object and takes a shared lock on it; -1 when it can be neither opened nor made.
int Acquire(const std::string& object, bool* writable) {
    for (int attempt = 0; attempt < LockAttempts; ++attempt) {
        *writable = true;
        int fd = shm_open(object.c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 && errno == EACCES) {
            fd = shm_open(object.c_str(), O_RDONLY, 0600);
            *writable = false;
        }
        if (fd < 0) return -1;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Nobody else uses it: new, or left behind by users that ended without letting go.
            // One whose name went before the lock was had is another user's last act: try again.
            if (Unlinked(fd)) {
                close(fd);
                continue;
            }
            if (*writable && ftruncate(fd, 0) != 0) {
                close(fd);
                return -1;
            }
            if (flock(fd, LOCK_SH | LOCK_NB) == 0 && !Unlinked(fd)) return fd;
        } else if (errno == EWOULDBLOCK) {
            // In use elsewhere: share it, unless its last user is removing it right now.
            if (flock(fd, LOCK_SH | LOCK_NB) == 0 && !Unlinked(fd)) return fd;
        } else {
            return fd;  // a file system without locks: used unlocked, removed by nobody
        }
        close(fd);
        Pause();
    }
    return -1;
}

// Lets go of one object: the last user removes its name.
void LetGo(const std::string& object, const Held& h) {
    if (flock(h.fd, LOCK_EX | LOCK_NB) == 0 && !Unlinked(h.fd)) shm_unlink(object.c_str());
    close(h.fd);
}

// The held object of that name, opened (and locked) on first use. Null when it cannot be had.
const Held* Hold(const std::string& object) {
    if (heldBy != getpid()) {
        // A forked child: the descriptors and locks it inherited are its parent's to let go.
        if (heldBy == 0) std::atexit([] { ReleaseSharedMemory(); });
        heldBy = getpid();
        HeldObjects().clear();
    }
    auto it = HeldObjects().find(object);
    if (it != HeldObjects().end()) return &it->second;
    Held h;
    h.fd = Acquire(object, &h.writable);
    if (h.fd < 0) return nullptr;
    return &HeldObjects().emplace(object, h).first->second;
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
    std::lock_guard lock(heldMutex);
    const Held* h = Hold(object);
    if (!h) return m;
    struct stat st {};
    if (fstat(h->fd, &st) != 0) return m;
    if (h->writable && static_cast<size_t>(st.st_size) < size) {
        // A smaller object (a new one, or one another program made) is grown first, so that the
        // mapping never reaches past its end.
        if (ftruncate(h->fd, static_cast<off_t>(size)) != 0 || fstat(h->fd, &st) != 0) st.st_size = 0;
    }
    const size_t have = st.st_size > 0 ? std::min(size, static_cast<size_t>(st.st_size)) : 0;
    if (have > 0) {
        void* p = mmap(nullptr, have, PROT_READ | (h->writable ? PROT_WRITE : 0), MAP_SHARED, h->fd, 0);
        if (p != MAP_FAILED) {
            m.bytes = static_cast<uint8_t*>(p);
            m.length = have;
            m.canWrite = h->writable;
        }
    }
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

void ReleaseSharedMemory() {
    std::lock_guard lock(heldMutex);
    if (getpid() != heldBy) return;
    for (const auto& [object, h] : HeldObjects()) LetGo(object, h);
    HeldObjects().clear();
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
