// GameStateCtrl: listeners, dirty flags, saves, loads and deletes through
// the PlatformCtrl, the settings setters and the level progress (abilities,
// tutorials, scenes and checkpoints).
#include "game/devtools/sessionloglib_qrx.h"
#include "game/gameflow/gamestatectrl_qrx.h"

#include "game/audio/soundctrl_qrx.h"
#include "game/audio/soundlib_qrx.h"
#include "game/characters/characterlib_qrx.h"
#include "game/common/enginemessages.h"
#include "game/common/platformnodemessages.h"
#include "game/common/stublibraries.h"
#include "game/gameflow/inputctrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/gameflow/platformctrl_qrx.h"
#include "game/gameflow/platformstartupctrl_qrx.h"
#include "game/gameflow/settingsstate_qrx.h"
#include "game/levels/levelprogressstate_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"
#include "game/menus/warningwindowctrl_qrx.h"

namespace gamestatectrl {

using namespace gamestatelib;
namespace ss = settingsstate;

const GameStateCtrl::Property<EntityRef> kPlatformCtrlRef{
    "_ePlatformCtrl:entity", nullptr, "control=entityref|caption=Platform Ctrl|category=PlatformCtrl", 1};
const GameStateCtrl::Property<EntityRef> kPlatformStartupCtrlRef{
    "_ePlatformStartupCtrl:entity", nullptr, "control=entityref|caption=PlatformStartup Ctrl|category=PlatformCtrl", 1};
const GameStateCtrl::Property<EntityRef> kLevelProgressStateRef{
    "_eLevelProgressState:entity", nullptr, "control=entityref|caption=Level progress state|category=Game states", 1};
const GameStateCtrl::Property<EntityRef> kSettingsStateRef{
    "_eSettingsState:entity", nullptr, "control=entityref|caption=Settings state|category=Game states", 1};
// One flag per save type, sized by OnInitializeLocal. Its size is also the valid range of save
// types: ValidSaveType tests against it, so saves and loads are refused while the list is empty.
const GameStateCtrl::Property<ScriptList<bool>> kIsDirtyList{"_tIsDirtyList:list(truth)", nullptr, nullptr, 1};
const GameStateCtrl::Property<ScriptList<EntityRef>> kEventListenerList{"_eEventListenerList:list(entity)", nullptr, nullptr, 1};
const GameStateCtrl::Property<ScriptList<EntityRef>> kCheckpointList{"_eCheckpointList:list(entity)", nullptr, nullptr, 1};
// Runs in step with _eCheckpointList: the id at an index belongs to the checkpoint node at the
// same index. Entries must be added to and erased from both lists together.
const GameStateCtrl::Property<ScriptList<int32_t>> kCheckpointIdList{"_iCheckpointIdList:list(integer)", nullptr, nullptr, 1};
const GameStateCtrl::Property<int32_t> kCurrentStreamblockId{"_iCurrentStreamblockId:integer", nullptr, nullptr, 1};
// Rises with the checkpoints reached; 0 means none. OnIsCheckpointValid and
// OnCurrentCheckpointLevel work from it, and CurrentCheckpoint uses it to look up the checkpoint's
// node.
const GameStateCtrl::Property<int32_t> kLastSessionCheckpointId{"_iLastSessionCheckpointId:integer", nullptr, nullptr, 1};
const GameStateCtrl::Property<float> kSaveLoadTimer{"_nSaveLoadTimer:number", nullptr, nullptr, 1};
// Ability number, not registry index, of the last ability whose stored state changed for playable
// 0, in either direction; -1 before the first change.
const GameStateCtrl::Property<int32_t> kLastUnlockedAbilityPlayable0{"_iLastUnlockedAbilityPlayable0:integer", "-1", nullptr, 3};
const GameStateCtrl::Property<int32_t> kLastUnlockedAbilityPlayable1{"_iLastUnlockedAbilityPlayable1:integer", "-1", nullptr, 3};
// Starts at 9999, the value AchievementCtrl uses for a run that does not qualify; that control
// sets it to 0 when scene 1 starts.
const GameStateCtrl::Property<float> kPlayClock{"_nPlayClock:number", "9999.000000", nullptr, 3};
const GameStateCtrl::Property<int32_t> kDebugAbilityPlayable{
    "_iDebugAbilityPlayable:integer", nullptr, "control=autodropdown|items=PLAYABLE_CHARACTERS|caption=Player", 3};
const GameStateCtrl::Property<int32_t> kDebugAbilityUnlock{
    "_idebugabilityunlock:integer", nullptr, "control=autodropdown|items=ABILITIES_BRN|caption=Ability", 3};
const GameStateCtrl::Property<bool> kDebugAbilityUnlockButton{
    "_bDebugAbilityUnlock:truth", nullptr,
    "control=button|category=Debug|name=Ability unlock|msg=button_ability_unlock|caption= ", 3};
const GameStateCtrl::Property<bool> kDebugAbilityResetButton{
    "_bDebugAbilityReset:truth", nullptr,
    "control=button|category=Debug|name=Ability reset|msg=button_ability_reset|caption= ", 3};

namespace {

// The two playable characters; the abilities registry has a list for each.
const int32_t kPlayables = 2;
// WARNINGS of a load that failed.
const int32_t kWarningCorruptSettingsFile = 5;
const int32_t kWarningCorruptProgressFile = 6;
// GAME_EVENTS the control listens to.
const int32_t kEventSceneActivated = 1;
const int32_t kEventSceneDeactivating = 2;
const int32_t kEventSceneDeactivated = 3;
// The checkpoint the underboss cheat restores; checkpoint id / 100 is the level.
const int32_t kUnderbossCheckpoint = 620;
// Integer division drops the checkpoint's own number: 620 / 100 = 6, so 601 and 620 lie in the
// same level.
const int32_t kCheckpointsPerLevel = 100;
// The largest save-type count the dirty flags are sized for.
const int32_t kMaxSaveTypes = 16;

// Modules not written yet, by their messages.
using warningwindow::kShowWarning;
constexpr ScriptMessage<void(int32_t, EntityRef)> kRegisterGameEventListener{
    "command_register_gameevent_listener(iGameEvent:integer,eListener:entity)"};
// LevelProgressState.
using levelprogressstate::kLastCheckpoint;
using levelprogressstate::kLevelCompleteList;
using levelprogressstate::kResetLevelProgress;
// Renamed because this control has a message of the same name. The two take different arguments:
// the progress state wants the registry index, while this control's own question takes the ability
// number.
const auto& kProgressIsAbilityUnlocked = levelprogressstate::kIsAbilityUnlocked;
const auto& kProgressUnlockAbility = levelprogressstate::kUnlockAbility;
const auto& kTutorialsSeen = levelprogressstate::kTutorialsSeenListList;
// SessionLogCtrl, MasterSceneCtrl, StreamBlock and checkpoints.
constexpr ScriptMessage<void(int32_t, int32_t)> kLogAbilityState{"command_log_ability_state(iPlayable:integer,iAbility:integer)"};
constexpr ScriptMessage<void(int32_t)> kLogCheckpointReached{"command_checkpoint_reached(iCheckpointId:integer)"};
constexpr ScriptMessage<EntityRef(int32_t)> kGetLastPlayableScene{
    "command_get_last_playable_scene(iSaveGameType:integer):entity"};
constexpr ScriptMessage<EntityRef()> kGetCurrentScene{"command_get_current_scene:entity"};
constexpr ScriptMessage<int32_t()> kGetStreamBlockId{"command_get_ID:integer"};
constexpr ScriptMessage<void()> kRestoreCheckpointOf{"command_restore_checkpoint"};
// The ability nodes (combo strings).
constexpr ScriptMessage<void(bool)> kSetAbilityState{"command_set_ability_state(tUnlocked:truth)"};
// The scene's loaded load block: a SceneScope carries the scene id.
const ScriptNamedProperty<EntityRef> kLoadedLoadBlock{"loadedLoadBlock:entity"};
// SceneFilter compares this with SceneScope before it reads a scene id from the block.
const ScriptNamedProperty<ScriptText> kNodeScript{"script:string"};
const ScriptNamedProperty<int32_t> kSceneId{"m_iSceneId:integer"};

// --- Shared by the blocks and functions (c is the code's block).
template <typename C>
bool ValidSaveType(C& c, int32_t saveType) {
  return saveType >= 0 && saveType < c.Property(kIsDirtyList).Size();
}
template <typename C>
EntityRef Settings(C& c) {
  return c.Property(kSettingsStateRef).Get();
}
template <typename C>
EntityRef Progress(C& c) {
  return c.Property(kLevelProgressStateRef).Get();
}
template <typename C>
EntityRef Platform(C& c) {
  return c.Property(kPlatformCtrlRef).Get();
}
// Tells every listener, by index (counted in k) with the size read at each
// step; stops when a state change is pending.
template <typename C, typename K, typename... P, typename... A>
void Notify(C& c, K&& k, const ScriptMessage<void(P...)>& message, const A&... args) {
  // The size is read again at each step because a listener may register or unregister while being
  // told. Each caller passes its own counter cell, so a listener that triggers another
  // announcement does not disturb this walk.
  for (k = 0; k < c.Property(kEventListenerList).Size(); ++k) {
    if (c.Abandoned()) return;
    c.Send(c.Property(kEventListenerList)[k].Get(), message, args...);
  }
}
// The ability registry of a playable character (empty for another number).
template <typename C>
int32_t AbilityCount(C& c, int32_t iPlayable) {
  // A count of 0 for an unknown character makes each index check against it fail, so callers need
  // no test of their own for iPlayable.
  if (iPlayable < 0 || iPlayable >= kPlayables) return 0;
  return projectlib::AbilityCountOf(c.PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kAbilityListList), iPlayable);
}
template <typename C>
bool ProgressUnlocked(C& c, int32_t iPlayable, int32_t index) {
  // Starts false, so a question without an answer counts as locked.
  bool unlocked = false;
  c.Ask(unlocked, Progress(c), kProgressIsAbilityUnlocked, iPlayable, index);
  return unlocked;
}

// --- The private plain functions of the abilities.
struct Functions : GameStateCtrl::Functions<Functions> {
  // Tells the ability's nodes; stores and announces the state when it changed.
  void UnlockAbilityFromAbilityIndex(ScriptReply<bool> changed, int32_t iPlayable, int32_t iAbilityIndex, bool tUnlocked) {
    // Set before the early returns, so a bad index or an unchanged state answers false.
    changed = false;
    if (iAbilityIndex < 0 || iAbilityIndex >= AbilityCount(*this, iPlayable)) return;
    const auto ability = PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kAbilityListList)[iPlayable][iAbilityIndex];
    // The nodes are told before the stored state is compared. UpdateAbilities relies on this: it
    // passes the stored state back in, which refreshes the nodes and then stops at the comparison,
    // with no storing or announcement.
    for (int32_t k = 0; k < ability->eAbilityNodeList().Size(); ++k) {
      HANDLER_SEND(ability->eAbilityNodeList()[k].Get(), kSetAbilityState, tUnlocked);
    }
    bool stored = false;
    HANDLER_ASK(stored, Progress(*this), kProgressIsAbilityUnlocked, iPlayable, iAbilityIndex);
    if (stored == tUnlocked) return;
    // The progress state is changed before the listeners are told, because a listener such as
    // AchievementCtrl asks at once which abilities are unlocked.
    HANDLER_SEND(Progress(*this), kProgressUnlockAbility, iPlayable, iAbilityIndex, tUnlocked);
    // Stores the ability number, while the parameter is a position in the registry.
    if (iPlayable == 0) Property(kLastUnlockedAbilityPlayable0) = ability->iAbility().Get();
    if (iPlayable == 1) Property(kLastUnlockedAbilityPlayable1) = ability->iAbility().Get();
    int32_t i = 0;
    // Goes out for a lock as well as an unlock; the message carries no ability, so listeners have
    // to ask for the state they need.
    Notify(*this, i, kAbilityUnlocked);
    changed = true;
  }
  void UpdateAbilities();
  void SetAllAbilitiesState(bool tUnlocked);
};
constexpr ScriptFunctionRef<&Functions::UnlockAbilityFromAbilityIndex> kUnlockAbilityFromAbilityIndex{
    "UnlockAbilityFromAbilityIndex(iPlayable:integer,iAbilityIndex:integer,tUnlocked:truth):truth"};
constexpr ScriptFunctionRef<&Functions::UpdateAbilities> kUpdateAbilities{"UpdateAbilities()"};
constexpr ScriptFunctionRef<&Functions::SetAllAbilitiesState> kSetAllAbilitiesState{"SetAllAbilitiesState(tUnlocked:truth)"};
const ScriptLocalDecl kUnlockLocals[] = {{"i", "integer"}, {"e", "entity"}, {"_forinlistvarindex0_", "integer"}};
const ScriptLocalDecl kAbilityLoopLocals[] = {{"iabilityindex", "integer"}, {"iplayable", "integer"}};

// Every ability node is told the stored state; nothing stored changes.
void Functions::UpdateAbilities() {
  for (int32_t iplayable = 0; iplayable < kPlayables; ++iplayable) {
    for (int32_t index = 0; index < AbilityCount(*this, iplayable); ++index) {
      const bool unlocked = ProgressUnlocked(*this, iplayable, index);
      // Stops the walk when asking for the state has left a state change pending.
      if (Abandoned()) return;
      bool changed = false;
      HANDLER_CALL_FOR(changed, kUnlockAbilityFromAbilityIndex, iplayable, index, unlocked);
    }
  }
}

// Used with true to unlock everything and with false for the editor's reset. Each ability that
// really changes is stored and announced on its own, so one call can send listeners many messages;
// abilities already in the wanted state cause none.
void Functions::SetAllAbilitiesState(bool tUnlocked) {
  for (int32_t iplayable = 0; iplayable < kPlayables; ++iplayable) {
    for (int32_t index = 0; index < AbilityCount(*this, iplayable); ++index) {
      bool changed = false;
      HANDLER_CALL_FOR(changed, kUnlockAbilityFromAbilityIndex, iplayable, index, tUnlocked);
    }
  }
}

// Whether the platform runs a save or a load: a load or delete is requested
// only once it runs neither.
template <typename C>
bool ArchiveBusy(C& c) {
  // Both start false, so a question left unanswered counts as idle. The waiting loops call this
  // once per frame.
  bool loading = false;
  bool saving = false;
  c.Ask(loading, Platform(c), platformctrl::kIsLoading);
  c.Ask(saving, Platform(c), platformctrl::kIsSaving);
  return loading || saving;
}

// The corrupt-file warning of a failed load: answers true when the player
// asks for another try; false when the player gives up, when the chosen
// user goes away while the warning shows, or for a save type without a
// warning.
struct WarningState_CorruptFileOrDisc : GameStateCtrl::Block<WarningState_CorruptFileOrDisc> {
  SCRIPT_ARG(int32_t, iSaveType);
  SCRIPT_LOCAL(bool, tisshowingwarning);
  SCRIPT_LOCAL(bool, tretryloading);
  SCRIPT_LOCAL(int32_t, iwarningtype);
  SCRIPT_RESULT(bool);
  int Body() {
    SCRIPT_BEGIN;
    // Raised before the warning is requested: OnWarningClosed ignores a close while this is false,
    // so a window closed during the request would otherwise leave the loop below waiting.
    tisshowingwarning = true;
    tretryloading = false;
    if (iSaveType == kSaveTypeSettings) {
      iwarningtype = kWarningCorruptSettingsFile;
    } else if (iSaveType == kSaveTypeLevelProgress) {
      iwarningtype = kWarningCorruptProgressFile;
    } else {
      // Answering false here makes StateInternalLoad give up with the platform's fail code instead
      // of asking again.
      SCRIPT_RETURN(false);
    }
    // The window control is given this entity; the close comes back to it through OnWarningClosed.
    SCRIPT_SEND(MenuLibWarningWindowCtrl(), kShowWarning, iwarningtype.Get(), EntityRef(Self()));
    while (tisshowingwarning) {
      // Without this test, a user who goes away would leave the load waiting on a window that
      // nobody may answer.
      if (ChosenUserInvalid()) SCRIPT_RETURN(false);
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_RETURN(tretryloading.Get());
    SCRIPT_END;
  }
  bool ChosenUserInvalid() {
    bool invalid = false;
    // Reads the platform control from GameStateLib, while the load states use this node's own
    // _ePlatformCtrl property.
    Ask(invalid, PropertyOf(GameStateLib::GetLibraryEntity(), kPlatformCtrl).Get(),
        platformctrl::kHasChosenUserBecomeInvalid);
    return invalid;
  }
  // A close while no warning shows (a second close) changes nothing.
  void OnWarningClosed(int32_t, bool tAccept) {
    if (!tisshowingwarning) return;
    tisshowingwarning = false;
    // The flag is turned round: accepting the warning means going on without the file, declining
    // it means another try.
    tretryloading = !tAccept;
  }
};

// One load through the platform: requested when no other archive operation
// runs, waited for, offered again through the corrupt-file warning; answers
// the platform's fail code (0 when loading is not allowed).
struct StateInternalLoad : GameStateCtrl::Block<StateInternalLoad> {
  SCRIPT_ARG(int32_t, iSaveType);
  SCRIPT_LOCAL(bool, tisloading);
  SCRIPT_LOCAL(int32_t, iloadresult);
  SCRIPT_LOCAL(bool, tretry);
  SCRIPT_RESULT(int32_t);
  int Body() {
    SCRIPT_BEGIN;
    // kFailNotSet is also the code of a load that went well, which is why the tests below treat it
    // as no failure.
    iloadresult = kFailNotSet;
    tretry = false;
    // tretry serves twice: here it takes the answer whether loading is allowed, then it drives the
    // loop, so a permitted load gets its first pass.
    SCRIPT_ASK(tretry, Self(), kIsLoadingAllowed, iSaveType.Get());
    // Leaves before anything is requested, so the dirty flag keeps its value and the settings are
    // not re-applied.
    if (!tretry || !Platform(*this).Get()) SCRIPT_RETURN(kFailNotSet);
    while (tretry) {
      while (ArchiveBusy(*this)) SCRIPT_WAIT_FRAME();
      // Raised before the request, because OnLoadingCompleted ignores completions while it is
      // false; one that came during the send would otherwise be lost and the wait would not end.
      tisloading = true;
      SCRIPT_SEND(Platform(*this), platformctrl::kRequestLoad, iSaveType.Get());
      while (tisloading) SCRIPT_WAIT_FRAME();
      // Cleared after each attempt; only the player's answer to the warning sets it again.
      tretry = false;
      // A missing file is an ordinary outcome, as for a player who has not saved yet, and ends the
      // loop without a warning. Other codes apart from kFailNotSet bring up the corrupt-file
      // warning.
      if (iloadresult != kFailNotSet && iloadresult != kFailFileNotFound) {
        SCRIPT_CALL_LATENT_FOR(tretry, WarningState_CorruptFileOrDisc, iSaveType.Get());
        // Giving up skips the two steps after the loop: the dirty flag stays as it was and the
        // settings are not sent out again.
        if (!tretry) SCRIPT_RETURN(iloadresult.Get());
        // One frame passes between the closed warning and the next request.
        SCRIPT_WAIT_FRAME();
      }
    }
    // The index is in range because OnLoad lets just valid save types into StateLoad. A missing
    // file clears the flag too.
    Property(kIsDirtyList)[iSaveType.Get()] = false;
    // Sends the loaded values on to the renderer, the sound control and the ability nodes, which
    // have not been told of the new state yet.
    SCRIPT_SEND(Self(), kReapplySettings);
    SCRIPT_RETURN(iloadresult.Get());
    SCRIPT_END;
  }
  // Only the completion of this load's save type ends the wait.
  void OnLoadingCompleted(int32_t iFailCode, int32_t iCompletedType) {
    // Guards against a completion for another save type, and against a late one after the wait has
    // ended, either of which would overwrite the result.
    if (!tisloading || iCompletedType != iSaveType) return;
    tisloading = false;
    iloadresult = iFailCode;
  }
};

// A load: listeners told it starts, the inner load run, listeners told its
// result, the sensitivities converted on PC and in the editor.
struct StateLoad : GameStateCtrl::Block<StateLoad> {
  SCRIPT_ARG(int32_t, iSaveType);
  SCRIPT_LOCAL(EntityRef, e);
  SCRIPT_LOCAL_NAMED(int32_t, started, "_forinlistvarindex0_");
  SCRIPT_LOCAL_NAMED(int32_t, completed, "_forinlistvarindex1_");
  SCRIPT_LOCAL(int32_t, iloadresult);
  int Body() {
    SCRIPT_BEGIN;
    // Listeners hear of the start before anything is read, and of the completion after the whole
    // retry loop, so one load brings one pair of messages however often the player tries again.
    for (started = 0; started < Property(kEventListenerList).Size(); ++started) {
      e = Property(kEventListenerList)[started.Get()].Get();
      SCRIPT_SEND(e.Get(), kLoadingStarted);
    }
    iloadresult = kFailNotSet;
    // Waits here until the inner load is through, warning and retries included; OnLoadWhileLoading
    // serves kLoad in the meantime.
    SCRIPT_CALL_LATENT_FOR(iloadresult, StateInternalLoad, iSaveType.Get());
    for (completed = 0; completed < Property(kEventListenerList).Size(); ++completed) {
      e = Property(kEventListenerList)[completed.Get()].Get();
      SCRIPT_SEND(e.Get(), kLoadComplete, iloadresult.Get());
    }
    if (inputlib::IsPCOrEditor(Builtin(kGetPlatformIdBuiltin))) {
      // A step of 0 lies outside the slider's 1 to 10 and is replaced by 5, so that the conversion
      // below has a usable step.
      if (PropertyOf(Settings(*this), ss::kMouseSensitivity) == 0) PropertyOf(Settings(*this), ss::kMouseSensitivity) = 5;
      // The factor is derived from the step just loaded, so it has to be refreshed after each
      // load; the answer is written straight into the settings and the change is not marked dirty.
      SCRIPT_ASK(PropertyOf(Settings(*this), ss::kModifiedSensitivity), InputCtrlEntity(),
                 inputctrl::kConvertMouseSensitivity, PropertyOf(Settings(*this), ss::kMouseSensitivity).Get(), kSliderMax);
      SCRIPT_ASK(PropertyOf(Settings(*this), ss::kModifiedKeyboardCameraSensitivity), InputCtrlEntity(),
                 inputctrl::kConvertKeyboardCameraSensitivity,
                 PropertyOf(Settings(*this), ss::kKeyboardCameraSensitivity).Get(), kSliderMax);
    }
    SCRIPT_END;
  }
  EntityRef InputCtrlEntity() { return PropertyOf(InputLib::GetLibraryEntity(), inputlib::kInputCtrl).Get(); }
  // One load at a time: another request, made while this one runs (or its
  // warning shows), is refused.
  void OnLoadWhileLoading(int32_t iOtherType) {
    // The refused request is logged but not queued, so its sender has to ask again once this load
    // is over.
    FormLogLine("[GameStateCtrl] load of save type %d refused: a load of save type %d runs\n", iOtherType,
                iSaveType.Get());
  }
};

// A delete: requested, then waited for (no handler of this type enters it).
struct StateDelete : GameStateCtrl::Block<StateDelete> {
  SCRIPT_ARG(int32_t, iSaveType);
  SCRIPT_LOCAL(bool, tisdeleting);
  SCRIPT_LOCAL(int32_t, ideleteresult);
  int Body() {
    SCRIPT_BEGIN;
    while (ArchiveBusy(*this)) SCRIPT_WAIT_FRAME();
    // Both cells are set before the request: a completion that came during the send would
    // otherwise be overwritten, and the wait below would not end.
    tisdeleting = true;
    ideleteresult = -1;
    SCRIPT_SEND(Platform(*this), platformctrl::kRequestDelete, iSaveType.Get());
    while (tisdeleting) SCRIPT_WAIT_FRAME();
    SCRIPT_END;
  }
  void OnDeletingCompleted(int32_t iFailCode, int32_t iCompletedType) {
    // A completion for another save type leaves the wait running.
    if (iCompletedType != iSaveType) return;
    tisdeleting = false;
    ideleteresult = iFailCode;
  }
};

// --- The root: waits without end and serves every message.
struct Root : GameStateCtrl::Block<Root> {
  // The 47 cells of the root: the scratch of the handlers below, each
  // handler's own cells, in the order the handlers are declared (a handler
  // that sends this object another message keeps its values).
  SCRIPT_LOCAL(int32_t, icount);                                    // initialize_local
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(EntityRef, egameeventctrl);                          // initialize_external
  SCRIPT_LOCAL_NAMED(int32_t, iFilter, "i");                        // FilterExposedProperties
  SCRIPT_LOCAL_NAMED(int32_t, iRegister, "i");                      // listeners
  SCRIPT_LOCAL_NAMED(int32_t, iUnregister, "i");
  SCRIPT_LOCAL_NAMED(int32_t, iStartup, "i");
  SCRIPT_LOCAL_NAMED(int32_t, iStartupCompleted, "i");
  SCRIPT_LOCAL_NAMED(int32_t, iSavingStarted, "i");
  SCRIPT_LOCAL_NAMED(int32_t, iSavingCompleted, "i");
  SCRIPT_LOCAL(bool, tissignedin);                                  // command_is_loading_allowed
  SCRIPT_LOCAL(bool, tisdeviceset);
  SCRIPT_LOCAL_NAMED(int32_t, iReset, "i");                         // command_reset_gamestate
  SCRIPT_LOCAL(int32_t, isavedevice);                               // the camera settings
  SCRIPT_LOCAL(int32_t, iplayer);
  // The two camera axes, each with a setter and a getter, use four separate pairs, so a question
  // asked while a setter is at work cannot change the slot it has found.
  SCRIPT_LOCAL_NAMED(int32_t, isavedeviceGetH, "isavedevice");
  SCRIPT_LOCAL_NAMED(int32_t, iplayerGetH, "iplayer");
  SCRIPT_LOCAL_NAMED(int32_t, isavedeviceSetV, "isavedevice");
  SCRIPT_LOCAL_NAMED(int32_t, iplayerSetV, "iplayer");
  SCRIPT_LOCAL_NAMED(int32_t, isavedeviceGetV, "isavedevice");
  SCRIPT_LOCAL_NAMED(int32_t, iplayerGetV, "iplayer");
  SCRIPT_LOCAL(int32_t, isensitivity);                              // command_get_keyboard_only_ID
  // Shared by the mouse setter and the getter that converts on demand; the keyboard camera has its
  // own cell.
  SCRIPT_LOCAL(float, nconverted);                                  // the sensitivities
  SCRIPT_LOCAL_NAMED(float, nconvertedKeyboard, "nconverted");
  SCRIPT_LOCAL_NAMED(int32_t, iTutorial, "i");                      // tutorials
  SCRIPT_LOCAL(bool, tseen);
  SCRIPT_LOCAL(int32_t, index);                                     // abilities
  SCRIPT_LOCAL(bool, tchanged);
  SCRIPT_LOCAL_NAMED(int32_t, indexAsked, "index");
  SCRIPT_LOCAL_NAMED(int32_t, iUnlockedAbilities, "i");             // the six counts
  SCRIPT_LOCAL_NAMED(int32_t, iUnlockableAbilities, "i");
  SCRIPT_LOCAL_NAMED(int32_t, iUnlockedPickups, "i");
  SCRIPT_LOCAL_NAMED(int32_t, iUnlockablePickups, "i");
  SCRIPT_LOCAL_NAMED(int32_t, iUnlockedPickupsTotal, "i");
  SCRIPT_LOCAL_NAMED(int32_t, iUnlockablePickupsTotal, "i");
  SCRIPT_LOCAL_NAMED(int32_t, iCheatNotify, "i");                   // debug_cheat_ability_unlock_notify
  SCRIPT_LOCAL_NAMED(int32_t, iSceneComplete, "i");                 // scenes
  SCRIPT_LOCAL_NAMED(int32_t, iIsSceneComplete, "i");
  SCRIPT_LOCAL_NAMED(int32_t, iUnregisterCheckpoint, "i");          // checkpoints
  SCRIPT_LOCAL(int32_t, id);
  SCRIPT_LOCAL(int32_t, isavegametype);
  SCRIPT_LOCAL(EntityRef, elastscene);
  SCRIPT_LOCAL(EntityRef, ecurrentscene);
  SCRIPT_LOCAL(bool, tlastscene);
  SCRIPT_LOCAL_NAMED(int32_t, isavegametypeSession, "isavegametype");
  SCRIPT_LOCAL_NAMED(int32_t, iGetCheckpoint, "i");
  SCRIPT_LOCAL_NAMED(int32_t, iRestoreCheckpoint, "i");
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }

  // --- Life cycle and editor hooks.
  void OnInitializeLocal() {
    // From here on AchievementCtrl and other users find this control through GameStateLib.
    PropertyOf(GameStateLib::GetLibraryEntity(), kGameStateCtrl) = Self();
    // -1 means no stream block, the same mark OnSetCurrentStreamblock uses for a null block.
    Property(kCurrentStreamblockId) = -1;
    icount = PropertyOf(GameStateLib::GetLibraryEntity(), kSaveTypeCount).Get();
    // Keeps the flag list within 0 to 16: a count of 20 becomes 16 and -1 becomes 0, which leaves
    // no valid save type, so saves and loads are refused.
    if (icount < 0 || icount > kMaxSaveTypes) {
      FormLogLine("[GameStateCtrl] save type count %d out of range; using %d\n", icount.Get(),
                  icount < 0 ? 0 : kMaxSaveTypes);
      icount = icount < 0 ? 0 : kMaxSaveTypes;
    }
    // Emptied first so that a second initialisation does not append to the old flags and widen the
    // range of valid save types.
    Property(kIsDirtyList).Clear();
    for (i = 0; i < icount; ++i) Property(kIsDirtyList).PushBack(false);
  }
  // Registers for events 1 and 2; acts on 1 and 3 (command_game_event).
  void OnInitializeExternal() {
    egameeventctrl = GameEventLibGameEventCtrl();
    // Without a game event control the node still works but does not re-apply settings when a
    // scene becomes active.
    if (!egameeventctrl.Get().Get()) return;
    HANDLER_SEND(egameeventctrl.Get(), kRegisterGameEventListener, kEventSceneActivated, EntityRef(Self()));
    HANDLER_SEND(egameeventctrl.Get(), kRegisterGameEventListener, kEventSceneDeactivating, EntityRef(Self()));
  }
  void OnGameEvent(int32_t iEventId, EntityRef, int32_t, float, EntityRef) {
    // A scene that has just become active gets the stored picture, sound and ability state; the
    // ability nodes in particular are told their state again.
    if (iEventId == kEventSceneActivated) HANDLER_SEND(Self(), kReapplySettings);
    if (iEventId == kEventSceneDeactivated) Property(kCurrentStreamblockId) = -1;
  }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
    // Playable 0 picks from ABILITIES_BRN and playable 1 from ABILITIES_KRV; for another number
    // the dropdown keeps the list it had.
    const char* items = Property(kDebugAbilityPlayable) == 0 ? "ABILITIES_BRN" : "ABILITIES_KRV";
    if (Property(kDebugAbilityPlayable) != 0 && Property(kDebugAbilityPlayable) != 1) return;
    for (iFilter = 0; iFilter < p.Size(); ++iFilter) {
      if (p[iFilter]->propertyname().Get() == "_idebugabilityunlock") p[iFilter]->items() = items;
    }
  }
  void OnButtonAbilityUnlock() {
    // Passes the ability number through this control's own unlock message, so the button also
    // stores, announces and logs the unlock.
    HANDLER_SEND(Self(), kUnlockAbility, Property(kDebugAbilityPlayable).Get(), Property(kDebugAbilityUnlock).Get());
  }
  void OnButtonAbilityReset() { HANDLER_CALL(kSetAllAbilitiesState, false); }

  // --- Listeners.
  void OnRegisterListener(EntityRef eListener) {
    // Searching first keeps a listener from standing in the list twice and being told of each
    // event twice.
    iRegister = Property(kEventListenerList).Find(eListener);
    if (iRegister < 0) Property(kEventListenerList).PushBack(eListener);
  }
  void OnUnregisterListener(EntityRef eListener) {
    iUnregister = Property(kEventListenerList).Find(eListener);
    if (iUnregister >= 0) Property(kEventListenerList).Erase(iUnregister);
  }
  void OnPlatformStartup() {
    // The startup control is given this entity and the listeners are told of the start; the end
    // arrives as a separate message, kStartupCompleted, and is passed on by OnStartupCompleted.
    HANDLER_SEND(Property(kPlatformStartupCtrlRef), platformstartupctrl::kStartup, EntityRef(Self()));
    Notify(*this, iStartup, kStartupStarted);
  }
  void OnStartupCompleted() { Notify(*this, iStartupCompleted, kStartupComplete); }
  void OnSavingStarted() { Notify(*this, iSavingStarted, kSavingStarted); }

  // --- Saves and dirty flags.
  void OnSave(int32_t iSaveType) {
    if (!ValidSaveType(*this, iSaveType)) {
      FormLogLine("[GameStateCtrl] save of save type %d refused\n", iSaveType);
      return;
    }
    // Just hands the request over, without waiting or touching the dirty flag; the flag is cleared
    // in OnSavingCompleted, once success is reported.
    HANDLER_SEND(Platform(*this), platformctrl::kRequestSave, iSaveType);
  }
  // The save type comes with the completion: a later load or a refused save
  // cannot clear another type's flag.
  void OnSavingCompleted(int32_t iFailCode, int32_t iSaveType) {
    // kFailNotSet is the success code here. After a failure the flags stay raised, so the changes
    // still count as unsaved.
    if (iFailCode == kFailNotSet && ValidSaveType(*this, iSaveType)) {
      Property(kIsDirtyList)[iSaveType] = false;
      if (iSaveType == kSaveTypeSettings) PropertyOf(Settings(*this), ss::kSettingsModified) = 0;
    }
    // Listeners are told in each case, with the fail code; the message does not say which save
    // type it was.
    Notify(*this, iSavingCompleted, kSaveComplete, iFailCode);
  }
  void OnIsDirty(ScriptReply<bool> dirty, int32_t iSaveType) {
    if (iSaveType == kSaveTypeSettings) {
      // Settings answer from kSettingsModified, which OnSetDirty raises and a successful save
      // clears. The list flag raised by MarkDirty is not read for them, so re-applying the
      // brightness after a load does not by itself make the settings count as dirty.
      dirty = PropertyOf(Settings(*this), ss::kSettingsModified) != 0;
    } else {
      // An unknown save type counts as not dirty; the range test comes first and keeps the index
      // within the list.
      dirty = ValidSaveType(*this, iSaveType) && Property(kIsDirtyList)[iSaveType].Get();
    }
  }
  void OnSetDirty(int32_t iSaveType) {
    // Other save types cannot be marked through this message.
    if (iSaveType != kSaveTypeSettings) return;
    PropertyOf(Settings(*this), ss::kSettingsModified) = 1;
    Property(kIsDirtyList)[kSaveTypeSettings] = true;
  }
  void OnLoad(int32_t iSaveType) {
    if (!ValidSaveType(*this, iSaveType)) {
      FormLogLine("[GameStateCtrl] load of save type %d refused\n", iSaveType);
      return;
    }
    // While StateLoad runs, its own handler takes further kLoad messages, so loads do not nest.
    HANDLER_ENTER_STATE(StateLoad, iSaveType);
  }

  // --- Questions passed to the platform.
  void OnIsLoading(ScriptReply<bool> out) {
    out = false;
    HANDLER_ASK(out, Platform(*this), platformctrl::kIsLoading);
  }
  void OnIsSaving(ScriptReply<bool> out) {
    out = false;
    HANDLER_ASK(out, Platform(*this), platformctrl::kIsSaving);
  }
  void OnIsLoadingAllowed(ScriptReply<bool> allowed, int32_t) {
    allowed = false;
    // Asks the platform node directly, not the PlatformCtrl, and the answer does not depend on the
    // save type.
    const EntityRef node = BuiltinValueOf(kPlatformValue);
    if (!node.Get()) return;
    tissignedin = false;
    tisdeviceset = false;
    HANDLER_ASK(tissignedin, node, platformnode::kHasAUserSignedIn);
    HANDLER_ASK(tisdeviceset, node, platformnode::kIsDeviceSet);
    // Both are needed: a user to own the file and a device to read it from.
    allowed = tissignedin && tisdeviceset;
  }
  void OnIsOutOfMemory(ScriptReply<bool> out) { out = PropertyOf(Platform(*this), platformctrl::kOutOfMemory).Get(); }
  void OnIsProgressOwned(ScriptReply<bool> out) {
    // Answers from the flag for permission to save progress. AchievementCtrl grants nothing while
    // it is false.
    out = PropertyOf(Platform(*this), platformctrl::kProgressSaveAllowed).Get();
  }
  void OnGetTotalSaveDataBytesize(ScriptReply<int32_t> out) {
    out = 0;
    HANDLER_ASK(out, Platform(*this), platformctrl::kGetTotalSaveDataByteSize);
  }
  void OnGetSettingsState(ScriptReply<EntityRef> out) { out = Settings(*this); }
  void OnGetLevelProgressState(ScriptReply<EntityRef> out) { out = Progress(*this); }
  void OnResetGamestate() {
    HANDLER_SEND(Progress(*this), kResetLevelProgress);
    HANDLER_SEND(Settings(*this), ss::kSetDefaultSettings);
    // Done after the two resets, so flags raised while the defaults were set are cleared as well.
    for (iReset = 0; iReset < Property(kIsDirtyList).Size(); ++iReset) Property(kIsDirtyList)[iReset] = false;
    // Both checkpoint lists are emptied together to keep their indices matched; checkpoints have
    // to register again before one can be restored.
    Property(kCheckpointList).Clear();
    Property(kCheckpointIdList).Clear();
    Property(kCurrentStreamblockId) = -1;
    Property(kLastSessionCheckpointId) = 0;
  }

  // --- Settings.
  // Marks the settings save type dirty unless a state change is pending.
  void MarkDirty() {
    if (!Abandoned()) Property(kIsDirtyList)[kSaveTypeSettings] = true;
  }
  template <typename T>
  void SetIfChanged(const SettingsState::Property<T>& setting, const T& value) {
    // The early return keeps an unchanged value from marking the settings dirty, for instance when
    // OnReapplySettings sends the stored value back.
    if (PropertyOf(Settings(*this), setting).Get() == value) return;
    PropertyOf(Settings(*this), setting) = value;
    MarkDirty();
  }
  void OnSetBrightness(float nVal) {
    // Stored and applied without comparing: OnReapplySettings sends the value already stored, and
    // a test for change would keep it from reaching the renderer.
    PropertyOf(Settings(*this), ss::kScreenBrightness) = nVal;
    HANDLER_CALL(effectslibcalls::kSetBrightness, nVal);
    MarkDirty();
  }
  void SetPicture(const SettingsState::Property<float>& setting, const ScriptLibraryMember<void(float)>& apply, float nVal) {
    ByName(Settings(*this), setting) = nVal;
    // Applies what the settings now hold rather than the argument.
    HANDLER_CALL(apply, PropertyOf(Settings(*this), setting).Get());
    MarkDirty();
  }
  void OnSetContrast(float nVal) { SetPicture(ss::kContrast, effectslibcalls::kSetContrast, nVal); }
  void OnSetGamma(float nVal) { SetPicture(ss::kGamma, effectslibcalls::kSetGamma, nVal); }
  void OnSetSaturation(float nVal) { SetPicture(ss::kSaturation, effectslibcalls::kSetSaturation, nVal); }
  void OnGetBrightness(ScriptReply<float> out) { out = PropertyOf(Settings(*this), ss::kScreenBrightness).Get(); }
  void OnGetContrast(ScriptReply<float> out) { out = PropertyOf(Settings(*this), ss::kContrast).Get(); }
  void OnGetGamma(ScriptReply<float> out) { out = PropertyOf(Settings(*this), ss::kGamma).Get(); }
  void OnGetSaturation(ScriptReply<float> out) { out = PropertyOf(Settings(*this), ss::kSaturation).Get(); }
  void OnSetSpeakerType(int32_t iType) { SetIfChanged(ss::kSpeakerType, iType); }
  void OnGetSpeakerType(ScriptReply<int32_t> out) { out = PropertyOf(Settings(*this), ss::kSpeakerType).Get(); }
  void OnSetSubtitles(bool tSubtitles) { SetIfChanged(ss::kSubtitles, tSubtitles); }
  void OnGetSubtitles(ScriptReply<bool> out) { out = PropertyOf(Settings(*this), ss::kSubtitles).Get(); }
  // A volume is stored when it changed; the sound control re-applies it in
  // every case (factor 1.0 times the stored volume it asks back).
  void SetVolume(const SettingsState::Property<float>& setting, const ScriptMessage<void(float)>& apply, float nVal) {
    SetIfChanged(setting, nVal);
    HANDLER_SEND(soundlib::SoundCtrlEntity(), apply, 1.0f);
  }
  void OnSetMasterVolume(float nVal) { SetVolume(ss::kMasterVolume, soundctrl::kSetMasterVolume, nVal); }
  void OnSetSoundEffectsVolume(float nVal) { SetVolume(ss::kSoundEffectsVolume, soundctrl::kSetEffectsVolume, nVal); }
  void OnSetVoiceoverVolume(float nVal) { SetVolume(ss::kVoiceoverVolume, soundctrl::kSetVoiceVolume, nVal); }
  void OnSetMusicVolume(float nVal) { SetVolume(ss::kMusicVolume, soundctrl::kSetMusicVolume, nVal); }
  void OnGetMasterVolume(ScriptReply<float> out) { out = PropertyOf(Settings(*this), ss::kMasterVolume).Get(); }
  void OnGetSoundEffectsVolume(ScriptReply<float> out) { out = PropertyOf(Settings(*this), ss::kSoundEffectsVolume).Get(); }
  void OnGetVoiceoverVolume(ScriptReply<float> out) { out = PropertyOf(Settings(*this), ss::kVoiceoverVolume).Get(); }
  void OnGetMusicVolume(ScriptReply<float> out) { out = PropertyOf(Settings(*this), ss::kMusicVolume).Get(); }

  // The save device and player of a meta device (-1 when it has none).
  template <typename D, typename P>
  void FindSaveSlot(D& device, P& player, int32_t iMetaDevice) {
    // Preset to -1 so that a lookup without an answer reads as no slot.
    device = -1;
    player = -1;
    HANDLER_CALL_FOR(device, inputlib::kMetaDeviceToSaveDevice, iMetaDevice);
    HANDLER_CALL_FOR(player, inputlib::kGetSavePlayerNumber, iMetaDevice);
  }
  // A meta device without a save device or player changes nothing.
  template <typename D, typename P>
  void SetCamera(D& device, P& player, const SettingsState::Property<SettingsCameraLists>& lists, int32_t iMetaDevice,
                 int32_t iVal) {
    FindSaveSlot(device, player, iMetaDevice);
    if (Abandoned() || device < 0 || player < 0) return;
    // entry refers to the element inside the settings, so assigning to it below changes the stored
    // list. Device 1 and player 0 reach list [1][0], for instance.
    auto entry = PropertyOf(Settings(*this), lists)[device.Get()][player.Get()];
    if (entry == iVal) return;
    entry = iVal;
    MarkDirty();
  }
  template <typename D, typename P>
  int32_t GetCamera(D& device, P& player, const SettingsState::Property<SettingsCameraLists>& lists, int32_t iMetaDevice) {
    FindSaveSlot(device, player, iMetaDevice);
    // A meta device without a slot reads as kCameraNormal, so callers get a usable setting without
    // a test of their own.
    if (device < 0 || player < 0) return kCameraNormal;
    return PropertyOf(Settings(*this), lists)[device.Get()][player.Get()].Get();
  }
  void OnSetHorizontalCam(int32_t iMetaDevice, int32_t iVal) {
    SetCamera(isavedevice, iplayer, ss::kHorizontalCamListList, iMetaDevice, iVal);
  }
  void OnGetHorizontalCam(ScriptReply<int32_t> out, int32_t iMetaDevice) {
    out = GetCamera(isavedeviceGetH, iplayerGetH, ss::kHorizontalCamListList, iMetaDevice);
  }
  void OnSetVerticalCam(int32_t iMetaDevice, int32_t iVal) {
    SetCamera(isavedeviceSetV, iplayerSetV, ss::kVerticalCamListList, iMetaDevice, iVal);
  }
  void OnGetVerticalCam(ScriptReply<int32_t> out, int32_t iMetaDevice) {
    out = GetCamera(isavedeviceGetV, iplayerGetV, ss::kVerticalCamListList, iMetaDevice);
  }

  void OnSetKeyboardOnly(bool tVal) {
    if (PropertyOf(Settings(*this), ss::kKeyboardOnly).Get() == tVal) return;
    ByName(Settings(*this), ss::kKeyboardOnly) = tVal;
    MarkDirty();
  }
  void OnGetKeyboardOnly(ScriptReply<bool> out) { out = PropertyOf(Settings(*this), ss::kKeyboardOnly).Get(); }
  void OnSetKeyboardOnlyId(int32_t iId) {
    // Ids other than the two are dropped. The rest is turned into a truth value and sent on, so
    // the comparison and the dirty mark stay in OnSetKeyboardOnly.
    if (iId == kKeyboardAndMouse || iId == kKeyboardOnly) HANDLER_SEND(Self(), kSetKeyboardOnly, iId != 0);
  }
  // KEYBOARD_ONLY or KEYBOARD_AND_MOUSE; the latter first makes sure the
  // mouse sensitivity has been converted.
  void OnGetKeyboardOnlyId(ScriptReply<int32_t> out) {
    if (PropertyOf(Settings(*this), ss::kKeyboardOnly).Get()) {
      out = kKeyboardOnly;
      return;
    }
    // A factor below 0.01 is taken as not converted yet. The stored step is then fetched and its
    // factor written before the answer, as the mouse would otherwise be left with a factor near 0.
    if (PropertyOf(Settings(*this), ss::kModifiedSensitivity).Get() < 0.01f) {
      isensitivity = 0;
      HANDLER_ASK(isensitivity, Self(), kGetMouseSensitivity);
      HANDLER_ASK(PropertyOf(Settings(*this), ss::kModifiedSensitivity), InputCtrlEntity(),
                  inputctrl::kConvertMouseSensitivity, isensitivity.Get(), kSliderMax);
    }
    out = kKeyboardAndMouse;
  }
  EntityRef InputCtrlEntity() { return PropertyOf(InputLib::GetLibraryEntity(), inputlib::kInputCtrl).Get(); }
  // A step of 1 to 10 that differs: stored with its converted value.
  template <typename N>
  void SetSensitivity(N& converted, const SettingsState::Property<int32_t>& step,
                      const SettingsState::Property<float>& modified, const ScriptMessage<float(int32_t, int32_t)>& convert,
                      int32_t value) {
    // 0, 11 and a step equal to the stored one leave everything as it is, including the dirty
    // flag.
    if (value < 1 || value > kSliderMax || PropertyOf(Settings(*this), step).Get() == value) return;
    PropertyOf(Settings(*this), step) = value;
    // Starts from the present factor, so a conversion without an answer keeps the old one instead
    // of storing 0.
    converted = PropertyOf(Settings(*this), modified).Get();
    HANDLER_ASK(converted, InputCtrlEntity(), convert, value, kSliderMax);
    PropertyOf(Settings(*this), modified) = converted.Get();
    MarkDirty();
  }
  void OnSetMouseSensitivity(int32_t value) {
    SetSensitivity(nconverted, ss::kMouseSensitivity, ss::kModifiedSensitivity, inputctrl::kConvertMouseSensitivity,
                   value);
  }
  void OnSetKeyboardCameraSensitivity(int32_t value) {
    SetSensitivity(nconvertedKeyboard, ss::kKeyboardCameraSensitivity, ss::kModifiedKeyboardCameraSensitivity,
                   inputctrl::kConvertKeyboardCameraSensitivity, value);
  }
  void OnGetMouseSensitivity(ScriptReply<int32_t> out) { out = PropertyOf(Settings(*this), ss::kMouseSensitivity).Get(); }
  // A player without saved settings has never had a load convert his
  // sensitivities: on PC and in the editor the stored step is converted the
  // first time its factor is asked for, so the defaults turn the camera.
  template <typename N>
  void ConvertIfNeverConverted(N& converted, const SettingsState::Property<int32_t>& step,
                               const SettingsState::Property<float>& modified,
                               const ScriptMessage<float(int32_t, int32_t)>& convert) {
    // A factor above 0 means the conversion has been done, by a load, a setter or an earlier
    // question, and is not repeated. On other platforms the stored factor is answered as it
    // stands.
    if (PropertyOf(Settings(*this), modified).Get() > 0.0f || !inputlib::IsPCOrEditor(Builtin(kGetPlatformIdBuiltin))) return;
    // Starting at 0 lets an unanswered conversion leave the factor unconverted, so the next
    // question tries again.
    converted = 0.0f;
    HANDLER_ASK(converted, InputCtrlEntity(), convert, PropertyOf(Settings(*this), step).Get(), kSliderMax);
    PropertyOf(Settings(*this), modified) = converted.Get();
  }
  void OnGetModifiedSensitivity(ScriptReply<float> out) {
    ConvertIfNeverConverted(nconverted, ss::kMouseSensitivity, ss::kModifiedSensitivity,
                            inputctrl::kConvertMouseSensitivity);
    // With a state change pending the question is left unanswered rather than given a
    // half-prepared factor.
    if (Abandoned()) return;
    out = PropertyOf(Settings(*this), ss::kModifiedSensitivity).Get();
  }
  void OnGetKeyboardCameraSensitivity(ScriptReply<int32_t> out) {
    out = PropertyOf(Settings(*this), ss::kKeyboardCameraSensitivity).Get();
  }
  void OnGetModifiedKeyboardCameraSensitivity(ScriptReply<float> out) {
    ConvertIfNeverConverted(nconvertedKeyboard, ss::kKeyboardCameraSensitivity, ss::kModifiedKeyboardCameraSensitivity,
                            inputctrl::kConvertKeyboardCameraSensitivity);
    if (Abandoned()) return;
    out = PropertyOf(Settings(*this), ss::kModifiedKeyboardCameraSensitivity).Get();
  }
  // Product names: "-1" and the empty text store the empty text; never dirty.
  void SetProductName(const SettingsState::Property<ScriptText>& name, const ScriptText& value) {
    PropertyOf(Settings(*this), name) = value.IsEmpty() || value == "-1" ? "" : value.CStr();
  }
  void OnSetPlayer1ProductName(ScriptText name) { SetProductName(ss::kPlayer1ControlProductName, name); }
  void OnSetPlayer2ProductName(ScriptText name) { SetProductName(ss::kPlayer2ControlProductName, name); }
  void OnGetPlayer1ProductName(ScriptReply<ScriptText> out) {
    out = PropertyOf(Settings(*this), ss::kPlayer1ControlProductName).Get();
  }
  void OnGetPlayer2ProductName(ScriptReply<ScriptText> out) {
    out = PropertyOf(Settings(*this), ss::kPlayer2ControlProductName).Get();
  }
  void OnHasAnyInputMap(ScriptReply<bool> has, int32_t iSaveDevice, int32_t iPlayer) {
    has = PropertyOf(Settings(*this), ss::kInputMapsList)[iSaveDevice][iPlayer].Size() > 0;
  }
  // Everything back to the renderer and the sound control, then the abilities.
  void OnReapplySettings() {
    const EntityRef s = Settings(*this);
    // Each value goes out through its own setter message, so storing and applying stay in one
    // place. The picture setters store the same value again and mark the settings' list flag; the
    // setters built on SetIfChanged see no difference.
    HANDLER_SEND(Self(), kSetBrightness, PropertyOf(s, ss::kScreenBrightness).Get());
    HANDLER_SEND(Self(), kSetContrast, PropertyOf(s, ss::kContrast).Get());
    HANDLER_SEND(Self(), kSetGamma, PropertyOf(s, ss::kGamma).Get());
    HANDLER_SEND(Self(), kSetSaturation, PropertyOf(s, ss::kSaturation).Get());
    HANDLER_SEND(Self(), kSetSpeakerType, PropertyOf(s, ss::kSpeakerType).Get());
    HANDLER_SEND(Self(), kSetMasterVolume, PropertyOf(s, ss::kMasterVolume).Get());
    HANDLER_SEND(Self(), kSetSoundEffectsVolume, PropertyOf(s, ss::kSoundEffectsVolume).Get());
    HANDLER_SEND(Self(), kSetVoiceoverVolume, PropertyOf(s, ss::kVoiceoverVolume).Get());
    HANDLER_SEND(Self(), kSetMusicVolume, PropertyOf(s, ss::kMusicVolume).Get());
    // The ability nodes are refreshed from the level progress, so a load or a new scene shows the
    // abilities that are stored.
    HANDLER_CALL(kUpdateAbilities);
  }

  // --- Abilities.
  template <typename I>
  void FindAbilityIndex(I& found, int32_t iPlayable, int32_t iAbility) {
    // -1 stands for not found, and callers test for it before they index the registry.
    found = -1;
    CallFor(found, projectlib::kGetAbilityIndex, iPlayable, iAbility);
  }
  void OnUnlockAbility(int32_t iPlayable, int32_t iAbility) {
    FindAbilityIndex(index, iPlayable, iAbility);
    if (index != -1) {
      tchanged = false;
      HANDLER_CALL_FOR(tchanged, kUnlockAbilityFromAbilityIndex, iPlayable, index.Get(), true);
    }
    // Logged in each case, also when the ability is unknown or was already unlocked.
    HANDLER_SEND(SessionLogLibSessionLogCtrl(), kLogAbilityState, iPlayable, iAbility);
  }
  void OnUnlockAllAbilities() { HANDLER_CALL(kSetAllAbilitiesState, true); }
  void OnIsAbilityUnlocked(ScriptReply<bool> out, int32_t iPlayable, int32_t iAbility) {
    // The answer is set to true before the CharacterLib flag is read, so with all abilities
    // unlocked there the stored progress is not consulted.
    out = true;
    if (PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kAllAbilitiesUnlocked).Get()) return;
    FindAbilityIndex(indexAsked, iPlayable, iAbility);
    out = false;
    if (indexAsked < 0 || indexAsked >= AbilityCount(*this, iPlayable)) return;
    const auto registry = PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kAbilityListList);
    // An ability without nodes counts as unlocked here, which also holds for AchievementCtrl's
    // check of a full set. CountAbilities does not apply this rule; it asks the progress state.
    out = registry[iPlayable][indexAsked.Get()]->eAbilityNodeList().Size() == 0 ||
          ProgressUnlocked(*this, iPlayable, indexAsked.Get());
  }
  // The scene id of the loaded SceneScope, -1 when the scene has none.
  int32_t SceneFilter() {
    const EntityRef block = PropertyOf(BuiltinValueOf(kSceneValue), kLoadedLoadBlock).Get();
    // -1 switches the filter off, so in a scene without a SceneScope the filtered counts equal the
    // totals over all scenes.
    if (!block.Get() || !(PropertyOf(block, kNodeScript).Get() == "SceneScope")) return -1;
    return PropertyOf(block, kSceneId).Get();
  }
  // Counts the abilities (pickups: no logic buttons) that pass the filter,
  // walking the registry with k.
  template <typename K>
  int32_t CountAbilities(K& k, int32_t iPlayable, bool pickups, bool unlockedOnly, bool filtered) {
    // Read once before the walk. With scene 3, an ability found in 3 is counted and one found in 4
    // is passed over.
    const int32_t scene = filtered ? SceneFilter() : -1;
    const auto registry = PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kAbilityListList);
    int32_t count = 0;
    for (k = 0; k < AbilityCount(*this, iPlayable); ++k) {
      const auto ability = registry[iPlayable][k.Get()];
      if (scene >= 0 && ability->iFoundIn().Get() != scene) continue;
      // An ability without logic buttons is a pickup. With pickups true, one that has two buttons
      // gives false != true and is skipped; with pickups false it is kept.
      if ((ability->eLogicButtonList().Size() == 0) != pickups) continue;
      // Comes last because it sends a question to the progress state; abilities ruled out by the
      // tests above cost no message.
      if (unlockedOnly && !ProgressUnlocked(*this, iPlayable, k.Get())) continue;
      ++count;
    }
    return count;
  }
  // The six counts differ in their three flags: pickups or button abilities, unlocked or all, this
  // scene or the whole game. Here false, true, true counts the unlocked button abilities of this
  // scene.
  void OnUnlockedAbilities(ScriptReply<int32_t> out, int32_t p) {
    out = CountAbilities(iUnlockedAbilities, p, false, true, true);
  }
  void OnUnlockableAbilities(ScriptReply<int32_t> out, int32_t p) {
    out = CountAbilities(iUnlockableAbilities, p, false, false, true);
  }
  void OnUnlockedPickups(ScriptReply<int32_t> out, int32_t p) { out = CountAbilities(iUnlockedPickups, p, true, true, true); }
  void OnUnlockablePickups(ScriptReply<int32_t> out, int32_t p) {
    out = CountAbilities(iUnlockablePickups, p, true, false, true);
  }
  void OnUnlockedPickupsTotal(ScriptReply<int32_t> out, int32_t p) {
    // The last flag is false, so the scene is left out of account.
    out = CountAbilities(iUnlockedPickupsTotal, p, true, true, false);
  }
  void OnUnlockablePickupsTotal(ScriptReply<int32_t> out, int32_t p) {
    out = CountAbilities(iUnlockablePickupsTotal, p, true, false, false);
  }
  // Announces without changing an ability; listeners read the present state for themselves.
  void OnDebugCheatAbilityUnlockNotify() { Notify(*this, iCheatNotify, kAbilityUnlocked); }
  void OnAbilityUnlocked() {}

  // --- Tutorials.
  void OnIsTutorialSeen(ScriptReply<bool> seen, int32_t iPlayable, int32_t iTextslotIndex) {
    const auto lists = PropertyOf(Progress(*this), kTutorialsSeen);
    seen = false;
    // The list can hold fewer than two entries, since OnTutorialSeen adds them on demand; a
    // character without one has seen nothing.
    if (iPlayable < 0 || iPlayable >= lists.Size()) return;
    iTutorial = lists[iPlayable].Find(iTextslotIndex);
    seen = iTutorial >= 0;
  }
  void OnTutorialSeen(int32_t iPlayable, int32_t iTextslotIndex) {
    if (iPlayable < 0 || iPlayable >= kPlayables) {
      FormLogLine("[GameStateCtrl] tutorial of playable character %d refused\n", iPlayable);
      return;
    }
    tseen = false;
    // Asking first keeps each text slot in the list once, however often its tutorial is shown.
    HANDLER_ASK(tseen, Self(), kIsTutorialSeen, iPlayable, iTextslotIndex);
    if (tseen) return;
    auto lists = PropertyOf(Progress(*this), kTutorialsSeen);
    // Grows the list just far enough: the first tutorial of playable 1 on an empty list makes two
    // entries, the one for playable 0 staying empty.
    if (lists.Size() < iPlayable + 1) lists.Resize(iPlayable + 1);
    lists[iPlayable].PushBack(iTextslotIndex);
  }

  // --- Scenes.
  bool SceneListHas(int32_t iSaveGameType) {
    const int32_t size = PropertyOf(Progress(*this), kLevelCompleteList).Size();
    if (iSaveGameType >= 0 && iSaveGameType < size) return true;
    FormLogLine("[GameStateCtrl] save-game type %d has no scene list\n", iSaveGameType);
    return false;
  }
  void OnSceneComplete(ScriptReply<bool> saved, int32_t iSaveGameType, int32_t iSceneId, bool tSave) {
    saved = false;
    if (!SceneListHas(iSaveGameType)) return;
    auto scenes = PropertyOf(Progress(*this), kLevelCompleteList)[iSaveGameType];
    // A scene completed again is not added twice, but with tSave the save below is still
    // requested.
    iSceneComplete = scenes.Find(iSceneId);
    if (iSceneComplete < 0) scenes.PushBack(iSceneId);
    if (!tSave) return;
    HANDLER_SEND(Self(), kSave, kSaveTypeLevelProgress);
    // true means that a save was requested, not that it has succeeded; the result comes through
    // OnSavingCompleted.
    saved = true;
  }
  void OnIsSceneComplete(ScriptReply<bool> complete, int32_t iSaveGameType, int32_t iSceneId) {
    const auto scenes = PropertyOf(Progress(*this), kLevelCompleteList);
    complete = false;
    // The same range test as SceneListHas without the log line, as a question about an unknown
    // type is simply answered false.
    if (iSaveGameType < 0 || iSaveGameType >= scenes.Size()) return;
    iIsSceneComplete = scenes[iSaveGameType].Find(iSceneId);
    complete = iIsSceneComplete >= 0;
  }

  // --- Checkpoints.
  void OnRegisterCheckpoint(int32_t iId, EntityRef eCheckPoint) {
    // Id and node are appended together, which gives them the same index.
    Property(kCheckpointIdList).PushBack(iId);
    Property(kCheckpointList).PushBack(eCheckPoint);
  }
  void OnUnregisterCheckpoint(int32_t iId) {
    iUnregisterCheckpoint = Property(kCheckpointIdList).Find(iId);
    if (iUnregisterCheckpoint < 0) return;
    // Erased at the same index in both lists; skipping one would pair each later id with the wrong
    // node.
    Property(kCheckpointIdList).Erase(iUnregisterCheckpoint);
    Property(kCheckpointList).Erase(iUnregisterCheckpoint);
  }
  void OnResetCheckpoints() { Property(kLastSessionCheckpointId) = 0; }
  void OnIsCheckpointValid(ScriptReply<bool> out) { out = Property(kLastSessionCheckpointId) > 0; }
  // 620 gives level 6; with no checkpoint reached the answer is 0.
  void OnCurrentCheckpointLevel(ScriptReply<int32_t> out) {
    out = Property(kLastSessionCheckpointId).Get() / kCheckpointsPerLevel;
  }
  void OnSetCurrentStreamblock(EntityRef eStreamBlock) {
    // Stays -1 for a null block, which marks that no stream block is current.
    id = -1;
    if (eStreamBlock.Get()) HANDLER_ASK(id, eStreamBlock, kGetStreamBlockId);
    Property(kCurrentStreamblockId) = id.Get();
  }
  void OnGameCheckpointReached(int32_t iCheckpointId) {
    // The session checkpoint rises here but does not fall: 305 followed by 302 leaves 305, so
    // going back to an earlier checkpoint loses no progress.
    if (iCheckpointId > Property(kLastSessionCheckpointId)) Property(kLastSessionCheckpointId) = iCheckpointId;
    HANDLER_SEND(SessionLogLibSessionLogCtrl(), kLogCheckpointReached, Property(kLastSessionCheckpointId).Get());
    isavegametype = 0;
    HANDLER_CALL_FOR(isavegametype, projectlib::kGetSaveGameType);
    elastscene = EntityRef();
    ecurrentscene = EntityRef();
    HANDLER_ASK(elastscene, SceneCtrlLibMasterSceneCtrl(), kGetLastPlayableScene, isavegametype.Get());
    HANDLER_ASK(ecurrentscene, SceneCtrlLibMasterSceneCtrl(), kGetCurrentScene);
    // The saved checkpoint is raised only while the current scene is the last playable one, so
    // replaying an earlier level leaves it as it was.
    tlastscene = elastscene.Get().Get() == ecurrentscene.Get().Get();
    auto saved = PropertyOf(Progress(*this), kLastCheckpoint);
    // Checked before the list is indexed, as the save-game type comes from outside this control.
    const bool known = isavegametype >= 0 && isavegametype < saved.Size();
    if (tlastscene && known && iCheckpointId > saved[isavegametype.Get()]) saved[isavegametype.Get()] = iCheckpointId;
    // Requested in each case, also when no saved checkpoint changed.
    HANDLER_SEND(Self(), kSave, kSaveTypeLevelProgress);
  }
  void OnSetSessionCpToLastSaved() {
    isavegametypeSession = 0;
    HANDLER_CALL_FOR(isavegametypeSession, projectlib::kGetSaveGameType);
    const auto saved = PropertyOf(Progress(*this), kLastCheckpoint);
    if (isavegametypeSession < 0 || isavegametypeSession >= saved.Size()) return;
    // Replaces the session value outright, so it can also lower it, unlike
    // OnGameCheckpointReached.
    Property(kLastSessionCheckpointId) = saved[isavegametypeSession.Get()].Get();
  }
  // The checkpoint reached last, found at index at (null when it is not
  // registered).
  template <typename I>
  EntityRef CurrentCheckpoint(I& at) {
    // The node is found by id at each call, so a checkpoint that has unregistered since is
    // reported as null instead of being used.
    at = Property(kCheckpointIdList).Find(Property(kLastSessionCheckpointId).Get());
    return at < 0 ? EntityRef() : Property(kCheckpointList)[at.Get()].Get();
  }
  void OnGetCheckpoint(ScriptReply<EntityRef> out) { out = CurrentCheckpoint(iGetCheckpoint); }
  void OnRestoreCheckpoint() { HANDLER_SEND(CurrentCheckpoint(iRestoreCheckpoint), kRestoreCheckpointOf); }
  void OnLastSessionCheckpoint(ScriptReply<int32_t> out) { out = Property(kLastSessionCheckpointId).Get(); }
  void OnCheatRestoreUnderbossCheckpoint() {
    // Set first, because OnRestoreCheckpoint looks the checkpoint up by this value.
    Property(kLastSessionCheckpointId) = kUnderbossCheckpoint;
    HANDLER_SEND(Self(), kRestoreCheckpoint);
  }
};

}  // namespace
}  // namespace gamestatectrl

Script* RegisterGameStateCtrlScript(int moduleIndex) {
  using namespace gamestatectrl;
  using R = Root;
  using L = StateLoad;
  using I = StateInternalLoad;
  using W = WarningState_CorruptFileOrDisc;
  const int kPrivate = kAccessPrivate;
  // kLoad is bound twice: Root's handler starts a load, StateLoad's refuses another while one
  // runs. The load, delete and warning completions are bound to the states that wait for them, so
  // Root does not handle them.
  return RegisterScriptModule<GameStateCtrl>(
      ScriptModuleHeader("GameStateCtrl", moduleIndex).Base("Node"),
      {
          RootBlock<R>(),
          On<&R::OnInitializeLocal>(kInitializeLocalMessage),
          On<&R::OnInitializeExternal>(kInitializeExternalMessage),
          On<&R::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),
          On<&R::OnButtonAbilityUnlock>(kButtonAbilityUnlock),
          On<&R::OnButtonAbilityReset>(kButtonAbilityReset),
          On<&R::OnGameEvent>(kGameEvent),
          On<&R::OnRegisterListener>(kRegisterGameStateEventListener),
          On<&R::OnUnregisterListener>(kUnregisterGameStateEventListener),
          On<&R::OnSave>(kSave),
          On<&R::OnLoad>(kLoad),
          On<&R::OnPlatformStartup>(kPlatformStartup),
          On<&R::OnStartupCompleted>(kStartupCompleted),
          On<&R::OnSavingStarted>(kSavingStarted),
          On<&R::OnSavingCompleted>(kSavingCompleted),
          On<&R::OnIsLoading>(kIsLoading),
          On<&R::OnIsSaving>(kIsSaving),
          On<&R::OnIsLoadingAllowed>(kIsLoadingAllowed),
          On<&R::OnIsOutOfMemory>(kIsOutOfMemory),
          On<&R::OnIsProgressOwned>(kIsLoadedLevelProgressOwnedBySignedInUser),
          On<&R::OnIsDirty>(kIsDirty),
          On<&R::OnSetDirty>(kSetDirty),
          On<&R::OnGetTotalSaveDataBytesize>(kGetTotalSaveDataBytesize),
          On<&R::OnGetSettingsState>(kGetSettingsState),
          On<&R::OnGetLevelProgressState>(kGetLevelProgressState),
          On<&R::OnResetGamestate>(kResetGamestate),
          StateBlock<L>("StateLoad", kPrivate),
          On<&L::OnLoadWhileLoading>(kLoad),
          StateBlock<I>("StateInternalLoad", kPrivate),
          On<&I::OnLoadingCompleted>(kLoadingCompleted),
          StateBlock<W>("WarningState_CorruptFileOrDisc", kPrivate),
          On<&W::OnWarningClosed>(kWarningClosed),
          StateBlock<StateDelete>("StateDelete", kPrivate),
          On<&StateDelete::OnDeletingCompleted>(kDeletingCompleted),
          // Settings.
          On<&R::OnSetBrightness>(kSetBrightness),
          On<&R::OnGetBrightness>(kGetBrightness),
          On<&R::OnSetContrast>(kSetContrast),
          On<&R::OnGetContrast>(kGetContrast),
          On<&R::OnSetGamma>(kSetGamma),
          On<&R::OnGetGamma>(kGetGamma),
          On<&R::OnSetSaturation>(kSetSaturation),
          On<&R::OnGetSaturation>(kGetSaturation),
          On<&R::OnSetSpeakerType>(kSetSpeakerType),
          On<&R::OnGetSpeakerType>(kGetSpeakerType),
          On<&R::OnSetMasterVolume>(kSetMasterVolume),
          On<&R::OnGetMasterVolume>(kGetMasterVolume),
          On<&R::OnSetSoundEffectsVolume>(kSetSoundEffectsVolume),
          On<&R::OnGetSoundEffectsVolume>(kGetSoundEffectsVolume),
          On<&R::OnSetVoiceoverVolume>(kSetVoiceoverVolume),
          On<&R::OnGetVoiceoverVolume>(kGetVoiceoverVolume),
          On<&R::OnSetMusicVolume>(kSetMusicVolume),
          On<&R::OnGetMusicVolume>(kGetMusicVolume),
          On<&R::OnSetSubtitles>(kSetSubtitles),
          On<&R::OnGetSubtitles>(kGetSubtitles),
          On<&R::OnSetHorizontalCam>(kSetHorizontalCam),
          On<&R::OnGetHorizontalCam>(kGetHorizontalCam),
          On<&R::OnSetVerticalCam>(kSetVerticalCam),
          On<&R::OnGetVerticalCam>(kGetVerticalCam),
          On<&R::OnSetKeyboardOnly>(kSetKeyboardOnly),
          On<&R::OnGetKeyboardOnly>(kGetKeyboardOnly),
          On<&R::OnSetKeyboardOnlyId>(kSetKeyboardOnlyId),
          On<&R::OnGetKeyboardOnlyId>(kGetKeyboardOnlyId),
          On<&R::OnSetMouseSensitivity>(kSetMouseSensitivity),
          On<&R::OnGetMouseSensitivity>(kGetMouseSensitivity),
          On<&R::OnGetModifiedSensitivity>(kGetModifiedSensitivity),
          On<&R::OnSetKeyboardCameraSensitivity>(kSetKeyboardCameraSensitivity),
          On<&R::OnGetKeyboardCameraSensitivity>(kGetKeyboardCameraSensitivity),
          On<&R::OnGetModifiedKeyboardCameraSensitivity>(kGetModifiedKeyboardCameraSensitivity),
          On<&R::OnSetPlayer1ProductName>(kSetPlayer1ProductName),
          On<&R::OnGetPlayer1ProductName>(kGetPlayer1ProductName),
          On<&R::OnSetPlayer2ProductName>(kSetPlayer2ProductName),
          On<&R::OnGetPlayer2ProductName>(kGetPlayer2ProductName),
          On<&R::OnHasAnyInputMap>(kHasAnyInputMap),
          On<&R::OnReapplySettings>(kReapplySettings),
          // Level progress.
          Function(kUnlockAbilityFromAbilityIndex, kUnlockLocals, kPrivate),
          Function(kUpdateAbilities, kAbilityLoopLocals, kPrivate),
          Function(kSetAllAbilitiesState, kAbilityLoopLocals, kPrivate),
          On<&R::OnIsTutorialSeen>(kIsTutorialSeen),
          On<&R::OnTutorialSeen>(kTutorialSeen),
          On<&R::OnUnlockAbility>(kUnlockAbility),
          On<&R::OnUnlockAllAbilities>(kUnlockAllAbilities),
          On<&R::OnIsAbilityUnlocked>(kIsAbilityUnlocked),
          On<&R::OnUnlockedAbilities>(kGetNumberOfUnlockedAbilities),
          On<&R::OnUnlockableAbilities>(kGetNumberOfUnlockableAbilities),
          On<&R::OnUnlockedPickups>(kGetNumberOfUnlockedPickups),
          On<&R::OnUnlockablePickups>(kGetNumberOfUnlockablePickups),
          On<&R::OnUnlockedPickupsTotal>(kGetNumberOfUnlockedPickupsTotal),
          On<&R::OnUnlockablePickupsTotal>(kGetNumberOfUnlockablePickupsTotal),
          On<&R::OnDebugCheatAbilityUnlockNotify>(kDebugCheatAbilityUnlockNotify),
          On<&R::OnAbilityUnlocked>(kAbilityUnlocked),
          On<&R::OnSceneComplete>(kSceneComplete),
          On<&R::OnIsSceneComplete>(kIsSceneComplete),
          On<&R::OnRegisterCheckpoint>(kRegisterCheckpoint),
          On<&R::OnUnregisterCheckpoint>(kUnregisterCheckpoint),
          On<&R::OnResetCheckpoints>(kResetCheckpoints),
          On<&R::OnIsCheckpointValid>(kIsCheckpointValid),
          On<&R::OnCurrentCheckpointLevel>(kCurrentCheckpointLevel),
          On<&R::OnSetCurrentStreamblock>(kSetCurrentStreamblock),
          On<&R::OnGameCheckpointReached>(kGameCheckpointReached),
          On<&R::OnSetSessionCpToLastSaved>(kSetSessionCpToLastSaved),
          On<&R::OnGetCheckpoint>(kGetCheckpoint),
          On<&R::OnRestoreCheckpoint>(kRestoreCheckpoint),
          On<&R::OnLastSessionCheckpoint>(kLastSessionCheckpoint),
          On<&R::OnCheatRestoreUnderbossCheckpoint>(kCheatRestoreUnderbossCheckpoint),
      });
}
