#pragma once
// The live particles of one particle type inside one particle system
// instance: a fixed ring of records with an alive byte per slot (the slot
// before head is never handed out, so at most capacity - 1 live), the
// bounds of last frame's drawn particles, the vertex buffer its vertex-fill
// job writes and the render instance that draws it. Also the per-frame
// update of the type's particles: spawn window, integration, deaths,
// affectors, events.
#include <cstdint>

#include "kernel/assets/particles/affector.h"
#include "libs/multithreading/jobservices.h"
#include "libs/multithreading/particlejobs.h"
#include "libs/toolbox/aabb.h"

class ParticleRI;
class ParticleType;
class ParticleSystemEmitter;
class ParticleSystemInstance;
class VertexBuffer;

class ParticleTypeInstance : public JobParticleInstance {
public:
  ParticleTypeInstance(ParticleSystemInstance* owner, ParticleType* type);
  ~ParticleTypeInstance() override;
  ParticleTypeInstance(const ParticleTypeInstance&) = delete;
  ParticleTypeInstance& operator=(const ParticleTypeInstance&) = delete;

  // Frees the storage; n > 0 allocates n records, n alive bytes and a
  // dynamic vertex buffer of n particle vertices (on the graphics device
  // when there is one, which the render instance draws from; else plain
  // memory the fill still writes) and clears the ring. Type instances go
  // before the graphics device that holds their buffers.
  void Resize(int32_t n);
  void Clear();
  void ResetBounds();
  // The old tail slot, marked alive (its record not cleared); null when the
  // ring is full or has no capacity.
  ParticleRecord* Allocate();
  void GetRange(int32_t* head, int32_t* tail) const {
    *head = m_head;
    *tail = m_tail;
  }
  void SetRange(int32_t head, int32_t tail) {
    m_head = head;
    m_tail = tail;
  }
  // Main thread only: the buffer is locked from the instance's preparation
  // to its end of frame, and the fill job writes through the lock; the
  // unlock hands the vertices to the device.
  void LockVertices();
  void UnlockVertices();

  // The frame's update of this type's particles by dt.
  void Update(float dt);
  // Bounds, live count and the vertex-fill job, then the head advance.
  void FinishType(ParticleSystemEmitter* firstEmitter);
  void SendSpawnEvent(ParticleRecord* record, ParticleSystemEmitter* emitter);
  // The direct spawn of the script messages; null when the ring is full.
  ParticleRecord* SpawnDirect(const Vector& position, const Vector& velocity, float life);
  // Counts the particles a slot has held (wrapping), so that a handle names
  // one particle, not its slot: bumped whenever a slot takes a new particle.
  void BumpGeneration(int32_t slot) { ++m_generations[slot]; }
  uint16_t GetGeneration(int32_t slot) const { return m_generations[slot]; }
  // The record's slot, or -1 when record is not one of this ring's.
  int32_t SlotOf(const ParticleRecord* record) const;

  ParticleType* GetType() const { return m_type; }
  ParticleSystemInstance* GetOwner() const { return m_owner; }
  ParticleRI* GetRenderInstance() const { return m_renderInstance; }
  ParticleUpdateJobContainer* GetFillJob() const { return m_fillJob; }
  ParticleRecord* GetRecords() const { return m_particles; }
  uint8_t* GetAlive() const { return m_alive; }
  int32_t GetLiveCount() const { return m_liveCount; }
  int32_t GetHighestLiveCount() const { return m_highestLiveCount; }
  const AABB& GetBounds() const { return m_bounds; }
  float GetLargestExtent() const { return m_largestExtent; }
  const ParticleRenderRecord* GetLockedVertices() const { return m_lockedVertices; }
  // The device buffer of the vertices; null without a graphics device.
  VertexBuffer* GetVertexBuffer() const { return m_vertexBuffer; }

  // --- JobParticleInstance: what the vertex-fill job reads and reports.
  const ParticleJobRecord* GetParticles() const override { return m_particles; }
  const uint8_t* GetAliveFlags() const override { return m_alive; }
  int32_t GetFirstIndex() const override { return m_head; }
  int32_t GetEndIndex() const override { return m_tail; }
  int32_t GetCapacity() const override { return m_capacity; }
  void* GetRenderRecords() override { return m_lockedVertices; }
  void SetRenderCount(int32_t count) override;
  bool GetLocalMode() const override;
  int32_t GetEmitterCount() const override;
  Vector GetEmitterPosition(int32_t emitter) const override;
  Quat GetEmitterOrientation(int32_t emitter) const override;
  void SetBounds(const AABB& bounds) override { m_bounds = bounds; }

private:
  void UpdateRange(int32_t first, int32_t count, float dt);
  void CountModelParticles(int32_t first, int32_t end);
  void AdvanceHead();
  void FreeStorage();

  ParticleRecord* m_particles;
  uint8_t* m_alive;
  uint16_t* m_generations;
  int32_t m_capacity;
  AABB m_bounds;
  float m_largestExtent;
  ParticleSystemInstance* m_owner;
  ParticleType* m_type;
  ParticleRI* m_renderInstance;
  VertexBuffer* m_vertexBuffer;
  ParticleRenderRecord* m_memoryVertices;  // without a graphics device
  ParticleUpdateJobContainer* m_fillJob;
  int32_t m_liveCount;
  int32_t m_head;
  int32_t m_tail;
  int32_t m_highestLiveCount;
  ParticleRenderRecord* m_lockedVertices;
  // The emitter the fill job's results are placed by in local mode.
  ParticleSystemEmitter* m_fillEmitter;
};
