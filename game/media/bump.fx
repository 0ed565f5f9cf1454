// bump.fx: per-pixel diffuse lighting from a tangent-space normal map.
// Shading: colour = base texture x saturate(dot(n, L)), where n is the normal map's texel
// (RGB 0..255 read as -1..1, blue up) and L the direction towards the light in the vertex's
// tangent frame (tangent, binormal, normal). No ambient and no specular term: a flat normal map
// (128, 128, 255) gives exactly the N.L diffuse of the mesh's own normals.
// Vertices: position, normal, texture coordinate 0, tangent, binormal. Textures: the mesh's
// texture slot 0 (base colour) and slot 1 (normal map), in the order of the two texture
// parameters below. The light is the engine's light 0, given in object space.

float4x4 WorldViewProj : WorldViewProjection;
float4 LightDirection : UIDirectionalInv = {0.0, 0.0, 1.0, 0.0};  // where the light travels

texture BaseTexture < string ResourceName = "base.png"; >;
texture NormalTexture < string ResourceName = "normal.png"; >;

sampler BaseSampler = sampler_state {
    Texture = <BaseTexture>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = Linear;
};
sampler NormalSampler = sampler_state {
    Texture = <NormalTexture>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = Linear;
};

struct VertexOut {
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
    float3 light : TEXCOORD1;  // towards the light, in tangent space
};

VertexOut BumpVS(float3 position : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0,
                 float3 tangent : TANGENT, float3 binormal : BINORMAL) {
    VertexOut o;
    o.position = mul(float4(position, 1.0), WorldViewProj);
    o.uv = uv;
    float3 toLight = -normalize(LightDirection.xyz);
    o.light = float3(dot(toLight, tangent), dot(toLight, binormal), dot(toLight, normal));
    return o;
}

float4 BumpPS(float2 uv : TEXCOORD0, float3 light : TEXCOORD1) : COLOR {
    float3 n = tex2D(NormalSampler, uv).rgb * 2.0 - 1.0;
    float4 base = tex2D(BaseSampler, uv);
    float diffuse = saturate(dot(normalize(n), normalize(light)));
    return float4(base.rgb * diffuse, base.a);
}

technique Bump {
    pass P0 {
        VertexShader = compile vs_2_0 BumpVS();
        PixelShader = compile ps_2_0 BumpPS();
    }
}
