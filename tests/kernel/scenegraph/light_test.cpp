/*
 * Checks what a light derives from its properties: corrected cone, fade and range values, the
 * bounding sphere and volume planes, the shadow distance, the texture projection and the distance
 * fade. Values are mostly set by property name, so the coupling between setters runs as well. The
 * derived results are then read back through getters and compared with numbers worked out from the
 * geometry. The textured case follows a texture asset through loading, sheet deletion and
 * unloading, and its steps depend on that order.
 */
#include <cmath>

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/scenegraph/light.h"
#include "kernel/script/interface/registries.h"
#include "tests/kernel/scenegraph/scenefixture.h"
#include "tests/support/textureassetkit.h"

namespace {

class LightTest : public SceneFixture {
protected:
  Light* MakeLight() { return Make<Light>(Light::s_type); }
  // Goes through SetProperty and not a direct setter, so the clamping and the pull on the partner
  // value are tested along with the property lookup.
  void SetNumber(Entity* e, const char* name, float value) {
    ValueCell cell = 0;
    SetCellFloat(&cell, value);
    e->SetProperty(GetPropertyId(name), &cell);
  }
};

TEST_F(LightTest, ConeAndFadeSettersPullEachOther) {
  Light* light = MakeLight();
  SetNumber(light, "outerConeAngle", 30.0f);
  EXPECT_FLOAT_EQ(light->GetInnerConeAngle(), 30.0f);
  // The rule kept is inner <= outer, and the value written last wins. Inner 40 lifts outer from 30
  // to 40; outer 0 is clamped to 0.1 and drags inner down from 40 to 0.1.
  SetNumber(light, "innerConeAngle", 40.0f);
  EXPECT_FLOAT_EQ(light->GetOuterConeAngle(), 40.0f);
  SetNumber(light, "outerConeAngle", 0.0f);
  EXPECT_FLOAT_EQ(light->GetOuterConeAngle(), 0.1f);
  EXPECT_FLOAT_EQ(light->GetInnerConeAngle(), 0.1f);
  // Same rule for the fade pair, start <= end: start 50 pushes the end out to 50, then end 20
  // pulls the start back to 20.
  SetNumber(light, "distFadeStart", 50.0f);
  EXPECT_FLOAT_EQ(light->GetDistFadeEnd(), 50.0f);
  SetNumber(light, "distFadeEnd", 20.0f);
  EXPECT_FLOAT_EQ(light->GetDistFadeStart(), 20.0f);
  SetNumber(light, "range", 0.0f);
  EXPECT_FLOAT_EQ(light->GetRange(), 0.2f);
  SetNumber(light, "width", -4.0f);
  EXPECT_FLOAT_EQ(light->GetExtent(0), 0.00001f);
}

TEST_F(LightTest, TypeFiveIsATexturedSpotAndDirectionalLightsLoseTheirFade) {
  Light* light = MakeLight();
  ValueCell cell = 0;
  // 5 is accepted as input but not kept as a type: the light reads back as LIGHT_SPOT with the
  // textured flag set.
  SetCellInt(&cell, 5);
  light->SetProperty(GetPropertyId("lightType"), &cell);
  EXPECT_EQ(light->GetLightType(), LIGHT_SPOT);
  EXPECT_TRUE(light->m_textured);
  SetCellInt(&cell, LIGHT_DIRECTIONAL);
  // Set before the type changes, so that the zero read afterwards can come from the switch to
  // directional and not from a default.
  light->SetDistFadeEnd(30.0f);
  light->SetProperty(GetPropertyId("lightType"), &cell);
  EXPECT_FALSE(light->HasLocalVolume());
  EXPECT_FLOAT_EQ(light->GetDistFadeEnd(), 0.0f);
  EXPECT_EQ(light->GetVolumePlaneCount(), 0);
}

TEST_F(LightTest, PointLightVolume) {
  Light* light = MakeLight();
  SetNumber(light, "range", 10.0f);
  EXPECT_EQ(light->GetBoundingSphere(), Vector4(0, 0, 0, 10));
  // The drawn volume is 3.5 percent larger than the range: 10 gives a scale of 10.35, while the
  // bounding sphere keeps a radius of exactly 10.
  EXPECT_FLOAT_EQ(light->GetVolumeMatrix().At(0, 0), 10.35f);
  EXPECT_FLOAT_EQ(light->GetVolumeMatrix().At(2, 2), 10.35f);
  light->GetTransform().SetLocalPosition(Vector(3, 4, 5), 16);
  EXPECT_EQ(light->GetBoundingSphere(), Vector4(3, 4, 5, 10));
  EXPECT_EQ(GetLightList().Count(), 1);
  EXPECT_EQ(GetLightList()[0], light);
}

TEST_F(LightTest, SpotLightSphereAndVolumeTest) {
  Light* spot = MakeLight();
  ValueCell cell = 0;
  SetCellInt(&cell, LIGHT_SPOT);
  spot->SetProperty(GetPropertyId("lightType"), &cell);
  SetNumber(spot, "innerConeAngle", 10.0f);
  SetNumber(spot, "outerConeAngle", 30.0f);
  SetNumber(spot, "range", 10.0f);
  // The sphere passes through the light and the rim of the cone. With range 10 and 30 degrees, r =
  // 5 / cos 30 = 5.7735. The rim point (5, 0, 8.66) is sqrt(25 + 2.887 * 2.887) = 5.7735 away from
  // the centre (0, 0, r), the same as the light at the origin.
  const float r = 5.0f / std::cos(30.0f * 3.14159265f / 180.0f);
  EXPECT_NEAR(spot->GetBoundingSphere().z, r, 1e-4f);
  EXPECT_NEAR(spot->GetBoundingSphere().w, r, 1e-4f);
  EXPECT_EQ(spot->GetVolumePlaneCount(), 5);
  // A point on the axis is inside every plane; one sideways beyond the cone
  // is outside one of them.
  const Vector onAxis(0, 0, 5);
  for (int i = 0; i < 5; ++i) EXPECT_LT(spot->GetVolumePlane(i).SignedDistance(onAxis), 0.0f) << i;
  // A box inside the bounding sphere but outside the pyramid: true for a
  // point light, false for the spot.
  const AABB aside(Vector4(2.0f, -0.25f, 1.0f, 0), Vector4(2.5f, 0.25f, 1.5f, 0));
  const Vector4& sphere = spot->GetBoundingSphere();
  ASSERT_TRUE(SphereTouchesBox(Vector(sphere.x, sphere.y, sphere.z), sphere.w, aside));
  // At z = 1.5 the 30 degree cone reaches only 1.5 * tan 30 = 0.87 sideways, and the box starts at
  // x = 2. The sphere test alone would let it through, so the planes must reject it.
  EXPECT_FALSE(spot->IntersectsAABB(aside));
  EXPECT_TRUE(spot->IntersectsAABB(AABB(Vector4(-0.5f, -0.5f, 4, 0), Vector4(0.5f, 0.5f, 5, 0))));
  Light* point = MakeLight();
  SetNumber(point, "range", 10.0f);
  // Centred where the spot's sphere is, with radius 10, the point light is about 4.7 from the
  // nearest corner region of the box and so touches it.
  point->GetTransform().SetLocalPosition(Vector(0, 0, r), 16);
  EXPECT_TRUE(point->IntersectsAABB(aside));
  EXPECT_FALSE(point->IntersectsAABB(AABB(Vector4(40, 0, 0, 0), Vector4(41, 1, 1, 0))));
  // Rotating the spot turns its planes with it.
  spot->RotateLocalAxis(1, -3.14159265f / 2);
  // The direction is read after the rotation, so planes left in the old orientation would fail for
  // the point five units along it.
  const Vector axis = spot->GetCone().direction;
  for (int i = 0; i < 5; ++i) EXPECT_LT(spot->GetVolumePlane(i).SignedDistance(axis * 5.0f), 0.0f) << i;
}

TEST_F(LightTest, ShadowDistanceUsesTheThrowPointForSpotsAndShadowCasters) {
  Light* light = MakeLight();
  SetNumber(light, "range", 9.0f);
  // Without shadows the distance runs from the light itself: 6 * 6 = 36. Once shadows are on, the
  // same eye gives 0, so the point measured from has moved to (0, 0, 6), two thirds of the range
  // of 9 along the axis.
  EXPECT_FLOAT_EQ(light->GetShadowDistanceSquared(Vector(0, 0, 6)), 36.0f);
  light->m_causeShadows = 1;
  EXPECT_FLOAT_EQ(light->GetShadowDistanceSquared(Vector(0, 0, 6)), 0.0f);
}

}  // namespace

namespace {

TEST_F(LightTest, ProjectedTextureAndItsSheet) {
  TextureAssetKit textures;
  TextureAssetRecipe gobo;
  gobo.path = "/data/gobo.bmp";
  gobo.width = 256;
  gobo.height = 128;
  // The order matters: the light picks up the first sheet, 77, and falls back to 99 once 77 is
  // deleted.
  gobo.sheetIds = {77, 99};
  ASSERT_TRUE(textures.Write(gobo));

  Light* light = MakeLight();
  EXPECT_EQ(light->GetTextureProjection(), Matrix44::Identity());
  EXPECT_EQ(light->GetTextureSheet(), nullptr);
  SetNumber(light, "outerConeAngle", 30.0f);
  SetNumber(light, "range", 20.0f);
  ValueCell cell = 0;
  SetCellText(&cell, "/data/gobo.bmp");
  light->SetProperty(GetPropertyId("texture"), &cell);
  EXPECT_STREQ(light->GetTexture(), "/data/gobo.bmp");
  EXPECT_EQ(light->GetTextureSheetKey(), 77u);
  Texture* texture = textures.Find("/data/gobo.bmp");
  ASSERT_NE(texture, nullptr);
  // The light is the one holder of the texture, which is why clearing the property at the end
  // makes the asset disappear.
  EXPECT_EQ(texture->GetRefCount(), 1u);
  // A point on the cone's axis projects to the texture centre (plus half a
  // texel).
  const Vector4 p = light->GetTextureProjection().Transform(Vector4(0, 0, 10, 1));
  // Width and height differ so that mixing them up would show: the expected centre is 0.50195
  // across and 0.50391 down.
  EXPECT_NEAR(p.x / p.w, 0.5f + 0.5f / 256.0f, 1e-5f);
  EXPECT_NEAR(p.y / p.w, 0.5f + 0.5f / 128.0f, 1e-5f);
  // Not textured: no graphics texture even with one set.
  EXPECT_EQ(light->GetTextureBuffer(), nullptr);
  light->m_textured = 1;
  TextureSheet* first = TextureAssetKit::FindSheet(texture, 77);
  ASSERT_NE(first, nullptr);
  void* colour = first->GetTextureBuffer(0);
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(texture->GetFrameWord(0, TextureFrameRecord::WORD_COLOR), colour);
  EXPECT_EQ(light->GetTextureBuffer(), colour);
  EXPECT_EQ(light->GetTextureSheet(), first);
  // The sheet in use leaves the book: the first sheet takes over.
  texture->GetBook()->DeleteSheet(first);
  EXPECT_EQ(light->GetTextureSheet(), TextureAssetKit::FindSheet(texture, 99));
  EXPECT_EQ(light->GetTextureSheetKey(), 99u);
  // The buffer is the texture's own colour word for frame 0, so changing sheets leaves the pointer
  // as it was.
  EXPECT_EQ(light->GetTextureBuffer(), colour);
  // Without its stream data the texture has no graphics texture and no
  // size: the identity.
  textures.Manager().UnloadStreamData(texture, -1, false);
  ASSERT_FALSE(texture->IsStreamDataLoaded());
  EXPECT_EQ(light->GetTextureBuffer(), nullptr);
  // The projection is recomputed explicitly after the unload, since it depends on the texture size
  // that has just gone.
  light->UpdateTextureProjection();
  EXPECT_EQ(light->GetTextureProjection(), Matrix44::Identity());
  SetCellText(&cell, "");
  light->SetProperty(GetPropertyId("texture"), &cell);
  EXPECT_STREQ(light->GetTexture(), "");
  EXPECT_EQ(light->GetTextureSheetKey(), 0u);
  // The light held the only reference: the texture is gone.
  EXPECT_EQ(textures.Find("/data/gobo.bmp"), nullptr);
}

}  // namespace

TEST_F(LightTest, DistanceFadeAndFadeEnd) {
  Light* light = MakeLight();
  light->GetTransform().SetLocalPosition(Vector(0, 0, 0), 16);
  EXPECT_FLOAT_EQ(light->GetDistanceFade(Vector(1000, 0, 0)), 1.0f);  // no fade end
  EXPECT_FALSE(light->IsBeyondDistFadeEnd(Vector(1000, 0, 0)));
  SetNumber(light, "distFadeEnd", 30.0f);
  SetNumber(light, "distFadeStart", 10.0f);
  struct Case {
    float distance;
    float fade;
    bool beyond;
  } cases[] = {{0.0f, 1.0f, false}, {10.0f, 1.0f, false}, {20.0f, 0.5f, false},
               {25.0f, 0.25f, false}, {30.0f, 0.0f, false}, {31.0f, 0.0f, true}};
  // Between start 10 and end 30 the fade is (30 - distance) / 20, so 20 gives 0.5 and 25 gives
  // 0.25. At exactly 30 the fade is already 0 but the light does not yet count as beyond; that
  // comparison is strict.
  for (const Case& c : cases) {
    const Vector eye(0, c.distance, 0);
    EXPECT_NEAR(light->GetDistanceFade(eye), c.fade, 1e-6f) << c.distance;
    EXPECT_EQ(light->IsBeyondDistFadeEnd(eye), c.beyond) << c.distance;
  }
  EXPECT_EQ(light->shadowMapIndex, -1);
}

// Equal fade start and end cut hard instead of dividing by zero.
TEST_F(LightTest, EqualFadeStartAndEndCutHard) {
  Light* light = MakeLight();
  SetNumber(light, "distFadeEnd", 20.0f);
  SetNumber(light, "distFadeStart", 20.0f);
  EXPECT_FLOAT_EQ(light->GetDistanceFade(Vector(0, 19.5f, 0)), 1.0f);
  // With equal limits the edge itself still counts as fully lit, unlike the sloped case above,
  // where the fade at the end distance is 0.
  EXPECT_FLOAT_EQ(light->GetDistanceFade(Vector(0, 20.0f, 0)), 1.0f);
  EXPECT_FLOAT_EQ(light->GetDistanceFade(Vector(0, 20.5f, 0)), 0.0f);
  EXPECT_TRUE(light->IsBeyondDistFadeEnd(Vector(0, 20.5f, 0)));
}
