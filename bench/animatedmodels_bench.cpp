// One frame of UpdateAnimatedModels over 100 skinned models of 30 bones and
// a 2,000-vertex mesh each (two influences per vertex): the clocks advance,
// the clips are sampled, the skin matrices built and the copies skinned in
// the scheduler's jobs, waited for at the end. The peer applies the same
// matrices to the same vertices in a plain single-threaded loop (position
// and normal, weighted), the least the frame must compute. A third row runs
// the skinning jobs' body on one thread over the same vertices: the
// per-vertex cost against the same loop.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/ratio.h"
#include "bench/support/entitybench.h"
#include "kernel/animation/animdata.h"
#include "kernel/assets/animation/animation.h"
#include "kernel/assets/assetmanager.h"
#include "kernel/assets/model/modelanimator.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"
#include "libs/multithreading/scheduler.h"
#include "libs/multithreading/skinningjobs.h"

namespace {

// The grid code assumes rows of 40, so the vertex count must stay a multiple of 40. It must also
// stay within 65,536, because the indices are cast to uint16_t.
const int kAnimatedModels = 100;
const int kAnimatedBones = 30;
const int kAnimatedVertices = 2000;
const char* const kAnimatedClip = "/anims/bench.animation";

std::string BoneName(int b) { return "BenchBone" + std::to_string(b); }

// Lays the 2,000 vertices out as a flat grid of 40 columns by 50 rows facing +z, so vertex 41 sits
// at (1, 1). AnimatedModelsWorld repeats this position and bone arithmetic for the plain loop, so
// a change here has to be made there too.
MeshGeometry* MakeSkinnedStrip() {
  MeshGeometry* geometry = new MeshGeometry(MeshGeometry::kTriangleList, false, false, false, true, false);
  geometry->AddVertices(kAnimatedVertices);
  for (int v = 0; v < kAnimatedVertices; ++v) {
    geometry->SetVertex(v, Vector4(static_cast<float>(v % 40), static_cast<float>(v / 40), 0, 1), Vector4(0, 0, 1, 0),
                        0, 0);
    // Bone indices run from 1 to 30 because pivot 0 is the root. The second influence is the next
    // bone and wraps at the end: vertex 29 gets bones 30 and 1. The two weights sum to 1.
    geometry->SetBoneIndex(v, 0, static_cast<uint8_t>(1 + v % kAnimatedBones));
    geometry->SetBoneIndex(v, 1, static_cast<uint8_t>(1 + (v + 1) % kAnimatedBones));
    geometry->SetBoneWeight(v, 0, 0.75f);
    geometry->SetBoneWeight(v, 1, 0.25f);
    geometry->SetInfluenceCountOf(v, 2);
  }
  int index = 0;
  // The last row and column start no quad because they have no neighbour beyond them. That leaves
  // 49 x 39 quads of six indices, 11,466 in all.
  for (int row = 0; row + 1 < kAnimatedVertices / 40; ++row)
    for (int column = 0; column + 1 < 40; ++column) {
      const int v = row * 40 + column;
      // Two triangles share the diagonal and wind the same way: for v = 0 they are 0, 1, 40 and
      // 40, 1, 41.
      const int quad[6] = {v, v + 1, v + 40, v + 40, v + 1, v + 41};
      for (int q : quad) geometry->SetIndex(index++, static_cast<uint16_t>(q));
    }
  return geometry;
}

// Building this world is the whole setup. It starts the engine services, writes one clip, makes
// 100 models that play it, and then runs a single update to capture the input of the two
// single-threaded rows. The order matters, because each step uses services or types set up before
// it.
struct AnimatedModelsWorld {
  AnimatedModelsWorld() {
    StartBenchEntityRegistries();
    RegisterAssetType();
    // mkdtemp overwrites the X's in place, so the path must be a writable array and not a pointer
    // to a literal.
    char folder[] = "/tmp/velmar_animbench_XXXXXX";
    InitDirectoryRoots(mkdtemp(folder), nullptr, nullptr, nullptr);
    new AssetManager(false);
    // The last argument makes this replace a value already set in the environment, so the run does
    // not depend on the caller's shell.
    setenv("VELMAR_GFX", "record", 1);
    D3D9Recorder::Get().SetEnabled(false);
    CreateGfx(64, 36, 64, 36, 0);
    Scheduler::GetInstance()->Start(4);
    Texture::Register();
    ModelRes::Register();
    Animation::Register();
    // The clip has to be written before the loop, since every animator is pointed at it by path.
    WriteClip();
    for (int m = 0; m < kAnimatedModels; ++m) {
      ModelRes* model = CastToModelRes(ModelRes::s_type->CreateInstance(0));
      model->SetName(("/models/bench" + std::to_string(m) + ".model").c_str());
      ModelSource source;
      source.skinned = true;
      // The pivots form one chain below the root. A pivot's id is its array index plus 1, and its
      // parentId is the id of the pivot before it: bone 0 has id 2 and parent 1, bone 29 has id 31
      // and parent 30. Each bone sits 0.5 along x from its parent.
      source.pivots.Resize(kAnimatedBones + 1);
      source.pivots[0].name = "root";
      source.pivots[0].id = 1;
      for (int b = 0; b < kAnimatedBones; ++b) {
        ModelSourcePivot& pivot = source.pivots[b + 1];
        pivot.name = BoneName(b).c_str();
        pivot.id = b + 2;
        pivot.parentId = b + 1;
        pivot.position = Vector4(0.5f, 0, 0, 0);
      }
      ModelSourceMesh mesh;
      mesh.materialName = "skin";
      mesh.geometry = MakeSkinnedStrip();
      // The mesh hangs on pivot 1, the first bone. The lookup of the source vertices further down
      // passes that same 1 to GetNumMeshes and GetModelMesh.
      source.pivots[1].meshes.PushBack(mesh);
      model->LoadFromSource(source);
      model->SetStreamDataLoaded(true, false);
      ModelAnimator* animator = new ModelAnimator(model);
      animator->SetAnimation(kAnimatedClip);
      animators.push_back(animator);
      models.push_back(model);
    }
    // The peer's input: the first model's bind vertices and the matrices.
    MeshBuffer::FinishPendingSkinJobs();
    // One small step makes the animators build their skin matrices, which are read just below. The
    // wait before it clears jobs left from loading, and the wait after it lets this step's jobs
    // finish before the buffers are touched.
    UpdateAnimatedModels(0.01f);
    MeshBuffer::FinishPendingSkinJobs();
    // This is a copy, so the plain loop and the one-thread row keep the same matrices however far
    // the animated row has advanced the clips.
    matrices = std::vector<Matrix44>(animators[0]->GetSkinMatrices().begin(), animators[0]->GetSkinMatrices().end());
    for (int v = 0; v < kAnimatedVertices; ++v) {
      // Same position and bone arithmetic as MakeSkinnedStrip, so that both sides transform equal
      // input.
      positions.push_back(Vector(static_cast<float>(v % 40), static_cast<float>(v / 40), 0));
      bones.push_back({1 + v % kAnimatedBones, 1 + (v + 1) % kAnimatedBones});
    }
    // Two entries per vertex: the position at 2v and the normal at 2v + 1.
    out.resize(2 * kAnimatedVertices);
    // The job body's input: the first model's source vertices as the mesh
    // holds them.
    const ModelMesh* mesh = models[0]->GetNumMeshes(1, 0) > 0 ? models[0]->GetModelMesh(1, 0, 0) : nullptr;
    JobMeshBuffer* source = mesh ? mesh->meshBuffer : nullptr;
    // If the mesh is absent or holds another number of vertices, sourceVertices stays empty, and
    // BM_SkinningBodyOneThread reports an error instead of timing the wrong amount of work.
    if (source && source->GetVertexCount() == kAnimatedVertices) {
      JobLockableBuffer* vertices = source->GetVertexBuffer();
      const uint8_t* bytes = static_cast<const uint8_t*>(vertices->Lock(kJobLockRead, 0, 0));
      sourceFormat = source->GetVertexFormatId();
      // The raw bytes are copied out while the lock is held, stride times 2,000, so the job body
      // can later run without locking the engine's buffer.
      sourceVertices.assign(bytes, bytes + static_cast<size_t>(vertices->GetStride()) * kAnimatedVertices);
      vertices->Unlock();
      skinnedVertices.resize(sourceVertices.size());
    }
  }
  // Thirty tracks swaying about z over the clip.
  void WriteClip() {
    // Each track holds a single constant pose: 0.5 along x and a turn of about 5.7 degrees about z
    // (twice the arcsine of 0.05). Tracks are added under the names BoneName gives the pivots, so
    // the two must keep using the same function. 31 frames at 30 per second span exactly one
    // second, counting both ends.
    Animation* clip = CastToAnimation(Animation::s_type->CreateAsset(nullptr));
    clip->SetName(kAnimatedClip);
    clip->SetTiming(30.0f, 1.0f, 31);
    CompactSkeletalAnimData* data = new CompactSkeletalAnimData(&clip->GetClipInfo(), ALLOCATOR_DEFAULT);
    for (int b = 0; b < kAnimatedBones; ++b) {
      AnimTrackConstPose* pose = static_cast<AnimTrackConstPose*>(AnimTrack::Create(AnimTrack::CONST_POSE, ALLOCATOR_DEFAULT));
      pose->m_pose = PosQuat(Vector4(0.5f, 0, 0, 0), Quat(0, 0, 0.05f, 0.99875f));
      data->AddTrack(BoneName(b).c_str(), pose);
    }
    clip->SetSkeletalData(data);
    AssetManager::GetInstance()->WriteDerived(clip, PLATFORM_PC);
    DeleteEntity(clip);
  }

  std::vector<ModelRes*> models;
  std::vector<ModelAnimator*> animators;
  std::vector<Matrix44> matrices;
  std::vector<Vector> positions;
  std::vector<std::pair<int, int>> bones;
  std::vector<Vector> out;
  int32_t sourceFormat = 0;
  std::vector<uint8_t> sourceVertices;
  std::vector<uint8_t> skinnedVertices;
};

// Built on the first call and shared by all three rows. It is never deleted, so no engine teardown
// runs at exit.
AnimatedModelsWorld& World() {
  static AnimatedModelsWorld* world = new AnimatedModelsWorld();
  return *world;
}

void BM_UpdateAnimatedModels(benchmark::State& state) {
  World();
  // The row's item count assumes 100 animated models, so a different number would give a wrong
  // cost per vertex.
  if (GetAnimatedModelCount() != kAnimatedModels) {
    state.SkipWithError("the animators did not join the list");
    return;
  }
  for (auto _ : state) {
    UpdateAnimatedModels(1.0f / 60.0f);
    // Waiting inside the timed loop charges each frame for its own skinning. Without it an
    // iteration could end with jobs still running, and their cost would spill into the next.
    MeshBuffer::FinishPendingSkinJobs();
  }
  state.SetItemsProcessed(state.iterations() * kAnimatedModels * kAnimatedVertices);
}

void BM_PlainSkinningLoop(benchmark::State& state) {
  AnimatedModelsWorld& world = World();
  const Vector normal(0, 0, 1);
  for (auto _ : state) {
    // Every pass uses the first model's vertices and matrices and overwrites the same output, so
    // this loop touches less memory than 100 separate models would.
    for (int m = 0; m < kAnimatedModels; ++m)
      for (int v = 0; v < kAnimatedVertices; ++v) {
        const Matrix44& a = world.matrices[world.bones[v].first];
        const Matrix44& b = world.matrices[world.bones[v].second];
        const Vector pa = a.TransformPoint(world.positions[v]), pb = b.TransformPoint(world.positions[v]);
        const Vector na = a.TransformDirection(normal), nb = b.TransformDirection(normal);
        // The weights 0.75 and 0.25 are written out here and must match those set in
        // MakeSkinnedStrip.
        world.out[2 * v] = Vector(0.75f * pa.x + 0.25f * pb.x, 0.75f * pa.y + 0.25f * pb.y, 0.75f * pa.z + 0.25f * pb.z);
        world.out[2 * v + 1] = Vector(0.75f * na.x + 0.25f * nb.x, 0.75f * na.y + 0.25f * nb.y, 0.75f * na.z + 0.25f * nb.z);
      }
    benchmark::DoNotOptimize(world.out.data());
  }
  state.SetItemsProcessed(state.iterations() * kAnimatedModels * kAnimatedVertices);
}

// The skinning jobs' body run on this thread over the same 100 x 2,000
// vertices: the per-vertex cost of the half-float format, to the plain loop.
void BM_SkinningBodyOneThread(benchmark::State& state) {
  AnimatedModelsWorld& world = World();
  if (world.sourceVertices.empty()) {
    state.SkipWithError("no source vertices to skin");
    return;
  }
  // The parameters hold raw pointers into the world's vectors, so none of these may be resized
  // while the loop runs.
  const SkinParameters parameters{world.sourceFormat, kAnimatedVertices, world.sourceVertices.data(),
                                  world.skinnedVertices.data(), static_cast<int32_t>(world.matrices.size()),
                                  world.matrices.data()};
  for (auto _ : state) {
    for (int m = 0; m < kAnimatedModels; ++m) RunSkinning(parameters);
    benchmark::DoNotOptimize(world.skinnedVertices.data());
  }
  state.SetItemsProcessed(state.iterations() * kAnimatedModels * kAnimatedVertices);
}

}  // namespace

// Wall time is needed because the skinning runs on scheduler threads, which the default CPU time
// of the calling thread would leave out. The other two rows use it as well, so that the ratios
// compare like with like.
BENCHMARK(BM_UpdateAnimatedModels)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PlainSkinningLoop)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SkinningBodyOneThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCH_RATIO_MAIN({"BM_UpdateAnimatedModels", "BM_PlainSkinningLoop"},
                 {"BM_SkinningBodyOneThread", "BM_PlainSkinningLoop"})
