// CollisionBase: marks a collision volume whose hits count for another
// object; readers find the owner through HasScript("CollisionBase").
#include "game/characterbody/collisionbase_qrx.h"

namespace collisionbase {

const CollisionBase::Property<EntityRef> kCollisionOwner{"m_eCollisionOwner:entity", nullptr, "control=entityref", 3};

}  // namespace collisionbase

Script* RegisterCollisionBaseScript(int moduleIndex) {
  using namespace collisionbase;
  return RegisterScriptModule<CollisionBase>(ScriptModuleHeader("CollisionBase", moduleIndex).Base("Node"),
                                             {RootBlock<SharedRoot<CollisionBase>>()});
}
