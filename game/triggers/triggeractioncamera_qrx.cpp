// TriggerActionCamera (module 376): scripted camera work, chosen by _iAction.
// CAMERA_TOUR plays the property sequence found below the action as a short
// cut-scene (StateTour): the view of one or both players goes to the tour
// cameras behind a black-screen fade, HUDs hide, players may be locked and
// attacks paused, the sound listener and a weather effect follow the tour
// camera, and after an unskippable beginning (real time) the player may
// skip. SET_CAMERA and END_TOUR are the tour's steps, placed anywhere below
// it; SET_CHARACTER_CAM_DIR turns a hero's character camera.
//
// The tour keeps a record of what its start changed (iundo) and each end
// step clears what it puts back: a tour left early puts back exactly what is
// still recorded, and the end turns night vision on again only when the
// start turned it off. A switch to no camera is skipped.
#include <cmath>

#include "game/audio/soundlib_qrx.h"
#include "game/cameras/cameralib_qrx.h"
#include "game/cameras/cutscenecameractrl_qrx.h"
#include "game/characters/characterdef_qrx.h"
#include "game/characters/characterlib_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/combat/combatorchestrator_qrx.h"
#include "game/common/enginemessages.h"
#include "game/gameflow/inputctrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/gameflow/playerctrl_qrx.h"
#include "game/gameflow/playerlib_qrx.h"
#include "game/gameflow/playermanager_qrx.h"
#include "game/gamemodules.h"
#include "game/levels/masterscenectrl_qrx.h"
#include "game/levels/scenectrllib_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/menus/screenfadectrl_qrx.h"
#include "game/triggers/triggeractionbase_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace triggeractioncamera {

struct TriggerActionCamera : ScriptModule<TriggerActionCamera, TriggerActionBase> {};
using M = TriggerActionCamera;
using triggeractionbase::FireChain;
using triggeractionbase::kFireAction;
using triggeractionbase::Msg;

const M::Property<int32_t> kAction{"_iAction:integer", "0",
                                   "control=autodropdown|items=TRIGGER_ACTION_CAMERA_ACTIONS|caption=Action", 3};  // 5
const M::Property<EntityRef> kCameraProp{"_ecamera:entity", nullptr, "control=entityref|caption=Camera", 0};    // 6
const M::Property<EntityRef> kWeatherEffect{"_eweathereffect:entity", nullptr,
                                            "control=entityref|caption=Weather effect (follow cam)", 0};  // 7
const M::Property<int32_t> kViewport{"m_iviewport:integer", "2", "control=autodropdown|items=VIEWPORT_TARGET|caption=Viewport",
                                     0};  // 8
const M::Property<bool> kDisablePlayerCtrl{"_tdisableplayerctrl:truth", "true", "control=truth|caption=Disable player ctrl",
                                           0};  // 9
const M::Property<bool> kPauseEnemyAttack{"_tpauseenemyattack:truth", "true", "control=truth|caption=Pause enemy attack",
                                          0};                                                                    // 10
const M::Property<bool> kSkipable{"_tskipable:truth", "true", "control=truth|caption=Skipable", 0};              // 11
const M::Property<float> kUnskippableTime{"_tunskippabletime:number", "0.000000",
                                          "control=string|caption=- unskippable beginning (secs)", 0};  // 12
const M::Property<int32_t> kStartTransitionIn{
    "m_istarttransitionin:integer", "1", "control=autodropdown|items=BLACK_SCREEN_TRANSITIONS|caption=Transition Start in", 0};  // 13
const M::Property<int32_t> kStartTransitionOut{
    "m_istarttransitionout:integer", "1", "control=autodropdown|items=BLACK_SCREEN_TRANSITIONS|caption=Transition Start out",
    0};  // 14
const M::Property<int32_t> kEndTransition{
    "m_iendtransition:integer", "1", "control=autodropdown|items=BLACK_SCREEN_TRANSITIONS|caption=Transition End", 0};  // 15
const M::Property<EntityRef> kOnTourEnd{"_eontourend:entity", nullptr, "control=entityref|caption=Tour end action", 0};  // 16
const M::Property<EntityRef> kLookAtNode{"_elookatnode:entity", nullptr, "control=entityref|caption=Lookat Node", 0};   // 17
const M::Property<bool> kAlignAsNode{"_talignasnode:truth", nullptr, "control=truth|caption=Align as Node", 0};          // 18
const M::Property<int32_t> kTarget{"_itarget:integer", "0", "control=autodropdown|items=CAMERA_CAM_DIR_TARGETS|caption=Target",
                                   0};                                                                   // 19
const M::Property<EntityRef> kSequenceNode{"_eSequenceNode:entity", nullptr, nullptr, 0};               // 20
const M::Property<EntityRef> kCameraTour{"_eCameraTour:entity", nullptr, nullptr, 0};                   // 21
const M::Property<EntityRef> kCurrentCamera{"_eCurrentCamera:entity", nullptr, nullptr, 0};             // 22
const M::Property<int32_t> kPlayerId{"_iPlayerId:integer", "-1", nullptr, 0};                           // 23
const M::Property<bool> kNightVisionOn{"_tNightVisionOn:truth", "false", nullptr, 0};                   // 24

// TRIGGER_ACTION_CAMERA_ACTIONS.
enum Action : int32_t { kCameraTourAction, kSetCameraAction, kEndTourAction, kSetCharacterCamDirAction };
// BLACK_SCREEN_TRANSITIONS.
enum Transition : int32_t { kCut, kFade, kCutToBlack };
// CAMERA_CAM_DIR_TARGETS.
enum CamDirTarget : int32_t { kTargetActivator, kTargetFirstHero, kTargetSecondHero, kTargetBoth };
// VIEWPORT_TARGET.
enum ViewportTarget : int32_t { kViewportFirstHero, kViewportSecondHero, kViewportBoth, kViewportActivator };

// Logical buttons that skip a tour.
const int32_t kButtonPlayerAttack0 = 21;
const int32_t kButtonMenuSelect = 2;
// The sequence counts as played to its end from here on.
const float kSequenceEnd = 0.99f;
// CHARACTER_TYPES: the second hero.
const int32_t kCharacterTypeSecondHero = 1;

// What the tour's start changed and its end or exit has not yet put back.
enum Undo : int32_t {
  kUndoAttackPause = 1,
  kUndoPlayerLock = 2,
  kUndoLockpickPause = 4,
  kUndoNightVision = 8,
  kUndoScreenCover = 16,
  kUndoCamera = 32,
  kUndoWeather = 64,
};

constexpr Msg<void(EntityRef)> kSetCamera{"command_set_camera(eCamera:entity)"};
constexpr Msg<void()> kEndCameraTour{"command_end_camera_tour"};
// The lock-pick mini-game's controller.
constexpr Msg<void()> kPauseLockpick{"command_pause_lockpick"};
constexpr Msg<void()> kUnpauseLockpick{"command_unpause_lockpick"};
// The sound system node: listener position, rotation and index.
constexpr Msg<void(Vector, Quat, int32_t)> kSetListener{"set_listener(vector,quaternion,integer)"};
// The character camera control.
constexpr Msg<void(Vector)> kCharacterCamSetInVector{"command_character_cam_set_in_vector(vVector:vector)"};
constexpr Msg<void()> kStop{"Stop"};

const ScriptNamedProperty<EntityRef> kPlayerCtrlOf{"m_ePlayerCtrl:entity"};
const ScriptNamedProperty<bool> kPlayingProperty{"playing:truth"};

EntityRef PlayerManager() { return playerlib::PlayerManagerEntity(); }
// A ProjectLib entry, None without the library.
template <typename Ctx>
EntityRef ProjectEntry(const Ctx& c, const ProjectLib::Property<EntityRef>& entry) {
  Entity* library = ProjectLib::GetLibraryEntity();
  return library ? c.PropertyOf(EntityRef(library), entry).Get() : EntityRef();
}
template <typename Ctx>
EntityRef InputControl(const Ctx& c) {
  Entity* library = InputLib::GetLibraryEntity();
  return library ? c.PropertyOf(EntityRef(library), inputlib::kInputCtrl).Get() : EntityRef();
}
// The three screen fades the cut-scene camera control holds: the whole
// screen (0), the first hero's viewport (1), the second hero's (2).
template <typename Ctx>
EntityRef ScreenFade(const Ctx& c, int which) {
  Entity* library = CameraLib::GetLibraryEntity();
  if (!library) return EntityRef();
  const EntityRef cutscene = c.PropertyOf(EntityRef(library), cameralib::kCutsceneCameraCtrl).Get();
  const CutsceneCameraCtrl::Property<EntityRef>* const fades[] = {
      &cutscenecameractrl::kFadeCtrlFull, &cutscenecameractrl::kFadeCtrlKorvane, &cutscenecameractrl::kFadeCtrlBrannock};
  return which >= 0 && which < 3 ? c.PropertyOf(cutscene, *fades[which]).Get() : EntityRef();
}
// The player manager's control of a playable character (0 or 1).
template <typename Ctx>
EntityRef ManagerEntry(const Ctx& c, int32_t playable) {
  const EntityRef manager = PlayerManager();
  if (!manager.Get()) return EntityRef();
  const ScriptList<EntityRef> list = c.PropertyOf(manager, playermanager::kPlayerCtrlList).Get();
  return playable < list.Size() ? list[playable].Get() : EntityRef();
}

struct Functions : M::Functions<Functions> {
  bool Has(const EntityRef& e, const Msg<bool(ScriptText)>& question, const char* name) {
    bool has = false;
    if (e.Get()) Ask(has, e, question, ScriptText(name));
    return has;
  }
  void SetCameraDirection(EntityRef eActivator);
  void SetCamDirectionForTarget(EntityRef eActivator);
  void RecursiveFindTour(EntityRef eNode);
  void FindChildSequence();
  void SetSequenceChildEnabled(bool tEnabled);
  EntityRef Hero(int32_t playable) {
    EntityRef hero;
    CallFor(hero, characterlib::kGetPlayableCharacter, playable);
    return hero;
  }
};
constexpr ScriptFunctionRef<&Functions::SetCameraDirection> kSetCameraDirection{"SetCameraDirection(eActivator:entity)"};
constexpr ScriptFunctionRef<&Functions::SetCamDirectionForTarget> kSetCamDirectionForTarget{
    "SetCamDirectionForTarget(eActivator:entity)"};
constexpr ScriptFunctionRef<&Functions::RecursiveFindTour> kRecursiveFindTour{"RecursiveFindTour(eNode:entity)"};
constexpr ScriptFunctionRef<&Functions::FindChildSequence> kFindChildSequence{"FindChildSequence()"};
constexpr ScriptFunctionRef<&Functions::SetSequenceChildEnabled> kSetSequenceChildEnabled{
    "SetSequenceChildEnabled(tEnabled:truth)"};

void Functions::SetCameraDirection(EntityRef eActivator) {
  const int32_t target = Property(kTarget).Get();
  if (target == kTargetActivator) {
    HANDLER_CALL(kSetCamDirectionForTarget, eActivator);
  } else if (target == kTargetFirstHero || target == kTargetSecondHero) {
    HANDLER_CALL(kSetCamDirectionForTarget, Hero(target == kTargetFirstHero ? 0 : 1));
  } else if (target == kTargetBoth) {
    HANDLER_CALL(kSetCamDirectionForTarget, Hero(0));
    HANDLER_CALL(kSetCamDirectionForTarget, Hero(1));
  }
}

void Functions::SetCamDirectionForTarget(EntityRef eActivator) {
  const EntityRef c = eActivator;
  if (!Has(c, kHasPropertyMessage, "m_ePlayerCtrl")) return;
  const EntityRef ctrl = PropertyOf(c, kPlayerCtrlOf).Get();
  if (!ctrl.Get()) return;
  EntityRef camera;
  HANDLER_ASK(camera, ctrl, playerctrl::kGetCamera);
  if (!camera.Get()) return;
  Vector d(0.0f, 0.0f, 1.0f);
  HANDLER_ASK(d, c, kConvertDirectionToWorldSpaceMessage, Vector(0.0f, 0.0f, 1.0f));
  const EntityRef lookAt = Property(kLookAtNode).Get();
  if (lookAt.Get()) {
    if (Property(kAlignAsNode).Get()) {
      HANDLER_ASK(d, lookAt, kConvertDirectionToWorldSpaceMessage, Vector(0.0f, 0.0f, 1.0f));
    } else {
      const Vector from = PropertyOf(c, kWorldPosProperty).Get() + Vector(0.0f, 1.0f, 0.0f);
      const Vector diff = PropertyOf(lookAt, kWorldPosProperty).Get() - from;
      const float lengthSquared = diff.LengthSquared();
      d = lengthSquared > 0.0f ? diff / std::sqrt(lengthSquared) : Vector(0.0f, 0.0f, 0.0f);
    }
  }
  HANDLER_SEND(camera, kCharacterCamSetInVector, d);
}

// Walks up from eNode to the first tour action; the walk is bounded by the
// depth of the scene.
void Functions::RecursiveFindTour(EntityRef eNode) {
  for (EntityRef node = eNode; node.Get(); node = triggeractionbase::ParentOf(*this, node)) {
    if (Has(node, kHasScriptMessage, "TriggerActionCamera") && PropertyOf(node, kAction).Get() == kCameraTourAction) {
      Property(kCameraTour) = node;
      return;
    }
  }
}

void Functions::FindChildSequence() {
  for (EntityRef child = PropertyOf(EntityRef(Self()), kFirstLogicalChildProperty).Get(); child.Get();
       child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
    if (Has(child, kIsOfTypeMessage, "PropertySequenceNode")) {
      Property(kSequenceNode) = child;
      return;
    }
  }
}

void Functions::SetSequenceChildEnabled(bool tEnabled) {
  const EntityRef sequence = Property(kSequenceNode).Get();
  if (!sequence.Get()) return;
  for (EntityRef child = PropertyOf(sequence, kFirstLogicalChildProperty).Get(); child.Get();
       child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
    PropertyOf(child, kEnabledProperty) = tEnabled;
  }
}

struct StateIdle : M::Block<StateIdle> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnFireAction(EntityRef eActivator);
};

// The tour, entered with the activator; see the file comment for iundo.
struct StateTour : M::Block<StateTour> {
  SCRIPT_ARG(EntityRef, eActivator);
  SCRIPT_LOCAL(bool, tdone);
  SCRIPT_LOCAL(EntityRef, efadectrl);
  SCRIPT_LOCAL(float, nnoskipdelay);
  SCRIPT_LOCAL(EntityRef, eplayerctrl);
  SCRIPT_LOCAL(EntityRef, ecamera);
  SCRIPT_LOCAL(int32_t, iundo);
  SCRIPT_LOCAL(bool, tanswer);

  int Body();
  void OnEndCameraTour() { tdone = true; }
  void OnExit();

  int32_t Viewport() { return Property(kViewport).Get(); }
  // The viewport whose fade and HUD the tour uses (ACTIVATOR resolved).
  int32_t FadeViewport() { return Viewport() == kViewportActivator ? ActivatorViewport() : Viewport(); }
  bool Recorded(int32_t what) { return (iundo.Get() & what) != 0; }
  void Record(int32_t what) { iundo = iundo.Get() | what; }
  void Clear(int32_t what) { iundo = iundo.Get() & ~what; }
  // The activator's player control, or None.
  EntityRef ActivatorCtrl() {
    bool has = false;
    if (eActivator.Get().Get()) Ask(has, eActivator.Get(), kHasPropertyMessage, ScriptText("m_ePlayerCtrl"));
    return has ? PropertyOf(eActivator.Get(), kPlayerCtrlOf).Get() : EntityRef();
  }
  // For ACTIVATOR: the viewport of the activator's player (-1: neither entry).
  int32_t ActivatorViewport() {
    const EntityRef ctrl = ActivatorCtrl();
    if (!ctrl.Get()) return -1;
    if (ctrl.Get() == ManagerEntry(*this, 1).Get()) return kViewportSecondHero;
    if (ctrl.Get() == ManagerEntry(*this, 0).Get()) return kViewportFirstHero;
    return -1;
  }
  // The activator's playable character for a lock, -1 when it has none.
  int32_t ActivatorPlayable() {
    bool has = false;
    if (eActivator.Get().Get()) Ask(has, eActivator.Get(), kHasPropertyMessage, ScriptText("m_eCharacterDef"));
    if (!has || !ActivatorCtrl().Get()) return -1;
    const EntityRef def = PropertyOf(eActivator.Get(), characterroot::p::kCharacterDef).Get();
    return def.Get() ? PropertyOf(def, characterdef::kPlayableCharacter).Get() : -1;
  }
  bool NightVisionShown() {
    const EntityRef nv = ProjectEntry(*this, projectlib::kNightVision);
    return nv.Get() && PropertyOf(nv, kGlobalEnabledProperty).Get();
  }
  void SetNightVisionEnabled(bool enabled) {
    for (EntityRef node = ProjectEntry(*this, projectlib::kNightVision); node.Get(); node = PropertyOf(node, kNextLogicalSiblingProperty).Get())
      PropertyOf(node, kEnabledProperty) = enabled;
  }
  void SizeFade() {
    const EntityRef camera = Property(kCameraProp).Get();
    Vector size;
    Vector offset;
    CallFor(size, cameralib::kScreenToResolution,
            Vector(static_cast<float>(PropertyOf(camera, cameralib::kViewportWidth).Get()),
                   static_cast<float>(PropertyOf(camera, cameralib::kViewportHeight).Get()), 1.0f));
    CallFor(offset, cameralib::kScreenToResolution,
            Vector(static_cast<float>(PropertyOf(camera, cameralib::kViewportPositionX).Get()),
                   static_cast<float>(PropertyOf(camera, cameralib::kViewportPositionY).Get()), 1.0f));
    PropertyOf(efadectrl.Get(), kSpriteSizeProperty) = size;
    PropertyOf(efadectrl.Get(), kSpriteOffsetProperty) = offset;
  }
  void StartSequence() {
    const EntityRef sequence = Property(kSequenceNode).Get();
    PropertyOf(sequence, kRelPlayPosProperty) = 0.0f;
    bool blendSource = false;
    Ask(blendSource, sequence, kIsOfTypeMessage, ScriptText("AnimBlendSource"));
    if (blendSource) {
      PropertyOf(sequence, kPlayingProperty) = true;
    } else {
      HANDLER_SEND(sequence, kPlayMessage);
    }
  }
  void PlaceListeners() {
    const EntityRef camera = Property(kCurrentCamera).Get();
    bool active = false;
    HANDLER_CALL_FOR(active, cameralib::kIsCameraActive, camera);
    const EntityRef sound = soundlib::SoundCtrlEntity();
    if (!active || !camera.Get() || !sound.Get()) return;
    const Vector position = PropertyOf(camera, kWorldPosProperty).Get();
    const Quat rotation = PropertyOf(camera, kWorldOrientProperty).Get();
    const int32_t id = Property(kPlayerId).Get();
    if (id == -1) {
      HANDLER_SEND(sound, kSetListener, position, rotation, 0);
      HANDLER_SEND(sound, kSetListener, position, rotation, 1);
    } else {
      HANDLER_SEND(sound, kSetListener, position, rotation, id);
    }
  }
  void CheckSkip() {
    if (!Property(kSkipable).Get() || nnoskipdelay.Get() > 0.0f) return;
    bool activating = false;
    Ask(activating, SceneCtrlLibMasterSceneCtrl(), masterscenectrl::kIsActivatingScene);
    if (activating) return;
    const EntityRef input = InputControl(*this);
    bool pressed = false;
    HANDLER_ASK(pressed, input, inputctrl::kIsButtonPressed, kButtonPlayerAttack0);
    if (!pressed) {
      if (Viewport() == kViewportBoth) {
        HANDLER_ASK(pressed, input, inputctrl::kIsButtonPressed, kButtonMenuSelect);
      } else {
        HANDLER_ASK(pressed, input, inputctrl::kIsPlayerButtonPressed, Property(kPlayerId).Get(), kButtonMenuSelect);
      }
    }
    if (pressed) tdone = true;
  }
  void FollowWithWeather() {
    const EntityRef weather = Property(kWeatherEffect).Get();
    const EntityRef camera = Property(kCurrentCamera).Get();
    if (weather.Get() && camera.Get()) PropertyOf(weather, kWorldPosProperty) = PropertyOf(camera, kWorldPosProperty).Get();
  }
  void SetWeatherEnabled(bool enabled) {
    const EntityRef weather = Property(kWeatherEffect).Get();
    if (!weather.Get()) return;
    PropertyOf(weather, kEnabledProperty) = enabled;
    if (enabled) Record(kUndoWeather);
    else Clear(kUndoWeather);
  }
  void MakeLockpickCameraTheGameCamera() {
    const EntityRef camera = ProjectEntry(*this, projectlib::kLockpickCamera);
    if (camera.Get()) PropertyOf(BuiltinValueOf(kSceneValue), cameralib::kSceneGameCamera) = camera;
  }
  // Start step 8 and end step 7: the lock by viewport.
  void Lock(bool lock);
  void ShowHud();
  void SetCover(float value) {
    Send(efadectrl.Get(), screenfadectrl::kSetValue, value);
    if (value > 0.0f) Record(kUndoScreenCover);
    else Clear(kUndoScreenCover);
  }
};

void StateTour::Lock(bool lock) {
  const EntityRef manager = PlayerManager();
  const EntityRef key(Self());
  const int32_t viewport = Viewport();
  if (viewport == kViewportBoth) {
    HANDLER_SEND(manager, lock ? playermanager::kLockAllPlayers : playermanager::kUnlockAllPlayers, key);
    if (lock) Record(kUndoPlayerLock);
    else Clear(kUndoPlayerLock);
    const EntityRef lockpick = ProjectEntry(*this, projectlib::kLockpickCtrl);
    if (lockpick.Get()) {
      HANDLER_SEND(lockpick, lock ? kPauseLockpick : kUnpauseLockpick);
      if (lock) Record(kUndoLockpickPause);
      else Clear(kUndoLockpickPause);
    }
    if (lock && ProjectEntry(*this, projectlib::kNightVision).Get()) {
      SetNightVisionEnabled(false);
      Record(kUndoNightVision);
    }
    return;
  }
  int32_t playable = -1;
  if (viewport == kViewportFirstHero) playable = 0;
  if (viewport == kViewportSecondHero) playable = 1;
  if (viewport == kViewportActivator) playable = ActivatorPlayable();
  if (playable < 0) return;
  HANDLER_SEND(manager, lock ? playermanager::kLockPlayable : playermanager::kUnlockPlayable, playable, key);
  if (lock) Record(kUndoPlayerLock);
  else Clear(kUndoPlayerLock);
}

void StateTour::ShowHud() {
  const EntityRef manager = PlayerManager();
  const EntityRef key(Self());
  const int32_t viewport = FadeViewport();
  if (viewport == kViewportBoth) {
    MakeLockpickCameraTheGameCamera();
    Send(manager, playermanager::kEnableHUDs, key);
  } else if (viewport == kViewportFirstHero) {
    Send(manager, playermanager::kEnableHUDKorvane, key);
  } else if (viewport == kViewportSecondHero) {
    Send(manager, playermanager::kEnableHUDBrannock, key);
  }
}

// The exit step: the HUD, then whatever the start changed that no end step
// has put back yet.
void StateTour::OnExit() {
  ShowHud();
  if (Recorded(kUndoWeather)) SetWeatherEnabled(false);
  if (Recorded(kUndoPlayerLock) || Recorded(kUndoLockpickPause)) Lock(false);
  if (Recorded(kUndoAttackPause)) Send(WorldLibCombatOrchestrator(), combatorchestrator::kUnpauseAttack);
  if (Recorded(kUndoCamera)) Call(cameralib::kRestoreDefaultCamera, Property(kPlayerId).Get());
  if (Recorded(kUndoNightVision)) SetNightVisionEnabled(true);
  if (Recorded(kUndoScreenCover)) SetCover(0.0f);
  iundo = 0;
}

int StateTour::Body() {
  SCRIPT_BEGIN;
  // Start.
  tdone = false;
  iundo = 0;
  if (Viewport() == kViewportFirstHero || Viewport() == kViewportSecondHero) {
    SCRIPT_ASK(Property(kPlayerId), PlayerManager(), playermanager::kGetPlayerIdByPlayableId,
               Viewport() == kViewportFirstHero ? 0 : 1);
  } else if (Viewport() == kViewportBoth) {
    Property(kPlayerId) = -1;
  } else if (Viewport() == kViewportActivator) {
    eplayerctrl = ActivatorCtrl();
    if (!eplayerctrl.Get().Get()) SCRIPT_ENTER_STATE(StateIdle);
    SCRIPT_ASK(Property(kPlayerId), eplayerctrl.Get(), playerctrl::kGetPlayerId);
  }
  Property(kNightVisionOn) = NightVisionShown();
  if (Property(kPauseEnemyAttack).Get() && WorldLibCombatOrchestrator().Get()) {
    Record(kUndoAttackPause);
    SCRIPT_SEND(WorldLibCombatOrchestrator(), combatorchestrator::kPauseAttack);
  }
  if (Property(kCameraProp).Get().Get())
    SCRIPT_CALL(cameralib::kSetupCameraViewport, Property(kPlayerId).Get(), Property(kCameraProp).Get());
  efadectrl = FadeViewport() == kViewportBoth         ? ScreenFade(*this, 0)
              : FadeViewport() == kViewportFirstHero  ? ScreenFade(*this, 1)
              : FadeViewport() == kViewportSecondHero ? ScreenFade(*this, 2)
                                                      : EntityRef();
  if (FadeViewport() == kViewportBoth) SCRIPT_SEND(PlayerManager(), playermanager::kDisableHUDs, EntityRef(Self()));
  if (FadeViewport() == kViewportFirstHero) SCRIPT_SEND(PlayerManager(), playermanager::kDisableHUDKorvane, EntityRef(Self()));
  if (FadeViewport() == kViewportSecondHero) SCRIPT_SEND(PlayerManager(), playermanager::kDisableHUDBrannock, EntityRef(Self()));
  if (efadectrl.Get().Get()) {
    SizeFade();
    SCRIPT_DO(SetCover(0.0f));
    if (Property(kStartTransitionIn).Get() == kFade) {
      Record(kUndoScreenCover);
      SCRIPT_SEND(efadectrl.Get(), screenfadectrl::kFadeIn);
      while (true) {
        tanswer = false;
        SCRIPT_ASK(tanswer, efadectrl.Get(), screenfadectrl::kIsFadedIn);
        if (tanswer.Get()) break;
        SCRIPT_WAIT_FRAME();
      }
    } else if (Property(kStartTransitionIn).Get() == kCutToBlack) {
      SCRIPT_DO(SetCover(1.0f));
    } else if (Property(kStartTransitionIn).Get() == kCut) {
      SCRIPT_DO(SetCover(0.0f));
    }
  }
  if (Property(kDisablePlayerCtrl).Get()) SCRIPT_DO(Lock(true));
  SCRIPT_DO(StartSequence());
  if (Property(kCameraProp).Get().Get()) {
    Record(kUndoCamera);
    SCRIPT_SEND(Self(), kSetCamera, Property(kCameraProp).Get());
  }
  if (efadectrl.Get().Get()) {
    if (Property(kStartTransitionOut).Get() == kFade) {
      SCRIPT_DO(SetCover(1.0f));
      Clear(kUndoScreenCover);
      SCRIPT_SEND(efadectrl.Get(), screenfadectrl::kFadeOut);
    } else if (Property(kStartTransitionOut).Get() == kCutToBlack) {
      SCRIPT_DO(SetCover(1.0f));
    } else if (Property(kStartTransitionOut).Get() == kCut) {
      SCRIPT_DO(SetCover(0.0f));
    }
  }
  SCRIPT_DO(SetWeatherEnabled(true));
  nnoskipdelay = Property(kUnskippableTime).Get();

  // Every frame.
  while (true) {
    nnoskipdelay = nnoskipdelay.Get() - BuiltinValueOf(kRealTimePassedValue);
    if (PropertyOf(Property(kSequenceNode).Get(), kRelPlayPosProperty).Get() >= kSequenceEnd) tdone = true;
    SCRIPT_DO(PlaceListeners());
    SCRIPT_DO(CheckSkip());
    FollowWithWeather();
    if (tdone.Get()) break;
    SCRIPT_WAIT_FRAME();
  }

  // End.
  SCRIPT_DO(SetWeatherEnabled(false));
  if (Property(kEndTransition).Get() == kFade && efadectrl.Get().Get()) {
    Record(kUndoScreenCover);
    SCRIPT_SEND(efadectrl.Get(), screenfadectrl::kFadeIn);
    while (true) {
      tanswer = false;
      SCRIPT_ASK(tanswer, efadectrl.Get(), screenfadectrl::kIsFadedIn);
      if (tanswer.Get()) break;
      SCRIPT_WAIT_FRAME();
    }
  }
  SCRIPT_CALL(kSetSequenceChildEnabled, false);
  if (Property(kCurrentCamera).Get().Get()) PropertyOf(Property(kCurrentCamera).Get(), kEnabledProperty) = true;
  SCRIPT_SEND(Property(kSequenceNode).Get(), kStop);
  PropertyOf(Property(kSequenceNode).Get(), kRelPlayPosProperty) = 1.0f;
  SCRIPT_WAIT_FRAME();
  SCRIPT_CALL(kSetSequenceChildEnabled, true);
  SCRIPT_WAIT_FRAME();
  if (Recorded(kUndoPlayerLock) || Recorded(kUndoLockpickPause)) SCRIPT_DO(Lock(false));
  if (Recorded(kUndoAttackPause)) {
    Clear(kUndoAttackPause);
    SCRIPT_SEND(WorldLibCombatOrchestrator(), combatorchestrator::kUnpauseAttack);
  }
  if (Property(kOnTourEnd).Get().Get()) SCRIPT_SEND(Property(kOnTourEnd).Get(), kFireAction, EntityRef(Self()));
  Clear(kUndoCamera);
  SCRIPT_CALL(cameralib::kRestoreDefaultCamera, Property(kPlayerId).Get());
  MakeLockpickCameraTheGameCamera();
  if (Recorded(kUndoNightVision)) {
    Clear(kUndoNightVision);
    SetNightVisionEnabled(true);
  }
  if (Property(kEndTransition).Get() == kFade && efadectrl.Get().Get()) {
    SCRIPT_SEND(efadectrl.Get(), screenfadectrl::kFadeOut);
    while (true) {
      tanswer = false;
      SCRIPT_ASK(tanswer, efadectrl.Get(), screenfadectrl::kIsFadedOut);
      if (tanswer.Get()) break;
      SCRIPT_WAIT_FRAME();
    }
    Clear(kUndoScreenCover);
  }
  SCRIPT_ENTER_STATE(StateIdle);
  SCRIPT_END;
}

void StateIdle::OnFireAction(EntityRef eActivator) {
  const FireChain chain(Self());
  if (chain.Refused() || !PropertyOf(EntityRef(Self()), kGlobalEnabledProperty).Get()) return;
  const int32_t action = Property(kAction).Get();
  if (action == kCameraTourAction) {
    HANDLER_ENTER_STATE(StateTour, eActivator);
  } else if (action == kSetCameraAction) {
    HANDLER_SEND(Property(kCameraTour).Get(), kSetCamera, Property(kCameraProp).Get());
  } else if (action == kEndTourAction) {
    HANDLER_SEND(Property(kCameraTour).Get(), kEndCameraTour);
  } else if (action == kSetCharacterCamDirAction) {
    HANDLER_CALL(kSetCameraDirection, eActivator);
  }
}

// The fields each operation shows in the editor.
struct OperationField {
  int operation;
  const char* field;
};
const OperationField kOperationFields[] = {
    {kCameraTourAction, "_eontourend"},          {kCameraTourAction, "m_iviewport"},
    {kCameraTourAction, "_tdisableplayerctrl"},  {kCameraTourAction, "_tpauseenemyattack"},
    {kCameraTourAction, "_tskipable"},           {kCameraTourAction, "m_istarttransitionin"},
    {kCameraTourAction, "m_istarttransitionout"}, {kCameraTourAction, "m_iendtransition"},
    {kCameraTourAction, "_eweathereffect"},      {kCameraTourAction, "_ecamera"},
    {kSetCameraAction, "_ecamera"},              {kSetCharacterCamDirAction, "_elookatnode"},
    {kSetCharacterCamDirAction, "_talignasnode"}, {kSetCharacterCamDirAction, "_itarget"},
};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    HANDLER_SEND_PARENT(kInitializeLocalMessage);
    const int32_t action = Property(kAction).Get();
    if (action == kCameraTourAction) {
      HANDLER_CALL(kFindChildSequence);
      if (Property(kSequenceNode).Get().Get()) HANDLER_ENTER_STATE(StateIdle);
    } else if (action == kSetCameraAction || action == kEndTourAction) {
      HANDLER_CALL(kRecursiveFindTour, EntityRef(Self()));
      if (Property(kCameraTour).Get().Get()) HANDLER_ENTER_STATE(StateIdle);
    } else {
      HANDLER_ENTER_STATE(StateIdle);
    }
  }
  void OnSetCamera(EntityRef eCamera);
  void OnDeinitialize() { HANDLER_SEND(PlayerManager(), playermanager::kEnableHUDs, EntityRef(Self())); }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> list) {
    triggeractionbase::ShowOnlyOperationFields(*this, list, {"_iAction"});
    const int32_t action = Property(kAction).Get();
    for (const OperationField& row : kOperationFields) {
      if (row.operation == action) triggeractionbase::ShowField(list, row.field, nullptr);
    }
    if (action == kCameraTourAction && Property(kSkipable).Get())
      triggeractionbase::ShowField(list, "_tunskippabletime", nullptr);
    if (action == kSetCharacterCamDirAction)
      triggeractionbase::ShowField(list, "_elookatnode", Property(kAlignAsNode).Get() ? "Align Node" : "Lookat Node");
  }
};

void Root::OnSetCamera(EntityRef eCamera) {
  if (!eCamera.Get()) return;
  Property(kCurrentCamera) = eCamera;
  const int32_t id = Property(kPlayerId).Get();
  EntityRef ctrl;
  HANDLER_ASK(ctrl, PlayerManager(), playermanager::kGetPlayerCtrlByPlayerId, id < 0 ? 0 : id);
  if (ctrl.Get()) {
    const EntityRef character = PropertyOf(ctrl, playerctrl::kCharacterRoot).Get();
    const EntityRef def = character.Get() ? PropertyOf(character, characterroot::p::kCharacterDef).Get() : EntityRef();
    if (Property(kNightVisionOn).Get() && def.Get() &&
        PropertyOf(def, characterdef::kCharacterType).Get() == kCharacterTypeSecondHero) {
      EntityRef first;
      HANDLER_CALL_FOR(first, characterlib::kGetPlayableCharacter, 0);
      const EntityRef firstCtrl = first.Get() ? PropertyOf(first, kPlayerCtrlOf).Get() : EntityRef();
      if (firstCtrl.Get()) ctrl = firstCtrl;
    }
    EntityRef gfx;
    HANDLER_ASK(gfx, ctrl, playerctrl::kGetGfxNode);
    PropertyOf(eCamera, kGfxNodeProperty) = gfx;
  }
  HANDLER_CALL(cameralib::kSetCamera, id, eCamera);
  HANDLER_CALL(cameralib::kSetupCameraViewport, id, eCamera);
}

}  // namespace triggeractioncamera

Script* RegisterTriggerActionCameraScript(int moduleIndex) {
  using namespace triggeractioncamera;
  const int kPrivate = kAccessPrivate;
  const char* const a = "TRIGGER_ACTION_CAMERA_ACTIONS";
  const char* const b = "BLACK_SCREEN_TRANSITIONS";
  const char* const c = "CAMERA_CAM_DIR_TARGETS";
  const char* const v = "VIEWPORT_TARGET";
  return RegisterScriptModule<TriggerActionCamera>(
      ScriptModuleHeader("TriggerActionCamera", moduleIndex).Base("Node").Parent("TriggerActionBase"),
      {
          Override(RootBlock<Root>()),
          Override(On<&Root::OnInitializeLocal>(kInitializeLocalMessage)),
          On<&Root::OnSetCamera>(kSetCamera),
          On<&Root::OnDeinitialize>(kDeinitializeMessage),
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),
          Function(kSetCameraDirection, kPrivate),
          Function(kSetCamDirectionForTarget, kPrivate),
          Function(kRecursiveFindTour, kPrivate),
          Function(kFindChildSequence, kPrivate),
          Function(kSetSequenceChildEnabled, kPrivate),
          StateBlock<StateIdle>("StateIdle", kPrivate),
          On<&StateIdle::OnFireAction>(kFireAction),
          StateBlock<StateTour>("StateTour", kPrivate),
          On<&StateTour::OnEndCameraTour>(kEndCameraTour),
      },
      {{a, "TRIGGER_ACTION_CAMERA_ACTION___CAMERA_TOUR", kCameraTourAction},
       {a, "TRIGGER_ACTION_CAMERA_ACTION___SET_CAMERA", kSetCameraAction},
       {a, "TRIGGER_ACTION_CAMERA_ACTION___END_TOUR", kEndTourAction},
       {a, "TRIGGER_ACTION_CAMERA_ACTION___SET_CHARACTER_CAM_DIR", kSetCharacterCamDirAction},
       {b, "BLACK_SCREEN_TRANSITIONS___CUT", kCut},
       {b, "BLACK_SCREEN_TRANSITIONS___FADE", kFade},
       {b, "BLACK_SCREEN_TRANSITIONS___CUT_TO_BLACK", kCutToBlack},
       {c, "CAMERA_CAM_DIR_TARGET___ACTIVATOR", kTargetActivator},
       {c, "CAMERA_CAM_DIR_TARGET___KORVNAE", kTargetFirstHero},
       {c, "CAMERA_CAM_DIR_TARGET___BRANNOCK", kTargetSecondHero},
       {c, "CAMERA_CAM_DIR_TARGET___BOTH", kTargetBoth},
       {v, "VIEWPORT_TARGET___KORVANE", kViewportFirstHero},
       {v, "VIEWPORT_TARGET___BRANNOCK", kViewportSecondHero},
       {v, "VIEWPORT_TARGET___BOTH", kViewportBoth},
       {v, "VIEWPORT_TARGET___ACTIVATOR", kViewportActivator}});
}
