// pool_common.fxh: what every effect of the pool shares. Guarded: effects include it
// through more than one header.
#ifndef POOL_COMMON_FXH
#define POOL_COMMON_FXH

#define MAX_LIGHTS 4
#define LIGHT_COUNT MAX_LIGHTS
#define HALF(x) ((x) * 0.5f)
#define LAMBERT(n, l) saturate(dot((n), -(l)))

shared float4x4 ViewProjection : VIEWPROJECTION;
shared float3 CameraPos : CAMERAPOSITION;
shared float4 FogColor = { 0.5f, 0.5f, 0.5f, 1.0f };

struct VertexIn
{
    float3 Position : POSITION;
    float3 Normal   : NORMAL;
    float2 Tex      : TEXCOORD0;
};

struct VertexOut
{
    float4 Position : POSITION;
    float2 Tex      : TEXCOORD0;
    float3 Normal   : TEXCOORD1;
    float  Fog      : FOG;
};

#endif
