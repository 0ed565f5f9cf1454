// The rows of the object command table whose bodies are not in this program yet: each records
// 116 (command not provided) and changes nothing. What remains are the CSG operations on the
// locked vertex data, which wait for the CSG module to register bodies for them.
#include "core/errors.h"
#include "objects/commands_internal.h"
#include "objects/objects.h"

namespace korvo::objects {

// ---- CSG on the locked vertex data --------------------------------------------------------------
void PerformCSGMergeOnVertexData(int) { RecordNotProvided(); }
void PerformCSGClipBothOnVertexData(int) { RecordNotProvided(); }
void PerformCSGClipFirstOnVertexData(int) { RecordNotProvided(); }

}  // namespace korvo::objects
