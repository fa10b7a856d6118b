// CharPhysics: finds "Enemy" under the scene root on start, puts it and
// itself into their collision groups and sweeps after it every frame. The
// sweep's displacement is the whole offset, not scaled by the frame time.
#include "game/characterbody/charphysics_qrx.h"

#include "game/common/stublibraries.h"
#include "game/levels/worldlib_qrx.h"

namespace charphysics {

const CharPhysics::Property<EntityRef> kEnemy{"m_eEnemy:entity", nullptr, nullptr, 3};  // 0
// Filled in by OnInit and passed to the controller by each sweep as the pivot sheet mask.
const CharPhysics::Property<int32_t> kMask{"imask:integer", nullptr, nullptr, 3};       // 1

namespace {

constexpr ScriptMessage<void()> kInit{"init"};
constexpr ScriptMessage<void(Vector, float, float, int32_t, int32_t, int32_t)> kControllerMove{
    "move(displacement:vector,minDist:number,sharpness:number,pivotSheetMask:integer,nodeMask:integer,"
    "characterControllerMask:integer):nothing"};
const ScriptNamedProperty<EntityRef> kPivotSheetOf{"pivotSheet:entity"};
const ScriptNamedProperty<int32_t> kCollisionMaskOf{"collisionMask:integer"};

// Sweeps once as soon as the state runs, then once after each frame wait.
struct StateMain : CharPhysics::Block<StateMain> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      SCRIPT_DO(Sweep());
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // Without an enemy there is no point to sweep to.
  void Sweep() {
    const EntityRef enemy = Property(kEnemy).Get();
    if (!enemy.Get()) return;
    // With the enemy at (4, 1, 0) and the capsule at (1, 1, 0), d is (3, -0.5, 0).
    const Vector d = PropertyOf(enemy, kWorldPosProperty).Get() - PropertyOf(Self(), kWorldPosProperty).Get() -
                     Vector(0.0f, 0.5f, 0.0f);
    const EntityRef actor = PropertyOf(Self(), kActorProperty).Get();
    // Starts false, so a node without an actor stops at the test below just like one whose actor
    // is of another type. The move message is sent to a character controller only.
    bool controller = false;
    if (actor.Get()) Ask(controller, actor, kIsOfTypeMessage, "CharacterController");
    if (Abandoned() || !controller) return;
    // The controller mask has bits 0 and 31 set. The enemy's group 30 would be bit 0x40000000,
    // which is not among them.
    Send(actor, kControllerMove, d, 0.0f, 1.0f, Property(kMask).Get(), 0, kSweepControllerMask);
  }
};

struct Root : CharPhysics::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStart() {
    // Comes before the state change because the sweeps read the enemy and the mask that OnInit
    // stores.
    HANDLER_SEND(Self(), kInit);
    HANDLER_ENTER_STATE(StateMain);
  }
  void OnInit() {
    EntityRef enemy;
    HANDLER_ASK(enemy, BuiltinValueOf(kSceneValue), kFindNodeMessage, "Enemy");
    // Stored even when the search finds nothing; Sweep then sees an empty reference and returns.
    Property(kEnemy) = enemy;
    // The capsule's collision mask: a rigid body's own, a controller's sheet's.
    const EntityRef actor = PropertyOf(Self(), kActorProperty).Get();
    bool rigidBody = false;
    if (actor.Get()) HANDLER_ASK(rigidBody, actor, kIsOfTypeMessage, "RigidBody");
    // Set before the enemy test below, so the mask is filled in with or without an enemy.
    Property(kMask) = rigidBody ? PropertyOf(actor, kCollisionMaskOf).Get()
                                : PropertyOf(PropertyOf(Self(), kPivotSheetOf).Get(), kCollisionMaskOf).Get();
    // Leaving here also skips the capsule's own group, so both nodes keep the groups they had.
    if (!enemy.Get()) return;
    HANDLER_CALL(worldlib::kSetCollisionGroupForNode, enemy, kEnemyGroup);
    HANDLER_CALL(worldlib::kSetCollisionGroupForNode, EntityRef(Self()), kFollowerGroup);
  }
};

}  // namespace
}  // namespace charphysics

Script* RegisterCharPhysicsScript(int moduleIndex) {
  using namespace charphysics;
  return RegisterScriptModule<CharPhysics>(ScriptModuleHeader("CharPhysics", moduleIndex).Base("CollisionCapsuleNode"),
                                           {
                                               RootBlock<Root>(),                       // 0
                                               On<&Root::OnStart>(kStartMessage),       // 1
                                               StateBlock<StateMain>("stateMain", kAccessPrivate),  // 2
                                               On<&Root::OnInit>(kInit),                // 3
                                           });
}
