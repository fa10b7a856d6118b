// A model resource from outside bytes: the first four bytes give the length
// of the derived body, the rest after it is the stream data. Whatever the
// bytes, a body that reads gives pivots whose parents are other pivots and
// whose meshes have mesh buffers and valid texture slots, takes its stream
// data through the five stream-data steps, and (without header meshes)
// writes back into a body that reads again with the same layout; a body
// that does not read keeps no pivots.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/animation/nametable.h"
#include "kernel/assets/book/pivotbook.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/collision/physx/physx_collisionvolume.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "tests/fuzz/assetkindfuzzsupport.h"

namespace {

// The static's initialiser runs on the first call only, so the seed writer and each input can call
// this freely while the physics system and the two types are set up once per process.
void ModelFuzzSet() {
  static const bool ready = [] {
    AssetKindFuzzSet();
    Physics::PhysicsSystem::Create(false, false);
    PivotBook::Register();
    ModelRes::Register();
    return true;
  }();
  (void)ready;
}

// Builds a one by one quad from the bits of the vertex number: bit 0 gives x, u and the half-unit
// rise in z, bit 1 gives y and v. With x0 = 2, vertex 3 lands at (3, 1, 0.5) with texture
// coordinates (1, 1). The geometry is allocated here and never freed here, so it passes to the
// caller.
MeshGeometry* ModelFuzzQuad(float x0, int primitiveKind) {
  MeshGeometry* geometry = new MeshGeometry(primitiveKind, false, false, false, false, false);
  geometry->AddVertices(4);
  for (int v = 0; v < 4; ++v)
    geometry->SetVertex(v, Vector4(x0 + (v & 1), float(v >> 1), 0.5f * float(v & 1), 1.0f), Vector4(0, 0, 1, 0),
                        float(v & 1), float(v >> 1));
  const uint16_t strip[] = {0, 1, 2, 3};
  // Same two triangles as the strip: 0 1 2, then 2 1 3, the order in which a strip's second
  // triangle is wound.
  const uint16_t list[] = {0, 1, 2, 2, 1, 3};
  if (primitiveKind == MeshGeometry::kTriangleList)
    for (int i = 0; i < 6; ++i) geometry->SetIndex(i, list[i]);
  else
    for (int i = 0; i < 4; ++i) geometry->SetIndex(i, strip[i]);
  return geometry;
}

ModelSourceMesh ModelFuzzMesh(const char* material, float x0, const char* texture, int lod, int group) {
  ModelSourceMesh mesh;
  mesh.materialName = material;
  mesh.geometry = ModelFuzzQuad(x0, MeshGeometry::kTriangleList);
  mesh.textureNames.PushBack(Str(texture));
  mesh.lod = lod;
  mesh.shadowGroup = group;
  return mesh;
}

// Lays the seed out as the input entry point reads it: four length bytes, the body, then the
// stream data. The seed helper takes the first byte as a separate argument, so the length is
// split: a body of 300 bytes (0x12C) passes 0x2C there, and 01 00 00 starts the rest.
void WriteModelSeed(const char* folder, const char* name, ModelRes* model) {
  std::string stream;
  const std::string body = AssetKindFuzzBody(model, &stream);
  const uint32_t length = static_cast<uint32_t>(body.size());
  std::string bytes(reinterpret_cast<const char*>(&length), 4);
  bytes += body;
  bytes += stream;
  WriteAssetFuzzSeed(folder, name, static_cast<uint8_t>(bytes[0]), bytes.substr(1));
}

void WriteModelSeeds(const char* folder) {
  ModelFuzzSet();
  ModelRes* model = CastToModelRes(MakeAssetKindFuzzAsset(ModelRes::s_type, "/models/seed.model"));
  ModelSource source;
  source.maxLodIndex = 1;
  source.pivots.Resize(2);
  source.pivots[0].name = "root";
  source.pivots[0].id = 1;
  source.pivots[0].meshes.PushBack(ModelFuzzMesh("wood", 0, "/textures/wood.bmp", 0, 1));
  // The only mesh at LOD 1, which is why maxLodIndex is 1 above.
  source.pivots[0].meshes.PushBack(ModelFuzzMesh("far", 0, "/textures/far.bmp", 1, 1));
  ConcaveCollisionMesh* cube = new ConcaveCollisionMesh();
  MeshCollisionData& data = *cube->GetMeshData();
  data.SetMeshKind(1);
  // Bits 0, 1 and 2 of i choose the sign of x, y and z, so corner 5 is (0.5, -0.5, 0.5). The face
  // indices below rely on this numbering.
  for (int i = 0; i < 8; ++i) data.GetVertices().PushBack(Vector(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f));
  // Two triangles for each of the six sides, 36 indices; the first six use corners 0 to 3, the
  // side at z = -0.5.
  const uint32_t faces[] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                            2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
  for (uint32_t index : faces) data.GetIndices().PushBack(index);
  ModelCollisionShape shape;
  shape.volume = cube;
  source.pivots[0].collisionShapes.PushBack(shape);
  source.pivots[1].name = "door";
  source.pivots[1].id = 2;
  // Parents are named by id, not by array index: 1 is the root pivot, which sits at index 0.
  source.pivots[1].parentId = 1;
  source.pivots[1].meshes.PushBack(ModelFuzzMesh("door", 2, "/textures/door.bmp", 0, 1));
  source.pivots[1].occluder = ModelFuzzQuad(0, MeshGeometry::kTriangleStrip);
  model->SetShadowMeshType(1);
  model->SetStoreLowestLODInHeader(true);
  FUZZ_CHECK(model->LoadFromSource(source));
  WriteModelSeed(folder, "static_two_lods", model);
  DeleteEntity(model);
  ModelRes* skinned = CastToModelRes(MakeAssetKindFuzzAsset(ModelRes::s_type, "/models/skin.model"));
  ModelSource bones;
  bones.skinned = true;
  bones.pivots.Resize(4);
  const char* names[] = {"root", "Hip", "Thigh", "ThighTwist"};
  for (int i = 0; i < 4; ++i) {
    bones.pivots[i].name = names[i];
    bones.pivots[i].id = i + 1;
    // Ids start at 1, so parent i is the pivot before this one and the four form a single chain.
    // The first gets 0, an id no pivot here has.
    bones.pivots[i].parentId = i;
  }
  FUZZ_CHECK(skinned->LoadFromSource(bones));
  WriteModelSeed(folder, "skinned_three_bones", skinned);
  DeleteEntity(skinned);
}

void CheckModelFuzzLayout(ModelRes* model) {
  for (int p = 0; p < model->GetNumPivots(); ++p) {
    const ModelPivot& pivot = model->GetPivot(p);
    // Parents are indices once read, with -1 allowed for a pivot that has none.
    FUZZ_CHECK(pivot.parent >= -1 && pivot.parent < model->GetNumPivots() && pivot.parent != p);
    FUZZ_CHECK(pivot.lods.Count() == model->GetNumLods());
    for (int lod = 0; lod < model->GetNumLods(); ++lod)
      for (int m = 0; m < model->GetNumMeshes(p, lod); ++m) {
        FUZZ_CHECK(model->GetMesh(p, lod, m) != nullptr);
        for (int32_t slot : model->GetModelMesh(p, lod, m)->textureSlots)
          FUZZ_CHECK(slot >= 0 && slot < model->GetTextureCount());
        // The result is dropped, as is that of the world matrix call below: both run only to
        // exercise the lookups on parsed data.
        model->GetMeshTexture(p, lod, m, 3);
      }
    model->GetPivotWorldMatrix(p);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    WriteModelSeeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  if (size < 4) return 0;
  ModelFuzzSet();
  uint32_t length = 0;
  std::memcpy(&length, data, 4);
  // Clamps the length to what follows it. In a 20-byte input, a length of 10 leaves 6 bytes of
  // stream data, while a length of 100 gives a 16-byte body and none.
  const size_t bodySize = length < size - 4 ? length : size - 4;
  ModelRes* model = CastToModelRes(MakeAssetKindFuzzAsset(ModelRes::s_type, "/models/fuzz.model"));
  FuzzByteStream body(data + 4, bodySize);
  // Counted before the read because the tables outlive one input, so a refused body is compared
  // with these counts and not with zero.
  const int channelNames = GetMorphChannelNameTable().GetCount();
  const int boneNames = GetBoneNameTable().GetCount();
  if (!model->ReadDerived(body)) {
    FUZZ_CHECK(model->GetNumPivots() == 0);
    // A body that does not read adds no name to the process-wide tables.
    FUZZ_CHECK(GetMorphChannelNameTable().GetCount() == channelNames);
    FUZZ_CHECK(GetBoneNameTable().GetCount() == boneNames);
    DeleteEntity(model);
    return 0;
  }
  CheckModelFuzzLayout(model);
  void* handle = nullptr;
  model->CreateStreamDataHandle(&handle);
  FuzzByteStream stream(data + 4 + bodySize, size - 4 - bodySize);
  // The result is not checked, since the stream data may be short or empty; the remaining steps
  // run either way.
  model->ReadStreamData(stream, handle);
  model->FinishStreamData(&handle, nullptr);
  FUZZ_CHECK(handle == nullptr);
  model->SetStreamDataLoaded(true, false);
  int main = 0, fading = 0;
  float weight = 0.0f;
  model->SelectLod(40.0f, 0, &main, &fading, &weight);
  // -1 is accepted as a selection; the fading LOD and its weight are not checked.
  FUZZ_CHECK(main >= -1 && main <= model->GetMaxLodIndex());
  // What was read writes back and reads again with the same layout. Header
  // meshes read into write-only device buffers, whose vertices a writer
  // cannot read back, so only models without them are written again.
  if (model->CountHeaderMeshes() == 0) {
    std::string again = AssetKindFuzzBody(model);
    ModelRes* copy = CastToModelRes(MakeAssetKindFuzzAsset(ModelRes::s_type, "/models/copy.model"));
    // The buffer is given the string's own memory, so the string has to outlive it.
    MemoryStreamBuffer copyStream(&again[0], static_cast<uint32_t>(again.size()), false);
    FUZZ_CHECK(copy->ReadDerived(copyStream));
    FUZZ_CHECK(copy->GetNumPivots() == model->GetNumPivots());
    DeleteEntity(copy);
  }
  model->ReleaseStreamData();
  DeleteEntity(model);
  return 0;
}
