// The corpus of effect files in corpus/ (our own, written in the idioms of Direct3D 9 era files):
// each is loaded from its folder (includes beside it), its parameters, annotations, struct
// members, techniques and passes are listed and compared with the table in its .expected file,
// and one technique is drawn over the target and a pixel checked.
//
// An .expected file holds the listing line by line, then "set <parameter> <numbers...>" lines
// (names as GetParameterByName takes them, "Lights[0].Diffuse") and one
// "draw <technique> <x> <y> <rrggbb>" line. Before the draw every matrix parameter is the
// identity and every 2-D and cube texture parameter a white texture.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "effect_fixture.h"
#include "platform/os/os.h"

namespace korvo::effect::test {
namespace {

namespace fs = std::filesystem;

// Indexed by a parameter's class number, so the order has to follow the enumerators. Describe cuts
// larger numbers to 5, the last entry. The words appear in the .expected files, so changing one
// changes the listing format.
const char* const ClassNames[] = {"scalar", "vector", "matrix_rows", "matrix_columns", "object", "struct"};
// Twenty entries in the order of the type numbers; index 19, "unsupported", also stands for any
// larger number.
const char* const TypeNames[] = {
    "void",        "bool",         "int",           "float",          "string",
    "texture",     "texture1d",    "texture2d",     "texture3d",      "texturecube",
    "sampler",     "sampler1d",    "sampler2d",     "sampler3d",      "samplercube",
    "pixelshader", "vertexshader", "pixelfragment", "vertexfragment", "unsupported"};
// Indexed by a semantic's usage number, cut to 13. The usage index is printed right after the
// name, so usage 5 with index 0 gives TEXCOORD0.
const char* const UsageNames[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL",     "PSIZE",
                                  "TEXCOORD", "TANGENT",     "BINORMAL",     "TESSFACTOR", "POSITIONT",
                                  "COLOR",    "FOG",         "DEPTH",        "SAMPLE"};

fs::path CorpusFolder() { return fs::path(KORVO_SOURCE_DIR) / "tests" / "platform" / "effect" / "corpus"; }

// %g keeps six significant digits and drops trailing zeros, so a float 0.1 widened to double
// prints as 0.1 and 1.0 as 1, the way one writes them by hand in an .expected file.
std::string Number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// The field order must match the FVF set before the draw: position, normal, diffuse, one texture
// coordinate pair. Nine 4-byte fields without padding make the 36-byte stride.
struct CorpusVertex {
    float x, y, z, nx, ny, nz;
    uint32_t diffuse;
    float u, v;
};

class CorpusTest : public EffectTest {
  protected:
    void SetUp() override {
        EffectTest::SetUp();
        // The test opens each file by a rooted name, a backslash and the file name, so the corpus
        // folder has to be the drive root before the first load.
        os::SetDriveRoot(CorpusFolder().string());
    }
    void TearDown() override {
        os::SetDriveRoot("");
        EffectTest::TearDown();
    }

    // "<name>[ : <semantic>] <class> <type>[ <rows>x<columns>][ [<elements>]][ members=<n>] bytes=<n>"
    std::string Describe(Effect* e, Handle h) {
        // For example, a 4x4 float parameter World with the semantic WORLD gives "World : WORLD
        // matrix_rows float 4x4 bytes=64".
        ParameterDesc d{};
        EXPECT_EQ(e->GetParameterDesc(h, &d), Ok);
        std::string s = d.name ? d.name : "<noname>";
        if (d.semantic) s += std::string(" : ") + d.semantic;
        s += std::string(" ") + ClassNames[std::min<uint32_t>(d.cls, 5)] + " " +
             TypeNames[std::min<uint32_t>(d.type, 19)];
        // Relies on scalar, vector and both matrix classes being numbered below object and struct;
        // those two get no sides.
        if (d.cls <= PcMatrixColumns) s += " " + std::to_string(d.rows) + "x" + std::to_string(d.columns);
        // Zero elements means the parameter is not an array; an array of one still prints [1].
        if (d.elements) s += " [" + std::to_string(d.elements) + "]";
        if (d.structMembers) s += " members=" + std::to_string(d.structMembers);
        s += " bytes=" + std::to_string(d.bytes);
        // Comes last, after the bytes, and only for a parameter with the shared flag.
        if (d.flags & ParamShared) s += " shared";
        return s;
    }
    // "annotation <name> <type>[[n]] = <value>" for each annotation of an object.
    void Annotations(Effect* e, Handle object, const std::string& indent, std::vector<std::string>* out) {
        // No count is asked for: the walk ends at the first index that yields no handle.
        for (uint32_t a = 0;; ++a) {
            Handle h = e->GetAnnotation(object, a);
            if (!h) break;
            ParameterDesc d{};
            EXPECT_EQ(e->GetParameterDesc(h, &d), Ok);
            std::string s = indent + "annotation " + d.name + " " + TypeNames[std::min<uint32_t>(d.type, 19)];
            if (d.elements) s += "[" + std::to_string(d.elements) + "]";
            s += " =";
            // Strings are of the object class, so they are picked by type before the class is
            // looked at. Any other object annotation ends at the equals sign, with no value.
            if (d.type == PtString) {
                const char* text = nullptr;
                EXPECT_EQ(e->GetString(h, &text), Ok);
                s += std::string(" \"") + (text ? text : "") + "\"";
            } else if (d.cls <= PcMatrixColumns) {
                // Four bytes to a component: a float4 of 16 bytes gives four numbers. Integers and
                // bools are read as floats too, so all numeric annotations print alike.
                std::vector<float> v(d.bytes / 4);
                EXPECT_EQ(e->GetFloatArray(h, v.data(), uint32_t(v.size())), Ok);
                for (size_t k = 0; k < v.size(); ++k) s += (k ? ", " : " ") + Number(v[k]);
            }
            out->push_back(s);
        }
    }
    // The order of the lines is part of what is tested: parameters, each followed by its
    // annotations and members, then techniques with their passes, then the first valid technique.
    std::vector<std::string> Listing(Effect* e) {
        std::vector<std::string> out;
        EffectDesc ed{};
        EXPECT_EQ(e->GetDesc(&ed), Ok);
        for (uint32_t i = 0; i < ed.parameters; ++i) {
            Handle h = e->GetParameter(nullptr, i);
            out.push_back("param " + Describe(e, h));
            Annotations(e, h, "  ", &out);
            ParameterDesc d{};
            e->GetParameterDesc(h, &d);
            if (d.cls == PcStruct) {
                // An index into an array handle picks an element, not a member, so the members are
                // read from element 0 and listed once for the whole array. A member that is itself
                // a struct is described but not opened.
                Handle one = d.elements ? e->GetParameter(h, 0) : h;
                for (uint32_t m = 0; m < d.structMembers; ++m)
                    out.push_back("  member " + Describe(e, e->GetParameter(one, m)));
            }
        }
        for (uint32_t t = 0; t < ed.techniques; ++t) {
            Handle th = e->GetTechnique(t);
            TechniqueDesc td{};
            EXPECT_EQ(e->GetTechniqueDesc(th, &td), Ok);
            // Validity is printed rather than asserted, so a corpus file may hold a technique that
            // is expected to be invalid.
            out.push_back(std::string("technique ") + (td.name ? td.name : "<noname>") +
                          " passes=" + std::to_string(td.passes) +
                          (e->ValidateTechnique(th) == Ok ? " valid" : " invalid"));
            Annotations(e, th, "  ", &out);
            for (uint32_t p = 0; p < td.passes; ++p) {
                Handle ph = e->GetPass(th, p);
                PassDesc pd{};
                EXPECT_EQ(e->GetPassDesc(ph, &pd), Ok);
                std::string s = std::string("  pass ") + (pd.name ? pd.name : "<noname>") +
                                (pd.hasVertexShader ? " vertex=shader" : " vertex=fixed") +
                                (pd.hasPixelShader ? " pixel=shader" : " pixel=fixed");
                InputSemantic in[16];
                // Holds the room in the array going in and the number of semantics coming out;
                // when that is 0 the inputs field is left out.
                uint32_t n = 16;
                EXPECT_EQ(e->GetPassInputSemantics(ph, in, &n), Ok);
                if (n) s += " inputs=";
                for (uint32_t k = 0; k < n; ++k)
                    s += std::string(k ? "," : "") + UsageNames[std::min<uint32_t>(in[k].usage, 13)] +
                         std::to_string(in[k].usageIndex);
                out.push_back(s);
                Annotations(e, ph, "    ", &out);
            }
        }
        Handle first = nullptr;
        // A null handle starts the search at the first technique. If none is valid, the listing
        // simply has no such line.
        if (e->FindNextValidTechnique(nullptr, &first) == Ok) {
            TechniqueDesc td{};
            e->GetTechniqueDesc(first, &td);
            out.push_back(std::string("first valid ") + (td.name ? td.name : "<noname>"));
        }
        return out;
    }

    // Identity matrices and white textures.
    void Defaults(Effect* e) {
        EffectDesc ed{};
        e->GetDesc(&ed);
        std::vector<Matrix> identity(256, Identity());
        for (uint32_t i = 0; i < ed.parameters; ++i) {
            Handle h = e->GetParameter(nullptr, i);
            ParameterDesc d{};
            e->GetParameterDesc(h, &d);
            if (d.cls == PcMatrixRows || d.cls == PcMatrixColumns) {
                // A parameter that is no array has 0 elements and is set as one matrix; the upper
                // bound keeps the read inside the 256 identities.
                EXPECT_EQ(e->SetMatrixArray(h, identity.data(), std::clamp(d.elements, 1u, 256u)), Ok)
                    << d.name;
            }
            // Relies on the texture types being numbered in one run from PtTexture to
            // PtTextureCube.
            if (d.type < PtTexture || d.type > PtTextureCube) continue;
            const char* kind = "2d";
            // A parameter declared as plain texture does not tell its dimension, so the
            // ResourceType annotation decides, in any letter case; without it the texture counts
            // as 2-D. Volume textures are left unset.
            Handle type = e->GetAnnotationByName(h, "ResourceType");
            if (type) e->GetString(type, &kind);
            std::string k = kind;
            // The cast matters: tolower is undefined for negative values, which a plain char can
            // hold.
            for (char& c : k) c = char(std::tolower(uint8_t(c)));
            if (d.type == PtTextureCube || k == "cube") {
                CubeTexture* cube = MakeCube(0xFFFFFFFF);
                EXPECT_EQ(e->SetTexture(h, cube), Ok);
            } else if (d.type != PtTexture3D && k != "3d" && k != "volume") {
                EXPECT_EQ(e->SetTexture(h, MakeTexture(1, 1, {0xFFFFFFFF})), Ok);
            }
        }
    }
};

TEST_F(CorpusTest, EachFileListsItsParametersAndTechniquesAndDrawsItsPixel) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& f : fs::directory_iterator(CorpusFolder()))
        if (f.path().extension() == ".fx") files.push_back(f.path());
    // Directory iteration has no specified order; sorting makes the runs and their output
    // repeatable.
    std::sort(files.begin(), files.end());
    // Without this an empty folder would pass, as the loop below would check nothing.
    ASSERT_GE(files.size(), 8u);
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::ifstream expectedFile(fs::path(file).replace_extension(".expected"));
        ASSERT_TRUE(expectedFile) << "no .expected beside " << file;
        std::vector<std::string> expected, sets;
        std::string drawLine, line;
        while (std::getline(expectedFile, line)) {
            if (line.empty() || line[0] == '#') continue;
            // Listing lines start with param, technique, first valid or an indent, so these two
            // prefixes cannot be mistaken for them. Indents are kept, as they are compared too.
            if (line.rfind("set ", 0) == 0)
                sets.push_back(line.substr(4));
            else if (line.rfind("draw ", 0) == 0)
                drawLine = line.substr(5);
            else
                expected.push_back(line);
        }
        Effect* e = nullptr;
        std::string errors;
        ASSERT_EQ(CreateEffectFromFile(device, "\\" + file.filename().string(), &e, &errors), Ok) << errors;
        effects.push_back(e);
        std::vector<std::string> listing = Listing(e);
        // Runs to the longer of the two lists, so a missing or extra line shows against <end>. One
        // inserted line makes the later ones differ as well; look at the first mismatch.
        for (size_t k = 0; k < std::max(listing.size(), expected.size()); ++k)
            EXPECT_EQ(k < listing.size() ? listing[k] : "<end>", k < expected.size() ? expected[k] : "<end>")
                << "line " << k + 1;

        // Has to come before the set lines, which replace some of these values.
        Defaults(e);
        for (const std::string& s : sets) {
            std::istringstream in(s);
            std::string name;
            in >> name;
            std::vector<float> v;
            // Reads until the line ends or something is not a number: "Lights[0].Diffuse 1 0.5 0"
            // gives three floats.
            for (float f; in >> f;) v.push_back(f);
            Handle h = e->GetParameterByName(nullptr, name.c_str());
            ASSERT_NE(h, nullptr) << name;
            EXPECT_EQ(e->SetFloatArray(h, v.data(), uint32_t(v.size())), Ok) << name;
        }
        std::istringstream in(drawLine);
        std::string technique, colour;
        int x = 0, y = 0;
        // The colour is read as text because it is hexadecimal. A file without a draw line leaves
        // the stream empty and fails here.
        ASSERT_TRUE(in >> technique >> x >> y >> colour) << "no draw line";
        ASSERT_EQ(e->SetTechnique(e->GetTechniqueByName(technique.c_str())), Ok) << technique;
        // With identity matrices these are clip space corners, so the strip covers the whole
        // target. Depth 0.5 lies in front of the cleared depth of 1, and the normals point along
        // -z, towards the viewer.
        const CorpusVertex quad[4] = {{-1, 1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 0},
                                      {1, 1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 1, 0},
                                      {-1, -1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 1},
                                      {1, -1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 1, 1}};
        device->Clear(0, nullptr, ClearTarget | ClearZBuffer, 0xFF000000, 1, 0);
        device->BeginScene();
        device->SetFVF(FvfXyz | FvfNormal | FvfDiffuse | FvfTex1);
        DrawWith(e, [&] { device->DrawPrimitiveUP(PtTriangleStrip, 2, quad, sizeof(CorpusVertex)); });
        device->EndScene();
        const uint32_t want = uint32_t(std::stoul(colour, nullptr, 16));
        EXPECT_TRUE(Near(Pixel(x, y), want))
            << technique << std::hex << ": " << Pixel(x, y) << " for " << want;
    }
}

}  // namespace
}  // namespace korvo::effect::test
