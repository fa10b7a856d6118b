// chainHookup: an anchor for a hanging chain or a like articulated object.
// On "start" it makes the first part of its articulated body kinematic and
// from then on holds itself, every frame, at its start position plus the
// offset the level designer tunes (m_nMoveX, m_nMoveY, m_nMoveZ, -2 to 2 m):
// offsets add to the start position, never to the current one, so it does
// not drift. A node without a body part is reported and only held.
#include "game/gamemodules.h"
#include "kernel/script/entity/entity.h"

namespace chainhookup {

struct ChainHookup : ScriptModule<ChainHookup> {};

const ChainHookup::Property<EntityRef> kFirstActor{"m_eFirstActor:entity", nullptr, "", 3};
const ChainHookup::Property<float> kMoveX{"m_nMoveX:number", "0.000000", "control=slider|min=-2.0|max=2.0", 3};
const ChainHookup::Property<float> kMoveY{"m_nMoveY:number", "0.000000", "control=slider|min=-2.0|max=2.0", 3};
const ChainHookup::Property<float> kMoveZ{"m_nMoveZ:number", "0.000000", "control=slider|min=-2.0|max=2.0", 3};
const ChainHookup::Property<Vector> kInitialPos{"m_vInitialPos:vector", nullptr, "", 3};

const int32_t kMovementTypeKinematic = 1;

struct Main : ChainHookup::Block<Main> {
  int Body() {
    SCRIPT_BEGIN;
    if (Property(kFirstActor).Get().Get()) PropertyOf(Property(kFirstActor).Get(), kMovementTypeProperty) = kMovementTypeKinematic;
    while (true) {
      PropertyOf(Self(), kWorldPosProperty) =
          Property(kInitialPos).Get() + Vector(Property(kMoveX), Property(kMoveY), Property(kMoveZ));
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};

struct Root : ChainHookup::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStart() {
    const EntityRef body = PropertyOf(Self(), kPhysicsProperty);
    Property(kFirstActor) = body.Get() ? PropertyOf(body, kActorsProperty).Get()[0].Get() : EntityRef();
    if (!Property(kFirstActor).Get().Get()) FormLogLine("[chainHookup] %s has no body part to hold\n", Self()->GetName() ? Self()->GetName() : "?");
    Property(kInitialPos) = PropertyOf(Self(), kWorldPosProperty).Get();
    HANDLER_ENTER_STATE(Main);
  }
};

}  // namespace chainhookup

Script* RegisterChainHookupScript(int moduleIndex) {
  using namespace chainhookup;
  return RegisterScriptModule<ChainHookup>(ScriptModuleHeader("chainHookup", moduleIndex).Base("Character"), {
      RootBlock<Root>(),
      On<&Root::OnStart>(kStartMessage),
      StateBlock<Main>("Main", kAccessPrivate),
  });
}
