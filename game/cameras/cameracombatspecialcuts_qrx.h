#pragma once
// CameraCombatSpecialCuts (module 391): the camera of the combat special
// cuts (cameracombatspecialcuts_qrx.cpp). What others read of it: the cut
// it shows and the height above the look-at character's pivot it aims at.
#include "game/cameras/camerabase_qrx.h"

struct CameraCombatSpecialCuts : ScriptModule<CameraCombatSpecialCuts, CameraBase> {};

namespace cameracombatspecialcuts {

extern const CameraCombatSpecialCuts::Property<CombatCutData> kCurrentCutData;  // 6 _CurrentCutData
extern const CameraCombatSpecialCuts::Property<float> kCurrentLookAtHeight;     // 12 _nCurrentLookAtHeight

}  // namespace cameracombatspecialcuts
