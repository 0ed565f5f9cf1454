// Everything inside the 3-D object library in one include: the records, the tables and checks,
// the model format, frames and animation, placement, buffer pools, culling, layouts and bounds,
// and model files. Later parts of the library (drawing, mesh operations, collision, commands)
// include this header or the pieces they need.
#pragma once

#include "objects/files_internal.h"
#include "objects/frames_internal.h"
#include "objects/frustum_internal.h"
#include "objects/layouts_internal.h"
#include "objects/mesh_ops_internal.h"
#include "objects/model_format_internal.h"
#include "objects/placement_internal.h"
#include "objects/pools_internal.h"
#include "objects/records_internal.h"
#include "objects/tables_internal.h"
