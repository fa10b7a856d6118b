// CharacterControl: a test controller that walks a capsule with a pad's
// buttons under gravity through the capsule's physics character controller,
// and gives a rigid body it touches a small push.
#include "game/gamemodules.h"

namespace charactercontrol {

// The Root block prepares the node in OnStart and then hands control to Main, whose loop does the
// walking. OnStart stores the pad in a property, and Main reads it back each frame to ask for
// button states. Gravity and the chosen direction are added into one move message to the entity in
// the node's actor property. Contacts arrive outside that loop: OnStart subscribes the node to
// them and OnCollisionContactAdded answers. Main needs the stored pad, so entering the state comes
// last.
struct CharacterControl : ScriptModule<CharacterControl> {};

const CharacterControl::Property<EntityRef> kGamePad{"m_eGamePad:entity", nullptr, nullptr, 3};
const CharacterControl::Property<EntityRef> kPhysics{"m_ePhysics:entity", nullptr, nullptr, 3};
const CharacterControl::Property<int32_t> kCollisionMask{"m_iCollisionMask:integer", nullptr, nullptr, 3};
const CharacterControl::Property<int32_t> kMoveCollisionMask{"m_iMoveCollisionMask:integer", "-1", nullptr, 3};

constexpr ScriptMessage<void(PhysicsContactInfo)> kCollisionContactAdded{
    "CollisionContactAdded(contact:physicscontactinfo)"};
constexpr ScriptMessage<bool(int32_t)> kIsButtonDown{"IsButtonDown(button:integer):truth"};
// The collision mask of a rigid body, an AI world node, a geometry collision
// affector or a pivot sheet, each of which registers it under this name.
const ScriptNamedProperty<int32_t> kCollisionMaskOf{"collisionMask:integer"};

// COLLISION_GROUP_TYPES: WORLD, ACTIVE_CHAR_PHYSICS, INACTIVE_CHAR_PHYSICS, DYNAMIC_WORLD.
const int32_t kMoveMask = (1 << 0) + (1 << 1) + (1 << 2) + (1 << 5);
const float kGravity = -9.82f;
// Applied once per frame and not scaled by the time passed, so 60 frames with a button held add up
// to 0.6.
const float kStepLength = 0.01f;
const Vector kContactImpulse(0.0f, 0.0f, 0.1f);

// Pad buttons and the directions they walk, later rows winning.
struct ButtonDirection {
  int32_t button;
  Vector direction;
};
// One row is taken rather than a sum, so with 12 and 13 both held the direction is (0, 0, 1) and
// not a diagonal.
const ButtonDirection kButtonDirections[] = {
    {12, Vector(-1, 0, 0)},
    {11, Vector(1, 0, 0)},
    {13, Vector(0, 0, 1)},
    {10, Vector(0, 0, -1)},
};

// A template because both Main and Root call it with themselves as the block. A null entity gives
// false without a message being sent.
template <typename B>
bool IsOfType(const B& block, const EntityRef& entity, const char* type) {
  bool is = false;
  if (entity.Get()) block.Ask(is, entity, kIsOfTypeMessage, type);
  return is;
}

struct Main : CharacterControl::Block<Main> {
  SCRIPT_LOCAL(Vector, vgravity);
  SCRIPT_LOCAL(Vector, vdirection);
  int Body() {
    SCRIPT_BEGIN;
    Property(kMoveCollisionMask) = kMoveMask;
    while (true) {
      // Worked out afresh from the time passed, so the fall does not build up over frames: 0.02
      // gives a y part of -0.1964.
      vgravity = Vector(0.0f, kGravity, 0.0f) * BuiltinValueOf(kTimePassedValue);
      vdirection = Vector(0, 0, 0);
      for (const ButtonDirection& row : kButtonDirections) {
        bool down = false;
        Ask(down, Property(kGamePad).Get(), kIsButtonDown, row.button);
        if (down) vdirection = row.direction;
      }
      if (IsOfType(*this, PropertyOf(Self(), kActorProperty).Get(), "CharacterController")) {
        SCRIPT_SEND(PropertyOf(Self(), kActorProperty).Get(), kControllerMoveMessage,
                    vgravity.Get() + vdirection.Get() * kStepLength, 0.005f, 1.0f, -1, -1);
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};

struct Root : CharacterControl::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStart() {
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    EntityRef found;
    HANDLER_ASK(found, scene, kFindNodeMessage, "GamePad0");
    Property(kGamePad) = found;
    // Cleared so that the pad cannot end up stored as the physics entity if the second lookup
    // leaves the variable untouched.
    found = EntityRef();
    HANDLER_ASK(found, scene, kFindNodeMessage, "Physics");
    Property(kPhysics) = found;
    const EntityRef volume = PropertyOf(Self(), kActorProperty);
    if (volume.Get()) Property(kCollisionMask) = PropertyOf(volume, kCollisionMaskOf).Get();
    HANDLER_SEND(Self(), kSubscribeToCollisionInfoMessage, Self(), "CollisionContactAdded(PhysicsContactInfo)",
                 "CollisionContactRemoved(PhysicsContactInfo)");
    HANDLER_ENTER_STATE(Main);
  }
  void OnCollisionContactAdded(PhysicsContactInfo contact) {
    const EntityRef other = contact.actorb();
    // The push is the same constant whatever the direction of the contact.
    if (IsOfType(*this, other, "RigidBody")) HANDLER_SEND(other, kApplyImpulseMessage, kContactImpulse);
  }
};

}  // namespace charactercontrol

Script* RegisterCharacterControlScript(int moduleIndex) {
  using namespace charactercontrol;
  return RegisterScriptModule<CharacterControl>(
      ScriptModuleHeader("CharacterControl", moduleIndex).Base("CollisionCapsuleNode"),
      {
          RootBlock<Root>(),
          On<&Root::OnStart>(kStartMessage),
          On<&Root::OnCollisionContactAdded>(kCollisionContactAdded),
          StateBlock<Main>("Main"),
      });
}
