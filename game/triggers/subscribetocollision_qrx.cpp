// Subscribetocollision (module 196): a developer aid that marks contact
// points with a small green sphere on the annotator's channel "BJ". It sits on
// a plain node, so its own subscription at "start" never applies: it draws
// only for contacts another object sends it.
#include "game/triggers/collisionowner.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace subscribetocollision {

struct Subscribetocollision : ScriptModule<Subscribetocollision> {};

constexpr ScriptMessage<void(PhysicsContactInfo)> kCollision{"collision(contactInfo:physicscontactinfo)"};

const char* const kChannel = "BJ";
const float kSphereRadius = 0.2f;
const float kSphereSeconds = 0.5f;
const Vector kSphereColour(0.0f, 1.0f, 0.0f);

struct Root : Subscribetocollision::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStart() {
    if (!collisionowner::IsOfType(*this, EntityRef(Self()), "CollisionNode")) return;
    HANDLER_SEND(Self(), kSubscribeToCollisionInfoMessage, EntityRef(Self()), ScriptText("collision(PhysicsContactInfo)"),
                 ScriptText("no_collision(PhysicsContactInfo)"));
  }
  void OnCollision(PhysicsContactInfo contactInfo) {
    const EntityRef annotator = BuiltinValueOf(kAnnotateValue);
    if (annotator.Get())
      HANDLER_SEND(annotator, kSphereMessage, ScriptText(kChannel), contactInfo.vpoint().Get(), kSphereRadius, kSphereSeconds,
                   kSphereColour);
  }
};

}  // namespace subscribetocollision

Script* RegisterSubscribetocollisionScript(int moduleIndex) {
  using namespace subscribetocollision;
  return RegisterScriptModule<Subscribetocollision>(ScriptModuleHeader("Subscribetocollision", moduleIndex).Base("Node"),
                                                    {
                                                        RootBlock<Root>(),
                                                        On<&Root::OnStart>(kStartMessage),
                                                        On<&Root::OnCollision>(kCollision),
                                                    });
}
