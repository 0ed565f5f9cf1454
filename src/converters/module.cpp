// The converters' place in the program: the object library's converter table gets each
// converter's entries under its extension prefix. Every converter writes its block with the
// library's model block writer, so the library takes the block over rather than copying it.
#include <strings.h>

#include "converters/converters.h"
#include "converters/converters_internal.h"
#include "objects/core/files_internal.h"

namespace korvo::converters {

void InstallModelConverters() {
    for (objects::ModelConverter& c : objects::ModelConverters) {
        if (strcasecmp(c.prefix, "x") == 0) {
            c.setCoreData = nullptr;
            c.convert = ConvertXFile;
            c.freeBlock = FreeXFileBlock;
            c.handsOverBlock = true;
        } else if (strcasecmp(c.prefix, "md2") == 0) {
            c.setCoreData = nullptr;
            c.convert = ConvertMD2File;
            c.freeBlock = FreeMD2Block;
            c.handsOverBlock = true;
        } else if (strcasecmp(c.prefix, "md3") == 0) {
            c.setCoreData = nullptr;
            c.convert = ConvertMD3File;
            c.freeBlock = FreeMD3Block;
            c.handsOverBlock = true;
            c.found = MD3ModelFound;
        } else if (strcasecmp(c.prefix, "3ds") == 0) {
            c.setCoreData = Set3DSCoreData;
            c.convert = Convert3DSFile;
            c.freeBlock = Free3DSBlock;
            c.handsOverBlock = true;
            c.failure = Last3DSFailure;
        } else if (strcasecmp(c.prefix, "mdl") == 0) {
            c.setCoreData = SetMDLCoreData;
            c.convert = ConvertMDLFile;
            c.freeBlock = FreeMDLBlock;
            c.handsOverBlock = true;
        }
    }
}

}  // namespace korvo::converters
