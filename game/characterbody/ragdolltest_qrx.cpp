// ragdollTest: pins the actors of a bare character's ragdoll.
#include "game/characterbody/ragdolltest_qrx.h"

namespace ragdolltest {

const RagdollTest::Property<bool> kZeroPositions{ScriptPropertyId{0x066FF847u}, "false", "control=truth", 3};  // m_tZeroPositions
const RagdollTest::Property<bool> kKinematic{ScriptPropertyId{0x228E97AAu}, "false", "control=truth", 3};  // m_tKinematic
// World positions of the ragdoll's actors, captured at start. Entry i belongs to actor i of the
// physics body, so both lists must keep the same order.
const RagdollTest::Property<ScriptList<Vector>> kPosList{"m_vPosList:list(vector)", nullptr, nullptr, 3};

const ScriptNamedProperty<float> kRagdollBlendWeightProperty{"ragdollBlendWeight:number"};
const int32_t kKinematicMovement = 1;
const int32_t kDynamicMovement = 2;

struct Main : RagdollTest::Block<Main> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      Pin();
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // Called once per frame by Main. Both switches are read again for each actor, so flipping one
  // takes effect without a restart.
  void Pin() {
    const EntityRef body = PropertyOf(EntityRef(Self()), kPhysicsProperty).Get();
    if (!body.Get()) return;
    const ScriptList<EntityRef> actors = PropertyOf(body, kActorsProperty);
    // The bound is the actor count, not the size of kPosList, so the list needs an entry for every
    // actor the body has now.
    for (int32_t i = 0; i < actors.Size(); ++i) {
      const EntityRef actor = actors[i];
      PropertyOf(actor, kMovementTypeProperty) = Property(kKinematic) ? kKinematicMovement : kDynamicMovement;
      // Zeroing moves every actor to the world origin but leaves kPosList alone, so turning the
      // switch off puts them back at their captured positions.
      PropertyOf(actor, kWorldPosProperty) =
          Property(kZeroPositions) ? Vector(0.0f, 0.0f, 0.0f) : static_cast<Vector>(Property(kPosList)[i]);
    }
  }
};

struct Root : RagdollTest::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStart() {
    const EntityRef self(Self());
    PropertyOf(self, kRagdollBlendWeightProperty) = 1.0f;
    PropertyOf(self, kMovementTypeProperty) = kDynamicMovement;
    const EntityRef body = PropertyOf(self, kPhysicsProperty).Get();
    // A repeated start must not append to old entries: with 3 actors the list would grow to 6, and
    // Pin would keep reading the first, outdated 3.
    Property(kPosList).Clear();
    if (body.Get()) {
      const ScriptList<EntityRef> actors = PropertyOf(body, kActorsProperty);
      for (int32_t i = 0; i < actors.Size(); ++i) {
        // Captured before Main is entered, because Pin overwrites the actors' positions and reads
        // this list from its first pass.
        Property(kPosList).PushBack(PropertyOf(actors[i].Get(), kWorldPosProperty).Get());
      }
    }
    HANDLER_ENTER_STATE(Main);
  }
};

}  // namespace ragdolltest

Script* RegisterRagdollTestScript(int moduleIndex) {
  using namespace ragdolltest;
  return RegisterScriptModule<RagdollTest>(ScriptModuleHeader("ragdollTest", moduleIndex).Base("Character"), {
      RootBlock<Root>(),
      On<&Root::OnStart>(kStartMessage),
      StateBlock<Main>("main", kAccessPrivate),
  });
}
