#pragma once
// The doubles of the camera types not written yet, the sound library and
// the native sound-system node, for the camera modules' tests and the
// character tests that reach a camera controller.
//
// UseCameraDoubles: every camera type the controller holds is written now
// (the character camera, the cinematic ones, the set-position camera and the
// combat cuts camera). What reaches them from elsewhere is logged in
// CameraDoubleLog(), as "<name> <message>(<arguments>)" (quaternions as "q";
// a cut as its first twelve fields).
//
// UseCharacterCameraDoubles: every companion of the character camera is
// written (its player camera definition PlayerCameraCtrlDef too). What
// reaches the written CharacterCameraStateManager, CharacterCameraAI and
// SessionLogCtrl (which SessionLogLib's g_eSessionLogCtrl holds) from other
// types, and the written CameraCharacterCombatManipulator from any, is
// logged in CameraDoubleLog() as "<name> <message>(<arguments>)".
//
// The scene's sound-system node is SoundLib's entry g_eSoundCtrl (the written
// library); the native SoundSystemNode double is in gamedoubles.h.
#include <string>
#include <vector>

class GameModuleKit;

void UseCameraDoubles(GameModuleKit& kit);
std::vector<std::string>& CameraDoubleLog();
void UseCharacterCameraDoubles(GameModuleKit& kit);

class Entity;
struct Vector;

// A written CameraCtrl on a Camera node, initialised, with the written
// CharacterCamera "<name> character" (type 0) and the written
// CameraCombatSpecialCuts "<name> cuts" (type 5, loaded; no scene event has
// reached it, so it takes no cut) registered under it (UseCameraDoubles
// before Start).
Entity* MakeCameraCtrl(GameModuleKit& kit, const char* name);
// The camera double of that type registered with the controller, or null.
Entity* CameraOfCtrl(GameModuleKit& kit, Entity* ctrl, int type);
// Turns the controller's view so that its forward axis (+Z) points along
// forward: its node, and the pose of its character camera, which the
// controller shows while that camera is active.
void AimCameraCtrl(GameModuleKit& kit, Entity* ctrl, const Vector& forward);
