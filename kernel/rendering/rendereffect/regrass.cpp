/*
 * Computes the constants that grass and detail meshes share: distance fade, wind, sway, collision
 * spheres and ambient occlusion. Most setters write at fixed offsets from a base register r, so
 * one layout can be placed anywhere. GatherCollisionSpheres has to run before
 * SetGrassCollisionConstants, which sends the list it leaves. Wind and sway read the same scaled
 * clock and so keep in step.
 */
#include "kernel/rendering/rendereffect/regrass.h"

#include <cmath>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/terrain/detailmeshasset/detailmeshasset.h"
#include "kernel/assets/terrain/grassasset/grassasset.h"
#include "kernel/assets/terrain/terrainasset.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/scenegraph/frameclock.h"
#include "kernel/scenegraph/grasscollisionnode.h"
#include "kernel/scenegraph/terrainnode.h"
#include "libs/adapter/dx9/gfx.h"

namespace {

const float kWindAmplitude = 0.15f;
const int kAmbientRegister = 25;
const int kColliderListCapacity = 50;

}  // namespace

float GrassClock() { return GetFrameClock().scaledTime; }

Vector4 GrassEyeInObjectSpace(const Matrix44& world) {
  MasterRA* master = MasterRA::GetInstance();
  if (!master) return Vector4(0, 0, 0, 0);
  const Vector e = world.GetInverse().TransformPoint(master->GetView().eye.GetVector());
  return Vector4(e.x, e.y, e.z, 0.0f);
}

REGrass::REGrass()
    : collisionSpheres(kSphereCategory, ALLOCATOR_DEFAULT), terrain(nullptr), pass(0), grass(nullptr),
      detail(nullptr) {}

void REGrass::GatherCollisionSpheres(GrassAsset* asset) {
  vec<GrassCollisionNode*> colliders(kSphereCategory, ALLOCATOR_DEFAULT);
  colliders.Reserve(kColliderListCapacity);
  for (GrassCollisionNode* node : GrassCollisionNode::GetAll()) colliders.PushBack(node);
  // Cleared before the null test, so that without an asset no spheres remain from the last one.
  collisionSpheres.Clear();
  if (!asset) return;
  const GrassCollisionNode::Settings settings = {asset->GetSphereInsertLength(), asset->GetCollisionPower(),
                                                 asset->GetFadeFactor()};
  for (GrassCollisionNode* node : colliders) {
    node->Update(settings);
    // The list may grow past kMaxCollisionSpheres; the cut is made when it is sent.
    for (const GrassCollisionNode::Sphere& sphere : node->GetSpheres())
      collisionSpheres.PushBack(Vector4(sphere.x, sphere.y, sphere.z, sphere.strength));
  }
}

float REGrass::GetMetersPerQuad() const {
  TerrainNode* node = CastToTerrainNode(terrain);
  TerrainAsset* asset = node ? node->GetTerrainAsset() : nullptr;
  return asset ? asset->GetMetersPerQuad() : 0.0f;
}

void REGrass::SetGrassConstants(GrassAsset* asset, int r) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx || !asset) return;
  // A range of 80 gives a slope of -0.05, so the factor is 1 at distance 60 and 0 at 80. The
  // second pair does the same with the LOD range.
  const float fade[4] = {-4.0f / asset->GetRange(), 4.0f, -4.0f / asset->GetLODRange(), 4.0f};
  const float t = GrassClock();
  const float move = asset->GetMovementPower();
  // The two axes swing by at most 0.15. The last value is the reduced blade count without its
  // fraction: density 25 and LOD factor 0.5 give 12.
  const float wind[4] = {kWindAmplitude * std::sin(asset->GetSinModulator() * move * t),
                         kWindAmplitude * std::cos(asset->GetCosModulator() * move * t), GetMetersPerQuad(),
                         std::trunc(asset->GetDensity() * asset->GetLODFactor())};
  gfx->SetVertexShaderConstant(r + 9, fade);
  gfx->SetVertexShaderConstant(r + 10, wind);
}

void REGrass::SetDetailConstants(DetailMeshAsset* asset, int r) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx || !asset) return;
  // Detail meshes have no reduced count, so the second pair stays zero.
  const float fade[4] = {-4.0f / asset->GetRange(), 4.0f, 0.0f, 0.0f};
  const float t = GrassClock();
  const float move = asset->GetMovementPower();
  const float wind[4] = {kWindAmplitude * std::sin(asset->GetSinModulator() * move * t),
                         kWindAmplitude * std::cos(asset->GetCosModulator() * move * t), GetMetersPerQuad(), 0.0f};
  gfx->SetVertexShaderConstant(r + 9, fade);
  gfx->SetVertexShaderConstant(r + 10, wind);
}

void REGrass::SetGrassCollisionConstants(GrassAsset* asset, int r) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx || !asset) return;
  // At most 30 spheres are sent, the first ones gathered, and the shader is told this capped
  // number.
  const int s = collisionSpheres.Count() < kMaxCollisionSpheres ? collisionSpheres.Count() : kMaxCollisionSpheres;
  const float t = GrassClock();
  const float move = asset->GetMovementPower(), speed = asset->GetSpeedFactor(), sway = asset->GetSwayFactor();
  const float values[4] = {sway * std::sin(speed * move * asset->GetSinModulator() * t),
                           sway * std::cos(speed * move * asset->GetCosModulator() * t), static_cast<float>(s), 0.0f};
  gfx->SetVertexShaderConstant(r + 11, values);
  // An empty list has no first element to take the address of.
  if (s > 0) gfx->SetVertexShaderConstants(r + 12, &collisionSpheres[0].x, s);
}

void REGrass::SetAmbientOcclusionConstant(float ambientHeight, bool constantAmbient, bool terrainAO) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  float c = 1.0f / ambientHeight;
  // Normally the scale is the inverse height, so a height of 4 gives 0.25. With terrainAO a scale
  // that is not above zero, as from a negative height, becomes 1000, and this case wins over the
  // constant switch, which otherwise replaces any scale with 0.0001.
  if (terrainAO && !(c > 0.0f))
    c = 1000.0f;
  else if (constantAmbient)
    c = 0.0001f;
  const float value[4] = {c, 0.0f, 0.0f, 0.0f};
  gfx->SetVertexShaderConstant(kAmbientRegister, value);
}

TextureSheet* REGrass::FirstSheetOf(Entity* entity) {
  Texture* texture = CastToTexture(entity);
  Book* book = texture ? texture->GetBook() : nullptr;
  // A texture without a book, or a book without sheets, yields null.
  return book && book->GetSheetCount() > 0 ? CastToTextureSheet(book->GetSheet(0)) : nullptr;
}
