static float4x4 s0[65536];
static float4x4 s1[65536];
technique T { pass P { AlphaRef = s1[0][0]; } }
