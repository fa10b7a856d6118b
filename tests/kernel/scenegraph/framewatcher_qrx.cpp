/*
 * Journals the messages and task runs that reach an entity, so that their order can be compared as
 * plain text. The handlers in Root and the loop in Loop all go through Note, which appends to one
 * vector shared by the whole process, so entries of several entities interleave in the order of
 * the calls. Root's body does no work of its own and hands over to Loop, while
 * RegisterFrameWatcherScript ties both blocks and the handled messages to the module.
 */
#include "tests/kernel/scenegraph/framewatcher_qrx.h"

#include "kernel/script/entity/entity.h"

namespace framewatcher {

struct FrameWatcher : ScriptModule<FrameWatcher> {};
const FrameWatcher::Property<EntityRef> kTarget{"target:entity", nullptr, nullptr};
const FrameWatcher::Property<ScriptList<EntityRef>> kTargets{"targets:list(Entity)", nullptr, nullptr};
const FrameWatcher::Property<EntityRef> kLoadTarget{"loadTarget:entity", nullptr, nullptr};

constexpr ScriptMessage<void()> kPreEngine{"preEngineUpdate"};
constexpr ScriptMessage<void()> kPostEngine{"postEngineUpdate"};
constexpr ScriptMessage<void()> kPreScript{"preScriptUpdate"};
constexpr ScriptMessage<void()> kPostScript{"postScriptUpdate"};
constexpr ScriptMessage<void()> kStart{"start"};
// Sent rather than handled: Loop asks it of loadTarget, so it has no entry in the registration.
constexpr ScriptMessage<bool()> kLoad{"Load:truth"};
constexpr ScriptMessage<void()> kWake{"wake"};
constexpr ScriptMessage<void()> kStopmode{"StopmodeUpdate"};
constexpr ScriptMessage<void(int32_t)> kViewportBegin{"viewportRenderBegin(index:integer)"};

void Note(Entity* self, const char* what) {
  // A null entity or a missing name becomes "?", because a std::string must not be built from a
  // null pointer.
  const char* name = self && self->GetName() ? self->GetName() : "?";
  FrameWatcherJournal().push_back(std::string(name) + ":" + what);
}

// --- state Loop: the task's work; a task with only its root block ends
// when a run leaves it idle.
struct Loop : FrameWatcher::Block<Loop> {
  SCRIPT_LOCAL(bool, loaded);
  int Body();
};

struct Root : FrameWatcher::Block<Root> {
  int Body();
  void OnPreEngine() { Note(Self(), "preEngineUpdate"); }
  void OnPostEngine() { Note(Self(), "postEngineUpdate"); }
  void OnPreScript() { Note(Self(), "preScriptUpdate"); }
  void OnPostScript() { Note(Self(), "postScriptUpdate"); }
  void OnStart() { Note(Self(), "start"); }
  void OnWake() { Note(Self(), "wake"); }
  void OnStopmode() { Note(Self(), "StopmodeUpdate"); }
  // The temporary string lives until Note returns, and Note copies the text, so the pointer does
  // not dangle. Index 2 gives "viewportRenderBegin 2".
  void OnViewport(int32_t index) { Note(Self(), ("viewportRenderBegin " + std::to_string(index)).c_str()); }
};

int Root::Body() {
  SCRIPT_BEGIN;
  SCRIPT_ENTER_STATE(Loop);
  SCRIPT_END;
}

int Loop::Body() {
  SCRIPT_BEGIN;
  while (true) {
    // The loop has no exit, so this wait is what ends a run when no target is set. It stands
    // before the note, so entering the state journals nothing yet.
    SCRIPT_WAIT(0.001f);
    Note(Self(), "task");
    if (Property(kLoadTarget).Get().Get()) {
      SCRIPT_ASK(loaded, Property(kLoadTarget).Get(), kLoad);
      // Cleared after the ask, so one assignment gives one answer; left set, the target would be
      // asked again on the next pass.
      Property(kLoadTarget) = EntityRef();
      Note(Self(), loaded ? "loaded" : "not loaded");
    }
  }
  SCRIPT_END;
}

}  // namespace framewatcher

std::vector<std::string>& FrameWatcherJournal() {
  // Built on the first call and kept until the process ends, so entries stay until a caller clears
  // them.
  static std::vector<std::string> journal;
  return journal;
}

Script* RegisterFrameWatcherScript(int moduleIndex) {
  using namespace framewatcher;
  return RegisterScriptModule<FrameWatcher>(ScriptModuleHeader("FrameWatcher", moduleIndex).Base("Node"),
                                            {
                                                RootBlock<Root>(),
                                                On<&Root::OnPreEngine>(kPreEngine),
                                                On<&Root::OnPostEngine>(kPostEngine),
                                                On<&Root::OnPreScript>(kPreScript),
                                                On<&Root::OnPostScript>(kPostScript),
                                                On<&Root::OnStart>(kStart),
                                                On<&Root::OnWake>(kWake),
                                                On<&Root::OnStopmode>(kStopmode),
                                                On<&Root::OnViewport>(kViewportBegin),
                                                StateBlock<Loop>("Loop"),
                                            });
}
