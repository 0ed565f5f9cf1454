// The media-file hooks: "\media\" lookup under the root folder and the media cipher.
#include "core/media_hooks.h"

#include <strings.h>

#include <cstring>

#include "core/core_data.h"
#include "platform/os/os.h"

namespace korvo {

void ResolveMediaPath(char* name) {
    if (!name) return;
    CoreData* cd = GetCoreData();
    std::string candidate = std::string(cd->rootFolder) + "\\media\\" + name;
    // The root folder is a Windows name too: an empty one means the root of the drive, which
    // the resolver places under the drive-root folder (never the real /media).
    std::string resolved = os::ResolvePath(candidate);
    if (os::FileExists(resolved) && candidate.size() < MediaNameSize) {
        std::memcpy(name, candidate.c_str(), candidate.size() + 1);
    }
}

void DecryptMediaFile(const char* path) {
    if (!path) return;
    const char* root = GetCoreData()->rootFolder;
    if (strncasecmp(path, root, std::strlen(root)) == 0) CipherMediaFile(path, 0);
}

void EncryptMediaFile(const char* path) {
    if (!path) return;
    const char* root = GetCoreData()->rootFolder;
    if (strncasecmp(path, root, std::strlen(root)) == 0) CipherMediaFile(path, 1);
}

void CipherMediaFile(const char* path, int mode) {
    CoreData* cd = GetCoreData();
    if (cd->mediaKey == 0 || !path) return;
    std::string p = os::ResolvePath(path);
    if (!os::FileExists(p)) return;
    auto data = os::ReadWholeFile(p);
    if (!data) return;
    CEncryptor(static_cast<uint32_t>(cd->mediaKey)).Apply(data->data(), data->size(), mode);
    os::WriteWholeFile(p, data->data(), data->size());
}

void CEncryptor::Apply(uint8_t* data, size_t size, int mode) const {
    // A keyed byte stream added on enciphering and subtracted on deciphering: mode 1 and mode 0
    // undo each other.
    uint32_t s = key ? key : 1;
    for (size_t i = 0; i < size; ++i) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        uint8_t k = static_cast<uint8_t>(s >> 24);
        data[i] = mode == 1 ? static_cast<uint8_t>(data[i] + k) : static_cast<uint8_t>(data[i] - k);
    }
}

namespace {

// The name in the caller's 260-byte buffer after the media-folder lookup.
void ResolveMediaName(const CoreData* core, const char* name, char (&buffer)[MediaNameSize]) {
    if (name) std::strncpy(buffer, name, MediaNameSize - 1);
    const CoreData* cd = core ? core : GetCoreData();
    if (cd->resolveMediaPath)
        cd->resolveMediaPath(buffer);
    else
        ResolveMediaPath(buffer);
}

}  // namespace

MediaFileAccess::MediaFileAccess(const CoreData* coreData, const char* fileName) : core(coreData) {
    ResolveMediaName(core, fileName, name);
    path = os::ResolvePath(name);
    if (core && core->decryptMediaFile) core->decryptMediaFile(name);
}

void MediaFileAccess::Finish() {
    if (finished) return;
    finished = true;
    if (core && core->encryptMediaFile) core->encryptMediaFile(name);
}

std::string ResolveLoadPath(const char* name) {
    char buffer[MediaNameSize] = {};
    ResolveMediaName(nullptr, name, buffer);
    return os::ResolvePath(buffer);
}

}  // namespace korvo
