// Stands in for the fixed-function pixel stage while no pixel shader is set,
// as the device's default stage states have it: the diffuse colour,
// modulated by the texture of stage 0 when one is set (TEXTURING).
sampler2D velmarStage0 : register(s0);

float4 main(float4 colour : COLOR0, float4 uv : TEXCOORD0) : COLOR {
#ifdef TEXTURING
  return colour * tex2D(velmarStage0, uv.xy);
#else
  return colour;
#endif
}
