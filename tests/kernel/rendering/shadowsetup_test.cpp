// The shadow-map set-up over a small scene of pivot nodes in the fake
// scene's quad tree: which casters enter the set, how far the focused body
// reaches, and the light's shadow matrix against an independent
// double-precision evaluation of the light-space perspective formulas.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cmath>
#include <memory>
#include <vector>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/lighting/deferredlightmanager.h"
#include "kernel/rendering/lighting/shadowsetup.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/camera.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "kernel/scenegraph/terrainnode.h"
#include "kernel/script/runtime/script.h"
#include "libs/toolbox/geometry.h"
#include "tests/kernel/rendering/deferredeffectfixture.h"
#include "tests/support/fakescene.h"
#include "tests/support/faketerrains.h"
#include "tests/support/logcapture.h"

namespace {

// ------------------------------------------------------------ the reference

struct D3 {
  // Doubles keep the reference's own rounding far below the float tolerance the tests compare
  // with.
  double x, y, z;
  D3 operator-(const D3& b) const { return {x - b.x, y - b.y, z - b.z}; }
  D3 operator+(const D3& b) const { return {x + b.x, y + b.y, z + b.z}; }
  D3 operator*(double s) const { return {x * s, y * s, z * s}; }
  double Dot(const D3& b) const { return x * b.x + y * b.y + z * b.z; }
  D3 Cross(const D3& b) const { return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x}; }
  // Divides by the length unchecked, so a zero vector gives NaN; the callers test the squared
  // length first.
  D3 Unit() const { return *this * (1.0 / std::sqrt(Dot(*this))); }
};

// Row-vector convention, as in Direct3D: a point is multiplied from the left and the translation
// sits in row 3, so a * b applies a first, then b.
struct D44 {
  double m[4][4];
  static D44 Identity() {
    // The braces zero all sixteen entries; operator* relies on the same when it accumulates into
    // r.
    D44 r{};
    for (int i = 0; i < 4; ++i) r.m[i][i] = 1;
    return r;
  }
  D44 operator*(const D44& b) const {
    D44 r{};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) r.m[i][j] += m[i][k] * b.m[k][j];
    return r;
  }
  // Takes p as (x, y, z, 1) and divides by the resulting w. The reference calls it on rotations
  // only, where w stays 1 and the division changes nothing.
  D3 Project(const D3& p) const {
    double q[4];
    for (int j = 0; j < 4; ++j) q[j] = p.x * m[0][j] + p.y * m[1][j] + p.z * m[2][j] + m[3][j];
    return {q[0] / q[3], q[1] / q[3], q[2] / q[3]};
  }
};

D3 ToD3(const Vector& v) { return {v.x, v.y, v.z}; }

// The directional light's shadow matrix of a body, as the formulas say.
D44 ReferenceDirectionalShadowMatrix(const std::vector<D3>& body, const D3& cameraPosition, const D3& cameraZ,
                                     const D3& cameraY, const D3& lightZ, double nearClip) {
  // lightZ is the direction the light travels in, so the axis that serves as height in light space
  // is its opposite.
  const D3 towardsLight = lightZ * -1.0;
  D3 x = cameraZ.Cross(towardsLight);
  // When the camera looks along the light the cross product vanishes and has no direction. The
  // camera's Y axis stands in, being perpendicular to its Z and so to the light too. The limit
  // applies to the squared length, a sine of about 0.003.
  x = x.Dot(x) < 0.00001 ? cameraY : x.Unit();
  const D3 third = x.Cross(towardsLight);
  D44 m = D44::Identity();
  // The three axes go into the columns, so that p * m yields the dot product of p with each: x
  // sideways, y towards the light, z along the third axis.
  for (int c = 0; c < 3; ++c) {
    m.m[0][c] = c == 0 ? x.x : (c == 1 ? towardsLight.x : third.x);
    m.m[1][c] = c == 0 ? x.y : (c == 1 ? towardsLight.y : third.y);
    m.m[2][c] = c == 0 ? x.z : (c == 1 ? towardsLight.z : third.z);
  }
  // The body point nearest the camera, by squared distance; on a tie the earlier vertex stays.
  D3 q = body[0];
  for (const D3& p : body)
    if ((p - cameraPosition).Dot(p - cameraPosition) < (q - cameraPosition).Dot(q - cameraPosition)) q = p;
  // Both points pass through the same rotation, so r is the reversed view direction in light
  // space, whichever vertex q is.
  const D3 r = m.Project(q) - m.Project(q + cameraZ);
  const D3 up{0, 1, 0};
  const D3 side = r.Cross(up);
  // Seen along the light, r has no horizontal part and its cross product with up is near zero; the
  // X axis then makes the turn below the identity.
  const D3 a = r.Dot(r) < 0.00001 || side.Dot(side) < 0.00001 ? D3{1, 0, 0} : side.Unit();
  const D3 b = a.Cross(up);
  D44 turn = D44::Identity();
  // Turns about the height axis so that the view direction points to +z. In the oblique case r is
  // (0, y, s) with s > 0, which gives a = (-1, 0, 0) and b = (0, 0, -1): a half turn that brings
  // the view's -s to +s.
  turn.m[0][0] = a.x, turn.m[0][1] = a.y, turn.m[0][2] = a.z;
  turn.m[2][0] = b.x, turn.m[2][1] = b.y, turn.m[2][2] = b.z;
  m = m * turn;
  // The light-space points are kept beside their bounds because the window on the near plane is
  // measured from them further down.
  std::vector<D3> points;
  D3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
  for (const D3& p : body) {
    const D3 t = m.Project(p);
    points.push_back(t);
    lo = {std::min(lo.x, t.x), std::min(lo.y, t.y), std::min(lo.z, t.z)};
    hi = {std::max(hi.x, t.x), std::max(hi.y, t.y), std::max(hi.z, t.z)};
  }
  // Distance from the perspective's eye to the near side of the body, before the angle is counted
  // in. A near clip of 0.1 and a body 40 deep give 0.1 + sqrt(4) = 2.1.
  double n = nearClip + std::sqrt(nearClip * (hi.z - lo.z));
  // The cosine of the angle between the view direction and the direction towards the light.
  const double d = -cameraZ.Dot(lightZ);
  // Near parallel the sine tends to 0 and n would grow without bound, so a fixed large distance
  // takes over, which leaves hardly any perspective. The test also keeps acos within its domain
  // when rounding lifts d past 1. Otherwise a smaller angle pushes the eye back: at 30 degrees 2.1
  // becomes 4.2, at 90 degrees it stays.
  if (std::fabs(std::fabs(d) - 1.0) <= 0.00001)
    n = 1000.0;
  else
    n /= std::max(std::sin(std::acos(d)), 0.0001);
  // The eye takes the camera's sideways position, the middle of the body's height, and lies n
  // before the body's lowest z. Hence zn below equals n, and zf is n plus the body's depth.
  const D3 e{m.Project(cameraPosition).x, (lo.y + hi.y) / 2, lo.z - n};
  D3 lo2{1e300, 1e300, 0}, hi2{-1e300, -1e300, 0};
  for (const D3& p : points) {
    const D3 ray = p - e;
    if (std::fabs(ray.z) < 0.00001) continue;
    // Follows the ray from the eye through the point to the plane z = lo.z. With n = 4, a point 8
    // away in z and 6 to the side lands 3 to the side.
    const D3 hit = e + ray * ((lo.z - e.z) / ray.z);
    lo2 = {std::min(lo2.x, hit.x), std::min(lo2.y, hit.y), 0};
    hi2 = {std::max(hi2.x, hit.x), std::max(hi2.y, hit.y), 0};
  }
  // The window's edges relative to the eye. It is rarely centred, since the eye's x comes from the
  // camera and not from the body.
  const double l = lo2.x - e.x, rr = hi2.x - e.x, bb = lo2.y - e.y, t = hi2.y - e.y;
  const double zn = lo.z - e.z, zf = hi.z - e.z;
  // An off-centre perspective with w = z and depth from 0 to 1. For zn = 4 and zf = 12 the depth
  // terms are 1.5 and -6: z = 4 gives 0 / 4 = 0 and z = 12 gives 12 / 12 = 1.
  D44 p{};
  p.m[0][0] = 2 * zn / (rr - l);
  p.m[1][1] = 2 * zn / (t - bb);
  p.m[2][0] = (l + rr) / (l - rr);
  p.m[2][1] = (t + bb) / (bb - t);
  p.m[2][2] = zf / (zf - zn);
  p.m[2][3] = 1;
  p.m[3][2] = zn * zf / (zn - zf);
  D44 translation = D44::Identity();
  translation.m[3][0] = -e.x, translation.m[3][1] = -e.y, translation.m[3][2] = -e.z;
  // Swaps the axes back after the projection: the new y is 2z - w, so depth 0 to 1 becomes height
  // -1 to 1, and the new z is -y / 2, so what lies closer to the light gets the smaller depth.
  D44 g{};
  g.m[0][0] = 1;
  g.m[1][2] = -0.5;
  g.m[2][1] = 2;
  g.m[3][1] = -1;
  g.m[3][3] = 1;
  return m * translation * p * g;
}

Quat LookingAlong(const Vector& direction) {
  Matrix44 m;
  // An up vector parallel to the direction spans no frame, so steep directions use Z. Straight
  // down does; (0.3, -1, 0.2) has a normalised y of about -0.94 and keeps Y.
  const Vector up = std::fabs(direction.GetNormalized().y) > 0.99f ? Vector(0, 0, 1) : Vector(0, 1, 0);
  m.MakeLookDirection(direction, up);
  return Quat::FromMatrix(m);
}

// ------------------------------------------------------------ the fixture

class ShadowSetUpTest : public DeferredEffectTest {
protected:
  void SetUp() override {
    DeferredEffectTest::SetUp();
    // The tree's box holds every caster and terrain the tests place.
    scene.m_tree.Create(AABB(Vector4(-100, -10, -100, 0), Vector4(100, 30, 100, 0)), 4);
    StartMaster(SHADOWMODE_MAPS);
    CompileAndLoadTextures();
    camera = CastToCamera(Camera::s_type->CreateInstance(0));
    // Beyond the sun's range of 500, so that the light's range and not the far clip limits the
    // view.
    camera->SetFarClip(1000.0f);
    PlaceCamera(Vector(0, 6, -25), Vector(0, -0.2f, 1));
    master->SetCamera(camera);
    sun = MakeLight(LIGHT_DIRECTIONAL, Vector(0, 20, 0), 500.0f);
    AimLight(sun, Vector(0.3f, -1.0f, 0.2f));
  }
  void TearDown() override {
    for (PivotNode* node : nodes) DeleteEntity(node);
    for (TerrainNode* terrain : terrainNodes) DeleteEntity(terrain);
    // The master lets go of the camera before it is deleted, or it would hold a dangling pointer.
    master->SetCamera(nullptr);
    DeleteEntity(camera);
    DeferredEffectTest::TearDown();
  }
  void PlaceCamera(const Vector& position, const Vector& direction) {
    camera->GetTransform().SetLocalPosAndOrient(position, LookingAlong(direction), TRANSFORM_POSITION | TRANSFORM_ORIENTATION);
    // No scene update runs in these tests, so the world transform and bounds are refreshed here;
    // the tests read the world matrix straight afterwards.
    camera->UpdateWorldTransform();
    camera->UpdateWorldBounds();
  }
  static void AimLight(Light* light, const Vector& direction) {
    light->GetTransform().SetLocalOrient(LookingAlong(direction), TRANSFORM_ORIENTATION);
    light->UpdateWorldTransform();
  }
  // A node with one instance of that sheet and a box of half size h.
  PivotNode* MakeCaster(const Vector& centre, TextureSheet* sheet, float h = 1.0f) {
    PivotNode* node = CastToPivotNode(PivotNode::s_type->CreateInstance(0));
    RenderInstanceSet* set = new RenderInstanceSet(node);
    RenderInstance* instance = new RenderInstance();
    instance->kind = RENDERINSTANCE_MESH;
    instance->sheet = sheet;
    set->AddRenderInstance(instance);
    node->SetRenderInstances(set);
    // The instance has no mesh to take bounds from, so the node's world box is set by hand.
    node->SetWorldSpaceAABB(AABB(Vector4(centre - Vector(h, h, h), 0), Vector4(centre + Vector(h, h, h), 0)));
    nodes.push_back(node);
    return node;
  }
  TextureSheet* Sheet(bool cast, bool receive, int renderType = RENDERTYPE_STANDARD) {
    TextureSheet* sheet = MakeSheet();
    sheet->MutableValues().castShadow = cast ? 1 : 0;
    sheet->MutableValues().receiveShadow = receive ? 1 : 0;
    sheet->MutableValues().renderType = renderType;
    return sheet;
  }
  // The box encloses every vertex of the body, so an upper limit on the box holds for the whole
  // body.
  AABB BodyBox(const PlaneList& body) const {
    vec<Vector4> vertices;
    body.CollectVertices(vertices);
    AABB box;
    for (const Vector4& v : vertices) box.ExtendByPoint(v);
    return box;
  }
  RenderInstance* InstanceOf(PivotNode* node) { return node->GetRenderInstances()->GetInstance(0); }

  FakeScene scene;
  Camera* camera = nullptr;
  Light* sun = nullptr;
  std::vector<PivotNode*> nodes;
  // TearDown deletes what is still listed, so a test that deletes nodes itself must clear the
  // list.
  std::vector<TerrainNode*> terrainNodes;
};

TEST_F(ShadowSetUpTest, TheDevicesShadowAdjustmentHasItsFourRows) {
  // The same four rows end the reference's product; if they differed here, the matrix test would
  // fail as well.
  const Matrix44& g = gfx->GetShadowProjectionAdjust();
  const float rows[4][4] = {{1, 0, 0, 0}, {0, 0, -0.5f, 0}, {0, 2, 0, 0}, {0, -1, 0, 1}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(rows[r][c], g.At(r, c), 1e-6f) << r << "," << c;
}

// Materials decide: casters enter the items; a receiver that casts nothing
// still widens the body; sky boxes and materials that do neither are out.
TEST_F(ShadowSetUpTest, CastersByMaterialAndTheBoxTheyBound) {
  PivotNode* caster = MakeCaster(Vector(0, 1, 10), Sheet(true, true));
  PivotNode* receiver = MakeCaster(Vector(8, 1, 10), Sheet(false, true));
  MakeCaster(Vector(-8, 1, 10), Sheet(true, true, RENDERTYPE_SKYBOX));
  MakeCaster(Vector(-4, 1, 10), Sheet(false, false));
  ShadowCasterSet set;
  PlaneList body;
  CollectShadowCasters(sun, camera, set, body);
  ASSERT_EQ(1, set.items.Count());
  EXPECT_EQ(InstanceOf(caster), set.items[0]);
  ASSERT_FALSE(body.IsEmpty());
  AABB box = BodyBox(body);
  // The body stays inside the caster box T: the caster and the receiver.
  EXPECT_GT(box.max.x, 8.5f);
  // The caster starts at x = -1, while the sky box spans -9 to -7 and the inert material -5 to -3;
  // either one would pull the minimum down.
  EXPECT_GE(box.min.x, -1.0f - 1e-3f);
  // Without the receiver's flag the body ends at the caster.
  CastToTextureSheet(InstanceOf(receiver)->sheet)->MutableValues().receiveShadow = 0;
  set.Clear();
  // The body still holds the first result, so the new maximum also requires that the call replaces
  // it and does not add to it.
  CollectShadowCasters(sun, camera, set, body);
  box = BodyBox(body);
  EXPECT_LE(box.max.x, 1.0f + 1e-3f);
}

// A directional light's range cuts the view: a caster 80 units ahead is
// out of reach at range 50 and in at range 200.
TEST_F(ShadowSetUpTest, ADirectionalRangeBoundsTheFocus) {
  // Looking level from z = -25, range 50 ends at z = 25, well before the caster's near side at 54;
  // range 200 reaches past it.
  PlaceCamera(Vector(0, 6, -25), Vector(0, 0, 1));
  PivotNode* far = MakeCaster(Vector(0, 1, 55), Sheet(true, true));
  struct Case {
    float range;
    int items;
  } cases[] = {{50.0f, 0}, {200.0f, 1}};
  for (const Case& c : cases) {
    sun->SetRange(c.range);
    ShadowCasterSet set;
    PlaneList body;
    CollectShadowCasters(sun, camera, set, body);
    ASSERT_EQ(c.items, set.items.Count()) << c.range;
    if (c.items) {
      EXPECT_EQ(InstanceOf(far), set.items[0]);
    }
    EXPECT_EQ(c.items == 0, body.IsEmpty()) << c.range;
  }
}

TEST_F(ShadowSetUpTest, AnInvalidSceneBoxGivesAnEmptySetAndKeepsTheMatrix) {
  MakeCaster(Vector(0, 1, 10), Sheet(true, true));
  scene.m_hasTree = false;
  Matrix44 kept;
  kept.MakeTranslation(1, 2, 3);
  sun->shadowMatrix = kept;
  ShadowCasterSet set;
  // A leftover entry shows that the set is emptied even when there is no scene box to work with.
  // Being null, it must not be dereferenced on the way.
  set.items.PushBack(nullptr);
  SetUpShadowMap(sun, set);
  EXPECT_TRUE(set.IsEmpty());
  EXPECT_EQ(kept, sun->shadowMatrix);
  scene.m_hasTree = true;  // the nodes leave the tree again
}

// Terrain nodes that cast add one record with their sectors; castShadows
// off adds none.
TEST_F(ShadowSetUpTest, TerrainCastersByTheirFlag) {
  // Destroyed at the end of the test body, before TearDown runs, which is why the terrain nodes
  // are deleted in the test itself.
  FakeTerrains terrains;
  FakeTerrains::Record& record = terrains.Add("/terrains/ground.terrain");
  record.bounds = AABB(Vector4(-50, -1, -50, 0), Vector4(50, 0, 50, 0));
  record.sectors = {1, 2};
  record.presentSectors = 2;
  // Both nodes use the same asset and differ in the flag alone; the casting one comes first and is
  // the one expected below.
  for (bool casts : {true, false}) {
    TerrainNode* terrain = CastToTerrainNode(TerrainNode::s_type->CreateInstance(0));
    terrainNodes.push_back(terrain);
    terrain->SetTerrainAssetName("/terrains/ground.terrain");
    terrain->UpdateWorldTransform();
    terrain->SetCastShadows(casts);
  }
  MakeCaster(Vector(0, 1, 10), Sheet(true, true));
  ShadowCasterSet set;
  PlaneList body;
  CollectShadowCasters(sun, camera, set, body);
  ASSERT_EQ(1, set.customCasters.Count());
  EXPECT_EQ(terrainNodes[0], set.customCasters[0].node);
  EXPECT_EQ(2, set.customCasters[0].sectors.Count());
  EXPECT_FALSE(body.IsEmpty());
  // The nodes leave before the terrains they use.
  for (TerrainNode* terrain : terrainNodes) DeleteEntity(terrain);
  terrainNodes.clear();
}

// The shadow matrix against the formulas, for a camera looking along the
// light (the parallel case, n = 1000) and an oblique one.
TEST_F(ShadowSetUpTest, ShadowMatrixFollowsTheFormulas) {
  MakeCaster(Vector(0, 1, 10), Sheet(true, true));
  MakeCaster(Vector(6, 2, 16), Sheet(true, true), 1.5f);
  MakeCaster(Vector(-5, 0.5f, 4), Sheet(false, true), 0.5f);
  struct Case {
    const char* name;
    Vector cameraPosition, cameraDirection, lightDirection;
  } cases[] = {
      {"parallel", Vector(0, 40, 10), Vector(0, -1, 0), Vector(0, -1, 0)},
      {"oblique", Vector(0, 6, -25), Vector(0, -0.2f, 1), Vector(0.3f, -1.0f, 0.2f)},
  };
  for (const Case& c : cases) {
    PlaceCamera(c.cameraPosition, c.cameraDirection);
    AimLight(sun, c.lightDirection);
    ShadowCasterSet probe;
    PlaneList body;
    // Collects the same body SetUpShadowMap works from, so the comparison covers the matrix and
    // not the choice of casters.
    CollectShadowCasters(sun, camera, probe, body);
    vec<Vector4> vertices;
    body.CollectVertices(vertices);
    ASSERT_GT(vertices.Count(), 0) << c.name;
    std::vector<D3> points;
    for (const Vector4& v : vertices) points.push_back({v.x, v.y, v.z});
    // Rows 2 and 1 of a world matrix are the object's Z and Y axes; normalising removes any scale.
    const Matrix44& world = camera->GetWorldMatrix();
    const D44 expected = ReferenceDirectionalShadowMatrix(
        points, ToD3(camera->GetWorldPos()), ToD3(world.GetRow(2).GetNormalized()),
        ToD3(world.GetRow(1).GetNormalized()), ToD3(sun->GetWorldMatrix().GetRow(2).GetNormalized()),
        camera->GetNearClip());
    ShadowCasterSet set;
    SetUpShadowMap(sun, set);
    // The third node only receives: it shapes the body but is no item.
    EXPECT_EQ(2, set.items.Count()) << c.name;
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k) {
        // The tolerance is absolute up to 1 and relative above: an entry of 50 may be off by
        // 0.005.
        const double e = expected.m[r][k];
        EXPECT_NEAR(e, sun->shadowMatrix.At(r, k), 1e-4 * std::max(1.0, std::fabs(e))) << c.name << " " << r << k;
      }
  }
}

// Groups by flag bit 26, hardware skinning and material, keeping the list
// order inside each group, however long the list.
TEST_F(ShadowSetUpTest, SortGroupsAndKeepsOrderBeyond65536Items) {
  const int count = 70001;
  // One array, so addresses ascend in list order and comparing pointers later tells whether that
  // order was kept.
  std::unique_ptr<RenderInstance[]> items(new RenderInstance[count]);
  TextureSheet* sheets2[2] = {MakeSheet(), MakeSheet()};
  std::vector<RenderInstance*> list;
  for (int i = 0; i < count; ++i) {
    RenderInstance& item = items[i];
    // Sheets alternate every 7 items, kinds repeat every 5 and flags every 3, so all eight
    // combinations occur within 210 items.
    item.sheet = sheets2[(i / 7) % 2];
    item.kind = i % 5 == 0 ? RENDERINSTANCE_SKINNED_HW : RENDERINSTANCE_MESH;
    item.flags = i % 3 == 0 ? RenderInstance::kFlagColorTextureBit0 : 0;
    list.push_back(&item);
  }
  SortShadowCasterItems(list.data(), list.data() + count);
  // The flag outweighs skinning: a flagged plain mesh (4) comes after an unflagged skinned one
  // (2). The material is left out, as no order between sheets is expected.
  auto group = [](const RenderInstance* item) {
    return ((item->flags & RenderInstance::kFlagColorTextureBit0) ? 4 : 0) +
           (item->kind == RENDERINSTANCE_SKINNED_HW ? 2 : 0);
  };
  // Flag and skinning order the groups; within one, positions ascend.
  for (int i = 1; i < count; ++i) {
    ASSERT_LE(group(list[i - 1]), group(list[i])) << i;
    if (group(list[i - 1]) == group(list[i]) && list[i - 1]->sheet == list[i]->sheet) {
      ASSERT_LT(list[i - 1], list[i]) << i;
    }
  }
  // Every item is still there once.
  std::vector<RenderInstance*> sorted = list;
  // Sorted by address, the list must match the array one to one; a lost or doubled item would
  // shift the rest.
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < count; ++i) ASSERT_EQ(&items[i], sorted[i]);
}

// A list the sort has no scratch room for (longer than a vec holds) stays
// as it came, and the first such list says so once.
TEST_F(ShadowSetUpTest, AListTooLongToSortStaysAsItIsAndIsLoggedOnce) {
  // The smallest count that no longer fits; the cast comes before the addition so that it cannot
  // overflow.
  const size_t count = static_cast<size_t>(vec<uint64_t>::kMaxCount) + 1;
  // Untouched pages cost nothing; the sort must not read them either.
  void* pages = mmap(nullptr, count * sizeof(RenderInstance*), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                     -1, 0);
  ASSERT_NE(MAP_FAILED, pages);
  RenderInstance** list = static_cast<RenderInstance**>(pages);
  // The report is given once per process, so an earlier long list could already have used it up.
  ResetShadowSortReport();
  LogCapture log;
  SortShadowCasterItems(list, list + count);
  // The second call must stay silent for the count of one line below to hold.
  SortShadowCasterItems(list, list + count);
  int lines = 0;
  for (const std::string& line : log.Lines())
    if (line.find("shadow casters; they draw unsorted") != std::string::npos) {
      ++lines;
      EXPECT_NE(std::string::npos, line.find(std::to_string(count))) << line;
    }
  EXPECT_EQ(1, lines) << log.Text();
  munmap(pages, count * sizeof(RenderInstance*));

  // A list that fits is sorted as before, and says nothing.
  RenderInstance items[3];
  TextureSheet* sheet = MakeSheet();
  for (RenderInstance& item : items) item.sheet = sheet;
  items[0].flags = RenderInstance::kFlagColorTextureBit0;
  RenderInstance* small[3] = {&items[0], &items[1], &items[2]};
  log.Clear();
  SortShadowCasterItems(small, small + 3);
  // The two unflagged items keep their order and move ahead of the flagged one, which was first.
  EXPECT_EQ(&items[1], small[0]);
  EXPECT_EQ(&items[2], small[1]);
  EXPECT_EQ(&items[0], small[2]);
  EXPECT_EQ("", log.Text());
}

}  // namespace
