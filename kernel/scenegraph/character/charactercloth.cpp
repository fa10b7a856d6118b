/*
 * Skins a character's cloth on the CPU and draws the simulated vertices toward the result.
 * UpdateCharacterCloth has SkinCharacterCloth fill one world position per cloth vertex, mixes
 * these with the simulated positions by weights from PhysicsWeight and CollisionWeight, and hands
 * positions and velocities back in one call. Render vertices and cloth vertices are counted
 * separately, and the cloth data's remap list joins them. The byte offsets used here must change
 * together with the skinned vertex layout.
 */
#include "kernel/scenegraph/character/charactercloth.h"

#include <cmath>
#include <cstring>

#include "kernel/collision/physx/physx_cloth.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/scenegraph/character/character.h"
#include "libs/adapter/dx9/gfxbuffers.h"
#include "libs/adapter/halffloat.h"
#include "libs/adapter/rendering/clothmeshdata.h"
#include "libs/adapter/rendering/meshbuffer.h"

namespace {

// SkinCharacterCloth compares this with the buffer's stride before it reads at fixed offsets.
const int kCharacterClothVertexBytes = 56;
const int kCharacterClothSkinnedFormat = 6;
// Bone byte k of the packed word goes with weight k (packed-colour order).
const int kCharacterClothBoneShift[4] = {16, 8, 0, 24};

float ClampUnit(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Accepts a null cloth, which lets HasSkinnedClothMesh be called without a check.
MeshBuffer* CharacterClothRenderMesh(const Physics::Cloth* cloth) {
  const ClothMeshData* data = cloth ? cloth->GetClothData() : nullptr;
  return data ? data->GetOwner() : nullptr;
}

// Positions are stored as three floats each, so 30 floats make 10 vertices. The cloth must not be
// null.
int CharacterClothVertexCount(const Physics::Cloth* cloth) {
  const ClothMeshData* data = cloth->GetClothData();
  return data ? data->GetPositions().Count() / 3 : 0;
}

// The blend of a vertex's bone matrices by its weights (weights 2 to 4 only
// when above 0; a bone outside the list adds nothing).
Matrix44 BlendCharacterClothBones(const uint8_t* vertex, const vec<Matrix44>& bones) {
  // Copied out with memcpy because a byte pointer need not be aligned for wider types.
  uint32_t packed;
  std::memcpy(&packed, vertex + 44, 4);
  float blended[16] = {};
  for (int k = 0; k < 4; ++k) {
    uint16_t half;
    std::memcpy(&half, vertex + 48 + 2 * k, 2);
    const float weight = HalfToFloat(half);
    // Written as a negated test so that a NaN weight is dropped too. The first weight is used
    // whatever its value.
    if (k > 0 && !(weight > 0.0f)) continue;
    // A packed word of 0x04030201 gives bones 3, 2, 1 and 4 for weights 1 to 4.
    const int bone = static_cast<int>((packed >> kCharacterClothBoneShift[k]) & 0xFFu);
    // The skipped weight is not shared out among the others, so the matrix then sums to less than
    // full weight.
    if (bone >= bones.Count()) continue;
    for (int e = 0; e < 16; ++e) blended[e] += weight * bones[bone][e];
  }
  return Matrix44(blended);
}

Vector RotateCharacterClothDirection(const Matrix44& m, const Vector& d) { return m.TransformDirection(d); }

// Skins every render vertex; normals too when asked.
void SkinCharacterCloth(const Physics::Cloth* cloth, Character* character, vec<Vector>& positions,
                        vec<Vector>* normals) {
  const int count = CharacterClothVertexCount(cloth);
  positions.Resize(count);
  // Cloth vertices that no render vertex maps to stay at the origin, and so does the whole list on
  // the early returns below.
  for (int i = 0; i < count; ++i) positions[i] = Vector(0, 0, 0);
  if (normals) {
    normals->Resize(count);
    for (int i = 0; i < count; ++i) (*normals)[i] = Vector(0, 0, 0);
  }
  MeshBuffer* mesh = CharacterClothRenderMesh(cloth);
  VertexBuffer* buffer = mesh ? mesh->GetVertexBufferObject() : nullptr;
  if (!buffer || !character || buffer->GetStride() != kCharacterClothVertexBytes) return;
  const vec<Matrix44>& bones = character->GetSkinningMatrices(true);
  const Matrix44& world = character->GetWorldMatrix();
  const vec<uint16_t>& remap = cloth->GetClothData()->GetRemap();
  const uint8_t* vertices = static_cast<const uint8_t*>(buffer->Lock(GFX_LOCK_READ, 0, 0));
  if (!vertices) {
    buffer->Unlock();
    return;
  }
  const int renderVertices = buffer->GetVertexCount();
  for (int v = 0; v < renderVertices && v < remap.Count(); ++v) {
    const int target = remap[v];
    // A remap entry past the cloth's vertices would write outside the lists.
    if (target >= count) continue;
    const uint8_t* vertex = vertices + static_cast<size_t>(v) * kCharacterClothVertexBytes;
    const Matrix44 skin = BlendCharacterClothBones(vertex, bones);
    float p[3];
    std::memcpy(p, vertex, 12);
    positions[target] = world.TransformPoint(skin.TransformPoint(Vector(p[0], p[1], p[2])));
    if (!normals) continue;
    uint16_t n[3];
    std::memcpy(n, vertex + 12, 6);
    const Vector normal(HalfToFloat(n[0]), HalfToFloat(n[1]), HalfToFloat(n[2]));
    Vector turned = RotateCharacterClothDirection(world, RotateCharacterClothDirection(skin, normal));
    // Skinning and the world matrix can change the length, and the penetration depth in
    // UpdateCharacterCloth needs unit normals.
    const float length = turned.Length();
    (*normals)[target] = length > 0.0f ? turned * (1.0f / length) : Vector(0, 0, 0);
  }
  buffer->Unlock();
}

}  // namespace

bool HasSkinnedClothMesh(const Physics::Cloth* cloth) {
  MeshBuffer* mesh = CharacterClothRenderMesh(cloth);
  return mesh && mesh->GetVertexBufferObject() && mesh->GetVertexFormatId() == kCharacterClothSkinnedFormat;
}

// The mesh test comes first because it also rejects a null cloth.
bool UsesCharacterCloth(const Physics::Cloth* cloth) { return HasSkinnedClothMesh(cloth) && cloth->GetCharacterClothMode(); }

float PhysicsWeight(const Physics::Cloth* cloth, float x) {
  const float lo = cloth->m_illuminationMapBottom, hi = cloth->m_illuminationMapTop;
  // Equal levels would divide by zero below. With levels 0.2 and 0.8, a painted 0.5 gives 0.5.
  if (hi == lo) return lo;
  return ClampUnit((x - lo) / (hi - lo));
}

float CollisionWeight(const Physics::Cloth* cloth, float y) {
  const float lo = cloth->m_collisionMapBottom, hi = cloth->m_collisionMapTop;
  if (hi == lo) return lo;
  return 1.0f - ClampUnit((y - lo) / (hi - lo));
}

void ComputeSkinnedPositions(const Physics::Cloth* cloth, Character* character, vec<Vector>& out) {
  SkinCharacterCloth(cloth, character, out, nullptr);
}

void ComputeSkinnedPositionsAndNormals(const Physics::Cloth* cloth, Character* character, vec<Vector>& positions,
                                       vec<Vector>& normals) {
  SkinCharacterCloth(cloth, character, positions, &normals);
}

void UpdateCharacterCloth(Physics::Cloth* cloth) {
  if (!cloth || !cloth->GetPhysXCloth() || !UsesCharacterCloth(cloth)) return;
  Character* character = CastToCharacterNode(cloth->GetOwner());
  if (!character || !cloth->PassClothGuard("UpdateCharacterCloth", false)) return;
  vec<Vector> skinned;
  vec<Vector> normals;
  // Normals are computed only under this flag, and the loop below reads them only under the same
  // flag.
  if (cloth->m_useAnimForCollision)
    ComputeSkinnedPositionsAndNormals(cloth, character, skinned, normals);
  else
    ComputeSkinnedPositions(cloth, character, skinned);
  vec<Vector> positions(cloth->GetWorldPositions());
  const vec<Vector>& previous = cloth->GetPreviousPositions();
  const vec<float>& painted = cloth->GetClothData()->GetAttributes();
  vec<Vector> velocities;
  velocities.Resize(positions.Count());
  for (int i = 0; i < velocities.Count(); ++i) velocities[i] = Vector(0, 0, 0);
  Physics::PhysicsSystem* physics = Physics::PhysicsSystem::Get();
  const float t = physics ? physics->GetSimulatedTime() : 0.0f;
  int count = static_cast<int>(cloth->GetSimulatedVertexCount());
  // Clipped to the shorter list. Vertices past the count keep their simulated position and get
  // zero velocity.
  if (count > positions.Count()) count = positions.Count();
  if (count > skinned.Count()) count = skinned.Count();
  for (int i = 0; i < count; ++i) {
    const Vector p = positions[i];
    // The painted values come three to a vertex, x first and y second. Vertices without painted
    // values use 1 for both.
    const float x = 3 * i + 1 < painted.Count() ? painted[3 * i] : 1.0f;
    const float y = 3 * i + 1 < painted.Count() ? painted[3 * i + 1] : 1.0f;
    float correction = 0.0f;
    if (cloth->m_useAnimForCollision) {
      const Vector& n = normals[i];
      // Signed distance from the animated surface along its normal, negative behind it. A zero
      // normal gives 0.
      const float depth = (p - skinned[i]).Dot(n);
      if (depth < -cloth->m_maxAnimPenetration) correction = -CollisionWeight(cloth, y);
    }
    // w is the share of the simulation. A physics weight of 0.8 less a collision weight of 0.5
    // leaves 0.3, so with a blend factor of 1 the vertex is 30% simulated and 70% skinned.
    const float w = ClampUnit(PhysicsWeight(cloth, x) + correction) * cloth->m_physicsBlendFactor;
    const Vector q = p * w + skinned[i] * (1.0f - w);
    // Velocity is taken from the blended position, so it matches the move the vertex really makes.
    // It stays zero when no time was simulated.
    if (t > 0.0f && i < previous.Count()) velocities[i] = (q - previous[i]) * (1.0f / t);
    positions[i] = q;
  }
  cloth->ApplyBlendedPositions(positions, velocities);
}
