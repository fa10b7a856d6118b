#pragma once
// What the deferred grass (20) and detail-mesh (21) effects share: their
// depth-pass and main vertex shaders, the depth pixel shader, the deferred
// main pixel-shader cache that lights them from the light buffers, and the
// world matrix of the terrain being drawn. Pass 23 writes view depth into
// the depth-information target; the main passes test depth without writing.
#include <initializer_list>

#include "kernel/rendering/rendereffect/deferredmainhelper.h"
#include "kernel/rendering/rendereffect/regrass.h"
#include "libs/toolbox/matrix44.h"

// A shader request of the decoration effects: kind, name, defines.
struct DecorationShaderRequest {
  int kind;
  const char* name;
  std::initializer_list<const char*> defines;
  const char* profile;
};

class REDeferredDecoration : public REGrass {
public:
  void Setup() override {}
  void End() override {}
  void SetDirectionalLight(Entity* light, int flag) override;

  ShaderBuffer* GetDepthVertexShader() const { return depthVS; }
  ShaderBuffer* GetDepthPixelShader() const { return depthPS; }
  ShaderBuffer* GetMainVertexShader() const { return mainVS; }
  DeferredMainHelper& GetHelper() { return helper; }

protected:
  // Requests the three shaders and the helper's, the helper's first when
  // helperFirst is set.
  REDeferredDecoration(const DecorationShaderRequest& depthVertex, const DecorationShaderRequest& depthPixel,
                       const DecorationShaderRequest& mainVertex, std::initializer_list<const char*> helperBase,
                       std::initializer_list<const char*> helperRemoved, bool helperFirst);
  // The depth pass's alpha input: stage 0 the sheet's colour texture (none
  // without a sheet), PS c0 the threshold register.
  static void BindDepthAlpha(TextureSheet* sheet, const float threshold[4]);

  ShaderBuffer* depthVS;
  ShaderBuffer* depthPS;
  ShaderBuffer* mainVS;
  DeferredMainHelper helper;
  Matrix44 world;
};

// The pieces the grass and detail effects share.
// The depth pass: colour target 0 the depth-information target, stage 0
// anisotropic, the depth shaders.
void BeginGrassDepthPass(ShaderBuffer* vertexShader, ShaderBuffer* pixelShader);
// The main passes: depth test without writing, the main vertex shader,
// the ambient colour in PS c0 and the fog registers.
void BeginGrassMainPass(ShaderBuffer* vertexShader);
// VS c0-c3 world x view-projection, c4-c7 world x view, c8 the eye in
// object space.
void SetGrassDepthTransform(const Matrix44& world);
