// EffectsLib (22): the collision effect type of what a contact's second
// actor belongs to (real capsule, model and terrain bodies; by texture on a
// real terrain), the hit-record copies, the generic particle systems on
// engine slots, the forwards to the GFX nodes and the highlight controller,
// and the sprite line. With the same real surfaces: GFXDecalEffectType
// (52) laying decals on mock-up boxes, and EffectBase's (59) editor fire at
// what the editor camera sees.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/effects/effectslib_qrx.h"
#include "game/effects/gfxeffects_qrx.h"
#include "kernel/assets/assetmanager.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/assets/particles/particlesysteminstance.h"
#include "kernel/assets/particles/particlesystemslot.h"
#include "kernel/assets/terrain/terrainasset.h"
#include "kernel/assets/terrain/terrainbuilder.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/scenegraph/effects/decalmanager.h"
#include "kernel/scenegraph/periphery/mockupbox.h"
#include "kernel/scenegraph/terrainnode.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/toolbox/matrix44.h"
#include "tests/game/effects/effectsfixture.h"
#include "tests/support/physicsscene.h"

namespace effectstest {
namespace {

const int kFxLibCallerIndex = 640;
const int kFxForwardIndex = 641;

// Calls the library's functions with what the test sets and keeps results.
struct FxLibCaller : ScriptModule<FxLibCaller> {};
const FxLibCaller::Property<int32_t> kFxLibResult{"fxLibResult:integer", nullptr, nullptr};
const FxLibCaller::Property<TakeAHitStruct> kFxLibHit{"fxLibHit:TakeAHitStruct", nullptr, nullptr};
// The contact point and motion of the texture look-up.
const FxLibCaller::Property<Vector> kFxLibPoint{"fxLibPoint:vector", nullptr, nullptr};
const FxLibCaller::Property<Vector> kFxLibMotion{"fxLibMotion:vector", nullptr, nullptr};
struct FxLibCallerRoot : FxLibCaller::Block<FxLibCallerRoot> {
  void OnPackage(EntityRef actor) {
    ScriptFunctionLocal<PhysicsContactInfo> contact;
    contact.Get().actorb() = actor;
    HANDLER_CALL_FOR(Property(kFxLibResult), effectslib::kGetEffectPackageBasedOnModel, contact.Get());
  }
  void OnTexturePackage(EntityRef actor) {
    ScriptFunctionLocal<PhysicsContactInfo> contact;
    contact.Get().actorb() = actor;
    contact.Get().vpoint() = Property(kFxLibPoint).Get();
    contact.Get().motiondirorcontactforce() = Property(kFxLibMotion).Get();
    HANDLER_CALL_FOR(Property(kFxLibResult), effectslib::kGetEffectPackageBasedOnTexture, contact.Get());
  }
  void OnCopies(EntityRef a, EntityRef b) {
    ScriptFunctionLocal<PhysicsCastHitInfo> ray;
    ray.Get().vpoint() = Vector(1, 2, 3);
    ray.Get().vnormal() = Vector(0, 1, 0);
    ray.Get().t() = 0.25f;
    ray.Get().node() = a;
    ray.Get().texture() = b;
    ray.Get().actor() = b;
    Property(kFxLibHit)->ePhysInfoActorB() = a;
    Property(kFxLibHit)->vPhysInfoContactForce() = Vector(9, 9, 9);
    Property(kFxLibHit)->nDamage() = 40.0f;
    HANDLER_CALL(effectslib::kAddHitInfoToTakeAHitStruct, Property(kFxLibHit).Get(), ray.Get());
  }
  void OnContactCopy(EntityRef a, EntityRef b) {
    ScriptFunctionLocal<PhysicsContactInfo> contact;
    contact.Get().actora() = a;
    contact.Get().actorb() = b;
    contact.Get().vpoint() = Vector(4, 5, 6);
    contact.Get().vnormal() = Vector(0, 0, 1);
    contact.Get().t() = 0.5f;
    contact.Get().motiondirorcontactforce() = Vector(7, 0, 0);
    HANDLER_CALL(effectslib::kAddContactInfoToTakeAHitStruct, Property(kFxLibHit).Get(), contact.Get());
  }
  void OnGeneric(int32_t id, int32_t previous) {
    HANDLER_CALL_FOR(Property(kFxLibResult), effectslib::kFireGenericParticle, id, Vector(1, 0, 0), Vector(1, 0, 0), previous);
  }
  void OnForwards(EntityRef model) {
    HANDLER_CALL(effectslib::kSetBrightness, 0.75f);
    HANDLER_CALL(effectslib::kHighlight, model, 2);
    HANDLER_CALL(effectslib::kUnHighlight, model);
  }
  void OnAddGeneric(EntityRef e, int32_t id) { HANDLER_CALL(effectslib::kAddGenericParticle, e, id); }
  void OnStopGeneric(int32_t id, int32_t emitter) { HANDLER_CALL(effectslib::kStopGenericParticle, id, emitter); }
  void OnSpriteLine(EntityRef sprite, Vector a, Vector b) { HANDLER_CALL(effectslib::kSpriteLine, sprite, a, b); }
  void OnDecalHit(EntityRef decal, Vector point, Vector normal, EntityRef node) {
    ScriptFunctionLocal<TakeAHitStruct> hit;
    hit.Get().vPhysInfoPoint() = point;
    hit.Get().vPhysInfoNormal() = normal;
    hit.Get().ePhysInfoNode() = node;
    HANDLER_SEND(decal, gfxdecaleffecttype::kApplyEffect, hit.Get());
  }
};
constexpr ScriptMessage<void(EntityRef)> kFxLibPackage{"fxlib_package(entity)"};
constexpr ScriptMessage<void(EntityRef)> kFxLibTexturePackage{"fxlib_texture_package(entity)"};
constexpr ScriptMessage<void(EntityRef, EntityRef)> kFxLibCopies{"fxlib_copies(entity,entity)"};
constexpr ScriptMessage<void(EntityRef, EntityRef)> kFxLibContactCopy{"fxlib_contact_copy(entity,entity)"};
constexpr ScriptMessage<void(int32_t, int32_t)> kFxLibGeneric{"fxlib_generic(integer,integer)"};
constexpr ScriptMessage<void(EntityRef, int32_t)> kFxLibAddGeneric{"fxlib_add_generic(entity,integer)"};
constexpr ScriptMessage<void(int32_t, int32_t)> kFxLibStopGeneric{"fxlib_stop_generic(integer,integer)"};
constexpr ScriptMessage<void(EntityRef)> kFxLibForwards{"fxlib_forwards(entity)"};
constexpr ScriptMessage<void(EntityRef, Vector, Vector)> kFxLibSpriteLine{"fxlib_sprite_line(entity,vector,vector)"};
constexpr ScriptMessage<void(EntityRef, Vector, Vector, EntityRef)> kFxLibDecalHit{"fxlib_decal_hit(entity,vector,vector,entity)"};

// A GFX node: what reaches it, in order.
FxLines* g_fxForwarded = nullptr;
struct FxForward : ScriptModule<FxForward> {};
struct FxForwardRoot : FxForward::Block<FxForwardRoot> {
  void OnBrightness(float v) { g_fxForwarded->push_back(FxName() + " brightness " + std::to_string(v).substr(0, 4)); }
  std::string FxName() { return Self()->GetName() ? Self()->GetName() : "?"; }
};
constexpr ScriptMessage<void(float)> kFxSetBrightness{"command_set_brightness(number)"};

class EffectsLibTest : public EffectsTest {
protected:
  void BeforeStart(GameModuleKit& kit) override {
    kit.UsePhysicsNodeTypes();
    kit.UseMockupBoxType();
    kit.UseEffectNodeTypes();
  }
  void SetUp() override {
    EffectsTest::SetUp();
    g_fxForwarded = &m_forwarded;
    ASSERT_NE(nullptr, RegisterScriptModule<FxLibCaller>(
                           ScriptModuleHeader("FxLibCaller", kFxLibCallerIndex).Base("Node"),
                           {RootBlock<FxLibCallerRoot>(), On<&FxLibCallerRoot::OnPackage>(kFxLibPackage),
                            On<&FxLibCallerRoot::OnTexturePackage>(kFxLibTexturePackage),
                            On<&FxLibCallerRoot::OnCopies>(kFxLibCopies), On<&FxLibCallerRoot::OnContactCopy>(kFxLibContactCopy),
                            On<&FxLibCallerRoot::OnGeneric>(kFxLibGeneric), On<&FxLibCallerRoot::OnForwards>(kFxLibForwards),
                            On<&FxLibCallerRoot::OnAddGeneric>(kFxLibAddGeneric),
                            On<&FxLibCallerRoot::OnStopGeneric>(kFxLibStopGeneric),
                            On<&FxLibCallerRoot::OnSpriteLine>(kFxLibSpriteLine),
                            On<&FxLibCallerRoot::OnDecalHit>(kFxLibDecalHit)}));
    ASSERT_NE(nullptr, RegisterScriptModule<FxForward>(ScriptModuleHeader("FxForward", kFxForwardIndex).Base("Node"),
                                                       {RootBlock<FxForwardRoot>(), On<&FxForwardRoot::OnBrightness>(kFxSetBrightness)}));
    m_libCaller = Make("FxLibCaller", "libcaller");
    m_physics.reset(new PhysicsScene(*m_kit));
    ASSERT_TRUE(m_physics->Ready());
  }
  void TearDown() override {
    m_physics.reset();
    g_fxForwarded = nullptr;
    EffectsTest::TearDown();
  }
  int32_t PackageOf(Entity* actor) {
    Kit().SendValues(m_libCaller, "fxlib_package(entity)", EntityRef(actor));
    return Kit().Property<int32_t>(m_libCaller, "fxLibResult");
  }
  int32_t TexturePackageOf(Entity* actor) {
    Kit().SetPropertyValue(m_libCaller, "fxLibResult", 99);
    Kit().SendValues(m_libCaller, "fxlib_texture_package(entity)", EntityRef(actor));
    return Kit().Property<int32_t>(m_libCaller, "fxLibResult");
  }
  Entity* Library() { return m_kit->Library(22); }
  // The first actor of a node's physics body.
  Entity* FxLibFirstActor(Entity* node) {
    const EntityRef body = Kit().Property<EntityRef>(node, "physics");
    if (!body.Get()) return nullptr;
    const ScriptList<EntityRef> actors = Kit().Property<ScriptList<EntityRef>>(body.Get(), "actors");
    return actors.Size() > 0 ? actors[0].Get().Get() : nullptr;
  }

  std::unique_ptr<PhysicsScene> m_physics;
  Entity* m_libCaller = nullptr;
  FxLines m_forwarded;
};

// A character's capsule is 8; a plain capsule and no actor are -1; the
// texture look-up answers -1 for what is no terrain.
TEST_F(EffectsLibTest, ThePackageOfWhatAContactTouched) {
  CollisionCapsuleNode* body = m_physics->Capsule("CharacterPhysics", "body", nullptr, Vector(0, 5, 0), 1, 1);
  CollisionCapsuleNode* plain = m_physics->Capsule(nullptr, "plain", nullptr, Vector(3, 5, 0), 1, 1);
  ASSERT_NE(nullptr, body);
  const EntityRef bodyActor = Kit().Property<EntityRef>(body, "actor");
  const EntityRef plainActor = Kit().Property<EntityRef>(plain, "actor");
  ASSERT_NE(nullptr, bodyActor.Get());
  EXPECT_EQ(8, PackageOf(bodyActor.Get()));
  EXPECT_EQ(-1, PackageOf(plainActor.Get()));
  EXPECT_EQ(-1, TexturePackageOf(bodyActor.Get())) << "a capsule is no terrain";
  EXPECT_EQ(-1, PackageOf(nullptr));
  EXPECT_EQ(-1, TexturePackageOf(nullptr));
}

// A model answers its resource's package when the resource carries the
// ModelEffects script, -1 without it.
TEST_F(EffectsLibTest, AModelAnswersItsResourcesPackage) {
  AssetType* marked = static_cast<AssetType*>(GetScriptHandle(42)->CreateEntityType(ModelRes::s_type));
  ASSERT_NE(nullptr, marked);
  Model* crate = m_physics->LooseModel("/models/fxcrate.model", Vector(0, 5, 0), Vector(0.5f, 0.5f, 0.5f), 1, marked);
  Model* plain = m_physics->LooseModel("/models/fxplain.model", Vector(5, 5, 0), Vector(0.5f, 0.5f, 0.5f));
  ASSERT_NE(nullptr, crate);
  ASSERT_NE(nullptr, plain);
  Entity* resource = AssetManager::GetInstance()->FindAsset("/models/fxcrate.model", ModelRes::s_type);
  ASSERT_NE(nullptr, resource);
  for (int32_t package : {14, 3}) {
    Kit().SetPropertyValue(resource, "m_iSpecificEffectPackage", package);
    EXPECT_EQ(package, PackageOf(FxLibFirstActor(crate)));
  }
  EXPECT_EQ(-1, PackageOf(FxLibFirstActor(plain)));
  EXPECT_EQ(-1, TexturePackageOf(FxLibFirstActor(crate))) << "a model is no terrain";
}

// The two copies set exactly their fields and leave the others alone.
TEST_F(EffectsLibTest, HitRecordCopiesFieldByField) {
  Entity* a = Make(nullptr, "a", nullptr, "PivotNode");
  Entity* b = Make(nullptr, "b", nullptr, "PivotNode");
  Kit().SendValues(m_libCaller, "fxlib_copies(entity,entity)", EntityRef(a), EntityRef(b));
  TakeAHitStruct hit = Kit().Property<TakeAHitStruct>(m_libCaller, "fxLibHit");
  EXPECT_EQ(0.25f, hit.nPhysInfoT().Get());
  EXPECT_EQ(Vector(0, 1, 0), hit.vPhysInfoNormal().Get());
  EXPECT_EQ(a, hit.ePhysInfoNode().Get().Get());
  EXPECT_EQ(b, hit.ePhysInfoActor().Get().Get());
  EXPECT_EQ(Vector(1, 2, 3), hit.vPhysInfoPoint().Get());
  EXPECT_EQ(b, hit.ePhysInfoTexture().Get().Get());
  EXPECT_EQ(nullptr, hit.ePhysInfoActorB().Get().Get());
  EXPECT_EQ(Vector(0, 0, 0), hit.vPhysInfoContactForce().Get());
  EXPECT_EQ(40.0f, hit.nDamage().Get());

  Kit().SendValues(m_libCaller, "fxlib_contact_copy(entity,entity)", EntityRef(b), EntityRef(a));
  hit = Kit().Property<TakeAHitStruct>(m_libCaller, "fxLibHit");
  EXPECT_EQ(0.5f, hit.nPhysInfoT().Get());
  EXPECT_EQ(Vector(0, 0, 1), hit.vPhysInfoNormal().Get());
  EXPECT_EQ(nullptr, hit.ePhysInfoNode().Get().Get());
  EXPECT_EQ(b, hit.ePhysInfoActor().Get().Get());
  EXPECT_EQ(Vector(4, 5, 6), hit.vPhysInfoPoint().Get());
  EXPECT_EQ(nullptr, hit.ePhysInfoTexture().Get().Get());
  EXPECT_EQ(a, hit.ePhysInfoActorB().Get().Get());
  EXPECT_EQ(Vector(7, 0, 0), hit.vPhysInfoContactForce().Get());
  EXPECT_EQ(40.0f, hit.nDamage().Get());
}

// Id 3 in an empty list leaves 0-2 None; 0 changes nothing; a fire makes
// an emitter turned from (0, 1, 0) onto the direction, and passing it back
// replaces it; ids without a slot answer -1.
TEST_F(EffectsLibTest, GenericParticleSystems) {
  Entity* slot = Make(nullptr, "generic", nullptr, "ParticleSystemSlot");
  Entity* plain = Make(nullptr, "plain", nullptr, "PivotNode");
  Kit().SendValues(m_libCaller, "fxlib_add_generic(entity,integer)", EntityRef(slot), 0);
  EXPECT_EQ(0, Kit().Property<ScriptList<EntityRef>>(Library(), "g_eGenericParticlesList").Size());
  Kit().SendValues(m_libCaller, "fxlib_add_generic(entity,integer)", EntityRef(slot), 3);
  Kit().SendValues(m_libCaller, "fxlib_add_generic(entity,integer)", EntityRef(plain), 1);
  const ScriptList<EntityRef> list = Kit().Property<ScriptList<EntityRef>>(Library(), "g_eGenericParticlesList");
  ASSERT_EQ(4, list.Size());
  EXPECT_EQ(nullptr, list[0].Get().Get());
  EXPECT_EQ(plain, list[1].Get().Get());
  EXPECT_EQ(nullptr, list[2].Get().Get());
  EXPECT_EQ(slot, list[3].Get().Get());
  Kit().SendValues(m_libCaller, "fxlib_add_generic(entity,integer)", EntityRef(slot), 1000000);
  EXPECT_EQ(4, Kit().Property<ScriptList<EntityRef>>(Library(), "g_eGenericParticlesList").Size())
      << "an id past the bound does not grow the list";

  const vec<ParticleSystemEmitter*>& emitters = CastToParticleSystemSlot(slot)->GetInstance()->GetEmitters();
  for (const int32_t id : {1, 2, 4, -1}) {
    Kit().SendValues(m_libCaller, "fxlib_generic(integer,integer)", id, -1);
    EXPECT_EQ(-1, Kit().Property<int32_t>(m_libCaller, "fxLibResult")) << id;
  }
  Kit().SendValues(m_libCaller, "fxlib_generic(integer,integer)", 3, -1);
  const int32_t first = Kit().Property<int32_t>(m_libCaller, "fxLibResult");
  EXPECT_GT(first, 0);
  ASSERT_EQ(1, emitters.Count());
  const Vector up = emitters[0]->GetLocalOrientation().RotateUnit(Vector(0, 1, 0));
  const Vector expectedUp = Quat::FromRotationArc(Vector(0, 1, 0), Vector(1, 0, 0)).RotateUnit(Vector(0, 1, 0));
  EXPECT_NEAR(expectedUp.x, up.x, 1e-5f);
  EXPECT_NEAR(expectedUp.y, up.y, 1e-5f);
  EXPECT_EQ(Vector(1, 0, 0), FxPosition(emitters[0]->GetLocalPosition()));
  Kit().SendValues(m_libCaller, "fxlib_generic(integer,integer)", 3, first);
  EXPECT_EQ(1, emitters.Count()) << "the previous emitter is replaced";
  EXPECT_EQ(1, Kit().CountReceived(slot, "DeleteEmitter(integer)"));
  const int32_t second = Kit().Property<int32_t>(m_libCaller, "fxLibResult");
  Kit().SendValues(m_libCaller, "fxlib_stop_generic(integer,integer)", 3, second);
  EXPECT_FALSE(emitters[0]->IsPlaying());
}

// The picture settings reach every GFX node in list order, none with an
// empty list; the highlights reach the controller when there is one: the
// model wears a copy of its sheet by definition 2 and, its blend out over,
// its own sheet again.
TEST_F(EffectsLibTest, ForwardsReachTheirListeners) {
  Entity* own = TextureSheetOf("skin", 0.0f, 0.0f, Vector(0, 0, 0));
  Entity* model = RenderedModel("model", {own});
  Kit().SendValues(m_libCaller, "fxlib_forwards(entity)", EntityRef(model));
  EXPECT_EQ(FxLines{}, m_forwarded);
  EXPECT_EQ(std::vector<Entity*>{own}, WornSheets(model));
  Entity* g1 = Make("FxForward", "g1");
  Entity* g2 = Make("FxForward", "g2");
  Kit().Property<ScriptList<EntityRef>>(Library(), "g_eGfxNodeList").PushBack(EntityRef(g1));
  Kit().Property<ScriptList<EntityRef>>(Library(), "g_eGfxNodeList").PushBack(EntityRef(g2));
  Entity* lights = Make("FxHighlightCtrl", "lights");
  Entity* def = Make("FxHighlightDef", "target", lights);
  Kit().SetPropertyValue(def, "m_iHighlightId", 2);
  Kit().SetPropertyValue(def, "m_nBlendOutTime", 0.5f);
  Start(lights);
  ASSERT_EQ(lights, Kit().Property<EntityRef>(Library(), "g_eHighlightCtrl").Get());
  Frame(0.1f);
  Kit().SendValues(m_libCaller, "fxlib_forwards(entity)", EntityRef(model));
  EXPECT_EQ((FxLines{"g1 brightness 0.75", "g2 brightness 0.75"}), m_forwarded);
  ASSERT_EQ(1u, WornSheets(model).size());
  EXPECT_EQ("AUTO_OVERRIDE_SHEET_skin", NameOf(WornSheets(model)[0])) << "highlighted";
  for (int frame = 0; frame < 6; ++frame) Frame(0.1f);
  EXPECT_EQ(std::vector<Entity*>{own}, WornSheets(model)) << "un-highlighted";
}

// The sprite spans the segment: its x size the length, at the midpoint,
// turned so that its x runs along the segment; equal points give size 0
// at the point; the sprites below get the same x size.
TEST_F(EffectsLibTest, ASpriteLineSpansItsSegment) {
  Entity* sprite = Make(nullptr, "sprite", nullptr, "Sprite");
  Entity* below = Make(nullptr, "below", sprite, "Sprite");
  Kit().SetPropertyValue(sprite, "spriteSize", Vector(1, 0.5f, 2));
  Kit().SetPropertyValue(below, "spriteSize", Vector(1, 0.25f, 3));
  Kit().SendValues(m_libCaller, "fxlib_sprite_line(entity,vector,vector)", EntityRef(sprite), Vector(0, 0, 0), Vector(0, 0, 4));
  EXPECT_EQ(Vector(4, 0.5f, 2), Kit().Property<Vector>(sprite, "spriteSize"));
  EXPECT_EQ(Vector(4, 0.25f, 3), Kit().Property<Vector>(below, "spriteSize"));
  const Vector mid = Kit().Property<Vector>(sprite, "worldPos");
  EXPECT_NEAR(0.0f, mid.x, 1e-5f);
  EXPECT_NEAR(2.0f, mid.z, 1e-5f);
  const Quat q = Kit().Property<Quat>(sprite, "worldOrient");
  float rows[16] = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1};
  const Quat expected = Quat::FromMatrix(Matrix44(rows));
  EXPECT_NEAR(std::fabs(expected.Dot(q)), 1.0f, 1e-4f);

  Kit().SendValues(m_libCaller, "fxlib_sprite_line(entity,vector,vector)", EntityRef(sprite), Vector(5, 5, 5), Vector(5, 5, 5));
  EXPECT_EQ(0.0f, Kit().Property<Vector>(sprite, "spriteSize").x);
  EXPECT_EQ(Vector(5, 5, 5), Kit().Property<Vector>(sprite, "worldPos"));
}

// A flat ground of one material layer.
class FxLibFlatGround : public TerrainShape {
public:
  float GetHeight(float, float) const override { return 0.0f; }
  int GetLayer(float, float) const override { return 0; }
};

void FxLibUnregisterTerrains() { TerrainAsset::Unregister(); }

// A real terrain: 16 x 16 m, flat at y = 0 around the origin, of one layer
// whose texture carries the TextureEffects script (type 44), placed by a
// terrain node with its height-field body.
class EffectsLibTerrainTest : public EffectsLibTest {
protected:
  void BeforeStart(GameModuleKit& kit) override {
    EffectsLibTest::BeforeStart(kit);
    if (!TerrainAsset::s_type && TerrainAsset::Register()) kit.UnregisterWhenClosing(&FxLibUnregisterTerrains);
  }
  void SetUp() override {
    EffectsLibTest::SetUp();
    if (!Gfx::GetInstance()) m_gfx = CreateGfx(64, 64, 64, 64, 0);
    AssetType* marked = static_cast<AssetType*>(GetScriptHandle(39)->CreateEntityType(Texture::s_type));
    ASSERT_NE(nullptr, marked);
    m_mud = m_physics->Assets().MakeAsset(marked, "/textures/fxmud.texture");
    ASSERT_NE(nullptr, m_mud);
    m_mud->SetLoadedFrom(1, 0);
    Kit().SetPropertyValue(m_mud, "m_iSpecificEffectPackage", 44);
    TerrainAsset* terrain = CastToTerrainAsset(m_physics->Assets().MakeAsset(TerrainAsset::s_type, "/terrain/fxflat.terrain"));
    ASSERT_NE(nullptr, terrain);
    ASSERT_TRUE(TerrainBuilder::Build(*terrain, {1.0f, 16, 1, 1}, FxLibFlatGround(), vec<int>()));
    TerrainBuilder::AddLayer(*terrain, "/textures/fxmud.texture", 0);
    ASSERT_EQ(m_mud, terrain->GetLayerTexture(0));
    terrain->SetLoadedFrom(1, 0);
    m_ground = static_cast<TerrainNode*>(m_kit->MakeNode("TerrainNode", "ground", m_kit->Scene()));
    ASSERT_NE(nullptr, m_ground);
    m_physics->Keep(m_ground);
    m_ground->SetTerrainAssetName("/terrain/fxflat.terrain");
    m_ground->UpdateWorldTransform();
    ASSERT_EQ(terrain, m_ground->GetTerrainAsset());
  }
  void TearDown() override {
    EffectsLibTest::TearDown();
    // The boxes' meshes were made on this test's device.
    if (m_gfx) MockupBox::DestroyMeshPool();
    delete m_gfx;
  }
  // The type by texture of a contact at the point moving along motion.
  int32_t TextureTypeAt(Entity* actor, const Vector& point, const Vector& motion) {
    Kit().SetPropertyValue(m_libCaller, "fxLibPoint", point);
    Kit().SetPropertyValue(m_libCaller, "fxLibMotion", motion);
    return TexturePackageOf(actor);
  }
  int Rays() { return Kit().CountReceived(m_ground, "localcastray_closesthit(vector,vector,PhysicsCastHitInfo):truth"); }
  bool RayHits(const Vector& from, const Vector& to) {
    ValueCell cells[8] = {};
    for (int i = 0; i < 3; ++i) {
      SetCellFloat(&cells[1 + i], (&from.x)[i]);
      SetCellFloat(&cells[4 + i], (&to.x)[i]);
    }
    Kit().Send(m_ground, "localcastray_closesthit(vector,vector,PhysicsCastHitInfo):truth", cells);
    return GetCellTruth(cells);
  }

  Gfx* m_gfx = nullptr;
  Asset* m_mud = nullptr;
  TerrainNode* m_ground = nullptr;
};

// By model a terrain is nothing (-1). By texture: no motion answers -1
// without a ray; a ray that meets the ground's back face misses, and the
// reverse ray decides (the layer's texture type); a ray that meets the top
// decides alone; off the ground both miss.
TEST_F(EffectsLibTerrainTest, TheTextureUnderAContactOnRealGround) {
  Entity* actor = FxLibFirstActor(m_ground);
  ASSERT_NE(nullptr, actor);
  EXPECT_EQ(-1, PackageOf(actor)) << "a terrain has no type by model";

  const int before = Rays();
  EXPECT_EQ(-1, TextureTypeAt(actor, Vector(1, 0, 1), Vector(0, 0, 0)));
  EXPECT_EQ(before, Rays()) << "no motion, no ray";

  // The ground is one-sided: from below a ray passes through.
  ASSERT_FALSE(RayHits(Vector(1, -1, 1), Vector(1, 1, 1)));
  ASSERT_TRUE(RayHits(Vector(1, 1, 1), Vector(1, -1, 1)));
  int rays = Rays();
  EXPECT_EQ(44, TextureTypeAt(actor, Vector(1, 0, 1), Vector(0, 5, 0))) << "the forward ray misses, the reverse one hits";
  EXPECT_EQ(rays + 2, Rays());
  rays = Rays();
  EXPECT_EQ(44, TextureTypeAt(actor, Vector(-2, 0, 3), Vector(0.5f, -3, 0.25f))) << "the forward ray hits";
  EXPECT_EQ(rays + 1, Rays());
  rays = Rays();
  EXPECT_EQ(-1, TextureTypeAt(actor, Vector(30, 0, 30), Vector(0, -1, 0))) << "off the ground";
  EXPECT_EQ(rays + 2, Rays());

  Kit().SetPropertyValue(m_mud, "m_iSpecificEffectPackage", 12);
  EXPECT_EQ(12, TextureTypeAt(actor, Vector(1, 0, 1), Vector(0, 5, 0)));
}

// Decals on real mock-up boxes (the box's own mesh answers the node-local
// rays): a wall and a thin pole, both drawn with a texture, and a decal
// effect type on an engine decal manager with a texture of its own.
class DecalHitTest : public EffectsLibTerrainTest {
protected:
  void SetUp() override {
    EffectsLibTerrainTest::SetUp();
    Asset* scorch = m_physics->Assets().MakeAsset(Texture::s_type, "/textures/fxscorch.texture");
    ASSERT_NE(nullptr, scorch);
    scorch->SetLoadedFrom(1, 0);
    m_decal = Make("GFXDecalEffectType", "scorch", nullptr, "DecalManager");
    ASSERT_NE(nullptr, m_decal);
    m_physics->Keep(m_decal);  // it holds a texture: gone before the assets
    CastToDecalManager(m_decal)->SetTexture("/textures/fxscorch.texture");
    ASSERT_STREQ("/textures/fxscorch.texture", CastToDecalManager(m_decal)->GetTexture());
    const uint32_t setDecal = ScriptMessageId("SetDecal(vector,vector,number,number,number,number,entity)");
    Kit().WatchDeliveriesTo(m_decal, [this, setDecal](const ScriptDelivery& d) {
      if (d.messageId != setDecal) return;
      FxDecalCall call;
      call.position = GetCellVector(d.cells);
      call.normal = GetCellVector(d.cells + 3);
      call.rotation = GetCellFloat(d.cells + 6);
      call.scaleX = GetCellFloat(d.cells + 7);
      call.scaleZ = GetCellFloat(d.cells + 8);
      call.opacity = GetCellFloat(d.cells + 9);
      call.node = static_cast<Entity*>(GetCellPointer(d.cells + 10));
      m_calls.push_back(call);
    });
  }
  // A box of the size with its centre at the position, drawn with the mud.
  MockupBox* Box(const char* name, const Vector& at, const Vector& size) {
    MockupBox* box = static_cast<MockupBox*>(m_kit->MakeNode("MockupBox", name, m_kit->Scene()));
    if (!box) return nullptr;
    m_physics->Keep(box);
    box->GetTransform().SetWorldPosition(at);
    box->SetWidth(size.x);
    box->SetHeight(size.y);
    box->SetDepth(size.z);
    box->SetTexture("/textures/fxmud.texture");
    box->UpdateWorldTransform();
    return box;
  }
  void Hit(const Vector& point, const Vector& normal, Entity* node) {
    Kit().SendValues(m_libCaller, "fxlib_decal_hit(entity,vector,vector,entity)", EntityRef(m_decal), point, normal,
                     EntityRef(node));
  }
  bool NodeRay(Entity* node, const Vector& from, const Vector& to) {
    ValueCell cells[8] = {};
    for (int i = 0; i < 3; ++i) {
      SetCellFloat(&cells[1 + i], (&from.x)[i]);
      SetCellFloat(&cells[4 + i], (&to.x)[i]);
    }
    Kit().Send(node, "localcastray_closesthit(vector,vector,PhysicsCastHitInfo):truth", cells);
    return GetCellTruth(cells);
  }

  struct FxDecalCall {
    Vector position;
    Vector normal;
    float rotation = -1.0f;
    float scaleX = 0.0f;
    float scaleZ = 0.0f;
    float opacity = 0.0f;
    Entity* node = nullptr;
  };
  Entity* m_decal = nullptr;
  std::vector<FxDecalCall> m_calls;
};

// On a 4 x 4 wall the four corner rays meet the wall: the decal is laid at
// a rotation below pi, lifted 0.010 to 0.011 off the face along its
// normal, at the decal scale, following the wall. On a pole 0.1 wide the
// corners hang off it and no decal is laid; nor off the wall's edge.
TEST_F(DecalHitTest, ADecalFitsOnAWallAndNotOnAThinPole) {
  MockupBox* wall = Box("wall", Vector(0, 2, 0), Vector(0.2f, 4, 4));
  MockupBox* pole = Box("pole", Vector(5, 2, 0), Vector(0.1f, 4, 0.1f));
  ASSERT_NE(nullptr, wall);
  ASSERT_NE(nullptr, pole);
  const Vector normal(1, 0, 0);
  ASSERT_TRUE(NodeRay(wall, Vector(0.15f, 2, 0), Vector(0.05f, 2, 0))) << "the wall's face answers its own rays";
  ASSERT_FALSE(NodeRay(wall, Vector(5.1f, 2, 0), Vector(5.0f, 2, 0))) << "and only its own";

  for (int i = 0; i < 4; ++i) {
    const Vector point(0.1f, 1.5f + 0.25f * static_cast<float>(i), 0.3f);
    Hit(point, normal, wall);
    ASSERT_EQ(static_cast<size_t>(i + 1), m_calls.size());
    const FxDecalCall& call = m_calls.back();
    EXPECT_GE(call.rotation, 0.0f);
    EXPECT_LT(call.rotation, 3.1415927f);
    const Vector lift = call.position - point;
    EXPECT_NEAR(0.0f, lift.y, 1e-6f);
    EXPECT_NEAR(0.0f, lift.z, 1e-6f);
    EXPECT_GE(lift.x, 0.01f - 1e-6f);
    EXPECT_LE(lift.x, 0.011f + 1e-6f);
    EXPECT_EQ(normal, call.normal);
    EXPECT_EQ(1.0f, call.scaleX);
    EXPECT_EQ(1.0f, call.scaleZ);
    EXPECT_EQ(1.0f, call.opacity);
    EXPECT_EQ(wall, call.node);
  }
  EXPECT_EQ(4, CastToDecalManager(m_decal)->GetPendingRequests().Count()) << "the manager holds the decals";

  Hit(Vector(5.05f, 2, 0), normal, pole);
  Hit(Vector(0.1f, 3.5f, 0), normal, wall);
  EXPECT_EQ(4u, m_calls.size()) << "a decal hanging off the node is not laid";
  Kit().SetPropertyValue(m_decal, "m_nDecalScale", 0.05f);
  Hit(Vector(5.05f, 2, 0), normal, pole);
  EXPECT_EQ(5u, m_calls.size()) << "a decal small enough fits on the pole";
}

// The editor's fire of an effect at what the editor camera looks at: a
// character's capsule 10 ahead in a real physics world.
class EditorFireTest : public EffectsLibTest {
protected:
  void BeforeStart(GameModuleKit& kit) override {
    EffectsLibTest::BeforeStart(kit);
    kit.UseRealPhysicsWorld();
  }
};

TEST_F(EditorFireTest, TheEditorFiresAnEffectAtWhatTheCameraSees) {
  ASSERT_NE(nullptr, m_physics->World());
  Kit().SetPropertyValue(m_kit->Library(24), "g_ePhysicsWorld", EntityRef(m_physics->World()));
  Entity* hero = Make(nullptr, "hero", nullptr, "PivotNode");
  // The editor's ray takes the bodies whose sheet has the mask bit 4.
  for (PivotBook* book : {m_physics->StoneBook(), m_physics->DefaultBook()}) {
    PivotSheet* sheet = PivotBookKit::SheetOf(book, 0);
    ASSERT_NE(nullptr, sheet);
    sheet->SetCollisionMask(sheet->GetCollisionMask() | 4u);
  }
  CollisionCapsuleNode* body = m_physics->Capsule("CharacterPhysics", "body", nullptr, Vector(0, 5, 10), 1, 0);
  ASSERT_NE(nullptr, body);
  Kit().SetPropertyValue(body, "m_eCharacterRoot", EntityRef(hero));
  m_physics->Step(1.0f / 60.0f);
  Entity* camera = Make(nullptr, "editor camera", nullptr, "EditorCamera");
  ASSERT_NE(nullptr, camera);
  Kit().SetPropertyValue(camera, "worldPos", Vector(0, 5, 0));
  m_kit->Scene()->SetEditorCamera(camera);
  Entity* effect = Make("EffectBase", "flare");
  FxLines fired;
  const uint32_t fire = ScriptMessageId("command_fire_effect(eEffect:entity,eCharRoot:entity,vPos:vector,qOrient:quaternion,eNode:entity,nWeigth:number)");
  Kit().WatchDeliveriesTo(Controller(), [&fired, fire](const ScriptDelivery& d) {
    if (d.messageId != fire) return;
    const Vector at = GetCellVector(d.cells + 2);
    fired.push_back(NameOf(static_cast<const Entity*>(GetCellPointer(d.cells))) + " " +
                    NameOf(static_cast<const Entity*>(GetCellPointer(d.cells + 1))) + " " +
                    NameOf(static_cast<const Entity*>(GetCellPointer(d.cells + 9))) + " z " +
                    std::to_string(static_cast<int>(std::lround(at.z * 10.0f))));
  });
  Kit().Send(effect, "command_debug_fire");
  EXPECT_EQ(FxLines{}, fired) << "nothing while the scene is stopped";
  m_kit->Scene()->StartPlay();
  Kit().SetPropertyValue(camera, "worldOrient", Quat(0.70710677f, 0.0f, 0.0f, 0.70710677f));
  Kit().Send(effect, "command_debug_fire");
  EXPECT_EQ(FxLines{}, fired) << "nothing at the sky";
  Kit().SetPropertyValue(camera, "worldOrient", Quat());
  Kit().Send(effect, "command_debug_fire");
  EXPECT_EQ((FxLines{"flare hero body z 97"}), fired) << "at the capsule's front, for its character";
}

}  // namespace
}  // namespace effectstest
