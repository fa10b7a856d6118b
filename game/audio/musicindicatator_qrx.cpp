// MusicIndicatator (module 303): a debug display on a mock-up box. Its state
// main shows each track of a music player on an indicator of its own (the
// entities in Indicators, by track index): while a cue change of the track
// waits, the indicator blinks (opaque for the first quarter of every half
// second); otherwise its opacity is the level the track plays at now (its
// controller's voice volume: a ramp shows as it runs). Nothing in the game
// enters main: the root idles.
#include <algorithm>

#include "game/audio/music_qrx.h"

namespace musicindicatator {

struct MusicIndicatator : ScriptModule<MusicIndicatator> {};
using M = MusicIndicatator;

const M::Property<EntityRef> kMusicPlayer{"_eMusicPlayer:entity", nullptr, "control=entityref", 0};  // 0
const M::Property<ScriptList<EntityRef>> kIndicators{"Indicators:list(entity)", nullptr, nullptr, 0};  // 1

namespace {

const ScriptNamedProperty<float> kIndicatorOpacity{"opacity:number"};
const float kBlinkPeriod = 0.5f;
const float kBlinkOnTime = 0.25f;

struct Functions : M::Functions<Functions> {
  void Min(ScriptReply<int32_t> out, int32_t a, int32_t b) { out = std::min(a, b); }
};
constexpr ScriptFunctionRef<&Functions::Min> kMin{"Min(a:integer,b:integer):integer"};

}  // namespace

struct Main : M::Block<Main> {
  SCRIPT_LOCAL(float, t);
  int Body() {
    SCRIPT_BEGIN;
    t = 0.0f;
    while (true) {
      t = t + BuiltinValueOf(kTimePassedValue);
      while (t > kBlinkPeriod) t = t - kBlinkPeriod;
      SCRIPT_DO(Show());
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // The player's track i on indicator i, for the tracks that have both. A
  // stream slot keeps no cue changes: it shows nothing.
  void Show() {
    const EntityRef player = Property(kMusicPlayer).Get();
    const ScriptList<CueChange> changes = PropertyOf(player, musicplayer::kCueChangeList).Get();
    const ScriptList<EntityRef> controllers = PropertyOf(player, musicplayer::kCtrlList).Get();
    int32_t count = 0;
    HANDLER_CALL_FOR(count, kMin, Property(kIndicators).Size(), changes.Size());
    for (int32_t i = 0; i < count; ++i) {
      const EntityRef indicator = Property(kIndicators)[i].Get();
      if (!indicator.Get()) continue;
      float opacity = 0.0f;
      if (changes[i]->id().Get() != 0) opacity = t.Get() < kBlinkOnTime ? 1.0f : 0.0f;
      else if (i < controllers.Size()) opacity = PropertyOf(controllers[i].Get(), kSoundVoiceVolumeProperty).Get();
      PropertyOf(indicator, kIndicatorOpacity) = opacity;
    }
  }
};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {}
};

}  // namespace musicindicatator

Script* RegisterMusicIndicatatorScript(int moduleIndex) {
  using namespace musicindicatator;
  return RegisterScriptModule<MusicIndicatator>(ScriptModuleHeader("MusicIndicatator", moduleIndex).Base("MockupBox"),
                                                {
                                                    Function(kMin, kAccessPrivate),                         // 0
                                                    StateBlock<Main>("main", kAccessPrivate),               // 1
                                                    RootBlock<Root>(),                                      // 2
                                                    On<&Root::OnInitializeLocal>(kInitializeLocalMessage),  // 3
                                                });
}
