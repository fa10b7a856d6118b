// Faults of the script runtime that scripts can provoke: an entity deleted
// by its own running script, entity values that outlive their entity, a
// script that deletes another entity during the frame, many heap-valued
// locals, and a registration that fails half way.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/structtype.h"
#include "kernel/script/runtime/authoring.h"
#include "libs/memory/allocatorids.h"
#include "libs/memory/indirectionallocator.h"
#include "libs/memory/memorymanager.h"
#include "tests/support/logcapture.h"
#include "tests/support/scriptkit.h"

namespace {

// Small script modules, registered by each test with a fresh ScriptKit, drive the runtime into a
// fault, and the test then checks what is left. A test creates entities, sends messages that run
// handlers or enter states, and steps frames to resume waiting bodies. The outcome is read from
// properties, from EntityRef watchers that turn null when their entity goes, and from task or
// handle counts. The self-deletion scripts also write to this shared trace, so a test that
// compares it has to start from an empty one: the fixture clears it in SetUp, the builtin test by
// itself.
std::vector<std::string> g_faultTrace;

// --- An entity that deletes itself.
struct Doomed : ScriptModule<Doomed> {};
const Doomed::Property<int32_t> kDoomedLeft{"doomedLeft:integer", nullptr, nullptr};
constexpr ScriptMessage<void()> kDoomedVanish{"DoomedVanish"};
constexpr ScriptMessage<void()> kDoomedWalk{"DoomedWalk"};

// Being a script function, Vanish puts the deletion one call below the block or handler that asks
// for it. The caller's frame is therefore still open when its own entity goes, which is the
// situation the tests need.
struct DoomedFunctions : Doomed::Functions<DoomedFunctions> {
  // What "DeleteNode(entity)" does with the entity.
  void Vanish(EntityRef whom) { DeleteEntity(whom.Get()); }
};
constexpr ScriptFunctionRef<&DoomedFunctions::Vanish> kVanish{"Vanish(whom:entity)"};

// Entered by DoomedWalk. The text local is set before the wait, so the block's frame holds a live
// value when the entity is deleted.
struct DoomedWalking : Doomed::Block<DoomedWalking> {
  SCRIPT_LOCAL(ScriptText, note);
  int Body() {
    SCRIPT_BEGIN;
    note = "walking";
    // Send already runs the body up to this point. The wait moves the deletion into a later
    // kit.Step, so it happens while the frame runs the task and not inside the message.
    SCRIPT_WAIT_FRAME();
    g_faultTrace.push_back("walking deletes itself");
    // The call must not return into this body: Self() is gone by then, and the increment below
    // would write a property of a deleted entity. A "not reached" entry in the trace would show
    // that it did.
    SCRIPT_CALL(kVanish, Self());
    g_faultTrace.push_back("not reached");
    ++Property(kDoomedLeft);
    SCRIPT_END;
  }
  // Deleting the entity does not count as leaving the state: the expected traces lack this entry,
  // so exit code must not run for an entity that is already going.
  void OnExit() { g_faultTrace.push_back("exit code"); }
};

// The wait of -1 keeps the root block from ending. Its handlers also answer while Walking is
// entered above it, which the second half of the handler test depends on.
struct DoomedRoot : Doomed::Block<DoomedRoot> {
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnVanish() {
    g_faultTrace.push_back("handler deletes itself");
    // Same rule as in the walking state, but for a handler: the macro has to leave OnVanish once
    // the called function has deleted the entity, so neither line below it runs.
    HANDLER_CALL(kVanish, Self());
    g_faultTrace.push_back("not reached");
    ++Property(kDoomedLeft);
  }
  void OnWalk() { HANDLER_ENTER_STATE(DoomedWalking); }
};

// A root block that deletes its entity as it starts.
struct DoomedAtStart : ScriptModule<DoomedAtStart> {};
// The message that first reaches the entity starts this body, and the body deletes the entity
// before that message's handler gets its turn.
struct DoomedAtStartRoot : DoomedAtStart::Block<DoomedAtStartRoot> {
  int Body() {
    SCRIPT_BEGIN;
    g_faultTrace.push_back("root deletes itself");
    // A direct C++ call, without SCRIPT_CALL to end the block, so control comes back here and goes
    // on to the wait, where the body hands control back to the runtime.
    DeleteEntity(Self());
    SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Its trace entry is missing from the expected trace: the handler must be dropped once the
  // root's start has removed the entity.
  void OnVanish() { g_faultTrace.push_back("handler of a deleted entity"); }
};

class RuntimeFaultTest : public ::testing::Test {
protected:
  // Doomed takes module index 0 in this kit, so a test that registers another module beside it
  // needs a different index, as DoomedAtStart does with 1.
  void SetUp() override {
    g_faultTrace.clear();
    ASSERT_NE(RegisterScriptModule<Doomed>(ScriptModuleHeader("Doomed", 0).Base("Entity"),
                                           {RootBlock<DoomedRoot>(), On<&DoomedRoot::OnVanish>(kDoomedVanish),
                                            On<&DoomedRoot::OnWalk>(kDoomedWalk),
                                            StateBlock<DoomedWalking>("Walking"), Function(kVanish)}),
              nullptr);
  }
  // As a fixture member it is built before SetUp runs, so it exists before the registration there,
  // the same order the tests without a fixture follow.
  ScriptKit kit;
};

TEST_F(RuntimeFaultTest, AStateThatDeletesItsEntityEndsAtOnce) {
  Entity* doomed = kit.CreateEntity("Doomed");
  // The raw pointer dangles once the entity is deleted, so the test may only ask the reference,
  // which then reads null.
  EntityRef watch(doomed);
  ASSERT_TRUE(kit.Send(doomed, "DoomedWalk"));
  kit.Step(0.1f);
  kit.Step(0.1f);
  EXPECT_EQ(watch.Get(), nullptr);
  EXPECT_EQ(g_faultTrace, (std::vector<std::string>{"walking deletes itself"}));
  // The task was running its own code when its entity went. Once the frame is over, none may
  // remain counted as orphaned.
  EXPECT_EQ(GetOrphanedTaskCount(), 0);
  // The kit's next frames and its teardown do not reach the deleted entity.
  kit.Step(0.1f);
}

TEST_F(RuntimeFaultTest, AHandlerThatDeletesItsEntitySkipsTheRest) {
  Entity* doomed = kit.CreateEntity("Doomed");
  EntityRef watch(doomed);
  // Without a task: the root block starts for the handler.
  ASSERT_TRUE(kit.Send(doomed, "DoomedVanish"));
  EXPECT_EQ(watch.Get(), nullptr);
  // With a state on the task.
  Entity* walking = kit.CreateEntity("Doomed");
  EntityRef watchWalking(walking);
  // Send runs Walking up to its frame wait and no frame is stepped afterwards. The state's own
  // deletion therefore never happens, and the trace holds just two handler lines, one from each
  // entity.
  ASSERT_TRUE(kit.Send(walking, "DoomedWalk"));
  ASSERT_NE(kit.GetTask(walking), nullptr);
  ASSERT_TRUE(kit.Send(walking, "DoomedVanish"));
  EXPECT_EQ(watchWalking.Get(), nullptr);
  EXPECT_EQ(g_faultTrace, (std::vector<std::string>{"handler deletes itself", "handler deletes itself"}));
  EXPECT_EQ(GetOrphanedTaskCount(), 0);
}

TEST_F(RuntimeFaultTest, ARootBlockThatDeletesItsEntityAsItStartsRunsNoHandler) {
  ASSERT_NE(RegisterScriptModule<DoomedAtStart>(ScriptModuleHeader("DoomedAtStart", 1).Base("Entity"),
                                                {RootBlock<DoomedAtStartRoot>(),
                                                 On<&DoomedAtStartRoot::OnVanish>(kDoomedVanish)}),
            nullptr);
  Entity* doomed = kit.CreateEntity("DoomedAtStart");
  EntityRef watch(doomed);
  // Send still reports true although the handler does not run; the trace below is what tells the
  // two apart.
  EXPECT_TRUE(kit.Send(doomed, "DoomedVanish"));
  EXPECT_EQ(watch.Get(), nullptr);
  EXPECT_EQ(g_faultTrace, (std::vector<std::string>{"root deletes itself"}));
  EXPECT_EQ(GetOrphanedTaskCount(), 0);
}

// --- Builtins from a module, and deleting oneself through "DeleteNode".
struct LibraryCaller : ScriptModule<LibraryCaller> {};
const LibraryCaller::Property<float> kCallerSine{"callerSine:number", nullptr, nullptr};
const LibraryCaller::Property<ScriptText> kCallerText{"callerText:string", nullptr, nullptr};
constexpr ScriptMessage<void()> kCallerGo{"CallerGo"};
// Calls builtins in three forms: as an expression with Builtin, with a result written to a local
// through SCRIPT_CALL_FOR, and without a result through SCRIPT_CALL.
struct CallerGoing : LibraryCaller::Block<CallerGoing> {
  SCRIPT_LOCAL(ScriptText, text);
  int Body() {
    SCRIPT_BEGIN;
    Property(kCallerSine) = Builtin(kSinBuiltin, 0.5);
    SCRIPT_CALL_FOR(text, kIntToStrBuiltin, 42);
    Property(kCallerText) = text;
    SCRIPT_WAIT_FRAME();
    // Deletes the running entity through the registered builtin instead of a function of the
    // module, and must end the body in the same way.
    SCRIPT_CALL(kDeleteNodeBuiltin, Self());
    g_faultTrace.push_back("not reached");
    SCRIPT_END;
  }
  void OnExit() { g_faultTrace.push_back("exit code"); }
};
struct CallerRoot : LibraryCaller::Block<CallerRoot> {
  void OnGo() { HANDLER_ENTER_STATE(CallerGoing); }
};

TEST(ScriptBuiltinCallTest, BuiltinsAreCalledInTheirKindsAndDeleteNodeEndsTheTask) {
  ScriptKit kit;
  // The builtins are registered before the module whose body calls them, and are destroyed again
  // at the end of the test.
  RegisterBuiltinModule();
  g_faultTrace.clear();
  ASSERT_NE(RegisterScriptModule<LibraryCaller>(ScriptModuleHeader("Caller", 0).Base("Entity"),
                                         {RootBlock<CallerRoot>(), On<&CallerRoot::OnGo>(kCallerGo),
                                          StateBlock<CallerGoing>("Going")}),
            nullptr);
  Entity* caller = kit.CreateEntity("Caller");
  EntityRef watch(caller);
  ASSERT_TRUE(kit.Send(caller, "CallerGo"));
  // Read before any frame is stepped: Send has run the state as far as its wait, so both results
  // are already in the properties.
  EXPECT_FLOAT_EQ(kit.Property<float>(caller, "callerSine"), std::sin(0.5f));
  EXPECT_EQ(kit.TextProperty(caller, "callerText"), "42");
  kit.Step(0.1f);
  kit.Step(0.1f);
  EXPECT_EQ(watch.Get(), nullptr);
  // Empty means that neither the line after the deletion nor the exit code ran.
  EXPECT_TRUE(g_faultTrace.empty());
  DestroyBuiltinModule();
}

// --- A call that leaves a transfer pending gives its caller no result: the
// caller's out keeps what it held and the caller goes no further.
struct Courier : ScriptModule<Courier> {};
// Both properties start at -1, a value no code here writes, so "never written" can be told from
// the answer 7 and the marker 1.
const Courier::Property<int32_t> kCourierAnswer{"courierAnswer:integer", "-1", nullptr};
const Courier::Property<int32_t> kCourierAfter{"courierAfter:integer", "-1", nullptr};
constexpr ScriptMessage<void()> kCourierLeave{"CourierLeave"};
constexpr ScriptMessage<void(bool)> kCourierAsk{"CourierAsk(leave:truth)"};
struct CourierLeft : Courier::Block<CourierLeft> {};
struct CourierFunctions : Courier::Functions<CourierFunctions> {
  // The answer is written before the message is sent, so in the leaving case a 7 is already in the
  // reply and still must not reach the caller.
  void AnswerOf(ScriptReply<int32_t> out, bool leave) {
    out = 7;
    // The message goes to the same entity, whose OnLeave enters the Left state. That transfer is
    // still pending when this function returns.
    if (leave) HANDLER_SEND(Self(), kCourierLeave);
  }
};
constexpr ScriptFunctionRef<&CourierFunctions::AnswerOf> kCourierAnswerOf{"CourierAnswerOf(leave:truth):integer"};
struct CourierRoot : Courier::Block<CourierRoot> {
  void OnLeave() { HANDLER_ENTER_STATE(CourierLeft); }
  void OnAsk(bool leave) {
    // With leave false this stores 7 and goes on. With leave true the macro leaves OnAsk here:
    // courierAnswer keeps -1 and the next line is skipped.
    HANDLER_CALL_FOR(Property(kCourierAnswer), kCourierAnswerOf, leave);
    Property(kCourierAfter) = 1;
  }
};

TEST(ScriptFunctionCallTest, ACallThatLeavesATransferPendingGivesNoResult) {
  ScriptKit kit;
  ASSERT_NE(RegisterScriptModule<Courier>(ScriptModuleHeader("Courier", 0).Base("Entity"),
                                        {RootBlock<CourierRoot>(), On<&CourierRoot::OnLeave>(kCourierLeave),
                                         On<&CourierRoot::OnAsk>(kCourierAsk), StateBlock<CourierLeft>("Left"),
                                         Function(kCourierAnswerOf)}),
            nullptr);
  // Two entities, so that the leaving case starts from untouched properties and not from the 7 and
  // 1 of the staying one.
  Entity* staying = kit.CreateEntity("Courier");
  Entity* leaving = kit.CreateEntity("Courier");
  ASSERT_TRUE(staying && leaving);
  ASSERT_TRUE(kit.SendValues(staying, "CourierAsk(truth)", false));
  EXPECT_EQ(kit.Property<int32_t>(staying, "courierAnswer"), 7);
  EXPECT_EQ(kit.Property<int32_t>(staying, "courierAfter"), 1);
  ASSERT_TRUE(kit.SendValues(leaving, "CourierAsk(truth)", true));
  EXPECT_EQ(kit.Property<int32_t>(leaving, "courierAnswer"), -1);
  EXPECT_EQ(kit.Property<int32_t>(leaving, "courierAfter"), -1);
}

// --- Entity values held by scripts.
struct Keeper : ScriptModule<Keeper> {};
const Keeper::Property<EntityRef> kKept{"kept:entity", nullptr, nullptr};
const Keeper::Property<ScriptList<ScriptList<EntityRef>>> kKeptLists{"keptLists:list(list(entity))", nullptr, nullptr};
const Keeper::Property<ScriptDict<EntityRef>> kKeptByName{"keptByName:dict(entity)", nullptr, nullptr};
const Keeper::Property<int32_t> kKeeperAnswers{"keeperAnswers:integer", nullptr, nullptr};
const Keeper::Property<int32_t> kKeeperNulls{"keeperNulls:integer", nullptr, nullptr};
constexpr ScriptMessage<void(EntityRef)> kKeep{"Keep(what:entity)"};
constexpr ScriptMessage<void()> kKeeperCheck{"KeeperCheck"};
constexpr ScriptMessage<int32_t()> kKeeperPing{"KeeperPing:integer"};

struct KeeperHolding;
// The test uses this module both for the entity that keeps and for the one that is kept, so the
// kept one can answer the ping while it lives.
struct KeeperRoot : Keeper::Block<KeeperRoot> {
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnKeep(EntityRef what) {
    Property(kKept) = what;
    // Makes two inner lists; the entity goes into the second, and the first stays empty.
    Property(kKeptLists).Resize(2);
    Property(kKeptLists)[1].PushBack(what);
    Property(kKeptByName).Insert("it", what);
    // Passing the entity on as the state's argument adds two more places, the argument and the
    // local copied from it. With the three properties that makes the five values OnCheck counts.
    HANDLER_ENTER_STATE(KeeperHolding, what);
  }
  void OnPing(ScriptReply<int32_t> answer) { answer = 1; }
};
struct KeeperHolding : Keeper::Block<KeeperHolding> {
  SCRIPT_ARG(EntityRef, argument);
  SCRIPT_LOCAL(EntityRef, local);
  int Body() {
    SCRIPT_BEGIN;
    local = argument;
    SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Every kept value of the deleted entity reads as none; asks to it are
  // not answered.
  void OnCheck() {
    // Counts the places that read as none: 0 while the kept entity lives, 5 after its deletion.
    int32_t nulls = 0;
    nulls += Property(kKept) ? 0 : 1;
    nulls += Property(kKeptLists)[1][0].Get().Get() ? 0 : 1;
    nulls += Property(kKeptByName)["it"].Get().Get() ? 0 : 1;
    nulls += argument ? 0 : 1;
    nulls += local ? 0 : 1;
    Property(kKeeperNulls) = nulls;
    int32_t answers = 0;
    // Each answered ask overwrites the out and does not add to it, so two answers of 1 leave 1,
    // and no answer leaves the 0 it started with.
    Ask(answers, Property(kKept), kKeeperPing);
    Ask(answers, local, kKeeperPing);
    Property(kKeeperAnswers) = answers;
  }
};

TEST(ScriptReferenceTest, EntityValuesOfADeletedEntityReadAsNone) {
  ScriptKit kit;
  ASSERT_NE(RegisterScriptModule<Keeper>(ScriptModuleHeader("Keeper", 0).Base("Entity"),
                                         {RootBlock<KeeperRoot>(), On<&KeeperRoot::OnKeep>(kKeep),
                                          On<&KeeperRoot::OnPing>(kKeeperPing), StateBlock<KeeperHolding>("Holding"),
                                          On<&KeeperHolding::OnCheck>(kKeeperCheck)}),
            nullptr);
  Entity* keeper = kit.CreateEntity("Keeper");
  Entity* kept = kit.CreateEntity("Keeper");
  ASSERT_TRUE(kit.SendValues(keeper, "Keep(entity)", kept));
  kit.Step(0.1f);
  ASSERT_TRUE(kit.Send(keeper, "KeeperCheck"));
  EXPECT_EQ(kit.Property<int32_t>(keeper, "keeperNulls"), 0);
  EXPECT_EQ(kit.Property<int32_t>(keeper, "keeperAnswers"), 1);

  kit.DeleteEntity(kept);
  // A value the check cannot produce, so the 0 expected below proves that the handler ran and
  // wrote it again.
  kit.SetPropertyValue(keeper, "keeperAnswers", int32_t{7});
  ASSERT_TRUE(kit.Send(keeper, "KeeperCheck"));
  EXPECT_EQ(kit.Property<int32_t>(keeper, "keeperNulls"), 5);
  // The asks went to nobody and left the out as it was (0).
  EXPECT_EQ(kit.Property<int32_t>(keeper, "keeperAnswers"), 0);
  EXPECT_EQ(kit.Property<Entity*>(keeper, "kept"), nullptr);
}

// --- Entity fields of structs, in a property and a list of them.
struct Marker : ScriptModule<Marker> {};
// Field names, types and order match the declaration the test passes to
// StructType::CreateFromDeclaration. Change both together.
struct Mark : ScriptStruct<Mark> {
  static constexpr const char* kTypeName = "Mark";
  SCRIPT_FIELD(float, weight);
  SCRIPT_FIELD(EntityRef, who);
  SCRIPT_FIELD(ScriptList<EntityRef>, crowd);
};
const Marker::Property<Mark> kMark{"mark:Mark", nullptr, nullptr};
const Marker::Property<ScriptList<Mark>> kMarks{"marks:list(Mark)", nullptr, nullptr};
const Marker::Property<int32_t> kMarkerNones{"markerNones:integer", nullptr, nullptr};
const Marker::Property<int32_t> kMarkerHalves{"markerHalves:integer", nullptr, nullptr};
constexpr ScriptMessage<void(EntityRef, EntityRef)> kMarkBoth{"MarkBoth(gone:entity,staying:entity)"};
constexpr ScriptMessage<void()> kMarkerCheck{"MarkerCheck"};
struct MarkerRoot : Marker::Block<MarkerRoot> {
  // Three marks in the list, the one to be deleted in the last one's
  // field and in every crowd after the one that stays.
  void OnMarkBoth(EntityRef gone, EntityRef staying) {
    Property(kMark)->weight() = 0.5f;
    Property(kMark)->who() = gone;
    Property(kMark)->crowd().PushBack(staying);
    Property(kMark)->crowd().PushBack(gone);
    // The three marks get the weights 1, 2 and 3. Only the last has the entity to be deleted in
    // who; the other two name the staying one there.
    Property(kMarks).Resize(3);
    for (int32_t i = 0; i < 3; ++i) {
      Property(kMarks)[i]->weight() = static_cast<float>(i + 1);
      Property(kMarks)[i]->who() = i == 2 ? gone : staying;
      Property(kMarks)[i]->crowd().PushBack(staying);
      Property(kMarks)[i]->crowd().PushBack(gone);
    }
  }
  // A bit for each entity value that reads as none, in the order of the
  // mark, then the list's marks (who, then the crowd); and the weights.
  void OnMarkerCheck() {
    // Bits 0 to 2 are the single mark's who, crowd[0] and crowd[1]. Mark i of the list follows at
    // 3 + 3i, 4 + 3i and 5 + 3i, so the last mark has 9, 10 and 11, twelve bits in all.
    int32_t nones = 0;
    int bit = 0;
    // The bit moves on for every value, whether it is none or not, so each place keeps its own
    // position in the mask.
    const auto note = [&nones, &bit](const EntityRef& value) { nones |= (value.Get() ? 0 : 1) << bit++; };
    note(Property(kMark)->who());
    note(Property(kMark)->crowd()[0]);
    note(Property(kMark)->crowd()[1]);
    float weights = Property(kMark)->weight();
    for (int32_t i = 0; i < Property(kMarks).Size(); ++i) {
      note(Property(kMarks)[i]->who());
      note(Property(kMarks)[i]->crowd()[0]);
      note(Property(kMarks)[i]->crowd()[1]);
      weights += Property(kMarks)[i]->weight();
    }
    Property(kMarkerNones) = nones;
    // Doubling keeps the half in an integer property: 0.5 + 1 + 2 + 3 is 6.5, stored as 13.
    Property(kMarkerHalves) = static_cast<int32_t>(weights * 2.0f);
  }
};

TEST(ScriptReferenceTest, StructFieldsOfADeletedEntityReadAsNoneAndTheRestStays) {
  ScriptKit kit;
  // The type is created before the module is registered, because the module's properties name Mark
  // in their declarations.
  ASSERT_NE(StructType::CreateFromDeclaration("Mark(weight:number,who:entity,crowd:list(entity))"), nullptr);
  ASSERT_NE(RegisterScriptModule<Marker>(ScriptModuleHeader("Marker", 0).Base("Entity"),
                                         {RootBlock<MarkerRoot>(), On<&MarkerRoot::OnMarkBoth>(kMarkBoth),
                                          On<&MarkerRoot::OnMarkerCheck>(kMarkerCheck)}),
            nullptr);
  Entity* marker = kit.CreateEntity("Marker");
  Entity* gone = kit.CreateEntity("Marker");
  Entity* staying = kit.CreateEntity("Marker");
  ASSERT_TRUE(kit.SendValues(marker, "MarkBoth(entity,entity)", gone, staying));
  ASSERT_TRUE(kit.Send(marker, "MarkerCheck"));
  EXPECT_EQ(kit.Property<int32_t>(marker, "markerNones"), 0);
  EXPECT_EQ(kit.Property<int32_t>(marker, "markerHalves"), 13);  // 0.5 + 1 + 2 + 3
  kit.DeleteEntity(gone);
  ASSERT_TRUE(kit.Send(marker, "MarkerCheck"));
  // The mark's who and second crowd member, every mark's second crowd
  // member and the last mark's who; the staying entity and the weights stay.
  const int32_t gonePlaces = (1 << 0) | (1 << 2) | (1 << 5) | (1 << 8) | (1 << 9) | (1 << 11);
  // The whole mask is compared, so a staying value that was wrongly cleared fails the test just as
  // a gone value that was kept does.
  EXPECT_EQ(kit.Property<int32_t>(marker, "markerNones"), gonePlaces);
  EXPECT_EQ(kit.Property<int32_t>(marker, "markerHalves"), 13);
  kit.DeleteEntity(staying);
  ASSERT_TRUE(kit.Send(marker, "MarkerCheck"));
  // With the second entity deleted as well, all twelve places read as none: bits 0 to 11, or 4095.
  EXPECT_EQ(kit.Property<int32_t>(marker, "markerNones"), (1 << 12) - 1);
}

// --- A script that deletes another entity during the frame.
struct Hunter : ScriptModule<Hunter> {};
const Hunter::Property<EntityRef> kPrey{"prey:entity", nullptr, nullptr};
const Hunter::Property<int32_t> kHunterFrames{"hunterFrames:integer", nullptr, nullptr};
constexpr ScriptMessage<void()> kHunt{"Hunt"};
// Counts the frame first and then deletes the prey, if there is one. An entity without prey, such
// as the prey itself, just counts.
struct Hunting : Hunter::Block<Hunting> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      SCRIPT_WAIT_FRAME();
      ++Property(kHunterFrames);
      // What "DeleteNode(prey)" does.
      if (Property(kPrey)) DeleteEntity(Property(kPrey).GetEntity());
    }
    SCRIPT_END;
  }
};
struct HunterRoot : Hunter::Block<HunterRoot> {
  void OnHunt() { HANDLER_ENTER_STATE(Hunting); }
};

TEST(ScriptKitFrameTest, AScriptDeletingALaterEntityOfTheFrameIsSafe) {
  ScriptKit kit;
  ASSERT_NE(RegisterScriptModule<Hunter>(ScriptModuleHeader("Hunter", 0).Base("Entity"),
                                         {RootBlock<HunterRoot>(), On<&HunterRoot::OnHunt>(kHunt),
                                          StateBlock<Hunting>("Hunting")}),
            nullptr);
  // The hunter comes first in the registry, so it runs first in the frame.
  Entity* hunter = kit.CreateEntity("Hunter");
  Entity* prey = kit.CreateEntity("Hunter");
  EntityRef watch(prey);
  kit.SetPropertyValue<Entity*>(hunter, "prey", prey);
  ASSERT_TRUE(kit.Send(hunter, "Hunt"));
  // The prey hunts too, so it has a waiting task of its own that the same frame would otherwise
  // resume after the hunter's.
  ASSERT_TRUE(kit.Send(prey, "Hunt"));
  kit.Step(0.1f);
  kit.Step(0.1f);
  EXPECT_EQ(watch.Get(), nullptr);
  // The wait entered during Send and two steps give one resumed pass of the loop, the one that
  // deleted the prey.
  EXPECT_EQ(kit.Property<int32_t>(hunter, "hunterFrames"), 1);
  kit.Step(0.1f);
  // The next pass finds its prey property reading none, skips the deletion and goes on counting,
  // so the hunter's own task was not disturbed.
  EXPECT_EQ(kit.Property<int32_t>(hunter, "hunterFrames"), 2);
}

// --- Many heap-valued locals.
struct Hoarder : ScriptModule<Hoarder> {};
// Has no field accessors although the declared type has x: the test needs only values of the type,
// not their contents.
struct HoardPoint : ScriptStruct<HoardPoint> {
  static constexpr const char* kTypeName = "HoardPoint";
};
constexpr ScriptMessage<void()> kHoard{"Hoard"};
// Eighteen struct locals, a number the test relies on when it counts handles. Adding or removing
// one here means changing the 18 there.
struct Hoarding : Hoarder::Block<Hoarding> {
  SCRIPT_LOCAL(HoardPoint, p01);
  SCRIPT_LOCAL(HoardPoint, p02);
  SCRIPT_LOCAL(HoardPoint, p03);
  SCRIPT_LOCAL(HoardPoint, p04);
  SCRIPT_LOCAL(HoardPoint, p05);
  SCRIPT_LOCAL(HoardPoint, p06);
  SCRIPT_LOCAL(HoardPoint, p07);
  SCRIPT_LOCAL(HoardPoint, p08);
  SCRIPT_LOCAL(HoardPoint, p09);
  SCRIPT_LOCAL(HoardPoint, p10);
  SCRIPT_LOCAL(HoardPoint, p11);
  SCRIPT_LOCAL(HoardPoint, p12);
  SCRIPT_LOCAL(HoardPoint, p13);
  SCRIPT_LOCAL(HoardPoint, p14);
  SCRIPT_LOCAL(HoardPoint, p15);
  SCRIPT_LOCAL(HoardPoint, p16);
  SCRIPT_LOCAL(HoardPoint, p17);
  SCRIPT_LOCAL(HoardPoint, p18);
  int Body() {
    SCRIPT_BEGIN;
    // Keeps the block alive after Send, so the test can count while the locals exist. The next
    // step lets the body reach its end.
    SCRIPT_WAIT(0.0f);
    SCRIPT_END;
  }
};
struct HoarderRoot : Hoarder::Block<HoarderRoot> {
  void OnHoard() { HANDLER_ENTER_STATE(Hoarding); }
};

TEST(ScriptLocalsTest, EveryHeapValuedLocalIsDestroyedWhenTheBlockIsLeft) {
  ScriptKit kit;
  ASSERT_NE(StructType::CreateFromDeclaration("HoardPoint(x:number)"), nullptr);
  ASSERT_NE(RegisterScriptModule<Hoarder>(ScriptModuleHeader("Hoarder", 0).Base("Entity"),
                                          {RootBlock<HoarderRoot>(), On<&HoarderRoot::OnHoard>(kHoard),
                                           StateBlock<Hoarding>("Hoarding")}),
            nullptr);
  Entity* hoarder = kit.CreateEntity("Hoarder");
  // The struct values are counted through this allocator: its free count rises as they are given
  // back.
  IndirectionAllocator* handles = MemoryManager::Get().GetIndirectionAllocator(ALLOCATOR_DEFRAGMENTING);
  ASSERT_TRUE(kit.Send(hoarder, "Hoard"));
  ASSERT_NE(kit.GetTask(hoarder), nullptr);
  // Taken while the state waits, with all eighteen values alive.
  const int32_t holding = handles->GetFreeCount();
  // The state ends: its 18 struct values go, and the task with it.
  kit.Step(0.1f);
  ASSERT_EQ(kit.GetTask(hoarder), nullptr);
  // Both rounds empty the task free lists before counting, so the two counts are taken under the
  // same conditions.
  ClearTaskFreeLists();
  // At least 18 more, not exactly 18, because the task went as well and may have given back
  // handles of its own.
  EXPECT_GE(handles->GetFreeCount(), holding + 18);
  // Again, to see that nothing was left behind the first time.
  const int32_t before = handles->GetFreeCount();
  ASSERT_TRUE(kit.Send(hoarder, "Hoard"));
  kit.Step(0.1f);
  ClearTaskFreeLists();
  // Exact this time: a whole round of entering and leaving must end with the same free count it
  // began with, so a single lost value would show.
  EXPECT_EQ(handles->GetFreeCount(), before);
}

// --- A registration that fails after the script was made.
struct Crowded : ScriptModule<Crowded> {};
struct CrowdedState : Crowded::Block<CrowdedState> {};

// A signed 16-bit index ends at 32767, which counted from 0 allows 32,768 members, and the vector
// holds one more. Copies of one state entry are enough, since only their number matters.
TEST(ScriptRegistrationFaultTest, AMemberThatDoesNotFitLeavesNothingRegistered) {
  ScriptKit kit;
  // Member indices must fit 16 bits: the 32,769th member does not.
  std::vector<ScriptMemberEntry> members(32769, StateBlock<CrowdedState>("State"));
  // The parts are put together by hand because the members come from a vector and not from a
  // braced list. They point into the vector's storage, so it must stay alive and unchanged until
  // the registration returns.
  ScriptModuleParts parts{ScriptModule<Crowded>::Anchor(),
                          nullptr,
                          members.data(),
                          static_cast<int>(members.size()),
                          nullptr,
                          0,
                          RootBlock<DefaultRootOf<Crowded>>(),
                          &ScriptModule<Crowded>::SetModuleIndex};
  LogCapture capture;
  EXPECT_EQ(RegisterScriptModuleParts(ScriptModuleHeader("Crowded", 2).Base("Entity"), parts), nullptr);
  // A script left half registered could still be found by name, by module index or by creating an
  // entity of it, so all three ways are tried.
  EXPECT_EQ(FindScript("Crowded"), nullptr);
  EXPECT_EQ(GetScriptByModuleIndex(2), nullptr);
  EXPECT_EQ(kit.CreateEntity("Crowded"), nullptr);
}

}  // namespace
