// pool_lights.fxh: the pool's directional lights.
#include "pool_common.fxh"

shared float3 LightDirections[LIGHT_COUNT] = {
    { 0.0f, 0.0f, 1.0f },
    { 0.0f, 0.0f, 1.0f },
    { 0.0f, -1.0f, 0.0f },
    { 1.0f, 0.0f, 0.0f }
};
shared float4 LightColours[LIGHT_COUNT] = {
    { 0.25f, 0.0f, 0.0f, 1.0f },
    { 0.25f, 0.5f, 0.0f, 1.0f },
    { 1.0f, 1.0f, 1.0f, 1.0f },
    { 1.0f, 1.0f, 1.0f, 1.0f }
};

float3 SumLights(float3 n)
{
    float3 c = 0;
    for (int i = 0; i < LIGHT_COUNT; i++)
        c += LightColours[i].rgb * LAMBERT(n, LightDirections[i]);
    return c;
}
