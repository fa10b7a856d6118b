// SceneScope (module 290): its registration; start (the master scope
// activates itself, the others register with their parent and wait
// deactivated); activation inside an activated parent only; a load-block
// scope's load, its wait for the load callback and then for the finalize
// before the block goes into the scene; the hierarchy initialised in
// blocking mode; a loaded block not loaded again; a refused load; and
// deactivation in its order (sub-scopes, hierarchy, scene controllers,
// unload).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "game/libraries/projectlib_qrx.h"
#include "kernel/scenegraph/loadblock.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "libs/adapter/win32/blockingmodehandler_pc.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"
#include "tests/support/logcapture.h"
#include "tests/support/registrationcheck.h"

namespace scenescopetest {

const int kSceneScope = 290;
const char* const kScopeFragment = "/levels/scope.fragment";

REGISTRATION_TABLE(290) {
  const std::vector<ExpectedProperty> properties = {
      {"m_tIsLoadBlock", "truth", nullptr, nullptr, 3},
      {"m_eSubScopeList", "list(Entity)", nullptr, nullptr, 3},
      {"m_iSceneId", "integer", nullptr, "control=autodropdown|items=SCENE_ID|caption=Scene ID", 3},
      {"m_eCutsceneMovie", "Entity", nullptr, "control=entityref|caption=Start Cutscene Movie", 3},
      {"m_eEndCutsceneMovie", "Entity", nullptr, "control=entityref|caption=End Cutscene Movie", 3},
      {"m_eFinalCutsceneMovie", "Entity", nullptr, "control=entityref|caption=End-game Cutscene Movie", 3},
      {"m_eCreditsMovie", "Entity", nullptr, "control=entityref|caption=Credits Cutscene Movie", 3},
      {"_eParentScope", "Entity", nullptr, "control=entityref|caption=Parent scope", 0},
      {"tActivateButton", "truth", nullptr, "control=button|name=Activate|msg=command_activate|caption=", 0},
      {"tDeactivateButton", "truth", nullptr, "control=button|name=Deactivate|msg=command_deactivate|caption=", 0},
  };
  return {{"SceneScope", 290, "Node", nullptr, false, false}, properties, {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 290},                                               // 0
              {"command_register_sub_scope(entity)", EXPECT_HANDLER, 3, {"eScope:Entity"}, 0, 0, 290},  // 1
              {"command_is_activated:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0, 290},         // 2
              {"command_is_loading_done:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0, 290},      // 3
              {"command_finalize", EXPECT_HANDLER, 3, {}, 0, 0, 290},                                   // 4
              {"start", EXPECT_HANDLER, 3, {}, 0, 0, 290},                                              // 5
              {"StateActivate", EXPECT_STATE, 3, {"tfinalize:truth", "tisloadingdone:truth", "tresult:truth"}, -1, 0, 290},
              {"command_is_loading_done:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 6, 0, 290},      // 7
              {"command_finalize", EXPECT_HANDLER, 3, {}, 6, 0, 290},                                   // 8
              {"callback_load_done", EXPECT_HANDLER, 3, {}, 6, 0, 290},                                 // 9
              {"StateActivated", EXPECT_STATE, 3, {}, -1, 0, 290},                                      // 10
              {"command_is_activated:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 10, 0, 290},        // 11
              {"command_deactivate", EXPECT_HANDLER, 3, {}, 10, 0, 290},                                // 12
              {"StateDeactivate", EXPECT_STATE, 3,
               {"esubscope:Entity", "e:Entity", "_forinlistvarindex0_:integer", "_forinlistvarindex1_:integer"}, -1, 0, 290},
              {"StateDeactivated", EXPECT_STATE, 3, {}, -1, 0, 290},                                    // 14
              {"command_activate", EXPECT_HANDLER, 3, {}, 14, 0, 290},                                  // 15
          }};
}

// A node that notes what reaches it: initialize_local with the blocking
// mode's nesting at that moment, deinitialize, and the unloading warning
// of a scene controller.
struct ScopeWitness : ScriptModule<ScopeWitness> {};
constexpr ScriptMessage<void(EntityRef)> kWitnessScopeUnloading{"command_scope_unloading(eScope:entity)"};
std::vector<std::string>& WitnessNotes() {
  static std::vector<std::string> notes;
  return notes;
}
struct ScopeWitnessRoot : ScopeWitness::Block<ScopeWitnessRoot> {
  void OnInitializeLocal() {
    BlockingModeHandler* handler = BlockingModeHandler::GetInstance();
    WitnessNotes().push_back("initialize_local blocking " + std::to_string(handler ? handler->GetNestingCount() : -1));
  }
  void OnDeinitialize() { WitnessNotes().push_back("deinitialize"); }
  void OnScopeUnloading(EntityRef) {}
};
const int kWitnessIndex = 651;

class SceneScopeTest : public ::testing::Test, public KitAccess {
protected:
  void SetUp() override {
    m_assetBlocks = LoadBlock::GetUseAssetBlocks();
    LoadBlock::SetUseAssetBlocks(false);
    if (!BlockingModeHandler::GetInstance()) m_blocking.reset(new BlockingModeHandlerPC());
    WitnessNotes().clear();
    m_kit.reset(new GameModuleKit());
    ASSERT_TRUE(m_kit->Start());
    RegisterScriptModule<ScopeWitness>(
        ScriptModuleHeader("SceneScopeWitness", kWitnessIndex).Base("Node"),
        {RootBlock<ScopeWitnessRoot>(), On<&ScopeWitnessRoot::OnInitializeLocal>(kInitializeLocalMessage),
         On<&ScopeWitnessRoot::OnDeinitialize>(kDeinitializeMessage),
         On<&ScopeWitnessRoot::OnScopeUnloading>(kWitnessScopeUnloading)});
    m_fragments.reset(new characterrootdoubles::FragmentsDouble(*m_kit));
    m_fragments->Add(kScopeFragment, {});
  }
  void TearDown() override {
    for (LoadBlock* block : m_blocks)
      if (block->GetIsLoaded()) block->Unload();
    m_kit.reset();
    m_fragments.reset();
    m_blocking.reset();
    LoadBlock::SetUseAssetBlocks(m_assetBlocks);
  }
  GameModuleKit& GameKit() override { return *m_kit; }

  // A plain scope (parent null: the master scope) below node (the scene when null).
  Entity* Scope(const char* name, Entity* parent, Entity* node = nullptr) {
    Entity* scope = Make("SceneScope", name, "Node", node ? CastToNodeClass(node) : nullptr);
    if (parent) Set(scope, "_eParentScope", parent);
    return scope;
  }
  // A scope on a load block of its own fragment.
  Entity* BlockScope(const char* name, Entity* parent) {
    Entity* scope = Make("SceneScope", name, "LoadBlock", CastToNodeClass(parent));
    LoadBlock* block = CastToLoadBlock(scope);
    block->SetFileAndLoad(kScopeFragment);
    m_blocks.push_back(block);
    Set(scope, "_eParentScope", parent);
    return scope;
  }
  Entity* Witness(const char* name, Entity* parent) {
    return Make("SceneScopeWitness", name, "Node", parent ? CastToNodeClass(parent) : nullptr);
  }
  void Start(Entity* scope) { Kit().Send(scope, "start"); }
  bool Ask(Entity* scope, const char* signature) {
    ValueCell cells[4] = {};
    EXPECT_TRUE(Kit().Send(scope, signature, cells)) << signature;
    return GetCellTruth(cells);
  }
  bool Activated(Entity* scope) { return Ask(scope, "command_is_activated:truth"); }
  bool LoadingDone(Entity* scope) { return Ask(scope, "command_is_loading_done:truth"); }
  void Frames(int n = 3) { m_kit->StepFrames(n, 0.1f); }
  // The master scope, started and activated.
  Entity* Master() {
    Entity* master = Scope("master", nullptr);
    Start(master);
    Frames();
    EXPECT_TRUE(Activated(master));
    return master;
  }
  std::vector<Entity*> List(Entity* e, const char* name) {
    std::vector<Entity*> out;
    ScriptList<EntityRef> list = Kit().Property<ScriptList<EntityRef>>(e, name);
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list[i].Get().Get());
    return out;
  }
  // ProjectLib's scene list, where GetScene looks.
  std::vector<Entity*> SceneList() {
    std::vector<Entity*> out;
    const ScriptList<EntityRef> list = PropertyRef<ScriptList<EntityRef>>(
        ProjectLib::GetLibraryEntity(), projectlib::kSceneList.GetModule(), projectlib::kSceneList.GetIndex()).Get();
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list[i].Get().Get());
    return out;
  }
  int Applied() const { return m_fragments->Applied(kScopeFragment); }

  std::unique_ptr<BlockingModeHandlerPC> m_blocking;
  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<characterrootdoubles::FragmentsDouble> m_fragments;
  std::vector<LoadBlock*> m_blocks;
  bool m_assetBlocks = false;
};

TEST_F(SceneScopeTest, RegistersAsItsTablesGive) { EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(kSceneScope)); }

// The scope without parent becomes the master scope and activates itself,
// initialising its hierarchy inside blocking mode; the others register
// with their parent (twice when started twice), join the scene list and
// wait deactivated; a scope under a deactivated parent ignores activation.
TEST_F(SceneScopeTest, StartMakesTheMasterActiveAndTheOthersRegisteredAndDeactivated) {
  Entity* master = Scope("master", nullptr);
  Entity* witness = Witness("witness", master);
  Entity* menu = Scope("menu", master);
  Entity* level = BlockScope("level", master);
  Entity* inner = Scope("inner", menu, menu);
  for (Entity* scope : {master, menu, level, inner}) Start(scope);
  Start(inner);
  Frames();
  EXPECT_EQ(master, Ref(m_kit->Library(13), "g_eMasterScope"));
  EXPECT_EQ((std::vector<Entity*>{menu, level}), List(master, "m_eSubScopeList"));
  EXPECT_EQ((std::vector<Entity*>{inner, inner}), List(menu, "m_eSubScopeList"));
  EXPECT_EQ((std::vector<Entity*>{master, menu, level, inner, inner}), SceneList());
  EXPECT_FALSE(Get<bool>(master, "m_tIsLoadBlock"));
  EXPECT_TRUE(Get<bool>(level, "m_tIsLoadBlock"));
  EXPECT_TRUE(Activated(master));
  for (Entity* scope : {menu, level, inner}) {
    EXPECT_FALSE(Activated(scope)) << scope->GetName();
    EXPECT_TRUE(LoadingDone(scope)) << scope->GetName();
  }
  EXPECT_EQ((std::vector<std::string>{"initialize_local blocking 1"}), WitnessNotes());
  EXPECT_EQ(0, BlockingModeHandler::GetInstance()->GetNestingCount());
  EXPECT_EQ(nullptr, LoadBlock::GetPendingLoad());
  EXPECT_NE(nullptr, witness);

  Kit().Send(inner, "command_activate");
  Frames();
  EXPECT_FALSE(Activated(inner));
  Kit().Send(menu, "command_activate");
  Frames();
  EXPECT_TRUE(Activated(menu));
  Kit().Send(inner, "command_activate");
  Frames();
  EXPECT_TRUE(Activated(inner));
}

// The block loads with the scope's callback; its loading is done once the
// callback comes, and it goes into the scene only after the finalize: no
// earlier, however long the wait.
TEST_F(SceneScopeTest, ALoadBlockScopeWaitsForItsCallbackAndThenForTheFinalize) {
  Entity* master = Master();
  Entity* level = BlockScope("level", master);
  Start(level);
  Kit().Send(level, "command_activate");
  Frames();
  LoadBlock* block = CastToLoadBlock(level);
  ASSERT_EQ(block, LoadBlock::GetPendingLoad());
  EXPECT_FALSE(LoadingDone(level));
  Frames(10);
  EXPECT_FALSE(LoadingDone(level));
  block->FinishFileModeLoad();
  Frames(20);
  EXPECT_TRUE(LoadingDone(level));
  EXPECT_FALSE(Activated(level));
  EXPECT_EQ(0, Applied());
  EXPECT_FALSE(block->GetIsLoaded());
  Kit().Send(level, "command_finalize");
  Frames();
  EXPECT_EQ(1, Applied());
  EXPECT_TRUE(block->GetIsLoaded());
  EXPECT_TRUE(Activated(level));
  EXPECT_TRUE(LoadingDone(level));
}

// With a block loaded, another load-block scope activates without loading
// its own; the loaded block's own scope goes on as well.
TEST_F(SceneScopeTest, ALoadedBlockIsNotLoadedAgainNorIsASecondOne) {
  Entity* master = Master();
  Entity* a = BlockScope("a", master);
  Entity* b = BlockScope("b", master);
  Start(a);
  Start(b);
  ASSERT_TRUE(CastToLoadBlock(a)->Load(nullptr));
  const int applied = Applied();
  for (Entity* scope : {b, a}) {
    Kit().Send(scope, "command_activate");
    Frames();
    EXPECT_TRUE(Activated(scope)) << scope->GetName();
    EXPECT_EQ(nullptr, LoadBlock::GetPendingLoad());
  }
  EXPECT_FALSE(CastToLoadBlock(b)->GetIsLoaded());
  EXPECT_EQ(applied, Applied());
}

// A load the block refuses (a common block already in) calls nothing back:
// the scope counts its loading as done, names the block in the log and
// goes on without applying anything.
TEST_F(SceneScopeTest, ARefusedLoadCountsAsDoneWithALogLine) {
  Entity* master = Master();
  Entity* common = BlockScope("common block", master);
  CastToLoadBlock(common)->SetIsCommonBlock(true);
  ASSERT_TRUE(CastToLoadBlock(common)->Load(nullptr));
  Start(common);
  const int applied = Applied();
  LogCapture log;
  Kit().Send(common, "command_activate");
  Frames();
  EXPECT_TRUE(Activated(common));
  EXPECT_EQ(applied, Applied());
  EXPECT_NE(std::string::npos, log.Text().find("[SceneScope] The load block 'common block' refused to load")) << log.Text();
}

// Deactivation: each registration of a sub-scope told, then the hierarchy
// deinitialised, then every scene controller warned, then the block
// unloaded; the scope ends deactivated and can be activated again.
TEST_F(SceneScopeTest, DeactivationRunsInItsOrderAndTellsATwiceRegisteredScopeTwice) {
  Entity* master = Master();
  Entity* level = BlockScope("level", master);
  Entity* area = Scope("area", level);
  Entity* controller = Witness("controller", nullptr);
  Kit().Property<ScriptList<EntityRef>>(m_kit->Library(13), "g_eSceneCtrlList").PushBack(EntityRef(controller));
  Start(level);
  Start(area);
  Start(area);
  Kit().Send(level, "command_activate");
  Frames();
  CastToLoadBlock(level)->FinishFileModeLoad();
  Frames();
  Kit().Send(level, "command_finalize");
  Frames();
  ASSERT_TRUE(Activated(level));
  Kit().Send(area, "command_activate");
  Frames();
  ASSERT_TRUE(Activated(area));

  std::vector<std::string> lines;
  Kit().TapDeliveries({"SceneScope", "SceneScopeWitness"}, [&](const std::string& line) { lines.push_back(line); });
  Kit().Send(level, "command_deactivate");
  Frames();
  Kit().TapDeliveries({}, nullptr);
  const std::vector<std::string> wanted = {
      "area: command_deactivate()", "area: command_deactivate()", "level: deinitialize()",
      "controller: command_scope_unloading(level)", "level: unload()"};
  std::vector<std::string> seen;
  for (const std::string& line : lines)
    if (std::find(wanted.begin(), wanted.end(), line) != wanted.end()) seen.push_back(line);
  EXPECT_EQ(wanted, seen) << ::testing::PrintToString(lines);
  EXPECT_FALSE(CastToLoadBlock(level)->GetIsLoaded());
  EXPECT_FALSE(Activated(level));
  EXPECT_FALSE(Activated(area));
  Kit().Send(level, "command_activate");
  Frames();
  EXPECT_EQ(LoadBlock::GetPendingLoad(), CastToLoadBlock(level));
}

}  // namespace scenescopetest
