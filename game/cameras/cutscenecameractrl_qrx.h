#pragma once
// CutsceneCameraCtrl (module 119): the scene's holder of the screen fades
// that cutscenes and camera tours use. It announces itself in CameraLib's
// m_eCutsceneCameraCtrl, where the tours find it.
#include "game/gamemodules.h"

struct CutsceneCameraCtrl : ScriptModule<CutsceneCameraCtrl> {};

namespace cutscenecameractrl {

// The fade of the whole screen and those of the two heroes' views (the
// second is the first hero's, the third the second hero's).
extern const CutsceneCameraCtrl::Property<EntityRef> kFadeCtrlFull;      // 0 m_eFadectrlfull
extern const CutsceneCameraCtrl::Property<EntityRef> kFadeCtrlKorvane;   // 1 m_eFadeCtrlKorvane
extern const CutsceneCameraCtrl::Property<EntityRef> kFadeCtrlBrannock;  // 2 m_eFadeCtrlBrannock

}  // namespace cutscenecameractrl
