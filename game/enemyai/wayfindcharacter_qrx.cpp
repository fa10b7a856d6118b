// WayfindCharacter: a node moved directly by its AI brain. After "start",
// every frame it moves the node the brain moves (its physicsVolume) by the
// brain's aiVelocity times the frame's time step and turns that node's local
// +Z axis toward the direction of motion. Without a node nothing moves.
#include "game/gamemodules.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace wayfindcharacter {

struct WayfindCharacter : ScriptModule<WayfindCharacter> {};

// Below this squared length the node's rotation is written back as it is.
const float kMinRotationLengthSquared = 0.00001f;

struct StateActive : WayfindCharacter::Block<StateActive> {
  SCRIPT_LOCAL(Vector, vvel);
  SCRIPT_LOCAL(Vector, vforwards);
  SCRIPT_LOCAL(Quat, qrot);

  EntityRef Volume() { return PropertyOf(Self(), kPhysicsVolumeProperty); }
  Vector Velocity() { return PropertyOf(Self(), kAIVelocityProperty); }

  // The motion's world direction; zero when the brain stands still.
  Vector MoveVolume() {
    const EntityRef volume = Volume();
    const Vector v = Velocity();
    const float dt = BuiltinValueOf(kTimePassedValue);
    PropertyOf(volume, kWorldPosProperty) = PropertyOf(volume, kWorldPosProperty).Get() + v * dt;
    return v.LengthSquared() > 0.0f ? v.GetNormalized() : Vector(0.0f, 0.0f, 0.0f);
  }

  // The node's rotation times the turn, then renormalised.
  void TurnVolume() {
    const EntityRef volume = Volume();
    const Quat turned = PropertyOf(volume, kWorldOrientProperty).Get() * qrot.Get();
    PropertyOf(volume, kWorldOrientProperty) = turned;
    Quat rotation = PropertyOf(volume, kWorldOrientProperty);
    if (rotation.LengthSquared() >= kMinRotationLengthSquared) rotation.Normalize();
    PropertyOf(volume, kWorldOrientProperty) = rotation;
  }

  int Body() {
    SCRIPT_BEGIN;
    vvel = Vector(0.0f, 0.0f, 0.0f);
    vforwards = Vector(0.0f, 0.0f, 0.0f);
    qrot = Quat::Identity();
    while (true) {
      if (Volume().Get()) {
        vvel = MoveVolume();
        SCRIPT_ASK(vvel, Volume(), kConvertDirectionFromWorldSpaceMessage, vvel.Get());
        vforwards = Vector(0.0f, 0.0f, 1.0f);
        qrot = Quat::FromRotationArc(vforwards, vvel);
        TurnVolume();
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};

struct Root : WayfindCharacter::Block<Root> {
  void OnStart() { HANDLER_ENTER_STATE(StateActive); }
};

}  // namespace wayfindcharacter

Script* RegisterWayfindCharacterScript(int moduleIndex) {
  using namespace wayfindcharacter;
  return RegisterScriptModule<WayfindCharacter>(
      ScriptModuleHeader("WayfindCharacter", moduleIndex).Base("AIBrainNode").SecondFlag(),
      {RootBlock<Root>(), On<&Root::OnStart>(kStartMessage), StateBlock<StateActive>("StateActive", kAccessPrivate)});
}
