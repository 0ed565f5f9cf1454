// The universe and light-map command bodies: object numbers checked where the commands check
// them, arguments passed on to the one universe (nothing happens without one) or to the one
// light-mapper; and the universe's place in the object library's life and frame.
#include "core/errors.h"
#include "objects/collision/collision_internal.h"
#include "objects/drawing/draw_internal.h"
#include "objects/objects.h"
#include "world/lightmap_internal.h"
#include "world/universe.h"
#include "world/universe_internal.h"

namespace korvo::world {

namespace {

// Command bodies that work on whatever CurrentUniverse() returns at the moment of the call, so
// they keep no universe pointer between calls. InstallUniverse hands them to the object library
// through three tables: lifecycle hooks, draw hooks and the command services. CurrentArea,
// VisibleAreas and AreaCount live outside the universe object, so the paths that replace or drop a
// universe also reset them. The light-map commands go to LightMapper(), which needs no current
// universe except as an argument to AddUniverse.
constexpr int32_t ErrBadValue = 7031;

// CurrentArea is one more than an index into the universe's areas, so 0 means no area. A number
// left from an old universe would point at an unrelated area of the next one.
void ResetAreaStatistics() {
    CurrentArea = 0;
    VisibleAreas = 0;
    AreaCount = 0;
}

// The universe becomes current only after its root cell has been created and the area numbers
// cleared. Unlike MakeUniverse, this path does no grid check and leaves the static collision boxes
// alone.
void MakeDefault() {
    auto u = std::make_unique<CUniverse>();
    u->CreateRootCell(DefaultRootHalf, DefaultRootHalf, DefaultRootHalf);
    ResetAreaStatistics();
    SetCurrentUniverse(std::move(u));
}

}  // namespace

void InstallUniverse() {
    objects::UniverseLifecycle& life = objects::UniverseHooks();
    life.MakeDefaultUniverse = MakeDefault;
    // This hook is not the DeleteUniverse command: it leaves the static collision boxes in place.
    life.DeleteUniverse = [] {
        SetCurrentUniverse(nullptr);
        ResetAreaStatistics();
    };
    // The universe keeps raw pointers to attached objects and reads them in every pass, so a
    // deleted object must leave its list. DetachObject also writes to the record, so the hook has
    // to run while the record is still valid.
    life.ObjectDeleted = [](ObjectRecord* o) {
        if (CUniverse* u = CurrentUniverse()) u->DetachObject(o);
    };
    objects::DrawServices& draw = objects::DrawHooks();
    draw.UpdateUniverseVisibility = [] {
        if (CUniverse* u = CurrentUniverse()) u->UpdateVisibility();
    };
    draw.DrawUniverseShadows = [] {
        if (CUniverse* u = CurrentUniverse()) u->DrawShadows();
    };
    // The object library's command table reaches these bodies.
    objects::UniverseCommandServices c;
    c.MakeUniverse = MakeUniverse;
    c.DeleteUniverse = DeleteUniverse;
    c.LoadUniverse = LoadUniverse;
    c.SaveUniverse = SaveUniverse;
    // The lambda drops the 1 or 0 that AddObjectToUniverse returns, so a caller through the table
    // does not learn whether the object was added.
    c.AddObjectToUniverse = [](int o, int type, int value, int occluder, int sampling) {
        AddObjectToUniverse(o, type, value, occluder, sampling);
    };
    c.AddLimbToUniverse = [](int o, int limb, int type, int value, int occluder, int sampling) {
        AddLimbToUniverse(o, limb, type, value, occluder, sampling);
    };
    c.BuildUniverse = BuildUniverse;
    c.AttachObjectToUniverse = AttachObjectToUniverse;
    c.DetachObjectFromUniverse = DetachObjectFromUniverse;
    c.EnableUniverseDebugView = EnableUniverseDebugView;
    c.DisableUniverseDebugView = DisableUniverseDebugView;
    c.SetUniverseFlagOn = SetUniverseFlagOn;
    c.SetUniverseFlagOff = SetUniverseFlagOff;
    c.SetUniverseOption = SetUniverseOption;
    c.SetUniverseDecalImage = SetUniverseDecalImage;
    c.AddUniverseDecal = AddUniverseDecal;
    c.SetUniverseLightShadow = SetUniverseLightShadow;
    c.UniverseRayCast = UniverseRayCast;
    c.UniverseSweepEllipsoid = UniverseSweepEllipsoid;
    // The list crosses the table as void* and is cast back unchecked, so it must point to a
    // std::vector of MeshRecord pointers. Null is stopped here because CollectUniverseMeshes
    // passes its argument straight on.
    c.CollectUniverseMeshes = [](void* list) {
        if (list) CollectUniverseMeshes(static_cast<std::vector<objects::MeshRecord*>*>(list));
    };
    c.UniverseStatistic = UniverseStatistic;
    c.AddLightMapObject = AddLightMapObject;
    c.AddLightMapLimb = AddLightMapLimb;
    c.AddLightMapUniverse = AddLightMapUniverse;
    c.AddLightMapLight = AddLightMapLight;
    c.ClearLightMapper = ClearLightMapper;
    c.BuildLightMaps = [](int size, int quality, const char* folder) {
        BuildLightMaps(size, quality, folder);
    };
    objects::BindUniverseCommands(c);
}

// ---- Universe -----------------------------------------------------------------------------------------

void MakeUniverse(float x, float y, float z) {
    // Sizes whose grid cannot be had are refused before anything is deleted.
    if (!GridFits(x, y, z)) {
        RecordRuntimeError(ErrBadValue);
        return;
    }
    // Calls the full command rather than only dropping the universe, so the static collision boxes
    // go as well.
    DeleteUniverse();
    if (CurrentUniverse()) return;
    auto u = std::make_unique<CUniverse>();
    ResetAreaStatistics();
    u->CreateRootCell(x, y, z);
    SetCurrentUniverse(std::move(u));
}

// Works with or without a current universe. The collision boxes are held by the object library, so
// dropping the universe does not remove them and they need their own call.
void DeleteUniverse() {
    SetCurrentUniverse(nullptr);
    ResetAreaStatistics();
    objects::DeleteStaticCollisionBoxes();
}

void LoadUniverse(const char* file, int reduction) {
    SetCurrentUniverse(nullptr);
    objects::DeleteStaticCollisionBoxes();
    ResetAreaStatistics();
    // The new universe is current before its file is read. If Load gives up early, this empty
    // universe stays current and the previous one is already gone.
    SetCurrentUniverse(std::make_unique<CUniverse>());
    CurrentUniverse()->Load(file, reduction);
}

void SaveUniverse(const char* file) {
    if (CUniverse* u = CurrentUniverse()) u->Save(file);
}

int AddObjectToUniverse(int object, int type, int value, int occluder, int sampling) {
    CUniverse* u = CurrentUniverse();
    // The && binds tighter than the ?:, so a missing universe and a refusal by AddObject both come
    // out as 0. The object number is passed on as given.
    return u && u->AddObject(object, type, value, occluder, sampling) ? 1 : 0;
}

int AddLimbToUniverse(int object, int limb, int type, int value, int occluder, int sampling) {
    CUniverse* u = CurrentUniverse();
    return u && u->AddLimb(object, limb, type, value, occluder, sampling) ? 1 : 0;
}

void BuildUniverse() {
    if (CUniverse* u = CurrentUniverse()) u->Build();
}

// The result tells only whether the object number passed the check: a valid number gives 1 even
// when no universe is current. The check must come before the number is used to index ObjectTable.
int AttachObjectToUniverse(int object) {
    if (!objects::CheckObjectOrInstance(object)) return 0;
    if (CUniverse* u = CurrentUniverse()) u->AttachObject(objects::ObjectTable[object]);
    return 1;
}

int DetachObjectFromUniverse(int object) {
    if (!objects::CheckObjectOrInstance(object)) return 0;
    if (CUniverse* u = CurrentUniverse()) u->DetachObject(objects::ObjectTable[object]);
    return 1;
}

void EnableUniverseDebugView() {
    if (CUniverse* u = CurrentUniverse()) u->EnableDebugView();
}
void DisableUniverseDebugView() {
    if (CUniverse* u = CurrentUniverse()) u->DisableDebugView();
}
void SetUniverseFlagOn() {
    if (CUniverse* u = CurrentUniverse()) u->RaiseSpareFlag();
}
void SetUniverseFlagOff() {
    if (CUniverse* u = CurrentUniverse()) u->ClearSpareFlag();
}
void SetUniverseOption(int value) { (void)value; }

void SetUniverseDecalImage(int image, int across, int down) {
    // An atlas needs at least one frame each way (the frame size divides by them).
    if (across < 1 || down < 1) {
        RecordRuntimeError(ErrBadValue);
        return;
    }
    if (CUniverse* u = CurrentUniverse()) u->SetDecalImage(image, across, down);
}

void AddUniverseDecal(float size, int frame) {
    if (CUniverse* u = CurrentUniverse()) u->AddDecal(size, frame);
}

void SetUniverseLightShadow(int light, float x, float y, float z, float range) {
    if (CUniverse* u = CurrentUniverse()) u->SetLightShadow(light, x, y, z, range, 1);
}

int UniverseRayCast(float x1, float y1, float z1, float x2, float y2, float z2) {
    CUniverse* u = CurrentUniverse();
    // The number from RayCast is returned unchanged, while UniverseSweepEllipsoid reduces its
    // result to 1 or 0.
    return u ? u->RayCast(x1, y1, z1, x2, y2, z2) : 0;
}

int UniverseSweepEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, float factor) {
    CUniverse* u = CurrentUniverse();
    return u && u->SweepEllipsoid(x1, y1, z1, x2, y2, z2, factor) ? 1 : 0;
}

void CollectUniverseMeshes(std::vector<objects::MeshRecord*>* list) {
    if (CUniverse* u = CurrentUniverse()) u->CollectMeshes(list);
}

// Types 3 and 4 read the global area numbers and so answer without a universe; the other known
// types give 0 then. Unknown types also give 0.
int UniverseStatistic(int type) {
    CUniverse* u = CurrentUniverse();
    switch (type) {
        case 3:
            return CurrentArea;
        case 4:
            return AreaCount;
        case 6:
            return u ? u->statPrimitives : 0;
        case 7:
            return u ? u->statDrawCalls : 0;
        case 8: {
            // Reading this counter clears it: after 12 tested triangles the first call returns 12
            // and a second call straight after returns 0. Type 9 works the same way for sweeps.
            if (!u) return 0;
            const int v = u->statTrianglesTested;
            u->statTrianglesTested = 0;
            return v;
        }
        case 9: {
            if (!u) return 0;
            const int v = u->statSweeps;
            u->statSweeps = 0;
            return v;
        }
        default:
            return 0;
    }
}

// ---- Light-mapper -------------------------------------------------------------------------------------

void AddLightMapObject(int object) { LightMapper().AddObject(object); }
void AddLightMapLimb(int object, int limb) { LightMapper().AddLimb(object, limb); }
// The mapper receives null when no universe is current.
void AddLightMapUniverse() { LightMapper().AddUniverse(CurrentUniverse()); }
void AddLightMapLight(float x, float y, float z, float range, float red, float green, float blue,
                      float brightness, int flag) {
    // Only the low byte of flag counts and it must be exactly 1: 0x101 turns the option on, while
    // 2 and 0x100 leave it off.
    LightMapper().AddLight(x, y, z, range, red, green, blue, brightness, (flag & 0xFF) == 1);
}
void ClearLightMapper() { LightMapper().Clear(); }
int BuildLightMaps(int size, int quality, const char* folder) {
    return LightMapper().Build(size, quality, folder);
}

}  // namespace korvo::world
