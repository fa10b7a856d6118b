#pragma once
// The pivot node the scene is viewed through: vertical field of view, near
// and far clip, an optional viewport rectangle, and what follows from them
// (aspect ratio, horizontal field of view, a frustum that follows the world
// transform).
//
// Invariants: fovVertical within [1, 179]; nearClip >= 0.05; farClip >=
// nearClip + 1.
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/entity/entityref.h"
#include "libs/toolbox/frustum.h"

class PlaneList;

// What a camera asks of the streaming probe it drives. The streaming
// subsystem installs its implementation; without one the probe's sector
// values are left alone (its transform still follows the camera).
class SceneStreamingProbes {
public:
  virtual ~SceneStreamingProbes() {}
  virtual void SetSector1FarClip(Entity* probe, float farClip) = 0;
  // Degrees.
  virtual void SetSector1FOV(Entity* probe, float fov) = 0;
};

SceneStreamingProbes* GetSceneStreamingProbes();
SceneStreamingProbes* SetSceneStreamingProbes(SceneStreamingProbes* probes);

class Camera : public PivotNode {
public:
  explicit Camera(EntityType* type);

  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(Camera)); }
  bool WantsUpdate() const override { return true; }
  // Both also rebuild the frustum from the new world transform and move the
  // streaming probe to the camera.
  void UpdateWorldBounds() override;
  void OnTransformChanged(uint32_t flags) override;
  // Repairs an orientation that drifted from unit length (either way).
  void Update() override;
  virtual float GetNearClip() const { return m_nearClip; }
  virtual Entity* GetStreamingProbe() const { return m_streamingProbe.Get(); }

  float GetFarClip() const { return m_farClip; }
  float GetFOVVertical() const { return m_fovVertical; }
  float GetHorizontalFov() const { return m_horizontalFov; }
  float GetAspectRatio() const { return m_aspectRatio; }
  bool GetUseViewport() const { return m_useViewport != 0; }
  int GetViewportPositionX() const { return m_viewport[0]; }
  int GetViewportPositionY() const { return m_viewport[1]; }
  int GetViewportWidth() const { return m_viewport[2]; }
  int GetViewportHeight() const { return m_viewport[3]; }
  const float* GetViewportFractions() const { return m_viewportFractions; }
  const Frustum& GetFrustum() const { return m_frustum; }
  bool AreFrustumCornersDirty() const { return m_cornersDirty != 0; }

  void SetNearClip(float value);
  void SetFarClip(float value);
  void SetFOVVertical(float value);
  void SetUseViewport(bool use);
  // index 0 x, 1 y, 2 width, 3 height.
  void SetViewportValue(int index, int value);
  void UpdateProjection();

  // (clip x / w, clip y / w, 0) through the renderer's view-projection
  // matrix; zero without a renderer or when w is 0.
  Vector Project(const Vector& point) const;
  // The camera-space direction of normalised screen coordinates.
  Vector UnProject(const Vector& screen) const;
  float DistanceTo(Entity* entity) const;
  bool InFrustum(Entity* entity) const;

  Entity* GetGfxEffectNode() const { return m_gfxNode.Get(); }
  void SetGfxEffectNode(Entity* node) { m_gfxNode.Set(node); }
  Entity* GetShadowPointOfInterest() const { return m_shadowPointOfInterest.Get(); }
  void SetShadowPointOfInterest(Entity* node) { m_shadowPointOfInterest.Set(node); }
  void SetStreamingProbe(Entity* probe);
  void UpdateStreamingProbeTransform();

  // The frustum as five polygons (four sides from the eye, then the far
  // quad; the near side open), out to min(farClip, maxDistance).
  void BuildFrustumPolygons(PlaneList& out, float maxDistance);
  // Camera-space corners: 0-3 at near, 4-7 at far.
  const Vector4* GetFrustumCorners() const { return m_cameraCorners; }

  uint8_t m_drawDebugInfo = 0;
  int32_t m_drawDebugLevel = 0;

  static EntityType* s_type;

private:
  uint8_t m_useViewport;
  float m_fovVertical;
  float m_nearClip;
  float m_farClip;
  int32_t m_viewport[4];
  float m_viewportFractions[4];
  int32_t m_viewportCopy[4];
  float m_aspectRatio;
  Frustum m_frustum;
  uint8_t m_cornersDirty;
  Vector4 m_cameraCorners[8];
  Vector4 m_worldCorners[8];
  float m_cornersFar;
  int32_t m_cornersBufferWidth;
  int32_t m_cornersBufferHeight;
  float m_horizontalFov;
  EntityRef m_gfxNode;
  EntityRef m_streamingProbe;
  EntityRef m_shadowPointOfInterest;

  void BuildFrustumCorners(float nearClip, float farClip);
  // The frustum from the world transform and the current projection.
  void UpdateFrustum();
};

Camera* CastToCamera(Entity* entity);

EntityType* RegisterCameraType();
void UnregisterCameraType();
