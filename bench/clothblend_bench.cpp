// The cloth blend prototype's per-frame list work on a 32 x 32 cloth (1024
// vertices, 1922 triangles) against the same loops over std::vector in
// plain C++:
//   BM_BlendPoseScript / BM_BlendPosePlain: BlendPose of the skinned and the
//   simulated pose by painted weight, height and sinking (every vertex a
//   different mix: weights between the levels, some vertices sunk);
//   BM_NormalsScript / BM_NormalsPlain: GetNormals, the mean face normal of
//   every vertex over the hull's triangles.
// The ratio is what the script lists and the member call cost.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "bench/scriptentities.h"
#include "game/gamemodules.h"
#include "game/libraries/scriptresource.h"
#include "kernel/scenegraph/node.h"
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
#include "tests/support/testscriptruntime.h"

namespace {

// ClothData produces one set of inputs for both sides. PlainBlend and PlainNormals work on it as
// vectors, while ClothWorld opens a script runtime, copies it into script lists and calls the
// prototype's members on them. Each script benchmark first compares one script result with the
// plain loop's and refuses to time a mismatch. The normals list is shared: Normals writes it and
// Blend reads it, so NormalsMatch refills it after its check.
const int kSide = 32;
const int kVertices = kSide * kSide;
const int kPasses = 2000;
// The prototype's defaults: anim and phys levels, full anim and phys
// distances, do and don't override levels.
const float kAnimLevel = 0.3f, kPhysLevel = 0.9f, kFullAnim = 0.05f, kFullPhys = 0.02f, kDoLevel = 0.5f,
            kDontLevel = 1.0f;

// The cloth: a sheet hanging in x/y, the simulated pose pushed out in z by
// a wave (some vertices behind the skinned surface), weights by column,
// heights by row.
struct ClothData {
  std::vector<Vector> skinned, simulated, lit, normals;
  std::vector<int32_t> indices;
  // Fills the vertices row by row, so vertex (r, c) has index r * 32 + c.
  ClothData() {
    for (int r = 0; r < kSide; ++r) {
      for (int c = 0; c < kSide; ++c) {
        skinned.push_back(Vector(c * 0.05f, 2.0f - r * 0.05f, 0.0f));
        // The wave moves z between -0.06 and 0.06; since the normals point along +z, negative
        // values lie behind the skinned surface.
        simulated.push_back(skinned.back() + Vector(0.0f, -0.01f, 0.06f * std::sin(0.7f * (r + c))));
        // x rises from 0 to 1 across the columns and y falls from 1 to 0 down the rows; PlainBlend
        // reads them as painted weight and height.
        lit.push_back(Vector(c / float(kSide - 1), 1.0f - r / float(kSide - 1), 0.0f));
      }
    }
    for (int r = 0; r + 1 < kSide; ++r) {
      for (int c = 0; c + 1 < kSide; ++c) {
        const int32_t a = r * kSide + c, b = a + 1, d = a + kSide, e = d + 1;
        // Two triangles per cell sharing the diagonal a-e: the first cell gives 0, 1, 33 and 0,
        // 33, 32. The 31 * 31 cells make 1922 triangles.
        const int32_t quad[] = {a, b, e, a, e, d};
        indices.insert(indices.end(), quad, quad + 6);
      }
    }
    normals.assign(kVertices, Vector(0.0f, 0.0f, 1.0f));
  }
};

// --- Plain C++.

float MapClamped(float n, float is, float ie, float os, float oe) {
  // An empty input range would divide by zero, so it yields the output's start.
  if (is == ie) return os;
  float t = (n - is) / (ie - is);
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  return os + (oe - os) * t;
}
// Mixes per vertex, with s = 0 giving the skinned point and s = 1 the simulated one. The other
// lists and out must be at least as long as anim, since they are indexed without a check.
void PlainBlend(const std::vector<Vector>& anim, const std::vector<Vector>& phys, const std::vector<Vector>& lit,
                float blend, const std::vector<Vector>& normals, std::vector<Vector>& out) {
  for (size_t i = 0; i < anim.size(); ++i) {
    // A painted weight of 0.6 gives (0.6 - 0.3) / 0.6 = 0.5. If both levels were equal, the level
    // itself would be the weight.
    const float w1 = kAnimLevel == kPhysLevel ? kAnimLevel : MapClamped(lit[i].x, kAnimLevel, kPhysLevel, 0.0f, 1.0f);
    // Falls as height rises: 0.5 gives 1, 0.75 gives 0.5 and 1 gives 0, so sinking counts less
    // higher up.
    const float w2 = kDoLevel == kDontLevel ? kDoLevel : MapClamped(lit[i].y, kDoLevel, kDontLevel, 1.0f, 0.0f);
    // Signed distance of the simulated point from the skinned one along the normal; negative means
    // sunk.
    const float d = (phys[i] - anim[i]).Dot(normals[i]);
    // Sinking up to 0.02 costs nothing and from 0.05 on costs the full -1; a depth of 0.035 gives
    // -0.5.
    const float o = MapClamped(-d, kFullPhys, kFullAnim, 0.0f, -1.0f);
    // With w1 = 0.5, o = -0.5 and w2 = 0.5 the sum is 0.25, and blend 0.8 makes s = 0.2. The clamp
    // comes before blend, so s can't exceed blend.
    const float s = blend * std::fmin(std::fmax(w1 + o * w2, 0.0f), 1.0f);
    out[i] = phys[i] * s + anim[i] * (1.0f - s);
  }
}
Vector PlainFace(const Vector& v0, const Vector& v1, const Vector& v2) {
  const Vector n = (v1 - v0).Cross(v2 - v0);
  const float length = n.Length();
  // The cross product is negated to suit the index order: with a right-handed cross, the flat
  // sheet's triangles face +z. A triangle without area gives a zero vector instead of a division
  // by zero.
  return length > 0.0f ? -(n / length) : Vector(0.0f, 0.0f, 0.0f);
}
void PlainNormals(const std::vector<Vector>& pose, const std::vector<int32_t>& indices, std::vector<Vector>& out) {
  const size_t count = out.size();
  std::vector<int32_t> shared(count, 0);
  std::vector<Vector> sums(count, Vector(0.0f, 0.0f, 0.0f));
  // A trailing group of fewer than three indices is ignored.
  for (size_t k = 0; k + 3 <= indices.size(); k += 3) {
    const int32_t c[3] = {indices[k], indices[k + 1], indices[k + 2]};
    bool inside = true;
    // Indices must fit both the output and the pose; one bad index drops the whole triangle.
    for (int32_t x : c) inside = inside && x >= 0 && static_cast<size_t>(x) < count && static_cast<size_t>(x) < pose.size();
    if (!inside) continue;
    const Vector f = PlainFace(pose[c[0]], pose[c[1]], pose[c[2]]);
    for (int32_t x : c) {
      // Triangles without area are counted too, so they shorten the mean.
      ++shared[x];
      sums[x] += f;
    }
  }
  // The mean isn't normalised again, so where faces disagree it is shorter than 1. A vertex in no
  // triangle gets zero.
  for (size_t i = 0; i < count; ++i) out[i] = shared[i] > 0 ? sums[i] / static_cast<float>(shared[i]) : Vector(0.0f, 0.0f, 0.0f);
}

// --- The prototype's members on script lists.

template <typename T>
void Fill(ScriptList<T> list, const std::vector<T>& values) {
  // The list is passed by value yet the caller's list is filled, so the copy refers to the same
  // storage. Clearing first makes a refill replace the old values.
  list.Clear();
  for (const T& v : values) list.PushBack(v);
}

class ClothWorld {
public:
  // Brings the runtime up from types to modules to library entities, and only then makes the cape
  // and the lists. The destructor takes things down starting with the lists and the cape.
  ClothWorld() {
    OpenTestScriptRuntime(&m_types, &m_entities);
    RegisterSceneGraphTypes();
    RegisterSceneGraphBuiltins(RegisterBuiltinModule());
    CreateScriptStructTypes();
    ResolveDataTypeHandles();
    RegisterBakedModules();
    TakeScriptHandles();
    CreateLibraryEntities();
    ResolveLibraryEntities();
    m_cape = benchscript::Make("Cloth_Prototype(Model)", nullptr, m_made);
    m_script = GetScriptHandle(146);
    // Members are found by name, so their positions in the script may change; a missing script or
    // member leaves -1 for Ready to catch.
    for (int i = 0; m_script && i < m_script->GetMemberCount(); ++i) {
      if (std::strcmp(m_script->GetMember(i)->GetName().CStr(), "BlendPose") == 0) m_blend = i;
      if (std::strcmp(m_script->GetMember(i)->GetName().CStr(), "GetNormals") == 0) m_normals = i;
    }
    for (auto* list : {&m_skinned, &m_simulated, &m_lit, &m_deltas, &m_normalList, &m_result}) list->reset(new VectorList());
    m_indices.reset(new ScriptFunctionLocal<ScriptList<int32_t>>());
    Fill(m_skinned->Get(), m_data.skinned);
    Fill(m_simulated->Get(), m_data.simulated);
    Fill(m_lit->Get(), m_data.lit);
    // PlainBlend has no such input, so the script is handed zeros.
    Fill(m_deltas->Get(), std::vector<Vector>(kVertices, Vector(0.0f, 0.0f, 0.0f)));
    Fill(m_normalList->Get(), m_data.normals);
    // Gives the result list its 1024 entries before the first blend.
    Fill(m_result->Get(), m_data.skinned);
    Fill(m_indices->Get(), m_data.indices);
  }
  ~ClothWorld() {
    // The lists and made entities go while the runtime is still open, the entities in reverse
    // order of making.
    for (auto* list : {&m_skinned, &m_simulated, &m_lit, &m_deltas, &m_normalList, &m_result}) list->reset();
    m_indices.reset();
    for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) DeleteEntity(*it);
    ShutdownScripts();
    if (Entity* folder = m_entities->GetEngineGeneratedFolder()) DeleteEntity(folder);
    DestroyBuiltinModule();
    UnregisterSceneGraphTypes();
    CloseTestScriptRuntime(&m_types, &m_entities);
  }
  // A found member index also proves that m_script isn't null, so Blend and Normals use it
  // unchecked.
  bool Ready() const { return m_cape && m_blend >= 0 && m_normals >= 0; }
  void Blend(float blend) {
    // One cell per argument, in the member's order; the blend factor sits between the lists in
    // cell 3.
    ValueCell cells[8] = {};
    CellTraits<ScriptList<Vector>>::Write(cells + 0, m_skinned->Get());
    CellTraits<ScriptList<Vector>>::Write(cells + 1, m_simulated->Get());
    CellTraits<ScriptList<Vector>>::Write(cells + 2, m_lit->Get());
    SetCellFloat(cells + 3, blend);
    CellTraits<ScriptList<Vector>>::Write(cells + 4, m_deltas->Get());
    CellTraits<ScriptList<Vector>>::Write(cells + 5, m_normalList->Get());
    CellTraits<ScriptList<Vector>>::Write(cells + 6, m_result->Get());
    Task::CallFunction(nullptr, m_script->GetMember(m_blend)->GetFunction(), cells, m_cape, m_script);
  }
  void Normals() {
    ValueCell cells[5] = {};
    // The entity argument is left empty; the vertices come from the simulated list, and the result
    // lands in m_normalList.
    CellTraits<EntityRef>::Write(cells + 0, EntityRef());
    CellTraits<ScriptList<Vector>>::Write(cells + 1, m_simulated->Get());
    CellTraits<ScriptList<int32_t>>::Write(cells + 2, m_indices->Get());
    CellTraits<ScriptList<Vector>>::Write(cells + 3, m_normalList->Get());
    Task::CallFunction(nullptr, m_script->GetMember(m_normals)->GetFunction(), cells, m_cape, m_script);
  }
  // The script's result against the plain loop's, vertex by vertex.
  bool BlendMatches(float blend) {
    Blend(blend);
    std::vector<Vector> plain(kVertices);
    PlainBlend(m_data.skinned, m_data.simulated, m_data.lit, blend, m_data.normals, plain);
    return Matches(m_result->Get(), plain);
  }
  bool NormalsMatch() {
    Normals();
    std::vector<Vector> plain(kVertices);
    PlainNormals(m_data.simulated, m_data.indices, plain);
    const bool same = Matches(m_normalList->Get(), plain);
    Fill(m_normalList->Get(), m_data.normals);  // the blend's normals again
    return same;
  }
  const ScriptList<Vector> Result() { return m_result->Get(); }

private:
  static bool Matches(const ScriptList<Vector>& got, const std::vector<Vector>& want) {
    // Sizes are compared first, so a list the script shortened or lengthened fails before any
    // element is read.
    if (got.Size() != static_cast<int32_t>(want.size())) return false;
    for (int32_t i = 0; i < got.Size(); ++i) {
      if ((static_cast<Vector>(got[i]) - want[static_cast<size_t>(i)]).Length() > 1e-5f) return false;
    }
    return true;
  }

  DataTypeRegistry* m_types = nullptr;
  EntityRegistry* m_entities = nullptr;
  std::vector<Entity*> m_made;
  Entity* m_cape = nullptr;
  Script* m_script = nullptr;
  int m_blend = -1;
  int m_normals = -1;
  ClothData m_data;
  // Made once the runtime is open (their list type exists only then).
  using VectorList = ScriptFunctionLocal<ScriptList<Vector>>;
  std::unique_ptr<VectorList> m_skinned, m_simulated, m_lit, m_deltas, m_normalList, m_result;
  std::unique_ptr<ScriptFunctionLocal<ScriptList<int32_t>>> m_indices;
};

void BM_BlendPoseScript(benchmark::State& state) {
  ClothWorld world;
  if (!world.Ready()) return state.SkipWithError("no Cloth_Prototype");
  if (!world.BlendMatches(0.8f)) return state.SkipWithError("the script's blend differs from the plain loop's");
  for (auto _ : state) {
    world.Blend(0.8f);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BlendPoseScript)->Iterations(kPasses);

void BM_BlendPosePlain(benchmark::State& state) {
  const ClothData data;
  // Sized up front because PlainBlend writes by index.
  std::vector<Vector> out(kVertices);
  for (auto _ : state) {
    PlainBlend(data.skinned, data.simulated, data.lit, 0.8f, data.normals, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BlendPosePlain)->Iterations(kPasses);

void BM_NormalsScript(benchmark::State& state) {
  ClothWorld world;
  if (!world.Ready()) return state.SkipWithError("no Cloth_Prototype");
  if (!world.NormalsMatch()) return state.SkipWithError("the script's normals differ from the plain loop's");
  for (auto _ : state) {
    // Every pass reads the unchanged simulated pose, so overwriting the normals doesn't alter the
    // work of the next pass.
    world.Normals();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_NormalsScript)->Iterations(kPasses);

void BM_NormalsPlain(benchmark::State& state) {
  const ClothData data;
  std::vector<Vector> out(kVertices);
  for (auto _ : state) {
    // The two scratch vectors made inside each call are part of the plain time.
    PlainNormals(data.simulated, data.indices, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_NormalsPlain)->Iterations(kPasses);

}  // namespace

BENCH_RATIO_MAIN({"BM_BlendPoseScript", "BM_BlendPosePlain"}, {"BM_NormalsScript", "BM_NormalsPlain"})
