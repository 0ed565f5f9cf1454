// light_array.fx: point and directional lights in an array of structs, looped
// over by count; a skinned variant reads a bone palette.

#define MAX_BONES 26

struct Light
{
    float3 Position;
    float3 Direction;
    float4 Diffuse;
    float3 Attenuation;   // constant, linear, quadratic
    float  Range;
    int    Type;          // 0 directional, 1 point
};

Light Lights[3];
int NumLights = 2;
float4 AmbientColour = { 0.0f, 0.0f, 0.0f, 1.0f };

float4x4 World : WORLD;
float4x4 ViewProjection : VIEWPROJECTION;
row_major float4x3 Bones[MAX_BONES] : BONEMATRIXPALETTE;

struct SkinIn
{
    float4 Position : POSITION;
    float3 Normal   : NORMAL;
    float4 Weights  : BLENDWEIGHT;
    float4 Indices  : BLENDINDICES;
};

struct VS_OUT
{
    float4 Position : POSITION;
    float3 WorldPos : TEXCOORD0;
    float3 Normal   : TEXCOORD1;
};

float3 LightContribution(Light l, float3 pos, float3 n)
{
    float3 toLight;
    float atten = 1.0f;
    if (l.Type == 0)
    {
        toLight = -l.Direction;
    }
    else
    {
        float3 d = l.Position - pos;
        float dist = length(d);
        toLight = d / dist;
        atten = dist < l.Range ? 1.0f / dot(l.Attenuation, float3(1.0f, dist, dist * dist)) : 0.0f;
    }
    return l.Diffuse.rgb * saturate(dot(n, toLight)) * atten;
}

VS_OUT StaticVS(float4 pos : POSITION, float3 normal : NORMAL)
{
    VS_OUT o;
    float4 wp = mul(pos, World);
    o.Position = mul(wp, ViewProjection);
    o.WorldPos = wp.xyz;
    o.Normal = mul(normal, (float3x3)World);
    return o;
}

VS_OUT SkinnedVS(SkinIn i, uniform int bones)
{
    VS_OUT o;
    float3 p = 0, n = 0;
    for (int b = 0; b < bones; b++)
    {
        int k = (int)i.Indices[b];
        p += mul(i.Position, Bones[k]) * i.Weights[b];
        n += mul(i.Normal, (float3x3)Bones[k]) * i.Weights[b];
    }
    o.Position = mul(float4(p, 1.0f), ViewProjection);
    o.WorldPos = p;
    o.Normal = n;
    return o;
}

float4 LightsPS(VS_OUT i) : COLOR
{
    float3 n = normalize(i.Normal);
    float3 c = AmbientColour.rgb;
    for (int k = 0; k < NumLights; k++)
        c += LightContribution(Lights[k], i.WorldPos, n);
    return float4(c, 1.0f);
}

// Below shader model 3 the loop runs over every light, unrolled.
float4 AllLightsPS(VS_OUT i) : COLOR
{
    float3 n = normalize(i.Normal);
    float3 c = AmbientColour.rgb;
    for (int k = 0; k < 3; k++)
        c += LightContribution(Lights[k], i.WorldPos, n);
    return float4(c, 1.0f);
}

technique Static
{
    pass P0
    {
        VertexShader = compile vs_3_0 StaticVS();
        PixelShader = compile ps_3_0 LightsPS();
    }
}

technique Skinned
{
    pass P0
    {
        VertexShader = compile vs_3_0 SkinnedVS(1);
        PixelShader = compile ps_3_0 LightsPS();
    }
}

technique Unrolled
{
    pass P0
    {
        VertexShader = compile vs_2_0 StaticVS();
        PixelShader = compile ps_2_0 AllLightsPS();
    }
}
