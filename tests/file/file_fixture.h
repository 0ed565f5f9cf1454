// The file tests' fixture: a scratch folder as drive root and working folder, a core record with
// the block allocator and a console recorder, the memblock module and the file module started as
// the core starts them, and small helpers for files and returned strings.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/checklist.h"
#include "core/core_data.h"
#include "core/errors.h"
#include "file/file.h"
#include "memblock/memblock.h"
#include "platform/os/os.h"
#include "support/support.h"

namespace korvo::file::test {

using Bytes = std::vector<uint8_t>;

inline std::vector<std::string>& Console() {
    static std::vector<std::string> lines;
    return lines;
}

inline Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Little-endian 32-bit field.
inline void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

class FileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetCoreData();
        RegisterErrorRecord(CoreErrorRecord());
        RecordRuntimeError(0);
        ASSERT_TRUE(working.Enter(root.path()));
        core = GetCoreData();
        core->allocateBlock = AllocateBlock;
        core->printText = [](const char* text, int) { Console().push_back(text); };
        Console().clear();
        memblock::Constructor(nullptr);
        memblock::SetErrorHandler(CoreErrorRecord());
        memblock::PassCoreData(core);
        Constructor(nullptr);
        SetErrorHandler(CoreErrorRecord());
        PassCoreData(core);
    }
    void TearDown() override {
        Destructor();
        memblock::Destructor();
        FreeChecklist();
        working.Leave();
        ResetCoreData();
    }

    static int32_t Error() {
        const int32_t e = LastRuntimeError();
        RecordRuntimeError(0);
        return e;
    }
    // The text of a returned string, which is freed.
    static std::string Take(char* s) {
        std::string out = s ? s : "<null>";
        if (s) AllocateBlock(reinterpret_cast<void**>(&s), 0);
        return out;
    }
    void Write(const std::string& name, const Bytes& bytes) const {
        const std::string path = root.File(name);
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    void Write(const std::string& name, const std::string& text) const { Write(name, B(text)); }
    Bytes Read(const std::string& name) const {
        auto data = os::ReadWholeFile(root.File(name));
        return data ? *data : Bytes{0xEE, 0xEE, 0xEE};
    }
    bool Exists(const std::string& name) const {
        struct stat st;
        return lstat(root.File(name).c_str(), &st) == 0;
    }
    void Folder(const std::string& name) const { ASSERT_EQ(mkdir(root.File(name).c_str(), 0755), 0) << name; }

    korvo::test::ScratchFolder root;
    korvo::test::WorkingFolder working;
    CoreData* core = nullptr;
};

}  // namespace korvo::file::test
