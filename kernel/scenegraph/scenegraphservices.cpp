/*
 * Answers the script runtime's questions about entities by casting them to the real node classes
 * and asking those. RegisterSceneGraphTypes hands the single g_services object to the runtime
 * after the node types are registered, and keeps the services it replaces so that
 * UnregisterSceneGraphTypes can put them back. The calls that walk the tree give null for an
 * entity that is not a node. The lookups by local id hold more logic, since they also have to work
 * while a fragment is being applied.
 */
#include "kernel/scenegraph/scenegraphservices.h"

#include "kernel/scenegraph/basemodel.h"
#include "kernel/scenegraph/camera.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/embeddedactornode.h"
#include "kernel/scenegraph/embeddedjointnode.h"
#include "kernel/scenegraph/sceneassets.h"
#include "kernel/scenegraph/fragmentnode.h"
#include "kernel/scenegraph/grasscollisionnode.h"
#include "kernel/scenegraph/loadblock.h"
#include "kernel/scenegraph/model.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/movieplayer.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/organisingnodes.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/propertysequence.h"
#include "kernel/scenegraph/scene.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/scenegraph/streamblocknode.h"
#include "kernel/scenegraph/subpivot.h"
#include "kernel/scenegraph/terrainnode.h"
#include "kernel/streaming/blockmemorysetup.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/scenegraph/textbox.h"
#include "kernel/scenegraph/texturevisualizer.h"
#include "kernel/script/entity/entitytype.h"

namespace {

SceneGraphNodeServices g_services;
NodeServices* g_previousServices = nullptr;
bool g_installed = false;

bool SearchLocalId(Node* node, uint32_t localId, Entity** out) {
  for (Node* child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
    // A child is tested before the search goes below it, so the first match in depth-first order
    // wins. The starting node itself is not tested, and out is left alone when nothing matches.
    if (child->GetLocalID() == localId) {
      *out = child;
      return true;
    }
    if (SearchLocalId(child, localId, out)) return true;
  }
  return false;
}

}  // namespace

EntityType* SceneGraphNodeServices::GetNodeType() const { return Node::s_type; }
EntityType* SceneGraphNodeServices::GetFolderType() const { return Folder::s_type; }
// Looked up by name at each call, so the answer follows the types registered at that moment.
EntityType* SceneGraphNodeServices::GetSceneNodeType() const { return FindEntityTypeByName("SceneNode"); }
EntityType* SceneGraphNodeServices::GetFragmentNodeType() const { return FindEntityTypeByName("FragmentNode"); }

Entity* SceneGraphNodeServices::GetParent(Entity* node) const {
  Node* n = CastToNodeClass(node);
  return n ? n->GetParent() : nullptr;
}

Entity* SceneGraphNodeServices::GetFirstChild(Entity* node) const {
  Node* n = CastToNodeClass(node);
  return n ? n->GetFirstChild() : nullptr;
}

Entity* SceneGraphNodeServices::GetNextSibling(Entity* node) const {
  Node* n = CastToNodeClass(node);
  return n ? n->GetNextSibling() : nullptr;
}

void SceneGraphNodeServices::SetParent(Entity* node, Entity* parent) {
  // An entity that is not a node is passed over; the parent goes on to Node::SetParent as it is.
  if (Node* n = CastToNodeClass(node)) n->SetParent(parent);
}

void SceneGraphNodeServices::UpdateSceneRegistration(Entity* node) {
  if (Node* n = CastToNodeClass(node)) n->RefreshUpdateRegistration();
}

Entity* SceneGraphNodeServices::FindFragmentNode(Entity* node) const {
  Node* n = CastToNodeClass(node);
  return n ? n->FindFragmentNode() : nullptr;
}

bool SceneGraphNodeServices::FindByLocalId(Entity* fragment, uint32_t localId, Entity** out) const {
  if (FragmentNode* f = CastToFragmentNodeClass(fragment)) {
    // A fragment node that has its fragment answers alone. If it does not find the id, the ways
    // below are not tried.
    if (f->GetFragment()) return f->FindByFragmentId(localId, out);
  }
  SceneFragments* fragments = GetSceneFragments();
  Fragment* applying = fragments ? fragments->GetApplying() : nullptr;
  // While a fragment is applied to this very entity, the record of applied entities is asked
  // instead of the tree.
  if (applying && fragments->GetApplyTarget(applying) == fragment)
    return fragments->FindAppliedEntity(applying, localId, out);
  // For other nodes the children are searched one by one.
  Node* n = CastToNodeClass(fragment);
  return n ? SearchLocalId(n, localId, out) : false;
}

// Looks up a local id in the fragment being applied, but only for an owner that this fragment
// made. The owner's own fragment id must lead back to the owner: if it is 12 and the applied
// entity 12 is another object, the owner came from elsewhere and the answer is false.
bool SceneGraphNodeServices::FindAppliedLocal(Entity* owner, uint32_t localId, Entity** out) const {
  SceneFragments* fragments = GetSceneFragments();
  Fragment* applying = fragments ? fragments->GetApplying() : nullptr;
  Entity* made = nullptr;
  if (!applying || !owner || !fragments->FindAppliedEntity(applying, owner->GetFragmentID(), &made) || made != owner)
    return false;
  return fragments->FindAppliedEntity(applying, localId, out);
}

Str SceneGraphNodeServices::GetFragmentAssetPath(Entity* fragment) const {
  FragmentNode* node = CastToFragmentNodeClass(fragment);
  return Str(node ? node->GetFragmentName() : "");
}

Str SceneGraphNodeServices::GetFragmentDisplayName(Entity* fragment) const {
  FragmentNode* node = CastToFragmentNodeClass(fragment);
  SceneFragments* fragments = GetSceneFragments();
  // The fragments service holds the name, so the node, its fragment and the service must all be
  // there; otherwise the result is an empty string.
  return node && node->GetFragment() && fragments ? fragments->GetDisplayName(node->GetFragment()) : Str("");
}

Entity* SceneGraphNodeServices::FindSingletonFragment(uint32_t nameHash) const {
  return FragmentNode::FindSingleton(nameHash);
}

Entity* SceneGraphNodeServices::GetSceneRoot() const {
  SceneServices* scene = GetCurrentScene();
  return scene ? scene->GetSceneRoot() : nullptr;
}

// Node and PivotNode come first, and the services are installed last, when the types they hand out
// are registered.
void RegisterSceneGraphTypes() {
  RegisterNodeType();
  RegisterPivotNodeType();
  RegisterCameraType();
  RegisterOrganisingNodeTypes();
  RegisterLightType();
  RegisterPropertySequenceNodeType();
  RegisterStreamBlockNodeType();
  RegisterSceneNodeType();
  RegisterSpriteType();
  RegisterTextBoxType();
  RegisterMoviePlayerType();
  RegisterTextureVisualizerType();
  RegisterCollisionNodeType();
  RegisterTerrainNodeType();
  RegisterGrassCollisionNodeType();
  RegisterBaseModelType();
  RegisterModelType();
  RegisterSubPivotType();
  RegisterEmbeddedActorNodeType();
  RegisterEmbeddedJointNodeType();
  // Without the flag a second call would store g_services as its own predecessor, and
  // unregistering would then put it back instead of removing it.
  if (!g_installed) {
    g_previousServices = SetNodeServices(&g_services);
    g_installed = true;
  }
}

void UnregisterSceneGraphTypes() {
  // Values still waiting for their references go with the types.
  if (SceneFragments* fragments = GetSceneFragments()) fragments->ClearDeferredAssignments();
  // The services are taken out before the types, so the runtime no longer asks them while the
  // types go.
  if (g_installed) {
    SetNodeServices(g_previousServices);
    // Lets a later RegisterSceneGraphTypes install the services again.
    g_installed = false;
  }
  UnregisterEmbeddedJointNodeType();
  UnregisterEmbeddedActorNodeType();
  UnregisterSubPivotType();
  UnregisterModelType();
  UnregisterBaseModelType();
  UnregisterGrassCollisionNodeType();
  UnregisterTerrainNodeType();
  UnregisterCollisionNodeType();
  UnregisterPropertySequenceNodeType();
  // SceneNode derives from LoadBlock, so its type goes before the load block's.
  UnregisterSceneNodeType();
  UnregisterLoadBlockType();
  UnregisterStreamBlockNodeType();
  // The load blocks' memory set-up type came with them.
  UnregisterBlockMemorySetupType();
  UnregisterFragmentNodeType();
  UnregisterTextureVisualizerType();
  UnregisterMoviePlayerType();
  UnregisterTextBoxType();
  UnregisterSpriteType();
  UnregisterLightType();
  UnregisterOrganisingNodeTypes();
  UnregisterCameraType();
  UnregisterPivotNodeType();
  // The node type goes last, after the classes that stand on it.
  UnregisterNodeType();
}
