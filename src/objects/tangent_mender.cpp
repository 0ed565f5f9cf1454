// The tangent-space mender over named attribute arrays.
#include "objects/tangent_mender_internal.h"

namespace korvo::objects {

bool MendTangentSpace(TangentMender&, const std::vector<VertexAttribute>&, std::vector<VertexAttribute>&,
                      float, const float*, int, int, int) {
    return false;
}

}  // namespace korvo::objects
