// The particle store and entry points, the making and deleting of plain, snow and fire systems
// (sizes checked in 64 bits, every part built before the system is published), the settings
// commands, the vector exchange and the positioning operations over the shared placement record.
#include <algorithm>
#include <cstdint>
#include <new>

#include "camera/camera.h"
#include "core/errors.h"
#include "core/link_table.h"
#include "image/image.h"
#include "particles/particles.h"
#include "particles/particles_internal.h"
#include "vectors/vectors.h"

namespace korvo::particles {

// ---- Store and state -----------------------------------------------------------------------

ParticleRecord* CParticleManager::Add(int32_t number, std::unique_ptr<ParticleRecord> record) {
    // Clears the number first, because emplace keeps an existing entry and would drop the new
    // record, leaving r in the order list pointing at freed memory.
    Remove(number);
    // Taken before the move, which empties record; the object itself stays at the same address, so
    // r remains valid in the order list and for the caller.
    ParticleRecord* r = record.get();
    records.emplace(number, std::move(record));
    order.push_back(r);
    return r;
}

// Takes a system out of both containers; a number that is not stored is ignored. The map owns the
// record, while the order list holds bare pointers to it.
void CParticleManager::Remove(int32_t number) {
    auto it = records.find(number);
    if (it == records.end()) return;
    // The pointer must leave the order list while the map entry still exists, since erasing the
    // entry destroys the record.
    std::erase(order, it->second.get());
    records.erase(it);
}

void CParticleManager::Clear() {
    order.clear();
    records.clear();
}

// The one shared state of the module, built on the first call, so it is ready however early
// another part asks for it.
ParticleModule& Module() {
    static ParticleModule module;
    return module;
}

PositionRecord* FindSystem(int32_t number) { return Module().store.Find(number); }

// Looks up through owner, the same object the entity operations use. The cast relies on owner
// handing back only records from the store, whose Add accepts nothing but ParticleRecord.
ParticleRecord* FindParticleRecord(int32_t number) {
    return static_cast<ParticleRecord*>(Module().owner.Find(number));
}

// Takes an extra reference for the returned holder, so the system's hold on the texture is
// separate from the caller's. A null texture gives an empty holder.
DeviceRef<gfx::BaseTexture> HoldTexture(gfx::BaseTexture* texture) {
    if (texture) texture->AddRef();
    return DeviceRef<gfx::BaseTexture>(texture);
}

namespace {

// A plain system's vertices are 16 bytes each, in one buffer of at most the device's ceiling.
constexpr int64_t MaxBufferVertices = int64_t(gfx::MaxBufferBytes / PointStride);

// The commands whose failures name the range: 7104 outside 1 to MaxParticleNumber, then 7102.
ParticleRecord* Checked(int number) {
    if (number < 1 || number > MaxParticleNumber) {
        RecordRuntimeError(ErrParticleNumber);
        // Returning here keeps a bad number to one error: 22000001 records 7104 and never reaches
        // the lookup that would record 7102.
        return nullptr;
    }
    ParticleRecord* r = FindParticleRecord(number);
    if (!r) RecordRuntimeError(ErrParticlesMissing);
    return r;
}

// The commands that only look the system up: 7102 when it is missing.
ParticleRecord* Found(int number) {
    ParticleRecord* r = FindParticleRecord(number);
    if (!r) RecordRuntimeError(ErrParticlesMissing);
    return r;
}

// The vector check of the vector commands (7801 when it does not exist).
bool VectorPresent(int vector) {
    const VectorServices& v = Module().vectors;
    // A service not yet bound by PassCoreData counts as a missing vector, so callers may use
    // GetVector3 and SetVector3 after a true result, as all three are bound together.
    if (v.VectorExists && v.VectorExists(vector)) return true;
    RecordRuntimeError(ErrVectorMissing);
    return false;
}

// Returns the cached device, asking the getter again while the cache is empty. A device that did
// not exist when Constructor ran is thus picked up by the next make; the result can still be null.
gfx::Device* CurrentDevice() {
    ParticleModule& m = Module();
    if (!m.device && m.deviceGetter) m.device = m.deviceGetter();
    return m.device;
}

// A fresh record with the base axes and the defaults every system starts from.
std::unique_ptr<ParticleRecord> NewRecord() {
    auto r = std::unique_ptr<ParticleRecord>(new (std::nothrow) ParticleRecord());
    if (!r) return nullptr;
    InitPositionRecord(r.get());
    // Copies the module's cached device as it stands, so callers run CurrentDevice first to give
    // it a chance to be filled.
    r->device = Module().device;
    return r;
}

// A plain system built off to the side: null when its vertex buffer cannot be made.
std::unique_ptr<ParticleRecord> BuildPlain(uint32_t batch, uint32_t bufferVertices, float size, int image) {
    gfx::Device* device = CurrentDevice();
    if (!device) return nullptr;
    std::unique_ptr<ParticleRecord> r = NewRecord();
    if (!r) return nullptr;
    // The ring position starts equal to the vertex count, one past the last vertex, rather than at
    // 0.
    r->bufferVertices = r->ringStart = bufferVertices;
    r->batchSize = batch;
    r->pointSize = size;
    r->timeStep = 0.005f;
    r->emitCount = 4;
    r->emitSpeed = 4.0f;
    r->colour = {1.0f, 1.0f, 1.0f, 1.0f};
    const ParticleModule& m = Module();
    // A missing image service or a null texture does not stop the build; the system is then made
    // without a texture.
    r->texture = HoldTexture(m.GetImageTexture ? m.GetImageTexture(image) : nullptr);
    gfx::VertexBuffer* buffer = nullptr;
    try {
        // The caller has already limited bufferVertices to MaxBufferVertices, which keeps this
        // byte count within the device's ceiling. For example, 500 vertices of 16 bytes ask for
        // 8000 bytes.
        if (gfx::Failed(device->CreateVertexBuffer(bufferVertices * PointStride,
                                                   gfx::UsageDynamic | gfx::UsageWriteOnly | gfx::UsagePoints,
                                                   PointFvf, gfx::PoolDefault, &buffer, nullptr)))
            return nullptr;
    } catch (const std::bad_alloc&) {
        // The device keeps a copy of every buffer in memory; one too large for it fails here.
        return nullptr;
    }
    // The buffer arrives with the reference made by its creation, so it is handed over without the
    // AddRef that HoldTexture needs for a shared texture.
    r->vertexBuffer.reset(buffer);
    return r;
}

// A new system's placement: scale `scale` in all three axes, the position, no rotation. Set on
// the record just added, so that it holds whatever its number.
void PlaceNew(int number, ParticleRecord* r, float scale, math::Vec3 position) {
    r->scale = {scale, scale, scale};
    r->position = position;
    r->moved = 1;
    r->angles = {};
    r->freeFlight = 0;
    // Comes last because the matrix is built from the fields set above, and needs the record
    // already in the store, as it is reached through owner by number.
    RebuildEntityMatrix(Module().owner, number);
}

// Forget comes before the removal because owner can remember the last system found; keeping that
// pointer would leave it aimed at a destroyed record.
void RemoveSystem(int number) {
    ParticleModule& m = Module();
    m.owner.Forget();
    m.store.Remove(number);
}

void DeleteAll() {
    ParticleModule& m = Module();
    m.owner.Forget();
    m.store.Clear();
}

// Shared maker of snow (rising 0) and fire (rising 1). Everything that can fail happens before the
// store is touched, so each early return frees the partial system and leaves existing ones alone.
void MakeBox(int number, int image, int count, float x, float y, float z, float width, float height,
             float depth, uint8_t rising) {
    ParticleModule& m = Module();
    if (FindParticleRecord(number)) return RecordRuntimeError(ErrParticlesExist);
    // A negative count is treated as 0, which is allowed here and makes an empty box, whereas a
    // plain system refuses 0.
    count = std::max(count, 0);
    // Refused before the particles are allocated: their quads would not fit one buffer.
    if (count > MaxQuadParticles) return RecordRuntimeError(ErrParticleBuffer);
    // Called only to fill the cached device that NewRecord copies; unlike BuildPlain, a null
    // result does not end the make here.
    CurrentDevice();
    std::unique_ptr<ParticleRecord> r = NewRecord();
    if (!r) return RecordRuntimeError(ErrParticleBuffer);
    r->classBacked = 1;
    r->emitCount = WarmUpRate;
    r->ghostPercent = 0.0f;
    // The box takes half extents, height first: a box 40 wide, 20 high and 10 deep passes 10, 20,
    // 5.
    auto storm = std::unique_ptr<CSnowstorm>(new (std::nothrow) CSnowstorm(
        count, 0.0f, 0.0f, 0.0f, height / 2.0f, width / 2.0f, depth / 2.0f, rising));
    if (!storm) return RecordRuntimeError(ErrParticleBuffer);
    storm->SetImage(image);
    // An absent particle array means a failed allocation only when particles were asked for; with
    // a count of 0 it is no error.
    if (count > 0 && !storm->particles) return RecordRuntimeError(ErrParticleBuffer);
    // Keeps a way to reach the storm after its ownership moves into the record; the object does
    // not move, so WarmUp can still use it below.
    CSnowstorm& s = *storm;
    r->system = std::move(storm);
    ParticleRecord* added = m.store.Add(number, std::move(r));
    // Lowers the centre by a quarter of the height: y = 10 with height 40 places the system at 0.
    // The camera call uses the same lowered value.
    const float placedY = y - height / 4.0f;
    PlaceNew(number, added, 1.0f, {x, placedY, z});
    WarmUp(s, count);
    // The largest side serves as the size to frame, so a box 40 by 20 by 10 is passed as 40.
    // Skipped until PassCoreData has bound the service.
    if (m.AutoPositionCamera) m.AutoPositionCamera(x, placedY, z, std::max({width, height, depth}));
}

}  // namespace

// ---- Entry points --------------------------------------------------------------------------

void Constructor(void*, void*) {
    // Ignores both handles and takes the device through the display links, which must be filled
    // beforehand. It forgets the last system found but deletes none, so it can also run again from
    // RefreshD3D.
    ParticleModule& m = Module();
    m.deviceGetter = Links().display.GetDirect3DDevice;
    m.device = m.deviceGetter ? m.deviceGetter() : nullptr;
    m.GetImageTexture = image::GetImageTexture;
    m.owner.Forget();
}

void Destructor() {
    DeleteAll();
    // The device may be made anew before the module is constructed again.
    Module().device = nullptr;
}

void SetErrorHandler(int32_t* record) {
    // Ignores null and a record that is already registered, so repeated calls do not register it
    // twice.
    if (record && GetErrorRecord() != record) RegisterErrorRecord(record);
}

void PassCoreData(CoreData* core) {
    ParticleModule& m = Module();
    m.core = core;
    m.AutoPositionCamera = camera::AutoPositionCamera;
    m.vectors.VectorExists = vectors::VectorExists;
    m.vectors.GetVector3 = vectors::GetVector3;
    m.vectors.SetVector3 = vectors::SetVector3;
}

// Mode 0 destroys the systems along with the device objects they hold; mode 1 fetches the device
// and binds the services again, using the core record kept earlier. Systems are not remade, and
// other modes do nothing.
void RefreshD3D(int mode) {
    if (mode == 0) {
        DeleteAll();
    } else if (mode == 1) {
        Constructor(nullptr, nullptr);
        PassCoreData(Module().core);
    }
}

void FillLinks(ModuleLinkTable& table) {
    ParticleLinks& p = table.particles;
    p.Constructor = Constructor;
    p.Destructor = Destructor;
    p.SetErrorHandler = SetErrorHandler;
    p.PassCoreData = PassCoreData;
    p.DrawParticles = DrawParticles;
    table.display.RefreshD3D[DisplayLinks::RefreshParticles] = RefreshD3D;
}

// ---- Making and deleting -------------------------------------------------------------------

void MakeParticles(int number, int image, int count, float size) {
    ParticleModule& m = Module();
    // Tested before the count, so a number in use gives 7101 even when the count is bad as well.
    if (FindParticleRecord(number)) return RecordRuntimeError(ErrParticlesExist);
    // Five batches of `count` vertices in the ring; sizes in 64 bits.
    if (count <= 0 || 5 * int64_t(count) > MaxBufferVertices) return RecordRuntimeError(ErrParticleBuffer);
    // The narrowing is sound only after the check above. A count of 500000000 gives 2500000000,
    // which would overflow a 32-bit int but is compared correctly in 64 bits; a count of 100 makes
    // a ring of 500 vertices.
    std::unique_ptr<ParticleRecord> r = BuildPlain(uint32_t(count), 5 * uint32_t(count), size, image);
    if (!r) return RecordRuntimeError(ErrParticleBuffer);
    ParticleRecord* added = m.store.Add(number, std::move(r));
    PlaceNew(number, added, float(size * 100.0f) / 100.0f, {});
    if (m.AutoPositionCamera) m.AutoPositionCamera(0.0f, 0.0f, 0.0f, size);
}

void MakeParticlesWithBuffer(int number, int batch, int bufferVertices, float size, int image) {
    ParticleModule& m = Module();
    // A batch may fill the whole ring but not exceed it. Both values must be positive before they
    // are converted to unsigned, where a negative one would become huge.
    if (batch <= 0 || bufferVertices <= 0 || batch > bufferVertices || bufferVertices > MaxBufferVertices)
        return RecordRuntimeError(ErrParticleBuffer);
    // The replacement is built while the old system still stands, so a failure here records 7105
    // and leaves the old one in place.
    std::unique_ptr<ParticleRecord> r = BuildPlain(uint32_t(batch), uint32_t(bufferVertices), size, image);
    if (!r) return RecordRuntimeError(ErrParticleBuffer);
    // A system already under the number goes, with everything it holds.
    if (FindParticleRecord(number)) RemoveSystem(number);
    ParticleRecord* added = m.store.Add(number, std::move(r));
    PlaceNew(number, added, float(size * 100.0f) / 100.0f, {});
}

void MakeSnowParticles(int number, int image, int count, float x, float y, float z, float width, float height,
                       float depth) {
    MakeBox(number, image, count, x, y, z, width, height, depth, 0);
}

void MakeFireParticles(int number, int image, int count, float x, float y, float z, float width, float height,
                       float depth) {
    MakeBox(number, image, count, x, y, z, width, height, depth, 1);
}

void DeleteParticles(int number) {
    // Found both records the error and guards the removal; RemoveParticles differs only in staying
    // silent.
    if (Found(number)) RemoveSystem(number);
}

void RemoveParticles(int number) {
    if (FindParticleRecord(number)) RemoveSystem(number);
}

int ParticlesExist(int number) { return FindParticleRecord(number) ? 1 : 0; }

// ---- Settings ------------------------------------------------------------------------------

void SetParticleColour(int number, int red, int green, int blue) {
    // Maps 255 to 1.0 and 51 to 0.2 with alpha fixed at 1. Nothing is clamped, so 510 is stored as
    // 2.0.
    if (ParticleRecord* r = Checked(number))
        r->colour = {float(red) / 255.0f, float(green) / 255.0f, float(blue) / 255.0f, 1.0f};
}

void SetParticleColourPercent(int number, int red, int green, int blue) {
    // Uses the bare lookup, so neither a missing system nor a bad number records an error. Here 50
    // becomes 0.5, again without clamping.
    if (ParticleRecord* r = FindParticleRecord(number))
        r->colour = {float(red) / 100.0f, float(green) / 100.0f, float(blue) / 100.0f, 1.0f};
}

void SetParticleTime(int number, float seconds) {
    if (ParticleRecord* r = Found(number)) r->time = seconds;
}

void SetParticleTimeStep(int number, float seconds) {
    if (ParticleRecord* r = Found(number)) r->timeStep = seconds;
}

void SetParticleEmission(int number, int count) {
    // Replaces the starting rate, which is 4 for a plain system and WarmUpRate for snow and fire.
    if (ParticleRecord* r = Found(number)) r->emitCount = count;
}

void SetParticleSpeed(int number, float factor) {
    if (ParticleRecord* r = Found(number)) r->emitSpeed = factor;
}

void PositionParticleEmissions(int number, float x, float y, float z) {
    // For a plain system the scale starts equal to the point size, so dividing cancels it: with
    // size 20, x = 50 is kept as 2.5, and 2.5 x 20 gives 50 again. A later ScaleParticles leaves
    // pointSize as it was.
    if (ParticleRecord* r = Found(number))
        r->emitterPosition = {x / r->pointSize, y / r->pointSize, z / r->pointSize};
}

void SetParticleGravity(int number, float gravity) {
    if (ParticleRecord* r = Checked(number)) r->gravity = gravity;
}

void SetParticleLife(int number, int percent) {
    if (ParticleRecord* r = Checked(number)) r->lifePercent = percent;
}

void SetParticleFloor(int number, int flag) {
    if (ParticleRecord* r = Checked(number)) r->floorEnabled = flag;
}

void SetParticleChaos(int number, float amount) {
    // Stored already divided, so an amount of 250 is kept as 0.25.
    if (ParticleRecord* r = Checked(number)) r->chaos = amount / 1000.0f;
}

void GhostParticlesOn(int number, int mode) {
    // Leaves ghostPercent alone, so a percentage set earlier stays in force alongside the new
    // mode.
    if (ParticleRecord* r = Found(number)) {
        r->ghost = 1;
        r->ghostMode = mode;
    }
}

void GhostParticlesOff(int number) {
    if (ParticleRecord* r = Found(number)) {
        // Uses -1 because 0 is a valid percentage; any value SetParticleGhostTransparency accepts
        // lies from 0 to 100.
        r->ghostPercent = -1.0f;
        r->ghost = 0;
        r->ghostMode = -1;
    }
}

void SetParticleGhostTransparency(int number, int mode, float percent) {
    ParticleRecord* r = Found(number);
    // The range test is written as a negated "inside", so a NaN percentage is refused too. The
    // lookup has already run, so a missing system records 7102 even when the percentage is also
    // bad.
    if (!r || !(percent >= 0.0f && percent <= 100.0f)) return;
    r->ghostPercent = percent;
    r->ghost = 1;
    r->ghostMode = mode;
}

void HideParticles(int number) {
    if (ParticleRecord* r = Found(number)) r->visible = 0;
}

void ShowParticles(int number) {
    if (ParticleRecord* r = Found(number)) r->visible = 1;
}

// ---- Placement -----------------------------------------------------------------------------

void PositionParticles(int number, float x, float y, float z) {
    // The lookup here is what records 7102; a missing system never reaches PositionEntity.
    if (Found(number)) PositionEntity(Module().owner, number, x, y, z);
}

void RotateParticles(int number, float x, float y, float z) {
    if (Checked(number)) RotateEntity(Module().owner, number, x, y, z);
}

void PositionParticlesToVector(int number, int vector) {
    // The system is checked before the vector and the test stops at the first failure, so a call
    // with both missing records only the system's error.
    if (!Checked(number) || !VectorPresent(vector)) return;
    const math::Vec3 v = Module().vectors.GetVector3(vector);
    PositionEntity(Module().owner, number, v.x, v.y, v.z);
}

void RotateParticlesToVector(int number, int vector) {
    if (!Checked(number) || !VectorPresent(vector)) return;
    const math::Vec3 v = Module().vectors.GetVector3(vector);
    RotateEntity(Module().owner, number, v.x, v.y, v.z);
}

// The vector comes first in the arguments here and in SetVectorToParticleRotation, the reverse of
// the two commands that read from a vector.
void SetVectorToParticlePosition(int vector, int number) {
    ParticleRecord* r = Checked(number);
    if (!r || !VectorPresent(vector)) return;
    Module().vectors.SetVector3(vector, r->position.x, r->position.y, r->position.z);
}

void SetVectorToParticleRotation(int vector, int number) {
    ParticleRecord* r = Checked(number);
    if (!r || !VectorPresent(vector)) return;
    Module().vectors.SetVector3(vector, r->angles.x, r->angles.y, r->angles.z);
}

float GetParticlePositionX(int number) {
    const ParticleRecord* r = Found(number);
    // A result of 0 can also be a real coordinate; ParticlesExist tells the two cases apart
    // without recording an error.
    return r ? r->position.x : 0.0f;
}
float GetParticlePositionY(int number) {
    const ParticleRecord* r = Found(number);
    return r ? r->position.y : 0.0f;
}
float GetParticlePositionZ(int number) {
    const ParticleRecord* r = Found(number);
    return r ? r->position.z : 0.0f;
}

// ---- Positioning ---------------------------------------------------------------------------

void ScaleParticles(int number, float x, float y, float z) { ScaleEntity(Module().owner, number, x, y, z); }
// Unlike RotateParticles, this and the calls below pass the number straight on with no Checked or
// Found, so failures are reported with the positioning codes and not 7102 or 7104.
void SetParticleRotation(int number, float x, float y, float z) {
    RotateEntity(Module().owner, number, x, y, z);
}
void XRotateParticles(int number, float angle) { XRotateEntity(Module().owner, number, angle); }
void YRotateParticles(int number, float angle) { YRotateEntity(Module().owner, number, angle); }
void ZRotateParticles(int number, float angle) { ZRotateEntity(Module().owner, number, angle); }
void PointParticles(int number, float x, float y, float z) { PointEntity(Module().owner, number, x, y, z); }
void MoveParticles(int number, float distance) { MoveEntity(Module().owner, number, distance); }
void MoveParticlesLeft(int number, float distance) { MoveEntityLeft(Module().owner, number, distance); }
void MoveParticlesRight(int number, float distance) { MoveEntityRight(Module().owner, number, distance); }
void MoveParticlesUp(int number, float distance) { MoveEntityUp(Module().owner, number, distance); }
void MoveParticlesDown(int number, float distance) { MoveEntityDown(Module().owner, number, distance); }
void TurnParticlesLeft(int number, float angle) { TurnEntityLeft(Module().owner, number, angle); }
void TurnParticlesRight(int number, float angle) { TurnEntityRight(Module().owner, number, angle); }
void PitchParticlesDown(int number, float angle) { PitchEntityDown(Module().owner, number, angle); }
void PitchParticlesUp(int number, float angle) { PitchEntityUp(Module().owner, number, angle); }
void RollParticlesLeft(int number, float angle) { RollEntityLeft(Module().owner, number, angle); }
void RollParticlesRight(int number, float angle) { RollEntityRight(Module().owner, number, angle); }
void SetParticleLookVector(int number, float x, float y, float z) {
    SetEntityLookVector(Module().owner, number, x, y, z);
}
float ParticlePositionX(int number) { return EntityPositionX(Module().owner, number); }
float ParticlePositionY(int number) { return EntityPositionY(Module().owner, number); }
float ParticlePositionZ(int number) { return EntityPositionZ(Module().owner, number); }
float ParticleAngleX(int number) { return EntityAngleX(Module().owner, number); }
float ParticleAngleY(int number) { return EntityAngleY(Module().owner, number); }
float ParticleAngleZ(int number) { return EntityAngleZ(Module().owner, number); }
// Returns the float's bits rather than a rounded number: a position of 1.0 comes back as
// 1065353216, which is 0x3F800000.
int32_t ParticlePositionXBits(int number) { return EntityPositionXBits(Module().owner, number); }
int32_t ParticlePositionYBits(int number) { return EntityPositionYBits(Module().owner, number); }
int32_t ParticlePositionZBits(int number) { return EntityPositionZBits(Module().owner, number); }
int32_t ParticleAngleXBits(int number) { return EntityAngleXBits(Module().owner, number); }
int32_t ParticleAngleYBits(int number) { return EntityAngleYBits(Module().owner, number); }
int32_t ParticleAngleZBits(int number) { return EntityAngleZBits(Module().owner, number); }
// Depends on what owner remembers, so the result changes with each lookup. Deleting a system or
// running Constructor makes owner forget, even when other systems still exist.
math::Vec3 CurrentParticlePosition() { return CurrentEntityPosition(Module().owner); }
math::Vec3 CurrentParticleAngles() { return CurrentEntityAngles(Module().owner); }

}  // namespace korvo::particles
