// Listings, folder trees walked through folder descriptors (so no symbolic link is ever followed
// below the folder given), copies and moves that never replace, and the temporary-then-rename
// whole-file write.
#include "platform/os/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>

#include "platform/os/os_internal.h"

namespace korvo::os {

namespace detail {

bool WriteAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int OpenTempBeside(int folderFd, const std::string& name, int mode, std::string* temp) {
    // Named apart from the target (whose own name may already be as long as names can be), in
    // its folder.
    static std::atomic<unsigned> serial{0};
    const size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temp = folder + ".krvtmp-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
        int fd = openat(folderFd, temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -1;
    }
    return -1;
}

}  // namespace detail

namespace {

class Fd {
  public:
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd() {
        if (fd >= 0) close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Fd& operator=(Fd&& o) noexcept {
        std::swap(fd, o.fd);
        return *this;
    }
    int get() const { return fd; }
    int release() {
        int f = fd;
        fd = -1;
        return f;
    }
    explicit operator bool() const { return fd >= 0; }

  private:
    int fd;
};

constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// The names of an open folder (without "." and ".."), in listing order.
std::vector<std::string> ReadNames(int folderFd) {
    std::vector<std::string> names;
    int copy = dup(folderFd);
    if (copy < 0) return names;
    DIR* d = fdopendir(copy);
    if (!d) {
        close(copy);
        return names;
    }
    rewinddir(d);
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const int c = strcasecmp(a.c_str(), b.c_str());
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

int64_t BirthTime(int folderFd, const char* name, int64_t fallback) {
    struct statx sx {};
    if (statx(folderFd, name, AT_STATX_SYNC_AS_STAT, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        return sx.stx_btime.tv_sec;
    return fallback;
}

FolderEntry Describe(int folderFd, const std::string& name) {
    FolderEntry e;
    e.name = name;
    struct stat st {};
    if (fstatat(folderFd, name.c_str(), &st, 0) != 0 &&
        fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return e;
    e.folder = S_ISDIR(st.st_mode);
    e.size = S_ISREG(st.st_mode) ? st.st_size : 0;
    e.writeTime = st.st_mtim.tv_sec;
    e.accessTime = st.st_atim.tv_sec;
    e.creationTime = BirthTime(folderFd, name.c_str(), e.writeTime);
    return e;
}

// The entry of an open folder whose name equals `name` ignoring case, as the path resolver
// matches names; the first in listing order. Empty when there is none.
std::string FindIgnoringCaseAt(int folderFd, const std::string& name) {
    for (const std::string& entry : ReadNames(folderFd))
        if (strcasecmp(entry.c_str(), name.c_str()) == 0) return entry;
    return {};
}

// Opens the folder `name` inside an open folder without following a link; with `create`, a
// missing folder is made first (unless, with `matchCase`, one differing only in case is there).
Fd OpenSubfolder(int folderFd, const std::string& name, bool create, bool matchCase = false) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return Fd();
    Fd sub(openat(folderFd, name.c_str(), FolderFlags | O_NOFOLLOW));
    if (sub || errno != ENOENT) return sub;
    if (matchCase) {
        const std::string match = FindIgnoringCaseAt(folderFd, name);
        if (!match.empty()) return Fd(openat(folderFd, match.c_str(), FolderFlags | O_NOFOLLOW));
    }
    if (create && mkdirat(folderFd, name.c_str(), 0755) == 0)
        sub = Fd(openat(folderFd, name.c_str(), FolderFlags | O_NOFOLLOW));
    return sub;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Folder levels a walk goes down at most: far below any tree a program makes, and a bound for a
// walk racing a tree that grows beneath it.
constexpr size_t MaxWalkDepth = size_t(1) << 20;

// Walks the tree below an open folder depth first, in listing order, holding one folder
// descriptor at a time however deep the tree goes (no recursion either): a subfolder is entered
// from its parent without following a link, and the walk climbs back through "..", checked
// against the folder it came from, so a folder moved away meanwhile ends the walk instead of
// leading it elsewhere. `leaf` is called for every entry that is not a folder (with the open
// folder that holds it and its relative path, '/' between components); `left` for every
// subfolder once its contents have been walked, with its parent open again. False when the walk
// ended early.
bool WalkTree(int top,
              const std::function<void(int folderFd, const std::string& name, const struct stat& st,
                                       const std::string& relative)>& leaf,
              const std::function<void(int parentFd, const std::string& name)>& left) {
    struct Frame {
        struct stat st;
        std::vector<std::string> names;
        size_t next = 0;
        size_t prefixLength = 0;  // where this folder's names begin in `prefix`
    };
    Fd current(dup(top));
    if (!current) return false;
    std::vector<Frame> frames(1);
    if (fstat(current.get(), &frames[0].st) != 0) return false;
    frames[0].names = ReadNames(current.get());
    std::string prefix;
    while (!frames.empty()) {
        Frame& f = frames.back();
        if (f.next < f.names.size()) {
            const std::string name = f.names[f.next++];
            struct stat st {};
            if (fstatat(current.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (!S_ISDIR(st.st_mode)) {
                leaf(current.get(), name, st, prefix + name);
                continue;
            }
            Fd sub = frames.size() < MaxWalkDepth ? OpenSubfolder(current.get(), name, false) : Fd();
            struct stat opened {};
            if (!sub || fstat(sub.get(), &opened) != 0 || !SameFile(st, opened)) {
                left(current.get(), name);  // what could be done without entering it
                continue;
            }
            Frame child;
            child.st = opened;
            child.names = ReadNames(sub.get());
            prefix += name + "/";
            child.prefixLength = prefix.size();
            frames.push_back(std::move(child));
            current = std::move(sub);
            continue;
        }
        frames.pop_back();
        if (frames.empty()) break;
        Fd parent(openat(current.get(), "..", FolderFlags));
        struct stat st {};
        if (!parent || fstat(parent.get(), &st) != 0 || !SameFile(st, frames.back().st)) return false;
        current = std::move(parent);
        const size_t from = frames.back().prefixLength;
        const std::string name = prefix.substr(from, prefix.size() - from - 1);
        prefix.resize(from);
        left(current.get(), name);
    }
    return true;
}

void WalkFiles(int folderFd, std::vector<std::string>& out) {
    WalkTree(
        folderFd,
        [&](int, const std::string&, const struct stat& st, const std::string& relative) {
            if (S_ISREG(st.st_mode)) out.push_back(relative);
        },
        [](int, const std::string&) {});
}

void EmptyFolder(int folderFd) {
    WalkTree(
        folderFd,
        [](int fd, const std::string& name, const struct stat&, const std::string&) {
            unlinkat(fd, name.c_str(), 0);
        },
        [](int parentFd, const std::string& name) { unlinkat(parentFd, name.c_str(), AT_REMOVEDIR); });
}

std::vector<std::string> SplitComponents(const std::string& relative) {
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= relative.size()) {
        size_t next = relative.find('/', pos);
        if (next == std::string::npos) next = relative.size();
        parts.push_back(relative.substr(pos, next - pos));
        pos = next + 1;
    }
    return parts;
}

std::optional<std::vector<uint8_t>> ReadAllFrom(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::vector<uint8_t> data(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < data.size()) {
        ssize_t n = read(fd, data.data() + got, data.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    data.resize(got);
    return data;
}

// Renames without replacing; where the file system cannot do that, a hard link stands in for a
// file (it fails on an existing name just the same).
int RenameNoReplace(const std::string& from, const std::string& to, bool isFile) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (!isFile) {
        struct stat st {};
        if (lstat(to.c_str(), &st) == 0) {
            errno = EEXIST;
            return -1;
        }
        return rename(from.c_str(), to.c_str());
    }
    if (link(from.c_str(), to.c_str()) != 0) return -1;
    unlink(from.c_str());
    return 0;
}

}  // namespace

std::string WorkingFolder() {
    char buf[4096];
    if (getcwd(buf, sizeof buf)) return buf;
    return ".";
}

bool ChangeWorkingFolder(const std::string& path) { return !path.empty() && chdir(path.c_str()) == 0; }

const std::string& ProgramFile() {
    static const std::string file = [] {
        char buf[4096];
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }();
    return file;
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool MakeFolder(const std::string& path) { return !path.empty() && mkdir(path.c_str(), 0755) == 0; }

bool DeleteFile(const std::string& path) { return !path.empty() && unlink(path.c_str()) == 0; }

std::string CtimeText(int64_t seconds) {
    time_t t = static_cast<time_t>(seconds);
    char buf[64] = {};
    if (!ctime_r(&t, buf)) return {};
    return std::string(buf, strnlen(buf, 24));
}

std::optional<std::vector<FolderEntry>> ListFolder(const std::string& folder) {
    Fd fd(open(folder.empty() ? "." : folder.c_str(), FolderFlags));
    if (!fd) return std::nullopt;
    std::vector<FolderEntry> entries;
    for (const char* dots : {".", ".."}) {
        FolderEntry e = Describe(fd.get(), dots);
        e.folder = true;
        entries.push_back(std::move(e));
    }
    for (const std::string& name : ReadNames(fd.get())) entries.push_back(Describe(fd.get(), name));
    return entries;
}

std::optional<std::vector<std::string>> ListTreeFiles(const std::string& folder) {
    Fd fd(open(folder.empty() ? "." : folder.c_str(), FolderFlags));
    if (!fd) return std::nullopt;
    std::vector<std::string> files;
    WalkFiles(fd.get(), files);
    return files;
}

std::optional<std::vector<uint8_t>> ReadFileBelow(const std::string& folder, const std::string& relative) {
    Fd dir(open(folder.empty() ? "." : folder.c_str(), FolderFlags));
    if (!dir) return std::nullopt;
    std::vector<std::string> parts = SplitComponents(relative);
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        dir = OpenSubfolder(dir.get(), parts[i], false);
        if (!dir) return std::nullopt;
    }
    const std::string& last = parts.back();
    if (last.empty() || last == "." || last == "..") return std::nullopt;
    // Non-blocking, so that a pipe put in the file's place cannot hold the read up.
    Fd file(openat(dir.get(), last.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) return std::nullopt;
    return ReadAllFrom(file.get());
}

bool WriteFileBelow(const std::string& folder, const std::vector<std::string>& components, const void* data,
                    size_t size) {
    if (components.empty()) return false;
    Fd dir(open(folder.empty() ? "." : folder.c_str(), FolderFlags));
    if (!dir) return false;
    // Existing names are matched as the path resolver matches them: the exact name first, else
    // one that differs only in case, so that a file packed as SUB\B.TXT replaces sub/b.txt.
    for (size_t i = 0; i + 1 < components.size(); ++i) {
        dir = OpenSubfolder(dir.get(), components[i], true, true);
        if (!dir) return false;
    }
    std::string last = components.back();
    if (last.empty() || last == "." || last == ".." || last.find('/') != std::string::npos) return false;
    struct stat st {};
    if (fstatat(dir.get(), last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
        const std::string match = FindIgnoringCaseAt(dir.get(), last);
        if (!match.empty()) last = match;
    }
    // Only a regular file is replaced: a link (or anything else) in the file's place stays.
    if (fstatat(dir.get(), last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) return false;
    return WriteWholeFileAt(dir.get(), last, data, size);
}

bool RemoveTree(const std::string& folder) {
    Fd fd(open(folder.c_str(), FolderFlags | O_NOFOLLOW));
    if (!fd) return false;
    EmptyFolder(fd.get());
    rmdir(folder.c_str());
    return true;
}

bool MakeFolders(const std::string& path) {
    if (path.empty()) return true;
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return std::filesystem::is_directory(path, ec);
}

PlaceResult CopyFileNoReplace(const std::string& from, const std::string& to) {
    Fd in(open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!in) return errno == ENOENT ? PlaceResult::Missing : PlaceResult::Failed;
    struct stat st {};
    if (fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return PlaceResult::Failed;
    struct stat existing {};
    if (to.empty()) return PlaceResult::Failed;
    if (lstat(to.c_str(), &existing) == 0) return PlaceResult::Exists;
    std::string temp;
    Fd out(detail::OpenTempBeside(AT_FDCWD, to, 0600, &temp));
    if (!out) return PlaceResult::Failed;
    bool ok = true;
    std::vector<uint8_t> buf(1 << 20);
    for (;;) {
        ssize_t n = read(in.get(), buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (!detail::WriteAll(out.get(), buf.data(), static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    ok = ok && fchmod(out.get(), st.st_mode & 0777) == 0;
    ok = close(out.release()) == 0 && ok;
    if (ok && RenameNoReplace(temp, to, true) == 0) return PlaceResult::Done;
    const int err = errno;
    unlink(temp.c_str());
    return ok && err == EEXIST ? PlaceResult::Exists : PlaceResult::Failed;
}

PlaceResult MoveNoReplace(const std::string& from, const std::string& to) {
    struct stat st {};
    if (from.empty() || lstat(from.c_str(), &st) != 0) return PlaceResult::Missing;
    struct stat existing {};
    if (to.empty()) return PlaceResult::Failed;
    if (lstat(to.c_str(), &existing) == 0) return PlaceResult::Exists;
    if (RenameNoReplace(from, to, !S_ISDIR(st.st_mode)) == 0) return PlaceResult::Done;
    if (errno == EEXIST) return PlaceResult::Exists;
    if (errno != EXDEV || !S_ISREG(st.st_mode)) return PlaceResult::Failed;
    // Another file system: the copy is put in place first, then the original goes.
    PlaceResult copied = CopyFileNoReplace(from, to);
    if (copied == PlaceResult::Done) unlink(from.c_str());
    return copied;
}

std::unique_ptr<BufferedFile> BufferedFile::OpenForReading(const std::string& path) {
    if (path.empty()) return nullptr;
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    std::unique_ptr<BufferedFile> f(new BufferedFile(fd, false));
    f->device = st.st_dev;
    f->inode = st.st_ino;
    return f;
}

std::unique_ptr<BufferedFile> BufferedFile::CreateNew(const std::string& path, bool* exists) {
    if (exists) *exists = false;
    if (path.empty()) return nullptr;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (exists) *exists = errno == EEXIST;
        return nullptr;
    }
    struct stat st {};
    fstat(fd, &st);
    std::unique_ptr<BufferedFile> f(new BufferedFile(fd, true));
    f->device = st.st_dev;
    f->inode = st.st_ino;
    return f;
}

BufferedFile::BufferedFile(int f, bool w) : fd(f), forWriting(w), buffer(size_t(1) << 16) {}

BufferedFile::~BufferedFile() {
    Flush();
    close(fd);
}

int64_t BufferedFile::Read(void* out, size_t size) {
    if (forWriting) return -1;
    auto* dst = static_cast<uint8_t*>(out);
    size_t got = 0;
    while (got < size) {
        if (begin < end) {
            const size_t n = std::min(size - got, end - begin);
            std::memcpy(dst + got, buffer.data() + begin, n);
            begin += n;
            got += n;
            continue;
        }
        // Large reads go straight to the caller; small ones refill the buffer.
        const bool direct = size - got >= buffer.size();
        ssize_t n = direct ? read(fd, dst + got, size - got) : read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return got > 0 ? int64_t(got) : -1;
        }
        if (n == 0) break;
        if (direct) {
            got += size_t(n);
        } else {
            begin = 0;
            end = size_t(n);
        }
    }
    return int64_t(got);
}

bool BufferedFile::Write(const void* data, size_t size) {
    if (!forWriting) return false;
    if (size == 0) return true;
    const auto* src = static_cast<const uint8_t*>(data);
    if (end + size > buffer.size()) {
        if (!Flush()) return false;
        if (size >= buffer.size()) return detail::WriteAll(fd, src, size);
    }
    std::memcpy(buffer.data() + end, src, size);
    end += size;
    return true;
}

bool BufferedFile::Flush() {
    if (!forWriting || end == 0) return true;
    const bool ok = detail::WriteAll(fd, buffer.data(), end);
    end = 0;
    return ok;
}

uint64_t BufferedFile::Size() {
    struct stat st {};
    if (fstat(fd, &st) != 0) return 0;
    return uint64_t(st.st_size) + (forWriting ? end : 0);
}

uint64_t BufferedFile::Remaining() {
    if (forWriting) return 0;
    struct stat st {};
    const off_t position = lseek(fd, 0, SEEK_CUR);
    if (position < 0 || fstat(fd, &st) != 0) return 0;
    const int64_t left = int64_t(st.st_size) - (int64_t(position) - int64_t(end - begin));
    return left > 0 ? uint64_t(left) : 0;
}

uint64_t BufferedFile::Position() {
    if (forWriting) return 0;
    const off_t position = lseek(fd, 0, SEEK_CUR);
    if (position < 0) return 0;
    return uint64_t(position) - uint64_t(end - begin);
}

bool BufferedFile::Seek(uint64_t position) {
    if (forWriting || position > uint64_t(std::numeric_limits<off_t>::max())) return false;
    if (lseek(fd, off_t(position), SEEK_SET) < 0) return false;
    begin = end = 0;
    return true;
}

bool WriteWholeFileAt(int folderFd, const std::string& name, const void* data, size_t size) {
    if (name.empty()) return false;
    // The new bytes go to a file of their own beside the old one, which a rename then replaces in
    // one step: a crash leaves the old file or the new one, never neither. A file that existed
    // keeps its mode; the new one is readable by its owner alone until it has that mode.
    struct stat old {};
    const bool replacing =
        fstatat(folderFd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
    std::string temp;
    int fd = detail::OpenTempBeside(folderFd, name, replacing ? 0600 : 0644, &temp);
    if (fd < 0) return false;
    bool ok = detail::WriteAll(fd, data, size);
    if (ok && replacing) ok = fchmod(fd, old.st_mode & 07777) == 0;
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (ok) ok = renameat(folderFd, temp.c_str(), folderFd, name.c_str()) == 0;
    if (!ok) unlinkat(folderFd, temp.c_str(), 0);
    return ok;
}

}  // namespace korvo::os
