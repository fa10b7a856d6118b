#pragma once
// The base of the forward-lit material effects (plain, fall-off and wet
// surface materials): a forward material cache lights each surface in the
// pixel shader from the directional light and the instance's light set, and
// four "MainVS" vertex stages (plain, lit, skinned, skinned lit) move it.
// Each record: the effect's sheet step, opacity, world, distance and light
// set into the cache, the terrain ambient-occlusion fade, the effect's
// level step, Apply, the vertex stage (lit when the light set holds a
// light), the draw.
#include <initializer_list>

#include "kernel/rendering/rendereffect/mainpshelper.h"
#include "kernel/rendering/rendereffect/rendereffect.h"

class TextureSheet;

class ForwardMaterialEffect : public RenderEffect {
public:
  enum { VS_PLAIN, VS_LIT, VS_SKIN, VS_SKIN_LIT, VS_COUNT };

  void RenderRecords(const ::RenderRecord* first, const ::RenderRecord* last) override;
  void RenderRecord(const ::RenderRecord& record) override;
  void SetDirectionalLight(Entity* light, int flag) override;

  MainPSHelper& GetCache() { return cache; }
  ShaderBuffer* GetVertexShader(int slot) const { return vertexShaders[slot]; }

protected:
  explicit ForwardMaterialEffect(std::initializer_list<const char*> cacheBase);
  // Restored state, alpha test GREATEREQUAL, depth test without writing,
  // ambient, fog; everything of the cache dirty.
  void SetupMaterialRun();
  // Blending on for the blended passes (7 and 9), off for the others.
  static void BlendForPass(int pass);
  // The record's sheet before the common steps, and the effect's own step
  // before Apply.
  virtual void StartRecord(TextureSheet& sheet) = 0;
  virtual void FinishRecord(const ::RenderRecord& record, TextureSheet& sheet) = 0;

  MainPSHelper cache;
  ShaderBuffer* vertexShaders[VS_COUNT];
};
