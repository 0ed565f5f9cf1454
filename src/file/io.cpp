// Typed reads and writes on the slots, text lines, and the containers: Fileblock, Dirblock and
// memblocks with or without their size. Every size read from a file is checked against the bytes
// left in it before anything is allocated, made or replaced.
#include <cstring>
#include <limits>

#include "core/errors.h"
#include "file/file.h"
#include "file/file_internal.h"
#include "platform/os/os.h"

namespace korvo::file {
namespace {

// A read slot sees what other slots wrote to its file.
void FlushWritersOf(const FileSlot& reader) {
    FileModule& m = Module();
    if (m.writersOpen == 0) return;
    for (int i = 1; i <= MaxFile; ++i) {
        os::BufferedFile* w = m.slots[i].handle.get();
        if (w && w != reader.handle.get() && w->HasPendingWrites() && w->device == reader.handle->device &&
            w->inode == reader.handle->inode)
            w->Flush();
    }
}

// Reads up to `size` bytes: the count delivered, -1 after a failure.
int64_t ReadSome(FileSlot& s, void* out, size_t size) {
    FlushWritersOf(s);
    return s.handle->Read(out, size);
}

// A typed read of `width` bytes into the low end of a zeroed value: warning 8211 on a failure,
// the end-of-file flag when nothing arrives.
uint32_t ReadValue(int file, int width) {
    FileSlot* s = CheckedSlot(file);
    if (!s) return 0;
    uint32_t value = 0;
    const int64_t n = ReadSome(*s, &value, size_t(width));
    if (n < 0) return IgnoreRuntimeWarning(ErrRead), 0;
    if (n == 0) s->endOfFile = 1;
    return value;
}

void WriteValue(int file, const void* value, size_t width) {
    FileSlot* s = CheckedSlot(file);
    if (s && !s->handle->Write(value, width)) IgnoreRuntimeWarning(ErrWrite);
}

template <typename T>
void Store(intptr_t variable, T value) {
    if (variable) std::memcpy(reinterpret_cast<void*>(variable), &value, sizeof value);
}

std::string ReadLine(int file, bool* ok) {
    *ok = false;
    FileSlot* s = CheckedSlot(file);
    if (!s) return {};
    std::string line;
    for (;;) {
        uint8_t c = 0;
        const int64_t n = ReadSome(*s, &c, 1);
        if (n < 0) return IgnoreRuntimeWarning(ErrRead), std::string();
        if (n == 0) {
            s->endOfFile = 1;
            break;
        }
        if (c >= 32 || c == 9) {
            line += char(c);
            continue;
        }
        if (c == 13) {
            // The byte after a CR goes with it, whatever it is (normally the LF).
            const int64_t after = ReadSome(*s, &c, 1);
            if (after == 0) s->endOfFile = 1;
            if (after < 0) IgnoreRuntimeWarning(ErrRead);
        }
        break;
    }
    *ok = true;
    return line;
}

// The 4-byte size of a container: nullopt when it is not whole (end-of-file flag when nothing at
// all arrives).
std::optional<uint32_t> ReadSize(FileSlot& s) {
    uint32_t size = 0;
    const int64_t n = ReadSome(s, &size, 4);
    if (n == 0) s.endOfFile = 1;
    if (n != 4) return std::nullopt;
    return size;
}

// The N bytes of a Fileblock whose size was read: nullopt (warning 8211) when the file holds
// fewer; an empty one sets the end-of-file flag.
std::optional<std::vector<uint8_t>> ReadBlockBytes(FileSlot& s, uint32_t size) {
    if (size > s.handle->Remaining()) return IgnoreRuntimeWarning(ErrRead), std::nullopt;
    std::vector<uint8_t> data(size);
    const int64_t n = size ? ReadSome(s, data.data(), size) : 0;
    if (n < 0) return IgnoreRuntimeWarning(ErrRead), std::nullopt;
    if (n == 0) s.endOfFile = 1;
    data.resize(size_t(n));
    return data;
}

bool WriteBlock(FileSlot& s, const void* data, size_t size) {
    const uint32_t n = uint32_t(size);
    return s.handle->Write(&n, 4) && s.handle->Write(data, size);
}

// A Dirblock path as its components, or nothing when it could name a place outside the folder:
// absolute ('\', '/'), a drive, an empty, "." or ".." component.
std::optional<std::vector<std::string>> SafeComponents(const std::string& path) {
    if (path.empty() || path[0] == '\\' || path[0] == '/' || (path.size() >= 2 && path[1] == ':'))
        return std::nullopt;
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t next = path.find_first_of("\\/", pos);
        if (next == std::string::npos) next = path.size();
        std::string comp = path.substr(pos, next - pos);
        if (comp.empty() || comp == "." || comp == "..") return std::nullopt;
        parts.push_back(std::move(comp));
        pos = next + 1;
    }
    return parts;
}

// Folder levels one Dirblock entry may make below the folder it is unpacked into. A deeper entry
// is passed over alone; the entries beside it are unpacked.
constexpr size_t MaxDirblockFolders = 7;

size_t FolderLevels(const std::vector<std::string>& components) { return components.size() - 1; }

}  // namespace

// ---- Typed reads -------------------------------------------------------------------------------

int ReadFileByte(int file) { return int(ReadValue(file, 1)); }
int ReadFileWord(int file) { return int(ReadValue(file, 2)); }
int ReadFileLong(int file) { return int(ReadValue(file, 4)); }
float ReadFileFloat(int file) {
    const uint32_t bits = ReadValue(file, 4);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

int ReadFileByteTo(int file, intptr_t variable) {
    const int v = ReadFileByte(file);
    Store(variable, uint8_t(v));
    return v;
}
int ReadFileWordTo(int file, intptr_t variable) {
    const int v = ReadFileWord(file);
    Store(variable, uint16_t(v));
    return v;
}
int ReadFileLongTo(int file, intptr_t variable) {
    const int v = ReadFileLong(file);
    Store(variable, int32_t(v));
    return v;
}
int ReadFileLongToTwin(int file, intptr_t variable) { return ReadFileLongTo(file, variable); }
float ReadFileFloatTo(int file, intptr_t variable) {
    const float v = ReadFileFloat(file);
    Store(variable, v);
    return v;
}

char* ReadFileString(int file, char* previous) {
    bool ok;
    const std::string line = ReadLine(file, &ok);
    return ReturnString(line, previous);
}
char* ReadFileStringTwin(int file, char* previous) { return ReadFileString(file, previous); }

void SkipFileBytes(int file, int count) {
    FileSlot* s = CheckedSlot(file);
    if (!s || count <= 0) return;
    uint8_t buf[65536];
    int64_t left = count;
    while (left > 0) {
        const int64_t n = ReadSome(*s, buf, size_t(std::min<int64_t>(left, sizeof buf)));
        if (n < 0) return IgnoreRuntimeWarning(ErrRead);
        if (n == 0) break;
        left -= n;
    }
    if (left > 0) s->endOfFile = 1;
}

// ---- Typed writes ------------------------------------------------------------------------------

void WriteFileByte(int file, int value) {
    const uint8_t v = uint8_t(value);
    WriteValue(file, &v, 1);
}
void WriteFileWord(int file, int value) {
    const uint16_t v = uint16_t(value);
    WriteValue(file, &v, 2);
}
void WriteFileLong(int file, int value) { WriteValue(file, &value, 4); }
void WriteFileLongTwin(int file, int value) { WriteFileLong(file, value); }
void WriteFileFloat(int file, float value) { WriteValue(file, &value, 4); }

void WriteFileString(int file, const char* text) {
    FileSlot* s = CheckedSlot(file);
    if (!s) return;
    const size_t n = text ? std::strlen(text) : 0;
    if (!s->handle->Write(text, n) || !s->handle->Write("\r\n", 2)) IgnoreRuntimeWarning(ErrWrite);
}

// ---- Fileblocks --------------------------------------------------------------------------------

void WriteFileblock(int file, const char* source) {
    FileSlot* s = CheckedSlot(file);
    if (!s) return;
    FlushAllWriters();
    auto data = os::ReadWholeFile(PathOf(source));
    if (!data || data->size() > std::numeric_limits<uint32_t>::max()) return;
    if (!WriteBlock(*s, data->data(), data->size())) IgnoreRuntimeWarning(ErrWrite);
}

void ReadFileblock(int file, const char* target) {
    FileSlot* s = CheckedSlot(file);
    if (!s) return;
    const std::optional<uint32_t> size = ReadSize(*s);
    if (!size) return IgnoreRuntimeWarning(ErrRead);
    auto data = ReadBlockBytes(*s, *size);
    if (!data) return;
    FlushAllWriters();
    const std::string path = PathOf(target);
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) os::MakeFolders(path.substr(0, slash));
    os::WriteWholeFile(path, data->data(), data->size());
}

// ---- Dirblocks ---------------------------------------------------------------------------------

void WriteDirblock(int file, const char* folder) {
    FileSlot* s = CheckedSlot(file);
    if (!s) return;
    FlushAllWriters();
    const std::string root = PathOf(folder);
    const auto files = root.empty() ? std::nullopt : os::ListTreeFiles(root);
    const uint32_t count = files ? uint32_t(files->size()) : 0;
    if (!s->handle->Write(&count, 4)) return IgnoreRuntimeWarning(ErrWrite);
    if (!files) return;
    for (const std::string& relative : *files) {
        std::string path = relative;
        for (char& c : path)
            if (c == '/') c = '\\';
        const int32_t length = int32_t(path.size() + 1);
        if (!s->handle->Write(&length, 4) || !s->handle->Write(path.c_str(), path.size() + 1))
            return IgnoreRuntimeWarning(ErrWrite);
        // A file that cannot be read now is packed empty, so the block stays readable.
        std::vector<uint8_t> bytes;
        if (auto data = os::ReadFileBelow(root, relative);
            data && data->size() <= std::numeric_limits<uint32_t>::max())
            bytes = std::move(*data);
        if (!WriteBlock(*s, bytes.data(), bytes.size())) return IgnoreRuntimeWarning(ErrWrite);
    }
}

void ReadDirblock(int file, const char* folder) {
    FileSlot* s = CheckedSlot(file);
    if (!s) return;
    FlushAllWriters();
    const std::string root = PathOf(folder);
    // Only the folder named is unpacked into: when it cannot be made, nothing is read.
    if (root.empty() || !os::MakeFolders(root)) return IgnoreRuntimeWarning(ErrRead);
    const std::optional<uint32_t> count = ReadSize(*s);
    if (!count) return IgnoreRuntimeWarning(ErrRead);
    for (uint32_t i = 0; i < *count; ++i) {
        const std::optional<uint32_t> field = ReadSize(*s);
        if (!field) return IgnoreRuntimeWarning(ErrRead);  // fewer entries than counted
        const int32_t length = int32_t(*field);
        if (length <= 0) continue;  // the entry is this field alone
        if (uint64_t(length) > s->handle->Remaining()) return IgnoreRuntimeWarning(ErrRead);
        std::vector<char> name(static_cast<size_t>(length));
        if (ReadSome(*s, name.data(), name.size()) != int64_t(name.size()))
            return IgnoreRuntimeWarning(ErrRead);
        const std::optional<uint32_t> size = ReadSize(*s);
        if (!size) return IgnoreRuntimeWarning(ErrRead);
        auto data = ReadBlockBytes(*s, *size);
        if (!data) return;  // cut short: no partial file
        const auto* nul = static_cast<const char*>(std::memchr(name.data(), 0, name.size()));
        if (!nul) continue;
        const auto parts = SafeComponents(std::string(name.data(), size_t(nul - name.data())));
        if (!parts) continue;
        // An entry deeper than the folders a Dirblock makes is not written (warning 8211); its
        // bytes are read past, so the entries after it are unpacked as usual.
        if (FolderLevels(*parts) > MaxDirblockFolders) {
            IgnoreRuntimeWarning(ErrRead);
            continue;
        }
        os::WriteFileBelow(root, *parts, data->data(), data->size());
    }
}

// ---- Memblocks ---------------------------------------------------------------------------------

void ReadFileMemblock(int file, int memblock) {
    FileSlot* s = CheckedSlot(file, true);
    if (!s) return;
    if (memblock < 1 || memblock > 255) return RecordRuntimeError(ErrMemblockNumber);
    const std::optional<uint32_t> size = ReadSize(*s);
    if (!size) return RecordRuntimeError(ErrRead);
    if (int32_t(*size) <= 0) return RecordRuntimeError(ErrMemblockAllocation);
    if (*size > s->handle->Remaining()) return RecordRuntimeError(ErrRead);
    FileModule& m = Module();
    uint8_t* block = m.remakeMemblock ? m.remakeMemblock(memblock, int32_t(*size)) : nullptr;
    if (!block) return RecordRuntimeError(ErrMemblockAllocation);
    if (ReadSome(*s, block, *size) < 0) RecordRuntimeError(ErrRead);
}

void MakeMemblockFromFile(int memblock, int file) {
    FileSlot* s = CheckedSlot(file, true);
    if (!s) return;
    if (memblock < 1 || memblock > 255) return RecordRuntimeError(ErrMemblockNumber);
    FlushWritersOf(*s);
    const uint64_t size = s->handle->Size();
    if (s->handle->writing()) return RecordRuntimeError(ErrRead);
    // An empty file is a read past its end, which sets the end-of-file flag as every read that
    // delivers nothing does.
    if (size == 0) {
        s->endOfFile = 1;
        return RecordRuntimeError(ErrRead);
    }
    FileModule& m = Module();
    uint8_t* block = size <= uint64_t(std::numeric_limits<int32_t>::max()) && m.remakeMemblock
                         ? m.remakeMemblock(memblock, int32_t(size))
                         : nullptr;
    if (!block) return RecordRuntimeError(ErrMemblockAllocation);
    // From the current position; what the file no longer holds stays zero.
    const int64_t n = ReadSome(*s, block, size_t(size));
    if (n < 0) RecordRuntimeError(ErrRead);
    if (n == 0) s->endOfFile = 1;
}

namespace {

void WriteMemblock(int file, int memblock, bool withSize) {
    FileSlot* s = CheckedSlot(file, true);
    if (!s) return;
    if (memblock < 1 || memblock > 255) return RecordRuntimeError(ErrMemblockNumber);
    FileModule& m = Module();
    const uint8_t* block = m.queryMemblockPointer ? m.queryMemblockPointer(memblock) : nullptr;
    if (!block) return RecordRuntimeError(ErrMemblockMissing);
    const int size = m.queryMemblockSize ? m.queryMemblockSize(memblock) : 0;
    const bool ok = withSize ? WriteBlock(*s, block, size_t(std::max(size, 0)))
                             : s->handle->Write(block, size_t(std::max(size, 0)));
    if (!ok) RecordRuntimeError(ErrWrite);
}

}  // namespace

void WriteFileMemblock(int file, int memblock) { WriteMemblock(file, memblock, true); }
void WriteMemblockBytes(int file, int memblock) { WriteMemblock(file, memblock, false); }

}  // namespace korvo::file
