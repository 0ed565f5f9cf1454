// pooled.fx: an effect of a shared pool. Its headers define the shared
// parameters and the light loop; #define chains pick the targets.
#include "pool_common.fxh"
#include "pool_lights.fxh"

#define USE_RIM
#define RIM_STRENGTH HALF(HALF(1.0f))

#if LIGHT_COUNT > 2
#define PS_TARGET ps_2_0
#define VS_TARGET vs_2_0
#else
#define PS_TARGET ps_1_4
#define VS_TARGET vs_1_1
#endif

#ifdef NOT_IN_THIS_BUILD
#error this branch is never compiled
#endif

float4x4 World : WORLD;
shared texture DiffuseMap;
sampler2D DiffuseSampler = sampler_state
{
    Texture = <DiffuseMap>;
    AddressU = Wrap;
    AddressV = Wrap;
    MinFilter = Point;
    MagFilter = Point;
};

VertexOut PoolVS(VertexIn In)
{
    VertexOut Out;
    float4 worldPos = mul(float4(In.Position, 1.0f), World);
    Out.Position = mul(worldPos, ViewProjection);
    Out.Normal = mul(In.Normal, (float3x3)World);
    Out.Tex = In.Tex;
    Out.Fog = 1.0f;
    return Out;
}

float4 PoolPS(VertexOut In) : COLOR
{
    float3 n = normalize(In.Normal);
    float3 c = tex2D(DiffuseSampler, In.Tex).rgb * SumLights(n);
#ifdef USE_RIM
    c += RIM_STRENGTH * (1.0f - saturate(-n.z));
#endif
    return float4(c, 1.0f);
}

technique Pooled
{
    pass P0
    {
        VertexShader = compile VS_TARGET PoolVS();
        PixelShader = compile PS_TARGET PoolPS();
        FogEnable = false;
    }
}
