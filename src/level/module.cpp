// The level module's state and entry points, the camera and object functions it binds, the load
// command down to the publishing of a complete level, and the release of a level.
#include <bit>

#include "camera/camera.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "core/media_hooks.h"
#include "level/level.h"
#include "level/level_internal.h"
#include "objects/objects.h"

namespace korvo::level {

WorldModuleState& State() {
    static WorldModuleState state;
    return state;
}

gfx::Device* CurrentDevice() {
    WorldModuleState& s = State();
    if (auto get = Links().display.GetDirect3DDevice) s.device = get();
    return s.device;
}

void BindWorldServices() {
    WorldServices& w = State().services;
    w.PositionCamera = [](int c, float x, float y, float z) { camera::PositionCamera(c, x, y, z); };
    w.GetCameraPositionX = [](int c) { return camera::GetCameraPositionX(c); };
    w.GetCameraPositionY = [](int c) { return camera::GetCameraPositionY(c); };
    w.GetCameraPositionZ = [](int c) { return camera::GetCameraPositionZ(c); };
    w.PositionObject = objects::PositionObject;
    // The object readers hand out the float's bit pattern.
    w.ObjectPositionX = [](int o) { return std::bit_cast<float>(objects::ObjectPositionX(o)); };
    w.ObjectPositionY = [](int o) { return std::bit_cast<float>(objects::ObjectPositionY(o)); };
    w.ObjectPositionZ = [](int o) { return std::bit_cast<float>(objects::ObjectPositionZ(o)); };
}

// ---- Entry points ------------------------------------------------------------------------------

void Constructor(void*, void*, void*, void*) {
    WorldModuleState& s = State();
    BindWorldServices();
    CurrentDevice();
    for (WorldCollisionSlot& slot : s.slots) {
        slot.tolerance = 0.003f;
        slot.initialised = 0;
    }
}

void Destructor() { FreeWorldLevel(); }

void SetErrorHandler(int32_t* record) {
    if (record && GetErrorRecord() != record) RegisterErrorRecord(record);
}

void PassCoreData(CoreData* core) {
    WorldModuleState& s = State();
    s.core = core;
    BindWorldServices();
    if (!s.device) CurrentDevice();
    s.viewerCamera = 0;
}

void RefreshD3D(int mode) {
    if (mode == 0) {
        FreeWorldLevel();
    } else if (mode == 1) {
        Constructor();
        PassCoreData(State().core);
    }
}

void FillLinks(ModuleLinkTable& table) {
    WorldLinks& w = table.world;
    w.Constructor = Constructor;
    w.Destructor = Destructor;
    w.SetErrorHandler = SetErrorHandler;
    w.PassCoreData = PassCoreData;
    w.RenderWorld = RenderWorld;
    w.UpdateWorldSlots = UpdateWorldSlots;
    w.CollideWorldSlots = CollideWorldSlots;
}

// ---- Loading -----------------------------------------------------------------------------------

namespace {

bool EndsWithPk3(const std::string& path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return tail == ".pk3";
}

}  // namespace

bool LoadLevelFromArchive(const std::string& archive, const std::string& member, LevelData* next) {
    if (!EndsWithPk3(archive)) return false;
    MemberBytes data;
    if (!ReadZipMember(archive, member, &data)) return false;
    next->members.AddKeyed(member, archive);
    std::string name, folder;
    SplitFilePath(archive, &name, &folder);
    // An archive named at the drive root (\name.pk3) lies in the root, not in the working folder.
    if (folder.empty() && (archive[0] == '\\' || archive[0] == '/')) folder = archive.substr(0, 1);
    FileNameList found;
    FindFilesInTree("*.pk3", folder, &found);
    for (const FileNameEntry& e : found.entries) RegisterLevelArchive(e.path);
    for (const FileNameEntry& e : found.entries) LoadArchiveShaders(e.path, &next->scripts);
    // The member ends in an extra 0 byte that is not part of the file.
    return LoadIBSPLevel(std::span<const uint8_t>(data.data(), data.size() - 1), next);
}

bool LoadWorldLevel(const std::string& levelName, const std::string& memberName) {
    WorldModuleState& s = State();
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string archive = levelName, member = memberName;
        if (attempt == 1) {
            // The second attempt looks for the member under the level name's folder. A name
            // without a folder would only read the same archive and member again (its member
            // unpacked a second time), so it ends the load instead.
            size_t sep = levelName.find_last_of("\\/");
            if (sep == std::string::npos || sep < 1) break;
            archive.clear();
            member = levelName.substr(0, sep + 1) + memberName;
        }
        auto next = std::make_unique<LevelData>();
        ReloadAllShaders(&next->scripts);
        if (LoadLevelFromArchive(archive, member, next.get())) {
            // Published whole: the level before goes with its scripts, textures, patches and
            // draw buffers.
            s.draw.reset();
            s.level = std::move(next);
            s.worldType = 3;
            PrepareLevelDraw();
            return true;
        }
    }
    s.worldType = 0;
    return false;
}

void LoadWorld(const char* levelName, const char* memberName) {
    MediaFileAccess access(State().core, levelName ? levelName : "");
    bool ok = LoadWorldLevel(access.Name(), memberName ? memberName : "");
    access.Finish();
    if (!ok) RecordRuntimeError(ErrorLevelNotLoaded);
}

int GetWorldMissingTextures() {
    const WorldModuleState& s = State();
    return s.level ? int(s.level->textures.MissingCount()) : 0;
}

void FreeWorldLevel() {
    WorldModuleState& s = State();
    s.draw.reset();
    s.level.reset();
}

}  // namespace korvo::level
