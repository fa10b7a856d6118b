// The effect nodes: the GFX effect's setters, light fades and the choice of
// the current effect; cube maps in their registry; reflection proxies as
// the planar reflection sees them. Everything through the script
// properties and the renderer's seams the types install.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/assets/texture/texture.h"
#include "kernel/rendering/gfxeffectvalues.h"
#include "kernel/scenegraph/cubemapsource.h"
#include "kernel/scenegraph/effects/cubemapnode.h"
#include "kernel/scenegraph/effects/effectnodes.h"
#include "kernel/scenegraph/effects/gfxeffect.h"
#include "kernel/scenegraph/effects/reflectionproxynode.h"
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/datatype.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "tests/kernel/scenegraph/scenefixture.h"
#include "tests/support/textureassetkit.h"

namespace {

// Packs an opaque texel with x * 4 in bits 16 to 23 and y * 4 in the lowest byte, so each position
// in a face differs. For example (3, 2) gives 0xFF0C0008. Coordinates must stay below 64, or the
// product no longer fits its byte; the 4 x 4 faces here reach 12 at most.
uint32_t FaceTexel(int x, int y) { return 0xFF000000u | static_cast<uint32_t>(x * 4) << 16 | static_cast<uint32_t>(y * 4); }

// Fixture with the effect node types registered. Its helpers reach properties by name, the way
// scripts do, so the tests pass through the property tables and not just the C++ setters.
class EffectNodesTest : public SceneFixture {
protected:
  void SetUp() override {
    SceneFixture::SetUp();
    RegisterEffectNodeTypes();
  }
  // Nodes go first, while the textures they use and the types they belong to still exist. The
  // collision volume types come after the effect types because the reflection proxy derives from
  // the collision box.
  void TearDown() override {
    DeleteAllNodes();
    textures.reset();
    UnregisterEffectNodeTypes();
    UnregisterCollisionVolumeNodeTypes();
    SceneFixture::TearDown();
  }
  GFXEffect* MakeEffect() { return Make<GFXEffect>(GFXEffect::s_type); }
  // The position is updated before any texture is given, so the registry entry made later starts
  // from the right place. Without a texture the node has no entry yet.
  CubeMapNode* MakeCubeMap(const Vector& position) {
    CubeMapNode* node = Make<CubeMapNode>(CubeMapNode::s_type);
    node->GetTransform().SetWorldPosition(position);
    node->UpdateWorldTransform();
    return node;
  }
  // Returns a single cell, so it suits numbers, integers and text pointers. A vector takes three
  // cells and needs an array, as with tintColor below.
  static ValueCell Read(Entity* e, const char* name) {
    ValueCell cell = 0;
    e->GetProperty(GetPropertyId(name), &cell);
    return cell;
  }
  // The cell is passed by value so that its address can be handed to SetProperty, which takes a
  // pointer.
  static void Write(Entity* e, const char* name, ValueCell cell) { e->SetProperty(GetPropertyId(name), &cell); }
  static void SetNumber(Entity* e, const char* name, float v) {
    ValueCell cell = 0;
    SetCellFloat(&cell, v);
    Write(e, name, cell);
  }
  static float GetNumber(Entity* e, const char* name) {
    const ValueCell cell = Read(e, name);
    return GetCellFloat(&cell);
  }
  static void SetInteger(Entity* e, const char* name, int v) {
    ValueCell cell = 0;
    SetCellInt(&cell, v);
    Write(e, name, cell);
  }
  static int GetInteger(Entity* e, const char* name) {
    const ValueCell cell = Read(e, name);
    return GetCellInt(&cell);
  }
  static void SetString(Entity* e, const char* name, const char* text) {
    ValueCell cell = 0;
    SetCellText(&cell, text);
    Write(e, name, cell);
  }
  // Makes the kit on first use, so tests without textures do not pay for one.
  TextureAssetKit& Textures() {
    if (!textures) textures.reset(new TextureAssetKit());
    return *textures;
  }
  // A cube texture of 4 x 4 faces (or a plain 2D one), loaded with its
  // data; the kit keeps a reference.
  Texture* LoadTexture(const char* path, bool cube) {
    TextureAssetRecipe recipe;
    recipe.path = path;
    recipe.width = recipe.height = 4;
    recipe.colour = FaceTexel;
    recipe.cube = cube;
    Texture* texture = Textures().Load(recipe);
    // EXPECT is used because ASSERT cannot leave a function that returns a value. A failed load
    // therefore comes back as null, and callers check for it before using the texture.
    EXPECT_NE(nullptr, texture) << path;
    return texture;
  }

  // Null until Textures() is first called. It keeps the loaded textures referenced, so it is reset
  // only after the nodes have been deleted.
  std::unique_ptr<TextureAssetKit> textures;
};

// ---------------------------------------------------------------- GFX effect

TEST_F(EffectNodesTest, GfxSettersKeepTheirPairsAndMendTheirSpecialValues) {
  GFXEffect* effect = MakeEffect();
  // In each row "other" is first set to "before", then "name" to "value", and both are read back.
  // With fogEnd at 100, fogBegin = 500 pushes fogEnd to 501; with fogBegin at 50, fogEnd = 10
  // pulls fogBegin to 9. Fog keeps a gap of 1, while the light fade pairs may be equal. A
  // shadowMaxRange of 1000 turns into 25, though 999 is kept, and a waterTileScale of 0 becomes
  // 0.00001. The two noise intensity spellings share one value.
  struct Case {
    const char* name;
    float before;  // set first on "other"
    const char* other;
    float value;
    float expected, expectedOther;
  } cases[] = {
      {"fogBegin", 100, "fogEnd", 500, 500, 501},
      {"fogEnd", 50, "fogBegin", 10, 10, 9},
      {"fogBegin", 600, "fogEnd", 20, 20, 600},
      {"globalLightFadeStart", 10, "globalLightFadeEnd", 30, 30, 30},
      {"globalLightFadeEnd", 20, "globalLightFadeStart", 5, 5, 5},
      {"reflectionLightFadeStart", 10, "reflectionLightFadeEnd", 30, 30, 30},
      {"reflectionLightFadeEnd", 20, "reflectionLightFadeStart", 5, 5, 5},
      {"shadowMaxRange", 0, nullptr, 1000, 25, 0},
      {"shadowMaxRange", 0, nullptr, 999, 999, 0},
      {"waterTileScale", 0, nullptr, 0, 0.00001f, 0},
      {"waterTileScale", 0, nullptr, 3, 3, 0},
      {"noiseIntensisty", 0, "noiseIntensity", 0.25f, 0.25f, 0.25f},
  };
  // All rows work on the same effect, so each inherits what the one before left. Setting "other"
  // first gives every pair a known start.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.other) SetNumber(effect, c.other, c.before);
    SetNumber(effect, c.name, c.value);
    EXPECT_FLOAT_EQ(c.expected, GetNumber(effect, c.name));
    if (c.other) {
      EXPECT_FLOAT_EQ(c.expectedOther, GetNumber(effect, c.other));
    }
  }
  // Level 0 is the richest material: the maximum stays at or below the
  // minimum.
  SetInteger(effect, "maxMaterialLodLevel", 1);
  // Lowering the minimum to 0 drags the maximum down from 1. Raising the maximum to 3 below drags
  // the minimum up in turn: the level set last wins and its partner follows.
  SetInteger(effect, "minMaterialLodLevel", 0);
  EXPECT_EQ(0, GetInteger(effect, "maxMaterialLodLevel"));
  SetInteger(effect, "maxMaterialLodLevel", 3);
  EXPECT_EQ(3, GetInteger(effect, "minMaterialLodLevel"));
  // A vector fills three cells in a row. The stored colour has a fourth component, which the
  // setter leaves at 1.
  ValueCell tint[3] = {0, 0, 0};
  SetCellVector(tint, Vector(0.5f, 0.2f, 0.1f));
  effect->SetProperty(GetPropertyId("tintColor"), tint);
  EXPECT_EQ(Vector4(0.5f, 0.2f, 0.1f, 1.0f), effect->Values().tintColor);
}

TEST_F(EffectNodesTest, GfxDefaultsAreTheNodesOwn) {
  // A reference into the effect itself; it stays good because the node lives until TearDown.
  const GfxEffectValues& v = MakeEffect()->Values();
  EXPECT_FALSE(v.fog);
  EXPECT_EQ(0.0f, v.fogBegin);
  EXPECT_EQ(1.0f, v.fogEnd);
  EXPECT_TRUE(v.enableFilters);
  EXPECT_EQ(Vector4(1, 1, 1, 1), v.tintColor);
  EXPECT_EQ(3, v.edgeDetectCutoff);
  EXPECT_EQ(0, v.maxMaterialLodLevel);
  EXPECT_EQ(2, v.minMaterialLodLevel);
  // The default is the same 25 that a shadowMaxRange of 1000 falls back to.
  EXPECT_EQ(25.0f, v.shadowMaxRange);
  EXPECT_EQ(100.0f, v.reflectionFarClipPlane);
  EXPECT_EQ(0.00005f, v.shadowDepthBias);
  EXPECT_EQ(0.0001f, v.bloomDepthBias);
  EXPECT_EQ(50, v.dropsPerSecond);
  EXPECT_EQ(0.66f, v.waterWaveDirectionSpread);
}

// A fade end equal to its start cuts hard (1 up to it, 0 beyond) rather than
// dividing by zero.
TEST_F(EffectNodesTest, LightFadesByDistanceFromTheCamera) {
  GFXEffect* effect = MakeEffect();
  // Between start and end the fade is linear: at 30 in 20..40 it is (40 - 30) / (40 - 20) = 0.5.
  // It is 1 before the start and 0 past the end. The pair 0, 0 is special: it does not cut at zero
  // but means no fade, so a light 500 away still gets 1.
  struct Case {
    float start, end, distance, expected;
  } cases[] = {
      {20, 40, 30, 0.5f}, {20, 40, 10, 1.0f}, {20, 40, 50, 0.0f}, {20, 20, 20, 1.0f},
      {20, 20, 19, 1.0f}, {20, 20, 20.5f, 0.0f}, {0, 0, 500, 1.0f},
  };
  const Vector camera(1, 2, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << " at " << c.distance);
    // The setters move their partner when a pair would cross. Setting the end and then the start
    // still arrives at exactly the row's pair, whatever the last row left, because no row has a
    // start above its end.
    effect->SetGlobalLightFadeEnd(c.end);
    effect->SetGlobalLightFadeStart(c.start);
    effect->SetReflectionLightFadeEnd(c.end);
    effect->SetReflectionLightFadeStart(c.start);
    // The direction has length 1, as 0.36 + 0.64 = 1, so the light lies c.distance from the
    // camera. The camera is off the origin, so a fade measured from the origin would fail.
    const Vector light = camera + Vector(0, 0.6f, 0.8f) * c.distance;
    EXPECT_NEAR(c.expected, effect->GetLightFade(camera, light), 1e-5f);
    EXPECT_NEAR(c.expected, effect->GetReflectionLightFade(camera, light), 1e-5f);
  }
  // The reflection pair is its own.
  effect->SetReflectionLightFadeEnd(0.0f);
  EXPECT_EQ(1.0f, effect->GetReflectionLightFade(Vector(0, 0, 0), Vector(0, 0, 100)));
}

TEST_F(EffectNodesTest, TheFirstEnabledEffectIsCurrentAndADeletedOneNever) {
  GfxEffectSource* source = GetGfxEffectSource();
  ASSERT_EQ(GetGFXEffectSource(), source);
  EXPECT_EQ(nullptr, source->FindActive());
  Node* folder = Make<Node>(Node::s_type);
  GFXEffect* first = Make<GFXEffect>(GFXEffect::s_type, folder);
  GFXEffect* second = MakeEffect();
  // A fogEnd of 77 marks the second effect's values; the first keeps the default of 1, so the
  // number tells which effect was chosen.
  SetNumber(second, "fogEnd", 77.0f);
  // FindActive also makes the choice that GetCurrent reports, so it runs before GetCurrent is
  // read. After each change of state below, FindActive or SelectCurrent has to run again for the
  // change to show.
  const GfxEffectValues* values = source->FindActive();
  EXPECT_EQ(first, GFXEffect::GetCurrent());
  ASSERT_NE(nullptr, values);
  EXPECT_EQ(1.0f, values->fogEnd);
  first->SetEnabled(false);
  values = source->FindActive();
  EXPECT_EQ(second, GFXEffect::GetCurrent());
  EXPECT_EQ(77.0f, values->fogEnd);
  // A suspended effect does not count either.
  second->SetSuspended(true);
  EXPECT_EQ(nullptr, source->FindActive());
  EXPECT_EQ(nullptr, GFXEffect::GetCurrent());
  second->SetSuspended(false);
  first->SetEnabled(true);
  // A disabled parent disables the effect below it.
  folder->SetEnabled(false);
  // Both effects are enabled themselves at this point, but the first sits under the disabled
  // folder, so the choice falls on the second.
  GFXEffect::SelectCurrent();
  EXPECT_EQ(second, GFXEffect::GetCurrent());
  // The values handed out stay readable after their node goes.
  values = source->FindActive();
  // Deletion clears the current effect at once, with no new selection in between, so GetCurrent
  // cannot return a deleted node. The values are checked through the old pointer and must still
  // hold 77.
  Delete(second);
  EXPECT_EQ(nullptr, GFXEffect::GetCurrent());
  EXPECT_EQ(77.0f, values->fogEnd);
  // A camera's own choice: only an enabled effect node.
  EXPECT_EQ(nullptr, source->FindNode(first));
  // The folder is refused for being no effect node, whereas the first effect was refused only
  // because its parent is disabled; it is found once the folder is enabled again.
  EXPECT_EQ(nullptr, source->FindNode(folder));
  folder->SetEnabled(true);
  ASSERT_NE(nullptr, source->FindNode(first));
  EXPECT_EQ(1.0f, source->FindNode(first)->fogEnd);
  EXPECT_EQ(first, CastToGFXEffect(first));
  EXPECT_EQ(nullptr, CastToGFXEffect(folder));
}

TEST_F(EffectNodesTest, GfxTexturesGiveTheirColourBuffersWhileLoaded) {
  Texture* noise = LoadTexture("/data/noise.bmp", false);
  ASSERT_NE(nullptr, noise);
  GFXEffect* effect = MakeEffect();
  SetString(effect, "noiseTexture", "/data/noise.bmp");
  EXPECT_STREQ("/data/noise.bmp", effect->GetNoiseTexture());
  // A texture that was never set reads as an empty string, not as null.
  EXPECT_STREQ("", effect->GetWaterWaveTexture());
  GfxEffectValues values;
  effect->BuildValues(values);
  // The effect stores a texture name, and BuildValues turns it into the colour buffer of the
  // texture's frame 0. A name that is not set gives null.
  EXPECT_EQ(noise->GetFrameWord(0, TextureFrameRecord::WORD_COLOR), values.noiseTexture);
  EXPECT_EQ(nullptr, values.waterWaveTexture);
  // Unloading takes the buffer away but not the name on the effect. The values are a snapshot, so
  // they have to be built again before the missing buffer shows as null.
  Textures().Manager().UnloadStreamData(noise, -1, false);
  effect->BuildValues(values);
  EXPECT_EQ(nullptr, values.noiseTexture);
  SetString(effect, "noiseTexture", "");
  EXPECT_STREQ("", effect->GetNoiseTexture());
}

// ---------------------------------------------------------------- cube maps

TEST_F(EffectNodesTest, CubeMapSizeClampsAndOnlyLoadedCubeTexturesRegister) {
  CubeMapNode* node = MakeCubeMap(Vector(1, 2, 3));
  EXPECT_EQ(5, GetInteger(node, "textureSize"));
  // Sizes are held to the range 4 to 9: 12 comes back as 9, 2 as 4, and 7 is kept.
  for (const auto& c : {std::make_pair(12, 9), std::make_pair(2, 4), std::make_pair(7, 7)}) {
    SetInteger(node, "textureSize", c.first);
    EXPECT_EQ(c.second, GetInteger(node, "textureSize")) << c.first;
  }
  ASSERT_NE(nullptr, LoadTexture("/data/flat.bmp", false));
  Texture* loaded = LoadTexture("/data/sky_cubemap.bmp", true);
  ASSERT_NE(nullptr, loaded);
  // A plain texture is refused.
  SetString(node, "texture", "/data/flat.bmp");
  EXPECT_STREQ("", node->GetTexture());
  EXPECT_EQ(0, CubeMapNode::GetRegistry().Count());
  SetString(node, "texture", "/data/sky_cubemap.bmp");
  EXPECT_STREQ("/data/sky_cubemap.bmp", node->GetTexture());
  ASSERT_EQ(1, CubeMapNode::GetRegistry().Count());
  // The entry holds the node's world position with w = 1, taken from the update made before the
  // texture was set.
  EXPECT_EQ(Vector4(1, 2, 3, 1), CubeMapNode::GetRegistry()[0].position);
  EXPECT_EQ(loaded, CubeMapNode::FindNearest(Vector(0, 0, 0)));
  // The seam answers the cube's colour buffer.
  TextureBuffer* buffer = FindNearestCubeMap(Vector(0, 0, 0));
  ASSERT_NE(nullptr, buffer);
  EXPECT_EQ(TEXDIM_CUBE, buffer->GetDimension());
  // The width is that of the loaded 4 x 4 faces; the node's textureSize, 7 by now, has no effect
  // on it.
  EXPECT_EQ(4, buffer->GetWidth());
  // Clearing the texture drops the entry; "GenerateTexture" does nothing.
  node->SendMessage(static_cast<uint32_t>(GetMessageId("GenerateTexture")), nullptr);
  EXPECT_EQ(1, CubeMapNode::GetRegistry().Count());
  SetString(node, "texture", "");
  EXPECT_EQ(0, CubeMapNode::GetRegistry().Count());
  EXPECT_EQ(nullptr, FindNearestCubeMap(Vector(0, 0, 0)));
}

TEST_F(EffectNodesTest, FindNearestFollowsMovesPrefersTheFirstOfEqualsAndForgetsTheDeleted) {
  Texture* a = LoadTexture("/data/a_cubemap.bmp", true);
  Texture* b = LoadTexture("/data/b_cubemap.bmp", true);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(nullptr, CubeMapNode::FindNearest(Vector(0, 0, 0)));
  CubeMapNode* nodeA = MakeCubeMap(Vector(-10, 0, 0));
  CubeMapNode* nodeB = MakeCubeMap(Vector(10, 0, 0));
  SetString(nodeA, "texture", "/data/a_cubemap.bmp");
  SetString(nodeB, "texture", "/data/b_cubemap.bmp");
  struct Ask {
    Vector at;
    Texture* expected;
  };
  // From (-3, 0, 0) A is 7 away and B 13. From (3, 5, 0) the squared distances are 194 and 74, so
  // B wins. From (0, 7, 0) both are 149, and the tie goes to A, which was registered first.
  for (const Ask& ask : {Ask{Vector(-3, 0, 0), a}, Ask{Vector(3, 5, 0), b}, Ask{Vector(0, 7, 0), a}})
    EXPECT_EQ(ask.expected, CubeMapNode::FindNearest(ask.at)) << ask.at.x;
  // Moved: the entry answers at the new place.
  nodeA->GetTransform().SetWorldPosition(Vector(40, 0, 0));
  // The update carries the new position into the registry. A is now 43 from (-3, 0, 0) against 13
  // for B, but only 5 from (35, 0, 0) against 25.
  nodeA->UpdateWorldTransform();
  EXPECT_EQ(Vector4(40, 0, 0, 1), CubeMapNode::GetRegistry()[0].position);
  EXPECT_EQ(b, CubeMapNode::FindNearest(Vector(-3, 0, 0)));
  EXPECT_EQ(a, CubeMapNode::FindNearest(Vector(35, 0, 0)));
  // Setting the texture again keeps one entry per node.
  SetString(nodeA, "texture", "/data/a_cubemap.bmp");
  EXPECT_EQ(2, CubeMapNode::GetRegistry().Count());
  Delete(nodeA);
  ASSERT_EQ(1, CubeMapNode::GetRegistry().Count());
  // The same point that A answered before now gets B, although B is 25 away: there is no distance
  // limit.
  EXPECT_EQ(b, CubeMapNode::FindNearest(Vector(35, 0, 0)));
  Delete(nodeB);
  EXPECT_EQ(0, CubeMapNode::GetRegistry().Count());
}

TEST_F(EffectNodesTest, RegistryEntriesByKey) {
  Texture* c = LoadTexture("/data/c_cubemap.bmp", true);
  ASSERT_NE(nullptr, c);
  // Equal distances: the first entry wins.
  CubeMapNode::SetRegistryEntry(7, nullptr, Vector4(0, 0, 5, 1));
  // Both entries are 5 from the origin and the first has no texture. The search does not skip it,
  // so a null entry can win and the answer is null.
  CubeMapNode::SetRegistryEntry(8, c, Vector4(0, 0, -5, 1));
  EXPECT_EQ(nullptr, CubeMapNode::FindNearest(Vector(0, 0, 0)));
  // The same key replaces its entry instead of adding one, which is why the count below stays at
  // 2.
  CubeMapNode::SetRegistryEntry(7, c, Vector4(0, 0, 5, 1));
  EXPECT_EQ(c, CubeMapNode::FindNearest(Vector(0, 0, 0)));
  EXPECT_EQ(2, CubeMapNode::GetRegistry().Count());
  // Removing an unknown key changes nothing. Keys 7 and 8 are removed by hand because no node owns
  // them, and the registry is static, so they would outlast this test.
  CubeMapNode::RemoveRegistryEntry(99);
  CubeMapNode::RemoveRegistryEntry(7);
  CubeMapNode::RemoveRegistryEntry(8);
  EXPECT_EQ(0, CubeMapNode::GetRegistry().Count());
}

// ---------------------------------------------------------------- proxies

TEST_F(EffectNodesTest, AProxyIsAFlatBoxWithoutAHeightPropertyListedInCreationOrder) {
  // Neither proxy is given a name or a parent, so creation order alone decides which comes first
  // in the list below.
  ReflectionProxyNode* first = Make<ReflectionProxyNode>(ReflectionProxyNode::s_type);
  ReflectionProxyNode* second = Make<ReflectionProxyNode>(ReflectionProxyNode::s_type);
  EXPECT_TRUE(ReflectionProxyNode::s_type->IsOfType(CollisionBoxNode::s_type));
  EXPECT_FLOAT_EQ(ReflectionProxyNode::kHeight, first->GetHeight());
  EXPECT_FLOAT_EQ(3.0f, first->GetWidth());
  vec<ValueCell*> list;
  first->CollectPropertyInstances(list);
  // The proxy derives from the box but hides its height from scripts, as its height is fixed at
  // kHeight. Width stays, and backfaceCulled is offered too.
  EXPECT_EQ(nullptr, FindPropertyInstance(GetPropertyId("height"), first, list));
  EXPECT_NE(nullptr, FindPropertyInstance(GetPropertyId("width"), first, list));
  EXPECT_NE(nullptr, FindPropertyInstance(GetPropertyId("backfaceCulled"), first, list));
  DeletePropertyInstances(list);

  // The flag tells the two proxies apart, since the first keeps the default of false.
  second->SetBackfaceCulled(true);
  SetNumber(second, "width", 8.0f);
  second->GetTransform().SetWorldPosition(Vector(0, -1, 4));
  // The update brings the new position into the world matrix before the proxies are collected. The
  // first proxy is listed although the test never updates it.
  second->UpdateWorldTransform();
  vec<ReflectionProxyInfo> infos;
  GetReflectionProxySource()->CollectProxies(infos);
  ASSERT_EQ(2, infos.Count());
  EXPECT_FALSE(infos[0].backfaceCulled);
  EXPECT_TRUE(infos[1].backfaceCulled);
  EXPECT_EQ(Vector(0, -1, 4), infos[1].world.GetTranslation());
  // A width of 8 gives local bounds from -4 to 4. They are relative to the node, so its position
  // appears only in the world matrix.
  EXPECT_FLOAT_EQ(4.0f, infos[1].localBounds.max.x);
  EXPECT_FLOAT_EQ(-4.0f, infos[1].localBounds.min.x);
  EXPECT_FLOAT_EQ(ReflectionProxyNode::kHeight, infos[1].localBounds.max.y - infos[1].localBounds.min.y);
  Delete(first);
  // Cleared so that the count below covers the second collection alone. The one entry left has its
  // flag set, so it is the second proxy.
  infos.Clear();
  GetReflectionProxySource()->CollectProxies(infos);
  ASSERT_EQ(1, infos.Count());
  EXPECT_TRUE(infos[0].backfaceCulled);
}

}  // namespace
