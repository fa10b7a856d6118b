/*
 * Defines four watcher scripts whose handlers turn incoming messages into journal lines. Each
 * script pairs a module type with a root block; its register function names the base type and
 * binds message signatures to the block's handlers. The blocks' bodies only wait, so the journal
 * is written solely from handlers, in the order the messages arrive. The journal is one
 * process-wide list, which the tests clear or take between steps.
 */
#include "tests/kernel/scenegraph/input/inputwatcher_qrx.h"

namespace inputwatcher {

// Joins text and number with one space: "mouse:pressed" with 4 becomes "mouse:pressed 4". Tests
// compare these strings exactly, so a change of format breaks their expectations.
void NoteInput(const char* what, int32_t argument) {
  InputWatcherJournal().push_back(std::string(what) + " " + std::to_string(argument));
}

struct PadWatcher : ScriptModule<PadWatcher> {};
// The template argument states the handler's C++ parameters and the string the script signature,
// so the two have to be changed together.
constexpr ScriptMessage<void(int32_t)> kPadPressed{"Button_Was_Pressed(integer)"};
constexpr ScriptMessage<void(int32_t)> kPadReleased{"Button_Was_Released(integer)"};
constexpr ScriptMessage<void()> kInserted{"Controller_Was_Inserted"};
constexpr ScriptMessage<void()> kRemoved{"Controller_Was_Removed"};

struct PadRoot : PadWatcher::Block<PadRoot> {
  int Body() {
    // The loop starts another wait whenever one ends, so the body never reaches SCRIPT_END and the
    // entity goes on taking messages. The other root blocks do the same.
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnPressed(int32_t button) { NoteInput("pad:pressed", button); }
  void OnReleased(int32_t button) { NoteInput("pad:released", button); }
  // The message carries no argument; the 0 only keeps the entry in the common shape, "pad:inserted
  // 0".
  void OnInserted() { NoteInput("pad:inserted", 0); }
  void OnRemoved() { NoteInput("pad:removed", 0); }
};

struct KeyWatcher : ScriptModule<KeyWatcher> {};
// Keyboard messages have names of their own, so the pad constants above cannot serve here as they
// do for the mouse.
constexpr ScriptMessage<void(int32_t)> kSubscribedKeyPressed{"Subscribed_Key_Was_Pressed(integer)"};
constexpr ScriptMessage<void(int32_t)> kSubscribedKeyReleased{"Subscribed_Key_Was_Released(integer)"};

struct KeyRoot : KeyWatcher::Block<KeyRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnPressed(int32_t key) { NoteInput("key:pressed", key); }
  void OnReleased(int32_t key) { NoteInput("key:released", key); }
};

struct MouseWatcher : ScriptModule<MouseWatcher> {};

struct MouseRoot : MouseWatcher::Block<MouseRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnPressed(int32_t button) { NoteInput("mouse:pressed", button); }
  void OnReleased(int32_t button) { NoteInput("mouse:released", button); }
};

struct PlatformWatcher : ScriptModule<PlatformWatcher> {};
// Defaults are given as text, or null for none. The hierarchy tests set these properties by name
// and expect four records per entity with score first, so adding, removing or reordering one
// changes what they see.
const PlatformWatcher::Property<int32_t> kScore{"score:integer", "0", nullptr};
const PlatformWatcher::Property<float> kHealth{"health:number", "1.000000", nullptr};
const PlatformWatcher::Property<Vector> kSpot{"spot:vector", nullptr, nullptr};
const PlatformWatcher::Property<ScriptText> kLabel{"label:string", nullptr, nullptr};
constexpr ScriptMessage<void(int32_t, int32_t)> kRequestFinished{"RequestFinished(integer,integer)"};
constexpr ScriptMessage<void(bool)> kConsoleUI{"ConsoleUIChanged(truth)"};
constexpr ScriptMessage<void()> kSignedIn{"SignedInUserHasChanged"};

struct PlatformRoot : PlatformWatcher::Block<PlatformRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Two numbers have to be logged, which NoteInput cannot take, so the line is built here:
  // operation 1 with code 3 gives "finished 1 3".
  void OnRequestFinished(int32_t operation, int32_t failCode) {
    InputWatcherJournal().push_back("finished " + std::to_string(operation) + " " + std::to_string(failCode));
  }
  // The truth value is written as 1 or 0, giving "consoleui 1" or "consoleui 0".
  void OnConsoleUI(bool active) { NoteInput("consoleui", active ? 1 : 0); }
  void OnSignedIn() { NoteInput("signedin", 0); }
};

}  // namespace inputwatcher

std::vector<std::string>& InputWatcherJournal() {
  // Created on the first call and kept until the program ends, so entries outlive a test; the
  // fixture's SetUp clears them. Returning a reference lets tests clear or swap the list in place.
  static std::vector<std::string> journal;
  return journal;
}

Script* RegisterPadWatcherScript(int moduleIndex) {
  using namespace inputwatcher;
  // The base is given by name, which is why the fixture registers the input node types before the
  // watchers. Together the two names form the type name that tests resolve,
  // "PadWatcher(GamepadNode)".
  return RegisterScriptModule<PadWatcher>(ScriptModuleHeader("PadWatcher", moduleIndex).Base("GamepadNode"),
                                          {
                                              RootBlock<PadRoot>(),
                                              On<&PadRoot::OnPressed>(kPadPressed),
                                              On<&PadRoot::OnReleased>(kPadReleased),
                                              On<&PadRoot::OnInserted>(kInserted),
                                              On<&PadRoot::OnRemoved>(kRemoved),
                                          });
}

Script* RegisterKeyWatcherScript(int moduleIndex) {
  using namespace inputwatcher;
  // Only the subscribed-key messages are bound, so a key shows up in the journal only once the
  // node has subscribed to it.
  return RegisterScriptModule<KeyWatcher>(ScriptModuleHeader("KeyWatcher", moduleIndex).Base("KeyboardNode"),
                                          {
                                              RootBlock<KeyRoot>(),
                                              On<&KeyRoot::OnPressed>(kSubscribedKeyPressed),
                                              On<&KeyRoot::OnReleased>(kSubscribedKeyReleased),
                                          });
}

Script* RegisterMouseWatcherScript(int moduleIndex) {
  using namespace inputwatcher;
  // The mouse messages have the same signatures as the pad's, so the pad constants are reused. The
  // handlers' "mouse:" prefix keeps the entries apart.
  return RegisterScriptModule<MouseWatcher>(ScriptModuleHeader("MouseWatcher", moduleIndex).Base("MouseNode"),
                                            {
                                                RootBlock<MouseRoot>(),
                                                On<&MouseRoot::OnPressed>(kPadPressed),
                                                On<&MouseRoot::OnReleased>(kPadReleased),
                                            });
}

Script* RegisterPlatformWatcherScript(int moduleIndex) {
  using namespace inputwatcher;
  // The base is the plain Node, which is no input node: a PlatformWatcher gets its messages from a
  // PlatformNode it was subscribed to with subscribecallbacks.
  return RegisterScriptModule<PlatformWatcher>(ScriptModuleHeader("PlatformWatcher", moduleIndex).Base("Node"),
                                               {
                                                   RootBlock<PlatformRoot>(),
                                                   On<&PlatformRoot::OnRequestFinished>(kRequestFinished),
                                                   On<&PlatformRoot::OnConsoleUI>(kConsoleUI),
                                                   On<&PlatformRoot::OnSignedIn>(kSignedIn),
                                               });
}
