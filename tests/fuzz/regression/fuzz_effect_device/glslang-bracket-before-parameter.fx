float4 VS(float2 [uv : TEXCOORD0) : POSITION { return 0; }
technique T { pass { VertexShader = compile vs_2_0 VS(); } }
