// MasterMusicCtrl (module 321): enters itself in SoundLib's second entry and
// keeps a list of the set-ups that register with it, answering its music
// stream player. Nothing of the game sends it messages; the music player
// takes its group from the sound controller.
#include "game/audio/music_qrx.h"
#include "game/audio/soundlib_qrx.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"

namespace mastermusicctrl {

using M = MasterMusicCtrl;

// Read in two places: without it the controller does not listen for scene events, and a set-up
// that registers gets a null reference back.
const M::Property<EntityRef> kMusicSoundStreamPlayer{"m_eMusicSoundStreamPlayer:entity", nullptr,
                                                     "control=entityref|caption=Music SoundStreamPlayer", 3};  // 0
const M::Property<EntityRef> kMusicSoundGroup{"m_eMusicSoundGroup:entity", nullptr,
                                              "control=entityref|caption=Music stream sound group", 3};  // 1
// Grows by one entry for each registration message; OnRegisterMusicSetup is its one writer here
// and does not look for duplicates.
const M::Property<ScriptList<EntityRef>> kMusicSetupList{"_eMusicSetupList:list(entity)", nullptr, nullptr, 0};  // 2

constexpr ScriptMessage<EntityRef(EntityRef)> kRegisterMusicSetup{"command_register_music_setup(entity):entity"};
constexpr ScriptMessage<void()> kSetName{"command_set_name"};

const int32_t kGameEventSceneDeactivating = 2;

struct Root : M::Block<Root> {
  // The root has no work of its own: it waits in a loop for ever, and everything the module does
  // happens in the message handlers below.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Writes a reference to this entity into SoundLib's kMasterMusicCtrl, replacing what stood
  // there, so with two such controllers the later one wins. Without a library entity nothing is
  // entered.
  void OnInitializeLocal() {
    if (Entity* library = SoundLib::GetLibraryEntity())
      PropertyOf(EntityRef(library), soundlib::kMasterMusicCtrl) = EntityRef(Self());
  }
  void OnInitializeExternal() {
    // Without a stream player neither listener registration below is made; the same holds when
    // there is no game event controller.
    if (!Property(kMusicSoundStreamPlayer).Get().Get()) return;
    const EntityRef events = GameEventLibGameEventCtrl();
    if (!events.Get()) return;
    HANDLER_SEND(events, gameeventctrl::kRegisterGameEventListener, gameeventctrl::kGameEventSceneActivated, EntityRef(Self()));
    HANDLER_SEND(events, gameeventctrl::kRegisterGameEventListener, kGameEventSceneDeactivating, EntityRef(Self()));
  }
  // Receives both events registered above and does nothing with them.
  void OnGameEvent(int32_t, EntityRef, int32_t, float, EntityRef) {}
  // Appends the set-up first, then replies with the stream player, which may be null. The set-up
  // is not checked: registering the same one twice leaves two entries, and a null one is listed
  // too.
  void OnRegisterMusicSetup(ScriptReply<EntityRef> out, EntityRef setup) {
    Property(kMusicSetupList).PushBack(setup);
    out = Property(kMusicSoundStreamPlayer).Get();
  }
  // This and OnStopModeUpdate both go through kSetName, so the node's name is written in one
  // place, OnSetName.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) { HANDLER_SEND(Self(), kSetName); }
  void OnStopModeUpdate() { HANDLER_SEND(Self(), kSetName); }
  void OnSetName() { PropertyOf(EntityRef(Self()), kNameProperty) = ScriptText("MasterMusicCtrl"); }
};

}  // namespace mastermusicctrl

Script* RegisterMasterMusicCtrlScript(int moduleIndex) {
  using namespace mastermusicctrl;
  // Each On entry ties a message to its handler, so a new handler on Root needs an entry here as
  // well.
  return RegisterScriptModule<MasterMusicCtrl>(ScriptModuleHeader("MasterMusicCtrl", moduleIndex).Base("Node"),
                                               {
                                                   RootBlock<Root>(),
                                                   On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
                                                   On<&Root::OnInitializeExternal>(kInitializeExternalMessage),
                                                   On<&Root::OnGameEvent>(gameeventctrl::kGameEvent),
                                                   On<&Root::OnRegisterMusicSetup>(kRegisterMusicSetup),
                                                   On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),
                                                   On<&Root::OnStopModeUpdate>(kStopModeUpdateMessage),
                                                   On<&Root::OnSetName>(kSetName),
                                               });
}
