#pragma once
// The scene root: the load block whose fragment is the scene file, the
// current scene while it exists, and the object that ticks and renders each
// frame. It owns the update set, the pivot and occluder trees, the camera
// references and the handlers through which scripts take part in the frame.
//
// Play modes: 0 playing, 1 stopped (at construction), 2 paused. StartPlay
// goes from stopped to playing; SetPauseMode switches between playing and
// paused; nothing returns a scene to stopped.
#include <cstdint>

#include "kernel/scenegraph/loadblock.h"
#include "kernel/scenegraph/scene.h"
#include "kernel/scenegraph/spatialtree.h"
#include "kernel/scenegraph/systeminfo.h"
#include "kernel/script/entity/entityref.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/toolbox/geometry.h"
#include "libs/toolbox/hashmap.h"
#include "libs/toolbox/vec.h"

class Camera;

enum { PLAYMODE_PLAYING = 0, PLAYMODE_STOPPED = 1, PLAYMODE_PAUSED = 2 };

class SceneNode : public LoadBlock, public SceneServices {
public:
  explicit SceneNode(EntityType* type);
  ~SceneNode() override;

  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(SceneNode)); }
  bool WantsUpdate() const override { return true; }
  // Follows the camera option "cameraOptions_useEditorCameraInPlayMode".
  void Update() override;

  // --- SceneServices.
  Node* GetSceneRoot() override { return this; }
  void RegisterNode(Node* node) override;
  void UnregisterNode(Node* node) override;
  int GetPlayMode() const override { return m_playMode; }
  void UseRealtimeClock(bool realtime) override;
  SpatialTree<PivotNode>* GetPivotTree() override { return &m_pivotTree; }
  SpatialTree<SceneOccluder>* GetOccluderTree() override { return &m_occluderTree; }

  // --- The frame.
  virtual void Tick();
  void Render();
  void StartPlay();
  void SetPauseMode(bool pause);
  void StartNodeUpdate(Node* node);
  void StopNodeUpdate(Node* node);
  // 0 starts every node of the update set, 1 stops them.
  void SetNodeUpdatesRunning(int mode);
  bool IsInUpdateSet(Node* node) const { return m_updateSet.Contains(node); }
  int GetUpdateSetCount() const { return m_updateSet.GetCount(); }
  // Entities that joined the scene while it plays (a block applied by a
  // scope) get the "start" play start gave the others: once the script task
  // that brought them in has run (and initialised their hierarchy), in the
  // order they were queued; at the next script update when they came in
  // outside one.
  void QueueStart(Entity* entity);
  int GetQueuedStartCount() const { return m_queuedStarts.Count(); }

  // --- Cameras.
  void ChooseCurrentCamera();
  Entity* GetEditorCamera();
  Entity* GetGameCamera();
  Entity* GetCurrentCamera();
  Entity* GetDefaultEditorCamera() const { return m_defaultEditorCamera.Get(); }
  void SetGameCamera(Entity* camera);
  void SetEditorCamera(Entity* camera);
  void SetAdditionalCamera(int index, Entity* camera);
  Entity* GetAdditionalCamera(int index) const;
  void FindSceneCameras();
  void CollectRenderCameras(vec<Entity*>& list);

  // --- Handlers (a non-node clears the reference).
  void SetScriptUpdateHandler(Entity* handler);
  void SetEngineUpdateHandler(Entity* handler);
  void SetViewportRenderHandler(Entity* handler);
  Entity* GetScriptUpdateHandler() const { return m_scriptUpdateHandler.Get(); }
  Entity* GetEngineUpdateHandler() const { return m_engineUpdateHandler.Get(); }
  Entity* GetViewportRenderHandler() const { return m_viewportRenderHandler.Get(); }
  void SendViewportRenderBegin(int index);

  // --- Queries. QuerySphere appends the pivot nodes touched by the sphere
  // that pass the filters (type: exact native type, null for any).
  void QuerySphere(const Vector& centre, float radius, bool filterDisabled, bool filterInvisible,
                   const EntityType* type, vec<PivotNode*>& out);
  // With useMasks only collision nodes pass, and only those whose node
  // collision mask shares a bit with nodeMask or whose pivot-sheet mask
  // shares a bit with sheetMask.
  void QuerySphere(const Vector& centre, float radius, bool useMasks, uint32_t nodeMask, uint32_t sheetMask,
                   bool filterDisabled, bool filterInvisible, const EntityType* type, vec<PivotNode*>& out);
  // Hits of the segment against the render instances of the nodes the
  // pivot tree reaches (cells the segment misses are skipped): the closest
  // only, or all (sorted by distance when asked).
  void CastRay(const Vector& from, const Vector& to, int mode, bool sorted, vec<RayHit>& out);
  // The same where collision nodes take part only when they collide and
  // one of their masks shares a bit with the given one.
  void CastRay(const Vector& from, const Vector& to, uint32_t sheetMask, uint32_t nodeMask, int mode, bool sorted,
               vec<RayHit>& out);
  // The texture of a hit: on a terrain the texture under it, otherwise the
  // texture of the hit render instance's sheet (null without a sheet).
  static Entity* GetRayHitTexture(const RayHit& hit);
  // The render instance of a hit as a 32-bit handle: its place in the hit
  // node's render-instance set plus one; 0 for none (terrain hits).
  static int32_t GetRayHitRenderInstance(const RayHit& hit);

private:
  void CastRayFiltered(const Vector& from, const Vector& to, const uint32_t* masks, int mode, bool sorted,
                       vec<RayHit>& out);

public:
  // --- The system-information overlay: the graphics console's current
  // page of it (1: frame, lights, sprites and memory; 2: sound), drawn by
  // the 2D render algorithm every frame; nothing without a shown console.
  void DrawSystemInfo();
  // The boxes of a page with their lines, from this frame's counters.
  void CollectSystemInfo(int page, vec<SystemInfoBox>& out);

  // --- Loading.
  // Loads the scene file into the root; false when it did not load (the
  // root stays empty).
  bool LoadSceneFile(const char* path);
  LoadBlock* GetLoadedLoadBlock();
  void ResizeSpatialTrees(LoadBlock* block);

  // --- Values.
  float GetTimeMultiplier() const { return m_timeMultiplier; }
  void SetTimeMultiplier(float value) { m_timeMultiplier = value; }
  float GetEditorTimeMultiplier() const { return m_editorTimeMultiplier; }
  void SetEditorTimeMultiplier(float value) { m_editorTimeMultiplier = value; }
  bool GetInitMode() const { return m_initMode != 0; }
  void SetInitMode(bool on) { m_initMode = on ? 1 : 0; }
  float GetRewindResumeTime() const { return m_rewindResumeTime; }
  bool GetUseEditorCameraLast() const { return m_useEditorCameraLast != 0; }
  uint8_t m_windMode = 0;
  uint8_t m_windPause = 0;
  uint8_t m_flushRewind = 0;

  // Message ids declared on the type ("preEngineUpdate", ...), set by the
  // registration.
  static uint32_t s_preEngineUpdateId;
  static uint32_t s_postEngineUpdateId;
  static uint32_t s_preScriptUpdateId;
  static uint32_t s_postScriptUpdateId;
  static uint32_t s_viewportRenderBeginId;
  static EntityType* s_type;

private:
  void EngineUpdate();
  void RunUpdaters(const vec<Node*>& list);
  void CollectUpdateSet(vec<Node*>& out) const;
  void ScriptUpdate();
  void RunScriptUpdateEntities();
  void SendQueuedStarts();
  void RenderCameras();
  void ResetFrameClock();
  void PublishTaskClocks();

  SpatialTree<PivotNode> m_pivotTree;
  SpatialTree<SceneOccluder> m_occluderTree;
  // The nodes that update, each with the stamp of its registration: they
  // update in registration order, the same in every run (an address order
  // would follow the allocator).
  HashMap<Node*, uint32_t> m_updateSet;
  uint32_t m_nextUpdateStamp = 0;
  EntityRef m_scriptUpdateHandler;
  EntityRef m_engineUpdateHandler;
  EntityRef m_viewportRenderHandler;
  EntityRef m_currentCamera;
  EntityRef m_editorCamera;
  EntityRef m_defaultEditorCamera;
  EntityRef m_gameCamera;
  EntityRef m_additionalCameras[3];
  uint8_t m_useEditorCameraLast;
  // The count of camera-option changes when the option was last read.
  uint32_t m_cameraOptionChangesRead;
  float m_rewindResumeTime;
  int32_t m_playMode;
  uint8_t m_initMode;
  float m_timeMultiplier;
  float m_editorTimeMultiplier;
  vec<Node*> m_updateOrder;
  vec<Node*> m_prePhysics;
  vec<Node*> m_postPhysics;
  vec<EntityRef> m_scriptList;
  vec<EntityRef> m_queuedStarts;
  vec<Entity*> m_cameraList;
  GfxViewport m_cameraViewport;
  SystemInfoCpuHold m_soundCpuHold;
};

SceneNode* CastToSceneNode(Entity* entity);
// The scene root while one exists (the current scene as a SceneNode).
SceneNode* GetCurrentSceneNode();
// The camera option "cameraOptions_useEditorCameraInPlayMode" (false while
// no camera-options entity exists).
bool ReadUseEditorCameraOption();
// The camera options' owner says so whenever one of their truths is set (or
// the options go): scenes read the option above once when made and then
// only at the first update after such a change.
void NoteCameraOptionsChanged();
// The value of a property of the camera options entity; false without the
// entity or the property.
bool ReadCameraOption(const char* key, ValueCell* value);

// What the "EditorCamera" type makes: the editing camera of the rendering
// layer once it installs its maker, a plain camera before. Returns the
// previous maker.
typedef Entity* (*EditorCameraMaker)(EntityType* type);
EditorCameraMaker SetEditorCameraMaker(EditorCameraMaker maker);

EntityType* RegisterSceneNodeType();
void UnregisterSceneNodeType();
