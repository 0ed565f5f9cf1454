// stencilshadow.fx: extrudes a shadow volume on the graphics card.
// The volume mesh carries, per vertex, the normal of the face it belongs to. A vertex whose face
// looks away from the light (dot(normal, direction the light travels) > 0) is pushed along the
// light's direction by the mesh's range; the others stay where they are. The caller's stencil
// passes set the stencil, depth and colour-write states; the colour written is black.
// Vertices: position, normal. The light is the engine's light 0, given in object space.

float4x4 WorldViewProj : WorldViewProjection;
float4 LightDirection : UIDirectionalInv = {0.0, -1.0, 0.0, 0.0};  // where the light travels
float Range : MeshRadius = 1000.0;

float4 ShadowVS(float3 position : POSITION, float3 normal : NORMAL) : POSITION {
    float3 travel = normalize(LightDirection.xyz);
    float3 p = position;
    if (dot(normal, travel) > 0.0) p += travel * Range;
    return mul(float4(p, 1.0), WorldViewProj);
}

float4 ShadowPS() : COLOR { return float4(0.0, 0.0, 0.0, 1.0); }

technique StencilShadow {
    pass P0 {
        VertexShader = compile vs_2_0 ShadowVS();
        PixelShader = compile ps_2_0 ShadowPS();
    }
}
