// Stands in for the fixed-function vertex stage while no vertex shader is
// set. Pre-transformed positions (PRETRANSFORMED: x and y in pixels of the
// render target, z, and 1/w) are taken into clip space through the
// viewport; untransformed positions pass as clip positions, the device's
// transforms being the identity. Colours and texture coordinates pass on.
cbuffer VelmarDeviceState : register(b4) {
  float4 VelmarViewport;  // x, y, width, height in pixels
  int4 VelmarAlphaTest;
};

struct VelmarFixedVertex {
  float4 position : POSITION;
  float4 colour0 : COLOR0;
  float4 colour1 : COLOR1;
  float4 uv0 : TEXCOORD0;
  float4 uv1 : TEXCOORD1;
  float4 uv2 : TEXCOORD2;
  float4 uv3 : TEXCOORD3;
  float4 uv4 : TEXCOORD4;
  float4 uv5 : TEXCOORD5;
  float4 uv6 : TEXCOORD6;
  float4 uv7 : TEXCOORD7;
};

VelmarFixedVertex main(VelmarFixedVertex input) {
  VelmarFixedVertex output = input;
#ifdef PRETRANSFORMED
  const float w = input.position.w != 0 ? 1.0 / input.position.w : 1.0;
  const float2 ndc = float2((input.position.x - VelmarViewport.x) / VelmarViewport.z * 2 - 1,
                            1 - (input.position.y - VelmarViewport.y) / VelmarViewport.w * 2);
  output.position = float4(ndc, input.position.z, 1) * w;
#endif
  return output;
}
