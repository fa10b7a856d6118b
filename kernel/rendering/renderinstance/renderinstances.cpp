#include "kernel/rendering/renderinstance/renderinstances.h"

#include "libs/adapter/rendering/meshbuffer.h"

MeshRI::MeshRI(int kind, MeshBuffer* mesh, int pivot, int meshIndex) : m_meshIndex(static_cast<uint8_t>(meshIndex)) {
  this->kind = kind;
  this->mesh = mesh;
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
  if (!sourceMesh) return;
  // Kind 2: a copy with its own dynamic vertices.
  mesh = new MeshBuffer(0, *sourceMesh, 2, MeshBuffer::kUsageOfSource, -1);
  bounds = sourceMesh->GetBounds();
}

ClothRI::~ClothRI() {
  // Skinning or cloth work queued on the copy ends before it goes.
  MeshBuffer::FinishPendingSkinJobs();
  delete mesh;
}

ParticleRI::ParticleRI() : occluders(kMemoryCategory, ALLOCATOR_DEFAULT) { kind = RENDERINSTANCE_PARTICLE; }
