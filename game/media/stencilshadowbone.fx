// stencilshadowbone.fx: extrudes the shadow volume of a skinned mesh on the graphics card.
// Each vertex is first skinned by up to four bones of the palette (indices in texture
// coordinate 1, weights in texture coordinate 2; palette entry i is bone i's offset matrix times
// its frame matrix, set transposed, and takes the vertex into object space), its face normal
// with it. Then, as in stencilshadow.fx, a vertex whose face looks away from the light is pushed
// along the light's direction by the mesh's range. The colour written is black.
// Vertices: position, normal, bone indices and weights. The palette holds 60 bones.

float4x4 WorldViewProj : WorldViewProjection;
float4 LightDirection : UIDirectionalInv = {0.0, -1.0, 0.0, 0.0};  // where the light travels
float Range : MeshRadius = 1000.0;
row_major float3x4 Bones[60] : BoneMatrixPalette;

float4 ShadowBoneVS(float3 position : POSITION, float3 normal : NORMAL, float4 indices : TEXCOORD1,
                    float4 weights : TEXCOORD2) : POSITION {
    float3 p = float3(0.0, 0.0, 0.0);
    float3 n = float3(0.0, 0.0, 0.0);
    for (int k = 0; k < 4; ++k) {
        int bone = (int)indices[k];
        p += weights[k] * mul(Bones[bone], float4(position, 1.0));
        n += weights[k] * mul((float3x3)Bones[bone], normal);
    }
    float3 travel = normalize(LightDirection.xyz);
    if (dot(n, travel) > 0.0) p += travel * Range;
    return mul(float4(p, 1.0), WorldViewProj);
}

float4 ShadowPS() : COLOR { return float4(0.0, 0.0, 0.0, 1.0); }

technique StencilShadowBone {
    pass P0 {
        VertexShader = compile vs_2_0 ShadowBoneVS();
        PixelShader = compile ps_2_0 ShadowPS();
    }
}
