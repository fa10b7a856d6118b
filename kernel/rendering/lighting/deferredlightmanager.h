#pragma once
// The deferred pipe lights the scene by light index. Each frame the manager
// gathers the lights that can affect the views drawn, gives each an index
// 1-255 (the index travels through an 8-bit colour channel) and one of four
// light layers, keeping overlapping lights in different layers where it can,
// and writes every light's data into the light tables at its index. It also
// keeps the frame's ambient colour and directional light.
//
// The tables are rings of four dynamic textures: each frame writes the next
// one, so the graphics processor may still read those of earlier frames.
#include <cstdint>

#include "libs/multithreading/jobservices.h"
#include "libs/toolbox/itempool.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"
#include "libs/toolbox/vector.h"

class Light;
class SortLightsJobContainer;
class TextureBuffer;
struct Frustum;

struct LightEntry {
  void Init();
  void Reset() { Init(); }

  Light* light;
  int index;    // 1-255; -1 when empty
  int channel;  // light layer 0-3, valid after FinishLightSort; -1 when empty
  uint8_t outsideNearPlane;
  float fade;  // above 0 for every listed light
  uint8_t stencilShadows;
  int queryIndex;
};

class DeferredLightManager : public JobLightList {
public:
  static constexpr int kMemoryCategory = 88;
  static constexpr int kMaxLights = 255;
  static constexpr int kRingSize = 4;
  static constexpr int kLightTableWidth = 512;
  static constexpr int kSideTableWidth = 256;
  static constexpr int kMaxViews = 2;

  DeferredLightManager();
  ~DeferredLightManager() override;

  void Reset();
  // views: the main view's frustum, then the planar reflection's when it is
  // on. lightVisible: the light-occlusion byte per light of the global light
  // list (null: every light visible).
  void GatherLights(const vec<const Frustum*>& views, const vec<uint8_t>* lightVisible);
  // Waits for the channel sort and copies its results into the entries.
  void FinishLightSort();
  static uint32_t GetChannelMask(int channel) { return 1u << (channel & 3); }
  void GetStatisticsText(Str& out) const;
  // Shadow-map mode: the directional light takes map 0, the shadow casters
  // of the view nearest its shadow focus the other maps in that order;
  // every other light -1.
  void AssignShadowMaps(int view);

  // JobLightList: the entries of `lights` in order.
  int32_t GetCount() const override { return m_lights.Count(); }
  void GetLight(int32_t index, JobLightDescription& out) const override;
  void SetResult(int32_t index, int32_t channel, uint8_t nearPlaneFlag) override;

  const vec<LightEntry*>& GetLights() const { return m_lights; }
  const vec<LightEntry*>& GetViewLights(int view) const { return m_viewLights[view]; }
  Light* GetDirectionalLight() const { return m_directional.light; }
  const Vector4& GetAmbient() const { return m_ambient; }
  TextureBuffer* GetLightTable() const { return m_tables[m_lightTableIndex]; }
  TextureBuffer* GetLightColorTable() const { return m_tables[kRingSize + m_sideTableIndex]; }
  TextureBuffer* GetLightPositionTable() const { return m_tables[2 * kRingSize + m_sideTableIndex]; }
  int GetLightTableIndex() const { return m_lightTableIndex; }
  int GetSideTableIndex() const { return m_sideTableIndex; }

private:
  void GatherPositionalLight(Light* light, const Vector& eye, bool occlusionVisible, int& dropped);
  void StartLightSort();
  void WriteLightTable();
  void WriteSideTables();

  vec<const Frustum*> m_views;
  vec<LightEntry*> m_lights;
  vec<LightEntry*> m_viewLights[kMaxViews];
  SortLightsJobContainer* m_sortJob;
  bool m_sortStarted = false;
  LightEntry m_directional;
  Vector4 m_ambient;
  Vector m_mainEye;
  int m_lightTableIndex = 0;
  int m_sideTableIndex = 0;
  // lightTable 0-3, lightColorTable 0-3, lightPositionTable 0-3.
  TextureBuffer* m_tables[3 * kRingSize];
  vec<LightEntry*> m_overlapping;
  int m_overlapCount = 0;
};

// The entries' pool, shared by every manager.
ItemPool<LightEntry>& GetLightEntryPool();
