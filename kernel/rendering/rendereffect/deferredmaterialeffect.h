#pragma once
// The base of the separate deferred material effects (plain, fall-off and
// wet-surface materials): a deferred material cache lights each surface
// from the light buffers, and a few "DeferredMainVS" vertex stages move it
// (static and skinned, each optionally followed by its vertex-colour
// variant). Each record: the effect's sheet step, opacity and world into
// the cache, the terrain ambient-occlusion fade, Apply, the vertex stage,
// the effect's step after it, the draw. Begin sets the effect's states of
// the pass and ends with the cache's BeginPass.
#include <initializer_list>

#include "kernel/rendering/rendereffect/deferredmainhelper.h"
#include "kernel/rendering/rendereffect/rendereffect.h"

class DeferredMaterialEffect : public RenderEffect {
public:
  static constexpr int kMaxVertexShaders = 4;

  // States of one pass; -1 leaves a state as it is.
  struct PassStates {
    int pass;
    int blend;             // 0 off, 1 on
    int alphaFunc;         // a comparison value
    int depthFunc;         // a comparison value
    int alphaTest;         // 0 off, 1 on
    int maxLevel;          // the cache's highest level
    int reflectionPass;    // 0 or 1
  };

  void Setup() override;
  void Begin(int pass) override;
  void RenderRecords(const ::RenderRecord* first, const ::RenderRecord* last) override;
  void RenderRecord(const ::RenderRecord& record) override;
  void End() override {}
  void SetDirectionalLight(Entity* light, int flag) override;
  void SetTerrain(Entity* terrain) override { cache.SetTerrain(terrain); }

  DeferredMainHelper& GetCache() { return cache; }
  int GetVertexShaderCount() const { return vertexShaderCount; }
  ShaderBuffer* GetVertexShader(int slot) const { return vertexShaders[slot]; }
  int GetPass() const { return pass; }

protected:
  // base: the cache's defines; vertexDefines: the vertex stages in request
  // order (static, then skinned; each followed by its vertex-colour variant
  // when colourVariants).
  DeferredMaterialEffect(std::initializer_list<const char*> base,
                         std::initializer_list<std::initializer_list<const char*>> vertexDefines, bool colourVariants);
  // The states of a pass: a row of the table, or nothing for a pass it lacks.
  virtual const PassStates* StatesOf(int pass) const = 0;
  virtual void StartRecord(TextureSheet& sheet) { cache.SetSheet(&sheet); }
  virtual void FinishRecord(TextureSheet& sheet) { (void)sheet; }
  static const PassStates* FindPassStates(const PassStates* table, int count, int pass);

  DeferredMainHelper cache;
  ShaderBuffer* vertexShaders[kMaxVertexShaders];
  int vertexShaderCount = 0;
  bool colourVariants;
  int pass = 0;
};
