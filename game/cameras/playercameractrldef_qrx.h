#pragma once
// PlayerCameraCtrlDef (module 309): a player camera's definition node: the
// heading and pitch speeds with their ramp durations, the pitch range and
// start, the camera root's height and the vertical field of view, and four
// value maps that a property sequence holds. The character camera reads it
// as its definition; the maps answer on request.
#include "game/gamemodules.h"

struct PlayerCameraCtrlDef : ScriptModule<PlayerCameraCtrlDef> {};

namespace playercameractrldef {

using M = PlayerCameraCtrlDef;
using N = M::Property<float>;

extern const N kHeadingMaxSpeed;        // 0 m_nHeadingMaxSpeed (rad/s)
extern const N kHeadingAccelDuration;   // 1 (s)
extern const N kHeadingDecelDuration;   // 2 (s)
extern const N kPitchMaxSpeed;          // 3 (rad/s)
extern const N kPitchAccelDuration;     // 4
extern const N kPitchDecelDuration;     // 5
extern const N kPitchMin;               // 6 m_npitchmin
extern const N kPitchMax;               // 7 m_npitchmax
extern const N kStartPitch;             // 8
extern const N kLookAtOffsetY;          // 9 m_nlookatoffsety (the camera root's height)
extern const N kSpare1;                 // 10
extern const N kSpare2;                 // 11
extern const N kVerticalFov;            // 12 m_nverticalfov (degrees)
extern const M::Property<bool> kMapRotVel;         // 13 _tMapRotVel
extern const M::Property<bool> kMapRotAccel;       // 14 _tMapRotAccel
extern const M::Property<bool> kMapRotPrefVel;     // 15 _tMapRotPrefVel
extern const M::Property<EntityRef> kPropertySeq;  // 16 _ePropertySeq (a PropertySequenceNode)
extern const N kRotVel;                 // 17 _nRotVel
extern const N kRotVelMap;              // 18 _nRotVelMap ("Vel map")
extern const N kRotAccelMap;            // 19 _nRotAccelMap ("Accel map")
extern const N kRotPrefVelMap;          // 20 _nRotPrefVelMap ("Pref vel map")

template <typename S>
using Msg = ScriptMessage<S>;
constexpr Msg<float(float)> kGetRotVel{"command_get_rot_vel(nTime:number):number"};
constexpr Msg<float(float)> kMapRotVelMessage{"command_map_rot_vel(nVelFactor:number):number"};
constexpr Msg<float(float)> kMapRotAccelMessage{"command_map_rot_accel(nNormDist:number):number"};
constexpr Msg<float(float)> kMapPrefVelMessage{"command_map_pref_vel(nPrefVel:number):number"};

// The number property at a declaration position (0 to 12), null elsewhere.
const N* NumberAtPosition(int position);
// A number of the definition read by position, as scripts read a
// definition whose type they do not check: positions 0 to 12 are its
// numbers; any other position reads 0.
template <typename Ctx>
float NumberAt(const Ctx& c, const EntityRef& def, int position) {
  const N* property = NumberAtPosition(position);
  return property ? c.PropertyOf(def, *property).Get() : 0.0f;
}

}  // namespace playercameractrldef
