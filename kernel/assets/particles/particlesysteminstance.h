#pragma once
// The live side of a particle system asset inside one node: a type instance
// per type of the asset and any number of emitters, each a placed, timed
// source of particles. Scripts name emitters by handle: a 32-bit table
// handle (slot index plus generation), never an address; handles of
// destroyed emitters name nothing.
#include <cstdint>

#include "kernel/assets/particles/affector.h"
#include "libs/toolbox/quat.h"
#include "libs/toolbox/vec.h"
#include "libs/toolbox/vector.h"

class Entity;
class PivotNode;
class ParticleSystemAsset;
class ParticleTypeInstance;
class ParticleSystemInstance;

// An event as a node's script receives it: values, not records, so that it
// can wait for delivery.
struct ParticleEventMessage {
  int32_t code;
  int32_t emitterHandle;    // 0 for none
  int32_t typeIndex;        // -1 for none
  Vector position;          // (0, 0, 0) for none
  int32_t particleHandle;   // 0 for none
};

// How an instance's node hears of the events of its instance and takes
// part in the instance's render instances.
class ParticleSystemNode {
public:
  virtual ~ParticleSystemNode() {}
  virtual PivotNode* GetParticleNode() = 0;
  // Delivers one event (on the main thread).
  virtual void DeliverParticleEvent(const ParticleEventMessage& message) = 0;
  // The asset's types changed: rebuild the type instances.
  virtual void RebindParticleAsset() = 0;
};

class ParticleSystemEmitter {
public:
  explicit ParticleSystemEmitter(ParticleSystemInstance* owner);
  // EMITTERDELETED; the handle stops naming the emitter.
  ~ParticleSystemEmitter();
  ParticleSystemEmitter(const ParticleSystemEmitter&) = delete;
  ParticleSystemEmitter& operator=(const ParticleSystemEmitter&) = delete;

  // Previous placement := the placement now, time 0, playing, EMITTERSTART.
  void Start();
  // Time 0, not playing, EMITTERSTOP.
  void Stop();
  // The node's world transform applied to the local placement (or the local
  // placement itself without an attached node).
  void ComputeWorldPlacement(Vector4* position, Quat* orientation) const;
  // This update's placement becomes the current one.
  void RefreshWorldPlacement() { ComputeWorldPlacement(&m_worldPosition, &m_worldOrientation); }
  void CarryOverPlacement() {
    m_previousPosition = m_worldPosition;
    m_previousOrientation = m_worldOrientation;
  }

  float GetTime() const { return m_time; }
  void SetTime(float time) { m_time = time; }
  bool IsPlaying() const { return m_playing; }
  bool GetLoop() const { return m_loop; }
  void SetLoop(bool loop) { m_loop = loop; }
  bool GetDeleteWhenStopped() const { return m_deleteWhenStopped; }
  void SetDeleteWhenStopped(bool on) { m_deleteWhenStopped = on; }
  const Vector4& GetLocalPosition() const { return m_localPosition; }
  void SetLocalPosition(const Vector4& p) { m_localPosition = p; }
  const Quat& GetLocalOrientation() const { return m_localOrientation; }
  void SetLocalOrientation(const Quat& q) { m_localOrientation = q; }
  PivotNode* GetAttachedNode() const { return m_attachedNode; }
  void SetAttachedNode(PivotNode* node) { m_attachedNode = node; }
  const Vector4& GetWorldPosition() const { return m_worldPosition; }
  const Quat& GetWorldOrientation() const { return m_worldOrientation; }
  const Vector4& GetPreviousWorldPosition() const { return m_previousPosition; }
  const Quat& GetPreviousWorldOrientation() const { return m_previousOrientation; }
  ParticleSystemInstance* GetOwner() const { return m_owner; }
  int32_t GetHandle() const { return m_handle; }

  // The emitter a handle names, or null.
  static ParticleSystemEmitter* FromHandle(int32_t handle);

private:
  void Send(int32_t code);

  float m_time;
  Vector4 m_localPosition;
  bool m_deleteWhenStopped;
  bool m_loop;
  Quat m_localOrientation;
  Vector4 m_previousPosition;
  Quat m_previousOrientation;
  Vector4 m_worldPosition;
  Quat m_worldOrientation;
  bool m_playing;
  PivotNode* m_attachedNode;
  ParticleSystemInstance* m_owner;
  int32_t m_handle;
};

class ParticleSystemInstance : public JobParticleSystem {
public:
  // Registers with the particle manager.
  explicit ParticleSystemInstance(ParticleSystemNode* ownerNode);
  // Finishes the particle job, leaves the manager (and its frame queue),
  // deletes the emitters and the type instances.
  ~ParticleSystemInstance() override;
  ParticleSystemInstance(const ParticleSystemInstance&) = delete;
  ParticleSystemInstance& operator=(const ParticleSystemInstance&) = delete;

  // Rebuilds the type instances for asset (null: none); live particles go,
  // emitters stay.
  void SetAsset(ParticleSystemAsset* asset);
  ParticleSystemAsset* GetAsset() const { return m_asset; }
  ParticleSystemEmitter* CreateEmitter();
  void DeleteEmitter(ParticleSystemEmitter* emitter);
  void DeleteAllEmitters();
  // The emitter of this instance that handle names, or null.
  ParticleSystemEmitter* FindEmitter(int32_t handle) const;
  bool HasEmitter(int32_t handle) const { return FindEmitter(handle) != nullptr; }
  void Reset();

  void BeginFrame();
  void PrepareTypes(float dt);
  void AdvanceEmitters(float dt);
  void FinishTypes();
  void EndFrame();
  // The direct spawn into type typeIndex; null when out of range or full.
  ParticleRecord* SpawnParticle(int typeIndex, const Vector& position, const Vector& velocity, float life);
  // Handles of particles as scripts see them: the slot's generation, the
  // type index + 1 and the slot; 0 for none. A handle stops naming anything
  // when its particle dies, also once the slot holds another one.
  int32_t GetParticleHandle(const ParticleRecord* record) const;
  // The live record a handle names, or null.
  ParticleRecord* FindParticle(int32_t handle) const;

  const vec<ParticleTypeInstance*>& GetTypeInstances() const { return m_typeInstances; }
  const vec<ParticleSystemEmitter*>& GetEmitters() const { return m_emitters; }
  ParticleSystemEmitter* GetFirstEmitter() const { return m_emitters.Count() > 0 ? m_emitters[0] : nullptr; }
  ParticleSystemNode* GetOwnerNode() const { return m_ownerNode; }
  // Events go to the asset (which tells the node and the spawners).
  void SendEvent(ParticleSystemEvent& event);

  // --- JobParticleSystem: 0 begin frame, 1 prepare types; then the update.
  void PrepareExecute(int32_t pass) override;
  void Execute(float frameTime) override;
  void SetFrameTime(float dt) { m_frameTime = dt; }

private:
  void DestroyTypeInstances();

  vec<ParticleTypeInstance*> m_typeInstances;
  vec<ParticleSystemEmitter*> m_emitters;
  ParticleSystemNode* m_ownerNode;
  ParticleSystemAsset* m_asset;
  float m_frameTime;
};
