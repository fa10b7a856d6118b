// The AI middleware's obstacles layer, driven by the input: its keys come
// from the first bytes (sizes that would break the table must be refused),
// then outlines are added, changed and removed through the test obstacles
// accessor and grid meshes (written by the mesh writer) are added and
// removed, each step followed by the layer's update. After every update
// the free runs and mesh ranges tile the table in order, every range holds
// its own mesh's entries sorted by local map, the obstacles' pairs name
// exactly the entries, and with room for every projection the table equals
// the projections made from scratch; queries end; every block goes back to
// the host.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/fuzz/aimeshfuzz.h"
#include "tests/support/testobstaclesaccessor.h"

namespace {

const int kObstacleFuzzMeshes = 3;
// Every local map of every mesh (3 x 3 cells, one local map each).
const uint32_t kObstacleFuzzPairs = 9 * kObstacleFuzzMeshes;

struct ObstacleFuzzMesh {
  std::string image;
  Nav::CAiMesh* mesh = nullptr;
};

// Built once and kept for the whole run (never destroyed, so still
// reachable at exit).
ObstacleFuzzMesh* ObstacleFuzzMeshes() {
  static ObstacleFuzzMesh* meshes = new ObstacleFuzzMesh[kObstacleFuzzMeshes];
  return meshes;
}

// Reads the input a byte at a time; 0 past its end.
struct ObstacleFuzzBytes {
  const uint8_t* data;
  size_t size;
  size_t at;
  uint8_t Next() { return at < size ? data[at++] : 0; }
  bool Done() const { return at >= size; }
};

std::vector<Nav::CVector> ObstacleFuzzOutline(ObstacleFuzzBytes& in) {
  const float x0 = in.Next() % 40 - 4.0f, z0 = in.Next() % 40 - 4.0f;
  const float w = in.Next() % 20 + 0.5f, h = in.Next() % 20 + 0.5f;
  std::vector<Nav::CVector> points = {{x0, 0, z0}, {x0 + w, 0, z0}, {x0 + w, 0, z0 + h}, {x0, 0, z0 + h}, {x0, 0, z0}};
  const uint8_t shape = in.Next();
  if (shape % 4 != 0) points.resize(shape % 4);
  return points;
}

std::string WriteObstacleFuzzInput(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

void WriteObstacleFuzzSeeds(const std::string& folder) {
  // Roomy keys, three meshes, outlines added, changed, removed, queried.
  const std::vector<uint8_t> roomy = {0x13, 3, 6, 0, 0, 3, 0, 0, 0, 0, 0, 3, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0,
                                      0, 0, 8, 8, 10, 10, 0, 0, 2, 20, 15, 15, 0, 1, 0, 3, 3, 4, 4, 2,
                                      6, 0, 5, 5, 9, 9, 1, 0, 1, 0, 0, 0, 4, 1, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0};
  // A small table under a small budget.
  const std::vector<uint8_t> tight = {0x0F, 2, 5, 9, 1, 3, 0, 0, 0, 0, 0, 3, 2, 0, 0, 0, 0, 0, 1, 1, 18, 18, 0,
                                      0, 0, 12, 3, 15, 15, 2, 1, 0, 4, 4, 4, 4, 5, 0, 0, 0, 0, 0, 6, 0, 8, 8, 12, 12};
  // Refused sizes.
  const std::vector<uint8_t> refused = {0x04, 2, 0, 0, 0};
  const std::vector<uint8_t> negative = {0x01, 0xFF, 0, 0, 0};
  FuzzWriteSeed(folder, "roomy.bin", WriteObstacleFuzzInput(roomy));
  FuzzWriteSeed(folder, "tight.bin", WriteObstacleFuzzInput(tight));
  FuzzWriteSeed(folder, "refused.bin", WriteObstacleFuzzInput(refused));
  FuzzWriteSeed(folder, "negative.bin", WriteObstacleFuzzInput(negative));
}

// The layer's node from the first five bytes; roomy when the table can
// hold every projection the model makes.
Nav::CData* ObstacleFuzzKeys(ObstacleFuzzBytes& in, bool* roomy, bool* mustRefuse) {
  const uint8_t flags = in.Next();
  const int32_t meshCount = static_cast<int8_t>(in.Next());
  const int32_t obstacles = static_cast<int8_t>(in.Next()) % 12;
  const int32_t projections = static_cast<int8_t>(in.Next());
  const int32_t perFrame = in.Next() % 64;
  *roomy = (flags & 0x10) && (flags & 2) && obstacles > 0;
  *mustRefuse = false;
  Nav::CData* node = new Nav::CData();
  node->SetKey("Layer");
  node->SetName("obstacles");
  AiMeshFuzzChild(node, "Class", "CObstaclesLayer");
  if (flags & 1) {
    AiMeshFuzzChild(node, "MaxMeshCount", std::to_string(meshCount).c_str());
    *mustRefuse |= meshCount < 0;
  }
  if (flags & 2) {
    AiMeshFuzzChild(node, "MaxObstacles", std::to_string(obstacles).c_str());
    *mustRefuse |= obstacles < 0;
  }
  if (*roomy) {
    AiMeshFuzzChild(node, "MaxProjections",
                    std::to_string(obstacles * static_cast<int32_t>(kObstacleFuzzPairs) + 5).c_str());
  } else if (flags & 4) {
    AiMeshFuzzChild(node, "MaxProjections", std::to_string(projections).c_str());
    *mustRefuse |= projections < 1;
  }
  if ((flags & 8) && !*roomy) AiMeshFuzzChild(node, "MaxProjectionsPerFrame", std::to_string(perFrame).c_str());
  Nav::CData* accessor = AiMeshFuzzChild(node, "ObstaclesAccessor", nullptr);
  AiMeshFuzzChild(accessor, "Class", "CTestObstaclesAccessor");
  return node;
}

void RunObstacleFuzzQueries(Nav::CObstaclesLayer& layer, ObstacleFuzzBytes& in) {
  Nav::CAiMesh* mesh = ObstacleFuzzMeshes()[in.Next() % kObstacleFuzzMeshes].mesh;
  Nav::CAiMesh::CLocalMap* map = mesh->GetCellLocalMap(in.Next() % 3, in.Next() % 3, 0);
  const Nav::CVector a(in.Next() % 40 - 4.0f, 0, in.Next() % 40 - 4.0f);
  const Nav::CVector b(a.x + (in.Next() % 16) - 8.0f, 0, a.z + 3);
  const float radius = (in.Next() % 8) * 0.25f;
  const bool allowed = layer.AllowSegment(mesh, map, a, b, radius);
  Nav::CVector out;
  const bool clear = layer.ClampSegment(mesh, map, a, b, radius, out);
  layer.AcceptLocalMap(mesh, map, a);
  if (!layer.FindMeshRecord(mesh)) FUZZ_CHECK(allowed && clear && out.x == b.x && out.z == b.z);
}

void RunObstacleFuzzSteps(Nav::CObstaclesLayer& layer, ObstacleFuzzBytes& in, bool roomy) {
  TestObstaclesAccessor* accessor = static_cast<TestObstaclesAccessor*>(*layer.GetObstaclesAccessors()->Begin());
  for (int step = 0; step < 200 && !in.Done(); ++step) {
    const uint8_t op = in.Next() % 7;
    std::list<TestObstaclesAccessor::Outline>& outlines = accessor->GetOutlines();
    auto pick = [&]() {
      auto it = outlines.begin();
      std::advance(it, in.Next() % outlines.size());
      return &*it;
    };
    if (op == 0) {
      accessor->Add(ObstacleFuzzOutline(in), roomy ? kObstacleFuzzPairs : in.Next() % 6);
    } else if (op == 1 && !outlines.empty()) {
      TestObstaclesAccessor::Outline* outline = pick();
      accessor->Change(outline, ObstacleFuzzOutline(in));
    } else if (op == 2 && !outlines.empty()) {
      accessor->Remove(pick());
    } else if (op == 3) {
      layer.AddMesh(ObstacleFuzzMeshes()[in.Next() % kObstacleFuzzMeshes].mesh);
    } else if (op == 4) {
      layer.RemoveMesh(ObstacleFuzzMeshes()[in.Next() % kObstacleFuzzMeshes].mesh);
    } else if (op == 6) {
      RunObstacleFuzzQueries(layer, in);
    }
    layer.Update();
    std::multiset<ObstacleProjection> table;
    const std::string fault = ObstaclesLayerTableFault(layer, &table);
    if (!fault.empty()) FuzzFail(__FILE__, __LINE__, fault.c_str());
    if (roomy) FUZZ_CHECK(ObstaclesLayerModel(layer, *accessor, kObstacleFuzzPairs) == table);
  }
}

}  // namespace

// VELMAR_FUZZ_WRITE_SEEDS=<folder> makes the program write its seeds there
// and exit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartAiMeshFuzzKernel();
  RegisterTestObstaclesAccessor();
  for (int i = 0; i < kObstacleFuzzMeshes; ++i) {
    ObstacleFuzzMesh& held = ObstacleFuzzMeshes()[i];
    held.image = AiMeshImage(GridTestMesh(i + 1, 3, 3, 3.0f * i));
    held.mesh = new Nav::CAiMesh();
    if (!held.mesh->LoadInPlace(held.image.data(), static_cast<uint32_t>(held.image.size())))
      FuzzFail(__FILE__, __LINE__, "the grid mesh did not load");
  }
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    WriteObstacleFuzzSeeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  const int64_t before = g_aiFuzzLiveBlocks;
  {
    ObstacleFuzzBytes in = {data, size, 0};
    bool roomy = false, mustRefuse = false;
    std::unique_ptr<Nav::CData> node(ObstacleFuzzKeys(in, &roomy, &mustRefuse));
    std::unique_ptr<Nav::CObstaclesLayer> layer(new Nav::CObstaclesLayer("obstacles"));
    const bool made = layer->Init(node.get());
    if (mustRefuse) FUZZ_CHECK(!made);
    if (made) {
      FUZZ_CHECK(layer->GetMaxProjections() >= 1);
      RunObstacleFuzzSteps(*layer, in, roomy);
    }
  }
  FUZZ_CHECK(g_aiFuzzLiveBlocks == before);
  return 0;
}
