// CharacterRoot's two hot paths against the same work done in plain C++:
//   BM_SetMovementDelivery: 100,000 deliveries of "command_set_movement" to
//   a character (headings normalised through MathLib, the start flag
//   tested), one per iteration: ns per delivery;
//   BM_SetMovementPlain: the same heading and speed rules as a C++ function;
//   BM_BuildDeleteCycle: 200 cycles of SetLODLevel(ACTIVE) and
//   SetLODLevel(DELETED) on an enemy whose fragments hold the four
//   sub-system nodes and a visual (the modules they would carry are the
//   baked stubs): ms per cycle;
//   BM_PlainNodeCycle: the same fragment nodes made, applied and deleted by
//   C++ without the script.
// The ratios are what the script form costs over the bare work.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "game/libraries/scriptresource.h"
#include "kernel/scenegraph/fragmentnode.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/sceneassets.h"
#include "kernel/scenegraph/scenegraphbuiltins.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/authoring.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/task.h"
#include "libs/toolbox/str.h"
#include "tests/support/testscriptruntime.h"

namespace {

// Both benchmarks of a pair take their iteration count from the same constant, so the script and
// plain figures come from equal amounts of work.
const int kDeliveries = 100000;
const int kCycles = 200;

// Fragments by path: named children of native types.
struct Recipe {
  std::string path;
  std::vector<std::pair<const char*, const char*>> nodes;  // type, name; the first node is the parent of the rest
  // When true, the later nodes go under the first one; when false, they all become direct children
  // of the target. "root.fragment" leaves it false, so its four nodes are siblings, while
  // "model.fragment" sets it, so ImpactLight hangs under visual.
  bool nested = false;
};

// The type name must already be registered, because the resolved type is used without a null
// check. The caller is left to delete the node or its parent.
Node* MakeNode(const char* type, const char* name, Node* parent) {
  Entity* entity = static_cast<EntityType*>(ResolveDataType(type))->CreateInstance(0);
  Node* node = CastToNodeClass(entity);
  node->SetName(name);
  node->SetParent(parent);
  return node;
}

void ApplyRecipe(const Recipe& recipe, Node* target) {
  Node* first = nullptr;
  for (const auto& n : recipe.nodes) {
    // On the first pass first is still null, so even a nested recipe puts its first node on the
    // target.
    Node* node = MakeNode(n.first, n.second, recipe.nested && first ? first : target);
    if (!first) first = node;
  }
}

// Stands in for the engine's fragment service. A Fragment handle here is really a pointer to a
// Recipe in the map and is only ever cast back, never used as a Fragment. std::map keeps its
// elements in place, so handles stay valid while recipes are added, but not once an entry is
// erased.
class Fragments : public SceneFragments {
public:
  std::map<std::string, Recipe> recipes;
  static Recipe* Of(Fragment* f) { return reinterpret_cast<Recipe*>(f); }
  Fragment* LoadSingleAsset(const char* path, Entity*) override {
    auto found = recipes.find(path ? path : "");
    // Looking up with find keeps an unknown path from adding a blank recipe; the caller gets null
    // instead.
    return found == recipes.end() ? nullptr : reinterpret_cast<Fragment*>(&found->second);
  }
  void AddUser(Fragment*, Entity*) override {}
  void Release(Fragment*, Entity*) override {}
  const char* GetPath(Fragment* f) const override { return Of(f)->path.c_str(); }
  Str GetDisplayName(Fragment* f) const override { return Str(Of(f)->path.c_str()); }
  bool IsSingleton(Fragment*) const override { return false; }
  bool IsReapplyable(Fragment*) const override { return true; }
  bool HasStream(Fragment*) const override { return true; }
  // Each call builds a fresh set of nodes and keeps no record of them, so one handle can serve
  // every cycle of the benchmarks.
  bool Apply(Fragment* f, Node* target) override {
    ApplyRecipe(*Of(f), target);
    return true;
  }
  void FreeStream(Fragment*) override {}
  Node* GetApplyTarget(Fragment*) const override { return nullptr; }
  bool FindAppliedEntity(Fragment*, uint32_t, Entity**) const override { return false; }
  Fragment* GetApplying() const override { return nullptr; }
  Fragment* AsFragment(Entity*) const override { return nullptr; }
  bool CaptureAndApply(Node*, Node*) override { return false; }
  Str StripDataRoot(const char* path) const override { return Str(path); }
  void ClearDeferredAssignments() override {}
};

// Properties are addressed by an id computed from the name, and the value travels in a zeroed
// block of four cells, filled from the first cell.
void SetEntityProperty(Entity* entity, const char* name, Entity* value) {
  ValueCell cells[4] = {};
  SetCellPointer(cells, value);
  entity->SetProperty(static_cast<int32_t>(ScriptSignatureId(name)), cells);
}
void SetTextProperty(Entity* entity, const char* name, const char* text) {
  ValueCell cells[4] = {};
  SetCellText(cells, text);
  entity->SetProperty(static_cast<int32_t>(ScriptSignatureId(name)), cells);
}
// The build and delete benchmark uses a null or non-null result to tell whether the character's
// parts exist.
Entity* GetEntityProperty(Entity* entity, const char* name) {
  ValueCell cells[4] = {};
  entity->GetProperty(static_cast<int32_t>(ScriptSignatureId(name)), cells);
  return static_cast<Entity*>(GetCellPointer(cells));
}

// Every game script type, a scene root, an enemy's definition and the enemy.
class CharacterWorld {
public:
  // The order matters: types and builtins are registered before handles and library entities are
  // resolved, and the recipes are installed before any fragment node names them.
  CharacterWorld() {
    OpenTestScriptRuntime(&m_types, &m_entities);
    RegisterSceneGraphTypes();
    RegisterSceneGraphBuiltins(RegisterBuiltinModule());
    CreateScriptStructTypes();
    ResolveDataTypeHandles();
    RegisterBakedModules();
    TakeScriptHandles();
    CreateLibraryEntities();
    ResolveLibraryEntities();
    m_fragments.recipes["root.fragment"] = {"root.fragment",
                                            {{"PivotNode", "MovementPhysics"},
                                             {"Node", "AIBrain"},
                                             {"Node", "BehaviorHandler"},
                                             {"Node", "CharacterRootLogic"}}};
    m_fragments.recipes["model.fragment"] = {"model.fragment", {{"PivotNode", "visual"}, {"Node", "ImpactLight"}}, true};
    // The previous service is kept so the destructor can put it back; m_fragments dies with this
    // object and must not stay installed.
    m_previous = SetSceneFragments(&m_fragments);
    m_scene = static_cast<EntityType*>(ResolveDataType("SceneNode"))->CreateInstance(0);
    m_definition = static_cast<EntityType*>(ResolveDataType("CharacterDef(Node)"))->CreateInstance(0);
    SetEntityProperty(m_definition, "m_echaracterfragment", FragmentDefinition("root.fragment"));
    SetEntityProperty(m_definition, "m_emodelfragment", FragmentDefinition("model.fragment"));
    m_root = static_cast<EntityType*>(ResolveDataType("CharacterRoot(PivotNode)"))->CreateInstance(0);
    CastToNodeClass(m_root)->SetName("enemy");
    CastToNodeClass(m_root)->SetParent(CastToNodeClass(m_scene));
    SetEntityProperty(m_root, "m_eCharacterDef", m_definition);
    // Sent last, so that the character already has its name, parent and definition when its script
    // initialises.
    Deliver(m_root, "initialize_local", nullptr);
  }
  // Takes things down in reverse: the entities go while their types and the fragment service still
  // exist, then the service is restored, and the runtime closes last.
  ~CharacterWorld() {
    DeleteEntity(m_root);
    for (Entity* e : m_made) DeleteEntity(e);
    DeleteEntity(m_definition);
    DeleteEntity(m_scene);
    SetSceneFragments(m_previous);
    ShutdownScripts();
    if (Entity* folder = m_entities->GetEngineGeneratedFolder()) DeleteEntity(folder);
    DestroyBuiltinModule();
    UnregisterSceneGraphTypes();
    CloseTestScriptRuntime(&m_types, &m_entities);
  }
  // The node has no parent, so it is recorded in m_made for the destructor to delete.
  Entity* FragmentDefinition(const char* path) {
    Entity* node = static_cast<EntityType*>(ResolveDataType("FragmentNode"))->CreateInstance(0);
    m_made.push_back(node);
    SetTextProperty(node, "assetName", path);
    return node;
  }
  // Null cells are replaced by a zeroed block, so a message without arguments still hands over
  // readable cells.
  static void Deliver(Entity* entity, const char* signature, ValueCell* cells) {
    ValueCell none[4] = {};
    DeliverScriptMessage(nullptr, entity, ScriptMessageId(signature), cells ? cells : none);
  }
  // Runs the character's private function with one integer.
  void Call(const char* name, int32_t argument) {
    const Script* script = m_root->GetType()->GetScript();
    for (int i = 0; i < script->GetMemberCount(); ++i) {
      const ScriptMember* member = script->GetMember(i);
      // rfind with position 0 is a prefix test, so "SetLODLevel" also matches a member name that
      // carries a suffix. The first match that has a function is run; with no match the call
      // silently does nothing.
      if (!member->GetFunction() || std::string(member->GetName().CStr()).rfind(name, 0) != 0) continue;
      ValueCell cells[4] = {};
      SetCellInt(cells, argument);
      Task::CallFunction(nullptr, member->GetFunction(), cells, m_root, nullptr);
      return;
    }
  }
  Entity* Root() const { return m_root; }
  Fragments& GetFragments() { return m_fragments; }
  Node* Scene() const { return CastToNodeClass(m_scene); }

private:
  DataTypeRegistry* m_types = nullptr;
  EntityRegistry* m_entities = nullptr;
  Fragments m_fragments;
  SceneFragments* m_previous = nullptr;
  Entity* m_scene = nullptr;
  Entity* m_definition = nullptr;
  Entity* m_root = nullptr;
  std::vector<Entity*> m_made;
};

void BM_SetMovementDelivery(benchmark::State& state) {
  CharacterWorld world;
  // Computed once outside the loop, so the timing covers filling the cells and delivering, not
  // looking up the message.
  const uint32_t id = ScriptMessageId("command_set_movement(number,number,number)");
  int i = 0;
  for (auto _ : state) {
    ValueCell cells[4] = {};
    // The first heading runs from -6 to 6, past pi on both sides, so wrapping is exercised. The
    // second runs from -3 to 3, and the speed cycles through 0, 0.1 and 0.2.
    SetCellFloat(cells, static_cast<float>(i % 13) - 6.0f);
    SetCellFloat(cells + 1, static_cast<float>(i % 7) - 3.0f);
    SetCellFloat(cells + 2, (i % 3) * 0.1f);
    DeliverScriptMessage(nullptr, world.Root(), id, cells);
    ++i;
  }
  ValueCell speed[4] = {};
  world.Root()->GetProperty(static_cast<int32_t>(ScriptSignatureId("_nPrefMoveSpeed")), speed);
  // i has moved one past the last delivery, so i - 1 gives the speed that was sent last. Only that
  // final value is compared.
  if (std::fabs(GetCellFloat(speed) - ((i - 1) % 3) * 0.1f) > 1e-6f) state.SkipWithError("a delivery was lost");
}
BENCHMARK(BM_SetMovementDelivery)->Iterations(kDeliveries);

// The same rules in C++: headings wrapped into [-pi, pi), the start flag
// where the speed crosses 0.1.
struct PlainCharacter {
  float prefMove = 0.0f, prefFace = 0.0f, prefSpeed = 0.0f, offset = 0.0f;
  bool startFlag = false;
  // Subtracts the whole turns counted from -pi. For -6 the quotient is about -0.45, its floor is
  // -1, and the result is about 0.283. An input of pi itself comes out as -pi.
  static float Wrap(float a) {
    const float pi = 3.1415927f;
    return a - 2.0f * pi * std::floor((a + pi) / (2.0f * pi));
  }
  void SetMovement(float move, float face, float speed) {
    // A heading of -1000 or less means no change: the stored one is kept.
    if (move > -1000.0f) prefMove = Wrap(move);
    // The offset is added before wrapping so that the sum also lands in range.
    if (face > -1000.0f) prefFace = Wrap(face + offset);
    // Must run before prefSpeed is overwritten, since it compares old and new. With speeds 0, 0.1,
    // 0.2, 0 the flag is raised on the first and last change but not from 0.1 to 0.2. Nothing here
    // clears it again.
    if ((speed >= 0.1f && prefSpeed < 0.1f) || (speed < 0.1f && prefSpeed >= 0.1f)) startFlag = true;
    prefSpeed = speed;
  }
};

void BM_SetMovementPlain(benchmark::State& state) {
  PlainCharacter character;
  int i = 0;
  for (auto _ : state) {
    character.SetMovement(static_cast<float>(i % 13) - 6.0f, static_cast<float>(i % 7) - 3.0f, (i % 3) * 0.1f);
    // Makes the compiler treat the character as used, so the stores are not dropped.
    benchmark::DoNotOptimize(character);
    ++i;
  }
}
BENCHMARK(BM_SetMovementPlain)->Iterations(kDeliveries);

// Level 2 builds the character and level 0 deletes it, always on the same enemy, so each cycle
// relies on the one before having cleaned up. The build is checked in every cycle, the deletion
// once after the loop.
void BM_BuildDeleteCycle(benchmark::State& state) {
  CharacterWorld world;
  for (auto _ : state) {
    world.Call("SetLODLevel", 2);
    if (!GetEntityProperty(world.Root(), "m_eCharacterPhysics")) state.SkipWithError("the character was not built");
    world.Call("SetLODLevel", 0);
  }
  if (GetEntityProperty(world.Root(), "_eCharacterRootFragment")) state.SkipWithError("the character was not deleted");
}
BENCHMARK(BM_BuildDeleteCycle)->Iterations(kCycles)->Unit(benchmark::kMillisecond);

// Uses the same world for its recipes and parent node but never changes the enemy's level, so the
// script builds nothing here.
void BM_PlainNodeCycle(benchmark::State& state) {
  CharacterWorld world;
  Node* parent = CastToNodeClass(world.Root());
  for (auto _ : state) {
    FragmentNode* root = CastToFragmentNodeClass(MakeNode("FragmentNode", "root fragment", parent));
    root->SetFragmentAssetByName("root.fragment");
    FragmentNode* model = CastToFragmentNodeClass(MakeNode("FragmentNode", "model fragment", parent));
    model->SetFragmentAssetByName("model.fragment");
    benchmark::DoNotOptimize(root->GetFirstChild());
    // These nodes are not in m_made, so they are deleted here; otherwise they would pile up under
    // the enemy from cycle to cycle.
    DeleteEntity(root);
    DeleteEntity(model);
  }
}
BENCHMARK(BM_PlainNodeCycle)->Iterations(kCycles)->Unit(benchmark::kMillisecond);

}  // namespace

// Each pair names the script benchmark first and its plain counterpart second; the strings have to
// match the registered function names.
BENCH_RATIO_MAIN({"BM_SetMovementDelivery", "BM_SetMovementPlain"}, {"BM_BuildDeleteCycle", "BM_PlainNodeCycle"})
