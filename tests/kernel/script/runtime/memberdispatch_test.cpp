// Plain functions are called through the receiving entity's member table: a
// base module's code that calls one of its functions on an entity of a
// variant that overrides it runs the variant's body (as the project variants
// of the animation types rely on), and nothing else changes.
#include <gtest/gtest.h>

#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/authoring.h"
#include "tests/support/scriptkit.h"

namespace memberdispatch_test {

struct Base : ScriptModule<Base> {};
const Base::Property<int32_t> kResult{"dispatchResult:integer", "0", nullptr};

struct BaseFunctions : Base::Functions<BaseFunctions> {
  void Scale(ScriptReply<int32_t> out, int32_t value) { out = value * 2; }
  // Calls Scale as the base's own code does.
  void ScaleTwice(ScriptReply<int32_t> out, int32_t value);
};
constexpr ScriptFunctionRef<&BaseFunctions::Scale> kScale{"Scale(value:integer):integer"};
constexpr ScriptFunctionRef<&BaseFunctions::ScaleTwice> kScaleTwice{"ScaleTwice(value:integer):integer"};
void BaseFunctions::ScaleTwice(ScriptReply<int32_t> out, int32_t value) {
  int32_t once = 0;
  HANDLER_CALL_FOR(once, kScale, value);
  int32_t twice = 0;
  HANDLER_CALL_FOR(twice, kScale, once);
  out = twice;
}

constexpr ScriptMessage<void(int32_t)> kRun{"command_run_dispatch(value:integer)"};
struct BaseRoot : Base::Block<BaseRoot> {
  void OnRun(int32_t value) {
    int32_t result = 0;
    HANDLER_CALL_FOR(result, kScaleTwice, value);
    Property(kResult) = result;
  }
};

Script* RegisterBase(int index) {
  return RegisterScriptModule<Base>(ScriptModuleHeader("DispatchBase", index).Base("Entity"),
                                    {RootBlock<BaseRoot>(), On<&BaseRoot::OnRun>(kRun), Function(kScale),
                                     Function(kScaleTwice)});
}

// The variant gives Scale a body of its own, which runs the base's body
// first (called directly, not through the member table: no recursion);
// ScaleTwice and the handler stay the base's.
struct Variant : ScriptModule<Variant, Base> {};
struct VariantFunctions : Variant::Functions<VariantFunctions> {
  void Scale(ScriptReply<int32_t> out, int32_t value) {
    int32_t base = 0;
    HANDLER_CALL_BODY_FOR(base, kScale, value);
    out = base * 5;
  }
};
constexpr ScriptFunctionRef<&VariantFunctions::Scale> kVariantScale{"Scale(value:integer):integer"};
Script* RegisterVariant(int index) {
  return RegisterScriptModule<Variant>(ScriptModuleHeader("DispatchVariant", index).Parent("DispatchBase"),
                                       {Override(Function(kVariantScale))});
}

// A child of the variant without overrides of its own.
struct Grandchild : ScriptModule<Grandchild, Variant> {};
Script* RegisterGrandchild(int index) {
  return RegisterScriptModule<Grandchild>(ScriptModuleHeader("DispatchGrandchild", index).Parent("DispatchVariant"),
                                          {});
}

// Another module that calls the base's function with its own entity as self.
struct Caller : ScriptModule<Caller> {};
const Caller::Property<int32_t> kCallerResult{"callerResult:integer", "0", nullptr};
struct CallerRoot : Caller::Block<CallerRoot> {
  void OnRun(int32_t value) {
    int32_t result = 0;
    HANDLER_CALL_FOR(result, kScaleTwice, value);
    Property(kCallerResult) = result;
  }
};
Script* RegisterCaller(int index) {
  return RegisterScriptModule<Caller>(ScriptModuleHeader("DispatchCaller", index).Base("Entity"),
                                      {RootBlock<CallerRoot>(), On<&CallerRoot::OnRun>(kRun)});
}

TEST(MemberDispatchTest, TheBasesCallsReachTheReceiversBodyWhereverItIsOverridden) {
  ScriptKit kit;
  ASSERT_NE(nullptr, RegisterBase(1));
  ASSERT_NE(nullptr, RegisterVariant(2));
  ASSERT_NE(nullptr, RegisterGrandchild(3));
  ASSERT_NE(nullptr, RegisterCaller(4));
  const struct {
    const char* script;
    int32_t expected;  // 3 scaled twice
  } cases[] = {{"DispatchBase", 12}, {"DispatchVariant", 300}, {"DispatchGrandchild", 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    Entity* entity = kit.CreateEntity(c.script);
    ASSERT_NE(nullptr, entity);
    kit.SendValues(entity, "command_run_dispatch(integer)", 3);
    EXPECT_EQ(c.expected, kit.Property<int32_t>(entity, "dispatchResult"));
  }
  // An unrelated caller runs the base's bodies with its own entity as self.
  Entity* caller = kit.CreateEntity("DispatchCaller");
  ASSERT_NE(nullptr, caller);
  kit.SendValues(caller, "command_run_dispatch(integer)", 3);
  EXPECT_EQ(12, kit.Property<int32_t>(caller, "callerResult"));
}

}  // namespace memberdispatch_test
