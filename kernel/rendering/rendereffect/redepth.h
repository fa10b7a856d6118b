#pragma once
// Entry 14 of the effect table: the linear view depth of every opaque
// instance into the R32F depth-information target (entry 3), which later
// passes sample. The target is filled with the largest float first, so
// pixels nothing covers read as infinitely far; hard-alpha materials leave
// out the texels under their alpha threshold.
#include "kernel/rendering/rendereffect/rendereffect.h"
#include "libs/toolbox/vec.h"

class TerrainNode;
struct TerrainVisibleEntry;

class REDepth : public RenderEffect {
public:
  static constexpr int kEffectIndex = 14;
  static constexpr float kEmptyDepth = 3.4028235e38f;

  REDepth();

  void Setup() override;
  void Begin(int pass) override;
  void RenderRecords(const ::RenderRecord* first, const ::RenderRecord* last) override;
  void RenderPointer(RenderInstance* instance) override;
  void End() override {}
  // The depth of the listed render sectors of the node's terrain (drawn in
  // world space); nothing unless its terrain asset is loaded.
  void DrawTerrainDepth(TerrainNode* terrain, const vec<TerrainVisibleEntry>& entries);

  // The effect table's creator of entry 14.
  static RenderEffect* Create();

private:
  ShaderBuffer* depthVS;
  ShaderBuffer* skinnedDepthVS;
  ShaderBuffer* hardAlphaDepthVS;
  ShaderBuffer* skinnedHardAlphaDepthVS;
  ShaderBuffer* depthPS;
  ShaderBuffer* hardAlphaDepthPS;
  const Entity* lastSheet = nullptr;
};
