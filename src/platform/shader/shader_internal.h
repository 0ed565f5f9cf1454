// Helpers shared by the assembler, the validator and the translator of the shader service.
#pragma once

#include <cstdint>

#include "platform/shader/shader.h"

namespace korvo::shader::detail {

// Whether an opcode is an instruction of a version, with its destination and source counts
// there (def, defi, defb and dcl: one destination, no sources).
bool OperandShape(uint16_t opcode, const Version& v, uint8_t* dst, uint8_t* src);

}  // namespace korvo::shader::detail
