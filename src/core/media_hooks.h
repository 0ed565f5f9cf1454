// The media-file hooks every loader and saver passes a file name through: the "\media\" folder
// lookup and the in-place media cipher (off while CoreData::mediaKey is 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvo {

struct CoreData;

constexpr size_t MediaNameSize = 260;

// name: the caller's 260-byte buffer. When root folder + "\media\" + name exists, that path
// replaces the name.
void ResolveMediaPath(char* name);
void DecryptMediaFile(const char* path);
void EncryptMediaFile(const char* path);
void CipherMediaFile(const char* path, int mode);

// The keyed in-place transform of the media cipher; mode 1 enciphers, mode 0 deciphers.
class CEncryptor {
  public:
    explicit CEncryptor(uint32_t key) : key(key) {}
    void SetKey(uint32_t k) { key = k; }
    void Apply(uint8_t* data, size_t size, int mode) const;

  private:
    uint32_t key;
};

// One file read under the media hooks, as every loader reads it: the name is copied into a
// 260-byte buffer, passed through resolveMediaPath (the core's own lookup when the record has none)
// and deciphered; it is enciphered again by Finish or when the object goes. The cipher hooks see the
// name as the engine resolves it (Windows-style, like the root folder they compare it with); Path()
// is the Linux path to open.
class MediaFileAccess {
  public:
    MediaFileAccess(const CoreData* core, const char* name);
    ~MediaFileAccess() { Finish(); }
    MediaFileAccess(const MediaFileAccess&) = delete;
    MediaFileAccess& operator=(const MediaFileAccess&) = delete;

    const char* Name() const { return name; }
    const std::string& Path() const { return path; }
    // Enciphers the file again now (once) rather than when the object goes.
    void Finish();

  private:
    const CoreData* core;
    char name[MediaNameSize] = {};
    std::string path;
    bool finished = false;
};

// A loader's whole path: resolve through the media hooks and the Windows-path resolver.
// Returns the Linux path to open.
std::string ResolveLoadPath(const char* name);

}  // namespace korvo
