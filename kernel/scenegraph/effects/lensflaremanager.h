#pragma once
// A lens-flare light source: a pivot node at the source with LensFlare
// elements as children. Each frame and camera it asks the device how much
// of a small camera-facing quad at the source is visible (an occlusion
// query, read two frames later, never waited for), fades its visibility
// level in and out over numberOfFadeInFrames, projects the source and has
// each element draw itself on the line from the source through the screen
// centre.
//
// Visibility is kept per camera index in a camera record with three
// queries used in turn; a record that meets another camera starts again at
// full level with a far-away previous camera position, so the first frame
// after a camera switch draws no elements.
//
// emitterSize and visualizeOcclusion are stored only; occlusionFactor
// reads 0. Every live manager is in the global list in creation order.
#include <cstdint>

#include "kernel/rendering/overlaynodesource.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/entity/entityref.h"
#include "libs/toolbox/vec.h"

class GfxQuery;
class Gfx;
struct RenderView;

struct LensFlareCameraRecord {
  static constexpr int kQueryCount = 3;
  // The camera position of the last draw for this camera.
  Vector cameraPosition;
  float fade;
  float level;
  EntityRef camera;
  GfxQuery* queries[kQueryCount];

  // Camera position (10000, 10000, 10000), fade 1, level 1.
  void Reset(Entity* owner);
};

class LensFlareManager;

// The manager as the lens-flare step sees it.
class LensFlareOverlay : public OverlayNode {
public:
  explicit LensFlareOverlay(LensFlareManager* manager) : m_manager(manager) {}
  bool IsEnabled() const override;
  bool IsVisible() const override;
  Vector4 GetSphere() const override;
  void Draw() override;

private:
  LensFlareManager* m_manager;
};

class LensFlareManager : public PivotNode {
public:
  static EntityType* s_type;
  // The source distance of a manager under an infinite-distance sprite
  // sets fadeDistance to this.
  static constexpr float kInfiniteFadeDistance = 10000.0f;

  explicit LensFlareManager(EntityType* type);
  ~LensFlareManager() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(LensFlareManager)); }

  // One manager for the master view's camera.
  void Render();

  // The record of a camera index (made on demand), reset when it belongs to
  // another camera.
  LensFlareCameraRecord& TakeRecord(int index, Entity* camera);
  int GetRecordCount() const { return m_records.Count(); }
  const LensFlareCameraRecord& GetRecord(int index) const { return *m_records[index]; }

  // Computed by Render.
  float GetSizeFactor() const { return m_sizeFactor; }
  float GetViewCosine() const { return m_viewCosine; }
  float GetFacingCosine() const { return m_facingCosine; }

  // --- Properties.
  float GetSizeReduction() const { return m_sizeReduction; }
  void SetSizeReduction(float v) { m_sizeReduction = v; }
  float GetFadeDist() const { return m_fadeDistance; }
  void SetFadeDist(float v) { m_fadeDistance = v; }
  float GetNumberOfFadeInFrames() const { return m_fadeInFrames; }
  void SetNumberOfFadeInFrames(float v) { m_fadeInFrames = v; }
  float GetEmitterSize() const { return m_emitterSize; }
  void SetEmitterSize(float v) { m_emitterSize = v; }
  float GetOcclusionFactor() const { return 0.0f; }
  float GetLineCheckLength() const { return m_lineCheckLength; }
  void SetLineCheckLength(float v) { m_lineCheckLength = v; }
  float GetOcclusionSize() const { return m_occlusionSize; }
  void SetOcclusionSize(float v) { m_occlusionSize = v; }
  bool GetVisualizeOcclusion() const { return m_visualizeOcclusion; }
  void SetVisualizeOcclusion(bool on) { m_visualizeOcclusion = on; }
  float GetOpacityModifier() const { return m_opacityModifier; }
  // Clamped to 0..1.
  void SetOpacityModifier(float v);

  OverlayNode* GetOverlay() { return &m_overlay; }
  static const vec<LensFlareManager*>& GetList();

private:
  // The source position, its unit direction from the eye and its distance.
  void FindSource(const Vector& eye, Vector* source, Vector* direction, float* distance);
  void DrawOcclusionQuad(Gfx& gfx, const RenderView& view, LensFlareCameraRecord& record);
  void ReadOcclusion(Gfx& gfx, LensFlareCameraRecord& record) const;
  void DrawElements(Gfx& gfx, const RenderView& view, const Vector& source, const LensFlareCameraRecord& record);

  vec<LensFlareCameraRecord*> m_records;
  float m_sizeFactor;
  float m_viewCosine;
  float m_facingCosine;
  float m_sizeReduction;
  float m_fadeDistance;
  float m_fadeInFrames;
  float m_emitterSize;
  float m_lineCheckLength;
  float m_occlusionSize;
  bool m_visualizeOcclusion;
  float m_opacityModifier;
  LensFlareOverlay m_overlay;
};

LensFlareManager* CastToLensFlareManager(Entity* entity);

EntityType* RegisterLensFlareManagerType();
void UnregisterLensFlareManagerType();
