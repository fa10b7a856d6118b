// SampleMovie: the sample scene's movie player; it plays its movie at start and, at its stop event, logs
// "[Sample] The sample movie has ended" and deallocates the player.
#include "game/gamemodules.h"

namespace samplemovie {

struct SampleMovie : ScriptModule<SampleMovie> {};
const SampleMovie::Property<bool> kStarted{"started:truth", nullptr, "control=truth|caption=Movie started"};
constexpr ScriptMessage<void()> kEnded{"SampleMovieEnded"};

struct Root : SampleMovie::Block<Root> {
  void OnStart() { HANDLER_ASK(Property(kStarted), Self(), kPlayMovieMessage); }
  void OnEnded() {
    FormLogLine("[Sample] The sample movie has ended\n");
    HANDLER_SEND(Self(), kDeAllocateMessage);
  }
};

}  // namespace samplemovie

Script* RegisterSampleMovieScript(int moduleIndex) {
  using namespace samplemovie;
  return RegisterScriptModule<SampleMovie>(ScriptModuleHeader("SampleMovie", moduleIndex).Base("MoviePlayer"), {
      RootBlock<Root>(), On<&Root::OnStart>(kStartMessage), On<&Root::OnEnded>(kEnded)});
}
