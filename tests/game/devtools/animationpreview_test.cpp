// AnimationPanelVG's preview while the scene is stopped, driven through the
// builtin module's editor selection seam on real characters, slots, layers
// and blend sources with keyed clips (a "GamePivot" track): the preview
// camera swapped in and out, previews rebuilt per selection, the pages'
// play positions (the hold of a state that does not loop, the loop's wrap
// with its events, sliding backwards), the sync-marker mapping of the
// transition preview, the root motion and the stage's slider, readout and
// floor grid, and the events a page fires; and the stage drawn through the
// preview camera.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/devtools/animationpanel_qrx.h"
#include "kernel/animation/animslot.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/renderalgorithm/aux3dra.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/renderalgorithm/renderlists.h"
#include "kernel/rendering/renderalgorithm/simple3dra.h"
#include "kernel/rendering/rendereffect/rendereffect.h"
#include "kernel/rendering/rendereffect/rendereffectmanager.h"
#include "kernel/rendering/rendereffect/resimple.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/camera.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/periphery/mockupbox.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "kernel/scenegraph/sceneoutputs.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/win32/filesystem.h"
#include "tests/game/animationcontrol/stateanalysisfixture.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdata.h"

namespace animpreviewtest {

// One update of the preview: 0.1 s of game time.
const float kStep = 0.1f;
// PreviewCharacter, MicroPage and the panel's own values, by id.
const uint32_t kPreviewModeId = 0xa0928257u;
const uint32_t kPreviewRootId = 0x14c0aec1u;
const uint32_t kSlotCharacterId = 0xf5835cceu;
const uint32_t kSlotPageId = 0xb560859cu;
const uint32_t kStatePageId = 0x017f19c7u;
const uint32_t kStateCharacterId = 0x1be72b9au;
const uint32_t kToPageId = 0xbc0c6554u;
const uint32_t kBlendCharacterId = 0x2598b57fu;
const uint32_t kStringLibFlagId = 0xf4b2a0c2u;
const int kStringLibIndex = 12;
const int kUpdatePreviewCharacterMember = 39;

class PreviewTest : public StateAnalysisFixture {
protected:
  void RegisterExtraModules() override {
    StateAnalysisFixture::RegisterExtraModules();
    Game().UseMockupBoxType();
  }
  void SetUp() override {
    StateAnalysisFixture::SetUp();
    // One second at 30 frames, the pivot walking 1 along x per second.
    ASSERT_TRUE(Clip(kWalk, 30.0f, 1.0f, {[](int f) { return Vector(static_cast<float>(f) / 30.0f, 0.0f, 0.0f); }}));
    ASSERT_TRUE(Clip(kIdle, 30.0f, 2.0f, {At(Vector(0.0f, 0.0f, 0.0f))}));
    m_walkSlot = Keep(Slot("walk", m_state, 0.0f, "AnimationSlotVG"));
    CastToAnimSlot(m_walkSlot)->SetTargetAnimName(kWalk);
    m_panel = Keep(Under("AnimationPanelVG", "panel", Root()));
    m_sceneCamera = Keep(Game().MakeNode("EditorCamera", "scene camera", Root()));
    Set(Root(), "editorCamera", m_sceneCamera);
  }
  void TearDown() override {
    Game().SetEditorSelection({});
    // The stage's boxes share a mesh pool on the graphics device, which goes
    // with the asset kit.
    if (m_panel) Kit().DeleteEntity(m_panel);
    MockupBox::DestroyMeshPool();
    StateAnalysisFixture::TearDown();
  }

  static constexpr const char* kWalk = "/anims/walk.animation";
  static constexpr const char* kIdle = "/anims/idle.animation";

  // One update as the editor drives it: the property list shown, then the
  // stopped scene's update, one frame of game time later.
  void Update(float dt = kStep, bool shown = true) {
    Game().Step(dt);
    if (shown) {
      ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>> list;
      Kit().SendValues(m_panel, "FilterExposedProperties(list(propertyinstance))", list.Get());
    }
    Kit().Send(m_panel, "StopModeUpdate");
  }
  void Select(Entity* e) {
    if (e) {
      Game().SetEditorSelection({e});
    } else {
      Game().SetEditorSelection({});
    }
  }
  int32_t Mode() { return NamedPropertyRef<int32_t>(m_panel, kPreviewModeId, true).Get(); }
  Entity* PreviewRoot() { return NamedPropertyRef<EntityRef>(m_panel, kPreviewRootId, true).Get().Get(); }
  MicroPage Page(uint32_t id) { return NamedPropertyRef<MicroPage>(m_panel, id, true).Get(); }
  PreviewCharacter Character(uint32_t id) { return NamedPropertyRef<PreviewCharacter>(m_panel, id, true).Get(); }
  Entity* EditorCamera() { return Get<EntityRef>(Root(), "editorCamera").Get(); }
  bool StringLibFlag() { return NamedPropertyRef<bool>(Game().Library(kStringLibIndex), kStringLibFlagId, true).Get(); }
  // A play-position event under the state, sounding the marker.
  Entity* SoundEvent(Entity* state, const char* name, int32_t type, float at, Entity* marker) {
    Entity* ev = Keep(Under("AnimationEventVG", name, state));
    Set(ev, "m_ieventtype", type);
    Set(ev, "m_nplaypos", at);
    Set(ev, "m_ianimationevent", 9);
    Set(ev, "_etarget00", marker);
    return ev;
  }
  Entity* Marker(const char* name) { return Keep(Game().MakeNode("Node", name, Root())); }
  int Sounded(Entity* marker) { return Kit().CountReceived(marker, "button_TestPlayPos"); }

  Entity* m_walkSlot = nullptr;
  Entity* m_panel = nullptr;
  Entity* m_sceneCamera = nullptr;
};

// A slot: the preview camera replaces the scene's, with the stage under a
// root of its own; another slot builds a new stage under the same camera;
// no selection (or a panel the editor stopped showing) brings the scene's
// camera back and deletes the preview.
TEST_F(PreviewTest, TheCameraAndStageFollowTheSelection) {
  Update();
  EXPECT_EQ(0, Mode());
  EXPECT_EQ(m_sceneCamera, EditorCamera());
  Select(m_walkSlot);
  Update();
  ASSERT_EQ(1, Mode());
  Entity* camera = EditorCamera();
  ASSERT_NE(m_sceneCamera, camera);
  EXPECT_EQ("EditorCamera", std::string(camera->GetType()->GetName().CStr()));
  EXPECT_EQ(m_panel, CastToNodeClass(camera)->GetParent());
  EXPECT_FLOAT_EQ(2.0f, Get<float>(camera, "fovVertical"));
  EXPECT_FLOAT_EQ(70.0f, Get<float>(camera, "nearClip"));
  EXPECT_FLOAT_EQ(90.0f, Get<float>(camera, "farClip"));
  const Vector at = Get<Vector>(camera, "worldPos");
  EXPECT_NEAR(10000.0f, at.x, 1e-2f);
  EXPECT_NEAR(10000.0f, at.z, 1e-2f);
  EXPECT_FALSE(StringLibFlag());
  EntityRef root(PreviewRoot());
  ASSERT_NE(nullptr, root.Get());
  EXPECT_EQ(camera, Get<EntityRef>(root.Get(), "transformParent").Get());
  // The backdrop, the ruler with the character, its floor, slider and texts.
  ::Node* background = CastToNodeClass(root.Get())->GetFirstChild();
  ASSERT_NE(nullptr, background);
  EXPECT_FLOAT_EQ(86.0f, Get<Vector>(background, "localPos").z);
  EXPECT_FLOAT_EQ(7.5f, Get<float>(background, "width"));
  EXPECT_FLOAT_EQ(6.0f, Get<float>(background, "height"));
  const PreviewCharacter stage = Character(kSlotCharacterId);
  Entity* character = stage.eCharacter().Get().Get();
  ASSERT_NE(nullptr, character);
  EXPECT_EQ("Character", std::string(character->GetType()->GetName().CStr()));
  EXPECT_EQ(stage.eTimeRuler().Get().Get(), CastToNodeClass(character)->GetParent());
  EXPECT_EQ(character, CastToNodeClass(stage.eFloor().Get().Get())->GetParent());
  EXPECT_FLOAT_EQ(72.0f, Get<Vector>(stage.eTimeRuler().Get().Get(), "localPos").z);
  EXPECT_EQ("walk", Kit().TextProperty(stage.eTitleText().Get().Get(), "text"));
  EXPECT_EQ(m_walkSlot, Get<EntityRef>(Page(kSlotPageId).eBlendSource().Get().Get(), "animSlot").Get());

  Entity* other = Keep(Slot("other", m_state, 0.0f, "AnimationSlotVG"));
  CastToAnimSlot(other)->SetTargetAnimName(kIdle);
  Select(other);
  Update();
  EXPECT_EQ(nullptr, root.Get()) << "the first stage is gone";
  EXPECT_NE(nullptr, PreviewRoot());
  EXPECT_EQ(camera, EditorCamera()) << "the camera stays";
  EXPECT_EQ("idle", Kit().TextProperty(Character(kSlotCharacterId).eTitleText().Get().Get(), "text"));

  {
    ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>> list;
    ScriptFunctionLocal<ScriptPropertyInstance> row;
    row.Get().propertyname() = ScriptText("_ntransitionpoint");
    row.Get().enabled() = true;
    list.Get().PushBack(row.Get());
    Kit().SendValues(m_panel, "FilterExposedProperties(list(propertyinstance))", list.Get());
    EXPECT_FALSE(list.Get()[0].Get().enabled().Get()) << "a slot preview has no transition point";
  }
  EntityRef cameraRef(camera);
  Select(nullptr);
  Update();
  EXPECT_EQ(0, Mode());
  EXPECT_EQ(m_sceneCamera, EditorCamera());
  EXPECT_EQ(nullptr, cameraRef.Get());
  EXPECT_EQ(nullptr, PreviewRoot());
  EXPECT_TRUE(StringLibFlag());
  // Shown again, then no longer shown: torn down at the first update after.
  Select(m_walkSlot);
  Update();
  ASSERT_EQ(1, Mode());
  Update(kStep, false);
  EXPECT_EQ(0, Mode());
  EXPECT_EQ(m_sceneCamera, EditorCamera());
}

// A state that does not loop plays to its end, holds for half a second and
// starts again half a second before its start; the enter-state event fires
// when it crosses 0, the leave-state event when it reaches 1.
TEST_F(PreviewTest, AStateThatDoesNotLoopHoldsAndRestarts) {
  Set(m_state, "m_tIsLooping", false);
  Entity* entered = Marker("entered");
  Entity* left = Marker("left");
  SoundEvent(m_state, "enter", 1, 0.0f, entered);
  SoundEvent(m_state, "leave", 2, 0.0f, left);
  Select(m_state);
  Update();
  ASSERT_EQ(3, Mode());
  // Created half a second early and stepped onto -0.5 by the first update.
  EXPECT_NEAR(-0.5f, Page(kStatePageId).nPlayPos().Get(), 1e-4f);
  std::vector<float> positions;
  for (int i = 0; i < 21; ++i) {
    Update();
    positions.push_back(Page(kStatePageId).nPlayPos().Get());
  }
  // -0.4 ... 1.4, then 1.5 restarts at -0.5, and on.
  for (int i = 0; i < 19; ++i) EXPECT_NEAR(-0.4f + 0.1f * i, positions[i], 1e-4f) << i;
  EXPECT_NEAR(-0.5f, positions[19], 1e-4f) << "held half a second past the end";
  EXPECT_NEAR(-0.4f, positions[20], 1e-4f);
  EXPECT_NEAR(-0.4f, Get<float>(m_panel, "_nplaypos"), 1e-4f);
  EXPECT_EQ(1, Sounded(entered));
  EXPECT_EQ(1, Sounded(left));
}

// A looping state across its end: from 0.98 to 1.02 the leave-state events
// fire once and the position is stored as 0.02; an event at 0.01 fires on
// neither that frame nor the next; one at 0.04 on the next. Sliding the
// position backwards fires nothing.
TEST_F(PreviewTest, ALoopWrapsWithItsEventsAndSlidingBackFiresNothing) {
  Set(m_state, "m_tIsLooping", true);
  Entity* early = Marker("early");
  Entity* later = Marker("later");
  Entity* left = Marker("left");
  SoundEvent(m_state, "at 0.01", 0, 0.01f, early);
  SoundEvent(m_state, "at 0.04", 0, 0.04f, later);
  SoundEvent(m_state, "leave", 2, 0.0f, left);
  Select(m_state);
  Update();
  ASSERT_EQ(3, Mode());
  Page(kStatePageId).nPlayPos() = 0.98f;
  const int earlyBefore = Sounded(early), laterBefore = Sounded(later);
  Update(0.04f);
  EXPECT_NEAR(0.02f, Page(kStatePageId).nPlayPos().Get(), 1e-4f);
  EXPECT_NEAR(0.02f, Get<float>(m_panel, "_nplaypos"), 1e-4f);
  EXPECT_EQ(1, Sounded(left));
  EXPECT_EQ(earlyBefore, Sounded(early));
  Update(0.04f);
  EXPECT_EQ(earlyBefore, Sounded(early)) << "0.01 lies before this frame's window";
  EXPECT_EQ(laterBefore + 1, Sounded(later));
  EXPECT_EQ(1, Sounded(left));

  Set(m_panel, "_toverrideplaypos", true);
  Set(m_panel, "_nplaypos", 0.8f);
  Update();
  const int afterForward = Sounded(early) + Sounded(later) + Sounded(left);
  Set(m_panel, "_nplaypos", 0.005f);
  Update();
  EXPECT_EQ(afterForward, Sounded(early) + Sounded(later) + Sounded(left)) << "backwards";
  EXPECT_NEAR(0.005f, Page(kStatePageId).nPlayPos().Get(), 1e-5f);
}

// The transition preview with sync markers 0.2, 0.6 mapped to 0.1, 0.5: the
// target starts at the mapped position; a point after the last marker moves
// back to it, one before the first forward to it.
TEST_F(PreviewTest, TheTransitionPreviewMapsThePointThroughTheSyncMarkers) {
  Entity* target = Keep(Under("AnimationStateVG", "target", m_class));
  Entity* slot = Keep(Slot("target slot", target, 0.0f, "AnimationSlotVG"));
  CastToAnimSlot(slot)->SetTargetAnimName(kIdle);
  Entity* t = Keep(Under("AnimationTransitionVG", "t", m_state));
  Set(t, "m_eToState", target);
  Set(t, "m_tSuperSyncPos", true);
  for (float v : {0.2f, 0.6f}) Kit().Property<ScriptList<float>>(t, "m_nSuperSyncLocal").PushBack(v);
  for (float v : {0.1f, 0.5f}) Kit().Property<ScriptList<float>>(t, "m_nSuperSyncRemote").PushBack(v);
  Select(t);
  const struct {
    float point;
    float target;
    float source;  // where the blending character's slider shows the source
  } cases[] = {{0.4f, 0.3f, 0.4f}, {0.7f, 0.5f, 0.6f}, {0.1f, 0.1f, 0.2f}};
  for (const auto& c : cases) {
    Set(m_panel, "_ntransitionpoint", c.point);
    Update();
    ASSERT_EQ(2, Mode());
    EXPECT_NEAR(c.target, Page(kToPageId).nPlayPos().Get(), 1e-5f) << c.point;
    const PreviewCharacter blend = Character(kBlendCharacterId);
    EXPECT_NEAR(c.source - 0.5f, Get<Vector>(blend.eTimeSlider().Get().Get(), "localPos").x, 1e-5f) << c.point;
  }
  // The transition point's slider shows with a transition preview only,
  // stepping one frame of the source's animation (30 per second, 1 s).
  auto slider = [&]() {
    ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>> list;
    ScriptFunctionLocal<ScriptPropertyInstance> row;
    row.Get().propertyname() = ScriptText("_ntransitionpoint");
    list.Get().PushBack(row.Get());
    Kit().SendValues(m_panel, "FilterExposedProperties(list(propertyinstance))", list.Get());
    return std::make_pair(list.Get()[0].Get().enabled().Get(), list.Get()[0].Get().delta().Get());
  };
  const auto shown = slider();
  EXPECT_TRUE(shown.first);
  EXPECT_NEAR(1.0f / 30.0f, shown.second, 1e-5f);
  // The side characters stand 1.4 to either side.
  EXPECT_NEAR(-1.4f, Get<Vector>(Character(0x1753a203u).eTimeRuler().Get().Get(), "localPos").x, 1e-5f);
  EXPECT_NEAR(1.4f, Get<Vector>(Character(0x1753a2c3u).eTimeRuler().Get().Get(), "localPos").x, 1e-5f);
}

// The slot preview's root motion comes from the slot's "GamePivot" track
// through the page's blend source: the virtual position grows by the
// track's step while the character stays in place.
TEST_F(PreviewTest, RootMotionComesFromTheSlotsPivotTrack) {
  Set(m_state, "m_tIsLooping", true);
  Select(m_walkSlot);
  Update();
  ASSERT_EQ(1, Mode());
  Entity* character = Character(kSlotCharacterId).eCharacter().Get().Get();
  const Vector placed = Get<Vector>(character, "localPos");
  const float before = Character(kSlotCharacterId).vVirtualPos().Get().x;
  for (int i = 0; i < 3; ++i) Update();
  // Three frames of 0.1 s at 1 per second.
  EXPECT_NEAR(before + 0.3f, Character(kSlotCharacterId).vVirtualPos().Get().x, 2e-3f);
  EXPECT_NEAR(0.3f, Page(kSlotPageId).vLinearMoved().Get().x * 3.0f, 2e-3f);
  const Vector now = Get<Vector>(character, "localPos");
  EXPECT_FLOAT_EQ(placed.x, now.x);
  EXPECT_FLOAT_EQ(placed.z, now.z);
}

// The stage: the floor grid's corners by heading and virtual position, the
// readout to two decimals and the slider along the ruler.
TEST_F(PreviewTest, TheStageShowsThePositionAndTheRootMotion) {
  Select(m_walkSlot);
  Update();
  ASSERT_EQ(1, Mode());
  PreviewCharacter stage = Character(kSlotCharacterId);
  Entity* floor = stage.eFloor().Get().Get();
  const struct {
    Vector pos;
    float heading;
    float corners[4][2];
  } grids[] = {
      {Vector(0, 0, 0), 0.0f, {{-1.5f, 1.5f}, {-1.5f, -1.5f}, {1.5f, -1.5f}, {1.5f, 1.5f}}},
      {Vector(0, 0, 0), 3.14159265f / 2.0f, {{1.5f, 1.5f}, {-1.5f, 1.5f}, {-1.5f, -1.5f}, {1.5f, -1.5f}}},
  };
  const char* const u[4] = {"v1U", "v2U", "v3U", "v4U"};
  const char* const v[4] = {"v1V", "v2V", "v3V", "v4V"};
  for (const auto& g : grids) {
    stage.vVirtualPos() = g.pos;
    stage.nVirtualHeading() = g.heading;
    CallScriptMember<void>(m_panel, kUpdatePreviewCharacterMember, stage, 0.5f);
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(g.corners[k][0], Get<float>(floor, u[k]), 1e-4f) << g.heading << " " << k;
      EXPECT_NEAR(g.corners[k][1], Get<float>(floor, v[k]), 1e-4f) << g.heading << " " << k;
    }
  }
  stage.vVirtualPos() = Vector(0.25f, 0.0f, 0.1f);
  stage.nVirtualHeading() = 0.3f;
  CallScriptMember<void>(m_panel, kUpdatePreviewCharacterMember, stage, 0.5f);
  EXPECT_NEAR(-0.2397f, Get<float>(floor, "v1U"), 1e-4f);
  EXPECT_NEAR(2.1763f, Get<float>(floor, "v1V"), 1e-4f);
  EXPECT_NEAR(1.7397f, Get<float>(floor, "v3U"), 1e-4f);
  EXPECT_NEAR(-1.5763f, Get<float>(floor, "v3V"), 1e-4f);
  const struct {
    float at;
    const char* readout;
  } readouts[] = {{0.333f, "0.33"}, {0.996f, "1"}, {0.5f, "0.5"}, {0.0f, "0"}};
  const float width = Get<float>(stage.eTimeRuler().Get().Get(), "width");
  for (const auto& r : readouts) {
    CallScriptMember<void>(m_panel, kUpdatePreviewCharacterMember, stage, r.at);
    EXPECT_EQ(r.readout, Kit().TextProperty(stage.eTimeText().Get().Get(), "text")) << r.at;
    EXPECT_NEAR((r.at - 0.5f) * width, Get<Vector>(stage.eTimeSlider().Get().Get(), "localPos").x, 1e-5f) << r.at;
  }
}

// The events a page fires: a sound on its target, footsteps on the
// collision-effect database, an impact of an attack state and an impact
// effect through the reference definition's effect definition, a line of
// speech through its sound definition's speech.
TEST_F(PreviewTest, PagesFireTheirEventsOnTheirServices) {
  Set(m_state, "m_tIsLooping", true);
  Entity* db = Keep(Game().MakeNode("Node", "CollisionEffectDB", Root()));
  Entity* def = nullptr;
  for (::Node* c = Root()->GetFirstChild(); c; c = c->GetNextSibling())
    if (std::string(c->GetName() ? c->GetName() : "") == "def") def = c;
  ASSERT_NE(nullptr, def);
  Entity* effects = Keep(Under("CharacterEffectDef", "effects", Root()));
  Entity* sounds = Keep(Under("CharacterSoundDef", "sounds", Root()));
  Entity* speech = Keep(Under("CharacterSpeakDefinitionUpdate", "speech", Root()));
  Set(def, "m_echaractereffectdef", effects);
  Set(def, "m_echaractersounddef", sounds);
  Set(sounds, "m_espeakref", speech);
  const struct {
    int32_t event;
    float at;
    int32_t value;
  } events[] = {{6, 0.1f, 0}, {40, 0.15f, 0}, {4, 0.2f, 0}, {56, 0.25f, 3}, {37, 0.3f, 12}};
  for (const auto& e : events) {
    Entity* ev = Keep(Under("AnimationEventVG", "ev", m_state));
    Set(ev, "m_ieventtype", 0);
    Set(ev, "m_nplaypos", e.at);
    Set(ev, "m_ianimationevent", e.event);
    Set(ev, "m_ivalue00", e.value);
  }
  Select(m_state);
  Update();
  ASSERT_EQ(3, Mode());
  for (int i = 0; i < 5; ++i) Update();
  EXPECT_EQ(2, Kit().CountReceived(db, "debug_play(integer,integer)")) << "two footsteps";
  // The state is an attack state: the impact fires its damage pose, the
  // impact effect its value.
  EXPECT_EQ(2, Kit().CountReceived(effects, "debug_fire_effect(integer,entity)"));
  EXPECT_EQ(1, Kit().CountReceived(speech, "debug_play(integer)"));
}

// A state without an animation does not step (its duration is 0): the
// position stays where it starts and there is no root motion.
TEST_F(PreviewTest, AStateWithoutAnAnimationDoesNotStep) {
  Entity* bare = Keep(Under("AnimationStateVG", "bare", m_class));
  Set(bare, "m_tIsLooping", true);
  Select(bare);
  Update();
  ASSERT_EQ(3, Mode());
  const float start = Page(kStatePageId).nPlayPos().Get();
  for (int i = 0; i < 3; ++i) Update();
  const MicroPage page = Page(kStatePageId);
  EXPECT_TRUE(std::isfinite(page.nPlayPos().Get()));
  EXPECT_FLOAT_EQ(start, page.nPlayPos().Get());
  EXPECT_FLOAT_EQ(0.0f, page.vLinearMoved().Get().x);
  EXPECT_TRUE(std::isfinite(Character(kStateCharacterId).vVirtualPos().Get().x));
}

// ---------------------------------------------------------------- pixels

const char* const kTextureFolder = "/QRX/Production/SharedGameCode/Assets/Textures/";

uint32_t WhiteTexel(int, int) { return 0xFFFFFFFFu; }
uint32_t BlackTexel(int, int) { return 0xFF000000u; }

// The scene's view of the graphics object's picture.
class PictureDevice : public SceneGraphicsDevice {
public:
  int GetBackBufferWidth() const override { return Gfx::GetInstance()->GetResolutionWidth(); }
  int GetBackBufferHeight() const override { return Gfx::GetInstance()->GetResolutionHeight(); }
  float GetAspectRatio() const override { return static_cast<float>(GetBackBufferWidth()) / GetBackBufferHeight(); }
};

// The stage's boxes drawn by the vertex-lit effect of the simple pipe into
// the main target (the test device's 64 x 36 picture), through the view the
// preview camera gives the master algorithm, under one ambient light.
class PreviewPixelTest : public PreviewTest {
protected:
  void SetUp() override {
    PreviewTest::SetUp();
    GfxDx9* gfx = dynamic_cast<GfxDx9*>(Gfx::GetInstance());
    if (!gfx || !gfx->GetDevice()->HasRenderer()) return;
    m_draws = true;
    gfx->GetDevice()->BeginScene();
    m_previousDevice = SetSceneGraphicsDevice(&m_device);
    // The effect's shaders come from the engine folder, the textures from
    // the kit's project folder.
    const std::string engine = m_engine.Path() + "/engine";
    mkdir(engine.c_str(), 0755);
    mkdir((engine + "/shaders").c_str(), 0755);
    ASSERT_TRUE(CopyShaderDataFiles(TestDataPath() + "/../../data/shaders", engine + "/shaders"));
    m_project = GetProjectDirectory().CStr();
    InitDirectoryRoots(m_project.c_str(), engine.c_str(), nullptr, nullptr);
    for (const auto& t : {std::make_pair("white100.bmp", &WhiteTexel), std::make_pair("black100.bmp", &BlackTexel)}) {
      TextureAssetRecipe recipe;
      const std::string path = std::string(kTextureFolder) + t.first;
      recipe.path = path.c_str();
      recipe.colour = t.second;
      recipe.sheetIds = {1};
      ASSERT_NE(nullptr, m_assets->Load(recipe)) << path;
    }
    RenderEffectManager::SetCreator(Simple3DRA::EFFECT_VERTEX_LIGHT, RESimple::Create);
    RenderEffectManager::StaticInitialize();
    m_master = CreateMasterRA(SHADOWMODE_MAPS, false);
    ASSERT_NE(nullptr, m_master);
    m_pipe = Simple3DRA::GetInstance();
    ASSERT_NE(nullptr, m_pipe);
    for (ShaderBuffer* shader : gfx->GetShaders()) {
      if (shader->GetCode().Count() == 0) shader->CompileBinary();
      shader->CreateDeviceShader();
    }
    m_ambient = static_cast<Light*>(Light::s_type->CreateInstance(0));
    m_ambient->SetLightTypeAsInt(LIGHT_AMBIENT);
    m_ambient->SetColor(Vector4(kAmbient, kAmbient, kAmbient, 0.0f));
    m_ambient->m_brightness = kBrightness;
  }
  void TearDown() override {
    if (m_ambient) Kit().DeleteEntity(m_ambient);
    if (m_draws) {
      Simple3DRA::DestroyInstance();
      Aux3DRA::DestroyInstance();
      DestroyMasterRA();
      RenderEffectManager::SetCreator(Simple3DRA::EFFECT_VERTEX_LIGHT, nullptr);
      RenderEffectManager::StaticShutdown();
      RenderEffect::ResetSharedData();
      InitDirectoryRoots(m_project.c_str(), nullptr, nullptr, nullptr);
      SetSceneGraphicsDevice(m_previousDevice);
      static_cast<GfxDx9*>(Gfx::GetInstance())->GetDevice()->EndScene();
    }
    PreviewTest::TearDown();
  }
  // Every box under the preview's root, drawn on black in the standard
  // bucket through the camera's view.
  void Draw(Camera* camera, ::Node* root) {
    m_master->GetView().SetFromCamera(camera);
    Gfx* gfx = Gfx::GetInstance();
    gfx->RestoreRenderStates();
    gfx->ApplyStates(false);
    const float black[4] = {0, 0, 0, 1};
    gfx->Clear(black, 3);
    m_pipe->Prepare();
    std::vector<::Node*> open{root};
    while (!open.empty()) {
      ::Node* node = open.back();
      open.pop_back();
      for (::Node* c = node->GetFirstChild(); c; c = c->GetNextSibling()) open.push_back(c);
      MockupBox* box = CastToMockupBox(node);
      RenderInstanceSet* set = box ? box->GetRenderInstances() : nullptr;
      if (set) m_pipe->GetBucket(RENDERTYPE_STANDARD).PushBack(RenderRecord{nullptr, set->GetInstance(0), 1.0f, 0.0f, 0, 0});
    }
    m_pipe->Render();
  }
  uint32_t Shown(int x, int y) const {
    return m_master->GetTarget(2).texture->GetTopLevelSurface()->GetPixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
  }
  // The pixel rectangle [x0, x1) x [y0, y1) a camera-space rectangle
  // covers, for a vertical view of fov degrees on the picture.
  struct PixelRect {
    float x0, y0, x1, y1;
    bool Holds(float x, float y, float margin) const {
      return x >= x0 - margin && x < x1 + margin && y >= y0 - margin && y < y1 + margin;
    }
  };
  static int Width() { return Gfx::GetInstance()->GetResolutionWidth(); }
  static int Height() { return Gfx::GetInstance()->GetResolutionHeight(); }
  static PixelRect Project(const Vector& centre, float w, float h, float fov) {
    const float focal = 1.0f / std::tan(fov * 0.5f * 3.14159265f / 180.0f);
    const float aspect = static_cast<float>(Width()) / Height();
    auto px = [&](float x) { return (x * focal / (aspect * centre.z) + 1.0f) * 0.5f * Width(); };
    auto py = [&](float y) { return (1.0f - y * focal / centre.z) * 0.5f * Height(); };
    return PixelRect{px(centre.x - w / 2), py(centre.y + h / 2), px(centre.x + w / 2), py(centre.y - h / 2)};
  }
  static int Channel(uint32_t colour, int c) { return static_cast<int>((colour >> (8 * c)) & 0xFF); }
  static bool Near(uint32_t actual, float expected, int tolerance) {
    const int e = static_cast<int>(std::lround(std::min(1.0f, std::max(0.0f, expected)) * 255.0f));
    for (int c = 0; c < 3; ++c)
      if (std::abs(Channel(actual, c) - e) > tolerance) return false;
    return true;
  }

  // Colour 0.5 at brightness 2: the texels come through unchanged.
  static constexpr float kAmbient = 0.5f, kBrightness = 2.0f;
  bool m_draws = false;
  PictureDevice m_device;
  SceneGraphicsDevice* m_previousDevice = nullptr;
  ScopedTempDir m_engine;
  std::string m_project;
  MasterRA* m_master = nullptr;
  Simple3DRA* m_pipe = nullptr;
  Light* m_ambient = nullptr;
};

// A slot preview seen through the preview camera: the white backdrop fills
// the view everywhere but the black time ruler below the character (and its
// slider), each where the camera's projection puts it.
TEST_F(PreviewPixelTest, TheWhiteBackdropFillsThePreviewCamerasView) {
  if (!m_draws) GTEST_SKIP() << "no GL context";
  Select(m_walkSlot);
  Update();
  ASSERT_EQ(1, Mode());
  Camera* camera = CastToCamera(EditorCamera());
  ASSERT_NE(nullptr, camera);
  Draw(camera, CastToNodeClass(PreviewRoot()));

  // The root rides on the camera: its children's local places are the
  // camera's own space.
  const float fov = Get<float>(camera, "fovVertical");
  Entity* backdrop = CastToNodeClass(PreviewRoot())->GetFirstChild();
  const Vector at = Get<Vector>(backdrop, "localPos");
  const PixelRect wall = Project(at - Vector(0, 0, Get<float>(backdrop, "depth") / 2), Get<float>(backdrop, "width"),
                                 Get<float>(backdrop, "height"), fov);
  ASSERT_LE(wall.x0, 0.0f) << "the backdrop is wider than the view";
  ASSERT_LE(wall.y0, 0.0f);
  ASSERT_GE(wall.x1, static_cast<float>(Width()));
  ASSERT_GE(wall.y1, static_cast<float>(Height()));
  Entity* ruler = Character(kSlotCharacterId).eTimeRuler().Get().Get();
  const Vector r = Get<Vector>(ruler, "localPos");
  const float rw = Get<float>(ruler, "width"), rh = Get<float>(ruler, "height");
  const PixelRect bar = Project(r - Vector(0, 0, Get<float>(ruler, "depth") / 2), rw, rh, fov);
  Entity* slider = Character(kSlotCharacterId).eTimeSlider().Get().Get();
  const Vector s = r + Get<Vector>(slider, "localPos");
  const PixelRect knob = Project(s, Get<float>(slider, "width"), Get<float>(slider, "height"), fov);
  ASSERT_GT(bar.x1 - bar.x0, 10.0f) << "the ruler is in the view";
  ASSERT_LT(bar.y1, static_cast<float>(Height()));

  const float white = 1.0f * kAmbient * kBrightness, black = 0.0f;
  int whites = 0, blacks = 0, wrong = 0;
  for (int y = 0; y < Height(); ++y)
    for (int x = 0; x < Width(); ++x) {
      // A pixel samples at its whole coordinates, as Direct3D 9 rasterizes.
      const float cx = static_cast<float>(x), cy = static_cast<float>(y);
      if (knob.Holds(cx, cy, 1.0f)) continue;
      if (bar.Holds(cx, cy, -0.1f)) {
        ++blacks;
        if (!Near(Shown(x, y), black, 2)) ++wrong;
      } else if (!bar.Holds(cx, cy, 1.0f)) {
        ++whites;
        if (!Near(Shown(x, y), white, 2) && wrong++ < 5)
          ADD_FAILURE() << "at " << x << ", " << y << ": " << std::hex << Shown(x, y);
      }
    }
  EXPECT_EQ(0, wrong);
  EXPECT_GT(whites, Width() * Height() * 9 / 10);
  EXPECT_GT(blacks, 0) << "the ruler shows";
}

}  // namespace animpreviewtest
