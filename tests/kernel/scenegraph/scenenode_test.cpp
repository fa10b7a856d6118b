// The scene root's services: cameras and the render-camera list, the
// camera option, sphere queries, ray casts, the render entry's sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kernel/assets/book/sheet.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/scenegraph/camera.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/interface/structtype.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "kernel/scenegraph/terrainnode.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "platform/d3d9/d3d9.h"
#include "tests/kernel/scenegraph/sceneroot_fixture.h"
#include "tests/support/fakerenderinstances.h"
#include "tests/support/faketerrains.h"
#include "tests/support/textureassetkit.h"
#include "tests/support/logcapture.h"

namespace {

typedef std::vector<std::string> Lines;

// The camera-options entity the scene reads its option from.
uint8_t g_useEditorCamera = 0;
// Counts the getter's calls, which lets a test tell a fresh lookup of the option from a remembered
// value. Tests zero it themselves; nothing else resets it.
int g_optionReads = 0;
uint8_t GetOptionThunk(void*) {
  ++g_optionReads;
  return g_useEditorCamera;
}
// As the option entities do, the setter says the camera options changed.
void SetOptionThunk(void*, uint8_t on) {
  // The value is stored before the change is noted, so whoever reacts to the note already reads
  // the new setting.
  g_useEditorCamera = on;
  NoteCameraOptionsChanged();
}
Entity* OptionsFactory(int, EntityType* type) { return new Entity(type); }

// Adds to the scene root fixture the means to place nodes under the scene and, for the tests that
// ask for it, an entity carrying the camera option. The option itself lives in globals because the
// property's thunks are plain functions that ignore their object argument.
class SceneNodeTest : public SceneRootFixture {
protected:
  // The entity goes before the type it is an instance of, and both go before the base teardown,
  // which unregisters the scene graph's types and deletes the script kit. In tests without camera
  // options both pointers are still null and nothing happens here.
  void TearDown() override {
    if (m_options) DeleteEntity(m_options);
    delete m_optionsType;
    SceneRootFixture::TearDown();
  }

  // Creates an entity by its registered type name and hangs it under the given parent, or directly
  // under the scene when none is given. The cast is unchecked and the lookup result is used at
  // once, so the name must be registered and must denote a T or something derived from it.
  template <typename T>
  T* Make(const char* type, const char* name, Node* parent = nullptr) {
    T* node = static_cast<T*>(FindEntityTypeByName(type)->CreateInstance(0));
    node->SetName(name);
    node->SetParent(parent ? parent : m_scene);
    return node;
  }

  // Builds a one-property entity type at run time and creates its single instance. The flag is a
  // global that outlives a test, hence the reset at the start.
  void InstallCameraOptions() {
    g_useEditorCamera = 0;
    m_optionsType = new EntityType("CameraOptions", FindEntityTypeByName("Entity"));
    m_optionsType->SetFactory(OptionsFactory);
    m_optionsType->AddTruthProperty("cameraOptions_useEditorCameraInPlayMode", GetOptionThunk,
                                    "CameraOptions::GetUseEditorCameraInPlayMode", SetOptionThunk,
                                    "CameraOptions::SetUseEditorCameraInPlayMode", nullptr, "bool");
    // The property has to be added before the type is finalized, and the instance is created only
    // from the finished type.
    m_optionsType->Finalize();
    m_options = m_optionsType->CreateInstance(0);
    // The scene reads the option only after a noted change, so the arrival of the entity must be
    // announced as well.
    NoteCameraOptionsChanged();
  }

  // Through the options entity's property, as the editor sets it.
  void SetUseEditorCamera(bool on) {
    // Setting the property ends in SetOptionThunk, which stores the flag and notes the change;
    // writing the global directly would leave the scene unaware of it. The scene still acts on it
    // only at its next tick.
    ValueCell value[kMaxValueCells] = {};
    SetCellWord(value, on ? 1u : 0u);
    m_options->SetProperty(GetPropertyId("cameraOptions_useEditorCameraInPlayMode"), value);
  }

  // Places a node with a unit cube around its origin as its box. A node at (3, 0, 10), for
  // example, covers x from 2.5 to 3.5 and z from 9.5 to 10.5, which is what the sphere and ray
  // tests reckon with.
  PivotNode* Boxed(const char* type, const char* name, const Vector& at) {
    PivotNode* node = Make<PivotNode>(type, name);
    node->GetTransform().SetLocalPosition(at, TRANSFORM_POSITION);
    node->SetModelSpaceAABB(AABB(Vector4(-0.5f, -0.5f, -0.5f, 0), Vector4(0.5f, 0.5f, 0.5f, 0)));
    return node;
  }

  EntityType* m_optionsType = nullptr;
  Entity* m_options = nullptr;
};

// Without any camera of its own a scene must still have something to view through, so all three
// getters lead to the same built-in entity.
TEST_F(SceneNodeTest, FreshSceneViewsThroughTheDefaultEditorCamera) {
  Entity* editor = m_scene->GetDefaultEditorCamera();
  ASSERT_NE(editor, nullptr);
  EXPECT_STREQ(editor->GetName(), "editorcamera");
  EXPECT_TRUE(editor->IsOfTypeName("EditorCamera"));
  EXPECT_EQ(m_scene->GetCurrentCamera(), editor);
  EXPECT_EQ(m_scene->GetEditorCamera(), editor);
  // An empty game camera reads as the editor camera.
  EXPECT_EQ(m_scene->GetGameCamera(), editor);
}

// Nobody hands the game camera to the scene here: FindSceneCameras has to discover it among the
// scene's nodes. While the scene is stopped the editor camera stays current even though a game
// camera is known.
TEST_F(SceneNodeTest, SceneCamerasAreFoundAndChosenByPlayMode) {
  Camera* game = Make<Camera>("Camera", "gamecamera");
  m_scene->FindSceneCameras();
  EXPECT_EQ(m_scene->GetCurrentCamera(), m_scene->GetDefaultEditorCamera());  // stopped
  m_scene->StartPlay();
  TickAfter(16);
  EXPECT_EQ(m_scene->GetCurrentCamera(), game);
  // Pausing is not the same as stopping: the view stays with the game camera.
  m_scene->SetPauseMode(true);
  EXPECT_EQ(m_scene->GetCurrentCamera(), game);
}

// The list holds the current camera first and then the additional cameras in slot order. A
// disabled one is left out and the later ones move up, so the third slot's camera ends at index 2.
TEST_F(SceneNodeTest, RenderCameraListFollowsModeAndEnabledState) {
  Camera* game = Make<Camera>("Camera", "gamecamera");
  Camera* extra1 = Make<Camera>("Camera", "extra1");
  Camera* extra2 = Make<Camera>("Camera", "extra2");
  Camera* extra3 = Make<Camera>("Camera", "extra3");
  m_scene->SetGameCamera(game);
  m_scene->SetAdditionalCamera(1, extra1);
  m_scene->SetAdditionalCamera(2, extra2);
  m_scene->SetAdditionalCamera(3, extra3);
  vec<Entity*> list;
  m_scene->CollectRenderCameras(list);
  ASSERT_EQ(list.Count(), 1);  // stopped: the current camera only
  EXPECT_EQ(list[0], m_scene->GetDefaultEditorCamera());
  m_scene->StartPlay();
  // Makes the choice directly, where the other tests let a tick do it; the list below relies on
  // the game camera being current.
  m_scene->ChooseCurrentCamera();
  extra2->SetEnabled(false);
  // The vector still holds the editor camera from the first call. A count of 3 rather than 4
  // therefore also shows that collecting starts from an empty list.
  m_scene->CollectRenderCameras(list);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list[0], game);
  EXPECT_EQ(list[1], extra1);
  EXPECT_EQ(list[2], extra3);
}

// A refused null leaves the previous camera in place, so GetEditorCamera still has an entity to
// return, and exactly one warning is logged.
TEST_F(SceneNodeTest, NullEditorCameraIsRefused) {
  LogCapture log;
  m_scene->SetEditorCamera(nullptr);
  EXPECT_EQ(m_scene->GetEditorCamera(), m_scene->GetDefaultEditorCamera());
  ASSERT_EQ(log.Warnings().size(), 1u);
  EXPECT_EQ(log.Warnings()[0].identifier, "SceneNodeSetEditorCamera");
  EXPECT_EQ(log.Warnings()[0].text, "Attempted to set an invalid editorcamera");
}

// Turning the option on in play mode must not make the picture jump: the editor camera takes over
// the game camera's position and field of view as it becomes current. The odd values (3, 4, 5) and
// 40 degrees make a copied setting distinguishable from a default.
TEST_F(SceneNodeTest, EditorCameraOptionMovesTheEditorCameraToTheGameCamera) {
  InstallCameraOptions();
  Camera* game = Make<Camera>("Camera", "gamecamera");
  game->GetTransform().SetLocalPosition(Vector(3, 4, 5), TRANSFORM_POSITION);
  game->SetFOVVertical(40.0f);
  m_scene->FindSceneCameras();
  m_scene->StartPlay();
  TickAfter(16);
  // Confirms the starting point; without it, the switch to the editor camera below would prove
  // nothing.
  ASSERT_EQ(m_scene->GetCurrentCamera(), game);
  SetUseEditorCamera(true);
  TickAfter(16);
  Camera* editor = CastToCamera(m_scene->GetEditorCamera());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(m_scene->GetCurrentCamera(), editor);
  EXPECT_FLOAT_EQ(editor->GetLocalPos().x, 3.0f);
  EXPECT_FLOAT_EQ(editor->GetLocalPos().z, 5.0f);
  EXPECT_FLOAT_EQ(editor->GetFOVVertical(), 40.0f);
  vec<Entity*> list;
  m_scene->CollectRenderCameras(list);
  EXPECT_EQ(list.Count(), 1);
  // Turning the option off hands the view back, again at the tick and not at the moment of
  // setting.
  SetUseEditorCamera(false);
  TickAfter(16);
  EXPECT_EQ(m_scene->GetCurrentCamera(), game);
}

// The option is read by the first update after the camera options changed,
// which applies its change; frames without a change and camera choices in
// between look nothing up.
TEST_F(SceneNodeTest, CameraChoicesTakeTheOptionTheFrameRead) {
  InstallCameraOptions();
  Camera* game = Make<Camera>("Camera", "gamecamera");
  m_scene->FindSceneCameras();
  m_scene->StartPlay();
  TickAfter(16);
  // Installing the options noted a change, and the tick above has already dealt with it. Counting
  // starts after that, so only reads caused by the steps below are seen.
  g_optionReads = 0;
  // Each round pauses, resumes, searches for cameras and ticks, the occasions on which a lookup
  // could creep in.
  for (int i = 0; i < 5; ++i) {
    m_scene->SetPauseMode(true);
    m_scene->SetPauseMode(false);
    m_scene->FindSceneCameras();
    TickAfter(16);
  }
  EXPECT_EQ(0, g_optionReads) << "frames without a change of the options";
  SetUseEditorCamera(true);
  // Searching again makes the scene reconsider its cameras while the change is still pending; it
  // has to go by the value read earlier.
  m_scene->FindSceneCameras();
  EXPECT_EQ(m_scene->GetCurrentCamera(), game) << "the change waits for the frame";
  TickAfter(16);
  EXPECT_EQ(1, g_optionReads);
  EXPECT_EQ(m_scene->GetCurrentCamera(), m_scene->GetEditorCamera());
  // One noted change pays for one read: five more ticks leave the count at 1, and the next change
  // raises it to 2.
  for (int i = 0; i < 5; ++i) TickAfter(16);
  EXPECT_EQ(1, g_optionReads);
  SetUseEditorCamera(false);
  TickAfter(16);
  EXPECT_EQ(2, g_optionReads);
  EXPECT_EQ(m_scene->GetCurrentCamera(), game);
}

// Four nodes lie within one unit of the origin and so well inside the radius of 3; the fifth at x
// = 50 is out of reach in each case. One of the four is only invisible and another only disabled,
// so each filter removes a node of its own.
TEST_F(SceneNodeTest, SphereQueryFiltersByStateAndExactNativeType) {
  PivotNode* plain = Boxed("PivotNode", "plain", Vector(0, 0, 0));
  PivotNode* camera = Boxed("Camera", "camera", Vector(1, 0, 0));
  PivotNode* hidden = Boxed("PivotNode", "hidden", Vector(0, 1, 0));
  PivotNode* off = Boxed("PivotNode", "off", Vector(0, 0, 1));
  Boxed("PivotNode", "far", Vector(50, 0, 0));
  hidden->SetVisibleFlag(false);
  off->SetEnabled(false);
  // The type filter compares exactly: asking for PivotNode does not bring back the Camera,
  // although a Camera is also handled as a PivotNode here. A null type means no type filter.
  struct Case {
    bool filterDisabled, filterInvisible;
    const char* type;
    std::vector<PivotNode*> expected;
  } const cases[] = {
      {false, false, nullptr, {plain, camera, hidden, off}},
      {true, false, nullptr, {plain, camera, hidden}},
      {true, true, nullptr, {plain, camera}},
      {false, false, "PivotNode", {plain, hidden, off}},
      {false, false, "Camera", {camera}},
  };
  for (const Case& c : cases) {
    vec<PivotNode*> out;
    m_scene->QuerySphere(Vector(0, 0, 0), 3.0f, c.filterDisabled, c.filterInvisible,
                         c.type ? FindEntityTypeByName(c.type) : nullptr, out);
    std::vector<PivotNode*> got(out.begin(), out.end());
    // The query promises no order, so both sides are sorted by address before they are compared.
    std::sort(got.begin(), got.end());
    std::vector<PivotNode*> expected = c.expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << c.filterDisabled << c.filterInvisible << (c.type ? c.type : "");
  }
}

// With masks in use a collision node passes when its mask and the query's have a bit in common,
// and a plain pivot node, having no mask, drops out. Without them the masks are ignored and all
// three nodes are returned.
TEST_F(SceneNodeTest, MasksLetOnlyCollisionNodesWithASharedBitThrough) {
  Boxed("PivotNode", "plain", Vector(0, 0, 0));
  CollisionNode* a = CastToCollisionNode(Boxed("CollisionNode", "a", Vector(1, 0, 0)));
  CollisionNode* b = CastToCollisionNode(Boxed("CollisionNode", "b", Vector(-1, 0, 0)));
  a->SetNodeCollisionMask(0x1);
  b->SetNodeCollisionMask(0x4);
  struct Case {
    bool useMasks;
    uint32_t nodeMask;
    // The masks are 0x1 on a and 0x4 on b. A query with 0x5 meets both, since 0x5 & 0x1 and 0x5 &
    // 0x4 are nonzero, while 0x2 shares no bit with either.
    size_t count;
  } cases[] = {{false, 0, 3u}, {true, 0x1, 1u}, {true, 0x5, 2u}, {true, 0x2, 0u}};
  for (const Case& c : cases) {
    vec<PivotNode*> out;
    m_scene->QuerySphere(Vector(0, 0, 0), 3.0f, c.useMasks, c.nodeMask, 0xFFFFFFFF, false, false, nullptr, out);
    EXPECT_EQ(c.count, static_cast<size_t>(out.Count())) << c.useMasks << " " << c.nodeMask;
    // A count of 1 would also fit the wrong node, so this case checks which one came back.
    if (c.useMasks && c.nodeMask == 0x1 && out.Count() == 1) {
      EXPECT_EQ(a, out[0]);
    }
  }
}

// Unlike the masked sphere query, a masked ray still hits plain pivot nodes: the wall at x = 6
// appears in each case, even with a node mask of 0.
TEST_F(SceneNodeTest, RayMasksSkipCollisionNodesThatDoNotCollideOrShareNoBit) {
  // Walls at x = 2 (mask 1), 4 (mask 2), 6 (a plain node) and 8 (mask 1,
  // no collision).
  const struct {
    const char* type;
    float x;
    int mask;
    int physicsType;
  } walls[] = {{"CollisionNode", 2, 1, 1}, {"CollisionNode", 4, 2, 1}, {"PivotNode", 6, 0, 0}, {"CollisionNode", 8, 1, 0}};
  // Sized once before the loop because each set keeps a pointer to its element; growing the vector
  // later could move the matrices away from under those pointers.
  std::vector<Matrix44> worlds(4);
  for (size_t i = 0; i < 4; ++i) {
    PivotNode* wall = Boxed(walls[i].type, "wall", Vector(walls[i].x, 0, 0));
    // The cast yields null for the plain node, which has neither a mask nor a physics type to set.
    if (CollisionNode* node = CastToCollisionNode(wall)) {
      node->SetNodeCollisionMask(walls[i].mask);
      node->SetPhysicsType(walls[i].physicsType);
    }
    FakeRenderInstances* set = new FakeRenderInstances(1, wall);
    // Taken after Boxed has positioned the node, so the matrix already holds the wall's place.
    worlds[i] = wall->GetWorldMatrix();
    set->m_world = &worlds[i];
    // The triangle lies in the model's x = 0 plane and encloses y = z = 0. A ray along the x axis
    // therefore meets it exactly at the node's own x, which makes the distances below equal to the
    // table's positions.
    set->m_triangle[0] = Vector4(0, -5, -5, 1);
    set->m_triangle[1] = Vector4(0, 5, -5, 1);
    set->m_triangle[2] = Vector4(0, 0, 5, 1);
    wall->SetRenderInstances(set);
  }
  struct Case {
    uint32_t nodeMask;
    // Mask 0x1 gives 2 and 6: the wall at 4 has only bit 0x2, and the one at 8 shares the bit but
    // has physics type 0. Mask 0x3 adds the wall at 4.
    std::vector<float> distances;
  } cases[] = {{0x1, {2, 6}}, {0x3, {2, 4, 6}}, {0x0, {6}}};
  for (const Case& c : cases) {
    vec<RayHit> hits;
    m_scene->CastRay(Vector(0, 0, 0), Vector(20, 0, 0), 0, c.nodeMask, RayCast::kModeAll, true, hits);
    std::vector<float> got;
    // The expected distances are whole numbers compared for equality, so tiny floating-point
    // errors are rounded away first.
    for (const RayHit& hit : hits) got.push_back(std::round(hit.distance));
    EXPECT_EQ(c.distances, got) << c.nodeMask;
  }
  // The overload without masks asks neither for a shared bit nor for a physics type, so the wall
  // at x = 8 counts too and all four are hit.
  vec<RayHit> unmasked;
  m_scene->CastRay(Vector(0, 0, 0), Vector(20, 0, 0), RayCast::kModeAll, true, unmasked);
  EXPECT_EQ(4, unmasked.Count());
}

// The walls are created in the order 5, 2, 8, which is neither ascending nor descending. Hits
// merely reported in creation order would fail the sorted check.
TEST_F(SceneNodeTest, RayCastsHitRenderInstancesSortedOrNot) {
  // Three walls across the x axis at x = 5, 2 and 8, each a triangle in the
  // node's model space.
  std::vector<Matrix44> worlds(3);
  const float xs[3] = {5.0f, 2.0f, 8.0f};
  for (int i = 0; i < 3; ++i) {
    PivotNode* wall = Boxed("PivotNode", "wall", Vector(xs[i], 0, 0));
    FakeRenderInstances* set = new FakeRenderInstances(1, wall);
    worlds[static_cast<size_t>(i)] = wall->GetWorldMatrix();
    set->m_world = &worlds[static_cast<size_t>(i)];
    set->m_triangle[0] = Vector4(0, -5, -5, 1);
    set->m_triangle[1] = Vector4(0, 5, -5, 1);
    set->m_triangle[2] = Vector4(0, 0, 5, 1);
    wall->SetRenderInstances(set);
  }
  vec<RayHit> sorted;
  m_scene->CastRay(Vector(0, 0, 0), Vector(20, 0, 0), RayCast::kModeAll, true, sorted);
  ASSERT_EQ(sorted.Count(), 3);
  for (int i = 1; i < sorted.Count(); ++i) EXPECT_LE(sorted[i - 1].distance, sorted[i].distance);
  EXPECT_NEAR(sorted[0].distance, 2.0f, 1e-4f);
  vec<RayHit> closest;
  // Closest mode must find the wall at x = 2 by itself: sorting is off, and the wall at 5 was
  // created before it.
  m_scene->CastRay(Vector(0, 0, 0), Vector(20, 0, 0), RayCast::kModeClosest, false, closest);
  ASSERT_EQ(closest.Count(), 1);
  EXPECT_NEAR(closest[0].distance, 2.0f, 1e-4f);
  vec<RayHit> none;
  // This segment runs along y at x = 0, parallel to the walls' planes and never reaching one; the
  // result is an empty list.
  m_scene->CastRay(Vector(0, 0, 0), Vector(0, 20, 0), RayCast::kModeClosest, false, none);
  EXPECT_EQ(none.Count(), 0);
}

// Checks one whole frame through two recordings: the journal for the order of passes, script
// messages and physics, and the device recorder for the Direct3D calls beneath them.
TEST_F(SceneNodeTest, RenderClearsDrawsEachCameraAndPresents) {
  D3D9Recorder::Get().Clear();
  Gfx* gfx = CreateGfx(640, 360, 640, 360, 0);
  ASSERT_NE(gfx, nullptr);
  FakeSceneRenderPasses passes(&m_journal);
  Node* viewer = MakeWatcher("viewer");
  m_scene->SetViewportRenderHandler(viewer);
  Camera* game = Make<Camera>("Camera", "gamecamera");
  Camera* extra = Make<Camera>("Camera", "extra");
  m_scene->SetGameCamera(game);
  m_scene->SetAdditionalCamera(1, extra);
  m_scene->StartPlay();
  TickAfter(16);
  // Creating the device, starting play and ticking have left entries in both recordings; they are
  // dropped so that only the Render call is compared.
  ClearJournal();
  D3D9Recorder::Get().Clear();
  m_scene->Render();
  // Water comes before the 2D pass is opened, each camera then sends its begin message before its
  // own passes, and the immediate pass follows the first camera only. The 2D picture, cursor and
  // safe area are drawn once over all cameras, and physics is started last.
  const Lines expected = {"render:Camera 0",         "render:Water",  "render:Begin2D",  "render:Camera 0",
                          "viewer:viewportRenderBegin 0", "render:PrepareAndRender", "render:Immediate",
                          "render:Camera 1",         "viewer:viewportRenderBegin 1", "render:PrepareAndRender",
                          "render:Draw2D",           "render:Cursor", "render:SafeArea", "physics:StartFramePhysics"};
  EXPECT_EQ(m_journal, expected);
  std::vector<std::string> events;
  std::vector<D3D9CallKind> frame;
  for (const D3D9Call& call : D3D9Recorder::Get().GetCalls()) {
    if (call.kind == D3D9_BEGIN_EVENT) events.push_back(std::string(call.text.data()));
    if (call.kind == D3D9_BEGIN_SCENE || call.kind == D3D9_END_SCENE || call.kind == D3D9_PRESENT ||
        call.kind == D3D9_CLEAR)
      frame.push_back(call.kind);
  }
  EXPECT_EQ(events, (Lines{"Camera: gamecamera", "ImmRA", "Camera: extra"}));
  // Guards the indexing below, which reads the last two entries.
  ASSERT_GE(frame.size(), 4u);
  EXPECT_EQ(frame.front(), D3D9_CLEAR);
  // The scene must be ended directly before presenting, with no clear or second scene in between.
  EXPECT_EQ(frame[frame.size() - 2], D3D9_END_SCENE);
  EXPECT_EQ(frame.back(), D3D9_PRESENT);
  // Paused: the water passes are skipped.
  m_scene->SetPauseMode(true);
  TickAfter(16);
  ClearJournal();
  m_scene->Render();
  EXPECT_TRUE(Entries("render:Water").empty());
  // While a load screen is up, Render returns without running a pass, starting physics or
  // advancing the frame counter.
  passes.m_loadScreen = true;
  ClearJournal();
  const uint32_t frames = GetFrameClock().renderFrameCount;
  m_scene->Render();
  EXPECT_TRUE(m_journal.empty());
  EXPECT_EQ(GetFrameClock().renderFrameCount, frames);
  delete gfx;
}

// Render passes that begin as the renderer's effects do: they restore the
// state below them and commit it, and note the viewport the device then
// draws into ("x y width height").
class RestoringRenderPasses : public FakeSceneRenderPasses {
public:
  using FakeSceneRenderPasses::FakeSceneRenderPasses;
  // Runs in the middle of the scene's frame, once for each camera drawn. Restoring and applying
  // the states forces whatever viewport the scene's state stack holds onto the device, and the
  // recorder then tells which one arrived.
  void PrepareAndRender() override {
    FakeSceneRenderPasses::PrepareAndRender();
    Gfx* gfx = Gfx::GetInstance();
    gfx->RestoreRenderStates();
    gfx->ApplyStates(false);
    // Each viewport call overwrites the one before, so after the loop this holds the last one, the
    // one that drawing would use.
    std::vector<uint32_t> set;
    for (const D3D9Call& call : D3D9Recorder::Get().GetCalls())
      if (call.kind == D3D9_SET_VIEWPORT) set = {call.a, call.b, call.c, call.d};
    // No viewport set: the device still draws where the last one left it.
    m_drawnInto.push_back(set.empty() ? m_lastSet : set);
    m_lastSet = m_drawnInto.back();
    // Emptied so that the next camera's pass sees only calls made after this one; otherwise an old
    // viewport could be taken for the new camera's.
    D3D9Recorder::Get().Clear();
  }
  // One rectangle for each PrepareAndRender call, in drawing order.
  std::vector<std::vector<uint32_t>> m_drawnInto;

private:
  // The viewport in force after the previous pass, carried over because a device keeps its
  // viewport until another is set.
  std::vector<uint32_t> m_lastSet;
};

// A split screen: each camera's passes draw into its own viewport even as
// they restore the state below them, the second camera's rectangle too
// (the scene keeps one rectangle for every camera); a full-screen camera
// after them draws into the whole back buffer again.
TEST_F(SceneNodeTest, EachCamerasPassesDrawIntoItsViewportAfterRestoringTheStateBelowThem) {
  Gfx* gfx = CreateGfx(640, 360, 640, 360, 0);
  ASSERT_NE(gfx, nullptr);
  RestoringRenderPasses passes(&m_journal);
  Camera* game = Make<Camera>("Camera", "gamecamera");
  Camera* right = Make<Camera>("Camera", "right");
  Camera* whole = Make<Camera>("Camera", "whole");
  const struct {
    Camera* camera;
    // Given as x, y, width and height: two halves 320 wide side by side in a back buffer of 640 by
    // 360.
    int rect[4];
  } halves[] = {{game, {0, 0, 320, 360}}, {right, {320, 0, 320, 360}}};
  for (const auto& half : halves) {
    half.camera->SetUseViewport(true);
    for (int i = 0; i < 4; ++i) half.camera->SetViewportValue(i, half.rect[i]);
  }
  m_scene->SetGameCamera(game);
  m_scene->SetAdditionalCamera(1, right);
  // This camera never has its viewport turned on, so it must get the full 640 by 360 and not the
  // right half left over from the camera before it.
  m_scene->SetAdditionalCamera(2, whole);
  m_scene->StartPlay();
  TickAfter(16);
  D3D9Recorder::Get().Clear();
  m_scene->Render();
  // An assertion and not an expectation, because the checks below index the three entries.
  ASSERT_EQ(3u, passes.m_drawnInto.size()) << "three cameras drawn";
  for (int c = 0; c < 2; ++c) {
    const std::vector<uint32_t> expected(halves[c].rect, halves[c].rect + 4);
    EXPECT_EQ(expected, passes.m_drawnInto[c]) << "camera " << c << " into its half";
  }
  EXPECT_EQ((std::vector<uint32_t>{0, 0, 640, 360}), passes.m_drawnInto[2]) << "the full-screen camera";
  delete gfx;
}

// An active movie replaces the cameras' passes for the frame. Physics is held back too, and
// resumes with the first frame rendered after the movie has ended.
TEST_F(SceneNodeTest, WhileAMoviePlaysTheRenderDrawsOnlyItAndStartsNoPhysicsSteps) {
  Gfx* gfx = CreateGfx(640, 360, 640, 360, 0);
  ASSERT_NE(gfx, nullptr);
  FakeSceneRenderPasses passes(&m_journal);
  m_scene->SetGameCamera(Make<Camera>("Camera", "gamecamera"));
  m_scene->StartPlay();
  m_movie->m_active = true;
  TickAfter(16);
  ClearJournal();
  m_scene->Render();
  EXPECT_EQ(Entries("movie:Draw").size(), 1u);
  // The movie's picture goes through the first camera's post-processing
  // right after it is drawn.
  const auto drawn = std::find(m_journal.begin(), m_journal.end(), "movie:Draw");
  ASSERT_NE(drawn, m_journal.end());
  // The entry after the draw is read next, so it must exist first.
  ASSERT_NE(drawn + 1, m_journal.end());
  EXPECT_EQ("render:PostProcessMovie", *(drawn + 1));
  ASSERT_EQ(1u, passes.m_postProcessedCameras.size());
  EXPECT_EQ(m_scene->GetGameCamera(), passes.m_postProcessedCameras[0]);
  EXPECT_TRUE(Entries("render:PrepareAndRender").empty());
  EXPECT_TRUE(Entries("physics:StartFramePhysics").empty());
  // Once it has ended the frame's steps start again.
  m_movie->m_active = false;
  TickAfter(16);
  ClearJournal();
  m_scene->Render();
  EXPECT_EQ(Entries("physics:StartFramePhysics").size(), 1u);
  EXPECT_TRUE(Entries("render:PostProcessMovie").empty());
  delete gfx;
}

}  // namespace

namespace {

// A vector takes three neighbouring cells of a message frame. The next argument therefore begins
// three cells further on.
void PutVector(ValueCell* cells, const Vector& v) {
  SetCellFloat(cells, v.x);
  SetCellFloat(cells + 1, v.y);
  SetCellFloat(cells + 2, v.z);
}

// The same fixture under a second suite name, for the tests that reach the scene through script
// messages instead of direct calls.
class SceneNodeMessageTest : public SceneNodeTest {};

// The far wall is created first, so both messages have to put the wall at x = 3 in front by
// distance.
TEST_F(SceneNodeMessageTest, CastRayMessagesReturnHitInfoLists) {
  std::vector<Matrix44> worlds(2);
  const float xs[2] = {6.0f, 3.0f};
  for (int i = 0; i < 2; ++i) {
    PivotNode* wall = Boxed("PivotNode", i == 0 ? "far" : "near", Vector(xs[i], 0, 0));
    FakeRenderInstances* set = new FakeRenderInstances(1, wall);
    worlds[static_cast<size_t>(i)] = wall->GetWorldMatrix();
    set->m_world = &worlds[static_cast<size_t>(i)];
    set->m_triangle[0] = Vector4(0, -5, -5, 1);
    set->m_triangle[1] = Vector4(0, 5, -5, 1);
    set->m_triangle[2] = Vector4(0, 0, 5, 1);
    wall->SetRenderInstances(set);
  }
  ListType* listType = static_cast<ListType*>(ResolveDataType("list(PhysicsCastHitInfo)"));
  StructType* info = static_cast<StructType*>(FindDataTypeByName("PhysicsCastHitInfo"));
  ASSERT_NE(listType, nullptr);
  ASSERT_NE(info, nullptr);
  const struct {
    const char* signature;
    int count;
  } cases[] = {
      {"castray_allhits_sorted(from:vector,to:vector,pivotSheetMask:integer,nodeMask:integer):list(PhysicsCastHitInfo)",
       2},
      {"castray_closesthit(from:vector,to:vector,pivotSheetMask:integer,nodeMask:integer):list(PhysicsCastHitInfo)",
       1},
  };
  for (const auto& c : cases) {
    // The returned list occupies cell 0 and the arguments follow: from in cells 1 to 3, to in 4 to
    // 6, then the two masks in 7 and 8. The masks stay 0 here, which plain pivot nodes do not
    // mind.
    ValueCell frame[10] = {};
    PutVector(frame + 1, Vector(0, 0, 0));
    PutVector(frame + 4, Vector(20, 0, 0));
    m_scene->SendMessage(static_cast<uint32_t>(RegisterMessageSignature(c.signature)), frame);
    ASSERT_EQ(listType->GetSize(frame), c.count) << c.signature;
    const ValueCell* first = listType->GetElement(frame, 0);
    const ValueCell* t = info->GetFieldCells(first, info->FindField("t"));
    const ValueCell* node = info->GetFieldCells(first, info->FindField("node"));
    // The field t is a distance in world units and not a fraction of the segment: the near wall
    // gives 3 on a ray 20 long, not 0.15.
    EXPECT_NEAR(GetCellFloat(t), 3.0f, 1e-4f) << c.signature;
    EXPECT_STREQ(static_cast<Entity*>(GetCellPointer(node))->GetName(), "near");
    EXPECT_EQ(GetCellInt(info->GetFieldCells(first, info->FindField("id"))), -1);
    // The list in the frame belongs to the caller once the message returns, so each case releases
    // its own.
    listType->DestroyValue(frame);
  }
}

TEST_F(SceneNodeMessageTest, QuerySphereMessageFiltersByTypeNameAndRefusesUnknownNames) {
  Boxed("PivotNode", "plain", Vector(0, 0, 0));
  PivotNode* camera = Boxed("Camera", "camera", Vector(1, 0, 0));
  ListType* listType = static_cast<ListType*>(ResolveDataType("list(Entity)"));
  const uint32_t id = static_cast<uint32_t>(RegisterMessageSignature(
      "QuerySphere(pos:vector,radius:number,useMasks:truth,nodeMask:integer,pivotSheetMask:integer,"
      "result:list(Entity),filterDisabled:truth,filterInvisible:truth,filterType:string)"));
  // This message returns nothing, so its arguments start at cell 0: the position in 0 to 2, the
  // radius in 3, the masks' switch and values in 4 to 6, the list in 7, the two state filters in 8
  // and 9 and the type name in 10. Zeroed cells mean the origin, no masks and no state filters.
  ValueCell frame[12] = {};
  SetCellFloat(frame + 3, 4.0f);
  // The list is passed in as an argument and not returned, so the caller has to make it a valid
  // empty list before sending.
  listType->InitValue(frame + 7);
  SetCellText(frame + 10, "Camera");
  m_scene->SendMessage(id, frame);
  ASSERT_EQ(listType->GetSize(frame + 7), 1);
  EXPECT_EQ(GetCellPointer(listType->GetElement(frame + 7, 0)), camera);
  // Capturing starts only now, so the single warning counted below must come from the unknown
  // name.
  LogCapture log;
  SetCellText(frame + 10, "NoSuchType");
  m_scene->SendMessage(id, frame);
  // The call gives up before touching the list, which still holds the camera from the first query.
  EXPECT_EQ(listType->GetSize(frame + 7), 1);
  ASSERT_EQ(log.Warnings().size(), 1u);
  EXPECT_EQ(log.Warnings()[0].identifier, "SceneNodeQuerySphereMSG");
  EXPECT_EQ(log.Warnings()[0].text, "QuerySphere: EntityType NoSuchType is not registered in the engine. Aborting.\n");
  listType->DestroyValue(frame + 7);
}

}  // namespace

namespace {

// The scene's rays walk the pivot tree: a node in a cell the segment does
// not cross is never asked; nodes in crossed cells are, even when their own
// box lies beside the ray, and so are nodes outside the tree.
TEST_F(SceneNodeTest, RayCastsAskOnlyNodesInCellsTheSegmentCrosses) {
  struct Placed {
    const char* name;
    Vector at;
    // How often the node's render instances should be asked during the one cast: 0 proves that the
    // node was skipped and not just missed.
    size_t submits;
  } placed[] = {{"wall", Vector(1, 0, 20), 1},
                {"beside", Vector(3, 0, 10), 1},
                {"far", Vector(150, 0, 150), 0},
                {"outside", Vector(500, 0, 0), 1}};
  std::vector<Matrix44> worlds(4);
  std::vector<FakeRenderInstances*> sets;
  for (size_t i = 0; i < 4; ++i) {
    PivotNode* node = Boxed("PivotNode", placed[i].name, placed[i].at);
    FakeRenderInstances* set = new FakeRenderInstances(1, node);
    worlds[i] = node->GetWorldMatrix();
    set->m_world = &worlds[i];
    // Facing the ray along -z.
    set->m_triangle[0] = Vector4(-5, -5, 0, 1);
    set->m_triangle[1] = Vector4(5, -5, 0, 1);
    set->m_triangle[2] = Vector4(0, 5, 0, 1);
    node->SetRenderInstances(set);
    sets.push_back(set);
  }
  // Makes sure that exactly one node, the one placed at x = 500, landed outside the tree. The cast
  // has to ask it although it is far from the ray.
  ASSERT_EQ(m_scene->GetPivotTree()->GetOutside().Count(), 1);
  vec<RayHit> hits;
  m_scene->CastRay(Vector(1, 0, -10), Vector(1, 0, 30), RayCast::kModeAll, true, hits);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(sets[i]->m_submits.size(), placed[i].submits) << placed[i].name;
  // The triangle of the node beside the ray reaches x = 1 at z = 10 (its
  // box does not), so the ray hits it as well as the wall.
  ASSERT_EQ(hits.Count(), 2);
  EXPECT_STREQ(static_cast<Entity*>(hits[0].node)->GetName(), "beside");
  EXPECT_STREQ(static_cast<Entity*>(hits[1].node)->GetName(), "wall");
  // The ray starts at z = -10 and the wall stands at z = 20, hence 30; the node beside it is met
  // after 20 and so sorts first.
  EXPECT_NEAR(hits[1].distance, 30.0f, 1e-4f);
}

// The script's hit values: a model's hit carries the render instance (its
// place in the set plus one) and the texture of that instance's sheet; a
// terrain's hit the texture under it and the height the terrain gives,
// without a render instance.
TEST_F(SceneNodeMessageTest, CastRayHitsCarryHeightTextureAndRenderInstance) {
  D3D9ResetVirtualAdapter();
  // This test looks at no device calls, so recording is off until the end. The recorder is shared
  // by the tests, and the last line has to turn it back on.
  D3D9Recorder::Get().SetEnabled(false);
  Gfx* gfx = CreateGfx(640, 360, 640, 360, 0);
  ASSERT_NE(gfx, nullptr);
  // Held by a pointer so that the kit can be destroyed at a chosen moment, after the nodes using
  // its texture and before the device.
  std::unique_ptr<TextureAssetKit> textures(new TextureAssetKit());
  TextureAssetRecipe wallRecipe;
  wallRecipe.path = "/data/wall.bmp";
  Texture* wallTexture = textures->Load(wallRecipe);
  ASSERT_NE(wallTexture, nullptr);
  Entity* sheet = wallTexture->GetBook()->GetSheet(0);
  FakeTerrains terrains;
  Node* grassTexture = Make<Node>("Node", "grassTexture");

  // A wall at z = 20 with two instances: one beside the ray, one on it.
  PivotNode* wall = Boxed("PivotNode", "wall", Vector(1, 0, 20));
  std::vector<MeshBuffer*> meshes;
  RenderInstanceSet* set = new RenderInstanceSet(wall, false);
  // The offsets are in the wall's model space. With the wall at x = 1 the first instance stands
  // around x = 31 and the second around x = 1, right in the ray's path.
  for (float x : {30.0f, 0.0f}) {
    MeshGeometry g(MeshGeometry::kTriangleList, false, false, false, false, false);
    const Vector4 corners[3] = {Vector4(x - 1, -1, 0, 0), Vector4(x + 1, -1, 0, 0), Vector4(x, 1, 0, 0)};
    for (int i = 0; i < 3; ++i) {
      g.SetVertex(i, corners[i], Vector4(0, 0, -1, 0), 0, 0);
      g.SetIndex(i, static_cast<uint16_t>(i));
    }
    meshes.push_back(new MeshBuffer(0, g, 0));
    RenderInstance* instance = new RenderInstance();
    instance->mesh = meshes.back();
    instance->transform = &wall->GetTransform();
    set->AddRenderInstance(instance);
  }
  // Only the second instance gets the sheet, so finding the wall texture in the hit shows that the
  // struck instance was consulted. Its index 1 becomes the reported value 2.
  set->SetTextureSheet(set->GetInstance(1), sheet);
  wall->SetRenderInstances(set);

  // A terrain whose surface is the plane y = 2 over |x|, |z| <= 50.
  FakeTerrains::Record& hills = terrains.Add("/terrains/hills.terrain");
  hills.bounds = AABB(Vector4(-50, 1, -50, 0), Vector4(50, 3, 50, 0));
  hills.slope = Vector(0, 2, 0);
  hills.surfaceHalfSize = 50.0f;
  hills.texture = grassTexture;
  // Deliberately different from the surface's y = 2: the reported height must be the terrain's own
  // answer and not one worked out from the hit point.
  hills.hitHeight = 0.25f;
  TerrainNode* terrain = Make<TerrainNode>("TerrainNode", "hills");
  terrain->SetNodeCollisionMask(1);
  terrain->SetTerrainAssetName("/terrains/hills.terrain");
  terrain->UpdateWorldTransform();

  ListType* listType = static_cast<ListType*>(ResolveDataType("list(PhysicsCastHitInfo)"));
  StructType* info = static_cast<StructType*>(FindDataTypeByName("PhysicsCastHitInfo"));
  ASSERT_NE(listType, nullptr);
  ASSERT_NE(info, nullptr);
  const uint32_t castId = static_cast<uint32_t>(RegisterMessageSignature(
      "castray_allhits_sorted(from:vector,to:vector,pivotSheetMask:integer,nodeMask:integer):list(PhysicsCastHitInfo)"));
  const struct {
    Vector from, to;
    Entity* node;
    float t, height;
    Entity* texture;
    // The terrain's ray falls from y = 10 and meets the plane y = 2 after 8 units. A 0 for the
    // instance means none, which is why real instances are counted from 1.
    int32_t instance;
  } cases[] = {{Vector(1, 0, -10), Vector(1, 0, 30), wall, 30.0f, 0.0f, wallTexture, 2},
               {Vector(-20, 10, -30), Vector(-20, -10, -30), terrain, 8.0f, 0.25f, grassTexture, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node->GetName());
    ValueCell frame[10] = {};
    PutVector(frame + 1, c.from);
    PutVector(frame + 4, c.to);
    // All bits are set in both masks, so the terrain's mask of 1 lets it through.
    SetCellInt(frame + 7, -1);
    SetCellInt(frame + 8, -1);
    m_scene->SendMessage(castId, frame);
    ASSERT_EQ(listType->GetSize(frame), 1);
    const ValueCell* hit = listType->GetElement(frame, 0);
    auto field = [&](const char* name) { return info->GetFieldCells(hit, info->FindField(name)); };
    EXPECT_EQ(GetCellPointer(field("node")), c.node);
    EXPECT_NEAR(GetCellFloat(field("t")), c.t, 1e-4f);
    EXPECT_FLOAT_EQ(GetCellFloat(field("height")), c.height);
    EXPECT_EQ(GetCellPointer(field("texture")), c.texture);
    EXPECT_EQ(GetCellInt(field("_padint_")), c.instance);
    EXPECT_EQ(GetCellPointer(field("actor")), nullptr);
    listType->DestroyValue(frame);
  }
  // The render instances point at the mesh buffers and at the wall's transform, so the wall goes
  // before the meshes are deleted.
  DeleteEntity(wall);
  // The terrain's asset is the fake's: it goes back while the fake serves.
  DeleteEntity(terrain);
  for (MeshBuffer* mesh : meshes) delete mesh;
  // The texture is released while the device it was loaded with still exists.
  textures.reset();
  delete gfx;
  D3D9Recorder::Get().SetEnabled(true);
}

// The bottom render state draws to the 3D pipeline's scene target, and the
// movie's picture must land on the back buffer its post-processing takes
// in: every restore the movie makes while it draws comes back to the back
// buffer, and after it the bottom state is as it was.
TEST_F(SceneNodeTest, AMovieDrawsOnTheBackBufferWhateverTheBottomRenderStateDrawsTo) {
  Gfx* gfx = CreateGfx(640, 360, 640, 360, 0);
  ASSERT_NE(gfx, nullptr);
  TextureBuffer* scene = gfx->CreateTexture(0, 640, 360, GFX_TEXFMT_ARGB8, TEXKIND_RENDER_TARGET, TEXDIM_2D);
  ASSERT_NE(scene, nullptr);
  scene->RecreateDeviceTexture();
  // Remembered so that a state record pushed for the movie and not popped again would show up at
  // the end.
  const int records = gfx->GetStateStack().Count();
  // Stands in for the 3D pipeline, which points the bottom record's first render target at a
  // texture. A null target means the back buffer.
  gfx->GetStateStack()[0].renderTargets[0] = scene->GetSurface();
  gfx->RestoreRenderStates();
  FakeSceneRenderPasses passes(&m_journal);
  m_scene->SetGameCamera(Make<Camera>("Camera", "gamecamera"));
  m_scene->StartPlay();
  m_movie->m_active = true;
  std::vector<SurfaceBuffer*> restored;
  // Called from within the movie's draw: it notes the pending target on entry and once more after
  // a restore, which would bring the scene texture back if only the pending state had been
  // changed.
  m_movie->m_onDraw = [&]() {
    restored.push_back(gfx->GetPendingState().renderTargets[0]);
    gfx->RestoreRenderStates();
    restored.push_back(gfx->GetPendingState().renderTargets[0]);
  };
  TickAfter(16);
  m_scene->Render();
  ASSERT_EQ(2u, restored.size()) << "the movie drew";
  EXPECT_EQ(nullptr, restored[0]) << "the movie starts on the back buffer";
  EXPECT_EQ(nullptr, restored[1]) << "a restore while it draws comes back to the back buffer";
  EXPECT_EQ(records, gfx->GetStateStack().Count());
  EXPECT_EQ(scene->GetSurface(), gfx->GetStateStack()[0].renderTargets[0]) << "the bottom state is left as it was";
  // The callback refers to local variables, while the movie lives until teardown.
  m_movie->m_onDraw = nullptr;
  // The bottom record must stop naming the texture's surface before the texture is deleted, and
  // the restore carries that into the pending state.
  gfx->GetStateStack()[0].renderTargets[0] = nullptr;
  gfx->RestoreRenderStates();
  delete scene;
  delete gfx;
}

}  // namespace
