// The light module's records and state: one record per light with the device light it mirrors,
// the store, the scene settings and the vector services it binds. Internal to src/light (and its
// tests).
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "core/core_data.h"
#include "light/light.h"
#include "platform/gfx/gfx.h"
#include "platform/math/math3d.h"

namespace korvo::light {

constexpr int32_t ErrLightNumber = 7301;
constexpr int32_t ErrLightExists = 7302;
constexpr int32_t ErrLightMissing = 7303;
constexpr int32_t ErrLightZero = 7305;
constexpr int32_t ErrVectorMissing = 7801;

constexpr float RadiansPerDegree = 0.017453292f;
constexpr float DefaultRange = 1000.0f;

struct LightRecord {
    gfx::Light light{};  // sent to the device whole under the light's number
    int32_t kind = KindDirectional;
    uint8_t enabled = 1;         // 1 while the device light is enabled
    float range = DefaultRange;  // as the caller gave it
};

// The lights by number. Add replaces a light of the same number.
class CLightManager {
  public:
    LightRecord* Add(int32_t number, const LightRecord& record);
    void Remove(int32_t number) { records.erase(number); }
    LightRecord* Find(int32_t number) const {
        auto it = records.find(number);
        return it == records.end() ? nullptr : it->second.get();
    }
    size_t Count() const { return records.size(); }
    void Clear() { records.clear(); }

  private:
    std::map<int32_t, std::unique_ptr<LightRecord>> records;
};

struct VectorServices {
    int (*VectorExists)(int number) = nullptr;
    math::Vec3 (*GetVector3)(int vector) = nullptr;
    void (*SetVector3)(int vector, float x, float y, float z) = nullptr;
};

struct LightModule {
    gfx::Device* device = nullptr;  // the display module's; not owned
    CoreData* core = nullptr;
    CLightManager store;
    LightRecord* current = nullptr;  // what FindLight found last
    VectorServices vectors;
    int32_t ambientPercent = 25;
    uint8_t ambientRed = 255, ambientGreen = 255, ambientBlue = 255;
    uint8_t fogRed = 0, fogGreen = 0, fogBlue = 0;
    float fogStart = 0.0f, fogEnd = 3000.0f;
};

LightModule& Module();

// The ambient render state for a percentage of a colour: alpha 255, each channel the product
// truncated toward zero, kept to its low byte (0 for a product no 32-bit integer holds).
uint32_t AmbientValue(int32_t percent, uint8_t red, uint8_t green, uint8_t blue);

}  // namespace korvo::light
