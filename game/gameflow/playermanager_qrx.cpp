// PlayerManager: hands the heroes to the player controllers when the scene
// is activated (by game mode, co-op both or none), resets every controller
// when it deactivates, keeps the requester switches of the subtitles and
// HUDs (the state changes only between empty and not empty), forwards input
// locks, answers lookups and tracks the player's inactivity for the
// platform's presence text.
#include "game/gameflow/playermanager_qrx.h"

#include <string>

#include "game/audio/soundlib_qrx.h"
#include "game/characters/characterlib_qrx.h"
#include "game/common/stublibraries.h"
#include "game/gameflow/inputctrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/gameflow/playerctrl_qrx.h"
#include "game/gameflow/playerlib_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"

namespace playermanager {

// The position in this list is the hero's playable index. Entries can be null, which is why
// lookups go through CtrlAt.
const PlayerManager::Property<ScriptList<EntityRef>> kPlayerCtrlList{"m_ePlayerCtrlList:list(entity)", nullptr, nullptr, 3};
// Decides only the co-op player numbers: true gives Korvane player 0 and Brannock player 1, false
// the reverse. It is set to false when the manager initializes.
const PlayerManager::Property<bool> kKorvaneIsPlayer1{"m_tkorvaneisplayer1:truth", nullptr, nullptr, 3};
const PlayerManager::Property<ScriptList<EntityRef>> kVisibilityConditionList{
    "_evisibilityconditionlist:list(entity)", nullptr, nullptr, 1};
// Kept for the layout; nothing reads or writes it.
const PlayerManager::Property<EntityRef> kUnused{"_eunused:entity", nullptr, nullptr, 1};
// Remembers whether the boss HUD should be visible while all HUDs are switched off, so that the
// right state comes back afterwards.
const PlayerManager::Property<bool> kUnderBossHudWanted{"_tunderbosshud:truth", "false", nullptr, 1};
// Looked up by node name during initialization and null in a scene without such a node; SetEnabled
// then does nothing.
const PlayerManager::Property<EntityRef> kUnderBossHud{"_eunderbosshud:entity", nullptr, nullptr, 1};
// Holds one entry per disable call, duplicates included. HUDs stay off until the list is empty, so
// each requester has to enable as often as it disabled.
const PlayerManager::Property<ScriptList<EntityRef>> kHudDisableList{"_ehuddisablelist:list(entity)", nullptr, nullptr, 1};
const PlayerManager::Property<ScriptList<EntityRef>> kSubDisableList{"_esubdisablelist:list(entity)", nullptr, nullptr, 1};
// A hero's own list, kept apart from the list for all HUDs. Here one enable removes all entries of
// its requester.
const PlayerManager::Property<ScriptList<EntityRef>> kHudKorvaneDisableList{
    "_ehudkorvanedisablelist:list(entity)", nullptr, nullptr, 1};
const PlayerManager::Property<ScriptList<EntityRef>> kHudBrannockDisableList{
    "_ehudbrannockdisablelist:list(entity)", nullptr, nullptr, 1};
const PlayerManager::Property<bool> kDebugControl{
    "_bdebugcontrol:truth", nullptr,
    "control=button|category=Debug|name=Take control|msg=command_character_take_control|caption= ", 1};

constexpr ScriptMessage<void(int32_t, EntityRef)> kRegisterGameEventListener{
    "command_register_gameevent_listener(iGameEvent:integer,eListener:entity)"};
constexpr ScriptMessage<void(int32_t)> kSetNumberOfListeners{"setNumberOfListeners(integer)"};

// A controller's character, read by name (the controller is addressed by
// whatever script stands at its index).
const ScriptNamedProperty<EntityRef> kCtrlCharacterRoot{"m_eCharacterRoot:entity"};

// What a handler with a result answers for an index that names no
// registered controller.
const int32_t kNoPlayer = -1;

struct Functions : PlayerManager::Functions<Functions> {
  // Element iId of characterlib's playable-character list, null beyond its end.
  void GetPlayableCharacter(ScriptReply<EntityRef> out, int32_t iId) {
    out = EntityRef();
    // Starts as null, so a lookup that yields nothing passes null on.
    EntityRef character;
    HANDLER_CALL_FOR(character, characterlib::kGetPlayableCharacter, iId);
    out = character;
  }
};
constexpr ScriptFunctionRef<&Functions::GetPlayableCharacter> kGetPlayableCharacterFn{
    "GetPlayableCharacter(iId:integer):entity"};

// The controller at a playable-character index, null when none is registered there.
template <typename C>
EntityRef CtrlAt(C& c, int32_t index) {
  // Negative indices and those past the end give null instead of reading outside the list: with
  // two entries, 2 and -1 are both answered with null.
  const auto list = c.Property(kPlayerCtrlList);
  return index >= 0 && index < list.Size() ? list[index].Get() : EntityRef();
}
// The null test has to come first, as the second half reads a property of the controller. HUD
// messages are sent behind this test, so a controller without a hero gets none.
template <typename C>
bool HasCharacter(C& c, const EntityRef& ctrl) {
  return ctrl.Get() && c.PropertyOf(ctrl, kCtrlCharacterRoot).Get().Get();
}
template <typename C>
void SetEnabled(C& c, const EntityRef& node, bool enabled) {
  if (node.Get()) c.PropertyOf(node, kEnabledProperty) = enabled;
}
// Takes the node from PlayerLib's third property each time it is needed, so nothing cached here
// can go stale. It is null without a library entity.
EntityRef SubtitleNode() {
  Entity* library = PlayerLib::GetLibraryEntity();
  return library ? PropertyRef<EntityRef>(library, playerlib::kSpareEntity.GetModule(), playerlib::kSpareEntity.GetIndex()).Get()
                 : EntityRef();
}

struct Root : PlayerManager::Block<Root> {
  SCRIPT_LOCAL(EntityRef, eplayerctrl);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(int32_t, igamemode);
  SCRIPT_LOCAL(EntityRef, ekorvane);
  SCRIPT_LOCAL(EntityRef, ebrannock);
  SCRIPT_LOCAL(EntityRef, ekorvanecoop);
  SCRIPT_LOCAL(EntityRef, ebrannockcoop);
  SCRIPT_LOCAL(int32_t, ikorvanecontrolledby);
  SCRIPT_LOCAL(int32_t, ibrannockcontrolledby);
  SCRIPT_LOCAL(int32_t, iindex);
  // The C++ members need distinct names, while the script name stays the same for each handler's
  // own index.
  SCRIPT_LOCAL_NAMED(int32_t, iindex2, "iindex");
  SCRIPT_LOCAL_NAMED(int32_t, iindex3, "iindex");
  SCRIPT_LOCAL_NAMED(int32_t, iindex4, "iindex");
  SCRIPT_LOCAL(EntityRef, echaracter);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }

  // --- Life cycle.
  void OnInitializeLocal();
  void OnInitializeExternal();
  // The editor shortcut of the take-control button.
  void OnStopModeBegin() {
    bool bound = false;
    HANDLER_CALL_FOR(bound, kCreateHotkeyBindingBuiltin, "TakeCharControl", "P", false, false);
  }

  // --- Locks and reset.
  void OnLockAllPlayers(EntityRef eKey) {
    // Goes to every position in the list, active or not, since controllers take locks in every
    // state. A controller activated later therefore already knows the key.
    for (i = 0; i < Property(kPlayerCtrlList).Size(); ++i) HANDLER_SEND(CtrlAt(*this, i), playerctrl::kLockPlayer, eKey);
  }
  void OnUnlockAllPlayers(EntityRef eKey) {
    for (i = 0; i < Property(kPlayerCtrlList).Size(); ++i) HANDLER_SEND(CtrlAt(*this, i), playerctrl::kUnlockPlayer, eKey);
  }
  // The index names the hero, not the player. An unknown index is logged and the lock is dropped.
  void OnLockPlayable(int32_t iPlayableId, EntityRef eKey) {
    if (!Registered(iPlayableId)) return;
    HANDLER_SEND(CtrlAt(*this, iPlayableId), playerctrl::kLockPlayer, eKey);
  }
  void OnUnlockPlayable(int32_t iPlayableId, EntityRef eKey) {
    if (!Registered(iPlayableId)) return;
    HANDLER_SEND(CtrlAt(*this, iPlayableId), playerctrl::kUnlockPlayer, eKey);
  }
  // Sent to the whole list, though only active controllers handle it. The flag tells a scene that
  // is ending (true) from a reset within a running scene (false), as the debug takeover does.
  void OnReset(bool tIsSceneDeactivating) {
    for (i = 0; i < Property(kPlayerCtrlList).Size(); ++i)
      HANDLER_SEND(CtrlAt(*this, i), playerctrl::kDeactivatePlayerCtrl, tIsSceneDeactivating);
  }
  void OnGameEvent(int32_t iEventId, EntityRef, int32_t, float, EntityRef);

  // --- Lookups.
  void OnGetPlayableCharacter(ScriptReply<EntityRef> out, int32_t iPlayableId) {
    out = EntityRef();
    if (!Registered(iPlayableId)) return;
    out = PropertyOf(CtrlAt(*this, iPlayableId), kCtrlCharacterRoot).Get();
  }
  // Goes from player number to controller to camera by asking this same entity, so the search
  // stays in one handler. A player without a controller gives null.
  void OnGetCameraByPlayerId(ScriptReply<EntityRef> out, int32_t iPlayer) {
    out = EntityRef();
    // Cleared first, so that a controller found by an earlier call cannot pass the test below.
    eplayerctrl = EntityRef();
    HANDLER_ASK(eplayerctrl, Self(), kGetPlayerCtrlByPlayerId, iPlayer);
    if (!eplayerctrl.Get().Get()) return;
    EntityRef camera;
    HANDLER_ASK(camera, eplayerctrl.Get(), playerctrl::kGetCamera);
    out = camera;
  }
  // Asks the controllers one after another and stops at the first match. List positions are
  // heroes, so the player number cannot serve as an index here.
  void OnGetPlayerCtrlByPlayerId(ScriptReply<EntityRef> out, int32_t iPlayer) {
    out = EntityRef();
    for (i = 0; i < Property(kPlayerCtrlList).Size(); ++i) {
      const EntityRef ctrl = CtrlAt(*this, i);
      if (!ctrl.Get()) continue;
      // Set anew for each controller, so one that gives no answer is not compared with its
      // predecessor's number.
      int32_t id = kNoPlayer;
      HANDLER_ASK(id, ctrl, playerctrl::kGetPlayerId);
      if (id == iPlayer) {
        out = ctrl;
        return;
      }
    }
  }
  // With the default co-op assignment, asking for Korvane gives 1 and asking for Brannock gives 0.
  // An index without a controller gives -1.
  void OnGetPlayerIdByPlayableId(ScriptReply<int32_t> out, int32_t iPlayableId) {
    out = kNoPlayer;
    if (!Registered(iPlayableId)) return;
    int32_t id = kNoPlayer;
    HANDLER_ASK(id, CtrlAt(*this, iPlayableId), playerctrl::kGetPlayerId);
    out = id;
  }

  // --- Requester switches.
  void OnResetHUDs() {
    // Only forgets the requests and switches nothing back on. A late enable from an old requester
    // then finds an empty list and does nothing.
    Property(kHudDisableList).Clear();
    Property(kSubDisableList).Clear();
    Property(kHudKorvaneDisableList).Clear();
    Property(kHudBrannockDisableList).Clear();
  }
  void OnDisableSubs(EntityRef eRequester) {
    // Tested before the requester is added, so only the first one switches the node off.
    if (Property(kSubDisableList).Size() == 0) SetEnabled(*this, SubtitleNode(), false);
    Property(kSubDisableList).PushBack(eRequester);
  }
  void OnEnableSubs(EntityRef eRequester) {
    if (Property(kSubDisableList).Size() == 0) return;
    // One entry goes per call. If A, B and A have disabled, an enable from A leaves two entries
    // and the subtitles stay off; they return after B and the second A.
    iindex = Property(kSubDisableList).Find(eRequester);
    if (iindex >= 0) Property(kSubDisableList).Erase(iindex);
    // For a requester that was not listed the list is unchanged and not empty, so nothing is
    // switched.
    if (Property(kSubDisableList).Size() == 0) SetEnabled(*this, SubtitleNode(), true);
  }
  void OnDisableHUDs(EntityRef eRequester) {
    if (Property(kHudDisableList).Size() == 0) {
      // The playable indices 0 and 1 are the two heroes. One without a controller or a hero is
      // passed over.
      for (i = 0; i < 2; ++i) {
        if (HasCharacter(*this, CtrlAt(*this, i))) HANDLER_SEND(CtrlAt(*this, i), playerctrl::kDisableHUD);
      }
      SetEnabled(*this, Property(kUnderBossHud).Get(), false);
    }
    Property(kHudDisableList).PushBack(eRequester);
  }
  void OnEnableHUDs(EntityRef eRequester) {
    // An enable without an earlier disable ends here, so it cannot show a HUD that was never
    // switched off by this list.
    if (Property(kHudDisableList).Size() == 0) return;
    iindex2 = Property(kHudDisableList).Find(eRequester);
    if (iindex2 >= 0) Property(kHudDisableList).Erase(iindex2);
    if (Property(kHudDisableList).Size() != 0) return;
    // The hero's own list has to be empty as well. If X disabled Korvane's HUD and Y disabled all,
    // the enable from Y brings back only Brannock's.
    if (HasCharacter(*this, CtrlAt(*this, kPlayableKorvane)) && Property(kHudKorvaneDisableList).Size() == 0)
      HANDLER_SEND(CtrlAt(*this, kPlayableKorvane), playerctrl::kEnableHUD);
    if (HasCharacter(*this, CtrlAt(*this, kPlayableBrannock)) && Property(kHudBrannockDisableList).Size() == 0)
      HANDLER_SEND(CtrlAt(*this, kPlayableBrannock), playerctrl::kEnableHUD);
    // Goes back to what was last asked for, not simply to visible, since the boss HUD may have
    // been turned off in the meantime.
    SetEnabled(*this, Property(kUnderBossHud).Get(), Property(kUnderBossHudWanted).Get());
  }
  void OnDisableHUDKorvane(EntityRef eRequester) { DisableHeroHUD(kHudKorvaneDisableList, kPlayableKorvane, eRequester); }
  void OnEnableHUDKorvane(EntityRef eRequester) {
    EnableHeroHUD(kHudKorvaneDisableList, kPlayableKorvane, eRequester, iindex3);
  }
  void OnDisableHUDBrannock(EntityRef eRequester) {
    DisableHeroHUD(kHudBrannockDisableList, kPlayableBrannock, eRequester);
  }
  void OnEnableHUDBrannock(EntityRef eRequester) {
    EnableHeroHUD(kHudBrannockDisableList, kPlayableBrannock, eRequester, iindex4);
  }
  void OnEnableUnderbossHUD() {
    // Noted even while all HUDs are off; OnEnableHUDs then shows the boss HUD when the last
    // requester leaves.
    Property(kUnderBossHudWanted) = true;
    if (Property(kHudDisableList).Size() == 0) SetEnabled(*this, Property(kUnderBossHud).Get(), true);
  }
  void OnDisableUnderbossHUD() {
    Property(kUnderBossHudWanted) = false;
    SetEnabled(*this, Property(kUnderBossHud).Get(), false);
  }
  void OnDebugLocalizationToolHUDReset() {
    // Each pass enables in the name of the first entry, which removes at least one, so the loop
    // ends. Using the normal enable message also brings the HUDs back, which clearing the list
    // would not do. It relies on each message being handled before the next test.
    while (Property(kHudDisableList).Size() > 0) {
      const EntityRef first = Property(kHudDisableList)[0];
      HANDLER_SEND(Self(), kEnableHUDs, first);
    }
  }
  void OnCharacterTakeControl();

private:
  // Only the controllers entered in the list are addressed; any other index
  // is refused with a log line.
  bool Registered(int32_t iPlayableId) {
    // Guards the handlers that take a hero index from outside, so they can address the controller
    // without a further null test.
    if (CtrlAt(*this, iPlayableId).Get()) return true;
    Call(kPrintBuiltin, ScriptText(("PlayerManager: no player controller at playable index " +
                                    std::to_string(iPlayableId) + "\n").c_str()));
    return false;
  }
  void DisableHeroHUD(const PlayerManager::Property<ScriptList<EntityRef>>& list, int32_t hero, EntityRef eRequester) {
    // The message goes out for the first requester only, but the requester is noted even if the
    // hero has no controller yet.
    if (Property(list).Size() == 0 && HasCharacter(*this, CtrlAt(*this, hero)))
      HANDLER_SEND(CtrlAt(*this, hero), playerctrl::kDisableHUD);
    Property(list).PushBack(eRequester);
  }
  // Removes every entry of the requester (unlike the all-HUD switch).
  template <typename Index>
  void EnableHeroHUD(const PlayerManager::Property<ScriptList<EntityRef>>& list, int32_t hero, EntityRef eRequester,
                     Index& index) {
    if (Property(list).Size() == 0) return;
    // Searches again after every removal because the positions shift. With A, A and B listed, an
    // enable from A leaves B, and the HUD stays hidden.
    for (index = Property(list).Find(eRequester); index >= 0; index = Property(list).Find(eRequester))
      Property(list).Erase(index);
    if (Property(list).Size() == 0 && HasCharacter(*this, CtrlAt(*this, hero)))
      HANDLER_SEND(CtrlAt(*this, hero), playerctrl::kEnableHUD);
  }
  void ActivateSingle(int32_t hero, EntityRef& character);
};

void Root::OnInitializeLocal() {
  Entity* library = PlayerLib::GetLibraryEntity();
  // From here on PlayerManagerEntity returns this manager, so scripts that rely on it have to ask
  // after this point.
  if (library) PropertyOf(library, playerlib::kPlayerManager) = EntityRef(Self());
  const EntityRef events = GameEventLibGameEventCtrl();
  // One registration per event id. OnGameEvent acts on just these two, so a further event needs
  // both a registration here and a branch there.
  HANDLER_SEND(events, kRegisterGameEventListener, kGameEventSceneActivated, EntityRef(Self()));
  HANDLER_SEND(events, kRegisterGameEventListener, kGameEventSceneDeactivating, EntityRef(Self()));
  Property(kKorvaneIsPlayer1) = false;
  EntityRef boss;
  HANDLER_ASK(boss, BuiltinValueOf(kSceneValue), kFindNodeMessage, "UnderBossHUD");
  Property(kUnderBossHud) = boss;
}

// Starts one hero for the first player, outside co-op. The hero found is handed back through the
// reference so that the caller can keep it; if there is none, the controller stays idle.
void Root::ActivateSingle(int32_t hero, EntityRef& character) {
  const EntityRef sound = soundlib::SoundCtrlEntity();
  bool isSoundSystem = false;
  // The listener count is sent only to a node of this type, as the sound entity can be null or of
  // another kind.
  if (sound.Get()) HANDLER_ASK(isSoundSystem, sound, kIsOfTypeMessage, "SoundSystemNode");
  if (isSoundSystem) HANDLER_SEND(sound, kSetNumberOfListeners, 1);
  HANDLER_CALL_FOR(character, kGetPlayableCharacterFn, hero);
  if (character.Get()) HANDLER_SEND(CtrlAt(*this, hero), playerctrl::kActivatePlayerCtrl, 0, false, character);
}

void Root::OnGameEvent(int32_t iEventId, EntityRef, int32_t, float, EntityRef) {
  if (iEventId == kGameEventSceneDeactivating) {
    // Goes through the manager's own message, so a scene end and a direct reset take the same
    // path.
    HANDLER_SEND(Self(), kReset, true);
    return;
  }
  if (iEventId != kGameEventSceneActivated) return;
  HANDLER_CALL_FOR(igamemode, projectlib::kGetGameMode);
  // Requests left from before would keep HUDs off for the new session, so the lists are emptied
  // before any controller is activated.
  HANDLER_SEND(Self(), kResetHUDs);
  if (igamemode == kGameModeKorvane) {
    EntityRef character;
    HANDLER_DO(ActivateSingle(kPlayableKorvane, character));
    ekorvane = character;
  } else if (igamemode == kGameModeBrannock) {
    EntityRef character;
    HANDLER_DO(ActivateSingle(kPlayableBrannock, character));
    ebrannock = character;
  } else if (igamemode == kGameModeCoop) {
    const EntityRef sound = soundlib::SoundCtrlEntity();
    bool isSoundSystem = false;
    if (sound.Get()) HANDLER_ASK(isSoundSystem, sound, kIsOfTypeMessage, "SoundSystemNode");
    if (isSoundSystem) HANDLER_SEND(sound, kSetNumberOfListeners, 2);
    HANDLER_CALL_FOR(ekorvanecoop, kGetPlayableCharacterFn, kPlayableKorvane);
    HANDLER_CALL_FOR(ebrannockcoop, kGetPlayableCharacterFn, kPlayableBrannock);
    // Both heroes are needed before either controller starts, so a missing one leaves both idle
    // instead of starting half a co-op game.
    if (!ekorvanecoop.Get().Get() || !ebrannockcoop.Get().Get()) return;
    // The two numbers are always opposite: with the flag false, Korvane gets 1 and Brannock 0, so
    // no player drives both heroes.
    ikorvanecontrolledby = Property(kKorvaneIsPlayer1) ? 0 : 1;
    ibrannockcontrolledby = Property(kKorvaneIsPlayer1) ? 1 : 0;
    HANDLER_SEND(CtrlAt(*this, kPlayableKorvane), playerctrl::kActivatePlayerCtrl, ikorvanecontrolledby.Get(), true,
                 ekorvanecoop.Get());
    HANDLER_SEND(CtrlAt(*this, kPlayableBrannock), playerctrl::kActivatePlayerCtrl, ibrannockcontrolledby.Get(), true,
                 ebrannockcoop.Get());
  }
}

// Debug: the editor's selected node, up to its character root, goes to the
// first player.
void Root::OnCharacterTakeControl() {
  // Stays 0 if the editor gives no answer, and the command then ends without touching a
  // controller.
  int32_t count = 0;
  HANDLER_CALL_FOR(count, kEditorNumSelectedNodesBuiltin);
  if (count <= 0) return;
  EntityRef node;
  HANDLER_CALL_FOR(node, kEditorGetSelectedNodeBuiltin, 0);
  // Climbs from the selected node to its logical parents. Selecting a part of a character thus
  // finds its root; a node outside any character ends with null and nothing is changed.
  while (node.Get()) {
    bool isRoot = false;
    HANDLER_ASK(isRoot, node, kIsOfTypeMessage, "CharacterRoot");
    if (isRoot) break;
    node = PropertyOf(node, kLogicalParentProperty).Get();
  }
  echaracter = node;
  if (!echaracter.Get().Get()) return;
  // Has to come before the activation, which a controller handles only while deactivated. One
  // still driving a hero would not take the new one.
  HANDLER_SEND(Self(), kReset, false);
  // Always uses the controller at Korvane's index, whichever character was selected, as player 0
  // and without co-op.
  HANDLER_SEND(CtrlAt(*this, kPlayableKorvane), playerctrl::kActivatePlayerCtrl, 0, false, echaracter.Get());
}

// Every frame: the visibility conditions go to the enabled controllers, and
// the presence text follows the player's inactivity.
struct StateActive : PlayerManager::Block<StateActive> {
  SCRIPT_LOCAL(bool, twasinactive);
  SCRIPT_LOCAL(EntityRef, eviscond);
  SCRIPT_LOCAL(EntityRef, eplayerctrl);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(int32_t, j);
  SCRIPT_LOCAL(bool, tinactive);

  // Compares the level clock with the time of the last input. Without an input control that time
  // counts as 0, so the player becomes inactive once the level clock itself passes the limit.
  bool Inactive() {
    const EntityRef input = PropertyOf(InputLib::GetLibraryEntity(), inputlib::kInputCtrl);
    const float lastInput = input.Get() ? PropertyOf(input, inputctrl::kLastInputTime).Get() : 0.0f;
    return WorldLibLevelClock() - lastInput > kInactivitySeconds;
  }
  int Body() {
    SCRIPT_BEGIN;
    // Starting as active means that the first presence change is reported only once the player has
    // gone inactive.
    twasinactive = false;
    while (true) {
      // Passes every condition to every enabled controller: three conditions and two controllers
      // make six messages a frame. The list size is read again on each pass, so conditions can be
      // added or removed while the loop runs.
      for (i = 0; i < Property(kVisibilityConditionList).Size(); ++i) {
        eviscond = Property(kVisibilityConditionList)[i].Get();
        for (j = 0; j < Property(kPlayerCtrlList).Size(); ++j) {
          eplayerctrl = CtrlAt(*this, j);
          // The null test guards the property read after it. A disabled controller is skipped for
          // this frame only and served again once enabled.
          if (!eplayerctrl.Get().Get() || !PropertyOf(eplayerctrl.Get(), kEnabledProperty).Get()) continue;
          SCRIPT_SEND(eplayerctrl.Get(), playerctrl::kTestVisibilityCondition, eviscond.Get());
        }
      }
      tinactive = Inactive();
      // The presence calls are made on a change only, not every frame. Going inactive sets the
      // idle text, and the first input after that restores the normal data.
      if (tinactive != twasinactive) {
        if (tinactive) {
          SCRIPT_CALL(projectlib::kSetRichPresenceInactive);
        } else {
          SCRIPT_CALL(projectlib::kSetRichPresenceData);
        }
      }
      // Stored after the comparison; done earlier, the two values would always be equal and no
      // change would be seen.
      twasinactive = tinactive.Get();
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};

// The frame loop starts here, while Root goes on answering the messages.
void Root::OnInitializeExternal() { HANDLER_ENTER_STATE(StateActive); }

// Declares the script-side local of the lookup function, whose C++ body keeps the value in an
// ordinary variable instead.
const ScriptLocalDecl kGetPlayableCharacterLocals[] = {{"echaracter", "entity"}};

}  // namespace playermanager

Script* RegisterPlayerManagerScript(int moduleIndex) {
  using namespace playermanager;
  // A handler of Root gets a message only if it is bound here, so a new one needs its entry too.
  // The lookup function is private to this module, and other scripts reach it through the message
  // instead.
  return RegisterScriptModule<PlayerManager>(
      ScriptModuleHeader("PlayerManager", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),
          On<&Root::OnStopModeBegin>(kStopModeBeginMessage),
          On<&Root::OnLockAllPlayers>(kLockAllPlayers),
          On<&Root::OnUnlockAllPlayers>(kUnlockAllPlayers),
          On<&Root::OnLockPlayable>(kLockPlayable),
          On<&Root::OnUnlockPlayable>(kUnlockPlayable),
          On<&Root::OnReset>(kReset),
          On<&Root::OnGameEvent>(kGameEvent),
          On<&Root::OnGetPlayableCharacter>(kGetPlayableCharacter),
          On<&Root::OnGetCameraByPlayerId>(kGetCameraByPlayerId),
          On<&Root::OnGetPlayerCtrlByPlayerId>(kGetPlayerCtrlByPlayerId),
          On<&Root::OnGetPlayerIdByPlayableId>(kGetPlayerIdByPlayableId),
          On<&Root::OnResetHUDs>(kResetHUDs),
          On<&Root::OnEnableSubs>(kEnableSubs),
          On<&Root::OnDisableSubs>(kDisableSubs),
          On<&Root::OnEnableHUDs>(kEnableHUDs),
          On<&Root::OnDisableHUDs>(kDisableHUDs),
          On<&Root::OnEnableHUDKorvane>(kEnableHUDKorvane),
          On<&Root::OnDisableHUDKorvane>(kDisableHUDKorvane),
          On<&Root::OnEnableHUDBrannock>(kEnableHUDBrannock),
          On<&Root::OnDisableHUDBrannock>(kDisableHUDBrannock),
          On<&Root::OnEnableUnderbossHUD>(kEnableUnderbossHUD),
          On<&Root::OnDisableUnderbossHUD>(kDisableUnderbossHUD),
          On<&Root::OnDebugLocalizationToolHUDReset>(kDebugLocalizationToolHUDReset),
          On<&Root::OnCharacterTakeControl>(kCharacterTakeControl),
          Function(kGetPlayableCharacterFn, kGetPlayableCharacterLocals, kAccessPrivate),
          StateBlock<StateActive>("StateActive"),
      });
}
