/*
 * Carries mesh data through a cook into a memory buffer, replays those bytes to the SDK and
 * registers the resulting runtime mesh under a key. The registry is searched before a cook, so
 * volumes that share a key pay for one cook and then just add references. Release runs the other
 * way: the last reference gives the mesh back to the SDK, and a mesh the SDK refuses to release
 * waits in a retired list until a ReleaseRetiredObjects pass succeeds. Registries, allocator and
 * SDK are reached through the one PhysicsSystem, so it must exist before meshes can be made.
 */
#include "kernel/collision/physx/physx_cooking.h"

#include <cstring>
#include <new>

#include "kernel/collision/physx/physx_collisionvolume.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/collision/physx/physx_shapesources.h"
#include "libs/adapter/rendering/clothmeshdata.h"
#include "libs/toolbox/logsink.h"
#include "platform/physx/meshshapes.h"

namespace Physics {

namespace {

// Starts at 1 because key 0 marks a volume that has not been given a key yet.
int32_t g_nextCookedDataKey = 1;

NxUserAllocator* CookingAllocator() {
  PhysicsSystem* system = PhysicsSystem::Get();
  return system ? &system->GetAllocator() : nullptr;
}

// Without a physics system the block comes from the non-throwing global new, so failure shows as
// null there too and storeBuffer can test for it.
void* AllocateBytes(uint32_t size) {
  NxUserAllocator* allocator = CookingAllocator();
  return allocator ? allocator->malloc(size, NX_MEMORY_TEMP) : ::operator new(size, std::nothrow);
}

// The way to free is chosen by whether a physics system exists now, not when the block was
// allocated. A write buffer must therefore not live across the creation or destruction of the
// system, or its block would go to the wrong allocator.
void FreeBytes(void* block) {
  if (!block) return;
  NxUserAllocator* allocator = CookingAllocator();
  if (allocator) {
    allocator->free(block);
  } else {
    ::operator delete(block);
  }
}

// The cook of one description inside its own cooking session.
template <typename Desc, typename Cook>
bool CookInSession(const Desc& desc, NxStream& stream, Cook cook) {
  // The cook must sit between these two calls. The result is held in a local so that the session
  // is closed after a failed cook as well.
  NxInitCooking(CookingAllocator(), nullptr);
  const bool ok = cook(desc, stream);
  NxCloseCooking();
  return ok;
}

// The triangles of the mesh data, each winding reversed: (i0, i1, i2)
// becomes (i2, i1, i0). Triangle count as the data gives it.
vec<uint32_t> ReversedTriangles(const MeshCollisionData& mesh) {
  vec<uint32_t> indices;
  const int count = mesh.GetTriangleCount();
  // A failed resize is not reported here; callers notice it by comparing the index count with
  // three times the triangle count.
  if (!indices.Resize(count * 3, 0u)) return indices;
  const uint32_t* source = mesh.GetIndexData();
  for (int t = 0; t < count; ++t) {
    // The middle index stays and the outer two swap, so a triangle (4, 7, 9) becomes (9, 7, 4) and
    // faces the other way.
    indices[t * 3] = source[t * 3 + 2];
    indices[t * 3 + 1] = source[t * 3 + 1];
    indices[t * 3 + 2] = source[t * 3];
  }
  return indices;
}

// Null means that the volume cannot be cached: there is no physics system, or its shape is neither
// a concave nor a convex mesh. Callers use this as their test for both.
MeshRegistry* RegistryOf(const CollisionVolume& volume) {
  PhysicsSystem* system = PhysicsSystem::Get();
  if (!system) return nullptr;
  if (volume.GetShapeType() == COLLISION_SHAPE_CONCAVE_MESH) return &system->GetTriangleMeshes();
  if (volume.GetShapeType() == COLLISION_SHAPE_CONVEX_MESH) return &system->GetConvexMeshes();
  return nullptr;
}

// Find answers with the address of the stored value, so a missing key is a null address and has to
// be tested before reading through it.
CookedMeshEntry* FindEntry(MeshRegistry& registry, uint32_t key) {
  void* const* value = registry.Find(key);
  return value ? static_cast<CookedMeshEntry*>(*value) : nullptr;
}

// False when the SDK refuses: shapes still use the mesh.
bool ReleaseRuntimeMesh(NxShapeType kind, void* mesh) {
  // Also true when there is nothing to release, so that callers go on to drop their entry instead
  // of retiring it.
  PhysicsSystem* system = PhysicsSystem::Get();
  if (!system || !system->GetSDK() || !mesh) return true;
  NxPhysicsSDK& sdk = *system->GetSDK();
  if (kind == NX_SHAPE_MESH) return sdk.releaseTriangleMesh(*static_cast<NxTriangleMesh*>(mesh));
  if (kind == NX_SHAPE_CONVEX) return sdk.releaseConvexMesh(*static_cast<NxConvexMesh*>(mesh));
  return true;
}

// Everything that is not concave counts as convex, so this holds for mesh volumes alone; callers
// get a registry from RegistryOf first.
NxShapeType RuntimeMeshKind(const CollisionVolume& volume) {
  return volume.GetShapeType() == COLLISION_SHAPE_CONCAVE_MESH ? NX_SHAPE_MESH : NX_SHAPE_CONVEX;
}

// Height fields would land in the convex registry here, which is why ReleaseRetiredObjects deals
// with them before calling this.
MeshRegistry& RegistryOfKind(PhysicsSystem& system, NxShapeType kind) {
  return kind == NX_SHAPE_MESH ? system.GetTriangleMeshes() : system.GetConvexMeshes();
}

// Cloth data is keyed by its identity: the address folded to 32 bits; the
// entry keeps the address, so a fold that meets another data is refused.
uint32_t ClothKey(const ClothMeshData& data) {
  // The shift by 3 drops the low bits that alignment to 8 leaves at zero, and the shift by 35
  // mixes in the bits that the first cast cuts off. Address 0x812345678 gives 0x02468ACF ^ 1 =
  // 0x02468ACE. The 64-bit type keeps the shift by 35 defined where pointers have 32 bits.
  const uint64_t address = reinterpret_cast<uintptr_t>(&data);
  return static_cast<uint32_t>(address >> 3) ^ static_cast<uint32_t>(address >> 35);
}

}  // namespace

// ---------------------------------------------------------------- streams

MemoryWriteBuffer::MemoryWriteBuffer() : m_size(0), m_capacity(0), m_data(nullptr), m_failed(false) {}

MemoryWriteBuffer::~MemoryWriteBuffer() { FreeBytes(m_data); }

// The failed mark is never cleared, and a later, smaller store may still succeed. The content can
// then have a gap, so check HasFailed before using the bytes.
NxStream& MemoryWriteBuffer::storeBuffer(const void* buffer, uint32_t size) {
  if (size == 0) return *this;
  // Summed in 64 bits so that it cannot wrap; the limit below leaves room for kGrowth, so the new
  // capacity still fits 32 bits. A first store of 4 bytes gives a capacity of 4100, and the store
  // that brings the total to 4101 raises it to 8197.
  const uint64_t needed = static_cast<uint64_t>(m_size) + size;
  if (needed > 0xFFFFFFFFull - kGrowth) {
    m_failed = true;
    return *this;
  }
  if (needed > m_capacity) {
    const uint32_t capacity = static_cast<uint32_t>(needed) + kGrowth;
    uint8_t* data = static_cast<uint8_t*>(AllocateBytes(capacity));
    if (!data) {
      m_failed = true;
      return *this;
    }
    // The old content is copied before its block is freed, and the old block is still untouched if
    // the allocation above failed. The size test avoids copying from the null pointer of an empty
    // buffer.
    if (m_size) std::memcpy(data, m_data, m_size);
    FreeBytes(m_data);
    m_data = data;
    m_capacity = capacity;
  }
  std::memcpy(m_data + m_size, buffer, size);
  m_size += size;
  return *this;
}

void MemoryReadBuffer::readBuffer(void* buffer, uint32_t size) const {
  // The position never passes the size, so the subtraction cannot wrap, whereas adding a large
  // request to the position could. With 10 bytes and the position at 8, a read of 4 exceeds the
  // remaining 2: the caller gets four zeros, not two bytes and two zeros.
  if (size > m_size - m_at) {
    std::memset(buffer, 0, size);
    m_at = m_size;
    m_failed = true;
    return;
  }
  if (size) std::memcpy(buffer, m_data + m_at, size);
  m_at += size;
}

// ---------------------------------------------------------------- keys

int32_t PeekNextCookedDataKey() { return g_nextCookedDataKey; }

// The first call changes the volume; later calls return the same key. Code that must not assign a
// key reads the volume's own GetCookedDataKey instead.
int32_t GetCookedDataKey(CollisionVolume& volume) {
  if (volume.GetCookedDataKey() == 0) volume.SetCookedDataKey(g_nextCookedDataKey++);
  return volume.GetCookedDataKey();
}

// ---------------------------------------------------------------- cooks

bool GetCookedDataConcave(const ConcaveCollisionMesh& volume, const char* owner, NxStream& stream) {
  // The volume must have its mesh data by now, as the pointer is dereferenced untested.
  const MeshCollisionData& mesh = *volume.GetMeshData();
  if (mesh.GetVertexCount() == 0 || mesh.GetTriangleCount() == 0) return false;
  // The description stores just a pointer to these indices, so the vector has to stay alive and
  // unchanged until the cook is over.
  vec<uint32_t> indices = ReversedTriangles(mesh);
  NxTriangleMeshDesc desc;
  desc.numVertices = static_cast<uint32_t>(mesh.GetVertexCount());
  desc.numTriangles = static_cast<uint32_t>(mesh.GetTriangleCount());
  // Both strides are 12 bytes: three floats for a vertex and three 32-bit indices for a triangle.
  desc.pointStrideBytes = 12;
  desc.points = mesh.GetVertexData();
  desc.triangleStrideBytes = 12;
  desc.triangles = indices.Data();
  desc.flags = 0;
  desc.convexEdgeThreshold = 0.001f;
  // The count test comes first, so a failed index allocation never reaches the cooker and is
  // reported like a failed cook.
  const bool ok = indices.Count() == mesh.GetTriangleCount() * 3 && CookInSession(desc, stream, NxCookTriangleMesh);
  if (!ok) {
    FormWarning("GetCookedDataConcave",
                "GetCookedDataConcave: Unable to create rigidbody from collision mesh belonging to \"%s\". Is the "
                "number of mesh polygons less than 256?",
                owner ? owner : "");
  }
  return ok;
}

bool GetCookedDataConvex(const ConvexCollisionMesh& volume, const char* owner, NxStream& stream) {
  const MeshCollisionData& mesh = *volume.GetMeshData();
  if (mesh.GetVertexCount() == 0 || mesh.GetTriangleCount() == 0) return false;
  vec<uint32_t> indices = ReversedTriangles(mesh);
  vec<Vector> points;
  bool ok = indices.Count() == mesh.GetTriangleCount() * 3 && points.Resize(mesh.GetVertexCount(), Vector());
  // Copies raw bytes, so Vector must have the layout of the vertex data: three packed floats,
  // matching the 12-byte stride below.
  if (ok) std::memcpy(points.Data(), mesh.GetVertexData(), sizeof(Vector) * mesh.GetVertexCount());
  NxConvexMeshDesc desc;
  desc.numVertices = static_cast<uint32_t>(mesh.GetVertexCount());
  desc.numTriangles = static_cast<uint32_t>(mesh.GetTriangleCount());
  desc.pointStrideBytes = 12;
  desc.triangleStrideBytes = 12;
  desc.points = points.Data();
  desc.triangles = indices.Data();
  // PhysX computes the hull from the points, and the inflate flag makes it grow that hull by the
  // skin width set below.
  desc.flags = NX_CF_COMPUTE_CONVEX | NX_CF_INFLATE_CONVEX;
  if (ok) {
    // The session is opened by hand because the skin width has to be set between opening it and
    // cooking. The current parameters are read first so that the others keep their values.
    NxInitCooking(CookingAllocator(), nullptr);
    NxCookingParams params = NxGetCookingParams();
    params.skinWidth = 0.025f;
    NxSetCookingParams(params);
    ok = NxCookConvexMesh(desc, stream);
    NxCloseCooking();
  }
  if (!ok) {
    FormWarning("GetCookedDataConvex",
                "GetCookedDataConvex: Unable to create rigidbody from collision mesh belonging to \"%s\". Is the "
                "number of mesh polygons less than 256?",
                owner ? owner : "");
  }
  return ok;
}

bool GetCookedDataCloth(const ClothMeshData& data, const char* owner, NxStream& stream) {
  NxClothMeshDesc desc;
  // The arrays are flat, three numbers to an element: 12 position values make 4 vertices and 6
  // indices make 2 triangles. Empty data is not turned away here, so a cooker that refuses it
  // leads to the warning below.
  desc.numVertices = static_cast<uint32_t>(data.GetPositions().Count() / 3);
  desc.numTriangles = static_cast<uint32_t>(data.GetTriangles().Count() / 3);
  desc.pointStrideBytes = 12;
  // Six bytes are three 16-bit indices, which has to agree with the 16-bit flag below. The winding
  // is passed on as it is, unlike in the two collision cooks.
  desc.triangleStrideBytes = 6;
  desc.points = data.GetPositions().Count() ? data.GetPositions().Data() : nullptr;
  desc.triangles = data.GetTriangles().Count() ? data.GetTriangles().Data() : nullptr;
  desc.flags = NX_CLOTH_MESH_16_BIT_INDICES;
  desc.weldingDistance = 0.0f;
  const bool ok = CookInSession(desc, stream, NxCookClothMesh);
  if (!ok) {
    FormWarning("GetCookedDataCloth",
                "GetCookedDataCloth: Unable to create PhysX cloth from cloth mesh belonging to \"%s\". Is the number "
                "of mesh polygons less than 256?",
                owner ? owner : "");
  }
  return ok;
}

bool GetCookedData(const CollisionVolume& volume, const char* owner, NxStream& stream) {
  // The shape type alone decides the downcast, so it must agree with the volume's real class.
  if (volume.GetShapeType() == COLLISION_SHAPE_CONCAVE_MESH) {
    return GetCookedDataConcave(static_cast<const ConcaveCollisionMesh&>(volume), owner, stream);
  }
  if (volume.GetShapeType() == COLLISION_SHAPE_CONVEX_MESH) {
    return GetCookedDataConvex(static_cast<const ConvexCollisionMesh&>(volume), owner, stream);
  }
  return false;
}

// ---------------------------------------------------------------- the cache

bool CreateMeshFromCookedData(CollisionVolume& volume, const NxStream& stream) {
  MeshRegistry* registry = RegistryOf(volume);
  if (!registry) return false;
  const uint32_t key = static_cast<uint32_t>(GetCookedDataKey(volume));
  // On a hit the stream is not read at all. An entry waiting at zero references is taken up again
  // here, and the retired list later drops its record of it.
  if (CookedMeshEntry* entry = FindEntry(*registry, key)) {
    ++entry->references;
    SetVolumePhysXMesh(volume, entry->mesh);
    return true;
  }
  NxPhysicsSDK* sdk = PhysicsSystem::Get()->GetSDK();
  void* mesh = volume.GetShapeType() == COLLISION_SHAPE_CONCAVE_MESH ? static_cast<void*>(sdk->createTriangleMesh(stream))
                                                                       : static_cast<void*>(sdk->createConvexMesh(stream));
  if (!mesh) return false;
  CookedMeshEntry* entry = new CookedMeshEntry{1, mesh, nullptr};
  // If the registry does not take the entry, the new mesh is released again, since nothing else
  // would own it.
  if (!registry->Register(key, entry)) {
    ReleaseRuntimeMesh(RuntimeMeshKind(volume), mesh);
    delete entry;
    return false;
  }
  SetVolumePhysXMesh(volume, mesh);
  return true;
}

void* GetOrCreatePhysXMesh(CollisionVolume& volume, const char* owner) {
  MeshRegistry* registry = RegistryOf(volume);
  if (!registry) return nullptr;
  const uint32_t key = static_cast<uint32_t>(GetCookedDataKey(volume));
  // Searched before cooking, because a cook is wasted work when another volume with this key
  // already has its mesh.
  if (CookedMeshEntry* entry = FindEntry(*registry, key)) {
    ++entry->references;
    SetVolumePhysXMesh(volume, entry->mesh);
    return entry->mesh;
  }
  MemoryWriteBuffer buffer;
  // The buffer is checked as well as the cook, since a dropped store does not stop the cooker by
  // itself.
  if (!GetCookedData(volume, owner, buffer) || buffer.HasFailed()) return nullptr;
  MemoryReadBuffer reader(buffer.GetData(), buffer.GetSize());
  // Registers the mesh with one reference and sets it on the volume, from where the next line
  // reads the result.
  CreateMeshFromCookedData(volume, reader);
  return GetVolumePhysXMesh(volume);
}

bool LoadStoredCookedMesh(CollisionVolume& volume, const uint8_t* bytes, uint32_t count, const char* owner) {
  if (count == 0) return false;
  MemoryReadBuffer reader(bytes, count);
  if (CreateMeshFromCookedData(volume, reader)) return true;
  FormLogLine("Stored collision mesh data of \"%s\" refused; cooking it again\n", owner ? owner : "");
  // A refused stream registers no entry, so this call finds none and goes on to cook.
  return GetOrCreatePhysXMesh(volume, owner) != nullptr;
}

NxClothMesh* GetOrCreateClothMesh(const ClothMeshData& data, const char* owner) {
  PhysicsSystem* system = PhysicsSystem::Get();
  if (!system) return nullptr;
  MeshRegistry& registry = system->GetClothMeshes();
  const uint32_t key = ClothKey(data);
  if (CookedMeshEntry* entry = FindEntry(registry, key)) {
    // No reference is added, so repeated calls are balanced by a single release. An entry made
    // from other data under the same folded key yields null, not the wrong mesh.
    return entry->source == &data ? static_cast<NxClothMesh*>(entry->mesh) : nullptr;
  }
  MemoryWriteBuffer buffer;
  if (!GetCookedDataCloth(data, owner, buffer) || buffer.HasFailed()) return nullptr;
  MemoryReadBuffer reader(buffer.GetData(), buffer.GetSize());
  NxClothMesh* mesh = system->GetSDK()->createClothMesh(reader);
  if (!mesh) return nullptr;
  CookedMeshEntry* entry = new CookedMeshEntry{1, mesh, &data};
  if (!registry.Register(key, entry)) {
    system->GetSDK()->releaseClothMesh(*mesh);
    delete entry;
    return nullptr;
  }
  return mesh;
}

void ReleaseClothMesh(const ClothMeshData& data) {
  PhysicsSystem* system = PhysicsSystem::Get();
  if (!system) return;
  MeshRegistry& registry = system->GetClothMeshes();
  const uint32_t key = ClothKey(data);
  CookedMeshEntry* entry = FindEntry(registry, key);
  // The order matters: the count drops only after the entry is known to belong to this data, so a
  // key clash cannot take a reference from another cloth.
  if (!entry || entry->source != &data || --entry->references > 0) return;
  // The data's address may hold other cloth data later: the entry goes now,
  // whether or not a live cloth keeps the mesh a while longer.
  registry.Remove(key);
  system->ReleaseClothMesh(*static_cast<NxClothMesh*>(entry->mesh));
  delete entry;
}

void CookModelCollisionMeshes(const ModelCollisionSource& shapes, const ModelPivotSource& pivots, const char* owner) {
  for (int pivot = 0; pivot < shapes.GetNumPivots(); ++pivot) {
    for (int scene = 0; scene < 2; ++scene)
      for (int i = 0; i < shapes.GetCollisionPrimitiveCount(pivot, scene); ++i) {
        CollisionVolume* volume = shapes.GetCollisionPrimitiveVolume(pivot, scene, i);
        // Volumes that already have a mesh are skipped; asking again would add a reference that no
        // release matches.
        if (volume && volume->IsMesh() && !GetVolumePhysXMesh(*volume)) GetOrCreatePhysXMesh(*volume, owner);
      }
    // The two sources may differ in pivot count, so the pivot is checked against the second one
    // before its meshes are counted.
    for (int mesh = 0; pivot < pivots.GetNumPivots() && mesh < pivots.GetPivotMeshCount(pivot); ++mesh)
      if (const ClothMeshData* cloth = pivots.GetPivotClothData(pivot, mesh)) GetOrCreateClothMesh(*cloth, owner);
  }
}

// Cloth data met twice is harmless here: once the first release removes the entry, the second
// finds none and returns.
void ReleaseModelClothMeshes(const ModelPivotSource& pivots) {
  for (int pivot = 0; pivot < pivots.GetNumPivots(); ++pivot)
    for (int mesh = 0; mesh < pivots.GetPivotMeshCount(pivot); ++mesh)
      if (const ClothMeshData* cloth = pivots.GetPivotClothData(pivot, mesh)) ReleaseClothMesh(*cloth);
}

// Drops one reference per call, whether or not the volume still holds a mesh, so call it once for
// each reference taken. With two volumes on key 7 the first call takes the count from 2 to 1 and
// keeps the mesh; the second reaches 0 and releases it.
void ReleasePhysXMesh(CollisionVolume& volume) {
  MeshRegistry* registry = RegistryOf(volume);
  if (registry) {
    // Reads the key without assigning one; a volume still at 0 finds no entry, as keys begin at 1.
    const uint32_t key = static_cast<uint32_t>(volume.GetCookedDataKey());
    CookedMeshEntry* entry = FindEntry(*registry, key);
    if (entry && --entry->references <= 0) {
      if (ReleaseRuntimeMesh(RuntimeMeshKind(volume), entry->mesh)) {
        registry->Remove(key);
        delete entry;
      } else {
        // The entry stays registered with zero references, so the key is enough to find the mesh
        // later, and a new user can still share it meanwhile.
        PhysicsSystem::Get()->RetireMesh(RuntimeMeshKind(volume), key);
      }
    }
  }
  SetVolumePhysXMesh(volume, nullptr);
}

// Takes no reference and assigns no key, so looking does not change the cache.
const CookedMeshEntry* FindCookedMesh(const CollisionVolume& volume) {
  MeshRegistry* registry = RegistryOf(volume);
  return registry ? FindEntry(*registry, static_cast<uint32_t>(volume.GetCookedDataKey())) : nullptr;
}

// ---------------------------------------------------------------- retired objects

void PhysicsSystem::RetireMesh(NxShapeType kind, uint32_t key) { m_retired.PushBack(RetiredObject{kind, key, nullptr}); }

// Height fields have no registry entry, so the retired record holds the object itself and its key
// of 0 is unused.
void PhysicsSystem::ReleaseHeightField(NxHeightField& field) {
  if (!m_sdk || m_sdk->releaseHeightField(field)) return;
  m_retired.PushBack(RetiredObject{NX_SHAPE_HEIGHTFIELD, 0, &field});
}

// Called after the registry entry is gone, so a refused mesh is kept by pointer, in a list of its
// own.
void PhysicsSystem::ReleaseClothMesh(NxClothMesh& mesh) {
  if (!m_sdk || m_sdk->releaseClothMesh(mesh)) return;
  m_retiredClothMeshes.PushBack(&mesh);
}

void PhysicsSystem::ReleaseRetiredClothMeshes() {
  // Runs backwards so that erasing an element does not disturb the positions still to be visited.
  for (int i = m_retiredClothMeshes.Count() - 1; i >= 0; --i) {
    if (m_retiredClothMeshes[i]->getReferenceCount() > 0) continue;
    m_sdk->releaseClothMesh(*m_retiredClothMeshes[i]);
    m_retiredClothMeshes.Erase(i);
  }
}

void PhysicsSystem::ReleaseRetiredObjects() {
  ReleaseRetiredClothMeshes();
  for (int i = m_retired.Count() - 1; i >= 0; --i) {
    // Taken as a copy, because the record is erased while its values are in use.
    const RetiredObject retired = m_retired[i];
    if (retired.kind == NX_SHAPE_HEIGHTFIELD) {
      if (static_cast<NxHeightField*>(retired.object)->getReferenceCount() > 0) continue;
      m_sdk->releaseHeightField(*static_cast<NxHeightField*>(retired.object));
      m_retired.Erase(i);
      continue;
    }
    // A mesh taken up again under its key, or gone, is no longer retired.
    MeshRegistry& registry = RegistryOfKind(*this, retired.kind);
    CookedMeshEntry* entry = FindEntry(registry, retired.key);
    if (entry && entry->references <= 0) {
      // Still in use by a shape: the record and its entry both stay for a later pass.
      if (!ReleaseRuntimeMesh(retired.kind, entry->mesh)) continue;
      registry.Remove(retired.key);
      delete entry;
    }
    // A key can be listed twice if its mesh was revived and retired again between passes. The
    // first record handled releases the mesh, and the other finds no entry and is simply erased.
    m_retired.Erase(i);
  }
}

void FreeCookedMeshEntries(PhysicsSystem& system) {
  for (MeshRegistry* registry : {&system.GetTriangleMeshes(), &system.GetConvexMeshes(), &system.GetClothMeshes()}) {
    vec<uint32_t> keys;
    vec<void*> values;
    registry->GetEntries(keys, values);
    // Deletes the bookkeeping entries without touching their meshes. The registry is cleared right
    // after, since until then it still holds the deleted pointers.
    for (int i = 0; i < values.Count(); ++i) delete static_cast<CookedMeshEntry*>(values[i]);
    registry->Clear();
  }
}

}  // namespace Physics
