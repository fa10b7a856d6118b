#pragma once
// LockpickCtrl (module 257): the lock-pick mini-game's controller. Its
// properties, in cell order, for the scripts and tests that read them.
#include "game/gamemodules.h"

struct LockpickCtrl : ScriptModule<LockpickCtrl> {};

namespace lockpickctrl {

using EntityList = ScriptList<EntityRef>;

extern const LockpickCtrl::Property<EntityRef> kCamera;  // 0 _ecamera
extern const LockpickCtrl::Property<EntityRef> kCameraCoop;  // 1 eCameraCoop
extern const LockpickCtrl::Property<EntityRef> kLockRoot;  // 2 eLockRoot
extern const LockpickCtrl::Property<EntityRef> kHudRoot;  // 3 eHudRoot
extern const LockpickCtrl::Property<EntityRef> kGfxEffect;  // 4 eGfxEffect
extern const LockpickCtrl::Property<EntityRef> kCylinderFront;  // 5 eCylinderFront
extern const LockpickCtrl::Property<EntityRef> kPinRoot;  // 6 ePinRoot
extern const LockpickCtrl::Property<EntityRef> kCylinderBack;  // 7 eCylinderBack
extern const LockpickCtrl::Property<EntityRef> kPick;  // 8 ePick
extern const LockpickCtrl::Property<EntityRef> kSoundPin;  // 9 eSoundPin
extern const LockpickCtrl::Property<EntityRef> kSoundLockPin;  // 10 eSoundLockPin
extern const LockpickCtrl::Property<EntityRef> kSoundFailure;  // 11 eSoundFailure
extern const LockpickCtrl::Property<EntityRef> kSoundOpenLock;  // 12 eSoundOpenLock
extern const LockpickCtrl::Property<EntityRef> kScreenFadeCoop;  // 13 eScreenFadeCoop
extern const LockpickCtrl::Property<EntityRef> kScreenFade;  // 14 eScreenFade
extern const LockpickCtrl::Property<float> kUnlockTurnSpeed;  // 15 nUnlockTurnSpeed
extern const LockpickCtrl::Property<int32_t> kPlayerInputId;  // 16 iPlayerInputId
extern const LockpickCtrl::Property<EntityRef> kShakerCtrl;  // 17 eShakerCtrl
extern const LockpickCtrl::Property<EntityRef> kBackground;  // 18 eBackground
extern const LockpickCtrl::Property<float> kBackgroundWidth;  // 19 nBackgroundWidth
extern const LockpickCtrl::Property<EntityRef> kHelpButton;  // 20 eHelpButton
extern const LockpickCtrl::Property<EntityList> kPinList;  // 21 ePinList
extern const LockpickCtrl::Property<EntityList> kSpringList;  // 22 eSpringList
extern const LockpickCtrl::Property<EntityList> kCylinderSegmentList;  // 23 eCylinderSegmentList
extern const LockpickCtrl::Property<ScriptList<EntityList>> kPinPartsList;  // 24 ePinPartsList
extern const LockpickCtrl::Property<ScriptList<float>> kRedPinSpeedList;  // 25 nRedPinSpeedList
extern const LockpickCtrl::Property<ScriptList<float>> kKeyPinSpeedList;  // 26 nKeyPinSpeedList
extern const LockpickCtrl::Property<ScriptList<float>> kPinHeightList;  // 27 nPinHeightList
extern const LockpickCtrl::Property<ScriptList<bool>> kPinSetList;  // 28 tPinSetList
extern const LockpickCtrl::Property<int32_t> kCurrentSegmentCount;  // 29 iCurrentSegmentCount
extern const LockpickCtrl::Property<EntityRef> kCurrentUseTrigger;  // 30 eCurrentUseTrigger
extern const LockpickCtrl::Property<EntityRef> kCurrentActivator;  // 31 eCurrentActivator
extern const LockpickCtrl::Property<EntityRef> kCurrentAlignPivot;  // 32 eCurrentAlignPivot
extern const LockpickCtrl::Property<float> kPickLift;  // 33 nPickLift
extern const LockpickCtrl::Property<bool> kCheatUnlock;  // 34 tCheatUnlock
extern const LockpickCtrl::Property<EntityRef> kSetPinButton;  // 35 eSetPinButton
extern const LockpickCtrl::Property<EntityRef> kActiveCamera;  // 36 eActiveCamera
extern const LockpickCtrl::Property<bool> kMenuWindowOpen;  // 37 tMenuWindowOpen
extern const LockpickCtrl::Property<bool> kPaused;  // 38 tPaused

// What a use trigger sends to start and to break off an attempt, and what
// the controller sends back to it when the attempt ends.
constexpr ScriptMessage<void(int32_t, EntityRef, EntityRef, EntityRef, EntityRef)> kActivateLockpick{
    "command_activate_lockpick(iSegmentCount:integer,eUseTrigger:entity,ePinSetup:entity,eActivator:entity,"
    "eAlignPivot:entity)"};
constexpr ScriptMessage<void()> kReset{"command_reset"};
constexpr ScriptMessage<void()> kReactivate{"command_reactivate"};
// Answered in the game proper only: where along the pins the closest
// segment's centre lies.
constexpr ScriptMessage<float(float)> kGetClosestSegmentCenterPos{
    "command_get_closest_segment_center_pos(nCurrentPos:number):number"};

}  // namespace lockpickctrl
