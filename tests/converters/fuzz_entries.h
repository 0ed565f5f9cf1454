// What the converters' fuzz targets do with one input, below the device check: the X reader on a
// text or a binary file, the 3DS reader (the data objects it loads, which must be what the X text it
// writes reads as), one MD2 model, one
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

// Whether two data objects are the same: template, names, strings, every number to its bits (the
// sign of a zero included) and every child, in order.
inline bool SameXObjects(const mesh::XObject& a, const mesh::XObject& b) {
    if (a.templateName != b.templateName || a.templateId != b.templateId || a.name != b.name ||
        a.id != b.id || a.strings != b.strings || a.numbers.size() != b.numbers.size() ||
        a.children.size() != b.children.size())
        return false;
    if (!a.numbers.empty() && std::memcmp(a.numbers.data(), b.numbers.data(), a.numbers.size() * 8) != 0)
        return false;
    for (size_t i = 0; i < a.children.size(); ++i)
        if (!SameXObjects(a.children[i], b.children[i])) return false;
    return true;
}
inline bool SameXDocuments(const mesh::XDocument& a, const mesh::XDocument& b) {
    if (a.objects.size() != b.objects.size() || !a.templates.empty() || !b.templates.empty()) return false;
    for (size_t i = 0; i < a.objects.size(); ++i)
        if (!SameXObjects(a.objects[i], b.objects[i])) return false;
    return true;
}
// Whether a document names a texture whose name holds a double quote, which the X text cannot
// hold (the document keeps it whole).
inline bool NamesQuotedTexture(const std::vector<mesh::XObject>& objects) {
    for (const mesh::XObject& o : objects) {
        for (const std::string& s : o.strings)
            if (s.find('"') != std::string::npos) return true;
        if (NamesQuotedTexture(o.children)) return true;
    }
    return false;
}
// The 3DS scene as the converter loads it (the data objects built straight from the scene) beside
// what the X reader makes of the scene's X text: the same, where the text can hold the scene.
// False when they differ; `direct` takes the built document (empty when the file is refused).
inline bool ThreeDSDocumentAsItsText(const uint8_t* data, size_t size, mesh::XDocument* direct) {
    int32_t builtError = 0, textError = 0;
    const bool built = converters::Write3DSAsXDocument(data, size, direct, &builtError);
    std::string text;
    mesh::XDocument parsed;
    const bool read = converters::Write3DSAsXText(data, size, &text, &textError) &&
                      mesh::ParseXFile(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &parsed);
    if (built && NamesQuotedTexture(direct->objects)) return true;
    return built == read && builtError == textError && (!built || SameXDocuments(*direct, parsed));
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
            // What the converter loads must be what its text reads as: a difference is a finding.
            mesh::XDocument document;
            if (!ThreeDSDocumentAsItsText(data, size, &document)) __builtin_trap();
            converters::XConverter x;
            if (x.Build(std::move(document))) SaveAndDrop(x.object);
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
