// The media-file hooks every loader and saver passes a file name through: the "\media\" folder
// lookup and the in-place media cipher (off while CoreData::mediaKey is 0).
#pragma once

#include <cstdint>
#include <cstddef>
#include <string>

namespace korvo {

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

// A loader's whole path: resolve through the media hooks and the Windows-path resolver.
// Returns the Linux path to open.
std::string ResolveLoadPath(const char* name);

}  // namespace korvo
