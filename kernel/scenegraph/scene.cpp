/*
 * Holds the pointer to the current scene and converts between a node and its id path. Both
 * conversions start from that scene's root, so a path resolves only against the scene that is
 * current at the time.
 */
#include "kernel/scenegraph/scene.h"

#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entityrefforms.h"
#include "kernel/script/entity/nodeservices.h"

namespace {
SceneServices* g_currentScene = nullptr;
}

SceneServices* GetCurrentScene() { return g_currentScene; }

SceneServices* SetCurrentScene(SceneServices* scene) {
  SceneServices* previous = g_currentScene;
  g_currentScene = scene;
  return previous;
}

void GetEntityIdPath(Node* node, vec<uint32_t>* path) {
  path->Clear();
  SceneServices* scene = GetCurrentScene();
  Node* root = scene ? scene->GetSceneRoot() : nullptr;
  // The root's own id is left out; a null node gives an empty path.
  for (Node* at = node; at && at != root; at = at->GetParent()) path->PushBack(at->GetLocalID());
  // Gathered from the node up: the topmost goes first.
  for (int i = 0, j = path->Count() - 1; i < j; ++i, --j) {
    // Ids gathered as 7, 4, 2 become 2, 4, 7.
    const uint32_t id = (*path)[i];
    (*path)[i] = (*path)[j];
    (*path)[j] = id;
  }
}

Node* ResolveEntityIdPath(const uint32_t* ids, int count) {
  SceneServices* scene = GetCurrentScene();
  Entity* at = scene ? scene->GetSceneRoot() : nullptr;
  for (int i = 0; at && i < count; ++i) at = FindChildByLocalId(at, ids[i]);
  return static_cast<Node*>(CastToNode(at));
}
