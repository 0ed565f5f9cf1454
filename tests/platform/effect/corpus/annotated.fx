/*********************************************************************
 * annotated.fx
 * A tool-made effect: every tweakable is annotated for the editor that
 * wrote it, with strings, numbers and arrays of numbers.
 *********************************************************************/

float Script : STANDARDSGLOBAL <
    string UIWidget = "none";
    string ScriptClass = "object";
    string ScriptOrder = "standard";
    string ScriptOutput = "color";
    string Script = "Technique=Main;";
> = 0.8;

float4x4 WorldITXf : WorldInverseTranspose < string UIWidget = "None"; >;
float4x4 WvpXf : WorldViewProjection < string UIWidget = "None"; >;
float4x4 WorldXf : World < string UIWidget = "None"; >;
float4x4 ViewIXf : ViewInverse < string UIWidget = "None"; >;

float3 LampDir : Direction <
    string Object = "DirectionalLight0";
    string UIName = "Lamp 0 Direction";
    string Space = "World";
> = { 0.0f, 0.0f, 1.0f };

float3 LampColor : Specular <
    string UIName = "Lamp 0 Color";
    string Object = "DirectionalLight0";
    string UIWidget = "Color";
> = { 1.0f, 1.0f, 1.0f };

float3 SurfaceColor : Diffuse <
    string UIName = "Surface";
    string UIWidget = "Color";
    float Swatch[4] = { 0.0f, 0.5f, 1.0f, 1.0f };
> = { 0.0f, 0.5f, 1.0f };

float Kd <
    string UIWidget = "slider";
    float UIMin = 0.0;
    float UIMax = 1.0;
    float UIStep = 0.01;
    string UIName = "Diffuse";
    int UIOrder[2] = { 3, 1 };
> = 0.5;

bool UseTexture <
    string UIName = "Use Texture?";
> = false;

texture ColorTexture : DIFFUSE <
    string ResourceName = "default_color.dds";
    string UIName = "Diffuse Texture";
    string ResourceType = "2D";
>;

sampler2D ColorSampler = sampler_state
{
    Texture = <ColorTexture>;
    MinFilter = Linear;
    MipFilter = Linear;
    MagFilter = Linear;
    AddressU = Wrap;
    AddressV = Wrap;
};

struct appdata
{
    float3 Position : POSITION;
    float4 UV       : TEXCOORD0;
    float4 Normal   : NORMAL;
};

struct vertexOutput
{
    float4 HPosition   : POSITION;
    float2 UV          : TEXCOORD0;
    float3 LightVec    : TEXCOORD1;
    float3 WorldNormal : TEXCOORD2;
};

vertexOutput std_VS(appdata IN)
{
    vertexOutput OUT = (vertexOutput)0;
    OUT.WorldNormal = mul(IN.Normal, WorldITXf).xyz;
    OUT.LightVec = -LampDir;
    OUT.UV = IN.UV.xy;
    OUT.HPosition = mul(float4(IN.Position.xyz, 1), WvpXf);
    return OUT;
}

float4 std_PS(vertexOutput IN) : COLOR
{
    float3 Ln = normalize(IN.LightVec);
    float3 Nn = normalize(IN.WorldNormal);
    float ldn = max(dot(Ln, Nn), 0.0);
    float3 diffContrib = SurfaceColor * (Kd * ldn * LampColor + (1.0 - Kd));
    if (UseTexture)
        diffContrib *= tex2D(ColorSampler, IN.UV).rgb;
    return float4(diffContrib, 1);
}

technique Main <
    string Script = "Pass=p0;";
> {
    pass p0 <
        string Script = "Draw=geometry;";
    > {
        VertexShader = compile vs_2_0 std_VS();
        ZEnable = true;
        ZWriteEnable = true;
        ZFunc = LessEqual;
        AlphaBlendEnable = false;
        CullMode = None;
        PixelShader = compile ps_2_a std_PS();
    }
}
