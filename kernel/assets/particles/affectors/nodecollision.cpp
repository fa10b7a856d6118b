/*
 * Finds a scene node by name, keeps it until the name changes or the node goes away, and sends the
 * event of a particle's collision.
 */
#include "kernel/assets/particles/affectors/collisionaffectors.h"
#include "kernel/assets/particles/particletypeinstance.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scene.h"

#include <cstring>

Node* ParticleNodeReference::Resolve(const char* name, bool (*accept)(Node*)) {
  if (std::strcmp(name, m_resolvedName.CStr()) != 0) {
    m_resolvedName = name;
    SceneServices* scene = GetCurrentScene();
    Node* root = scene ? scene->GetSceneRoot() : nullptr;
    Node* found = root && name[0] ? root->FindByName(name) : nullptr;
    if (found && !accept(found)) found = nullptr;
    m_node.Set(found);
    m_found = found != nullptr;
  }
  Node* node = static_cast<Node*>(m_node.Get());
  // A failed search is not repeated for the same name, as m_found stays false; only a node that
  // was found and has since vanished clears the name.
  if (m_found && !node) {
    // Gone since: resolve afresh on the next call.
    m_resolvedName = "";
    m_found = false;
  }
  return node;
}

void ParticleNodeCollisionAffector::SendCollision(ParticleTypeInstance* typeInstance, ParticleRecord* record) {
  ParticleSystemEvent event;
  event.code = PARTICLECOLLIDE;
  event.particle = record;
  event.instance = typeInstance->GetOwner();
  SendEvent(event);
}
