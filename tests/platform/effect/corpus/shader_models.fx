// shader_models.fx: one look at four shader models and the fixed function, the
// best first. An application takes the first technique the card validates.

float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4x4 World : WORLD;
float3 LightDir = { 0.0f, 0.0f, 1.0f };
float4 BaseColour = { 0.0f, 1.0f, 0.0f, 1.0f };
float4 Palette[300];

texture BaseTexture;
sampler BaseSampler = sampler_state
{
    Texture = (BaseTexture);
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = Point;
};

struct VS_IN
{
    float4 Pos : POSITION;
    float3 Normal : NORMAL;
    float2 Tex : TEXCOORD0;
};

struct VS_OUT
{
    float4 Pos : POSITION;
    float4 Colour : COLOR0;
    float2 Tex : TEXCOORD0;
    float3 Normal : TEXCOORD1;
};

VS_OUT LitVS(VS_IN In)
{
    VS_OUT Out;
    Out.Pos = mul(In.Pos, WorldViewProj);
    Out.Normal = mul(In.Normal, (float3x3)World);
    Out.Colour = BaseColour * saturate(dot(Out.Normal, -LightDir));
    Out.Tex = In.Tex;
    return Out;
}

// Reads every palette entry: more constants than vs_2_0 has.
VS_OUT PaletteVS(VS_IN In, uniform int entry)
{
    VS_OUT Out = LitVS(In);
    Out.Colour += Palette[entry];
    return Out;
}

// Per-pixel lighting with a dynamic branch.
float4 PerPixelPS(VS_OUT In) : COLOR
{
    float3 n = normalize(In.Normal);
    float d = dot(n, -LightDir);
    float4 c = BaseColour * tex2D(BaseSampler, In.Tex);
    if (d > 0.0f)
        c *= d;
    else
        c = 0;
    return c;
}

float4 VertexLitPS(VS_OUT In) : COLOR
{
    return In.Colour * tex2D(BaseSampler, In.Tex);
}

half4 ModulatePS(float4 colour : COLOR0, float2 tex : TEXCOORD0) : COLOR
{
    return colour * tex2D(BaseSampler, tex);
}

technique TooManyConstants
{
    pass P0
    {
        VertexShader = compile vs_2_0 PaletteVS(299);
        PixelShader = compile ps_2_0 VertexLitPS();
    }
}

technique Model3
{
    pass P0
    {
        VertexShader = compile vs_3_0 LitVS();
        PixelShader = compile ps_3_0 PerPixelPS();
    }
}

technique Model2
{
    pass P0
    {
        VertexShader = compile vs_2_0 LitVS();
        PixelShader = compile ps_2_0 PerPixelPS();
    }
}

technique Model14
{
    pass P0
    {
        VertexShader = compile vs_1_1 LitVS();
        PixelShader = compile ps_1_4 VertexLitPS();
    }
}

technique Model11
{
    pass P0
    {
        VertexShader = compile vs_1_1 LitVS();
        PixelShader = compile ps_1_1 ModulatePS();
    }
}

technique FixedFunction
{
    pass P0
    {
        VertexShader = NULL;
        PixelShader = NULL;
        Lighting = false;
        Texture[0] = <BaseTexture>;
        ColorOp[0] = Modulate;
        ColorArg1[0] = Texture;
        ColorArg2[0] = TFactor;
        TextureFactor = 0xFF00FF00;
    }
}
