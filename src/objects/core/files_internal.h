// Model files: loading by extension (engine model files read whole, other formats through the
// model converters), saving without ever replacing a file, cloning through a block, and the
// library's data folder.
#pragma once

#include <cstdint>

#include "core/core_data.h"
#include "objects/core/records_internal.h"

namespace korvo::objects {

constexpr int DataFolderSize = 260;
extern char DataFolder[DataFolderSize];

// One model converter: convert (file, out block, out size) and free (block, or null: the converter's
// object and working data only); 3DS and MDL take the core record first. An entry stays empty until
// its converter is in the program. A converter whose blocks come from SaveObjectToModelBlock hands
// its block over: the library takes the block itself instead of a copy, and runs the free entry
// with null. A converter that tells why a conversion failed gives the error number the load
// records in place of 7018 (0 for 7018). A converter whose model is named by a file that need not
// exist (an MD3 character, whose name stands for its folder of parts) says whether the model is
// there (`found`); for the others, and before a converter is in, the named file must be.
struct ModelConverter {
    const char* prefix;  // compared ignoring case over `length` characters
    int length;
    void (*setCoreData)(CoreData* core);
    bool (*convert)(const char* file, uint8_t** block, uint32_t* size);
    void (*freeBlock)(uint8_t* block);
    bool handsOverBlock = false;
    int32_t (*failure)() = nullptr;  // of the last conversion
    bool (*found)(const char* file) = nullptr;
};
constexpr int ModelConverterCount = 5;  // x, md2, md3, 3ds, mdl
extern ModelConverter ModelConverters[ModelConverterCount];

bool LoadObjectFromFile(const char* file, ObjectRecord** object);
// The block of the converter the extension names, released with FreeModelBlock. On failure
// `failure` (when given) takes the converter's own error number, 0 when it has none.
bool ConvertModelFile(const char* file, const char* extension, uint8_t** block, uint32_t* size,
                      int32_t* failure = nullptr);
bool SaveObjectToFile(const char* file, ObjectRecord* object);
bool CloneObjectRecord(ObjectRecord** out, const ObjectRecord* object);
bool ObjectFileExists(const char* file);
void BuildTempDataFolder();
bool DeviceAvailable();
bool AllocateCustomData(ObjectRecord* object, uint32_t size);
// Copies every mesh's base vertices back over its vertices and marks them changed.
void RestoreOriginalVertices(ObjectRecord* object);

}  // namespace korvo::objects
