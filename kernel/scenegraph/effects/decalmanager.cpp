/*
 * Keeps a ring of world-space quads in one vertex buffer and draws them alpha-blended over the
 * scene. SetDecal turns a placement into a waiting request; Update moves a limited number of
 * requests per call into the ring, where new quads overwrite the oldest once it is full, then
 * moves the quads that follow a node and recomputes the bounds. Changing either size rebuilds the
 * ring and loses the decals in it, but not the waiting requests. Managers are listed in a shared
 * registry while they live, and the source from GetDecalManagerSource draws the enabled, visible
 * ones.
 */
#include "kernel/scenegraph/effects/decalmanager.h"

#include <cstring>

#include "kernel/rendering/decalsource.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/renderalgorithm/renderstatescope.h"
#include "kernel/scenegraph/effects/gfxeffect.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatype.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/toolbox/logsink.h"

EntityType* DecalManager::s_type = nullptr;

namespace {

// The square lies in the XZ plane and is 2 units wide, so a scale is half the width of the decal.
const Vector kCorners[4] = {Vector(-1.0f, 0.0f, -1.0f), Vector(1.0f, 0.0f, -1.0f), Vector(1.0f, 0.0f, 1.0f),
                            Vector(-1.0f, 0.0f, 1.0f)};
const float kCornerUVs[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
// Index k of quad i is 4i + kQuadIndices[k].
const uint16_t kQuadIndices[6] = {0, 1, 2, 0, 2, 3};

vec<DecalManager*>& DecalRegistry() {
  static vec<DecalManager*> registry;
  return registry;
}

void CopyDecalVector(float* to, const Vector& v) {
  to[0] = v.x;
  to[1] = v.y;
  to[2] = v.z;
}

// White with alpha = opacity x 255, truncated; opacities outside 0..1 are
// clamped so they cannot spill into the colour channels.
uint32_t DecalColour(float opacity) {
  const float clamped = opacity < 0.0f ? 0.0f : (opacity > 1.0f ? 1.0f : opacity);
  // An opacity of 0.5 gives 127.5, cut to 127, and so the colour 0x7FFFFFFF.
  return static_cast<uint32_t>(clamped * 255.0f) << 24 | 0x00FFFFFFu;
}

// The cast holds because these references are filled from PivotNode pointers only, in AddDecal and
// ProcessRequests.
PivotNode* FollowedNode(const EntityRef& ref) { return static_cast<PivotNode*>(ref.Get()); }

bool NodeShown(const PivotNode* node) { return node->IsVisible() && node->IsEnabled(); }

class DecalManagerSource : public DecalSource {
public:
  void DrawDecals() override {
    Gfx* gfx = Gfx::GetInstance();
    if (!gfx) return;
    RenderStateScope scope(*gfx);
    GfxFixedFunctionState& fixed = gfx->GetFixedFunctionState();
    // Draw changes this same state through its own reference, so a full copy is kept and put back
    // after the last manager.
    const GfxFixedFunctionState saved = fixed;
    // The matrices are set once for all managers; without a master algorithm the current ones stay
    // in use.
    if (MasterRA* master = MasterRA::GetInstance()) {
      fixed.SetViewMatrix(master->GetView().viewMatrix);
      fixed.SetProjectionMatrix(master->GetView().projection);
    }
    for (DecalManager* manager : DecalManager::GetRegistry())
      if (manager->IsEnabled() && manager->IsVisible()) manager->Draw(*gfx);
    fixed = saved;
    gfx->MarkDirty();
  }
};

DecalManager* AsManager(void* n) { return static_cast<DecalManager*>(n); }
const char* GetDecalTextureThunk(void* n) { return AsManager(n)->GetTexture(); }
void SetDecalTextureThunk(void* n, const char* v) { AsManager(n)->SetTexture(v); }
uint32_t GetBufferSizeThunk(void* n) { return static_cast<uint32_t>(AsManager(n)->GetBufferSize()); }
void SetBufferSizeThunk(void* n, uint32_t v) { AsManager(n)->SetBufferSize(static_cast<int32_t>(v)); }
uint32_t GetBufferFillSizeThunk(void* n) { return static_cast<uint32_t>(AsManager(n)->GetBufferFillSize()); }
void SetBufferFillSizeThunk(void* n, uint32_t v) { AsManager(n)->SetBufferFillSize(static_cast<int32_t>(v)); }

// Cells: position (3), normal (3), angle, node.
void SetDecalMSG(void* n, ValueCell* a) {
  AsManager(n)->SetDecal(GetCellVector(a), GetCellVector(a + 3), GetCellFloat(a + 6), 1.0f, 1.0f, 1.0f,
                         GetCellEntity(a + 7));
}
// Cells: position (3), normal (3), angle, scale x, scale z, opacity, node.
void SetDecalExMSG(void* n, ValueCell* a) {
  AsManager(n)->SetDecal(GetCellVector(a), GetCellVector(a + 3), GetCellFloat(a + 6), GetCellFloat(a + 7),
                         GetCellFloat(a + 8), GetCellFloat(a + 9), GetCellEntity(a + 10));
}

Entity* DecalManagerFactory(int, EntityType* type) { return new DecalManager(type); }

}  // namespace

DecalManager::DecalManager(EntityType* type)
    : Node(type),
      m_texture(this),
      m_bufferSize(5),
      m_perFrameFillSize(2),
      m_requestsTaken(0),
      m_nextSlot(0),
      m_vertices(nullptr),
      m_indices(nullptr),
      m_usedQuads(0) {
  // From here on DrawDecals can reach the manager, so the destructor has to take it out of the
  // registry.
  DecalRegistry().PushBack(this);
  UpdateWorldBounds();
}

DecalManager::~DecalManager() {
  ReleaseBuffers();
  vec<DecalManager*>& registry = DecalRegistry();
  for (int i = registry.Count() - 1; i >= 0; --i)
    if (registry[i] == this) registry.Erase(i);
  m_texture.Release();
}

// Clearing both pointers makes a second call harmless and tells Update and Draw that there is no
// ring.
void DecalManager::ReleaseBuffers() {
  // A device that is gone took its buffers with it.
  if (Gfx::GetInstance()) {
    delete m_vertices;
    delete m_indices;
  }
  m_vertices = nullptr;
  m_indices = nullptr;
}

// Rebuilds the ring from nothing. Attached decals hold vertex numbers of the old buffer, so they
// are dropped and writing restarts at slot 0. Without a device or with an empty ring the buffers
// stay null.
void DecalManager::UpdateWorldBounds() {
  ReleaseBuffers();
  m_attached.Clear();
  m_nextSlot = 0;
  m_usedQuads = 0;
  m_bounds.MakeEmpty();
  Gfx* gfx = Gfx::GetInstance();
  const int quads = GetRingQuads();
  if (!gfx || quads <= 0) return;
  m_vertices = gfx->CreateVertexBuffer(ALLOCATOR_DEFAULT, kVertexFormat, 4 * quads, kVertexBufferDynamic);
  m_indices = gfx->CreateIndexBuffer(ALLOCATOR_DEFAULT, 6 * quads, GFX_TRIANGLE_LIST, 0);
  void* vertices = m_vertices && m_vertices->Create() ? m_vertices->Lock(0, 0, 0) : nullptr;
  uint16_t* indices = m_indices && m_indices->Create() ? static_cast<uint16_t*>(m_indices->Lock(0, 0, 0)) : nullptr;
  if (vertices) {
    // Draw submits the whole buffer, used or not. Zeroed quads have all corners at one point and
    // cover no pixels.
    std::memset(vertices, 0, sizeof(DecalVertex) * 4 * static_cast<size_t>(quads));
    m_vertices->Unlock();
  }
  if (indices) {
    // Quad 3 gets the indices 12, 13, 14, 12, 14, 15. They are 16 bits wide, so the ring must not
    // exceed 65536 vertices.
    for (int i = 0; i < quads; ++i)
      for (int k = 0; k < 6; ++k) indices[6 * i + k] = static_cast<uint16_t>(4 * i + kQuadIndices[k]);
    m_indices->Unlock();
  }
  // Both buffers are needed to draw, so if one fails the other is given up too.
  if (!vertices || !indices) {
    FormLogLine("[DecalManager] the device has no buffers for %d decals\n", quads);
    ReleaseBuffers();
  }
}

void DecalManager::SetTexture(const char* name) {
  if (name && name[0]) m_texture.Load(name);
  else m_texture.Release();
}

const char* DecalManager::GetTexture() const { return m_texture.Get() ? m_texture->GetAssetName() : ""; }

// The limit leaves room for the per-frame fill size, keeping the sum of both sizes within
// kMaxRingQuads. Even an unchanged size rebuilds the ring and clears its decals.
void DecalManager::SetBufferSize(int size) {
  const int most = kMaxRingQuads - m_perFrameFillSize;
  m_bufferSize = size < 0 ? 0 : (size > most ? most : size);
  UpdateWorldBounds();
}

void DecalManager::SetBufferFillSize(int size) {
  // Only the low 8 bits are kept: 258 is stored as 2. The new value must be in place before the
  // buffer size is clamped against it.
  m_perFrameFillSize = static_cast<uint8_t>(size & 0xFF);
  if (m_bufferSize > kMaxRingQuads - m_perFrameFillSize) m_bufferSize = kMaxRingQuads - m_perFrameFillSize;
  UpdateWorldBounds();
}

// Returns false when the request is refused; an accepted one becomes visible only after a later
// Update has written it. With a ring of zero quads every request is refused.
bool DecalManager::SetDecal(const Vector& position, const Vector& normal, float angle, float scaleX, float scaleZ,
                            float opacity, Entity* node) {
  // More waiting than the ring holds would only overwrite each other.
  if (m_pending.Count() >= GetRingQuads()) return false;
  AddDecal(PlacementMatrix(position, normal, angle, scaleX, scaleZ), opacity, CastToPivotNode(node));
  return true;
}

Matrix44 DecalManager::PlacementMatrix(const Vector& position, const Vector& normal, float angle, float scaleX,
                                       float scaleZ) {
  Matrix44 placement;
  // The scale matrix is skipped only when both scales are zero; a single zero still flattens the
  // quad along that axis.
  if (scaleX != 0.0f || scaleZ != 0.0f) placement.MakeScale(scaleX, 1.0f, scaleZ);
  Matrix44 turn, arc, move;
  turn.MakeRotationY(angle);
  arc.MakeRotationQuat(Quat::FromRotationArc(Vector(0.0f, 1.0f, 0.0f), normal));
  move.MakeTranslation(position);
  // Points are multiplied from the left, so the scale acts first and the move last. With scales 2
  // and 1, angle 0, an upward normal and position (10, 0, 0), corner (-1, 0, -1) becomes (-2, 0,
  // -1) and then (8, 0, -1).
  return placement * turn * arc * move;
}

void DecalManager::AddDecal(const Matrix44& placement, float opacity, PivotNode* node) {
  DecalRequest request;
  request.placement = placement;
  request.opacity = opacity;
  request.node.Set(node);
  m_pending.PushBack(request);
}

void DecalManager::Update() {
  m_requestsTaken = 0;
  if (m_pending.Count() == 0 && m_attached.Count() == 0) return;
  DecalVertex* vertices = m_vertices ? static_cast<DecalVertex*>(m_vertices->Lock(0, 0, 0)) : nullptr;
  if (!vertices) {
    // Without a ring there is nowhere to put them.
    m_pending.FreeStorage();
    return;
  }
  // The order matters: a decal just attached to a hidden node is collapsed in the same update, and
  // the bounds are taken from the final positions.
  ProcessRequests(vertices);
  MoveAttachedDecals(vertices);
  ComputeBounds(vertices);
  m_vertices->Unlock();
}

// Writes waiting requests into the ring, oldest first. With a fill size of 2, five requests take
// three updates: 2, 2 and 1. Records are removed only after the loop, because request refers into
// the pending list.
void DecalManager::ProcessRequests(DecalVertex* vertices) {
  const int ringVertices = 4 * GetRingQuads();
  int taken = 0;
  for (; taken < m_pending.Count() && m_requestsTaken < m_perFrameFillSize; ++taken) {
    const DecalRequest& request = m_pending[taken];
    WriteQuad(vertices + m_nextSlot, request);
    // The previous decal of this slot must stop following its node, or MoveAttachedDecals would
    // pull the new quad away.
    DropAttachedAt(m_nextSlot);
    if (PivotNode* node = FollowedNode(request.node)) {
      AttachedDecal decal;
      // The corners are kept in the node's space, so that the node's current world matrix alone
      // gives their new positions in each later update.
      const Matrix44 toLocal = node->GetWorldMatrix().GetOrthonormalInverse();
      for (int k = 0; k < 4; ++k) {
        const float* p = vertices[m_nextSlot + k].position;
        decal.corners[k] = toLocal.TransformPoint(Vector(p[0], p[1], p[2]));
        decal.vertices[k] = m_nextSlot + k;
      }
      decal.node.Set(node);
      m_attached.PushBack(decal);
    }
    // The slot counts vertices, not quads. In a ring of 7 quads, slot 24 is followed by (24 + 4) %
    // 28 = 0. The divisor is not zero here, since a locked buffer implies at least one quad.
    m_nextSlot = (m_nextSlot + 4) % ringVertices;
    if (m_usedQuads < GetRingQuads()) ++m_usedQuads;
    ++m_requestsTaken;
  }
  // The taken records go with their references; the rest wait, in order.
  if (taken == m_pending.Count()) m_pending.FreeStorage();
  else
    for (int i = 0; i < taken; ++i) m_pending.Erase(0);
}

void DecalManager::WriteQuad(DecalVertex* quad, const DecalRequest& request) {
  const Matrix44& m = request.placement;
  const uint32_t colour = DecalColour(request.opacity);
  for (int k = 0; k < 4; ++k) {
    DecalVertex& v = quad[k];
    CopyDecalVector(v.position, m.TransformPoint(kCorners[k]));
    // The rows of the placement are the images of the X, Y and Z axes, so row 1 is the decal's
    // normal, and rows 0 and 2 lie in its plane.
    CopyDecalVector(v.normal, m.GetRow(1));
    v.colour = colour;
    v.uv0[0] = v.uv1[0] = kCornerUVs[k][0];
    v.uv0[1] = v.uv1[1] = kCornerUVs[k][1];
    CopyDecalVector(v.tangent, m.GetRow(0));
    CopyDecalVector(v.binormal, m.GetRow(2));
  }
}

// One match is enough: a slot is cleared before it is attached again, so no two attached decals
// share it.
void DecalManager::DropAttachedAt(int slot) {
  for (int i = 0; i < m_attached.Count(); ++i) {
    if (m_attached[i].vertices[0] == slot) {
      m_attached.Erase(i);
      return;
    }
  }
}

void DecalManager::MoveAttachedDecals(DecalVertex* vertices) {
  // Runs backwards so that erasing an element does not skip the next one.
  for (int i = m_attached.Count() - 1; i >= 0; --i) {
    AttachedDecal& decal = m_attached[i];
    PivotNode* node = FollowedNode(decal.node);
    const bool shown = node && NodeShown(node);
    for (int k = 0; k < 4; ++k) {
      // For a hidden or vanished node all four corners go to the origin, which leaves nothing to
      // draw. A hidden node's decal stays in the list and returns when the node is shown again.
      const Vector p = shown ? node->GetWorldMatrix().TransformPoint(decal.corners[k]) : Vector(0.0f, 0.0f, 0.0f);
      CopyDecalVector(vertices[decal.vertices[k]].position, p);
    }
    if (!node) m_attached.Erase(i);
  }
}

void DecalManager::ComputeBounds(const DecalVertex* vertices) {
  m_bounds.MakeEmpty();
  // All quads of the ring count; unused and collapsed ones sit at the origin, so the box then
  // includes that point.
  const int count = 4 * GetRingQuads();
  for (int i = 0; i < count; ++i) {
    const float* p = vertices[i].position;
    m_bounds.ExtendByPoint(Vector(p[0], p[1], p[2]));
  }
}

void DecalManager::Draw(Gfx& gfx) {
  TextureBuffer* texture = LoadedColourBuffer(m_texture.Get());
  // This test comes before any state is changed, so a manager without a loaded texture leaves the
  // device state as it was.
  if (!texture || !m_vertices || !m_indices) return;
  GfxRenderState& state = gfx.GetPendingState();
  state.SetAlphaBlendEnable(true);
  // The vertex alpha from DecalColour reaches the blend as source alpha, weighting the decal
  // against what is already drawn.
  state.SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  state.SetBlendOp(1);
  state.SetAlphaTestEnable(false);
  state.SetDepthMode(2);
  state.SetCullMode(1);
  state.SetDepthBias(kDepthBias);
  state.samplers[0].texture = texture;
  gfx.MarkDirty();
  GfxFixedFunctionState& fixed = gfx.GetFixedFunctionState();
  fixed.SetUseFixedFunctionVS(true);
  fixed.SetUseFixedFunctionPS(true);
  // The vertices are already in world space, even those of attached decals, so no further world
  // transform may apply.
  fixed.SetWorldMatrix(Matrix44::Identity());
  gfx.DrawIndexed(m_vertices, m_indices);
}

const vec<DecalManager*>& DecalManager::GetRegistry() { return DecalRegistry(); }

DecalManager* CastToDecalManager(Entity* entity) {
  if (!entity || !DecalManager::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(DecalManager::s_type) ? static_cast<DecalManager*>(entity) : nullptr;
}

EntityType* RegisterDecalManagerType() {
  // A repeated call returns the existing type instead of registering a second one.
  if (DecalManager::s_type) return DecalManager::s_type;
  DecalRegistry();
  EntityType* type = new EntityType("DecalManager", Node::s_type);
  DecalManager::s_type = type;
  type->SetFactory(DecalManagerFactory);
  type->AddStringProperty("texture", GetDecalTextureThunk, "DecalManager::GetTexture", SetDecalTextureThunk,
                          "DecalManager::SetTexture", "control=resource|type=*.bmp", "const char*");
  type->AddIntegerProperty("bufferSize", GetBufferSizeThunk, "DecalManager::GetBufferSize", SetBufferSizeThunk,
                           "DecalManager::SetBufferSize", "control=slider|min=1|max=100", "int");
  type->AddIntegerProperty("perFrameFillSize", GetBufferFillSizeThunk, "DecalManager::GetBufferFillSize",
                           SetBufferFillSizeThunk, "DecalManager::SetBufferFillSize",
                           "control=slider|min=1|max=10", "int");
  // Both handlers answer to SetDecal and differ in their parameter lists. A vector takes three
  // cells, so the entity is at cell 7 in the short form and at cell 10 in the long one.
  type->AddMessageHandler("SetDecal(vector,vector,number,entity)", SetDecalMSG, "", "DecalManager::SetDecalMSG");
  type->AddMessageHandler("SetDecal(vector,vector,number,number,number,number,entity)", SetDecalExMSG, "",
                          "DecalManager::SetDecalExMSG");
  type->Finalize();
  return type;
}

void UnregisterDecalManagerType() {
  // With the pointer null again, CastToDecalManager returns null for every entity and the type can
  // be registered anew.
  delete DecalManager::s_type;
  DecalManager::s_type = nullptr;
}

DecalSource* GetDecalManagerSource() {
  static DecalManagerSource source;
  return &source;
}
