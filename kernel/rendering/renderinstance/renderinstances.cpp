/*
 * Builds the render instances of plain, skinned and cloth meshes and of particles, and tracks the
 * cloth jobs of a frame. Update of a cloth or cloth-shadow instance sets up that instance's own
 * job, submits it to the scheduler and adds it to one of two file-wide lists. The wait functions
 * later finish those jobs and empty the lists. The lists hold plain pointers to jobs the instances
 * own, so a job must be finished and off its list before it is deleted or set up again.
 */
#include "kernel/rendering/renderinstance/renderinstances.h"

#include <algorithm>

#include "kernel/collision/physx/physx_particleocclusionbox.h"
#include "kernel/rendering/renderinstance/particletypesource.h"
#include "kernel/scenegraph/pivotnode.h"

#include "libs/adapter/dx9/gfxbuffers.h"
#include "libs/adapter/rendering/clothmeshdata.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "libs/multithreading/scheduler.h"
#include "libs/multithreading/skinningjobs.h"

namespace {

const int kClothJobListCategory = 88;
ClothSimulation* g_clothSimulation = nullptr;
CharacterRenderPasses* g_characterRenderPasses = nullptr;
// The jobs submitted this frame, filled and emptied on the main thread.
vec<ClothUpdateJobContainer*> g_clothJobs(kClothJobListCategory, ALLOCATOR_DEFAULT);
vec<ClothUpdateShadowJobContainer*> g_clothShadowJobs(kClothJobListCategory, ALLOCATOR_DEFAULT);

// Finishes just this job and leaves the others queued. A job that is not in the list is left
// alone, as it was never submitted or has already been finished.
void RemoveQueuedClothShadowJob(ClothUpdateShadowJobContainer* job) {
  for (int i = 0; i < g_clothShadowJobs.Count(); ++i)
    if (g_clothShadowJobs[i] == job) {
      job->Wait();
      job->FinishJob();
      g_clothShadowJobs.Erase(i);
      return;
    }
}

}  // namespace

CharacterRenderPasses* GetCharacterRenderPasses() { return g_characterRenderPasses; }

CharacterRenderPasses* SetCharacterRenderPasses(CharacterRenderPasses* passes) {
  CharacterRenderPasses* previous = g_characterRenderPasses;
  g_characterRenderPasses = passes;
  return previous;
}

ClothSimulation* GetClothSimulation() { return g_clothSimulation; }

ClothSimulation* SetClothSimulation(ClothSimulation* simulation) {
  ClothSimulation* previous = g_clothSimulation;
  g_clothSimulation = simulation;
  return previous;
}

void WaitForClothJobs() {
  for (ClothUpdateJobContainer* job : g_clothJobs) {
    job->Wait();
    job->FinishJob();
  }
  g_clothJobs.Clear();
}

void WaitForClothShadowJobs() {
  for (ClothUpdateShadowJobContainer* job : g_clothShadowJobs) {
    job->Wait();
    job->FinishJob();
  }
  g_clothShadowJobs.Clear();
}

int GetQueuedClothJobCount() { return g_clothJobs.Count(); }
int GetQueuedClothShadowJobCount() { return g_clothShadowJobs.Count(); }

MeshRI::MeshRI(int kind, MeshBuffer* mesh, int pivot, int meshIndex) : m_meshIndex(static_cast<uint8_t>(meshIndex)) {
  this->kind = kind;
  this->mesh = mesh;
  // Only the low byte of the pivot is kept: 300 becomes 44.
  pivotWord = static_cast<uint16_t>(pivot & 0xFF);
  terrainAOGradient = 1.0f;
}

SkinnedRI::SkinnedRI(MeshBuffer* mesh, MeshBuffer* sourceMesh, const vec<Matrix44>* bonePalette, int pivot,
                     int meshIndex)
    : MeshRI(RENDERINSTANCE_SKINNED, mesh, pivot, meshIndex), sourceMesh(sourceMesh), bonePalette(bonePalette) {}

SkinnedRI::SkinnedRI(int kind, MeshBuffer* mesh, const vec<Matrix44>* bonePalette, int pivot, int meshIndex)
    : MeshRI(kind, mesh, pivot, meshIndex), sourceMesh(nullptr), bonePalette(bonePalette) {}

void SkinnedRI::QueueSkinning() {
  if (mesh && sourceMesh && bonePalette) mesh->StartSkinning(*bonePalette, sourceMesh);
}

ClothRI::ClothRI(MeshBuffer* sourceMesh, Entity* owner, int pivot, int meshIndex)
    : MeshRI(RENDERINSTANCE_CLOTH, nullptr, pivot, meshIndex), owner(owner) {
  // Without a source the mesh stays null. Update then submits nothing, and the getters below,
  // which use the mesh unchecked, must not be called.
  if (!sourceMesh) return;
  // A copy with its own vertices in the full declaration the cloth job writes.
  mesh = new MeshBuffer(0, *sourceMesh, 1, MeshBuffer::kUsageOfSource, -1);
  bounds = sourceMesh->GetBounds();
}

ClothRI::~ClothRI() {
  // A running job still writes into the private mesh, so the job and the mesh may go only after
  // the wait.
  WaitForClothJobs();
  delete updateJob;
  delete mesh;
}

void ClothRI::Update() {
  ClothSimulation* simulation = g_clothSimulation;
  if (!simulation || simulation->GetFixedStepCount() == 0 || !mesh) return;
  const vec<Vector>* vertices = simulation->FindSimulatedVertices(owner, GetPivotIndex(), GetMeshIndex());
  if (!vertices || vertices->Count() == 0) return;
  // A job still listed from this frame is waited for before it is set up again.
  bool queued = false;
  for (ClothUpdateJobContainer* job : g_clothJobs) queued |= job == updateJob;
  // This finishes and clears the whole list, not just this instance's job.
  if (queued) WaitForClothJobs();
  if (!updateJob) updateJob = new ClothUpdateJobContainer;
  // On a refusal the job is not submitted but kept for the next update.
  if (!updateJob->SetClothData(*vertices, this)) return;
  Scheduler::GetInstance()->Submit(updateJob);
  g_clothJobs.PushBack(updateJob);
}

JobLockableBuffer* ClothRI::GetVertexBuffer() { return mesh->GetVertexBufferObject(); }
JobLockableBuffer* ClothRI::GetIndexBuffer() { return mesh->GetIndexBuffer(); }
int32_t ClothRI::GetPrimitiveType() const { return mesh->GetIndexBuffer() ? mesh->GetIndexBuffer()->GetPrimitiveType() : 1; }

const Matrix44& ClothRI::GetClothMatrix() const {
  // Static, so the returned reference stays valid after the call.
  static const Matrix44 s_identity;
  return transform ? transform->world : s_identity;
}

// Null stands for no remapping, whether the cloth data is missing or its table is empty.
const uint16_t* ClothRI::GetRemap() const {
  const ClothMeshData* cloth = mesh->GetClothData();
  return cloth && cloth->GetRemap().Count() > 0 ? cloth->GetRemap().Data() : nullptr;
}

ClothShadowRI::~ClothShadowRI() {
  if (updateJob) RemoveQueuedClothShadowJob(updateJob);
  delete updateJob;
}

void ClothShadowRI::Update() {
  if (!mesh || !clothMesh) return;
  // The one job object is reused, so it must be finished and off the list before new data goes in.
  if (updateJob) RemoveQueuedClothShadowJob(updateJob);
  if (!updateJob) updateJob = new ClothUpdateShadowJobContainer;
  if (!updateJob->SetShadowData(this, clothMesh->GetVertexBufferObject())) return;
  Scheduler::GetInstance()->Submit(updateJob);
  g_clothShadowJobs.PushBack(updateJob);
}

JobLockableBuffer* ClothShadowRI::GetShadowVertexBuffer() { return mesh->GetVertexBufferObject(); }
const uint16_t* ClothShadowRI::GetQuadIndices() const { return mesh->GetExtraValues(); }

ParticleRI::ParticleRI() : occluders(kMemoryCategory, ALLOCATOR_DEFAULT) { kind = RENDERINSTANCE_PARTICLE; }

void ParticleRI::UpdateOccluders(const Frustum& frustum, const Vector& eye) {
  // Cleared first, so a type without occlusion ends with none instead of the last view's boxes.
  occluders.Clear();
  ParticleTypeSource* source = GetParticleTypeSource();
  int32_t occlusionId = 0;
  if (!source || !source->GetOcclusion(*this, &occlusionId)) return;
  for (ParticleOcclusionBox* box : GetParticleOcclusionBoxes())
    if (box->GetOcclusionId() == occlusionId && frustum.ClassifyAABB(box->GetWorldBounds()) != VolumeClass::Outside)
      occluders.PushBack(box);
  const Vector4 from(eye, 1.0f);
  // The casts hold because the loop above adds nothing but occlusion boxes. Distances run from the
  // eye to the box bounds, so boxes 5 and 2 away end up as 2, 5.
  std::sort(occluders.begin(), occluders.end(), [&](Entity* a, Entity* b) {
    return static_cast<ParticleOcclusionBox*>(a)->GetWorldBounds().DistanceToPoint(from) <
           static_cast<ParticleOcclusionBox*>(b)->GetWorldBounds().DistanceToPoint(from);
  });
}
