// The effect commands: the effect table (loading an effect file under a number, deleting it), an
// effect from a file given to an object, table effects attached to objects and limbs, parameters
// and the technique set by name, and the checklists of an effect's parameters and of the last
// compile errors; the built-in bump, cartoon and rainbow shadings put on every mesh of an object.
#include <strings.h>
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "core/checklist.h"
#include "core/errors.h"
#include "objects/core/files_internal.h"
#include "objects/core/pools_internal.h"
#include "objects/core/tables_internal.h"
#include "objects/effects/effect_classes_internal.h"
#include "objects/effects/mesh_effects_internal.h"
#include "objects/mesh/mesh_ops_internal.h"
#include "objects/objects.h"
#include "platform/os/files.h"
#include "platform/os/os.h"

namespace korvo::objects {

namespace {

constexpr int32_t ErrFileMissing = 105;
constexpr int32_t ErrMeshRefused = 7703;
constexpr int32_t ErrCompile = 7707;

void Progress(int32_t code) {
    if (CoreData* core = Module().core) core->progressCode = code;
}

ObjectRecord* CheckedObject(int object) { return CheckObject(object, false) ? ObjectTable[object] : nullptr; }

int32_t MeshCount(const ObjectRecord* o) { return o && o->meshes && o->meshCount > 0 ? o->meshCount : 0; }

void Repool(ObjectRecord* o) {
    ObjectManager.RepoolObject(o);
    ObjectManager.AddObjectToPool(o);
}

// The table's effect attached to the mesh (none for null); the table keeps owning it.
void AttachShared(MeshRecord* m, cSpecialEffect* effect) {
    SetMeshEffectPrepared(m, effect);
    // NOTE: a mesh that refused the effect may still point at it: it never owns it either way.
    if (effect && m->effect == effect) m->effectShared = 1;
}

// The effect file is where cSpecialEffect::Load looks: as named, in the effects folder beside the
// data folder, or in the media folder under it.
bool EffectFileFound(const char* file) {
    const std::string name = file;
    if (name.empty()) return false;
    std::string bare = name;
    const size_t cut = name.find_last_of("\\/");
    if (cut != std::string::npos) bare = name.substr(cut + 1);
    std::string data = DataFolder;
    if (data.size() >= 8 && strcasecmp(data.c_str() + data.size() - 8, "plugins\\") == 0)
        data.replace(data.size() - 8, 8, "effects\\");
    for (const std::string& candidate : {name, data + bare, std::string(DataFolder) + "media\\" + name}) {
        const std::string path = os::ResolvePath(candidate);
        if (!path.empty() && os::PathExists(path)) return true;
    }
    return false;
}

// CheckEffect and the slot's compiled effect; null (the command ends) without one.
effect::Effect* CheckedEffect(int32_t effect, cSpecialEffect** holder = nullptr) {
    if (!CheckEffect(effect)) return nullptr;
    cSpecialEffect* e = EffectTable[effect];
    if (holder) *holder = e;
    return e ? e->effect : nullptr;
}

// The parameter by name, let go of by the engine so that the caller's value stays.
effect::Handle FindEffectParameter(int32_t effect, const char* name, effect::Effect** out) {
    cSpecialEffect* holder = nullptr;
    effect::Effect* e = CheckedEffect(effect, &holder);
    *out = e;
    if (!e || !name) return nullptr;
    effect::Handle h = e->GetParameterByName(nullptr, name);
    if (h) holder->BindSemantic(name, h, 0, 1);
    return e->GetParameterByName(nullptr, name);
}

// The value kind of the checklist: 1 bool, 2 int, 3 float scalars; 4 vectors; 5 matrices.
int32_t ValueKind(const effect::ParameterDesc& d) {
    switch (d.cls) {
        case effect::PcScalar:
            return d.type == effect::PtBool    ? 1
                   : d.type == effect::PtInt   ? 2
                   : d.type == effect::PtFloat ? 3
                                               : 0;
        case effect::PcVector:
            return 4;
        case effect::PcMatrixRows:
        case effect::PcMatrixColumns:
            return 5;
        default:
            return 0;
    }
}

bool Same(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// 1 when the effect fills the parameter before each draw (or it is a model name, a texture, a
// sampler or a shader).
int32_t EngineSupplied(cSpecialEffect* s, effect::Handle h, const effect::ParameterDesc& d) {
    effect::Effect* e = s->effect;
    using S = cSpecialEffect;
    // A slot holds this parameter (its semantic's, or its light annotation's); a caller's value set
    // since has let it go.
    for (effect::Handle bound : s->handles)
        if (bound == h) return 1;
    if (Same(d.semantic, "xfile")) return 1;
    if (e->GetAnnotationByName(h, "UIDirectional") && s->handles[S::HLightDirection]) return 1;
    if (e->GetAnnotationByName(h, "UIDirectionalInv") && s->handles[S::HObjectLightDirection]) return 1;
    if (e->GetAnnotationByName(h, "UIPosition") && s->handles[S::HLightPosition]) return 1;
    if (effect::Handle object = e->GetAnnotationByName(h, "UIObject")) {
        const char* text = nullptr;
        if (gfx::Succeeded(e->GetString(object, &text)) && text) {
            if (Same(text, "directionalight") && s->handles[S::HLightDirection]) return 1;
            if ((Same(text, "pointlight") || Same(text, "spotlight")) && s->handles[S::HLightPosition])
                return 1;
        }
    }
    if (Same(d.name, "XFile")) return 1;
    return d.type >= effect::PtTexture ? 1 : 0;
}

}  // namespace

// ---- The effect table -----------------------------------------------------------------------------
void LoadEffect(const char* file, int effect, int mode) { LoadEffect(file, effect, mode, 0); }

void LoadEffect(const char* file, int effect, int mode, int noPreparation) {
    if (!CheckEffectFree(effect)) return;
    if (!file || !EffectFileFound(file)) {
        RecordRuntimeError(ErrFileMissing);
        return;
    }
    auto* e = new (std::nothrow) cExternalEffect;
    if (!e) return;
    e->noPreparation = uint8_t(noPreparation);
    // An effect that does not compile leaves the number free; its errors stay listable.
    if (!e->Load(file, 0, mode == 1 ? 1 : 0)) {
        delete e;
        RecordRuntimeError(ErrCompile);
        return;
    }
    EffectTable[effect] = e;
}

void DeleteEffect(int effect) {
    if (!CheckEffect(effect)) return;
    cSpecialEffect* e = EffectTable[effect];
    auto forget = [e](MeshRecord* m) {
        if (!m || m->effect != e) return;
        m->effect = nullptr;
        m->effectShared = 0;
        std::memset(m->effectFile, 0, sizeof m->effectFile);
    };
    for (int32_t n = 0; ObjectTable && n < ObjectTableSize; ++n) {
        ObjectRecord* o = ObjectTable[n];
        if (!o) continue;
        for (int32_t i = 0; i < MeshCount(o); ++i) forget(o->meshes[i]);
        for (int32_t k = 0; o->limbs && k < o->limbCount; ++k)
            for (int i = 0; o->limbs[k] && i < LimbMeshCount; ++i) forget(LimbMesh(o->limbs[k], i));
    }
    for (int32_t n = 0; MeshTable && n < MeshTableSize; ++n) forget(MeshTable[n]);
    delete e;
    EffectTable[effect] = nullptr;
}

void SetObjectEffectFile(int object, const char* file, int mode) {
    if (!file) {
        RecordRuntimeError(ErrFileMissing);
        return;
    }
    const bool made = !ObjectExistsSilently(object);
    // A file that is not there is 105 once the number has passed its checks, and makes nothing.
    if (!EffectFileFound(file)) {
        if (made ? CheckObjectNumberFree(object) : CheckedObject(object) != nullptr)
            RecordRuntimeError(ErrFileMissing);
        return;
    }
    if (made) MakePyramidObject(object, 1.0f);
    ObjectRecord* o = CheckedObject(object);
    if (!o) return;
    auto dropMade = [&] {
        if (made) DeleteObjectRecord(object);
    };
    auto* e = new (std::nothrow) cExternalEffect;
    if (!e) {
        dropMade();
        return;
    }
    // An effect that does not compile changes nothing; its errors stay listable.
    if (!e->Load(file, made ? 1 : 0, mode == 1 ? 1 : 0)) {
        delete e;
        dropMade();
        RecordRuntimeError(ErrCompile);
        return;
    }
    RestoreObjectVertices(o);
    bool owned = false, refused = false;
    for (int32_t i = 0; i < MeshCount(o) && !refused; ++i) {
        MeshRecord* m = o->meshes[i];
        if (!m) continue;
        refused = !SetMeshEffectPrepared(m, e);
        // The first mesh holding the effect owns it; the others share it.
        if (m->effect == e) {
            m->effectShared = owned ? 1 : 0;
            owned = true;
        }
    }
    if (!owned) delete e;
    if (refused) {
        dropMade();
        RecordRuntimeError(ErrMeshRefused);
        if (made) return;
    }
    if (made)
        FinishNewObject(object, -1.0f);
    else
        Repool(o);
}

// ---- Effects on objects and limbs -----------------------------------------------------------------
void SetObjectEffect(int object, int effect) {
    Progress(10001);
    ObjectRecord* o = CheckedObject(object);
    if (!o || (effect != 0 && !CheckEffect(effect))) return;
    Progress(10002);
    for (int32_t i = 0; i < MeshCount(o); ++i)
        if (o->meshes[i]) SetMeshEffectPrepared(o->meshes[i], nullptr);
    RestoreObjectVertices(o);
    if (effect == 0) {
        Progress(12001);
        for (int32_t i = 0; i < MeshCount(o); ++i) {
            Progress(12001 + i);
            if (o->meshes[i]) SetMeshEffectPrepared(o->meshes[i], nullptr);
        }
    } else {
        Progress(11000);
        for (int32_t i = 0; i < MeshCount(o); ++i) {
            Progress(11001 + i);
            if (o->meshes[i]) AttachShared(o->meshes[i], EffectTable[effect]);
        }
    }
    Progress(13001);
    Repool(o);
    Progress(13002);
}

void SetLimbEffect(int object, int limb, int effect) {
    if (!CheckLimb(object, limb) || (effect != 0 && !CheckEffect(effect))) return;
    ObjectRecord* o = ObjectTable[object];
    FrameRecord* f = o->limbs[limb];
    if (!f || !f->mesh) return;
    RestoreMeshVertices(f->mesh);
    AttachShared(f->mesh, effect != 0 ? EffectTable[effect] : nullptr);
    Repool(o);
}

// ---- Parameters and techniques ----------------------------------------------------------------------
void SetEffectTranspose(int effect, int flag) {
    if (CheckEffect(effect)) EffectTable[effect]->transpose = flag == 1 ? 1 : 0;
}

void SetEffectConstantBoolean(int effect, const char* name, int value) {
    effect::Effect* e = nullptr;
    if (effect::Handle h = FindEffectParameter(effect, name, &e)) e->SetBool(h, value);
}

void SetEffectConstantInteger(int effect, const char* name, int value) {
    effect::Effect* e = nullptr;
    if (effect::Handle h = FindEffectParameter(effect, name, &e)) e->SetInt(h, value);
}

void SetEffectConstantFloat(int effect, const char* name, float value) {
    effect::Effect* e = nullptr;
    if (effect::Handle h = FindEffectParameter(effect, name, &e)) e->SetFloat(h, value);
}

void SetEffectConstantVector(int effect, const char* name, int vector) {
    effect::Effect* e = nullptr;
    effect::Handle h = FindEffectParameter(effect, name, &e);
    const VectorServices& v = Module().vectors;
    if (!h || !v.GetVector4) return;
    const math::Vec4 value = v.GetVector4(vector);
    const float f[4] = {value.x, value.y, value.z, value.w};
    e->SetVector(h, f);
}

void SetEffectConstantMatrix(int effect, const char* name, int matrix) {
    effect::Effect* e = nullptr;
    effect::Handle h = FindEffectParameter(effect, name, &e);
    const VectorServices& v = Module().vectors;
    if (!h || !v.GetMatrix) return;
    const math::Matrix m = v.GetMatrix(matrix);
    gfx::Matrix g;
    std::memcpy(&g, m.data(), sizeof g);
    e->SetMatrix(h, &g);
}

void SetEffectTechnique(int effect, const char* name) {
    effect::Effect* e = CheckedEffect(effect);
    if (!e || !name) return;
    if (effect::Handle t = e->GetTechniqueByName(name)) e->SetTechnique(t);
}

int EffectExist(int effect) {
    if (effect < 1 || effect >= EffectTableSize) {
        RecordRuntimeError(7721);
        return 0;
    }
    return EffectTable[effect] ? 1 : 0;
}

// ---- Checklists ---------------------------------------------------------------------------------------
void PerformChecklistForEffectValues(int effect) {
    cSpecialEffect* s = nullptr;
    effect::Effect* e = CheckedEffect(effect, &s);
    CoreData* core = Module().core;
    if (!e || !core) return;
    core->checklistHasValues = 1;
    core->checklistHasStrings = 1;
    core->checklistCount = 0;
    effect::EffectDesc desc{};
    e->GetDesc(&desc);
    // First the rows and the longest name, then each row written.
    int32_t longest = 0;
    for (uint32_t p = 0; p < desc.parameters; ++p) {
        effect::ParameterDesc d{};
        if (gfx::Failed(e->GetParameterDesc(e->GetParameter(nullptr, p), &d))) continue;
        longest = std::max<int32_t>(longest, int32_t(std::strlen(d.name ? d.name : "<noname>")));
    }
    int32_t row = 0;
    for (uint32_t p = 0; p < desc.parameters; ++p) {
        effect::Handle h = e->GetParameter(nullptr, p);
        effect::ParameterDesc d{};
        if (!h || gfx::Failed(e->GetParameterDesc(h, &d))) continue;
        if (!EnsureChecklistEntry(row, longest)) break;
        SetChecklistText(row, d.name ? d.name : "<noname>");
        int32_t* values = core->checklistEntries[row].values;
        values[0] = ValueKind(d);
        values[1] = EngineSupplied(s, h, d);
        values[2] = int32_t(d.cls);
        values[3] = int32_t(d.type);
        core->checklistCount = ++row;
    }
    core->checklistPerformed = row > 0 ? 1 : 0;
}

void PerformChecklistForEffectErrors() {
    CoreData* core = Module().core;
    if (!core) return;
    core->checklistHasStrings = 1;
    core->checklistHasValues = 0;
    core->checklistCount = 0;
    core->checklistPerformed = 0;
    const char* text = EffectErrorText;
    const size_t size = text ? EffectErrorTextSize : 0;
    int32_t row = 0;
    for (size_t start = 0; start < size;) {
        // A line ends at a carriage return (kept in the row) or before a line feed.
        size_t end = start, next = size;
        for (; end < size; ++end) {
            if (text[end] == '\r') {
                ++end;
                next = end < size && text[end] == '\n' ? end + 1 : end;
                break;
            }
            if (text[end] == '\n') {
                next = end + 1;
                break;
            }
        }
        std::string line(text + start, end - start);
        // "name(line,col): error Xnnnn: message" keeps its message: everything up to the second
        // colon (the first when there is one), the colon and the character after it go.
        const size_t first = line.find(':');
        if (first != std::string::npos) {
            const size_t second = line.find(':', first + 1);
            const size_t colon = second != std::string::npos ? second : first;
            line.erase(0, std::min(line.size(), colon + 2));
        }
        if (!EnsureChecklistEntry(row, int32_t(line.size()))) break;
        SetChecklistText(row, line.c_str());
        core->checklistCount = ++row;
        start = next;
    }
    core->checklistPerformed = row > 0 ? 1 : 0;
}

// ---- Built-in shadings ----------------------------------------------------------------------------------
void SetBumpMappingOn(int object, int image) {
    ObjectRecord* o = CheckedObject(object);
    if (!o) return;
    for (int32_t i = 0; i < MeshCount(o); ++i) MakeBumpMapping(o->meshes[i], image, 1);
    Repool(o);
}

void SetCartoonShadingOn(int object, int image, int secondImage) {
    ObjectRecord* o = CheckedObject(object);
    if (!o) return;
    for (int32_t i = 0; i < MeshCount(o); ++i) MakeCartoonShading(o->meshes[i], image, secondImage);
    Repool(o);
}

void SetRainbowShadingOn(int object, int image) {
    ObjectRecord* o = CheckedObject(object);
    if (!o) return;
    for (int32_t i = 0; i < MeshCount(o); ++i) MakeRainbowShading(o->meshes[i], image);
    Repool(o);
}

}  // namespace korvo::objects
