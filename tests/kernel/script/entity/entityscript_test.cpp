// Entities carrying scripts: script-first dispatch, the stop-mode set,
// re-typing through the "script" property, script properties through the
// entity type, the script update mark and the task's end with the entity.
#include <gtest/gtest.h>

#include <string>

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/authoring.h"
#include "tests/support/logcapture.h"
#include "tests/support/scriptkit.h"

namespace watcher {

// Tag type of the module: the declarations and blocks below are tied to it, so a handler reaches
// this module's properties through Property().
struct Watcher : ScriptModule<Watcher> {};
// Declaration order matters. The type lists script properties after the native ones in this order,
// so with n native properties stopmodeCount has index n and resumes has n + 1. The last argument
// is the editor descriptor, and passing null for it, as resumes does, makes the property hidden.
const Watcher::Property<int32_t> kStopmodeCount{"stopmodeCount:integer", "0", "control=integer"};
const Watcher::Property<int32_t> kResumes{"resumes:integer", "0", nullptr};
const Watcher::Property<int32_t> kBusyFrames{"busyFrames:integer", nullptr, "control=integer"};

// A script with a handler for this message puts its entities in the registry's stop-mode set;
// SendStopmodeUpdate then reaches them.
constexpr ScriptMessage<void()> kStopmodeUpdate{"StopmodeUpdate"};
constexpr ScriptMessage<void()> kResumeScript{"ResumeScript"};
constexpr ScriptMessage<void()> kGoBusy{"GoBusy"};
// Sent when script data is created and when it is destroyed, so re-typing an entity or building
// its data again triggers them as well.
constexpr ScriptMessage<void()> kConstruct{"script_construct"};
constexpr ScriptMessage<void()> kDestruct{"script_destruct"};

// Lifecycle messages seen by Watcher scripts.
int g_constructs = 0;
// Kept outside the script properties because the counts must outlive the script data: after a
// destruct there is no property left to read. SetUp clears both.
int g_destructs = 0;

struct Busy;

// root: sleeps for ever; counts StopmodeUpdate and ResumeScript; GoBusy enters Busy.
struct Root : Watcher::Block<Root> {
  // An entity that only sleeps here holds no task: GetTask() stays 0 until GoBusy enters Busy. The
  // loop puts the script back to sleep should the wait ever end.
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      SCRIPT_WAIT(-1.0f);
    }
    SCRIPT_END;
  }
  // The count is a script property, so each entity has its own and it starts at 0 again when the
  // script data is rebuilt.
  void OnStopmode() { ++Property(kStopmodeCount); }
  void OnResume() { ++Property(kResumes); }
  void OnGoBusy();
  void OnConstruct() { ++g_constructs; }
  void OnDestruct() { ++g_destructs; }
};

// state Busy: one frame at a time, counting.
struct Busy : Watcher::Block<Busy> {
  // The wait comes before the increment, so reaching this state adds nothing yet. If the first of
  // three frames only gets as far as the wait, the other two count, which gives the minimum of 2
  // that the task test accepts.
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      SCRIPT_WAIT_FRAME();
      ++Property(kBusyFrames);
    }
    SCRIPT_END;
  }
};

// Defined after Busy so that the state's full type is visible where it is entered.
void Root::OnGoBusy() { HANDLER_ENTER_STATE(Busy); }

// Ties each message to its handler under the root block and gives the state its script name.
// Base("Entity") is the native type that shows up in the type name "Watcher(Entity)". SetUp gives
// each module a different index.
Script* RegisterWatcher(int moduleIndex) {
  return RegisterScriptModule<Watcher>(ScriptModuleHeader("Watcher", moduleIndex).Base("Entity"),
                                       {
                                           RootBlock<Root>(),
                                           On<&Root::OnStopmode>(kStopmodeUpdate),
                                           On<&Root::OnResume>(kResumeScript),
                                           On<&Root::OnGoBusy>(kGoBusy),
                                           On<&Root::OnConstruct>(kConstruct),
                                           On<&Root::OnDestruct>(kDestruct),
                                           StateBlock<Busy>("Busy"),
                                       });
}

// A variant of Watcher without members of its own.
struct SubWatcher : ScriptModule<SubWatcher> {};
// Parent("Watcher") forms the script chain: IsOfTypeName accepts the parent's name as well, while
// HasScript matches only the entity's own script.
Script* RegisterSubWatcher(int moduleIndex) {
  return RegisterScriptModule<SubWatcher>(
      ScriptModuleHeader("SubWatcher", moduleIndex).Base("Entity").Parent("Watcher"), {});
}

// No states and no stop-mode handler. A declaration belongs to one module:
// this "resumes" is Plain's.
struct Plain : ScriptModule<Plain> {};
const Plain::Property<int32_t> kPlainResumes{"resumes:integer", "0", nullptr};
Script* RegisterPlain(int moduleIndex) {
  // With an empty member list, entities of this script stay out of the stop-mode set and carry no
  // script update mark, which makes them the counterpart to Watcher in the tests.
  return RegisterScriptModule<Plain>(ScriptModuleHeader("Plain", moduleIndex).Base("Entity"), {});
}

struct Clinger : ScriptModule<Clinger> {};
const Clinger::Property<int32_t> kClingerMood{"mood:integer", nullptr, nullptr};

// Enters a state while its script data is being destroyed.
struct ClingerRoot : Clinger::Block<ClingerRoot> {
  // Sleeps like Watcher's root, so the entity has no task before it is deleted.
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      SCRIPT_WAIT(-1.0f);
    }
    SCRIPT_END;
  }
  void OnDestruct();
};

struct Linger : Clinger::Block<Linger> {
  // Never finishes on its own, so a task in this state ends only when something releases it.
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};

// Entering a state here starts a task for an entity that is already going away. Deleting the
// entity has to release that task too.
void ClingerRoot::OnDestruct() { HANDLER_ENTER_STATE(Linger); }

Script* RegisterClinger(int moduleIndex) {
  return RegisterScriptModule<Clinger>(ScriptModuleHeader("Clinger", moduleIndex).Base("Entity"),
                                       {RootBlock<ClingerRoot>(), On<&ClingerRoot::OnDestruct>(kDestruct),
                                        StateBlock<Linger>("Linger")});
}

}  // namespace watcher

namespace {

class EntityScriptTest : public ::testing::Test {
protected:
  // Runs before each test. A failed ASSERT here keeps the test body from running, so the tests can
  // rely on all four scripts being there. The counters are globals and would otherwise carry over
  // from the test before.
  void SetUp() override {
    ASSERT_NE(nullptr, watcher::RegisterWatcher(0));
    ASSERT_NE(nullptr, watcher::RegisterSubWatcher(1));
    ASSERT_NE(nullptr, watcher::RegisterPlain(2));
    ASSERT_NE(nullptr, watcher::RegisterClinger(3));
    watcher::g_constructs = 0;
    watcher::g_destructs = 0;
  }
  // The cast is needed because GetMessageId gives a signed value, while message ids are passed
  // around unsigned.
  uint32_t Id(const char* signature) { return static_cast<uint32_t>(GetMessageId(signature)); }
  int32_t Count(Entity* entity) { return m_kit.Property<int32_t>(entity, "stopmodeCount"); }

  ScriptKit m_kit;
};

TEST_F(EntityScriptTest, ScriptHandlerOfResumeScriptHidesTheNativeOne) {
  Entity* entity = m_kit.CreateEntity("Watcher");
  ASSERT_NE(nullptr, entity);
  EXPECT_STREQ("Watcher(Entity)", entity->GetTypeName());
  // Both ways of sending end in Root::OnResume: SendMessage brings the count to 1,
  // SendScriptMessage to 2 and also returns true because the script took the message.
  entity->SendMessage(Id("ResumeScript"), nullptr);
  EXPECT_EQ(1, m_kit.Property<int32_t>(entity, "resumes"));
  EXPECT_TRUE(entity->SendScriptMessage(Id("ResumeScript"), nullptr));
  EXPECT_EQ(2, m_kit.Property<int32_t>(entity, "resumes"));

  // Suspended: the script is not asked; the native handler takes it.
  entity->SetSuspended(true);
  // True comes from the native handler here, so the result alone does not tell who answered. The
  // false from SendScriptMessage and the count that stays at 2 show that the script was left out.
  EXPECT_TRUE(entity->GetType()->DispatchMessage(entity, Id("ResumeScript"), nullptr));
  EXPECT_FALSE(entity->SendScriptMessage(Id("ResumeScript"), nullptr));
  EXPECT_EQ(2, m_kit.Property<int32_t>(entity, "resumes"));
  entity->SetSuspended(false);

  // A message only the native type handles still arrives.
  ValueCell result = 0;
  // The handler writes its result into the first cell of the frame; with no arguments, one cell is
  // enough.
  entity->SendMessage(Id("IsSuspended"), &result);
  EXPECT_FALSE(GetCellTruth(&result));
  // HasMessage covers script handlers too, but only on the combined type: registering a script
  // adds nothing to the native Entity type.
  EXPECT_TRUE(entity->GetType()->HasMessage(Id("GoBusy")));
  EXPECT_FALSE(g_entityType->HasMessage(Id("GoBusy")));
  // SendScriptMessage does not fall back to native handlers, so a message that only Entity handles
  // gives false, and so does kNoMessage.
  EXPECT_FALSE(entity->SendScriptMessage(Id("IsSuspended"), nullptr));
  EXPECT_FALSE(entity->SendScriptMessage(kNoMessage, nullptr));
}

TEST_F(EntityScriptTest, StopmodeUpdateReachesScriptsThatHandleItUntilRetyped) {
  EntityRegistry* registry = m_kit.GetEntityRegistry();
  Entity* first = m_kit.CreateEntity("Watcher");
  Entity* second = m_kit.CreateEntity("Watcher");
  Entity* plain = m_kit.CreateEntity("Plain");
  EXPECT_TRUE(registry->IsInStopmodeSet(first));
  EXPECT_TRUE(registry->IsInStopmodeSet(second));
  EXPECT_FALSE(registry->IsInStopmodeSet(plain));
  registry->SendStopmodeUpdate();
  registry->SendStopmodeUpdate();
  EXPECT_EQ(2, Count(first));
  EXPECT_EQ(2, Count(second));

  // Re-typed to a script without the handler: out of the set, no more updates.
  first->SetScript("Plain");
  EXPECT_STREQ("Plain(Entity)", first->GetTypeName());
  EXPECT_FALSE(registry->IsInStopmodeSet(first));
  // Cleared so that CountReceived below sees only the update sent next, not the two that the
  // entity received as a Watcher.
  m_kit.ClearLog();
  registry->SendStopmodeUpdate();
  EXPECT_EQ(0, m_kit.CountReceived(first, "StopmodeUpdate"));
  EXPECT_EQ(3, Count(second));
  // The destructor leaves the set.
  m_kit.DeleteEntity(second);
  // Nobody is left: the first entity left by re-typing, the second by deletion, and Plain was
  // never in the set.
  EXPECT_EQ(0, registry->GetStopmodeSetCount());
}

TEST_F(EntityScriptTest, ScriptPropertyTakesTheFileNameOfAPath) {
  Entity* entity = m_kit.CreateNativeEntity("Entity");
  ASSERT_NE(nullptr, entity);
  ValueCell cell = 0;
  SetCellText(&cell, "/data/scripts/ai/Watcher.qrx");
  // Folder and extension are dropped, so "/data/scripts/ai/Watcher.qrx" selects the script
  // "Watcher". Writing the property re-types the entity at once, script data and stop-mode set
  // included.
  entity->SetProperty(GetPropertyId("script"), &cell);
  EXPECT_STREQ("Watcher(Entity)", entity->GetTypeName());
  EXPECT_STREQ("Watcher", entity->GetScriptName());
  ASSERT_NE(nullptr, entity->GetScriptData());
  EXPECT_TRUE(m_kit.GetEntityRegistry()->IsInStopmodeSet(entity));
  EXPECT_EQ(1, watcher::g_constructs);
  // Back to the native type: the script data goes with "script_destruct".
  entity->SetScript("");
  EXPECT_EQ(g_entityType, entity->GetType());
  EXPECT_EQ(nullptr, entity->GetScriptData());
  EXPECT_EQ(1, watcher::g_destructs);
  EXPECT_FALSE(m_kit.GetEntityRegistry()->IsInStopmodeSet(entity));
}

TEST_F(EntityScriptTest, CreateScriptDataStartsThePropertiesAgain) {
  Entity* entity = m_kit.CreateEntity("Watcher");
  m_kit.SetPropertyValue<int32_t>(entity, "stopmodeCount", 9);
  // The entity already has script data, so this replaces it: one destruct for the old data, a
  // second construct for the new, and the 9 gives way to the declared initial value 0.
  entity->CreateScriptData();
  EXPECT_EQ(0, Count(entity));
  EXPECT_EQ(1, watcher::g_destructs);
  EXPECT_EQ(2, watcher::g_constructs);
}

TEST_F(EntityScriptTest, IsOfTypeAndHasScriptKnowTheScriptChain) {
  Entity* entity = m_kit.CreateEntity("SubWatcher");
  ASSERT_NE(nullptr, entity);
  // Names are compared without regard to case. The script, its parent script, the full type name
  // and the native type all match; an unrelated script does not.
  EXPECT_TRUE(entity->IsOfTypeName("subwatcher"));
  EXPECT_TRUE(entity->IsOfTypeName("Watcher"));
  EXPECT_TRUE(entity->IsOfTypeName("SubWatcher(Entity)"));
  EXPECT_TRUE(entity->IsOfTypeName("Entity"));
  EXPECT_FALSE(entity->IsOfTypeName("Plain"));
  // Frame of a message with a result: cell 0 takes the result, cell 1 holds the argument.
  ValueCell frame[2] = {0, 0};
  SetCellText(&frame[1], "SUBWATCHER");
  entity->SendMessage(Id("HasScript(string)"), frame);
  EXPECT_TRUE(GetCellTruth(&frame[0]));
  SetCellText(&frame[1], "Watcher");
  entity->SendMessage(Id("HasScript(string)"), frame);
  // Cell 0 still held true from the call before, so false must have been written by this one. The
  // parent script does not count for HasScript, although IsOfTypeName accepted it.
  EXPECT_FALSE(GetCellTruth(&frame[0]));
  EXPECT_EQ(g_entityType, entity->GetType()->GetNativeType());
}

TEST_F(EntityScriptTest, ScriptPropertiesFollowTheNativeOnes) {
  Entity* entity = m_kit.CreateEntity("Watcher");
  EntityType* type = entity->GetType();
  const int native = type->GetNativePropertyCount();
  ASSERT_EQ(native + 3, type->GetPropertyCount());
  const int32_t countId = GetPropertyId("stopmodeCount");
  const int32_t resumesId = GetPropertyId("resumes");
  EXPECT_EQ(countId, type->GetPropertyIdByIndex(native));
  EXPECT_EQ(g_integerType, type->GetPropertyTypeByIndex(native + 1));
  EXPECT_TRUE(type->HasProperty(resumesId));
  EXPECT_FALSE(type->IsPropertyReadOnly(resumesId));
  EXPECT_TRUE(type->IsPropertyHidden(resumesId));
  EXPECT_FALSE(type->IsPropertyHidden(countId));
  EXPECT_STREQ("control=integer", type->GetPropertyEditorDescriptor(countId));
  EXPECT_FALSE(g_entityType->HasProperty(countId));

  ValueCell cell = 0;
  SetCellInt(&cell, 5);
  // Two index ranges meet here: type indices count the native properties first, script indices
  // start at 0, so index `native` and script index 0 are the same property. The values 5, 6 and 7
  // differ so that each write can be told from the last.
  entity->SetPropertyByIndex(native, &cell);
  EXPECT_EQ(5, Count(entity));
  SetCellInt(&cell, 6);
  entity->SetProperty(countId, &cell);
  ValueCell out = 0;
  entity->GetPropertyByIndex(native, &out);
  EXPECT_EQ(6, GetCellInt(&out));
  entity->GetScriptProperty(0, &out);
  EXPECT_EQ(6, GetCellInt(&out));
  SetCellInt(&cell, 7);
  entity->SetScriptProperty(0, &cell);
  EXPECT_EQ(7, Count(entity));
  // Script properties are saved; the unknown id is reported on script types.
  vec<int32_t> saved;
  entity->CollectSavedPropertyIds(saved);
  bool found = false;
  for (int32_t id : saved) found = found || id == countId;
  EXPECT_TRUE(found);
  // Started just before the lookup so that exactly one warning is expected.
  LogCapture capture;
  EXPECT_EQ(nullptr, type->GetPropertyEditorDescriptor(GetPropertyId("name") + 1));
  ASSERT_EQ(1u, capture.Warnings().size());
  EXPECT_EQ("EntityType", capture.Warnings()[0].identifier);
  EXPECT_EQ("[Property]Non-existent property\n", capture.Warnings()[0].text);
}

TEST_F(EntityScriptTest, ScriptUpdateMarkFollowsStatesAndRunScript) {
  EntityRegistry* registry = m_kit.GetEntityRegistry();
  Entity* watcher = m_kit.CreateEntity("Watcher");
  Entity* plain = m_kit.CreateEntity("Plain");
  // The mark does not depend on a task: this entity sleeps in its root block and still has it,
  // while Plain, which has no blocks, has none.
  EXPECT_TRUE(watcher->NeedsScriptUpdate());
  EXPECT_EQ(SLOT_MARK_SCRIPT_UPDATE, registry->GetSlotMarks(watcher->GetSessionID()));
  EXPECT_EQ(0, registry->GetSlotMarks(plain->GetSessionID()));
  watcher->SetRunScript(false);
  EXPECT_EQ(0, registry->GetSlotMarks(watcher->GetSessionID()));
  ValueCell cell = 0;
  SetCellTruth(&cell, true);
  // Writing the property has the same effect as SetRunScript(true): the mark comes back.
  watcher->SetProperty(GetPropertyId("runScript"), &cell);
  EXPECT_EQ(SLOT_MARK_SCRIPT_UPDATE, registry->GetSlotMarks(watcher->GetSessionID()));
}

TEST_F(EntityScriptTest, TaskRunsWhileEnabledAndGoesWithTheEntity) {
  EntityRegistry* registry = m_kit.GetEntityRegistry();
  Entity* entity = m_kit.CreateEntity("Watcher");
  EXPECT_EQ(0u, entity->GetTask());
  entity->SendMessage(Id("GoBusy"), nullptr);
  ASSERT_NE(0u, entity->GetTask());
  // Entering the state adds the task mark beside the update mark; neither replaces the other.
  EXPECT_EQ(SLOT_MARK_TASK | SLOT_MARK_SCRIPT_UPDATE, registry->GetSlotMarks(entity->GetSessionID()));
  EXPECT_EQ(1, registry->GetTaskCount());
  m_kit.StepFrames(3, 0.1f);
  const int32_t frames = m_kit.Property<int32_t>(entity, "busyFrames");
  EXPECT_GE(frames, 2);
  // Suspended entities do not run.
  entity->SetSuspended(true);
  m_kit.StepFrames(3, 0.1f);
  EXPECT_EQ(frames, m_kit.Property<int32_t>(entity, "busyFrames"));
  entity->SetSuspended(false);
  // The task's clock follows useRealtime.
  entity->SetUseRealtime(true);
  // The change reaches the task that is already running; it need not be started again.
  EXPECT_TRUE(m_kit.GetTask(entity)->UsesRealTimeClock());
  entity->SetUseRealtime(false);
  EXPECT_FALSE(m_kit.GetTask(entity)->UsesRealTimeClock());

  m_kit.DeleteEntity(entity);
  EXPECT_EQ(0, registry->GetTaskCount());
}

// A task that a "script_destruct" handler starts while the entity dies is
// released with it, not left behind with a dead owner.
TEST_F(EntityScriptTest, TaskStartedByScriptDestructGoesWithTheEntity) {
  EntityRegistry* registry = m_kit.GetEntityRegistry();
  Entity* entity = m_kit.CreateEntity("Clinger");
  ASSERT_NE(nullptr, entity);
  ASSERT_NE(nullptr, entity->GetScriptData());
  // The free task count is the evidence in this test, so it has to start at 0.
  EXPECT_EQ(0, GetFreeTaskCount());
  m_kit.DeleteEntity(entity);
  // One freed task proves that the destruct handler did start one. The task count of 0 alone would
  // also hold if no task had ever been made.
  EXPECT_EQ(1, GetFreeTaskCount());
  EXPECT_EQ(0, registry->GetTaskCount());
}

}  // namespace
