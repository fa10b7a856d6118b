// masterscenectrl: the master scene controller (module 293). It lives in the
// persistent master scene for the whole run: every scene change is a request
// it carries out in its active state, one at a time, with the black screen,
// the time multiplier and the scene events around it. It also arbitrates
// pause requests, forwards the black screen's fades, keeps the ordered list
// of level scenes, advances WorldLib's clocks once a frame, and offers the
// debug text and the automatic scene soak.
//
// The master volume comes back to what it was before the activation
// silenced it.
//
// A wait on a fade controller's or a scene's answer ("command_is_faded_in",
// "command_is_faded_out", "command_is_loading_done") counts a missing
// receiver as done: nothing would ever answer, and the controller (and with
// it the world clocks) would hang for good.
#include "game/levels/masterscenectrl_qrx.h"

#include <cstdlib>
#include <string>

#include "game/characters/characterlib_qrx.h"
#include "game/audio/soundctrl_qrx.h"
#include "game/audio/soundlib_qrx.h"
#include "game/cameras/cameralib_qrx.h"
#include "game/common/stublibraries.h"
#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gameflow/playerlib_qrx.h"
#include "game/gameflow/playermanager_qrx.h"
#include "game/gameflow/scriptupdatelib_qrx.h"
#include "game/levels/scenectrllib_qrx.h"
#include "game/levels/scenescope_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/menus/menubuttonpulsate_qrx.h"
#include "game/menus/screenfadectrl_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"
#include "kernel/script/entity/entity.h"
#include "libs/toolbox/logsink.h"

namespace masterscenectrl {

using M = MasterSceneCtrl;

// The properties, in their cell order; all private (kind code 0).
const M::Property<EntityRef> kPendingScene{"_ePendingScene:entity", nullptr, nullptr, 0};
// Keeps its value after the activation, so kHasRestoredCheckpoint can still answer how the current
// scene was entered; the next kLoadScene overwrites it.
const M::Property<bool> kRestoreCheckpoint{"_tRestoreCheckpoint:truth", "false", nullptr, 0};
// Tells the active loop whether to freeze time and fade to black before it swaps scenes.
// OnLoadScene raises it; StateFinalCutscene lowers it because its request arrives with the screen
// already black.
const M::Property<bool> kLoadRequested{"_tLoadRequested:truth", nullptr, nullptr, 0};
const M::Property<EntityRef> kLoadScreen{"_eLoadScreen:entity", nullptr, "control=entityref|mode=rel|caption=Load screen", 0};
const M::Property<EntityRef> kKorvaneTutorial{"_eKorvaneTutorial:entity", nullptr,
                                              "control=entityref|mode=rel|caption=Korvane Tutorial", 0};
const M::Property<EntityRef> kBrannockTutorial{"_eBrannockTutorial:entity", nullptr,
                                               "control=entityref|mode=rel|caption=Brannock Tutorial", 0};
const M::Property<EntityRef> kMainMenuScene{"_eMainMenuScene:entity", nullptr, nullptr, 0};
const M::Property<ScriptList<EntityRef>> kLevelScenes{"_eLevelScenes:list(entity)", nullptr, nullptr, 0};
const M::Property<EntityRef> kDebugTextBox{"_eDebugTextBox:entity", nullptr, "control=entityref", 0};
const M::Property<EntityRef> kDebugInfoTextBox{"_eDebugInfoTextBox:entity", nullptr, "control=entityref", 0};
const M::Property<bool> kReserved{"_tReserved:truth", "false", nullptr, 0};
const M::Property<EntityRef> kFadeCtrl{"_eFadeCtrl:entity", nullptr, "control=entityref", 0};
const M::Property<ScriptList<ScriptText>> kDebugList{"_sDebugList:list(string)", nullptr, nullptr, 0};
const M::Property<ScriptList<ScriptText>> kDebugCommentList{"_sDebugCommentList:list(string)", nullptr, nullptr, 0};
// The multiplier to return to when the pause ends. -1 means nothing is stored, and
// OnUnrequestPause accepts a value above zero alone.
const M::Property<float> kStoredTimeMultiplier{"_nStoredTimeMultiplier:number", "-1.000000", nullptr, 0};
// A set of entities that hold the pause: the game counts as paused while this list is not empty,
// and a requester is entered once however often it asks.
const M::Property<ScriptList<EntityRef>> kPauseRequesterList{"_ePauseRequesterList:list(entity)", nullptr, nullptr, 0};
// Raised by the active loop when it takes a request, before the fade starts, and again by
// StateActivateScene for the start-up calls that bypass the request branch.
// StateActivateScene::OnExit lowers it.
const M::Property<bool> kIsActivatingSceneFlag{"_tIsActivatingScene:truth", nullptr, nullptr, 0};
const M::Property<bool> kDebugSceneLoad{"_tDebugSceneLoad:truth", "false", "control=truth|caption=Debug scene load", 0};
// In seconds. The configured soak duration is in minutes and is multiplied by 60 before it is
// stored here.
const M::Property<float> kDebugSoakDuration{"_nDebugSoakDuration:number", "180.000000",
                                            "control=string|caption=Debug soak dur (s)", 0};
// Counts down in real seconds while the soak is on, and is refilled from the soak duration at the
// end of an activation.
const M::Property<float> kSoakTimeLeft{"_nSoakTimeLeft:number", nullptr, nullptr, 0};
const M::Property<bool> kDebugRestartButton{
    "tDebugRestartButton:truth", nullptr, "control=button|category=Debug|name=Debug restart|msg=debug_restart|caption= ", 0};
const M::Property<bool> kDebugRestoreButton{
    "tDebugRestoreButton:truth", nullptr, "control=button|category=Debug|name=Debug restore|msg=debug_restore|caption= ", 0};
const M::Property<bool> kDebugPauseButton{
    "tDebugPauseButton:truth", nullptr, "control=button|category=Debug|name=Debug pause|msg=button_pause|caption= ", 0};
const M::Property<bool> kDebugUnpauseButton{
    "tDebugUnpauseButton:truth", nullptr, "control=button|category=Debug|name=Debug un-pause|msg=button_unpause|caption= ",
    0};

namespace {

// What the controller sends.
using screenfadectrl::kFadeIn;
using screenfadectrl::kFadeOut;
using screenfadectrl::kIsFadedIn;
using screenfadectrl::kIsFadedOut;
using screenfadectrl::kSetValue;
constexpr ScriptMessage<void()> kFixDanglingRef{"command_fix_dangling_ref"};
constexpr const ScriptMessage<void()>& kPulsateReset = menubuttonpulsate::kReset;
using menubuttonpulsate::kStartPulsate;
using menubuttonpulsate::kStopPulsate;
constexpr ScriptMessage<void(int32_t, EntityRef, int32_t, float, EntityRef)> kBroadcastGameEvent{
    "command_broadcast_gameevent(iEventId:integer,eSender:entity,iData:integer,nData:number,eData:entity)"};
constexpr ScriptMessage<void(int32_t, EntityRef)> kRegisterGameEventListener{
    "command_register_gameevent_listener(iGameEvent:integer,eListener:entity)"};
constexpr ScriptMessage<void()> kFlush{"command_flush"};
constexpr ScriptMessage<void()> kWaitForClothSimulation{"WaitForClothSimulation"};
constexpr ScriptMessage<EntityRef(bool)> kGetStreamBlockForLoading{
    "command_get_streamblock_for_loading(tRestoreCheckpoint:truth):entity"};
// The callback is passed as a numeric message id rather than a name, which is why
// StateActivateScene::CallbackMessageId looks the id up first.
constexpr ScriptMessage<void(EntityRef, int64_t)> kAddLoadedCallback{
    "AddLoadedCallback(callbackEntity:entity,callbackMessage:biginteger)"};
constexpr ScriptMessage<bool()> kLoad{"Load:truth"};
constexpr ScriptMessage<int64_t(ScriptText)> kGetMessageId{"GetMessageId(string):biginteger"};
constexpr ScriptMessage<void(int32_t, int32_t)> kShowNotice{"command_show(iTextIndex:integer,iPlayer:integer)"};
constexpr ScriptMessage<void()> kPlay{"command_play"};
constexpr ScriptMessage<bool()> kIsPlaying{"command_is_playing:truth"};
constexpr ScriptMessage<void(bool)> kAllowSkipping{"command_allow_skipping(tAllow:truth)"};

// Properties of other entities, by name.
const ScriptNamedProperty<EntityRef> kLoadedLoadBlock{"loadedLoadBlock:entity"};
const ScriptNamedProperty<EntityRef> kGameCamera{"gameCamera:entity"};
const ScriptNamedProperty<ScriptText> kText{"text:string"};
const ScriptNamedProperty<int32_t> kTextResMode{"textResMode:integer"};
const ScriptNamedProperty<int32_t> kTextSlotIndex{"textSlotIndex:integer"};

// The level scenes in play order, by scene id (6 plays before 5).
const int32_t kLevelSceneIds[] = {1, 2, 3, 4, 6, 5};
// Must equal the number of entries in kLevelSceneIds: it sizes the level list and bounds the loop
// that indexes the array.
const int32_t kLevelSceneCount = 6;
const int32_t kMainMenuSceneId = 0;
const int32_t kBuildTypeDemo = 4;
const int32_t kGameModeKorvane = 1;
const int32_t kGameModeBrannock = 2;
const int32_t kGameModeCoop = 3;
// The abilities a load screen may present (throw, dodge or block, counter,
// the knockdown, stun, area and damage abilities and their fast forms), and
// the offset of their notice texts.
const int32_t kPresentedAbilities[] = {1, 2, 3, 8, 9, 10, 11, 12, 13, 14, 15};
// Added to an ability id to get its notice text index: ability 3 is presented with text 53,
// ability 15 with text 65.
const int32_t kAbilityTextOffset = 50;
const char* const kKorvaneTag = "KR";
const char* const kBrannockTag = "BR";
// Has to spell the message that OnStreamBlockLoadDone is registered for, parameter type included.
// With another name the block's answer would not reach the state, and the wait for the block would
// not end.
const char* const kStreamBlockCallback = "callback_streamblock_load_done(truth)";

// Shared by the blocks and the functions of the module.
template <typename C>
struct Context {
  static EntityRef Scene() { return BuiltinValueOf(kSceneValue); }
  // The current scene is read from the engine's scene object on each call and not cached here, so
  // the answer changes as soon as a scene is loaded or unloaded.
  static EntityRef CurrentScene(C& c) { return c.PropertyOf(Scene(), kLoadedLoadBlock).Get(); }
  static EntityRef GameEventCtrl() { return GameEventLibGameEventCtrl(); }
  static EntityRef GameStateCtrl() { return gamestatelib::GameStateCtrlEntity(); }
  static EntityRef SoundCtrl() { return soundlib::SoundCtrlEntity(); }
  // A null entity is of no type and answers false without being asked, so callers can pass
  // optional references directly.
  static bool IsOf(C& c, const EntityRef& e, const char* type) {
    bool is = false;
    if (e.Get()) c.Ask(is, e, kIsOfTypeMessage, type);
    return is;
  }
  // The active flag of a node, or the enabled flag of an actor.
  static bool IsActive(C& c, const EntityRef& e) {
    // The type is tested first because nodes and actors keep the flag in different properties. A
    // null entity, or one that is neither, counts as inactive.
    if (IsOf(c, e, "Node")) return c.PropertyOf(e, kGlobalEnabledProperty).Get();
    if (IsOf(c, e, "Actor")) return c.PropertyOf(e, kEnabledProperty).Get();
    return false;
  }
  // Does nothing for a null entity, so optional ones such as the load screen and the tutorials
  // need no test at the call.
  static void SetEnabled(C& c, const EntityRef& e, bool enabled) {
    if (e.Get()) c.PropertyOf(e, kEnabledProperty) = enabled;
  }
};

}  // namespace

// --- Plain functions.
struct Functions : M::Functions<Functions> {
  // The cast cuts toward zero and does not round: 3.9 gives "3" and -3.9 gives "-3". The number
  // has to fit a 32-bit integer.
  void RemoveDecimal(ScriptReply<ScriptText> out, float nNumber) {
    out = ScriptText(std::to_string(static_cast<int32_t>(nNumber)).c_str());
  }
  // Each component goes through RemoveDecimal, so (12.7, -3.2, 0.5) becomes "(12,-3,0)", without
  // spaces.
  void VectorToString(ScriptReply<ScriptText> out, Vector v) {
    ScriptFunctionLocal<ScriptText> x, y, z;
    HANDLER_CALL_FOR(x, kRemoveDecimalRef, v.x);
    HANDLER_CALL_FOR(y, kRemoveDecimalRef, v.y);
    HANDLER_CALL_FOR(z, kRemoveDecimalRef, v.z);
    const std::string text = std::string("(") + x.Get().CStr() + "," + y.Get().CStr() + "," + z.Get().CStr() + ")";
    out = ScriptText(text.c_str());
  }
  // Children before their parent; a node's later siblings after it.
  void recursiveDanglingRefCleanup(EntityRef eSearchDir) {
    // The loop walks along the siblings and the call goes down one level, so the recursion is as
    // deep as the tree and not as long as the sibling lists. The siblings after the start node are
    // covered too, not just its own subtree. A node's next sibling is read after the node got its
    // message, so the node must outlive it.
    for (EntityRef node = eSearchDir; node.Get(); node = PropertyOf(node, kNextLogicalSiblingProperty).Get()) {
      const EntityRef child = PropertyOf(node, kFirstLogicalChildProperty).Get();
      if (child.Get()) HANDLER_CALL(kRecursiveDanglingRefCleanupRef, child);
      HANDLER_SEND(node, kFixDanglingRef);
    }
  }
  // The hero index, 0 for Korvane and 1 for Brannock, selects the row of the library's ability
  // list and is also the hero number passed to the game state controller.
  void GetUnlockedKorvaneAbility(ScriptReply<int32_t> out) { PickUnlockedAbility(out, 0); }
  void GetUnlockedBrannockAbility(ScriptReply<int32_t> out) { PickUnlockedAbility(out, 1); }

  // A random unlocked basic ability of the hero, as its notice text index;
  // -1 when the hero has none to present (the notice then shows nothing).
  void PickUnlockedAbility(ScriptReply<int32_t>& out, int32_t hero) {
    ScriptFunctionLocal<ScriptList<int32_t>> ipossiblelist;
    // One inner list per hero. A hero index past the end skips the search, leaves the candidates
    // empty and so ends in -1.
    const ScriptList<ScriptList<Ability>> records =
        PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kAbilityListList).Get();
    if (hero < records.Size()) {
      const ScriptList<Ability> abilities = records[hero].Get();
      for (int32_t i = 0; i < abilities.Size(); ++i) {
        const int32_t id = abilities[i]->iAbility();
        // The cheap filters come first, so the game state controller is asked about presentable
        // abilities alone. A negative effect text slot rules an ability out as well.
        if (abilities[i]->iEffectTextSlotIndex() < 0 || !Presented(id)) continue;
        bool unlocked = false;
        HANDLER_ASK(unlocked, gamestatelib::GameStateCtrlEntity(), gamestatectrl::kIsAbilityUnlocked, hero, id);
        if (unlocked) ipossiblelist.Get().PushBack(id + kAbilityTextOffset);
      }
    }
    const int32_t count = ipossiblelist.Get().Size();
    if (count < 1) {
      out = -1;
      return;
    }
    // At least one candidate exists here. The result is used as an index without a further check,
    // so it has to lie between 0 and count - 1.
    int32_t pick = 0;
    HANDLER_CALL_FOR(pick, kRandIntegerBuiltin, count);
    out = ipossiblelist.Get()[pick].Get();
  }
  static bool Presented(int32_t id) {
    for (int32_t presented : kPresentedAbilities)
      if (presented == id) return true;
    return false;
  }

  // Declared inside the struct so that its members can call each other through the script call,
  // and defined after it with the script signatures.
  static const ScriptFunctionRef<&Functions::RemoveDecimal> kRemoveDecimalRef;
  static const ScriptFunctionRef<&Functions::recursiveDanglingRefCleanup> kRecursiveDanglingRefCleanupRef;
};
constexpr ScriptFunctionRef<&Functions::RemoveDecimal> Functions::kRemoveDecimalRef{"RemoveDecimal(nNumber:number):string"};
constexpr ScriptFunctionRef<&Functions::recursiveDanglingRefCleanup> Functions::kRecursiveDanglingRefCleanupRef{
    "recursiveDanglingRefCleanup(eSearchDir:entity)"};
constexpr const auto& kRemoveDecimal = Functions::kRemoveDecimalRef;
constexpr const auto& kRecursiveDanglingRefCleanup = Functions::kRecursiveDanglingRefCleanupRef;
constexpr ScriptFunctionRef<&Functions::VectorToString> kVectorToString{"VectorToString(v:vector):string"};
constexpr ScriptFunctionRef<&Functions::GetUnlockedKorvaneAbility> kGetUnlockedKorvaneAbility{
    "GetUnlockedKorvaneAbility():integer"};
constexpr ScriptFunctionRef<&Functions::GetUnlockedBrannockAbility> kGetUnlockedBrannockAbility{
    "GetUnlockedBrannockAbility():integer"};
// Declares the script local that PickUnlockedAbility works with; both ability functions pass it at
// registration because both run that same body.
const ScriptLocalDecl kAbilityLocals[] = {{"ipossiblelist", "list(integer)"}};

// --- StatePlayMovie(eMovie, eLoadBlock): the movie full screen while the
// scene behind it loads; skippable once the scene reports loading done.
struct StatePlayMovie : M::Block<StatePlayMovie> {
  SCRIPT_ARG(EntityRef, eMovie);
  // May be null, as for the final cutscene. The movie then gets no word about skipping from this
  // state.
  SCRIPT_ARG(EntityRef, eLoadBlock);
  SCRIPT_LOCAL(EntityRef, egfxnode);
  SCRIPT_LOCAL_NAMED(int32_t, i, "_forinlistvarindex0_");
  SCRIPT_LOCAL_NAMED(int32_t, i2, "_forinlistvarindex1_");
  using X = Context<StatePlayMovie>;

  // Starts from false, so the playback loop in Body goes on just as long as the movie itself
  // reports that it is playing.
  bool Playing() {
    bool playing = false;
    Ask(playing, eMovie.Get(), kIsPlaying);
    return playing;
  }
  bool LoadingDone() {
    bool done = false;
    Ask(done, eLoadBlock.Get(), scenescope::kIsLoadingDone);
    return done;
  }
  // The body is suspended at its waits and goes on in a later frame, so values needed after a
  // wait, such as the loop counters, are script locals and not C++ locals.
  int Body() {
    SCRIPT_BEGIN;
    // The screen effects are switched off for the length of the movie and switched on again after
    // it; whatever ends the playback loop has to pass through the second loop.
    for (i = 0; i < EffectsLibGfxEffectList().Size(); i += 1) {
      egfxnode = EffectsLibGfxEffectList()[i].Get();
      X::SetEnabled(*this, egfxnode, false);
    }
    SCRIPT_CALL(cameralib::kSetViewportFullscreen, PropertyOf(X::Scene(), kGameCamera).Get());
    SCRIPT_SEND(eMovie.Get(), kPlay);
    while (Playing()) {
      // Sent on each frame of the playback with the current answer, so skipping stays forbidden
      // until the scene has loaded and becomes possible in the frame after which it reports done.
      if (eLoadBlock.Get().Get()) SCRIPT_SEND(eMovie.Get(), kAllowSkipping, LoadingDone());
      SCRIPT_WAIT_FRAME();
    }
    // The list is read afresh instead of being remembered from the start, so an effect that joined
    // it during the movie is enabled as well.
    for (i2 = 0; i2 < EffectsLibGfxEffectList().Size(); i2 += 1) {
      egfxnode = EffectsLibGfxEffectList()[i2].Get();
      X::SetEnabled(*this, egfxnode, true);
    }
    SCRIPT_END;
  }
};

// --- StateFinalCutscene: after the last level, the final cutscene, then
// back to the main menu (taken by the active loop without a fade: the
// screen is black already).
struct StateFinalCutscene : M::Block<StateFinalCutscene> {
  using X = Context<StateFinalCutscene>;
  // The movie belongs to the scope of the level still loaded, so it has to be fetched before the
  // swap to the main menu. Without a current scene the answer is empty and the cutscene is left
  // out.
  EntityRef FinalMovie() {
    const EntityRef current = X::CurrentScene(*this);
    return current.Get() ? PropertyOf(current, scenescope::kFinalCutsceneMovie).Get() : EntityRef();
  }
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_CALL(cameralib::kSetViewportFullscreen, PropertyOf(X::Scene(), kGameCamera).Get());
    // Black at once and without a fade, so that nothing of the finished level shows before the
    // movie or between the movie and the menu.
    SCRIPT_SEND(Property(kFadeCtrl).Get(), kSetValue, 1.0f);
    if (FinalMovie().Get()) SCRIPT_CALL_LATENT(StatePlayMovie, FinalMovie(), EntityRef());
    // The request is written directly and not sent as kLoadScene: OnLoadScene would raise
    // kLoadRequested, and the active loop would then fade in a screen that is black already.
    SCRIPT_CALL_FOR(Property(kPendingScene), projectlib::kGetScene, kMainMenuSceneId);
    Property(kLoadRequested) = false;
    SCRIPT_END;
  }
};

// --- StateActivateScene(eScene, tPlayCutscene, tFade): one scene from
// "requested" to "playing".
struct StateActivateScene : M::Block<StateActivateScene> {
  SCRIPT_ARG(EntityRef, eScene);
  SCRIPT_ARG(bool, tPlayCutscene);
  SCRIPT_ARG(bool, tFade);
  // The link between handler and body: OnStreamBlockLoadDone raises it while Body waits frame by
  // frame.
  SCRIPT_LOCAL(bool, tisstreamblockloadingdone);
  SCRIPT_LOCAL(EntityRef, eloadtext);
  SCRIPT_LOCAL(int32_t, igamemode);
  SCRIPT_LOCAL(int32_t, iplayernumber);
  // Two separate cells carry the same script name. The first serves the loading text and the
  // Korvane notice, the second the Brannock notice.
  SCRIPT_LOCAL_NAMED(int32_t, itextslot, "itextslot");
  SCRIPT_LOCAL_NAMED(int32_t, itextslot2, "itextslot");
  SCRIPT_LOCAL(EntityRef, estreamblock);
  // Used twice: first for the stream block's answer to the load request, later for whether the
  // black screen has faded out.
  SCRIPT_LOCAL(bool, tresult);
  SCRIPT_LOCAL(float, ntimer);
  // The master volume from before the silence. It scales the ramp during the fade-out and is set
  // exactly at the end.
  SCRIPT_LOCAL(float, nmastervol);
  using X = Context<StateActivateScene>;

  EntityRef Fade() { return Property(kFadeCtrl).Get(); }
  bool Restore() { return Property(kRestoreCheckpoint).Get(); }
  EntityRef SceneEntity() { return eScene.Get(); }
  EntityRef CutsceneMovie() { return PropertyOf(SceneEntity(), scenescope::kCutsceneMovie).Get(); }
  // Whether the first player plays the first hero (co-op).
  bool KorvaneIsPlayer1() {
    const EntityRef manager = PropertyOf(PlayerLib::GetLibraryEntity(), playerlib::kPlayerManager).Get();
    // Without a player manager the answer is false, so a co-op notice for Korvane goes to player
    // index 1 and one for Brannock to index 0.
    return manager.Get() && PropertyOf(manager, playermanager::kKorvaneIsPlayer1).Get();
  }
  // Polled at two points of the activation, before the fade to black and before the final
  // fade-out, so that neither starts while the console's own interface covers the game.
  bool ConsoleUiVisible() { return MenuLibConsoleUiVisible().Get(); }
  // An answer of a receiver that is missing counts as given: nothing would
  // ever give it.
  bool AskDone(const EntityRef& receiver, const ScriptMessage<bool()>& message) {
    if (!receiver.Get()) return true;
    bool done = false;
    Ask(done, receiver, message);
    return done;
  }
  int64_t CallbackMessageId() {
    int64_t id = 0;
    Ask(id, EntityRef(Self()), kGetMessageId, kStreamBlockCallback);
    return id;
  }
  // A refused load calls nothing back: the scene plays where its scope puts
  // the players.
  void LogRefusedStreamBlock() {
    Entity* block = estreamblock.Get().Get();
    FormLogLine("[MasterSceneCtrl] The stream block '%s' refused to load; the scene plays without waiting for it\n",
                block && block->GetName() ? block->GetName() : "");
  }

  // The order matters: the scene is told to activate, notices and cutscene run while it loads, the
  // sound is silenced, the stream block is loaded, the screen goes black, the load screen leaves,
  // checkpoints are restored or reset, listeners are told, and last the picture and the sound come
  // back together.
  int Body() {
    SCRIPT_BEGIN;
    Property(kIsActivatingSceneFlag) = true;
    // Cleared before the load is requested, so an answer that arrives early is kept and one from
    // before does not count.
    tisstreamblockloadingdone = false;
    // The loading text names the scene.
    if (X::IsOf(*this, Property(kLoadScreen).Get(), "Node")) SCRIPT_ASK(eloadtext, Property(kLoadScreen).Get(), kFindNodeMessage, "LoadingText");
    if (eloadtext.Get().Get()) {
      PropertyOf(eloadtext.Get(), kTextResMode) = 1;
      // The scene id is translated to a text slot by the project library, so the load screen needs
      // no text of its own per scene.
      SCRIPT_CALL_FOR(itextslot, projectlib::kTextslotIndexFromSceneId, PropertyOf(SceneEntity(), scenescope::kSceneId).Get());
      PropertyOf(eloadtext.Get(), kTextSlotIndex) = itextslot.Get();
    }
    // Sent ahead of the cutscene so the scene can load behind the movie; StatePlayMovie polls this
    // same scene to decide when skipping is allowed.
    SCRIPT_SEND(SceneEntity(), scenescope::kActivate);
    // The tutorial notice of a hero, when play continues from a checkpoint.
    if (!Restore()) {
      X::SetEnabled(*this, Property(kKorvaneTutorial).Get(), false);
      X::SetEnabled(*this, Property(kBrannockTutorial).Get(), false);
    } else {
      // In co-op one hero is drawn with even chances, and the mode is then replaced by that hero's
      // own, so the branches below need to know two modes. If Korvane is drawn while Brannock's
      // player is first, the notice goes to player index 1. Outside co-op the index is 0.
      SCRIPT_CALL_FOR(igamemode, projectlib::kGetGameMode);
      iplayernumber = -1;
      if (igamemode == kGameModeCoop) {
        if (Builtin(kRandNumberBuiltin) <= 0.5f) {
          igamemode = kGameModeKorvane;
          iplayernumber = KorvaneIsPlayer1() ? 0 : 1;
        } else {
          igamemode = kGameModeBrannock;
          iplayernumber = KorvaneIsPlayer1() ? 1 : 0;
        }
      } else {
        iplayernumber = 0;
      }
      if (igamemode == kGameModeKorvane && Property(kKorvaneTutorial).Get().Get()) {
        X::SetEnabled(*this, Property(kKorvaneTutorial).Get(), true);
        // Enabling the notice does not guarantee that it is active, since for a node the global
        // flag is what counts. The ability is drawn just when the notice is really active.
        if (X::IsActive(*this, Property(kKorvaneTutorial).Get())) {
          SCRIPT_CALL_FOR(itextslot, kGetUnlockedKorvaneAbility);
          // -1 means the hero has no unlocked ability to present, and then no text is sent.
          if (itextslot >= 0) SCRIPT_SEND(Property(kKorvaneTutorial).Get(), kShowNotice, itextslot.Get(), iplayernumber.Get());
        }
        X::SetEnabled(*this, Property(kBrannockTutorial).Get(), false);
      } else if (igamemode == kGameModeBrannock && Property(kBrannockTutorial).Get().Get()) {
        X::SetEnabled(*this, Property(kBrannockTutorial).Get(), true);
        if (X::IsActive(*this, Property(kBrannockTutorial).Get())) {
          SCRIPT_CALL_FOR(itextslot2, kGetUnlockedBrannockAbility);
          if (itextslot2 >= 0) SCRIPT_SEND(Property(kBrannockTutorial).Get(), kShowNotice, itextslot2.Get(), iplayernumber.Get());
        }
        X::SetEnabled(*this, Property(kKorvaneTutorial).Get(), false);
      }
    }
    // The start cutscene of a fresh start.
    if (CutsceneMovie().Get() && tPlayCutscene && !Restore()) {
      // On the way to the main menu the screen is kept black around the movie. For a level the
      // load screen is put up and the black taken away at once, so the load screen is what shows
      // when the movie ends before loading does.
      if (SceneEntity().Get() == Property(kMainMenuScene).Get().Get()) {
        SCRIPT_SEND(Fade(), kSetValue, 1.0f);
      } else {
        X::SetEnabled(*this, Property(kLoadScreen).Get(), true);
        SCRIPT_SEND(Fade(), kSetValue, 0.0f);
      }
      // The configuration switch leaves out the movie alone; the black screen and load screen set
      // just above stay as they are.
      if (!Builtin(kGetConfigTruthBuiltin, "skipcutscenes")) SCRIPT_CALL_LATENT(StatePlayMovie, CutsceneMovie(), SceneEntity());
    }
    // The active loop has locked the menus already when it took a request, but the start-up calls
    // come here directly. The lock is released near the end, once the scene can be seen.
    SCRIPT_CALL(scenectrllib::kLockMenuInput, true);
    // The volume to come back to is the one before the silence: asked after
    // it, the sound control would answer the silence itself.
    SCRIPT_ASK(nmastervol, X::SoundCtrl(), soundctrl::kGetMasterVolume);
    SCRIPT_SEND(X::SoundCtrl(), soundctrl::kSetMasterVolume, 0.0f);
    if (eloadtext.Get().Get()) SCRIPT_SEND(MenuLibButtonPulsate().Get(), kStartPulsate, eloadtext.Get());
    // A restore lifts the black screen off the load screen first.
    if (Restore()) {
      // Enabled while the screen is still black, so the fade-out reveals a load screen that is
      // already in place.
      X::SetEnabled(*this, Property(kLoadScreen).Get(), true);
      SCRIPT_SEND(Fade(), kFadeOut);
      while (!AskDone(Fade(), kIsFadedOut)) SCRIPT_WAIT_FRAME();
    }
    // A scope that is no load block has nothing to stream, so it goes straight on to the fade.
    if (PropertyOf(SceneEntity(), scenescope::kIsLoadBlock).Get()) {
      // With a scene already current, as when play starts with one loaded, there is nothing to
      // wait for or finalize. Otherwise the scene must report loading done before it is finalized,
      // and it then gets a frame to settle.
      if (!X::CurrentScene(*this).Get()) {
        while (!AskDone(SceneEntity(), scenescope::kIsLoadingDone)) SCRIPT_WAIT_FRAME();
        SCRIPT_SEND(SceneEntity(), scenescope::kFinalize);
        SCRIPT_WAIT_FRAME();
      }
      // Emptied first, so that without an answer no block from before is loaded.
      estreamblock = EntityRef();
      // The restore flag goes along because the block to load can differ between a checkpoint and
      // a fresh start.
      SCRIPT_ASK(estreamblock, WorldLibVariable(worldlib::kStreamBlockManager).Get(), kGetStreamBlockForLoading, Restore());
      if (estreamblock.Get().Get()) {
        if (X::IsOf(*this, estreamblock.Get(), "StreamBlockNode")) {
          // Registered before the load is requested, so the block cannot finish before it knows
          // whom to tell.
          SCRIPT_SEND(estreamblock.Get(), kAddLoadedCallback, EntityRef(Self()), CallbackMessageId());
        }
        SCRIPT_ASK(tresult, estreamblock.Get(), kLoad);
        if (!tresult) LogRefusedStreamBlock();
        // The game state controller learns the block whether or not the load was accepted.
        SCRIPT_SEND(X::GameStateCtrl(), gamestatectrl::kSetCurrentStreamblock, estreamblock.Get());
        ntimer = BuiltinValueOf(kRealTimeValue);
        while (!tisstreamblockloadingdone && tresult) SCRIPT_WAIT_FRAME();
      }
    }
    // Pairs with the start of the pulsing above; both depend on the same text entity being found.
    if (eloadtext.Get().Get()) SCRIPT_SEND(MenuLibButtonPulsate().Get(), kStopPulsate, eloadtext.Get());
    while (ConsoleUiVisible()) SCRIPT_WAIT_FRAME();
    SCRIPT_WAIT_FRAME();
    // The fade to black hides the exchange of the load screen for the scene, so it has to be
    // complete before the load screen is disabled.
    if (tFade) {
      SCRIPT_SEND(Fade(), kFadeIn);
      while (!AskDone(Fade(), kIsFadedIn)) SCRIPT_WAIT_FRAME();
    }
    X::SetEnabled(*this, Property(kLoadScreen).Get(), false);
    // Done before the two broadcasts below, so the checkpoint work has been requested by the time
    // listeners hear of the new scene.
    if (Restore()) {
      SCRIPT_SEND(X::GameStateCtrl(), gamestatectrl::kRestoreCheckpoint);
    } else {
      SCRIPT_SEND(X::GameStateCtrl(), gamestatectrl::kResetCheckpoints);
    }
    // Two events go out for one activation: the general one first, then either the restored or the
    // restarted one. The scene travels in the entity data; the sender is this controller.
    SCRIPT_SEND(X::GameEventCtrl(), kBroadcastGameEvent, kGameEventSceneActivated, EntityRef(Self()), 0, 0.0f, SceneEntity());
    SCRIPT_SEND(X::GameEventCtrl(), kBroadcastGameEvent, Restore() ? kGameEventSceneRestoredFromCp : kGameEventSceneRestarted,
                EntityRef(Self()), 0, 0.0f, SceneEntity());
    // Set again because the steps since the first silence may have changed the volume, and the
    // ramp below has to begin at zero.
    SCRIPT_SEND(X::SoundCtrl(), soundctrl::kSetMasterVolume, 0.0f);
    while (ConsoleUiVisible()) SCRIPT_WAIT_FRAME();
    // The sound comes back as the black screen lifts.
    if (tFade) {
      // Holds the black for one more second after the listeners were told, before anything becomes
      // visible.
      SCRIPT_WAIT(1.0f);
      SCRIPT_SEND(Fade(), kFadeOut);
      tresult = AskDone(Fade(), kIsFadedOut);
      while (!tresult) {
        // The volume is the share of the picture already visible times the stored volume: with
        // opacity 0.25 and a stored volume of 0.8 it is 0.75 * 0.8 = 0.6. With no fade controller
        // the loop does not run, so its opacity is not read.
        SCRIPT_SEND(X::SoundCtrl(), soundctrl::kSetMasterVolume, (1.0f - PropertyOf(Fade(), screenfadectrl::kSpriteOpacity).Get()) * nmastervol);
        SCRIPT_WAIT_FRAME();
        tresult = AskDone(Fade(), kIsFadedOut);
      }
    } else {
      SCRIPT_SEND(Fade(), kSetValue, 0.0f);
    }
    // The ramp's last step used the opacity of an earlier frame, so the exact volume is set here.
    // This also ends the silence when there was no fade.
    SCRIPT_SEND(X::SoundCtrl(), soundctrl::kSetMasterVolume, nmastervol.Get());
    SCRIPT_CALL(scenectrllib::kLockMenuInput, false);
    // Refilled once the scene is playable, so the time spent loading is not taken from its share
    // of the soak.
    Property(kSoakTimeLeft) = Property(kDebugSoakDuration).Get();
    SCRIPT_CALL(projectlib::kSetRichPresenceData);
    SCRIPT_END;
  }
  // Lowered on leaving the state rather than by a line in Body, as the counterpart to raising it
  // at the top.
  void OnExit() { Property(kIsActivatingSceneFlag) = false; }
  // The truth the message carries is not looked at: the arrival of the callback alone ends the
  // wait.
  void OnStreamBlockLoadDone(bool) { tisstreamblockloadingdone = true; }
};

// --- StateActive: start-up, then one pass per frame for ever.
struct StateActive : M::Block<StateActive> {
  // Raised by OnLastLevelComplete and consumed by the loop, so the cutscene starts from the loop
  // and not from inside the message handler.
  SCRIPT_LOCAL(bool, tplayfinalcutscene);
  SCRIPT_LOCAL(EntityRef, esubscene);
  // The real time at which start-up ended; the real-time clock is the distance from it.
  SCRIPT_LOCAL(float, startrealtime);
  SCRIPT_LOCAL(ScriptText, s);
  SCRIPT_LOCAL(float, tstoredtimemultiplier);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(EntityRef, escene);
  SCRIPT_LOCAL(EntityRef, eoldscene);
  SCRIPT_LOCAL(EntityRef, enewscene);
  SCRIPT_LOCAL(bool, tfound);
  SCRIPT_LOCAL(bool, tfadedin);
  SCRIPT_LOCAL(int32_t, ibuildtype);
  SCRIPT_LOCAL(EntityRef, enextscene);
  SCRIPT_LOCAL(ScriptText, scomment);
  // Three of its seventeen cells carry nothing here.
  SCRIPT_LOCAL(float, nunusedcell0);
  SCRIPT_LOCAL(float, nunusedcell1);
  SCRIPT_LOCAL(float, nunusedcell2);
  using X = Context<StateActive>;

  EntityRef MasterScope() { return SceneCtrlLibMasterScope(); }
  ScriptList<EntityRef> SubScopes() { return PropertyOf(MasterScope(), scenescope::kSubScopeList).Get(); }
  EntityRef Fade() { return Property(kFadeCtrl).Get(); }
  bool AskDone(const EntityRef& receiver, const ScriptMessage<bool()>& message) {
    if (!receiver.Get()) return true;
    bool done = false;
    Ask(done, receiver, message);
    return done;
  }

  // The scene name and the heroes' positions, while the info box is active.
  void ShowDebugInfo() {
    const EntityRef box = Property(kDebugInfoTextBox).Get();
    // Tested first because this runs on each pass of the loop; with the box off no text is built.
    if (!X::IsActive(*this, box)) return;
    const EntityRef current = X::CurrentScene(*this);
    std::string text = current.Get() ? PropertyOf(current, kNameProperty).Get().CStr() : "";
    const ScriptList<EntityRef> heroes = PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kPlayableCharacterList).Get();
    const char* const tags[] = {kKorvaneTag, kBrannockTag};
    // The tags are matched by position, so the playable character list has to hold Korvane first
    // and Brannock second. With both present the text reads like "Name KR(12,-3,0) BR(8,4,0)"; a
    // missing hero is left out.
    for (int32_t hero = 0; hero < 2; ++hero) {
      const EntityRef character = hero < heroes.Size() ? heroes[hero].Get() : EntityRef();
      if (!character.Get()) continue;
      ScriptFunctionLocal<ScriptText> position;
      CallFor(position, kVectorToString, PropertyOf(character, kWorldPosProperty).Get());
      text += std::string(" ") + tags[hero] + position.Get().CStr();
    }
    s = ScriptText(text.c_str());
    PropertyOf(box, kText) = s.Get();
  }
  // The next scene of the soak: the current scene's next sibling, else the
  // master scope's first scene.
  EntityRef NextSoakScene() {
    // Asks the current scene for its sibling, so the caller makes sure that there is a current
    // scene. Falling back to the first scope makes the soak go round.
    const EntityRef next = PropertyOf(X::CurrentScene(*this), kNextLogicalSiblingProperty).Get();
    if (next.Get()) return next;
    const ScriptList<EntityRef> scopes = SubScopes();
    return scopes.Size() > 0 ? scopes[0].Get() : EntityRef();
  }
  // Called once per pass of the active loop. While the loop is inside a latent call, such as a
  // scene activation, no pass happens: the game clock gains nothing for that time, and the real
  // clock catches up on the next pass.
  void AdvanceWorldClocks() {
    const float gameBefore = WorldLibVariable(worldlib::kGameTimeSinceStart).Get();
    const float gameAfter = gameBefore + BuiltinValueOf(kTimePassedValue);
    WorldLibVariable(worldlib::kGameTimeSinceStart) = gameAfter;
    WorldLibVariable(worldlib::kGameFramesThisSecond) += 1;
    // A change of the whole number marks a new second: going from 4.98 to 5.01 compares 4 with 5
    // and sets the counter to 0. The frame that crosses the border therefore counts as frame 0 of
    // the new second.
    if (static_cast<int32_t>(gameAfter) != static_cast<int32_t>(gameBefore)) WorldLibVariable(worldlib::kGameFramesThisSecond) = 0;
    const float realBefore = WorldLibVariable(worldlib::kRealTimeSinceStart).Get();
    // Taken as a difference and not summed up frame by frame, so no rounding error builds up and
    // missed passes do not matter.
    const float realAfter = BuiltinValueOf(kRealTimeValue) - startrealtime;
    WorldLibVariable(worldlib::kRealTimeSinceStart) = realAfter;
    WorldLibVariable(worldlib::kRealFramesThisSecond) += 1;
    if (static_cast<int32_t>(realAfter) != static_cast<int32_t>(realBefore)) WorldLibVariable(worldlib::kRealFramesThisSecond) = 0;
    WorldLibVariable(worldlib::kFramesSinceStart) += 1;
  }

  // Start-up fills the scene list, switches on the plain scopes and activates a first scene; after
  // that the loop serves requests. The activations are latent calls, so one has to finish before
  // the loop can take the next request.
  int Body() {
    SCRIPT_BEGIN;
    s = ScriptText("");
    tplayfinalcutscene = false;
    SCRIPT_WAIT_FRAME();
    SCRIPT_CALL_FOR(escene, projectlib::kGetScene, kMainMenuSceneId);
    Property(kMainMenuScene) = escene.Get();
    Property(kLevelScenes).Resize(kLevelSceneCount);
    for (i = 0; i < kLevelSceneCount; i += 1) {
      // Emptied so that an id without a scene leaves an empty entry and not the scene found
      // before. The list keeps its fixed length, and the handlers that walk it skip empty entries.
      escene = EntityRef();
      SCRIPT_CALL_FOR(escene, projectlib::kGetScene, kLevelSceneIds[i.Get()]);
      Property(kLevelScenes)[i.Get()] = escene.Get();
    }
    SCRIPT_CALL_FOR(ibuildtype, projectlib::kGetBuildType);
    if (ibuildtype == kBuildTypeDemo) SCRIPT_SEND(X::GameStateCtrl(), gamestatectrl::kUnlockAllAbilities);
    // The plain scopes of the master scope are on for good.
    for (i = 0; i < SubScopes().Size(); i += 1) {
      esubscene = SubScopes()[i.Get()].Get();
      // Load blocks are left out here; they are the scenes that StateActivateScene brings in one
      // at a time.
      if (!PropertyOf(esubscene.Get(), scenescope::kIsLoadBlock).Get()) SCRIPT_SEND(esubscene.Get(), scenescope::kActivate);
    }
    // Play started with a scene loaded: that scene, behind a black screen.
    tfound = false;
    // Stops at the first match. After the loop esubscene holds the last scope looked at, which the
    // fallback below uses when there is no main menu scene.
    for (i = 0; i < SubScopes().Size() && !tfound; i += 1) {
      esubscene = SubScopes()[i.Get()].Get();
      if (esubscene.Get().Get() && esubscene.Get().Get() == X::CurrentScene(*this).Get()) {
        tfound = true;
        SCRIPT_SEND(Fade(), kSetValue, 1.0f);
        SCRIPT_CALL_LATENT(StateActivateScene, esubscene.Get(), false, true);
      }
    }
    // Nothing was loaded at the start: the main menu comes with its cutscene and a fade, the
    // fallback scope with neither.
    if (!X::CurrentScene(*this).Get()) {
      if (Property(kMainMenuScene).Get().Get()) {
        SCRIPT_CALL_LATENT(StateActivateScene, Property(kMainMenuScene).Get(), true, true);
      } else if (esubscene.Get().Get()) {
        SCRIPT_CALL_LATENT(StateActivateScene, esubscene.Get(), false, false);
      }
    }
    // The clocks start after the first activation, so the initial loading is not part of the run's
    // time.
    WorldLibVariable(worldlib::kGameTimeSinceStart) = 0.0f;
    WorldLibVariable(worldlib::kGameFramesThisSecond) = 0;
    WorldLibVariable(worldlib::kRealTimeSinceStart) = 0.0f;
    WorldLibVariable(worldlib::kRealFramesThisSecond) = 0;
    WorldLibVariable(worldlib::kFramesSinceStart) = 0;
    startrealtime = BuiltinValueOf(kRealTimeValue);
    while (true) {
      ShowDebugInfo();
      // The soak.
      if (!Property(kDebugSceneLoad)) {
        // Sent on each pass while the soak is off, which also removes the entry if the soak was
        // switched off during play.
        SCRIPT_SEND(EntityRef(Self()), kSetDebugMode, "AutoSoak", false, "");
      } else {
        // Counted in real time, so a pause or a slow motion does not lengthen a scene's share.
        Property(kSoakTimeLeft) = Property(kSoakTimeLeft).Get() - BuiltinValueOf(kRealTimePassedValue);
        // The remaining time stays at or below zero until the activation refills it. The request
        // made here is taken further down in this same pass.
        if (Property(kSoakTimeLeft) <= 0.0f && X::CurrentScene(*this).Get()) {
          enextscene = NextSoakScene();
          SCRIPT_SEND(EntityRef(Self()), kLoadScene, enextscene.Get(), false);
        }
        // Whole seconds in brackets, for example "(179)", which the debug text puts directly
        // behind the mode name.
        scomment = ScriptText(("(" + std::to_string(static_cast<int32_t>(Property(kSoakTimeLeft).Get())) + ")").c_str());
        SCRIPT_SEND(EntityRef(Self()), kSetDebugMode, "AutoSoak", true, scomment.Get());
      }
      AdvanceWorldClocks();
      if (tplayfinalcutscene) {
        // Lowered before the call so the cutscene is played once. StateFinalCutscene leaves the
        // main menu as the pending scene, which the test below picks up in the same pass.
        tplayfinalcutscene = false;
        SCRIPT_CALL_LATENT(StateFinalCutscene);
      }
      if (!Property(kPendingScene).Get().Get()) {
        // The loop's frame wait when idle; the request branch has its own at its end, so both ways
        // through the loop give up the frame.
        SCRIPT_WAIT_FRAME();
      } else {
        // A request: black screen, old scene out, new scene in.
        Property(kIsActivatingSceneFlag) = true;
        SCRIPT_CALL(scenectrllib::kLockMenuInput, true);
        if (X::IsOf(*this, X::SoundCtrl(), "SoundSystemNode")) SCRIPT_SEND(X::SoundCtrl(), kSoundSystemStopAllMessage);
        SCRIPT_SEND(MenuLibButtonPulsate().Get(), kPulsateReset);
        // Read before the freeze below, so the multiplier to come back to is not the zero set for
        // the fade.
        tstoredtimemultiplier = PropertyOf(X::Scene(), kTimeMultiplierProperty).Get();
        if (Property(kLoadRequested)) {
          // Goes through the message and not straight to the scene: during a pause
          // OnSetTimeMultiplier writes to the stored value and leaves the scene frozen. The
          // restoring call after the fade takes the same way.
          SCRIPT_SEND(EntityRef(Self()), kSetTimeMultiplier, 0.0f);
          SCRIPT_SEND(Fade(), kFadeIn);
          tfadedin = AskDone(Fade(), kIsFadedIn);
          while (!tfadedin) {
            SCRIPT_WAIT_FRAME();
            tfadedin = AskDone(Fade(), kIsFadedIn);
          }
        }
        SCRIPT_WAIT_FRAME();
        SCRIPT_SEND(EntityRef(Self()), kSetTimeMultiplier, tstoredtimemultiplier.Get());
        eoldscene = X::CurrentScene(*this);
        if (eoldscene.Get().Get()) {
          // Runs while the old scene is still loaded, before any listener is told that it is
          // going.
          SCRIPT_CALL(kRecursiveDanglingRefCleanup, MasterScope());
          // Sent before the deactivation so listeners can still reach the old scene; the second
          // event follows once it has been told to deactivate.
          SCRIPT_SEND(X::GameEventCtrl(), kBroadcastGameEvent, kGameEventSceneDeactivating, EntityRef(Self()), 0, 0.0f,
                      eoldscene.Get());
          if (X::IsOf(*this, WorldLibVariable(worldlib::kPhysicsWorld).Get(), "PhysicsWorld")) {
            // The cloth simulation has to come to rest before the scene it may be working on is
            // taken down.
            SCRIPT_SEND(WorldLibVariable(worldlib::kPhysicsWorld).Get(), kWaitForClothSimulation);
          }
          SCRIPT_SEND(eoldscene.Get(), scenescope::kDeactivate);
          SCRIPT_SEND(X::GameEventCtrl(), kBroadcastGameEvent, kGameEventSceneDeactivated, EntityRef(Self()), 0, 0.0f,
                      eoldscene.Get());
        }
        enewscene = Property(kPendingScene).Get();
        // Cleared before the activation starts. A request that arrives meanwhile is therefore kept
        // and served on the next pass; clearing afterwards would lose it.
        Property(kPendingScene) = EntityRef();
        // The main menu plays its start cutscene from start-up alone; returning to it later passes
        // false. Other scenes ask for theirs, and StateActivateScene still leaves it out for a
        // restore.
        SCRIPT_CALL_LATENT(StateActivateScene, enewscene.Get(), enewscene.Get().Get() != Property(kMainMenuScene).Get().Get(), true);
        SCRIPT_WAIT_FRAME();
      }
    }
    SCRIPT_END;
  }

  // Game event 600 (a cutscene is done) ends the task's wait at once.
  void OnGameEvent(int32_t iEventId, EntityRef, int32_t, float, EntityRef) {
    if (iEventId == kGameEventCutsceneDone) HANDLER_WAKE_TASK();
  }
  void OnIsLastLevelLoaded(ScriptReply<bool> out) {
    const ScriptList<EntityRef> levels = Property(kLevelScenes).Get();
    // A level is the last one when just empty entries follow it: in (A, B, empty, D, empty, empty)
    // D is last. A current scene that is not in the list gives -1, so the search covers the whole
    // list and one filled entry makes the answer false.
    const int32_t at = levels.Find(X::CurrentScene(*this));
    bool last = true;
    for (int32_t k = at + 1; k < levels.Size(); ++k)
      if (levels[k].Get().Get()) last = false;
    out = last;
  }
  void OnLastLevelComplete() { tplayfinalcutscene = true; }
};

// --- The root: waits without end and serves the root handlers.
struct Root : M::Block<Root> {
  // The eleven working cells of the root handlers (they keep their working
  // values in C++ locals: nothing lives across a message).
  SCRIPT_LOCAL(float, nworkcell0);
  SCRIPT_LOCAL(float, nworkcell1);
  SCRIPT_LOCAL(float, nworkcell2);
  SCRIPT_LOCAL(float, nworkcell3);
  SCRIPT_LOCAL(float, nworkcell4);
  SCRIPT_LOCAL(float, nworkcell5);
  SCRIPT_LOCAL(float, nworkcell6);
  SCRIPT_LOCAL(float, nworkcell7);
  SCRIPT_LOCAL(float, nworkcell8);
  SCRIPT_LOCAL(float, nworkcell9);
  SCRIPT_LOCAL(float, nworkcell10);
  using X = Context<Root>;
  bool Paused() { return Property(kPauseRequesterList).Get().Size() > 0; }
  EntityRef Fade() { return Property(kFadeCtrl).Get(); }

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }

  // A null scene is no main menu.
  void OnInMainMenu(ScriptReply<bool> out) {
    const EntityRef current = X::CurrentScene(*this);
    out = current.Get() && current.Get() == Property(kMainMenuScene).Get().Get();
  }
  void OnGetEndCreditsMovie(ScriptReply<EntityRef> out) {
    const EntityRef current = X::CurrentScene(*this);
    out = current.Get() ? PropertyOf(current, scenescope::kCreditsMovie).Get() : EntityRef();
  }
  void OnSetDebugMode(ScriptText sMode, bool tEnabled, ScriptText sComment) {
    // The mode list and the comment list are parallel: the same index belongs to the same mode, so
    // entries are added and erased in both together.
    const int32_t at = Property(kDebugList).Find(sMode);
    if (tEnabled) {
      if (at < 0) {
        Property(kDebugList).PushBack(sMode);
        Property(kDebugCommentList).PushBack(sComment);
      } else {
        // A mode that is already on just gets its new comment, which is how the soak's countdown
        // is refreshed without growing the list.
        Property(kDebugCommentList)[at] = sComment;
      }
    } else if (at >= 0) {
      Property(kDebugList).Erase(at);
      Property(kDebugCommentList).Erase(at);
    }
    const EntityRef box = Property(kDebugTextBox).Get();
    const ScriptList<ScriptText> modes = Property(kDebugList).Get();
    if (modes.Size() == 0) {
      X::SetEnabled(*this, box, false);
      return;
    }
    X::SetEnabled(*this, box, true);
    const ScriptList<ScriptText> comments = Property(kDebugCommentList).Get();
    std::string text;
    for (int32_t k = 0; k < modes.Size(); ++k) {
      // Modes are joined in the order they were switched on, each followed directly by its
      // comment, as in "AutoSoak(179) + Other".
      if (k > 0) text += " + ";
      text += modes[k].Get().CStr();
      if (k < comments.Size()) text += comments[k].Get().CStr();
    }
    if (box.Get()) PropertyOf(box, kText) = ScriptText(text.c_str());
  }
  void OnRequestPause(EntityRef eRequester) {
    // Just the first requester stores the multiplier; a second one would read the frozen value and
    // overwrite the real one.
    if (!Paused()) {
      Property(kStoredTimeMultiplier) = PropertyOf(X::Scene(), kTimeMultiplierProperty).Get();
      bool inMainMenu = false;
      HANDLER_ASK(inMainMenu, EntityRef(Self()), kInMainMenu);
      // Has to come before the requester is added: once the list is not empty, OnSetTimeMultiplier
      // stores the value instead of applying it, and time would run on. In the main menu the pause
      // is recorded, but time keeps running.
      if (!inMainMenu) HANDLER_SEND(EntityRef(Self()), kSetTimeMultiplier, 0.0f);
    }
    if (Property(kPauseRequesterList).Find(eRequester) < 0) Property(kPauseRequesterList).PushBack(eRequester);
  }
  // Only the release of the last requester ends the pause: one that removes
  // nothing (a window closing that never paused) leaves the multiplier, so a
  // slow motion under way is not cancelled.
  void OnUnrequestPause(EntityRef eRequester) {
    const int32_t at = Property(kPauseRequesterList).Find(eRequester);
    if (at < 0) return;
    // Erased before the multiplier is sent, so that the pause is over by then and
    // OnSetTimeMultiplier applies the value to the scene.
    Property(kPauseRequesterList).Erase(at);
    if (Paused()) return;
    const float stored = Property(kStoredTimeMultiplier).Get();
    // A stored 0.5 brings back the slow motion. A stored 0, as left by a scene change during a
    // pause that reads and writes back the frozen value, falls back to 1, since time would
    // otherwise stay frozen.
    HANDLER_SEND(EntityRef(Self()), kSetTimeMultiplier, stored > 0.0f ? stored : 1.0f);
    Property(kStoredTimeMultiplier) = -1.0f;
  }
  void OnSetTimeMultiplier(float nTimeMultiplier) {
    // While paused the new value is kept for the end of the pause, so a change of speed does not
    // break the pause.
    if (Paused()) {
      Property(kStoredTimeMultiplier) = nTimeMultiplier;
    } else {
      PropertyOf(X::Scene(), kTimeMultiplierProperty) = nTimeMultiplier;
    }
  }
  void OnSetTimeMultiplierWithoutStoringValue(float nTimeMultiplier) {
    // Dropped altogether during a pause, where kSetTimeMultiplier would replace the value to
    // return to.
    if (!Paused()) HANDLER_SEND(EntityRef(Self()), kSetTimeMultiplier, nTimeMultiplier);
  }
  void OnIsPaused(ScriptReply<bool> out) { out = Paused(); }
  // The last request before the active loop takes one wins.
  void OnLoadScene(EntityRef eScene, bool tRestoreCheckpoint) {
    // Recorded here and carried out by the active loop, so a caller gets control back before
    // anything has changed. An empty scene is no request: the loop tests the pending scene itself.
    Property(kPendingScene) = eScene;
    Property(kRestoreCheckpoint) = tRestoreCheckpoint;
    Property(kLoadRequested) = true;
  }
  void OnLoadNextLevel() {
    bool last = false;
    HANDLER_ASK(last, EntityRef(Self()), kIsLastLevelLoaded);
    if (last) return;
    const ScriptList<EntityRef> levels = Property(kLevelScenes).Get();
    const int32_t at = levels.Find(X::CurrentScene(*this));
    // The current scene is not in the level list, as with the main menu, so it has no next level.
    if (at < 0) return;
    // The next level is the next scene the list holds: a level id no scene
    // answers leaves its entry empty.
    for (int32_t k = at + 1; k < levels.Size(); ++k) {
      if (!levels[k].Get().Get()) continue;
      HANDLER_SEND(EntityRef(Self()), kLoadScene, levels[k].Get(), false);
      return;
    }
  }
  void OnLoadCurrentLevel(bool tRestoreCheckpoint) {
    HANDLER_SEND(EntityRef(Self()), kLoadScene, X::CurrentScene(*this), tRestoreCheckpoint);
  }
  // The first level is always playable; a later one once the level before
  // it is complete in that save game. A scene that is no level is not.
  void OnIsScenePlayable(ScriptReply<bool> out, int32_t iSaveGameType, int32_t iSceneId) {
    EntityRef scene;
    HANDLER_CALL_FOR(scene, projectlib::kGetScene, iSceneId);
    if (!scene.Get()) {
      out = false;
      return;
    }
    const ScriptList<EntityRef> levels = Property(kLevelScenes).Get();
    // Finds the first filled entry, compares it with the scene and stops there, whether it matched
    // or not; empty entries before it do not count.
    for (int32_t k = 0; k < levels.Size(); ++k) {
      if (!levels[k].Get().Get()) continue;
      if (levels[k].Get().Get() == scene.Get()) {
        out = true;
        return;
      }
      break;
    }
    // The level before is the nearest scene before it in the list, past
    // empty entries.
    EntityRef previous;
    // With (A, empty, C) and C asked for, the search starts at index 1, passes the empty entry and
    // stops at A. A scene that is not in the list gives -1, the loop starts at -2 and does not
    // run, and the answer is false.
    for (int32_t k = levels.Find(scene) - 1; k >= 0 && !previous.Get(); --k) previous = levels[k].Get();
    if (!previous.Get()) {
      out = false;
      return;
    }
    bool complete = false;
    HANDLER_ASK(complete, X::GameStateCtrl(), gamestatectrl::kIsSceneComplete, iSaveGameType,
                PropertyOf(previous, scenescope::kSceneId).Get());
    out = complete;
  }
  void OnGetLastPlayableScene(ScriptReply<EntityRef> out, int32_t iSaveGameType) {
    // The first entry is the answer even when no later level is playable. The search stops at the
    // first level that is not playable, so a playable one behind it is not reached.
    EntityRef kept = Property(kLevelScenes).Get().Size() > 0 ? Property(kLevelScenes)[0].Get() : EntityRef();
    for (int32_t k = 1; k < Property(kLevelScenes).Get().Size(); ++k) {
      const EntityRef level = Property(kLevelScenes)[k].Get();
      if (!level.Get()) continue;
      bool playable = false;
      HANDLER_ASK(playable, EntityRef(Self()), kIsScenePlayable, iSaveGameType, PropertyOf(level, scenescope::kSceneId).Get());
      if (!playable) break;
      kept = level;
    }
    out = kept;
  }
  void OnHasRestoredCheckpoint(ScriptReply<bool> out) { out = Property(kRestoreCheckpoint).Get(); }
  void OnRestartGame() {
    // Set before the request, so the main menu already finds it when it is activated.
    MenuLibFirstMainMenuStart() = true;
    EntityRef mainMenu;
    HANDLER_CALL_FOR(mainMenu, projectlib::kGetScene, kMainMenuSceneId);
    HANDLER_SEND(EntityRef(Self()), kLoadScene, mainMenu, false);
  }
  void OnScopeUnloading(EntityRef) { HANDLER_SEND(X::GameEventCtrl(), kFlush); }
  void OnGetCurrentScene(ScriptReply<EntityRef> out) { out = X::CurrentScene(*this); }
  void OnFadeInBlackscreen() { HANDLER_SEND(Fade(), kFadeIn); }
  void OnFadeOutBlackscreen() { HANDLER_SEND(Fade(), kFadeOut); }
  void OnIsBlackscreenFadedIn(ScriptReply<bool> out) {
    bool answer = false;
    HANDLER_ASK(answer, Fade(), kIsFadedIn);
    out = answer;
  }
  void OnIsBlackscreenFadedOut(ScriptReply<bool> out) {
    bool answer = false;
    HANDLER_ASK(answer, Fade(), kIsFadedOut);
    out = answer;
  }
  void OnIsActivatingScene(ScriptReply<bool> out) { out = Property(kIsActivatingSceneFlag).Get(); }
  void OnInitializeExternal() {
    Property(kIsActivatingSceneFlag) = false;
    if (Fade().Get()) PropertyOf(Fade(), screenfadectrl::kHideInIngameMenu) = false;
    bool soak = false;
    HANDLER_CALL_FOR(soak, kGetConfigTruthBuiltin, "AutoSceneSoak");
    if (soak) {
      Property(kDebugSceneLoad) = true;
      ScriptFunctionLocal<ScriptText> minutes;
      HANDLER_CALL_FOR(minutes, kGetConfigStringBuiltin, "AutoSceneSoakDuration");
      // Minutes to seconds: "3" becomes 180. Text without a leading number reads as 0, and the
      // soak then moves on as soon as a scene has been activated.
      Property(kDebugSoakDuration) = 60.0f * std::strtof(minutes.Get().CStr(), nullptr);
    }
    // Publishes this controller so other modules can find it; done before the listeners are
    // registered and the active state is entered.
    SceneCtrlLibVariable(scenectrllib::kMasterSceneCtrl) = EntityRef(Self());
    HANDLER_SEND(X::GameEventCtrl(), kRegisterGameEventListener, kGameEventCutsceneDone, EntityRef(Self()));
    HANDLER_SEND(X::GameStateCtrl(), gamestatectrl::kRegisterGameStateEventListener, EntityRef(Self()));
    if (SceneCtrlLib::GetLibraryEntity()) SceneCtrlLibVariable(scenectrllib::kSceneCtrlList).Get().PushBack(EntityRef(Self()));
    HANDLER_SEND(PropertyOf(ScriptUpdateLib::GetLibraryEntity(), scriptupdatelib::kScriptUpdateCtrl).Get(),
                 scriptupdatectrl::kRegisterManualResume, 0, EntityRef(Self()));
    // Comes last, after the registrations: the state's handlers for game events depend on them.
    HANDLER_ENTER_STATE(StateActive);
  }
  // The controller acts as its own requester, so the button releases just the button's pause and
  // not one held by someone else.
  void OnButtonPause() { HANDLER_SEND(EntityRef(Self()), kRequestPause, EntityRef(Self())); }
  void OnButtonUnpause() { HANDLER_SEND(EntityRef(Self()), kUnrequestPause, EntityRef(Self())); }
  void OnDebugRestart() { HANDLER_SEND(EntityRef(Self()), kLoadCurrentLevel, false); }
  void OnDebugRestore() { HANDLER_SEND(EntityRef(Self()), kLoadCurrentLevel, true); }
};

}  // namespace masterscenectrl

Script* RegisterMasterSceneCtrlScript(int moduleIndex) {
  using namespace masterscenectrl;
  // Ties each message to its handler. The root's handlers are listed first and a state's handlers
  // follow its StateBlock entry, so a new handler needs both its method in the matching struct and
  // an entry here.
  return RegisterScriptModule<MasterSceneCtrl>(
      ScriptModuleHeader("MasterSceneCtrl", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),
          On<&Root::OnInMainMenu>(kInMainMenu),
          On<&Root::OnGetEndCreditsMovie>(kGetEndCreditsMovie),
          On<&Root::OnSetDebugMode>(kSetDebugMode),
          On<&Root::OnRequestPause>(kRequestPause),
          On<&Root::OnUnrequestPause>(kUnrequestPause),
          On<&Root::OnSetTimeMultiplier>(kSetTimeMultiplier),
          On<&Root::OnSetTimeMultiplierWithoutStoringValue>(kSetTimeMultiplierWithoutStoringValue),
          On<&Root::OnIsPaused>(kIsPaused),
          On<&Root::OnLoadScene>(kLoadScene),
          On<&Root::OnLoadNextLevel>(kLoadNextLevel),
          On<&Root::OnLoadCurrentLevel>(kLoadCurrentLevel),
          On<&Root::OnIsScenePlayable>(kIsScenePlayable),
          On<&Root::OnGetLastPlayableScene>(kGetLastPlayableScene),
          On<&Root::OnHasRestoredCheckpoint>(kHasRestoredCheckpoint),
          On<&Root::OnRestartGame>(kRestartGame),
          On<&Root::OnScopeUnloading>(kScopeUnloading),
          On<&Root::OnGetCurrentScene>(kGetCurrentScene),
          On<&Root::OnFadeInBlackscreen>(kFadeInBlackscreen),
          On<&Root::OnFadeOutBlackscreen>(kFadeOutBlackscreen),
          On<&Root::OnIsBlackscreenFadedIn>(kIsBlackscreenFadedIn),
          On<&Root::OnIsBlackscreenFadedOut>(kIsBlackscreenFadedOut),
          On<&Root::OnIsActivatingScene>(kIsActivatingScene),
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),
          On<&Root::OnButtonPause>(kButtonPause),
          On<&Root::OnButtonUnpause>(kButtonUnpause),
          On<&Root::OnDebugRestart>(kDebugRestart),
          On<&Root::OnDebugRestore>(kDebugRestore),
          StateBlock<StateActive>("StateActive", kAccessPrivate),
          On<&StateActive::OnGameEvent>(kGameEvent),
          On<&StateActive::OnIsLastLevelLoaded>(kIsLastLevelLoaded),
          On<&StateActive::OnLastLevelComplete>(kLastLevelComplete),
          StateBlock<StateActivateScene>("StateActivateScene", kAccessPrivate),
          On<&StateActivateScene::OnStreamBlockLoadDone>(kStreamBlockLoadDone),
          StateBlock<StatePlayMovie>("StatePlayMovie", kAccessPrivate),
          StateBlock<StateFinalCutscene>("StateFinalCutscene", kAccessPrivate),
          Function(kVectorToString, kAccessPrivate),
          Function(kRemoveDecimal, kAccessPrivate),
          Function(kRecursiveDanglingRefCleanup, kAccessPrivate),
          Function(kGetUnlockedKorvaneAbility, kAbilityLocals, kAccessPrivate),
          Function(kGetUnlockedBrannockAbility, kAbilityLocals, kAccessPrivate),
      });
}
