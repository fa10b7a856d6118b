#include "tests/kernel/scenegraph/framewatcher_qrx.h"

#include "kernel/script/entity/entity.h"

namespace framewatcher {

const ScriptPropertyDecl<Entity*> kTarget{"target:entity", nullptr, nullptr};
const ScriptPropertyDecl<Entity*> kTargets{"targets:list(Entity)", nullptr, nullptr};

void Note(Entity* self, const char* what) {
  const char* name = self && self->GetName() ? self->GetName() : "?";
  FrameWatcherJournal().push_back(std::string(name) + ":" + what);
}

struct ViewportBegin : ScriptMessage {
  using ScriptMessage::ScriptMessage;
  SCRIPT_PARAM(int32_t, index);
};

// --- state Loop: the task's work; a task with only its root block ends
// when a run leaves it idle.
struct Loop : ScriptBlock<Loop> {
  using ScriptBlock::ScriptBlock;
  int Body();
};

struct Root : ScriptBlock<Root> {
  using ScriptBlock::ScriptBlock;

  int Body();
  void OnPreEngine(NoParams&) { Note(Self(), "preEngineUpdate"); }
  void OnPostEngine(NoParams&) { Note(Self(), "postEngineUpdate"); }
  void OnPreScript(NoParams&) { Note(Self(), "preScriptUpdate"); }
  void OnPostScript(NoParams&) { Note(Self(), "postScriptUpdate"); }
  void OnStart(NoParams&) { Note(Self(), "start"); }
  void OnWake(NoParams&) { Note(Self(), "wake"); }
  void OnStopmode(NoParams&) { Note(Self(), "StopmodeUpdate"); }
  void OnViewport(ViewportBegin& message) {
    Note(Self(), ("viewportRenderBegin " + std::to_string(message.index.Get())).c_str());
  }
};

int Root::Body() {
  SCRIPT_BEGIN;
  SCRIPT_ENTER_STATE(Loop);
  SCRIPT_END;
}

int Loop::Body() {
  SCRIPT_BEGIN;
  while (true) {
    SCRIPT_WAIT(0.001f);
    Note(Self(), "task");
  }
  SCRIPT_END;
}

}  // namespace framewatcher

std::vector<std::string>& FrameWatcherJournal() {
  static std::vector<std::string> journal;
  return journal;
}

Script* RegisterFrameWatcherScript(int moduleIndex) {
  using namespace framewatcher;
  return RegisterScriptModule(ScriptModuleTable{
      "FrameWatcher",
      moduleIndex,
      "Node",
      nullptr,
      false,
      false,
      {&kTarget, &kTargets},
      {},
      {
          RootBlock<Root>(),
          MessageHandler<Root, NoParams, &Root::OnPreEngine>("preEngineUpdate"),
          MessageHandler<Root, NoParams, &Root::OnPostEngine>("postEngineUpdate"),
          MessageHandler<Root, NoParams, &Root::OnPreScript>("preScriptUpdate"),
          MessageHandler<Root, NoParams, &Root::OnPostScript>("postScriptUpdate"),
          MessageHandler<Root, NoParams, &Root::OnStart>("start"),
          MessageHandler<Root, NoParams, &Root::OnWake>("wake"),
          MessageHandler<Root, NoParams, &Root::OnStopmode>("StopmodeUpdate"),
          MessageHandler<Root, ViewportBegin, &Root::OnViewport>("viewportRenderBegin(index:integer)"),
          StateBlock<Loop>("Loop"),
      },
  });
}
