// EffectsLib (22): the collision effect type of what a contact's second
// actor belongs to (real capsule and model bodies), the hit-record copies,
// the generic particle systems on engine slots, the forwards to the GFX
// nodes and the highlight controller, and the sprite line.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "game/effects/effectslib_qrx.h"
#include "kernel/assets/assetmanager.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/assets/particles/particlesysteminstance.h"
#include "kernel/assets/particles/particlesystemslot.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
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
struct FxLibCallerRoot : FxLibCaller::Block<FxLibCallerRoot> {
  void OnPackage(EntityRef actor) {
    ScriptFunctionLocal<PhysicsContactInfo> contact;
    contact.Get().actorb() = actor;
    HANDLER_CALL_FOR(Property(kFxLibResult), effectslib::kGetEffectPackageBasedOnModel, contact.Get());
  }
  void OnTexturePackage(EntityRef actor) {
    ScriptFunctionLocal<PhysicsContactInfo> contact;
    contact.Get().actorb() = actor;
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

// A GFX node or highlight controller: what reaches it, in order.
FxLines* g_fxForwarded = nullptr;
struct FxForward : ScriptModule<FxForward> {};
struct FxForwardRoot : FxForward::Block<FxForwardRoot> {
  void OnBrightness(float v) { g_fxForwarded->push_back(FxName() + " brightness " + std::to_string(v).substr(0, 4)); }
  void OnHighlight(EntityRef, int32_t h) { g_fxForwarded->push_back(FxName() + " highlight " + std::to_string(h)); }
  void OnUnHighlight(EntityRef) { g_fxForwarded->push_back(FxName() + " unhighlight"); }
  std::string FxName() { return Self()->GetName() ? Self()->GetName() : "?"; }
};
constexpr ScriptMessage<void(float)> kFxSetBrightness{"command_set_brightness(number)"};
constexpr ScriptMessage<void(EntityRef, int32_t)> kFxHighlight{"command_highlight(entity,integer)"};
constexpr ScriptMessage<void(EntityRef)> kFxUnHighlight{"command_unhighlight(entity)"};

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
                            On<&FxLibCallerRoot::OnSpriteLine>(kFxLibSpriteLine)}));
    ASSERT_NE(nullptr, RegisterScriptModule<FxForward>(ScriptModuleHeader("FxForward", kFxForwardIndex).Base("Node"),
                                                       {RootBlock<FxForwardRoot>(), On<&FxForwardRoot::OnBrightness>(kFxSetBrightness),
                                                        On<&FxForwardRoot::OnHighlight>(kFxHighlight),
                                                        On<&FxForwardRoot::OnUnHighlight>(kFxUnHighlight)}));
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
// empty list; the highlights reach the controller when there is one.
TEST_F(EffectsLibTest, ForwardsReachTheirListeners) {
  Entity* model = Make(nullptr, "model", nullptr, "PivotNode");
  Kit().SendValues(m_libCaller, "fxlib_forwards(entity)", EntityRef(model));
  EXPECT_EQ(FxLines{}, m_forwarded);
  Entity* g1 = Make("FxForward", "g1");
  Entity* g2 = Make("FxForward", "g2");
  Entity* lights = Make("FxForward", "lights");
  Kit().Property<ScriptList<EntityRef>>(Library(), "g_eGfxNodeList").PushBack(EntityRef(g1));
  Kit().Property<ScriptList<EntityRef>>(Library(), "g_eGfxNodeList").PushBack(EntityRef(g2));
  Kit().SetPropertyValue(Library(), "g_eHighlightCtrl", EntityRef(lights));
  Kit().SendValues(m_libCaller, "fxlib_forwards(entity)", EntityRef(model));
  EXPECT_EQ((FxLines{"g1 brightness 0.75", "g2 brightness 0.75", "lights highlight 2", "lights unhighlight"}), m_forwarded);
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

}  // namespace
}  // namespace effectstest
