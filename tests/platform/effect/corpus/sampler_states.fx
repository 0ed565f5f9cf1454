// sampler_states.fx: sampler state blocks of every kind, samplers bound to
// registers, and the older pass assignments of textures and sampler states.

float4x4 WorldViewProj : WORLDVIEWPROJECTION;

texture DiffuseTexture < string ResourceName = "diffuse.tga"; >;
texture DetailTexture < string ResourceName = "detail.tga"; >;
texture EnvironmentMap < string ResourceName = "sky.dds"; string ResourceType = "Cube"; >;
texture NoiseVolume < string ResourceName = "noise.dds"; string ResourceType = "3D"; >;

sampler2D DiffuseSampler : register(s0) = sampler_state
{
    Texture = <DiffuseTexture>;
    AddressU = CLAMP;
    AddressV = CLAMP;
    MinFilter = POINT;
    MagFilter = POINT;
    MipFilter = NONE;
};

sampler2D DetailSampler : register(s2) = sampler_state
{
    Texture = (DetailTexture);
    AddressU = MIRROR;
    AddressV = WRAP;
    MinFilter = ANISOTROPIC;
    MagFilter = LINEAR;
    MipFilter = LINEAR;
    MaxAnisotropy = 4;
    MipMapLodBias = -0.5f;
};

samplerCUBE EnvironmentSampler = sampler_state
{
    Texture = <EnvironmentMap>;
    AddressU = CLAMP;
    AddressV = CLAMP;
    AddressW = CLAMP;
    MinFilter = LINEAR;
    MagFilter = LINEAR;
};

sampler3D NoiseSampler = sampler_state
{
    Texture = <NoiseVolume>;
    AddressU = BORDER;
    AddressV = BORDER;
    AddressW = BORDER;
    BorderColor = 0xFF0000FF;
};

struct VS_OUT
{
    float4 Pos : POSITION;
    float2 Tex : TEXCOORD0;
    float3 Dir : TEXCOORD1;
};

VS_OUT SampleVS(float4 pos : POSITION, float3 normal : NORMAL, float2 tex : TEXCOORD0)
{
    VS_OUT o;
    o.Pos = mul(pos, WorldViewProj);
    o.Tex = tex;
    o.Dir = normal;
    return o;
}

float4 DiffuseOnlyPS(VS_OUT i) : COLOR
{
    return tex2D(DiffuseSampler, i.Tex);
}

float4 LayeredPS(VS_OUT i) : COLOR
{
    float4 c = tex2D(DiffuseSampler, i.Tex) * tex2D(DetailSampler, i.Tex * 4);
    c.rgb = c.rgb * 0.5f + texCUBE(EnvironmentSampler, i.Dir).rgb * 0.25f;
    return c;
}

float4 NoisyPS(VS_OUT i) : COLOR
{
    return tex2D(DiffuseSampler, i.Tex) * tex3D(NoiseSampler, float3(i.Tex, 0.5f)).r;
}

technique Layered
{
    pass P0
    {
        VertexShader = compile vs_2_0 SampleVS();
        PixelShader = compile ps_2_0 LayeredPS();
    }
}

technique Noisy
{
    pass P0
    {
        VertexShader = compile vs_2_0 SampleVS();
        PixelShader = compile ps_2_0 NoisyPS();
    }
}

technique Diffuse
{
    pass P0
    {
        VertexShader = compile vs_2_0 SampleVS();
        PixelShader = compile ps_2_0 DiffuseOnlyPS();
    }
}

// The fixed function with the sampler of a sampler_state block and with states
// assigned to a stage.
technique OldStyle
{
    pass P0
    {
        VertexShader = NULL;
        PixelShader = NULL;
        Lighting = false;
        Sampler[0] = (DiffuseSampler);
        Texture[1] = <DetailTexture>;
        AddressU[1] = Clamp;
        AddressV[1] = Clamp;
        MinFilter[1] = Point;
        MagFilter[1] = Point;
        ColorOp[0] = SelectArg1;
        ColorArg1[0] = Texture;
        ColorOp[1] = Modulate;
        ColorArg1[1] = Texture;
        ColorArg2[1] = Current;
    }
}
