// Construction of the shared placement record.
#include "text/position.h"

namespace korvo {

PositionRecord* InitPositionRecord(PositionRecord* record) {
    if (!record) return nullptr;
    record->world = math::Matrix{};
    record->look = {0, 0, 1};
    record->up = {0, 1, 0};
    record->right = {1, 0, 0};
    record->freeFlight = 0;
    return record;
}

}  // namespace korvo
