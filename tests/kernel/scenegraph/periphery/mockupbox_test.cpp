// Mock-up boxes: defaults and their pivot book, the 24 vertices and 36
// shared indices of their mesh (stretched and metric), the size and
// texture setters, the sheet fallback, the box shape of the embedded actor,
// the render instance (only with a sheet) and the shared mesh pool's slot
// reuse.
#include "kernel/scenegraph/periphery/mockupbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/collision/physx/physx_rigidbody.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/interface/datatype.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/dx9/gfxbuffers.h"
#include "libs/adapter/halffloat.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "tests/kernel/scenegraph/collisionfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/pivotbookkit.h"
#include "tests/support/textureassetkit.h"

namespace {

// What a mesh vertex holds, read back from the vertex buffer.
struct ReadVertex {
  float position[3];
  float normal[3];
  uint32_t colour;
  float u, v;
};

// Decodes each vertex by byte offset: position at 0 (three floats), normal at 12 (three half
// floats), colour at 20, texture coordinates at 24 (two half floats). Bytes 18 and 19 are skipped.
// The stride comes from the buffer, so a longer vertex still reads correctly as long as these
// offsets hold. A null mesh, a missing buffer or a failed lock gives an empty vector, which is why
// callers check the size before indexing when they walk the whole mesh.
std::vector<ReadVertex> ReadMesh(MeshBuffer* mesh) {
  std::vector<ReadVertex> out;
  VertexBuffer* buffer = mesh ? mesh->GetVertexBufferObject() : nullptr;
  if (!buffer) return out;
  const uint8_t* data = static_cast<const uint8_t*>(buffer->Lock(GFX_LOCK_READ, 0, 0));
  for (int i = 0; data && i < buffer->GetVertexCount(); ++i) {
    const uint8_t* vertex = data + static_cast<size_t>(i) * buffer->GetStride();
    ReadVertex r;
    memcpy(r.position, vertex, 12);
    // Slots 0 to 2 take the normal and 3 to 4 the texture coordinates, since the two groups are
    // not adjacent in the vertex.
    uint16_t halves[5];
    memcpy(halves, vertex + 12, 6);
    memcpy(halves + 3, vertex + 24, 4);
    for (int k = 0; k < 3; ++k) r.normal[k] = HalfToFloat(halves[k]);
    memcpy(&r.colour, vertex + 20, 4);
    r.u = HalfToFloat(halves[3]);
    r.v = HalfToFloat(halves[4]);
    out.push_back(r);
  }
  buffer->Unlock();
  return out;
}

// The box of width 2, height 4, depth 6 (half extents 1, 2, 3): each
// vertex's position, normal and metric coordinates with a multiplier of 0.5
// (the position components doubled: front (x, y), back (-x, y), left (z, y),
// right (-z, y), top (x, -z), bottom (-x, -z)).
struct ExpectedVertex {
  float position[3];
  float normal[3];
  float metric[2];
};
// Four vertices per face, in the order front, back, left, right, top, bottom. Within a face the
// corners run (-, -), (+, -), (+, +), (-, +) in texture space. Vertex 9 is on the left face at
// (-1, -2, 3), so its metric pair is (z, y) / 0.5 = (6, -4).
const ExpectedVertex kBox246[24] = {
    {{-1, -2, 3}, {0, 0, 1}, {-2, -4}},   {{1, -2, 3}, {0, 0, 1}, {2, -4}},
    {{1, 2, 3}, {0, 0, 1}, {2, 4}},       {{-1, 2, 3}, {0, 0, 1}, {-2, 4}},
    {{1, -2, -3}, {0, 0, -1}, {-2, -4}},  {{-1, -2, -3}, {0, 0, -1}, {2, -4}},
    {{-1, 2, -3}, {0, 0, -1}, {2, 4}},    {{1, 2, -3}, {0, 0, -1}, {-2, 4}},
    {{-1, -2, -3}, {-1, 0, 0}, {-6, -4}}, {{-1, -2, 3}, {-1, 0, 0}, {6, -4}},
    {{-1, 2, 3}, {-1, 0, 0}, {6, 4}},     {{-1, 2, -3}, {-1, 0, 0}, {-6, 4}},
    {{1, -2, 3}, {1, 0, 0}, {-6, -4}},    {{1, -2, -3}, {1, 0, 0}, {6, -4}},
    {{1, 2, -3}, {1, 0, 0}, {6, 4}},      {{1, 2, 3}, {1, 0, 0}, {-6, 4}},
    {{-1, 2, 3}, {0, 1, 0}, {-2, -6}},    {{1, 2, 3}, {0, 1, 0}, {2, -6}},
    {{1, 2, -3}, {0, 1, 0}, {2, 6}},      {{-1, 2, -3}, {0, 1, 0}, {-2, 6}},
    {{1, -2, 3}, {0, -1, 0}, {-2, -6}},   {{-1, -2, 3}, {0, -1, 0}, {2, -6}},
    {{-1, -2, -3}, {0, -1, 0}, {2, 6}},   {{1, -2, -3}, {0, -1, 0}, {-2, 6}},
};
// The same corner order as in the table above, shared by all six faces and looked up by vertex
// index modulo 4: vertex 6 is corner 2, so (1, 1).
const float kStretched[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

// The kit's asset services bring the real pivot books: the boxes' book is
// made in its asset manager (sheets "plaster" and "brick", their materials
// made by the physics system).
class MockupBoxTest : public CollisionNodeFixture {
protected:
  // The book has to exist before a test refreshes its first box, because that refresh takes the
  // book's first sheet. "plaster" is therefore the default sheet and "brick" the one to choose by
  // hand.
  void SetUp() override {
    CollisionNodeFixture::SetUp();
    ASSERT_NE(nullptr, RegisterMockupBoxType());
    TextureAssetRecipe recipe;
    recipe.path = "/textures/grid.bmp";
    recipe.sheetIds = {7, 9};
    m_grid = m_textures->Load(recipe);
    ASSERT_NE(nullptr, m_grid);
    PivotBook* book = m_bookKit->MakeBook(MockupBox::kPivotBookName, {"plaster", "brick"});
    ASSERT_NE(nullptr, PivotBookKit::SheetOf(book, 1));
    m_plasterSheetId = PivotBookKit::SheetIdOf(book, 0);
    m_brickSheetId = PivotBookKit::SheetIdOf(book, 1);
  }
  // Boxes go before the mesh pool because they hold slots in it, and the type is unregistered only
  // when no box is left. The fixture's own teardown comes last, as its set-up came first.
  void TearDown() override {
    if (m_system) m_system->TakeAllResults();
    DeleteAllNodes();
    MockupBox::DestroyMeshPool();
    UnregisterMockupBoxType();
    CollisionNodeFixture::TearDown();
  }
  // The texture kit's asset manager holds the pivot books too.
  void MakeAssets() override { m_textures.reset(new TextureAssetKit()); }
  void DeleteAssets() override { m_textures.reset(); }
  // A box that has been through its first refresh, so it has its mesh slot and a filled mesh.
  // Tests that need the state before that call Make directly.
  MockupBox* Box() {
    MockupBox* box = Make<MockupBox>(MockupBox::s_type);
    box->UpdateWorldTransform();
    return box;
  }
  static Physics::RigidBody* BodyOf(MockupBox* box) { return Physics::CastToRigidBody(box->GetActor()); }
  // Goes through the property system by name instead of the C++ setter, so the size tests also
  // cover the property binding.
  static void SetNumber(Entity* e, const char* name, float value) {
    ValueCell cell = 0;
    SetCellFloat(&cell, value);
    e->SetProperty(GetPropertyId(name), &cell);
  }
  // Compares n consecutive floats without stopping at a mismatch, so one run reports every wrong
  // component with its vertex.
  static void ExpectNear(const float* expected, const float* actual, int n, const char* what, int vertex) {
    for (int k = 0; k < n; ++k) EXPECT_FLOAT_EQ(expected[k], actual[k]) << what << " of vertex " << vertex;
  }

  std::unique_ptr<TextureAssetKit> m_textures;
  Texture* m_grid = nullptr;
  int64_t m_plasterSheetId = 0;
  int64_t m_brickSheetId = 0;
};

// Uses Make instead of Box() to see the state between construction and the first refresh: no mesh
// slot (-1), no sheet, geometry still marked dirty.
TEST_F(MockupBoxTest, DefaultsTheBookItsFirstSheetAndTheFirstRefresh) {
  MockupBox* box = Make<MockupBox>(MockupBox::s_type);
  EXPECT_TRUE(MockupBox::s_type->IsOfType(EmbeddedActorNode::s_type));
  EXPECT_EQ(box, CastToMockupBox(box));
  EXPECT_EQ(3.0f, box->GetWidth());
  EXPECT_EQ(3.0f, box->GetHeight());
  EXPECT_EQ(3.0f, box->GetDepth());
  EXPECT_EQ(1.0f, box->GetOpacity());
  EXPECT_FALSE(box->GetMetricTextureMode());
  EXPECT_EQ(1.0f, box->GetMetricTextureMultiplier());
  EXPECT_STREQ("", box->GetTexture());
  EXPECT_EQ(0u, box->GetTextureSheetProp());
  EXPECT_EQ(-1, box->GetMeshSlot());
  EXPECT_TRUE(box->IsGeometryDirty());
  EXPECT_STREQ("/pivotbooks/mockupbox.pb", box->GetPivotBookName());
  EXPECT_EQ(nullptr, box->GetPivotSheet()) << "construction clears the sheet";
  box->SetPivotBookByName(CollisionNode::kDefaultPivotBook);  // the book is fixed
  EXPECT_STREQ("/pivotbooks/mockupbox.pb", box->GetPivotBookName());

  // The first refresh does three things at once: it picks the book's first sheet, takes a slot
  // from the pool and fills the mesh, which clears the dirty mark.
  box->UpdateWorldTransform();
  EXPECT_EQ(m_plasterSheetId, box->GetPivotSheetID());
  EXPECT_EQ(0, box->GetMeshSlot());
  EXPECT_FALSE(box->IsGeometryDirty());
  // Bounds are in model space and centred on the origin, so the default size of 3 gives -1.5 to
  // 1.5.
  const AABB& bounds = box->GetModelBounds();
  EXPECT_FLOAT_EQ(-1.5f, bounds.min.x);
  EXPECT_FLOAT_EQ(1.5f, bounds.max.z);
  // A chosen sheet stays through later refreshes.
  box->SetPivotSheetID(m_brickSheetId);
  // The default sheet is only for a box that has none; a refresh that applied it every time would
  // put "plaster" back here.
  box->UpdateWorldTransform();
  EXPECT_EQ(m_brickSheetId, box->GetPivotSheetID());
  EXPECT_EQ(nullptr, CastToMockupBox(MakeNode()));
  EXPECT_EQ(nullptr, CastToMockupBox(nullptr));
}

// Checks the mesh twice against the same table, first with stretched and then with metric
// coordinates, so a change to the vertex order shows up in both.
TEST_F(MockupBoxTest, TheVertexTableStretchedAndMetricAndTheSharedIndices) {
  MockupBox* box = Box();
  box->SetWidth(2);
  box->SetHeight(4);
  box->SetDepth(6);
  std::vector<ReadVertex> mesh = ReadMesh(box->GetMesh());
  ASSERT_EQ(24u, mesh.size());
  for (int i = 0; i < 24; ++i) {
    ExpectNear(kBox246[i].position, mesh[i].position, 3, "position", i);
    ExpectNear(kBox246[i].normal, mesh[i].normal, 3, "normal", i);
    EXPECT_EQ(0xFFFFFFFFu, mesh[i].colour) << i;
    const float uv[2] = {mesh[i].u, mesh[i].v};
    ExpectNear(kStretched[i % 4], uv, 2, "stretched coordinates", i);
  }
  box->SetMetricTextureMultiplier(0.5f);
  box->SetMetricTextureMode(true);
  mesh = ReadMesh(box->GetMesh());
  MockupBoxVertex table[24];
  // ComputeVertices takes half extents, so the 2 x 4 x 6 box is passed as (1, 2, 3). Checking its
  // output beside the buffer's tells a wrong computation from a wrong upload.
  MockupBox::ComputeVertices(Vector(1, 2, 3), true, 0.5f, table);
  for (int i = 0; i < 24; ++i) {
    const float uv[2] = {mesh[i].u, mesh[i].v}, computed[2] = {table[i].u, table[i].v};
    ExpectNear(kBox246[i].metric, uv, 2, "metric coordinates", i);
    ExpectNear(kBox246[i].metric, computed, 2, "computed metric coordinates", i);
    // Reads x, y and z as an array through the address of x, which relies on the three being
    // adjacent floats.
    ExpectNear(kBox246[i].position, &table[i].position.x, 3, "computed position", i);
  }
  const AABB& meshBounds = box->GetMesh()->GetBounds();
  EXPECT_FLOAT_EQ(-3.0f, meshBounds.min.z);
  EXPECT_FLOAT_EQ(2.0f, meshBounds.max.y);

  // One index buffer for every box: two triangles per face.
  IndexBuffer* indices = MockupBox::GetSharedIndexBuffer();
  ASSERT_NE(nullptr, indices);
  EXPECT_EQ(indices, box->GetMesh()->GetIndexBuffer());
  EXPECT_EQ(indices, Box()->GetMesh()->GetIndexBuffer());
  ASSERT_EQ(36, indices->GetIndexCount());
  const uint16_t* read = static_cast<const uint16_t*>(indices->Lock(GFX_LOCK_READ, 0, 0));
  ASSERT_NE(nullptr, read);
  // Both triangles of a face share the diagonal from its corner 0 to its corner 2. Face 1 starts
  // at vertex 4 and reads 6, 5, 4, 7, 6, 4. The order within each triangle matters as well as the
  // set, because it fixes the winding.
  for (int face = 0; face < 6; ++face) {
    const int b = 4 * face;
    const int expected[6] = {b + 2, b + 1, b, b + 3, b + 2, b};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(expected[k], read[6 * face + k]) << "face " << face << " index " << k;
  }
  indices->Unlock();
}

// The setters store absolute values; the mesh is marked for refilling when
// the given value differs from the stored one (so -2 over a stored 2 marks
// it and 2 does not).
TEST_F(MockupBoxTest, SizesStoreAbsoluteValuesAndMarkTheMeshByTheRawValue) {
  MockupBox* box = Box();
  EntityRegistry* registry = EntityRegistry::GetInstance();
  ASSERT_NE(nullptr, registry);
  // With updates deferred a setter leaves its dirty mark standing; otherwise the refresh would
  // clear it before the test could look.
  registry->SetDeferUpdates(true);
  struct Case {
    const char* property;
    float value;
    float stored;
    bool dirty;
  } const cases[] = {{"width", -2, 2, true},  {"width", 2, 2, false}, {"width", -2, 2, true},
                     {"height", 3, 3, false}, {"height", -3, 3, true}, {"depth", 0, 0, true},
                     {"depth", 0, 0, false}};
  // The cases run in order on one box and each starts from the size the previous one stored. Width
  // begins at 3, so -2 marks the mesh and stores 2; then 2 equals the stored 2 and marks nothing;
  // then -2 differs from 2 and marks it again, although the stored value stays 2.
  for (const Case& c : cases) {
    // Clears the mark left by the previous case; this call refreshes the geometry even while
    // updates are deferred.
    box->UpdateWorldBounds();
    ASSERT_FALSE(box->IsGeometryDirty());
    SetNumber(box, c.property, c.value);
    EXPECT_EQ(c.dirty, box->IsGeometryDirty()) << c.property << " " << c.value;
    ValueCell cell = 0;
    box->GetProperty(GetPropertyId(c.property), &cell);
    EXPECT_EQ(c.stored, GetCellFloat(&cell)) << c.property << " " << c.value;
  }
  registry->SetDeferUpdates(false);

  // Without the mark the mesh is not refilled: a vertex spoilt by hand
  // stays spoilt until a change marks it.
  box->SetWidth(2);
  MeshBuffer* mesh = box->GetMesh();
  VertexBuffer* buffer = mesh->GetVertexBufferObject();
  const float spoilt[3] = {99, 99, 99};
  // Only the 12 position bytes of vertex 0 are overwritten; a refill would put x back to -1.
  memcpy(buffer->Lock(1, 0, 0), spoilt, 12);
  buffer->Unlock();
  box->SetWidth(2);
  EXPECT_EQ(99.0f, ReadMesh(mesh)[0].position[0]);
  box->SetWidth(-2);
  // The mesh is read through the pointer taken earlier, without asking the box for it again, so
  // the refill must have come from the setter itself now that updates are no longer deferred. Half
  // of width 2 gives -1.
  EXPECT_EQ(-1.0f, ReadMesh(mesh)[0].position[0]);
}

TEST_F(MockupBoxTest, TheMetricMultiplierHasAFloorAndSetsTheRepeats) {
  MockupBox* box = Box();
  // Zero and negative values end at the floor of 0.01; the floor itself and anything above it pass
  // unchanged.
  for (auto [in, out] : {std::pair<float, float>{0, 0.01f}, {-3, 0.01f}, {0.01f, 0.01f}, {0.02f, 0.02f}, {2, 2}}) {
    box->SetMetricTextureMultiplier(in);
    EXPECT_EQ(out, box->GetMetricTextureMultiplier()) << in;
  }
  // A 4 m wide box at 0.01 m per repeat: 400 repeats across its front face.
  box->SetMetricTextureMultiplier(0);
  box->SetMetricTextureMode(true);
  box->SetWidth(4);
  std::vector<ReadVertex> mesh = ReadMesh(box->GetMesh());
  // Metric coordinates are position divided by multiplier. The multiplier 0 was raised to 0.01, so
  // the front face's lower corners at x = -2 and 2 get u = -200 and 200. Vertices 0 and 1 are
  // those two corners.
  EXPECT_FLOAT_EQ(400.0f, mesh[1].u - mesh[0].u);
  EXPECT_FLOAT_EQ(-200.0f, mesh[0].u);

  // A 2 m cube at 1 m per repeat: the front face runs from (-1, -1) to (1, 1).
  box->SetMetricTextureMultiplier(1);
  box->SetWidth(2);
  box->SetHeight(2);
  box->SetDepth(2);
  mesh = ReadMesh(box->GetMesh());
  const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(corners[i][0], mesh[i].u) << i;
    EXPECT_FLOAT_EQ(corners[i][1], mesh[i].v) << i;
  }
  // Back to stretched coordinates.
  box->SetMetricTextureMode(false);
  EXPECT_FLOAT_EQ(1.0f, ReadMesh(box->GetMesh())[2].u);
}

TEST_F(MockupBoxTest, TheTextureSelectsItsFirstSheetAndUnknownIdsFallBackToIt) {
  MockupBox* box = Box();
  box->SetTextureSheetProp(55);  // without a texture any id is kept
  EXPECT_EQ(55u, box->GetTextureSheetProp());
  EXPECT_EQ(nullptr, box->GetTextureSheet());
  box->SetTexture("/textures/grid.bmp");
  EXPECT_STREQ("/textures/grid.bmp", box->GetTexture());
  EXPECT_EQ(m_grid, box->GetTextureAsset());
  // The 55 kept from before is not a sheet of this texture, so setting the texture replaces it
  // with the first sheet's id, 7.
  EXPECT_EQ(7u, box->GetTextureSheetProp());
  EXPECT_EQ(TextureAssetKit::FindSheet(m_grid, 7), box->GetTextureSheet());
  struct Case {
    uint64_t id;
    uint64_t stored;
  } const cases[] = {{9, 9}, {1234, 7}, {9, 9}, {0, 7}};
  // The valid 9 sits before each unknown id so that falling back to 7 is a real change and not a
  // value left over from the step before.
  for (const Case& c : cases) {
    box->SetTextureSheetProp(c.id);
    EXPECT_EQ(c.stored, box->GetTextureSheetProp()) << c.id;
    EXPECT_EQ(TextureAssetKit::FindSheet(m_grid, static_cast<int64_t>(c.stored)), box->GetTextureSheet()) << c.id;
  }

  // The messages: a sheet sets the property, anything else is refused with
  // the warning.
  ValueCell cell = 0;
  SetCellPointer(&cell, TextureAssetKit::FindSheet(m_grid, 9));
  ASSERT_TRUE(Send(box, "SetTextureSheet(entity)", &cell));
  EXPECT_EQ(9u, box->GetTextureSheetProp());
  LogCapture capture;
  // A box is a valid entity of the wrong type. The message still counts as handled; the refusal
  // shows only in the warning and in the sheet staying at 9.
  SetCellPointer(&cell, box);
  ASSERT_TRUE(Send(box, "SetTextureSheet(entity)", &cell));
  EXPECT_EQ(9u, box->GetTextureSheetProp());
  ASSERT_EQ(1u, capture.Warnings().size());
  EXPECT_EQ("MockupBoxSetTextureSheet", capture.Warnings()[0].identifier);
  EXPECT_EQ("Tried to set a texture sheet from an entity which was not actually a texture sheet",
            capture.Warnings()[0].text);
  // Cleared first, so the pointer checked below can only come from the getter's answer.
  cell = 0;
  ASSERT_TRUE(Send(box, "GetTextureSheet:entity", &cell));
  EXPECT_EQ(TextureAssetKit::FindSheet(m_grid, 9), GetCellEntity(&cell));

  box->SetTexture("");
  EXPECT_STREQ("", box->GetTexture());
  EXPECT_EQ(0u, box->GetTextureSheetProp());
  EXPECT_EQ(nullptr, box->GetTextureSheet());
}

// The embedded actor's one box shape: each half extent is size / 2 plus the
// 0.025 allowance (then kept off zero), skin width 0.025.
TEST_F(MockupBoxTest, TheEmbeddedActorTakesTheBoxShape) {
  MockupBox* box = Box();
  box->SetWidth(0);
  box->SetHeight(2);
  box->SetDepth(-4);
  // The actor is rebuilt from the stored absolute sizes: width 0 gives 0 + 0.025, height 2 gives 1
  // + 0.025, and depth -4 is stored as 4 and gives 2 + 0.025.
  Physics::RigidBody* body = BodyOf(box);
  ASSERT_NE(nullptr, body);
  ASSERT_EQ(1, body->GetShapeDescriptionCount());
  const NxBoxShapeDesc& shape = static_cast<const NxBoxShapeDesc&>(*body->GetShapeDescription(0));
  EXPECT_FLOAT_EQ(0.025f, shape.dimensions.x);
  EXPECT_FLOAT_EQ(1.025f, shape.dimensions.y);
  EXPECT_FLOAT_EQ(2.025f, shape.dimensions.z);
  EXPECT_EQ(0.025f, shape.skinWidth);
  ASSERT_NE(nullptr, body->GetPhysXActor());
  ASSERT_NE(nullptr, body->GetShape(0));
  // Asks the live PhysX shape as well as the description, since a new size has to reach the
  // simulated actor too.
  EXPECT_FLOAT_EQ(2.025f, body->GetShape(0)->getDimensions().z);
  EXPECT_EQ(nullptr, body->GetShape(1));
}

TEST_F(MockupBoxTest, OnlyABoxWithASheetIsDrawnAndEveryBoxCollides) {
  // Without a texture there is no sheet and so no render instance set at all, but the body and its
  // single shape are there regardless.
  MockupBox* bare = Box();
  EXPECT_EQ(nullptr, bare->GetRenderInstances());
  ASSERT_NE(nullptr, BodyOf(bare));
  EXPECT_EQ(1, BodyOf(bare)->GetShapeDescriptionCount());
  ASSERT_NE(nullptr, BodyOf(bare)->GetPhysXActor());

  MockupBox* box = Box();
  box->SetOpacity(0.25f);
  box->SetTexture("/textures/grid.bmp");
  RenderInstanceSet* set = box->GetRenderInstances();
  ASSERT_NE(nullptr, set);
  ASSERT_EQ(1, set->GetInstanceCount());
  RenderInstance* instance = set->GetInstance(0);
  EXPECT_EQ(RENDERINSTANCE_MESH, instance->kind);
  EXPECT_EQ(box->GetMesh(), instance->mesh);
  // The slot number and the mesh must name the same pool entry, as the instance draws straight
  // from the pool.
  EXPECT_EQ(MockupBox::GetPoolMesh(box->GetMeshSlot()), instance->mesh);
  EXPECT_EQ(TextureAssetKit::FindSheet(m_grid, 7), instance->sheet);
  EXPECT_EQ(0.25f, instance->opacity);
  // Compares addresses: the instance refers to the box's own transform and holds no copy of it.
  EXPECT_EQ(&box->GetTransform(), instance->transform);
  EXPECT_EQ(box, set->GetOwner());
  // The set is fetched again after each change, because the earlier set and instance pointers may
  // not outlive a setter.
  box->SetOpacity(0.5f);
  EXPECT_EQ(0.5f, box->GetRenderInstances()->GetInstance(0)->opacity);
  box->SetTextureSheetProp(9);
  EXPECT_EQ(TextureAssetKit::FindSheet(m_grid, 9), box->GetRenderInstances()->GetInstance(0)->sheet);
  // Changing the sheet affects drawing only; a rebuild must not add a second collision shape.
  EXPECT_EQ(1, BodyOf(box)->GetShapeDescriptionCount());

  box->SetTexture("");
  EXPECT_EQ(nullptr, box->GetRenderInstances());
  EXPECT_EQ(1, BodyOf(box)->GetShapeDescriptionCount());
  ASSERT_NE(nullptr, BodyOf(box)->GetPhysXActor());
}

TEST_F(MockupBoxTest, AFreedSlotIsReusedWithItsMesh) {
  MockupBox* first = Box();
  MockupBox* second = Box();
  MockupBox* third = Box();
  EXPECT_EQ(0, first->GetMeshSlot());
  EXPECT_EQ(1, second->GetMeshSlot());
  EXPECT_EQ(2, third->GetMeshSlot());
  EXPECT_NE(first->GetMesh(), second->GetMesh());
  // -1 marks an empty free list: all three slots are in use.
  EXPECT_EQ(-1, MockupBox::GetFreeMeshSlotHead());
  MeshBuffer* secondMesh = second->GetMesh();
  MeshBuffer* firstMesh = first->GetMesh();
  Delete(second);
  // Freed slots form a last-in, first-out list. Freeing 1 and then 0 makes 0 the head, with 1
  // behind it.
  EXPECT_EQ(1, MockupBox::GetFreeMeshSlotHead());
  Delete(first);
  EXPECT_EQ(0, MockupBox::GetFreeMeshSlotHead());
  // The pool size counts slots ever made, not those in use, so it stays at 3 with two boxes gone.
  EXPECT_EQ(3, MockupBox::GetMeshPoolSize());
  // Last freed, first reused; the mesh is refilled for the new box.
  MockupBox* reuser = Make<MockupBox>(MockupBox::s_type);
  // Setting the width triggers this box's first refresh, which takes slot 0 from the head of the
  // list. The mesh object is the first box's, but its contents are new: width 8 puts vertex 0 at x
  // = -4.
  reuser->SetWidth(8);
  EXPECT_EQ(0, reuser->GetMeshSlot());
  EXPECT_EQ(firstMesh, reuser->GetMesh());
  EXPECT_EQ(-4.0f, ReadMesh(reuser->GetMesh())[0].position[0]);
  EXPECT_EQ(1, MockupBox::GetFreeMeshSlotHead());
  // The next box takes the remaining free slot, 1, which empties the list without growing the
  // pool.
  EXPECT_EQ(secondMesh, Box()->GetMesh());
  EXPECT_EQ(-1, MockupBox::GetFreeMeshSlotHead());
  EXPECT_EQ(3, MockupBox::GetMeshPoolSize());
  // With no free slot left, the pool grows by one and hands out index 3.
  EXPECT_EQ(3, Box()->GetMeshSlot());

  // At shutdown the pool and the shared indices go; a later box starts a
  // new pool.
  DeleteAllNodes();
  MockupBox::DestroyMeshPool();
  EXPECT_EQ(0, MockupBox::GetMeshPoolSize());
  EXPECT_EQ(-1, MockupBox::GetFreeMeshSlotHead());
  EXPECT_EQ(nullptr, MockupBox::GetSharedIndexBuffer());
  // A slot beyond the end of the pool gives null, so asking an empty pool for slot 0 is allowed.
  EXPECT_EQ(nullptr, MockupBox::GetPoolMesh(0));
  // The pool and the index buffer are made on demand by the first box that needs them, and
  // numbering starts again at 0.
  MockupBox* later = Box();
  EXPECT_EQ(0, later->GetMeshSlot());
  ASSERT_NE(nullptr, MockupBox::GetSharedIndexBuffer());
  EXPECT_EQ(MockupBox::GetSharedIndexBuffer(), later->GetMesh()->GetIndexBuffer());
}

}  // namespace
