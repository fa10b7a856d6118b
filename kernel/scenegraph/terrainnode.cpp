/*
 * Puts a terrain asset into the scene as a collision node. The node holds the terrain and coloring
 * assets through the installed SceneTerrains service, copies the terrain's layout into its own
 * values and builds the size texts from them. Bounds, height-field collision, surface queries,
 * sector collection and drawing all depend on the asset being loaded, and they do nothing or
 * return empty results until then. Ray queries arrive through a render instance set that passes
 * them on to the sectors.
 */
#include "kernel/scenegraph/terrainnode.h"

#include <cstdio>

#include "kernel/scenegraph/renderinstanceset.h"
#include "kernel/scenegraph/sceneassets.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/toolbox/frustum.h"
#include "libs/toolbox/geometry.h"

namespace {

SceneTerrains* g_terrains = nullptr;

// The list is created on first use, so a node built during static initialisation finds it ready.
vec<TerrainNode*>& Terrains() {
  static vec<TerrainNode*> terrains;
  return terrains;
}

// The unit is chosen before rounding: 1500 gives "1.50 km", while 999.999 stays in metres and
// prints as "1000.00 m".
Str FormatLength(double metres) {
  char text[64];
  if (metres < 1000.0)
    std::snprintf(text, sizeof(text), "%.2f m", metres);
  else
    std::snprintf(text, sizeof(text), "%.2f km", metres / 1000.0);
  return Str(text);
}

// Hands the queries that reach the node to its sectors.
class TerrainSectorSubmission : public RenderInstanceSet {
public:
  explicit TerrainSectorSubmission(TerrainNode* terrain) : RenderInstanceSet(terrain), m_terrain(terrain) {}
  void Submit(RayCast& query, bool) override { m_terrain->SubmitSectors(query); }

private:
  TerrainNode* m_terrain;
};

}  // namespace

SceneTerrains* GetSceneTerrains() { return g_terrains; }

// Swaps the service without deleting either one. The caller gets the old pointer back and can
// restore it later.
SceneTerrains* SetSceneTerrains(SceneTerrains* terrains) {
  SceneTerrains* previous = g_terrains;
  g_terrains = terrains;
  return previous;
}

EntityType* TerrainNode::s_type = nullptr;

TerrainNode::TerrainNode(EntityType* type)
    : CollisionNode(type),
      m_metersPerQuad(1.0f),
      m_quadsPerUserSector(32),
      m_widthInUserSectors(5),
      m_heightInUserSectors(5),
      m_textureTiling(2),
      m_castShadows(false),
      m_terrainAsset(nullptr),
      m_coloringAsset(nullptr),
      m_visualizeUserSectors(false) {
  Terrains().PushBack(this);
  SetPhysicsType(1);
  SetMovementType(0);
  // This box stands until a loaded asset's bounds replace it, in SetTerrainAssetName or
  // UpdateWorldBounds.
  SetModelSpaceAABB(AABB(Vector4(-100, -100, -100, 0), Vector4(100, 100, 100, 0)));
  SetRenderInstances(new TerrainSectorSubmission(this));
}

TerrainNode::~TerrainNode() {
  // The body goes before the assets, because its actor's height-field shapes were made from the
  // terrain asset.
  SetArticulatedBody(nullptr);
  vec<TerrainNode*>& terrains = Terrains();
  for (int i = 0; i < terrains.Count(); ++i) {
    if (terrains[i] == this) {
      terrains.Erase(i);
      break;
    }
  }
  ReleaseAssets();
}

const vec<TerrainNode*>& TerrainNode::GetAll() { return Terrains(); }

void TerrainNode::ReleaseAssets() {
  SceneTerrains* terrains = GetSceneTerrains();
  if (terrains && m_terrainAsset) terrains->Release(m_terrainAsset, this);
  if (terrains && m_coloringAsset) terrains->ReleaseColoring(m_coloringAsset, this);
  // Both pointers are cleared even when no service is installed to take the assets back, so a
  // second call releases nothing twice.
  m_terrainAsset = nullptr;
  m_coloringAsset = nullptr;
}

bool TerrainNode::IsAssetLoaded() const {
  SceneTerrains* terrains = GetSceneTerrains();
  return terrains && m_terrainAsset && terrains->IsLoaded(m_terrainAsset);
}

const char* TerrainNode::GetTerrainAssetName() const {
  SceneTerrains* terrains = GetSceneTerrains();
  return terrains && m_terrainAsset ? terrains->GetName(m_terrainAsset) : "";
}

void TerrainNode::SetTerrainAssetName(const char* name) {
  SceneTerrains* terrains = GetSceneTerrains();
  if (!terrains) return;
  // The new asset is acquired before the old one is released, so naming the asset already held
  // does not give up its hold in between. A null or empty name just releases the old one.
  TerrainAsset* fresh = name && name[0] ? terrains->Acquire(name, this) : nullptr;
  if (m_terrainAsset) terrains->Release(m_terrainAsset, this);
  m_terrainAsset = fresh;
  // An asset that is not loaded yet leaves the box, the layout values and the texts as they were.
  if (!IsAssetLoaded()) return;
  SetModelSpaceAABB(terrains->GetBounds(m_terrainAsset));
  const SceneTerrains::Layout layout = terrains->GetLayout(m_terrainAsset);
  m_metersPerQuad = layout.metersPerQuad;
  m_quadsPerUserSector = layout.quadsPerUserSector;
  m_widthInUserSectors = layout.widthInUserSectors;
  m_heightInUserSectors = layout.heightInUserSectors;
  m_textureTiling = layout.textureTiling;
  RecomputeTexts();
}

const char* TerrainNode::GetTerrainColoringAssetName() const {
  SceneTerrains* terrains = GetSceneTerrains();
  return terrains && m_coloringAsset ? terrains->GetColoringName(m_coloringAsset) : "";
}

void TerrainNode::SetTerrainColoringAssetName(const char* name) {
  SceneTerrains* terrains = GetSceneTerrains();
  if (!terrains) return;
  TerrainColoringAsset* fresh = name && name[0] ? terrains->AcquireColoring(name, this) : nullptr;
  if (m_coloringAsset) terrains->ReleaseColoring(m_coloringAsset, this);
  m_coloringAsset = fresh;
}

void TerrainNode::SetMetersPerQuad(float metres) {
  m_metersPerQuad = metres;
  // The vertex count does not depend on the quad size, so only the length and area texts are
  // redone.
  RecomputeLengthTexts();
}

// Keeps the length a multiple of 32 from 32 to 128. Values between are rounded to the nearest
// step, with halves going up: 47 becomes 32, 48 becomes 64 and 127 becomes 128.
void TerrainNode::SetUserSectorQuadLength(int32_t quads) {
  if (quads < 32)
    quads = 32;
  else if (quads > 128)
    quads = 128;
  else
    quads = (quads + 16) / 32 * 32;
  m_quadsPerUserSector = quads;
  RecomputeTexts();
}

void TerrainNode::SetTerrainWidth(int32_t sectors) {
  m_widthInUserSectors = sectors;
  RecomputeTexts();
}

void TerrainNode::SetTerrainHeight(int32_t sectors) {
  m_heightInUserSectors = sectors;
  RecomputeTexts();
}

void TerrainNode::SetTextureTiling(int32_t tiling) {
  m_textureTiling = tiling;
  // Unlike the size setters, this one also changes the loaded asset. Without a loaded asset only
  // the node's own value changes.
  if (IsAssetLoaded()) GetSceneTerrains()->SetTextureTiling(m_terrainAsset, tiling);
}

void TerrainNode::RecomputeTexts() {
  RecomputeLengthTexts();
  RecomputeVerticesText();
}

// With the constructor's values, 5 sectors of 32 quads at 1 m make each side "160.00 m" and the
// area "25600.00 m2". The area switches to km2 at 1000000 m2. The products are taken in double, so
// large layouts do not overflow an int here.
void TerrainNode::RecomputeLengthTexts() {
  const double m = m_metersPerQuad;
  const double height = m * (static_cast<double>(m_heightInUserSectors) * m_quadsPerUserSector);
  const double width = m * (static_cast<double>(m_widthInUserSectors) * m_quadsPerUserSector);
  m_heightText = FormatLength(height);
  m_widthText = FormatLength(width);
  const double area = height * width;
  char text[64];
  if (area < 1000000.0)
    std::snprintf(text, sizeof(text), "%.2f m2", area);
  else
    std::snprintf(text, sizeof(text), "%.2f km2", area / 1000000.0);
  m_areaText = text;
}

void TerrainNode::RecomputeVerticesText() {
  // A row of n quads has n + 1 vertices, so 32 quads give 33 * 33 = 1089 per sector. Borders are
  // counted once for each sector that shares them: 5 by 5 sectors give 27225, and with 20 of them
  // present the text reads 21780 out of 27225.
  const int perSector = (m_quadsPerUserSector + 1) * (m_quadsPerUserSector + 1);
  const int possible = perSector * m_widthInUserSectors * m_heightInUserSectors;
  char text[96];
  if (IsAssetLoaded())
    std::snprintf(text, sizeof(text), "%d vertices (out of %d possible)",
                  perSector * GetSceneTerrains()->GetPresentUserSectorCount(m_terrainAsset), possible);
  else
    std::snprintf(text, sizeof(text), "%d vertices", possible);
  m_verticesText = text;
}

void TerrainNode::CollectPropertyInstances(vec<ValueCell*>& list) {
  CollisionNode::CollectPropertyInstances(list);
  // These entries are taken out after the base class has added them, so the list no longer offers
  // them for a terrain. An id of -1 means the name is unknown and is skipped.
  for (const char* name : {"physicsType", "movementType", "followTerrain"}) {
    const int id = GetPropertyId(name);
    if (id != -1) RemovePropertyInstances(id, this, list);
  }
}

void TerrainNode::UpdateWorldBounds() {
  SceneCollisionPhysics* physics = GetSceneCollisionPhysics();
  Entity* body = GetArticulatedBody();
  // Old actors are cleared first, or each update would add another height field to the body. This
  // happens even when no asset is loaded, which leaves the body without ground.
  if (physics && body) physics->ClearActors(body);
  if (IsAssetLoaded()) {
    SetModelSpaceAABB(GetSceneTerrains()->GetBounds(m_terrainAsset));
    if (physics && body) CreateHeightFieldActor(physics, body);
  }
  // Runs after the model-space box is set, so that the base class works from the asset's current
  // bounds.
  CollisionNode::UpdateWorldBounds();
  RecomputeTexts();
}

void TerrainNode::CreateHeightFieldActor(SceneCollisionPhysics* physics, Entity* body) {
  // The height-field actor carries entity flag bit 6. It is a rigid body
  // (kind 1): an actor without collision would take no shapes, and nothing
  // would stand on the ground.
  SetNextEntityFlag40();
  // Must come straight after the flag call, which applies to the next entity created; making
  // another entity in between would give the flag to the wrong one.
  Entity* actor = physics->CreateActor(false, 1, GetMovementType(), this);
  if (!actor) return;
  physics->AddActor(body, actor);
  physics->AddTerrainHeightFieldShapes(actor, m_terrainAsset);
}

void TerrainNode::OnTransformChanged(uint32_t flags) {
  CollisionNode::OnTransformChanged(flags);
  // Only the translation reaches the asset; the node's rotation and scale are not passed on.
  if (IsAssetLoaded()) GetSceneTerrains()->SetOrigin(m_terrainAsset, GetWorldMatrix().GetTranslation());
}

bool TerrainNode::GetSurface(const Vector& at, float* height, Vector* normal) const {
  return IsAssetLoaded() && GetSceneTerrains()->GetSurface(m_terrainAsset, at.x, at.z, height, normal);
}

float TerrainNode::GetSurfaceHeight(const Vector& at) const {
  float height = 0.0f;
  Vector normal(0, 0, 0);
  // A result of 0 can mean either no surface or ground at height zero. Callers that must tell them
  // apart should use GetSurface and its return value.
  return GetSurface(at, &height, &normal) ? height : 0.0f;
}

Vector TerrainNode::GetSurfaceNormal(const Vector& at) const {
  float height = 0.0f;
  Vector normal(0, 0, 0);
  // The zero vector stands for no surface, so check for it before using the result as a direction.
  return GetSurface(at, &height, &normal) ? normal : Vector(0, 0, 0);
}

// ---------------------------------------------------------------- render hooks

void TerrainNode::SubmitSectors(RayCast& query) {
  if (!IsAssetLoaded() || !query.SetNode(this)) return;
  // Static because the query receives the matrix's address, which has to stay valid after this
  // call. Identity is used, not the node's matrix, since the asset is given its origin in
  // OnTransformChanged.
  static const Matrix44 kIdentity;
  query.SetModelMatrix(&kIdentity, kIdentity);
  // The asset writes the texture under each hit into the hit's record.
  query.currentRecord = nullptr;
  GetSceneTerrains()->SubmitSectors(m_terrainAsset, query);
}

void TerrainNode::CollectVisibleSectors(const Frustum& frustum, vec<TerrainSector*>& out) const {
  // The whole terrain is tested first, so one that lies outside skips the per-sector work. The
  // output list is then left untouched, not cleared.
  if (!IsAssetLoaded() || frustum.ClassifyAABB(GetWorldBounds()) == VolumeClass::Outside) return;
  GetSceneTerrains()->CollectVisibleSectors(m_terrainAsset, frustum, out);
}

void TerrainNode::CollectSectorsByPlanes(const PlaneList& planes, vec<TerrainSector*>& first,
                                         vec<TerrainSector*>& second) const {
  if (!IsAssetLoaded() || planes.ClassifyAABB(GetWorldBounds()) == VolumeClass::Outside) return;
  GetSceneTerrains()->CollectSectorsByPlanes(m_terrainAsset, planes, first, second);
}

AABB TerrainNode::GetSectorBounds(TerrainSector* sector) const {
  return IsAssetLoaded() && sector ? GetSceneTerrains()->GetSectorBounds(m_terrainAsset, sector) : AABB();
}

void TerrainNode::CollectRenderSectors(const vec<TerrainSector*>& sectors, TerrainRenderOutput* output) const {
  if (IsAssetLoaded()) GetSceneTerrains()->CollectRenderSectors(m_terrainAsset, sectors, output);
}

void TerrainNode::RenderShadowMap(TerrainRenderEffect* effect, const vec<TerrainSector*>& sectors) const {
  if (!IsAssetLoaded() || !effect) return;
  effect->SetTransform(Matrix44::Identity());
  GetSceneTerrains()->RenderShadowMap(m_terrainAsset, effect, sectors);
}

void TerrainNode::RenderDeferredTerrain(TerrainRenderEffect* effect, const vec<TerrainSector*>& sectors) {
  if (!IsAssetLoaded() || !effect) return;
  // Without a graphics device only these constants are skipped; the effect is still set up and the
  // sectors are still submitted.
  if (Gfx* gfx = Gfx::GetInstance()) {
    static const float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    gfx->SetPixelShaderMatrix(40, Matrix44::Identity());
    gfx->SetVertexShaderConstant(37, kZero);
  }
  effect->SetTransform(Matrix44::Identity());
  effect->SetLightConfiguration(this);
  GetSceneTerrains()->RenderDeferred(m_terrainAsset, effect, sectors);
}

void TerrainNode::RenderGrass(TerrainRenderEffect* effect, const vec<TerrainSector*>& sectors) {
  if (!IsAssetLoaded() || !effect) return;
  effect->SetTransform(Matrix44::Identity());
  effect->SetLightConfiguration(this);
  GetSceneTerrains()->RenderGrass(m_terrainAsset, effect, sectors, false);
}

void TerrainNode::RenderGrassSecondPass(TerrainRenderEffect* effect, const vec<TerrainSector*>& sectors) {
  if (!IsAssetLoaded() || !effect) return;
  effect->SetTransform(Matrix44::Identity());
  effect->SetLightConfiguration(this);
  // Differs from RenderGrass only in this last argument, so a change to the effect's setup belongs
  // in both.
  GetSceneTerrains()->RenderGrass(m_terrainAsset, effect, sectors, true);
}

TerrainNode* CastToTerrainNode(Entity* entity) {
  // s_type starts out null, and until it is set every cast gives null.
  if (!entity || !TerrainNode::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(TerrainNode::s_type) ? static_cast<TerrainNode*>(entity) : nullptr;
}
