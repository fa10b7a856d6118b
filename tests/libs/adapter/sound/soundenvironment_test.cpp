/*
 * Exercises a tree of nested sound boxes: where a new box is placed, how a position's weight is
 * shared between a box and its parent, and how much the walls between two positions hold back.
 * Each test fills its own manager, then looks at the tree or at the hits of a query.
 */
#include "libs/adapter/sound/soundenvironment.h"

#include <gtest/gtest.h>

namespace {
// The extent is the full edge length around the centre, so 10 reaches 5 to each side.
SoundEnvironmentDesc Box(float x, float z, float extent, float fade, float occlusion) {
  SoundEnvironmentDesc d;
  d.position.Set(x, 0, z, 0);
  d.size.Set(extent, extent, extent, 0);
  d.fadeDistance = fade;
  d.occlusion = occlusion;
  return d;
}

// An environment that is not among the hits counts as weight 0, so callers need not tell the two
// apart.
float WeightOf(const vec<SoundEnvironmentHit>& hits, const SoundEnvironmentDesc* e) {
  for (const SoundEnvironmentHit& hit : hits) {
    if (hit.environment == e) return hit.weight;
  }
  return 0.0f;
}

// Every environment's depth is its parent's + 1 and it sits in its parent's children.
void ExpectTreeConsistent(const SoundEnvironmentDesc& e) {
  for (const SoundEnvironmentChildEntry& entry : e.children) {
    EXPECT_EQ(entry.child->parent, &e);
    EXPECT_EQ(entry.child->depth, e.depth + 1);
    ExpectTreeConsistent(*entry.child);
  }
}
}  // namespace

TEST(SoundEnvironment, OutsideEveryBoxTheRootTakesAll) {
  SoundEnvironmentManager manager;
  manager.AddEnvironment(Box(0, 0, 10, 2, 0.5f));
  vec<SoundEnvironmentHit> hits(17, ALLOCATOR_DEFAULT);
  manager.Query(Vector4(50, 0, 50, 0), hits);
  ASSERT_EQ(hits.Count(), 1);
  EXPECT_EQ(hits[0].environment, &manager.GetRoot());
  EXPECT_FLOAT_EQ(hits[0].weight, 1.0f);
}

TEST(SoundEnvironment, FadeBandSharesWithTheParent) {
  SoundEnvironmentManager manager;
  manager.AddEnvironment(Box(0, 0, 10, 2, 0.5f));
  // The box was passed as a temporary, so the manager's own object has to be fetched from the tree
  // for comparison.
  const SoundEnvironmentDesc* room = manager.GetRoot().children[0].child;
  struct Case {
    float x;
    float room;
    float root;
  };
  // The weight is the distance to the wall over the fade distance, at most 1: at x = 4.5 it is (5
  // - 4.5) / 2 = 0.25, and the root gets the other 0.75.
  const Case cases[] = {{0, 1, 0}, {3, 1, 0}, {4, 0.5f, 0.5f}, {4.5f, 0.25f, 0.75f}};
  for (const Case& c : cases) {
    vec<SoundEnvironmentHit> hits(17, ALLOCATOR_DEFAULT);
    manager.Query(Vector4(c.x, 0, 0, 0), hits);
    EXPECT_FLOAT_EQ(WeightOf(hits, room), c.room) << c.x;
    EXPECT_FLOAT_EQ(WeightOf(hits, &manager.GetRoot()), c.root) << c.x;
  }
}

TEST(SoundEnvironment, EnclosingBoxBecomesTheParent) {
  SoundEnvironmentManager manager;
  manager.AddEnvironment(Box(0, 0, 4, 0, 0.5f));
  manager.AddEnvironment(Box(20, 0, 4, 0, 0.5f));
  // Reaches 5 to each side, so it takes in the first box but not the one at 20. The first box
  // moves below it, which leaves the root with the second box and then this one.
  manager.AddEnvironment(Box(0, 0, 10, 0, 0.25f));
  SoundEnvironmentDesc& root = manager.GetRoot();
  ASSERT_EQ(root.children.Count(), 2);
  const SoundEnvironmentDesc* outer = root.children[1].child;
  ASSERT_EQ(outer->children.Count(), 1);
  // The moved box was at depth 1 and has to be renumbered along with its new place.
  EXPECT_EQ(outer->children[0].child->depth, 2);
  ExpectTreeConsistent(root);
  manager.AddEnvironment(Box(0, 0, 2, 0, 0.5f));  // goes to the innermost
  EXPECT_EQ(outer->children[0].child->children[0].child->depth, 3);
  ExpectTreeConsistent(root);
}

TEST(SoundEnvironment, DescriptionsWithoutPresetOrOcclusionAreNotKept) {
  SoundEnvironmentManager manager;
  SoundEnvironmentDesc plain = Box(0, 0, 10, 0, 0.0f);
  plain.box = true;
  manager.AddEnvironment(plain);
  EXPECT_EQ(manager.GetRoot().children.Count(), 0);
  // The box flag is counted separately, even though the description did not enter the tree.
  EXPECT_EQ(manager.GetBoxCount(), 1);
  manager.AddEnvironment(Box(0, 0, 10, 0, 0.3f));
  manager.Clear();
  EXPECT_EQ(manager.GetRoot().children.Count(), 0);
  EXPECT_EQ(manager.GetBoxCount(), 0);
}

TEST(SoundEnvironment, OcclusionMultipliesTheWallsBetween) {
  SoundEnvironmentManager manager;
  manager.AddEnvironment(Box(0, 0, 10, 0, 0.5f));
  manager.AddEnvironment(Box(0, 0, 4, 0, 0.4f));
  vec<SoundEnvironmentHit> inner(17, ALLOCATOR_DEFAULT), outside(17, ALLOCATOR_DEFAULT), alsoInner(17, ALLOCATOR_DEFAULT);
  manager.Query(Vector4(0, 0, 0, 0), inner);
  manager.Query(Vector4(1, 0, 1, 0), alsoInner);
  manager.Query(Vector4(50, 0, 0, 0), outside);
  EXPECT_FLOAT_EQ(EnvironmentOcclusion(inner, alsoInner), 0.0f);
  // Each wall lets through 1 minus its occlusion: 0.6 * 0.5 = 0.3 passes, so 0.7 is held back.
  EXPECT_FLOAT_EQ(EnvironmentOcclusion(inner, outside), 1.0f - 0.6f * 0.5f);
}
