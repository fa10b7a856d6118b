/*
 * Keeps a resizable, textured box node in step with its properties, writing its vertices on the
 * CPU into a mesh borrowed from a shared pool. Size and metric setters record the value and flag
 * the geometry; UpdateWorldBounds then takes a slot if needed, renews the collision shape and
 * bounds, refills a flagged mesh and rebuilds the render instances, in that order. Sheet and
 * opacity changes leave the vertices alone and touch only the render instances. The pool outlives
 * the single boxes and links its free slots by index, so a box must drop its render instances
 * before it returns its slot.
 */
#include "kernel/scenegraph/periphery/mockupbox.h"

#include <cmath>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/collision/physx/physx_actor.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/collisionservices.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "libs/toolbox/logsink.h"

EntityType* MockupBox::s_type = nullptr;
const char* const MockupBox::kPivotBookName = "/pivotbooks/mockupbox.pb";

namespace {

// One face of the box: its normal, its corners as signs of the half
// extents (in vertex order), and the metric coordinates as signed position
// axes (0 x, 1 y, 2 z).
struct MockupFace {
  Vector normal;
  float corners[4][3];
  int uAxis;
  float uSign;
  int vAxis;
  float vSign;
};

// Seen from outside, the corners of each face run counterclockwise from the one with stretched
// coordinates (0,0). The axes and signs make metric coordinates grow in the same directions: on
// the -z face u is -x, so it rises from corner 0 (x = +1) to corner 1 (x = -1). Reordering corners
// affects kStretchedU, kStretchedV and the winding from GetIndex.
const MockupFace kFaces[6] = {
    {Vector(0, 0, 1), {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}, 0, 1, 1, 1},
    {Vector(0, 0, -1), {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}}, 0, -1, 1, 1},
    {Vector(-1, 0, 0), {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}, 2, 1, 1, 1},
    {Vector(1, 0, 0), {{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}}, 2, -1, 1, 1},
    {Vector(0, 1, 0), {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}}, 0, 1, 2, -1},
    {Vector(0, -1, 0), {{1, -1, 1}, {-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}}, 0, -1, 2, -1},
};
const float kStretchedU[4] = {0, 1, 1, 0};
const float kStretchedV[4] = {0, 0, 1, 1};
const float kWhite[4] = {1, 1, 1, 1};

// The pool owns the mesh. next is the index of the following free slot; it is -1 at the end of the
// free list and while the slot is in use.
struct MeshSlot {
  MeshBuffer* mesh;
  int32_t next;
};

// Links are indices rather than pointers, so they stay valid when the vec grows and moves its
// elements. There is no destructor: the meshes and the index buffer are deleted by
// DestroyMeshPool.
struct MeshPool {
  vec<MeshSlot> slots;
  int32_t freeHead = -1;
  IndexBuffer* indices = nullptr;
};

MeshPool& Pool() {
  static MeshPool pool;
  return pool;
}

float Component(const Vector& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// The shared index buffer, made when there is a device to make it on.
IndexBuffer* EnsureSharedIndices() {
  MeshPool& pool = Pool();
  Gfx* gfx = Gfx::GetInstance();
  // A failure is not remembered, so a call made before there is a device, or one whose creation
  // failed, can be followed by one that succeeds.
  if (pool.indices || !gfx) return pool.indices;
  IndexBuffer* indices = gfx->CreateIndexBuffer(ALLOCATOR_DEFAULT, MockupBox::kIndexCount, 1, 0);
  if (!indices || !indices->Create()) {
    FormLogLine("[MockupBox] The shared index buffer could not be made.\n");
    delete indices;
    return nullptr;
  }
  uint16_t* out = static_cast<uint16_t*>(indices->Lock(1, 0, 0));
  // The highest index is 4 * 5 + 3 = 23, well within 16 bits.
  for (int i = 0; out && i < MockupBox::kIndexCount; ++i) out[i] = MockupBox::GetIndex(i);
  indices->Unlock();
  pool.indices = indices;
  return indices;
}

// A unit box (half extents 0.5) with stretched coordinates and the face
// normals, drawing with the shared indices.
MeshBuffer* MakeUnitMesh() {
  IndexBuffer* indices = EnsureSharedIndices();
  if (!indices) return nullptr;
  MockupBoxVertex vertices[MockupBox::kVertexCount];
  // Normals are handed over only here; FillMesh passes positions, colour and coordinates. That
  // suffices because the face normals of a box do not depend on its size.
  MockupBox::ComputeVertices(Vector(0.5f, 0.5f, 0.5f), false, 1.0f, vertices);
  MeshGeometry geometry(MeshGeometry::kTriangleList, true, false, false, false, false);
  for (int v = 0; v < MockupBox::kVertexCount; ++v) {
    geometry.SetVertex(v, Vector4(vertices[v].position, 1.0f), Vector4(vertices[v].normal, 0.0f), vertices[v].u,
                       vertices[v].v);
    geometry.SetColor(v, kWhite);
  }
  for (int i = 0; i < MockupBox::kIndexCount; ++i) geometry.SetIndex(i, MockupBox::GetIndex(i));
  return new MeshBuffer(ALLOCATOR_DEFAULT, geometry, 0, indices);
}

}  // namespace

// ---------------------------------------------------------------- the table

void MockupBox::ComputeVertices(const Vector& half, bool metric, float multiplier, MockupBoxVertex out[kVertexCount]) {
  // The multiplier must not be zero. SetMetricTextureMultiplier raises smaller values to 0.01,
  // which gives a scale of 100.
  const float scale = 1.0f / multiplier;
  for (int f = 0; f < 6; ++f) {
    const MockupFace& face = kFaces[f];
    for (int k = 0; k < 4; ++k) {
      MockupBoxVertex& vertex = out[4 * f + k];
      vertex.position = Vector(face.corners[k][0] * half.x, face.corners[k][1] * half.y, face.corners[k][2] * half.z);
      vertex.normal = face.normal;
      // Metric coordinates are measured from the box's centre. With width 3 and multiplier 1, u on
      // the +z face runs from -1.5 to 1.5; with multiplier 2 it runs from -0.75 to 0.75. Stretched
      // ones run from 0 to 1 whatever the size.
      vertex.u = metric ? face.uSign * Component(vertex.position, face.uAxis) * scale : kStretchedU[k];
      vertex.v = metric ? face.vSign * Component(vertex.position, face.vAxis) * scale : kStretchedV[k];
    }
  }
}

uint16_t MockupBox::GetIndex(int i) {
  // The corners are taken in reverse, so the triangles wind clockwise seen from outside. For i = 7
  // the face is 1 and the entry is 1, giving vertex 4 + 1 = 5.
  static const uint16_t kFaceOrder[6] = {2, 1, 0, 3, 2, 0};
  return static_cast<uint16_t>(4 * (i / 6) + kFaceOrder[i % 6]);
}

// ---------------------------------------------------------------- the pool

int MockupBox::AllocateMeshSlot() {
  MeshPool& pool = Pool();
  // A reused mesh still holds the last box's vertices. A new box starts with m_geometryDirty set,
  // so the refresh that takes its first slot writes its own over them.
  if (pool.freeHead != -1) {
    const int slot = pool.freeHead;
    pool.freeHead = pool.slots[slot].next;
    pool.slots[slot].next = -1;
    return slot;
  }
  MeshBuffer* mesh = MakeUnitMesh();
  if (!mesh) return -1;
  if (!pool.slots.PushBack(MeshSlot{mesh, -1})) {
    FormLogLine("[MockupBox] The mesh pool cannot grow.\n");
    // The pool did not take the mesh, so it is still owned here.
    delete mesh;
    return -1;
  }
  return pool.slots.Count() - 1;
}

// Pushes the slot on the front of the free list: after freeing 2 and then 5 the head is 5 and its
// next is 2, so 5 is handed out first. A slot may be given back only once per allocation, or the
// list would link into itself.
void MockupBox::FreeMeshSlot(int slot) {
  MeshPool& pool = Pool();
  // Also covers a box destroyed after DestroyMeshPool has emptied the pool: its old slot is out of
  // range and is ignored.
  if (slot < 0 || slot >= pool.slots.Count()) return;
  pool.slots[slot].next = pool.freeHead;
  pool.freeHead = slot;
}

void MockupBox::DestroyMeshPool() {
  MeshPool& pool = Pool();
  for (int i = 0; i < pool.slots.Count(); ++i) delete pool.slots[i].mesh;
  pool.slots.Clear();
  // Has to be reset together with the slots, or AllocateMeshSlot would index the empty vec with a
  // leftover head.
  pool.freeHead = -1;
  delete pool.indices;
  pool.indices = nullptr;
}

int MockupBox::GetMeshPoolSize() { return Pool().slots.Count(); }
int MockupBox::GetFreeMeshSlotHead() { return Pool().freeHead; }

MeshBuffer* MockupBox::GetPoolMesh(int slot) {
  MeshPool& pool = Pool();
  return slot >= 0 && slot < pool.slots.Count() ? pool.slots[slot].mesh : nullptr;
}

IndexBuffer* MockupBox::GetSharedIndexBuffer() { return Pool().indices; }

// ---------------------------------------------------------------- the node

MockupBox::MockupBox(EntityType* type)
    : EmbeddedActorNode(type),
      m_width(3.0f),
      m_height(3.0f),
      m_depth(3.0f),
      m_texture(this),
      m_textureSheetId(0),
      m_opacity(1.0f),
      m_meshSlot(-1),
      m_metricTextureMode(false),
      m_metricTextureMultiplier(1.0f),
      m_geometryDirty(true) {
  if (ScenePivotBooks* books = GetScenePivotBooks()) {
    // The qualified call is needed because MockupBox's own SetPivotBook does nothing.
    if (PivotBook* book = books->Acquire(kPivotBookName, this)) EmbeddedActorNode::SetPivotBook(book);
  }
  SetPivotSheetID(0);
  EnsureSharedIndices();
}

MockupBox::~MockupBox() {
  // The instances refer to the pool mesh and the texture's sheet, so they go before the slot,
  // which another box may take, and before the texture.
  SetRenderInstances(nullptr);
  if (m_meshSlot != -1) FreeMeshSlot(m_meshSlot);
  m_meshSlot = -1;
  m_texture.Release();
}

void MockupBox::TakeFirstPivotSheet() {
  // A pivot sheet that is already selected is kept; the first one is only the default.
  if (GetPivotSheet()) return;
  ScenePivotBooks* books = GetScenePivotBooks();
  Entity* first = books && GetPivotBook() ? books->GetSheet(GetPivotBook(), 0) : nullptr;
  if (first && books->IsPivotSheet(first)) SetPivotSheetID(books->GetSheetId(first));
}

void MockupBox::UpdateBoxShape() {
  Physics::Actor* actor = Physics::CastToActor(GetActor());
  if (!actor) return;
  // Without clearing, each refresh would add another box shape to those already there.
  actor->ClearShapeDescriptions();
  actor->AddBoxShapes(this);
}

void MockupBox::UpdateWorldBounds() {
  TakeFirstPivotSheet();
  // While no mesh could be had the slot stays -1, so each refresh tries again.
  if (m_meshSlot == -1) m_meshSlot = AllocateMeshSlot();
  UpdateBoxShape();
  const Vector4 half(m_width * 0.5f, m_height * 0.5f, m_depth * 0.5f, 0.0f);
  SetModelSpaceAABB(AABB(Vector4(-half.x, -half.y, -half.z, 0.0f), half));
  if (m_geometryDirty) {
    FillMesh();
    m_geometryDirty = false;
  }
  RebuildRenderInstances();
  EmbeddedActorNode::UpdateWorldBounds();
}

MeshBuffer* MockupBox::GetMesh() const { return GetPoolMesh(m_meshSlot); }

void MockupBox::FillMesh() {
  MeshBuffer* mesh = GetMesh();
  VertexBuffer* buffer = mesh ? mesh->GetVertexBufferObject() : nullptr;
  if (!buffer || !buffer->Lock(1, 0, 0)) return;
  MockupBoxVertex vertices[kVertexCount];
  ComputeVertices(Vector(m_width * 0.5f, m_height * 0.5f, m_depth * 0.5f), m_metricTextureMode,
                  m_metricTextureMultiplier, vertices);
  for (int v = 0; v < kVertexCount; ++v)
    mesh->SetSimpleVertex(v, Vector4(vertices[v].position, 1.0f), kWhite, vertices[v].u, vertices[v].v);
  buffer->Unlock();
  // Bounds and clusters depend on the positions just written, so they are made anew after each
  // fill.
  mesh->ComputeBounds();
  mesh->BuildClusters();
}

void MockupBox::RebuildRenderInstances() {
  // Dropping the old set first means that a box which has lost its texture or sheet stops drawing
  // at the return below.
  SetRenderInstances(nullptr);
  MeshBuffer* mesh = GetMesh();
  TextureSheet* sheet = mesh && m_texture.Get() ? GetTextureSheet() : nullptr;
  if (!sheet) return;
  RenderInstanceSet* set = new RenderInstanceSet(this);
  MeshRI* instance = new MeshRI(mesh, 0, 0);
  instance->opacity = m_opacity;
  set->SetTextureSheet(instance, sheet);
  set->AddRenderInstance(instance);
  set->SetWorldMatrix(&GetTransform());
  SetRenderInstances(set);
}

// ---------------------------------------------------------------- properties

void MockupBox::SetSize(float& stored, float value) {
  // The comparison uses the value before fabs: with 3 stored, -3 flags the mesh although 3 is
  // stored again. The refresh runs even for an equal value.
  if (value != stored) m_geometryDirty = true;
  stored = std::fabs(value);
  UpdateWorldTransform();
}

const char* MockupBox::GetTexture() const { return m_texture.Get() ? m_texture->GetAssetName() : ""; }

void MockupBox::SetTexture(const char* name) {
  if (name && name[0]) m_texture.Load(name);
  else m_texture.Release();
  Sheet* first = m_texture.Get() ? m_texture->GetBook()->GetSheet(0) : nullptr;
  // The earlier sheet choice is lost here, so a caller setting both must set the texture first. Id
  // 0 stands for no sheet.
  m_textureSheetId = first ? static_cast<uint64_t>(first->GetUniqueID()) : 0;
  UpdateWorldTransform();
}

void MockupBox::SetTextureSheetProp(uint64_t id) {
  Texture* texture = m_texture.Get();
  // Without a texture there is nothing to check against, so the id is stored as given.
  if (!texture || texture->GetBook()->FindSheetById(static_cast<int64_t>(id))) {
    m_textureSheetId = id;
  } else {
    Sheet* first = texture->GetBook()->GetSheet(0);
    m_textureSheetId = first ? static_cast<uint64_t>(first->GetUniqueID()) : 0;
  }
  RebuildRenderInstances();
}

TextureSheet* MockupBox::GetTextureSheet() {
  Texture* texture = m_texture.Get();
  if (!texture || m_textureSheetId == 0) return nullptr;
  Book* book = texture->GetBook();
  Sheet* sheet = book->FindSheetById(static_cast<int64_t>(m_textureSheetId));
  if (!sheet) {
    sheet = book->GetSheet(0);
    m_textureSheetId = sheet ? static_cast<uint64_t>(sheet->GetUniqueID()) : 0;
  }
  return CastToTextureSheet(sheet);
}

void MockupBox::SetTextureSheetFromEntity(Entity* entity) {
  TextureSheet* sheet = CastToTextureSheet(entity);
  if (!sheet) {
    FormWarning("MockupBoxSetTextureSheet",
                "Tried to set a texture sheet from an entity which was not actually a texture sheet");
    return;
  }
  // Only the id is passed on, so a sheet whose id is not in this box's texture selects the first
  // sheet instead.
  SetTextureSheetProp(static_cast<uint64_t>(sheet->GetUniqueID()));
}

void MockupBox::SetOpacity(float opacity) {
  m_opacity = opacity;
  RenderInstanceSet* set = GetRenderInstances();
  // RebuildRenderInstances adds a single instance, hence index 0. Without one, the stored opacity
  // is applied at the next rebuild.
  if (set && set->GetInstanceCount() > 0) set->GetInstance(0)->opacity = opacity;
}

void MockupBox::SetMetricTextureMode(bool on) {
  if (on != m_metricTextureMode) m_geometryDirty = true;
  m_metricTextureMode = on;
  UpdateWorldTransform();
}

void MockupBox::SetMetricTextureMultiplier(float metres) {
  // Clamping comes before the comparison, so setting 0 while 0.01 is stored does not flag the
  // mesh.
  if (metres <= kMinTextureMultiplier) metres = kMinTextureMultiplier;
  if (metres != m_metricTextureMultiplier) m_geometryDirty = true;
  m_metricTextureMultiplier = metres;
  UpdateWorldTransform();
}

MockupBox* CastToMockupBox(Entity* entity) {
  // Before registration and after unregistering s_type is null, and no entity counts as a
  // MockupBox.
  if (!entity || !MockupBox::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(MockupBox::s_type) ? static_cast<MockupBox*>(entity) : nullptr;
}
