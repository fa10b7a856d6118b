#pragma once
// What the job kinds need of the subsystems above the foundation (graphics
// buffers, physics scenes, shaders, particles, lights). Those subsystems
// implement these interfaces; the foundation never includes them.
#include <cstdint>

#include "libs/toolbox/aabb.h"
#include "libs/toolbox/matrix44.h"
#include "libs/toolbox/quat.h"
#include "libs/toolbox/vec.h"

// Lock modes the job set-ups use: the job reads, or the job writes.
enum JobLockMode { kJobLockRead = 2, kJobLockWrite = 4 };

// A vertex or index buffer. Locks nest: the first Lock locks and returns the
// data, later ones return the data of the lock in force; each Unlock undoes
// one Lock. first and count 0 lock the whole buffer.
class JobLockableBuffer {
public:
  virtual ~JobLockableBuffer() {}
  virtual void* Lock(int32_t mode, int32_t first, int32_t count) = 0;
  virtual void Unlock() = 0;
  // Elements in the buffer (vertices or indices).
  virtual int32_t GetElementCount() const = 0;
  // Bytes per element.
  virtual int32_t GetStride() const = 0;
};

// A mesh buffer as the skinning set-up sees it.
class JobMeshBuffer {
public:
  virtual ~JobMeshBuffer() {}
  virtual JobLockableBuffer* GetVertexBuffer() = 0;
  virtual int32_t GetVertexFormatId() const = 0;
  virtual int32_t GetVertexCount() const = 0;
};

// A cloth render instance: 44-byte cloth vertices, 16-bit indices.
class JobClothRenderInstance {
public:
  virtual ~JobClothRenderInstance() {}
  virtual JobLockableBuffer* GetVertexBuffer() = 0;
  virtual JobLockableBuffer* GetIndexBuffer() = 0;
  // 1 for a triangle list; anything else is a strip.
  virtual int32_t GetPrimitiveType() const = 0;
  virtual const Matrix44& GetClothMatrix() const = 0;
  // One simulated-vertex index per render vertex.
  virtual const uint16_t* GetRemap() const = 0;
  virtual void SetBox(const AABB& box) = 0;
};

// A cloth shadow render instance: its shadow vertices and four 16-bit
// source-vertex indices per shadow vertex.
class JobClothShadowInstance {
public:
  virtual ~JobClothShadowInstance() {}
  virtual JobLockableBuffer* GetShadowVertexBuffer() = 0;
  virtual const uint16_t* GetQuadIndices() const = 0;
};

// A physics scene stepped by a job.
class JobPhysicsScene {
public:
  virtual ~JobPhysicsScene() {}
  virtual void Simulate(float step) = 0;
  // Blocks until the rigid bodies of the step are finished.
  virtual void FetchResults() = 0;
};

// One of the physics engine's internal tasks.
class JobPhysicsTask {
public:
  virtual ~JobPhysicsTask() {}
  virtual void Execute() = 0;
};

// A shader that the precompilation compiles in a job.
class JobShader {
public:
  virtual ~JobShader() {}
  // Fills the compiled bytes; empty when compilation produced nothing.
  virtual void Compile(vec<uint8_t>& compiledBytes) = 0;
  // Writes the bytes to the shader's cache file for the platform kind.
  virtual void WriteCache(int32_t platformKind, const vec<uint8_t>& compiledBytes) = 0;
};

// A particle system run by the particle execution job.
class JobParticleSystem {
public:
  virtual ~JobParticleSystem() {}
  // The two passes the set-up runs on the caller's thread (0, then 1).
  virtual void PrepareExecute(int32_t pass) = 0;
  // Updates the system by the frame time on a worker.
  virtual void Execute(float frameTime) = 0;
};

// What the particle execution job does after it has run every system: waits
// for the vertex-fill jobs the systems submitted (on the job's own thread).
class JobParticleFillWait {
public:
  virtual ~JobParticleFillWait() {}
  virtual void WaitForVertexFillJobs() = 0;
};

// The particle record of a particle type instance's ring (32 words): what
// the particle core and every particle module read and write, and what the
// vertex fill reads. The fourth components of the four vectors are carried
// along but never drawn.
struct ParticleJobRecord {
  float position[4];
  float velocity[4];
  float rotation[4];
  float rotationRate[4];
  float lifeLeft;
  float lifeTotal;
  float alphaScale;
  int32_t particleId;  // owned by scripts
  float red, green, blue, alpha;
  float illumination[3];
  uint32_t moduleWord;  // never read by the core
  float sizeX, sizeY;
  uint32_t vertexWord;   // copied to the vertex unchanged
  uint32_t textureRect;  // four 8-bit values, copied to the vertex unchanged
};
static_assert(sizeof(ParticleJobRecord) == 128, "particle records are 128 bytes");

// A particle system instance as the particle update job sees it.
class JobParticleInstance {
public:
  virtual ~JobParticleInstance() {}
  virtual const ParticleJobRecord* GetParticles() const = 0;
  virtual const uint8_t* GetAliveFlags() const = 0;
  virtual int32_t GetFirstIndex() const = 0;
  virtual int32_t GetEndIndex() const = 0;
  virtual int32_t GetCapacity() const = 0;
  virtual void* GetRenderRecords() = 0;
  // Sets the render count of the instance and of its render data.
  virtual void SetRenderCount(int32_t count) = 0;
  virtual bool GetLocalMode() const = 0;
  virtual int32_t GetEmitterCount() const = 0;
  virtual Vector GetEmitterPosition(int32_t emitter) const = 0;
  virtual Quat GetEmitterOrientation(int32_t emitter) const = 0;
  virtual void SetBounds(const AABB& bounds) = 0;
};

// A light as the light sorting job reads it.
struct JobLightDescription {
  int32_t type;              // 1 point light, 2 spot light
  Vector4 boundingSphere;    // centre and radius
  Vector4 testSphere;
  Vector coneApex;
  Vector coneAxis;           // unit length
  float halfAngle;           // radians
  float range;
  float cosHalfAngle;
  float sinHalfAngle;
};

// The deferred light manager's light list.
class JobLightList {
public:
  virtual ~JobLightList() {}
  virtual int32_t GetCount() const = 0;
  virtual void GetLight(int32_t index, JobLightDescription& out) const = 0;
  virtual void SetResult(int32_t index, int32_t channel, uint8_t nearPlaneFlag) = 0;
};

// The current render view, as the light sorting set-up reads it.
struct JobRenderView {
  Vector4 position;
  Vector4 direction;
  float nearClip;
};
