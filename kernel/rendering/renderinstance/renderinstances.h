#pragma once
// The render instances: one mesh of one level of detail of one pivot,
// bound to its node's transform, a material sheet and the lights of the
// frame. Kinds: 1 MeshRI, 2 SkinnedRI (skinned on the processor), 3
// SkinnedRIHW (skinned in the vertex shader), 5 ClothRI (vertices from a
// cloth simulation), 6 ClothShadowRI (a cloth's shadow hull); a ParticleRI
// holds 0 there. The set that holds an instance owns it, except particle
// instances, which their particle type instance owns.
#include <cstdint>

#include "kernel/scenegraph/renderinstanceset.h"
#include "libs/multithreading/jobservices.h"
#include "libs/toolbox/frustum.h"
#include "libs/toolbox/matrix44.h"
#include "libs/toolbox/vec.h"

class ClothUpdateJobContainer;
class ClothUpdateShadowJobContainer;
class IndexBuffer;
class VertexBuffer;

// What cloth instances ask of the physics system: the fixed steps it runs
// this frame and the simulated vertices of the cloth of a (pivot, mesh)
// pair in a node's physics model. The cloth physics installs it; without
// it no step runs and no cloth is found.
class ClothSimulation {
public:
  virtual ~ClothSimulation() {}
  virtual int GetFixedStepCount() const = 0;
  // Null when the node has no such cloth or it has no simulated data.
  virtual const vec<Vector>* FindSimulatedVertices(Entity* owner, int pivot, int mesh) = 0;
};
ClothSimulation* GetClothSimulation();
ClothSimulation* SetClothSimulation(ClothSimulation* simulation);

// The renderer's passes over the characters: skinning (once per frame
// whoever asks) and the bounds after it, which ends the frame's skinning
// jobs. The character node installs them; without them neither runs.
class CharacterRenderPasses {
public:
  virtual ~CharacterRenderPasses() {}
  virtual void SkinAllCharacters() = 0;
  virtual void UpdateAllCharacterBounds() = 0;
};
CharacterRenderPasses* GetCharacterRenderPasses();
CharacterRenderPasses* SetCharacterRenderPasses(CharacterRenderPasses* passes);

enum RenderInstanceKind {
  RENDERINSTANCE_PARTICLE = 0,
  RENDERINSTANCE_MESH = 1,
  RENDERINSTANCE_SKINNED = 2,
  RENDERINSTANCE_SKINNED_HW = 3,
  RENDERINSTANCE_CLOTH = 5,
  RENDERINSTANCE_CLOTH_SHADOW = 6,
};

class MeshRI : public RenderInstance {
public:
  static constexpr int kMemoryCategory = 15;

  MeshRI(MeshBuffer* mesh, int pivot, int meshIndex) : MeshRI(RENDERINSTANCE_MESH, mesh, pivot, meshIndex) {}
  MeshRI(int kind, MeshBuffer* mesh, int pivot, int meshIndex);
  // The per-frame update; only cloth instances have one.
  virtual void Update() {}

  int GetMeshIndex() const { return m_meshIndex; }
  void* lightSet = nullptr;

private:
  uint8_t m_meshIndex;
};

class SkinnedRI : public MeshRI {
public:
  SkinnedRI(MeshBuffer* mesh, MeshBuffer* sourceMesh, const vec<Matrix44>* bonePalette, int pivot, int meshIndex);
  // Without a source mesh (the hardware-skinned form).
  SkinnedRI(int kind, MeshBuffer* mesh, const vec<Matrix44>* bonePalette, int pivot, int meshIndex);
  // Queues the skinning of mesh from sourceMesh with the palette; nothing
  // unless all three are set.
  void QueueSkinning();

  MeshBuffer* sourceMesh;
  const vec<Matrix44>* bonePalette;
  int skinExtra = 0;
};

class SkinnedRIHW : public SkinnedRI {
public:
  SkinnedRIHW(MeshBuffer* mesh, const vec<Matrix44>* bonePalette, int boneCount, int pivot, int meshIndex)
      : SkinnedRI(RENDERINSTANCE_SKINNED_HW, mesh, bonePalette, pivot, meshIndex), boneCount(boneCount) {}

  int boneCount;
};

// The mesh is a private copy of the source mesh with its own vertices,
// which the cloth simulation rewrites; owned and deleted by the instance.
class ClothRI : public MeshRI, public JobClothRenderInstance {
public:
  static constexpr int kJobMemoryCategory = 92;

  ClothRI(MeshBuffer* sourceMesh, Entity* owner, int pivot, int meshIndex);
  // Waits for every queued cloth job first.
  ~ClothRI() override;
  // Starts the job that writes this frame's simulated vertices into the
  // private mesh; nothing in a frame without a fixed step or when the
  // owner's cloth is not found (the instance keeps its last vertices).
  void Update() override;

  // JobClothRenderInstance.
  JobLockableBuffer* GetVertexBuffer() override;
  JobLockableBuffer* GetIndexBuffer() override;
  int32_t GetPrimitiveType() const override;
  const Matrix44& GetClothMatrix() const override;
  const uint16_t* GetRemap() const override;
  void SetBox(const AABB& box) override { bounds = box; }

  Entity* owner;
  ClothUpdateJobContainer* updateJob = nullptr;
};

class ClothShadowRI : public MeshRI, public JobClothShadowInstance {
public:
  ClothShadowRI(MeshBuffer* hullMesh, MeshBuffer* clothMesh, int pivot, int meshIndex)
      : MeshRI(RENDERINSTANCE_CLOTH_SHADOW, hullMesh, pivot, meshIndex), clothMesh(clothMesh) {}
  ~ClothShadowRI() override;
  // Starts the job that moves the hull's vertices after the cloth's.
  void Update() override;

  // JobClothShadowInstance.
  JobLockableBuffer* GetShadowVertexBuffer() override;
  const uint16_t* GetQuadIndices() const override;

  MeshBuffer* clothMesh;
  ClothUpdateShadowJobContainer* updateJob = nullptr;
};

// Wait for every cloth (cloth-shadow) job submitted since the last wait,
// hand each its results and empty the list.
void WaitForClothJobs();
void WaitForClothShadowJobs();
int GetQueuedClothJobCount();
int GetQueuedClothShadowJobCount();

// The particles of one particle type: the instanced draw's buffers and count.
class ParticleRI : public RenderInstance {
public:
  static constexpr int kMemoryCategory = 91;
  // The graphics layer's format of the instance buffer's 56-byte particle
  // vertices.
  static constexpr int kVertexFormat = 4;

  ParticleRI();

  // Rebuilds occluders for a view: the particle occlusion boxes of the
  // type's occlusionId (none when the type uses no occlusion) that are not
  // outside the frustum, nearest to the eye first.
  void UpdateOccluders(const Frustum& frustum, const Vector& eye);

  int instanceCount = 0;
  VertexBuffer* instanceBuffer = nullptr;
  VertexBuffer* quadBuffer = nullptr;
  IndexBuffer* quadIndices = nullptr;
  void* typeInstance = nullptr;
  void* systemInstance = nullptr;
  vec<Entity*> occluders;
};
