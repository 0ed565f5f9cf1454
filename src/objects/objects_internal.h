// Everything inside the 3-D object library in one include: the records, the tables and checks,
// the model format, frames and animation, placement, buffer pools, culling, layouts and bounds,
// and model files. Later parts of the library (drawing, mesh operations, collision, commands)
// include this header or the pieces they need.
#pragma once

#include "objects/core/files_internal.h"
#include "objects/core/frames_internal.h"
#include "objects/core/frustum_internal.h"
#include "objects/core/layouts_internal.h"
#include "objects/core/model_format_internal.h"
#include "objects/core/placement_internal.h"
#include "objects/core/pools_internal.h"
#include "objects/core/records_internal.h"
#include "objects/core/tables_internal.h"
#include "objects/mesh/mesh_ops_internal.h"
