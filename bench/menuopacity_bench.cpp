// The menu library's opacity walk against a plain walk of the same tree:
//   BM_RecursiveSetOpacity: MenuLib's RecursiveSetOpacity over a menu page
//   of 500 nodes (groups of sprites, text boxes among them; the groups have
//   no opacity), called as a script calls it: ns per walk;
//   BM_CppOpacityWalk: a C++ depth-first walk over the same nodes that sets
//   the opacity of every Sprite (text boxes are sprites) directly.
// The ratio is what the script's per-node questions and property writes by
// name cost over touching the nodes directly.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "game/libraries/scriptresource.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenegraphbuiltins.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/task.h"
#include "tests/support/testscriptruntime.h"

namespace {

const int kNodes = 500;
const int kMenuLib = 18;
const int kRecursiveSetOpacityMember = 1;
// A page: groups of ten under the root, each holding nine sprites and a text box.
const int kPerGroup = 10;

Entity* Make(const char* type, Entity* parent) {
  Entity* entity = static_cast<EntityType*>(ResolveDataType(type))->CreateInstance(0);
  if (parent) CastToNodeClass(entity)->SetParent(CastToNodeClass(parent));
  return entity;
}

class MenuPage {
public:
  MenuPage() {
    OpenTestScriptRuntime(&m_types, &m_entities);
    RegisterSceneGraphTypes();
    RegisterSceneGraphBuiltins(RegisterBuiltinModule());
    CreateScriptStructTypes();
    ResolveDataTypeHandles();
    RegisterBakedModules();
    TakeScriptHandles();
    CreateLibraryEntities();
    ResolveLibraryEntities();
    m_root = Make("Node", nullptr);
    int made = 1;
    while (made < kNodes) {
      Entity* group = Make("Node", m_root);
      ++made;
      for (int i = 0; i < kPerGroup - 1 && made < kNodes; ++i, ++made) {
        Entity* node = Make(i == 0 ? "TextBox" : "Sprite", group);
        m_sprites.push_back(CastToSprite(node));
      }
    }
    m_nodes = made;
  }
  ~MenuPage() {
    DeleteEntity(m_root);
    ShutdownScripts();
    if (Entity* folder = m_entities->GetEngineGeneratedFolder()) DeleteEntity(folder);
    DestroyBuiltinModule();
    UnregisterSceneGraphTypes();
    CloseTestScriptRuntime(&m_types, &m_entities);
  }
  Entity* Root() const { return m_root; }
  int NodeCount() const { return m_nodes; }
  // Whether every sprite holds the opacity.
  bool AllAt(float opacity) const {
    for (Sprite* sprite : m_sprites)
      if (!sprite || sprite->GetOpacity() != opacity) return false;
    return true;
  }

private:
  DataTypeRegistry* m_types = nullptr;
  EntityRegistry* m_entities = nullptr;
  Entity* m_root = nullptr;
  int m_nodes = 0;
  std::vector<Sprite*> m_sprites;
};

void BM_RecursiveSetOpacity(benchmark::State& state) {
  MenuPage page;
  Script* menuLib = GetScriptHandle(kMenuLib);
  if (!menuLib || page.NodeCount() != kNodes) {
    state.SkipWithError("no menu library or page");
    return;
  }
  auto* walk = menuLib->GetMember(kRecursiveSetOpacityMember)->GetFunction();
  float opacity = 0.0f;
  for (auto _ : state) {
    opacity = opacity > 0.5f ? 0.25f : 0.75f;
    ValueCell cells[8] = {};
    SetCellPointer(cells, page.Root());
    SetCellFloat(cells + 1, opacity);
    Task::CallFunction(nullptr, walk, cells, GetLibraryEntitySlot(kMenuLib), menuLib);
  }
  if (!page.AllAt(opacity)) state.SkipWithError("the walk missed a sprite");
}
BENCHMARK(BM_RecursiveSetOpacity);

void SetOpacityBelow(Node* node, float opacity) {
  for (; node; node = node->GetNextSibling()) {
    if (Sprite* sprite = CastToSprite(node)) sprite->SetOpacity(opacity);
    SetOpacityBelow(node->GetFirstChild(), opacity);
  }
}

void BM_CppOpacityWalk(benchmark::State& state) {
  MenuPage page;
  float opacity = 0.0f;
  for (auto _ : state) {
    opacity = opacity > 0.5f ? 0.25f : 0.75f;
    Node* root = CastToNodeClass(page.Root());
    if (Sprite* sprite = CastToSprite(root)) sprite->SetOpacity(opacity);
    SetOpacityBelow(root->GetFirstChild(), opacity);
    benchmark::ClobberMemory();
  }
  if (!page.AllAt(opacity)) state.SkipWithError("the walk missed a sprite");
}
BENCHMARK(BM_CppOpacityWalk);

}  // namespace

BENCH_RATIO_MAIN({"BM_RecursiveSetOpacity", "BM_CppOpacityWalk"})
