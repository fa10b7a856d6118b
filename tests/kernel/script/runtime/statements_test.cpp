// Every statement form of the authoring layer, in bodies and in handlers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/authoring.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/scriptkit.h"

namespace {

std::vector<std::string> g_trace;
void Trace(const std::string& text) { g_trace.push_back(text); }

const ScriptPropertyDecl<int32_t> kCount{"relayCount:integer", "10", nullptr};

struct Query : ScriptMessage {
  using ScriptMessage::ScriptMessage;
  SCRIPT_RESULT(int32_t, answer);
  SCRIPT_PARAM(int32_t, add);
};
struct Note : ScriptMessage {
  using ScriptMessage::ScriptMessage;
  SCRIPT_PARAM(ScriptText, text);
};

// function Bump(by: integer): integer -- adds to the count, asks the entity itself
struct Bump : ScriptFunctionOf<Bump, int32_t> {
  using ScriptFunctionOf::ScriptFunctionOf;
  SCRIPT_RESULT(int32_t, total);
  SCRIPT_PARAM(int32_t, by);
  void Run() {
    Property(kCount) = Property(kCount) + by;
    int32_t asked = 0;
    Ask<int32_t>(asked, Self(), ScriptMessageId("Query(integer)"), int32_t{0});
    total = asked;
  }
};
struct Log : ScriptFunctionOf<Log> {
  using ScriptFunctionOf::ScriptFunctionOf;
  SCRIPT_PARAM(int32_t, value);
  void Run() { Trace("log " + std::to_string(static_cast<int32_t>(value))); }
};

struct Outer;
struct Inner;
struct Last;

struct RelayRoot : ScriptBlock<RelayRoot> {
  using ScriptBlock::ScriptBlock;
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnQuery(Query& q) { q.answer = Property(kCount) + q.add; }
  void OnNote(Note& n) { Trace(std::string("note ") + n.text.Get().text); }
  void OnStart(NoParams&) { HANDLER_ENTER_STATE(Outer); }
  void OnHandlerForms(NoParams&) {
    int32_t answer = 0;
    HANDLER_ASK(int32_t, answer, Self(), ScriptMessageId("Query(integer)"), int32_t{5});
    Trace("handler asked " + std::to_string(answer));
    int32_t total = 0;
    HANDLER_CALL_FOR(total, Bump, int32_t{1});
    Trace("handler bumped " + std::to_string(total));
    HANDLER_CALL(Log, int32_t{9});
    HANDLER_SEND(Self(), ScriptMessageId("Note(string)"), "from handler");
    HANDLER_REPLACE_BLOCK(Outer, Last);
    Trace("not reached");
  }
};

struct Outer : ScriptBlock<Outer> {
  using ScriptBlock::ScriptBlock;
  SCRIPT_LOCAL(int32_t, got);
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_ASK(int32_t, got, Self(), ScriptMessageId("Query(integer)"), int32_t{1});
    Trace("asked " + std::to_string(got.Get()));
    SCRIPT_CALL(Log, got.Get());
    SCRIPT_SEND(Self(), ScriptMessageId("Note(string)"), "hello");
    SCRIPT_CALL_LATENT(Inner);
    Trace("outer after inner");
    SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnExit() { Trace("outer exit"); }
};

struct Inner : ScriptBlock<Inner> {
  using ScriptBlock::ScriptBlock;
  int Body() {
    SCRIPT_BEGIN;
    Trace("inner");
    SCRIPT_WAIT(0.0f);
    SCRIPT_END_BLOCK(Inner);
    Trace("not reached");
    SCRIPT_END;
  }
  void OnExit() { Trace("inner exit"); }
};

struct Last : ScriptBlock<Last> {
  using ScriptBlock::ScriptBlock;
  int Body() {
    SCRIPT_BEGIN;
    Trace("last");
    SCRIPT_WAIT(0.0f);
    SCRIPT_REPLACE_BLOCK(Last, Outer);
    SCRIPT_END;
  }
  void OnExit() { Trace("last exit"); }
};

TEST(StatementsTest, EveryFormInBodiesAndHandlers) {
  ScriptKit kit;
  g_trace.clear();
  ASSERT_NE(kit.Register(ScriptModuleTable{
                "Relay",
                0,
                "Entity",
                nullptr,
                false,
                false,
                {&kCount},
                {},
                {RootBlock<RelayRoot>(), MessageHandler<RelayRoot, Query, &RelayRoot::OnQuery>("Query(add:integer):integer"),
                 MessageHandler<RelayRoot, Note, &RelayRoot::OnNote>("Note(text:string)"),
                 MessageHandler<RelayRoot, NoParams, &RelayRoot::OnStart>("Start"),
                 MessageHandler<RelayRoot, NoParams, &RelayRoot::OnHandlerForms>("HandlerForms"),
                 StateBlock<Outer>("Outer"), StateBlock<Inner>("Inner"), StateBlock<Last>("Last"),
                 PlainFunction<Bump>("Bump"), PlainFunction<Log>("Log")}}),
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
  EXPECT_EQ(kit.CountSent(relay, "Note(string)"), 3);
}

}  // namespace
