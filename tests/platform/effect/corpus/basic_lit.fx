//-----------------------------------------------------------------------------
// basic_lit.fx
// One vertex shader and one pixel shader serve every technique: the number of
// directional lights and the texture switch are uniform arguments of the
// compile statements.
//-----------------------------------------------------------------------------

float4 g_MaterialAmbientColor = { 0.1f, 0.1f, 0.1f, 1.0f };
float4 g_MaterialDiffuseColor = { 1.0f, 1.0f, 1.0f, 1.0f };
float4 g_LightAmbient = { 0.0f, 0.0f, 0.0f, 0.0f };

float3 g_LightDir[3] = { { 0.0f, 0.0f, -1.0f }, { 0.0f, 0.6f, -0.8f }, { 1.0f, 0.0f, 0.0f } };
float4 g_LightDiffuse[3] = { { 1.0f, 0.5f, 0.0f, 1.0f }, { 0.0f, 0.0f, 1.0f, 1.0f }, { 0.0f, 1.0f, 0.0f, 1.0f } };

texture g_MeshTexture;

float    g_fTime : TIME;
float4x4 g_mWorld : WORLD;
float4x4 g_mWorldViewProjection : WORLDVIEWPROJECTION;

sampler MeshTextureSampler =
sampler_state
{
    Texture = <g_MeshTexture>;
    MipFilter = LINEAR;
    MinFilter = LINEAR;
    MagFilter = LINEAR;
};

struct VS_OUTPUT
{
    float4 Position  : POSITION;   // clip-space position
    float4 Diffuse   : COLOR0;     // lit colour, clamped 0..1
    float2 TextureUV : TEXCOORD0;
};

VS_OUTPUT RenderSceneVS( float4 vPos : POSITION,
                         float3 vNormal : NORMAL,
                         float2 vTexCoord0 : TEXCOORD0,
                         uniform int nNumLights,
                         uniform bool bTexture,
                         uniform bool bAnimate )
{
    VS_OUTPUT Output;
    float4 vPosition = vPos;

    // Wobble along the normal with the time
    if( bAnimate )
        vPosition.xyz += vNormal * ( sin( g_fTime ) * 0.05f );

    Output.Position = mul( vPosition, g_mWorldViewProjection );

    float3 vNormalWorld = normalize( mul( vNormal, (float3x3)g_mWorld ) );

    float3 vTotalLightDiffuse = float3( 0, 0, 0 );
    for( int i = 0; i < nNumLights; i++ )
        vTotalLightDiffuse += g_LightDiffuse[i].rgb * max( 0, dot( vNormalWorld, g_LightDir[i] ) );

    Output.Diffuse.rgb = g_MaterialDiffuseColor.rgb * vTotalLightDiffuse +
                         g_MaterialAmbientColor.rgb * g_LightAmbient.rgb;
    Output.Diffuse.a = 1.0f;

    if( bTexture )
        Output.TextureUV = vTexCoord0;
    else
        Output.TextureUV = 0;

    return Output;
}

struct PS_OUTPUT
{
    float4 RGBColor : COLOR0;
};

PS_OUTPUT RenderScenePS( VS_OUTPUT In, uniform bool bTexture )
{
    PS_OUTPUT Output;
    if( bTexture )
        Output.RGBColor = tex2D( MeshTextureSampler, In.TextureUV ) * In.Diffuse;
    else
        Output.RGBColor = In.Diffuse;
    return Output;
}

technique RenderSceneWithTexture1Light
{
    pass P0
    {
        VertexShader = compile vs_2_0 RenderSceneVS( 1, true, true );
        PixelShader  = compile ps_2_0 RenderScenePS( true );
    }
}

technique RenderSceneWithTexture2Light
{
    pass P0
    {
        VertexShader = compile vs_2_0 RenderSceneVS( 2, true, false );
        PixelShader  = compile ps_2_0 RenderScenePS( true );
    }
}

technique RenderSceneWithTexture3Light
{
    pass P0
    {
        VertexShader = compile vs_2_0 RenderSceneVS( 3, true, true );
        PixelShader  = compile ps_2_0 RenderScenePS( true );
    }
}

technique RenderSceneNoTexture
{
    pass P0
    {
        VertexShader = compile vs_2_0 RenderSceneVS( 1, false, false );
        PixelShader  = compile ps_2_0 RenderScenePS( false );
    }
}
