// The rigid body's shape descriptions: mock-up boxes, collision volumes,
// model collision primitives and terrain patches; the live-shape resize and
// the release of terrain height fields.
#include <cmath>
#include <limits>

#include "kernel/collision/physx/physx_collisionvolume.h"
#include "kernel/collision/physx/physx_cooking.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/collision/physx/physx_rigidbody.h"
#include "kernel/collision/physx/physx_services.h"
#include "kernel/collision/physx/physx_shapesources.h"
#include "platform/physx/meshshapes.h"

namespace Physics {

namespace {

// Serves both as growth of the geometry and as skin width. PhysX lets touching shapes sink into
// each other by their skin, so growing a shape by the same amount makes it come to rest near its
// modelled surface. Change the two uses together.
const float kShapeAllowance = 0.025f;
// Smallest size used in place of zero, so that a flat or empty volume still gives a shape with
// positive extents.
const float kSmallest = 0.00001f;

// Replaces only values close to zero. A larger negative value passes unchanged, which is why the
// callers take the absolute value afterwards.
float Clamped(float h) { return std::fabs(h) <= kSmallest ? kSmallest : h; }

// Height samples are int16 steps of 0.01: clamped to what int16 holds.
int16_t HeightSample(float height) {
  // The allowance lifts the surface before scaling, and the cast below drops the fraction: a
  // height of 1.0 gives 1.025 / 0.01, about 102.5, stored as 102.
  const float steps = (height + kShapeAllowance) / 0.01f;
  // Written as a negated comparison so that NaN also ends here and becomes the minimum. Both
  // limits are tested before the cast, since converting a float outside the int16 range is
  // undefined.
  if (!(steps > -32768.0f)) return std::numeric_limits<int16_t>::min();
  if (steps >= 32767.0f) return std::numeric_limits<int16_t>::max();
  return static_cast<int16_t>(steps);
}

// Makes a new description for the volume, or null for an unhandled kind or a mesh that is not
// available. staticOnly is written only for a concave mesh, so the caller must set it to false
// beforehand.
NxShapeDesc* VolumeDescription(const CollisionVolume& volume, bool* staticOnly) {
  switch (volume.GetShapeType()) {
    case COLLISION_SHAPE_CONCAVE_MESH: {
      // Without a cooked mesh the function leaves before staticOnly is set, so a concave volume
      // that yields no shape does not cost the body its ability to move.
      const CookedMeshEntry* entry = FindCookedMesh(volume);
      if (!entry) return nullptr;
      NxTriangleMeshShapeDesc* desc = new NxTriangleMeshShapeDesc();
      desc->meshData = static_cast<NxTriangleMesh*>(entry->mesh);
      desc->skinWidth = 0.0f;
      *staticOnly = true;
      return desc;
    }
    case COLLISION_SHAPE_CONVEX_MESH: {
      void* mesh = GetVolumePhysXMesh(volume);
      if (!mesh) return nullptr;
      NxConvexShapeDesc* desc = new NxConvexShapeDesc();
      desc->meshData = static_cast<NxConvexMesh*>(mesh);
      // Only the skin is set here; the cooked points are used as they are, without the growth that
      // boxes, spheres and capsules get.
      desc->skinWidth = kShapeAllowance;
      return desc;
    }
    case COLLISION_SHAPE_BOX: {
      const CollisionBox& box = static_cast<const CollisionBox&>(volume);
      NxBoxShapeDesc* desc = new NxBoxShapeDesc();
      // PhysX box dimensions are half extents. A width of 2 gives 1.0 + 0.025 = 1.025; a width of
      // 0 gives 0.00001 + 0.025. The allowance is added after the absolute value, so it always
      // enlarges the box.
      desc->dimensions = NxVec3(std::fabs(Clamped(box.GetWidth() * 0.5f)) + kShapeAllowance,
                                std::fabs(Clamped(box.GetHeight() * 0.5f)) + kShapeAllowance,
                                std::fabs(Clamped(box.GetDepth() * 0.5f)) + kShapeAllowance);
      desc->skinWidth = kShapeAllowance;
      return desc;
    }
    case COLLISION_SHAPE_SPHERE: {
      const float radius = static_cast<const CollisionSphere&>(volume).GetRadius();
      NxSphereShapeDesc* desc = new NxSphereShapeDesc();
      // A zero or negative radius falls back to the smallest size before the allowance is added,
      // so the result is always above 0.025.
      desc->radius = (radius > kSmallest ? radius : kSmallest) + kShapeAllowance;
      desc->skinWidth = kShapeAllowance;
      return desc;
    }
    case COLLISION_SHAPE_CAPSULE: {
      const CollisionCapsule& capsule = static_cast<const CollisionCapsule&>(volume);
      NxCapsuleShapeDesc* desc = new NxCapsuleShapeDesc();
      desc->radius = capsule.GetWidth() * 0.5f + kShapeAllowance;
      // A PhysX capsule's height is the distance between the centres of its two end spheres, so
      // the width is taken off the total: height 3 and width 1 give 2. When the volume is no
      // taller than wide, a tiny positive height stands in.
      const float height = capsule.GetHeight() - capsule.GetWidth();
      desc->height = height > 0.0f ? height : 0.001f;
      desc->skinWidth = kShapeAllowance;
      return desc;
    }
    default: return nullptr;
  }
}

}  // namespace

// The type tag selects the concrete class to delete. The cases match the kinds created in this
// file; a new kind needs a case here and in CopyShapeDescription.
void DeleteShapeDescription(NxShapeDesc* desc) {
  if (!desc) return;
  switch (desc->type) {
    case NX_SHAPE_BOX: delete static_cast<NxBoxShapeDesc*>(desc); break;
    case NX_SHAPE_SPHERE: delete static_cast<NxSphereShapeDesc*>(desc); break;
    case NX_SHAPE_CAPSULE: delete static_cast<NxCapsuleShapeDesc*>(desc); break;
    case NX_SHAPE_CONVEX: delete static_cast<NxConvexShapeDesc*>(desc); break;
    case NX_SHAPE_MESH: delete static_cast<NxTriangleMeshShapeDesc*>(desc); break;
    case NX_SHAPE_HEIGHTFIELD: delete static_cast<NxHeightFieldShapeDesc*>(desc); break;
  }
}

// Copies through the concrete class, because copying by the base type would lose the geometry
// members. The caller gets a new object, to be freed with DeleteShapeDescription.
NxShapeDesc* CopyShapeDescription(const NxShapeDesc& desc) {
  switch (desc.type) {
    case NX_SHAPE_BOX: return new NxBoxShapeDesc(static_cast<const NxBoxShapeDesc&>(desc));
    case NX_SHAPE_SPHERE: return new NxSphereShapeDesc(static_cast<const NxSphereShapeDesc&>(desc));
    case NX_SHAPE_CAPSULE: return new NxCapsuleShapeDesc(static_cast<const NxCapsuleShapeDesc&>(desc));
    case NX_SHAPE_CONVEX: return new NxConvexShapeDesc(static_cast<const NxConvexShapeDesc&>(desc));
    case NX_SHAPE_MESH: return new NxTriangleMeshShapeDesc(static_cast<const NxTriangleMeshShapeDesc&>(desc));
    case NX_SHAPE_HEIGHTFIELD: return new NxHeightFieldShapeDesc(static_cast<const NxHeightFieldShapeDesc&>(desc));
  }
  return nullptr;
}

void RigidBody::AddBoxShapes(Entity* node) {
  const BoxShapeSource* box = dynamic_cast<const BoxShapeSource*>(node);
  if (!box) return;
  const Vector size = box->GetBoxSize();
  NxBoxShapeDesc* desc = new NxBoxShapeDesc();
  // Half extents again, with the allowance added before clamping here: a side of 2 gives 1.0 +
  // 0.025 = 1.025, and a side of 0 gives 0.025.
  desc->dimensions = NxVec3(std::fabs(Clamped(size.x * 0.5f + kShapeAllowance)),
                            std::fabs(Clamped(size.y * 0.5f + kShapeAllowance)),
                            std::fabs(Clamped(size.z * 0.5f + kShapeAllowance)));
  desc->skinWidth = kShapeAllowance;
  AddDescription(desc);
}

// An entity that is no volume source, a null node or a source without a volume adds nothing. The
// pose is a local that lives through the call, which is long enough because AddVolumeShape copies
// it into the description.
void RigidBody::AddCollisionVolumeShapes(Entity* node, const Matrix44* extraTransform) {
  const VolumeShapeSource* source = dynamic_cast<const VolumeShapeSource*>(node);
  if (!source || !source->GetCollisionVolume()) return;
  if (extraTransform) {
    const NxMat34 pose = MatrixToPhysXPose(*extraTransform);
    AddVolumeShape(*source->GetCollisionVolume(), &pose);
  } else {
    AddVolumeShape(*source->GetCollisionVolume(), nullptr);
  }
}

void RigidBody::AddVolumeShape(const CollisionVolume& volume, const NxMat34* localPose) {
  bool staticOnly = false;
  NxShapeDesc* desc = VolumeDescription(volume, &staticOnly);
  if (!desc) return;
  // Without a pose the description keeps the local pose its constructor gave it.
  if (localPose) desc->localPose = *localPose;
  // The flag is only ever cleared here: one concave mesh makes the whole body static, and movable
  // shapes added later do not undo that.
  if (staticOnly) m_supportsNonStaticMovement = false;
  AddDescription(desc);
}

int32_t RigidBody::AddModelCollisionShapes(const ModelCollisionSource& model, int pivotIndex) {
  if (model.GetNumPivots() == 0 || pivotIndex == -1 || pivotIndex < 0 || pivotIndex >= model.GetNumPivots()) {
    return kNoPrimitives;
  }
  // Primitives are looked up for the body's current scene index, so the index must be set before
  // the shapes are added.
  const int count = model.GetCollisionPrimitiveCount(pivotIndex, m_sceneIndex);
  if (count <= 0) return kNoPrimitives;
  for (int i = 0; i < count; ++i) {
    const CollisionVolume* volume = model.GetCollisionPrimitiveVolume(pivotIndex, m_sceneIndex, i);
    if (!volume) continue;
    float position[4];
    model.GetCollisionPrimitivePosition(pivotIndex, m_sceneIndex, i, position);
    const Quat orientation = model.GetCollisionPrimitiveOrientation(pivotIndex, m_sceneIndex, i);
    // Only the first three of the four position values enter the pose; they place the primitive
    // relative to the actor.
    const NxMat34 pose =
        MatrixToPhysXPose(MatrixFromPosAndOrient(Vector(position[0], position[1], position[2]), orientation));
    AddVolumeShape(*volume, &pose);
  }
  // This is the number of primitives the model reports, not of descriptions added: with three
  // primitives, one of them without a volume, the result is 3 although at most two descriptions
  // were made.
  return count;
}

void RigidBody::AddTerrainHeightFieldShapes(const TerrainShapeSource& terrain) {
  // Cleared before any early return, so a body given terrain counts as static even when no height
  // field can be made.
  m_supportsNonStaticMovement = false;
  PhysicsSystem* system = PhysicsSystem::Get();
  if (!system || !system->GetSDK()) return;
  NxPhysicsSDK& sdk = *system->GetSDK();
  HeightFieldRegistry& registry = system->GetHeightFields();
  // A patch of n - 1 cells per side has n samples per side: resolution 16 gives 17 x 17 = 289
  // samples. Fewer than two per side span no cell.
  const int n = terrain.GetResolution() + 1;
  if (n < 2) return;
  const CollisionNodeLink* node = GetCollisionNode();
  const uint16_t material = node ? node->GetPivotSheetMaterialIndex() : 0;
  // A solid sample must not carry the hole material (7-bit index 0): when
  // the material's low bits are 0 (no sheet, or index 128, 256, ...) solid
  // samples take 0x7F. The shape's material gives the contacts' friction.
  const uint8_t solidIndex = (material & 0x7F) == 0 ? 0x7F : static_cast<uint8_t>(material & 0x7F);
  // One buffer serves all patches and is overwritten for each, so a height field must have taken
  // its samples by the time createHeightField returns.
  vec<NxHeightFieldSample> samples;
  if (!samples.Resize(n * n, NxHeightFieldSample())) return;
  for (int p = 0; p < terrain.GetPatchCount(); ++p) {
    const void* patch = terrain.GetPatch(p);
    if (!patch) continue;
    for (int r = 0; r < n; ++r) {
      for (int c = 0; c < n; ++c) {
        float height = 0.0f;
        // The terrain's index runs fastest along r, the runtime's along c, so the grid is
        // transposed on the way. With n = 3, r = 1 and c = 2, terrain sample 7 goes to buffer slot
        // 5.
        const bool solid = terrain.GetSample(p, r + c * n, &height);
        NxHeightFieldSample& sample = samples[r * n + c];
        sample.height = HeightSample(height);
        // Both triangles of the cell take the same index. Index 0 matches holeMaterial below and
        // so cuts a hole.
        sample.materialIndex0 = solid ? solidIndex : 0;
        sample.materialIndex1 = solid ? solidIndex : 0;
        // The split diagonal alternates like a chessboard: 1 at (0,0) and (1,1), 0 at (0,1) and
        // (1,0).
        sample.tessFlag = (r % 2) == (c % 2) ? 1 : 0;
        sample.unused = 0;
      }
    }
    // The field pointer is read out before Remove, since the found slot belongs to the registry.
    // Removing before releasing keeps the registry from ever naming a released field.
    if (void* const* old = registry.Find(patch)) {
      NxHeightField* field = static_cast<NxHeightField*>(*old);
      registry.Remove(patch);
      system->ReleaseHeightField(*field);
    }
    NxHeightFieldDesc fieldDesc;
    fieldDesc.nbRows = static_cast<uint32_t>(n);
    fieldDesc.nbColumns = static_cast<uint32_t>(n);
    fieldDesc.format = NX_HF_S16_TM;
    // Bytes per sample: a 16-bit height followed by two bytes that hold the 7-bit material indices
    // and the flag bits.
    fieldDesc.sampleStride = 4;
    fieldDesc.samples = samples.Data();
    fieldDesc.thickness = -1.0f;
    NxHeightField* field = sdk.createHeightField(fieldDesc);
    // A failed patch is left out, with no registry entry and no description, and the remaining
    // patches still go on.
    if (!field) continue;
    registry.Register(patch, field);
    NxHeightFieldShapeDesc* desc = new NxHeightFieldShapeDesc();
    desc->heightField = field;
    // Undoes the division in HeightSample, so the two constants must stay equal: the stored 102
    // becomes 1.02 again.
    desc->heightScale = 0.01f;
    desc->rowScale = terrain.GetSampleSpacing();
    desc->columnScale = terrain.GetSampleSpacing();
    desc->materialIndex = material;
    // Samples hold only the low 7 bits of a material index, so the rest goes here: material 130
    // splits into 2 in the samples and 128 here.
    desc->materialIndexHighBits = static_cast<uint16_t>(material & 0xFF80);
    desc->holeMaterial = 0;
    const Vector origin = terrain.GetPatchOrigin(p);
    // Only the translation is set; each patch is moved to its origin and not rotated.
    desc->localPose.t = NxVec3(origin.x, origin.y, origin.z);
    AddDescription(desc);
  }
}

bool RigidBody::ResizeShapeFromVolume(int shapeIndex, Entity* node) {
  // A null node is fine for the dynamic_cast and ends in the false return below, like a bad index.
  NxShape* shape = GetShape(shapeIndex);
  const VolumeShapeSource* source = dynamic_cast<const VolumeShapeSource*>(node);
  if (!shape || !source || !source->GetCollisionVolume()) return false;
  const CollisionVolume& volume = *source->GetCollisionVolume();
  switch (volume.GetShapeType()) {
    case COLLISION_SHAPE_BOX: {
      const CollisionBox& box = static_cast<const CollisionBox&>(volume);
      // The same formula as in VolumeDescription, so a resized box matches one newly described
      // from the same volume; keep the two in step.
      shape->setDimensions(NxVec3(std::fabs(Clamped(box.GetWidth() * 0.5f)) + kShapeAllowance,
                                  std::fabs(Clamped(box.GetHeight() * 0.5f)) + kShapeAllowance,
                                  std::fabs(Clamped(box.GetDepth() * 0.5f)) + kShapeAllowance));
      break;
    }
    case COLLISION_SHAPE_SPHERE: {
      const float radius = static_cast<const CollisionSphere&>(volume).GetRadius();
      shape->setRadius((radius > kSmallest ? radius : kSmallest) + kShapeAllowance);
      break;
    }
    case COLLISION_SHAPE_CAPSULE: {
      const CollisionCapsule& capsule = static_cast<const CollisionCapsule&>(volume);
      const float height = capsule.GetHeight() - capsule.GetWidth();
      shape->setHeight(height > 0.0f ? height : 0.0001f);
      shape->setRadius(capsule.GetWidth() * 0.5f);
      break;
    }
    default: return false;
  }
  NxActor* actor = SettledActor();
  // There is an actor here, because GetShape returned a shape of it. A sleeping actor is not
  // simulated, so without the wake-up it would not react to its new size.
  if (actor->isSleeping()) actor->wakeUp(kWakeCounter);
  return true;
}

// Patches without a registered field are skipped, so a second call finds nothing to release. The
// shape descriptions are not touched.
void RigidBody::ReleaseTerrainHeightFields(const TerrainShapeSource& terrain) {
  PhysicsSystem* system = PhysicsSystem::Get();
  if (!system || !system->GetSDK()) return;
  HeightFieldRegistry& registry = system->GetHeightFields();
  for (int p = 0; p < terrain.GetPatchCount(); ++p) {
    const void* patch = terrain.GetPatch(p);
    if (!patch) continue;
    void* const* found = registry.Find(patch);
    if (!found) continue;
    NxHeightField* field = static_cast<NxHeightField*>(*found);
    // Same order as when a field is replaced: out of the registry first, then released.
    registry.Remove(patch);
    system->ReleaseHeightField(*field);
  }
}

}  // namespace Physics
