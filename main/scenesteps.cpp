/*
 * Owns the life of the scene root: it is created at start-up, given a scene file, ticked and
 * rendered once a frame, and deleted at shutdown. Creating the root also installs three adapters,
 * through which the sound system and the animation sequences read the frame clock and the current
 * cameras without knowing the scene graph. The choice of the scene file and its loading are
 * separate steps that share g_sceneFile, so the choice has to run first. Before shutdown ends, the
 * terrain heights under the camera are logged, which needs the root still in place.
 */
#include "main/scenesteps.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "kernel/scenegraph/assetblockloader.h"
#include "kernel/scenegraph/frameclock.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/sceneframe.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/scenegraph/terrainnode.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/runtime/task.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/toolbox/commandline.h"
#include "libs/toolbox/configsystem.h"
#include "libs/toolbox/logsink.h"
#include "main/enginesteps.h"
#include "main/soundsteps.h"
#include "main/velmarengine.h"

namespace {

// Written by ChooseSceneFileStep and read by LoadScene. Empty means that no file is loaded, which
// is not an error.
Str g_sceneFile;

// The sound system reads the frame times of the scene's clock.
class SceneFrameTimes : public SoundFrameTimeSource {
public:
  float GetRealFrameTime() override { return GetFrameClock().realDelta; }
  float GetScaledFrameTime() override { return GetFrameClock().scaledDelta; }
};
SceneFrameTimes g_frameTimes;

// Listener 0 follows the scene root's current camera.
class SceneListenerCamera : public SoundListenerCamera {
public:
  // Returns false and leaves both outputs untouched when there is no root or its camera is not a
  // pivot node; PlaceSoundListener then leaves the listener where it was.
  bool GetCurrentCamera(Vector4& position, Quat& orientation) override {
    SceneNode* root = GetCurrentSceneNode();
    PivotNode* camera = root ? CastToPivotNode(root->GetCurrentCamera()) : nullptr;
    if (!camera) return false;
    position = Vector4(camera->GetWorldPos(), 1.0f);
    orientation = camera->GetWorldOrient();
    return true;
  }
};
SceneListenerCamera g_sceneListenerCamera;

// Animation and property sequences read the scene's clock and its render
// cameras.
class SceneRootFrame : public SceneFrame {
public:
  float GetCurrentTime() const override { return GetFrameClock().currentTime; }
  float GetCurrentDelta() const override { return GetFrameClock().currentDelta; }
  // Appends to the caller's list without clearing it, and skips cameras that are not pivot nodes,
  // so fewer may be added than the root reports.
  void CollectRenderCameras(vec<PivotNode*>& out) override {
    SceneNode* root = GetCurrentSceneNode();
    if (!root) return;
    vec<Entity*> cameras;
    root->CollectRenderCameras(cameras);
    for (int i = 0; i < cameras.Count(); ++i) {
      if (PivotNode* pivot = CastToPivotNode(cameras[i])) out.PushBack(pivot);
    }
  }
};
SceneRootFrame g_sceneFrame;
// The scene frame that was installed before this one, put back by DeleteSceneRoot.
SceneFrame* g_previousSceneFrame = nullptr;

}  // namespace

SoundListenerCamera* GetSceneListenerCamera() { return &g_sceneListenerCamera; }

namespace {

void CreateSceneRoot(VelmarEngineClass& engine) {
  // The block options are set before the root exists, and so before LoadScene can load anything
  // through it.
  LoadBlock::SetUseAssetBlocks(engine.GetSettings().useAssetBlocks);
  LoadBlock::SetLowViolenceData(engine.GetSettings().lowViolenceData);
  EntityType* type = RegisterSceneNodeType();
  // If the type cannot be registered the engine gets a null root. The load, tick, render and
  // terrain functions check for that and skip their work on the scene.
  engine.SetSceneRoot(CastToSceneNode(type ? type->CreateInstance(0) : nullptr));
  SetSoundFrameTimeSource(&g_frameTimes);
  SetSoundListenerCamera(&g_sceneListenerCamera);
  g_previousSceneFrame = SetSceneFrame(&g_sceneFrame);
}

void DeleteSceneRoot(VelmarEngineClass& engine) {
  // The engine's pointer and the adapters are taken away before the entity is deleted, so that
  // neither the engine nor the sound system can reach a root that is half destroyed.
  SceneNode* root = engine.GetSceneRoot();
  engine.SetSceneRoot(nullptr);
  SetSoundFrameTimeSource(nullptr);
  SetSoundListenerCamera(nullptr);
  // Restored only while this file's object is still the installed one, so a later replacement
  // survives.
  if (GetSceneFrame() == &g_sceneFrame) SetSceneFrame(g_previousSceneFrame);
  g_previousSceneFrame = nullptr;
  DeleteEntity(root);
}

void ChooseSceneFileStep(VelmarEngineClass& engine) {
  // Null means the option is absent, which is what lets ChooseSceneFile go on to the configuration
  // key.
  const char* option = engine.IsOptionSet("scenefile") ? engine.GetCommandLine()->GetValue("scenefile") : nullptr;
  ConfigSystem* config = engine.GetConfig();
  const Str key = config && config->HasKey("scenefile") ? Str(config->GetString("scenefile").CStr()) : Str("");
  g_sceneFile = ChooseSceneFile(option, key.CStr(), GetProjectDirectory().CStr());
}

// A scene that was asked for and cannot be loaded ends the run: the engine
// would otherwise play an empty scene as if all were well.
[[noreturn]] void FailSceneLoad(VelmarEngineClass& engine, const char* path) {
  std::fprintf(stderr, "Failed to load scene file: %s\n", path);
  engine.Shutdown(1);
}

// Play starts only after a successful load or when there is no file to load, because FailSceneLoad
// does not return. With the option stopmode the scene is loaded but left not playing.
void LoadScene(VelmarEngineClass& engine) {
  FormLogLine("[LoadBlock] Asset block version supported by engine: %d\n",
              static_cast<int32_t>(GetAssetBlockVersion(false)));
  SceneNode* root = engine.GetSceneRoot();
  if (!root) return;
  FormLogLine("Opening scene %s\n", g_sceneFile.CStr());
  if (g_sceneFile.Length() > 0 && !root->LoadSceneFile(g_sceneFile.CStr())) FailSceneLoad(engine, g_sceneFile.CStr());
  if (!engine.IsOptionSet("stopmode")) root->StartPlay();
}

FrameStageResult TickScene(VelmarEngineClass& engine) {
  if (SceneNode* root = engine.GetSceneRoot()) root->Tick();
  return FRAME_GO_ON;
}

FrameStageResult RenderScene(VelmarEngineClass& engine) {
  if (SceneNode* root = engine.GetSceneRoot()) root->Render();
  // The frame is counted after the render and even without a root, so during Render the counter
  // still gives the frames finished before this one.
  FrameClock& clock = GetFrameClock();
  ++clock.realFrameCount;
  SetRealFrameCounter(static_cast<int32_t>(clock.realFrameCount));
  return FRAME_GO_ON;
}

// The surface height of every loaded terrain under the current camera, as
// the run leaves it ("[Terrain] <node>: height <h> under the camera at
// (<x>, <z>)"); a terrain with no surface there is left out.
void LogTerrainHeights(VelmarEngineClass& engine) {
  SceneNode* root = engine.GetSceneRoot();
  PivotNode* camera = root ? CastToPivotNode(root->GetCurrentCamera()) : nullptr;
  if (!camera) return;
  const Vector eye = camera->GetWorldPos();
  for (TerrainNode* terrain : TerrainNode::GetAll()) {
    // GetSurface works in the terrain's own space, so the camera goes in through the inverse
    // matrix and the height comes back out through the matrix. For a terrain raised by 10 and not
    // turned, a camera at (5, 50, 5) becomes (5, 40, 5); a local height of 3 there is logged as
    // 13.
    const Vector local = terrain->GetWorldMatrix().GetInverse().TransformPoint(eye);
    float height = 0.0f;
    Vector normal(0.0f, 0.0f, 0.0f);
    if (!terrain->GetSurface(local, &height, &normal)) continue;
    height = terrain->GetWorldMatrix().TransformPoint(Vector(local.x, height, local.z)).y;
    FormLogLine("[Terrain] %s: height %.3f under the camera at (%.3f, %.3f)\n",
                terrain->GetName() ? terrain->GetName() : "", height, eye.x, eye.z);
  }
}

// An empty prefix matches any text, and a text shorter than the prefix does not match. The casts
// to unsigned char are needed because tolower is undefined for negative values other than EOF.
bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix) {
    if (!*text || std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*prefix)))
      return false;
  }
  return true;
}

}  // namespace

Str ChooseSceneFile(const char* optionValue, const char* configValue, const char* projectDirectory) {
  // With the project directory "C:\Game\", the option "c:\game\maps\a.scn" becomes "/maps/a.scn":
  // the rest keeps its leading slash and its letter case. A path outside the project is returned
  // whole, with its slashes turned.
  if (optionValue) {
    Str path(optionValue);
    for (int32_t i = 0; i < path.Length(); ++i)
      if (path[i] == '\\') path[i] = '/';
    Str project(projectDirectory ? projectDirectory : "");
    for (int32_t i = 0; i < project.Length(); ++i)
      if (project[i] == '\\') project[i] = '/';
    // Trailing slashes go so that the character after the prefix is the separator tested below. A
    // project directory of "/" alone becomes empty, and the path is then returned whole.
    while (project.Length() > 0 && project.CStr()[project.Length() - 1] == '/')
      project = Str(project.CStr(), project.Length() - 1);
    // The prefix must end at a folder boundary, or "/game2/a.scn" would count as lying inside
    // "/game". Reading at the project's length stays in bounds, because the matched prefix shows
    // that the path is at least that long.
    if (project.Length() > 0 && StartsWithNoCase(path.CStr(), project.CStr()) &&
        (path.CStr()[project.Length()] == '/' || path.CStr()[project.Length()] == '\0'))
      return Str(path.CStr() + project.Length());
    return path;
  }
  // The configuration value is taken as written, without turning slashes or removing the project
  // directory.
  if (configValue && configValue[0]) return Str(configValue);
  return Str("");
}

void RegisterSceneSteps(VelmarEngineClass& engine) {
  // A step with work at only one end of the run pairs the missing function with the matching NONE
  // phase. The tables are static because the engine receives pointers to their entries.
  static FunctionStep steps[] = {
      {"scene root", STARTUP_SCENE_ROOT, SHUTDOWN_SCENE_ROOT, CreateSceneRoot, DeleteSceneRoot},
      {"scene file", STARTUP_SCENE_FILE, SHUTDOWN_NONE, ChooseSceneFileStep, nullptr},
      {"scene load", STARTUP_SCENE_LOAD, SHUTDOWN_NONE, LoadScene, nullptr},
      {"terrain heights", STARTUP_NONE, SHUTDOWN_TERRAIN_HEIGHTS, nullptr, LogTerrainHeights},
  };
  static FunctionFrameStage stages[] = {
      {"scene tick", FRAME_SCENE_TICK, TickScene},
      {"scene render", FRAME_SCENE_RENDER, RenderScene},
  };
  for (FunctionStep& step : steps) engine.AddStep(&step);
  for (FunctionFrameStage& stage : stages) engine.AddFrameStage(&stage);
}
