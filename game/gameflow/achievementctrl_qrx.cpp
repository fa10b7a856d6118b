// AchievementCtrl: awards the ACHIEVEMENTS through the platform node while a
// user is signed in, the achievements are initialised and the loaded level
// progress is the signed-in user's; every award passed on adds to a display
// timer. It counts the hero's deeds in the level progress state (a deed
// without one is ignored), keeps a window of recent kills on the play clock,
// the no-damage flag of the level and the play clock of the whole game.
#include "game/gameflow/achievementctrl_qrx.h"

#include "game/characters/characterlib_qrx.h"
#include "game/common/platformnodemessages.h"
#include "game/levels/levelprogressstate_qrx.h"
#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"

namespace achievementctrl {

// Indexed by ACHIEVEMENTS number, with the platform's own id as the value. OnInitializeLocal fills
// it in that order, so an entry out of place would award the wrong achievement.
const AchievementCtrl::Property<ScriptList<int32_t>> kEngineIdList{"_iEngineIdList:list(integer)", nullptr, nullptr, 1};
const AchievementCtrl::Property<EntityRef> kLevelProgressState{
    "m_eLevelProgressState:entity", nullptr, "control=entityref|caption=Level progress state", 1};
// Compared with the play clock at the end of the game, so it is measured in seconds of active
// play. A value of 9999 or less cannot be met by a disqualified clock.
const AchievementCtrl::Property<float> kTimeToCompleteGame{
    "m_nTimeToCompleteGame:number", nullptr,
    "control=string|caption=Time to complete game|subcategory=Turbo|category=Requirements of Achievements", 1};
const AchievementCtrl::Property<int32_t> kNumEnemiesToKill{
    "m_iNumEnemiesToKill:integer", nullptr,
    "control=string|caption=Num enemies to kill|subcategory=Vigilante|category=Requirements of Achievements", 1};
// Measured on the play clock, so a pause in the hero's input does not use up the window.
const AchievementCtrl::Property<float> kWithinTime{
    "m_nWithinTime:number", nullptr,
    "control=string|caption=Within time [seconds]|subcategory=Vigilante|category=Requirements of Achievements", 1};
const AchievementCtrl::Property<int32_t> kNumKnockedDownByThrow{
    "m_iNumKnockedDownByThrow:integer", nullptr,
    "control=string|caption=Knocked down by throw|subcategory=StrongArm|category=Requirements of Achievements", 1};
const AchievementCtrl::Property<int32_t> kNumCounterAttacks{
    "m_iNumCounterAttacks:integer", nullptr,
    "control=string|caption=Num counter attacks|subcategory=Retaliator|category=Requirements of Achievements", 1};
const AchievementCtrl::Property<int32_t> kNumFinishingMoves{
    "m_iNumFinishingMoves:integer", nullptr,
    "control=string|caption=Num finishing moves|subcategory=Exterminator|category=Requirements of Achievements", 1};
const AchievementCtrl::Property<int32_t> kNumDodgesOrBlocks{
    "m_iNumDodgesOrBlocks:integer", nullptr,
    "control=string|caption=Num dodges or blocks|subcategory=Shield|category=Requirements of Achievements", 1};
// Raised when a scene restarts, dropped by damage to the hero or by a checkpoint restore;
// OnLevelCompleted awards kUntouchable while it still holds.
const AchievementCtrl::Property<bool> kNoDamageTaken{"_tNoDamageTaken:truth", nullptr, nullptr, 1};
// Play-clock times of kills in the order they happened, so index 0 is the earliest. OnEnemyKilled
// depends on that order to drop old kills from the front.
const AchievementCtrl::Property<ScriptList<float>> kKillTimestampList{"_nKillTimestampList:list(number)", nullptr,
                                                                      nullptr, 1};
const AchievementCtrl::Property<bool> kDebug{
    "_tDebug:truth", nullptr,
    "control=button|name=Unlock|msg=commmand_debug_unlock|caption=Unlock achievement|category=Debug", 1};
const AchievementCtrl::Property<int32_t> kDebugAchievement{
    "_iDebugAchievement:integer", "8", "control=autodropdown|items=ACHIEVEMENTS|caption=Unlock achievement|category=Debug",
    1};
const AchievementCtrl::Property<float> kAchievementTimer{"_nAchievementTimer:number", "0.000000", nullptr, 1};
// Scene id of the level just completed, 0 when there is none. RestartClock compares it with the
// next scene to see whether the run goes on in order.
const AchievementCtrl::Property<int32_t> kLastSceneCompleted{"_iLastSceneCompleted:integer", "0", nullptr, 1};

constexpr ScriptMessage<void(int32_t, EntityRef)> kRegisterGameEventListener{
    "command_register_gameevent_listener(iGameEvent:integer,eListener:entity)"};
constexpr ScriptMessage<void(int32_t, EntityRef)> kUnregisterGameEventListener{
    "command_unregister_gameevent_listener(iGameEvent:integer,eListener:entity)"};
const ScriptNamedProperty<EntityRef> kRootPlayerCtrl{"m_ePlayerCtrl:entity"};
const ScriptNamedProperty<bool> kPlayerInputActive{"m_tIsInputActive:truth"};
const ScriptNamedProperty<EntityRef> kLoadedLoadBlock{"loadedLoadBlock:entity"};
const ScriptNamedProperty<int32_t> kSceneId{"m_iSceneId:integer"};
// The game-state control's play clock, which this control alone keeps.
const ScriptNamedProperty<float> kPlayClock{"_nPlayClock:number"};

// GAME_EVENTS heard here, in registration order.
const int32_t kEventSceneRestarted = 4;
const int32_t kEventSceneRestoredFromCp = 5;
const int32_t kEventSceneDeactivating = 2;
const int32_t kHeardEvents[] = {kEventSceneRestarted, kEventSceneRestoredFromCp, kEventSceneDeactivating};
// GAME_MODES.
const int32_t kGameModeKorvane = 1;
const int32_t kGameModeBrannock = 2;
const int32_t kGameModeCoop = 3;
// PLAYABLE_CHARACTERS.
const int32_t kPlayableKorvane = 0;
const int32_t kPlayableBrannock = 1;
const int32_t kAbilityCount = 25;
// Position is the ACHIEVEMENTS number, value the id sent to the platform. For example kShield (8)
// gives 11 here, and kStrongArm (9) gives 8.
const int32_t kPs3Ids[] = {0, 1, 2, 3, 4, 5, 6, 7, 11, 8, 9, 10};
const int32_t kX360Ids[] = {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15};
// Deeds: their counter in the level progress state, requirement and award.
struct Deed {
  int counter;
  const AchievementCtrl::Property<int32_t>* requirement;
  int32_t achievement;
};
const Deed kKnockedOverByThrow{0, &kNumKnockedDownByThrow, kStrongArm};
const Deed kCounterAttack{1, &kNumCounterAttacks, kRetaliator};
const Deed kFinishingMove{2, &kNumFinishingMoves, kExterminator};
const Deed kDodgeOrBlock{3, &kNumDodgesOrBlocks, kShield};

template <typename C>
EntityRef GameStateCtrlOf(C& c) {
  return c.PropertyOf(GameStateLib::GetLibraryEntity(), gamestatelib::kGameStateCtrl).Get();
}
// A platform query; false without a platform node.
template <typename C>
bool PlatformTruth(C& c, const ScriptMessage<bool()>& message) {
  bool answer = false;
  c.Ask(answer, BuiltinValueOf(kPlatformValue), message);
  return answer;
}
template <typename C>
int32_t LoadedSceneId(C& c, bool* found) {
  const EntityRef block = c.PropertyOf(BuiltinValueOf(kSceneValue), kLoadedLoadBlock).Get();
  *found = block.Get() != nullptr;
  return *found ? c.PropertyOf(block, kSceneId).Get() : 0;
}

struct Functions : AchievementCtrl::Functions<Functions> {
  void GetEngineID(ScriptReply<int32_t> out, int32_t achievement) {
    // Both ends of the range are tested before the list is indexed. With twelve entries, 11 is the
    // last valid number; 12 or a negative number gives -1, which callers take as no award.
    const bool inList = achievement >= 0 && achievement < Property(kEngineIdList).Size();
    out = inList ? Property(kEngineIdList)[achievement].Get() : -1;
  }
};
constexpr ScriptFunctionRef<&Functions::GetEngineID> kGetEngineID{"GetEngineID(achievement:integer):integer"};

// The state entered once external initialisation is done. It runs Frame once per frame without end
// and keeps the two clocks: the game's play clock and the award display timer.
struct StateActive : AchievementCtrl::Block<StateActive> {
  SCRIPT_LOCAL(int32_t, _idebugearnedachievement);
  SCRIPT_LOCAL(EntityRef, echaracterroot);
  SCRIPT_LOCAL(int32_t, igamemode);
  bool HeroInputActive() {
    // The input flag belongs to the player control below the character root, so each link is
    // tested before the next is followed; a missing one counts as inactive input.
    if (!echaracterroot.Get().Get()) return false;
    const EntityRef player = PropertyOf(echaracterroot.Get(), kRootPlayerCtrl).Get();
    return player.Get() && PropertyOf(player, kPlayerInputActive).Get();
  }
  void Frame() {
    // Cleared first, so a call that yields nothing cannot leave last frame's hero in the cell.
    echaracterroot = EntityRef();
    CallFor(echaracterroot, characterlib::kGetSignedInCharacterRoot);
    if (HeroInputActive()) {
      CallFor(igamemode, projectlib::kGetGameMode);
      const EntityRef state = GameStateCtrlOf(*this);
      // The clock advances just while the hero's input is active. A disqualified clock is advanced
      // too, which keeps it at or above 9999.
      if (state.Get()) PropertyOf(state, kPlayClock) += BuiltinValueOf(kTimePassedValue);
    }
    if (Property(kAchievementTimer) > 0.0f) {
      Property(kAchievementTimer) -= BuiltinValueOf(kRealTimePassedValue);
    } else {
      // The last subtraction can overshoot: 0.01 left minus a 0.03 frame gives -0.02. This brings
      // the timer back to zero, so later awards do not add to a negative remainder.
      Property(kAchievementTimer) = 0.0f;
    }
  }
  int Body() {
    SCRIPT_BEGIN;
    _idebugearnedachievement = 0;
    while (true) {
      Frame();
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};

struct Root : AchievementCtrl::Block<Root> {
  SCRIPT_LOCAL(int32_t, iengineid);
  // A second cell under the same script name: OnSetAchievementEarned asks OnIsAchievementEarned
  // along the way, and each keeps its own engine id.
  SCRIPT_LOCAL_NAMED(int32_t, iengineid2, "iengineid");
  SCRIPT_LOCAL(float, ntimestamp);
  SCRIPT_LOCAL(float, nearliesttimestamp);
  SCRIPT_LOCAL(int32_t, achievement);
  SCRIPT_LOCAL(int32_t, igamemode);
  SCRIPT_LOCAL(EntityRef, ebrannock);
  SCRIPT_LOCAL(bool, tfoundallpickups);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(EntityRef, ekorvane);
  SCRIPT_LOCAL_NAMED(bool, tfoundallpickups2, "tfoundallpickups");
  SCRIPT_LOCAL_NAMED(int32_t, i2, "i");
  SCRIPT_LOCAL_NAMED(int32_t, i3, "i");

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }

  // Sends a message to itself instead of calling the handler, so the control's own awards pass the
  // same checks as those asked for by other senders.
  void Award(int32_t value) { HANDLER_SEND(EntityRef(Self()), kSetAchievementEarned, value); }
  bool Ready() {
    return PlatformTruth(*this, platformnode::kHasAUserSignedIn) &&
           PlatformTruth(*this, platformnode::kIsAchievementsInitialized);
  }

  void OnInitializeLocal() {
    PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kAchievementCtrl) = EntityRef(Self());
    const int32_t platform = Builtin(kGetPlatformIdBuiltin);
    if (platform == inputlib::kPlatformPS3) {
      for (int32_t id : kPs3Ids) Property(kEngineIdList).PushBack(id);
    } else if (platform == inputlib::kPlatformX360) {
      for (int32_t id : kX360Ids) Property(kEngineIdList).PushBack(id);
    } else {
      const int32_t count = PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kNumAchievements).Get();
      for (i3 = 0; i3 < count; i3 += 1) Property(kEngineIdList).PushBack(i3.Get());
    }
  }
  void OnInitializeExternal() {
    const EntityRef events = GameEventLibGameEventCtrl();
    for (int32_t event : kHeardEvents) HANDLER_SEND(events, kRegisterGameEventListener, event, EntityRef(Self()));
    HANDLER_SEND(GameStateCtrlOf(*this), gamestatectrl::kRegisterGameStateEventListener, EntityRef(Self()));
    HANDLER_ENTER_STATE(StateActive);
  }
  void OnDeinitialize() {
    const EntityRef events = GameEventLibGameEventCtrl();
    for (int32_t event : kHeardEvents) HANDLER_SEND(events, kUnregisterGameEventListener, event, EntityRef(Self()));
    HANDLER_SEND(GameStateCtrlOf(*this), gamestatectrl::kUnregisterGameStateEventListener, EntityRef(Self()));
  }

  void OnGetAchievementTimer(ScriptReply<float> out) { out = Property(kAchievementTimer).Get(); }
  // The checks run from general to particular: platform ready, progress owned by the signed-in
  // user, not yet earned, platform id known. Failing one of them drops the award without touching
  // the display timer, and nothing is queued for later.
  void OnSetAchievementEarned(int32_t value) {
    if (!Ready()) return;
    bool owned = false;
    Ask(owned, GameStateCtrlOf(*this), gamestatectrl::kIsLoadedLevelProgressOwnedBySignedInUser);
    if (!owned) return;
    bool earned = false;
    HANDLER_ASK(earned, EntityRef(Self()), kIsAchievementEarned, value);
    // CountDeed and OnEnemyKilled keep sending an award once the requirement is passed; this check
    // stops the repeats from reaching the platform and from adding display time.
    if (earned) return;
    iengineid = -1;
    CallFor(iengineid, kGetEngineID, value);
    if (iengineid < 0) return;
    HANDLER_SEND(BuiltinValueOf(kPlatformValue), platformnode::kSetAchievementEarned, iengineid.Get());
    // Adds rather than sets, so two awards close together show for 16 seconds in all.
    Property(kAchievementTimer) += kAwardDisplaySeconds;
  }
  // False means either not earned or not answerable: no ready platform, or no platform id for the
  // number.
  void OnIsAchievementEarned(ScriptReply<bool> out, int32_t value) {
    out = false;
    if (!Ready()) return;
    iengineid2 = -1;
    CallFor(iengineid2, kGetEngineID, value);
    if (iengineid2 < 0) return;
    bool earned = false;
    Ask(earned, BuiltinValueOf(kPlatformValue), platformnode::kIsAchievementEarned, iengineid2.Get());
    out = earned;
  }
  void OnShowAchievementUI(ScriptReply<bool> out) {
    out = false;
    if (!Ready()) return;
    bool shown = false;
    Ask(shown, BuiltinValueOf(kPlatformValue), platformnode::kShowAchievementsUI);
    out = shown;
  }
  void OnSignedInPlayerReceivedDamage() { Property(kNoDamageTaken) = false; }

  void CountDeed(const Deed& deed) {
    const EntityRef state = Property(kLevelProgressState);
    if (!state.Get()) return;
    // A reference into the progress state, so the assignment below changes the stored counter
    // itself. With a requirement of 20, a counter of 19 becomes 20 and the award goes out; at 21
    // it goes out again and is dropped once the platform reports it as earned.
    PropertyRef<int32_t> counter = LevelProgressStateDeedCounter(state, deed.counter);
    counter = counter.Get() + 1;
    if (counter.Get() >= Property(*deed.requirement)) Award(deed.achievement);
  }
  void OnKnockedOverByThrow() { CountDeed(kKnockedOverByThrow); }
  void OnCounterAttack() { CountDeed(kCounterAttack); }
  void OnFinishingMove() { CountDeed(kFinishingMove); }
  void OnDodgeOrBlock() { CountDeed(kDodgeOrBlock); }

  float PlayClock() {
    const EntityRef state = GameStateCtrlOf(*this);
    return state.Get() ? PropertyOf(state, kPlayClock).Get() : kDisqualifiedPlayClock;
  }
  void SetPlayClock(float value) {
    const EntityRef state = GameStateCtrlOf(*this);
    if (state.Get()) PropertyOf(state, kPlayClock) = value;
  }
  void OnEnemyKilled() {
    ntimestamp = PlayClock();
    Property(kKillTimestampList).PushBack(ntimestamp.Get());
    nearliesttimestamp = Property(kKillTimestampList)[0].Get();
    // Drops kills that have left the window. With a window of 10 and kills at 3, 8 and 14, the
    // newest makes 14 - 3 = 11, so the first goes; 14 - 8 = 6 stays, leaving two kills to compare
    // with the requirement.
    while (ntimestamp - nearliesttimestamp > Property(kWithinTime)) {
      Property(kKillTimestampList).Erase(0);
      // The new kill differs from itself by 0, so the list can empty only with a negative window;
      // without this test the next line would read an empty list.
      if (Property(kKillTimestampList).Size() == 0) return;
      nearliesttimestamp = Property(kKillTimestampList)[0].Get();
    }
    if (Property(kKillTimestampList).Size() >= Property(kNumEnemiesToKill)) Award(kVigilante);
  }
  void OnGameCompleted() {
    // -1 marks no award, since 0 is kPsycho. A game mode outside the three leaves it and skips the
    // mode award.
    achievement = -1;
    CallFor(igamemode, projectlib::kGetGameMode);
    if (igamemode == kGameModeCoop) achievement = kTeamwork;
    if (igamemode == kGameModeKorvane) achievement = kPsycho;
    if (igamemode == kGameModeBrannock) achievement = kHero;
    if (achievement != -1) HANDLER_DO(Award(achievement));
    // Strictly less: a clock equal to the requirement misses kTurbo.
    if (Property(kTimeToCompleteGame) > PlayClock()) Award(kTurbo);
  }
  void OnLevelCompleted() {
    if (Property(kNoDamageTaken)) HANDLER_DO(Award(kUntouchable));
    bool found = false;
    const int32_t scene = LoadedSceneId(*this, &found);
    Property(kLastSceneCompleted) = found ? scene : 0;
  }
  void OnGameEvent(int32_t iEventId, EntityRef, int32_t, float, EntityRef) {
    if (iEventId == kEventSceneRestarted) {
      Property(kNoDamageTaken) = true;
      // A restart of scene 1 sets the clock back to 0. An old stamp of 300 against a new kill at 5
      // gives -295, which would not count as outside the window, so the list is emptied as well.
      Property(kKillTimestampList).Clear();
      bool found = false;
      const int32_t scene = LoadedSceneId(*this, &found);
      // Must run before the line that clears kLastSceneCompleted, which RestartClock still reads.
      if (found) RestartClock(scene);
      Property(kLastSceneCompleted) = 0;
    } else if (iEventId == kEventSceneRestoredFromCp) {
      Property(kNoDamageTaken) = false;
      Property(kKillTimestampList).Clear();
      // The run stays disqualified until scene 1 restarts, where RestartClock sets the clock to 0.
      SetPlayClock(kDisqualifiedPlayClock);
      Property(kLastSceneCompleted) = 0;
    }
  }
  // Scene 1 starts the run's clock; a scene that does not follow the last
  // completed level disqualifies it.
  void RestartClock(int32_t scene) {
    if (scene == 1) {
      SetPlayClock(0.0f);
      return;
    }
    int32_t level = 0, lastLevel = 0;
    CallFor(level, projectlib::kConvertSceneIDToLevel, scene);
    CallFor(lastLevel, projectlib::kConvertSceneIDToLevel, Property(kLastSceneCompleted).Get());
    // After level 3, level 4 keeps the running clock and level 5 sets it to 9999. A clock that is
    // already disqualified stays so in either case.
    if (level != lastLevel + 1) SetPlayClock(kDisqualifiedPlayClock);
  }
  bool AllUnlocked(int32_t playable) {
    // Abilities are numbered from 1, so the loop runs 1 to 25 inclusive. The question goes to the
    // game state control, which also answers true for a registered ability without nodes.
    for (int32_t ability = 1; ability <= kAbilityCount; ++ability) {
      bool unlocked = false;
      Ask(unlocked, GameStateCtrlOf(*this), gamestatectrl::kIsAbilityUnlocked, playable, ability);
      if (!unlocked) return false;
    }
    return true;
  }
  bool IsSignedInHero(EntityRef hero) {
    bool is = false;
    CallFor(is, characterlib::kIsCharacterTheSignedInPlayer, hero);
    return is;
  }
  // Runs on each announcement from the game state control and checks each hero in turn; a hero's
  // award depends on that hero being the signed-in player's character. Brannock's full set earns
  // kDetective, Korvane's kThief.
  void OnAbilityUnlocked() {
    ebrannock = EntityRef();
    CallFor(ebrannock, characterlib::kGetPlayableCharacter, kPlayableBrannock);
    if (IsSignedInHero(ebrannock.Get())) {
      tfoundallpickups = AllUnlocked(kPlayableBrannock);
      if (tfoundallpickups) HANDLER_DO(Award(kDetective));
    }
    ekorvane = EntityRef();
    CallFor(ekorvane, characterlib::kGetPlayableCharacter, kPlayableKorvane);
    if (IsSignedInHero(ekorvane.Get())) {
      tfoundallpickups2 = AllUnlocked(kPlayableKorvane);
      if (tfoundallpickups2) HANDLER_DO(Award(kThief));
    }
  }
  // Goes through Award, so the editor button needs a ready platform and owned progress as well.
  void OnDebugUnlock() { Award(Property(kDebugAchievement).Get()); }
};

}  // namespace achievementctrl

Script* RegisterAchievementCtrlScript(int moduleIndex) {
  using namespace achievementctrl;
  return RegisterScriptModule<AchievementCtrl>(
      ScriptModuleHeader("AchievementCtrl", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),
          On<&Root::OnGetAchievementTimer>(kGetAchievementTimer),
          On<&Root::OnSetAchievementEarned>(kSetAchievementEarned),
          On<&Root::OnIsAchievementEarned>(kIsAchievementEarned),
          On<&Root::OnShowAchievementUI>(kShowAchievementUI),
          On<&Root::OnSignedInPlayerReceivedDamage>(kSignedInPlayerReceivedDamage),
          On<&Root::OnEnemyKilled>(kEnemyKilledBySignedInPlayer),
          On<&Root::OnFinishingMove>(kFinishingMoveBySignedInPlayer),
          On<&Root::OnCounterAttack>(kCounterAttackBySignedInPlayer),
          On<&Root::OnDodgeOrBlock>(kDodgeOrBlockBySignedInPlayer),
          On<&Root::OnKnockedOverByThrow>(kSignedInPlayerHasKnockedOverAnEnemyByThrowing),
          On<&Root::OnGameCompleted>(kGameCompleted),
          On<&Root::OnLevelCompleted>(kLevelCompleted),
          On<&Root::OnGameEvent>(kGameEvent),
          On<&Root::OnAbilityUnlocked>(kAbilityUnlocked),
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),
          On<&Root::OnDeinitialize>(kDeinitializeMessage),
          On<&Root::OnDebugUnlock>(kDebugUnlock),
          StateBlock<StateActive>("StateActive", kAccessPrivate),
          Function(kGetEngineID, kAccessPrivate),
      });
}
