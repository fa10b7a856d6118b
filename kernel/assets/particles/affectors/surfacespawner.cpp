/*
 * Scatters particles over nearby triangles in three steps, with one state per emitter handle.
 * BeginFrame starts a sphere query around the emitter, EmitterPlaced collects its result and
 * appends the accepted world-space triangles to the table held by ParticleManager, and Spawn draws
 * from that run. A state stores just the start, length and total area of its run, so the run is
 * usable only while the table still holds those triangles. A skipped step leads to an empty
 * result: no query gives no nodes, and no run gives no particles.
 */
#include <cmath>

#include "kernel/animation/animservices.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/assets/particles/affectors/spawners.h"
#include "kernel/assets/particles/affectors/surfacespawners.h"
#include "kernel/assets/particles/meshparticledata.h"
#include "kernel/assets/particles/particlemanager.h"
#include "kernel/assets/particles/particlesysteminstance.h"
#include "kernel/assets/particles/particletype.h"
#include "kernel/assets/particles/particletypeinstance.h"
#include "kernel/scenegraph/model.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/scene.h"
#include "kernel/scenegraph/spatialtree.h"
#include "libs/toolbox/posquat.h"

EntityType* SurfaceSpawner::s_type = nullptr;

namespace {

Vector XYZ(const Vector4& v) { return Vector(v.x, v.y, v.z); }
Vector4 Point4(const Vector& v) { return Vector4(v.x, v.y, v.z, 1.0f); }

}  // namespace

SurfaceSpawner::SurfaceSpawner(EntityType* type)
    : ParticleSpawner(type),
      m_states(kParticleMemoryCategory, ALLOCATOR_DEFAULT, false),
      m_particleAmount(0.1f),
      m_radius(100.0f),
      m_speed(0.0f),
      m_lifeVariance(0.0f),
      m_faceCullLimit(0.0f),
      m_spawnOnCharacters(false),
      m_spawnOnGeometry(true),
      m_materialId(-1) {}

SurfaceSpawner::~SurfaceSpawner() {
  int found = 0;
  // The count is discarded; the wait matters because a pending query was given the found array
  // inside the state that is about to go.
  for (auto& node : m_states) FinishQuery(&node.GetValue(), &found);
}

const SurfaceSpawnState* SurfaceSpawner::FindState(const ParticleSystemEmitter* emitter) const {
  return emitter ? m_states.FindValue(emitter->GetHandle()) : nullptr;
}

// A result can be taken once: the id is reset to -1 after the wait, so a second call reports 0
// nodes without waiting.
void SurfaceSpawner::FinishQuery(SurfaceSpawnState* state, int* found) {
  *found = 0;
  if (state->query < 0) return;
  *found = state->tree->WaitSphereQuery(state->query);
  state->query = -1;
}

// The emitter's state, made empty when missing. States of emitters that are
// gone (or whose instance left this spawner's asset) go first, their
// queries finished.
SurfaceSpawnState* SurfaceSpawner::TakeState(ParticleSystemEmitter* emitter) {
  const int32_t handle = emitter->GetHandle();
  // The usual path. Stale states are looked for only when an emitter without a state arrives.
  if (SurfaceSpawnState* state = m_states.FindValue(handle)) return state;
  // Keys are collected first and removed afterwards, so the map is not changed while it is being
  // iterated.
  vec<int32_t> stale(kParticleMemoryCategory, ALLOCATOR_DEFAULT);
  for (auto& node : m_states) {
    if (LiveEmitterOf(node.GetKey(), this)) continue;
    int found = 0;
    FinishQuery(&node.GetValue(), &found);
    stale.PushBack(node.GetKey());
  }
  for (int32_t gone : stale) m_states.Remove(gone);
  SurfaceSpawnState state;
  state.firstTriangle = 0;
  state.totalArea = 0.0f;
  state.triangleCount = 0;
  // With -1 here and a triangleCount of 0, a new state passes through FinishQuery and Spawn
  // without effect.
  state.query = -1;
  state.tree = nullptr;
  for (PivotNode*& entity : state.found) entity = nullptr;
  if (!m_states.InsertOrAssign(handle, state)) return nullptr;
  return m_states.FindValue(handle);
}

void SurfaceSpawner::BeginFrame(ParticleSystemEmitter* emitter) {
  SurfaceSpawnState* state = emitter ? TakeState(emitter) : nullptr;
  if (!state) return;
  int found = 0;
  // A query left from an earlier frame has to end before the found array is handed to a new one.
  FinishQuery(state, &found);
  SceneServices* scene = GetCurrentScene();
  SpatialTree<PivotNode>* tree = scene ? scene->GetPivotTree() : nullptr;
  if (!tree) return;
  Vector4 position;
  Quat orientation;
  emitter->ComputeWorldPlacement(&position, &orientation);
  state->tree = tree;
  state->query = tree->BeginSphereQuery(XYZ(position), m_radius, state->found, SurfaceSpawnState::kMaxFound);
}

void SurfaceSpawner::EmitterPlaced(ParticleSystemEmitter* emitter) {
  SurfaceSpawnState* state = emitter ? TakeState(emitter) : nullptr;
  if (!state) return;
  // The run starts at the table's current end. It stays contiguous only if no other emitter
  // appends before this one has finished gathering.
  state->firstTriangle = ParticleManager::GetInstance()->GetSurfaceTriangles().GetCount();
  state->totalArea = 0.0f;
  state->triangleCount = 0;
  int found = 0;
  FinishQuery(state, &found);
  const Vector centre = XYZ(emitter->GetWorldPosition());
  for (int i = 0; i < found; ++i) {
    PivotNode* entity = state->found[i];
    if (m_spawnOnGeometry && CastToModel(entity)) GatherModel(state, entity, centre);
    if (m_spawnOnCharacters) {
      if (Node* character = CastToCharacter(entity)) GatherCharacter(state, character);
    }
  }
}

void SurfaceSpawner::GatherModel(SurfaceSpawnState* state, PivotNode* node, const Vector& centre) {
  ModelRes* model = CastToModel(node)->GetModelRes(0);
  if (!model) return;
  for (int pivot = 0; pivot < model->GetNumPivots(); ++pivot)
    if (!GatherPivot(state, model, pivot, node->GetWorldMatrix(), &centre)) return;
}

void SurfaceSpawner::GatherCharacter(SurfaceSpawnState* state, Node* character) {
  CharacterAnimation* animation = GetCharacterAnimation();
  PivotNode* node = CastToPivotNode(character);
  ModelRes* model = animation && node ? animation->GetModelRes(character, 0) : nullptr;
  if (!model) return;
  // Bone b - 1 stands for pivot b.
  const int bones = animation->GetNumBones(character);
  // Starts at 1 because pivot 0 has no bone, and stops at whichever ends first, the bones or the
  // model's pivots.
  for (int pivot = 1; pivot <= bones && pivot < model->GetNumPivots(); ++pivot) {
    const Vector4 position = animation->GetBoneControlledModelPos(character, pivot);
    const Quat orientation = animation->GetBoneControlledModelOrient(character, pivot);
    // Places the pivot within the character first, then in the world.
    const Matrix44 bone = PosQuat(position, orientation).ToMatrix() * node->GetWorldMatrix();
    // The null centre switches off the radius test, so a character found by the query contributes
    // triangles from its whole body.
    if (!GatherPivot(state, model, pivot, bone, nullptr)) return;
  }
}

bool SurfaceSpawner::GatherPivot(SurfaceSpawnState* state, ModelRes* model, int pivot, const Matrix44& m,
                                 const Vector* centre) {
  SurfaceTriangleTable& table = ParticleManager::GetInstance()->GetSurfaceTriangles();
  for (const ModelMeshParticleData* meshData : model->GetPivot(pivot).meshParticles) {
    const MeshParticleData* data = dynamic_cast<const MeshParticleData*>(meshData);
    if (!data) continue;
    const vec<MeshParticleTriangle>& records = data->GetTriangles();
    const uint32_t* indices = data->GetIndexData();
    const Vector* vertices = data->GetVertexData();
    const uint32_t vertexCount = static_cast<uint32_t>(data->GetVertexCount());
    // The smaller count keeps i valid for both the records and the index data.
    const int triangles = records.Count() < data->GetTriangleCount() ? records.Count() : data->GetTriangleCount();
    for (int i = 0; i < triangles; ++i) {
      if (table.GetCount() >= SurfaceTriangleTable::kCapacity) return false;
      const MeshParticleTriangle& record = records[i];
      if (m_materialId >= 0 && record.materialId != m_materialId) continue;
      const Vector normal = m.TransformDirection(Vector(record.plane[0], record.plane[1], record.plane[2]));
      // For unit normals, a limit of 0.5 keeps faces tilted up to 60 degrees from straight up.
      if (normal.y < m_faceCullLimit) continue;
      const uint32_t* corner = indices + 3 * i;
      // An index beyond the vertex data drops the triangle before any vertex is read.
      if (corner[0] >= vertexCount || corner[1] >= vertexCount || corner[2] >= vertexCount) continue;
      SurfaceTriangle triangle;
      Vector sum;
      for (int k = 0; k < 3; ++k) {
        const Vector world = m.TransformPoint(vertices[corner[k]]);
        triangle.vertices[k] = Point4(world);
        sum = sum + world;
      }
      if (centre) {
        const float dx = sum.x / 3.0f - centre->x, dz = sum.z / 3.0f - centre->z;
        // Tests the triangle's centroid and ignores height. With radius 100, an offset of 60 and
        // 80 gives 3600 + 6400 = 10000, which is still kept.
        if (dx * dx + dz * dz > m_radius * m_radius) continue;
      }
      triangle.normal = Vector4(normal.x, normal.y, normal.z, record.plane[3]);
      triangle.area = record.area;
      if (!table.Append(triangle)) return false;
      // Updated only after a successful append, so area and count describe exactly the triangles
      // in the run.
      state->totalArea += record.area;
      ++state->triangleCount;
    }
  }
  return true;
}

void SurfaceSpawner::Spawn(ParticleSystemEmitter* emitter, ParticleTypeInstance* typeInstance, float) {
  const SurfaceSpawnState* state = FindState(emitter);
  const SurfaceTriangleTable& table = ParticleManager::GetInstance()->GetSurfaceTriangles();
  // A run the table no longer holds (rewound since) spawns nothing.
  if (!state || state->triangleCount <= 0 || state->firstTriangle + state->triangleCount > table.GetCount()) return;
  // A budget per update, independent of dt: 0.5 per square metre over 250 square metres gives 125.
  int budget = TruncToInt(m_particleAmount * state->totalArea);
  while (budget > 0) {
    // The last triangle is picked half as often as each other one.
    const int pick = TruncToInt(std::floor(m_random.Range(0.0f, static_cast<float>(state->triangleCount) - 0.5f)));
    const SurfaceTriangle& triangle = table.Get(state->firstTriangle + pick);
    float area = triangle.area;
    // An area of 2.5 places two particles here and a third with probability 0.5 below, using 3 of
    // the budget. The budget is tested only between triangles.
    for (; area > 1.0f; area -= 1.0f, --budget)
      if (!SpawnOn(triangle, emitter, typeInstance)) return;
    if (m_random.Next() < area && !SpawnOn(triangle, emitter, typeInstance)) return;
    --budget;
  }
}

bool SurfaceSpawner::SpawnOn(const SurfaceTriangle& triangle, ParticleSystemEmitter* emitter,
                             ParticleTypeInstance* typeInstance) {
  // With s = 0.8 and t = 0.6 the sum exceeds 1, so the weights become 0.2 and 0.4.
  const float s = m_random.Next();
  const float t = m_random.Next();
  const Vector4& a = triangle.vertices[0];
  const Vector4 ab = triangle.vertices[1] - a, ac = triangle.vertices[2] - a;
  // Folded back into the triangle when it fell in the other half of the
  // parallelogram: uniform over the triangle.
  const Vector4 p = s + t > 1.0f ? a + ab * (1.0f - s) + ac * (1.0f - t) : a + ab * s + ac * t;
  ParticleRecord* record = typeInstance->Allocate();
  // False makes Spawn give up for this update instead of trying further triangles.
  if (!record) return false;
  ParticleType* type = typeInstance->GetType();
  // Has to come first: the life and velocity steps below modify the values it sets.
  type->ApplyParticleDefaults(record);
  // Variance only shortens life: 0.25 turns 4 into something between 3 and 4.
  record->lifeTotal = (1.0f - m_lifeVariance * m_random.Next()) * record->lifeTotal;
  record->lifeLeft = record->lifeTotal;
  record->position[0] = p.x;
  record->position[1] = p.y;
  record->position[2] = p.z;
  StoreParticle4(record->velocity, LoadParticle4(record->velocity) + triangle.normal * m_speed);
  // Runs last, so the initializers get a record that already has its position, life and velocity.
  type->ApplyInitializers(emitter, record);
  return true;
}
