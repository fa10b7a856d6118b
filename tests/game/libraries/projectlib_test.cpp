// ProjectLib's functions, called by member index with the ProjectLib entity
// as self. The written InputLib (14) holds the input control at cell 0 and
// classifies its meta devices. The written MenuLib (18) holds the text-slot
// holder in its menu control entry (cell 7); the
// written SceneCtrlLib (13) holds the master scene control
// (g_eMasterSceneCtrl). The written GameStateLib (17) holds the game state
// control (m_eGameStateCtrl); the written PlayerLib (16) holds the written
// PlayerManager, whose controller list and m_tkorvaneisplayer1 ProjectLib
// reads.
//
// What ProjectLib asks of the input control (meta devices, device buttons,
// bindings, active pads) runs on the input rig: the written InputCtrl over
// real device nodes, its bindings from the map nodes, the game-flow doubles
// for the other libraries and MenuLib's text-slot holder from here.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/libraries/scriptresource.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenegraphbuiltins.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/script.h"
#include "libs/adapter/gamecontroller.h"
#include "libs/toolbox/configsystem.h"
#include "tests/game/gameflow/inputfixture.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/logcapture.h"
#include "tests/support/scriptkit.h"

namespace {

const int kProjectLibIndex = 23;

// What the stand-ins answer and what they were told.
struct ProjectProbe {
  bool keyboardOnly = false;
  int32_t playerId = 1;
  // Text-box parameters as "<slot name>#<index>" or the text.
  std::map<int32_t, std::string> parameters;
  std::vector<std::string> walk;
  // Told to leave its running state when the leaving input control is asked.
  Entity* leaver = nullptr;
};
ProjectProbe g_projectProbe;
constexpr ScriptMessage<void()> kProbeCallerLeave{"ProbeCallerLeave"};

constexpr ScriptMessage<int32_t(int32_t)> kProbeMeta{"command_get_meta_device_for_player(iPlayer:integer):integer"};
constexpr ScriptMessage<bool()> kProbeKeyboardOnly{"command_get_keyboard_only:truth"};
constexpr ScriptMessage<int32_t()> kProbePlayerId{"command_get_player_id:integer"};
constexpr ScriptMessage<void(EntityRef, int32_t, int32_t)> kProbeSlotParameter{
    "SetParameterFromTextSlotIndex(entity,integer,integer)"};
constexpr ScriptMessage<void(int32_t, ScriptText)> kProbeTextParameter{"SetParameterFromString(integer,string)"};
constexpr ScriptMessage<void()> kProbeInitializeLocal{"initialize_local"};
constexpr ScriptMessage<void()> kProbeInitializeExternal{"initialize_external"};

// An input control that, asked for a player's meta device, tells the
// leaver to leave its running state: a chord test asks the written control
// only device nodes on the way, none of which can change a caller's state.
struct ProbeLeavingInputCtrl : ScriptModule<ProbeLeavingInputCtrl> {};
struct ProbeLeavingInputCtrlRoot : ProbeLeavingInputCtrl::Block<ProbeLeavingInputCtrlRoot> {
  void OnMeta(ScriptReply<int32_t> out, int32_t) {
    out = 0;
    if (g_projectProbe.leaver) HANDLER_SEND(EntityRef(g_projectProbe.leaver), kProbeCallerLeave);
  }
};
Script* RegisterProbeLeavingInputCtrl(int index) {
  return RegisterScriptModule<ProbeLeavingInputCtrl>(
      ScriptModuleHeader("ProbeLeavingInputCtrl", index).Base("Node"),
      {RootBlock<ProbeLeavingInputCtrlRoot>(), On<&ProbeLeavingInputCtrlRoot::OnMeta>(kProbeMeta)});
}

// A text box: records its parameters.
struct ProbeTextBox : ScriptModule<ProbeTextBox> {};
struct ProbeTextBoxRoot : ProbeTextBox::Block<ProbeTextBoxRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnSlot(EntityRef slot, int32_t index, int32_t slotIndex) {
    const char* name = slot.Get() && slot.Get()->GetName() ? slot.Get()->GetName() : "none";
    g_projectProbe.parameters[index] = std::string(name) + "#" + std::to_string(slotIndex);
  }
  void OnText(int32_t index, ScriptText text) { g_projectProbe.parameters[index] = text.CStr(); }
};
Script* RegisterProbeTextBox(int index) {
  return RegisterScriptModule<ProbeTextBox>(ScriptModuleHeader("ProbeTextBox", index).Base("TextBox"),
                                            {RootBlock<ProbeTextBoxRoot>(),
                                             On<&ProbeTextBoxRoot::OnSlot>(kProbeSlotParameter),
                                             On<&ProbeTextBoxRoot::OnText>(kProbeTextParameter)});
}

// A scene of the scene list: its id at cell 2.
struct ProbeScene : ScriptModule<ProbeScene> {};
const ProbeScene::Property<int32_t> kProbeSceneFiller0{"probeSceneFiller0:integer", "0", nullptr};
const ProbeScene::Property<int32_t> kProbeSceneFiller1{"probeSceneFiller1:integer", "0", nullptr};
const ProbeScene::Property<int32_t> kProbeSceneId{"m_iSceneId:integer", "0", nullptr};

// A node with a viewport camera, as the viewport sprites have.
struct ProbeViewport : ScriptModule<ProbeViewport> {};
const ProbeViewport::Property<EntityRef> kProbeViewportCamera{"viewportCamera:entity", nullptr, nullptr};

// Answers the game state and player control questions; records the
// walks' messages by its name.
struct ProbeControl : ScriptModule<ProbeControl> {};
struct ProbeControlRoot : ProbeControl::Block<ProbeControlRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnKeyboardOnly(ScriptReply<bool> out) { out = g_projectProbe.keyboardOnly; }
  void OnPlayerId(ScriptReply<int32_t> out) { out = g_projectProbe.playerId; }
  void OnInitializeLocal() { g_projectProbe.walk.push_back(std::string("local ") + Self()->GetName()); }
  void OnInitializeExternal() { g_projectProbe.walk.push_back(std::string("external ") + Self()->GetName()); }
};
Script* RegisterProbeControl(int index) {
  return RegisterScriptModule<ProbeControl>(ScriptModuleHeader("ProbeControl", index).Base("Node"),
                                            {RootBlock<ProbeControlRoot>(),
                                             On<&ProbeControlRoot::OnKeyboardOnly>(kProbeKeyboardOnly),
                                             On<&ProbeControlRoot::OnPlayerId>(kProbePlayerId),
                                             On<&ProbeControlRoot::OnInitializeLocal>(kProbeInitializeLocal),
                                             On<&ProbeControlRoot::OnInitializeExternal>(kProbeInitializeExternal)});
}

// A module calling ProjectLib from a handler; told to leave, or asked as the
// game state control for the keyboard-only flag, it enters its state Left
// (a transfer of the running task).
struct ProbeCaller : ScriptModule<ProbeCaller> {};
const ProbeCaller::Property<int32_t> kProbeCallerAfter{"probeCallerAfter:integer", "-1", nullptr};
const ProbeCaller::Property<bool> kProbeCallerAnswer{"probeCallerAnswer:truth", "true", nullptr};
const ProbeCaller::Property<EntityRef> kProbeCallerBox{"probeCallerBox:entity", nullptr, nullptr};
const ProbeCaller::Property<int32_t> kProbeCallerMeta{"probeCallerMeta:integer", "1", nullptr};
constexpr ScriptMessage<void(int32_t)> kProbeCallerRun{"ProbeCallerRun(which:integer)"};
constexpr ScriptMessage<void()> kProbeCallerReadProject{"ProbeCallerReadProject"};
struct ProbeCallerLeft : ProbeCaller::Block<ProbeCallerLeft> {};
struct ProbeCallerRoot : ProbeCaller::Block<ProbeCallerRoot> {
  void OnLeave() { HANDLER_ENTER_STATE(ProbeCallerLeft); }
  void OnKeyboardOnly(ScriptReply<bool> out) {
    out = false;
    HANDLER_ENTER_STATE(ProbeCallerLeft);
  }
  void OnRun(int32_t which) {
    if (which == 0) {
      HANDLER_CALL(projectlib::kSetTextSlotParam, Property(kProbeCallerBox).Get(), Property(kProbeCallerMeta).Get(), 4, 6);
      Property(kProbeCallerAfter) = 1;
    } else {
      HANDLER_CALL_FOR(Property(kProbeCallerAnswer), projectlib::kTestSimpleDebugTap, 9);
      Property(kProbeCallerAfter) = 2;
    }
  }
  // ProjectLib's properties through its exported declarations.
  void OnReadProject() {
    Entity* project = ProjectLib::GetLibraryEntity();
    Property(kProbeCallerAfter) = PropertyOf(project, projectlib::kScriptUpdateBucketCount) * 10000 +
                                  PropertyOf(project, projectlib::kCharacterTypeCount) * 100 +
                                  PropertyOf(project, projectlib::kNumAchievements);
    PropertyOf(project, projectlib::kUnderboss) = EntityRef(Self());
    PropertyOf(project, projectlib::kAchievementCtrl) = EntityRef(Self());
    PropertyOf(project, projectlib::kNightVision) = EntityRef(Self());
    PropertyOf(project, projectlib::kOverrideGameMode) = 3;
  }
};
Script* RegisterProbeCaller(int index) {
  return RegisterScriptModule<ProbeCaller>(ScriptModuleHeader("ProbeCaller", index).Base("Node"),
                                           {RootBlock<ProbeCallerRoot>(),
                                            On<&ProbeCallerRoot::OnLeave>(kProbeCallerLeave),
                                            On<&ProbeCallerRoot::OnKeyboardOnly>(kProbeKeyboardOnly),
                                            On<&ProbeCallerRoot::OnRun>(kProbeCallerRun),
                                            On<&ProbeCallerRoot::OnReadProject>(kProbeCallerReadProject),
                                            StateBlock<ProbeCallerLeft>("Left")});
}

// The text-slot holder (cells 0-2).
struct ProbeSlotHolder : ScriptModule<ProbeSlotHolder> {};
const ProbeSlotHolder::Property<EntityRef> kProbeMenuSlot{"probeMenuSlot:entity", nullptr, nullptr};
const ProbeSlotHolder::Property<EntityRef> kProbePadSlot{"probePadSlot:entity", nullptr, nullptr};
const ProbeSlotHolder::Property<EntityRef> kProbeKeySlot{"probeKeySlot:entity", nullptr, nullptr};

template <typename M>
Script* RegisterProbeHolder(const char* name, int index, bool library) {
  ScriptModuleHeader header(name, index);
  header.Base("Node");
  if (library) header.Library();
  return RegisterScriptModule<M>(header, {RootBlock<DefaultRootOf<M>>()});
}

class ProjectLibTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_projectProbe = ProjectProbe();
    m_kit = new ScriptKit();
    RegisterSceneGraphTypes();
    BuiltinModule* builtins = RegisterBuiltinModule();
    RegisterSceneGraphBuiltins(builtins);
    CreateScriptStructTypes();
    ResolveDataTypeHandles();
    RegisterBakedModules();
    TakeScriptHandles();
    CreateLibraryEntities();
    ResolveLibraryEntities();
    ASSERT_NE(nullptr, RegisterProbeTextBox(501));
    ASSERT_NE(nullptr, RegisterProbeControl(502));
    ASSERT_NE(nullptr, RegisterProbeHolder<ProbeSlotHolder>("ProbeSlotHolder", 503, false));
    ASSERT_NE(nullptr, RegisterProbeCaller(505));
    ASSERT_NE(nullptr, RegisterProbeHolder<ProbeScene>("ProbeScene", 507, false));
    ASSERT_NE(nullptr, RegisterProbeHolder<ProbeViewport>("ProbeViewport", 508, false));
    Wire();
  }
  void TearDown() override {
    for (auto it = m_entities.rbegin(); it != m_entities.rend(); ++it) m_kit->DeleteEntity(*it);
    ShutdownScripts();
    if (EntityRegistry* registry = EntityRegistry::GetInstance()) {
      if (Entity* folder = registry->GetEngineGeneratedFolder()) DeleteEntity(folder);
    }
    DestroyBuiltinModule();
    UnregisterSceneGraphTypes();
    ConfigSystem::DestroyInstance();
    delete m_kit;
  }
  Entity* Make(const char* script, const char* name, const char* base = "Node") {
    Entity* entity = m_kit->CreateEntity(script, base);
    if (entity) {
      m_entities.push_back(entity);
      entity->SetName(name);
    }
    return entity;
  }
  void Wire() {
    m_input = MakeNode("input");
    m_textBox = Make("ProbeTextBox", "box", "TextBox");
    m_control = Make("ProbeControl", "control");
    Entity* holder = Make("ProbeSlotHolder", "holder");
    m_manager = Make("PlayerManager", "manager");
    m_menuSlot = MakeNode("menuSlot");
    m_padSlot = MakeNode("padSlot");
    m_keySlot = MakeNode("keySlot");
    ASSERT_TRUE(m_input && m_textBox && m_control && holder && m_manager);
    m_kit->SetPropertyValue(holder, "probeMenuSlot", EntityRef(m_menuSlot));
    m_kit->SetPropertyValue(holder, "probePadSlot", EntityRef(m_padSlot));
    m_kit->SetPropertyValue(holder, "probeKeySlot", EntityRef(m_keySlot));
    OwnedList<EntityRef> players({EntityRef(m_control), EntityRef()});
    m_kit->SetPropertyValue(m_manager, "m_ePlayerCtrlList", players.Get());
    m_kit->SetPropertyValue(GetLibraryEntitySlot(14), "_eInputCtrl", EntityRef(m_input));
    m_kit->SetPropertyValue(GetLibraryEntitySlot(18), "g_eMenuCtrl", EntityRef(holder));
    m_kit->SetPropertyValue(GetLibraryEntitySlot(17), "m_eGameStateCtrl", EntityRef(m_control));
    m_kit->SetPropertyValue(GetLibraryEntitySlot(16), "m_ePlayerManager", EntityRef(m_manager));
    m_master = Make("MasterSceneCtrl", "master");
    ASSERT_NE(nullptr, m_master);
    m_kit->SetPropertyValue(GetLibraryEntitySlot(13), "g_eMasterSceneCtrl", EntityRef(m_master));
  }
  Entity* MakeNode(const char* name) {
    Entity* entity = m_kit->CreateNativeEntity("Node");
    if (entity) {
      m_entities.push_back(entity);
      entity->SetName(name);
    }
    return entity;
  }
  template <typename R, typename... A>
  R Project(int member, const A&... args) {
    ValueCell cells[32] = {};
    EXPECT_TRUE(CallLibraryMember<R>(cells, kProjectLibIndex, member, args...)) << member;
    if constexpr (!std::is_void<R>::value) return CellTraits<R>::Read(cells);
  }
  void SetProjectInt(uint32_t id, int32_t value) {
    ValueCell cell[1] = {};
    SetCellInt(cell, value);
    GetLibraryEntitySlot(kProjectLibIndex)->SetProperty(static_cast<int32_t>(id), cell);
  }

  ScriptKit* m_kit = nullptr;
  std::vector<Entity*> m_entities;
  Entity* m_input = nullptr;
  Entity* m_textBox = nullptr;
  Entity* m_control = nullptr;
  // The written master scene control, held by the scene library.
  Entity* m_master = nullptr;
  Entity* m_manager = nullptr;
  Entity* m_menuSlot = nullptr;
  Entity* m_padSlot = nullptr;
  Entity* m_keySlot = nullptr;
};

const uint32_t kGameModeId = 0x21E1941Au;
const uint32_t kSecondGameModeId = 0x61B842FAu;

TEST_F(ProjectLibTest, ScenesLevelsAndModes) {
  const int32_t sceneSlots[] = {3, 16, 17, 18, 19, 46, 20};
  for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(sceneSlots[i], Project<int32_t>(3, i)) << i;
  for (int32_t other : {-1, 7, 100}) EXPECT_EQ(159, Project<int32_t>(3, other)) << other;
  for (int32_t level = -2; level <= 9; ++level) {
    const int32_t back = Project<int32_t>(52, Project<int32_t>(51, level));
    EXPECT_EQ(level >= 1 && level <= 6 ? level : 0, back) << level;
  }
  EXPECT_EQ(6, Project<int32_t>(51, 5));

  EXPECT_EQ(1, Project<int32_t>(12));
  SetProjectInt(kSecondGameModeId, 3);
  EXPECT_EQ(3, Project<int32_t>(12));
  SetProjectInt(kGameModeId, 2);
  EXPECT_EQ(2, Project<int32_t>(12));
  EXPECT_EQ(1, Project<int32_t>(14));  // Brannock alone
  SetProjectInt(kGameModeId, 3);
  EXPECT_EQ(3, Project<int32_t>(14));  // co-operative, player 1 plays Brannock
  EXPECT_FALSE(Project<bool>(13, 0));
  EXPECT_TRUE(Project<bool>(13, 1));
  m_kit->SetPropertyValue(m_manager, "m_tkorvaneisplayer1", true);
  EXPECT_EQ(2, Project<int32_t>(14));
  EXPECT_TRUE(Project<bool>(13, 0));
  EXPECT_FALSE(Project<bool>(13, 1));

  EXPECT_TRUE(Project<bool>(55));
  m_kit->SetPropertyValue(m_master, "_tIsActivatingScene", true);
  EXPECT_FALSE(Project<bool>(55));
  m_kit->SetPropertyValue(m_master, "_tIsActivatingScene", false);
  SetProjectInt(kGameModeId, 4);
  EXPECT_FALSE(Project<bool>(55));

  const struct {
    const char* value;
    int32_t type;
  } builds[] = {{"TolvikDemo", 4}, {"VS_PP5", 2}, {"Normal", 1}, {nullptr, 1}};
  for (const auto& c : builds) {
    ConfigSystem::DestroyInstance();
    if (c.value) ConfigSystem::GetInstance()->Set("build_type", c.value);
    EXPECT_EQ(c.type, Project<int32_t>(43)) << (c.value ? c.value : "(none)");
  }
  for (const char* name : {"name", "id", "typename", "script", "enabled"}) EXPECT_TRUE(Project<bool>(44, ScriptText(name)));
  EXPECT_FALSE(Project<bool>(44, ScriptText("Name")));
}

TEST_F(ProjectLibTest, OtherModulesReachItsPropertiesByTheirDeclarations) {
  Entity* caller = Make("ProbeCaller", "caller");
  Entity* project = GetLibraryEntitySlot(kProjectLibIndex);
  ASSERT_TRUE(caller && project);
  ASSERT_TRUE(m_kit->Send(caller, "ProbeCallerReadProject"));
  // Bucket count 100, character types 28, achievements 12: the defaults.
  EXPECT_EQ(1002812, m_kit->Property<int32_t>(caller, "probeCallerAfter"));
  // The underboss, lock-pick camera and game modes are registered by their names.
  EXPECT_EQ(caller, m_kit->Property<Entity*>(project, "g_eUnderboss"));
  EXPECT_EQ(caller, m_kit->Property<Entity*>(project, "g_eAchievementCtrl"));
  EXPECT_EQ(3, m_kit->Property<int32_t>(project, "g_iOverrideGameMode"));
  EXPECT_TRUE(project->GetType()->HasProperty(GetPropertyId("g_eLockpickCamera")));
  ValueCell cell[kMaxValueCells] = {};
  project->GetProperty(static_cast<int32_t>(0xAC98E7FBu), cell);
  EXPECT_EQ(caller, GetCellPointer(cell));
  EXPECT_EQ(3, Project<int32_t>(12));  // GetGameMode reads the override
}

TEST_F(ProjectLibTest, HierarchiesAndSheets) {
  Entity* root = Make("ProbeControl", "root");
  Entity* child = Make("ProbeControl", "child");
  Entity* grandchild = Make("ProbeControl", "grandchild");
  ASSERT_TRUE(root && child && grandchild);
  CastToNodeClass(child)->SetParent(root);
  CastToNodeClass(grandchild)->SetParent(child);
  Project<void>(33, EntityRef(root));
  const std::vector<std::string> walk = {"local root",    "local child",    "local grandchild",
                                         "external root", "external child", "external grandchild"};
  EXPECT_EQ(walk, g_projectProbe.walk);

  EXPECT_EQ(nullptr, Project<EntityRef>(45, EntityRef(grandchild), ScriptText("m_ePlayerCtrlList")).Get());
  EXPECT_EQ(nullptr, Project<EntityRef>(45, EntityRef(grandchild), ScriptText("")).Get());
  // The property of its own type never counts for the child itself.
  EXPECT_EQ(child, Project<EntityRef>(45, EntityRef(grandchild), ScriptText("name")).Get());
  EXPECT_EQ(root, Project<EntityRef>(46, EntityRef(root), ScriptText("name")).Get());
  EXPECT_EQ(nullptr, Project<EntityRef>(46, EntityRef(), ScriptText("name")).Get());

  // No physics object and no pivot: no actor; the walk sets nothing.
  EXPECT_EQ(nullptr, Project<EntityRef>(48, EntityRef(root)).Get());
  EXPECT_EQ(nullptr, Project<EntityRef>(48, EntityRef()).Get());
  Project<void>(47, EntityRef(root), 2);

  // A text box takes its vertical scale as its horizontal one.
  Entity* box = m_kit->CreateNativeEntity("TextBox");
  ASSERT_NE(nullptr, box);
  m_entities.push_back(box);
  m_kit->SetPropertyValue(box, "textScaling", Vector(1.0f, 2.0f, 0.5f));
  Project<void>(10, EntityRef(box));
  const Vector scaling = m_kit->Property<Vector>(box, "textScaling");
  EXPECT_EQ(2.0f, scaling.x);
  EXPECT_EQ(2.0f, scaling.y);
  EXPECT_EQ(0.5f, scaling.z);

  EXPECT_EQ(nullptr, Project<EntityRef>(40, 2).Get());
  Entity* sheet = MakeNode("sheet");
  Project<void>(41, 2, EntityRef(sheet));
  EXPECT_EQ(sheet, Project<EntityRef>(40, 2).Get());
  EXPECT_EQ(nullptr, Project<EntityRef>(40, 0).Get());
  EXPECT_EQ(nullptr, Project<EntityRef>(40, -1).Get());
  EXPECT_EQ(nullptr, Project<EntityRef>(40, 3).Get());
  Project<void>(42, 2);
  EXPECT_EQ(nullptr, Project<EntityRef>(40, 2).Get());
}

TEST_F(ProjectLibTest, TheViewportCameraReachesEveryViewportBelowTheNode) {
  Entity* root = Make("ProbeControl", "root");
  Entity* near = Make("ProbeViewport", "near");
  Entity* between = Make("ProbeControl", "between");
  Entity* deep = Make("ProbeViewport", "deep");
  Entity* outside = Make("ProbeViewport", "outside");
  Entity* camera = MakeNode("camera");
  ASSERT_TRUE(root && near && between && deep && outside && camera);
  CastToNodeClass(near)->SetParent(root);
  CastToNodeClass(between)->SetParent(root);
  CastToNodeClass(deep)->SetParent(between);
  Project<void>(11, EntityRef(root), EntityRef(camera));
  EXPECT_EQ(camera, m_kit->Property<EntityRef>(near, "viewportCamera").Get());
  EXPECT_EQ(camera, m_kit->Property<EntityRef>(deep, "viewportCamera").Get());
  EXPECT_EQ(nullptr, m_kit->Property<EntityRef>(outside, "viewportCamera").Get());
  // A viewport at the top takes it too; a null camera clears.
  Project<void>(11, EntityRef(outside), EntityRef(camera));
  EXPECT_EQ(camera, m_kit->Property<EntityRef>(outside, "viewportCamera").Get());
  Project<void>(11, EntityRef(root), EntityRef());
  EXPECT_EQ(nullptr, m_kit->Property<EntityRef>(deep, "viewportCamera").Get());
}

TEST_F(ProjectLibTest, ScenesTheTemporaryFolderAndTheStopModeWalk) {
  Entity* first = Make("ProbeScene", "first");
  Entity* second = Make("ProbeScene", "second");
  Entity* plain = MakeNode("plain");
  m_kit->SetPropertyValue(first, "m_iSceneId", 4);
  m_kit->SetPropertyValue(second, "m_iSceneId", 5);
  OwnedList<EntityRef> scenes({EntityRef(plain), EntityRef(first), EntityRef(second)});
  ValueCell list[1] = {};
  CellTraits<ScriptList<EntityRef>>::Write(list, scenes.Get());
  GetLibraryEntitySlot(kProjectLibIndex)->SetProperty(static_cast<int32_t>(0x515A8B4Du), list);
  EXPECT_EQ(second, Project<EntityRef>(2, 5).Get());
  EXPECT_EQ(first, Project<EntityRef>(2, 4).Get());
  EXPECT_EQ(nullptr, Project<EntityRef>(2, 0).Get());  // the plain node has no scene id

  // The temporary folder is made once, under ProjectLib's parent; proxies go in it.
  Entity* folder = Project<EntityRef>(53).Get();
  ASSERT_NE(nullptr, folder);
  m_entities.insert(m_entities.begin(), folder);
  EXPECT_STREQ("TempFolder", folder->GetName());
  EXPECT_EQ(folder, Project<EntityRef>(53).Get());
  Entity* proxy = Project<EntityRef>(54, ScriptText("Node"), EntityRef(first)).Get();
  ASSERT_NE(nullptr, proxy);
  EXPECT_EQ(folder, m_kit->Property<Entity*>(proxy, "logicalParent"));

  // Stop mode runs once per ProjectLib.
  ValueCell done[1] = {};
  GetLibraryEntitySlot(kProjectLibIndex)->GetProperty(static_cast<int32_t>(0x9E0511CBu), done);
  EXPECT_FALSE(GetCellTruth(done));
  Project<void>(39);
  GetLibraryEntitySlot(kProjectLibIndex)->GetProperty(static_cast<int32_t>(0x9E0511CBu), done);
  EXPECT_TRUE(GetCellTruth(done));
}

TEST_F(ProjectLibTest, PropertiesByCellReadOnlyTheirOwnKind) {
  Entity* inputLib = GetLibraryEntitySlot(14);
  EXPECT_EQ(m_input, CellPropertyRef<EntityRef>(inputLib, 0).Get().Get());
  EXPECT_EQ(0, CellPropertyRef<int32_t>(inputLib, 0).Get());
  CellPropertyRef<int32_t>(inputLib, 0) = 5;  // another kind: not written
  EXPECT_EQ(m_input, CellPropertyRef<EntityRef>(inputLib, 0).Get().Get());
  EXPECT_EQ(nullptr, CellPropertyRef<EntityRef>(inputLib, 2).Get().Get());  // an integer cell
  EXPECT_EQ(nullptr, CellPropertyRef<EntityRef>(inputLib, 9).Get().Get());  // past its data
  EXPECT_EQ(nullptr, CellPropertyRef<EntityRef>(GetLibraryEntitySlot(18), 8).Get().Get());  // a truth cell
  EXPECT_EQ(nullptr, CellPropertyRef<EntityRef>(MakeNode("plain"), 0).Get().Get());  // no script data
  EXPECT_EQ(nullptr, CellPropertyRef<EntityRef>(nullptr, 0).Get().Get());
}

// --- What ProjectLib asks of the input control, on the input rig.

const int32_t kPC = 1;
const char kXbox360Pad[] = "XBOX 360 For Windows (Controller)";
const char kSetKeyboardFor[] = "command_set_keyboard_for_player__PC_EDITOR_ONLY(integer)";
const char kClearInputMap[] = "command_clear_input_map_for_player(integer)";
enum KeyState { kKeyUp, kKeyPressed, kKeyHeld };

class ProjectLibInputTest : public InputRigTest {
protected:
  void SetUp() override {
    g_projectProbe = ProjectProbe();
    InputRigTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(nullptr, RegisterProbeLeavingInputCtrl(500));
    ASSERT_NE(nullptr, RegisterProbeTextBox(501));
    ASSERT_NE(nullptr, RegisterProbeHolder<ProbeSlotHolder>("ProbeSlotHolder", 503, false));
    ASSERT_NE(nullptr, RegisterProbeCaller(505));
    m_textBox = m_kit->Make("ProbeTextBox", "box", "TextBox");
    Entity* holder = m_kit->Make("ProbeSlotHolder", "holder");
    m_menuSlot = m_kit->MakeNode("Node", "menuSlot");
    m_padSlot = m_kit->MakeNode("Node", "padSlot");
    m_keySlot = m_kit->MakeNode("Node", "keySlot");
    ASSERT_TRUE(m_textBox && holder && m_menuSlot && m_padSlot && m_keySlot);
    ScriptKit& kit = m_kit->Kit();
    kit.SetPropertyValue(holder, "probeMenuSlot", EntityRef(m_menuSlot));
    kit.SetPropertyValue(holder, "probePadSlot", EntityRef(m_padSlot));
    kit.SetPropertyValue(holder, "probeKeySlot", EntityRef(m_keySlot));
    kit.SetPropertyValue(m_kit->Library(18), "g_eMenuCtrl", EntityRef(holder));
  }
  // PC with two X360 pads: player 1 on pad 0, player 2 on pad 1 (controller 1).
  void StartOnTwoPads() {
    m_pads[0] = Fake(kXbox360Pad, true);
    m_pads[1] = Fake(kXbox360Pad, true);
    Start(kPC);
    ASSERT_EQ(0, Meta(0));
    ASSERT_EQ(1, Meta(1));
  }
  // The playable characters' player controls, by player id (-1: none).
  void SetPlayerControls(int32_t first, int32_t second) {
    ScriptFunctionLocal<ScriptList<EntityRef>> controls;
    for (int32_t id : {first, second}) controls.Get().PushBack(EntityRef(id >= 0 ? m_wired.playerCtrl[id] : nullptr));
    m_kit->Kit().SetPropertyValue(m_wired.manager, "m_ePlayerCtrlList", controls.Get());
  }
  // Every button and key up for a frame; then the buttons held on one pad
  // (pad -1: the keys on the keyboard) with the device button 9 up, pressed
  // this frame or held since the frame before.
  void Chord(int pad, std::set<int32_t> held, KeyState key) {
    SetDevices(-2, {});
    Frame();
    if (key != kKeyUp) held.insert(9);
    SetDevices(pad, held);
    Frame();
    if (key == kKeyHeld) Frame();
  }
  void SetDevices(int pad, const std::set<int32_t>& held) {
    for (int p = 0; p < 2; ++p) {
      for (int32_t b = 0; b < kGamepadButtonCount; ++b) m_pads[p]->SetButton(b, p == pad && held.count(b) > 0);
    }
    for (int32_t k = 0; k < 64; ++k) Key(k, pad == -1 && held.count(k) > 0);
  }
  template <typename R, typename... A>
  R Project(int member, const A&... args) {
    ValueCell cells[32] = {};
    EXPECT_TRUE(CallLibraryMember<R>(cells, kProjectLibIndex, member, args...)) << member;
    if constexpr (!std::is_void<R>::value) return CellTraits<R>::Read(cells);
  }

  gameflowdoubles::FakeGameController* m_pads[2] = {nullptr, nullptr};
  Entity* m_textBox = nullptr;
  Entity* m_menuSlot = nullptr;
  Entity* m_padSlot = nullptr;
  Entity* m_keySlot = nullptr;
};

TEST_F(ProjectLibInputTest, AbilitiesAndTheirButtonHints) {
  // Pad: logical 3 -> button 2, 5 -> 4, 6 -> 7; keys: 3 -> 17, 5 -> 31.
  BindPad(3, 2);
  BindPad(5, 4);
  BindPad(6, 7);
  BindKey(3, 17);
  BindKey(5, 31);
  StartOnTwoPads();
  Entity* first = m_kit->MakeNode("Node", "first");
  Entity* second = m_kit->MakeNode("Node", "second");
  // An empty table, and playables it does not hold, answer "none" quietly.
  LogCapture capture;
  for (const int32_t playable : {0, 1, -1, 2}) EXPECT_EQ(-1, Project<int32_t>(1, playable, 7)) << playable;
  EXPECT_EQ(std::vector<std::string>(), capture.Lines());
  OwnedList<int32_t> buttons({3, -1, 5});
  Project<void>(0, 0, 7, EntityRef(first), 11, buttons.Get(), 2);
  OwnedList<int32_t> ignored({9});
  Project<void>(0, 0, 7, EntityRef(second), 12, ignored.Get(), 3);
  Project<void>(0, 0, 8, EntityRef(), 13, ignored.Get(), 4);
  EXPECT_EQ(0, Project<int32_t>(1, 0, 7));
  EXPECT_EQ(1, Project<int32_t>(1, 0, 8));
  EXPECT_EQ(-1, Project<int32_t>(1, 1, 7));
  for (const int32_t playable : {-1, 2}) EXPECT_EQ(-1, Project<int32_t>(1, playable, 7)) << playable;
  EXPECT_EQ(std::vector<std::string>(), capture.Lines());
  Project<void>(0, 2, 7, EntityRef(first), 11, buttons.Get(), 2);
  EXPECT_EQ(std::vector<std::string>({"ProjectLib: ability 7 of playable character 2 is not registered: no such character\n"}),
            capture.Lines());
  const ScriptList<ScriptList<Ability>> table = m_kit->Kit().Property<ScriptList<ScriptList<Ability>>>(
      m_kit->Library(kProjectLibIndex), "g_eAbilityListList");
  ASSERT_EQ(2, table.Size());
  const Ability ability = static_cast<ScriptList<Ability>>(table[0])[0];
  const ScriptList<EntityRef> nodes = ability.eAbilityNodeList();
  ASSERT_EQ(2, nodes.Size());
  EXPECT_EQ(second, static_cast<EntityRef>(nodes[1]).Get());
  EXPECT_EQ(11, static_cast<int32_t>(ability.iEffectTextSlotIndex()));
  EXPECT_EQ(3, static_cast<ScriptList<int32_t>>(ability.eLogicButtonList()).Size());
  EXPECT_EQ(0, static_cast<ScriptList<EntityRef>>(static_cast<Ability>(static_cast<ScriptList<Ability>>(table[0])[1])
                                                      .eAbilityNodeList())
                   .Size());

  // The first character is player 2's, on pad 1: hints from the pad slot,
  // its bound buttons + 1.
  SetPlayerControls(1, -1);
  Project<void>(9, EntityRef(m_textBox), 0, 0, true);
  std::map<int32_t, std::string> expected = {{0, "padSlot#3"}, {1, " + "}, {2, "padSlot#5"}};
  for (int32_t j = 3; j < 20; ++j) expected[j] = "";
  EXPECT_EQ(expected, g_projectProbe.parameters);
  Project<void>(7, EntityRef(m_textBox), 1, 4, 6);
  EXPECT_EQ("padSlot#8", g_projectProbe.parameters[4]);
  // Without pluses, player 2 on the keyboard: hints from the keyboard slot.
  g_projectProbe.parameters.clear();
  Send(kSetKeyboardFor, 1);
  ASSERT_EQ(2, Meta(1));
  Project<void>(9, EntityRef(m_textBox), 0, 0, false);
  expected = {{0, "keySlot#18"}, {1, "keySlot#32"}};
  for (int32_t j = 2; j < 20; ++j) expected[j] = "";
  EXPECT_EQ(expected, g_projectProbe.parameters);
  // No player control for the character: nothing is written.
  g_projectProbe.parameters.clear();
  Project<void>(9, EntityRef(m_textBox), 1, 0, true);
  Project<void>(9, EntityRef(m_textBox), 5, 0, true);
  EXPECT_TRUE(g_projectProbe.parameters.empty());

  EXPECT_EQ(m_keySlot, Project<EntityRef>(6, 2).Get());
  EXPECT_EQ(m_padSlot, Project<EntityRef>(6, 0).Get());
}

TEST_F(ProjectLibInputTest, DebugChordsTruthTable) {
  // Members: 29 simple tap, 30 simple hold, 31 advanced tap, 32 special tap,
  // 16 waypoint; the chord buttons are the device buttons 4-7 (0-3 for the
  // waypoint set), the key 9. Held on player 1's pad.
  StartOnTwoPads();
  const struct {
    std::set<int32_t> down;
    KeyState key;
    bool simple, hold, advanced, special, waypoint;
  } rows[] = {
      {{4, 5}, kKeyPressed, true, true, false, false, false},
      {{4, 5}, kKeyHeld, false, true, false, false, false},
      {{4, 5}, kKeyUp, false, false, false, false, false},
      {{4, 5, 6}, kKeyPressed, false, false, true, false, false},
      {{4, 6, 7}, kKeyPressed, false, false, false, true, false},
      {{4, 5, 6, 7}, kKeyPressed, false, false, false, false, false},
      {{0, 1}, kKeyPressed, false, false, false, false, true},
      {{0, 1, 2}, kKeyPressed, false, false, false, false, false},
      {{}, kKeyPressed, false, false, false, false, false},
  };
  for (const auto& row : rows) {
    Chord(0, row.down, row.key);
    std::string what = "key " + std::to_string(row.key) + ":";
    for (int32_t b : row.down) what += " " + std::to_string(b);
    EXPECT_EQ(row.simple, Project<bool>(29, 9)) << what;
    EXPECT_EQ(row.hold, Project<bool>(30, 9)) << what;
    EXPECT_EQ(row.advanced, Project<bool>(31, 9)) << what;
    EXPECT_EQ(row.special, Project<bool>(32, 9)) << what;
    EXPECT_EQ(row.waypoint, Project<bool>(16, 9)) << what;
  }
  // The waypoint chord never looks past a keyboard player 1 or one without
  // a device, though player 2's pad holds it.
  Send(kSetKeyboardFor, 0);
  ASSERT_EQ(2, Meta(0));
  ASSERT_EQ(1, Meta(1));
  Chord(1, {0, 1}, kKeyPressed);
  EXPECT_FALSE(Project<bool>(16, 9));
  EXPECT_TRUE(Project<bool>(29, 9) == false);
  Send(kClearInputMap, 0);
  ASSERT_EQ(-1, Meta(0));
  EXPECT_FALSE(Project<bool>(16, 9));
  // Player 2 is asked when player 1's chord fails.
  Send("command_set_gamepad_for_player1(integer)", 0);
  ASSERT_EQ(0, Meta(0));
  ASSERT_EQ(1, Meta(1));
  Chord(1, {0, 1}, kKeyPressed);
  EXPECT_TRUE(Project<bool>(16, 9));
  EXPECT_FALSE(Project<bool>(29, 9));
  Chord(1, {4, 5}, kKeyPressed);
  EXPECT_TRUE(Project<bool>(29, 9));
  // A keyboard player 2 answers the other chords but has no waypoint chord.
  Send(kSetKeyboardFor, 1);
  ASSERT_EQ(2, Meta(1));
  Chord(-1, {4, 5}, kKeyPressed);
  EXPECT_TRUE(Project<bool>(29, 9));
  Chord(-1, {0, 1}, kKeyPressed);
  EXPECT_TRUE(Truth("command_is_device_button_down(integer,integer):truth", 2, 0));
  EXPECT_TRUE(Truth("command_is_device_button_down(integer,integer):truth", 2, 1));
  EXPECT_FALSE(Project<bool>(16, 9));

  // The named tests: a simple tap that the advanced chord does not also
  // hold; their key is the device button 1.
  const auto named = [&](std::set<int32_t> down) {
    down.insert(1);
    SetDevices(-2, {});
    Frame();
    SetDevices(0, down);
    Frame();
  };
  named({4, 5});
  EXPECT_TRUE(Project<bool>(17));   // TestDebugAbilityUnlock
  EXPECT_FALSE(Project<bool>(18));  // another key
  named({4, 5, 6});
  EXPECT_FALSE(Project<bool>(17));
  EXPECT_TRUE(Project<bool>(23));  // TestDebugSoakToggle: advanced tap of its key
  named({4, 6, 7});
  EXPECT_TRUE(Project<bool>(27));  // TestDebugEarnAchievement: special tap of its key
  EXPECT_FALSE(Project<bool>(26));
}

TEST_F(ProjectLibInputTest, StandardTextSlotParameters) {
  // Every logical button the parameters name gets its own pad button (pad
  // buttons 0-12 in this order) and key (keys 2-22).
  const int32_t padLogicals[] = {23, 24, 25, 27, 3, 5, 6, 2, 7, 18, 21, 22, 28};
  const int32_t keyLogicals[] = {23, 24, 25, 27, 3, 5, 6, 2, 7, 18, 30, 32, 31, 33, 21, 22, 28, 36, 38, 37, 39};
  std::map<int32_t, int32_t> padOf, keyOf;
  for (int32_t i = 0; i < 13; ++i) {
    padOf[padLogicals[i]] = i;
    BindPad(padLogicals[i], i);
  }
  for (int32_t i = 0; i < 21; ++i) {
    keyOf[keyLogicals[i]] = i + 2;
    BindKey(keyLogicals[i], i + 2);
  }
  StartOnTwoPads();
  const auto pad = [&](int32_t logical) { return "padSlot#" + std::to_string(padOf.at(logical) + 1); };
  const auto key = [&](int32_t logical) { return "keySlot#" + std::to_string(keyOf.at(logical) + 1); };

  // Player 2's pad (meta device 1); 16 is the name of its controller.
  Project<void>(4, EntityRef(m_textBox), 1);
  std::map<int32_t, std::string> expected = {
      {0, pad(21)},  {1, pad(22)},  {2, pad(23)},        {3, pad(24)},  {4, pad(25)},   {5, pad(27)},
      {6, "padSlot#18"}, {7, pad(3)}, {8, pad(5)},       {9, pad(6)},   {10, pad(28)},  {11, ""},
      {12, "padSlot#17"}, {13, ""},  {14, ""},           {15, pad(2)},  {16, "pad 1"},  {17, pad(7)},
      {18, pad(18)}, {19, ""},      {20, ""},            {21, ""},      {22, ""},       {23, ""},
      {24, ""}};
  EXPECT_EQ(expected, g_projectProbe.parameters);
  Project<void>(8, EntityRef(m_textBox), 0, 16);
  EXPECT_EQ("pad 0", g_projectProbe.parameters[16]);
  Project<void>(8, EntityRef(m_textBox), -1, 16);
  EXPECT_EQ("", g_projectProbe.parameters[16]);
  // GAMEPAD_1 without a pad: the device name of player 2 (text 1 + 23).
  Send(kClearInputMap, 1);
  ASSERT_EQ(-1, Meta(1));
  Project<void>(8, EntityRef(m_textBox), 1, 16);
  EXPECT_EQ("padSlot#24", g_projectProbe.parameters[16]);

  // The keyboard, not keyboard only: its keys from the keyboard slot.
  Send(kSetKeyboardFor, 1);
  ASSERT_EQ(2, Meta(1));
  g_projectProbe.parameters.clear();
  Project<void>(4, EntityRef(m_textBox), 2);
  expected = {{0, "menuSlot#187"}, {1, "menuSlot#188"}, {2, key(23)},  {3, key(24)},  {4, key(25)},
              {5, key(27)},        {6, "keySlot#262"},  {7, key(3)},   {8, key(5)},   {9, key(6)},
              {10, "menuSlot#189"}, {11, key(30)},      {12, key(32)}, {13, key(31)}, {14, key(33)},
              {15, key(2)},        {16, "menuSlot#82"}, {17, key(7)},  {18, key(18)}, {19, ""},
              {20, ""},            {21, ""},            {22, key(21)}, {23, key(22)}, {24, key(28)}};
  EXPECT_EQ(expected, g_projectProbe.parameters);
  m_kit->Kit().SetPropertyValue(m_wired.settings, "m_tkeyboardonly", true);
  g_projectProbe.parameters.clear();
  Project<void>(4, EntityRef(m_textBox), 2);
  EXPECT_EQ(key(36), g_projectProbe.parameters[6]);
  EXPECT_EQ(key(38), g_projectProbe.parameters[19]);
  EXPECT_EQ(key(37), g_projectProbe.parameters[20]);
  EXPECT_EQ(key(39), g_projectProbe.parameters[21]);
  EXPECT_EQ("menuSlot#126", g_projectProbe.parameters[16]);

  // Only text boxes are filled; the recursive form walks the children.
  g_projectProbe.parameters.clear();
  Entity* plain = m_kit->MakeNode("Node", "plain");
  Project<void>(4, EntityRef(plain), 1);
  EXPECT_TRUE(g_projectProbe.parameters.empty());
  CastToNodeClass(m_textBox)->SetParent(plain);
  Project<void>(5, EntityRef(plain), 1);
  EXPECT_EQ(25u, g_projectProbe.parameters.size());
  CastToNodeClass(m_textBox)->SetParent(nullptr);  // the kit deletes it on its own
}

TEST_F(ProjectLibInputTest, PresenceFollowsTheMappedPads) {
  // Controllers 0 and 2 signed in; pads 0 and 1 are the players'.
  StartOnTwoPads();
  gameflowdoubles::State().signedInPads = {0, 2};
  Project<void>(49);
  EXPECT_EQ((std::vector<std::string>{"update 2 0", "update 2 2"}), gameflowdoubles::State().presence);
  gameflowdoubles::State().presence.clear();
  SetGameMode(3);
  Project<void>(50);
  EXPECT_EQ((std::vector<std::string>{"context 1 2 0", "property 268435458 0 0", "update 0 0", "update 2 2"}),
            gameflowdoubles::State().presence);
  // Pad 0 given up: controller 0 is no longer mapped.
  Send(kClearInputMap, 0);
  gameflowdoubles::State().presence.clear();
  Project<void>(50);
  EXPECT_EQ((std::vector<std::string>{"update 2 0", "update 2 2"}), gameflowdoubles::State().presence);
}

TEST_F(ProjectLibInputTest, AStateChangeOfTheRunningTaskEndsTheCallUnfinished) {
  // PC, one pad: player 2 on the keyboard; logical 6 is key 17.
  BindKey(6, 17);
  m_pads[0] = Fake(kXbox360Pad, true);
  Start(kPC);
  ASSERT_EQ(2, Meta(1));
  ScriptKit& kit = m_kit->Kit();
  // Without a transfer the caller goes on and the text box gets its hint.
  Entity* caller = m_kit->Make("ProbeCaller", "caller");
  ASSERT_NE(nullptr, caller);
  kit.SetPropertyValue(caller, "probeCallerBox", EntityRef(m_textBox));
  kit.SetPropertyValue(caller, "probeCallerMeta", 2);
  ASSERT_TRUE(kit.SendValues(caller, "ProbeCallerRun(integer)", 0));
  EXPECT_EQ("keySlot#18", g_projectProbe.parameters[4]);
  EXPECT_EQ(1, kit.Property<int32_t>(caller, "probeCallerAfter"));

  // The input control asks the game state control for the keyboard-only
  // flag; the caller is that control here and leaves its running state.
  Entity* leaving = m_kit->Make("ProbeCaller", "leaving");
  ASSERT_NE(nullptr, leaving);
  kit.SetPropertyValue(leaving, "probeCallerBox", EntityRef(m_textBox));
  kit.SetPropertyValue(leaving, "probeCallerMeta", 2);
  kit.SetPropertyValue(m_kit->Library(17), "m_eGameStateCtrl", EntityRef(leaving));
  g_projectProbe.parameters.clear();
  ASSERT_TRUE(kit.SendValues(leaving, "ProbeCallerRun(integer)", 0));
  EXPECT_TRUE(g_projectProbe.parameters.empty());
  EXPECT_EQ(-1, kit.Property<int32_t>(leaving, "probeCallerAfter"));
  kit.SetPropertyValue(m_kit->Library(17), "m_eGameStateCtrl", EntityRef(m_wired.gameState));

  // A chord test writes its answer into its caller's cells...
  Entity* asking = m_kit->Make("ProbeCaller", "asking");
  ASSERT_NE(nullptr, asking);
  ASSERT_TRUE(kit.SendValues(asking, "ProbeCallerRun(integer)", 1));
  EXPECT_FALSE(kit.Property<bool>(asking, "probeCallerAnswer"));
  EXPECT_EQ(2, kit.Property<int32_t>(asking, "probeCallerAfter"));
  // ...but none when it was left the same way.
  Entity* leavingInput = m_kit->Make("ProbeLeavingInputCtrl", "leavingInput");
  Entity* left = m_kit->Make("ProbeCaller", "left");
  ASSERT_TRUE(leavingInput && left);
  kit.SetPropertyValue(m_kit->Library(14), "_eInputCtrl", EntityRef(leavingInput));
  g_projectProbe.leaver = left;
  ASSERT_TRUE(kit.SendValues(left, "ProbeCallerRun(integer)", 1));
  EXPECT_TRUE(kit.Property<bool>(left, "probeCallerAnswer"));
  EXPECT_EQ(-1, kit.Property<int32_t>(left, "probeCallerAfter"));
  g_projectProbe.leaver = nullptr;
  kit.SetPropertyValue(m_kit->Library(14), "_eInputCtrl", EntityRef(m_input));
}

}  // namespace
