/*
 * Runs the effect modules inside a real game kit while the sound side is replaced by scripts that
 * write down what they are asked to do. A test's call goes as a message to the caller node, whose
 * handler passes it on to the effect controller or straight to an effect type; sounds played or
 * stopped on the way end up as text lines in one shared list. Results come back through the
 * caller's properties, since a message sent by the test has no reply of its own here. The script
 * handlers reach the recordings through file-level pointers, which are valid only between SetUp
 * and TearDown.
 */
#include "tests/game/effects/effectsfixture.h"

#include "game/audio/soundeffects_qrx.h"
#include "game/effects/effectbase_qrx.h"
#include "game/effects/gfxeffects_qrx.h"
#include "kernel/assets/book/book.h"
#include "kernel/assets/book/sheet.h"
#include "kernel/assets/particles/particlesystemslot.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/assetkit.h"

namespace effectstest {
namespace {

FxLines* g_fxPlays = nullptr;
std::set<int32_t>* g_fxPlaying = nullptr;
// Shared by both kinds of play and reset in SetUp, so a test's first play answers 100 and its
// second 101, whichever sounds they came from.
int32_t g_fxNextHandle = 100;

// Module indices must differ from those that derived fixtures register in the same kit, such as
// 640 and 641 in the effects library tests.
const int kFxSoundIndex = 620;
const int kFxSoundCtrlIndex = 621;
const int kFxCallerIndex = 622;

// A missing entity and an entity without a name both read "null".
std::string FxName(const Entity* e) { return e && e->GetName() ? e->GetName() : "null"; }

struct FxTestSound : ScriptModule<FxTestSound> {};
struct FxSoundRoot : FxTestSound::Block<FxSoundRoot> {
  void OnPlayPos(ScriptReply<int32_t> out, Vector v) {
    // The casts cut towards zero: (1.9, -0.5, 3) is recorded as "1,0,3", so tests should play at
    // whole coordinates.
    g_fxPlays->push_back(FxName(Self()) + " pos " + std::to_string(static_cast<int>(v.x)) + "," +
                         std::to_string(static_cast<int>(v.y)) + "," + std::to_string(static_cast<int>(v.z)));
    out = g_fxNextHandle++;
  }
  void OnPlayPivot(ScriptReply<int32_t> out, EntityRef pivot) {
    g_fxPlays->push_back(FxName(Self()) + " pivot " + FxName(pivot.Get()));
    out = g_fxNextHandle++;
  }
  void OnTest() { g_fxPlays->push_back(FxName(Self()) + " test"); }
};
constexpr ScriptMessage<int32_t(Vector)> kFxPlayPos{"command_sounddef_PlayPos(vector):integer"};
constexpr ScriptMessage<int32_t(EntityRef)> kFxPlayPivot{"command_sounddef_PlayPivot(entity):integer"};
constexpr ScriptMessage<void()> kFxTestPlay{"button_TestPlayPos"};

struct FxTestSoundCtrl : ScriptModule<FxTestSoundCtrl> {};
struct FxSoundCtrlRoot : FxTestSoundCtrl::Block<FxSoundCtrlRoot> {
  // Only the test decides what is playing: a play does not add its handle to the set and a stop
  // does not remove it.
  void OnIsPlaying(ScriptReply<bool> out, int32_t id) { out = g_fxPlaying->count(id) > 0; }
  void OnStop(int32_t id) { g_fxPlays->push_back("stop " + std::to_string(id)); }
};

struct FxTestCaller : ScriptModule<FxTestCaller> {};
// The last instance is overwritten by each start; the kept one changes only on fx_test_keep, so an
// earlier effect can still be stopped after another start.
const FxTestCaller::Property<EffectInstance> kFxLastInstance{"fxLastInstance:EffectInstance", nullptr, nullptr};
const FxTestCaller::Property<EffectInstance> kFxKeptInstance{"fxKeptInstance:EffectInstance", nullptr, nullptr};
struct FxCallerRoot : FxTestCaller::Block<FxCallerRoot> {
  // The entity wins: id is used only when effect is null. Both branches pass null entities, an
  // identity-style default Quat and 1.0 for the remaining arguments.
  void OnStart(EntityRef effect, int32_t id, Vector pos) {
    const EntityRef ctrl(effectctrl::Published());
    if (effect.Get()) {
      HANDLER_ASK(Property(kFxLastInstance), ctrl, effectctrl::kStartEffect, effect, EntityRef(), pos, Quat(), EntityRef(), 1.0f);
    } else {
      HANDLER_ASK(Property(kFxLastInstance), ctrl, effectctrl::kStartEffectById, id, EntityRef(), pos, Quat(), EntityRef(), 1.0f);
    }
  }
  void OnStop() { HANDLER_SEND(effectctrl::Published(), effectctrl::kStopEffect, Property(kFxLastInstance).Get()); }
  void OnKeep() { Property(kFxKeptInstance) = Property(kFxLastInstance).Get(); }
  void OnStopKept() { HANDLER_SEND(effectctrl::Published(), effectctrl::kStopEffect, Property(kFxKeptInstance).Get()); }
  // Point and normal travel inside the hit record, while the hit vector is a separate argument of
  // the message.
  void OnParticleHit(EntityRef target, Vector point, Vector normal, Vector inVector) {
    ScriptFunctionLocal<TakeAHitStruct> hit;
    hit.Get().vPhysInfoPoint() = point;
    hit.Get().vPhysInfoNormal() = normal;
    HANDLER_SEND(target, gfxparticleeffecttype::kApplyEffect, hit.Get(), inVector);
  }
  void OnSoundHit(EntityRef target, Vector point, EntityRef node, EntityRef pivot) {
    ScriptFunctionLocal<TakeAHitStruct> hit;
    hit.Get().vPhysInfoPoint() = point;
    hit.Get().ePhysInfoNode() = node;
    HANDLER_SEND(target, soundeffecttype::kApplyEffect, hit.Get(), pivot);
  }
};
constexpr ScriptMessage<void(EntityRef, Vector, Vector, Vector)> kFxParticleHit{"fx_test_particle_hit(entity,vector,vector,vector)"};
constexpr ScriptMessage<void(EntityRef, Vector, EntityRef, EntityRef)> kFxSoundHit{"fx_test_sound_hit(entity,vector,entity,entity)"};
constexpr ScriptMessage<void(EntityRef, int32_t, Vector)> kFxStart{"fx_test_start(entity,integer,vector)"};
constexpr ScriptMessage<void()> kFxStop{"fx_test_stop"};
constexpr ScriptMessage<void()> kFxKeep{"fx_test_keep"};
constexpr ScriptMessage<void()> kFxStopKept{"fx_test_stop_kept"};

// Depth first, a parent before its children: for A with children B and C, and D under B, the order
// is A, B, D, C.
void FxSendOverSubtree(ScriptKit& kit, Node* node, const char* message) {
  kit.Send(node, message);
  for (Node* child = node->GetFirstChild(); child; child = child->GetNextSibling()) FxSendOverSubtree(kit, child, message);
}

}  // namespace

FxLines& EffectsTest::Plays() { return *g_fxPlays; }
std::set<int32_t>& EffectsTest::Playing() { return *g_fxPlaying; }
std::string EffectsTest::NameOf(const Entity* e) { return FxName(e); }

// The order matters: recordings exist before any script can write to them, node types are
// registered before the kit starts, and the test modules before nodes are made from them. A failed
// ASSERT leaves SetUp at once, and the test body is then not run.
void EffectsTest::SetUp() {
  g_fxPlays = new FxLines();
  g_fxPlaying = new std::set<int32_t>();
  g_fxNextHandle = 100;
  m_kit.reset(new GameModuleKit());
  m_kit->UseSoundNodes();
  RegisterParticleSystemSlotType();
  m_kit->UnregisterWhenClosing(&UnregisterParticleSystemSlotType);
  // The hook for derived fixtures to add node types and assets, while the kit has not started yet.
  BeforeStart(*m_kit);
  ASSERT_TRUE(m_kit->Start());
  ASSERT_NE(nullptr, RegisterScriptModule<FxTestSound>(ScriptModuleHeader("FxTestSound", kFxSoundIndex).Base("Node"),
                                                       {RootBlock<FxSoundRoot>(), On<&FxSoundRoot::OnPlayPos>(kFxPlayPos),
                                                        On<&FxSoundRoot::OnPlayPivot>(kFxPlayPivot),
                                                        On<&FxSoundRoot::OnTest>(kFxTestPlay)}));
  ASSERT_NE(nullptr, RegisterScriptModule<FxTestSoundCtrl>(
                         ScriptModuleHeader("FxTestSoundCtrl", kFxSoundCtrlIndex).Base("SoundSystemNode"),
                         {RootBlock<FxSoundCtrlRoot>(), On<&FxSoundCtrlRoot::OnIsPlaying>(kSoundSystemIsPlayingMessage),
                          On<&FxSoundCtrlRoot::OnStop>(kSoundSystemStopMessage)}));
  ASSERT_NE(nullptr, RegisterScriptModule<FxTestCaller>(ScriptModuleHeader("FxTestCaller", kFxCallerIndex).Base("Node"),
                                                        {RootBlock<FxCallerRoot>(), On<&FxCallerRoot::OnStart>(kFxStart),
                                                         On<&FxCallerRoot::OnStop>(kFxStop),
                                                         On<&FxCallerRoot::OnKeep>(kFxKeep),
                                                         On<&FxCallerRoot::OnStopKept>(kFxStopKept),
                                                         On<&FxCallerRoot::OnParticleHit>(kFxParticleHit),
                                                         On<&FxCallerRoot::OnSoundHit>(kFxSoundHit)}));
  m_soundCtrl = m_kit->Make("FxTestSoundCtrl", "sounds", "SoundSystemNode", m_kit->Scene());
  ASSERT_NE(nullptr, m_soundCtrl);
  // Published before the effect controller is made, so the recording sound controller is already
  // in the library when that one initializes.
  Kit().SetPropertyValue(m_kit->Library(1), "g_eSoundCtrl", EntityRef(m_soundCtrl));
  m_ctrl = Make("EffectCtrl", "effects");
  Kit().Send(m_ctrl, "initialize_local");
  m_caller = Make("FxTestCaller", "caller");
}

// The kit goes before the recordings because the handlers use those pointers unchecked, and a
// script may still be called while the kit closes.
void EffectsTest::TearDown() {
  m_assets.reset();
  m_kit.reset();
  delete g_fxPlays;
  delete g_fxPlaying;
  g_fxPlays = nullptr;
  g_fxPlaying = nullptr;
}

// Without a script the result is a plain node of the base type; without a parent it hangs under
// the scene root.
Entity* EffectsTest::Make(const char* script, const char* name, Entity* parent, const char* base) {
  Node* under = parent ? CastToNodeClass(parent) : m_kit->Scene();
  return script ? m_kit->Make(script, name, base, under) : m_kit->MakeNode(base, name, under);
}

// Two full passes, so every node of the subtree has had its local initialization before the first
// external one.
void EffectsTest::Start(Entity* root) {
  FxSendOverSubtree(Kit(), CastToNodeClass(root), "initialize_local");
  FxSendOverSubtree(Kit(), CastToNodeClass(root), "initialize_external");
}

Entity* EffectsTest::Sound(const char* name) { return Make("FxTestSound", name); }

FxLines EffectsTest::StartThrough(Entity* effect, int32_t id, const Vector& pos) {
  // This text must stay equal to the one in kFxStart, and the values must follow its argument
  // order; the same holds for the other messages sent to the caller.
  Kit().SendValues(m_caller, "fx_test_start(entity,integer,vector)", EntityRef(effect), id, pos);
  EffectInstance instance = Kit().Property<EffectInstance>(m_caller, "fxLastInstance");
  FxLines pairs;
  const ScriptList<EntityRef> effects = instance.eEffectList().Get();
  const ScriptList<int32_t> ids = instance.iEffectInstanceIdList().Get();
  EXPECT_EQ(effects.Size(), ids.Size()) << "the two lists of an instance keep the same length";
  // The EXPECT above does not stop the function, so the loop ends at the shorter list instead of
  // reading past it.
  for (int32_t i = 0; i < effects.Size() && i < ids.Size(); ++i) {
    pairs.push_back(NameOf(effects[i].Get().Get()) + " " + std::to_string(ids[i].Get()));
  }
  return pairs;
}

void EffectsTest::ParticleHit(Entity* target, const Vector& point, const Vector& normal, const Vector& in) {
  Kit().SendValues(m_caller, "fx_test_particle_hit(entity,vector,vector,vector)", EntityRef(target), point, normal, in);
}

void EffectsTest::SoundHit(Entity* target, const Vector& point, Entity* node, Entity* pivot) {
  Kit().SendValues(m_caller, "fx_test_sound_hit(entity,vector,entity,entity)", EntityRef(target), point, EntityRef(node),
                   EntityRef(pivot));
}

// The stored instance is not cleared, so a second call sends the same stop again.
void EffectsTest::StopLast() { Kit().SendValues(m_caller, "fx_test_stop"); }
void EffectsTest::KeepLast() { Kit().SendValues(m_caller, "fx_test_keep"); }
void EffectsTest::StopKept() { Kit().SendValues(m_caller, "fx_test_stop_kept"); }

void EffectsTest::Frame(float seconds) { m_kit->Step(seconds); }

// Made on first use and then reused, so all sheets of a test share one book. If creation fails the
// result is null and the next call tries again.
Texture* EffectsTest::SheetTexture() {
  if (!m_sheetTexture) {
    // In the asset manager of the test's physics scene when it has one.
    if (!AssetManager::GetInstance()) m_assets.reset(new AssetKit());
    if (Asset* asset = CastToAsset(Texture::s_type->CreateInstance(0))) {
      asset->SetName("/textures/fxsheets.tex");
      m_sheetTexture = CastToTexture(asset);
    }
  }
  return m_sheetTexture;
}

Entity* EffectsTest::TextureSheetOf(const char* name, float bloom, float illumination, const Vector& colour) {
  Texture* texture = SheetTexture();
  Entity* sheet = texture ? texture->GetBook()->AddSheet(name, false) : nullptr;
  EXPECT_NE(nullptr, sheet);
  // EXPECT only records the failure; this return keeps the property calls below from running on
  // null.
  if (!sheet) return nullptr;
  Kit().SetPropertyValue(sheet, "bloomPower", bloom);
  Kit().SetPropertyValue(sheet, "selfIlluminance", illumination);
  Kit().SetPropertyValue(sheet, "selfIlluminanceColor", colour);
  return sheet;
}

Entity* EffectsTest::RenderedModel(const char* name, const std::vector<Entity*>& sheets) {
  Entity* e = Make(nullptr, name, nullptr, "PivotNode");
  PivotNode* pivot = CastToPivotNode(e);
  RenderInstanceSet* set = new RenderInstanceSet(pivot);
  for (Entity* sheet : sheets) {
    set->AddRenderInstance(new RenderInstance());
    // The instance just added is the last one: for sheets {a, b}, a goes to index 0 when the count
    // is 1 and b to index 1 when it is 2.
    set->SetTextureSheet(set->GetCount() - 1, sheet);
  }
  pivot->SetRenderInstances(set);
  return e;
}

// Gives the sheets in render instance order, or an empty list when the model is not a pivot node.
std::vector<Entity*> EffectsTest::WornSheets(Entity* model) {
  std::vector<Entity*> out;
  PivotNode* pivot = CastToPivotNode(model);
  for (int i = 0; pivot && i < pivot->GetNumberOfRenderInstances(); ++i) out.push_back(pivot->GetTextureSheetFromRenderInstance(i));
  return out;
}

}  // namespace effectstest
