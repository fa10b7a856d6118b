// EffectSound: its own work is one play of its sound definition (PLACEMENT
// of the particle effect: on the fire's node, or at its position); the
// EffectBase protocol passes the fire or start on to its children.
#include "game/audio/effectsound_qrx.h"

#include <vector>

#include "game/audio/sounddef_qrx.h"
#include "game/audio/soundlib_qrx.h"

namespace effectsound {

using M = EffectSound;
using effectbase::kDebugFireThis;
using effectbase::kFireEffect;
using effectbase::kStartEffect;
using effectbase::kStopEffect;

// Chooses which message the sound definition gets. With a value other than 0 or 1, Fire plays
// nothing and returns 0.
const M::Property<int32_t> kPlacement{"_iPlacement:integer", nullptr, "control=autodropdown|items=PLACEMENT|caption=Placement", 0};
const M::Property<EntityRef> kSounddef{"_eSounddef:entity", nullptr, "control=entityref|caption=Sound def", 0};

namespace {

// These two constants must agree with the PLACEMENT enumeration that fills the dropdown, as the
// stored integer is compared with them directly.
const int32_t kPlacementEntity = 0;
const int32_t kPlacementPosAndOrient = 1;
constexpr effectbase::Msg<void()> kButtonTestPlayPos{"button_TestPlayPos"};

struct Functions : M::Functions<Functions> {
  // Plays the definition once and returns the handle it answers with. The caller must have checked
  // that a definition is set, as both effect handlers do through HasDefinition. Character root,
  // orientation and weight have no influence on the sound.
  void Fire(ScriptReply<int32_t> out, EntityRef, Vector vPos, Quat, EntityRef eNode, float) {
    out = 0;
    const EntityRef def = Property(kSounddef).Get();
    int32_t handle = 0;
    if (Property(kPlacement).Get() == kPlacementPosAndOrient) {
      HANDLER_ASK(handle, def, sounddef::kPlayPos, vPos);
    } else if (Property(kPlacement).Get() == kPlacementEntity) {
      HANDLER_ASK(handle, def, sounddef::kPlayPivot, eNode);
    }
    out = handle;
  }
};
constexpr ScriptFunctionRef<&Functions::Fire> kFire{
    "Fire(eCharRoot:entity,vPos:vector,qOrient:quaternion,eNode:entity,nWeigth:number):integer"};

// The last handle each sound effect played through
// "command_play_sound_effect". The root's locals go with its task, which
// the runtime releases once only the root is left, so the handle is kept
// here, one entry per live effect (entries of deleted effects are reused).
class LastPlayed {
public:
  // Linear search by entity; 0 means that this effect has no handle stored yet.
  int32_t Of(Entity* effect) const {
    for (const Entry& e : m_entries) {
      if (e.effect.Get() == effect) return e.handle;
    }
    return 0;
  }
  // Updates the effect's entry, or else fills a free one, or else appends.
  void Set(Entity* effect, int32_t handle) {
    Entry* free = nullptr;
    for (Entry& e : m_entries) {
      if (e.effect.Get() == effect) {
        e.handle = handle;
        return;
      }
      // Remembers the first free entry but keeps searching, since the effect's own entry may come
      // later. With a dead entry first and effect A second, Set(A, 7) must update the second;
      // stopping at the first would leave A with two entries.
      if (!free && !e.effect.Get()) free = &e;
    }
    if (!free) {
      m_entries.push_back(Entry());
      // Taken only after push_back, because growing the vector may move its elements.
      free = &m_entries.back();
    }
    free->effect = EntityRef(effect);
    free->handle = handle;
  }

private:
  // The reference reads as null once its effect is deleted, which is what marks the entry as
  // reusable.
  struct Entry {
    EntityRef effect;
    int32_t handle = 0;
  };
  std::vector<Entry> m_entries;
};

// One table shared by all EffectSound entities, built on first use.
LastPlayed& LastPlayedHandles() {
  static LastPlayed handles;
  return handles;
}

}  // namespace

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(int32_t, ilastplayed);
  SCRIPT_LOCAL(int32_t, ilaststarted);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  bool HasDefinition() { return Property(kSounddef).Get().Get() != nullptr; }
  // Plays its own sound first and then hands the fire to the EffectBase handler. The handle is
  // dropped, so a sound begun by a plain fire cannot be stopped through an effect instance.
  void OnFireEffect(EntityRef eCharRoot, Vector vPos, Quat qOrient, EntityRef eNode, float nWeigth) {
    if (!HasDefinition()) return;
    int32_t handle = 0;
    HANDLER_CALL_FOR(handle, kFire, eCharRoot, vPos, qOrient, eNode, nWeigth);
    HANDLER_SEND_PARENT(kFireEffect, eCharRoot, vPos, qOrient, eNode, nWeigth);
  }
  void OnStartEffect(EntityRef eCharRoot, Vector vPos, Quat qOrient, EntityRef eNode, float nWeigth,
                     EffectInstance effectInstance) {
    if (!HasDefinition()) return;
    int32_t handle = 0;
    HANDLER_CALL_FOR(handle, kFire, eCharRoot, vPos, qOrient, eNode, nWeigth);
    ilaststarted = handle;
    // The two lists are parallel: entry n of the id list belongs to entry n of the effect list.
    // Both pushes must stay together, even for handle 0, or later ids would be matched with the
    // wrong effect. They precede the parent call, so this effect's entry comes before those its
    // children add.
    effectInstance.eEffectList().Get().PushBack(EntityRef(Self()));
    effectInstance.iEffectInstanceIdList().Get().PushBack(handle);
    HANDLER_SEND_PARENT(kStartEffect, eCharRoot, vPos, qOrient, eNode, nWeigth, effectInstance);
  }
  // Serves both the EffectBase stop and command_stop_sound_effect. The id alone identifies the
  // sound, so no state of this effect is consulted.
  void OnStopEffect(int32_t iSoundId) {
    const EntityRef sounds = soundlib::SoundCtrlEntity();
    // Stays false when there is no sound controller, so the stop message goes only to an entity
    // that confirms it is a sound system node.
    bool isSystem = false;
    if (sounds.Get()) HANDLER_ASK(isSystem, sounds, kIsOfTypeMessage, ScriptText("SoundSystemNode"));
    if (isSystem) HANDLER_SEND(sounds, kSoundSystemStopMessage, iSoundId);
  }
  void OnPlaySoundEffect(ScriptReply<int32_t> out, Vector vPos, Quat, EntityRef ePivotNode) {
    const EntityRef def = Property(kSounddef).Get();
    if (!def.Get()) {
      // -1 reports a missing definition, as distinct from 0, which is the value for an effect that
      // has not played yet.
      out = -1;
      return;
    }
    const int32_t placement = Property(kPlacement).Get();
    // Starts from the previous handle, so a placement that is neither 0 nor 1 plays nothing and
    // returns the old one. If the last play gave 12, the reply is 12 again.
    int32_t handle = LastPlayedHandles().Of(Self());
    if (placement == kPlacementPosAndOrient) HANDLER_ASK(handle, def, sounddef::kPlayPos, vPos);
    if (placement == kPlacementEntity) HANDLER_ASK(handle, def, sounddef::kPlayPivot, ePivotNode);
    ilastplayed = handle;
    LastPlayedHandles().Set(Self(), handle);
    out = handle;
  }
  // Goes through the definition's own test-play message, so placement and the entity passed in do
  // not matter.
  void OnDebugFireThis(EntityRef) {
    if (HasDefinition()) HANDLER_SEND(Property(kSounddef).Get(), kButtonTestPlayPos);
  }
};

}  // namespace effectsound

Script* RegisterEffectSoundScript(int moduleIndex) {
  using namespace effectsound;
  // Override entries replace the EffectBase handlers of the same message; the entries without it
  // add messages of this module's own. OnStopEffect is registered in both ways.
  return RegisterScriptModule<EffectSound>(
      ScriptModuleHeader("EffectSound", moduleIndex).Base("Node").Parent("EffectBase"),
      {
          Override(RootBlock<Root>()),
          Override(On<&Root::OnFireEffect>(kFireEffect)),
          Override(On<&Root::OnStartEffect>(kStartEffect)),
          Override(On<&Root::OnStopEffect>(kStopEffect)),
          Override(On<&Root::OnDebugFireThis>(kDebugFireThis)),
          On<&Root::OnStopEffect>(kStopSoundEffect),
          On<&Root::OnPlaySoundEffect>(kPlaySoundEffect),
          Function(kFire, kAccessPrivate),
      });
}
