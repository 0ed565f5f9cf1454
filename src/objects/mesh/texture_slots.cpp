// Mesh texture slots: growing the slot array, binding images of the image module or owned textures
// to stages, loading the textures a model names (the name search and the six texture modes),
// copying and clearing slots, and deleting the private images a mesh loaded. The image services
// are the ones bound into the module at construction (null ones are skipped).
#include <strings.h>

#include <cstring>
#include <new>
#include <string>

#include "objects/core/layouts_internal.h"
#include "objects/core/tables_internal.h"
#include "objects/mesh/mesh_ops_internal.h"
#include "objects/mesh/mesh_roundtrip_internal.h"

namespace korvo::objects {

namespace {

// These values match Direct3D 9's texture stage operations and arguments. Select-arg-1 ignores the
// second argument, and "current" is the result of the previous stage.
constexpr uint32_t OpSelectArg1 = 2, OpModulate = 4;
constexpr uint32_t ArgDiffuse = 0, ArgCurrent = 1, ArgTexture = 2;
constexpr size_t PathLimit = 259;  // characters of a 260-byte path buffer

// Each call overwrites the last code, so the core data shows the latest step reached. Without core
// data it does nothing.
void Progress(int32_t code) {
    if (CoreData* core = Module().core) core->progressCode = code;
}

// A null result stands for both an unbound service and an image without a texture; callers handle
// the two alike.
gfx::BaseTexture* ImageTexture(int32_t image) {
    auto get = Module().images.GetImageTexture;
    return get ? get(image) : nullptr;
}

// 0 means no image, which is also the answer when the service is not bound, so a name search
// simply moves on to its next candidate.
int32_t FindOrLoad(const std::string& path, int32_t reduction) {
    auto load = Module().images.FindOrLoadImageReduced;
    return load ? load(path.c_str(), reduction) : 0;
}

// `ownedTexture` carries a reference that the slot must give back, whereas `texture` is borrowed
// from the image module and is never released here. Clearing the pointer prevents a second
// release.
void ReleaseOwned(TextureSlot& s) {
    ReleaseSlotTexture(s.ownedTexture);
    s.ownedTexture = nullptr;
}

// A new array of `count` default slots in place of the mesh's (whose slots are released).
bool ReplaceSlots(MeshRecord* m, uint32_t count) {
    // The allocation comes before the delete, so on failure the mesh keeps its old slots. Nothing
    // is carried over, unlike in EnsureMeshTextureSlots.
    auto* slots = new (std::nothrow) TextureSlot[count];
    if (!slots) return false;
    delete[] m->textures;
    m->textures = slots;
    m->textureCount = count;
    return true;
}

// Calls `visit` with every mesh a live object or the numbered-mesh table holds.
template <class Visit>
void ForEachLiveMesh(Visit visit) {
    // Repeats are not filtered: a mesh reachable through an object's mesh list and also through a
    // limb is visited twice, so a visitor must tolerate that. Null tables and entries are passed
    // over.
    for (int32_t n = 0; ObjectTable && n < ObjectTableSize; ++n) {
        const ObjectRecord* o = ObjectTable[n];
        if (!o) continue;
        for (int32_t i = 0; o->meshes && i < o->meshCount; ++i)
            if (o->meshes[i]) visit(o->meshes[i]);
        for (int32_t i = 0; o->limbs && i < o->limbCount; ++i) {
            const FrameRecord* f = o->limbs[i];
            if (!f) continue;
            for (const MeshRecord* m : {f->mesh, f->lodMesh1, f->lodMesh2})
                if (m) visit(m);
        }
    }
    for (int32_t n = 0; MeshTable && n < MeshTableSize; ++n)
        if (MeshTable[n]) visit(MeshTable[n]);
}

bool NamesImage(const MeshRecord* m, int32_t image) {
    for (uint32_t s = 0; m->textures && s < m->textureCount; ++s)
        if (m->textures[s].imageNumber == image) return true;
    return false;
}

// Deletes a private image unless a live mesh other than `owner` still names it.
void DeletePrivateImage(const MeshRecord* owner, int32_t image) {
    // Private images have negative numbers. 0 means no image, and positive numbers are left alone.
    if (image >= 0) return;
    bool named = false;
    // The owner is excluded because its own slots still name the image at this point and would
    // otherwise keep it alive.
    ForEachLiveMesh([&](const MeshRecord* m) { named = named || (m != owner && NamesImage(m, image)); });
    if (named) return;
    if (auto remove = Module().images.DeleteImageAnyNumber) remove(image);
}

}  // namespace

// ---- Slots ----------------------------------------------------------------------------------------

bool EnsureMeshTextureSlots(MeshRecord* m, int32_t slot) {
    // True means that textures[slot] can be used. The array only grows: asking for slot 3 on a
    // mesh with one slot gives four, the first copied and the rest default. Growing moves the
    // slots, so references to them must be taken after this call.
    if (!m || slot < 0 || slot > MaxTextureSlot) return false;
    const uint32_t wanted = uint32_t(slot) + 1;
    if (m->textures && m->textureCount >= wanted) return true;
    auto* slots = new (std::nothrow) TextureSlot[wanted];
    if (!slots) return false;
    // The old slots move to the front; each copy takes its own reference to an owned texture, which
    // the old array gives back as it goes.
    for (uint32_t i = 0; m->textures && i < m->textureCount; ++i) slots[i].CopyFrom(m->textures[i]);
    delete[] m->textures;
    m->textures = slots;
    m->textureCount = wanted;
    Progress(11013);
    return true;
}

// Turns slot 0 back to plain diffuse colour and drops the effect and alpha factor. The image
// number and borrowed texture of slot 0 stay, as do all higher slots; SetMeshTexture and
// SetMeshColour overwrite the former right afterwards. If no slot can be allocated, the rest is
// still reset.
void ResetMeshTextureSlots(MeshRecord* m) {
    if (!m) return;
    const bool slots = EnsureMeshTextureSlots(m, 0);
    m->alphaFactor = 0;
    m->alphaFactorOn = 0;
    if (slots) {
        TextureSlot& s = m->textures[0];
        ReleaseOwned(s);
        s.stage = 0;
        s.colourOp = OpSelectArg1;
        s.colourArg1 = s.colourArg2 = 0;
        s.texCoordMode = 0;
    }
    RemoveMeshEffect(m);
}

void SetMeshStageImage(MeshRecord* m, int32_t slot, int32_t image) {
    if (!m) return;
    // Here -1 merely means slot 0; the full reset for -1 belongs to SetMeshTexture.
    if (slot == -1) slot = 0;
    Progress(11012);
    if (!EnsureMeshTextureSlots(m, slot)) return;
    TextureSlot& s = m->textures[slot];
    s.stage = uint32_t(slot);
    Progress(11014);
    s.imageNumber = image;
    s.texture = ImageTexture(image);
    if (s.texture) {
        s.colourOp = OpModulate;
        s.colourArg1 = ArgTexture;
        s.colourArg2 = ArgDiffuse;
    } else {
        // Without a texture the stage passes the diffuse colour through. The second argument can
        // keep its old value because this operation does not read it.
        s.colourOp = OpSelectArg1;
        s.colourArg1 = ArgDiffuse;
    }
    s.texCoordMode = 0;
    Progress(11015);
    // Only positive images pass their name on, so for 0 or a private image the slot keeps its
    // earlier file name. A name that would not fit with its terminator is skipped, not cut short.
    if (image > 0) {
        const char* name = Module().images.GetImageName ? Module().images.GetImageName(image) : nullptr;
        if (name && std::strlen(name) < size_t(NameSize)) CopyName(s.fileName, name);
    }
    m->materialOn = 0;
    Progress(11016);
}

void SetMeshTexture(MeshRecord* m, int32_t slot, int32_t image) {
    if (!m) return;
    // Only -1 clears the effect and alpha factor first; an explicit slot number changes that stage
    // and leaves them alone.
    if (slot == -1) {
        ResetMeshTextureSlots(m);
        slot = 0;
    }
    SetMeshStageImage(m, slot, image);
}

void SetMeshStageImageOp(MeshRecord* m, int32_t slot, uint32_t colourOp, uint32_t texCoordMode,
                         int32_t image) {
    // -1 is not accepted as slot 0 here: EnsureMeshTextureSlots rejects it and the call does
    // nothing.
    if (!m || !EnsureMeshTextureSlots(m, slot)) return;
    TextureSlot& s = m->textures[slot];
    ReleaseOwned(s);
    s.stage = uint32_t(slot);
    s.imageNumber = image;
    s.texture = ImageTexture(image);
    s.colourOp = colourOp;
    s.colourArg1 = ArgTexture;
    // Combining with the previous stage's result lets this texture layer over the lower ones,
    // where SetMeshStageImage uses the diffuse colour.
    s.colourArg2 = ArgCurrent;
    s.texCoordMode = texCoordMode;
}

// Takes over the caller's reference whether or not it succeeds, so the caller must not release the
// texture afterwards.
void SetMeshStageTexture(MeshRecord* m, int32_t slot, gfx::BaseTexture* texture) {
    if (!m || !EnsureMeshTextureSlots(m, slot)) {
        // The reference handed over is not kept anywhere: give it back.
        ReleaseSlotTexture(texture);
        return;
    }
    TextureSlot& s = m->textures[slot];
    // Releasing first is fine even if the same texture is set again, because the reference handed
    // over keeps it alive.
    ReleaseOwned(s);
    s.stage = uint32_t(slot);
    // A slot has one source at a time: with the image number at 0, deleting the mesh's private
    // images passes this slot by.
    s.imageNumber = 0;
    s.texture = nullptr;
    s.ownedTexture = texture;
    s.colourOp = OpModulate;
    s.colourArg1 = ArgTexture;
    s.colourArg2 = ArgCurrent;
    s.texCoordMode = 2;
}

void SetMeshColour(MeshRecord* m, uint32_t argb) {
    if (!m) return;
    ResetMeshTextureSlots(m);
    // The reset may have failed to allocate a slot, in which case the colour is still set through
    // the material below.
    if (m->textures && m->textureCount > 0) {
        TextureSlot& s = m->textures[0];
        s.imageNumber = 0;
        s.texture = nullptr;
        s.colourArg1 = s.colourArg2 = 0;
        s.texCoordMode = 0;
        s.colourOp = OpSelectArg1;
    }
    m->materialOn = 1;
    InitDefaultMaterial(&m->material);
    float c[4];
    ColourToFloat4(argb, c);
    m->material.diffuse = {c[0], c[1], c[2], c[3]};
}

// ---- Textures by name -----------------------------------------------------------------------------

int32_t LoadTextureByName(const char* name, const char* folder, int32_t reduction) {
    // Up to four candidates are tried and the first hit wins. For "art/wood.bmp" and folder
    // "media/" they are "media/wood.bmp", "media/wood.dds", "art/wood.bmp" and "wood.bmp". No
    // separator is inserted, so the folder must bring its own. The result is 0 when all of them
    // fail.
    if (!name || !*name) return 0;
    if (!folder) folder = "";
    // The bare name follows the last separator ('\', '/' or a control character).
    const char* bare = name;
    for (const char* c = name; *c; ++c)
        if (*c == '\\' || *c == '/' || static_cast<unsigned char>(*c) < 32) bare = c + 1;
    auto cut = [](std::string s) {
        if (s.size() > PathLimit) s.resize(PathLimit);
        return s;
    };
    const std::string bareName = bare;
    int32_t image = FindOrLoad(cut(folder + bareName), reduction);
    if (image) return image;
    // The last four characters are taken as a dot and a three-letter extension; a name of four or
    // fewer would leave no stem to put ".dds" behind.
    if (bareName.size() > 4) {
        image = FindOrLoad(cut(folder + bareName.substr(0, bareName.size() - 4) + ".dds"), reduction);
        if (image) return image;
    }
    image = FindOrLoad(name, reduction);
    if (image) return image;
    return FindOrLoad(bareName, reduction);
}

int32_t LoadTextureByNameFull(const char* name, const char* folder) {
    return LoadTextureByName(name, folder, 0);
}

// A multi-material mesh loads one texture for each subset and returns early; any other mesh loads
// by the file names in its slots. The prefix affects only the slots, and `mode` decides how much
// of the blending and material is changed.
void LoadMeshTextures(MeshRecord* m, const char* folder, int32_t mode, int32_t reduction,
                      const char* prefix) {
    if (!m) return;
    if (m->multiMaterialOn == 1) {
        bool first = true;
        for (uint32_t i = 0; m->multiMaterials && i < m->multiMaterialCount; ++i) {
            MultiMaterialRecord& r = m->multiMaterials[i];
            char name[NameSize];
            // The name is copied and terminated by force, since a record may fill all its bytes
            // without a zero.
            std::memcpy(name, r.name, NameSize);
            name[NameSize - 1] = 0;
            const int32_t image = LoadTextureByName(name, folder, reduction);
            if (image) {
                if (mode == 0) r.material.diffuse = {1, 1, 1, 1};
                r.texture = ImageTexture(image);
            } else {
                r.texture = nullptr;
            }
            // This follows the whitening above, so in mode 0 a subset with a texture gets white
            // ambient as well. It also applies to subsets whose texture was not found.
            if (mode != 2 && mode != 3 && mode != 5) r.material.ambient = r.material.diffuse;
            // Subsets keep only a texture pointer, so the first image found is recorded by number
            // in a single slot, where DeleteMeshTextureImages looks for it. If the allocation
            // fails, the next subset with an image tries again.
            if (image && first && ReplaceSlots(m, 1)) {
                first = false;
                TextureSlot& s = m->textures[0];
                s.imageNumber = image;
                s.texture = nullptr;
                s.colourOp = OpModulate;
                s.colourArg1 = ArgTexture;
            }
        }
        if (mode == 5) m->materialOn = 1;
        return;
    }
    const size_t prefixLength = prefix ? std::strlen(prefix) : 0;
    for (uint32_t i = 0; m->textures && i < m->textureCount; ++i) {
        TextureSlot& s = m->textures[i];
        char name[NameSize];
        std::memcpy(name, s.fileName, NameSize);
        name[NameSize - 1] = 0;
        // Names starting with the prefix, in either case, load with reduction 0: "HUD_map.png"
        // matches "hud_". The length test is needed because comparing zero characters reports a
        // match, which would exempt every name.
        const bool full = prefixLength && strncasecmp(name, prefix, prefixLength) == 0;
        const int32_t image = LoadTextureByName(name, folder, full ? 0 : reduction);
        if (image) {
            s.imageNumber = image;
            s.texture = ImageTexture(image);
            // Mode 2 changes only the image, mode 3 also the first argument, and mode 4 sets the
            // blending of the first slot alone. The others modulate every slot found and whiten
            // the diffuse colour so that it does not tint the texture.
            switch (mode) {
                case 4:
                    if (i == 0) {
                        s.colourOp = OpModulate;
                        s.colourArg1 = ArgTexture;
                        s.colourArg2 = ArgDiffuse;
                    }
                    break;
                case 2:
                    break;
                case 3:
                    s.colourArg1 = ArgTexture;
                    break;
                default:
                    s.colourOp = OpModulate;
                    s.colourArg1 = ArgTexture;
                    m->material.diffuse = {1, 1, 1, 1};
                    break;
            }
        } else {
            // Only the binding is cleared; the file name stays, so a later call can search for it
            // again.
            s.imageNumber = 0;
            s.texture = nullptr;
        }
        if (mode != 2 && mode != 3 && mode != 4) m->material.ambient = m->material.diffuse;
    }
}

void CopyMeshTextures(MeshRecord* d, const MeshRecord* s) {
    // A destination without slots is left without them. One with too few gets a new array, as its
    // contents are overwritten anyway; one with more keeps its extra slots unchanged.
    if (!d || !s || d == s || !d->textures || !s->textures) return;
    if (d->textureCount < s->textureCount && !ReplaceSlots(d, s->textureCount)) return;
    for (uint32_t i = 0; i < s->textureCount; ++i) d->textures[i].CopyFrom(s->textures[i]);
}

// Borrowed pointers would dangle once the texture is gone. Owned textures are not compared, since
// the slot's own reference keeps those alive.
void ClearMeshTextureReference(MeshRecord* m, const gfx::BaseTexture* texture) {
    if (!m) return;
    for (uint32_t i = 0; m->textures && i < m->textureCount; ++i)
        if (m->textures[i].texture == texture) m->textures[i].texture = nullptr;
    // Subsets hold their textures without a reference as well.
    for (uint32_t i = 0; m->multiMaterials && i < m->multiMaterialCount; ++i)
        if (m->multiMaterials[i].texture == texture) m->multiMaterials[i].texture = nullptr;
}

void DeleteMeshTextureImages(MeshRecord* m) {
    if (!m || !m->textures) return;
    // For subsets only the first slot carries an image number, as LoadMeshTextures leaves it.
    if (m->multiMaterialOn == 1) {
        if (m->textureCount > 0) DeletePrivateImage(m, m->textures[0].imageNumber);
        return;
    }
    for (uint32_t i = 0; i < m->textureCount; ++i) DeletePrivateImage(m, m->textures[i].imageNumber);
}

// ---- The effect -----------------------------------------------------------------------------------

void RemoveMeshEffect(MeshRecord* m) {
    if (!m || (!m->hasEffect && !m->effect)) return;
    // With fvf at 0 and a saved format present, the vertices are converted back to that format,
    // and the base vertices are freed only if the conversion succeeds.
    if (m->fvf == 0 && m->savedFvf != 0 && ConvertMeshFVF(m, m->savedFvf)) FreeArray(m->baseVertices);
    // A shared effect is not this mesh's to delete: only the pointer is dropped, so other holders
    // keep a valid one.
    if (m->effectShared) {
        m->effect = nullptr;
    } else {
        delete m->effect;
        m->effect = nullptr;
        if (m->vertexShader) m->vertexShader->Release();
        if (m->declarationObject) m->declarationObject->Release();
        m->vertexShader = nullptr;
        m->declarationObject = nullptr;
        m->hasEffect = 0;
        m->usesPixelShader = 0;
    }
    m->effectShared = 0;
    std::memset(m->effectFile, 0, sizeof m->effectFile);
}

}  // namespace korvo::objects
