#include "tests/support/samplescopes.h"

#include <vector>

#include "kernel/scenegraph/node.h"
#include "libs/toolbox/str.h"
#include "tests/support/samplenodemaker.h"

namespace {

const char* const kSampleOutsideGroupNames[] = {"level triggers", "lever group", "cinematic group", "lock group",
                                                "post-process group", "fire group", "tour group",
                                                "boss group"};

bool StaysOutside(const Node* node) {
  for (const char* name : kSampleOutsideGroupNames) {
    if (node->GetName() && Str(node->GetName()) == name) return true;
  }
  return false;
}

}  // namespace

bool AddSampleScopes(SampleNodeMaker& maker, Node* scene) {
  if (!scene || !scene->GetFirstChild()) return false;
  std::vector<Node*> content;
  for (Node* child = scene->GetFirstChild(); child; child = child->GetNextSibling()) content.push_back(child);
  Node* master = maker.Make("SceneScope(Node)", kSampleMasterScopeName, scene);
  if (!master || !SetSampleScriptProperty(master, "m_iSceneId", kSampleMasterSceneId)) return false;
  master->MoveBeforeSibling(content.front());
  for (Node* node : content) {
    if (!StaysOutside(node)) node->SetParent(master);
  }
  Node* settings = maker.Make("SceneSettings(Node)", kSampleSceneSettingsName, master);
  if (!settings) return false;
  settings->MoveBeforeSibling(nullptr);
  return SetSampleScriptProperty(settings, "m_nFarClipPlane", kSampleSceneFarClip);
}
