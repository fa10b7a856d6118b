// One frame of 50 characters of 60 bones with a 5,000-vertex mesh each (two
// influences per vertex), skinned on the processor: every character's
// animation update (bind pose, IK stages, kinematic drive, attachers, twist
// bones, bounds), then the skinning pass (matrices and one skinning job per
// mesh on 5 workers) and the bounds pass that waits for the jobs. The peer
// applies the same matrices to the same vertices in one plain
// single-threaded loop (position and normal, weighted), the least the frame
// must compute.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/ratio.h"
#include "bench/support/entitybench.h"
#include "kernel/animation/animationtypes.h"
#include "kernel/assets/assetmanager.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/scenegraph/character/character.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/runtime/task.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "libs/adapter/mutabletexturebuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "libs/adapter/surface.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/multithreading/scheduler.h"

namespace {

// Prepares one shared world on first use and runs both benchmarks on it. Its constructor writes a
// texture and a skinned model as derived assets, loads them back, makes the characters from the
// model and then copies out the vertices and matrices the plain loop needs. A timed frame goes in
// a fixed order: animation of each character, skinning of them all, then the bounds. The plain
// loop touches no character; it works from the copies alone.
const int kBenchCharacters = 50;
const int kBenchBones = 60;
const int kBenchVertices = 5000;
const int kBenchColumns = 50;
const int kBenchWorkers = 5;
const char* const kBenchModel = "/models/benchcharacter.model";
const char* const kBenchTexture = "/textures/benchskin.bmp";

// Lays the vertices out as 100 rows of 50, with two triangles per cell. Bone indices start at 1
// because pivot 0 is the root. The world's constructor and the plain loop repeat the positions,
// indices and weights as their own formulas, so all of them have to change together.
MeshGeometry* MakeCharacterBenchMesh() {
  MeshGeometry* geometry = new MeshGeometry(MeshGeometry::kTriangleList, false, false, false, true, false);
  geometry->AddVertices(kBenchVertices);
  for (int v = 0; v < kBenchVertices; ++v) {
    geometry->SetVertex(v, Vector4(static_cast<float>(v % kBenchColumns), static_cast<float>(v / kBenchColumns), 0, 1),
                        Vector4(0, 0, 1, 0), 0, 0);
    geometry->SetBoneIndex(v, 0, static_cast<uint8_t>(1 + v % kBenchBones));
    // The second influence is the next bone, wrapping at the end: vertex 58 uses bones 59 and 60,
    // vertex 59 uses 60 and 1.
    geometry->SetBoneIndex(v, 1, static_cast<uint8_t>(1 + (v + 1) % kBenchBones));
    geometry->SetBoneWeight(v, 0, 0.75f);
    geometry->SetBoneWeight(v, 1, 0.25f);
    geometry->SetInfluenceCountOf(v, 2);
  }
  int index = 0;
  for (int row = 0; row + 1 < kBenchVertices / kBenchColumns; ++row)
    for (int column = 0; column + 1 < kBenchColumns; ++column) {
      const int v = row * kBenchColumns + column;
      // The first cell gives the triangles 0, 1, 50 and 50, 1, 51, wound the same way. The highest
      // vertex is 4999, which fits the 16-bit index.
      const int quad[6] = {v, v + 1, v + kBenchColumns, v + kBenchColumns, v + 1, v + kBenchColumns + 1};
      for (int q : quad) geometry->SetIndex(index++, static_cast<uint16_t>(q));
    }
  return geometry;
}

// Holds the characters and the plain loop's input. If either asset cannot be written and loaded,
// the constructor stops early and the character list stays empty, which the character benchmark
// tests for.
struct CharacterBenchWorld {
  CharacterBenchWorld() {
    StartBenchEntityRegistries();
    RegisterSceneGraphTypes();
    RegisterAnimationTypes();
    RegisterCharacterType();
    RegisterAssetType();
    // An array rather than a pointer to a literal, because mkdtemp writes the folder's final name
    // into it.
    char folder[] = "/tmp/velmar_characterbench_XXXXXX";
    InitDirectoryRoots(mkdtemp(folder), nullptr, nullptr, nullptr);
    new AssetManager(false);
    setenv("VELMAR_GFX", "record", 1);
    D3D9Recorder::Get().SetEnabled(false);
    Gfx* gfx = CreateGfx(64, 36, 64, 36, 0);
    // Keeps the skinning on the processor, which is the work to be measured; the benchmark asks
    // the first character about it before timing.
    gfx->SetHardwareSkinning(false);
    Scheduler::GetInstance()->Start(kBenchWorkers);
    Texture::Register();
    ModelRes::Register();
    // The texture goes first, as the model's mesh refers to it by name.
    if (!WriteTexture() || !WriteModel()) return;
    root = static_cast<Node*>(Node::s_type->CreateInstance(0));
    for (int c = 0; c < kBenchCharacters; ++c) {
      Character* character = CastToCharacterNode(Character::s_type->CreateInstance(0));
      character->SetParent(root);
      character->SetPhysicsType(0);
      character->SetModelResByName(kBenchModel);
      character->UpdateWorldTransform();
      characters.push_back(character);
    }
    // The peer's input: the bind vertices and the first character's matrices.
    const vec<Matrix44>& skinning = characters[0]->GetSkinningMatrices(true);
    // A copy, not the reference, so the plain loop's input stays the same whatever later animation
    // updates do to the character's matrices.
    matrices = std::vector<Matrix44>(skinning.begin(), skinning.end());
    for (int v = 0; v < kBenchVertices; ++v) {
      positions.push_back(Vector(static_cast<float>(v % kBenchColumns), static_cast<float>(v / kBenchColumns), 0));
      bones.push_back({1 + v % kBenchBones, 1 + (v + 1) % kBenchBones});
    }
    // Two entries per vertex: the position at 2v and the normal at 2v + 1.
    out.resize(2 * kBenchVertices);
  }
  // Builds a small texture of one colour, writes its derived form, deletes the built entity and
  // loads the asset back by name. A failed write skips the loading and returns false.
  bool WriteTexture() {
    Texture* texture = CastToTexture(Texture::s_type->CreateAsset(nullptr));
    texture->SetName(kBenchTexture);
    texture->SetCompress(false);
    texture->AddFrame(kBenchTexture);
    Image* image = new Image(8, 8, 32);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) image->SetPixel(x, y, 255, 200, 150, 100);
    MutableTextureBuffer buffer(image);
    buffer.CalculateMipMaps(0);
    const TextureDescriptor descriptor = {0, false, 0, TEXDIM_2D};
    texture->SetFrameWord(0, TextureFrameRecord::WORD_COLOR,
                          Gfx::GetInstance()->CreateTextureFromImage(ALLOCATOR_DEFAULT, buffer, descriptor), true);
    for (int word = 1; word < TextureFrameRecord::WORD_COUNT; ++word)
      texture->SetFrameWord(0, word, Texture::GetWordDefault(word), false);
    const bool written = AssetManager::GetInstance()->WriteDerived(texture, PLATFORM_PC);
    DeleteEntity(texture);
    Asset* loaded = written ? AssetManager::GetInstance()->LoadSingleAsset(Texture::s_type, kBenchTexture, true) : nullptr;
    // Stream data that did not come with the asset is loaded on the spot, so that it is not left
    // for the timed frames.
    if (loaded && !loaded->IsStreamDataLoaded()) AssetManager::GetInstance()->LoadStreamDataNow(loaded, false);
    if (loaded) loaded->AddRef(1);
    return loaded != nullptr;
  }
  // Takes the same route as the texture: build, write, delete, load back. The source is a root and
  // a single chain of 60 bones, with the one mesh attached to the root pivot.
  bool WriteModel() {
    ModelRes* model = CastToModelRes(ModelRes::s_type->CreateAsset(nullptr));
    model->SetName(kBenchModel);
    ModelSource source;
    source.modelName = kBenchModel;
    source.skinned = true;
    source.pivots.Resize(kBenchBones + 1);
    source.pivots[0].name = "root";
    source.pivots[0].id = 1;
    for (int b = 0; b < kBenchBones; ++b) {
      ModelSourcePivot& pivot = source.pivots[b + 1];
      pivot.name = ("BenchBone" + std::to_string(b)).c_str();
      // Ids are one above the pivot's index, so a parent id of b + 1 names the pivot just before.
      // Bone 0 has id 2 under the root's 1; bone 59 has id 61 under 60.
      pivot.id = b + 2;
      pivot.parentId = b + 1;
      pivot.position = Vector4(0.5f, 0, 0, 0);
    }
    ModelSourceMesh mesh;
    mesh.materialName = "skin";
    mesh.geometry = MakeCharacterBenchMesh();
    mesh.textureNames.PushBack(Str(kBenchTexture));
    source.pivots[0].meshes.PushBack(mesh);
    const bool written = model->LoadFromSource(source) && AssetManager::GetInstance()->WriteDerived(model, PLATFORM_PC);
    DeleteEntity(model);
    Asset* loaded = written ? AssetManager::GetInstance()->LoadSingleAsset(ModelRes::s_type, kBenchModel, true) : nullptr;
    if (loaded && !loaded->IsStreamDataLoaded()) AssetManager::GetInstance()->LoadStreamDataNow(loaded, false);
    return loaded != nullptr;
  }

  Node* root = nullptr;
  std::vector<Character*> characters;
  std::vector<Matrix44> matrices;
  std::vector<Vector> positions;
  std::vector<std::pair<int, int>> bones;
  std::vector<Vector> out;
  // Raised before each use, so the first timed frame is number 2 and later runs of the benchmark
  // go on counting.
  int32_t frame = 1;
};

// Built by whichever benchmark asks first, outside its timed loop, and held by pointer so that no
// destructor runs at exit.
CharacterBenchWorld& World() {
  static CharacterBenchWorld* world = new CharacterBenchWorld();
  return *world;
}

void BM_CharacterUpdateAndSkinning(benchmark::State& state) {
  CharacterBenchWorld& world = World();
  // The count is tested first, so that characters[0] is read only when it exists.
  if (static_cast<int>(world.characters.size()) != kBenchCharacters ||
      !world.characters[0]->GetRenderInstances() || world.characters[0]->GetHardwareSkinning()) {
    state.SkipWithError("the characters have no software-skinned instances");
    return;
  }
  for (auto _ : state) {
    // Each iteration gets a frame number not used before and so counts as a frame of its own.
    SetGameFrameCounter(++world.frame);
    for (Character* character : world.characters) character->UpdateAnimation();
    Character::SkinAllCharacters();
    Character::UpdateAllCharacterBounds();
  }
  // 250,000 vertices an iteration. The product starts from the 64-bit iteration count, so it does
  // not overflow an int on long runs.
  state.SetItemsProcessed(state.iterations() * kBenchCharacters * kBenchVertices);
}

// Goes through the vertices 50 times with the first character's matrices, writing over the same
// output each time; the amount of arithmetic matches the characters', not their separate memory.
void BM_PlainCharacterSkinningLoop(benchmark::State& state) {
  CharacterBenchWorld& world = World();
  const Vector normal(0, 0, 1);
  for (auto _ : state) {
    for (int c = 0; c < kBenchCharacters; ++c)
      for (int v = 0; v < kBenchVertices; ++v) {
        const Matrix44& a = world.matrices[world.bones[v].first];
        const Matrix44& b = world.matrices[world.bones[v].second];
        const Vector pa = a.TransformPoint(world.positions[v]), pb = b.TransformPoint(world.positions[v]);
        const Vector na = a.TransformDirection(normal), nb = b.TransformDirection(normal);
        // The weights are those set in the mesh and add up to 1: x values of 10 and 14 blend to
        // 11. The normal is blended the same way, without being brought back to unit length.
        world.out[2 * v] = Vector(0.75f * pa.x + 0.25f * pb.x, 0.75f * pa.y + 0.25f * pb.y, 0.75f * pa.z + 0.25f * pb.z);
        world.out[2 * v + 1] = Vector(0.75f * na.x + 0.25f * nb.x, 0.75f * na.y + 0.25f * nb.y, 0.75f * na.z + 0.25f * nb.z);
      }
    benchmark::DoNotOptimize(world.out.data());
  }
  state.SetItemsProcessed(state.iterations() * kBenchCharacters * kBenchVertices);
}

}  // namespace

// Wall time is needed because the skinning jobs run on worker threads, whose work the calling
// thread's processor time would leave out.
BENCHMARK(BM_CharacterUpdateAndSkinning)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PlainCharacterSkinningLoop)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The names are plain strings, so renaming a benchmark function means changing them here as well.
BENCH_RATIO_MAIN({"BM_CharacterUpdateAndSkinning", "BM_PlainCharacterSkinningLoop"})
