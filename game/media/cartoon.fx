// cartoon.fx: cel shading in bands with a darkened outline.
// Shading: colour = vertex diffuse colour x ramp(u = N.L) x edge(u = N.V), both textures read at
// v = 0.5 with point sampling and clamped addressing, so the shading ramp's texels give hard
// bands (a ramp of two texels changes band where N.L crosses 0.5) and the edge texture darkens
// where the surface turns away from the eye.
// Vertices: position, normal, diffuse colour. Textures: the mesh's texture slot 0 (the shading
// ramp) and slot 1 (the edge ramp), in the order of the two texture parameters below. The light
// is the engine's light 0, given in object space.

float4x4 WorldViewProj : WorldViewProjection;
float4x4 WorldView : WorldView;
float4 LightDirection : UIDirectionalInv = {0.0, 0.0, 1.0, 0.0};  // where the light travels

texture RampTexture < string ResourceName = "ramp.png"; >;
texture EdgeTexture < string ResourceName = "edge.png"; >;

sampler RampSampler = sampler_state {
    Texture = <RampTexture>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};
sampler EdgeSampler = sampler_state {
    Texture = <EdgeTexture>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

struct VertexOut {
    float4 position : POSITION;
    float4 colour : COLOR0;
    float2 shade : TEXCOORD0;  // N.L and N.V
};

VertexOut CartoonVS(float3 position : POSITION, float3 normal : NORMAL, float4 colour : COLOR0) {
    VertexOut o;
    o.position = mul(float4(position, 1.0), WorldViewProj);
    o.colour = colour;
    float3 n = normalize(normal);
    float3 viewNormal = normalize(mul(n, (float3x3)WorldView));
    float3 viewPosition = mul(float4(position, 1.0), WorldView).xyz;
    o.shade.x = saturate(dot(n, -normalize(LightDirection.xyz)));
    o.shade.y = saturate(dot(viewNormal, -normalize(viewPosition)));
    return o;
}

float4 CartoonPS(float4 colour : COLOR0, float2 shade : TEXCOORD0) : COLOR {
    float4 band = tex2D(RampSampler, float2(shade.x, 0.5));
    float4 edge = tex2D(EdgeSampler, float2(shade.y, 0.5));
    return float4(colour.rgb * band.rgb * edge.rgb, colour.a);
}

technique Cartoon {
    pass P0 {
        VertexShader = compile vs_2_0 CartoonVS();
        PixelShader = compile ps_2_0 CartoonPS();
    }
}
