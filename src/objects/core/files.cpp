// Model files: reading and writing engine model files whole, loading by extension (engine model
// files directly, other formats through the model converters), saving without ever replacing a
// file, cloning an object through a block, and the library's data folder.
#include <strings.h>
#include <cctype>
#include <cstring>
#include <memory>
#include <new>

#include "core/errors.h"
#include "objects/core/files_internal.h"
#include "objects/core/model_format_internal.h"
#include "objects/core/tables_internal.h"
#include "platform/os/os.h"

namespace korvo::objects {

char DataFolder[DataFolderSize] = {};

// The converters join the table as they come into the program; until then an entry matches its
// extension but has nothing to call, and the load fails (7018).
ModelConverter ModelConverters[ModelConverterCount] = {
    {"x", 1, nullptr, nullptr, nullptr, false, nullptr, nullptr},
    {"md2", 3, nullptr, nullptr, nullptr, false, nullptr, nullptr},
    {"md3", 3, nullptr, nullptr, nullptr, false, nullptr, nullptr},
    {"3ds", 3, nullptr, nullptr, nullptr, false, nullptr, nullptr},
    {"mdl", 3, nullptr, nullptr, nullptr, false, nullptr, nullptr},
};

bool ReadModelFile(const char* path, uint8_t** block, uint32_t* size) {
    if (!path || !block || !size) return false;
    *block = nullptr;
    *size = 0;
    auto bytes = os::ReadWholeFile(os::ResolvePath(path));
    if (!bytes || bytes->size() > UINT32_MAX) return false;
    uint8_t* buffer = NewModelBlock(bytes->size());
    if (!buffer) return false;
    if (!bytes->empty()) std::memcpy(buffer, bytes->data(), bytes->size());
    *block = buffer;
    *size = uint32_t(bytes->size());
    return true;
}

bool WriteModelFile(const char* path, const uint8_t* block, uint32_t size, bool replace) {
    if (!path || (!block && size)) return false;
    const std::string p = os::ResolvePath(path);
    if (p.empty()) return false;
    // Both write the whole block to a file of its own first: a failed write leaves no partial
    // file, and without `replace` an existing file is never touched.
    return replace ? os::WriteWholeFile(p, block, size) : os::CreateFileExclusive(p, block, size);
}

bool ObjectFileExists(const char* file) {
    if (!file) return false;
    const std::string p = os::ResolvePath(file);
    return !p.empty() && os::FileExists(p);
}

namespace {

// Whether the model a name stands for is there: as its converter finds it, or else the file.
bool ModelFound(const char* file, const char* extension) {
    for (const ModelConverter& c : ModelConverters)
        if (c.found && strncasecmp(extension, c.prefix, size_t(c.length)) == 0) return c.found(file);
    return ObjectFileExists(file);
}

}  // namespace

bool LoadObjectFromFile(const char* file, ObjectRecord** object) {
    if (!object) return false;
    *object = nullptr;
    if (!file) return false;
    // The extension: the text after the last '.', looked for from the end down to the second
    // character (a name whose only '.' is its first character has none).
    const size_t length = std::strlen(file);
    std::string extension;
    for (size_t i = length; i-- > 1;) {
        if (file[i] == '.') {
            extension.assign(file + i + 1, std::min<size_t>(length - i - 1, 255));
            break;
        }
    }
    if (!ModelFound(file, extension.c_str())) {
        RecordRuntimeError(105);
        return false;
    }
    uint8_t* block = nullptr;
    uint32_t size = 0;
    int32_t failure = 0;
    const bool read = strcasecmp(extension.c_str(), "kmo") == 0
                          ? ReadModelFile(file, &block, &size)
                          : ConvertModelFile(file, extension.c_str(), &block, &size, &failure);
    ObjectRecord* parsed = nullptr;
    const bool parsedWell = read && LoadObjectFromBlock(block, size, &parsed);
    FreeModelBlock(block);
    if (!parsedWell) {
        RecordRuntimeError(!read && failure ? failure : 7018);
        return false;
    }
    *object = parsed;
    return true;
}

bool ConvertModelFile(const char* file, const char* extension, uint8_t** block, uint32_t* size,
                      int32_t* failure) {
    if (failure) *failure = 0;
    if (!block || !size) return false;
    *block = nullptr;
    *size = 0;
    if (!extension) return false;
    bool result = false;
    for (ModelConverter& c : ModelConverters) {
        if (strncasecmp(extension, c.prefix, size_t(c.length)) != 0) continue;
        uint8_t* converted = nullptr;
        uint32_t convertedSize = 0;
        if (c.convert) {
            if (c.setCoreData) c.setCoreData(Module().core);
            result = c.convert(file, &converted, &convertedSize);
            if (!result && failure && c.failure) *failure = c.failure();
        }
        if (result && converted && !*block) {
            if (c.handsOverBlock) {
                // The library's own kind of block: taken over as it is, and the free entry only
                // releases the converter's object.
                *block = converted;
                *size = convertedSize;
                converted = nullptr;
            } else if (uint8_t* copy = NewModelBlock(convertedSize)) {
                std::memcpy(copy, converted, convertedSize);
                *block = copy;
                *size = convertedSize;
            } else {
                result = false;
            }
        }
        // The converter's own block goes back to it whether or not the conversion succeeded.
        if (c.freeBlock) c.freeBlock(converted);
    }
    return result && *block;
}

void RestoreOriginalVertices(ObjectRecord* o) {
    if (!o || !o->meshes) return;
    for (int32_t i = 0; i < o->meshCount; ++i) {
        MeshRecord* m = o->meshes[i];
        if (!m || !m->baseVertices || !m->vertices) continue;
        std::memcpy(m->vertices, m->baseVertices, size_t(m->vertexCount) * m->vertexSize);
        m->verticesChanged = 1;
    }
}

bool SaveObjectToFile(const char* file, ObjectRecord* object) {
    if (!file || !object) return false;
    if (ObjectFileExists(file)) {
        RecordRuntimeError(106);
        return false;
    }
    RestoreOriginalVertices(object);
    uint8_t* block = nullptr;
    uint32_t size = 0;
    if (!SaveObjectToBlock(object, &block, &size)) return false;
    std::unique_ptr<uint8_t[]> owned(block);
    return WriteModelFile(file, block, size, false);
}

bool CloneObjectRecord(ObjectRecord** out, const ObjectRecord* object) {
    if (!out) return false;
    uint8_t* block = nullptr;
    uint32_t size = 0;
    if (!SaveObjectToBlock(object, &block, &size)) return false;
    std::unique_ptr<uint8_t[]> owned(block);
    return LoadObjectFromBlock(block, size, out);
}

void BuildTempDataFolder() {
    std::string folder;
    if (const CoreData* core = Module().core) {
        folder = core->rootFolder;
        if (folder.empty() || folder.back() != '\\') folder += '\\';
    } else {
        // Without a core record: the process's private temporary folder.
        folder = os::PrivateTempFolder() + "\\";
    }
    if (folder.size() >= DataFolderSize) folder.resize(DataFolderSize - 1);
    std::memcpy(DataFolder, folder.c_str(), folder.size() + 1);
}

bool DeviceAvailable() { return Device() != nullptr; }

bool AllocateCustomData(ObjectRecord* o, uint32_t size) {
    if (!o) return false;
    o->customData = AllocateArray<uint8_t>(size);
    return o->customData != nullptr || size == 0;
}

}  // namespace korvo::objects
