// AnimationCtrlVG (388): its registration over AnimationCtrl's; start-up (the
// class by id, the enabled guard, the pelvis look-up), the world-clock time
// stamp and ATan2; the visibility decision against real cameras, the
// importance, overlay and speed gates and their use by the frame cycle; the
// track queries over the engine's real layers and blend sources playing
// analytic clips; slave mode; the ragdoll hand-over's messages and flight
// shaping; the debug-tool collision hook; terminate.
//
// The character around the controller is the written CharacterRoot with its
// written CharacterRootLogic, CharacterPhysics capsule and CharacterDef; its
// model is the written CharacterVisual on the engine's Character node, of a
// model whose bones carry the ragdoll's actors in a running physics scene
// (its world the written PhysicsSimulation on the engine's PhysicsWorld, its
// frame clock stepped by the test), so that the ragdoll's velocities are the
// scene's and the owners of contacts are the ones the engine gives its
// actors, touches included. The states and behaviours are the written
// AnimationStateVG and BehaviorAnimation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/animationcontrol/animationctrlvg_qrx.h"
#include "game/boss/underbosslib_qrx.h"
#include "kernel/animation/animlayer.h"
#include "kernel/animation/animslot.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/runtime/scriptbuiltins.h"
#include "kernel/script/runtime/task.h"
#include "tests/game/animationcontrol/animationfixture.h"
#include "tests/support/analyticclips.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/ragdollcharacters.h"
#include "tests/support/registrationcheck.h"

namespace animationctrlvgtest {

namespace vg = animationctrlvg;

// A model that runs another script than the visual's on the engine's
// Character: no written model type but the visual carries the character
// root, which the controller reaches its visual through.
struct OtherModelD : ScriptModule<OtherModelD> {};
const OtherModelD::Property<EntityRef> kOtherModelRoot{"m_eCharacterRoot:entity", nullptr, nullptr};
Script* RegisterOtherModel(int index) {
  return RegisterScriptModule<OtherModelD>(ScriptModuleHeader("VGTestOtherModel", index).Base("Character"),
                                           {RootBlock<SharedRoot<OtherModelD>>()});
}
const int kOtherModelIndex = 302;

// The written UnderbossLib: its flamer flag is the boss-fight flag the throw reads.
const int kUnderbossLibIndex = 28;

// AnimationCtrlVG's member numbers.
enum Member { kShownMember = 1, kSpeedMember = 3, kTimeStampMember = 8, kToRagdollMember = 71,
              kPreToAnimationMember = 73, kToAnimationMember = 74, kATan2Member = 112,
              kImportantMember = 0, kOverlayMember = 2 };
const float kPi = 3.14159265f;

// The characters' model: "Hip" at the model's origin (pivot 1, no actor),
// "Spine" a metre above it (pivot 2) and "Pelvis" a metre above that
// (pivot 3), these two the ragdoll's actors 0 and 1: the pelvis's pivot is
// neither its actor's index nor one above it.
const char* const kModelPath = "/models/vg.model";
const RagdollModelRecipe kModelRecipe{kModelPath, {"Hip", "Spine", "Pelvis"}, {-1, 0, 1}, {0}};

class AnimationCtrlVGTest : public AnimationFixture {
public:
  const char* ControllerScript() const override { return "AnimationCtrlVG"; }
  void RegisterExtraModules() override {
    m_kit->UseWorldLibDouble();
    RegisterCharacterTypes();
    // The written CharacterPhysics is a capsule.
    m_kit->UsePhysicsNodeTypes();
    m_kit->UseRealPhysicsWorld();
    m_kit->OverrideModule(kOtherModelIndex, &RegisterOtherModel);
  }
  // The engine's Character (the visual's base; the track queries play
  // analytic clips on it).
  void RegisterCharacterTypes() { m_kit->UseCharacterNodeType(); }
  void SetUp() override {
    AnimationFixture::SetUp();
    m_ragdolls.reset(new RagdollCharacters(*m_kit));
    ASSERT_TRUE(m_ragdolls->LoadModel(kModelRecipe));
    // The level's physics world: the written PhysicsSimulation on the
    // engine's node, which sets up the scene's collision groups.
    m_world = m_kit->Make("PhysicsSimulation", "physics world", "PhysicsWorld");
    ASSERT_NE(nullptr, m_world);
    Set(m_kit->Library(kWorldLibModuleIndex), "g_ePhysicsWorld", m_world);
    Kit().Send(m_world, "initialize_local");
    m_clips.reset(new AnalyticClips());
    m_clips->AddClip("walk", 1.0f, Vector(0.0f, 0.0f, 1.0f), 0.0f);
    m_clips->AddClip("walk2", 2.0f, Vector(0.0f, 0.0f, 1.0f), 0.0f);
    m_clips->AddClip("turn", 1.0f, Vector(0.0f, 0.0f, 0.0f), 1.0f);
    m_clips->AddClip("turn2", 1.0f, Vector(0.0f, 0.0f, 0.0f), 2.0f);
    m_character = Game().MakeNode("Node", "animated", CastToNodeClass(reinterpret_cast<Entity*>(Game().Scene())));
    m_clips->AddCharacter(CastToNodeClass(m_character));
    m_camera = Camera("game camera", Vector(0.0f, 0.0f, 0.0f));
    Game().Scene()->SetGameCamera(m_camera);
    // An enemy (type 2) whose root's controller is this one.
    m_def = Node("CharacterDef", "def");
    Set(m_def, "m_icharactertype", 2);
    m_model = m_ragdolls->Make("CharacterVisual", "model", kModelPath, Vector(0.0f, 0.0f, 10.0f));
    ASSERT_NE(nullptr, m_model);
    // The cameras see the bounds of its posed model (0.2 m across, 2 m
    // high), not the engine's default box of 2.5 m about its first actor,
    // which would reach in front of the camera from a metre behind it.
    Set(m_model, "boundsFixedSize", 0.0f);
    m_root = Character("root");
    m_physics = m_kit->Make("CharacterPhysics", "physics", "CollisionCapsuleNode");
    m_logic = Node("CharacterRootLogic", "logic");
    Set(m_model, "m_eCharacterRoot", m_root);
    Set(m_root, "m_eAnimationCtrl", m_ctrl);
    Set(m_root, "m_eCharacterDef", m_def);
    Set(m_root, "m_eCharacterVisual", m_model);
    Set(m_root, "m_eCharacterPhysics", m_physics);
    Set(m_root, "m_eLogic", m_logic);
    Set(m_ctrl, "_eCharacter", m_model);
    // The visual started as the root activates it: animation-driven, the
    // ragdoll its body. It turns the controller's own script off to tick it
    // from its update; here the controller runs its frame cycle itself.
    Set(m_model, "m_eAnimationCtrl", m_ctrl);
    Kit().SendValues(m_model, "command_activate_model(entity)", EntityRef(m_root));
    Set(m_ctrl, "runScript", true);
    // A level well under way: the capsule's last teleport (at 0) is long past.
    SetGameTime(100.0f, 0);
  }
  void TearDown() override {
    m_clips.reset();
    m_ragdolls.reset();
    AnimationFixture::TearDown();
  }

  Entity* Camera(const char* name, const Vector& at) {
    Entity* camera = m_kit->MakeNode("Camera", name, m_kit->Scene());
    // The frustum follows the camera's moves.
    Set(camera, "worldPos", at + Vector(0.0f, 1.0f, 0.0f));
    Set(camera, "worldPos", at);
    return camera;
  }
  // A written CharacterRoot after its local start, alive and with its body
  // (no longer a place-holder), as a spawned character stands.
  Entity* Character(const char* name) {
    Entity* root = m_kit->Make("CharacterRoot", name, "PivotNode");
    Kit().Send(root, "initialize_local");
    Set(root, "m_nHealth", 100.0f);
    Set(root, "m_tIsPlaceHolder", false);
    return root;
  }
  // A plain node standing at (a visual or a target the controller measures to).
  Entity* Spot(const char* name, const Vector& at) {
    Entity* spot = m_kit->MakeNode("PivotNode", name, m_kit->Scene());
    Place(spot, at);
    return spot;
  }
  void Place(Entity* e, const Vector& at) { Set(e, "worldPos", at); }

  template <typename R>
  static constexpr int ResultCells() {
    if constexpr (std::is_void<R>::value) {
      return 0;
    } else {
      return CellTraits<R>::kCells;
    }
  }
  // A plain function member of the type, on the controller.
  template <typename R, typename... A>
  R Call(int member, const A&... args) {
    Script* script = GetScriptHandle(388);
    ValueCell cells[64] = {};
    WriteLibArgs(cells + ResultCells<R>(), args...);
    Task::CallFunction(nullptr, script->GetMember(member)->GetFunction(), cells, m_ctrl, script);
    if constexpr (!std::is_void<R>::value) return CellTraits<R>::Read(cells);
  }
  // TimeStamp's text; the result cell's text is released here.
  std::string Stamp() {
    Script* script = GetScriptHandle(388);
    ValueCell cells[4] = {};
    Task::CallFunction(nullptr, script->GetMember(kTimeStampMember)->GetFunction(), cells, m_ctrl, script);
    const std::string text = CellTraits<ScriptText>::Read(cells).CStr();
    CellTraits<ScriptText>::Type()->DestroyValue(cells);
    return text;
  }
  template <typename R>
  R Ask(Entity* e, const char* signature) {
    ValueCell cells[16] = {};
    Kit().Send(e, signature, cells);
    return CellTraits<R>::Read(cells);
  }
  template <typename R, typename A>
  R Ask(Entity* e, const char* signature, const A& arg) {
    ValueCell cells[16] = {};
    CellTraits<A>::Write(cells + CellTraits<R>::kCells, arg);
    Kit().Send(e, signature, cells);
    return CellTraits<R>::Read(cells);
  }
  bool Shown() { return Call<bool>(kShownMember); }
  bool Flag(const char* name) { return Get<bool>(m_ctrl, name); }
  template <typename T>
  T VGProp(Entity* e, const AnimationCtrlVG::Property<T>& decl) {
    return PropertyRef<T>(e, decl.GetModule(), decl.GetIndex()).Get();
  }
  template <typename T>
  void SetVG(Entity* e, const AnimationCtrlVG::Property<T>& decl, const T& value) {
    PropertyRef<T>(e, decl.GetModule(), decl.GetIndex()) = value;
  }
  // AnimationCtrl's properties registered by table id (no name to set them by).
  template <typename T>
  PropertyRef<T> Base(Entity* e, const AnimationCtrl::Property<T>& decl) {
    return PropertyRef<T>(e, decl.GetModule(), decl.GetIndex());
  }
  void SetSlaveSource(Entity* source) { Base(m_ctrl, animationctrl::kSlaveBlendSource) = EntityRef(source); }
  Entity* SlaveSource() { return Base(m_ctrl, animationctrl::kSlaveBlendSource).Get().Get(); }
  void SetGameTime(float seconds, int32_t frame) {
    Entity* world = m_kit->Library(kWorldLibModuleIndex);
    Set(world, "worldLibDoubleGameClock", seconds);
    Set(world, "g_iGameFramesThisSecond", frame);
  }

  // A page of the main (0) or override (1) bank with one layer per entry of
  // layers, each with one source per clip (name, weight); the sources.
  std::vector<Entity*> Page(int bank, Entity* state, const std::vector<std::vector<std::pair<const char*, float>>>& layers,
                            const char* slotScript = "AnimationSlot") {
    AddPage(bank, state, 0.0f);
    const ScriptList<PageStruct> pages = Bank(bank).PageStructList();
    PageStruct page = pages[pages.Size() - 1];
    Entity* top = Game().MakeNode("AnimLayer", "top", CastToNodeClass(m_character));
    std::vector<Entity*> all;
    for (size_t l = 0; l < layers.size(); ++l) {
      Entity* layerNode = Game().MakeNode("AnimLayer", "layer", CastToNodeClass(top));
      ScriptFunctionLocal<AnimLayerStruct> layer;
      layer->eAnimLayer() = EntityRef(layerNode);
      for (const auto& clip : layers[l]) {
        Entity* slot = m_kit->Make(slotScript, clip.first, "AnimSlot");
        CastToAnimSlot(slot)->SetTargetAnimName(clip.first);
        Entity* source = Game().MakeNode("AnimBlendSource", "source", CastToNodeClass(layerNode));
        AnimBlendSource* s = CastToAnimBlendSource(source);
        s->SetAnimSlot(CastToAnimSlot(slot));
        s->Resolve();
        s->SetWeight(clip.second);
        layer->eAnimSlotList().Get().PushBack(EntityRef(slot));
        layer->eBlendSourceList().Get().PushBack(EntityRef(source));
        all.push_back(source);
      }
      page.AnimLayerStructList().PushBack(layer.Get());
      page.AnimLayerStructIndexList().PushBack(static_cast<int32_t>(l));
    }
    return all;
  }
  void PlayAt(Entity* source, float playPos) { CastToAnimBlendSource(source)->SetPlayPos(playPos); }

  std::unique_ptr<AnalyticClips> m_clips;
  std::unique_ptr<RagdollCharacters> m_ragdolls;
  Entity* m_world = nullptr;
  Entity* m_character = nullptr;
  Entity* m_camera = nullptr;
  Entity* m_def = nullptr;
  Entity* m_model = nullptr;
  Entity* m_root = nullptr;
  Entity* m_physics = nullptr;
  Entity* m_logic = nullptr;
};

// --- Registration.

REGISTRATION_TABLE(388) {
  std::vector<ExpectedProperty> properties = {
#include "tests/game/animationcontrol/animationctrl_properties.inc"
  };
  const char* const kNone = nullptr;
  const std::vector<ExpectedProperty> own = {
      {"_epelvisactor", "Entity", kNone, kNone, 3, 0x40b71087u},
      {"_tpelvisstationary", "truth", "false", kNone, 3, 0x273a010du},
      {"_nstationarytimer", "number", "0.000000", kNone, 3},
      {"_tishead", "truth", kNone, kNone, 3},
      {"_theadset", "truth", "false", kNone, 3},
      {"m_nstationarytimelimit", "number", "0.100000", "control=slider|min=0.0|max=5.0|category=PhysicalAnimation|caption=Stationary Time Limit", 3},
      {"m_nmaxdeltapos", "number", "0.002000", "control=slider|min=0.0|max=0.1|category=PhysicalAnimation|caption=Max Delta Pos", 3},
      {"m_ianimationclassid", "integer", "0", "control=autodropdown|items=CHARACTER_ANIMATIONS|caption=Animation class id", 3},
      {"m_ncharacterspeed", "number", "1.000000", "control=slider|min=0.0|max=2.0|caption=Character Speed", 3, 0x70ccf27au},
      {"_voffset", "vector", "0.000000 5.000000 0.000000", kNone, 3, 0x1aa7f33fu},
      {"_qorientation", "quaternion", "0.000000 0.000000 0.000000 0.000000", kNone, 3, 0x563fbf09u},
      {"_quprightbasisorient", "quaternion", kNone, kNone, 3},
      {"_qragdollpelvisorientation", "quaternion", kNone, kNone, 3},
      {"_vpelvisstartpos", "vector", kNone, kNone, 3, 0xd18e9200u},
      {"_tshownorclose", "truth", kNone, kNone, 3, 0xfb4a9072u},
      {"_tishero", "truth", kNone, kNone, 3, 0x7fae036fu},
      {"_tingamecamerafrustum", "truth", kNone, kNone, 3, 0x09183e74u},
      {"_tinadditionalcamerafrustum", "truth", kNone, kNone, 3, 0x09183eb4u},
      {"_elastcollisionowner", "Entity", kNone, kNone, 3, 0x0df4f380u},
  };
  properties.insert(properties.end(), own.begin(), own.end());
  std::vector<ExpectedMember> members = {
#include "tests/game/animationcontrol/animationctrl_members.inc"
  };
  members[5].params = {"eanimlist:list(Entity)"};  // the root keeps the handlers' list
  members[77].params = {};                         // InitLocal's own body has no locals
  const std::vector<ExpectedMember> added = {
      {"command_collision_callback(contactInfo:physicscontactinfo)", EXPECT_HANDLER, 3, {"contactInfo:PhysicsContactInfo"}, 5, 0x3ac1f4dau},
      {"command_goto_slave_mode_state(eAnimState:entity,eTempBlendSrc:entity)", EXPECT_HANDLER, 3, {"eAnimState:Entity", "eTempBlendSrc:Entity"}, 5, 0x4b150a3du},
      {"command_is_shown_or_close:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 5, 0xa8b4fef8u},
      {"command_is_in_slave_mode:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 5, 0xa7bea2cdu},
      {"command_return_slave_node:entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 5, 0xd011a739u},
      {"command_get_slave_pos_offset:vector", EXPECT_HANDLER, 3, {"<return>:vector"}, 5, 0x90349206u},
      {"command_get_delta_movement_at_time(nValue:number):vector", EXPECT_HANDLER, 3, {"nValue:number", "<return>:vector"}, 5, 0xe40f09dcu},
      {"command_get_delta_movement_at_delta_time(nValue:number):vector", EXPECT_HANDLER, 3, {"nValue:number", "<return>:vector"}, 5, 0x10a8e013u},
      {"command_get_delta_rotation_at_playpos(nPlayPos:number):number", EXPECT_HANDLER, 3, {"nPlayPos:number", "<return>:number"}, 5, 0x31077927u},
      {"command_get_slave_pos_at_time(ntime:number):vector", EXPECT_HANDLER, 3, {"ntime:number", "<return>:vector"}, 5, 0xe873fd55u},
      {"command_get_interact_initial_pos:vector", EXPECT_HANDLER, 3, {"<return>:vector"}, 5, 0xa591eb43u},
      {"command_get_interact_pos(nPlayPos:number):vector", EXPECT_HANDLER, 3, {"nPlayPos:number", "<return>:vector"}, 5, 0xfe1abd6au},
      {"command_get_interact_orient(nPlayPos:number):quaternion", EXPECT_HANDLER, 3, {"nPlayPos:number", "<return>:quaternion"}, 5, 0xdeca5db1u},
      {"command_get_interact_initial_orient:quaternion", EXPECT_HANDLER, 3, {"<return>:quaternion"}, 5, 0x863beaebu},
      {"command_get_main_state_main_blendsource:entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 5, 0x45323943u},
      {"command_get_main_state_timeplayed:number", EXPECT_HANDLER, 3, {"<return>:number"}, 5, 0xd3af4a0bu},
      {"command_get_main_state_playpos:number", EXPECT_HANDLER, 3, {"<return>:number"}, 5, 0xd10ba83cu},
      {"command_get_main_blendsource_time:number", EXPECT_HANDLER, 3, {"<return>:number"}, 5, 0x6bee0458u},
      {"command_get_slave_alignment:quaternion", EXPECT_HANDLER, 3, {"<return>:quaternion"}, 5, 0xeb960eb9u},
      {"command_get_character_root:entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 5, 0xc70ac120u},
      {"command_get_character_node:entity", EXPECT_HANDLER, 3, {"<return>:Entity"}, 5, 0xff0a11a8u},
      {"command_get_ragdoll_bone_from_enum(iIndex:integer):entity", EXPECT_HANDLER, 3, {"iIndex:integer", "<return>:Entity"}, 5, 0xbc372ddcu},
      {"command_get_list_of_top_level_anims(tOverrideState:truth):list(entity)", EXPECT_HANDLER, 3, {"tOverrideState:truth", "<return>:list(Entity)"}, 5, 0x858d8787u},
      {"command_terminate", EXPECT_HANDLER, 3, {}, 5, 0xe4c915b1u},
      {"AnnotateAxis", EXPECT_FUNCTION, 1, {"vPos:vector", "qOrient:quaternion", "nTime:number"}},
      {"ATan2", EXPECT_FUNCTION, 1, {"nY:number", "nX:number", "<return>:number"}},
  };
  members.insert(members.end(), added.begin(), added.end());
  return {{"AnimationCtrlVG", 388, "Node", "AnimationCtrl", false, false}, properties, members};
}

TEST_F(AnimationCtrlVGTest, RegistersAnimationCtrlsLayoutThenItsNineteenPropertiesAndTwentySixMembers) {
  Script* script = GetScriptHandle(388);
  ASSERT_NE(nullptr, script);
  const auto differences =
      CheckRegisteredModule(388);
  EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
  EXPECT_EQ(113, script->GetMemberCount());
  // The replaced members keep their places and ids but are this type's own.
  Script* base = GetScriptHandle(276);
  for (int member : {0, 1, 2, 3, 8, 15, 36, 70, 71, 72, 73, 74, 75, 77, 78}) {
    EXPECT_NE(base->GetMember(member), script->GetMember(member)) << "member " << member;
  }
}

// --- Start-up.

TEST_F(AnimationCtrlVGTest, StartUpTakesTheClassByIdAndMarksThePelvisStationary) {
  Entity* cls = Node("AnimationClass", "class");
  const ScriptList<EntityRef> classes = Kit().Property<ScriptList<EntityRef>>(m_kit->Library(kAnimationLib), "g_eanimationclasslist");
  classes.Resize(3);
  classes[2] = EntityRef(cls);
  const struct {
    int32_t id;
    Entity* expected;
  } cases[] = {{2, cls}, {1, nullptr}, {3, nullptr}, {-1, nullptr}, {1000000, nullptr}};
  for (const auto& c : cases) {
    Entity* ctrl = MakeController("AnimationCtrlVG", "ctrl by id", "AnimationDataVG");
    Set(ctrl, "m_eanimationclass", m_def);  // authored; replaced at start
    Set(ctrl, "m_ianimationclassid", c.id);
    Kit().Send(ctrl, "initialize_external");
    EXPECT_EQ(c.expected, Get<EntityRef>(ctrl, "m_eanimationclass").Get()) << "id " << c.id;
    EXPECT_EQ(1.0f, Values(Child(ctrl))[vg::kPelvisStationaryValue].Get()) << "id " << c.id;
  }
}

TEST_F(AnimationCtrlVGTest, ADisabledNodeRunsNeitherStartUpNorThePelvisLookUp) {
  Entity* cls = Node("AnimationClass", "class");
  Entity* ctrl = m_kit->Make("AnimationCtrlVG", "disabled ctrl");
  Entity* data = m_kit->Make("AnimationDataVG", "AnimationData", "Node", CastToNodeClass(ctrl));
  Kit().Send(data, "initialize_local");
  Set(ctrl, "enabled", false);
  Set(ctrl, "m_eanimationclass", cls);
  Kit().Send(ctrl, "initialize_local");
  Kit().Send(ctrl, "initialize_external");
  EXPECT_EQ(0, Banks(ctrl).Size());
  EXPECT_EQ(nullptr, Get<EntityRef>(ctrl, "m_eanimationdata").Get());
  EXPECT_EQ(cls, Get<EntityRef>(ctrl, "m_eanimationclass").Get());
  EXPECT_EQ(0.0f, Values(data)[vg::kPelvisStationaryValue].Get());
  // The fixture's enabled controller did set up its banks.
  EXPECT_EQ(2, Banks(m_ctrl).Size());
}

TEST_F(AnimationCtrlVGTest, AModelThatIsNoCharacterLeavesThePelvisFieldsUntouched) {
  // The engine's Model node with a ragdoll of one actor, but no bones.
  Entity* model = m_ragdolls->Physics().LooseModel("/models/crate.model", Vector(0, 0, 0), Vector(0.5f, 0.5f, 0.5f));
  ASSERT_NE(nullptr, model);
  Entity* body = Get<EntityRef>(model, "articulatedBody").Get();
  ASSERT_NE(nullptr, body);
  Entity* ctrl = m_kit->Make("AnimationCtrlVG", "ctrl");
  Set(ctrl, "_eCharacter", model);
  Set(ctrl, "_eragdoll", body);
  SetVG(ctrl, vg::kPelvisStartPos, Vector(7.0f, 7.0f, 7.0f));
  Kit().Send(ctrl, "initialize_local");
  EXPECT_EQ(nullptr, VGProp(ctrl, vg::kPelvisActor).Get());
  EXPECT_TRUE(VGProp(ctrl, vg::kPelvisStartPos) == Vector(7.0f, 7.0f, 7.0f));
}

// Started controllers of characters standing at (1, 0, 3) whose models'
// bones carry the ragdoll's actors: the fixture's model (the pelvis two
// metres up), "Pelvis" at the origin with "Spine" above it, one without a
// "Pelvis" bone and one whose "Pelvis" bone (between two with actors) has
// no actor.
class AnimationCtrlVGPelvisTest : public AnimationCtrlVGTest {
public:
  void SetUp() override {
    AnimationCtrlVGTest::SetUp();
    ASSERT_TRUE(m_ragdolls->LoadModel({"/models/upside.model", {"Pelvis", "Spine"}, {-1, 0}, {}}));
    ASSERT_TRUE(m_ragdolls->LoadModel({"/models/nopelvis.model", {"Spine", "Hip"}, {-1, 0}, {}}));
    ASSERT_TRUE(m_ragdolls->LoadModel({"/models/bonelesspelvis.model", {"Spine", "Pelvis", "Hip"}, {-1, 0, 1}, {1}}));
  }
  // A started controller of a character of the model.
  Entity* StartedOn(const char* modelPath) {
    Entity* character = m_ragdolls->Make(nullptr, "hero", modelPath, Vector(1.0f, 0.0f, 3.0f));
    Entity* ctrl = m_kit->Make("AnimationCtrlVG", "pelvis ctrl");
    Entity* data = m_kit->Make("AnimationDataVG", "AnimationData", "Node", CastToNodeClass(ctrl));
    Kit().Send(data, "initialize_local");
    Set(ctrl, "_eCharacter", character);
    SetVG(ctrl, vg::kPelvisStartPos, Vector(7.0f, 7.0f, 7.0f));
    Kit().Send(ctrl, "initialize_local");
    return ctrl;
  }
  Entity* Character(Entity* ctrl) { return Get<EntityRef>(ctrl, "_eCharacter").Get(); }
};

TEST_F(AnimationCtrlVGPelvisTest, StartUpTakesThePelvisActorOfTheCharactersRagdollAndItsPlace) {
  Entity* ctrl = StartedOn(kModelPath);
  Entity* character = Character(ctrl);
  ASSERT_EQ(2u, m_ragdolls->Actors(character).size());
  EXPECT_EQ(m_ragdolls->Body(character), Get<EntityRef>(ctrl, "_eragdoll").Get());
  EXPECT_EQ(m_ragdolls->Actors(character)[1], VGProp(ctrl, vg::kPelvisActor).Get());
  EXPECT_TRUE(VGProp(ctrl, vg::kPelvisStartPos) == Vector(1.0f, 2.0f, 3.0f)) << VGProp(ctrl, vg::kPelvisStartPos).y;
  // The pelvis found at another bone index takes the actor of that pivot.
  Entity* other = StartedOn("/models/upside.model");
  EXPECT_EQ(m_ragdolls->Actors(Character(other))[0], VGProp(other, vg::kPelvisActor).Get());
  EXPECT_TRUE(VGProp(other, vg::kPelvisStartPos) == Vector(1.0f, 0.0f, 3.0f)) << VGProp(other, vg::kPelvisStartPos).y;
}

TEST_F(AnimationCtrlVGPelvisTest, ACharacterWithoutAPelvisBoneOrActorLeavesThePelvisFieldsUntouched) {
  for (const char* model : {"/models/nopelvis.model", "/models/bonelesspelvis.model"}) {
    Entity* ctrl = StartedOn(model);
    EXPECT_EQ(2u, m_ragdolls->Actors(Character(ctrl)).size()) << model;
    EXPECT_EQ(nullptr, VGProp(ctrl, vg::kPelvisActor).Get()) << model;
    EXPECT_TRUE(VGProp(ctrl, vg::kPelvisStartPos) == Vector(7.0f, 7.0f, 7.0f)) << model;
  }
}

// --- The clock and ATan2.

TEST_F(AnimationCtrlVGTest, TheTimeStampIsTheWorldClocksSecondAndFrame) {
  const struct {
    float seconds;
    int32_t frame;
    const char* text;
  } cases[] = {{7.0f, 3, "007:03"}, {123.9f, 12, "123:12"}, {5.0f, 0, "005:00"}, {1234.5f, 29, "1234:29"}};
  for (const auto& c : cases) {
    SetGameTime(c.seconds, c.frame);
    EXPECT_EQ(std::string(c.text), Stamp()) << c.seconds;
  }
}

TEST_F(AnimationCtrlVGTest, ATan2TakesTheSignOfYAndTheQuadrantOfX) {
  const struct {
    float y, x, expected;
  } cases[] = {{1.0f, 1.0f, kPi / 4.0f},         {1.0f, -1.0f, 3.0f * kPi / 4.0f}, {-1.0f, -1.0f, -3.0f * kPi / 4.0f},
               {-1.0f, 1.0f, -kPi / 4.0f},       {2.0f, 0.0f, kPi / 2.0f},         {-2.0f, 0.0f, -kPi / 2.0f},
               {0.0f, 1.0f, 0.0f},               {0.0f, -1.0f, -kPi},              {0.0f, 0.0f, -kPi / 2.0f}};
  for (const auto& c : cases) {
    EXPECT_NEAR(c.expected, Call<float>(kATan2Member, c.y, c.x), 1e-5f) << c.y << " " << c.x;
  }
}

// --- Visibility.

TEST_F(AnimationCtrlVGTest, AHeadControllerIsShownOnlyInTheFrustumCloserThanNineMetres) {
  Entity* mainCtrl = MakeController("AnimationCtrlVG", "body ctrl");
  Set(m_root, "m_eAnimationCtrl", mainCtrl);
  const struct {
    Vector at;
    bool shown;
  } cases[] = {{Vector(0, 0, 8.9f), true}, {Vector(0, 0, 9.0f), false}, {Vector(0, 0, -1.0f), false},
               {Vector(0, 0, -8.0f), false}};
  for (const auto& c : cases) {
    Place(m_model, c.at);
    EXPECT_EQ(c.shown, Shown()) << c.at.z;
    EXPECT_EQ(c.shown, VGProp(m_ctrl, vg::kShownOrClose));
    EXPECT_TRUE(Flag("_tishead"));
    EXPECT_FALSE(VGProp(m_ctrl, vg::kIsHero));
  }
  // A head has no important action, even with one pending.
  Kit().SendValues(m_ctrl, "command_fire_action(iAction:integer)", 14);
  EXPECT_FALSE(Call<bool>(kImportantMember));
  EXPECT_FALSE(Call<bool>(kOverlayMember));
}

TEST_F(AnimationCtrlVGTest, TheHeadFlagIsFixedByTheFirstEvaluation) {
  Place(m_model, Vector(0, 0, 30.0f));
  EXPECT_TRUE(Shown());
  EXPECT_FALSE(Flag("_tishead"));
  // Another controller becomes the body's: this one stays a main controller.
  Set(m_root, "m_eAnimationCtrl", MakeController("AnimationCtrlVG", "other"));
  EXPECT_TRUE(Shown());
  EXPECT_FALSE(Flag("_tishead"));
  EXPECT_TRUE(Flag("_theadset"));
}

TEST_F(AnimationCtrlVGTest, AnEnemyIsShownByTheCamerasDistancesAndItsOwnState) {
  struct Case {
    const char* what;
    Vector at;
    float health;
    int32_t type;
    bool physicsUpdated;
    bool shown;
  };
  const Case cases[] = {
      {"in the frustum at 39.99 m", Vector(0, 0, 39.99f), 100.0f, 2, false, true},
      {"in the frustum at 40 m", Vector(0, 0, 40.0f), 100.0f, 2, false, false},
      {"behind at 3 m, still", Vector(0, 0, -3.0f), 100.0f, 2, false, false},
      {"behind at 3 m, moved", Vector(0, 0, -3.0f), 100.0f, 2, true, true},
      {"behind at 4 m, moved", Vector(0, 0, -4.0f), 100.0f, 2, true, false},
      {"behind at 1.9 m", Vector(0, 0, -1.9f), 100.0f, 2, false, true},
      {"dead, far behind", Vector(0, 0, -100.0f), 0.0f, 2, false, true},
      {"the underboss", Vector(0, 0, -100.0f), 100.0f, 25, false, true},
      {"Korvane", Vector(0, 0, -100.0f), 100.0f, 0, false, true},
      {"Brannock", Vector(0, 0, -100.0f), 100.0f, 1, false, true},
  };
  for (const Case& c : cases) {
    Place(m_model, c.at);
    Set(m_root, "m_nHealth", c.health);
    Set(m_def, "m_icharactertype", c.type);
    Set(m_physics, "m_tPhysicsUpdated", c.physicsUpdated);
    EXPECT_EQ(c.shown, Shown()) << c.what;
    EXPECT_EQ(c.shown, VGProp(m_ctrl, vg::kShownOrClose)) << c.what;
    EXPECT_EQ(c.type == 0 || c.type == 1, VGProp(m_ctrl, vg::kIsHero)) << c.what;
    EXPECT_EQ(c.at.z > 0.0f, VGProp(m_ctrl, vg::kInGameCameraFrustum)) << c.what;
  }
}

TEST_F(AnimationCtrlVGTest, ForcedReasonsShowAFarEnemy) {
  Place(m_model, Vector(0, 0, -100.0f));
  EXPECT_FALSE(Shown());
  // Half a second of game time after a teleport.
  SetGameTime(10.0f, 0);
  Set(m_physics, "m_nTeleportTime", 9.6f);
  EXPECT_TRUE(Shown());
  Set(m_physics, "m_nTeleportTime", 9.5f);
  EXPECT_FALSE(Shown());
  // The capsule's own teleport, stamped on the game clock; the real clock
  // runs on by seconds meanwhile.
  Kit().Send(m_physics, "command_just_teleported");
  AdvanceWorldLibClocks(0.4f, 5.0f);
  EXPECT_TRUE(Shown());
  AdvanceWorldLibClocks(0.1f, 0.0f);
  EXPECT_FALSE(Shown());
  // An absolute animation reported to the logic; a visual that allows no LOD.
  Entity* absolute = State("absolute state");
  Set(absolute, "m_tIsAbsoluteAnimation", true);
  Set(m_logic, "m_eCurAnimState", absolute);
  EXPECT_TRUE(Shown());
  Set(m_logic, "m_eCurAnimState", static_cast<Entity*>(nullptr));
  // A visual that allows no LOD: its character has an animation partner.
  Set(m_ctrl, "m_eanimationpartner", Character("partner"));
  EXPECT_TRUE(Shown());
  Set(m_ctrl, "m_eanimationpartner", static_cast<Entity*>(nullptr));
  // Its own speed value, then its force-update flag.
  Values()[1] = 0.02f;
  EXPECT_TRUE(Shown());
  Values()[1] = 0.01f;
  EXPECT_FALSE(Shown());
  Set(m_ctrl, "m_tforceupdate", true);
  EXPECT_TRUE(Shown());
}

TEST_F(AnimationCtrlVGTest, TheAdditionalCameraCountsOnlyWhenTheSceneHasOne) {
  // Far to the side of the game camera, 5 m ahead of the additional one.
  Place(m_model, Vector(100.0f, 0.0f, 5.0f));
  EXPECT_FALSE(Shown());
  Game().Scene()->SetAdditionalCamera(1, Camera("additional camera", Vector(100.0f, 0.0f, 0.0f)));
  EXPECT_TRUE(Shown());
  EXPECT_FALSE(VGProp(m_ctrl, vg::kInGameCameraFrustum));
  EXPECT_TRUE(VGProp(m_ctrl, vg::kInAdditionalCameraFrustum));
}

TEST_F(AnimationCtrlVGTest, AHeroInSlaveModeForcesItsPartnersControllerToUpdate) {
  Set(m_def, "m_icharactertype", 0);
  Place(m_model, Vector(0, 0, -100.0f));
  // The written visual refuses LOD to a controller in slave mode, and that
  // reason comes first: the partner is forced only for a root that has no
  // visual.
  Set(m_root, "m_eCharacterVisual", static_cast<Entity*>(nullptr));
  Entity* partner = Character("partner");
  Entity* partnerCtrl = MakeController("AnimationCtrlVG", "partner ctrl");
  Set(partner, "m_eAnimationCtrl", partnerCtrl);
  Set(m_ctrl, "m_eanimationpartner", partner);
  // Not in slave mode: nothing.
  EXPECT_TRUE(Shown());
  EXPECT_FALSE(Get<bool>(partnerCtrl, "m_tforceupdate"));
  // A place-holder partner: nothing.
  SetSlaveSource(partner);
  Set(partner, "m_tIsPlaceHolder", true);
  EXPECT_TRUE(Shown());
  EXPECT_FALSE(Get<bool>(partnerCtrl, "m_tforceupdate"));
  Set(partner, "m_tIsPlaceHolder", false);
  EXPECT_TRUE(Shown());
  EXPECT_TRUE(Get<bool>(partnerCtrl, "m_tforceupdate"));
  // An enemy in slave mode leaves its partner alone.
  Set(partnerCtrl, "m_tforceupdate", false);
  Set(m_def, "m_icharactertype", 2);
  Shown();
  EXPECT_FALSE(Get<bool>(partnerCtrl, "m_tforceupdate"));
}

TEST_F(AnimationCtrlVGTest, TheFrameCycleUpdatesOnlyAShownOrBusyCharacterAndCachesTheFlags) {
  Kit().Send(m_ctrl, "initialize_external");
  Place(m_model, Vector(0, 0, -100.0f));
  m_kit->Step(0.1f);
  m_kit->Step(0.1f);
  EXPECT_FALSE(Get<bool>(m_ctrl, "m_tupdated"));
  EXPECT_FALSE(Ask<bool>(m_ctrl, "command_is_velocity_defined:truth"));
  Place(m_model, Vector(0, 0, 10.0f));
  m_kit->Step(0.1f);
  EXPECT_TRUE(Get<bool>(m_ctrl, "m_tupdated"));
  EXPECT_TRUE(VGProp(m_ctrl, vg::kShownOrClose));
  // Far again, but with a forced state: updated, not shown.
  Place(m_model, Vector(0, 0, -100.0f));
  Set(m_data, "m_eforceanimation", State("forced"));
  m_kit->Step(0.1f);
  EXPECT_TRUE(Get<bool>(m_ctrl, "m_tupdated"));
  EXPECT_FALSE(VGProp(m_ctrl, vg::kShownOrClose));
  EXPECT_TRUE(Ask<bool>(m_ctrl, "command_is_shown_or_close:truth") == false);
}

// --- Gates.

TEST_F(AnimationCtrlVGTest, ImportantActionsAndOverlaysFollowTheCharacter) {
  Place(m_model, Vector(0, 0, 10.0f));
  EXPECT_FALSE(Call<bool>(kImportantMember));
  Kit().SendValues(m_ctrl, "command_fire_action(iAction:integer)", 13);
  EXPECT_FALSE(Call<bool>(kImportantMember));
  Kit().SendValues(m_ctrl, "command_fire_action(iAction:integer)", 14);
  EXPECT_TRUE(Call<bool>(kImportantMember));
  Kit().SendValues(m_ctrl, "command_unfire_action(iAction:integer)", 14);
  EXPECT_FALSE(Call<bool>(kImportantMember));
  Set(m_data, "m_eforceanimation", State("forced"));
  EXPECT_TRUE(Call<bool>(kImportantMember));
  Set(m_ctrl, "m_tforceupdate", false);  // raised by the actions
  // Overlays: shown and a hero, or with an attack target.
  EXPECT_TRUE(Shown());
  EXPECT_FALSE(Call<bool>(kOverlayMember));
  Set(m_root, "m_eAttackTarget", Character("target"));
  EXPECT_TRUE(Call<bool>(kOverlayMember));
  Place(m_model, Vector(0, 0, -100.0f));
  EXPECT_FALSE(Shown());
  EXPECT_FALSE(Call<bool>(kOverlayMember));
  Set(m_root, "m_eAttackTarget", static_cast<Entity*>(nullptr));
  Set(m_def, "m_icharactertype", 1);
  EXPECT_TRUE(Shown());
  EXPECT_TRUE(Call<bool>(kOverlayMember));
}

TEST_F(AnimationCtrlVGTest, TheSpeedFactorFollowsTheRageUberMode) {
  Entity* special = Node("CharacterSpecialDef", "special");
  Set(special, "m_nrageuberanimationspeed", 1.2f);
  Set(special, "m_nrageubercoopspeed", 1.4f);
  Set(special, "m_nrageuberenemyspeed", 0.5f);
  Entity* characters = m_kit->Library(26);
  Set(characters, "g_eCharacterSpecialDef", special);
  SetVG(m_ctrl, vg::kCharacterSpeed, 0.8f);
  const struct {
    bool uber;
    float damageFactor;
    int32_t gameMode;
    float expected;
  } cases[] = {{false, 4.0f, 3, 0.8f}, {true, 4.0f, 3, 1.4f * 0.8f}, {true, 4.0f, 0, 1.2f * 0.8f},
               {true, 1.0f, 3, 0.5f * 0.8f}, {true, 1.0f, 0, 0.5f * 0.8f}};
  for (const auto& c : cases) {
    Set(characters, "g_tInRageMode", c.uber);
    Set(m_root, "m_tInRageUberDamageFactor", c.damageFactor);
    Set(m_kit->Library(23), "g_iGameMode", c.gameMode);
    EXPECT_FLOAT_EQ(c.expected, Call<float>(kSpeedMember)) << c.uber << " " << c.damageFactor << " " << c.gameMode;
  }
  // Without a root the character speed alone.
  Set(characters, "g_tInRageMode", true);
  Set(m_model, "m_eCharacterRoot", static_cast<Entity*>(nullptr));
  EXPECT_FLOAT_EQ(0.8f, Call<float>(kSpeedMember));
}

// --- Track queries.

TEST_F(AnimationCtrlVGTest, RootTrackQueriesSampleTheMainBlendSource) {
  Entity* state = State("walking");
  const std::vector<Entity*> sources = Page(0, state, {{{"walk2", 1.0f}}});
  Entity* b = sources[0];
  EXPECT_EQ(b, Ask<EntityRef>(m_ctrl, "command_get_main_state_main_blendsource:entity").Get());
  PlayAt(b, 0.0f);
  EXPECT_TRUE(Ask<Vector>(m_ctrl, "command_get_slave_pos_offset:vector") == Vector(0, 0, 0));
  PlayAt(b, 1.0f);
  EXPECT_TRUE(Ask<Vector>(m_ctrl, "command_get_slave_pos_offset:vector") == Vector(0, 0, 2.0f));
  PlayAt(b, 0.25f);  // 0.5 s of 2 s
  EXPECT_TRUE(Ask<Vector>(m_ctrl, "command_get_delta_movement_at_delta_time(nValue:number):vector", 0.0f) == Vector(0, 0, 0));
  EXPECT_TRUE(Ask<Vector>(m_ctrl, "command_get_delta_movement_at_delta_time(nValue:number):vector", 0.5f) == Vector(0, 0, 0.5f));
  EXPECT_TRUE(Ask<Vector>(m_ctrl, "command_get_delta_movement_at_time(nValue:number):vector", 1.5f) == Vector(0, 0, 1.0f));
  EXPECT_TRUE(Ask<Vector>(m_ctrl, "command_get_slave_pos_at_time(ntime:number):vector", 1.25f) == Vector(0, 0, 1.25f));
  // Played time and position of the main top page; the source's time at its speed.
  PageStruct page = Bank(0).PageStructList()[0].Get();
  page.nPlayedTime() = 3.5f;
  page.nPlayPos() = 0.75f;
  EXPECT_EQ(3.5f, Ask<float>(m_ctrl, "command_get_main_state_timeplayed:number"));
  EXPECT_EQ(0.75f, Ask<float>(m_ctrl, "command_get_main_state_playpos:number"));
  Set(b, "speedFactor", 2.0f);
  EXPECT_FLOAT_EQ(0.25f, Ask<float>(m_ctrl, "command_get_main_blendsource_time:number"));
  Set(b, "speedFactor", 0.0f);
  EXPECT_EQ(0.0f, Ask<float>(m_ctrl, "command_get_main_blendsource_time:number"));
  EXPECT_TRUE(Ask<Quat>(m_ctrl, "command_get_slave_alignment:quaternion") == Quat(0, 0, 0, 1));
}

TEST_F(AnimationCtrlVGTest, QueriesWithoutAPageOrASourceAnswerZeroAndIdentity) {
  const char* const vectors[] = {"command_get_slave_pos_offset:vector", "command_get_interact_initial_pos:vector"};
  for (const char* signature : vectors) {
    EXPECT_TRUE(Ask<Vector>(m_ctrl, signature) == Vector(0, 0, 0)) << signature;
  }
  EXPECT_TRUE(Ask<Vector>(m_ctrl, "command_get_delta_movement_at_delta_time(nValue:number):vector", 1.0f) == Vector(0, 0, 0));
  EXPECT_TRUE(Ask<Quat>(m_ctrl, "command_get_interact_initial_orient:quaternion") == Quat(0, 0, 0, 1));
  EXPECT_EQ(0.0f, Ask<float>(m_ctrl, "command_get_main_blendsource_time:number"));
  EXPECT_EQ(0.0f, Ask<float>(m_ctrl, "command_get_main_state_timeplayed:number"));
  EXPECT_EQ(0.0f, Ask<float>(m_ctrl, "command_get_delta_rotation_at_playpos(nPlayPos:number):number", 1.0f));
  EXPECT_EQ(nullptr, Ask<EntityRef>(m_ctrl, "command_get_main_state_main_blendsource:entity").Get());
  // A controller whose banks were never set up.
  Entity* bare = m_kit->Make("AnimationCtrlVG", "bare");
  EXPECT_TRUE(Ask<Vector>(bare, "command_get_slave_pos_offset:vector") == Vector(0, 0, 0));
  EXPECT_EQ(0, Ask<ScriptList<EntityRef>>(bare, "command_get_list_of_top_level_anims(tOverrideState:truth):list(entity)", false).Size());
}

// The heading of the clip's root from one frame ahead of its start to its
// end, as the analytic pose turns it (yaw rate radians per second over 1 s).
float HeadingTurn(float yawRate, float dt) {
  auto heading = [](const Quat& q) {
    const Vector f = q.Rotate(Vector(0.0f, 0.0f, 1.0f));
    const float h = std::acos(std::max(-1.0f, std::min(1.0f, f.z)));
    return f.x < 0.0f ? -h : h;
  };
  return heading(AnalyticClips::OrientAt(yawRate, 1.0f, 1.0f)) - heading(AnalyticClips::OrientAt(yawRate, 1.0f, dt));
}
float Wrapped(float a) {
  while (a >= kPi) a -= 2.0f * kPi;
  while (a < -kPi) a += 2.0f * kPi;
  return a;
}

TEST_F(AnimationCtrlVGTest, TheDeltaRotationSumsTheWeightedTurnsAndWraps) {
  m_kit->Step(0.0f);
  const float dt = BuiltinValueOf(kTimePassedValue);
  const float one = HeadingTurn(1.0f, dt);
  const float two = HeadingTurn(2.0f, dt);
  ASSERT_NEAR(1.0f, std::fabs(one), 1e-4f + dt);
  const struct {
    const char* what;
    std::vector<std::pair<const char*, float>> clips;
    float expected;
  } cases[] = {
      {"two halves of a 1 rad turn", {{"turn", 0.5f}, {"turn", 0.5f}}, one},
      {"a half and a zero weight", {{"turn", 0.5f}, {"turn2", 0.0f}}, 0.5f * one},
      {"all weights 0", {{"turn", 0.0f}, {"turn2", 0.0f}}, 0.0f},
      {"2 + 2 rad wraps", {{"turn2", 1.0f}, {"turn2", 1.0f}}, Wrapped(2.0f * two)},
  };
  for (const auto& c : cases) {
    Banks(m_ctrl)[0].Get().PageStructList().Clear();
    Page(0, State(c.what), {c.clips});
    const float rotation = Ask<float>(m_ctrl, "command_get_delta_rotation_at_playpos(nPlayPos:number):number", 1.0f);
    EXPECT_NEAR(c.expected, rotation, 1e-4f) << c.what;
    EXPECT_LE(-kPi, rotation) << c.what;
    EXPECT_GT(kPi, rotation) << c.what;
  }
}

TEST_F(AnimationCtrlVGTest, InteractQueriesUseTheSlotsInteractTrack) {
  const std::vector<Entity*> plain = Page(0, State("plain"), {{{"walk2", 1.0f}}});
  EXPECT_TRUE(Ask<Vector>(m_ctrl, "command_get_interact_pos(nPlayPos:number):vector", 0.5f) == Vector(0, 0, 0));
  EXPECT_TRUE(Ask<Quat>(m_ctrl, "command_get_interact_orient(nPlayPos:number):quaternion", 0.5f) == Quat(0, 0, 0, 1));
  // A project slot whose clip has no "interact" bone.
  Banks(m_ctrl)[0].Get().PageStructList().Clear();
  const std::vector<Entity*> project = Page(0, State("project"), {{{"walk2", 1.0f}}}, "AnimationSlotVG");
  Entity* slot = Get<EntityRef>(project[0], "animSlot").Get();
  Set(slot, "m_iinteractindex", -1);
  EXPECT_TRUE(Ask<Vector>(m_ctrl, "command_get_interact_initial_pos:vector") == Vector(0, 0, 0));
  // Its interact track (the clip's one track here) is sampled at play position times duration.
  Set(slot, "m_iinteractindex", 0);
  EXPECT_TRUE(Ask<Vector>(m_ctrl, "command_get_interact_pos(nPlayPos:number):vector", 0.5f) == Vector(0, 0, 1.0f));
  EXPECT_TRUE(Ask<Vector>(m_ctrl, "command_get_interact_initial_pos:vector") == Vector(0, 0, 0));
}

TEST_F(AnimationCtrlVGTest, TopLevelAnimsListEveryLayersSourcesOfTheBanksTopPage) {
  EXPECT_EQ(0, Ask<ScriptList<EntityRef>>(m_ctrl, "command_get_list_of_top_level_anims(tOverrideState:truth):list(entity)", true).Size());
  Page(0, State("old"), {{{"walk", 1.0f}}});
  const std::vector<Entity*> sources = Page(0, State("top"), {{{"walk", 1.0f}, {"walk2", 0.0f}}, {{"turn", 1.0f}}});
  const ScriptList<EntityRef> main =
      Ask<ScriptList<EntityRef>>(m_ctrl, "command_get_list_of_top_level_anims(tOverrideState:truth):list(entity)", false);
  ASSERT_EQ(3, main.Size());
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(sources[static_cast<size_t>(i)], main[i].Get().Get());
  EXPECT_EQ(0, Ask<ScriptList<EntityRef>>(m_ctrl, "command_get_list_of_top_level_anims(tOverrideState:truth):list(entity)", true).Size());
}

TEST_F(AnimationCtrlVGTest, VelocityIsDefinedOnlyWhileShownByEitherMovementFlag) {
  Entity* state = Node("AnimationStateVG", "state");
  AddPage(0, state);
  Place(m_model, Vector(0, 0, 10.0f));
  const struct {
    bool shown, movement, vgMovement, expected;
  } cases[] = {{true, false, false, false}, {true, true, false, true}, {true, false, true, true}, {false, true, true, false}};
  for (const auto& c : cases) {
    Place(m_model, Vector(0, 0, c.shown ? 10.0f : -100.0f));
    Shown();
    Set(state, "m_tAnimationDefinesMovement", c.movement);
    NamedPropertyRef<bool>(state, 0xaf42dfeeu, true) = c.vgMovement;
    EXPECT_EQ(c.expected, Ask<bool>(m_ctrl, "command_is_velocity_defined:truth")) << c.shown << c.movement << c.vgMovement;
  }
}

TEST_F(AnimationCtrlVGTest, SlaveModeByStateNeedsAClass) {
  Entity* state = State("paired");
  Entity* source = Game().MakeNode("AnimBlendSource", "source", CastToNodeClass(m_character));
  Kit().SendValues(m_ctrl, "command_goto_slave_mode_state(eAnimState:entity,eTempBlendSrc:entity)", EntityRef(state), EntityRef(source));
  EXPECT_FALSE(Ask<bool>(m_ctrl, "command_is_in_slave_mode:truth"));
  EXPECT_EQ(nullptr, Ask<EntityRef>(m_ctrl, "command_return_slave_node:entity").Get());
  Set(m_ctrl, "m_eanimationclass", Node("AnimationClass", "class"));
  Kit().SendValues(m_ctrl, "command_goto_slave_mode_state(eAnimState:entity,eTempBlendSrc:entity)", EntityRef(state), EntityRef(source));
  EXPECT_TRUE(Ask<bool>(m_ctrl, "command_is_in_slave_mode:truth"));
  EXPECT_EQ(source, Ask<EntityRef>(m_ctrl, "command_return_slave_node:entity").Get());
  EXPECT_EQ(m_root, Ask<EntityRef>(m_ctrl, "command_get_character_root:entity").Get());
  EXPECT_EQ(m_model, Ask<EntityRef>(m_ctrl, "command_get_character_node:entity").Get());
}

// --- Ragdoll hand-over and flight.

class AnimationCtrlVGFlightTest : public AnimationCtrlVGTest {
public:
  void SetUp() override {
    AnimationCtrlVGTest::SetUp();
    Place(m_model, Vector(0, 0, 0));
    // The visual's ragdoll let go in the running scene: its actors move freely.
    m_body = m_ragdolls->Body(m_model);
    m_actors = m_ragdolls->Actors(m_model);
    ASSERT_EQ(2u, m_actors.size());
    Set(m_ctrl, "_eragdoll", m_body);
    m_ragdolls->Release(m_model);
    m_ragdolls->Step(kFrame);
    m_behavior = Node("BehaviorAnimation", "behaviour");
    m_state = Node("AnimationStateVG", "thrown state");
    Get<ScriptList<EntityRef>>(m_state, "m_eAnimationBehaviorList").PushBack(EntityRef(m_behavior));
    Set(m_state, "m_ispecialhandling", 2);
    AddPage(0, m_state);
    m_partner = Character("partner");
    m_partnerVisual = m_ragdolls->Make("CharacterVisual", "partner visual", kModelPath, Vector(20, 0, 0));
    ASSERT_NE(nullptr, m_partnerVisual);
    Set(m_partner, "m_eCharacterVisual", m_partnerVisual);
    Set(m_ctrl, "m_eanimationpartner", m_partner);
    Set(m_world, "gravity", Vector(0.0f, -9.82f, 0.0f));
  }
  static constexpr float kFrame = 1.0f / 60.0f;
  void Velocities(const Vector& a, const Vector& b) {
    Set(m_actors[0], "linearVelocity", a);
    Set(m_actors[1], "linearVelocity", b);
  }
  Vector Velocity(int i) { return Get<Vector>(m_actors[static_cast<size_t>(i)], "linearVelocity"); }
  Vector Mean() { return (Velocity(0) + Velocity(1)) * 0.5f; }
  int Heard(Entity* e, const char* signature) { return Kit().CountReceived(e, signature); }

  Entity* m_body = nullptr;
  std::vector<Entity*> m_actors;
  Entity* m_behavior = nullptr;
  Entity* m_state = nullptr;
  Entity* m_partner = nullptr;
  Entity* m_partnerVisual = nullptr;
};

TEST_F(AnimationCtrlVGFlightTest, WithoutATargetTheFlightKeepsItsDirectionAtNineOrFiveMetresPerSecond) {
  // The root counts its character big by its controller's class (model type 4).
  Entity* cls = Node("AnimationClassVG", "class");
  Set(m_ctrl, "m_eanimationclass", cls);
  for (bool big : {false, true}) {
    Set(cls, "m_ianimationmodeltype", big ? 4 : 0);
    Velocities(Vector(1, 0, 1), Vector(3, 0, 3));
    Call<void>(kToRagdollMember);
    const Vector mean = Mean();
    EXPECT_NEAR(big ? 5.0f : 9.0f, mean.Length(), 1e-4f);
    EXPECT_NEAR(mean.x, mean.z, 1e-4f);
    EXPECT_NEAR(0.0f, mean.y, 1e-5f);
    EXPECT_EQ(m_partner, Get<EntityRef>(m_root, "m_eSpareEntity").Get());
  }
  // A ragdoll at rest keeps its velocities.
  Velocities(Vector(0, 0, 0), Vector(0, 0, 0));
  Call<void>(kToRagdollMember);
  EXPECT_TRUE(Velocity(0) == Vector(0, 0, 0));
  EXPECT_TRUE(Velocity(1) == Vector(0, 0, 0));
  // A ragdoll that fell for half a second: straight down at the flight speed.
  Set(cls, "m_ianimationmodeltype", 0);
  for (int i = 0; i < 30; ++i) m_ragdolls->Step(kFrame);
  ASSERT_GT(-4.0f, Mean().y);
  Call<void>(kToRagdollMember);
  EXPECT_NEAR(-9.0f, Mean().y, 1e-3f);
  EXPECT_NEAR(0.0f, Mean().x, 1e-4f);
  EXPECT_NEAR(0.0f, Mean().z, 1e-4f);
}

TEST_F(AnimationCtrlVGFlightTest, InTheBossFightTheThrowIsABallisticArcAddedToEveryActor) {
  PropertyRef<bool>(m_kit->Library(kUnderbossLibIndex), underbosslib::kFlamerActive.GetModule(),
                    underbosslib::kFlamerActive.GetIndex()) = true;
  Set(m_partner, "m_vOverrideHeadingPos", Vector(10.0f, 0.0f, 0.0f));
  Velocities(Vector(1, 2, 0), Vector(3, 0, 4));
  Call<void>(kToRagdollMember);
  // Speed 10 * 0.7 + 9 = 16, the flatter angle onto 2 m above the target.
  const float v = 16.0f, g = 9.82f, x = 10.0f, y = 2.0f;
  const float angle = std::atan((v * v - std::sqrt(v * v * v * v - g * (g * x * x + 2.0f * y * v * v))) / (g * x));
  const Vector fly(std::cos(angle) * v, std::sin(angle) * v, 0.0f);
  const Vector mean = Mean();
  EXPECT_NEAR(fly.x, mean.x, 1e-3f);
  EXPECT_NEAR(fly.y, mean.y, 1e-3f);
  EXPECT_NEAR(fly.z, mean.z, 1e-3f);
  // The bones keep their motion relative to each other.
  const Vector apart = Velocity(1) - Velocity(0);
  EXPECT_NEAR(2.0f, apart.x, 1e-4f);
  EXPECT_NEAR(-2.0f, apart.y, 1e-4f);
  EXPECT_NEAR(4.0f, apart.z, 1e-4f);
  // A target straight above: nothing changes.
  Set(m_partner, "m_vOverrideHeadingPos", Vector(0.0f, 5.0f, 0.0f));
  Velocities(Vector(1, 2, 0), Vector(3, 0, 4));
  Call<void>(kToRagdollMember);
  EXPECT_TRUE(Velocity(0) == Vector(1, 2, 0));
  EXPECT_TRUE(Velocity(1) == Vector(3, 0, 4));
}

TEST_F(AnimationCtrlVGFlightTest, SteeringTurnsAFlightThatGoesRoughlyTowardsTheTarget) {
  struct Case {
    const char* what;
    Vector target, partnerVisual, velocity;
    bool changed;
    Vector direction;
  };
  const Case cases[] = {
      {"ahead and a little aside", Vector(0, 0, 10), Vector(50, 0, 50), Vector(1, 0, 1), true, Vector(0, 0, 1)},
      {"1.2 m away: from the partner", Vector(1.2f, 0, 0), Vector(1.2f, 0, -5), Vector(1, 0, 1), true, Vector(0, 0, 1)},
      {"flying away", Vector(0, 0, 10), Vector(50, 0, 50), Vector(-1, 0, 0), false, Vector()},
      {"closer than 1 m", Vector(0.5f, 0, 0), Vector(50, 0, 50), Vector(1, 0, 0), false, Vector()},
  };
  for (const Case& c : cases) {
    Set(m_partner, "m_vOverrideHeadingPos", c.target);
    Place(m_partnerVisual, c.partnerVisual);
    Velocities(c.velocity, c.velocity);
    Call<void>(kToRagdollMember);
    if (!c.changed) {
      EXPECT_TRUE(Velocity(0) == c.velocity) << c.what;
      continue;
    }
    const Vector mean = Mean();
    EXPECT_NEAR(9.0f, mean.Length(), 1e-3f) << c.what;
    EXPECT_NEAR(c.direction.x * 9.0f, mean.x, 1e-3f) << c.what;
    EXPECT_NEAR(c.direction.z * 9.0f, mean.z, 1e-3f) << c.what;
  }
}

TEST_F(AnimationCtrlVGFlightTest, AnInteractionTargetOtherThanItselfIsTheTarget) {
  Entity* target = Spot("interaction target", Vector(0, 0, 10));
  Set(m_partner, "m_eOverrideHeadingEntity", target);
  Velocities(Vector(1, 0, 1), Vector(1, 0, 1));
  Call<void>(kToRagdollMember);
  EXPECT_NEAR(9.0f, Mean().z, 1e-3f);
  // Itself as the interaction target: the target position stands (none here).
  Set(m_partner, "m_eOverrideHeadingEntity", m_ctrl);
  Velocities(Vector(1, 0, 1), Vector(1, 0, 1));
  Call<void>(kToRagdollMember);
  EXPECT_NEAR(9.0f / std::sqrt(2.0f), Mean().z, 1e-3f);
}

TEST_F(AnimationCtrlVGFlightTest, TheHandOverTellsTheVisualAndEndsSlaveMode) {
  SetSlaveSource(m_partner);
  Set(m_state, "m_ispecialhandling", 0);
  Call<void>(kToRagdollMember);
  EXPECT_EQ(1, Heard(m_model, "command_start_trasfer_to_ragdoll(truth)"));
  EXPECT_EQ(0, Heard(m_root, "command_ragdoll_driven"));
  EXPECT_EQ(nullptr, SlaveSource());
  // The base hand-over ran first: it scheduled the ragdoll callback.
  EXPECT_LE(0.0f, Get<float>(m_ctrl, "_ntimetocharactertransfertoragdollcontrolcallback"));
  NamedPropertyRef<bool>(m_behavior, 0x9d37c92fu, true) = true;
  Call<void>(kToRagdollMember);
  EXPECT_EQ(2, Heard(m_model, "command_start_trasfer_to_ragdoll(truth)"));
  EXPECT_EQ(1, Heard(m_root, "command_ragdoll_driven"));
  // The callbacks and the way back, each after the base.
  Kit().Send(m_ctrl, "command_character_transfer_to_ragdoll_control_callback");
  EXPECT_EQ(1, Heard(m_model, "command_start_trasfer_to_ragdoll_done"));
  Call<void>(kPreToAnimationMember);
  EXPECT_EQ(1, Heard(m_model, "command_pre_transfer_to_animation_control"));
  Call<void>(kToAnimationMember);
  EXPECT_EQ(1, Heard(m_model, "command_start_transfer_to_animation_control"));
  Kit().Send(m_ctrl, "command_character_transfer_to_animation_control_callback");
  EXPECT_EQ(1, Heard(m_model, "command_start_transfer_to_animation_control_done"));
  // A state without behaviours: neither message.
  Get<ScriptList<EntityRef>>(m_state, "m_eAnimationBehaviorList").Clear();
  Call<void>(kToRagdollMember);
  EXPECT_EQ(2, Heard(m_model, "command_start_trasfer_to_ragdoll(truth)"));
  EXPECT_EQ(1, Heard(m_root, "command_ragdoll_driven"));
}

TEST_F(AnimationCtrlVGFlightTest, AModelWithoutTheVisualScriptHearsNothingAndDoesNotFly) {
  Entity* other = m_ragdolls->Make("VGTestOtherModel", "other model", kModelPath, Vector(0, 0, 0));
  ASSERT_NE(nullptr, other);
  Set(other, "m_eCharacterRoot", m_root);
  m_actors = m_ragdolls->Actors(other);
  Set(m_ctrl, "_eragdoll", m_ragdolls->Body(other));
  m_ragdolls->Release(other);
  m_ragdolls->Step(kFrame);
  Set(m_root, "m_eCharacterVisual", other);
  Set(m_ctrl, "_eCharacter", other);
  SetSlaveSource(m_partner);
  NamedPropertyRef<bool>(m_behavior, 0x9d37c92fu, true) = true;
  Velocities(Vector(1, 0, 1), Vector(3, 0, 3));
  Call<void>(kToRagdollMember);
  Kit().Send(m_ctrl, "command_character_transfer_to_ragdoll_control_callback");
  Call<void>(kPreToAnimationMember);
  Call<void>(kToAnimationMember);
  Kit().Send(m_ctrl, "command_character_transfer_to_animation_control_callback");
  EXPECT_EQ(0, Heard(m_root, "command_ragdoll_driven"));
  EXPECT_EQ(m_partner, SlaveSource());
  EXPECT_TRUE(Velocity(0) == Vector(1, 0, 1));
  for (const char* signature :
       {"command_start_trasfer_to_ragdoll(truth)", "command_start_trasfer_to_ragdoll_done", "command_pre_transfer_to_animation_control",
        "command_start_transfer_to_animation_control", "command_start_transfer_to_animation_control_done"}) {
    EXPECT_EQ(0, Heard(other, signature)) << signature;
  }
}

TEST_F(AnimationCtrlVGFlightTest, TheRagdollBoneFromEnumIsTheRagdollBone) {
  const ScriptList<int32_t> types = Base(m_ctrl, animationctrl::kRagdollBoneTypeList).Get();
  types.PushBack(4);
  types.PushBack(32);
  for (int32_t kind : {4, 32, 8, 0}) {
    EXPECT_EQ(Ask<EntityRef>(m_ctrl, "command_get_ragdoll_bone(iBoneFlagID:integer):entity", kind).Get(),
              Ask<EntityRef>(m_ctrl, "command_get_ragdoll_bone_from_enum(iIndex:integer):entity", kind).Get())
        << kind;
  }
  EXPECT_EQ(m_actors[1], Ask<EntityRef>(m_ctrl, "command_get_ragdoll_bone_from_enum(iIndex:integer):entity", 32).Get());
}

// --- The collision hook and terminate.

// The actors are the ones of models in the scene: the engine makes each
// model's ragdoll with the model its actors' owner.
TEST_F(AnimationCtrlVGTest, ADebugToolObjectWakesThePelvisOncePerObject) {
  Entity* own = m_ragdolls->Actors(m_model)[0];
  Model* tool = m_ragdolls->Physics().LooseModel("/models/tool.model", Vector(5, 0, 0), Vector(0.2f, 0.2f, 0.2f), 2);
  Model* crate = m_ragdolls->Physics().LooseModel("/models/crate.model", Vector(-5, 0, 0), Vector(0.5f, 0.5f, 0.5f));
  ASSERT_NE(nullptr, tool);
  ASSERT_NE(nullptr, crate);
  tool->SetName("CreatedByDebugCameraTool");
  const std::vector<Entity*> toolActors = m_ragdolls->Actors(tool);
  const std::vector<Entity*> crateActors = m_ragdolls->Actors(crate);
  ASSERT_EQ(2u, toolActors.size());
  ASSERT_EQ(1u, crateActors.size());
  ASSERT_EQ(m_model, Get<EntityRef>(own, "owner").Get());
  ASSERT_EQ(static_cast<Entity*>(tool), Get<EntityRef>(toolActors[1], "owner").Get());
  auto Contact = [&](Entity* a, Entity* b) {
    ScriptFunctionLocal<PhysicsContactInfo> contact;
    contact->actora() = EntityRef(a);
    contact->actorb() = EntityRef(b);
    Kit().SendValues(m_ctrl, "command_collision_callback(physicscontactinfo)", contact.Get());
  };
  Values()[vg::kPelvisStationaryValue] = 1.0f;
  Contact(own, crateActors[0]);
  EXPECT_EQ(1.0f, Values()[vg::kPelvisStationaryValue].Get());
  EXPECT_EQ(nullptr, VGProp(m_ctrl, vg::kLastCollisionOwner).Get());
  Contact(own, toolActors[0]);
  EXPECT_EQ(0.0f, Values()[vg::kPelvisStationaryValue].Get());
  EXPECT_EQ(static_cast<Entity*>(tool), VGProp(m_ctrl, vg::kLastCollisionOwner).Get());
  Values()[vg::kPelvisStationaryValue] = 1.0f;
  Contact(own, toolActors[0]);
  EXPECT_EQ(1.0f, Values()[vg::kPelvisStationaryValue].Get());
  // The tool object against itself.
  SetVG(m_ctrl, vg::kLastCollisionOwner, EntityRef());
  Contact(toolActors[1], toolActors[0]);
  EXPECT_EQ(1.0f, Values()[vg::kPelvisStationaryValue].Get());
}

// A real touch: the tool object falls onto the character's upper actor in
// the running scene, and the character node hands the scene's contact to the
// controller subscribed to it, as the engine's node update does.
TEST_F(AnimationCtrlVGTest, ADebugToolObjectFallingOntoTheCharacterWakesThePelvis) {
  Model* tool = m_ragdolls->Physics().LooseModel("/models/tool.model", Vector(0, 3.2f, 10.0f), Vector(0.2f, 0.2f, 0.2f));
  ASSERT_NE(nullptr, tool);
  tool->SetName("CreatedByDebugCameraTool");
  CollisionNode* character = CastToCollisionNode(m_model);
  ASSERT_NE(nullptr, character);
  ASSERT_TRUE(character->SubscribeToCollisionInfo(m_ctrl, "command_collision_callback(physicscontactinfo)", ""));
  Values()[vg::kPelvisStationaryValue] = 1.0f;
  for (int i = 0; i < 60 && VGProp(m_ctrl, vg::kLastCollisionOwner).Get() == nullptr; ++i) {
    m_ragdolls->Step(1.0f / 60.0f);
    character->Update();
  }
  EXPECT_EQ(static_cast<Entity*>(tool), VGProp(m_ctrl, vg::kLastCollisionOwner).Get());
  EXPECT_EQ(0.0f, Values()[vg::kPelvisStationaryValue].Get());
}

TEST_F(AnimationCtrlVGTest, TerminateDeletesTheLayersEmptiesTheListsAndEndsTheTask) {
  namespace ac = animationctrl;
  Kit().Send(m_ctrl, "initialize_external");
  Page(0, State("a"), {{{"walk", 1.0f}}, {{"walk2", 1.0f}}});
  Page(1, State("b"), {{{"turn", 1.0f}}});
  const EntityRef layers[] = {Bank(0).PageStructList()[0].Get().AnimLayerStructList()[0].Get().eAnimLayer(),
                              Bank(0).PageStructList()[0].Get().AnimLayerStructList()[1].Get().eAnimLayer(),
                              Bank(1).PageStructList()[0].Get().AnimLayerStructList()[0].Get().eAnimLayer()};
  for (const EntityRef& layer : layers) ASSERT_NE(nullptr, layer.Get());
  const AnimationCtrl::Property<ScriptList<int32_t>>* ints[] = {&ac::kRagdollBoneIndexList, &ac::kRagdollActorIndexList, &ac::kRagdollBoneTypeList,
                                                               &ac::kRagdollReservedList, &ac::kDebugAnimBoneParentList, &ac::kDebugRagdollBoneParentList};
  for (const auto* list : ints) Base(m_ctrl, *list).Get().PushBack(1);
  const AnimationCtrl::Property<ScriptList<RagdollMuscleStruct>>* muscles[] = {&ac::kAnimMuscleList, &ac::kBehaviorMuscleList,
                                                                              &ac::kBlendedMuscleList, &ac::kRagdollMuscleList};
  for (const auto* list : muscles) Base(m_ctrl, *list).Get().Resize(2);
  Base(m_ctrl, ac::kRagdollBoneList).Get().Resize(2);
  Base(m_ctrl, ac::kDebugAnimBonePosList).Get().PushBack(Vector(1, 2, 3));
  Base(m_ctrl, ac::kDebugRagdollBonePosList).Get().PushBack(Vector(1, 2, 3));
  Base(m_ctrl, ac::kDebugAnimBoneOrientList).Get().PushBack(Quat(0, 0, 0, 1));
  Base(m_ctrl, ac::kDebugRagdollBoneOrientList).Get().PushBack(Quat(0, 0, 0, 1));
  Base(m_ctrl, ac::kJointOrientTargetList).Get().PushBack(Quat(0, 0, 0, 1));
  Base(m_ctrl, ac::kJointOrientPowerList).Get().PushBack(1.0f);
  Base(m_ctrl, ac::kJointTwistPowerList).Get().PushBack(1.0f);
  Kit().Send(m_ctrl, "command_terminate");
  for (const EntityRef& layer : layers) EXPECT_EQ(nullptr, layer.Get());
  EXPECT_EQ(0, Banks(m_ctrl).Size());
  for (const auto* list : ints) EXPECT_EQ(0, Base(m_ctrl, *list).Get().Size());
  for (const auto* list : muscles) EXPECT_EQ(0, Base(m_ctrl, *list).Get().Size());
  EXPECT_EQ(0, Base(m_ctrl, ac::kRagdollBoneList).Get().Size());
  EXPECT_EQ(0, Base(m_ctrl, ac::kDebugAnimBonePosList).Get().Size());
  EXPECT_EQ(0, Base(m_ctrl, ac::kDebugRagdollBonePosList).Get().Size());
  EXPECT_EQ(0, Base(m_ctrl, ac::kDebugAnimBoneOrientList).Get().Size());
  EXPECT_EQ(0, Base(m_ctrl, ac::kDebugRagdollBoneOrientList).Get().Size());
  EXPECT_EQ(0, Base(m_ctrl, ac::kJointOrientTargetList).Get().Size());
  EXPECT_EQ(0, Base(m_ctrl, ac::kJointOrientPowerList).Get().Size());
  EXPECT_EQ(0, Base(m_ctrl, ac::kJointTwistPowerList).Get().Size());
  // The frame cycle no longer runs: it would clear the force-update flag.
  Set(m_ctrl, "m_tforceupdate", true);
  m_kit->Step(0.1f);
  m_kit->Step(0.1f);
  EXPECT_TRUE(Get<bool>(m_ctrl, "m_tforceupdate"));
}

TEST_F(AnimationCtrlVGTest, TerminateWithoutPagesOnlyEmptiesTheLists) {
  Base(m_ctrl, animationctrl::kRagdollBoneTypeList).Get().PushBack(4);
  Kit().Send(m_ctrl, "command_terminate");
  EXPECT_EQ(0, Banks(m_ctrl).Size());
  EXPECT_EQ(0, Base(m_ctrl, animationctrl::kRagdollBoneTypeList).Get().Size());
  EXPECT_NE(nullptr, m_data);
  EXPECT_NE(nullptr, Get<EntityRef>(m_ctrl, "m_eanimationdata").Get());
}

}  // namespace animationctrlvgtest
