#pragma once
// A scene node that says where streaming looks: a near sphere (sector 0), a
// view frustum (sector 1) and a far sphere (sector 2) around its world
// transform. Every probe registers with the asset stream manager for its
// whole life; cameras copy their far clip and field of view into the probe
// they carry. Scripts hear "streamingStartedCallback" and
// "streamingStoppedCallback" when streaming starts and stops.
#include <cstdint>

#include "kernel/scenegraph/pivotnode.h"
#include "kernel/streaming/assetstreammanager.h"

class StreamingProbe : public PivotNode, public StreamProbe {
public:
  explicit StreamingProbe(EntityType* type);
  ~StreamingProbe() override;

  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(StreamingProbe)); }
  bool IsPropertyEnabled(const PropertyDescriptor* descriptor) const override;
  void UpdateWorldBounds() override;
  void OnTransformChanged(uint32_t flags) override;

  // --- StreamProbe.
  Entity* GetProbeEntity() override { return this; }
  Vector4 GetStreamPosition() const override;
  void GetStreamVolumes(Vector4& sector0, Frustum& sector1, Vector4& sector2) const override;
  // Sends the started or stopped callback when the state changes.
  void SetStreamingActive(bool active) override;

  float GetSector0() const { return m_sector0Radius; }
  float GetSector1FarClip() const { return m_sector1FarClip; }
  float GetSector1FOV() const { return m_sector1FOV; }
  float GetSector2() const { return m_sector2Radius; }
  // Each stores only a changed value, then brings the world transform (and
  // with it the frustum) up to date. The field of view is at least 1.
  void SetSector0(float radius);
  void SetSector1FarClip(float farClip);
  void SetSector1FOV(float fov);
  void SetSector2(float radius);
  void SetFarClipAndFOV(float farClip, float fov);

  const Frustum& GetFrustum() const { return m_frustum; }
  bool IsStreamingActive() const { return m_streamingActive != 0; }
  bool IsCameraOwned() const { return m_cameraOwned != 0; }
  // The editor camera's own probe: it does not drive streaming.
  void SetCameraOwned(bool owned);
  // How many times the frustum was rebuilt (for tests of the setters).
  int GetFrustumBuilds() const { return m_frustumBuilds; }

  static EntityType* s_type;
  static uint32_t s_streamingStartedId;
  static uint32_t s_streamingStoppedId;

private:
  void RebuildFrustum();

  float m_sector0Radius;
  float m_sector1FarClip;
  float m_sector1FOV;
  Frustum m_frustum;
  float m_sector2Radius;
  uint8_t m_streamingActive;
  uint8_t m_cameraOwned;
  int m_frustumBuilds;
};

StreamingProbe* CastToStreamingProbe(Entity* entity);

// Registers the "StreamingProbe" type (once) and installs the camera's way
// to set probe values; the counterpart removes both.
EntityType* RegisterStreamingProbeType();
void UnregisterStreamingProbeType();
