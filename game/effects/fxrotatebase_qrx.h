#pragma once
// FxRotateBase and what its three node variants (FxRotateModel,
// FxRotateMockupbox, FxRotateSprite) share: the properties at the base's
// indices, the rotation routine and the start-up check each variant gives a
// body of its own.
#include "game/gamemodules.h"

namespace fxrotatebase {

struct FxRotateBase : ScriptModule<FxRotateBase> {};
using M = FxRotateBase;

extern const M::Property<bool> kDummy1;                        // 0
extern const M::Property<bool> kRotateYActive;                 // 1
extern const M::Property<bool> kRotateYLocalSpace;             // 2
extern const M::Property<float> kRotateYSpeed;                 // 3
extern const M::Property<float> kRotateYAngleOffset;           // 4
extern const M::Property<float> kRotateYAngleMax;              // 5
extern const M::Property<float> kRotateYAngleMaxVariation;     // 6
extern const M::Property<float> kRotateYAngleMaxPause;         // 7
extern const M::Property<int32_t> kRotateaxis;                 // 8
extern const M::Property<bool> kRotateYInitOk;                 // 9
extern const M::Property<float> kRotateYAngleMaxCurrent;       // 10
extern const M::Property<float> kRotateYTimer;                 // 11
extern const M::Property<float> kRotateYPauseTimer;            // 12
extern const M::Property<Quat> kRotateYStartOrient;            // 13

struct Functions : M::Functions<Functions> {
  void CalcRotateY(EntityRef RotNode);
  void Init(ScriptReply<bool> out);
};
constexpr ScriptFunctionRef<&Functions::CalcRotateY> kCalcRotateY{"CalcRotateY(RotNode:entity)"};
constexpr ScriptFunctionRef<&Functions::Init> kInit{"Init():truth"};

const ScriptNamedProperty<Quat> kLocalOrientOf{"localOrient:quaternion"};

// The rotation about axis 0 (Y), 1 (X) or 2 (Z) by angle, sin(-angle/2) in
// that axis' component; the identity for any other axis.
Quat RotationAbout(int32_t axis, float angle);
// The orientation of a rotator: the swing or turn R about its axis combined
// with the tilt O about X, R x O in local space, else O x R; normalised
// unless it is (nearly) zero.
Quat RotatorOrientation(int32_t axis, float angle, float offset, bool localSpace);

}  // namespace fxrotatebase
