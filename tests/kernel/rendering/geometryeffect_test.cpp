// Geometry effects: key frames collected in time order and interpolated,
// instance lifetimes (ending, wrapping, the mended endless wrap), the
// script triggers and their own instance, targets that die, pausing and
// freezing, and what the 3D sprite pass draws through the installed
// overlay node source.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/rendering/renderalgorithm/aux3dra.h"
#include "kernel/scenegraph/effects/geometryeffect.h"
#include "kernel/scenegraph/effects/gfxeffect.h"
#include "kernel/scenegraph/effects/lensflare.h"
#include "kernel/scenegraph/sprite.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "tests/kernel/rendering/effectoverlayfixture.h"

namespace {

// WriteQuadModel stores its model under this name and UseQuadModel looks it up by the same name,
// so the two must agree.
const char* const kRingModel = "/models/ring.model";

// The entities in roots belong to the fixture, which deletes them at the end. A test that deletes
// one itself must first take it out of roots.
class GeometryEffectTest : public EffectOverlayTest {
protected:
  void TearDown() override {
    // Entities go newest first, and all of them before the assets, so no effect is left using the
    // model when DeleteAllAssets runs.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) DeleteEntity(*it);
    roots.clear();
    // Only tests that called WriteQuadModel have registered the model type. Its assets are deleted
    // while the type is still registered.
    if (modelsRegistered) {
      textures->Manager().DeleteAllAssets();
      ModelRes::Unregister();
    }
    EffectOverlayTest::TearDown();
  }
  // A model of one mesh: a unit quad in the xy plane facing -z.
  // With a texture path, the mesh is drawn with that texture.
  void WriteQuadModel(const char* texture = nullptr) {
    // A failed ASSERT leaves only this helper, not the test that called it. The flag is set
    // straight after the registration, so TearDown still unregisters the type when a later step
    // here fails.
    ASSERT_NE(nullptr, ModelRes::Register());
    modelsRegistered = true;
    ModelRes* model = CastToModelRes(ModelRes::s_type->CreateAsset(nullptr));
    ASSERT_NE(nullptr, model);
    model->SetName(kRingModel);
    ModelSource source;
    source.modelName = kRingModel;
    source.pivots.Resize(1);
    source.pivots[0].name = "root";
    source.pivots[0].id = 1;
    ModelSourceMesh mesh;
    mesh.materialName = "ring";
    MeshGeometry* quad = new MeshGeometry(MeshGeometry::kTriangleList, false, false, false, false, false);
    quad->AddVertices(4);
    // Bit 0 of i picks the side in x and bit 1 the side in y: 0 is (-1, -1), 1 is (1, -1), 2 is
    // (-1, 1) and 3 is (1, 1). V runs against y, so the upper corners get v 0.
    for (int i = 0; i < 4; ++i)
      quad->SetVertex(i, Vector4(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, 0, 1), Vector4(0, 0, -1, 0),
                      i & 1 ? 1.0f : 0.0f, i & 2 ? 0.0f : 1.0f);
    // Both triangles share the diagonal from corner 0 to corner 3 and wind the same way, so they
    // face the same side.
    const uint16_t faces[] = {0, 2, 3, 0, 3, 1};
    for (int i = 0; i < 6; ++i) quad->SetIndex(i, faces[i]);
    mesh.geometry = quad;
    if (texture) mesh.textureNames.PushBack(Str(texture));
    source.pivots[0].meshes.PushBack(mesh);
    // The result is kept and asserted only after the model is deleted, since a failing ASSERT
    // would return before the deletion. Nothing is written if the load from the source fails.
    const bool built = model->LoadFromSource(source) && textures->Manager().WriteDerived(model, PLATFORM_PC);
    DeleteEntity(model);
    ASSERT_TRUE(built);
  }
  // The effect draws the written quad model, its data loaded.
  bool UseQuadModel(GeometryEffect* effect) {
    // Gives false when the name finds no model, which is how a failed WriteQuadModel shows up in
    // the test. The stream data is loaded at once, so the first draw already has its mesh.
    effect->SetModelResByName(kRingModel);
    ModelRes* model = effect->GetModelRes(0);
    if (model && !model->IsStreamDataLoaded()) textures->Manager().LoadStreamDataNow(model, false);
    return model != nullptr;
  }
  // The refresh runs before the effect has a key. Tests that need keys add them afterwards and
  // then collect them with CollectKeyFrames or by sending TriggerEffect.
  GeometryEffect* MakeEffect() {
    GeometryEffect* effect = Make<GeometryEffect>("GeometryEffect");
    effect->UpdateWorldTransform();
    return effect;
  }
  // The key is made under the effect and filled through its script properties. Only the x scale is
  // set, so the y scale can show that untouched values keep their default of 1.
  GEKeyFrame* AddKey(GeometryEffect* effect, float time, float scale, float opacity = 1.0f) {
    GEKeyFrame* key = Make<GEKeyFrame>("GEKeyFrame", effect);
    scripts->SetPropertyValue(key, "keyTime", time);
    scripts->SetPropertyValue(key, "keyScaleX", scale);
    scripts->SetPropertyValue(key, "keyOpacity", opacity);
    return key;
  }
  bool modelsRegistered = false;

  // Walks the linked list from the newest instance and checks its length against the effect's own
  // counter. The pointers hold only until an update or a kill removes an instance.
  static std::vector<GeometryEffectInstance*> Instances(GeometryEffect* effect) {
    std::vector<GeometryEffectInstance*> out;
    for (GeometryEffectInstance* i = effect->GetFirstInstance(); i; i = i->next) out.push_back(i);
    EXPECT_EQ(static_cast<int>(out.size()), effect->GetInstanceCount());
    return out;
  }
};

TEST_F(GeometryEffectTest, KeysAreCollectedInTimeOrderAndInterpolated) {
  GeometryEffect* effect = MakeEffect();
  GEKeyFrame* late = AddKey(effect, 1.0f, 3.0f);
  GEKeyFrame* early = AddKey(effect, 0.0f, 1.0f);
  // Two keys share the time 2 and must stay in the order they were made. Their different scales, 5
  // and 7, tell which of them an interpolation used.
  GEKeyFrame* equalA = AddKey(effect, 2.0f, 5.0f, 0.5f);
  GEKeyFrame* equalB = AddKey(effect, 2.0f, 7.0f, 0.25f);
  Make<LensFlare>("LensFlare", effect);  // not a key
  ASSERT_TRUE(scripts->Send(effect, "TriggerEffect"));
  const std::vector<GEKeyFrame*> expected = {early, late, equalA, equalB};
  ASSERT_EQ(4, effect->GetKeyFrames().Count());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(expected[i], effect->GetKeyFrames()[i]) << i;
  // At 0.25 the scale is 1 + 0.25 x (3 - 1) = 1.5, and at 1.5 it is halfway from 3 to 5. Times
  // before the first key take the first key. Exactly at 2 the first of the equal keys answers, and
  // past it the last one.
  const struct {
    float elapsed, scale, opacity;
  } cases[] = {{0.25f, 1.5f, 1.0f}, {0.0f, 1.0f, 1.0f}, {-1.0f, 1.0f, 1.0f}, {1.0f, 3.0f, 1.0f},
               {1.5f, 4.0f, 0.75f}, {2.0f, 5.0f, 0.5f}, {9.0f, 7.0f, 0.25f}};
  for (const auto& c : cases) {
    GEKeyValues key;
    ASSERT_TRUE(effect->InterpolateKey(c.elapsed, &key));
    EXPECT_FLOAT_EQ(c.scale, key.scaleX) << c.elapsed;
    EXPECT_FLOAT_EQ(c.opacity, key.opacity) << c.elapsed;
    EXPECT_FLOAT_EQ(1.0f, key.scaleY) << "defaults stay";
  }
  // The own instance shows the key of its elapsed time.
  effect->UpdateInstances(0.25f);
  ASSERT_EQ(1, effect->GetInstanceCount());
  EXPECT_TRUE(effect->GetOwnInstance()->hasKey);
  EXPECT_FLOAT_EQ(1.5f, effect->GetOwnInstance()->key.scaleX);
}

TEST_F(GeometryEffectTest, InstancesEndOrWrapAndAnEndlessWrapIsRemoved) {
  // Each case makes two updates, and a second step of 0 must change nothing. With a life of 2, a
  // step of 4.5 leaves -2.5, which needs two wraps to reach 1.5. A life of 0 or less could never
  // wrap back above zero, so the instance goes even though it loops.
  const struct {
    bool looping;
    float lifeTime;
    float steps[2];
    bool alive;
    float remaining;
  } cases[] = {
      {true, 2.0f, {2.5f, 0.0f}, true, 1.5f},      // -0.5 goes on at 1.5
      {true, 2.0f, {4.5f, 0.0f}, true, 1.5f},
      {false, 2.0f, {2.0f, 0.0f}, true, 0.0f},     // at its end it still shows
      {false, 2.0f, {2.0f, 0.01f}, false, 0.0f},   // the first update after 2 s ends it
      {false, 2.0f, {2.5f, 0.0f}, false, 0.0f},
      {true, 0.0f, {0.0f, 0.0f}, false, 0.0f},     // would wrap forever
      {true, -1.0f, {0.1f, 0.0f}, false, 0.0f},
  };
  for (const auto& c : cases) {
    GeometryEffect* effect = MakeEffect();
    AddKey(effect, 0.0f, 1.0f);
    effect->CollectKeyFrames();
    effect->SetLooping(c.looping);
    effect->SetDuration(c.lifeTime);
    effect->TriggerAt(Vector(0, 0, 10), Quat());
    for (float dt : c.steps) effect->UpdateInstances(dt);
    ASSERT_EQ(c.alive ? 1 : 0, effect->GetInstanceCount()) << c.looping << " " << c.lifeTime << " " << c.steps[0];
    // An effect whose instance has ended has no first instance to read.
    if (c.alive) {
      EXPECT_NEAR(c.remaining, effect->GetFirstInstance()->remaining, 1e-5f) << c.steps[0];
    }
  }
}

TEST_F(GeometryEffectTest, ScriptTriggersAndTheOwnInstance) {
  GeometryEffect* effect = MakeEffect();
  AddKey(effect, 0.0f, 1.0f);
  PivotNode* target = Make<PivotNode>("PivotNode");
  Entity* notPivot = Make<LensFlare>("LensFlare");
  ASSERT_TRUE(scripts->Send(effect, "TriggerEffect"));
  // Sending TriggerEffect again reuses the own instance, while each Trigger(entity) below adds a
  // new one: 1 + 2 = 3.
  ASSERT_TRUE(scripts->Send(effect, "TriggerEffect"));
  ASSERT_EQ(1, effect->GetInstanceCount()) << "one own instance";
  EXPECT_EQ(effect, effect->GetOwnInstance()->target.Get());
  ASSERT_TRUE(scripts->SendValues(effect, "Trigger(entity)", static_cast<Entity*>(target)));
  ASSERT_TRUE(scripts->SendValues(effect, "Trigger(entity)", static_cast<Entity*>(target)));
  EXPECT_EQ(3, effect->GetInstanceCount());
  // The message is still answered, but an entity that is no pivot node adds no instance.
  ASSERT_TRUE(scripts->SendValues(effect, "Trigger(entity)", notPivot));
  EXPECT_EQ(3, effect->GetInstanceCount()) << "not a pivot node: nothing";
  ASSERT_TRUE(scripts->SendValues(effect, "Trigger(vector,quaternion)", Vector(1, 2, 3), Quat(0, 0, 0, 1)));
  ASSERT_TRUE(
      scripts->SendValues(effect, "Trigger(entity,vector,quaternion)", static_cast<Entity*>(target), Vector(0, 1, 0),
                          Quat(0, 1, 0, 0)));
  // From the front: the entity trigger with an offset, the world trigger, the two plain entity
  // triggers and, last, the own instance that was started first.
  std::vector<GeometryEffectInstance*> all = Instances(effect);
  ASSERT_EQ(5u, all.size());
  EXPECT_EQ(target, all[0]->target.Get()) << "newest first";
  EXPECT_FLOAT_EQ(1.0f, all[0]->rotation.y);
  EXPECT_FLOAT_EQ(1.0f, all[0]->position.y);
  EXPECT_EQ(nullptr, all[1]->target.Get());
  EXPECT_FLOAT_EQ(3.0f, all[1]->position.z);
  EXPECT_EQ(effect->GetOwnInstance(), all[4]);
  // A dead target ends its instances at the next update.
  roots.erase(std::find(roots.begin(), roots.end(), static_cast<Entity*>(target)));
  // It has just been taken out of roots, as TearDown would otherwise delete it a second time.
  DeleteEntity(target);
  // No time passes, so only the dead target can end an instance. Three of the five followed it;
  // the own instance and the one placed in the world remain.
  effect->UpdateInstances(0.0f);
  EXPECT_EQ(2, effect->GetInstanceCount());
  ASSERT_TRUE(scripts->Send(effect, "KillAllEffects"));
  EXPECT_EQ(0, effect->GetInstanceCount());
  // The kill must also clear the effect's pointer to its own instance, which would otherwise point
  // at a removed one.
  EXPECT_EQ(nullptr, effect->GetOwnInstance());
}

TEST_F(GeometryEffectTest, TriggerAtStartStartsTheOwnInstanceOnEveryRefresh) {
  GeometryEffect* effect = MakeEffect();
  AddKey(effect, 0.0f, 2.0f);
  scripts->SetPropertyValue(effect, "triggerAtStart", true);
  // Two refreshes in a row must neither add a second own instance nor collect the same key twice.
  effect->UpdateWorldTransform();
  effect->UpdateWorldTransform();
  ASSERT_EQ(1, effect->GetInstanceCount());
  EXPECT_EQ(1, effect->GetKeyFrames().Count());
}

TEST_F(GeometryEffectTest, PausedAndFrozenInstancesKeepTheirKeyWhileThePassDraws) {
  GeometryEffect* effect = MakeEffect();
  AddKey(effect, 0.0f, 1.0f);
  AddKey(effect, 1.0f, 3.0f);
  ASSERT_TRUE(scripts->Send(effect, "TriggerEffect"));
  effect->TriggerAt(Vector(0, 0, 10), Quat());
  // Freezing applies to the own instance and the placed one alike. With a life of 2 s, 1.5 s
  // remain, and the scale is 1 + 0.5 x (3 - 1) = 2.
  ASSERT_TRUE(scripts->SendValues(effect, "SetTimeAndFreeze(number)", 0.5f));
  EXPECT_TRUE(effect->GetPaused());
  Aux3DRA* aux = Aux3DRA::GetInstance();
  // Three steps of 0.25 s would take 0.75 s off the remaining time if the pause did not hold.
  for (int f = 0; f < 3; ++f) {
    frame->Step(0.25f);
    aux->Prepare();
    aux->Render();
    for (GeometryEffectInstance* i : Instances(effect)) {
      EXPECT_FLOAT_EQ(1.5f, i->remaining);
      EXPECT_FLOAT_EQ(2.0f, i->key.scaleX) << "the 0.5 s key";
    }
  }
  // Time goes on from the frozen 0.5 s: one step leads to 0.75 s, where the scale is 1 + 0.75 x 2
  // = 2.5.
  ASSERT_TRUE(scripts->SendValues(effect, "PauseAll(truth)", false));
  frame->Step(0.25f);
  aux->Render();
  EXPECT_FLOAT_EQ(2.5f, effect->GetOwnInstance()->key.scaleX);
  // A hidden or disabled node is not drawn and its time stands.
  effect->SetVisibleFlag(false);
  aux->Render();
  // 2 - 0.5 - 0.25 = 1.25, the value after the previous render; the render of the hidden node took
  // nothing off.
  EXPECT_FLOAT_EQ(1.25f, effect->GetOwnInstance()->remaining);
}

TEST_F(GeometryEffectTest, LoopingWorldInstancesOutsideTheViewKeepTheirKey) {
  GeometryEffect* effect = MakeEffect();
  AddKey(effect, 0.0f, 1.0f);
  AddKey(effect, 2.0f, 5.0f);
  effect->CollectKeyFrames();
  effect->SetLooping(true);
  effect->SetEffectRadius(1.0f);
  GeometryEffectInstance* inside = effect->TriggerAt(Vector(0, 0, 10), Quat());
  GeometryEffectInstance* behind = effect->TriggerAt(Vector(0, 0, -10), Quat());
  // A quarter of the way between the keys the scale is 1 + 0.25 x (5 - 1) = 2.
  effect->UpdateInstances(0.5f);
  EXPECT_TRUE(inside->visible);
  EXPECT_FALSE(behind->visible);
  EXPECT_FLOAT_EQ(2.0f, inside->key.scaleX);
  EXPECT_FALSE(behind->hasKey) << "hidden: no key taken";
  effect->SetPlaceInHUD(true);
  effect->UpdateInstances(0.5f);
  EXPECT_TRUE(behind->visible) << "HUD instances are always visible";
  // The hidden instance kept its time running: it shows the key of 1 s, 1 + 0.5 x 4 = 3, and not
  // the 2 it would show had its clock started only now.
  EXPECT_FLOAT_EQ(3.0f, behind->key.scaleX);
}

TEST_F(GeometryEffectTest, WithoutKeysOrModelNothingIsDrawn) {
  GeometryEffect* effect = MakeEffect();
  effect->TriggerAt(Vector(0, 0, 10), Quat());
  // The recorder is not cleared again, so the last check covers the draws of both renders.
  D3D9Recorder::Get().Clear();
  Aux3DRA::GetInstance()->Render();
  // An instance without a key is kept and merely not drawn.
  EXPECT_EQ(1, effect->GetInstanceCount());
  EXPECT_FALSE(effect->GetFirstInstance()->hasKey);
  EXPECT_TRUE(CallsOf(D3D9_DRAW_INDEXED_PRIMITIVE).empty());
  AddKey(effect, 0.0f, 1.0f);
  effect->CollectKeyFrames();
  Aux3DRA::GetInstance()->Render();
  EXPECT_TRUE(effect->GetFirstInstance()->hasKey);
  EXPECT_TRUE(CallsOf(D3D9_DRAW_INDEXED_PRIMITIVE).empty()) << "no model";
}

TEST_F(GeometryEffectTest, EachVisibleInstanceDrawsTheFirstMeshWithItsKeyTransformAndBlend) {
  WriteQuadModel();
  GeometryEffect* effect = MakeEffect();
  ASSERT_TRUE(UseQuadModel(effect));
  GEKeyFrame* key = AddKey(effect, 0.0f, 2.0f, 0.5f);
  scripts->SetPropertyValue(key, "keyTranslationY", 1.0f);
  scripts->SetPropertyValue(key, "keyRotationZ", 0.25f);
  effect->CollectKeyFrames();
  effect->TriggerAt(Vector(0, 0, 10), Quat());
  effect->TriggerAt(Vector(3, 0, 20), Quat());
  // The destinations are Direct3D blend factors: 6 is inverse source alpha for normal blending, 2
  // is one for additive. The last case shows that HUD placement changes the depth mode, as it
  // differs from the world case that also does not write depth.
  const struct {
    bool additive, writeDepth, hud;
    int destination, depthMode;
  } cases[] = {{false, true, false, 6, 0}, {true, false, false, 2, 2}, {false, false, true, 6, 1}};
  for (const auto& c : cases) {
    effect->SetAdditiveBlending(c.additive);
    effect->SetWriteDepthBuffer(c.writeDepth);
    effect->SetPlaceInHUD(c.hud);
    D3D9Recorder::Get().Clear();
    Aux3DRA::GetInstance()->Render();
    EXPECT_EQ(2u, CallsOf(D3D9_DRAW_INDEXED_PRIMITIVE).size()) << c.additive;
    // The state of the instances' own draws (the pass goes on to the
    // sprites after them).
    effect->DrawInstances();
    EXPECT_EQ(5, (gfx->GetCommittedState().wordB >> 10) & 0x3F) << "source alpha";
    EXPECT_EQ(c.destination, static_cast<int>((gfx->GetCommittedState().wordA >> 24) & 0x3F));
    EXPECT_EQ(c.depthMode, gfx->GetCommittedState().GetDepthMode());
    EXPECT_FLOAT_EQ(0.5f, gfx->GetFixedFunctionState().pixelScalar) << "the key opacity";
  }
  // World placement: scale 2, a quarter turn about z, up 1, at the instance.
  effect->SetPlaceInHUD(false);
  // The newest instance comes first, so this is the one at (3, 0, 20).
  GeometryEffectInstance* last = effect->GetFirstInstance();
  const Matrix44 world = effect->GetInstanceMatrix(*last);
  const Vector corner = world.TransformPoint(Vector(1, 0, 0));
  EXPECT_NEAR(3.0f, corner.x, 1e-4f);
  // The point (1, 0, 0) is scaled to length 2 and turned onto the y axis, then raised by 1.
  // Squaring the distance, 2 x 2² = 8, accepts a turn in either direction.
  EXPECT_NEAR(2.0f * (corner.y - 1.0f) * (corner.y - 1.0f), 8.0f, 1e-3f) << "two units off the centre";
  EXPECT_NEAR(20.0f, corner.z, 1e-4f);
  const Vector centre = world.TransformPoint(Vector(0, 0, 0));
  EXPECT_NEAR(3.0f, centre.x, 1e-4f);
  EXPECT_NEAR(1.0f, centre.y, 1e-4f);
  // HUD placement: pixel (32 + 16, 32) of the render buffer at depth z 0.5
  // lies on the view ray through that pixel.
  effect->SetPlaceInHUD(true);
  // In the HUD the position counts pixels from the top left corner: x 3 is the instance's own, y 1
  // its 0 plus the key's translation of 1. Clip space has y upwards, hence the reversed sign in
  // the second check.
  const Matrix44 hud = effect->GetInstanceMatrix(*last);
  const Vector4 clip = master->GetView().viewProjection.Transform(Vector4(hud.TransformPoint(Vector(0, 0, 0)), 1));
  const float width = static_cast<float>(gfx->GetResolutionWidth()), height = static_cast<float>(gfx->GetResolutionHeight());
  EXPECT_NEAR(3.0f / width * 2.0f - 1.0f, clip.x / clip.w, 1e-4f);
  EXPECT_NEAR(1.0f - 1.0f / height * 2.0f, clip.y / clip.w, 1e-4f);
}

uint32_t GreyTexel(int, int) { return 0xFF808080u; }

// A key's texture scroll moves the texture by whole texels of its height:
// the offset of the draw is trunc(height x scroll) / height.
TEST_F(GeometryEffectTest, TheKeyScrollOffsetsTheTextureByWholeTexels) {
  ASSERT_NE(nullptr, LoadTexture("/textures/ring.texture", GreyTexel));
  WriteQuadModel("/textures/ring.texture");
  GeometryEffect* effect = MakeEffect();
  ASSERT_TRUE(UseQuadModel(effect));
  TextureBuffer* texture = LoadedColourBuffer(effect->GetModelRes(0)->GetMeshTexture(0, 0, 0, 0));
  ASSERT_NE(nullptr, texture);
  const int texels = texture->GetHeight();
  GEKeyFrame* key = AddKey(effect, 0.0f, 1.0f, 1.0f);
  effect->CollectKeyFrames();
  effect->TriggerAt(Vector(0, 0, 10), Quat());
  effect->DrawInstances();
  EXPECT_FLOAT_EQ(0.0f, gfx->GetFixedFunctionState().textureOffset[1]) << "no scroll";
  // The height times this scroll is 1.5, cut to 1 whole texel. With 8 texels, for example, 0.1875
  // becomes an offset of 0.125. The half texel keeps float rounding from tipping the result to a
  // neighbour.
  scripts->SetPropertyValue(key, "keyTextureScroll", 1.5f / texels);
  // The changed key is collected again, and an update without time hands its values to the
  // instance before the draw.
  effect->CollectKeyFrames();
  effect->UpdateInstances(0.0f);
  effect->DrawInstances();
  EXPECT_FLOAT_EQ(1.0f / texels, gfx->GetFixedFunctionState().textureOffset[1]);
  EXPECT_FLOAT_EQ(0.0f, gfx->GetFixedFunctionState().textureOffset[0]);
}

uint32_t WhiteSpriteTexel(int, int) { return 0xFFFFFFFFu; }
uint32_t BlackSpriteTexel(int, int) { return 0xFF000000u; }

// The 3D sprite pass draws the geometry effects between sprite layers 31
// and 32: the real effect's mesh, with its texture, draws between the two
// sprites' quads, each with its own; a hidden and a disabled effect with
// instances of their own draw nothing.
TEST_F(GeometryEffectTest, TheSpritePassDrawsEffectsBetweenSpriteLayers31And32) {
  Texture* ring = LoadTexture("/textures/ring.texture", GreyTexel);
  ASSERT_NE(nullptr, ring);
  WriteQuadModel("/textures/ring.texture");
  // All three effects get a model, a key and an instance, so only the hidden or disabled flag can
  // keep the last two from drawing.
  GeometryEffect* effects[3];
  for (GeometryEffect*& effect : effects) {
    effect = MakeEffect();
    ASSERT_TRUE(UseQuadModel(effect));
    AddKey(effect, 0.0f, 1.0f);
    effect->CollectKeyFrames();
    effect->TriggerAt(Vector(0, 0, 10), Quat());
  }
  effects[1]->SetVisibleFlag(false);
  effects[2]->SetEnabled(false);
  const struct {
    int layer;
    const char* texture;
    uint32_t (*texel)(int, int);
  } sprites[] = {{32, "/textures/above.texture", WhiteSpriteTexel}, {31, "/textures/below.texture", BlackSpriteTexel}};
  std::vector<const void*> expected;
  for (const auto& s : sprites) {
    Texture* texture = LoadTexture(s.texture, s.texel);
    ASSERT_NE(nullptr, texture);
    Sprite* sprite = Make<Sprite>("Sprite");
    ASSERT_NE(nullptr, sprite);
    sprite->SetTexture(s.texture);
    sprite->Set3D(true);
    sprite->SetPriorityLayer(s.layer);
    sprite->SetSpriteSize(Vector(1, 1, 0));
    // Both sprites are nearer than the effects at z 10, so sorting by distance could not put the
    // effect between them.
    sprite->GetTransform().SetLocalPosition(Vector(0, 0, 5), 16);
    // Inserting at the front turns the order of creation into the drawing order, layer 31 before
    // layer 32.
    expected.insert(expected.begin(), LoadedColourBuffer(texture)->GetDeviceTexture());
  }
  expected.insert(expected.begin() + 1, LoadedColourBuffer(ring)->GetDeviceTexture());
  Aux3DRA* aux = Aux3DRA::GetInstance();
  aux->Prepare();
  // Only the draws recorded after this count are compared, and there must be exactly three:
  // sprite, effect, sprite.
  const size_t before = TexturesAtDraws(0).size();
  aux->Render();
  const std::vector<const void*> bound = TexturesAtDraws(0);
  ASSERT_EQ(before + 3, bound.size());
  EXPECT_EQ(expected, std::vector<const void*>(bound.begin() + static_cast<long>(before), bound.end()));
}

}  // namespace
