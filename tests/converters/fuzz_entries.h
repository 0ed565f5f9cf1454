// What the converters' fuzz targets do with one input, below the device check: the X reader on a
// text or a binary file, the 3DS reader with the X text it writes read back, one MD2 model, one
// MD3 part (as the lower part of a model), one MDL model (textures made, none saved); every
// object made is written in the engine's model format and destroyed. Header-only, shared by the
// libFuzzer targets and the corpus test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "converters/converters_internal.h"

namespace korvo::test {

enum class FuzzReader { XText, XBinary, ThreeDS, MD2, MD3Part, MDL };

inline void SaveAndDrop(objects::ObjectRecord* object) {
    uint8_t* block = nullptr;
    uint32_t size = 0;
    if (object && objects::SaveObjectToBlock(object, &block, &size)) delete[] block;
}

inline void RunConverterFuzz(FuzzReader reader, const uint8_t* data, size_t size) {
    switch (reader) {
        case FuzzReader::XText:
        case FuzzReader::XBinary: {
            // The encoding is held fixed, so that the input stays in the reader it is meant for.
            std::vector<uint8_t> bytes(data, data + size);
            if (bytes.size() >= 12)
                std::memcpy(bytes.data() + 8, reader == FuzzReader::XText ? "txt " : "bin ", 4);
            converters::XConverter x;
            if (x.Build(bytes.data(), bytes.size())) SaveAndDrop(x.object);
            break;
        }
        case FuzzReader::ThreeDS: {
            std::string text;
            if (!converters::Write3DSAsXText(data, size, &text)) break;
            converters::XConverter x;
            if (x.Build(reinterpret_cast<const uint8_t*>(text.data()), text.size())) SaveAndDrop(x.object);
            break;
        }
        case FuzzReader::MD2: {
            converters::MD2Converter m;
            if (m.Build(data, size)) SaveAndDrop(m.object);
            break;
        }
        case FuzzReader::MD3Part: {
            static const uint8_t* part;
            static size_t partSize;
            part = data;
            partSize = size;
            converters::MD3Converter m;
            const bool ok = m.Build("m.md3", [](const std::string& path, std::vector<uint8_t>* out) {
                if (path != "m/lower.md3") return false;
                out->assign(part, part + partSize);
                return true;
            });
            if (ok) SaveAndDrop(m.object);
            break;
        }
        case FuzzReader::MDL: {
            converters::MDLConverter m;
            if (m.Build(data, size, nullptr, "")) SaveAndDrop(m.object);
            break;
        }
    }
}

}  // namespace korvo::test
