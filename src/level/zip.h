// The level module's zip support: member unpacking (stored, shrunk, reduced, imploded by our own
// code; deflated through zlib's raw inflate), the cache of archive directories, lookup of a member
// by the tail of its name, listings, the registry of level archives and the folder walk that finds
// them. Independent of the graphics device. Internal to src/level (and its tests and fuzz targets).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/uncleared.h"

namespace korvo::level {

// A member's unpacked bytes: written whole by the unpacker, never cleared first.
using MemberBytes = os::UnclearedBytes;

// ---- Limits --------------------------------------------------------------------------------
// Members larger than this (packed or unpacked) are refused before any memory is taken for them.
constexpr uint32_t MaxMemberBytes = 256u << 20;
// Archives cached at once; the last slot is reused when all are taken.
constexpr int ZipCacheSlots = 1024;
// Sub-folder depth of the archive search below the level's folder.
constexpr int MaxFolderDepth = 16;

// ---- Unpacking -----------------------------------------------------------------------------
enum ZipMethod : uint16_t {
    MethodStored = 0,
    MethodShrunk = 1,
    MethodReduced1 = 2,
    MethodReduced4 = 5,
    MethodImploded = 6,
    MethodDeflated = 8,
};
// General-purpose flag bits of a member.
constexpr uint16_t FlagEncrypted = 0x1;
constexpr uint16_t FlagImplode8K = 0x2;        // imploded: 8 KB window (else 4 KB)
constexpr uint16_t FlagImplodeLiterals = 0x4;  // imploded: a literal tree (three trees)
constexpr uint16_t FlagDataDescriptor = 0x8;   // sizes and CRC follow the data

// Each unpacker writes exactly out.size() bytes from `in`; false when the stream ends early, is
// damaged, or would produce more than that.
bool UnpackStored(std::span<const uint8_t> in, std::span<uint8_t> out);
bool UnpackShrunk(std::span<const uint8_t> in, std::span<uint8_t> out);
bool UnpackReduced(std::span<const uint8_t> in, int factor, std::span<uint8_t> out);  // factor 1-4
bool UnpackImploded(std::span<const uint8_t> in, uint16_t flags, std::span<uint8_t> out);
bool UnpackDeflated(std::span<const uint8_t> in, std::span<uint8_t> out);

// The zip format's CRC-32.
uint32_t ZipCrc32(std::span<const uint8_t> data);

// One member's bytes by method and flags, checked against its size and CRC. On success `out`
// holds size + 1 bytes, the last one 0. Encrypted members and unknown methods fail, and so does a
// size more than the method can unpack the packed bytes to, before any memory is taken for it.
bool UnpackMemberData(uint16_t method, uint16_t flags, std::span<const uint8_t> packed, uint32_t size,
                      uint32_t crc, MemberBytes* out);

// ---- Archive directories -------------------------------------------------------------------
// Offsets and sizes are 64 bits wide, as zip64 records give them (members above MaxMemberBytes
// are still refused).
struct ZipMemberRecord {
    std::string name;  // lower case, whole
    uint64_t localOffset = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint32_t crc = 0;
};

// Reads the end record (found behind an archive comment of any length the format allows, with
// the zip64 end records when the archive has them) and the central directory (with the entries'
// zip64 fields) of a whole archive held in memory; every length and offset is checked against the
// file. False for a file that is no readable archive.
bool ReadZipDirectory(std::span<const uint8_t> file, std::vector<ZipMemberRecord>* members);
// Unpacks one member of an archive held in memory (its local header is checked against the file).
bool ReadZipMemberData(std::span<const uint8_t> file, const ZipMemberRecord& member, MemberBytes* out);

// ---- Lists of names ------------------------------------------------------------------------
struct FileNameEntry {
    std::string name;    // file name with extension
    std::string folder;  // drive and folders, without a trailing separator
    std::string path;    // the full path or member name
};
struct FileNameList {
    std::string extra;  // ListZipMembers: the archive path
    std::vector<FileNameEntry> entries;
    // Appends unless an entry of the same name (any case) is there.
    void AddKeyed(const std::string& name, const std::string& path);
    void Clear() {
        extra.clear();
        entries.clear();
    }
};

// Name with extension and folder (drive and folders, one trailing '\' or '/' removed).
void SplitFilePath(std::string_view path, std::string* name, std::string* folder);

// ---- Members of archives on disk -----------------------------------------------------------
// Every lookup of a member by name below takes '\' and '/' in a stored name as the same.
// The member whose name ends with `suffix` (any case; the first in directory order). The archive
// is found in the cache by its path as given (byte for byte) and read again when its file changed.
// On success `data` holds the member and a final 0 byte.
bool ReadZipMember(const std::string& archive, std::string_view suffix, MemberBytes* data);
// The member of exactly that name (any case).
bool ReadZipMemberByName(const std::string& archive, std::string_view name, MemberBytes* data);
// The members whose lower-case names contain the lower-cased pattern, in directory order: path =
// member name, name and folder split from it; the list's extra string is the archive path.
bool ListZipMembers(const std::string& archive, std::string_view pattern, FileNameList* list);
// Forgets every cached archive (tests, benchmarks).
void ClearZipCache();
// Number of archives cached.
int ZipCacheCount();

// ---- The archive registry and the folder walk -------------------------------------------
// Registers an archive path; true when registered now or before (any case), false when the file
// cannot be opened.
bool RegisterLevelArchive(const std::string& path);
const FileNameList& LevelArchives();
void ClearLevelArchives();  // tests only: the registry is never emptied while the program runs
// Every file below `folder` (the folder first, then its sub-folders depth first, names sorted)
// whose name matches `pattern` in any case, as {name, folder, folder + "/" + name}. Symbolic links
// to files and folders are followed (the walk only reads), each file and folder taken once: a
// file at the first place met, a folder at its own place before any a link leads to. The walk
// stops MaxFolderDepth folders down and leaves the working folder as it was. True when a file was
// found.
bool FindFilesInTree(std::string_view pattern, const std::string& folder, FileNameList* list);

}  // namespace korvo::level
