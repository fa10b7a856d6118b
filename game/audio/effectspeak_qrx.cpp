// EffectSpeak (module 371): an effect that makes the character who caused
// it say a line: the speech controller gets the speak id, the character's
// type and the character. A line cannot be stopped through an instance.
#include "game/characters/characterrootlogic_qrx.h"
#include "game/common/stublibraries.h"
#include "game/effects/effectbase_qrx.h"

namespace effectspeak {

// Turns each fire or start into a request to the speech controller. Both handlers go through the
// private Fire function, which follows the character root to its definition to learn the speaker's
// type, and then pass their arguments on to EffectBase. The debug route bypasses the controller:
// it starts at a character definition and follows its sound definition to the speak reference,
// which plays the line itself. No state is kept between calls.
struct EffectSpeak : ScriptModule<EffectSpeak, EffectBase> {};
using M = EffectSpeak;
using effectbase::kDebugFireThis;
using effectbase::kFireEffect;
using effectbase::kStartEffect;
using effectbase::kStopEffect;

const M::Property<int32_t> kSpeakId{"_iSpeakId:integer", nullptr, "control=autodropdown|items=SPEAK_ID|caption=Speak", 0};

namespace {

// What the character code keeps, read by name: the root's definition, its
// type, its sound definition and that one's speech updater.
const ScriptNamedProperty<EntityRef> kCharacterDefOf{"m_eCharacterDef:entity"};
// Read from the character definition, not from the root. These lookups go by text, so a property
// renamed in the character code must be renamed here too.
const ScriptNamedProperty<int32_t> kCharacterTypeOf{"m_icharactertype:integer"};
const ScriptNamedProperty<EntityRef> kCharacterSoundDefOf{"m_eCharacterSoundDef:entity"};
// Read from the sound definition, and only on the debug route.
const ScriptNamedProperty<EntityRef> kSpeakRefOf{"m_eSpeakRef:entity"};
constexpr effectbase::Msg<void(int32_t)> kDebugPlay{"debug_play(integer)"};

struct Functions : M::Functions<Functions> {
  // Each missing link, be it root, definition or controller, ends the call quietly. Position,
  // orientation, node and weight play no part in a spoken line.
  void Fire(EntityRef eCharRoot, Vector, Quat, EntityRef, float) {
    if (!eCharRoot.Get()) return;
    const EntityRef def = PropertyOf(eCharRoot, kCharacterDefOf).Get();
    if (!def.Get()) return;
    const int32_t speaker = PropertyOf(def, kCharacterTypeOf).Get();
    const EntityRef speech = SpeakLibSpeakCtrl();
    // Receives the controller's answer, which is not passed on: the handlers continue in the same
    // way whether or not the line was accepted.
    bool admitted = false;
    if (speech.Get()) HANDLER_ASK(admitted, speech, characterrootlogic::kAddSpeakEvent, Property(kSpeakId).Get(), speaker, eCharRoot);
  }
};
constexpr ScriptFunctionRef<&Functions::Fire> kFire{
    "Fire(eCharRoot:entity,vPos:vector,qOrient:quaternion,eNode:entity,nWeigth:number)"};

}  // namespace

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Fire reports nothing back, so the parent handler runs even when no character was given.
  // EffectSound differs here: it stops early when its definition is missing.
  void OnFireEffect(EntityRef eCharRoot, Vector vPos, Quat qOrient, EntityRef eNode, float nWeigth) {
    HANDLER_CALL(kFire, eCharRoot, vPos, qOrient, eNode, nWeigth);
    HANDLER_SEND_PARENT(kFireEffect, eCharRoot, vPos, qOrient, eNode, nWeigth);
  }
  // Adds no entry of its own to effectInstance, as there is no handle to record; the instance is
  // only passed along to the parent.
  void OnStartEffect(EntityRef eCharRoot, Vector vPos, Quat qOrient, EntityRef eNode, float nWeigth,
                     EffectInstance effectInstance) {
    HANDLER_CALL(kFire, eCharRoot, vPos, qOrient, eNode, nWeigth);
    HANDLER_SEND_PARENT(kStartEffect, eCharRoot, vPos, qOrient, eNode, nWeigth, effectInstance);
  }
  // Overrides the inherited stop with an empty handler, because a start leaves no id behind that
  // could be stopped.
  void OnStopEffect(int32_t) {}
  // Expects a character definition rather than a character root, so it skips the first step that
  // Fire takes. An empty link anywhere on the way ends it without a sound.
  void OnDebugFireThis(EntityRef eCharDef) {
    if (!eCharDef.Get()) return;
    const EntityRef soundDef = PropertyOf(eCharDef, kCharacterSoundDefOf).Get();
    if (!soundDef.Get()) return;
    const EntityRef updater = PropertyOf(soundDef, kSpeakRefOf).Get();
    if (updater.Get()) HANDLER_SEND(updater, kDebugPlay, Property(kSpeakId).Get());
  }
};

}  // namespace effectspeak

Script* RegisterEffectSpeakScript(int moduleIndex) {
  using namespace effectspeak;
  return RegisterScriptModule<EffectSpeak>(
      ScriptModuleHeader("EffectSpeak", moduleIndex).Base("Node").Parent("EffectBase"),
      {
          Override(RootBlock<Root>()),
          Override(On<&Root::OnFireEffect>(kFireEffect)),
          Override(On<&Root::OnStartEffect>(kStartEffect)),
          Override(On<&Root::OnStopEffect>(kStopEffect)),
          Override(On<&Root::OnDebugFireThis>(kDebugFireThis)),
          Function(kFire, kAccessPrivate),
      });
}
