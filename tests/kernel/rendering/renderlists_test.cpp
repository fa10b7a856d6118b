// Bucketing of a node's render instances and the sort order of each bucket.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kernel/assets/asset.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/renderalgorithm/renderlists.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "kernel/script/runtime/script.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "tests/support/scriptkit.h"

namespace {

// Builds sheets and instances and keeps them until TearDown, since records and lists hold plain
// pointers to them. The vectors store pointers rather than objects, so an instance's address stays
// the same when later ones are added.
class RenderListsTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit = new ScriptKit();
    ASSERT_NE(nullptr, TextureSheet::Register());
  }
  void TearDown() override {
    // Instances point at transforms, meshes and sheets, so they go first. The sheets are deleted
    // while their type is still registered, and the script kit goes last because the types were
    // registered on top of it.
    m_instances.clear();
    m_transforms.clear();
    m_meshes.clear();
    for (TextureSheet* sheet : m_sheets) DeleteEntity(sheet);
    TextureSheet::Unregister();
    Sheet::Unregister();
    // Sheet registration brought up the asset type; a later test's asset
    // kit must not find it left over from this registry.
    UnregisterAssetType();
    ShutdownScripts();
    delete m_kit;
  }
  // The fixture keeps the sheet and deletes it in TearDown; callers must not.
  TextureSheet* MakeSheet(int renderType, float opacity = 1.0f, int renderOrder = 0, float bloomPower = 0.0f) {
    TextureSheet* sheet = CastToTextureSheet(TextureSheet::s_type->CreateInstance(0));
    TextureSheetValues& values = sheet->MutableValues();
    values.renderType = renderType;
    values.opacity = opacity;
    values.renderOrder = renderOrder;
    values.bloomPower = bloomPower;
    m_sheets.push_back(sheet);
    return sheet;
  }
  // An instance at position whose mesh box is the unit cube around its
  // origin.
  RenderInstance* MakeInstance(TextureSheet* sheet, const Vector& position = Vector(0, 0, 0), float alpha = 1.0f,
                               int lod = 0, int kind = 1) {
    m_meshes.emplace_back(new MeshBuffer(0));
    m_meshes.back()->SetBounds(AABB(Vector4(-0.5f, -0.5f, -0.5f, 1.0f), Vector4(0.5f, 0.5f, 0.5f, 1.0f)));
    m_transforms.emplace_back(new PivotTransform());
    m_transforms.back()->world.MakeTranslation(position);
    m_instances.emplace_back(new RenderInstance());
    RenderInstance* instance = m_instances.back().get();
    instance->sheet = sheet;
    instance->mesh = m_meshes.back().get();
    instance->transform = m_transforms.back().get();
    instance->opacity = alpha;
    instance->lod = static_cast<uint8_t>(lod);
    instance->kind = kind;
    return instance;
  }
  // The level choice reads as chosen level, fading level, opacity of the fading level. The default
  // {0, -1, 1.0f} draws level 0 with nothing fading.
  void Append(RenderBuckets& lists, std::vector<RenderInstance*> instances, RenderLodChoice lod = {0, -1, 1.0f},
              const Vector& eye = Vector(0, 0, 0)) {
    AppendNodeRecords(lists, nullptr, instances.data(), static_cast<int>(instances.size()), lod, eye);
  }

  ScriptKit* m_kit = nullptr;
  std::vector<TextureSheet*> m_sheets;
  std::vector<std::unique_ptr<MeshBuffer>> m_meshes;
  std::vector<std::unique_ptr<PivotTransform>> m_transforms;
  std::vector<std::unique_ptr<RenderInstance>> m_instances;
};

TEST_F(RenderListsTest, InstancesGoToTheBucketOfTheirOpacityAndType) {
  // The first two rows close in on the opaque limit: 0.98 is blended, 0.99 still opaque. Falloff
  // has a bucket of its own, 10, but goes to the blended bucket 1 when its sheet is at 0.5. Hair
  // and wet surfaces keep their buckets, 6 and 11, however low the opacity.
  struct Case {
    int renderType;
    float sheetOpacity;
    float alpha;
    int bucket;
  } cases[] = {
      {RENDERTYPE_STANDARD, 1.0f, 0.98f, 1},  {RENDERTYPE_STANDARD, 1.0f, 0.99f, 0},
      {RENDERTYPE_FALLOFF, 0.5f, 1.0f, 1},    {RENDERTYPE_FALLOFF, 1.0f, 1.0f, 10},
      {RENDERTYPE_HAIR, 0.5f, 0.5f, 6},       {RENDERTYPE_WET_SURFACE, 1.0f, 0.2f, 11},
  };
  for (const Case& c : cases) {
    RenderBuckets lists;
    Append(lists, {MakeInstance(MakeSheet(c.renderType, c.sheetOpacity), Vector(0, 0, 0), c.alpha)});
    for (int b = 0; b < kRenderBucketCount; ++b) {
      // Checking each bucket, not just the expected one, also catches an instance that was filed
      // twice.
      EXPECT_EQ(b == c.bucket ? 1 : 0, lists.buckets[b].Count()) << c.renderType << " " << c.alpha << " bucket " << b;
    }
    // The record carries the product of both opacities: the hair row gives 0.5 * 0.5 = 0.25.
    EXPECT_FLOAT_EQ(c.sheetOpacity * c.alpha, lists.buckets[c.bucket][0].opacity);
  }
}

TEST_F(RenderListsTest, OnlyTheChosenAndFadingLevelsDraw) {
  TextureSheet* sheet = MakeSheet(RENDERTYPE_STANDARD);
  RenderInstance* level0 = MakeInstance(sheet, Vector(0, 0, 0), 1.0f, 0);
  RenderInstance* level1 = MakeInstance(sheet, Vector(0, 0, 0), 1.0f, 1);
  RenderInstance* level2 = MakeInstance(sheet, Vector(0, 0, 0), 1.0f, 2);
  RenderBuckets lists;
  Append(lists, {level0, level1, level2}, {1, 2, 0.995f});
  // The fading level at opacity 0.995 stays opaque; level 0 is not drawn.
  ASSERT_EQ(2, lists.buckets[0].Count());
  EXPECT_EQ(level1, lists.buckets[0][0].instance);
  EXPECT_EQ(level2, lists.buckets[0][1].instance);
  EXPECT_FLOAT_EQ(0.995f, lists.buckets[0][1].opacity);
  RenderBuckets faded;
  // At 0.5 the fading level drops below the opaque limit and moves to bucket 1, while the chosen
  // level 1 stays alone in bucket 0.
  Append(faded, {level0, level1, level2}, {1, 2, 0.5f});
  ASSERT_EQ(1, faded.buckets[0].Count());
  ASSERT_EQ(1, faded.buckets[1].Count());
  EXPECT_EQ(level2, faded.buckets[1][0].instance);
  EXPECT_FLOAT_EQ(0.5f, faded.buckets[1][0].opacity);
  RenderBuckets none;
  // Level 1 is chosen and -1 names no fading level, so a node that has only level 0 adds nothing.
  Append(none, {level0}, {1, -1, 1.0f});
  for (const vec<RenderRecord>& bucket : none.buckets) EXPECT_EQ(0, bucket.Count());
}

TEST_F(RenderListsTest, DistanceOnlyForSortedBucketsFromTheMeshBox) {
  RenderBuckets lists;
  const Vector eye(0, 0, 0);
  Append(lists, {MakeInstance(MakeSheet(RENDERTYPE_SKYBOX), Vector(10, 0, 0)),
                 MakeInstance(MakeSheet(RENDERTYPE_STANDARD), Vector(10, 0, 0))},
         {0, -1, 1.0f}, eye);
  ASSERT_EQ(1, lists.buckets[7].Count());
  // The distance runs to the nearest side of the box, not to its centre: 10 - 0.5 = 9.5. The
  // standard instance stands at the same place but its bucket isn't sorted by distance, so its
  // record keeps 0.
  EXPECT_FLOAT_EQ(9.5f, lists.buckets[7][0].distance);
  EXPECT_FLOAT_EQ(0.0f, lists.buckets[0][0].distance);
  // Sky boxes always enter the bloom list; others only with bloomPower.
  ASSERT_EQ(1, lists.bloomList.Count());
  EXPECT_EQ(lists.buckets[7][0].instance, lists.bloomList[0]);
}

TEST_F(RenderListsTest, StandardBucketGroupsKindSheetAndMeshBeyond65536Records) {
  TextureSheet* sheets[2] = {MakeSheet(RENDERTYPE_STANDARD), MakeSheet(RENDERTYPE_STANDARD)};
  // Each kind occurs with both sheets, so sorting by kind alone or by sheet alone would break the
  // order checked below.
  RenderInstance* instances[4] = {MakeInstance(sheets[0], Vector(0, 0, 0), 1, 0, 2),
                                  MakeInstance(sheets[1], Vector(0, 0, 0), 1, 0, 1),
                                  MakeInstance(sheets[0], Vector(0, 0, 0), 1, 0, 1),
                                  MakeInstance(sheets[1], Vector(0, 0, 0), 1, 0, 2)};
  vec<RenderRecord> records;
  // More than 16 bits can count: an index of that width would wrap and reach only 70000 - 65536 =
  // 4464.
  const int count = 70000;
  for (int i = 0; i < count; ++i) {
    // The opacity tells records apart: each must survive the sort once.
    records.PushBack(RenderRecord{nullptr, instances[(i * 7) % 4], static_cast<float>(i), 0.0f, 0, 0});
  }
  SortStandardBucket(records);
  ASSERT_EQ(count, records.Count());
  std::vector<int> seen(count, 0);
  // A record copied over another would show as one count of 2 and one of 0, which the order checks
  // alone would miss.
  for (const RenderRecord& record : records) ++seen[static_cast<int>(record.opacity)];
  for (int i = 0; i < count; ++i) ASSERT_EQ(1, seen[i]) << i;
  for (int i = 1; i < count; ++i) {
    const RenderInstance* a = records[i - 1].instance;
    const RenderInstance* b = records[i].instance;
    ASSERT_LE(a->kind, b->kind);
    // A later key only has to rise while the earlier ones are equal; sheets start over when the
    // kind changes, and meshes when the sheet does. Sheets and meshes compare by address, so the
    // order differs between runs and only the grouping matters.
    if (a->kind != b->kind) continue;
    ASSERT_LE(reinterpret_cast<uintptr_t>(a->sheet), reinterpret_cast<uintptr_t>(b->sheet));
    if (a->sheet == b->sheet) {
      ASSERT_LE(reinterpret_cast<uintptr_t>(a->mesh), reinterpret_cast<uintptr_t>(b->mesh));
    }
  }
  vec<RenderRecord> falloff;
  for (int i = 0; i < 4; ++i) falloff.PushBack(RenderRecord{nullptr, instances[i], 1.0f, 0.0f, 0, 0});
  // The same keys hold for this sort on a short list. The two kind 1 records use different sheets,
  // hence the strict comparison at the end.
  SortByKindSheetMesh(falloff);
  EXPECT_EQ(1, falloff[0].instance->kind);
  EXPECT_EQ(1, falloff[1].instance->kind);
  EXPECT_EQ(2, falloff[2].instance->kind);
  EXPECT_LT(reinterpret_cast<uintptr_t>(falloff[0].instance->sheet), reinterpret_cast<uintptr_t>(falloff[1].instance->sheet));
}

TEST_F(RenderListsTest, BlendedByRenderOrderThenFarFirst) {
  TextureSheet* early = MakeSheet(RENDERTYPE_STANDARD_BLENDED, 1.0f, -1);
  TextureSheet* late = MakeSheet(RENDERTYPE_STANDARD_BLENDED, 1.0f, 2);
  vec<RenderRecord> records;
  // The distances are written by hand and all instances stand at the origin, so the sort has to
  // use the record's distance and not work it out again.
  records.PushBack(RenderRecord{nullptr, MakeInstance(late), 1.0f, 50.0f, 0, 0});
  records.PushBack(RenderRecord{nullptr, MakeInstance(early), 1.0f, 3.0f, 0, 0});
  records.PushBack(RenderRecord{nullptr, MakeInstance(late), 1.0f, 70.0f, 0, 0});
  records.PushBack(RenderRecord{nullptr, MakeInstance(early), 1.0f, 9.0f, 0, 0});
  SortByRenderOrderFarFirst(records);
  // Render order -1 comes before 2 although its records are nearer; within one order the larger
  // distance leads, giving 9, 3 and then 70, 50.
  const float expected[] = {9.0f, 3.0f, 70.0f, 50.0f};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(expected[i], records[i].distance) << i;
}

TEST_F(RenderListsTest, BloomListSortAndLeadingSkyBoxTrim) {
  RenderInstance* plainSky = MakeInstance(MakeSheet(RENDERTYPE_SKYBOX, 1.0f, 0, 0.0f));
  RenderInstance* bloomSky = MakeInstance(MakeSheet(RENDERTYPE_SKYBOX, 1.0f, 0, 0.5f));
  RenderInstance* mesh = MakeInstance(MakeSheet(RENDERTYPE_STANDARD, 1.0f, -500, 1.0f));
  RenderInstance* farMesh = MakeInstance(MakeSheet(RENDERTYPE_STANDARD, 1.0f, 0, 1.0f), Vector(20, 0, 0));
  RenderInstance* nearMesh = MakeInstance(MakeSheet(RENDERTYPE_STANDARD, 1.0f, 0, 1.0f), Vector(5, 0, 0));
  vec<RenderInstance*> trimmed;
  for (RenderInstance* instance : {plainSky, bloomSky, mesh}) trimmed.PushBack(instance);
  // Only the sky box ahead of the first blooming one is dropped; the blooming one and what follows
  // it stay.
  TrimBloomList(trimmed);
  ASSERT_EQ(2, trimmed.Count());
  EXPECT_EQ(bloomSky, trimmed[0]);
  EXPECT_EQ(mesh, trimmed[1]);
  // Sky boxes count 1000 earlier, so they lead even a renderOrder of -500.
  vec<RenderInstance*> list;
  for (RenderInstance* instance : {farMesh, mesh, nearMesh, bloomSky}) list.PushBack(instance);
  // The sky box counts as 0 - 1000 = -1000, ahead of -500 and the two at 0. That tie goes to the
  // nearer mesh, at 5 before 20, the reverse of the blended order.
  SortBloomList(list, Vector(0, 0, 0));
  ASSERT_EQ(4, list.Count());
  EXPECT_EQ(bloomSky, list[0]);
  EXPECT_EQ(mesh, list[1]);
  EXPECT_EQ(nearMesh, list[2]);
  EXPECT_EQ(farMesh, list[3]);
  // Without a blooming sky box nothing is trimmed.
  vec<RenderInstance*> noBloomSky;
  // The same plain sky box leads the list as in the first case; what changes is that no blooming
  // one follows it.
  noBloomSky.PushBack(plainSky);
  noBloomSky.PushBack(mesh);
  TrimBloomList(noBloomSky);
  EXPECT_EQ(2, noBloomSky.Count());
}

}  // namespace
