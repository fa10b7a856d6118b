// The AI middleware's navigation mesh stream reader ("Wayfind Mesh",
// versions 1 to 5): a stream is refused (the mesh left empty) or accepted;
// point and segment queries on an accepted mesh end and name only its own
// local maps; an accepted stream written again as version 5 reads back to
// the same mesh; the reader is closed on every path and every block goes
// back to the host.
#include <cstdlib>
#include <string>

#include "tests/fuzz/aimeshfuzz.h"

namespace {

void WriteAiMeshSeeds(const std::string& folder) {
  const AiMeshLinkRecord link = {2, 0, 0, 0, 1.0f, 0.0f, 0.0f};
  const AiMeshFixture meshes[] = {TwoCellTestMesh(1, 0.5f), TwoCellTestMesh(4, 0.25f, &link),
                                  SquareTestMesh(2, 20, &link)};
  int n = 0;
  for (const AiMeshFixture& mesh : meshes) {
    for (int version = 1; version <= 5; ++version) {
      const std::string bytes = AiMeshStream(mesh, version);
      WriteAiMeshSeed(folder + "/mesh" + std::to_string(n) + "-v" + std::to_string(version) + ".bin", bytes);
    }
    ++n;
  }
}

}  // namespace

// VELMAR_FUZZ_WRITE_SEEDS=<folder> makes the program write its seeds there
// and exit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartAiMeshFuzzKernel();
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    WriteAiMeshSeeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  const int64_t before = g_aiFuzzLiveBlocks;
  {
    Nav::CAiMesh mesh;
    if (!ReadAiMeshFuzzStream(mesh, data, size)) {
      FUZZ_CHECK(mesh.GetCellCountX() == Nav::CAiMesh::kNoGrid);
      FUZZ_CHECK(mesh.GetLocalMap(Nav::CVector(0, 0, 0), false, 0) == nullptr);
    } else {
      RunAiMeshFuzzQueries(mesh, data, size);
      const std::string again = AiMeshStream(AiMeshFuzzFixture(mesh), 5);
      Nav::CAiMesh copy;
      FUZZ_CHECK(ReadAiMeshFuzzStream(copy, again.data(), again.size()));
      FUZZ_CHECK(AiMeshStream(AiMeshFuzzFixture(copy), 5) == again);
    }
  }
  FUZZ_CHECK(g_aiMeshFuzzReader->opens == g_aiMeshFuzzReader->closes);
  FUZZ_CHECK(g_aiFuzzLiveBlocks == before);
  return 0;
}
