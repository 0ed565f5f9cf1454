// asm_blocks.fx: shaders written in assembly, their constants set by the passes.

float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4 MaterialColour = { 1.0f, 0.25f, 0.5f, 1.0f };
float4 Scale = { 0.5f, 0.5f, 0.5f, 1.0f };
texture Decal;

// A shader variable, named by two passes.
vertexshader TransformVS = asm
{
    vs_1_1
    dcl_position v0
    dcl_texcoord v7
    m4x4 oPos, v0, c0
    mov oD0, c4
    mov oT0, v7
};

technique Assembled
{
    pass Modulated
    {
        VertexShader = <TransformVS>;
        PixelShader = asm
        {
            ps_1_1
            tex t0
            mul r0, t0, v0
        };
        VertexShaderConstant4[0] = <WorldViewProj>;
        VertexShaderConstant1[4] = <MaterialColour>;
        Texture[0] = <Decal>;
        ZEnable = false;
    }
}

technique Scaled
{
    pass P0
    {
        VertexShader = (TransformVS);
        PixelShader = asm
        {
            ps_2_0
            dcl v0
            mul r0, v0, c0
            mov oC0, r0
        };
        VertexShaderConstant4[0] = <WorldViewProj>;
        VertexShaderConstant1[4] = <MaterialColour>;
        PixelShaderConstant1[0] = <Scale>;
    }
}
