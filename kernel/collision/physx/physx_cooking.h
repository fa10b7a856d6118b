#pragma once
// Mesh cooking and the cooked-data cache: mesh volumes are cooked into the
// layer's byte form through two memory streams, and the runtime meshes made
// from those bytes are shared between every user of one volume key through
// reference-counted entries in the physics system's registries.
//
// Keys: a mesh volume's cooked-data key is 0 until its first use, when it
// takes the value of a global counter that starts at 1. Volumes with one
// key share one runtime mesh.
#include <cstdint>

#include "platform/physx/cooking.h"

class ClothMeshData;
class CollisionVolume;
class ConcaveCollisionMesh;
class ConvexCollisionMesh;

namespace Physics {

class ModelCollisionSource;
class ModelPivotSource;

// The version of the cooked bytes model resources store beside their data.
const int32_t kCookedDataVersion = 13;
inline int32_t CookedDataVersion() { return kCookedDataVersion; }

// An output stream into memory. Stores append; when the data would pass the
// capacity the capacity becomes the needed size plus 4096 bytes and the
// content moves to a new block of the physics allocator. Reads answer 0.
class MemoryWriteBuffer : public NxStream {
public:
  static const uint32_t kGrowth = 4096;
  MemoryWriteBuffer();
  ~MemoryWriteBuffer() override;
  MemoryWriteBuffer(const MemoryWriteBuffer&) = delete;
  MemoryWriteBuffer& operator=(const MemoryWriteBuffer&) = delete;

  uint8_t readByte() const override { return 0; }
  uint16_t readWord() const override { return 0; }
  uint32_t readDword() const override { return 0; }
  float readFloat() const override { return 0.0f; }
  double readDouble() const override { return 0.0; }
  void readBuffer(void*, uint32_t) const override {}
  NxStream& storeByte(uint8_t value) override { return storeBuffer(&value, 1); }
  NxStream& storeWord(uint16_t value) override { return storeBuffer(&value, 2); }
  NxStream& storeDword(uint32_t value) override { return storeBuffer(&value, 4); }
  NxStream& storeFloat(float value) override { return storeBuffer(&value, 4); }
  NxStream& storeDouble(double value) override { return storeBuffer(&value, 8); }
  // A store the allocator cannot take is dropped and marks the buffer failed.
  NxStream& storeBuffer(const void* buffer, uint32_t size) override;

  uint32_t GetSize() const { return m_size; }
  uint32_t GetCapacity() const { return m_capacity; }
  const uint8_t* GetData() const { return m_data; }
  bool HasFailed() const { return m_failed; }

private:
  uint32_t m_size;
  uint32_t m_capacity;
  uint8_t* m_data;
  bool m_failed;
};

// An input stream over caller-owned bytes. Reads are bounded by the size:
// a read past the end gives zeros, moves to the end and marks the stream
// failed, which the runtime's readers check. Stores do nothing.
class MemoryReadBuffer : public NxStream {
public:
  MemoryReadBuffer(const uint8_t* data, uint32_t size) : m_data(data), m_size(size), m_at(0), m_failed(false) {}

  uint8_t readByte() const override { return Read<uint8_t>(); }
  uint16_t readWord() const override { return Read<uint16_t>(); }
  uint32_t readDword() const override { return Read<uint32_t>(); }
  float readFloat() const override { return Read<float>(); }
  double readDouble() const override { return Read<double>(); }
  void readBuffer(void* buffer, uint32_t size) const override;
  NxStream& storeByte(uint8_t) override { return *this; }
  NxStream& storeWord(uint16_t) override { return *this; }
  NxStream& storeDword(uint32_t) override { return *this; }
  NxStream& storeFloat(float) override { return *this; }
  NxStream& storeDouble(double) override { return *this; }
  NxStream& storeBuffer(const void*, uint32_t) override { return *this; }
  bool readFailed() const override { return m_failed; }
  uint32_t GetPosition() const { return m_at; }

private:
  template <typename T>
  T Read() const {
    T value;
    readBuffer(&value, sizeof(T));
    return value;
  }
  const uint8_t* m_data;
  uint32_t m_size;
  mutable uint32_t m_at;
  mutable bool m_failed;
};

// A shared runtime mesh: the value the mesh registries keep under a key.
struct CookedMeshEntry {
  int32_t references;
  void* mesh;
  const void* source;  // cloth entries: the cloth mesh data they were made from
};

// The value the key counter hands out next (starts at 1).
int32_t PeekNextCookedDataKey();
// The volume's key, assigning the next one when it has none.
int32_t GetCookedDataKey(CollisionVolume& volume);

// Cooks into the stream; true when cooked bytes were written. Empty meshes
// are not cooked and not reported; a failed cook warns with the owner name.
bool GetCookedDataConcave(const ConcaveCollisionMesh& volume, const char* owner, NxStream& stream);
bool GetCookedDataConvex(const ConvexCollisionMesh& volume, const char* owner, NxStream& stream);
bool GetCookedDataCloth(const ClothMeshData& data, const char* owner, NxStream& stream);
// The concave or convex cook by the volume's shape type; other types false.
bool GetCookedData(const CollisionVolume& volume, const char* owner, NxStream& stream);

// Shares the registry's mesh of the volume's key, or makes one from the
// stream; the volume keeps it. Bytes the runtime refuses leave the volume
// without mesh (false).
bool CreateMeshFromCookedData(CollisionVolume& volume, const NxStream& stream);
// The stored cooked bytes of a volume as a model's derived file gives them
// (count 0: none): the mesh is made from them, and when they are refused
// (cut short, another format or version) cooked again from the volume's own
// mesh data. True when the volume has its runtime mesh.
bool LoadStoredCookedMesh(CollisionVolume& volume, const uint8_t* bytes, uint32_t count, const char* owner);
// The registry's mesh of the volume's key, cooking it first when missing;
// null when the cook failed.
void* GetOrCreatePhysXMesh(CollisionVolume& volume, const char* owner);
// The cloth mesh of the data, cooked and registered on first use (a later
// call adds no reference).
NxClothMesh* GetOrCreateClothMesh(const ClothMeshData& data, const char* owner);
// Drops one reference of the cloth data's mesh; the last one forgets the
// data and releases the mesh, or retires it while cloths still use it.
void ReleaseClothMesh(const ClothMeshData& data);
// The meshes of a model loaded from its source: pivot by pivot, the runtime
// mesh of every mesh volume of scene index 0 and then 1 that has none yet,
// then the cloth mesh of every cloth of the pivot's first level of detail.
void CookModelCollisionMeshes(const ModelCollisionSource& shapes, const ModelPivotSource& pivots, const char* owner);
// Drops the model's reference to the cloth mesh of every cloth of its
// pivots' first level of detail (the model is going away).
void ReleaseModelClothMeshes(const ModelPivotSource& pivots);
// Drops the volume's reference; the last one releases the runtime mesh. The
// volume has no mesh afterwards.
void ReleasePhysXMesh(CollisionVolume& volume);
// The registry entry of a mesh volume's key, null when none (for tests and
// statistics).
const CookedMeshEntry* FindCookedMesh(const CollisionVolume& volume);

class PhysicsSystem;
// Frees the cache's entries of the system's mesh registries (their meshes
// end with the SDK). Called by the physics system's destructor.
void FreeCookedMeshEntries(PhysicsSystem& system);

}  // namespace Physics
