#pragma once
// A world (OneMeter 0.5) for the navigation mesh tests, meshes read from
// the writers' bytes through its XML data reader, and a layer and a status
// inspector that record what the queries ask them.
#include <string>
#include <vector>

#include "kernel/ai/wayfind/navmesh/aimesh.h"
#include "kernel/ai/wayfind/navmesh/aimeshlayer.h"
#include "tests/kernel/ai/wayfind/worldtestkit.h"
#include "tests/support/aimeshwriter.h"

class RecordingMeshLayer : public Nav::CAiMeshLayer {
public:
  RecordingMeshLayer() : Nav::CAiMeshLayer("recording") {}
  const Nav::CAiMeshLayerClass* GetClass() const override { return nullptr; }
  bool AllowSegment(Nav::CAiMesh*, Nav::CAiMesh::CLocalMap*, const Nav::CVector&, const Nav::CVector&,
                    float) override {
    ++allowCalls;
    return !blockSegments;
  }
  bool ClampSegment(Nav::CAiMesh*, Nav::CAiMesh::CLocalMap*, const Nav::CVector& a, const Nav::CVector&, float,
                    Nav::CVector& out) override {
    ++clampCalls;
    if (!clampSegments) return true;
    out = Nav::CVector(a.x + clampOffset.x, a.y + clampOffset.y, a.z + clampOffset.z);
    return false;
  }
  bool ClampTraceTarget(const Nav::CVector&, const Nav::CVector&, float, Nav::CVector& out) override {
    ++traceCalls;
    if (!shortenTraces) return true;
    out = traceTarget;
    return false;
  }
  bool AcceptLocalMap(Nav::CAiMesh*, Nav::CAiMesh::CLocalMap* map, const Nav::CVector&) override {
    ++acceptCalls;
    return map != refused;
  }

  bool blockSegments = false;
  bool clampSegments = false;
  Nav::CVector clampOffset;
  bool shortenTraces = false;
  Nav::CVector traceTarget;
  Nav::CAiMesh::CLocalMap* refused = nullptr;
  int allowCalls = 0, clampCalls = 0, traceCalls = 0, acceptCalls = 0;
};

class RecordingStatusInspector : public Nav::CAiMeshStatusInspector {
public:
  bool IsMeshPresent(int32_t meshId) override {
    asked.push_back(meshId);
    return present;
  }
  bool present = false;
  std::vector<int32_t> asked;
};

class NavMeshTest : public WayfindWorldTest {
protected:
  void SetUp() override;
  void TearDown() override;
  void ChangeBlock(Wayfind::CParamBlock& block) override;

  // The world; xml holds its extra children (a TimeMgt node).
  void MakeMeshWorld(const std::string& children = "");
  // The bytes as a file, read into the mesh through the world's reader.
  bool ReadMesh(Nav::CAiMesh& mesh, const std::string& bytes);

  // The largest block the middleware asked for since SetUp.
  static uint32_t LargestRequest();

  Nav::CWorld* m_world = nullptr;
};
