/*
 * Provides a script module that records the network messages it receives as lines of text, so that
 * a test can compare what arrived and in which order. Registration binds each message to a handler
 * in Root; the handler formats its arguments and Note appends the line to one journal shared by
 * the whole process. Nothing here empties that journal, so lines stay until a caller clears them.
 */
#include "tests/kernel/network/netwatcher_qrx.h"

#include "kernel/script/entity/entity.h"

namespace netwatcher {

// Holds nothing itself; as a template argument it ties the properties, the block and the
// registration to one module.
struct NetWatcher : ScriptModule<NetWatcher> {};
const NetWatcher::Property<int32_t> kLevel{"level:integer", nullptr, nullptr};
const NetWatcher::Property<ScriptText> kLabel{"label:string", nullptr, nullptr};

// The text repeats the C++ signature in script terms, as kPoke pairs (int32_t, ScriptText) with
// (value:integer,text:string). Change both together, along with the handler.
constexpr ScriptMessage<void(EntityRef)> kCreated{"SessionCreated(session:entity)"};
constexpr ScriptMessage<void(EntityRef)> kDestroyed{"SessionDestroyed(session:entity)"};
constexpr ScriptMessage<void(int32_t, ScriptList<int32_t>)> kUpdated{"SessionUpdated(id:integer,data:list(integer))"};
constexpr ScriptMessage<void(int32_t)> kLost{"SessionLost(id:integer)"};
constexpr ScriptMessage<void()> kScanFailed{"ScanFailed"};
constexpr ScriptMessage<void(NetParticipant)> kConnected{"Connected(who:netparticipant)"};
constexpr ScriptMessage<void(NetParticipant)> kDisconnected{"Disconnected(who:netparticipant)"};
constexpr ScriptMessage<void(int32_t)> kReplicated{"Replicated(time:integer)"};
constexpr ScriptMessage<void(int32_t, ScriptText)> kPoke{"Poke(value:integer,text:string)"};
constexpr ScriptMessage<bool(int32_t)> kAsk{"Ask(value:integer):truth"};

// Writes "name:what"; a null entity or one without a name is written as "?", as in "?:created".
void Note(Entity* self, const std::string& what) {
  const char* name = self && self->GetName() ? self->GetName() : "?";
  NetWatcherJournal().push_back(std::string(name) + ":" + what);
}

struct Root : NetWatcher::Block<Root> {
  // The body only waits, over and over, and leaves the work to the message handlers.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnCreated(EntityRef) { Note(Self(), "created"); }
  void OnDestroyed(EntityRef) { Note(Self(), "destroyed"); }
  // Id 3 with the data 7 and 9 gives "updated 3 7 9"; an empty list gives just "updated 3".
  void OnUpdated(int32_t id, ScriptList<int32_t> data) {
    std::string text = "updated " + std::to_string(id);
    for (int32_t i = 0; i < data.Size(); ++i) text += " " + std::to_string(static_cast<int32_t>(data[i]));
    Note(Self(), text);
  }
  void OnLost(int32_t id) { Note(Self(), "lost " + std::to_string(id)); }
  void OnScanFailed() { Note(Self(), "scanfailed"); }
  void OnConnected(NetParticipant who) { Note(Self(), "connected " + std::to_string(who.id)); }
  void OnDisconnected(NetParticipant who) { Note(Self(), "disconnected " + std::to_string(who.id)); }
  void OnReplicated(int32_t time) { Note(Self(), "replicated " + std::to_string(time)); }
  void OnPoke(int32_t value, ScriptText text) {
    // A null text is written as empty, so the line then ends in the space after the value.
    Note(Self(), "poke " + std::to_string(value) + " " + (text.CStr() ? text.CStr() : ""));
  }
  // The result goes back through answer, not a return value, and is true whatever the value.
  void OnAsk(ScriptReply<bool> answer, int32_t value) {
    Note(Self(), "ask " + std::to_string(value));
    answer = true;
  }
};

}  // namespace netwatcher

// The list is created on the first call and returned by reference, so callers can read and clear
// the same one the handlers write to.
std::vector<std::string>& NetWatcherJournal() {
  static std::vector<std::string> journal;
  return journal;
}

// A new message needs its constant, a handler in Root and an entry here that joins the two.
Script* RegisterNetWatcherScript(int moduleIndex) {
  using namespace netwatcher;
  return RegisterScriptModule<NetWatcher>(ScriptModuleHeader("NetWatcher", moduleIndex).Base("Node"),
                                          {
                                              RootBlock<Root>(),
                                              On<&Root::OnCreated>(kCreated),
                                              On<&Root::OnDestroyed>(kDestroyed),
                                              On<&Root::OnUpdated>(kUpdated),
                                              On<&Root::OnLost>(kLost),
                                              On<&Root::OnScanFailed>(kScanFailed),
                                              On<&Root::OnConnected>(kConnected),
                                              On<&Root::OnDisconnected>(kDisconnected),
                                              On<&Root::OnReplicated>(kReplicated),
                                              On<&Root::OnPoke>(kPoke),
                                              On<&Root::OnAsk>(kAsk),
                                          });
}
