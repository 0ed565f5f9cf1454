// rainbow.fx: an iridescent sheen whose hue runs with the viewing angle.
// Shading: colour = rainbow(u = 1 - N.V) x (0.5 + 0.5 x N.L): the texture is read at v = 0.5 with
// linear filtering and clamped addressing, so a surface facing the eye shows the texture's left
// end, the rim its right end, and the light brightens the side facing it.
// Vertices: position, normal. Texture: the mesh's texture slot 0 (the rainbow). The light is the
// engine's light 0, given in object space.

float4x4 WorldViewProj : WorldViewProjection;
float4x4 WorldView : WorldView;
float4 LightDirection : UIDirectionalInv = {0.0, 0.0, 1.0, 0.0};  // where the light travels

texture RainbowTexture < string ResourceName = "rainbow.png"; >;

sampler RainbowSampler = sampler_state {
    Texture = <RainbowTexture>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

struct VertexOut {
    float4 position : POSITION;
    float2 shade : TEXCOORD0;  // 1 - N.V and N.L
};

VertexOut RainbowVS(float3 position : POSITION, float3 normal : NORMAL) {
    VertexOut o;
    o.position = mul(float4(position, 1.0), WorldViewProj);
    float3 n = normalize(normal);
    float3 viewNormal = normalize(mul(n, (float3x3)WorldView));
    float3 viewPosition = mul(float4(position, 1.0), WorldView).xyz;
    o.shade.x = 1.0 - saturate(dot(viewNormal, -normalize(viewPosition)));
    o.shade.y = saturate(dot(n, -normalize(LightDirection.xyz)));
    return o;
}

float4 RainbowPS(float2 shade : TEXCOORD0) : COLOR {
    float4 hue = tex2D(RainbowSampler, float2(shade.x, 0.5));
    return float4(hue.rgb * (0.5 + 0.5 * shade.y), 1.0);
}

technique Rainbow {
    pass P0 {
        VertexShader = compile vs_2_0 RainbowVS();
        PixelShader = compile ps_2_0 RainbowPS();
    }
}
