// The decal manager on a 64 x 64 device: its ring of quads (vertex
// contents, indices, bounds, overwriting), requests from scripts, decals
// that follow nodes, and the decal draw of the auxiliary 3D pass checked by
// the recorded device state and by pixels computed from the decal's texture,
// placement and opacity.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/rendering/decalsource.h"
#include "kernel/rendering/overlaynodesource.h"
#include "kernel/rendering/renderalgorithm/aux3dra.h"
#include "kernel/scenegraph/effects/decalmanager.h"
#include "kernel/scenegraph/effects/effectnodes.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/runtime/script.h"
#include "libs/adapter/dx9/gfxbuffers.h"
#include "tests/kernel/rendering/renderingfixture.h"
#include "tests/support/scriptkit.h"
#include "tests/support/textureassetkit.h"

namespace {

// The two messages scripts send. The short form gives position, normal, angle and node; the long
// form puts two scales and an opacity between angle and node.
const char* const kSetDecal = "SetDecal(vector,vector,number,entity)";
const char* const kSetDecalEx = "SetDecal(vector,vector,number,number,number,number,entity)";
// A decal with this normal and no angle lies flat in the XZ plane, so the corners expected below
// are plain sums.
const Vector kUp(0.0f, 1.0f, 0.0f);

// Sixteen distinct texels, opaque.
uint32_t DecalTexel(int x, int y) {
  // With x and y from 0 to 3 each term stays within its byte: texel (1, 2) is red 100, green 170,
  // blue 140, and the largest values are 220, 240 and 200.
  return 0xFF000000u | static_cast<uint32_t>(40 + 60 * x) << 16 | static_cast<uint32_t>(30 + 70 * y) << 8 |
         static_cast<uint32_t>(200 - 20 * (x + y));
}

// Fixture with a script kit, the node types and a device. The helpers that create entities list
// them in made, which TearDown empties; a test that deletes one early goes through Forget.
class DecalsTest : public RenderingTest {
protected:
  static const int kSize = 64;

  void SetUp() override {
    RenderingTest::SetUp();
    scripts.reset(new ScriptKit());
    RegisterSceneGraphTypes();
    RegisterEffectNodeTypes();
    CreateDevice(kSize, kSize);
  }
  // Entities are deleted first, while their types are still registered. The scene-graph types go
  // after ShutdownScripts, and the script kit goes last.
  void TearDown() override {
    for (Entity* entity : made)
      if (entity) DeleteEntity(entity);
    made.clear();
    textures.reset();
    UnregisterEffectNodeTypes();
    UnregisterCollisionVolumeNodeTypes();
    Aux3DRA::DestroyInstance();
    RenderingTest::TearDown();
    ShutdownScripts();
    UnregisterSceneGraphTypes();
    scripts.reset();
  }
  DecalManager* MakeManager() {
    DecalManager* manager = static_cast<DecalManager*>(DecalManager::s_type->CreateInstance(0));
    made.push_back(manager);
    return manager;
  }
  PivotNode* MakePivot(const Vector& position) {
    PivotNode* node = static_cast<PivotNode*>(PivotNode::s_type->CreateInstance(0));
    node->GetTransform().SetLocalPosition(position, 16);
    node->UpdateWorldTransform();
    made.push_back(node);
    return node;
  }
  // Nulls the entry instead of erasing it, so TearDown skips the entity and does not delete it a
  // second time.
  void Forget(Entity* entity) {
    for (Entity*& e : made)
      if (e == entity) e = nullptr;
    DeleteEntity(entity);
  }
  // The ring as it stands (a read lock of the CPU copy).
  std::vector<DecalVertex> Ring(DecalManager* manager) {
    VertexBuffer* buffer = manager->GetVertexBuffer();
    EXPECT_NE(nullptr, buffer);
    if (!buffer) return {};
    const DecalVertex* v = static_cast<const DecalVertex*>(buffer->Lock(GFX_LOCK_READ, 0, 0));
    // Copied out before Unlock, since the locked pointer is not to be used after it.
    std::vector<DecalVertex> out(v, v + buffer->GetVertexCount());
    buffer->Unlock();
    return out;
  }
  static Vector PositionOf(const DecalVertex& v) { return Vector(v.position[0], v.position[1], v.position[2]); }
  // Compares component by component with a tolerance of 0.0001. Both sides are read as three
  // consecutive floats, so Vector must keep x, y and z next to each other.
  static ::testing::AssertionResult Same(const Vector& expected, const float* actual) {
    for (int i = 0; i < 3; ++i)
      if (std::fabs((&expected.x)[i] - actual[i]) > 1e-4f)
        return ::testing::AssertionFailure() << "(" << actual[0] << ", " << actual[1] << ", " << actual[2]
                                             << ") instead of (" << expected.x << ", " << expected.y << ", "
                                             << expected.z << ")";
    return ::testing::AssertionSuccess();
  }
  // A world decal requested by a script with the long form.
  bool Request(DecalManager* manager, const Vector& position, const Vector& normal, float angle, float sx, float sz,
               float opacity, Entity* node = nullptr) {
    scripts->SendValues(manager, kSetDecalEx, position, normal, angle, sx, sz, opacity, node);
    // True when anything waits, so a request left over from before counts too. The ring itself
    // changes at the next Update.
    return manager->GetPendingRequests().Count() > 0;
  }
  // Loaded once per test; the kit keeps a reference.
  Texture* LoadDecalTexture(const char* path) {
    // Later calls return the first texture whatever path they name, so a test has one decal
    // texture.
    if (textures) return decalTexture;
    textures.reset(new TextureAssetKit());
    TextureAssetRecipe recipe;
    recipe.path = path;
    recipe.width = recipe.height = 4;
    recipe.colour = DecalTexel;
    recipe.alpha = true;
    decalTexture = textures->Load(recipe);
    return decalTexture;
  }

  std::unique_ptr<ScriptKit> scripts;
  std::unique_ptr<TextureAssetKit> textures;
  Texture* decalTexture = nullptr;
  std::vector<Entity*> made;
};

// ---------------------------------------------------------------- the ring

TEST_F(DecalsTest, RefreshMakesTheRingWithTwoTrianglesPerQuad) {
  DecalManager* manager = MakeManager();
  EXPECT_EQ(5, scripts->Property<int32_t>(manager, "bufferSize"));
  EXPECT_EQ(2, scripts->Property<int32_t>(manager, "perFrameFillSize"));
  // 5 + 2 = 7 quads: the buffer size plus one update's fill. At four vertices and six indices a
  // quad that makes 28 and 42.
  EXPECT_EQ(7, manager->GetRingQuads());
  ASSERT_NE(nullptr, manager->GetVertexBuffer());
  EXPECT_EQ(28, manager->GetVertexBuffer()->GetVertexCount());
  EXPECT_EQ(DecalManager::kVertexFormat, manager->GetVertexBuffer()->GetVertexFormat());
  IndexBuffer* indices = manager->GetIndexBuffer();
  ASSERT_NE(nullptr, indices);
  ASSERT_EQ(42, indices->GetIndexCount());
  const uint16_t* index = static_cast<const uint16_t*>(indices->Lock(GFX_LOCK_READ, 0, 0));
  // Both triangles share the edge from corner 0 to corner 2. Quad 1 therefore uses 4, 5, 6 and 4,
  // 6, 7.
  const int order[6] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < 7; ++i)
    for (int k = 0; k < 6; ++k) EXPECT_EQ(4 * i + order[k], index[6 * i + k]) << "quad " << i << " index " << k;
  indices->Unlock();
  for (const DecalVertex& v : Ring(manager)) EXPECT_TRUE(Same(Vector(0, 0, 0), v.position));

  // Each setter refreshes: the decals go.
  manager->AddDecal(DecalManager::PlacementMatrix(Vector(5, 5, 5), kUp, 0, 0, 0), 1.0f, nullptr);
  manager->Update();
  // Makes sure there is a decal to lose before the setter runs.
  ASSERT_EQ(1, manager->GetUsedQuads());
  scripts->SetPropertyValue<int32_t>(manager, "bufferSize", 10);
  // 10 + 2 = 12 quads, hence 48 vertices below, with both counters back at zero.
  EXPECT_EQ(12, manager->GetRingQuads());
  EXPECT_EQ(0, manager->GetUsedQuads());
  EXPECT_EQ(0, manager->GetNextSlot());
  ASSERT_EQ(48, manager->GetVertexBuffer()->GetVertexCount());
  EXPECT_TRUE(Same(Vector(0, 0, 0), Ring(manager)[0].position));
}

// The ring's vertex count must fit 16-bit indices: 4R <= 65536.
TEST_F(DecalsTest, RingSizesAreCappedForSixteenBitIndices) {
  DecalManager* manager = MakeManager();
  // The rows run in order on one manager, each starting from the sizes the last one left. 65536 /
  // 4 = 16384 quads are shared out: a fill of 2 leaves 16382 for the buffer, 10 leaves 16374 and
  // 255 leaves 16129. A fill size keeps its low byte, so 0x1FF gives 255 and 0x101 gives 1, where
  // a clamp would give 255 again. A negative buffer size becomes 0.
  struct Case {
    const char* property;
    int value;
    int bufferSize, fillSize;
  } cases[] = {
      {"bufferSize", 100000, 16382, 2}, {"perFrameFillSize", 10, 16374, 10}, {"perFrameFillSize", 0x1FF, 16129, 255},
      {"bufferSize", 3, 3, 255},        {"bufferSize", -4, 0, 255},         {"perFrameFillSize", 0x101, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.property) + " " + std::to_string(c.value));
    scripts->SetPropertyValue<int32_t>(manager, c.property, c.value);
    EXPECT_EQ(c.bufferSize, manager->GetBufferSize());
    EXPECT_EQ(c.fillSize, manager->GetBufferFillSize());
    ASSERT_NE(nullptr, manager->GetVertexBuffer());
    EXPECT_EQ(4 * (c.bufferSize + c.fillSize), manager->GetVertexBuffer()->GetVertexCount());
    // 65536 vertices put the highest index at 65535, the largest a uint16_t holds.
    EXPECT_LE(manager->GetVertexBuffer()->GetVertexCount(), 65536);
  }
}

TEST_F(DecalsTest, AScaledDecalIsFourWideAndOneDeepWithTheVertexValuesOfItsPlacement) {
  DecalManager* manager = MakeManager();
  // Opacity 0.5 is chosen because 127.5 shows whether the alpha is rounded or truncated.
  ASSERT_TRUE(Request(manager, Vector(1, 2, 3), kUp, 0.0f, 2.0f, 0.5f, 0.5f));
  manager->Update();
  const std::vector<DecalVertex> ring = Ring(manager);
  // The unscaled quad reaches one unit each way from its centre, so the scales 2 and 0.5 give x =
  // 1 - 2 .. 1 + 2 and z = 3 - 0.5 .. 3 + 0.5, all at y = 2.
  const Vector corners[4] = {Vector(-1, 2, 2.5f), Vector(3, 2, 2.5f), Vector(3, 2, 3.5f), Vector(-1, 2, 3.5f)};
  const float uvs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const DecalVertex& v = ring[k];
    EXPECT_TRUE(Same(corners[k], v.position));
    EXPECT_TRUE(Same(Vector(0, 1, 0), v.normal));
    // The placement's X and Z rows as they stand, scale included.
    EXPECT_TRUE(Same(Vector(2, 0, 0), v.tangent));
    EXPECT_TRUE(Same(Vector(0, 0, 0.5f), v.binormal));
    EXPECT_EQ(0x7FFFFFFFu, v.colour) << "alpha 0.5 x 255 truncated";
    EXPECT_FLOAT_EQ(uvs[k][0], v.uv0[0]);
    EXPECT_FLOAT_EQ(uvs[k][1], v.uv0[1]);
    EXPECT_FLOAT_EQ(v.uv0[0], v.uv1[0]);
    EXPECT_FLOAT_EQ(v.uv0[1], v.uv1[1]);
  }
  // The box holds every vertex of the ring, the unused ones at the origin too.
  EXPECT_TRUE(Same(Vector(-1, 0, 0), &manager->GetBounds().min.x));
  // The decal alone would start at (-1, 2, 2.5); the origin pulls only the minimum down, and the
  // maximum is the decal's own.
  EXPECT_TRUE(Same(Vector(3, 2, 3.5f), &manager->GetBounds().max.x));
}

TEST_F(DecalsTest, PlacementTurnsAboutTheNormalAndUpOntoTheNormal) {
  const float s = std::sqrt(0.5f);
  // Two zero scales mean unit size, as the first row shows, but a single zero is taken as it
  // stands: 3 and 0 give an X row of length 3 and an empty Z row. The normal (0, 3, 0) comes out
  // with length one. For the normal (1, 0, 0) the turn that brings up onto X carries the old X
  // axis to (0, -1, 0).
  struct Case {
    Vector normal;
    float angle, sx, sz;
    Vector x, y, z;  // rows of the placement
  } cases[] = {
      {kUp, 0.0f, 0.0f, 0.0f, Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)},
      {kUp, 3.14159265f / 2, 1.0f, 1.0f, Vector(0, 0, -1), Vector(0, 1, 0), Vector(1, 0, 0)},
      {Vector(0, 0, -1), 0.0f, 1.0f, 1.0f, Vector(1, 0, 0), Vector(0, 0, -1), Vector(0, 1, 0)},
      {Vector(1, 0, 0), 0.0f, 1.0f, 1.0f, Vector(0, -1, 0), Vector(1, 0, 0), Vector(0, 0, 1)},
      {Vector(0, 3, 0), 0.0f, 3.0f, 0.0f, Vector(3, 0, 0), Vector(0, 1, 0), Vector(0, 0, 0)},
      {Vector(s, s, 0), 0.0f, 1.0f, 1.0f, Vector(s, -s, 0), Vector(s, s, 0), Vector(0, 0, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "normal (" << c.normal.x << ", " << c.normal.y << ", " << c.normal.z
                                      << ") angle " << c.angle);
    const Matrix44 m = DecalManager::PlacementMatrix(Vector(4, 5, 6), c.normal, c.angle, c.sx, c.sz);
    // Held in locals because Same needs the address of three floats that outlive the call to
    // GetRow.
    const Vector rows[3] = {m.GetRow(0), m.GetRow(1), m.GetRow(2)};
    EXPECT_TRUE(Same(c.x, &rows[0].x));
    EXPECT_TRUE(Same(c.y, &rows[1].x));
    EXPECT_TRUE(Same(c.z, &rows[2].x));
    // Row 3 is the translation, the same in each case: neither the turn nor the scales touch it.
    const Vector origin = m.GetRow(3);
    EXPECT_TRUE(Same(Vector(4, 5, 6), &origin.x));
  }
}

TEST_F(DecalsTest, TheEighthDecalOfSevenOverwritesQuadZeroAndDropsTheDecalAttachedThere) {
  DecalManager* manager = MakeManager();
  PivotNode* first = MakePivot(Vector(0, 0, 0));
  PivotNode* third = MakePivot(Vector(0, 0, 0));
  // Taken before any decal is attached, so later counts show just what the manager adds and gives
  // back.
  const uint16_t references = first->GetRefRecord()->m_count;
  for (int i = 0; i < 7; ++i) {
    // Quads 0 and 2 get a node. The first is the one to be overwritten, the other must survive
    // that.
    PivotNode* node = i == 0 ? first : (i == 2 ? third : nullptr);
    manager->AddDecal(DecalManager::PlacementMatrix(Vector(10.0f * i, 0, 0), kUp, 0, 0, 0), 1.0f, node);
    manager->Update();
  }
  EXPECT_EQ(7, manager->GetUsedQuads());
  EXPECT_EQ(0, manager->GetNextSlot()) << "the ring wrapped";
  ASSERT_EQ(2, manager->GetAttachedDecals().Count());
  // An attached decal holds one count on its node's reference record.
  EXPECT_EQ(references + 1, first->GetRefRecord()->m_count);

  manager->AddDecal(DecalManager::PlacementMatrix(Vector(-50, 0, 0), kUp, 0, 0, 0), 1.0f, nullptr);
  manager->Update();
  EXPECT_EQ(7, manager->GetUsedQuads());
  // The slot counts vertices, not quads, so 4 means quad 1 is next.
  EXPECT_EQ(4, manager->GetNextSlot());
  const std::vector<DecalVertex> ring = Ring(manager);
  // Corner 0 lies one unit below the centre in x and z: -50 - 1 = -51 here, and 10 - 1 = 9 for
  // quad 1, which starts at vertex 4.
  EXPECT_TRUE(Same(Vector(-51, 0, -1), ring[0].position)) << "quad 0 holds the eighth";
  EXPECT_TRUE(Same(Vector(9, 0, -1), ring[4].position)) << "quad 1 keeps the second";
  ASSERT_EQ(1, manager->GetAttachedDecals().Count());
  // Vertex 8 is the start of quad 2, where the third decal went.
  EXPECT_EQ(8, manager->GetAttachedDecals()[0].vertices[0]);
  EXPECT_EQ(third, manager->GetAttachedDecals()[0].node.Get());
  EXPECT_EQ(references, first->GetRefRecord()->m_count) << "the dropped record let go of its node";
  EXPECT_TRUE(Same(Vector(-51, 0, -1), &manager->GetBounds().min.x));
  // The seventh decal, centred at x = 60, sets the upper end at 61.
  EXPECT_TRUE(Same(Vector(61, 0, 1), &manager->GetBounds().max.x));
}

// ---------------------------------------------------------------- requests

// An update takes at most perFrameFillSize of the waiting requests, in the
// order they came; the rest wait for the next. Requests are refused only
// once the ring's worth of them waits.
TEST_F(DecalsTest, EachUpdateTakesAtMostTheFillSizeAndTheRestWaitInOrder) {
  DecalManager* manager = MakeManager();
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(scripts->SendValues(manager, kSetDecal, Vector(2.0f * i, 0, 0), kUp, 0.0f, static_cast<Entity*>(nullptr)));
  EXPECT_EQ(3, manager->GetPendingRequests().Count()) << "nothing taken before the update";
  manager->Update();
  EXPECT_EQ(2, manager->GetRequestsTaken());
  EXPECT_EQ(2, manager->GetUsedQuads());
  // Two quads of four vertices each.
  EXPECT_EQ(8, manager->GetNextSlot());
  ASSERT_EQ(1, manager->GetPendingRequests().Count()) << "the third waits";
  manager->Update();
  EXPECT_EQ(1, manager->GetRequestsTaken());
  EXPECT_EQ(3, manager->GetUsedQuads());
  EXPECT_EQ(0, manager->GetPendingRequests().Capacity()) << "taken records are freed";
  std::vector<DecalVertex> ring = Ring(manager);
  // Centres 0, 2 and 4 put corner 0 at x = -1, 1 and 3, in the order sent.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Same(Vector(2.0f * i - 1, 0, -1), ring[4 * i].position)) << i;
  EXPECT_EQ(0xFFFFFFFFu, ring[0].colour) << "the short form is opaque";

  // Frame by frame: decals sent before each update, how many it takes and
  // how many still wait after it. A full frame does not stop the next.
  struct Frame {
    // The frames start at quad 3, after the three decals above. Five sent leave 5 - 2 = 3 waiting;
    // one more makes 4, of which 2 stay; the last frame sends nothing and clears those. Altogether
    // 11 are sent and 11 taken, so the ring wraps on the way.
    int sent, taken, waiting;
  } frames[] = {{2, 2, 0}, {2, 2, 0}, {1, 1, 0}, {0, 0, 0}, {5, 2, 3}, {1, 2, 2}, {0, 2, 0}};
  float x = 100.0f;
  // Centres of the decals sent but not yet seen in the ring, oldest first. x keeps growing across
  // frames, so no two decals can be mistaken for each other.
  std::vector<float> order;
  for (const Frame& f : frames) {
    SCOPED_TRACE(::testing::Message() << "slot " << manager->GetNextSlot() << ", " << f.sent << " sent");
    for (int i = 0; i < f.sent; ++i, x += 10.0f) {
      EXPECT_TRUE(Request(manager, Vector(x, 0, 0), kUp, 0.0f, 1.0f, 1.0f, 1.0f));
      order.push_back(x);
    }
    // Read before Update, which moves the slot past the quads it fills.
    const int slot = manager->GetNextSlot();
    manager->Update();
    EXPECT_EQ(f.taken, manager->GetRequestsTaken());
    EXPECT_EQ(f.waiting, manager->GetPendingRequests().Count());
    ring = Ring(manager);
    for (int k = 0; k < f.taken; ++k) {
      // Dividing by 4 turns the vertex slot into a quad number, and the remainder brings it back
      // to 0 at the end of the ring.
      const int quad = (slot / 4 + k) % manager->GetRingQuads();
      EXPECT_TRUE(Same(Vector(order.front() - 1, 0, -1), ring[4 * quad].position)) << "quad " << quad;
      order.erase(order.begin());
    }
  }
  EXPECT_TRUE(order.empty());
  // 3 + 11 = 14 decals have gone through seven quads; the used count stops at the size of the
  // ring.
  EXPECT_EQ(7, manager->GetUsedQuads());

  // The ring's worth (7) may wait; the eighth is refused.
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(manager->SetDecal(Vector(0, 0, 0), kUp, 0, 1, 1, 1, nullptr)) << i;
  EXPECT_FALSE(manager->SetDecal(Vector(0, 0, 0), kUp, 0, 1, 1, 1, nullptr));
  EXPECT_EQ(7, manager->GetPendingRequests().Count());
  manager->Update();
  // The update took two of the seven, so five wait and two more fit.
  EXPECT_TRUE(manager->SetDecal(Vector(0, 0, 0), kUp, 0, 1, 1, 1, nullptr)) << "room again";
}

TEST_F(DecalsTest, ANodeArgumentThatIsNoPivotMakesAWorldDecal) {
  DecalManager* manager = MakeManager();
  DecalManager* other = MakeManager();
  // A second manager serves as an entity that is not a pivot node. The request is still taken, but
  // no attached record comes of it.
  Request(manager, Vector(0, 0, 0), kUp, 0.0f, 1.0f, 1.0f, 1.0f, other);
  manager->Update();
  EXPECT_EQ(1, manager->GetUsedQuads());
  EXPECT_EQ(0, manager->GetAttachedDecals().Count());
}

// ---------------------------------------------------------------- attached

TEST_F(DecalsTest, AnAttachedDecalFollowsItsNodeCollapsesWhileHiddenAndIsDroppedWithIt) {
  DecalManager* manager = MakeManager();
  PivotNode* node = MakePivot(Vector(10, 0, 0));
  const uint16_t references = node->GetRefRecord()->m_count;
  Request(manager, Vector(11, 1, 0), kUp, 0.0f, 1.0f, 1.0f, 1.0f, node);
  manager->Update();
  ASSERT_EQ(1, manager->GetAttachedDecals().Count());
  // Corners are stored relative to the node: the decal's centre (11, 1, 0) less the node's (10, 0,
  // 0) is (1, 1, 0), and one unit each way in x and z gives these.
  const Vector local[4] = {Vector(0, 1, -1), Vector(2, 1, -1), Vector(2, 1, 1), Vector(0, 1, 1)};
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(Same(local[k], &manager->GetAttachedDecals()[0].corners[k].x)) << k;

  node->GetTransform().SetLocalPosition(Vector(20, 5, 0), 16);
  node->UpdateWorldTransform();
  // No request waits here; the update rewrites the quad from the stored corners and the node's new
  // place, so (0, 1, -1) becomes (20, 6, -1).
  manager->Update();
  std::vector<DecalVertex> ring = Ring(manager);
  EXPECT_TRUE(Same(Vector(20, 6, -1), ring[0].position));
  EXPECT_TRUE(Same(Vector(22, 6, 1), ring[2].position));
  EXPECT_TRUE(Same(Vector(22, 6, 1), &manager->GetBounds().max.x));

  // Either flag alone collapses the quad, and it comes back when both are set, since the stored
  // corners are kept meanwhile.
  struct Step {
    const char* what;
    bool visible, enabled, collapsed;
  } steps[] = {{"hidden", false, true, true}, {"shown", true, true, false}, {"disabled", true, false, true},
               {"enabled", true, true, false}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    node->SetVisibleFlag(s.visible);
    node->SetEnabled(s.enabled);
    manager->Update();
    ring = Ring(manager);
    for (int k = 0; k < 4; ++k)
      EXPECT_TRUE(Same(s.collapsed ? Vector(0, 0, 0) : local[k] + Vector(20, 5, 0), ring[k].position)) << k;
    EXPECT_FLOAT_EQ(ring[2].uv0[0], 1.0f) << "only positions change";
    // While collapsed, all 28 vertices sit at the origin and the box shrinks to it; shown again,
    // it reaches 20 + 2 = 22.
    EXPECT_EQ(s.collapsed ? 0.0f : 22.0f, manager->GetBounds().max.x);
  }

  EntityRefRecord* record = node->GetRefRecord();
  // The test's own count keeps the record alive past the node, so that it can still be read after
  // Forget. With the decal's count that makes two more than at the start.
  record->AddRef();
  EXPECT_EQ(references + 2, record->m_count);
  Forget(node);
  // This update finds the node gone, collapses the quad and drops the record's last other count.
  manager->Update();
  EXPECT_EQ(0, manager->GetAttachedDecals().Count());
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(Same(Vector(0, 0, 0), Ring(manager)[k].position)) << k;
  EXPECT_EQ(1, record->m_count) << "only the test's count is left";
  record->Release();
}

// ---------------------------------------------------------------- drawing

class CallIndexNode : public OverlayNode {
public:
  bool IsEnabled() const override { return true; }
  bool IsVisible() const override { return true; }
  Vector4 GetSphere() const override { return Vector4(0, 0, 0, 0); }
  // Makes no device call itself. It notes how many calls were recorded so far, which is the index
  // the next call will get.
  void Draw() override { drawnAt = D3D9Recorder::Get().GetCalls().size(); }
  size_t drawnAt = 0;
};

// Hands out a pointer to its own member, so it must stay alive as long as it is installed.
class OneEffectSource : public OverlayNodeSource {
public:
  void CollectGeometryEffects(vec<OverlayNode*>& out) override { out.PushBack(&effect); }
  void CollectLensFlares(vec<OverlayNode*>&) override {}
  CallIndexNode effect;
};

// Adds a render target and depth surface to the decal fixture, and checks pixels at places worked
// out by hand. Tests that read pixels skip when Draws() is false, while recorded calls and states
// can be checked either way.
class DecalPixelsTest : public DecalsTest {
protected:
  // The eye at the origin looking along +z, 90 degrees: a point (x, y, 8)
  // lands on the screen at (32 + 4x, 32 - 4y), whole coordinates on pixel
  // centres.
  void SetUp() override {
    DecalsTest::SetUp();
    // Before the texture kit takes the folders over.
    if (Draws()) CompileShaders();
    target = gfx->CreateTexture(0, kSize, kSize, GFX_TEXFMT_ARGB8, TEXKIND_RENDER_TARGET, TEXDIM_2D);
    target->RecreateDeviceTexture();
    depth = gfx->CreateDepthStencilSurface(kSize, kSize, D3DFMT_D24S8);
  }
  void TearDown() override {
    // The surfaces go before the base fixture is torn down.
    delete target;
    delete depth;
    DecalsTest::TearDown();
  }
  // The 64 x 64 target and its depth surface bound, cleared (depth to 1).
  void ClearTarget() {
    gfx->RestoreRenderStates();
    GfxFixedFunctionState& fixed = gfx->GetFixedFunctionState();
    fixed.SetViewMatrix(Matrix44::Identity());
    fixed.SetProjectionMatrix(MatrixPerspectiveFovLH(90.0f, 1.0f, 100.0f, 1.0f));
    GfxRenderState& state = gfx->GetPendingState();
    state.renderTargets[0] = target->GetSurface();
    state.depthStencil = depth;
    // The base the passes restore to, as the master algorithm makes it.
    gfx->GetStateStack().Back() = state;
    gfx->GetBaseFixedFunctionState() = fixed;
    // The states above were edited through references, so they are marked as changed before
    // ApplyStates sends them.
    gfx->MarkDirty();
    gfx->ApplyStates(false);
    gfx->Clear(kClear, 7);
  }
  // A decal on a wall at z = 8 facing the eye, 8 x 8 wide, centred on the
  // view axis: texel (x, y) covers the 8 x 8 pixels around
  // (20 + 8x, 44 - 8y).
  DecalManager* WallDecal(float opacity, Entity* node) {
    DecalManager* manager = MakeManager();
    EXPECT_NE(nullptr, LoadDecalTexture("/data/splat.bmp"));
    scripts->SetPropertyValue<const char*>(manager, "texture", "/data/splat.bmp");
    EXPECT_EQ(std::string("/data/splat.bmp"), scripts->TextProperty(manager, "texture"));
    // Scale 4 makes the quad reach four units each way. At z = 8 a unit is 4 pixels, so it covers
    // 16 to 48 on both axes, 8 pixels to a texel. With this normal the quad's Z row points up,
    // which is why texel row 0 is at the bottom.
    Request(manager, Vector(0, 0, 8), Vector(0, 0, -1), 0.0f, 4.0f, 4.0f, opacity, node);
    manager->Update();
    return manager;
  }
  uint32_t PixelAt(int x, int y) const { return Pixel(target, x, y); }
  ::testing::AssertionResult ShowsTexture(float alpha) const {
    for (int ty = 0; ty < 4; ++ty)
      for (int tx = 0; tx < 4; ++tx) {
        // The pixel at the middle of the texel's 8 x 8 block, away from its neighbours' edges.
        const uint32_t texel = DecalTexel(tx, ty), pixel = PixelAt(20 + 8 * tx, 44 - 8 * ty);
        for (int c = 0; c < 3; ++c) {
          // Source-alpha blending over the clear colour. kClear runs opposite to the channel
          // index, hence 2 - c. For texel (0, 0) the green is 30 over 0.3 x 255 = 76.5; at alpha
          // 127 / 255 that gives about 14.9 + 38.4 = 53.3.
          const float expected = Channel(texel, c) * alpha + kClear[2 - c] * 255.0f * (1.0f - alpha);
          if (std::fabs(expected - Channel(pixel, c)) > 2.0f)
            return ::testing::AssertionFailure() << "texel (" << tx << ", " << ty << ") channel " << c << ": "
                                                 << Channel(pixel, c) << " instead of " << expected;
        }
      }
    return ::testing::AssertionSuccess();
  }

  static constexpr float kClear[4] = {0.1f, 0.3f, 0.5f, 1.0f};
  TextureBuffer* target = nullptr;
  SurfaceBuffer* depth = nullptr;
};

// Before C++17 a static constexpr member whose address is taken, as in the Clear call, needs this
// definition outside the class.
constexpr float DecalPixelsTest::kClear[4];

TEST_F(DecalPixelsTest, TheAuxiliaryPassDrawsEachTexturedManagerOnceAfterTheGeometryEffects) {
  DecalManager* manager = WallDecal(1.0f, nullptr);
  MakeManager();  // without texture: no draw
  OneEffectSource effects;
  OverlayNodeSource* previous = SetOverlayNodeSource(&effects);
  // Emptied just before rendering, so the indices of the draws and drawnAt count from the same
  // start.
  D3D9Recorder::Get().Clear();
  Aux3DRA::GetInstance()->Render();
  // Put back before the checks, since a failing ASSERT returns at once and effects lives on this
  // stack frame.
  SetOverlayNodeSource(previous);
  const std::vector<D3D9Call>& calls = D3D9Recorder::Get().GetCalls();
  std::vector<size_t> draws;
  for (size_t i = 0; i < calls.size(); ++i)
    if (calls[i].kind == D3D9_DRAW_INDEXED_PRIMITIVE) draws.push_back(i);
  ASSERT_EQ(1u, draws.size());
  EXPECT_GE(draws[0], effects.effect.drawnAt) << "after the geometry effects";
  // The whole ring goes out in one call although one quad is used: 7 x 4 = 28 vertices and 7 x 2 =
  // 14 triangles. The unused quads have no area.
  const D3D9Call& draw = calls[draws[0]];
  EXPECT_EQ(static_cast<uint32_t>(D3DPT_TRIANGLELIST), draw.a);
  EXPECT_EQ(28u, draw.d) << "every vertex of the ring";
  EXPECT_EQ(14u, draw.f) << "two triangles per quad";
  // The decals give the render state back to whatever drew before them.
  ASSERT_NE(nullptr, GetDecalSource());
  // A copy, so that it still holds the old words after DrawDecals has changed the pending state.
  const GfxRenderState before = gfx->GetPendingState();
  GetDecalSource()->DrawDecals();
  EXPECT_EQ(before.wordA, gfx->GetPendingState().wordA) << "the decals' render state comes back";
  EXPECT_EQ(before.wordB, gfx->GetPendingState().wordB);

  // The state of the draw itself.
  gfx->RestoreRenderStates();
  // Drawn directly through the manager, so the states it sets can be read from the device
  // afterwards.
  manager->Draw(*gfx);
  IDirect3DDevice9* device = gfx->GetDevice();
  // Ordinary alpha blending over what is there, tested against depth but not written to it, so a
  // decal does not hide what is drawn later.
  struct Expected {
    D3DRENDERSTATETYPE state;
    DWORD value;
  } expected[] = {
      {D3DRS_ALPHABLENDENABLE, TRUE},      {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
      {D3DRS_BLENDOP, D3DBLENDOP_ADD},     {D3DRS_ZENABLE, TRUE},               {D3DRS_ZWRITEENABLE, FALSE},
      {D3DRS_ALPHATESTENABLE, FALSE},
  };
  for (const Expected& e : expected) EXPECT_EQ(e.value, device->GetRenderStateValue(e.state)) << e.state;
  const DWORD bias = device->GetRenderStateValue(D3DRS_DEPTHBIAS);
  float value;
  // Direct3D 9 passes the depth bias as a float's bits in a DWORD; copying the bytes recovers the
  // float, where a cast would convert the number.
  std::memcpy(&value, &bias, sizeof(value));
  EXPECT_LT(value, 0.0f) << "pulled towards the eye";
  EXPECT_GT(value, -0.001f) << "by a little";
}

TEST_F(DecalPixelsTest, ADecalShowsItsTextureOnItsProjectedQuadAtItsOpacity) {
  if (!Draws()) GTEST_SKIP() << "no GL context: the device records only";
  struct Case {
    float opacity;
  } cases[] = {{1.0f}, {0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opacity);
    WallDecal(c.opacity, nullptr);
    ClearTarget();
    Aux3DRA::GetInstance()->Render();
    gfx->ApplyStates(false);
    // The alpha went through a byte, so 0.5 is compared as 127 / 255, about 0.498.
    EXPECT_TRUE(ShowsTexture(static_cast<float>(static_cast<int>(c.opacity * 255.0f)) / 255.0f));
    // Outside the quad (16 .. 48 on both axes) the cleared colour stays.
    const int outside[4][2] = {{8, 32}, {32, 12}, {52, 52}, {15, 15}};
    for (const auto& p : outside) EXPECT_EQ(PixelAt(0, 0), PixelAt(p[0], p[1])) << p[0] << ", " << p[1];
    // WallDecal's manager is the last entity made. It must go before the next case, or its opaque
    // decal would be drawn along with the half-transparent one.
    Forget(made.back());
  }
}

TEST_F(DecalPixelsTest, AHiddenNodesDecalDrawsNothing) {
  if (!Draws()) GTEST_SKIP() << "no GL context: the device records only";
  PivotNode* node = MakePivot(Vector(0, 0, 4));
  // The decal is placed while the node is still visible; with the node at z = 4 its corners are
  // stored at a local z of 4.
  WallDecal(1.0f, node);
  node->SetVisibleFlag(false);
  // The flag takes effect on the quad at the manager's Update. The cast picks the manager out of
  // the list, which also holds the pivot node.
  for (Entity* e : made)
    if (DecalManager* m = CastToDecalManager(e)) m->Update();
  ClearTarget();
  Aux3DRA::GetInstance()->Render();
  gfx->ApplyStates(false);
  const uint32_t clear = PixelAt(0, 0);
  // Steps of 8 from 4 pass through 20, 28, 36 and 44, so this grid meets the middle of each of the
  // sixteen texels as well as the surroundings.
  for (int y = 4; y < kSize; y += 8)
    for (int x = 4; x < kSize; x += 8) EXPECT_EQ(clear, PixelAt(x, y)) << x << ", " << y;

  // The same decal returns without a new request, which shows that hiding collapsed it but did not
  // drop it.
  node->SetVisibleFlag(true);
  for (Entity* e : made)
    if (DecalManager* m = CastToDecalManager(e)) m->Update();
  ClearTarget();
  Aux3DRA::GetInstance()->Render();
  gfx->ApplyStates(false);
  EXPECT_TRUE(ShowsTexture(1.0f)) << "shown again";
}

}  // namespace
