// The authoring form: message ids, the checks at registration, kinds of
// arguments and results, asks, heap-valued state arguments and property
// access across scripts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel/script/entity/entity.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/interface/structtype.h"
#include "kernel/script/runtime/authoring.h"
#include "libs/memory/allocatorids.h"
#include "libs/memory/indirectionallocator.h"
#include "libs/memory/memorymanager.h"
#include "tests/support/logcapture.h"
#include "tests/support/scriptkit.h"

namespace {

// Being a static_assert, this stops the build if the hash can no longer be evaluated at compile
// time.
static_assert(ScriptSignatureId("Hit(damage:number)") == ScriptSignatureId("Hit(number)"),
              "message ids are computed at compile time, parameter names stripped");

// Compares the authoring hash with what the registry computes at run time. If the two drifted
// apart, a message sent from C++ would carry an id that no registered message has. The samples
// cover named and unnamed parameters, nested types, a space after a comma and a leading ':'.
TEST(AuthoringSignatureTest, IdsAreTheRegistryHashOfTheStrippedSignature) {
  const char* signatures[] = {
      "start",
      "Hit(damage:number)",
      "Hit(number)",
      "PlayMovie:truth",
      ":truth",
      "findnode(string):entity",
      "SubscribeToCollisionInfo(receiver:entity,pointaddedcallback:string,pointremovedcallback:string):nothing",
      "writetologfile(integer, string)",
      "Mixed(a:integer,vector,b:list(list(integer))):dict(string)",
      "x",
  };
  for (const char* signature : signatures) {
    SCOPED_TRACE(signature);
    // The hash ends at the ':' before the result type, so "PlayMovie:truth" has the same id as
    // "PlayMovie". Parameter names have to go first because they bring a ':' of their own, which
    // would cut the text too early.
    EXPECT_EQ(ScriptSignatureId(signature), Crc32NoCaseToColon(StripParameterNames(signature).CStr()));
  }
  EXPECT_EQ(ScriptSignatureId(""), 0u);
}

// --- Modules whose C++ kinds disagree with their signatures.
struct FormWrongProperty : ScriptModule<FormWrongProperty> {};
const FormWrongProperty::Property<float> kFormWrongX{"formWrongX:integer", nullptr, nullptr};

struct FormWrongParam : ScriptModule<FormWrongParam> {};
// The C++ types and the signature text are not compared here, so a mismatch compiles. It surfaces
// only when the module is registered, which is what the cases below rely on.
constexpr ScriptMessage<void(float)> kFormShout{"FormShout(level:integer)"};
struct FormWrongParamRoot : FormWrongParam::Block<FormWrongParamRoot> {
  void OnShout(float) {}
};

struct FormWrongResult : ScriptModule<FormWrongResult> {};
constexpr ScriptMessage<float()> kFormPing{"FormPing:integer"};
struct FormWrongResultRoot : FormWrongResult::Block<FormWrongResultRoot> {
  void OnPing(ScriptReply<float>) {}
};

struct FormWrongCount : ScriptModule<FormWrongCount> {};
constexpr ScriptMessage<void(int32_t, int32_t)> kFormPair{"FormPair(integer)"};
struct FormWrongCountRoot : FormWrongCount::Block<FormWrongCountRoot> {
  void OnPair(int32_t, int32_t) {}
};

struct FormWrongFunction : ScriptModule<FormWrongFunction> {};
struct FormWrongFunctions : FormWrongFunction::Functions<FormWrongFunctions> {
  void Twice(ScriptReply<int32_t> out, int32_t x) { out = 2 * x; }
};
// Only the parameter disagrees, int32_t against "number"; the integer result matches, so the log
// line has to name parameter 1.
constexpr ScriptFunctionRef<&FormWrongFunctions::Twice> kFormTwice{"Twice(x:number):integer"};

struct FormLateArgument : ScriptModule<FormLateArgument> {};
// Arguments have to be declared ahead of locals. This block breaks that rule on purpose and is
// never entered.
struct FormLateArgumentState : FormLateArgument::Block<FormLateArgumentState> {
  SCRIPT_LOCAL(int32_t, first);
  SCRIPT_ARG(int32_t, late);
};

struct FormUnknownType : ScriptModule<FormUnknownType> {};
const FormUnknownType::Property<int32_t> kFormUnknown{"formUnknown:nosuchtype", nullptr, nullptr};

// The registration is held as a callable so that it runs only once the loop has a fresh kit and a
// log capture in place. The line is the full log text, final newline included.
struct RegistrationCase {
  const char* name;
  std::function<Script*()> registration;
  const char* line;
};

TEST(AuthoringRegistrationTest, KindsThatDisagreeWithTheSignatureRegisterNothing) {
  const RegistrationCase cases[] = {
      {"WrongProperty",
       [] { return RegisterScriptModule<FormWrongProperty>(ScriptModuleHeader("WrongProperty", 1).Base("Entity"), {}); },
       "[Script] 'WrongProperty': property 'formWrongX:integer' is declared number in C++, integer in its "
       "signature\n"},
      {"WrongParam",
       [] {
         return RegisterScriptModule<FormWrongParam>(ScriptModuleHeader("WrongParam", 1).Base("Entity"),
                                                     {RootBlock<FormWrongParamRoot>(),
                                                      On<&FormWrongParamRoot::OnShout>(kFormShout)});
       },
       "[Script] 'WrongParam': parameter 1 of 'FormShout(level:integer)' is number in C++, integer in its "
       "signature\n"},
      {"WrongResult",
       [] {
         return RegisterScriptModule<FormWrongResult>(ScriptModuleHeader("WrongResult", 1).Base("Entity"),
                                                      {RootBlock<FormWrongResultRoot>(),
                                                       On<&FormWrongResultRoot::OnPing>(kFormPing)});
       },
       "[Script] 'WrongResult': the C++ result of 'FormPing:integer' is number, the signature says integer\n"},
      {"WrongCount",
       [] {
         return RegisterScriptModule<FormWrongCount>(ScriptModuleHeader("WrongCount", 1).Base("Entity"),
                                                     {RootBlock<FormWrongCountRoot>(),
                                                      On<&FormWrongCountRoot::OnPair>(kFormPair)});
       },
       "[Script] 'WrongCount': 'FormPair(integer)' takes 2 parameters in C++, 1 in its signature\n"},
      {"WrongFunction",
       [] {
         return RegisterScriptModule<FormWrongFunction>(ScriptModuleHeader("WrongFunction", 1).Base("Entity"),
                                                        {Function(kFormTwice)});
       },
       "[Script] 'WrongFunction': parameter 1 of 'Twice(x:number):integer' is integer in C++, number in its "
       "signature\n"},
      {"LateArgument",
       [] {
         return RegisterScriptModule<FormLateArgument>(ScriptModuleHeader("LateArgument", 1).Base("Entity"),
                                                       {StateBlock<FormLateArgumentState>("Late")});
       },
       "[Script] 'LateArgument': block 'Late' declares an argument after a local\n"},
      {"UnknownType",
       [] { return RegisterScriptModule<FormUnknownType>(ScriptModuleHeader("UnknownType", 1).Base("Entity"), {}); },
       "[Script] 'UnknownType': property 'formUnknown:nosuchtype' does not register (an unknown type, or another "
       "type has its id)\n"},
  };
  for (const RegistrationCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own kit, so nothing registered for one case can satisfy or disturb the
    // lookups of the next. The capture has to exist before the registration runs, or the message
    // would be missed.
    ScriptKit kit;
    LogCapture capture;
    EXPECT_EQ(c.registration(), nullptr);
    EXPECT_EQ(FindScript(c.name), nullptr);
    // Every module in the table asks for index 1 in its header, so this slot has to be empty as
    // well as the lookup by name.
    EXPECT_EQ(GetScriptByModuleIndex(1), nullptr);
    bool found = false;
    // One exact match is enough; other lines in the log are allowed.
    for (const std::string& line : capture.Lines()) found |= line == c.line;
    EXPECT_TRUE(found) << "missing: " << c.line;
  }
}

// --- Kinds of arguments and results.
struct FormKinds : ScriptModule<FormKinds> {};
const FormKinds::Property<float> kFormFactor{"formFactor:number", nullptr, nullptr};
const FormKinds::Property<int64_t> kFormBig{"formBig:biginteger", nullptr, nullptr};
const FormKinds::Property<int32_t> kFormAsked{"formAsked:integer", nullptr, nullptr};
const FormKinds::Property<ScriptText> kFormName{"formName:string", nullptr, nullptr};
// Nothing assigns this property, so the ask sent through it in OnTest goes to nobody.
const FormKinds::Property<EntityRef> kFormPeer{"formPeer:entity", nullptr, nullptr};

constexpr ScriptMessage<void(float, int64_t)> kFormScale{"FormScale(factor:number,big:biginteger)"};
constexpr ScriptMessage<int32_t()> kFormCount{"FormCount:integer"};
constexpr ScriptMessage<ScriptText()> kFormNameOf{"FormNameOf:string"};
constexpr ScriptMessage<void()> kFormTest{"FormTest"};

struct FormKindsRoot : FormKinds::Block<FormKindsRoot> {
  // Stores what arrived in properties, so the test can read the converted values from outside
  // after the message has been handled.
  void OnScale(float factor, int64_t big) {
    Property(kFormFactor) = factor;
    Property(kFormBig) = big;
  }
  void OnCount(ScriptReply<int32_t> count) { count = 42; }
  void OnNameOf(ScriptReply<ScriptText> name) { name = "peer"; }
  void OnTest() {
    // Literals of another C++ type arrive in the declared kind.
    Send(Self(), kFormScale, 3, 5);
    // An ask nobody answers, or sent to nobody, leaves the out as it was.
    int32_t asked = 7;
    // The handler has run by the time this returns: the next statement already stores the answer,
    // 42.
    Ask(asked, Self(), kFormCount);
    Property(kFormAsked) = asked;
    int32_t unanswered = 7;
    Ask(unanswered, Property(kFormPeer), kFormCount);
    // Packs both outcomes into one number: 42 * 100 + 7 = 4207. Had the unanswered ask reset its
    // out to zero, the test would see 4200.
    Property(kFormAsked) = Property(kFormAsked) * 100 + unanswered;
    // A heap result is copied into its out; the handler's copy goes.
    Ask(Property(kFormName), Self(), kFormNameOf);
  }
};

TEST(AuthoringKindsTest, ArgumentsArriveInTheDeclaredKindAndUnansweredAsksKeepTheirOut) {
  ScriptKit kit;
  ASSERT_NE(RegisterScriptModule<FormKinds>(ScriptModuleHeader("FormKinds", 0).Base("Entity"),
                                            {RootBlock<FormKindsRoot>(), On<&FormKindsRoot::OnScale>(kFormScale),
                                             On<&FormKindsRoot::OnCount>(kFormCount),
                                             On<&FormKindsRoot::OnNameOf>(kFormNameOf),
                                             On<&FormKindsRoot::OnTest>(kFormTest)}),
            nullptr);
  Entity* entity = kit.CreateEntity("FormKinds");
  ASSERT_TRUE(kit.Send(entity, "FormTest"));
  // The integer literals 3 and 5 were sent, and they arrive as a float and a 64-bit integer, as
  // the message declares.
  EXPECT_FLOAT_EQ(kit.Property<float>(entity, "formFactor"), 3.0f);
  EXPECT_EQ(kit.Property<int64_t>(entity, "formBig"), 5);
  EXPECT_EQ(kit.Property<int32_t>(entity, "formAsked"), 4207);
  EXPECT_EQ(kit.TextProperty(entity, "formName"), "peer");
}

// --- Heap-valued state arguments.
struct FormHold : ScriptModule<FormHold> {};
const FormHold::Property<ScriptText> kFormHeld{"formHeld:string", nullptr, nullptr};
const FormHold::Property<int32_t> kFormHeldSize{"formHeldSize:integer", nullptr, nullptr};
constexpr ScriptMessage<void()> kFormHoldTwice{"FormHoldTwice"};
constexpr ScriptMessage<void()> kFormPass{"FormPass"};

// The type name, the field order and the field kinds correspond to the text
// "FormPoint(x:number,label:string)", from which the tests create the script-side type. A change
// here needs the same change there.
struct FormPoint : ScriptStruct<FormPoint> {
  static constexpr const char* kTypeName = "FormPoint";
  SCRIPT_FIELD(float, x);
  SCRIPT_FIELD(ScriptText, label);
};

// Declared ahead because FormPassing names this state before its definition.
struct FormHolding;
// Builds a string, a list and a struct in its locals and passes them on:
// the locals go with this block before the new state starts.
struct FormPassing : FormHold::Block<FormPassing> {
  SCRIPT_LOCAL(ScriptText, word);
  SCRIPT_LOCAL(ScriptList<int32_t>, items);
  SCRIPT_LOCAL(FormPoint, point);
  int Body() {
    SCRIPT_BEGIN;
    // The temporary std::string is gone at the end of this statement, so the text that reaches the
    // next state cannot depend on its buffer.
    word = std::string("passed on").c_str();
    items.PushBack(4);
    items.PushBack(5);
    point->x() = 1.5f;
    point->label() = "here";
    // Values are matched to the SCRIPT_ARG members of FormHolding by position: word to text, items
    // to list, point to at.
    SCRIPT_ENTER_STATE(FormHolding, word, items, point);
    SCRIPT_END;
  }
};
struct FormHolding : FormHold::Block<FormHolding> {
  SCRIPT_ARG(ScriptText, text);
  SCRIPT_ARG(ScriptList<int32_t>, list);
  SCRIPT_ARG(FormPoint, at);
  int Body() {
    SCRIPT_BEGIN;
    // Joins the text and the struct's label, so one property shows that both came through: "passed
    // on" and "here" give "passed on here".
    Property(kFormHeld) = (std::string(text.CStr()) + " " + at->label().CStr()).c_str();
    // Size and second element in one number: the list 4, 5 gives 2 * 10 + 5 = 25.
    Property(kFormHeldSize) = list.Size() * 10 + list[1];
    SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
};
struct FormHoldRoot : FormHold::Block<FormHoldRoot> {
  // Shared by both requests in OnHoldTwice. Its label changes between them, so a state that kept a
  // reference instead of a copy would be noticed.
  SCRIPT_LOCAL(FormPoint, spare);
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnPass() { HANDLER_ENTER_STATE(FormPassing); }
  // Two requests before either is taken up: the first one's copies go.
  void OnHoldTwice() {
    spare->label() = "first";
    // Replaced by the request two lines down before it ever starts. Its copies of the text, the
    // list and the struct still have to be released, which the handle count in the test checks.
    EnterState<FormHolding>("first", ScriptList<int32_t>(), spare);
    spare->label() = "second";
    EnterState<FormHolding>("second", ScriptList<int32_t>(), spare);
  }
};

TEST(AuthoringStateArgumentsTest, HeapValuesAreTheStatesOwnCopies) {
  ScriptKit kit;
  // Creates the script-side struct type before the module that uses it in a local and in a state
  // argument is registered.
  ASSERT_NE(StructType::CreateFromDeclaration("FormPoint(x:number,label:string)"), nullptr);
  ASSERT_NE(RegisterScriptModule<FormHold>(ScriptModuleHeader("FormHold", 0).Base("Entity"),
                                           {RootBlock<FormHoldRoot>(), On<&FormHoldRoot::OnPass>(kFormPass),
                                            On<&FormHoldRoot::OnHoldTwice>(kFormHoldTwice),
                                            StateBlock<FormPassing>("Passing"), StateBlock<FormHolding>("Holding")}),
            nullptr);
  // Struct values and list storage hold handles of the defragmenting pool:
  // every copy made for a state must go again.
  IndirectionAllocator* handles = MemoryManager::Get().GetIndirectionAllocator(ALLOCATOR_DEFRAGMENTING);
  ASSERT_NE(handles, nullptr);
  // Taken after registration and before the entity exists, so handles held by the script itself do
  // not count, while those taken for the entity and its states do.
  const int32_t baseline = handles->GetFreeCount();
  Entity* entity = kit.CreateEntity("FormHold");

  // One message leads through two states: the handler enters FormPassing, whose body at once
  // enters FormHolding. The properties checked next are written only there.
  ASSERT_TRUE(kit.Send(entity, "FormPass"));
  EXPECT_EQ(kit.TextProperty(entity, "formHeld"), "passed on here");
  EXPECT_EQ(kit.Property<int32_t>(entity, "formHeldSize"), 25);

  ASSERT_TRUE(kit.Send(entity, "FormHoldTwice"));
  // Both words have to come from the second request. A "first" in either place would mean that the
  // replaced request ran or that its values leaked into the later one.
  EXPECT_EQ(kit.TextProperty(entity, "formHeld"), "second second");
  // The states still hold their values here, so the entity is deleted and the task free lists are
  // cleared before counting. Equal counts then mean that each handle taken since the baseline was
  // given back.
  kit.DeleteEntity(entity);
  ClearTaskFreeLists();
  EXPECT_EQ(handles->GetFreeCount(), baseline);
}

// The runtime's "!=(%s)" on lists: sizes first, then element by element,
// struct elements field by field; two empty lists (stored or not) are equal.
TEST(AuthoringListTest, NotEqualComparesElementByElement) {
  ScriptKit kit;
  ASSERT_NE(StructType::CreateFromDeclaration("FormPoint(x:number,label:string)"), nullptr);
  // Holds list values outside any script block, so the comparison can be tested without a module
  // or an entity. Neither list has been filled yet.
  ScriptFunctionLocal<ScriptList<FormPoint>> a, b;
  EXPECT_FALSE(a.Get().NotEqual(b.Get()));
  a.Get().Resize(2);
  b.Get().Resize(2);
  EXPECT_FALSE(a.Get().NotEqual(b.Get()));
  a.Get()[1]->label() = "here";
  EXPECT_TRUE(a.Get().NotEqual(b.Get()));
  // The label is assigned separately in each list, so equality here has to come from the text and
  // not from a shared string. The operands are also swapped, since the answer may not depend on
  // their order.
  b.Get()[1]->label() = "here";
  EXPECT_FALSE(b.Get().NotEqual(a.Get()));
  b.Get()[0]->x() = 2.0f;
  EXPECT_TRUE(b.Get().NotEqual(a.Get()));
  // Makes the first elements agree again, so that in the next check only the length can make the
  // lists differ.
  a.Get()[0]->x() = 2.0f;
  a.Get().Resize(3);
  EXPECT_TRUE(a.Get().NotEqual(b.Get())) << "a longer list";
  ScriptFunctionLocal<ScriptList<int32_t>> empty, numbers;
  numbers.Get().PushBack(4);
  EXPECT_TRUE(empty.Get().NotEqual(numbers.Get()));
  EXPECT_TRUE(numbers.Get().NotEqual(empty.Get()));
  // The list has held an element and is now empty, while the other was never filled; the two still
  // have to compare as equal.
  numbers.Get().Clear();
  EXPECT_FALSE(numbers.Get().NotEqual(empty.Get()));
}

// --- Properties of other scripts.
struct FormOwner : ScriptModule<FormOwner> {};
// The second argument is the starting value, given as text. This property and formStrange are each
// the first of their own module, so they share index 0, and 11 and 22 tell which one was really
// reached.
const FormOwner::Property<int32_t> kFormOwned{"formOwned:integer", "11", nullptr};
struct FormStranger : ScriptModule<FormStranger> {};
const FormStranger::Property<int32_t> kFormStrange{"formStrange:integer", "22", nullptr};
// Bound to no module: this one is resolved by name on whatever entity it is used with. The next
// one has the same name but asks for the wrong kind.
const ScriptNamedProperty<int32_t> kFormStrangeByName{"formStrange:integer"};
const ScriptNamedProperty<float> kFormStrangeWrongKind{"formStrange:number"};
constexpr ScriptMessage<void(EntityRef)> kFormProbe{"FormProbe(other:entity)"};
const FormOwner::Property<int32_t> kFormSeen{"formSeen:integer", nullptr, nullptr};

struct FormOwnerRoot : FormOwner::Block<FormOwnerRoot> {
  void OnProbe(EntityRef other) {
    // By index, a property of another module on an entity of that module's
    // script only; an entity of another script reads nothing.
    Property(kFormSeen) = PropertyOf(other, kFormOwned) * 1000 + PropertyOf(other, kFormStrange);
    // On the stranger this write has to be dropped. If it landed on the property at the same
    // index, formStrange would become 99 and the statement after it would make it 100, where the
    // test expects 23.
    PropertyOf(other, kFormOwned) = 99;
    // By name through the entity's type.
    ByName(other, kFormStrange) = PropertyOf(other, kFormStrangeByName) + 1;
    // Refused because the property is registered as an integer. The value stays as it was and a
    // warning is logged, which the test looks for.
    PropertyOf(other, kFormStrangeWrongKind) = 1.0f;
  }
};

TEST(AuthoringPropertyTest, PropertiesOfAnotherScriptAreReachedOnlyThroughTheirOwnModule) {
  ScriptKit kit;
  ASSERT_NE(RegisterScriptModule<FormOwner>(ScriptModuleHeader("FormOwner", 0).Base("Entity"),
                                            {RootBlock<FormOwnerRoot>(), On<&FormOwnerRoot::OnProbe>(kFormProbe)}),
            nullptr);
  ASSERT_NE(RegisterScriptModule<FormStranger>(ScriptModuleHeader("FormStranger", 1).Base("Entity"), {}), nullptr);
  Entity* owner = kit.CreateEntity("FormOwner");
  Entity* stranger = kit.CreateEntity("FormStranger");
  // Starts after registration and entity creation, so only lines logged while messages are handled
  // are collected.
  LogCapture capture;
  ASSERT_TRUE(kit.SendValues(owner, "FormProbe(entity)", stranger));
  // Owner's index 0 read on the stranger would have given 22.
  EXPECT_EQ(kit.Property<int32_t>(owner, "formSeen"), 22);
  // 22 + 1: the read and the write by name both got through, and the two refused writes left no
  // trace.
  EXPECT_EQ(kit.Property<int32_t>(stranger, "formStrange"), 23);
  bool warned = false;
  for (const std::string& line : capture.Lines()) {
    warned |= line == "[Script] Property 'formStrange:number' is registered with another kind: it is not read or "
                      "written\n";
  }
  EXPECT_TRUE(warned);
  // On an entity of the owner's script the same accessor reaches it.
  ASSERT_TRUE(kit.SendValues(owner, "FormProbe(entity)", owner));
  EXPECT_EQ(kit.Property<int32_t>(owner, "formOwned"), 99);
}

// --- Properties of other scripts by cell position.
struct FormCellReader : ScriptModule<FormCellReader> {};
const FormCellReader::Property<int32_t> kFormCellSeen{"formCellSeen:integer", nullptr, nullptr};
struct FormNumbers : ScriptModule<FormNumbers> {};
// The starting value is a number in the module's first cell, so a read of that cell as an integer
// meets a value of the wrong kind.
const FormNumbers::Property<float> kFormNumber{"formNumber:number", "2.5", nullptr};
constexpr ScriptMessage<void(EntityRef)> kFormCellProbe{"FormCellProbe(other:entity)"};

struct FormCellReaderRoot : FormCellReader::Block<FormCellReaderRoot> {
  void OnProbe(EntityRef other) {
    // Reaches the property by its cell position alone, without naming a module or a property. The
    // requested kind is still checked, so a caller has to ask Exists() before it can tell a real
    // value from a missing one.
    const auto cell = PropertyAtCell<int32_t>(other, 0);
    // -1 stands for "no such cell", which keeps it apart from a stored 0.
    Property(kFormCellSeen) = cell.Exists() ? cell.Get() : -1;
  }
};

TEST(AuthoringPropertyTest, ACellOfAnotherKindOrOnNoEntityIsToldApartFromAStoredDefault) {
  ScriptKit kit;
  ASSERT_NE(RegisterScriptModule<FormCellReader>(ScriptModuleHeader("FormCellReader", 0).Base("Entity"),
                                                 {RootBlock<FormCellReaderRoot>(),
                                                  On<&FormCellReaderRoot::OnProbe>(kFormCellProbe)}),
            nullptr);
  ASSERT_NE(RegisterScriptModule<FormStranger>(ScriptModuleHeader("FormStranger", 1).Base("Entity"), {}), nullptr);
  ASSERT_NE(RegisterScriptModule<FormNumbers>(ScriptModuleHeader("FormNumbers", 2).Base("Entity"), {}), nullptr);
  Entity* reader = kit.CreateEntity("FormCellReader");
  Entity* stranger = kit.CreateEntity("FormStranger");
  Entity* numbers = kit.CreateEntity("FormNumbers");

  ASSERT_TRUE(kit.SendValues(reader, "FormCellProbe(entity)", stranger));
  EXPECT_EQ(kit.Property<int32_t>(reader, "formCellSeen"), 22);
  // Stores a real zero. The next probe has to report 0 and not -1, because the cell exists and
  // only its value equals the default.
  kit.SetPropertyValue<int32_t>(stranger, "formStrange", 0);
  ASSERT_TRUE(kit.SendValues(reader, "FormCellProbe(entity)", stranger));
  EXPECT_EQ(kit.Property<int32_t>(reader, "formCellSeen"), 0);
  // The cell exists but holds a number, so it counts as missing for an integer read: -1, and not a
  // converted 2.
  ASSERT_TRUE(kit.SendValues(reader, "FormCellProbe(entity)", numbers));
  EXPECT_EQ(kit.Property<int32_t>(reader, "formCellSeen"), -1);
  // The cast gives the null pointer the type Entity*, so that it is passed as an entity argument.
  // With no entity there is no cell, and the handler again stores -1.
  ASSERT_TRUE(kit.SendValues(reader, "FormCellProbe(entity)", static_cast<Entity*>(nullptr)));
  EXPECT_EQ(kit.Property<int32_t>(reader, "formCellSeen"), -1);
}

}  // namespace
