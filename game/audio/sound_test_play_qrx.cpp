// sound_test_play (module 249): a test node that plays a sound slot in a
// group over and over: on itself when it has a position, else unplaced;
// then, when the scene has a node "MasterSoundCtrl", it waits for the voice
// to end, and after that a random pause below `interval` seconds.
#include "game/gamemodules.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace soundtestplay {

struct SoundTestPlay : ScriptModule<SoundTestPlay> {};
using M = SoundTestPlay;

const M::Property<float> kInterval{"interval:number", nullptr, "control=slider|min=1|max=10", 3};          // 0
const M::Property<EntityRef> kSoundSlot{"SoundSlot:entity", nullptr, "control=entityref|mode=abs", 3};     // 1
const M::Property<EntityRef> kSoundGroup{"SoundGroup:entity", nullptr, "control=entityref|mode=abs", 3};   // 2

const char* const kSoundSystemName = "MasterSoundCtrl";

struct StateMain : M::Block<StateMain> {
  SCRIPT_LOCAL(EntityRef, soundsystem);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(EntityRef, e);
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_WAIT_FRAME();
    soundsystem = EntityRef();
    SCRIPT_ASK(soundsystem, BuiltinValueOf(kSceneValue), kFindNodeMessage, kSoundSystemName);
    i = 0;
    while (true) {
      e = EntityRef(Self());
      SCRIPT_DO(Play());
      while (soundsystem.Get().Get() && Playing()) SCRIPT_WAIT_FRAME();
      SCRIPT_WAIT(Property(kInterval).Get() * Builtin(kRandNumberBuiltin));
    }
    SCRIPT_END;
  }
  void Play() {
    const EntityRef slot = Property(kSoundSlot).Get();
    bool isSlot = false;
    if (slot.Get()) HANDLER_ASK(isSlot, slot, kIsOfTypeMessage, "SoundSlot");
    if (!isSlot) return;
    bool placed = false;
    HANDLER_ASK(placed, e.Get(), kHasPropertyMessage, "worldpos");
    if (placed) HANDLER_ASK(i, slot, kPlayOnPivotMessage, Property(kSoundGroup).Get(), e.Get());
    else HANDLER_ASK(i, slot, kPlayInGroupMessage, Property(kSoundGroup).Get());
  }
  bool Playing() {
    bool playing = false;
    Ask(playing, soundsystem.Get(), kSoundSystemIsPlayingMessage, i.Get());
    return playing;
  }
};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStart() { HANDLER_ENTER_STATE(StateMain); }
};

}  // namespace soundtestplay

Script* RegisterSoundTestPlayScript(int moduleIndex) {
  using namespace soundtestplay;
  return RegisterScriptModule<SoundTestPlay>(ScriptModuleHeader("sound_test_play", moduleIndex).Base("Node"),
                                             {
                                                 RootBlock<Root>(),
                                                 On<&Root::OnStart>(kStartMessage),
                                                 StateBlock<StateMain>("StateMain", kAccessPrivate),
                                             });
}
