// Helpers of the system module shared with its tests.
#pragma once

#include <cstdint>

namespace korvo::system::detail {

// Bytes as megabytes, divided in floating point and rounded up: 1 byte gives 1, 1048576 give 1,
// one byte more gives 2.
int BytesToMegabytes(uint64_t bytes);

}  // namespace korvo::system::detail
