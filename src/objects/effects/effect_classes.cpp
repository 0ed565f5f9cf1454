// The effect classes: loading an effect file with its folder fallbacks and repair, matching its
// parameters to the engine's values by semantic and annotation, annotated textures and the
// "XFile" model, and the constants set before each draw. Effects compile through platform/effect;
// names go through the path resolver; a repaired copy lives only in the private temporary folder.
#include <fcntl.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "objects/core/files_internal.h"
#include "objects/core/placement_internal.h"
#include "objects/core/tables_internal.h"
#include "objects/effects/effect_classes_internal.h"
#include "objects/objects.h"
#include "platform/imaging/device_images.h"
#include "platform/os/files.h"
#include "platform/os/os.h"

namespace korvo::objects {

// Loads a shader effect, binds its parameters to the values the engine can supply and feeds those
// values in at each draw. Load compiles through CreateEffectAsLoaded, then ScanParameters fills
// handles, one per known semantic, by way of BindSemantic, and deals with textures, the model and
// the vertex inputs. Drawing runs in a fixed order: the device's world, view and projection are
// set, Start begins the effect and calls UploadConstants, BeginPass and EndPass enclose a pass,
// and End closes. UploadConstants skips slots whose handle is null. The constant block and the
// error text are globals that effects share.
char* EffectErrorText = nullptr;
uint32_t EffectErrorTextSize = 0;
// Scratch space that UploadConstants overwrites for each mesh, whichever effect draws it, so
// nothing may rely on it from one draw to the next.
EffectConstants EffectConstantBlock{};

void SetEffectErrorText(const std::string& text) {
    FreeEffectErrorText();
    EffectErrorText = static_cast<char*>(std::malloc(text.size() + 1));
    if (!EffectErrorText) return;
    std::memcpy(EffectErrorText, text.data(), text.size());
    EffectErrorText[text.size()] = 0;
    EffectErrorTextSize = uint32_t(text.size());
}

void FreeEffectErrorText() {
    std::free(EffectErrorText);
    EffectErrorText = nullptr;
    EffectErrorTextSize = 0;
}

namespace {

bool Same(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// At text[at], case-insensitively.
bool StartsWith(const std::string& text, size_t at, const char* word) {
    const size_t n = std::strlen(word);
    return at + n <= text.size() && strncasecmp(text.data() + at, word, n) == 0;
}
bool Contains(const std::string& text, const char* word) {
    for (size_t i = 0; i < text.size(); ++i)
        if (StartsWith(text, i, word)) return true;
    return false;
}

// The semantic names in the order they are compared, with the slot each binds (-1: "xfile",
// recognised but bound to nothing).
struct SemanticName {
    const char* name;
    int slot;
};
using S = cSpecialEffect;
// Compared without regard to case. Several names lead to one slot, which holds a single handle: in
// an effect with both a pointlight and a spotlight parameter, the one bound last is the one that
// gets the light position.
constexpr SemanticName SemanticNames[] = {
    {"world", S::HWorld},
    {"view", S::HView},
    {"projection", S::HProjection},
    {"worldview", S::HWorldView},
    {"viewprojection", S::HViewProjection},
    {"worldviewprojection", S::HWorldViewProjection},
    {"worldviewit", S::HWorldViewInverse},
    {"worldit", S::HWorldInverse},
    {"viewit", S::HViewInverse},
    {"WorldInverse", S::HWorldInverse},
    {"WorldTranspose", S::HWorldTranspose},
    {"WorldInverseTranspose", S::HWorldInverseTranspose},
    {"ViewInverse", S::HViewInverse},
    {"ViewTranspose", S::HViewTranspose},
    {"ViewInverseTranspose", S::HViewInverseTranspose},
    {"ProjectionTranspose", S::HProjectionTranspose},
    {"ViewProjectionTranspose", S::HViewProjectionTranspose},
    {"WorldViewProjectionTranspose", S::HWorldViewProjectionTranspose},
    {"WorldViewInverse", S::HWorldViewInverse},
    {"cameraposition", S::HCameraPosition},
    {"eyeposition", S::HEyePosition},
    {"UIDirectional", S::HLightDirection},
    {"UIDirectionalInv", S::HObjectLightDirection},
    {"UIPosition", S::HLightPosition},
    {"directionalight", S::HLightDirection},
    {"pointlight", S::HLightPosition},
    {"spotlight", S::HLightPosition},
    {"time", S::HTime},
    {"sintime", S::HSinTime},
    {"meshradius", S::HMeshRadius},
    {"alphaoverride", S::HAlpha},
    {"bonematrixpalette", S::HBonePalette},
    {"xfile", -1},
};

// Includes of a repaired copy are read from the effect's own folder, which is the working folder
// while the copy compiles, not from the temporary folder the copy lies in. A name is taken beside
// the file that includes it.
class EffectFolderIncludes : public effect::IncludeSource {
  public:
    bool Read(const std::string& name, const std::string& from, std::string* text) override {
        // With from "inc\a.fxh" and name "b.fxh" the path is "inc\b.fxh"; a name that begins with
        // a separator is taken as it is, and an empty from leaves the name to the working folder.
        std::string base;
        const size_t cut = from.find_last_of("\\/");
        if (!from.empty() && cut != std::string::npos) base = from.substr(0, cut + 1);
        const bool rooted = !name.empty() && (name[0] == '\\' || name[0] == '/');
        const std::string path = os::ResolvePath(rooted ? name : base + name);
        auto data = path.empty() ? std::nullopt : os::ReadWholeFile(path);
        if (!data) return false;
        text->assign(data->begin(), data->end());
        return true;
    }
};

// Restores the working folder when the load ends, however it ends.
struct WorkingFolderGuard {
    // The folder is noted when the guard is made, so the guard has to stand before the first
    // ChangeWorkingFolder of its scope.
    std::string saved = os::WorkingFolder();
    ~WorkingFolderGuard() { os::ChangeWorkingFolder(saved); }
};

gfx::Matrix ToGfx(const math::Matrix& m) {
    gfx::Matrix g;
    std::memcpy(&g, m.data(), sizeof g);
    return g;
}
math::Matrix ToMath(const gfx::Matrix& g) {
    math::Matrix m;
    std::memcpy(m.data(), &g, sizeof g);
    return m;
}
void Store(float (&out)[4], math::Vec4 v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    out[3] = v.w;
}
math::Matrix InverseOrIdentity(const math::Matrix& m) {
    math::Matrix out = math::Identity();
    math::Inverse(&out, nullptr, m);
    return out;
}

}  // namespace

// ---- Classes ----------------------------------------------------------------------------------
cSpecialEffect::~cSpecialEffect() {
    // The object owns three things: the model, one reference to the effect and the modelName copy,
    // which came from strdup and so goes to free.
    DeleteMeshRecord(ownMesh);
    ownMesh = nullptr;
    if (effect) effect->Release();
    effect = nullptr;
    std::free(modelName);
    modelName = nullptr;
}
cExternalEffect::~cExternalEffect() = default;
cBumpMapping::~cBumpMapping() = default;
cCartoonMapping::~cCartoonMapping() = default;
cRainbowMapping::~cRainbowMapping() = default;

// ---- Repair -----------------------------------------------------------------------------------
std::string RepairEffectText(const std::string& text) {
    // Both searches run over the whole text before any change. A single "dcl_" anywhere means the
    // shaders declare their inputs, and then none is given declarations.
    const bool hasDeclarations = Contains(text, "dcl_");
    const bool hasTargets = Contains(text, "target[");
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (size_t i = 0; i < text.size();) {
        if (!hasDeclarations && StartsWith(text, i, "vs.")) {
            // The version token, as far as the text holds it, then the inputs the old fixed
            // vertex layout used.
            const size_t take = std::min<size_t>(6, text.size() - i);
            out.append(text, i, take);
            out += " dcl_position v0 dcl_normal v3 dcl_color v6 dcl_texcoord v7";
            i += take;
        }
        if (hasTargets && StartsWith(text, i, "target[")) {
            // The two slashes take the place of "ta", and the rest follows character by character:
            // "target[0]" becomes "//rget[0]", which makes the rest of that line a comment.
            out += "//";
            i += 2;
        }
        if (i < text.size()) out += text[i++];
    }
    return out;
}

bool RepairEffectFile(const char* source, const std::string& target) {
    if (!source || target.empty()) return false;
    const std::string path = os::ResolvePath(source);
    auto data = path.empty() ? std::nullopt : os::ReadWholeFile(path);
    if (!data) return false;
    const std::string out = RepairEffectText(std::string(data->begin(), data->end()));
    // O_EXCL makes the open fail if the target exists, so no file is overwritten, and mode 0600
    // keeps the copy to its owner.
    const int fd = os::OpenNoFollow(target, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    size_t written = 0;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; an error
    // or 0 ends it, and the incomplete copy is deleted below.
    while (written < out.size()) {
        const ssize_t n = ::write(fd, out.data() + written, out.size() - written);
        if (n <= 0) break;
        written += size_t(n);
    }
    ::close(fd);
    if (written != out.size()) {
        os::DeleteFile(target);
        return false;
    }
    return true;
}

std::string UniqueRepairPath() {
    static uint32_t counter = 0;
    const std::string folder = os::PrivateTempFolder();
    for (;;) {
        std::string path = folder + "/modified_fx_" + std::to_string(++counter) + ".fx";
        if (!os::PathExists(path)) return path;
    }
}

// ---- Loading ----------------------------------------------------------------------------------
effect::Effect* CreateEffectAsLoaded(gfx::Device* device, const std::string& name, std::string* errors,
                                     std::string* scanFolder) {
    std::string folder, bare = name;
    // Splits at the last separator: "fx\water.fx" gives folder "fx" and bare "water.fx". Index 0
    // is not looked at, so a name whose only separator is its first character stays whole.
    for (size_t i = name.size(); i-- > 1;)
        if (name[i] == '\\' || name[i] == '/') {
            folder = name.substr(0, i);
            bare = name.substr(i + 1);
            break;
        }
    errors->clear();
    if (!device) return nullptr;

    WorkingFolderGuard guard;
    if (!folder.empty()) os::ChangeWorkingFolder(os::ResolvePath(folder));
    *scanFolder = os::WorkingFolder();

    effect::Effect* made = nullptr;
    // Up to four sources are tried in turn: the effect's own folder, the data folder, the media
    // folder with the full name, and a repaired copy. Each compile clears errors first, so the
    // text that remains belongs to the last one made.
    auto attempt = [&](const std::string& path) {
        errors->clear();
        return gfx::Succeeded(effect::CreateEffectFromFile(device, path, &made, errors)) && made;
    };
    bool found = attempt(bare);
    if (!found) {
        std::string data = DataFolder;
        // Both endings are 8 characters long: "app\plugins\" turns into "app\effects\", and a data
        // folder with another ending is used unchanged.
        if (data.size() >= 8 && strcasecmp(data.c_str() + data.size() - 8, "plugins\\") == 0)
            data.replace(data.size() - 8, 8, "effects\\");
        found = attempt(data + bare);
    }
    if (!found) {
        const std::string media = std::string(DataFolder) + "media\\";
        found = attempt(media + name);
        // Textures and the model are looked up from scanFolder later, so it has to follow the
        // effect to the media folder.
        if (found) *scanFolder = os::ResolvePath(folder.empty() ? media : media + folder);
    }
    if (!found) {
        // The repaired copy: written new under a name of its own, compiled with its includes read
        // from the effect's folder, and removed whatever came of it.
        const std::string copy = UniqueRepairPath();
        // The repair reads bare from the working folder, which is still the effect's own, so the
        // source is the file the first try failed on.
        if (RepairEffectFile(bare.c_str(), copy)) {
            auto text = os::ReadWholeFile(copy);
            os::DeleteFile(copy);
            if (text) {
                errors->clear();
                EffectFolderIncludes includes;
                found =
                    gfx::Succeeded(effect::CreateEffect(
                        device, std::string_view(reinterpret_cast<const char*>(text->data()), text->size()),
                        bare, &includes, &made, errors)) &&
                    made;
            }
        }
    }
    return found ? made : nullptr;
}

bool cSpecialEffect::Load(const char* file, uint8_t loadModel, uint8_t loadTextures) {
    if (!file) return false;
    CopyName(effectFile, file);
    // A second load replaces everything the first one left.
    if (effect) effect->Release();
    effect = nullptr;
    // Handles belong to the effect just released; a slot the new effect does not fill must be
    // null, because null is what UploadConstants takes as unbound.
    std::fill(std::begin(handles), std::end(handles), nullptr);
    std::free(modelName);
    modelName = nullptr;
    DeleteMeshRecord(ownMesh);
    ownMesh = nullptr;

    gfx::Device* device = Module().device ? Module().device : Device();
    if (!device) return false;
    std::string errors, scanFolder;
    effect::Effect* made = CreateEffectAsLoaded(device, effectFile, &errors, &scanFolder);
    if (!made) {
        if (!errors.empty()) SetEffectErrorText(errors);
        return false;
    }
    effect = made;
    // CreateEffectAsLoaded has put the working folder back on return, so it is set again for the
    // scan, where relative texture and model names are opened.
    WorkingFolderGuard guard;
    os::ChangeWorkingFolder(scanFolder);
    ScanParameters(loadModel, loadTextures);
    texturesFromAnnotations = loadTextures;
    effect::Handle technique = nullptr;
    // Starting from null gives the first technique the device can run; without one Load reports
    // failure.
    if (gfx::Failed(effect->FindNextValidTechnique(nullptr, &technique)) || !technique) return false;
    effect->SetTechnique(technique);
    return true;
}

// ---- Semantics --------------------------------------------------------------------------------
bool cSpecialEffect::BindSemantic(const char* name, effect::Handle handle, int ignored, int clear) {
    (void)ignored;
    // Does three jobs. With clear set it empties the first slot that holds the handle; with a
    // handle it binds the slot that name stands for; without one it asks whether that slot is
    // already bound. An unknown name gives false.
    if (!name) return false;
    if (clear) {
        if (handle)
            for (effect::Handle& h : handles)
                if (h == handle) {
                    h = nullptr;
                    return true;
                }
        return Same(name, "xfile");
    }
    for (const SemanticName& s : SemanticNames) {
        if (!Same(name, s.name)) continue;
        if (s.slot < 0) return true;
        if (handle) {
            handles[s.slot] = handle;
            return true;
        }
        if (handles[s.slot]) return true;
    }
    return false;
}

bool cSpecialEffect::BindSemanticName(const char* name, effect::Handle handle) {
    return BindSemantic(name, handle, 0, 0);
}

// ---- Scanning ---------------------------------------------------------------------------------
bool cSpecialEffect::ScanParameters(uint8_t loadModel, uint8_t loadTextures) {
    if (!effect) return false;
    textureCount = 0;
    failedTextureMask = 0;
    effect::EffectDesc desc{};
    effect->GetDesc(&desc);
    creator = desc.creator;
    parameterCount = desc.parameters;
    techniqueCount = desc.techniques;
    functionCount = desc.functions;
    gfx::Device* device = Module().device ? Module().device : Device();
    uint32_t fileNamed = 0;
    for (uint32_t p = 0; p < parameterCount; ++p) {
        effect::Handle h = effect->GetParameter(nullptr, p);
        effect::ParameterDesc d{};
        if (!h || gfx::Failed(effect->GetParameterDesc(h, &d))) continue;
        // For these three the annotation's presence is enough; its value is not read.
        for (const char* a : {"UIDirectional", "UIDirectionalInv", "UIPosition"})
            if (effect->GetAnnotationByName(h, a)) BindSemanticName(a, h);
        // Here the value of the annotation is the semantic: Object = "pointlight" binds the
        // parameter to the light position.
        effect::Handle object = effect->GetAnnotationByName(h, "Object");
        if (!object) object = effect->GetAnnotationByName(h, "UIObject");
        const char* objectName = nullptr;
        if (object && gfx::Succeeded(effect->GetString(object, &objectName)) && objectName)
            BindSemanticName(objectName, h);
        // Classes beyond PcMatrixColumns, such as textures, cannot take a number or matrix, so
        // their semantics are passed over.
        if (d.semantic && d.cls <= effect::PcMatrixColumns) BindSemanticName(d.semantic, h);

        const char* fileName = nullptr;
        const char* type = nullptr;
        int32_t width = -1, height = -1, depth = -1;
        for (uint32_t a = 0; a < d.annotations; ++a) {
            effect::Handle ah = effect->GetAnnotation(h, a);
            effect::ParameterDesc ad{};
            if (!ah || gfx::Failed(effect->GetParameterDesc(ah, &ad)) || !ad.name) continue;
            const char* text = nullptr;
            if (Same(ad.name, "resourcename") || Same(ad.name, "name") || Same(ad.name, "file")) {
                if (gfx::Succeeded(effect->GetString(ah, &text)) && text) fileName = text;
            } else if (Same(ad.name, "resourcetype") || Same(ad.name, "type") ||
                       Same(ad.name, "texturetype")) {
                if (gfx::Succeeded(effect->GetString(ah, &text)) && text) type = text;
            } else if (Same(ad.name, "width")) {
                effect->GetInt(ah, &width);
            } else if (Same(ad.name, "height")) {
                effect->GetInt(ah, &height);
            } else if (Same(ad.name, "depth")) {
                effect->GetInt(ah, &depth);
            }
        }
        if (!fileName) continue;
        if (loadTextures) {
            gfx::BaseTexture* texture = nullptr;
            bool owned = false;
            // No type annotation counts as 2d. Textures from the image service stay the service's
            // own, so owned remains false and they are not released here.
            if (!type || Same(type, "2d")) {
                const ImageServices& images = Module().images;
                if (images.FindOrLoadImageReduced && images.GetImageTexture) {
                    const int image = images.FindOrLoadImageReduced(fileName, 0);
                    if (image != 0) texture = images.GetImageTexture(image);
                }
            } else if (Same(type, "cube") && device) {
                gfx::CubeTexture* cube = nullptr;
                const uint32_t edge = width > 0 ? uint32_t(width) : imaging::SizeDefault;
                if (gfx::Succeeded(imaging::CreateCubeTextureFromFileEx(
                        device, os::ResolvePath(fileName), edge, imaging::SizeDefault, 0, gfx::FmtUnknown,
                        gfx::PoolManaged, imaging::FilterDefault, imaging::FilterDefault, 0, nullptr,
                        &cube))) {
                    texture = cube;
                    owned = true;
                }
            }
            // NOTE: the device keeps no volume textures, so "volume" (like any other type) fails
            // and the mesh's own texture is drawn in its place.
            (void)height;
            (void)depth;
            // A failure is noted by the parameter's place among those that name a file. Bits
            // repeat after 32: the 33rd, with fileNamed 32, shares bit 0 with the first.
            if (texture)
                effect->SetTexture(h, texture);
            else
                failedTextureMask |= 1u << (fileNamed % 32);
            if (owned) texture->Release();  // the effect holds its own reference
        } else {
            // Left for Start, which puts the mesh's textures in. textureCount goes on past
            // MaxTextureParameters though the array does not, so readers must cap it as Start
            // does.
            if (textureCount < MaxTextureParameters) textureParameters[textureCount] = int32_t(p);
            ++textureCount;
        }
        ++fileNamed;
    }

    if (loadModel) {
        effect::Handle xfile = effect->GetParameterByName(nullptr, "XFile");
        effect::ParameterDesc d{};
        const char* model = nullptr;
        if (xfile && gfx::Succeeded(effect->GetParameterDesc(xfile, &d)) &&
            gfx::Succeeded(effect->GetString(xfile, &model)) && model) {
            // The string belongs to the effect, so a copy is kept that does not depend on it; the
            // destructor and the next Load free it.
            modelName = strdup(model);
            if (modelName) LoadMeshFromX(modelName, &ownMesh);
        }
    }

    usesColour = usesTangent = usesBinormal = 0;
    usesBonePalette = handles[HBonePalette] ? 1 : 0;
    // Looks through the techniques of the whole effect, not just the one Load selects, so one pass
    // that reads a tangent sets usesTangent for them all.
    for (uint32_t t = 0; t < techniqueCount; ++t) {
        effect::Handle technique = effect->GetTechnique(t);
        effect::TechniqueDesc td{};
        if (!technique || gfx::Failed(effect->GetTechniqueDesc(technique, &td))) continue;
        for (uint32_t p = 0; p < td.passes; ++p) {
            effect::Handle pass = effect->GetPass(technique, p);
            effect::PassDesc pd{};
            if (!pass || gfx::Failed(effect->GetPassDesc(pass, &pd)) || !pd.hasVertexShader) continue;
            // The first call has no buffer and only returns the number of inputs; the second fills
            // a vector of that size.
            uint32_t count = 0;
            if (gfx::Failed(effect->GetPassInputSemantics(pass, nullptr, &count)) || count == 0) continue;
            std::vector<effect::InputSemantic> inputs(count);
            if (gfx::Failed(effect->GetPassInputSemantics(pass, inputs.data(), &count))) continue;
            for (const effect::InputSemantic& in : inputs) {
                if (in.usage == gfx::DeclUsageColor) usesColour = 1;
                if (in.usage == gfx::DeclUsageTangent) usesTangent = 1;
                if (in.usage == gfx::DeclUsageBinormal) usesBinormal = 1;
            }
        }
    }
    return true;
}

// ---- Drawing ----------------------------------------------------------------------------------
uint32_t cSpecialEffect::Start(MeshRecord* mesh, const math::Matrix& world) {
    (void)world;  // the world transform is read from the device
    if (!effect) return 0;
    if (mesh && mesh->textures) {
        // The first file-named parameter gets the mesh's first texture, and so on; with 3
        // parameters and 2 mesh textures the third keeps what it had. After a Load with
        // loadTextures set the count is 0 and the annotated textures stay.
        const int32_t count = std::min<int32_t>(textureCount, MaxTextureParameters);
        for (int32_t i = 0; i < count && uint32_t(i) < mesh->textureCount; ++i)
            effect->SetTexture(effect->GetParameter(nullptr, uint32_t(textureParameters[i])),
                               mesh->textures[i].texture);
    }
    uint32_t passes = 0;
    // A failed Begin gives 0 passes, and a Begin that failed must not be matched by End.
    if (gfx::Failed(effect->Begin(&passes, 0))) return 0;
    // The constants go in after Begin and before the first BeginPass; values set inside a pass
    // would need a separate commit to take effect.
    UploadConstants(mesh);
    return passes;
}

void cSpecialEffect::End() {
    if (effect) effect->End();
}
bool cSpecialEffect::Active() const { return effect != nullptr; }
void cSpecialEffect::BeginPass(uint32_t pass) {
    if (effect) effect->BeginPass(pass);
}
void cSpecialEffect::EndPass() {
    if (effect) effect->EndPass();
}

void cSpecialEffect::UploadConstants(MeshRecord* mesh) {
    EffectConstants& k = EffectConstantBlock;
    gfx::Device* device = Module().device ? Module().device : Device();
    if (!device) return;
    // The transforms are read back from the device, so they must be set there before Start; during
    // the mirror pass the view is the reflected one.
    device->GetTransform(gfx::TsWorld, &k.world);
    device->GetTransform(gfx::TsView, &k.view);
    device->GetTransform(gfx::TsProjection, &k.projection);
    const math::Matrix world = ToMath(k.world), view = ToMath(k.view), projection = ToMath(k.projection);
    const math::Matrix worldView = math::Multiply(world, view);
    const math::Matrix worldInverse = InverseOrIdentity(world);
    const math::Matrix viewInverse = InverseOrIdentity(view);
    k.worldView = ToGfx(worldView);
    k.viewProjection = ToGfx(math::Multiply(view, projection));
    k.worldViewProjection = ToGfx(math::Multiply(worldView, projection));
    k.worldInverse = ToGfx(worldInverse);
    k.viewInverse = ToGfx(viewInverse);
    k.worldViewInverse = ToGfx(InverseOrIdentity(worldView));

    gfx::Light light{};
    device->GetLight(0, &light);
    math::Vec4 direction, position;
    // A directional light has no place, so one is made up 1000 units against its direction:
    // direction (0, -1, 0) gives position (0, 1000, 0). For other types the direction runs from
    // the light to the mesh's origin: light at x = 4 and origin at x = 10 give 6 along x.
    if (light.type == gfx::LightDirectional) {
        direction = {light.direction.x, light.direction.y, light.direction.z, 0};
        position = {-1000 * light.direction.x, -1000 * light.direction.y, -1000 * light.direction.z, 1};
    } else {
        direction = {world.m[3][0] - light.position.x, world.m[3][1] - light.position.y,
                     world.m[3][2] - light.position.z, 1};
        position = {light.position.x, light.position.y, light.position.z, 1};
    }
    Store(k.objectLightDirection, math::Normalize(math::Transform(direction, worldInverse)));
    Store(k.lightDirection, math::Normalize(direction));
    Store(k.lightPosition, position);
    // The last row of the inverted view is where the eye stands in the world.
    Store(k.cameraPosition, {viewInverse.m[3][0], viewInverse.m[3][1], viewInverse.m[3][2], 1});
    std::memcpy(k.eyePosition, k.cameraPosition, sizeof k.eyePosition);

    // Only the top byte counts: 0x40 there gives 64 / 255, about 0.25. Without alphaFactorOn the
    // parameter keeps its last value.
    if (effect && handles[HAlpha] && mesh && mesh->alphaFactorOn)
        effect->SetFloat(handles[HAlpha], float(mesh->alphaFactor >> 24) / 255.0f);

    // base[i] and transposed[i] must name the same matrix, as the loop below pairs them by index.
    gfx::Matrix* base[9] = {&k.world,        &k.view,           &k.projection,
                            &k.worldView,    &k.viewProjection, &k.worldViewProjection,
                            &k.worldInverse, &k.viewInverse,    &k.worldViewInverse};
    gfx::Matrix* transposed[9] = {
        &k.worldTranspose,        &k.viewTranspose,           &k.projectionTranspose,
        &k.worldViewTranspose,    &k.viewProjectionTranspose, &k.worldViewProjectionTranspose,
        &k.worldInverseTranspose, &k.viewInverseTranspose,    &k.worldViewInverseTranspose};
    // With transpose set the two sets change places: the plain entries are turned first, and
    // turning them again gives the transposed entries the original matrices.
    if (transpose)
        for (gfx::Matrix* m : base) *m = ToGfx(math::Transpose(ToMath(*m)));
    for (int i = 0; i < 9; ++i) *transposed[i] = ToGfx(math::Transpose(ToMath(*base[i])));
    if (!effect) return;

    auto matrix = [&](int slot, const gfx::Matrix& m) {
        if (handles[slot]) effect->SetMatrix(handles[slot], &m);
    };
    auto vector = [&](int slot, const float* v) {
        if (handles[slot]) effect->SetVector(handles[slot], v);
    };
    matrix(HWorld, k.world);
    matrix(HView, k.view);
    matrix(HProjection, k.projection);
    matrix(HWorldView, k.worldView);
    matrix(HViewProjection, k.viewProjection);
    matrix(HWorldViewProjection, k.worldViewProjection);
    matrix(HWorldInverse, k.worldInverse);
    matrix(HViewInverse, k.viewInverse);
    matrix(HWorldViewInverse, k.worldViewInverse);
    matrix(HWorldTranspose, k.worldTranspose);
    matrix(HViewTranspose, k.viewTranspose);
    matrix(HProjectionTranspose, k.projectionTranspose);
    matrix(HViewProjectionTranspose, k.viewProjectionTranspose);
    matrix(HWorldViewProjectionTranspose, k.worldViewProjectionTranspose);
    matrix(HWorldInverseTranspose, k.worldInverseTranspose);
    matrix(HViewInverseTranspose, k.viewInverseTranspose);
    vector(HLightDirection, k.lightDirection);
    vector(HObjectLightDirection, k.objectLightDirection);
    vector(HLightPosition, k.lightPosition);
    vector(HCameraPosition, k.cameraPosition);
    vector(HEyePosition, k.eyePosition);
    const float seconds = float(os::Milliseconds()) / 1000.0f;
    if (handles[HTime]) effect->SetFloat(handles[HTime], seconds);
    if (handles[HSinTime]) effect->SetFloat(handles[HSinTime], std::sin(seconds));
    if (handles[HMeshRadius]) effect->SetFloat(handles[HMeshRadius], mesh ? mesh->collision.radius : 0.0f);

    if (handles[HBonePalette]) {
        // One entry per bone, as many as the block and the effect's array hold.
        uint32_t count = mesh && mesh->bones ? mesh->boneCount : 0;
        effect::ParameterDesc d{};
        // A parameter that is not an array reports 0 elements and takes one matrix. 40 bones and
        // an array of 26 give 26, which MaxPaletteBones may lower further.
        if (gfx::Succeeded(effect->GetParameterDesc(handles[HBonePalette], &d)))
            count = std::min(count, d.elements ? d.elements : 1u);
        count = std::min(count, MaxPaletteBones);
        for (uint32_t i = 0; i < count; ++i) {
            // boneMatrices goes first, then the combined matrix of the bone's frame; a bone with
            // neither is given its offset matrix alone.
            const math::Matrix* frame = mesh->boneMatrices ? mesh->boneMatrices[i] : nullptr;
            if (!frame && mesh->boneFrames && mesh->boneFrames[i])
                frame = &mesh->boneFrames[i]->combinedMatrix;
            // The offset matrix stands on the left and so acts first, taking the vertex into the
            // bone's own space before the frame places it.
            k.palette[i] = ToGfx(frame ? math::Multiply(mesh->bones[i].offsetMatrix, *frame)
                                       : mesh->bones[i].offsetMatrix);
        }
        // The call itself transposes the palette, so the transpose flag plays no part here.
        effect->SetMatrixTransposeArray(handles[HBonePalette], k.palette, count);
    }
}

}  // namespace korvo::objects
