/*
 * Fills a block of grid cells around the owner's node or the camera with particles, each cell
 * mapped to a record slot. A reset marks the grid dirty, and the next Apply rebuilds the cell
 * counts before it finds the visible circle and the base cell and walks the block. Distance fade,
 * height fade and terrain layer opacity multiply into the record's alphaScale, and a cell at or
 * below the fade limit leaves its slot dead. Cell indices belong to fixed places apart from the
 * scroll offset, so particles stay put while the centre moves.
 */
#include "kernel/assets/particles/affectors/proximitynoisespawner.h"

#include <cmath>

#include "kernel/assets/particles/affectors/moduleproperties.h"
#include "kernel/assets/particles/particlesystemasset.h"
#include "kernel/assets/particles/particlesysteminstance.h"
#include "kernel/assets/particles/particletype.h"
#include "kernel/assets/particles/particletypeinstance.h"
#include "kernel/assets/terrain/terrainasset.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/scene.h"
#include "kernel/scenegraph/scenenode.h"
#include "libs/toolbox/logsink.h"

EntityType* ProximityNoiseSpawner::s_type = nullptr;

namespace {

// The fade limits: single-precision 0.1 widened, compared in double.
const double kFadeLimit = static_cast<double>(0.1f);
const float kTooManyFactor = 1.05f;

// Rounds up, so a partly covered cell counts: extent 2 at density 0.6 gives 2 cells. A product of
// zero or less gives 0.
int32_t CellCount(float extent, float density) {
  const float cells = std::ceil(extent * density);
  return cells > 0.0f ? TruncToInt(cells) : 0;
}

// The integer floor of q / cell as the grid takes it: truncated, one less
// below zero.
int32_t BaseCell(float q, float cell) { return TruncToInt(q / cell) - (q < 0.0f ? 1 : 0); }

}  // namespace

ProximityNoiseSpawner::ProximityNoiseSpawner(EntityType* type)
    : ParticleAffector(type),
      m_spawnDistance(10.0f),
      m_fadeDistance(5.0f),
      m_density(0.5f),
      m_jitter(0.0f),
      m_followCamera(false),
      m_useTerrainLayer(true),
      m_spawnHeight(2.0f),
      m_terrainOffset(0.0f),
      m_dirty(true),
      m_cellSize(2.0f),
      m_cells{0, 0, 0} {}

void ProximityNoiseSpawner::OnParticleSystemEvent(ParticleSystemEvent& event) {
  if (event.code != EMITTERRESET) return;
  m_scrollOffset = Vector();
  m_dirty = true;
}

// Kills every slot first, since new cell counts change which slot a cell maps to. A spawn distance
// of 10, height of 2 and density of 0.5 give cells of size 2, 10 by 1 by 10 of them; a maximum
// below the needed count or more than 5% above it is reported.
void ProximityNoiseSpawner::Rebuild(ParticleTypeInstance* typeInstance) {
  ParticleRecord* records = typeInstance->GetRecords();
  uint8_t* alive = typeInstance->GetAlive();
  for (int32_t i = 0; i < typeInstance->GetCapacity(); ++i) {
    alive[i] = 0;
    records[i].alphaScale = 0.0f;
  }
  const float d = m_spawnDistance;
  m_cellSize = 1.0f / m_density;
  m_cells[0] = CellCount(2.0f * d, m_density);
  m_cells[1] = CellCount(m_spawnHeight, m_density);
  m_cells[2] = CellCount(2.0f * d, m_density);
  const int32_t needed = GetCellCount();
  ParticleType* type = typeInstance->GetType();
  ParticleSystemAsset* asset = type->GetOwnerAsset();
  const char* name = asset ? asset->GetName() : "";
  const int32_t maxParticles = type->GetMaxParticles();
  if (maxParticles < needed)
    FormWarning("ProximityNoiseSpawner", "ProximitySpawner on %s has not enough particles. (Needs %d)", name, needed);
  else if (static_cast<float>(maxParticles) > static_cast<float>(needed) * kTooManyFactor)
    FormWarning("ProximityNoiseSpawner", "ProximitySpawner on %s has too many particles. (Needs %d)", name, needed);
}

// c is the centre the fade is measured from, while r and e give the circle outside which cells are
// dropped. Following the camera, the circle has half the spawn distance as radius and is pushed
// ahead by as much: at distance 10, a camera at the origin with flat look (0, 0, 1) gets radius 5
// around (0, 0, 5).
void ProximityNoiseSpawner::FindRegion(ParticleTypeInstance* typeInstance, Vector* c, float* r, Vector* e) const {
  const float d = m_spawnDistance;
  if (!m_followCamera) {
    ParticleSystemNode* owner = typeInstance->GetOwner()->GetOwnerNode();
    PivotNode* node = owner ? owner->GetParticleNode() : nullptr;
    *c = node ? node->GetWorldPos() : Vector();
    *r = d;
    *e = *c;
    return;
  }
  SceneServices* scene = GetCurrentScene();
  SceneNode* root = scene ? CastToSceneNode(scene->GetSceneRoot()) : nullptr;
  PivotNode* camera = root ? CastToPivotNode(root->GetCurrentCamera()) : nullptr;
  *c = camera ? camera->GetWorldPos() : Vector();
  *r = d * 0.5f;
  Vector look = camera ? camera->GetWorldMatrix().GetRow(2) : Vector();
  look.y = 0.0f;
  // A look with no horizontal part becomes zero instead of being normalised, which leaves e at c.
  look = look.LengthSquared() > 0.0f ? look.GetNormalized() : Vector();
  *e = *c + look * *r;
}

// Leaves both outputs untouched when there is no terrain surface at p, so the caller must preset
// them; layer is also left alone when the terrain layer is switched off.
void ProximityNoiseSpawner::SampleTerrain(const Vector& p, float* layer, float* height) const {
  TerrainAsset* terrain = m_terrain.Get();
  TerrainVertexSample samples[3];
  float weights[3];
  if (!terrain || !terrain->GetSurface(p.x, p.z, samples, weights)) return;
  float layers = 0.0f, ground = 0.0f;
  for (int i = 0; i < 3; ++i) {
    // The layer opacity is the top byte of the vertex's layer word.
    layers += static_cast<float>(samples[i].colour >> 24) * weights[i];
    ground += samples[i].height * weights[i];
  }
  if (m_useTerrainLayer) *layer = layers / 255.0f;
  *height = ground;
}

void ProximityNoiseSpawner::Apply(ParticleTypeInstance* typeInstance, ParticleRecord*, int, float dt) {
  if (m_dirty) {
    m_dirty = false;
    Rebuild(typeInstance);
  }
  const int32_t cells = GetCellCount();
  const int32_t capacity = typeInstance->GetCapacity();
  // At most capacity - 1 slots are used; a capacity of 0 gives -1 and ends the call below.
  const int32_t n = cells < capacity - 1 ? cells : capacity - 1;
  if (n < 0) return;
  typeInstance->SetRange(0, n);
  if (n == 0) return;
  // Must come before the cell loop, because SampleTerrain only reads the held asset and does not
  // search for one.
  m_terrain.Resolve();
  m_scrollOffset = m_scrollOffset + m_scroll * dt;

  Vector c, e;
  float r = 0.0f;
  FindRegion(typeInstance, &c, &r, &e);
  const float d = m_spawnDistance, f = m_fadeDistance, h = m_spawnHeight, cell = m_cellSize;
  // Subtracting the scroll turns the corner into grid space; p adds it back, so the particles
  // drift with the scroll while their cell indices stay the same.
  const Vector origin = Vector(c.x - d, 0.0f, c.z - d) - m_scrollOffset;
  const int32_t base[3] = {BaseCell(origin.x + cell * 0.5f, cell), BaseCell(origin.y + cell * 0.5f, cell),
                           BaseCell(origin.z + cell * 0.5f, cell)};
  const int32_t nx = m_cells[0], ny = m_cells[1], nz = m_cells[2];
  const int64_t kb = TruncToInt(static_cast<float>(nx) * static_cast<float>(ny) * static_cast<float>(base[2]) +
                                static_cast<float>(nx) * static_cast<float>(base[1]) + static_cast<float>(base[0]));
  // A multiple of n, so taking it off keeps the numbers small without changing the slot: with n =
  // 100 and kb = 250, k is 100.
  const int64_t k = (kb / n - 1) * n;

  ParticleType* type = typeInstance->GetType();
  ParticleRecord* records = typeInstance->GetRecords();
  uint8_t* alive = typeInstance->GetAlive();
  for (int32_t ix = 0; ix < nx; ++ix) {
    for (int32_t iy = 0; iy < ny; ++iy) {
      for (int32_t iz = 0; iz < nz; ++iz) {
        const int32_t g[3] = {base[0] + ix, base[1] + iy, base[2] + iz};
        // The slot depends on the cell's own indices, not on its place in the block, so a particle
        // keeps its record as the block moves. When n equals nx * ny * nz no two cells of the
        // block share a slot.
        const int64_t linear = (static_cast<int64_t>(g[2]) * ny + g[1]) * nx + g[0] - k;
        // The second remainder brings a negative result into range: -30 with n = 100 gives slot
        // 70.
        const int32_t s = static_cast<int32_t>(((linear % n) + n) % n);
        const Vector p = m_scrollOffset + Vector(static_cast<float>(g[0]), static_cast<float>(g[1]),
                                                 static_cast<float>(g[2])) * cell;
        const float ex = p.x - e.x, ez = p.z - e.z;
        if (ex * ex + ez * ez > r * r) {
          alive[s] = 0;
          continue;
        }
        // Measured from c, not e: with spawn distance 10 and fade distance 5, a cell 7.5 away gets
        // a fade of 0.5.
        const float dist = Vector(p.x - c.x, 0.0f, p.z - c.z).Length();
        // With the fade distance at the spawn distance the fade is a step:
        // 1 up to it, 0 beyond.
        const float fade = d > f ? 1.0f - Clamp01((dist - f) / (d - f)) : (dist <= f ? 1.0f : 0.0f);
        // p.y is still the height above ground here: 0.5 at spawn height 2 gives 0.75.
        const float hf = 1.0f - Clamp01(p.y / h);
        // Layer opacity can only lower the result, so faint cells are dropped before the terrain
        // is sampled.
        if (static_cast<double>(fade) <= kFadeLimit || static_cast<double>(hf * fade) <= kFadeLimit) {
          alive[s] = 0;
          continue;
        }
        float layer = 1.0f, ground = 0.0f;
        SampleTerrain(p, &layer, &ground);
        const float opacity = layer * hf * fade;
        if (static_cast<double>(opacity) <= kFadeLimit) {
          alive[s] = 0;
          continue;
        }
        ParticleRecord& record = records[s];
        // Only a slot that was dead gets a new generation and the type's defaults; one already
        // alive keeps its other record values.
        if (!alive[s]) {
          alive[s] = 1;
          typeInstance->BumpGeneration(s);
          type->ApplyParticleDefaults(&record);
        }
        record.alphaScale = opacity;
        Vector placed = p;
        // The noise input comes from the cell indices alone, mixed differently per axis, so it
        // stays the same from call to call. Unsigned values keep the shifts well defined for
        // negative indices.
        if (m_jitter != 0.0f) {
          const uint32_t ux = static_cast<uint32_t>(g[0]), uy = static_cast<uint32_t>(g[1]),
                         uz = static_cast<uint32_t>(g[2]);
          const float amount = m_jitter * cell;
          placed.x += IntegerNoise(static_cast<int32_t>(((uz << 11) ^ uy) << 11 ^ ux)) * amount;
          placed.y += IntegerNoise(static_cast<int32_t>(((ux << 10) ^ uz) << 10 ^ uy)) * amount;
          placed.z += IntegerNoise(static_cast<int32_t>(((uy << 9) ^ ux) << 9 ^ uz)) * amount;
        }
        record.position[0] = placed.x;
        record.position[1] = m_terrainOffset + ground + placed.y;
        record.position[2] = placed.z;
      }
    }
  }
}

void RegisterProximityNoiseType() {
  typedef ProximityNoiseSpawner P;
  EntityType* t =
      BeginParticleModuleType(P::s_type, "ProximityNoise", ParticleAffector::s_type, ParticleModuleCreate<P>);
  // Null means the type is registered already, so its properties are not added again.
  if (!t) return;
  VELMAR_MODULE_NUMBER(t, ProximityNoiseSpawner, "spawnDistance", SpawnDistance, "control=spinner|min=0|max=100");
  VELMAR_MODULE_NUMBER(t, ProximityNoiseSpawner, "fadeDistance", FadeDistance, "control=spinner|min=0|max=100");
  VELMAR_MODULE_NUMBER(t, ProximityNoiseSpawner, "particleDensity", Density,
                       "control=spinner|min=0|max=100|delta=1.0");
  VELMAR_MODULE_NUMBER(t, ProximityNoiseSpawner, "jitter", JitterAmount, "control=spinner|min=0|max=100");
  VELMAR_MODULE_VECTOR(t, ProximityNoiseSpawner, "scroll", Scroll, "control=string");
  VELMAR_MODULE_TRUTH(t, ProximityNoiseSpawner, "followCamera", FollowCamera, "control=truth");
  VELMAR_MODULE_TRUTH(t, ProximityNoiseSpawner, "useTerrainLayer", UseTerrainLayer, "control=truth");
  VELMAR_MODULE_NUMBER(t, ProximityNoiseSpawner, "spawnHeight", SpawnHeight, "control=spinner|min=0|max=100");
  VELMAR_MODULE_NUMBER(t, ProximityNoiseSpawner, "terrainOffset", TerrainOffset, "control=spinner|min=0|max=100");
  t->Finalize();
}

void UnregisterProximityNoiseType() {
  // Deleting a null slot does nothing, so this also works without a prior registration.
  delete ProximityNoiseSpawner::s_type;
  ProximityNoiseSpawner::s_type = nullptr;
}
