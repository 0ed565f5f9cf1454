// The converters on real files: every X, 3DS, MD2 and HL1 MDL file of assimp's test models and
// the OpenArena characters and single MD3 models, loaded through LoadObjectFromFile and compared
// with assimp (tests only): triangle counts, bounds (each reader's axes mapped onto the other's),
// bone and animation counts and texture names. A table names the files allowed to differ and
// why; files that both refuse or that assimp cannot read are read by the engine alone. A
// successful load prints nothing. The sanitizer build reads a few files of each kind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "real_summary.h"

namespace korvo::test {
namespace {

using math::Vec3;

// Our axes against assimp's. X files are left-handed with y up, as ours; assimp takes them
// right-handed by turning z round. The Quake formats and 3DS are right-handed with z up: ours
// swap y and z, assimp turns the file's y into -z. HL1 MDL: assimp turns the file's axes to
// (-y, z, -x).
Vec3 FromOursX(Vec3 p) { return {p.x, p.y, -p.z}; }
Vec3 FromOursQuake(Vec3 p) { return {p.x, p.y, -p.z}; }  // ours (x, z, y), assimp (x, z, -y)
Vec3 FromOursMDL(Vec3 p) { return {-p.z, p.y, -p.x}; }

enum class Format { X, ThreeDS, MD2, MD3, MDL };

struct RealFile {
    std::string name;    // as reported: relative to its package
    std::string ours;    // the path given to LoadObjectFromFile
    std::string theirs;  // the path given to assimp
    Format format;
};

Format FormatOf(const std::string& path) {
    const std::string e = Lower(path.substr(path.rfind('.') + 1));
    if (e == "x") return Format::X;
    if (e == "3ds") return Format::ThreeDS;
    if (e == "md2") return Format::MD2;
    if (e == "md3") return Format::MD3;
    return Format::MDL;
}

class RealFiles : public ConvertersTest {
  protected:
    static void SetUpTestSuite() {
        unpacked = new ScratchFolder;
        // The engine resolves names below its drive root or the private temporary folder only:
        // assimp's models are read from a copy of their folders there.
        if (const std::string assimp = AssimpModelsFolder(); !assimp.empty()) {
            for (const char* sub : AssimpFolders) {
                auto list = os::ListTreeFiles(assimp + "/" + sub);
                for (const std::string& f : list ? *list : std::vector<std::string>{}) {
                    auto bytes = os::ReadWholeFile(assimp + "/" + sub + "/" + f);
                    const std::string to = unpacked->path() + "/assimp/" + sub + "/" + f;
                    os::MakeFolders(to.substr(0, to.rfind('/')));
                    if (bytes) os::CreateFileExclusive(to, bytes->data(), bytes->size());
                    const std::string e = Lower(f.substr(f.rfind('.') + 1));
                    if (e == "x" || e == "3ds" || e == "md2" || e == "mdl")
                        assimpFiles.push_back(std::string(sub) + "/" + f);
                }
            }
        }
        const std::string oa = OpenArenaFolder();
        if (oa.empty()) return;
        auto wanted = [](const std::string& n) {
            return n.size() > 4 && n.compare(n.size() - 4, 4, ".md3") == 0 && n.compare(0, 7, "models/") == 0;
        };
        for (const char* pak : {"pak0.pk3", "pak2-players.pk3"})
            for (const std::string& m : UnpackMembers(oa + "/" + pak, unpacked->path(), wanted))
                openArena.push_back(m);
    }
    static void TearDownTestSuite() {
        delete unpacked;
        unpacked = nullptr;
        openArena.clear();
        assimpFiles.clear();
    }

    // Every file of the packages, characters as one file each.
    static std::vector<RealFile> Files() {
        std::vector<RealFile> files;
        for (const std::string& f : assimpFiles) {
            const std::string path = unpacked->path() + "/assimp/" + f;
            files.push_back({f, path, path, FormatOf(path)});
        }
        for (const std::string& m : openArena) {
            const std::string path = unpacked->path() + "/" + m;
            const size_t slash = m.rfind('/');
            const std::string file = m.substr(slash + 1);
            if (m.compare(0, 15, "models/players/") == 0) {
                // A character: its folder with lower, upper and head.
                if (file != "lower.md3") continue;
                const std::string folder = path.substr(0, path.rfind('/'));
                files.push_back({m.substr(0, slash), folder + ".md3", path, Format::MD3});
            } else {
                files.push_back({m, path, path, Format::MD3});
            }
        }
        return files;
    }

    static constexpr const char* AssimpFolders[] = {"X", "3DS", "MD2", "MDL/MDL (HL1)"};
    static ScratchFolder* unpacked;
    static std::vector<std::string> openArena, assimpFiles;
};
ScratchFolder* RealFiles::unpacked = nullptr;
std::vector<std::string> RealFiles::openArena, RealFiles::assimpFiles;

// What is compared of a file both read.
enum Field : unsigned { Triangles = 1, Bounds = 2, Bones = 4, Animations = 8, Textures = 16 };

// Files allowed to differ from assimp, and why. The rules that hold for a whole format come first
// in Compare: an X or MDL object keeps one animation set (the model format holds the first of the
// object's list; an MDL model samples its first sequence), an MDL model counts every bone of the
// file where assimp counts the bones that weigh a vertex, a 3DS keyframer always gives a set where
// assimp drops one that moves nothing, MD3 shader names without a folder are not kept (the slot
// takes the name met before), and assimp's placeholder names stand for no texture.
struct Difference {
    const char* file;
    unsigned fields;
    const char* why;
};
constexpr const char* FirstBodyPart = "only the first model of the first body part is read";
constexpr const char* ScaledTags =
    "tag axes longer or shorter than a unit, which the game (and the converter) takes as unit "
    "vectors and assimp takes as they are, scaling the parts on them";
constexpr const char* KeyframerPose =
    "pose: assimp places the nodes at the keyframer's first keys; the converter by the meshes' own "
    "matrices, the keys kept as the animation";
const Difference Allowed[] = {
    {"3DS/CameraRollAnimWithChildObject.3ds", Bounds, KeyframerPose},
    {"3DS/RotatingCube.3DS", Bounds, KeyframerPose},
    {"MDL/MDL (HL1)/duplicate_bodyparts.mdl", Triangles, FirstBodyPart},
    {"MDL/MDL (HL1)/duplicate_submodels.mdl", Triangles, FirstBodyPart},
    {"MDL/MDL (HL1)/man.mdl", Triangles | Bounds | Textures, FirstBodyPart},
    {"MDL/MDL (HL1)/unnamed_bodyparts.mdl", Triangles, FirstBodyPart},
    {"models/players/beret", Bounds, ScaledTags},
    {"models/players/liz", Bounds, ScaledTags},
    {"models/players/merman", Bounds, ScaledTags},
    {"models/players/sergei", Bounds, ScaledTags},
    {"models/players/skelebot", Bounds, ScaledTags},
    {"models/players/sorceress", Bounds, ScaledTags},
};

// Files one reader or both cannot read.
enum class Alone { BothRefuse, OursOnly, TheirsOnly };
struct Unread {
    const char* file;
    Alone who;
    const char* why;
};
const Unread Unreadable[] = {
    {"X/test_cube_compressed.x", Alone::TheirsOnly, "compressed X files (MSZIP) are not read"},
    {"MDL/MDL (HL1)/manT.mdl", Alone::BothRefuse,
     "a companion file of textures, no model (assimp: an empty scene)"},
    {"models/players/tony", Alone::OursOnly,
     "surfaces without triangles (l_belt, u_vest) crash assimp's MD3 reader"},
    {"models/misc/telep.md3", Alone::OursOnly, "assimp makes a scene that fails its own validation"},
    {"models/weapons2/bfg/bfg_hand.md3", Alone::BothRefuse, "tags only, no surface"},
    {"models/weapons2/machinegun/machinegun_hand.md3", Alone::BothRefuse, "tags only, no surface"},
    {"models/weapons2/rocketl/rocketl_hand.md3", Alone::BothRefuse, "tags only, no surface"},
    {"models/weapons2/shotgun/shotgun_hand.md3", Alone::BothRefuse, "tags only, no surface"},
};
// Sequence files of an MDL model (its animations only): both refuse them, whatever their name.
bool SequenceFile(const RealFile& f) {
    if (f.format != Format::MDL || f.name.size() < 6) return false;
    const std::string tail = f.name.substr(f.name.size() - 6, 2);
    return tail[0] >= '0' && tail[0] <= '9' && tail[1] >= '0' && tail[1] <= '9';
}

unsigned AllowedFields(const std::string& name) {
    for (const Difference& d : Allowed)
        if (name == d.file) return d.fields;
    return 0;
}
const Unread* UnreadEntry(const std::string& name) {
    for (const Unread& u : Unreadable)
        if (name == u.file) return &u;
    return nullptr;
}

std::string Stems(const std::set<std::string>& s) {
    std::string out;
    for (const std::string& t : s) out += " " + t;
    return out;
}

TEST_F(RealFiles, AgreeWithAssimp) {
#ifndef KORVO_HAVE_ASSIMP
    GTEST_SKIP() << "assimp is not installed";
#else
    std::vector<RealFile> files = Files();
    if (files.empty()) GTEST_SKIP() << "neither assimp-testmodels nor openarena-data is installed";
#ifdef KORVO_SANITIZE
    // The sanitizer build reads every fifth file (each format is among them).
    std::vector<RealFile> some;
    for (size_t i = 0; i < files.size(); i += 5) some.push_back(files[i]);
    files = some;
#endif
    int compared = 0;
    for (const RealFile& f : files) {
        SCOPED_TRACE(f.name);
        std::unique_ptr<objects::ObjectRecord> o;
        std::string printed;
        {
            Quiet quiet;
            o = Load(f.ours);
            printed = quiet.Printed();
        }
        if (o) {
            EXPECT_EQ(printed, "") << "a successful load printed";
        }
        ModelSummary theirs;
        std::string error;
        const AssimpResult r = SummariseWithAssimp(f.theirs, &theirs, &error);
        const Unread* unread = UnreadEntry(f.name);
        if (SequenceFile(f)) {
            EXPECT_EQ(o, nullptr) << "a sequence file read as a model";
            EXPECT_NE(r, AssimpResult::Read);
            continue;
        }
        if (unread) {
            EXPECT_EQ(o != nullptr, unread->who == Alone::OursOnly) << unread->why;
            // A scene without a triangle reads as nothing.
            EXPECT_EQ(r == AssimpResult::Read && theirs.triangles > 0, unread->who == Alone::TheirsOnly)
                << unread->why;
            if (o) {
                EXPECT_GT(SummariseObject(o.get(), [](Vec3 p) { return p; }).triangles, 0u);
            }
            continue;
        }
        ASSERT_EQ(r, AssimpResult::Read) << "assimp: " << error << " (list the file with the reason)";
        ASSERT_NE(o, nullptr) << "refused with " << Error() << " where assimp reads it";
        auto map = f.format == Format::X ? FromOursX : f.format == Format::MDL ? FromOursMDL : FromOursQuake;
        const ModelSummary ours = SummariseObject(o.get(), map);
        const unsigned allowed = AllowedFields(f.name);
        ++compared;
        if (!(allowed & Triangles)) {
            EXPECT_EQ(ours.triangles, theirs.triangles);
        }
        // A file the table lists must still differ where it says.
        const float tolerance = 1e-3f * std::max(ours.Extent(), theirs.Extent());
        if (allowed) {
            const bool boundsDiffer = std::fabs(ours.min.x - theirs.min.x) > tolerance ||
                                      std::fabs(ours.min.y - theirs.min.y) > tolerance ||
                                      std::fabs(ours.min.z - theirs.min.z) > tolerance ||
                                      std::fabs(ours.max.x - theirs.max.x) > tolerance ||
                                      std::fabs(ours.max.y - theirs.max.y) > tolerance ||
                                      std::fabs(ours.max.z - theirs.max.z) > tolerance;
            // Each field the table lists.
            const char* agrees = "listed as differing, but agrees with assimp: take it off the table";
            if (allowed & Triangles) {
                EXPECT_NE(ours.triangles, theirs.triangles) << "triangles " << agrees;
            }
            if (allowed & Bounds) {
                EXPECT_TRUE(boundsDiffer) << "bounds " << agrees;
            }
            if (allowed & Textures) {
                EXPECT_NE(ours.textures, theirs.textures) << "textures " << agrees;
            }
        }
        if (!(allowed & Bounds)) {
            EXPECT_NEAR(ours.min.x, theirs.min.x, tolerance);
            EXPECT_NEAR(ours.min.y, theirs.min.y, tolerance);
            EXPECT_NEAR(ours.min.z, theirs.min.z, tolerance);
            EXPECT_NEAR(ours.max.x, theirs.max.x, tolerance);
            EXPECT_NEAR(ours.max.y, theirs.max.y, tolerance);
            EXPECT_NEAR(ours.max.z, theirs.max.z, tolerance);
        }
        if (!(allowed & Bones)) {
            if (f.format == Format::MDL)
                EXPECT_GE(ours.bones, theirs.bones);
            else
                EXPECT_EQ(ours.bones, theirs.bones);
        }
        if (!(allowed & Animations)) {
            if (f.format == Format::X || f.format == Format::MDL)
                EXPECT_EQ(ours.animations, std::min(theirs.animations, 1u));
            else if (f.format == Format::ThreeDS)
                EXPECT_TRUE(ours.animations == theirs.animations || ours.animations == 1u) << ours.animations;
            else
                EXPECT_EQ(ours.animations, theirs.animations);
        }
        if (!(allowed & Textures)) {
            std::set<std::string> named;
            for (const std::string& t : theirs.textures)
                if (!t.empty() && t[0] != '$' && t != "dummy_texture") named.insert(t);
            if (f.format == Format::MD3)
                EXPECT_TRUE(
                    std::includes(named.begin(), named.end(), ours.textures.begin(), ours.textures.end()))
                    << "ours" << Stems(ours.textures) << ", assimp's" << Stems(named);
            else
                EXPECT_EQ(ours.textures, named)
                    << "ours" << Stems(ours.textures) << ", assimp's" << Stems(named);
        }
    }
    EXPECT_GT(compared, 0);
#endif
}

}  // namespace
}  // namespace korvo::test
