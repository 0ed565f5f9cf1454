// The vector module's store, entry points, make and delete commands, the common check order and
// the by-value services other modules bind.
#include <iterator>
#include <new>
#include <string>

#include "core/errors.h"
#include "core/link_table.h"
#include "vectors/vectors.h"
#include "vectors/vectors_internal.h"

namespace korvo::vectors {

// Keeps one table of numbered vector and matrix entries for the whole program and turns the
// numbers that commands receive into pointers to floats. Resolve is the gate: it takes each number
// with its expected kind and role, then either fills the pointers in argument order or reports and
// returns false. Making and deleting go straight to the store, while the by-value getters pass
// through Resolve and hand out copies. PassCoreData switches on the error codes for missing
// entries and failed makes, so before it runs those show only a message box. A pointer from
// Resolve is good only until its entry is made again or deleted.
VectorModule& Module() {
    static VectorModule module;
    return module;
}

// Erasing first makes the lookup below build a new entry, so no data or kind survives from an old
// entry under the same number.
VectorEntry* VectorStore::Make(int32_t number, VectorKind kind) {
    entries.erase(number);
    try {
        VectorEntry& e = entries[number];
        e.kind = kind;
        return &e;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Works in two passes, so a wrong kind in any argument wins over a missing entry before it. If the
// result of AddVector2 is missing and vector b is a matrix, ErrVector is recorded and no box
// appears. The caller's out array needs a slot for each argument, and after false its contents
// must not be used.
bool Resolve(const char* command, CommandFamily family, std::initializer_list<EntryArg> args, float** out) {
    VectorModule& m = Module();
    VectorEntry* found[8];
    if (args.size() > std::size(found)) return false;  // no command takes more than five
    size_t i = 0;
    for (const EntryArg& a : args) {
        found[i] = m.store.Find(a.number);
        // A missing entry passes this loop as null and waits for the second pass.
        if (found[i] && found[i]->kind != a.kind) {
            RecordRuntimeError(ErrVector);
            return false;
        }
        ++i;
    }
    i = 0;
    for (const EntryArg& a : args) {
        if (!found[i]) {
            // ErrMatrix needs both a matrix command and a matrix argument. A transform of a vector
            // by a missing matrix records ErrVector, because it comes from the vector family.
            if (m.errorsEnabled)
                RecordRuntimeError(family == CommandFamily::Matrix && a.kind == KindMatrix ? ErrMatrix
                                                                                           : ErrVector);
            // Gives, for example, "AddVector2 - vector a does not exist". Only the first missing
            // argument is named.
            std::string text = std::string(command) + " - " + a.role + " does not exist";
            ShowRuntimeErrorMessage(text.c_str());
            return false;
        }
        out[i] = found[i]->data;
        ++i;
    }
    return true;
}

// ---- Entry points --------------------------------------------------------------------------

void Constructor(void*) {
    VectorModule& m = Module();
    // The getter is kept beside the device so that RefreshD3D and ProjectVector3 can ask for the
    // device again later.
    m.deviceGetter = Links().display.GetDirect3DDevice;
    m.device = m.deviceGetter ? m.deviceGetter() : nullptr;
}

void Destructor() {}

void SetErrorHandler(int32_t* record) {
    if (record && GetErrorRecord() != record) RegisterErrorRecord(record);
}

void PassCoreData(CoreData* core) {
    VectorModule& m = Module();
    m.core = core;
    m.errorsEnabled = true;
    // The camera service is copied only here, so one registered later stays unused until the next
    // call.
    m.getCameraMatrices = m.registeredCameraMatrices;
}

void RefreshD3D(int mode) {
    if (mode != 1) return;
    VectorModule& m = Module();
    m.device = m.deviceGetter ? m.deviceGetter() : nullptr;
    // Passing the kept record again also picks up a camera service registered since the last time.
    PassCoreData(m.core);
}

void FillLinks(ModuleLinkTable& table) {
    BasicLinks& l = table.vectors;
    l.Constructor = Constructor;
    l.Destructor = Destructor;
    l.SetErrorHandler = SetErrorHandler;
    l.PassCoreData = PassCoreData;
    table.display.RefreshD3D[DisplayLinks::RefreshVectors] = RefreshD3D;
}

void RegisterCameraMatricesService(CameraMatricesService service) {
    Module().registeredCameraMatrices = service;
}

// ---- Making and deleting -------------------------------------------------------------------

namespace {

int MakeEntry(int number, VectorKind kind) {
    VectorModule& m = Module();
    if (m.store.Make(number, kind)) return 1;
    // The old entry stays removed.
    m.store.Remove(number);
    const bool matrix = kind == KindMatrix;
    if (m.errorsEnabled) RecordRuntimeError(matrix ? ErrMatrix : ErrVector);
    ShowRuntimeErrorMessage(matrix ? "Failed to create matrix" : "Failed to create vector");
    return 0;
}

int DeleteEntry(int number) {
    // The kind is not looked at, so DeleteVector2 also removes a matrix under that number.
    Module().store.Remove(number);
    return 1;
}

// The by-value services: the common checks with the one argument, zeros on failure.
template <typename T>
T GetEntry(const char* command, int number, VectorKind kind, const char* role) {
    float* p[1];
    // T and kind must agree, since Load reads as many floats as T holds. With the vector family
    // fixed here, GetMatrix reports a missing matrix as ErrVector.
    if (!Resolve(command, CommandFamily::Vector, {{number, kind, role}}, p)) return T{};
    return Load<T>(p[0]);
}

}  // namespace

int MakeVector2(int vector) { return MakeEntry(vector, KindVector2); }
int MakeVector3(int vector) { return MakeEntry(vector, KindVector3); }
int MakeVector4(int vector) { return MakeEntry(vector, KindVector4); }
int MakeMatrix(int matrix) { return MakeEntry(matrix, KindMatrix); }
int DeleteVector2(int vector) { return DeleteEntry(vector); }
int DeleteVector3(int vector) { return DeleteEntry(vector); }
int DeleteVector4(int vector) { return DeleteEntry(vector); }
int DeleteMatrix(int matrix) { return DeleteEntry(matrix); }

// ---- Services ------------------------------------------------------------------------------

int VectorExists(int number) { return Module().store.Find(number) ? 1 : 0; }

math::Vec2 GetVector2(int vector) {
    return GetEntry<math::Vec2>("GetVector2", vector, KindVector2, "vector");
}
math::Vec3 GetVector3(int vector) {
    return GetEntry<math::Vec3>("GetVector3", vector, KindVector3, "vector");
}
math::Vec4 GetVector4(int vector) {
    return GetEntry<math::Vec4>("GetVector4", vector, KindVector4, "vector");
}
math::Matrix GetMatrix(int matrix) {
    return GetEntry<math::Matrix>("GetMatrix", matrix, KindMatrix, "matrix");
}

}  // namespace korvo::vectors
