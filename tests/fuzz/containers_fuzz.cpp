// Fuzz entry for the file module's containers and typed reads: the first byte picks what reads
// the rest (Dirblock, Fileblock, sized memblock and whole-file memblock, text lines and typed
// values), which is put in a file and read through slot 1. Checks that nothing is ever written
// outside the target folder (a sibling folder and a link planted in the target stay as they were),
// that the work folder gains nothing else, and that no memblock is larger than the file.
// The seed corpus, tests/fuzz/corpus/fuzz_containers/, comes from tests/fuzz/seed_writer.cpp.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/core_data.h"
#include "core/errors.h"
#include "file/file.h"
#include "memblock/memblock.h"
#include "platform/os/files.h"
#include "platform/os/os.h"

#ifdef KORVO_FUZZ_STUBS
// The libFuzzer build compiles the file and memblock modules alone: the conversions they bind
// from the graphics and sound modules are never reached by these inputs.
#include "bitmap/bitmap.h"
#include "image/image.h"
#include "sound/sound.h"
namespace korvo {
namespace bitmap {
void GetBitmapData(int, int32_t*, int32_t*, int32_t*, uint8_t**, uint32_t*, int) {}
bool SetBitmapData(int, int, int, int, const uint8_t*, uint32_t) { return false; }
}  // namespace bitmap
namespace image {
void GetImageData(int, int*, int*, int*, uint8_t**, int*, int) {}
bool SetImageData(int, int, int, int, const uint8_t*, int) { return false; }
}  // namespace image
namespace sound {
void GetSoundData(int, int*, int*, int*, uint8_t**, uint32_t*, int, WaveFormatEx*) {}
bool SetSoundData(int, int, int, int, const void*, uint32_t, WaveFormatEx) { return false; }
}  // namespace sound
namespace gfx {
uint32_t FvfVertexSize(uint32_t) { return 0; }
}  // namespace gfx
}  // namespace korvo
#endif

namespace {

using namespace korvo;
using Bytes = std::vector<uint8_t>;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

std::string work;

void Setup() {
    if (!work.empty()) return;
    work = os::PrivateTempFolder() + "/containers";
    mkdir(work.c_str(), 0700);
    Check(chdir(work.c_str()) == 0);
    os::SetDriveRoot(work);
    ResetCoreData();
    RegisterErrorRecord(CoreErrorRecord());
    GetCoreData()->allocateBlock = AllocateBlock;
    memblock::Constructor(nullptr);
    memblock::PassCoreData(GetCoreData());
    file::Constructor(nullptr);
    file::SetErrorHandler(CoreErrorRecord());
    file::PassCoreData(GetCoreData());
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> out;
    if (auto entries = os::ListFolder(folder))
        for (const os::FolderEntry& e : *entries)
            if (e.name != "." && e.name != "..") out.push_back(e.name);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Setup();
    os::RemoveTree(work + "/target");
    os::RemoveTree(work + "/sibling");
    Check(mkdir((work + "/target").c_str(), 0755) == 0);
    Check(mkdir((work + "/sibling").c_str(), 0755) == 0);
    Check(os::WriteWholeFile(work + "/sibling/keep", "keep", 4));
    Check(symlink((work + "/sibling").c_str(), (work + "/target/link").c_str()) == 0);
    Check(os::WriteWholeFile(work + "/input.bin", data + 1, size - 1));

    file::OpenToRead(1, "input.bin");
    Check(file::FileIsOpen(1) == 1);
    switch (data[0] % 4) {
        case 0:
            for (int i = 0; i < 3 && !file::FileAtEnd(1); ++i) file::ReadDirblock(1, "target");
            break;
        case 1:
            for (int i = 0; i < 3 && !file::FileAtEnd(1); ++i) file::ReadFileblock(1, "target\\sub\\f.bin");
            break;
        case 2:
            file::ReadFileMemblock(1, 5);
            Check(memblock::QueryMemblockSize(5) <= int(size));
            file::MakeMemblockFromFile(6, 1);
            Check(memblock::QueryMemblockSize(6) <= int(size));
            memblock::FreeMemblock(5);
            memblock::FreeMemblock(6);
            break;
        default:
            for (size_t i = 0; i <= size && !file::FileAtEnd(1); ++i) {
                char* line = file::ReadFileString(1);
                Check(line && std::strlen(line) < size);
                AllocateBlock(reinterpret_cast<void**>(&line), 0);
                file::ReadFileLong(1);
                file::SkipFileBytes(1, int(i % 3));
            }
            break;
    }
    file::CloseFile(1);

    auto keep = os::ReadWholeFile(work + "/sibling/keep");
    Check(keep && keep->size() == 4 && std::memcmp(keep->data(), "keep", 4) == 0);
    Check(Names(work + "/sibling") == std::vector<std::string>{"keep"});
    Check((Names(work) == std::vector<std::string>{"input.bin", "sibling", "target"}));
    struct stat st {};
    Check(lstat((work + "/target/link").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    RecordRuntimeError(0);
    return 0;
}
