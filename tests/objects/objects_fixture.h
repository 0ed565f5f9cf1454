// The 3-D object library brought up as the core brings it up (Constructor, SetErrorHandler,
// PassCoreData) on a fresh core record, with empty tables of size 0 and no graphics device unless
// a test links one. Header-only.
#pragma once

#include <gtest/gtest.h>

#include "core/core_data.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "objects/objects.h"
#include "objects/objects_internal.h"

namespace korvo::test {

class ObjectsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetCoreData();
        core = GetCoreData();
        core->allocateBlock = AllocateBlock;
        *CoreErrorRecord() = 0;
        RegisterErrorRecord(CoreErrorRecord());
        Links() = ModuleLinkTable{};
        objects::SetRetainedTableSize(0);
        objects::FillLinks(Links());
        StartLibrary();
    }
    void TearDown() override {
        objects::Destructor();
        objects::SetRetainedTableSize(0);
        objects::BindCameraServices({});
        Links() = ModuleLinkTable{};
    }
    void StartLibrary() {
        objects::Constructor(nullptr, nullptr, nullptr, nullptr);
        objects::SetErrorHandler(GetErrorRecord());
        objects::PassCoreData(core);
    }
    // The last recorded error, cleared.
    int32_t Error() {
        const int32_t e = LastRuntimeError();
        *GetErrorRecord() = 0;
        return e;
    }
    objects::ObjectRecord* Object(int n) {
        return n > 0 && n < objects::ObjectTableSize ? objects::ObjectTable[n] : nullptr;
    }
    CoreData* core = nullptr;
};

}  // namespace korvo::test
