// A detail-mesh template's derived body and stream data from outside
// bytes: the body's length in the first four bytes, the body, then the
// stream data. What reads writes back into bytes that read again into the
// same lists, vertices and indices; every mesh's index ranges lie inside
// the index buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/assets/model/modelres.h"
#include "kernel/assets/terrain/detailmeshasset/detailmeshasset.h"
#include "kernel/assets/terrain/grassasset/grassasset.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "tests/fuzz/assetkindfuzzsupport.h"

namespace {

// Without the model kind a header's model name loads nothing: the inputs
// exercise the template's own reading, not model loading.
void DetailFuzzSet() {
  AssetKindFuzzSet();
  DetailMeshAsset::Register();
}

DetailMeshAsset* MakeDetailFuzzAsset(const char* path) {
  return CastToDetailMeshAsset(MakeAssetKindFuzzAsset(DetailMeshAsset::s_type, path));
}

std::string DetailDerivedBytes(DetailMeshAsset* detail, std::string* streamData = nullptr) {
  std::string stream;
  const std::string body = AssetKindFuzzBody(detail, &stream);
  const uint32_t length = static_cast<uint32_t>(body.size());
  if (streamData) *streamData = stream;
  return std::string(reinterpret_cast<const char*>(&length), 4) + body + stream;
}

bool ReadDetailDerived(DetailMeshAsset* detail, const uint8_t* data, size_t size) {
  if (size < 4) return false;
  uint32_t length = 0;
  std::memcpy(&length, data, 4);
  const size_t bodySize = length < size - 4 ? length : size - 4;
  FuzzByteStream body(data + 4, bodySize);
  if (!detail->ReadDerived(body)) return false;
  void* handle = nullptr;
  detail->CreateStreamDataHandle(&handle);
  FuzzByteStream stream(data + 4 + bodySize, size - 4 - bodySize);
  detail->ReadStreamData(stream, handle);
  detail->FinishStreamData(&handle, nullptr);
  FUZZ_CHECK(handle == nullptr);
  return true;
}

// What a reader of the template may draw from.
std::string DetailContents(DetailMeshAsset* detail) {
  std::string out;
  for (int k = 0; k < detail->GetMeshCount(); ++k) {
    const int32_t values[3] = {detail->GetFirstIndex(k), detail->GetSecondIndex(k), detail->GetTriangleCount(k)};
    FUZZ_CHECK(values[0] + int64_t(values[2]) * 3 <= detail->GetIndexBuffer()->GetIndexCount());
    FUZZ_CHECK(values[1] + int64_t(values[2]) * 3 <= detail->GetIndexBuffer()->GetIndexCount());
    out.append(reinterpret_cast<const char*>(values), sizeof(values));
  }
  return out;
}

// Three single-mesh pivots: a triangle, a quad and a fan of three.
ModelRes* MakeSeedModel() {
  ModelRes* model = CastToModelRes(MakeAssetKindFuzzAsset(ModelRes::s_type, "/models/seedstones.model"));
  ModelSource source;
  source.modelName = "/models/seedstones.model";
  source.pivots.Resize(3);
  for (int p = 0; p < 3; ++p) {
    source.pivots[p].name = p == 0 ? "a" : (p == 1 ? "b" : "c");
    source.pivots[p].id = p + 1;
    source.pivots[p].parentId = p == 0 ? -1 : 1;
    MeshGeometry* geometry = new MeshGeometry(MeshGeometry::kTriangleList, false, false, false, false, false);
    const int triangles = p + 1;
    geometry->AddVertices(triangles + 2);
    for (int v = 0; v < triangles + 2; ++v)
      geometry->SetVertex(v, Vector4(0.2f * v - 0.3f, 0.1f * p, 0.15f * v, 1.0f), Vector4(0, 1, 0, 0), 0.1f * v, 0.5f);
    for (int t = 0; t < triangles; ++t)
      for (int k = 0; k < 3; ++k) geometry->SetIndex(3 * t + k, static_cast<uint16_t>(k == 0 ? 0 : t + k));
    ModelSourceMesh mesh;
    mesh.materialName = "stone";
    mesh.geometry = geometry;
    source.pivots[p].meshes.PushBack(mesh);
  }
  FUZZ_CHECK(model->LoadFromSource(source));
  model->SetLoadedFrom(1, 0);
  model->SetStreamDataLoaded(true, false);
  return model;
}

void WriteDetailSeeds(const char* folder) {
  DetailFuzzSet();
  ModelRes::Register();
  MakeSeedModel();
  DetailMeshAsset* detail = MakeDetailFuzzAsset("/detail/seed.detailmesh");
  detail->SetModel("/models/seedstones.model");
  detail->ConvertDetailMeshes();
  FUZZ_CHECK(detail->GetMeshCount() == 3);
  WriteAssetFuzzSeed(folder, "derived_three", 0, DetailDerivedBytes(detail));
  DetailMeshAsset* empty = MakeDetailFuzzAsset("/detail/empty.detailmesh");
  WriteAssetFuzzSeed(folder, "derived_empty", 0, DetailDerivedBytes(empty));
  DeleteEntity(empty);
  // The model goes with the template's reference, its last.
  DeleteEntity(detail);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    WriteDetailSeeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  if (size < 1) return 0;
  DetailFuzzSet();
  DetailMeshAsset* detail = MakeDetailFuzzAsset("/detail/fuzz.detailmesh");
  DetailMeshAsset* copy = MakeDetailFuzzAsset("/detail/copy.detailmesh");
  if (ReadDetailDerived(detail, data + 1, size - 1)) {
    const std::string contents = DetailContents(detail);
    std::string firstStream, secondStream;
    const std::string first = DetailDerivedBytes(detail, &firstStream);
    FUZZ_CHECK(ReadDetailDerived(copy, reinterpret_cast<const uint8_t*>(first.data()), first.size()));
    FUZZ_CHECK(DetailContents(copy) == contents);
    // The header records carry each entity's session id: the stream data
    // (lists, vertices, indices) must match.
    DetailDerivedBytes(copy, &secondStream);
    FUZZ_CHECK(secondStream == firstStream);
    detail->ReleaseStreamData();
    FUZZ_CHECK(detail->GetMeshCount() == 0);
  }
  DeleteEntity(copy);
  DeleteEntity(detail);
  return 0;
}
