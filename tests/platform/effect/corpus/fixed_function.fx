// fixed_function.fx: passes of the fixed-function pipeline, set up entirely by
// the effect: transforms, a light, the material, texture stages and blending.

float4x4 World : WORLD;
float4x4 View : VIEW;
float4x4 Projection : PROJECTION;

float4 MaterialDiffuse = { 0.5f, 1.0f, 1.0f, 1.0f };
float4 MaterialAmbient = { 0.0f, 0.0f, 0.0f, 1.0f };
float3 LightDirection = { 0.0f, 0.0f, 1.0f };
texture DetailMap;

technique TwoPass
{
    pass Lit
    {
        VertexShader = NULL;
        PixelShader = NULL;

        WorldTransform[0] = <World>;
        ViewTransform = <View>;
        ProjectionTransform = <Projection>;

        Lighting = true;
        Ambient = 0x00000000;
        LightEnable[0] = true;
        LightType[0] = Directional;
        LightDiffuse[0] = { 1.0f, 1.0f, 1.0f, 1.0f };
        LightAmbient[0] = { 0.0f, 0.0f, 0.0f, 0.0f };
        LightDirection[0] = <LightDirection>;
        MaterialDiffuse = <MaterialDiffuse>;
        MaterialAmbient = <MaterialAmbient>;
        ColorVertex = false;

        Texture[0] = <DetailMap>;
        ColorOp[0] = Modulate;
        ColorArg1[0] = Texture;
        ColorArg2[0] = Diffuse;
        AlphaOp[0] = SelectArg1;
        AlphaArg1[0] = Diffuse;
        ColorOp[1] = Disable;
        AlphaOp[1] = Disable;
    }
    pass Glow
    {
        VertexShader = 0;
        PixelShader = 0;
        Lighting = false;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = One;
        TextureFactor = 0xFF400000;
        ColorOp[0] = SelectArg1;
        ColorArg1[0] = TFactor;
        ZFunc = LessEqual;
    }
}
