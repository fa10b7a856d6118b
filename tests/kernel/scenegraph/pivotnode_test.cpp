/*
 * Checks how pivot nodes keep local and world transforms, transform parents, spatial tree filing
 * and script messages consistent. The tests drive them through property cells, dispatched messages
 * or direct calls, then compare positions, tree links and the flags a recording subclass stored on
 * notification. Two kinds of parent are in play: the logical one set by SetParent, and the
 * transform parent, which is derived from it or set directly. The fixture registers the recording
 * type afresh for each test, so nodes must be gone before that type is deleted.
 */
#include <cmath>
#include <utility>
#include <vector>

#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/interface/structtype.h"
#include "tests/support/fakerenderinstances.h"
#include "tests/support/logcapture.h"
#include "tests/kernel/scenegraph/scenefixture.h"

namespace {

// Records every OnTransformChanged with its flags.
class RecPivot : public PivotNode {
public:
  explicit RecPivot(EntityType* type) : PivotNode(type) {}
  // Reports the size of the derived object, since m_flags makes it larger than a bare PivotNode.
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(RecPivot)); }
  // Stores the flags before calling the base, which passes the change on to transform children.
  // Without the base call a child would miss its parent's moves.
  void OnTransformChanged(uint32_t flags) override {
    m_flags.push_back(flags);
    PivotNode::OnTransformChanged(flags);
  }
  std::vector<uint32_t> m_flags;
  // Valid only between SetUp and TearDown; MakePivot reads it, so no pivot can be made outside a
  // running test.
  static EntityType* s_type;
};
EntityType* RecPivot::s_type = nullptr;
// Matches the signature SetFactory expects. The integer is ignored and the type goes straight to
// the constructor.
Entity* RecPivotFactory(int, EntityType* type) { return new RecPivot(type); }

// Compares per component with an absolute tolerance, because world positions go through matrix
// arithmetic. Non-fatal checks let one call report x, y and z together.
void ExpectNear(const Vector& a, const Vector& b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

// Normalizes both sides so that length does not count; the dot product is then the cosine of half
// the angle between them. A tolerance of 1e-5 admits a difference of about 0.009 radians.
void ExpectSameRotation(const Quat& a, const Quat& b) {
  // q and -q are the same rotation.
  EXPECT_NEAR(std::fabs(a.GetNormalized().Dot(b.GetNormalized())), 1.0f, 1e-5f);
}

// Adds the recording type to the scene fixture, plus helpers that build pivots and send one-number
// messages.
class PivotNodeTest : public SceneFixture {
protected:
  void SetUp() override {
    // The base set-up comes first because the new type derives from PivotNode::s_type, and the
    // factory is installed before the type is finalized.
    SceneFixture::SetUp();
    RecPivot::s_type = new EntityType("RecPivot", PivotNode::s_type);
    RecPivot::s_type->SetFactory(RecPivotFactory);
    RecPivot::s_type->Finalize();
  }
  void TearDown() override {
    // Nodes point at their type, so they are deleted while it still exists; the base tear-down
    // follows once the type is gone.
    DeleteAllNodes();
    delete RecPivot::s_type;
    RecPivot::s_type = nullptr;
    SceneFixture::TearDown();
  }
  RecPivot* MakePivot(Node* parent = nullptr) { return Make<RecPivot>(RecPivot::s_type, parent); }
  // Packs the number into a single argument cell and returns what the dispatch returns. Callers
  // assert on that, so a misspelt signature does not pass as a message without effect.
  bool SendNumber(Entity* e, const char* signature, float value) {
    ValueCell cell = 0;
    SetCellFloat(&cell, value);
    return e->GetType()->DispatchMessage(e, static_cast<uint32_t>(GetMessageId(signature)), &cell);
  }
};

TEST_F(PivotNodeTest, SettingTheCurrentPositionNotifiesOnlyWhenForced) {
  RecPivot* p = MakePivot();
  // A vector property takes three consecutive cells. The zeroed y and z cells read as 0, so this
  // sets (1, 0, 0).
  ValueCell cells[3] = {};
  SetCellFloat(&cells[0], 1.0f);
  p->SetProperty(GetPropertyId("localPos"), cells);
  EXPECT_EQ(p->m_flags, (std::vector<uint32_t>{16}));
  // The same value a second time leaves the count at 1; after SetAlwaysNotifyTransform(true) the
  // identical write raises it to 2.
  p->SetProperty(GetPropertyId("localPos"), cells);
  EXPECT_EQ(p->m_flags.size(), 1u);
  p->SetAlwaysNotifyTransform(true);
  p->SetProperty(GetPropertyId("localPos"), cells);
  EXPECT_EQ(p->m_flags.size(), 2u);
  // TRANSFORM_NO_NOTIFY wins even over the always-notify setting: the position becomes (5, 0, 0)
  // while the count stays at 2.
  p->GetTransform().SetLocalPosition(Vector(5, 0, 0), TRANSFORM_POSITION | TRANSFORM_NO_NOTIFY);
  EXPECT_EQ(p->m_flags.size(), 2u);
  EXPECT_EQ(p->GetLocalPos(), Vector(5, 0, 0));
}

// The transform parent is found by walking up past ancestors that are not pivots, so child
// attaches to top although folder lies between them.
TEST_F(PivotNodeTest, TransformParentSkipsPlainNodes) {
  RecPivot* top = MakePivot();
  Node* folder = Make<Node>(Node::s_type, top);
  RecPivot* child = MakePivot(folder);
  EXPECT_EQ(child->GetTransformParent(), top);
  top->GetTransform().SetLocalPosition(Vector(10, 0, 0), TRANSFORM_POSITION);
  ExpectNear(child->GetWorldPos(), Vector(10, 0, 0));
  // Moving the folder under another pivot re-attaches the child without a
  // notification of its own.
  RecPivot* other = MakePivot();
  // Emptied so that the next checks see only what the re-parenting and the later move of other
  // cause.
  child->m_flags.clear();
  folder->SetParent(other);
  EXPECT_EQ(child->GetTransformParent(), other);
  EXPECT_TRUE(child->m_flags.empty());
  other->GetTransform().SetLocalPosition(Vector(0, 3, 0), TRANSFORM_POSITION);
  ExpectNear(child->GetWorldPos(), Vector(0, 3, 0));
  // The move arrives once, with the position bit 16 and 0x40, which marks a change passed down
  // from a parent.
  EXPECT_EQ(child->m_flags, (std::vector<uint32_t>{16 | 0x40}));
}

// The scene root still counts as transform parent, but its own offset is not applied: with the
// root at x = 100 the child's world x is 1, not 101.
TEST_F(PivotNodeTest, UnderTheSceneRootTheLocalTransformIsTheWorldTransform) {
  RecPivot* root = MakePivot();
  root->GetTransform().SetLocalPosition(Vector(100, 0, 0), TRANSFORM_POSITION);
  m_scene->m_root = root;
  RecPivot* child = MakePivot(root);
  child->GetTransform().SetLocalPosition(Vector(1, 2, 3), TRANSFORM_POSITION);
  EXPECT_EQ(child->GetTransformParent(), root);
  ExpectNear(child->GetWorldPos(), Vector(1, 2, 3));
}

// The parent link has an effect in play mode 0 and none in mode 2, where the child follows again.
TEST_F(PivotNodeTest, NeverMoveWithParentHoldsOnlyWhilePlaying) {
  RecPivot* parent = MakePivot();
  RecPivot* child = MakePivot(parent);
  child->SetParentLink(NEVER_MOVE_WITH_PARENT);
  m_scene->m_playMode = 0;
  parent->GetTransform().SetLocalPosition(Vector(5, 0, 0), TRANSFORM_POSITION);
  ExpectNear(child->GetWorldPos(), Vector(0, 0, 0));
  m_scene->m_playMode = 2;
  parent->GetTransform().SetLocalPosition(Vector(6, 0, 0), TRANSFORM_POSITION);
  // The child lands on 6, the parent's full position, rather than on 1, the length of the last
  // step. Its local position therefore stayed at 0 while it was held back.
  ExpectNear(child->GetWorldPos(), Vector(6, 0, 0));
  // Flag bit 0 is dropped and 0x40 added when passing on; 2 stops there.
  child->m_flags.clear();
  parent->OnTransformChanged(1 | 16);
  EXPECT_EQ(child->m_flags, (std::vector<uint32_t>{16 | 0x40}));
  parent->OnTransformChanged(2);
  EXPECT_EQ(child->m_flags.size(), 1u);
}

// An out-of-range value falls back to 0 instead of being clamped to the nearest legal one: 5
// stores 0, while 1 is kept.
TEST_F(PivotNodeTest, ParentLinkAboveOneStoresZero) {
  RecPivot* p = MakePivot();
  ValueCell cell = 0;
  SetCellInt(&cell, 5);
  p->SetProperty(GetPropertyId("parentLink"), &cell);
  EXPECT_EQ(p->GetParentLink(), 0);
  SetCellInt(&cell, 1);
  p->SetProperty(GetPropertyId("parentLink"), &cell);
  EXPECT_EQ(p->GetParentLink(), 1);
}

TEST_F(PivotNodeTest, RotationMessages) {
  const float a = 0.7f;
  const Quat axisX = AxisQuaternion(0, a);
  // The quaternion uses the half angle with a negated sine. For 0.7 that gives x of about -0.343
  // and w of about 0.939.
  EXPECT_FLOAT_EQ(axisX.x, -std::sin(a / 2));
  EXPECT_FLOAT_EQ(axisX.w, std::cos(a / 2));
  EXPECT_EQ(axisX.y, 0.0f);
  RecPivot* p = MakePivot();
  ASSERT_TRUE(SendNumber(p, "setrotationx(number)", 0.0f));
  // Floating-point comparison treats -0.0 and 0.0 as equal, so the negated sine of zero still
  // yields the identity.
  EXPECT_EQ(p->GetLocalOrient(), Quat(-0.0f, 0, 0, 1));
  EXPECT_EQ(p->m_flags.size(), 0u);  // identity again: unchanged
  ASSERT_TRUE(SendNumber(p, "rotatex(number)", a));
  const Quat viaRotate = p->GetLocalOrient();
  // Back to the identity, so that rotatelocalx starts from the same orientation as rotatex did and
  // the two results can be compared.
  p->GetTransform().SetLocalOrient(Quat(), 32);
  ASSERT_TRUE(SendNumber(p, "rotatelocalx(number)", a));
  ExpectSameRotation(p->GetLocalOrient(), viaRotate);
  ExpectSameRotation(viaRotate, axisX);
  EXPECT_EQ(p->m_flags.back(), 32u);
  // rotatey after rotatex composes in that order (current x axis).
  ASSERT_TRUE(SendNumber(p, "rotatey(number)", 0.4f));
  // The later turn is the right-hand factor. Swapping the factors would give a different rotation,
  // since turns about different axes do not commute.
  ExpectSameRotation(p->GetLocalOrient(), axisX * AxisQuaternion(1, 0.4f));
  // A point rotated by the world matrix matches the quaternion's rotation.
  ExpectNear(p->ConvertDirectionToWorldSpace(Vector(0, 1, 0)), p->GetLocalOrient().Rotate(Vector(0, 1, 0)));
}

TEST_F(PivotNodeTest, WorldSpaceConversionsRoundTrip) {
  RecPivot* parent = MakePivot();
  // 48 is 16 | 32, the position and orientation bits together.
  parent->GetTransform().SetLocalPosAndOrient(Vector(3, 4, 5), AxisQuaternion(1, 0.9f), 48);
  RecPivot* child = MakePivot(parent);
  // The parent is both moved and turned, so the child's local values must be solved from the
  // wanted world pose; reading the world pose back checks that.
  child->GetTransform().SetWorldPosAndOrient(Vector(-1, 2, 7), AxisQuaternion(2, 0.3f), 48);
  ExpectNear(child->GetWorldPos(), Vector(-1, 2, 7));
  ExpectSameRotation(child->GetWorldOrient(), AxisQuaternion(2, 0.3f));
  const Vector v(0.5f, -2, 9);
  ExpectNear(child->ConvertFromWorldSpace(child->ConvertToWorldSpace(v)), v);
  ExpectNear(child->ConvertDirectionFromWorldSpace(child->ConvertDirectionToWorldSpace(v)), v);
}

TEST_F(PivotNodeTest, SpatialTreeStrategy) {
  RecPivot* p = MakePivot();
  ValueCell cell = 0;
  SetCellInt(&cell, SPATIAL_FORCE_OUT);
  p->SetProperty(GetPropertyId("spatialTreeStrategy"), &cell);
  p->SetModelSpaceAABB(AABB(Vector4(-1, -1, -1, 0), Vector4(1, 1, 1, 0)));
  // The forced-out strategy beats the bounds: the node has a box and still gets no index.
  EXPECT_EQ(p->GetSpatialTreeIndex(), kSpatialTreeNone);
  RecPivot* q = MakePivot();
  SetCellInt(&cell, SPATIAL_FORCE_IN);
  q->SetProperty(GetPropertyId("spatialTreeStrategy"), &cell);
  // Without bounds the world box is the transformed empty box: outside.
  EXPECT_NE(q->GetSpatialTreeIndex(), kSpatialTreeNone);
  // Auto with bounds: filed; moving re-files; removal on destruction.
  RecPivot* r = MakePivot();
  r->SetModelSpaceAABB(AABB(Vector4(-1, -1, -1, 0), Vector4(1, 1, 1, 0)));
  EXPECT_GE(r->GetSpatialTreeIndex(), 0);
  // Unit bounds around x = 300 put the box's lower edge at 299, and the cell the node is now filed
  // in must contain the whole box.
  r->GetTransform().SetLocalPosition(Vector(300, 0, 300), 16);
  ASSERT_GE(r->GetSpatialTreeIndex(), 0);
  EXPECT_TRUE(m_scene->m_tree.GetCell(r->GetSpatialTreeIndex()).box.ContainsBox(r->GetWorldBounds()));
  EXPECT_FLOAT_EQ(r->GetWorldBounds().min.x, 299.0f);
  Delete(r);
  vec<PivotNode*> all;
  m_scene->m_tree.CollectAll(all);
  // Only q is left: p was forced out of the tree and r removed itself when deleted.
  EXPECT_EQ(all.Count(), 1);
}

TEST_F(PivotNodeTest, DestroyingAPivotMovesItsTransformChildrenUp) {
  RecPivot* top = MakePivot();
  top->GetTransform().SetLocalPosition(Vector(1, 0, 0), 16);
  RecPivot* middle = MakePivot();
  // Linked through the transform parent alone, so the chain under test does not depend on logical
  // parents.
  middle->SetTransformParent(top);
  middle->GetTransform().SetLocalPosition(Vector(0, 1, 0), 16);
  RecPivot* leaf = MakePivot();
  leaf->SetTransformParent(middle);
  leaf->GetTransform().SetLocalPosition(Vector(0, 0, 1), 16);
  ExpectNear(leaf->GetWorldPos(), Vector(1, 1, 1));
  // The leaf keeps its local position, not its world position. Losing middle's offset of (0, 1, 0)
  // takes it from (1, 1, 1) to (1, 0, 1).
  Delete(middle);
  EXPECT_EQ(leaf->GetTransformParent(), top);
  ExpectNear(leaf->GetLocalPos(), Vector(0, 0, 1));
  ExpectNear(leaf->GetWorldPos(), Vector(1, 0, 1));
  EXPECT_EQ(top->GetFirstTransformChild(), leaf);
}

TEST_F(PivotNodeTest, AlignToChildNodePutsTheChildOnTheTransformParent) {
  RecPivot* anchor = MakePivot();
  anchor->GetTransform().SetLocalPosAndOrient(Vector(2, 0, 0), AxisQuaternion(1, 0.5f), 48);
  RecPivot* self = MakePivot(anchor);
  RecPivot* mid = MakePivot(self);
  mid->GetTransform().SetLocalPosAndOrient(Vector(0, 3, 0), AxisQuaternion(0, 0.2f), 48);
  // The target sits two levels below self, so the alignment has to account for mid's offset and
  // turn as well as the target's own.
  RecPivot* target = MakePivot(mid);
  target->GetTransform().SetLocalPosAndOrient(Vector(1, 0, 4), AxisQuaternion(2, 1.1f), 48);
  ValueCell cell = 0;
  SetCellPointer(&cell, target);
  ASSERT_TRUE(self->GetType()->DispatchMessage(self, static_cast<uint32_t>(GetMessageId("AlignToChildNode(entity)")),
                                               &cell));
  ExpectNear(target->GetWorldPos(), anchor->GetWorldPos());
  ExpectSameRotation(target->GetWorldOrient(), anchor->GetWorldOrient());
  // A node that is not below: nothing happens.
  RecPivot* stranger = MakePivot();
  stranger->GetTransform().SetLocalPosition(Vector(9, 9, 9), 16);
  // Taken after the successful alignment, so the refused calls are compared with the aligned
  // position. The comparison is exact because nothing may be written.
  const Vector before = self->GetLocalPos();
  SetCellPointer(&cell, stranger);
  self->GetType()->DispatchMessage(self, static_cast<uint32_t>(GetMessageId("AlignToChildNode(entity)")), &cell);
  EXPECT_EQ(self->GetLocalPos(), before);
  SetCellPointer(&cell, nullptr);
  self->GetType()->DispatchMessage(self, static_cast<uint32_t>(GetMessageId("AlignToChildNode(entity)")), &cell);
  EXPECT_EQ(self->GetLocalPos(), before);
}

}  // namespace

namespace {

TEST_F(PivotNodeTest, RenderInstanceMessagesCheckTheIndex) {
  RecPivot* p = MakePivot();
  // Ids are looked up from signatures without parameter names, hence StripParameterNames on the
  // two longer declarations.
  const uint32_t countId = static_cast<uint32_t>(GetMessageId("GetNumberOfRenderInstances:integer"));
  const uint32_t getId = static_cast<uint32_t>(GetMessageId(
      StripParameterNames("GetTextureSheetFromRenderInstance(renderInstanceIndex:integer):entity").CStr()));
  const uint32_t setId = static_cast<uint32_t>(GetMessageId(
      StripParameterNames("SetTextureSheetOnRenderInstance(renderInstanceIndex:integer, textureSheet:entity)").CStr()));
  ASSERT_TRUE(p->GetType()->HasMessage(getId));
  ASSERT_TRUE(p->GetType()->HasMessage(setId));
  // A message with a result returns it in cell 0 and takes its arguments from cell 1. The setter
  // has no result, so its index is in cell 0 and the sheet in cell 1.
  ValueCell cells[2] = {};
  p->SendMessage(countId, cells);
  EXPECT_EQ(GetCellInt(cells), 0);
  EXPECT_EQ(p->GetMaxViewDistance(), 0.0f);
  SetCellInt(&cells[1], 0);
  // With no render instances attached, even index 0 is out of range and the result is null.
  p->SendMessage(getId, cells);
  EXPECT_EQ(GetCellPointer(cells), nullptr);

  // The setter accepts an entity by its type, so a bare Entity of a type with this name is enough
  // to stand for a sheet.
  EntityType* sheetType = new EntityType("TextureSheet", g_entityType);
  sheetType->Finalize();
  Entity* sheet = new Entity(sheetType);
  Node* notASheet = Make<Node>(Node::s_type);
  FakeRenderInstances* set = new FakeRenderInstances(2);
  bool destroyed = false;
  set->m_destroyed = &destroyed;
  // The pivot takes ownership of the set: deleting p later destroys it and raises the destroyed
  // flag, so the test never deletes it.
  p->SetRenderInstances(set);
  p->SetModelSpaceAABB(AABB(Vector4(0, 0, 0, 0), Vector4(3, 4, 0, 0)));
  EXPECT_FLOAT_EQ(p->GetMaxViewDistance(), 100.0f);
  p->SendMessage(countId, cells);
  EXPECT_EQ(GetCellInt(cells), 2);
  // One index below the range, the first one past a set of two, and one far beyond.
  const int indices[] = {-1, 2, 1000};
  for (int index : indices) {
    SetCellInt(&cells[0], index);
    SetCellPointer(&cells[1], sheet);
    p->SendMessage(setId, cells);
    // The setter's sheet pointer is still in cell 1, where the getter expects its index, so the
    // cell is refilled.
    SetCellInt(&cells[1], index);
    p->SendMessage(getId, cells);
    EXPECT_EQ(GetCellPointer(cells), nullptr) << index;
  }
  EXPECT_TRUE(set->m_sheetWrites.empty());
  // A valid index with an entity of the wrong type must not write either, which separates the type
  // check from the index check.
  SetCellInt(&cells[0], 1);
  SetCellPointer(&cells[1], notASheet);
  p->SendMessage(setId, cells);
  EXPECT_TRUE(set->m_sheetWrites.empty());
  SetCellPointer(&cells[1], sheet);
  p->SendMessage(setId, cells);
  ASSERT_EQ(set->m_sheetWrites.size(), 1u);
  SetCellInt(&cells[1], 1);
  p->SendMessage(getId, cells);
  EXPECT_EQ(GetCellPointer(cells), sheet);
  // The set goes with its pivot while the sheet it refers to still exists; then the sheet goes
  // before its type.
  Delete(p);
  EXPECT_TRUE(destroyed);
  DeleteEntity(sheet);
  delete sheetType;
}

TEST_F(PivotNodeTest, LocalRayCastFillsTheHitRecord) {
  RecPivot* p = MakePivot();
  p->GetTransform().SetLocalPosition(Vector(0, 0, 10), 16);
  FakeRenderInstances* set = new FakeRenderInstances(1);
  // Points at the node's live matrix, so the triangle below is given in node space and lies at z =
  // 10 in the world.
  set->m_world = &p->GetWorldMatrix();
  // A triangle in the node's z = 0 plane facing -z, around the origin.
  set->m_triangle[0] = Vector4(-1, -1, 0, 1);
  set->m_triangle[1] = Vector4(0, 1, 0, 1);
  set->m_triangle[2] = Vector4(1, -1, 0, 1);
  p->SetRenderInstances(set);
  StructType* info = static_cast<StructType*>(m_types->FindDataTypeByName("PhysicsCastHitInfo"));
  ASSERT_NE(info, nullptr);
  EXPECT_NE(m_types->FindDataTypeByName("list(PhysicsCastHitInfo)"), nullptr);
  // Cell 0 takes the result, cells 1 to 3 the start, 4 to 6 the end, and cell 7 the hit record,
  // which InitValue prepares and DestroyValue must release.
  ValueCell cells[8] = {};
  info->InitValue(&cells[7]);
  const Vector from(0, 0, 0), to(0, 0, 20);
  for (int i = 0; i < 3; ++i) {
    // Indexing from x relies on x, y and z being adjacent floats.
    SetCellFloat(&cells[1 + i], (&from.x)[i]);
    SetCellFloat(&cells[4 + i], (&to.x)[i]);
  }
  const uint32_t id =
      static_cast<uint32_t>(GetMessageId("localcastray_closesthit(vector,vector,PhysicsCastHitInfo):truth"));
  ASSERT_TRUE(p->GetType()->DispatchMessage(p, id, cells));
  EXPECT_EQ(set->m_submits, (std::vector<bool>{false}));
  if (GetCellTruth(cells)) {
    // t is a distance, not a fraction: halfway along a segment of length 20 it reads 10, not 0.5.
    EXPECT_NEAR(GetCellFloat(info->GetFieldCells(&cells[7], info->FindField("t"))), 10.0f, 1e-4f);
    const ValueCell* point = info->GetFieldCells(&cells[7], info->FindField("vpoint"));
    EXPECT_NEAR(GetCellFloat(point + 2), 10.0f, 1e-4f);
  } else {
    // The triangle may face away under the one-sided test: flip it.
    std::swap(set->m_triangle[0], set->m_triangle[2]);
    ASSERT_TRUE(p->GetType()->DispatchMessage(p, id, cells));
    ASSERT_TRUE(GetCellTruth(cells));
    EXPECT_NEAR(GetCellFloat(info->GetFieldCells(&cells[7], info->FindField("t"))), 10.0f, 1e-4f);
  }
  // A segment that ends before the triangle misses.
  SetCellFloat(&cells[6], 5.0f);
  // Cell 6 is the end point's z, so the segment now stops at 5, short of the plane at 10. The
  // result must overwrite the true left in cell 0.
  p->GetType()->DispatchMessage(p, id, cells);
  EXPECT_FALSE(GetCellTruth(cells));
  info->DestroyValue(&cells[7]);
}

}  // namespace

namespace {

TEST_F(PivotNodeTest, WorldTransformUpdatesWaitWhileTheRegistryDefers) {
  RecPivot* p = MakePivot();
  // Moved without a notification and then given its world matrix by hand, so nothing but the
  // explicit calls below updates the node's world state.
  p->GetTransform().SetLocalPosition(Vector(50, 0, 50), 16 | TRANSFORM_NO_NOTIFY);
  p->GetTransform().UpdateWorldMatrix();
  m_registry->SetDeferUpdates(true);
  p->SetModelSpaceAABB(AABB(Vector4(-1, -1, -1, 0), Vector4(1, 1, 1, 0)));
  const int16_t cell = p->GetSpatialTreeIndex();
  p->GetTransform().SetLocalPosition(Vector(-50, 0, -50), 16 | TRANSFORM_NO_NOTIFY);
  p->GetTransform().UpdateWorldMatrix();
  p->UpdateWorldTransformTree();
  // While updates are deferred the call only marks the node as pending; its tree index stays as it
  // was.
  EXPECT_TRUE(p->GetNodeFlags() & Node::NODEFLAG_TRANSFORM_PENDING);
  EXPECT_EQ(p->GetSpatialTreeIndex(), cell);
  m_registry->SetDeferUpdates(false);
  p->UpdateWorldTransformTree();
  EXPECT_FALSE(p->GetNodeFlags() & Node::NODEFLAG_TRANSFORM_PENDING);
  // The walk repeated after deferral uses the current matrix: centre -50 less a half size of 1
  // gives -51. It also clears the mark and files the node elsewhere.
  EXPECT_FLOAT_EQ(p->GetWorldBounds().min.x, -51.0f);
  EXPECT_NE(p->GetSpatialTreeIndex(), cell);
  // The walk reaches pivot nodes below plain nodes.
  Node* folder = Make<Node>(Node::s_type, p);
  RecPivot* below = MakePivot(folder);
  m_registry->SetDeferUpdates(true);
  below->UpdateWorldTransform();
  EXPECT_TRUE(below->GetNodeFlags() & Node::NODEFLAG_TRANSFORM_PENDING);
  m_registry->SetDeferUpdates(false);
  // Started from p, the walk must pass through folder, which has no transform, to clear the mark
  // on below.
  p->UpdateWorldTransformTree();
  EXPECT_FALSE(below->GetNodeFlags() & Node::NODEFLAG_TRANSFORM_PENDING);
}

// A parent change that would close a loop is refused with a warning and
// leaves both trees as they were, whatever sets it: the property a script or
// a fragment record sets, or a direct call.
TEST_F(PivotNodeTest, ParentChangesThatWouldFormACycleAreRefused) {
  struct Case {
    const char* name;
    bool pivots;      // the nodes are pivot nodes, else plain nodes
    int target;       // 0 the node itself, 1 its child, 2 its grandchild
    bool property;    // through "logicalParent", else SetParent
  };
  const Case cases[] = {
      {"plain self", false, 0, true},      {"plain child", false, 1, true},   {"plain grandchild", false, 2, false},
      {"pivot self", true, 0, false},      {"pivot child", true, 1, true},    {"pivot grandchild", true, 2, true},
  };
  const int32_t logicalParent = GetPropertyId("logicalParent");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EntityType* type = c.pivots ? static_cast<EntityType*>(RecPivot::s_type) : Node::s_type;
    // Each case builds its own chain of root, node, child and grandchild, so one case cannot
    // disturb the links of the next.
    Node* root = Make<Node>(type);
    Node* node = Make<Node>(type, root);
    Node* child = Make<Node>(type, node);
    Node* grandchild = Make<Node>(type, child);
    Node* targets[] = {node, child, grandchild};
    // Created per case and after the chain is built, so the single expected warning can only come
    // from the refused change.
    LogCapture log;
    if (c.property) {
      ValueCell cell = 0;
      SetCellPointer(&cell, targets[c.target]);
      node->SetProperty(logicalParent, &cell);
    } else {
      node->SetParent(targets[c.target]);
    }
    // Both directions of the links are checked, since a refusal made after unlinking would leave
    // node missing from root's children.
    EXPECT_EQ(node->GetParent(), root);
    EXPECT_EQ(root->GetFirstChild(), node);
    EXPECT_EQ(node->GetNextSibling(), nullptr);
    EXPECT_EQ(node->GetFirstChild(), child);
    EXPECT_EQ(child->GetFirstChild(), grandchild);
    EXPECT_EQ(grandchild->GetFirstChild(), nullptr);
    ASSERT_EQ(log.Warnings().size(), 1u);
    EXPECT_EQ(log.Warnings()[0].identifier, "NodeParentCycle");
    if (c.pivots) {
      EXPECT_EQ(static_cast<PivotNode*>(node)->GetTransformParent(), static_cast<PivotNode*>(root));
      EXPECT_EQ(static_cast<PivotNode*>(grandchild)->GetTransformParent(), static_cast<PivotNode*>(child));
      // The transform chain still ends: a move reaches the grandchild once.
      static_cast<RecPivot*>(grandchild)->m_flags.clear();
      static_cast<PivotNode*>(root)->GetTransform().SetLocalPosition(Vector(4, 0, 0), TRANSFORM_POSITION);
      EXPECT_EQ(static_cast<RecPivot*>(grandchild)->m_flags.size(), 1u);
      // Every local position in the chain is zero, so root's move to x = 4 appears unchanged at
      // the grandchild.
      ExpectNear(static_cast<PivotNode*>(grandchild)->GetWorldPos(), Vector(4, 0, 0));
    }
    // A legal move still works afterwards.
    grandchild->SetParent(root);
    EXPECT_EQ(grandchild->GetParent(), root);
    Delete(root);
  }
}

TEST_F(PivotNodeTest, TransformParentChangesThatWouldFormACycleAreRefused) {
  const int32_t transformParent = GetPropertyId("transformParent");
  RecPivot* a = MakePivot();
  RecPivot* b = MakePivot();
  RecPivot* c = MakePivot();
  b->SetTransformParent(a);
  c->SetTransformParent(b);
  LogCapture log;
  // Itself and a transform descendant, by call and by property.
  a->SetTransformParent(a);
  a->SetTransformParent(c);
  ValueCell cell = 0;
  SetCellPointer(&cell, b);
  a->SetProperty(transformParent, &cell);
  EXPECT_EQ(a->GetTransformParent(), nullptr);
  // The refusals must leave the child lists alone too: b remains the first child of a, with no
  // duplicate entry or sibling.
  EXPECT_EQ(a->GetFirstTransformChild(), b);
  EXPECT_EQ(b->GetNextTransformSibling(), nullptr);
  EXPECT_EQ(c->GetTransformParent(), b);
  // Logically under a node that follows it: b's transform parent would
  // become its own transform child.
  RecPivot* follower = MakePivot();
  follower->SetTransformParent(b);
  b->SetParent(follower);
  // The logical change is refused together with the transform change, so b does not end up half
  // moved.
  EXPECT_EQ(b->GetParent(), nullptr);
  EXPECT_EQ(b->GetTransformParent(), a);
  // A folder handing down a pivot that follows its own pivot child.
  RecPivot* follows = MakePivot();
  Node* folder = Make<Node>(Node::s_type);
  RecPivot* inFolder = MakePivot(folder);
  follows->SetTransformParent(inFolder);
  // folder is a plain node, so the loop appears only one level down, where inFolder would take
  // follows as its transform parent while follows already has inFolder as its own.
  folder->SetParent(follows);
  EXPECT_EQ(inFolder->GetTransformParent(), nullptr);
  const std::vector<LogCapture::Warning> warnings = log.Warnings();
  // Five refusals: a under itself, under c, and under b by property, then b under follower, and
  // folder under follows.
  ASSERT_EQ(warnings.size(), 5u);
  for (const LogCapture::Warning& w : warnings) EXPECT_EQ(w.identifier, "PivotNodeTransformCycle");
  // Every chain still ends.
  a->GetTransform().SetLocalPosition(Vector(0, 2, 0), TRANSFORM_POSITION);
  ExpectNear(c->GetWorldPos(), Vector(0, 2, 0));
  ExpectNear(follower->GetWorldPos(), Vector(0, 2, 0));
  follows->GetTransform().SetLocalPosition(Vector(0, 0, 1), TRANSFORM_POSITION);
  ExpectNear(follows->GetWorldPos(), Vector(0, 0, 1));
}

}  // namespace
