#include "game/sample/samplemovie_qrx.h"

#include "libs/toolbox/logsink.h"

namespace samplemovie {

const ScriptPropertyDecl<bool> kStarted{"started:truth", nullptr, "control=truth|caption=Movie started"};

struct Root : ScriptBlock<Root> {
  using ScriptBlock::ScriptBlock;
  int Body();
  void OnStart(NoParams&);
  void OnEnded(NoParams&);
};

int Root::Body() {
  SCRIPT_BEGIN;
  SCRIPT_END;
}

void Root::OnStart(NoParams&) {
  PropertyRef<bool> started = Property(kStarted);
  HANDLER_ASK(bool, started, Self(), ScriptMessageId("PlayMovie:truth"));
}

void Root::OnEnded(NoParams&) {
  HANDLER_DO(FormLogLine("[Sample] The sample movie has ended\n"));
  HANDLER_SEND(Self(), ScriptMessageId("DeAllocate"));
}

}  // namespace samplemovie

Script* RegisterSampleMovieScript(int moduleIndex) {
  using namespace samplemovie;
  return RegisterScriptModule(ScriptModuleTable{
      "SampleMovie",
      moduleIndex,
      "MoviePlayer",
      nullptr,
      false,
      false,
      {&kStarted},
      {},
      {
          RootBlock<Root>(),
          MessageHandler<Root, NoParams, &Root::OnStart>("start"),
          MessageHandler<Root, NoParams, &Root::OnEnded>("SampleMovieEnded"),
      },
  });
}
