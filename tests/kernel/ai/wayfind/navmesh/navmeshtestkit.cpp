/*
 * Sets up the world in which the mesh tests run and takes it down again. The wrapper's shared
 * state and the intersection estimate are reset on both sides of a test, so nothing leaks into the
 * next one. A hook in the parameter block tracks the largest memory request.
 */
#include "tests/kernel/ai/wayfind/navmesh/navmeshtestkit.h"

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/navmesh/meshgeometry.h"
#include "kernel/ai/wayfind/navmesh/multimeshes.h"

namespace {

uint32_t g_navMeshLargestRequest = 0;

// Keeps the maximum, not the sum, so a test can check that a bad size in a file never led to a
// huge request.
void RecordNavMeshRequest(void*, uint32_t size, Nav::CBaseAllocator*) {
  if (size > g_navMeshLargestRequest) g_navMeshLargestRequest = size;
}

}  // namespace

void NavMeshTest::SetUp() {
  // Cleared before the world is made, so the world's own requests count too.
  g_navMeshLargestRequest = 0;
  Nav::CMultipleMeshesWrapper::ResetSharedState();
  Nav::SetMeshIntersectEstimate(0.0f);
  WayfindWorldTest::SetUp();
  MakeMeshWorld();
}

void NavMeshTest::TearDown() {
  Nav::CMultipleMeshesWrapper::ResetSharedState();
  Nav::SetMeshIntersectEstimate(0.0f);
  WayfindWorldTest::TearDown();
}

void NavMeshTest::ChangeBlock(Wayfind::CParamBlock& block) {
  WayfindWorldTest::ChangeBlock(block);
  block.allocationNotify = RecordNavMeshRequest;
}

void NavMeshTest::MakeMeshWorld(const std::string& children) {
  // SetUp has already made a world; a test that wants other children replaces it here.
  if (m_world) Wayfind::DestroyWorld(m_world);
  m_world = MakeWorld(WorldXml(children, "10", "16", "0.5"));
  ASSERT_NE(nullptr, m_world);
  Wayfind::SetCurrentWorld(m_world);
}

bool NavMeshTest::ReadMesh(Nav::CAiMesh& mesh, const std::string& bytes) {
  PutFile("mesh.bin", bytes);
  Nav::CData node;
  node.SetKey("RawData");
  node.SetValue("mesh.bin");
  return mesh.ReadFromData(&node);
}

uint32_t NavMeshTest::LargestRequest() { return g_navMeshLargestRequest; }
