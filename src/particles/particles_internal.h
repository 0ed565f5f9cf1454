// The particle module's records and state: the system record (opening with the shared placement
// record), the particle nodes of plain systems with their pool, the snow and fire classes, the
// store in creation order, the bound services, and the pieces of the simulation and drawing that
// tests and the benchmark reach. Internal to src/particles (and its tests and benchmark).
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/core_data.h"
#include "particles/particles.h"
#include "platform/gfx/gfx.h"
#include "platform/math/math3d.h"
#include "position/position.h"

namespace korvo::particles {

constexpr int32_t ErrParticlesExist = 7101;
constexpr int32_t ErrParticlesMissing = 7102;
constexpr int32_t ErrParticleNumber = 7104;
constexpr int32_t ErrParticleBuffer = 7105;
constexpr int32_t ErrVectorMissing = 7801;

// Releases a device object's reference when the owner goes.
struct ReleaseDeviceObject {
    void operator()(gfx::Unknown* object) const {
        if (object) object->Release();
    }
};
template <typename T>
using DeviceRef = std::unique_ptr<T, ReleaseDeviceObject>;
// A reference of the holder's own on a texture another module owns (null stays null).
DeviceRef<gfx::BaseTexture> HoldTexture(gfx::BaseTexture* texture);

struct Colour4 {
    float r = 0, g = 0, b = 0, a = 0;
};

// ---- Plain systems -------------------------------------------------------------------------

// A point of a trail: position and diffuse colour.
constexpr uint32_t PointFvf = gfx::FvfXyz | gfx::FvfDiffuse;
struct PointVertex {
    float x, y, z;
    uint32_t colour;
};
static_assert(sizeof(PointVertex) == 16);
constexpr uint32_t PointStride = sizeof(PointVertex);

enum ParticleKind : int32_t { KindMain = 0, KindSpark = 1 };

struct ParticleNode {
    int32_t kind = KindMain;
    math::Vec3 position, velocity, startPosition, startVelocity;
    float birthTime = 0;
    Colour4 colour, fadeColour;
    float fade = 0;  // 0 to 1: how far the drawn colour still is from fadeColour toward colour
    ParticleNode* next = nullptr;
};

// Memory for a system's nodes, taken in blocks and given back only with the system. Dead nodes
// wait on the system's free list and are taken from there first.
class NodePool {
  public:
    ParticleNode* New();  // null when no memory can be had
    size_t Allocated() const { return allocated; }

  private:
    static constexpr size_t BlockNodes = 256;
    std::vector<std::unique_ptr<ParticleNode[]>> blocks;
    size_t usedInLast = BlockNodes;
    size_t allocated = 0;
};

// ---- Snow and fire -------------------------------------------------------------------------

struct SnowParticle {
    math::Vec3 position, velocity;
    float size = 0;
};

// A box of particles kept in an array, alive ones packed at the front. Snow and fire derive from
// it; the particle module deletes it with its system.
class CParticleSystem {
  public:
    CParticleSystem(int32_t maximum, float x, float y, float z);
    virtual ~CParticleSystem() = default;
    CParticleSystem(const CParticleSystem&) = delete;
    CParticleSystem& operator=(const CParticleSystem&) = delete;

    virtual void Update(float elapsed, int32_t rate) = 0;  // seconds, particles per second
    virtual void Render() = 0;
    virtual int32_t Emit(int32_t n);   // adds up to n particles; returns how many were not added
    virtual void AllocateParticles();  // a new empty array of `maximum` (null when it cannot be had)
    virtual void FreeParticles();      // the array freed, count 0
    virtual void InitParticle(int32_t index) = 0;
    // The image's texture (a reference of its own), then a new empty array.
    void SetImage(int image);

    std::unique_ptr<SnowParticle[]> particles;
    int32_t maximum = 0;
    int32_t count = 0;
    math::Vec3 origin;
    float carriedTime = 0;  // emission time not yet turned into whole particles
    DeviceRef<gfx::BaseTexture> texture;
};

// The quad vertex of snow and fire: position and one texture-coordinate pair.
constexpr uint32_t QuadFvf = gfx::FvfXyz | gfx::FvfTex1;
struct QuadVertex {
    float x, y, z;
    float u, v;
};
static_assert(sizeof(QuadVertex) == 20);
// A particle's quad in the quad buffer, which holds every particle of the system at most.
constexpr uint64_t QuadBytes = 4 * sizeof(QuadVertex);
// The most particles a snow or fire system may hold: all their quads within one buffer.
constexpr int64_t MaxQuadParticles = int64_t(gfx::MaxBufferBytes / QuadBytes);

class CSnowstorm : public CParticleSystem {
  public:
    CSnowstorm(int32_t maximum, float x, float y, float z, float halfHeight, float halfWidth, float halfDepth,
               uint8_t rising);
    void Update(float elapsed, int32_t rate) override;
    void Render() override;
    void InitParticle(int32_t index) override;
    // The four vertices of every live particle's quad, in the order they are drawn.
    void WriteQuads(QuadVertex* out) const;

    float halfHeight, halfWidth, halfDepth;
    uint8_t rising;  // 0 snow, 1 fire

  private:
    // The quads of every draw go into one dynamic buffer, grown as the count grows and kept
    // between draws, drawn with one index buffer of MaxQuadsPerDraw quads.
    DeviceRef<gfx::VertexBuffer> quadBuffer;
    DeviceRef<gfx::IndexBuffer> quadIndices;
    uint32_t quadCapacity = 0;
    gfx::Device* buffersDevice = nullptr;
    bool MakeBuffers(gfx::Device* d, uint32_t quads);
};
// Quads drawn per draw call: their 16-bit indices reach 65,535.
constexpr uint32_t MaxQuadsPerDraw = 16384;

// Snow dies at this level of its own space, whatever the box; the slowest particle falls or
// rises at SlowestSpeed units a second.
constexpr float SnowDeathLevel = -5.0f;
constexpr float SlowestSpeed = 1.5f;
// The warm-up runs updates of WarmUpStep seconds at WarmUpRate particles a second.
constexpr float WarmUpStep = 0.1f;
constexpr int32_t WarmUpRate = 4000;
// Particle moves the warm-up may spend in all.
constexpr int64_t WarmUpMoveBudget = int64_t(1) << 24;
// The updates a box of `count` particles warms up with: enough for the slowest particle to go from
// its start to its death level, at most `count`.
int32_t WarmUpUpdates(int32_t count, float halfHeight, bool rising);
// Runs the warm-up: those updates, stopping early once the move budget is spent.
void WarmUp(CSnowstorm& storm, int32_t count);

// ---- The system record and the store -------------------------------------------------------

struct ParticleRecord : PositionRecord {
    gfx::Device* device = nullptr;
    float pointSize = 0;
    uint32_t ringStart = 0;       // first vertex of the batch being written
    uint32_t batchSize = 0;       // vertices per lock and draw
    uint32_t bufferVertices = 0;  // capacity of the ring
    uint32_t liveCount = 0;       // main particles alive (sparks not counted)
    uint32_t maxLive = 2048;
    ParticleNode* activeList = nullptr;
    ParticleNode* freeList = nullptr;
    NodePool nodes;
    DeviceRef<gfx::VertexBuffer> vertexBuffer;
    DeviceRef<gfx::BaseTexture> texture;
    float timeStep = 0;
    int32_t emitCount = 0;  // per draw; snow and fire: per second
    float emitSpeed = 0;
    math::Vec3 emitterPosition;
    Colour4 colour;
    float time = 0;
    uint8_t classBacked = 0;
    std::unique_ptr<CParticleSystem> system;  // snow and fire
    uint8_t visible = 1;
    float gravity = 5.0f;
    int32_t lifePercent = 100;
    int32_t floorEnabled = 1;
    float chaos = 0;
    uint8_t ghost = 1;
    int32_t ghostMode = -1;
    float ghostPercent = -1.0f;  // below 0: blend by ghostMode
};

// The systems by number, walked in creation order when drawing.
class CParticleManager {
  public:
    ParticleRecord* Add(int32_t number, std::unique_ptr<ParticleRecord> record);
    void Remove(int32_t number);
    ParticleRecord* Find(int32_t number) const {
        auto it = records.find(number);
        return it == records.end() ? nullptr : it->second.get();
    }
    const std::vector<ParticleRecord*>& InOrder() const { return order; }
    size_t Count() const { return order.size(); }
    void Clear();

  private:
    std::unordered_map<int32_t, std::unique_ptr<ParticleRecord>> records;
    std::vector<ParticleRecord*> order;
};

struct VectorServices {
    int (*VectorExists)(int number) = nullptr;
    math::Vec3 (*GetVector3)(int vector) = nullptr;
    void (*SetVector3)(int vector, float x, float y, float z) = nullptr;
};

PositionRecord* FindSystem(int32_t number);  // the store's find, for the positioning operations

struct ParticleModule {
    gfx::Device* (*deviceGetter)() = nullptr;
    gfx::Device* device = nullptr;
    CoreData* core = nullptr;
    CParticleManager store;
    EntityOwner owner{FindSystem};  // its working record is the system the last lookup found
    gfx::BaseTexture* (*GetImageTexture)(int image) = nullptr;
    VectorServices vectors;
    void (*AutoPositionCamera)(float x, float y, float z, float size) = nullptr;
};

ParticleModule& Module();

// The system under the number, made the working record (null when missing; no checks).
ParticleRecord* FindParticleRecord(int32_t number);

// ---- Simulation and drawing of plain systems -----------------------------------------------

// Trail points for a squared speed: 2 below 1, then 3, 4, 5, 6, 7 below 4, 9, 12.25, 16, 20.25,
// else 8.
uint32_t TrailSteps(float squaredSpeed);
// 0xAARRGGBB from channels 0 to 1 (rounded; clamped at both ends).
uint32_t PackColour(const Colour4& c);
// The colour a particle is drawn in: fadeColour + fade x (colour - fadeColour).
Colour4 DrawnColour(const ParticleNode& p);
// Writes the particle's trail (TrailSteps points from its position back along its velocity);
// returns the number written.
uint32_t WriteTrail(const ParticleNode& p, PointVertex* out);
// One step of a plain system: its clock, every particle moved (sparks made at the floor, the dead
// recycled) and new particles launched. False when a node could not be allocated.
bool AdvanceSystem(ParticleRecord& r);
// Draws a plain system's trails through its vertex ring. False when a lock or a draw failed.
bool DrawSystem(gfx::Device* d, ParticleRecord& r);

// The timer's clock: the high-resolution counter, or, with `milliseconds`, the engine's
// millisecond clock (tests drive it with a fake one). Clears the timer's state.
void ResetParticleTimer(bool milliseconds);

}  // namespace korvo::particles
