// Every statement form of the authoring layer, in bodies and in handlers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/authoring.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/scriptkit.h"

namespace {

// Drives one scripted entity through the ways a body or a handler can ask, call, send, enter, end
// or replace a block, and compares the resulting trace with the expected order. The root block
// answers the messages, while Outer, Inner and Last are stacked on it or swapped for one another,
// and their steps append to one shared list. The test clears that list between checks, so an
// expected list holds only the steps since the last one. The relay's count starts at 10 and is
// raised once, which tells Outer's first pass from its second.
std::vector<std::string> g_trace;
void Trace(const std::string& text) { g_trace.push_back(text); }

struct Relay : ScriptModule<Relay> {};

const Relay::Property<int32_t> kCount{"relayCount:integer", "10", nullptr};

constexpr ScriptMessage<int32_t(int32_t)> kQuery{"Query(add:integer):integer"};
constexpr ScriptMessage<void(ScriptText)> kNote{"Note(text:string)"};
constexpr ScriptMessage<void()> kStart{"Start"};
constexpr ScriptMessage<void()> kHandlerForms{"HandlerForms"};

struct RelayFunctions : Relay::Functions<RelayFunctions> {
  // function Bump(by: integer): integer -- adds to the count, asks the entity itself
  void Bump(ScriptReply<int32_t> total, int32_t by) {
    // The count is raised before the question, so the answer already includes it: 10 + 1 gives 11.
    Property(kCount) += by;
    int32_t asked = 0;
    // Adding 0 makes the entity report its bare count, so the reply comes through the message
    // handler and not from a direct read.
    Ask(asked, Self(), kQuery, 0);
    total = asked;
  }
  void Log(int32_t value) { Trace("log " + std::to_string(value)); }
};
constexpr ScriptFunctionRef<&RelayFunctions::Bump> kBump{"Bump(by:integer):integer"};
constexpr ScriptFunctionRef<&RelayFunctions::Log> kLog{"Log(value:integer)"};

struct Outer;
struct Inner;
struct Last;

struct RelayRoot : Relay::Block<RelayRoot> {
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnQuery(ScriptReply<int32_t> answer, int32_t add) { answer = Property(kCount) + add; }
  void OnNote(ScriptText text) { Trace(std::string("note ") + text.CStr()); }
  void OnStart() { HANDLER_ENTER_STATE(Outer); }
  void OnHandlerForms() {
    int32_t answer = 0;
    HANDLER_ASK(answer, Self(), kQuery, 5);
    Trace("handler asked " + std::to_string(answer));
    int32_t total = 0;
    HANDLER_CALL_FOR(total, kBump, 1);
    Trace("handler bumped " + std::to_string(total));
    HANDLER_CALL(kLog, 9);
    HANDLER_SEND(Self(), kNote, "from handler");
    // By now Inner has ended and Outer is on top. Outer's exit code runs, Last starts in its
    // place, and the rest of this handler is skipped.
    HANDLER_REPLACE_BLOCK(Outer, Last);
    Trace("not reached");
  }
};

struct Outer : Relay::Block<Outer> {
  SCRIPT_LOCAL(int32_t, got);
  int Body() {
    SCRIPT_BEGIN;
    // Outer has no handler for this message; the root block below it answers with 10 + 1 on the
    // first pass and 11 + 1 on the second.
    SCRIPT_ASK(got, Self(), kQuery, 1);
    Trace("asked " + std::to_string(got.Get()));
    SCRIPT_CALL(kLog, got);
    SCRIPT_SEND(Self(), kNote, "hello");
    SCRIPT_CALL_LATENT(Inner);
    Trace("outer after inner");
    SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnExit() { Trace("outer exit"); }
};

struct Inner : Relay::Block<Inner> {
  int Body() {
    SCRIPT_BEGIN;
    Trace("inner");
    // This zero wait splits the run: "inner" is traced during the send, the end of the block only
    // at the next step.
    SCRIPT_WAIT(0.0f);
    SCRIPT_END_BLOCK(Inner);
    Trace("not reached");
    SCRIPT_END;
  }
  void OnExit() { Trace("inner exit"); }
};

struct Last : Relay::Block<Last> {
  int Body() {
    SCRIPT_BEGIN;
    Trace("last");
    SCRIPT_WAIT(0.0f);
    // Last exits before Outer's body starts from the top, so Outer asks again rather than resuming
    // at its old wait.
    SCRIPT_REPLACE_BLOCK(Last, Outer);
    SCRIPT_END;
  }
  void OnExit() { Trace("last exit"); }
};

TEST(StatementsTest, EveryFormInBodiesAndHandlers) {
  ScriptKit kit;
  g_trace.clear();
  ASSERT_NE(RegisterScriptModule<Relay>(ScriptModuleHeader("Relay", 0).Base("Entity"),
                                        {
                                            RootBlock<RelayRoot>(),
                                            On<&RelayRoot::OnQuery>(kQuery),
                                            On<&RelayRoot::OnNote>(kNote),
                                            On<&RelayRoot::OnStart>(kStart),
                                            On<&RelayRoot::OnHandlerForms>(kHandlerForms),
                                            StateBlock<Outer>("Outer"),
                                            StateBlock<Inner>("Inner"),
                                            StateBlock<Last>("Last"),
                                            Function(kBump),
                                            Function(kLog),
                                        }),
            nullptr);
  Entity* relay = kit.CreateEntity("Relay");
  ASSERT_NE(relay, nullptr);

  ASSERT_TRUE(kit.Send(relay, "Start"));
  EXPECT_EQ(g_trace, (std::vector<std::string>{"asked 11", "log 11", "note hello", "inner"}));
  g_trace.clear();
  // Inner ends itself; Outer continues after the latent call.
  kit.Step(0.1f);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"inner exit", "outer after inner"}));
  g_trace.clear();

  ASSERT_TRUE(kit.Send(relay, "HandlerForms"));
  EXPECT_EQ(g_trace, (std::vector<std::string>{"handler asked 15", "handler bumped 11", "log 9", "note from handler",
                                               "outer exit", "last"}));
  EXPECT_EQ(kit.Property<int32_t>(relay, "relayCount"), 11);
  g_trace.clear();
  // Last replaces itself with Outer.
  kit.Step(0.1f);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"last exit", "asked 12", "log 12", "note hello", "inner"}));
  EXPECT_EQ(kit.GetTask(relay)->GetHandlerNesting(), 0);
  // Outer sends one note on each of its two passes and the handler sends one, which makes three.
  EXPECT_EQ(kit.CountSent(relay, "Note(string)"), 3);
}

}  // namespace
