// File-system services behind the file commands: folder listings in one order, walks and removals
// of folder trees that never follow a symbolic link, writes below a folder that refuse links on
// the way, copies and moves that never replace a file, the working folder and the program's own
// file. Paths are Linux paths (already through ResolvePath). Backed by POSIX and std::filesystem.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvo::os {

// ---- Working folder and the program --------------------------------------------------------
std::string WorkingFolder();                        // getcwd; "." when it cannot be read
bool ChangeWorkingFolder(const std::string& path);  // chdir
const std::string& ProgramFile();                   // /proc/self/exe, empty when unknown

// ---- Names ---------------------------------------------------------------------------------
bool PathExists(const std::string& path);  // a file, a folder or anything else (links followed)
bool MakeFolder(const std::string& path);  // one level, mode 0755 less the umask
bool DeleteFile(const std::string& path);  // unlink: a file or a link, never a folder

// ---- Listings ------------------------------------------------------------------------------
struct FolderEntry {
    std::string name;
    bool folder = false;    // a folder, or a link to one
    int64_t size = 0;       // bytes (0 for folders)
    int64_t writeTime = 0;  // seconds since 1970
    int64_t accessTime = 0;
    int64_t creationTime = 0;  // birth time where the file system keeps one, else the write time
};
// The 24 characters of the C runtime's ctime text for a time in local time, such as
// "Wed Jan  2 02:03:55 1980" (no newline); empty when it cannot be formatted.
std::string CtimeText(int64_t seconds);
// The entries of a folder: "." and ".." first, then every other name sorted ignoring case (ties
// by byte order). nullopt when the folder cannot be read.
std::optional<std::vector<FolderEntry>> ListFolder(const std::string& folder);

// ---- Folder trees --------------------------------------------------------------------------
// The walks below hold one folder descriptor at a time and never recurse, so a tree of any depth
// is walked whole.
// The regular files below `folder`, depth first (a subfolder's files where the subfolder comes in
// ListFolder's order), as relative paths with '/' between components. Symbolic links, and
// anything that is neither a file nor a folder, are passed over; a subfolder that cannot be read
// gives nothing. nullopt when `folder` itself cannot be opened.
std::optional<std::vector<std::string>> ListTreeFiles(const std::string& folder);
// The bytes of the file at `relative` below `folder`, opened without following any link below
// `folder`; nullopt when it cannot be read.
std::optional<std::vector<uint8_t>> ReadFileBelow(const std::string& folder, const std::string& relative);
// Writes a whole file at folder/components..., making the missing folders on the way. Existing
// names match as the path resolver matches them (exactly, else ignoring case). A component
// that is a symbolic link (or not a folder) stops it: false and nothing written. The bytes go to
// a temporary file that is renamed into place, so no partial file is ever seen. Only a regular
// file in the file's place is replaced (never a link to one).
bool WriteFileBelow(const std::string& folder, const std::vector<std::string>& components, const void* data,
                    size_t size);
// Deletes everything inside `folder` and then the folder itself. Links inside are removed, never
// followed; failures to delete are passed over. False when `folder` is not a folder (a link to
// one included): nothing is deleted then.
bool RemoveTree(const std::string& folder);
// Makes every missing folder of `path` (as mkdir -p). False when one cannot be made.
bool MakeFolders(const std::string& path);

// ---- Copies and moves that never replace ---------------------------------------------------
enum class PlaceResult { Done, Exists, Missing, Failed };
// Copies a regular file to a new name: the bytes go to a temporary file beside the target, which
// is then renamed into place without replacing anything (one that appeared meanwhile included).
PlaceResult CopyFileNoReplace(const std::string& from, const std::string& to);
// Renames without replacing (RENAME_NOREPLACE). Across file systems a file is copied and the
// original deleted once the copy is in place.
PlaceResult MoveNoReplace(const std::string& from, const std::string& to);

// ---- Buffered files ------------------------------------------------------------------------
// One open file read or written sequentially through a buffer of its own. Writes wait in the
// buffer until Flush (or a read of the same file through another handle, which its owner arranges
// by flushing); reads take what the buffer holds first.
class BufferedFile {
  public:
    // An existing regular file, for reading. Null when it cannot be opened.
    static std::unique_ptr<BufferedFile> OpenForReading(const std::string& path);
    // A new file for writing; never an existing one (O_EXCL, so not one appearing meanwhile
    // either). Null when it cannot be made; *exists tells whether the name was taken.
    static std::unique_ptr<BufferedFile> CreateNew(const std::string& path, bool* exists);
    ~BufferedFile();  // flushes and closes
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;

    // Up to `size` bytes from the position: the count delivered (0 at the end), -1 when the file
    // cannot be read (one opened for writing included).
    int64_t Read(void* out, size_t size);
    // Appends at the position; false when the file cannot be written (one opened for reading
    // included) or the buffer cannot be flushed.
    bool Write(const void* data, size_t size);
    bool Flush();
    bool writing() const { return forWriting; }
    bool HasPendingWrites() const { return forWriting && end > 0; }
    // Bytes from the reading position to the end of the file (0 when unknown).
    uint64_t Remaining();
    uint64_t Size();  // the whole file's size in bytes
    // The reading position, and moving it (files opened for reading only; Seek is false then, or
    // when the position cannot be set).
    uint64_t Position();
    bool Seek(uint64_t position);
    // Device and inode, to tell whether two handles reach one file.
    uint64_t device = 0, inode = 0;

  private:
    BufferedFile(int fd, bool forWriting);
    int fd;
    bool forWriting;
    std::vector<uint8_t> buffer;
    size_t begin = 0, end = 0;  // reading: unread bytes [begin, end); writing: pending [0, end)
};

// ---- Whole-file writes relative to a folder descriptor ------------------------------------
// WriteWholeFile for `name` relative to the open folder `folderFd` (AT_FDCWD for the working
// folder): a temporary file beside the target, renamed over it; an old file keeps its mode.
bool WriteWholeFileAt(int folderFd, const std::string& name, const void* data, size_t size);

}  // namespace korvo::os
