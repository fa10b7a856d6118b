// Asset references: acquire, release, assign, copy and load by name, with
// the owner recorded on both sides and deferred owners of streamed types
// asking for a later load.
#include "kernel/assets/assetref.h"

#include <gtest/gtest.h>

#include "kernel/assets/textres/textres.h"
#include "tests/kernel/assets/assetfixture.h"

namespace {

class AssetRefTest : public AssetFixture {};

int UsedCount(Entity* owner, Entity* asset) {
  const vec<UsedAsset>* used = owner->GetUsedAssets();
  for (int i = 0; used && i < used->Count(); ++i)
    if ((*used)[i].m_asset == asset) return (*used)[i].m_count;
  return 0;
}

TEST_F(AssetRefTest, AcquireReleaseAssignAndCopy) {
  Entity* owner = m_kit->CreateNativeEntity("Entity");
  Entity* other = m_kit->CreateNativeEntity("Entity");
  TextRes* a = static_cast<TextRes*>(m_assets->MakeAsset(TextRes::s_type, "/a.txt"));
  TextRes* b = static_cast<TextRes*>(m_assets->MakeAsset(TextRes::s_type, "/b.txt"));
  a->AddRef(1);  // the test's own reference keeps a alive
  {
    AssetRef<TextRes> ref(owner);
    ref.Assign(a);
    EXPECT_EQ(2u, a->GetRefCount());
    ASSERT_EQ(1, a->GetUserCount());
    EXPECT_EQ(owner, a->GetUser(0).entity);
    EXPECT_EQ(1, UsedCount(owner, a));
    {
      AssetRef<TextRes> copy(ref);
      EXPECT_EQ(a, copy.Get());
      EXPECT_EQ(3u, a->GetRefCount());
      EXPECT_EQ(2u, a->GetUser(0).count);
      EXPECT_EQ(2, UsedCount(owner, a));
      AssetRef<TextRes> elsewhere(other);
      elsewhere = ref;
      EXPECT_EQ(other, elsewhere.GetOwner()) << "assignment keeps the owner";
      EXPECT_EQ(2, a->GetUserCount());
    }
    EXPECT_EQ(2u, a->GetRefCount());
    EXPECT_EQ(1, a->GetUserCount());
    ref.Assign(b);
    EXPECT_EQ(1u, a->GetRefCount());
    EXPECT_EQ(0, a->GetUserCount());
    EXPECT_EQ(0, UsedCount(owner, a));
    EXPECT_EQ(1u, b->GetRefCount());
    ref.Assign(b);  // the same asset again: acquired before the release
    EXPECT_EQ(1u, b->GetRefCount());
  }
  // The last reference to b went: b is gone; a keeps the test's reference.
  EXPECT_EQ(nullptr, Manager().FindAsset("/b.txt", TextRes::s_type));
  EXPECT_EQ(a, Manager().FindAsset("/a.txt", TextRes::s_type));
  EXPECT_EQ(0, UsedCount(owner, a));
  a->Release();
}

TEST_F(AssetRefTest, LoadByNameAndEmptyNames) {
  Entity* owner = m_kit->CreateNativeEntity("Entity");
  AssetRef<TextRes> empty("", owner);
  EXPECT_EQ(nullptr, empty.Get());
  AssetRef<TextRes> none(nullptr, owner);
  EXPECT_EQ(nullptr, none.Get());
  AssetRef<TextRes> ref("/text/x.txt", owner);
  ASSERT_NE(nullptr, ref.Get());
  EXPECT_STREQ("/text/x.txt", ref->GetAssetName());
  EXPECT_EQ(1u, ref->GetRefCount());
  EXPECT_FALSE(ref->IsDeferred()) << "an owner that is not deferred asks for an immediate load";
  AssetRef<TextRes> again("/TEXT/X.txt", owner);
  EXPECT_EQ(ref.Get(), again.Get());
  EXPECT_EQ(2u, ref->GetRefCount());
  // The untyped form takes the type.
  AssetRef<> plain(owner);
  EXPECT_TRUE(plain.LoadOfType(TextRes::s_type, "/text/x.txt"));
  EXPECT_EQ(static_cast<Asset*>(ref.Get()), plain.Get());
  plain.Release();
  EXPECT_EQ(2u, ref->GetRefCount());
}

TEST_F(AssetRefTest, DeferredOwnersOfStreamedTypesLoadLater) {
  // An owner type whose loads wait, as the Model registration sets it.
  EntityType* modelLike = new EntityType("ModelLike", g_entityType);
  modelLike->SetFactory([](int, EntityType* type) -> Entity* { return new Entity(type); });
  modelLike->Finalize();
  modelLike->SetDeferAssetLoads(true);
  Entity* owner = modelLike->CreateInstance(0);
  ASSERT_TRUE(owner->GetFlags() & Entity::FLAG_ASSET_PENDING);
  EXPECT_FALSE(ShouldLoadAssetNow(owner));
  {
    AssetRef<TextRes> ref("/later.txt", owner);
    ASSERT_NE(nullptr, ref.Get());
    EXPECT_TRUE(ref->IsDeferred());
  }
  owner->SetFlags(owner->GetFlags() & ~static_cast<uint32_t>(Entity::FLAG_ASSET_PENDING));
  EXPECT_TRUE(ShouldLoadAssetNow(owner));
  modelLike->SetDeferAssetLoads(false);
  owner->SetFlags(owner->GetFlags() | Entity::FLAG_ASSET_PENDING);
  EXPECT_TRUE(ShouldLoadAssetNow(owner));
  EXPECT_TRUE(ShouldLoadAssetNow(nullptr));
  DeleteEntity(owner);
  delete modelLike;
}

}  // namespace
