// Clocks, the engine-wide random generator, the private temporary folder and file helpers.
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/os/files.h"
#include "platform/os/os.h"
#include "platform/os/os_internal.h"

namespace korvo::os {
namespace {

std::mutex clockMutex;
std::function<uint32_t()> clockSource;

uint32_t randomState = 1;

std::mutex tempMutex;
std::string tempFolder;
pid_t tempFolderOwner = 0;  // the process that made the folder

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// Runs at exit in every process that inherited the handler: a forked child that exits must leave
// its parent's folder alone.
void RemoveTempFolder() {
    if (!tempFolder.empty() && getpid() == tempFolderOwner)
        nftw(tempFolder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

int64_t MonotonicNanoseconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

uint32_t Milliseconds() {
    {
        std::lock_guard lock(clockMutex);
        if (clockSource) return clockSource();
    }
    return static_cast<uint32_t>(MonotonicNanoseconds() / 1000000);
}

void SetMillisecondSource(std::function<uint32_t()> source) {
    std::lock_guard lock(clockMutex);
    clockSource = std::move(source);
}

int64_t HighResCounter() { return MonotonicNanoseconds(); }
int64_t HighResFrequency() { return 1000000000; }

void SleepMilliseconds(uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void SeedRandom(uint32_t seed) { randomState = seed; }
int Random() {
    randomState = randomState * 214013u + 2531011u;
    return static_cast<int>((randomState >> 16) & 0x7FFF);
}
uint32_t RandomState() { return randomState; }

const std::string& PrivateTempFolder() {
    std::lock_guard lock(tempMutex);
    if (tempFolder.empty()) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/korvo-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) {
            tempFolder = buf.data();
            tempFolderOwner = getpid();
            chmod(tempFolder.c_str(), 0700);
            std::atexit(RemoveTempFolder);
        }
    }
    return tempFolder;
}

int OpenNoFollow(const std::string& path, int flags, int mode) {
    return open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

bool FileExists(const std::string& path) {
    if (path.empty()) return false;
    // Non-blocking, so that a pipe under the name cannot hold the caller up (only regular files
    // count).
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    return ok;
}

int64_t FileSize(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return std::nullopt;
    }
    std::vector<uint8_t> data;
    data.reserve(static_cast<size_t>(st.st_size));
    uint8_t buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        data.insert(data.end(), buf, buf + n);
    }
    close(fd);
    return data;
}

namespace {

constexpr int MaxLinkHops = 40;  // as many as the kernel follows

// The file a write to `path` reaches: a symbolic link in the last place is followed, link by link,
// to the name it ends at (which need not exist yet). Links inside the private temporary folder are
// never followed. Empty for a loop of links or one that cannot be read.
std::string WriteTarget(const std::string& path) {
    const std::string& temp = PrivateTempFolder();
    if (path.compare(0, temp.size(), temp) == 0 && (path.size() == temp.size() || path[temp.size()] == '/'))
        return path;
    std::string target = path;
    for (int hop = 0;; ++hop) {
        struct stat st {};
        if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
        if (hop == MaxLinkHops) return {};
        char link[4096];
        const ssize_t n = readlink(target.c_str(), link, sizeof link);
        if (n <= 0 || size_t(n) >= sizeof link) return {};
        const std::string to(link, size_t(n));
        // A relative link names a file beside the link.
        const size_t slash = target.rfind('/');
        target = to[0] == '/' || slash == std::string::npos ? to : target.substr(0, slash + 1) + to;
    }
}

// Rewrites a file in place: a file with more than one name (hard links) is one file whatever name
// it is written through, which a rename would split. Not atomic: a failure midway leaves the file
// part old, part new.
bool WriteInPlace(const std::string& path, const void* data, size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ok = ok && detail::WriteAll(fd, data, size) && ftruncate(fd, static_cast<off_t>(size)) == 0;
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    return ok;
}

}  // namespace

bool WriteWholeFile(const std::string& path, const void* data, size_t size) {
    if (path.empty()) return false;
    // A write through a link writes the file it names: beside that file, renamed there.
    const std::string target = WriteTarget(path);
    if (target.empty()) return false;
    struct stat st {};
    if (lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1)
        return WriteInPlace(target, data, size);
    return WriteWholeFileAt(AT_FDCWD, target, data, size);
}

bool CreateFileExclusive(const std::string& path, const void* data, size_t size) {
    if (path.empty()) return false;
    // The bytes go to a file of their own beside the target, which is then linked to the target's
    // name: link fails when that name exists, so nothing is replaced, and a failed write leaves
    // no partial file behind.
    std::string temp;
    const int fd = detail::OpenTempBeside(AT_FDCWD, path, 0644, &temp);
    if (fd < 0) return false;
    bool ok = detail::WriteAll(fd, data, size);
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (ok) ok = link(temp.c_str(), path.c_str()) == 0;
    unlink(temp.c_str());
    return ok;
}

}  // namespace korvo::os
