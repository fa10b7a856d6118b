// BehaviorAnimation's StateActive: one frame of an activated copy over a
// controller with a 20-muscle table and 24 ragdoll bones, reported per frame:
//   BM_ScriptBehaviorFrame: the written state, run by one step of the
//     script update (the copy is the only task that runs);
//   BM_PlainBehaviorFrame: the same work in plain C++ over std::vector:
//     each muscle's orientation from the reference, its powers times the
//     joint scale (1 from muscle 16 on), its blend-in time, then every
//     bone's kinematic flag from the selected types.
// The ratio is what the script form and the frame step cost over the bare
// loop.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/animationdoubles.h"
#include "tests/support/gamekit.h"

namespace {

const int kMuscles = 20;
const int kBones = 24;
const float kStep = 1.0f / 60.0f;

class BehaviorWorld {
public:
  BehaviorWorld() : m_kit(new GameModuleKit()) {
    animationdoubles::ClearAll();
    animationdoubles::WatchVisualisation(*m_kit);
    m_kit->SetReportStrictFailures(false);
    m_ok = m_kit->Start();
    if (!m_ok) return;
    ScriptKit& kit = m_kit->Kit();
    m_ctrl = m_kit->Make("AnimationCtrl", "ctrl");
    ScriptList<RagdollMuscleStruct> reference = NamedPropertyRef<ScriptList<RagdollMuscleStruct>>(m_ctrl, 0x67d7ad39u, true).Get();
    ScriptList<RagdollMuscleStruct> table = NamedPropertyRef<ScriptList<RagdollMuscleStruct>>(m_ctrl, 0x4e847340u, true).Get();
    for (int k = 0; k < kMuscles; ++k) {
      ScriptFunctionLocal<RagdollMuscleStruct> m;
      m->qMuscleMotorOrientation() = Quat(0.01f * static_cast<float>(k), 0.0f, 0.0f, 1.0f);
      reference.PushBack(m.Get());
      table.PushBack(m.Get());
    }
    ScriptList<RagdollBoneStruct> bones = NamedPropertyRef<ScriptList<RagdollBoneStruct>>(m_ctrl, 0x58ab44aeu, true).Get();
    for (int b = 0; b < kBones; ++b) {
      ScriptFunctionLocal<RagdollBoneStruct> bone;
      bone->iBoneType() = 1 << b;
      bones.PushBack(bone.Get());
    }
    Entity* templ = m_kit->Make("BehaviorAnimation", "template");
    kit.SetPropertyValue(templ, "m_nExtraMusclePower", 3.0f);
    kit.SetPropertyValue(templ, "m_iSelectedBones", 0x0F0F0F);
    kit.SetPropertyValue(templ, "m_nJointMusclePowerScale3", 2.0f);
    m_copy = m_kit->Make("BehaviorAnimation", "copy");
    kit.SendValues(m_copy, "command_clone_behavior(entity)", EntityRef(templ));
    kit.SendValues(m_copy, "command_activate(entity)", EntityRef(m_ctrl));
    for (int k = 0; k < kMuscles; ++k) {
      m_reference.push_back({Quat(0.01f * static_cast<float>(k), 0.0f, 0.0f, 1.0f), 0.0f, 0.0f, 0.0f});
      m_table.push_back({});
      m_scales.push_back(k == 3 ? 2.0f : 1.0f);
    }
    for (int b = 0; b < kBones; ++b) m_bones.push_back({1 << b, false});
  }
  ~BehaviorWorld() { m_kit.reset(); }
  bool Ready() const { return m_ok && m_copy != nullptr; }

  void ScriptFrame() { m_kit->Step(kStep); }

  void PlainFrame() {
    const float power = 2.0f, extra = 3.0f, blendIn = 0.0f;
    const int32_t selected = 0x0F0F0F;
    for (size_t k = 0; k < m_table.size(); ++k) {
      const float scale = k < m_scales.size() && k < 16 ? m_scales[k] : 1.0f;
      m_table[k].q = m_reference[k].q;
      m_table[k].power = power * scale;
      m_table[k].extra = extra * scale;
      m_table[k].blendIn = blendIn;
    }
    for (Bone& bone : m_bones) bone.kinematic = (bone.type & selected) != bone.type;
    benchmark::DoNotOptimize(m_table.data());
    benchmark::DoNotOptimize(m_bones.data());
  }

private:
  struct Muscle {
    Quat q;
    float power, extra, blendIn;
  };
  struct Bone {
    int32_t type;
    bool kinematic;
  };
  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_ctrl = nullptr;
  Entity* m_copy = nullptr;
  bool m_ok = false;
  std::vector<Muscle> m_reference, m_table;
  std::vector<float> m_scales;
  std::vector<Bone> m_bones;
};

void BM_ScriptBehaviorFrame(benchmark::State& state) {
  BehaviorWorld world;
  if (!world.Ready()) {
    state.SkipWithError("the behaviour could not be built");
    return;
  }
  for (auto _ : state) world.ScriptFrame();
}
BENCHMARK(BM_ScriptBehaviorFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PlainBehaviorFrame(benchmark::State& state) {
  BehaviorWorld world;
  if (!world.Ready()) {
    state.SkipWithError("the behaviour could not be built");
    return;
  }
  for (auto _ : state) world.PlainFrame();
}
BENCHMARK(BM_PlainBehaviorFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_ScriptBehaviorFrame", "BM_PlainBehaviorFrame"})
