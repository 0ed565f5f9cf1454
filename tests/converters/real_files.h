// The real model files the converter tiers and the benchmark read: assimp's public test models
// (Debian assimp-testmodels, BSD licensed) where the package puts them, and the OpenArena player
// and map models (Debian openarena-data, GPL) unpacked from their .pk3 archives into a scratch
// folder. Nothing of them is copied into the repository. Header-only, without the test framework.
#pragma once

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "level/zip.h"
#include "platform/os/files.h"
#include "platform/os/os.h"

namespace korvo::test {

// The folder of assimp's test models (KORVO_ASSIMP_MODELS overrides it), or empty when absent.
inline std::string AssimpModelsFolder() {
    const char* env = std::getenv("KORVO_ASSIMP_MODELS");
    const std::string folder = env && *env ? env : "/usr/share/assimp/models";
    return os::PathExists(folder) ? folder : std::string();
}
// OpenArena's base folder of .pk3 archives (KORVO_OPENARENA overrides it), or empty when absent.
inline std::string OpenArenaFolder() {
    const char* env = std::getenv("KORVO_OPENARENA");
    const std::string folder = env && *env ? env : "/usr/share/games/openarena/baseoa";
    return os::FileExists(folder + "/pak0.pk3") ? folder : std::string();
}

// Unpacks the members of an archive that `want` picks into `target` (their names as folders).
// Returns the member names written.
inline std::vector<std::string> UnpackMembers(const std::string& archive, const std::string& target,
                                              const std::function<bool(const std::string&)>& want) {
    std::vector<std::string> written;
    auto bytes = os::ReadWholeFile(archive);
    if (!bytes) return written;
    std::vector<level::ZipMemberRecord> members;
    if (!level::ReadZipDirectory(*bytes, &members)) return written;
    for (const level::ZipMemberRecord& m : members) {
        if (m.name.empty() || m.name.back() == '/' || !want(m.name)) continue;
        level::MemberBytes data;
        if (!level::ReadZipMemberData(*bytes, m, &data) || data.empty()) continue;
        const std::string path = target + "/" + m.name;
        os::MakeFolders(path.substr(0, path.rfind('/')));
        if (os::WriteWholeFile(path, data.data(), data.size() - 1)) written.push_back(m.name);
    }
    return written;
}

}  // namespace korvo::test
