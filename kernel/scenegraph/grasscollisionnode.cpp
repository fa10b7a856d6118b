/*
 * Keeps a ring of recently dropped spheres per node and mirrors their centres into the grass of
 * the loaded terrains. Update measures the movement since the last call, drops a sphere when the
 * interval has passed, then recomputes the strength of the whole ring. A terrain knows a sphere by
 * its centre alone, so a sphere has to be withdrawn before its record is overwritten or cleared.
 * The nodes also share a process-wide list, which the constructor and destructor maintain and
 * which serves to total their sphere counts.
 */
#include "kernel/scenegraph/grasscollisionnode.h"

#include "kernel/scenegraph/frameclock.h"
#include "kernel/scenegraph/sceneassets.h"
#include "kernel/scenegraph/terrainnode.h"
#include "libs/adapter/dx9/immediatemode.h"
#include "libs/toolbox/logsink.h"

EntityType* GrassCollisionNode::s_type = nullptr;

namespace {

// Rises from 0.01 to 1.0 and falls back to 0; row 128 is reached only at
// exactly 1.
const float kFalloff[GrassCollisionNode::kFalloffRows] = {
    0.01f, 0.02f, 0.04f, 0.05f, 0.06f, 0.07f, 0.08f, 0.09f,  // 0-7
    0.10f, 0.11f, 0.12f, 0.13f, 0.15f, 0.16f, 0.17f, 0.18f,  // 8-15
    0.19f, 0.20f, 0.21f, 0.22f, 0.23f, 0.25f, 0.26f, 0.27f,  // 16-23
    0.28f, 0.29f, 0.30f, 0.31f, 0.32f, 0.33f, 0.35f, 0.36f,  // 24-31
    0.37f, 0.38f, 0.39f, 0.40f, 0.41f, 0.42f, 0.43f, 0.45f,  // 32-39
    0.46f, 0.47f, 0.48f, 0.49f, 0.50f, 0.51f, 0.52f, 0.53f,  // 40-47
    0.55f, 0.56f, 0.57f, 0.58f, 0.59f, 0.60f, 0.61f, 0.62f,  // 48-55
    0.63f, 0.65f, 0.66f, 0.67f, 0.68f, 0.69f, 0.70f, 0.71f,  // 56-63
    0.72f, 0.73f, 0.75f, 0.76f, 0.77f, 0.78f, 0.79f, 0.80f,  // 64-71
    0.81f, 0.82f, 0.83f, 0.85f, 0.86f, 0.87f, 0.88f, 0.89f,  // 72-79
    0.90f, 0.91f, 0.92f, 0.93f, 0.94f, 0.95f, 0.96f, 0.97f,  // 80-87
    0.98f, 0.99f, 0.99f, 0.99f, 1.00f, 1.00f, 1.00f, 1.00f,  // 88-95
    1.00f, 0.97f, 0.94f, 0.92f, 0.90f, 0.87f, 0.83f, 0.80f,  // 96-103
    0.77f, 0.74f, 0.70f, 0.67f, 0.64f, 0.61f, 0.57f, 0.54f,  // 104-111
    0.50f, 0.47f, 0.44f, 0.41f, 0.38f, 0.35f, 0.30f, 0.27f,  // 112-119
    0.23f, 0.20f, 0.16f, 0.12f, 0.09f, 0.06f, 0.03f, 0.00f,  // 120-127
    0.0f};

// Spheres this close to the origin are never announced to the terrains.
const float kMinAnnouncedLengthSquared = 0.0001f;

vec<GrassCollisionNode*>& GrassNodes() {
  static vec<GrassCollisionNode*> nodes;
  return nodes;
}

// Calls operation on the grass of every loaded terrain of the scene's
// terrain nodes.
template <typename Operation>
void ForEachTerrain(Operation operation) {
  // Without scene terrains nothing is announced or withdrawn, but the ring itself still works.
  SceneTerrains* terrains = GetSceneTerrains();
  if (!terrains) return;
  const vec<TerrainNode*>& nodes = TerrainNode::GetAll();
  for (int i = 0; i < nodes.Count(); ++i)
    if (nodes[i]->IsAssetLoaded()) operation(terrains, nodes[i]->GetTerrainAsset());
}

// Zeroed ring entries have their centre at the origin, so this test also skips slots that were
// never filled. A centre at (0.02, 0, 0) gives 0.0004 and counts; (0.005, 0, 0) gives 0.000025 and
// does not.
bool IsAnnounced(const GrassCollisionNode::Sphere& s) {
  return s.x * s.x + s.y * s.y + s.z * s.z > kMinAnnouncedLengthSquared;
}

// The key a sphere was announced with: its centre and 1.
Vector4 AnnouncedKey(const GrassCollisionNode::Sphere& s) { return Vector4(s.x, s.y, s.z, 1.0f); }

void Withdraw(const GrassCollisionNode::Sphere& s) {
  if (!IsAnnounced(s)) return;
  const Vector4 key = AnnouncedKey(s);
  ForEachTerrain([&key](SceneTerrains* terrains, TerrainAsset* asset) { terrains->RemoveGrassSphere(asset, key); });
}

}  // namespace

GrassCollisionNode::GrassCollisionNode(EntityType* type)
    : PivotNode(type),
      m_lastPosition(0.0f, 0.0f, 0.0f, 0.0f),
      m_spheres(kSphereCategory, ALLOCATOR_DEFAULT),
      m_clampCharacterSpeed(1.0f),
      m_lastDropTime(0.0f),
      m_nextIndex(0),
      m_sphereCount(kDefaultSphereCount),
      m_drawDebugSpheres(0) {
  // Listed before the resize, so that the total counted there includes this node.
  GrassNodes().PushBack(this);
  ResizeSpheres();
}

GrassCollisionNode::~GrassCollisionNode() {
  vec<GrassCollisionNode*>& nodes = GrassNodes();
  for (int i = 0; i < nodes.Count(); ++i) {
    if (nodes[i] == this) {
      nodes.Erase(i);
      break;
    }
  }
}

const vec<GrassCollisionNode*>& GrassCollisionNode::GetAll() { return GrassNodes(); }

float GrassCollisionNode::GetFalloff(float value) {
  const float clamped = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
  // Scaling by 128 maps [0, 1] onto rows 0 to 128, so the clamp keeps the index inside the table.
  // For example 0.5 reads row 64, which is 0.72, and 0.75 reads row 96, the last 1.00.
  return kFalloff[static_cast<int>(clamped * 128.0f)];
}

void GrassCollisionNode::SetNumberOfCollisionSpheres(int32_t count) {
  m_sphereCount = count < 0 ? 0 : count;
  ResizeSpheres();
}

void GrassCollisionNode::ResizeSpheres() {
  // Has to precede Clear, since the keys the terrains hold are rebuilt from these records.
  for (int i = 0; i < m_spheres.Count(); ++i) Withdraw(m_spheres[i]);
  m_spheres.Clear();
  const Sphere zero = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  m_spheres.Resize(m_sphereCount, zero);
  // The old index could lie outside a smaller ring.
  m_nextIndex = 0;
  int total = 0;
  const vec<GrassCollisionNode*>& nodes = GrassNodes();
  for (int i = 0; i < nodes.Count(); ++i) total += nodes[i]->m_sphereCount;
  // Only warns; the ring keeps its requested size. Three nodes with the default 10 reach 30
  // silently, a fourth triggers the message.
  if (total > kMaxSpheres)
    FormWarning("GrassCollisionNodeResizeSpheresArray", "Maximum number of grass collision spheres exceeded");
}

void GrassCollisionNode::Update(const Settings& settings) {
  if (m_sphereCount < 1 || m_spheres.Count() == 0) return;
  const FrameClock& clock = GetFrameClock();
  const float now = clock.scaledTime;
  const float dt = clock.scaledDelta;
  const Vector4 p(GetWorldPos(), 0.0f);
  const Vector4 moved(p.x - m_lastPosition.x, p.y - m_lastPosition.y, p.z - m_lastPosition.z, 0.0f);
  // A frame without time has no speed.
  float speed = dt > 0.0f ? moved.LengthSquared3() / dt : 0.0f;
  if (speed < 0.0f) speed = 0.0f;
  // The last position starts at the origin, so the first update can measure a large jump; this
  // limit bounds the factor stored with the sphere.
  if (speed > m_clampCharacterSpeed) speed = m_clampCharacterSpeed;
  m_lastPosition = p;
  // If the game clock went back, say from 50 to 2, the interval restarts from now. Otherwise no
  // sphere would drop until the clock had passed 50 again.
  if (m_lastDropTime > now) m_lastDropTime = now;
  // Time alone decides: a node standing still also drops spheres, with a factor of 0.
  if (now - m_lastDropTime > settings.dropInterval) DropSphere(speed, now);
  // Runs after the drop so that the new sphere gets its strength in the same frame. With fadeRate,
  // lifetime and speedFactor all 1, an age of 0.25 gives 0.75 and strength 1.00, an age of 0.5
  // gives 0.72, and from age 1 on it stays at 0.01.
  for (int i = 0; i < m_spheres.Count(); ++i) {
    Sphere& s = m_spheres[i];
    const float v = settings.fadeRate * (settings.lifetime - (now - s.dropTime)) * s.speedFactor;
    s.strength = GetFalloff(v);
  }
  if (m_drawDebugSpheres) DrawDebugSpheres();
}

void GrassCollisionNode::DropSphere(float speed, float now) {
  if (m_spheres.Count() == 0) return;
  Sphere& oldest = m_spheres[m_nextIndex];
  // The record still holds the old centre here, which is the key to remove.
  Withdraw(oldest);
  m_lastDropTime = now;
  const Vector p = GetWorldPos();
  // The strength of 1 is provisional; Update replaces it right after this call.
  oldest = Sphere{p.x, p.y, p.z, 1.0f, now - 0.00001f, speed};
  m_nextIndex = (m_nextIndex + 1) % m_spheres.Count();
  // A sphere too near the origin stays in the ring but is unknown to the terrains, and Withdraw
  // skips it by the same test.
  if (!IsAnnounced(oldest)) return;
  const Vector4 key = AnnouncedKey(oldest);
  ForEachTerrain([&key](SceneTerrains* terrains, TerrainAsset* asset) { terrains->AddGrassSphere(asset, key); });
}

void GrassCollisionNode::DrawDebugSpheres() const {
  ImmediateModeRA* drawer = ImmediateModeRA::GetInstance();
  if (!drawer) return;
  drawer->AddDefaultState();
  drawer->AddWorldMatrix(Matrix44::Identity());
  const Vector4 colour(1.0f, 0.0f, 1.0f, 1.0f);
  for (int i = 0; i < m_spheres.Count(); ++i) {
    const Sphere& s = m_spheres[i];
    drawer->AddSphere(colour, Vector(s.x, s.y, s.z), s.strength, 16);
  }
}
