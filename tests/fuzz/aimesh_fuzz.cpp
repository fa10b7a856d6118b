// The AI middleware's navigation mesh stream reader ("Wayfind Mesh",
// versions 1 to 5): no block it asks for is larger than a small multiple of
// the stream (every count is held to the bytes left); a stream is refused
// (the mesh left empty) or accepted;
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
  // Grids of many rows: without a cell (read, no table), and with cells
  // the stream does not hold (refused before any table).
  const uint32_t grids[][2] = {{720896, 0}, {0, 720896}, {720896, 1}, {4096, 4096}};
  for (const auto& grid : grids) {
    AiMeshFixture rows;
    rows.countX = grid[0];
    rows.countZ = grid[1];
    WriteAiMeshSeed(folder + "/grid" + std::to_string(grid[0]) + "x" + std::to_string(grid[1]) + ".bin",
                    AiMeshStream(rows, 5));
  }
}

// Tables, local maps, points: a block a stream of size bytes makes the
// reader ask for is never more than a few times its size.
const uint32_t kLargestBlockPerStreamByte = 8;
const uint32_t kLargestBlockAnyway = 4096;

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
    g_aiFuzzLargestRequest = 0;
    const bool read = ReadAiMeshFuzzStream(mesh, data, size);
    FUZZ_CHECK(g_aiFuzzLargestRequest <= kLargestBlockAnyway + kLargestBlockPerStreamByte * size);
    if (!read) {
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
