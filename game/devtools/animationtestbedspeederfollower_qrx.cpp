// AnimationTestbedSpeederFollower (module 300): a textured box used as an
// endless floor for locomotion tests. Each frame the animation control's
// velocities are integrated into an offset; either the character moves by it
// while the box follows in whole texture tiles, or the character stays at its
// start pose and the box moves and turns the other way. The optional wrap
// keeps the offset within one tile each way.
#include <cmath>

#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/common/enginemessages.h"
#include "game/libraries/mathlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace animationtestbedspeederfollower {

// Identifies the module and types its properties. Root records the start poses once and then
// enters StateMain, whose loop asks for the velocities, integrates them and writes the poses, one
// pass per frame.
struct AnimationTestbedSpeederFollower : ScriptModule<AnimationTestbedSpeederFollower> {};
using M = AnimationTestbedSpeederFollower;

// Required: while it is null at initialization, StateMain is not entered and the box stays where
// it is.
const M::Property<EntityRef> kAnimationCtrl{"_eAnimationCtrl:entity", nullptr, "control=entityref|caption=AnimationCtrl", 3};  // 0
const M::Property<EntityRef> kCharacter{"_eCharacter:entity", nullptr, "control=entityref|caption=Character", 3};              // 1
// Read anew every frame, so a switch takes effect on the next pass and the offset gathered so far
// carries over.
const M::Property<bool> kMoveCharacter{"_tMoveCharacter:truth", "false", "control=truth|caption=Move character?", 3};          // 2
const M::Property<bool> kTeleport{"_tTeleport:truth", "true", "control=truth|caption=Teleport", 3};                            // 3
// The four start poses are written once, in OnInitializeLocal. Each frame's poses are computed
// from them and the offset, not from the pose of the frame before.
const M::Property<Vector> kStartPos{ScriptPropertyId{0xc536298au}, nullptr, nullptr, 3};  // 4 _vStartPos
const M::Property<Quat> kStartOrient{ScriptPropertyId{0x645edb2au}, nullptr, nullptr, 3};  // 5 _qStartOrient
const M::Property<Vector> kCharacterStartPos{ScriptPropertyId{0xfc86e9b8u}, nullptr, nullptr, 3};  // 6 _vCharacterStartPos
const M::Property<Quat> kCharacterStartOrient{ScriptPropertyId{0x619a0201u}, nullptr, nullptr, 3};  // 7 _qCharacterStartOrient

// Read from the box itself; zero turns both the wrap and the snapping off.
const ScriptNamedProperty<float> kMetricTextureMultiplier{"metricTextureMultiplier:number"};

// A turn about the y axis by a.
Quat Ry(float a) { return Quat(0.0f, std::sin(a * 0.5f), 0.0f, std::cos(a * 0.5f)); }
// v turned about the y axis by phi.
Vector RotY(float phi, const Vector& v) {
  // A quarter turn takes (1, 0, 0) to (0, 0, -1) and (0, 0, 1) to (1, 0, 0). The movers below pair
  // an offset turned by phi with an orientation Ry(-phi), so the two signs have to be changed
  // together.
  return Vector(std::cos(phi) * v.x + std::sin(phi) * v.z, v.y, -std::sin(phi) * v.x + std::cos(phi) * v.z);
}

// The values are cells of the block because Body fills them and the helper methods, which take no
// arguments, read them.
struct StateMain : M::Block<StateMain> {
  SCRIPT_LOCAL(Vector, vlinearoffset);
  SCRIPT_LOCAL(float, nangularoffset);
  SCRIPT_LOCAL(float, nangularvelocity);
  SCRIPT_LOCAL(Vector, vlinearvelocity);
  SCRIPT_LOCAL(Vector, vmodulooffset);

  int Body() {
    SCRIPT_BEGIN;
    // Entering the state starts again from the recorded start poses.
    vlinearoffset = Vector(0.0f, 0.0f, 0.0f);
    nangularoffset = 0.0f;
    while (true) {
      SCRIPT_ASK(nangularvelocity, Property(kAnimationCtrl).Get(), animationctrl::kGetAngularVelocity);
      SCRIPT_ASK(vlinearvelocity, Property(kAnimationCtrl).Get(), animationctrl::kGetVelocity);
      SCRIPT_DO(Integrate());
      if (Property(kMoveCharacter)) {
        SCRIPT_DO(MoveCharacter());
      } else {
        SCRIPT_DO(MoveFloor());
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  float Tile() { return PropertyOf(Self(), kMetricTextureMultiplier).Get(); }
  // Without a tile size there is nothing to wrap or snap to.
  void Integrate() {
    const float dt = BuiltinValueOf(kTimePassedValue);
    // The angle is advanced first, so this frame's linear step already points along the new
    // heading.
    nangularoffset = nangularoffset.Get() + nangularvelocity.Get() * dt;
    vlinearoffset = vlinearoffset.Get() + RotY(nangularoffset.Get(), vlinearvelocity.Get()) * dt;
    const float m = Tile();
    // Cleared before the early return, so that without a tile size MoveCharacter leaves the box at
    // its start position.
    vmodulooffset = Vector(0.0f, 0.0f, 0.0f);
    if (m == 0.0f) return;
    if (Property(kTeleport)) {
      Vector v = vlinearoffset.Get();
      // The pointers go into the local copy v; the cell is written once, after the three
      // components are done.
      for (float* c : {&v.x, &v.y, &v.z}) {
        float wrapped = *c;
        HANDLER_CALL_FOR(wrapped, mathlib::kfmod, *c, -m, m);
        *c = wrapped;
      }
      vlinearoffset = v;
    }
    const Vector v = vlinearoffset.Get();
    // Rounds down, also below zero: with m = 2, an offset of 5 gives 4 and one of -0.5 gives -2.
    // For a positive m the character is thus less than one tile ahead of the box on each axis.
    vmodulooffset = Vector(m * std::floor(v.x / m), m * std::floor(v.y / m), m * std::floor(v.z / m));
  }
  void MoveCharacter() {
    const EntityRef character = Property(kCharacter).Get();
    if (character.Get()) {
      PropertyOf(character, kWorldPosProperty) = Property(kCharacterStartPos).Get() + vlinearoffset.Get();
      PropertyOf(character, kWorldOrientProperty) = Ry(-nangularoffset.Get()) * Property(kCharacterStartOrient).Get();
    }
    // Runs without a character too. Jumps of whole tiles leave the texture pattern in place, and
    // writing the start orientation undoes a turn left by MoveFloor.
    PropertyOf(Self(), kWorldPosProperty) = Property(kStartPos).Get() + vmodulooffset.Get();
    PropertyOf(Self(), kWorldOrientProperty) = Property(kStartOrient).Get();
  }
  void MoveFloor() {
    // The inverse of the character's motion: the offset is turned back by the angle and then
    // subtracted. With no turn and an offset of (0, 0, 3) the box sits 3 below its start on z.
    PropertyOf(Self(), kWorldPosProperty) = Property(kStartPos).Get() - RotY(-nangularoffset.Get(), vlinearoffset.Get());
    PropertyOf(Self(), kWorldOrientProperty) = Ry(nangularoffset.Get()) * Property(kStartOrient).Get();
    const EntityRef character = Property(kCharacter).Get();
    if (!character.Get()) return;
    // Written every frame, so a character moved earlier by MoveCharacter returns to its start
    // pose.
    PropertyOf(character, kWorldPosProperty) = Property(kCharacterStartPos).Get();
    PropertyOf(character, kWorldOrientProperty) = Property(kCharacterStartOrient).Get();
  }
};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The box's own pose has to be stored first, because a character without a pose takes it over as
  // its start pose. The state is entered last, since its first pass already reads all four values.
  void OnInitializeLocal() {
    if (!Property(kAnimationCtrl).Get().Get()) return;
    Property(kStartPos) = PropertyOf(Self(), kWorldPosProperty).Get();
    Property(kStartOrient) = PropertyOf(Self(), kWorldOrientProperty).Get();
    const EntityRef character = Property(kCharacter).Get();
    const bool posed = HasPose(character);
    Property(kCharacterStartPos) = posed ? PropertyOf(character, kWorldPosProperty).Get() : Property(kStartPos).Get();
    Property(kCharacterStartOrient) = posed ? PropertyOf(character, kWorldOrientProperty).Get() : Property(kStartOrient).Get();
    HANDLER_ENTER_STATE(StateMain);
  }
  // A null entity is answered with false and no message is sent.
  bool IsOfType(const EntityRef& e, const char* type) {
    bool is = false;
    if (e.Get()) Ask(is, e, kIsOfTypeMessage, ScriptText(type));
    return is;
  }
  // Pivot nodes and physics actors have a world pose; nothing else has.
  bool HasPose(const EntityRef& e) { return IsOfType(e, "PivotNode") || IsOfType(e, "Actor"); }
};

}  // namespace animationtestbedspeederfollower

Script* RegisterAnimationTestbedSpeederFollowerScript(int moduleIndex) {
  using namespace animationtestbedspeederfollower;
  // The script's own entity is the box, with MockupBox as its base; the movers write the pose of
  // Self().
  return RegisterScriptModule<M>(
      ScriptModuleHeader("AnimationTestbedSpeederFollower", moduleIndex).Base("MockupBox").SecondFlag(),
      {
          RootBlock<Root>(),                                             // 0
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),         // 1
          StateBlock<StateMain>("StateMain", kAccessPrivate),            // 2
      });
}
