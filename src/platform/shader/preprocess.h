// The preprocessor of shader assembly text: comments removed, #define / #undef macros (with
// arguments), #include through a reader, #if / #ifdef / #ifndef / #elif / #else / #endif with
// integer expressions and defined(), #error. Its output keeps, for every character, the file,
// line and column it came from, so the assembler's errors point into the original text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shader/shader.h"

namespace korvo::shader::detail {

struct SourcePos {
    uint32_t file = 0;  // index into PpOutput::files
    uint32_t line = 1, col = 1;
};

struct PpOutput {
    std::string text;                // lines joined by '\n'
    std::vector<SourcePos> pos;      // one per character of text
    std::vector<std::string> files;  // names for error lines
};

struct PpDiagnostic {
    SourcePos pos;
    int code = 2001;
    std::string message;
};

// Runs the preprocessor over `text` (named options.name). Errors go to `diagnostics`; the output
// holds what could be processed.
void Preprocess(std::string_view text, const AssembleOptions& options, PpOutput* out,
                std::vector<PpDiagnostic>* diagnostics);

}  // namespace korvo::shader::detail
