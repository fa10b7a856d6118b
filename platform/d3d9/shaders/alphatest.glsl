
// The device's alpha test, appended by the layer to every pixel shader that
// writes colour 0 (whose own entry point is renamed velmar_shader_main): the
// colour's alpha, as the 8-bit value the target would hold, is compared with
// the reference; a pixel that fails is discarded.
layout(std140, binding = 4) uniform VelmarDeviceState {
  vec4 VelmarViewport;    // x, y, width, height of the viewport in pixels
  ivec4 VelmarAlphaTest;  // x: the comparison (a D3DCMP value), 0 while the test is off; y: the reference
};

bool VelmarAlphaPasses(int alpha, int reference, int comparison) {
  switch (comparison) {
    case 1: return false;
    case 2: return alpha < reference;
    case 3: return alpha == reference;
    case 4: return alpha <= reference;
    case 5: return alpha > reference;
    case 6: return alpha != reference;
    case 7: return alpha >= reference;
    default: return true;
  }
}

void main() {
  velmar_shader_main();
  if (VelmarAlphaTest.x != 0) {
    int alpha = int(clamp(velmar_colour0.a, 0.0, 1.0) * 255.0 + 0.5);
    if (!VelmarAlphaPasses(alpha, VelmarAlphaTest.y, VelmarAlphaTest.x)) discard;
  }
}
