// A 32 x 32 cloth hung upright, pinned along its top edge, swinging down
// past a floor for 600 steps of 1/60 s: through our layer's cloth against
// the same soft body made and stepped in Bullet's soft-rigid world directly
// (the same links, bending links, masses, pins and settings).
#include <BulletSoftBody/btSoftBody.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <btBulletDynamicsCommon.h>

#include <vector>

#include "bench/ratio.h"
#include "bench/support/physicsbench.h"
#include "platform/physx/cloth.h"
#include "tests/support/physxclothgrid.h"
#include "tests/support/physxplainhost.h"

namespace {

// Both benchmarks pose the same grid, pin its first row and advance it 600 steps over a floor.
// Each iteration builds its world anew with the timer paused, so every run starts from the same
// hanging pose and only the stepping is measured. The height of the last vertex is summed into a
// checksum, which keeps the simulated result in use.
const int kClothSide = 32;
const float kClothSpacing = 0.05f;
const int kClothSteps = 600;
const float kClothStep = 1.0f / 60.0f;
const float kClothTop = 2.0f;

// Mesh (c, 0, r) hangs at (c, top, 0) - (0, r, -r / 2): upright, tilted so
// that it swings.
NxMat34 ClothBenchPose() {
  // Row 1 turns mesh z into downward y and row 2 adds half of it to z: mesh point (0.5, 0, 1)
  // lands at (0.5, 1, 0.5). This is no pure rotation; distances along mesh z grow by sqrt(1.25),
  // about 1.118.
  NxMat34 pose;
  pose.t = NxVec3(0, kClothTop, 0);
  pose.M.m[1][1] = 0.0f;
  pose.M.m[1][2] = -1.0f;
  pose.M.m[2][1] = 1.0f;
  pose.M.m[2][2] = 0.5f;
  return pose;
}

void LayerCloth(benchmark::State& state) {
  MallocAllocator allocator;
  SilentOutput output;
  float checksum = 0.0f;
  for (auto _ : state) {
    state.PauseTiming();
    NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, &allocator, &output);
    NxScene* scene = CreateLayerBenchScene(*sdk, kClothStep);
    AddLayerBenchFloor(scene);
    // The cloth is given this buffer's address, so the buffer has to live until the SDK is
    // released at the end of the iteration.
    std::vector<float> positions(kClothSide * kClothSide * 3);
    uint32_t written = 0;
    NxClothDesc desc;
    desc.clothMesh = MakeClothGridMesh(*sdk, kClothSide, kClothSpacing);
    desc.globalPose = ClothBenchPose();
    desc.flags = NX_CLF_GRAVITY | NX_CLF_BENDING | NX_CLF_DAMPING;
    desc.dampingCoefficient = 0.02f;
    desc.thickness = 0.04f;
    desc.meshData.verticesPosBegin = positions.data();
    // Three packed floats per vertex.
    desc.meshData.verticesPosByteStride = 12;
    desc.meshData.maxVertices = kClothSide * kClothSide;
    desc.meshData.numVerticesPtr = &written;
    NxCloth* cloth = scene->createCloth(desc);
    // Vertices 0 to 31 form the row with mesh z = 0, so each is pinned exactly where the pose puts
    // it.
    for (int c = 0; c < kClothSide; ++c) {
      cloth->attachVertexToGlobalPosition(static_cast<uint32_t>(c), NxVec3(c * kClothSpacing, kClothTop, 0));
    }
    state.ResumeTiming();
    for (int i = 0; i < kClothSteps; ++i) {
      scene->simulate(kClothStep);
      // The blocking fetch ends the step before its positions are read.
      scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
      // Float 1023 * 3 + 1 is the y of the last vertex, in the bottom corner.
      checksum += positions[(kClothSide * kClothSide - 1) * 3 + 1];
    }
    state.PauseTiming();
    NxReleasePhysicsSDK(sdk);
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(checksum);
}

void BulletCloth(benchmark::State& state) {
  float checksum = 0.0f;
  const ClothGrid grid = MakeClothGrid(kClothSide, kClothSpacing);
  const NxMat34 pose = ClothBenchPose();
  for (auto _ : state) {
    state.PauseTiming();
    // The world uses the four objects declared before it; destruction in reverse order takes the
    // world down first.
    btSoftBodyRigidBodyCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btSoftRigidDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0, -9.82f, 0));
    btSoftBodyWorldInfo& info = world.getWorldInfo();
    // Bullet's soft bodies take gravity from this info, not from the world's setGravity, so both
    // are set.
    info.m_gravity = btVector3(0, -9.82f, 0);
    info.m_sparsesdf.Initialize();
    btBoxShape floorShape(btVector3(100, 0.5f, 100));
    btRigidBody floor(btRigidBody::btRigidBodyConstructionInfo(0.0f, nullptr, &floorShape));
    // The box is 0.5 high on each side of its centre, so its top lies at y = 0; the lowest cloth
    // row starts at 2 - 31 * 0.05 = 0.45.
    floor.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -0.5f, 0)));
    world.addRigidBody(&floor);

    const int count = kClothSide * kClothSide;
    std::vector<btVector3> points(static_cast<size_t>(count));
    const float(&m)[3][3] = pose.M.m;
    for (int i = 0; i < count; ++i) {
      const float* p = &grid.points[static_cast<size_t>(i) * 3];
      points[static_cast<size_t>(i)] = btVector3(m[0][0] * p[0] + m[0][1] * p[1] + m[0][2] * p[2] + pose.t.x,
                                                 m[1][0] * p[0] + m[1][1] * p[1] + m[1][2] * p[2] + pose.t.y,
                                                 m[2][0] * p[0] + m[2][1] * p[1] + m[2][2] * p[2] + pose.t.z);
    }
    btSoftBody* body = new btSoftBody(&info, count, points.data(), nullptr);
    btSoftBody::Material* stretch = body->appendMaterial();
    btSoftBody::Material* bend = body->appendMaterial();
    float area = 0.0f;
    for (size_t t = 0; t + 2 < grid.triangles.size(); t += 3) {
      const int a = static_cast<int>(grid.triangles[t]);
      const int b = static_cast<int>(grid.triangles[t + 1]);
      const int c = static_cast<int>(grid.triangles[t + 2]);
      body->appendFace(a, b, c, stretch);
      const int edges[3][2] = {{a, b}, {b, c}, {c, a}};
      // Neighbouring triangles share an edge; checkLink keeps it from being linked twice, which
      // would stiffen it.
      for (const auto& e : edges)
        if (!body->checkLink(e[0], e[1])) body->appendLink(e[0], e[1], stretch);
      area += 0.5f * (points[static_cast<size_t>(b)] - points[static_cast<size_t>(a)])
                         .cross(points[static_cast<size_t>(c)] - points[static_cast<size_t>(a)])
                         .length();
    }
    // Builds links between nodes two links apart, so the edge links must exist already.
    body->generateBendingConstraints(2, bend);
    // Mass equals the posed area, about 1.55 * 1.733 = 2.69, and is spread by face area.
    body->setTotalMass(area, true);
    stretch->m_kLST = 1.0f;
    bend->m_kLST = 1.0f;
    body->m_cfg.kDP = 0.02f;
    body->m_cfg.kDF = 0.5f;
    body->m_cfg.kCHR = 0.2f;
    body->m_cfg.kVCF = 1.0f;
    body->m_cfg.piterations = 5;
    // Collides with rigid bodies only; no self-collision flag is set.
    body->m_cfg.collisions = btSoftBody::fCollision::SDF_RS;
    body->getCollisionShape()->setMargin(0.04f);
    body->updateConstants();
    // Zero mass pins a node. This has to follow setTotalMass, which computes the node masses again
    // and would free the pins.
    for (int c = 0; c < kClothSide; ++c) body->setMass(c, 0.0f);
    world.addSoftBody(body);
    state.ResumeTiming();
    for (int i = 0; i < kClothSteps; ++i) {
      // The fixed step equals the time passed in, so each call makes one step.
      world.stepSimulation(kClothStep, 1, kClothStep);
      checksum += body->m_nodes[count - 1].m_x.y();
    }
    state.PauseTiming();
    // The world holds plain pointers to the body and the floor, so both are taken out before they
    // are destroyed.
    world.removeSoftBody(body);
    delete body;
    world.removeRigidBody(&floor);
    info.m_sparsesdf.Reset();
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(checksum);
}

}  // namespace

BENCHMARK(LayerCloth)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BulletCloth)->Unit(benchmark::kMillisecond)->Iterations(1);

// The names carry the suffix Google Benchmark appends for a fixed iteration count.
BENCH_RATIO_MAIN({"LayerCloth/iterations:1", "BulletCloth/iterations:1"})
