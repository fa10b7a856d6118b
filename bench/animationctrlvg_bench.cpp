// AnimationCtrlVG.IsShownOrClose for 200 enemy controllers against one game
// camera, reported per round of all 200:
//   BM_ScriptShownOrClose: the written member called through the member
//     table: the cached flags reset, the character root read from the model,
//     the camera's frustum test, the forced reasons (logic state, the
//     visual's LOD answer, the teleport clock, the speed value, type, health)
//     and the distance rules;
//   BM_PlainCameraQueries: the same frustum and distance messages sent
//     directly to the camera for the same 200 models, nothing else.
// The ratio is what the decision costs over the camera queries it rests on.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/task.h"
#include "tests/support/animationdoubles.h"
#include "tests/support/gamekit.h"

namespace {

const int kControllers = 200;
const int kIsShownOrClose = 1;  // AnimationCtrlVG's member

// The model (under the visual's name, answering its LOD question) and the
// root, capsule and logic parts the decision reads by name.
struct ModelD : ScriptModule<ModelD> {};
const ModelD::Property<EntityRef> kModelRoot{"m_eCharacterRoot:entity", nullptr, nullptr};
struct ModelRoot : ModelD::Block<ModelRoot> {
  void OnLodAllowed(ScriptReply<bool> out) { out = true; }
};
constexpr ScriptMessage<bool()> kIsLodAllowed{"command_is_lod_allowed:truth"};
Script* RegisterModel(int index) {
  return RegisterScriptModule<ModelD>(ScriptModuleHeader("CharacterVisual", index).Base("PivotNode"),
                                      {RootBlock<ModelRoot>(), On<&ModelRoot::OnLodAllowed>(kIsLodAllowed)});
}
struct PartD : ScriptModule<PartD> {};
const PartD::Property<EntityRef> kPartCtrl{"m_eAnimationCtrl:entity", nullptr, nullptr};
const PartD::Property<EntityRef> kPartDef{"m_eCharacterDef:entity", nullptr, nullptr};
const PartD::Property<EntityRef> kPartVisual{"m_eCharacterVisual:entity", nullptr, nullptr};
const PartD::Property<EntityRef> kPartPhysics{"m_eCharacterPhysics:entity", nullptr, nullptr};
const PartD::Property<EntityRef> kPartLogic{"m_eLogic:entity", nullptr, nullptr};
const PartD::Property<float> kPartHealth{"m_nHealth:number", "100.0", nullptr};
const PartD::Property<float> kPartTeleportTime{"m_nTeleportTime:number", "-100.0", nullptr};
const PartD::Property<bool> kPartPhysicsUpdated{"m_tPhysicsUpdated:truth", "false", nullptr};
const PartD::Property<EntityRef> kPartCurState{"m_eCurAnimState:entity", nullptr, nullptr};
Script* RegisterPart(int index) {
  return RegisterScriptModule<PartD>(ScriptModuleHeader("VGBenchPart", index).Base("PivotNode"),
                                     {RootBlock<SharedRoot<PartD>>()});
}
const int kPartIndex = 302;

class ShownWorld {
public:
  ShownWorld() : m_kit(new GameModuleKit()) {
    animationdoubles::ClearAll();
    animationdoubles::WatchVisualisation(*m_kit);
    m_kit->UseWorldLibDouble();
    m_kit->OverrideModule(151, &RegisterModel);
    m_kit->OverrideModule(kPartIndex, &RegisterPart);
    m_kit->SetReportStrictFailures(false);
    m_ok = m_kit->Start();
    if (!m_ok) return;
    ScriptKit& kit = m_kit->Kit();
    m_camera = m_kit->MakeNode("Camera", "game camera", m_kit->Scene());
    m_kit->Scene()->SetGameCamera(m_camera);
    Entity* def = m_kit->Make("CharacterDef", "def");
    kit.SetPropertyValue(def, "m_icharactertype", 2);
    for (int i = 0; i < kControllers; ++i) {
      // A ring of enemies, half in front of the camera, most of them far.
      const float angle = 6.2831853f * static_cast<float>(i) / kControllers;
      const float radius = 5.0f + static_cast<float>(i % 50);
      Entity* model = m_kit->Make("CharacterVisual", "model", "PivotNode");
      kit.SetPropertyValue(model, "worldPos", Vector(radius * std::sin(angle), 0.0f, radius * std::cos(angle)));
      static_cast<PivotNode*>(CastToNodeClass(model))
          ->SetModelSpaceAABB(AABB(Vector4(-0.5f, 0.0f, -0.5f, 1.0f), Vector4(0.5f, 2.0f, 0.5f, 1.0f)));
      Entity* root = m_kit->Make("VGBenchPart", "root", "PivotNode");
      Entity* ctrl = m_kit->Make("AnimationCtrlVG", "ctrl");
      Entity* data = m_kit->Make("AnimationDataVG", "AnimationData", "Node", CastToNodeClass(ctrl));
      kit.Send(data, "initialize_local");
      kit.Send(ctrl, "initialize_local");
      kit.SetPropertyValue(model, "m_eCharacterRoot", EntityRef(root));
      kit.SetPropertyValue(root, "m_eAnimationCtrl", EntityRef(ctrl));
      kit.SetPropertyValue(root, "m_eCharacterDef", EntityRef(def));
      kit.SetPropertyValue(root, "m_eCharacterVisual", EntityRef(model));
      kit.SetPropertyValue(root, "m_eCharacterPhysics", EntityRef(root));
      kit.SetPropertyValue(root, "m_eLogic", EntityRef(root));
      kit.SetPropertyValue(ctrl, "_eCharacter", EntityRef(model));
      m_models.push_back(model);
      m_ctrls.push_back(ctrl);
    }
    m_inFrustum = static_cast<uint32_t>(GetMessageId("inFrustum(entity):truth"));
    m_distanceTo = static_cast<uint32_t>(GetMessageId("distanceTo(entity):number"));
  }
  ~ShownWorld() { m_kit.reset(); }

  // Both forms agree on which of the ring are shown, and some are, some not.
  bool Ready() {
    if (!m_ok) return false;
    int scripted = 0, plain = 0;
    for (size_t i = 0; i < m_ctrls.size(); ++i) {
      scripted += ScriptShown(m_ctrls[i]) ? 1 : 0;
      plain += PlainShown(m_models[i]) ? 1 : 0;
    }
    return scripted == plain && scripted > 0 && scripted < kControllers;
  }
  int ScriptRound() {
    int shown = 0;
    for (Entity* ctrl : m_ctrls) shown += ScriptShown(ctrl) ? 1 : 0;
    return shown;
  }
  int PlainRound() {
    int shown = 0;
    for (Entity* model : m_models) shown += PlainShown(model) ? 1 : 0;
    return shown;
  }

private:
  bool ScriptShown(Entity* ctrl) {
    Script* script = GetScriptHandle(388);
    ValueCell cells[4] = {};
    Task::CallFunction(nullptr, script->GetMember(kIsShownOrClose)->GetFunction(), cells, ctrl, script);
    return CellTraits<bool>::Read(cells);
  }
  // The enemy rules on the camera's answers alone: in view and nearer than
  // 40 m, or nearer than 2 m.
  bool PlainShown(Entity* model) {
    ValueCell frustum[2] = {};
    CellTraits<EntityRef>::Write(frustum + 1, EntityRef(model));
    m_camera->SendMessage(m_inFrustum, frustum);
    ValueCell distance[2] = {};
    CellTraits<EntityRef>::Write(distance + 1, EntityRef(model));
    m_camera->SendMessage(m_distanceTo, distance);
    const float d = CellTraits<float>::Read(distance);
    return (CellTraits<bool>::Read(frustum) && d < 40.0f) || d < 2.0f;
  }

  std::unique_ptr<GameModuleKit> m_kit;
  bool m_ok = false;
  Entity* m_camera = nullptr;
  std::vector<Entity*> m_models;
  std::vector<Entity*> m_ctrls;
  uint32_t m_inFrustum = 0;
  uint32_t m_distanceTo = 0;
};

void BM_ScriptShownOrClose(benchmark::State& state) {
  ShownWorld world;
  if (!world.Ready()) {
    state.SkipWithError("the controllers and the camera disagree");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(world.ScriptRound());
}
BENCHMARK(BM_ScriptShownOrClose)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PlainCameraQueries(benchmark::State& state) {
  ShownWorld world;
  if (!world.Ready()) {
    state.SkipWithError("the controllers and the camera disagree");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(world.PlainRound());
}
BENCHMARK(BM_PlainCameraQueries)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_ScriptShownOrClose", "BM_PlainCameraQueries"})
