// SearchLight: a pivot node that follows a target with a lagging aim point
// and turns its +Z axis towards it. The aim point moves towards the target
// at a speed proportional to the distance left, capped at a maximum.
#include "game/characters/characterlib_qrx.h"
#include "game/gamemodules.h"
#include "kernel/script/runtime/scriptbuiltins.h"
#include "libs/toolbox/matrix44.h"

namespace searchlight {

struct SearchLight : ScriptModule<SearchLight> {};
using M = SearchLight;

const M::Property<float> kMaxSpeed{"_nMaxSpeed:number", "4.000000", "control=string|caption=max speed", 0};
const M::Property<float> kAccel{"_nAccel:number", "30.000000", "control=string|caption=accel", 0};
const M::Property<EntityRef> kTarget{"_eTarget:entity", nullptr, "control=entityref|caption=Target", 0};
const M::Property<Vector> kLookAt{"_vLookAt:vector", nullptr, nullptr, 0};

namespace {

Vector NormalisedOrZero(const Vector& v) {
  const float length = v.Length();
  return length > 0.0f ? v * (1.0f / length) : Vector(0.0f, 0.0f, 0.0f);
}

// The rotation whose X, Y and Z axes are the three rows.
Quat FromRows(const Vector& right, const Vector& up, const Vector& look) {
  const float rows[16] = {right.x, right.y, right.z, 0.0f, up.x, up.y, up.z, 0.0f,
                          look.x,  look.y,  look.z,  0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  return Quat::FromMatrix(Matrix44(rows));
}

struct StateActive : M::Block<StateActive> {
  SCRIPT_LOCAL(Vector, vpreferredpos);
  SCRIPT_LOCAL(Vector, voffset);
  SCRIPT_LOCAL(Vector, vdirection);
  SCRIPT_LOCAL(float, ndistance);
  SCRIPT_LOCAL(Vector, vvelocity);
  SCRIPT_LOCAL(Vector, vlook);
  SCRIPT_LOCAL(Vector, vright);
  SCRIPT_LOCAL(Vector, vup);
  SCRIPT_LOCAL(Quat, qorient);

  int Body() {
    SCRIPT_BEGIN;
    qorient = Quat();
    SCRIPT_WAIT(1.0f);
    if (!BothHeroes()) SCRIPT_END_BLOCK(StateActive);
    Property(kLookAt) = TargetPosition(Property(kLookAt).Get());
    while (true) {
      Track();
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  bool BothHeroes() {
    const ScriptList<EntityRef> heroes =
        PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kPlayableCharacterList).Get();
    return heroes.Size() >= 2 && heroes[0].Get().Get() && heroes[1].Get().Get();
  }
  // The target's world position when it is a pivot node or a physics
  // actor; otherwise the position known before.
  Vector TargetPosition(const Vector& before) {
    const EntityRef target = Property(kTarget).Get();
    if (!target.Get()) return before;
    bool placed = false;
    Ask(placed, target, kIsOfTypeMessage, ScriptText("PivotNode"));
    if (!placed) Ask(placed, target, kIsOfTypeMessage, ScriptText("Actor"));
    return placed ? PropertyOf(target, kWorldPosProperty).Get() : before;
  }
  void Track() {
    const float t = BuiltinValueOf(kTimePassedValue);
    vpreferredpos = TargetPosition(vpreferredpos.Get());
    voffset = vpreferredpos.Get() - Property(kLookAt).Get();
    ndistance = voffset.Get().Length();
    vdirection = NormalisedOrZero(voffset.Get());
    vvelocity = vdirection.Get() * (Property(kAccel).Get() * ndistance.Get() * t);
    if (vvelocity.Get().Length() > Property(kMaxSpeed).Get()) vvelocity = vdirection.Get() * Property(kMaxSpeed).Get();
    Property(kLookAt) = Property(kLookAt).Get() + vvelocity.Get() * t;
    const EntityRef self(Self());
    vlook = NormalisedOrZero(Property(kLookAt).Get() - PropertyOf(self, kWorldPosProperty).Get());
    vright = NormalisedOrZero(Vector(0.0f, 1.0f, 0.0f).Cross(vlook.Get()));
    vup = vlook.Get().Cross(vright.Get());
    // An aim point on the node itself (or straight above or below it) gives
    // no frame to turn to: the light keeps its orientation.
    if (vright.Get().LengthSquared() == 0.0f) return;
    qorient = FromRows(vright.Get(), vup.Get(), vlook.Get());
    PropertyOf(self, kWorldOrientProperty) = qorient.Get();
  }
};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeExternal() {
    if (Property(kTarget).Get().Get()) HANDLER_ENTER_STATE(StateActive);
  }
};

}  // namespace
}  // namespace searchlight

Script* RegisterSearchLightScript(int moduleIndex) {
  using namespace searchlight;
  return RegisterScriptModule<SearchLight>(ScriptModuleHeader("SearchLight", moduleIndex).Base("PivotNode"),
                                           {
                                               StateBlock<StateActive>("StateActive", kAccessPrivate),
                                               RootBlock<Root>(),
                                               On<&Root::OnInitializeExternal>(kInitializeExternalMessage),
                                           });
}
