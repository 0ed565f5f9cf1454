// Zip archives on disk and in memory: the end record (behind an archive comment, with its zip64
// records) and central directory (every length and offset checked against the file), the cache of
// archive directories keyed by the path as given, member lookup by the tail of its name ('\' and
// '/' as one), listings, the level archive registry and the folder walk that finds archives. Files
// are opened per read, so the cache holds no descriptors.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include "level/zip.h"
#include "platform/os/os.h"

namespace korvo::level {
namespace {

constexpr uint32_t EndSignature = 0x06054b50;
constexpr uint32_t CentralSignature = 0x02014b50;
constexpr uint32_t LocalSignature = 0x04034b50;
constexpr size_t EndRecordBytes = 22;
constexpr size_t CentralBytes = 46;
constexpr size_t LocalBytes = 30;

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
std::string LowerText(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = Lower(c);
    return r;
}
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

uint64_t U64(const uint8_t* p) { return uint64_t(U32(p)) | uint64_t(U32(p + 4)) << 32; }

constexpr uint32_t Zip64EndSignature = 0x06064b50;
constexpr uint32_t Zip64LocatorSignature = 0x07064b50;
constexpr size_t Zip64EndBytes = 56;
constexpr size_t Zip64LocatorBytes = 20;
constexpr size_t MaxCommentBytes = 0xFFFF;
constexpr uint16_t Zip64ExtraId = 0x0001;

// Where the central directory lies and how many entries it has.
struct EndRecord {
    uint64_t entries = 0;
    uint64_t offset = 0, size = 0;
};

// The end record: searched back from the end of the file over the largest comment the format
// allows (the record whose comment ends the file first, else the last one whose comment fits),
// with the zip64 end record its locator points to when there is one. Every offset and size is
// checked against the file: the directory lies before the end records. `read` reads bytes at a
// file offset (false when it cannot).
template <class Read>
bool FindEndRecord(uint64_t fileSize, Read read, EndRecord* r) {
    if (fileSize < EndRecordBytes) return false;
    const size_t tailBytes = size_t(std::min<uint64_t>(fileSize, EndRecordBytes + MaxCommentBytes));
    const uint64_t tailStart = fileSize - tailBytes;
    os::UnclearedBytes tail(tailBytes);  // read whole before it is looked at
    if (!read(tailStart, tail.data(), tail.size())) return false;
    size_t at = SIZE_MAX;
    for (size_t i = tailBytes - EndRecordBytes + 1; i-- > 0;) {
        if (U32(&tail[i]) != EndSignature) continue;
        const size_t end = i + EndRecordBytes + U16(&tail[i + 20]);
        if (end == tailBytes) {
            at = i;
            break;
        }
        if (end < tailBytes && at == SIZE_MAX) at = i;
    }
    if (at == SIZE_MAX) return false;
    const uint8_t* e = &tail[at];
    const uint64_t endOffset = tailStart + at;
    r->entries = U16(e + 10);
    r->size = U32(e + 12);
    r->offset = U32(e + 16);
    uint64_t directoryLimit = endOffset;
    // A zip64 locator just before the end record names the zip64 end record, which holds the
    // counts and offsets that do not fit the end record's fields.
    uint8_t locator[Zip64LocatorBytes];
    if (endOffset >= Zip64LocatorBytes && read(endOffset - Zip64LocatorBytes, locator, sizeof locator) &&
        U32(locator) == Zip64LocatorSignature) {
        const uint64_t z = U64(locator + 8);
        uint8_t end64[Zip64EndBytes];
        if (z > endOffset - Zip64LocatorBytes || endOffset - Zip64LocatorBytes - z < Zip64EndBytes ||
            !read(z, end64, sizeof end64) || U32(end64) != Zip64EndSignature)
            return false;
        r->entries = U64(end64 + 32);
        r->size = U64(end64 + 40);
        r->offset = U64(end64 + 48);
        directoryLimit = z;
    } else if (r->entries == 0xFFFF || r->size == 0xFFFFFFFFu || r->offset == 0xFFFFFFFFu) {
        // Marked as held in zip64 records that are not there. (0xFFFF entries may also be an
        // ordinary count; the directory then has to hold them all.)
        if (r->size == 0xFFFFFFFFu || r->offset == 0xFFFFFFFFu) return false;
    }
    return r->offset <= directoryLimit && r->size <= directoryLimit - r->offset &&
           r->entries <= r->size / CentralBytes;
}

// The zip64 values of a directory entry's fields that hold 0xFFFFFFFF, from its zip64 extra
// field, in the order the format gives them: uncompressed size, compressed size, local offset.
bool ReadZip64Extra(const uint8_t* extra, size_t length, uint64_t* uncompressed, uint64_t* compressed,
                    uint64_t* local) {
    for (size_t at = 0; at + 4 <= length;) {
        const uint16_t id = U16(extra + at), size = U16(extra + at + 2);
        if (at + 4 + size > length) return false;
        if (id == Zip64ExtraId) {
            const uint8_t* p = extra + at + 4;
            size_t left = size;
            for (uint64_t* field : {uncompressed, compressed, local}) {
                if (*field != 0xFFFFFFFFu) continue;
                if (left < 8) return false;
                *field = U64(p);
                p += 8;
                left -= 8;
            }
            return true;
        }
        at += 4 + size;
    }
    return *uncompressed != 0xFFFFFFFFu && *compressed != 0xFFFFFFFFu && *local != 0xFFFFFFFFu;
}

bool ParseCentralDirectory(std::span<const uint8_t> cd, uint64_t entries, uint64_t fileSize,
                           std::vector<ZipMemberRecord>* members) {
    members->clear();
    members->reserve(size_t(std::min<uint64_t>(entries, cd.size() / CentralBytes)));
    size_t at = 0;
    for (uint64_t i = 0; i < entries; ++i) {
        if (cd.size() - at < CentralBytes) return false;
        const uint8_t* e = cd.data() + at;
        if (U32(e) != CentralSignature) return false;
        size_t nameLen = U16(e + 28), extraLen = U16(e + 30), commentLen = U16(e + 32);
        size_t total = CentralBytes + nameLen + extraLen + commentLen;
        if (cd.size() - at < total) return false;
        ZipMemberRecord m;
        m.name = LowerText(std::string_view(reinterpret_cast<const char*>(e + CentralBytes), nameLen));
        m.crc = U32(e + 16);
        m.compressedSize = U32(e + 20);
        m.uncompressedSize = U32(e + 24);
        m.localOffset = U32(e + 42);
        if (!ReadZip64Extra(e + CentralBytes + nameLen, extraLen, &m.uncompressedSize, &m.compressedSize,
                            &m.localOffset))
            return false;
        if (m.localOffset > fileSize || fileSize - m.localOffset < LocalBytes || m.compressedSize > fileSize)
            return false;
        members->push_back(std::move(m));
        at += total;
    }
    return true;
}

// Where a member's packed bytes lie, from its local header (checked against the file).
struct LocalRecord {
    uint16_t flags = 0, method = 0;
    uint64_t dataOffset = 0;
};

bool ParseLocalHeader(const uint8_t* h, const ZipMemberRecord& m, uint64_t fileSize, LocalRecord* r) {
    if (U32(h) != LocalSignature) return false;
    r->flags = U16(h + 6);
    r->method = U16(h + 8);
    r->dataOffset = m.localOffset + LocalBytes + U16(h + 26) + U16(h + 28);
    return r->dataOffset <= fileSize && m.compressedSize <= fileSize - r->dataOffset;
}

bool Usable(const ZipMemberRecord& m) {
    return m.uncompressedSize != 0 && m.compressedSize != 0 && m.uncompressedSize <= MaxMemberBytes &&
           m.compressedSize <= MaxMemberBytes;
}

// Member names are looked up with '\' and '/' as one, as the games these archives were made for
// read them: Windows tools stored "maps\name.bsp". Stored names are kept as they are (in lower
// case); a name asked for is lowered and given '/' throughout, and each stored name compared with
// its '\' read as '/'.
char FoldSeparator(char c) { return c == '\\' ? '/' : c; }
std::string LookupText(std::string_view s) {
    std::string r = LowerText(s);
    for (char& c : r) c = FoldSeparator(c);
    return r;
}
// Whether the `folded.size()` characters of `name` from `at` are `folded` (a LookupText).
bool SameAt(const std::string& name, size_t at, const std::string& folded) {
    // From the end: names that differ mostly differ in their last characters.
    for (size_t i = folded.size(); i-- > 0;)
        if (FoldSeparator(name[at + i]) != folded[i]) return false;
    return true;
}

const ZipMemberRecord* FindBySuffix(const std::vector<ZipMemberRecord>& members, std::string_view suffix) {
    const std::string tail = LookupText(suffix);
    for (const ZipMemberRecord& m : members)
        if (m.name.size() >= tail.size() && SameAt(m.name, m.name.size() - tail.size(), tail)) return &m;
    return nullptr;
}

const ZipMemberRecord* FindByName(const std::vector<ZipMemberRecord>& members, std::string_view name) {
    const std::string folded = LookupText(name);
    for (const ZipMemberRecord& m : members)
        if (m.name.size() == folded.size() && SameAt(m.name, 0, folded)) return &m;
    return nullptr;
}

// ---- Files on disk ---------------------------------------------------------------------------

class File {
  public:
    explicit File(const std::string& enginePath) {
        std::string path = os::ResolvePath(enginePath);
        if (!path.empty()) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) Close();
    }
    ~File() { Close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool ok() const { return fd >= 0; }
    uint64_t Size() const { return uint64_t(st.st_size); }
    const struct stat& Stat() const { return st; }
    bool Read(uint64_t offset, void* dst, size_t n) const {
        auto* p = static_cast<uint8_t*>(dst);
        while (n > 0) {
            ssize_t got = ::pread(fd, p, n, off_t(offset));
            if (got <= 0) return false;
            p += got;
            n -= size_t(got);
            offset += uint64_t(got);
        }
        return true;
    }

  private:
    void Close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int fd = -1;
    struct stat st {};
};

bool ReadDirectory(const File& f, std::vector<ZipMemberRecord>* members) {
    const uint64_t size = f.Size();
    EndRecord r;
    if (!FindEndRecord(
            size, [&](uint64_t at, void* dst, size_t n) { return f.Read(at, dst, n); }, &r))
        return false;
    os::UnclearedBytes cd(size_t(r.size));  // read whole before it is parsed
    if (!cd.empty() && !f.Read(r.offset, cd.data(), cd.size())) return false;
    return ParseCentralDirectory(cd, r.entries, size, members);
}

bool ReadMember(const File& f, const ZipMemberRecord& m, MemberBytes* out) {
    if (!Usable(m)) return false;
    uint8_t header[LocalBytes];
    LocalRecord local;
    if (!f.Read(m.localOffset, header, LocalBytes) || !ParseLocalHeader(header, m, f.Size(), &local))
        return false;
    os::UnclearedBytes packed(size_t(m.compressedSize));  // read whole before it is unpacked
    if (!f.Read(local.dataOffset, packed.data(), packed.size())) return false;
    return UnpackMemberData(local.method, local.flags, packed, uint32_t(m.uncompressedSize), m.crc, out);
}

// ---- The cache -------------------------------------------------------------------------------

struct CachedArchive {
    std::string path;  // as given: the cache key, compared byte for byte
    // The file the directory was read from; a different one (size, time, inode) is read again.
    uint64_t size = 0;
    int64_t mtimeSec = 0, mtimeNsec = 0;
    uint64_t inode = 0, device = 0;
    std::vector<ZipMemberRecord> members;

    bool SameFile(const struct stat& st) const {
        return size == uint64_t(st.st_size) && mtimeSec == int64_t(st.st_mtim.tv_sec) &&
               mtimeNsec == int64_t(st.st_mtim.tv_nsec) && inode == uint64_t(st.st_ino) &&
               device == uint64_t(st.st_dev);
    }
    void Take(const struct stat& st) {
        size = uint64_t(st.st_size);
        mtimeSec = int64_t(st.st_mtim.tv_sec);
        mtimeNsec = int64_t(st.st_mtim.tv_nsec);
        inode = uint64_t(st.st_ino);
        device = uint64_t(st.st_dev);
    }
};

std::vector<CachedArchive>& Cache() {
    static std::vector<CachedArchive> cache;
    return cache;
}

// The cached directory of an archive whose file is open, read now when it is new or changed.
const CachedArchive* CachedDirectory(const std::string& path, const File& f) {
    std::vector<CachedArchive>& cache = Cache();
    CachedArchive* slot = nullptr;
    for (CachedArchive& a : cache)
        if (a.path == path) {
            slot = &a;
            break;
        }
    if (slot && slot->SameFile(f.Stat())) return slot;
    if (!slot) {
        if (cache.size() < size_t(ZipCacheSlots)) {
            cache.emplace_back();
        } else {
            cache.back() = CachedArchive{};  // all slots taken: the last one is reused
        }
        slot = &cache.back();
        slot->path = path;
    }
    slot->members.clear();
    slot->Take(f.Stat());
    if (!ReadDirectory(f, &slot->members)) {
        // A file that is no archive leaves no entry behind.
        cache.erase(cache.begin() + (slot - cache.data()));
        return nullptr;
    }
    return slot;
}

template <typename Find>
bool ReadCachedMember(const std::string& archive, Find find, MemberBytes* data) {
    data->clear();
    File f(archive);
    if (!f.ok()) return false;
    const CachedArchive* a = CachedDirectory(archive, f);
    if (!a || a->members.empty()) return false;
    const ZipMemberRecord* m = find(a->members);
    return m && ReadMember(f, *m, data);
}

FileNameList& Registry() {
    static FileNameList registry;
    return registry;
}

// The files and folders met by a walk, by device and inode: through symbolic links the same
// folder or file can be met again, and a link to a folder above makes a cycle.
struct WalkSeen {
    std::set<std::pair<uint64_t, uint64_t>> folders, files;
    static std::pair<uint64_t, uint64_t> Key(const struct stat& st) {
        return {uint64_t(st.st_dev), uint64_t(st.st_ino)};
    }
};

// `shown` joined with a name by a slash (no second separator after one that ends it).
std::string JoinShown(const std::string& shown, const std::string& name) {
    if (!shown.empty() && (shown.back() == '/' || shown.back() == '\\')) return shown + name;
    return shown + "/" + name;
}

// Symbolic links are followed (this walk only reads), each folder and file once: a file at the
// first place met in name order, a folder at its own place before one a link leads to.
void Walk(const std::string& dir, const std::string& shown, const std::string& pattern, int depth,
          FileNameList* list, WalkSeen* seen) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    // Folders of its own first, then those links lead to: a folder is walked once, at its own
    // place when it has one here.
    std::vector<std::string> folders, linkedFolders;
    for (const std::string& n : names) {
        struct stat st {};
        const std::string path = dir + "/" + n;
        if (::stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            struct stat own {};
            const bool link = ::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
            (link ? linkedFolders : folders).push_back(n);
        } else if (S_ISREG(st.st_mode) && ::fnmatch(pattern.c_str(), n.c_str(), FNM_CASEFOLD) == 0 &&
                   seen->files.insert(WalkSeen::Key(st)).second) {
            list->entries.push_back({n, shown, JoinShown(shown, n)});
        }
    }
    if (depth >= MaxFolderDepth) return;
    folders.insert(folders.end(), linkedFolders.begin(), linkedFolders.end());
    for (const std::string& sub : folders) {
        struct stat st {};
        if (::stat((dir + "/" + sub).c_str(), &st) != 0 || !seen->folders.insert(WalkSeen::Key(st)).second)
            continue;
        Walk(dir + "/" + sub, JoinShown(shown, sub), pattern, depth + 1, list, seen);
    }
}

}  // namespace

// ---- Archives in memory ----------------------------------------------------------------------

bool ReadZipDirectory(std::span<const uint8_t> file, std::vector<ZipMemberRecord>* members) {
    members->clear();
    EndRecord r;
    auto read = [&](uint64_t at, void* dst, size_t n) {
        if (at > file.size() || n > file.size() - at) return false;
        std::memcpy(dst, file.data() + at, n);
        return true;
    };
    if (!FindEndRecord(file.size(), read, &r)) return false;
    return ParseCentralDirectory(file.subspan(size_t(r.offset), size_t(r.size)), r.entries, file.size(),
                                 members);
}

bool ReadZipMemberData(std::span<const uint8_t> file, const ZipMemberRecord& m, MemberBytes* out) {
    out->clear();
    LocalRecord local;
    if (!Usable(m) || m.localOffset > file.size() || file.size() - m.localOffset < LocalBytes ||
        !ParseLocalHeader(file.data() + m.localOffset, m, file.size(), &local))
        return false;
    return UnpackMemberData(local.method, local.flags,
                            file.subspan(size_t(local.dataOffset), size_t(m.compressedSize)),
                            uint32_t(m.uncompressedSize), m.crc, out);
}

// ---- Names -----------------------------------------------------------------------------------

void FileNameList::AddKeyed(const std::string& name, const std::string& path) {
    for (const FileNameEntry& e : entries)
        if (EqualNoCase(e.name, name)) return;
    entries.push_back({name, std::string(), path});
}

void SplitFilePath(std::string_view path, std::string* name, std::string* folder) {
    size_t sep = path.find_last_of("\\/");
    if (sep == std::string_view::npos) {
        size_t drive = (path.size() >= 2 && path[1] == ':') ? 2 : 0;
        *folder = std::string(path.substr(0, drive));
        *name = std::string(path.substr(drive));
        return;
    }
    *folder = std::string(path.substr(0, sep));
    *name = std::string(path.substr(sep + 1));
}

// ---- Archives on disk ------------------------------------------------------------------------

bool ReadZipMember(const std::string& archive, std::string_view suffix, MemberBytes* data) {
    return ReadCachedMember(
        archive, [&](const std::vector<ZipMemberRecord>& m) { return FindBySuffix(m, suffix); }, data);
}

bool ReadZipMemberByName(const std::string& archive, std::string_view name, MemberBytes* data) {
    return ReadCachedMember(
        archive, [&](const std::vector<ZipMemberRecord>& m) { return FindByName(m, name); }, data);
}

bool ListZipMembers(const std::string& archive, std::string_view pattern, FileNameList* list) {
    File f(archive);
    std::vector<ZipMemberRecord> members;
    if (!f.ok() || !ReadDirectory(f, &members)) return false;
    list->Clear();
    list->extra = archive;
    const std::string folded = LookupText(pattern);
    std::string name;
    for (const ZipMemberRecord& m : members) {
        name = m.name;
        for (char& c : name) c = FoldSeparator(c);
        if (name.find(folded) == std::string::npos) continue;
        FileNameEntry e;
        SplitFilePath(m.name, &e.name, &e.folder);
        e.path = m.name;
        list->entries.push_back(std::move(e));
    }
    return true;
}

void ClearZipCache() { Cache().clear(); }
int ZipCacheCount() { return int(Cache().size()); }

bool RegisterLevelArchive(const std::string& path) {
    FileNameList& r = Registry();
    for (const FileNameEntry& e : r.entries)
        if (EqualNoCase(e.path, path)) return true;
    if (!File(path).ok()) return false;
    FileNameEntry e;
    SplitFilePath(path, &e.name, &e.folder);
    e.path = path;
    r.entries.push_back(std::move(e));
    return true;
}

const FileNameList& LevelArchives() { return Registry(); }
void ClearLevelArchives() { Registry().Clear(); }

bool FindFilesInTree(std::string_view pattern, const std::string& folder, FileNameList* list) {
    list->Clear();
    std::string shown = folder.empty() ? std::string(".") : folder;
    std::string dir = os::ResolvePath(shown);
    WalkSeen seen;
    struct stat st {};
    if (!dir.empty() && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        seen.folders.insert(WalkSeen::Key(st));
        Walk(dir, shown, std::string(pattern), 0, list, &seen);
    }
    return !list->entries.empty();
}

}  // namespace korvo::level
