// The AI middleware's in-place navigation mesh loader ("Wayfind InPlace
// Mesh", version 2): an image is refused (the mesh left empty) or loaded
// where it lies; point and segment queries end and name only the mesh's
// own local maps; the image bytes are never written, by the load, the
// queries or Clear; every block goes back to the host.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fuzz/aimeshfuzz.h"

namespace {

void WriteAiMeshImageSeeds(const std::string& folder) {
  const AiMeshLinkRecord link = {2, 0, 0, 0, 1.0f, 0.0f, 0.0f};
  const AiMeshFixture meshes[] = {TwoCellTestMesh(1, 0.5f), TwoCellTestMesh(4, 0.25f, &link),
                                  SquareTestMesh(2, 20, &link)};
  int n = 0;
  for (const AiMeshFixture& mesh : meshes)
    WriteAiMeshSeed(folder + "/image" + std::to_string(n++) + ".bin", AiMeshImage(mesh));
}

}  // namespace

// VELMAR_FUZZ_WRITE_SEEDS=<folder> makes the program write its seeds there
// and exit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartAiMeshFuzzKernel();
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    WriteAiMeshImageSeeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  if (size > 0xFFFFFFFFu) return 0;
  const int64_t before = g_aiFuzzLiveBlocks;
  // The image lies word-aligned, as the mesh's owner keeps it.
  std::vector<uint32_t> image((size + 3) / 4 + 1, 0);
  if (size) std::memcpy(image.data(), data, size);
  const std::vector<uint32_t> original = image;
  {
    Nav::CAiMesh mesh;
    if (!mesh.LoadInPlace(image.data(), static_cast<uint32_t>(size))) {
      FUZZ_CHECK(mesh.GetCellCountX() == Nav::CAiMesh::kNoGrid);
    } else {
      FUZZ_CHECK(mesh.IsInPlace());
      AiMeshFuzzFixture(mesh);
      RunAiMeshFuzzQueries(mesh, data, size);
    }
    mesh.Clear();
  }
  FUZZ_CHECK(image == original);
  FUZZ_CHECK(g_aiFuzzLiveBlocks == before);
  return 0;
}
