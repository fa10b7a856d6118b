// Script inheritance in the authoring form: a family shaped like the
// trigger actions (a base with properties 0-4, a variant, a variant of the
// variant), a long chain shaped like the animation control and its project
// variant, and the registrations that must fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/runtime/authoring.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/logcapture.h"
#include "tests/support/scriptkit.h"

namespace inheritance_test {

// Builds small script modules through the authoring form, registers them with a parent before its
// children, and checks what a child takes over, replaces or is refused. Each module has C++ block
// types whose handlers and states are turned into script members by a Register function. The tests
// then compare the registered tables with the parent's, or send messages to entities and read back
// properties and replies. Handlers and states append to g_trace, a global shared by the tests, so
// a test that checks it clears it first. The last test feeds bad registrations to the same
// functions and looks for the logged line and for an index left empty.
std::vector<std::string> g_trace;
void Trace(const std::string& text) { g_trace.push_back(text); }

// --- The family. ActionBase: five properties of mixed sizes, root handlers,
// a state and a function.
struct ActionBase : ScriptModule<ActionBase> {};
// Declaration order gives these properties indices 0 to 4, and their cells follow it: list at 0,
// number at 1, vector at 2 to 4, truth at 5, string at 6. Reordering or adding one shifts the
// numbers that the layout test expects.
const ActionBase::Property<ScriptList<EntityRef>> kChildActions{"_eChildActions:list(entity)", nullptr, nullptr, 3};
const ActionBase::Property<float> kDelay{"_nDelay:number", "0.5", "control=static", 3};
const ActionBase::Property<Vector> kOffset{"m_vActionOffset:vector", "1 2 3", nullptr, 3};
const ActionBase::Property<bool> kArmed{"m_tActionArmed:truth", "true", nullptr, 3};
const ActionBase::Property<ScriptText> kLabel{"m_sActionLabel:string", "base", nullptr, 3};

// The blocks and the tests share these declarations. Variants use the same constants to override
// or call a base handler, so the message id is what ties an override to the member it replaces.
constexpr ScriptMessage<void()> kInit{"initialize_local"};
constexpr ScriptMessage<void(EntityRef)> kRegisterChild{"command_register_child_action(entity)"};
constexpr ScriptMessage<float()> kGetDelay{"command_get_delay_number:number"};
constexpr ScriptMessage<void(float)> kSetDelay{"command_set_delay(number)"};
constexpr ScriptMessage<ScriptText()> kDescribe{"command_describe:string"};
constexpr ScriptMessage<void()> kIdle{"command_idle"};

// The base answers value * 2 and the grandchild value * 20. The tests compare which function
// pointer is registered at the member's index and do not call either one.
struct BaseFunctions : ActionBase::Functions<BaseFunctions> {
  void Twice(ScriptReply<int32_t> out, int32_t value) { out = value * 2; }
};
constexpr ScriptFunctionRef<&BaseFunctions::Twice> kTwice{"Twice(value:integer):integer"};

// Declared ahead because BaseRoot::OnIdle names this state before its definition.
struct BaseIdle;

struct BaseRoot : ActionBase::Block<BaseRoot> {
  // OnInit sets this to 1, and the variant's root declares the same local first, so its handlers
  // can read the value that the base's handler left.
  SCRIPT_LOCAL(int32_t, i);
  void OnInit() {
    i = 1;
    Property(kArmed) = true;
    Trace("base init");
  }
  void OnRegisterChild(EntityRef child) { Property(kChildActions).PushBack(child); }
  void OnGetDelay(ScriptReply<float> delay) { delay = Property(kDelay); }
  void OnSetDelay(float delay) { Property(kDelay) = delay; }
  void OnDescribe(ScriptReply<ScriptText> text) { text = Property(kLabel); }
  void OnIdle() {
    // The base has no parent: this sends nothing (not the base's own handler again).
    HANDLER_SEND_PARENT(kIdle);
    // The state is named by its base type, but the body that runs is the one the entity's script
    // holds at that member. On an ActionDelayLogged entity this starts LoggedIdle.
    HANDLER_ENTER_STATE(BaseIdle);
  }
};

struct BaseIdle : ActionBase::Block<BaseIdle> {
  int Body() {
    SCRIPT_BEGIN;
    Trace("base idle");
    SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
};

// The order of this list is the order of the member indices: root 0, initialize_local 1, up to
// command_idle 6, StateIdle 7 and Twice 8. Variants keep these nine places, so inserting an entry
// moves the members of the whole family.
Script* RegisterActionBase(int index) {
  return RegisterScriptModule<ActionBase>(ScriptModuleHeader("ActionBase", index).Base("Entity"),
                                          {
                                              RootBlock<BaseRoot>(),
                                              On<&BaseRoot::OnInit>(kInit),
                                              On<&BaseRoot::OnRegisterChild>(kRegisterChild),
                                              On<&BaseRoot::OnGetDelay>(kGetDelay),
                                              On<&BaseRoot::OnSetDelay>(kSetDelay),
                                              On<&BaseRoot::OnDescribe>(kDescribe),
                                              On<&BaseRoot::OnIdle>(kIdle),
                                              StateBlock<BaseIdle>("StateIdle"),
                                              Function(kTwice),
                                          });
}

// ActionDelay: two properties of its own; its initialize_local runs the
// base's first; a new handler and a new state.
struct ActionDelay : ScriptModule<ActionDelay, ActionBase> {};
// These follow the five inherited properties, as indices 5 and 6 in cells 7 and 8.
const ActionDelay::Property<int32_t> kActionType{"m_iactiontype:integer", "0", nullptr, 3};
const ActionDelay::Property<int32_t> kPending{"_iPendingCount:integer", "0", nullptr};

// The signature names its parameter, yet the test sends "command_add_pending(integer)" and reaches
// this handler: parameter names are not needed to find a message.
constexpr ScriptMessage<void(int32_t)> kAddPending{"command_add_pending(count:integer)"};

struct DelayMain;

struct DelayRoot : ActionDelay::Block<DelayRoot> {
  SCRIPT_LOCAL(int32_t, i);  // the base root's local, first
  void OnInit() {
    // The parent's handler has to run before the trace below, since it is what sets the shared
    // local to 1. With the order swapped, the trace would not show "base init" first.
    HANDLER_SEND_PARENT(kInit);
    Trace("delay init, base local " + std::to_string(i.Get()));
    // The base's state, entered from the variant's code.
    HANDLER_ENTER_STATE(BaseIdle);
  }
  // Uses both the variant's own property and an inherited one. On an entity with a pending count
  // of 0 and a delay of 6.0, a count of 4 leaves 4 and 7.0.
  void OnAddPending(int32_t count) {
    Property(kPending) += count;
    // The base's declarations on the variant's entity.
    Property(kDelay) = Property(kDelay) + 1.0f;
  }
};

// The parent is given by name and must be registered already. Members that replace an inherited
// one are wrapped in Override; the new handler is listed plainly and is added after the base's
// nine members.
Script* RegisterActionDelay(int index) {
  return RegisterScriptModule<ActionDelay>(ScriptModuleHeader("ActionDelay", index).Parent("ActionBase"),
                                           {
                                               Override(RootBlock<DelayRoot>()),
                                               Override(On<&DelayRoot::OnInit>(kInit)),
                                               On<&DelayRoot::OnAddPending>(kAddPending),
                                           });
}

// ActionDelayLogged: one property; gives the base's command_set_delay, its
// state and its function bodies of its own and asks the base's delay
// through its parent's handler.
struct ActionDelayLogged : ScriptModule<ActionDelayLogged, ActionDelay> {};
// The eighth property of the grandchild: index 7, cell 9.
const ActionDelayLogged::Property<int32_t> kSets{"_iSetCount:integer", "0", nullptr};

constexpr ScriptMessage<float()> kAskParentDelay{"command_ask_parent_delay:number"};

struct LoggedFunctions : ActionDelayLogged::Functions<LoggedFunctions> {
  void Twice(ScriptReply<int32_t> out, int32_t value) { out = value * 20; }
};
constexpr ScriptFunctionRef<&LoggedFunctions::Twice> kLoggedTwice{"Twice(value:integer):integer"};

struct LoggedRoot : ActionDelayLogged::Block<LoggedRoot> {
  SCRIPT_LOCAL(int32_t, i);
  // Does three things the base's handler does not: doubles the value, counts the call and relabels
  // the entity. Each can be checked separately, so the test can tell which handler ran.
  void OnSetDelay(float delay) {
    Property(kDelay) = delay * 2.0f;
    Property(kSets) += 1;
    Property(kLabel) = "logged";
  }
  void OnAskParentDelay(ScriptReply<float> out) {
    // Starts at a value that no test expects as a delay, so it cannot be mistaken for the parent's
    // answer.
    float delay = -1.0f;
    // The parent here is ActionDelay, which has no handler of its own for this message and so
    // answers with the one it inherited from ActionBase. That handler reads the property of the
    // asking entity, so it sees the doubled delay.
    HANDLER_ASK_PARENT(delay, kGetDelay);
    out = delay;
  }
};

// Replaces the base's state under the same name, "StateIdle". The different trace text shows which
// body an inherited handler ended up starting.
struct LoggedIdle : ActionDelayLogged::Block<LoggedIdle> {
  int Body() {
    SCRIPT_BEGIN;
    Trace("logged idle");
    SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
};

// Names both a native base and a parent, unlike ActionDelay, which gives just a parent. Its four
// overrides reach members first declared by ActionBase, two levels up, although the parent is
// ActionDelay.
Script* RegisterActionDelayLogged(int index) {
  return RegisterScriptModule<ActionDelayLogged>(
      ScriptModuleHeader("ActionDelayLogged", index).Base("Entity").Parent("ActionDelay"),
      {
          Override(RootBlock<LoggedRoot>()),
          Override(On<&LoggedRoot::OnSetDelay>(kSetDelay)),
          On<&LoggedRoot::OnAskParentDelay>(kAskParentDelay),
          Override(StateBlock<LoggedIdle>("StateIdle")),
          Override(Function(kLoggedTwice)),
      });
}

// Reads and writes the base's properties on any entity, as another module.
struct Prober : ScriptModule<Prober> {};
// The reply takes the first cell and the arguments follow, so the test puts the target in cell 1
// and the delay in cell 2 and reads the old delay from cell 0.
constexpr ScriptMessage<float(EntityRef, float)> kProbe{"Probe(target:entity,delay:number):number"};
struct ProberRoot : Prober::Block<ProberRoot> {
  void OnProbe(ScriptReply<float> before, EntityRef target, float delay) {
    // The old delay is read before the write below; the other way round, the reply would be the
    // new value.
    before = PropertyOf(target, kDelay);
    PropertyOf(target, kDelay) = delay;
    PropertyOf(target, kLabel) = "probed";
  }
};
Script* RegisterProber(int index) {
  return RegisterScriptModule<Prober>(ScriptModuleHeader("Prober", index).Base("Entity"),
                                      {RootBlock<ProberRoot>(), On<&ProberRoot::OnProbe>(kProbe)});
}

// Returns the index of the first member with this name, or -1 if there is none. An index found in
// the base also holds in its variants, because an override keeps the place of the member it
// replaces.
int MemberIndexOf(const Script* script, const char* name) {
  for (int i = 0; i < script->GetMemberCount(); ++i) {
    if (script->GetMember(i)->GetName() == name) return i;
  }
  return -1;
}

class InheritanceTest : public ::testing::Test {
protected:
  // Registration runs from base to grandchild because a parent has to be known by name when its
  // child is registered. GoogleTest builds a new fixture for each test, so the scripts are
  // registered anew in that test's kit. A failed assertion here keeps the test body from running.
  void SetUp() override {
    g_trace.clear();
    m_base = RegisterActionBase(1);
    m_delay = RegisterActionDelay(2);
    m_logged = RegisterActionDelayLogged(3);
    ASSERT_NE(RegisterProber(4), nullptr);
    ASSERT_NE(m_base, nullptr);
    ASSERT_NE(m_delay, nullptr);
    ASSERT_NE(m_logged, nullptr);
  }
  // Sends a message that takes no arguments and returns the float from the first cell. The result
  // of the send is not checked; the cells start zeroed, so a message that nobody answers would
  // read as 0.
  float Ask(Entity* entity, const char* signature) {
    ValueCell cells[2] = {};
    m_kit.Send(entity, signature, cells);
    return GetCellFloat(cells);
  }

  ScriptKit m_kit;
  Script* m_base = nullptr;
  Script* m_delay = nullptr;
  Script* m_logged = nullptr;
};

TEST_F(InheritanceTest, TheInheritedPartKeepsTheBasesCellsIndicesAndOwners) {
  ASSERT_EQ(m_base->GetPropertyCount(), 5);
  ASSERT_EQ(m_delay->GetPropertyCount(), 7);
  ASSERT_EQ(m_logged->GetPropertyCount(), 8);
  // One owner per property index: five from the base, two from the variant, one from the
  // grandchild. A property keeps the script that declared it as owner, even when looked up through
  // a descendant.
  const Script* expectedOwners[] = {m_base, m_base, m_base, m_base, m_base, m_delay, m_delay, m_logged};
  for (int i = 0; i < m_logged->GetPropertyCount(); ++i) {
    SCOPED_TRACE(i);
    const ScriptProperty& p = m_logged->GetProperty(i);
    EXPECT_EQ(p.m_owner, expectedOwners[i]);
    const Script* declaring = expectedOwners[i];
    // The same index i works in the declaring script too, because inherited properties come first
    // and keep their positions.
    EXPECT_EQ(p.GetId(), declaring->GetProperty(i).GetId());
    EXPECT_EQ(p.m_cellOffset, declaring->GetProperty(i).m_cellOffset);
    // ActionDelay has seven properties, so index 7, the grandchild's own, has no counterpart
    // there.
    if (i < 7) {
      EXPECT_EQ(p.m_cellOffset, m_delay->GetProperty(i).m_cellOffset);
    }
  }
  // list, number, vector (3), truth, string, then the variants' integers.
  EXPECT_EQ(m_logged->GetProperty(4).m_cellOffset, 6);
  // Seven cells from the base plus three integers of one cell each.
  EXPECT_EQ(m_logged->GetInstanceSize(), 10);
  EXPECT_STREQ(m_logged->GetProperty(1).m_editorDescriptor, "control=static");

  // Members: the base's at their indices, then each variant's new ones; an
  // override replaces its member (no second handler for the message).
  const int baseCount = m_base->GetMemberCount();
  // The root, six handlers, a state and a function. ActionDelay adds one member and
  // ActionDelayLogged one more; their overrides add none.
  ASSERT_EQ(baseCount, 9);
  ASSERT_EQ(m_delay->GetMemberCount(), baseCount + 1);
  ASSERT_EQ(m_logged->GetMemberCount(), baseCount + 2);
  EXPECT_EQ(m_logged->GetRootBlock(), m_base->GetRootBlock());
  const int init = MemberIndexOf(m_base, "initialize_local");
  const int setDelay = MemberIndexOf(m_base, "command_set_delay");
  const int idle = MemberIndexOf(m_base, "StateIdle");
  const int twice = MemberIndexOf(m_base, "Twice");
  const int root = m_base->GetRootBlock();
  for (int i = 0; i < baseCount; ++i) {
    SCOPED_TRACE(m_base->GetMember(i)->GetName().CStr());
    const ScriptMember* b = m_base->GetMember(i);
    const ScriptMember* l = m_logged->GetMember(i);
    EXPECT_EQ(l->GetName(), b->GetName());
    EXPECT_EQ(l->GetParentBlock(), b->GetParentBlock());
    EXPECT_EQ(l->GetMessageId(), b->GetMessageId());
    EXPECT_EQ(l->GetParamCount(), b->GetParamCount());
    // The nearest override wins: the root is overridden by both variants and belongs to the
    // grandchild, while initialize_local is overridden by ActionDelay alone and belongs to it.
    const bool byLogged = i == root || i == setDelay || i == idle || i == twice;
    const bool byDelay = i == init;
    EXPECT_EQ(l->GetOwner(), byLogged ? m_logged : byDelay ? m_delay : m_base);
    // A member may carry a handler, a body or a function. Comparing the three together covers each
    // kind, and they must match the base's exactly where nobody has overridden the member.
    const bool same = l->GetHandler() == b->GetHandler() && l->GetBody() == b->GetBody() &&
                      l->GetFunction() == b->GetFunction();
    EXPECT_EQ(same, !byLogged && !byDelay);
  }
  // An override made in the middle of the chain is passed on to the grandchild unchanged.
  EXPECT_EQ(m_logged->GetMember(init)->GetHandler(), m_delay->GetMember(init)->GetHandler());
  EXPECT_EQ(m_logged->GetMember(baseCount)->GetOwner(), m_delay);
  EXPECT_EQ(m_logged->GetMember(baseCount)->GetParentBlock(), root);
  EXPECT_EQ(m_logged->GetMember(baseCount + 1)->GetOwner(), m_logged);
  // The message table must lead to the index the base gave this handler, not to an entry added for
  // the override.
  const MessageTableEntry* entry = m_logged->FindMessageEntry(kSetDelay.GetId());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->m_memberIndex, setDelay);
  EXPECT_EQ(entry->m_kind, MESSAGE_ROOT_HANDLER);
  EXPECT_TRUE(m_logged->IsA(m_base));
  EXPECT_STREQ(m_logged->GetParentScript()->GetName().CStr(), "ActionDelay");
  // A variant without a base of its own takes its parent's.
  EXPECT_EQ(m_delay->GetNativeBase(), m_base->GetNativeBase());
}

TEST_F(InheritanceTest, TheGrandchildRunsInheritedHandlersAndItsOwnOverrides) {
  Entity* logged = m_kit.CreateEntity("ActionDelayLogged");
  Entity* delay = m_kit.CreateEntity("ActionDelay");
  Entity* prober = m_kit.CreateEntity("Prober");
  ASSERT_NE(logged, nullptr);
  ASSERT_NE(delay, nullptr);

  // Defaults of the base's properties; the base's handler reads them.
  EXPECT_FLOAT_EQ(Ask(logged, "command_get_delay_number:number"), 0.5f);
  EXPECT_EQ(m_kit.TextProperty(logged, "m_sActionLabel"), "base");
  // The default text "1 2 3" is read into x, y and z, so y is 2.
  EXPECT_EQ(m_kit.Property<Vector>(logged, "m_vActionOffset").y, 2.0f);

  // The grandchild's override instead of the base's handler; the variant
  // keeps the base's.
  ASSERT_TRUE(m_kit.SendValues(logged, "command_set_delay(number)", 3.0f));
  // The same message and value go to both variants: the override stores 3 * 2 = 6, the inherited
  // handler stores 3.
  ASSERT_TRUE(m_kit.SendValues(delay, "command_set_delay(number)", 3.0f));
  EXPECT_FLOAT_EQ(m_kit.Property<float>(logged, "_nDelay"), 6.0f);
  EXPECT_EQ(m_kit.Property<int32_t>(logged, "_iSetCount"), 1);
  EXPECT_EQ(m_kit.TextProperty(logged, "m_sActionLabel"), "logged");
  EXPECT_FLOAT_EQ(m_kit.Property<float>(delay, "_nDelay"), 3.0f);
  // Its parent's handler of a message it handles too, on demand.
  EXPECT_FLOAT_EQ(Ask(logged, "command_ask_parent_delay:number"), 6.0f);

  // The inherited list handler, and the variant's handler through the base's
  // declarations.
  ValueCell cells[2] = {};
  SetCellPointer(cells, prober);
  ASSERT_TRUE(m_kit.Send(logged, "command_register_child_action(entity)", cells));
  ASSERT_TRUE(m_kit.SendValues(logged, "command_add_pending(integer)", 4));
  EXPECT_EQ(m_kit.Property<int32_t>(logged, "_iPendingCount"), 4);
  EXPECT_FLOAT_EQ(m_kit.Property<float>(logged, "_nDelay"), 7.0f);
  {
    // Sized for the largest value, since the list is read from raw cells and then converted
    // through its cell traits.
    ValueCell list[kMaxValueCells] = {};
    m_kit.GetProperty(logged, "_eChildActions", list);
    const ScriptList<EntityRef> children = CellTraits<ScriptList<EntityRef>>::Read(list);
    ASSERT_EQ(children.Size(), 1);
    EXPECT_EQ(children[0].Get().Get(), prober);
  }

  // Another module writes the base's properties of both variants by the
  // base's declarations.
  ValueCell probe[3] = {};
  // Cell 0 is left for the reply. The delay is 7.0 by now, from 6.0 plus the 1.0 added by
  // command_add_pending, and the probe then sets it to 9.0.
  SetCellPointer(probe + 1, logged);
  SetCellFloat(probe + 2, 9.0f);
  ASSERT_TRUE(m_kit.Send(prober, "Probe(entity,number)", probe));
  EXPECT_FLOAT_EQ(GetCellFloat(probe), 7.0f);
  EXPECT_FLOAT_EQ(m_kit.Property<float>(logged, "_nDelay"), 9.0f);
  EXPECT_EQ(m_kit.TextProperty(logged, "m_sActionLabel"), "probed");
  // The prober itself is no action: it reads nothing and keeps nothing.
  SetCellPointer(probe + 1, prober);
  // Clears the 7.0 left by the first probe, which would otherwise still be in the reply cell. Cell
  // 2 keeps its 9.0 as the delay to write.
  SetCellFloat(probe, 0.0f);
  ASSERT_TRUE(m_kit.Send(prober, "Probe(entity,number)", probe));
  EXPECT_FLOAT_EQ(GetCellFloat(probe), 0.0f);
}

TEST_F(InheritanceTest, AnOverrideRunsItsParentsHandlerFirstAndStatesTakeTheEntitysBody) {
  Entity* delay = m_kit.CreateEntity("ActionDelay");
  Entity* logged = m_kit.CreateEntity("ActionDelayLogged");
  Entity* base = m_kit.CreateEntity("ActionBase");
  ASSERT_TRUE(m_kit.Send(delay, "initialize_local"));
  // The base's handler runs first and sets the local to 1, the variant's trace reads it, and the
  // state entered last has the base's body because ActionDelay does not override it.
  EXPECT_EQ(g_trace, (std::vector<std::string>{"base init", "delay init, base local 1", "base idle"}));
  // The grandchild inherits the variant's override, whose parent is still
  // the base; the state the variant enters has the grandchild's body there.
  g_trace.clear();
  ASSERT_TRUE(m_kit.Send(logged, "initialize_local"));
  EXPECT_EQ(g_trace, (std::vector<std::string>{"base init", "delay init, base local 1", "logged idle"}));
  g_trace.clear();
  ASSERT_TRUE(m_kit.Send(base, "command_idle"));
  ASSERT_TRUE(m_kit.Send(logged, "command_idle"));
  // Both entities run the same BaseRoot::OnIdle. Its send to the parent adds no trace, even on the
  // grandchild, because the parent is looked up from the script that owns the handler and not from
  // the entity's.
  EXPECT_EQ(g_trace, (std::vector<std::string>{"base idle", "logged idle"}));
  // The base alone has no parent handler to run.
  EXPECT_FALSE(m_base->HandleMessage(base, kInit.GetId(), nullptr, m_delay));
}

// --- A long chain: 59 properties and 87 members (86 root handlers), a
// variant with 19 properties and 26 members of its own that gives 16
// inherited members (the root and 15 handlers) bodies of its own.
struct AnimBase : ScriptModule<AnimBase> {};
struct AnimVariant : ScriptModule<AnimVariant, AnimBase> {};

struct AnimBaseRoot : AnimBase::Block<AnimBaseRoot> {
  SCRIPT_LOCAL(EntityRef, eNode);
  void OnAny() { Trace("base"); }
};
// Repeats the base root's local first and adds its own after it, the layout a root override has to
// keep.
struct AnimVariantRoot : AnimVariant::Block<AnimVariantRoot> {
  SCRIPT_LOCAL(EntityRef, eNode);
  SCRIPT_LOCAL(int32_t, iExtra);
  void OnAny() { Trace("variant"); }
};
struct AnimVariantState : AnimVariant::Block<AnimVariantState> {};

// Declarations made once per process: properties list themselves in their
// module when constructed.
struct AnimDeclarations {
  std::deque<std::string> texts;
  std::deque<ModuleProperty<AnimBase, int32_t>> baseProperties;
  std::deque<ModuleProperty<AnimVariant, float>> variantProperties;
  std::deque<ScriptMessage<void()>> messages;
  // Stores a copy and returns a pointer to its characters. The callers pass temporaries, which are
  // gone once the declaration has been made, so the text has to live here.
  const char* Text(const std::string& text) {
    texts.push_back(text);
    return texts.back().c_str();
  }
  AnimDeclarations() {
    // The default "7" is read back at the end of the chain test from property 58, the last one
    // inherited.
    for (int i = 0; i < 59; ++i) baseProperties.emplace_back(Text("animProperty" + std::to_string(i) + ":integer"), "7", nullptr, 3);
    for (int i = 0; i < 19; ++i) variantProperties.emplace_back(Text("animVgProperty" + std::to_string(i) + ":number"), nullptr, nullptr, 3);
    // Messages 0 to 85 belong to the base's handlers and 86 to 110 to the handlers the variant
    // adds.
    for (int i = 0; i < 86 + 25; ++i) messages.emplace_back(Text("anim_message_" + std::to_string(i)));
  }
};
AnimDeclarations& Anim() {
  static AnimDeclarations declarations;
  return declarations;
}

// Registers module M from a member list built at run time, where the other modules pass a braced
// list. The parts are filled by position, so their order here must match the fields of
// ScriptModuleParts.
template <typename M>
Script* RegisterEntries(const ScriptModuleHeader& header, const std::vector<ScriptMemberEntry>& members) {
  ScriptModuleParts parts{ScriptModule<M>::Anchor(),
                          ScriptModule<M>::Properties().first,
                          members.data(),
                          static_cast<int>(members.size()),
                          nullptr,
                          0,
                          RootBlock<DefaultRootOf<M>>(),
                          &ScriptModule<M>::SetModuleIndex,
                          M::ParentAnchor()};
  return RegisterScriptModuleParts(header, parts);
}

TEST(InheritanceChainTest, AVariantOfALongControllerKeepsOrderAndOverridesSixteenMembers) {
  ScriptKit kit;
  AnimDeclarations& anim = Anim();
  std::vector<ScriptMemberEntry> baseMembers{RootBlock<AnimBaseRoot>()};
  // The root comes first, so the handler of message i is member i + 1.
  for (int i = 0; i < 86; ++i) baseMembers.push_back(On<&AnimBaseRoot::OnAny>(anim.messages[i]));
  Script* base = RegisterEntries<AnimBase>(ScriptModuleHeader("AnimationCtrlShape", 276).Base("Entity"), baseMembers);
  ASSERT_NE(base, nullptr);
  ASSERT_EQ(base->GetPropertyCount(), 59);
  ASSERT_EQ(base->GetMemberCount(), 87);

  // Overrides of the root and of every sixth handler; 25 new handlers and a state.
  std::vector<ScriptMemberEntry> variantMembers{Override(RootBlock<AnimVariantRoot>())};
  std::vector<int> overridden{0};
  for (int i = 0; i < 15; ++i) {
    // Overrides messages 0, 6, 12 up to 84, which are members 1, 7, 13 up to 85. With the root at
    // 0 that makes 16 replaced members.
    variantMembers.push_back(Override(On<&AnimVariantRoot::OnAny>(anim.messages[i * 6])));
    overridden.push_back(1 + i * 6);
  }
  for (int i = 0; i < 25; ++i) variantMembers.push_back(On<&AnimVariantRoot::OnAny>(anim.messages[86 + i]));
  variantMembers.push_back(StateBlock<AnimVariantState>("StateVG"));
  Script* variant = RegisterEntries<AnimVariant>(
      ScriptModuleHeader("AnimationCtrlVGShape", 388).Parent("AnimationCtrlShape"), variantMembers);
  ASSERT_NE(variant, nullptr);

  ASSERT_EQ(variant->GetPropertyCount(), 78);
  // Each property here takes one cell, so the cell offset equals the index across the step from
  // the base's 59 to the variant's 19.
  for (int i = 0; i < 78; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(variant->GetProperty(i).m_owner, i < 59 ? base : variant);
    EXPECT_EQ(variant->GetProperty(i).m_cellOffset, i);
    if (i < 59) {
      EXPECT_EQ(variant->GetProperty(i).GetId(), base->GetProperty(i).GetId());
    }
  }
  // The 25 new handlers and the state are appended; the 16 overrides do not raise the count.
  ASSERT_EQ(variant->GetMemberCount(), 87 + 26);
  int overrides = 0;
  for (int i = 0; i < 87; ++i) {
    SCOPED_TRACE(i);
    const bool byVariant = std::find(overridden.begin(), overridden.end(), i) != overridden.end();
    overrides += byVariant ? 1 : 0;
    const ScriptMember* m = variant->GetMember(i);
    EXPECT_EQ(m->GetName(), base->GetMember(i)->GetName());
    EXPECT_EQ(m->GetMessageId(), base->GetMember(i)->GetMessageId());
    EXPECT_EQ(m->GetOwner(), byVariant ? variant : base);
    // The root at index 0 is skipped because it has a coroutine body to compare, which is checked
    // after the loop.
    if (i > 0) {
      EXPECT_EQ(m->GetHandler(), byVariant ? &AnimVariantRoot::Handler<&AnimVariantRoot::OnAny>
                                           : &AnimBaseRoot::Handler<&AnimBaseRoot::OnAny>);
    }
  }
  EXPECT_EQ(overrides, 16);
  EXPECT_EQ(variant->GetMember(0)->GetBody(), &AnimVariantRoot::Coroutine);
  // The count includes the locals: eNode from the base and iExtra from the variant.
  EXPECT_EQ(variant->GetMember(0)->GetParamCount(), 2);
  for (int i = 87; i < 87 + 26; ++i) EXPECT_EQ(variant->GetMember(i)->GetOwner(), variant);
  // Overrides reuse the base's entries and neither the root nor the state adds one, leaving 86
  // inherited and 25 new messages.
  EXPECT_EQ(variant->GetMessageTableCount(), 86 + 25);

  Entity* entity = kit.CreateEntity("AnimationCtrlVGShape");
  g_trace.clear();
  // Message 6 is overridden, 7 is inherited as it stands, and 100 lies in the variant's own range
  // from 86 on.
  ASSERT_TRUE(kit.Send(entity, "anim_message_6"));
  ASSERT_TRUE(kit.Send(entity, "anim_message_7"));
  ASSERT_TRUE(kit.Send(entity, "anim_message_100"));
  EXPECT_EQ(g_trace, (std::vector<std::string>{"variant", "base", "variant"}));
  EXPECT_EQ(kit.Property<int32_t>(entity, "animProperty58"), 7);
}

// --- Registrations that fail: each logs its line and leaves nothing
// registered at its index.
struct Orphan : ScriptModule<Orphan> {};
struct OrphanRoot : Orphan::Block<OrphanRoot> {};

// Its property has the same name and type as the base's _nDelay, so both get the same id.
struct Clash : ScriptModule<Clash, ActionBase> {};
const Clash::Property<float> kClashDelay{"_nDelay:number", nullptr, nullptr};

struct Twice : ScriptModule<Twice> {};
const Twice::Property<int32_t> kTwiceA{"twiceValue:integer", nullptr, nullptr};
const Twice::Property<int32_t> kTwiceB{"twiceValue:integer", nullptr, nullptr};

struct Stranger : ScriptModule<Stranger, ActionBase> {};
constexpr ScriptMessage<void()> kUnknown{"command_unknown"};
// Keeps the base root's local so that overriding the root is acceptable, leaving the handlers as
// the reason for the refusal.
struct StrangerRoot : Stranger::Block<StrangerRoot> {
  SCRIPT_LOCAL(int32_t, i);
  void OnUnknown() {}
  void OnInit() {}
};
struct StrangerState : Stranger::Block<StrangerState> {};

struct Thin : ScriptModule<Thin, ActionBase> {};
struct ThinRoot : Thin::Block<ThinRoot> {};  // without the base root's local

// Neither module has a C++ parent; the parent of Elsewhere is named in its header alone.
struct Elsewhere : ScriptModule<Elsewhere> {};
struct NodeBase : ScriptModule<NodeBase> {};

// Its C++ parent is ActionDelay, while the registration below names ActionBase. Both scripts are
// registered, so the name is found and the mismatch itself is what gets reported.
struct Misnamed : ScriptModule<Misnamed, ActionDelay> {};

TEST(InheritanceErrorsTest, EachFailureLogsAndRegistersNothing) {
  struct Case {
    const char* name;
    const char* module;
    // The lambdas below capture nothing, so they convert to plain function pointers and get the
    // index from the loop.
    Script* (*registration)(int index);
    const char* line;
  };
  const Case cases[] = {
      {"a parent not registered", "Orphan",
       [](int index) {
         return RegisterScriptModule<Orphan>(ScriptModuleHeader("Orphan", index).Base("Entity").Parent("Missing"),
                                             {RootBlock<OrphanRoot>()});
       },
       "[Script] 'Orphan': parent script 'Missing' is not registered\n"},
      {"a property id the child inherits", "Clash",
       [](int index) {
         // The member list is empty: the property declaration alone is enough to make this fail.
         // The reported property 1 is _nDelay's index in ActionBase.
         return RegisterScriptModule<Clash>(ScriptModuleHeader("Clash", index).Parent("ActionBase"), {});
       },
       "[Script] 'Clash': property '_nDelay:number' has the id of property 1, which it inherits from 'ActionBase'\n"},
      {"a property declared twice", "Twice",
       [](int index) { return RegisterScriptModule<Twice>(ScriptModuleHeader("Twice", index).Base("Entity"), {}); },
       "[Script] 'Twice': property 'twiceValue:integer' is declared twice\n"},
      {"an override of a member the parent does not have", "Stranger",
       [](int index) {
         return RegisterScriptModule<Stranger>(ScriptModuleHeader("Stranger", index).Parent("ActionBase"),
                                               {Override(RootBlock<StrangerRoot>()),
                                                Override(On<&StrangerRoot::OnUnknown>(kUnknown))});
       },
       "[Script] 'Stranger': 'command_unknown' overrides a member that parent 'ActionBase' does not have\n"},
      {"an override of a state the parent does not have", "Stranger",
       [](int index) {
         return RegisterScriptModule<Stranger>(ScriptModuleHeader("Stranger", index).Parent("ActionBase"),
                                               {Override(StateBlock<StrangerState>("StateBusy"))});
       },
       "[Script] 'Stranger': 'StateBusy' overrides a member that parent 'ActionBase' does not have\n"},
      {"an inherited handler repeated without Override", "Stranger",
       [](int index) {
         return RegisterScriptModule<Stranger>(ScriptModuleHeader("Stranger", index).Parent("ActionBase"),
                                               {Override(RootBlock<StrangerRoot>()), On<&StrangerRoot::OnInit>(kInit)});
       },
       "[Script] 'Stranger': 'initialize_local' is a member of parent 'ActionBase' already: give it as an override\n"},
      {"a root override without the parent root's locals", "Thin",
       [](int index) {
         return RegisterScriptModule<Thin>(ScriptModuleHeader("Thin", index).Parent("ActionBase"),
                                           {Override(RootBlock<ThinRoot>())});
       },
       "[Script] 'Thin': the override '_root' does not keep the inherited member's arguments and locals first\n"},
      {"a native base that does not derive from the parent's", "Elsewhere",
       [](int index) {
         return RegisterScriptModule<Elsewhere>(
             ScriptModuleHeader("Elsewhere", index).Base("OtherLike").Parent("NodeBase"), {});
       },
       "[Script] 'Elsewhere': its native base 'OtherLike' does not derive from 'NodeLike', the native base of parent "
       "'NodeBase'\n"},
      {"a header parent that is not the C++ parent", "Misnamed",
       [](int index) {
         return RegisterScriptModule<Misnamed>(ScriptModuleHeader("Misnamed", index).Parent("ActionBase"), {});
       },
       "[Script] 'Misnamed': its C++ module inherits from another module than the parent script 'ActionBase'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new kit for each case, so that the same modules can be registered again at the same
    // indices.
    ScriptKit kit;
    // NodeLike and OtherLike are siblings under the entity type, so neither derives from the
    // other. Both must exist before the registrations that name them as native bases.
    EntityType* node = new EntityType("NodeLike", g_entityType);
    node->Finalize();
    EntityType* other = new EntityType("OtherLike", g_entityType);
    other->Finalize();
    ASSERT_NE(RegisterActionBase(1), nullptr);
    ASSERT_NE(RegisterActionDelay(2), nullptr);
    // A parent on NodeLike for the native-base case.
    ASSERT_NE(RegisterScriptModule<NodeBase>(ScriptModuleHeader("NodeBase", 3).Base("NodeLike"), {}), nullptr);
    // Capturing starts after the valid registrations, so the text holds output from the failing
    // one. The line is searched for as a part of the text, so further output does not fail the
    // case.
    LogCapture capture;
    // Index 9 is used by none of the parents above, so the lookup below can find a script there
    // only if the refused module was left behind.
    EXPECT_EQ(c.registration(9), nullptr);
    EXPECT_NE(capture.Text().find(c.line), std::string::npos) << capture.Text();
    EXPECT_EQ(GetScriptByModuleIndex(9), nullptr);
    EXPECT_EQ(FindScript(c.module), nullptr);
    // A refused module must not leave its entity data type behind either, besides being absent by
    // index and by name.
    EXPECT_EQ(ResolveDataType((std::string(c.module) + "(Entity)").c_str()), nullptr);
    delete other;
    delete node;
  }
}

}  // namespace inheritance_test
