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

class Entity;
class Light;
class PivotNode;
class SortLightsJobContainer;
struct RenderInstance;
class TextureBuffer;
struct Frustum;
class TerrainNode;
class TerrainSector;

// The casters one light draws into its shadow map: mesh casters, the solid
// ones ahead of alphaSplit and the alpha-tested ones from it on, and the
// nodes that draw their own casting parts. Filled by the shadow set-up.
struct ShadowCustomCaster {
  ShadowCustomCaster();
  TerrainNode* node;
  vec<TerrainSector*> sectors;  // the node's casting parts
};

struct ShadowCasterSet {
  ShadowCasterSet();
  void Clear();
  bool IsEmpty() const { return items.Count() == 0 && customCasters.Count() == 0; }

  vec<RenderInstance*> items;
  int alphaSplit;  // index into items
  vec<ShadowCustomCaster> customCasters;
};

// The shadow hulls one light extrudes in stencil mode.
struct ShadowVolumeList {
  static constexpr int kCapacity = 140;
  RenderInstance* hulls[kCapacity];
  int count;
};

// The nodes a light's caster query found in stencil mode.
struct ShadowCasterBuffer {
  static constexpr int kCapacity = 512;
  PivotNode* nodes[kCapacity];
  int count;
};

struct LightEntry {
  void Init();
  // Init, after giving back the lists and deleting the caster set.
  void Reset();
  // Appends while the list holds fewer than 140 hulls.
  void AddShadowVolume(RenderInstance* hull);

  Light* light;
  int index;    // 1-255; -1 when empty
  int channel;  // light layer 0-3, valid after FinishLightSort; -1 when empty
  uint8_t outsideNearPlane;
  float fade;  // above 0 for every listed light
  uint8_t stencilShadows;
  int queryIndex;
  ShadowCasterSet* casterSet;
  ShadowVolumeList* shadowVolumes;
  ShadowCasterBuffer* casterBuffer;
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
  // Stencil mode: every shadow-casting light of the view within the shadow
  // range (plus its radius) of the view's eye starts a query of the scene's
  // shadow casters around it.
  void StartStencilShadowQueries(int view);
  // Stencil mode: waits for those queries and keeps, per light, the shadow
  // hulls whose box extruded away from the light may be seen.
  void CollectShadowVolumes(int view);

  // JobLightList: the entries of `lights` in order.
  int32_t GetCount() const override { return m_lights.Count(); }
  void GetLight(int32_t index, JobLightDescription& out) const override;
  void SetResult(int32_t index, int32_t channel, uint8_t nearPlaneFlag) override;

  const vec<LightEntry*>& GetLights() const { return m_lights; }
  const vec<LightEntry*>& GetViewLights(int view) const { return m_viewLights[view]; }
  Light* GetDirectionalLight() const { return m_directional.light; }
  const LightEntry& GetDirectionalEntry() const { return m_directional; }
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

// The pools of entries, shadow-volume lists and caster buffers, shared by
// every manager.
ItemPool<LightEntry>& GetLightEntryPool();
ItemPool<ShadowVolumeList>& GetShadowVolumeListPool();
ItemPool<ShadowCasterBuffer>& GetShadowCasterBufferPool();
