/*
 * Builds the small game world the weapon tests run in, and turns what the scripts ask of their
 * surroundings into text that a test can compare. One script type plays the effect controller, the
 * sounds, the characters and the log. Its handlers write through file-level pointers, which SetUp
 * aims at the fixture's buffers and TearDown clears. SetUp has to start the kit before it
 * registers that type, and register the type before it makes the first recorder. A test then moves
 * time on with Frame or Tick and drains the lines with TakeLines.
 */
#include "tests/game/weapons/weaponsfixture.h"

#include <cstdio>

#include "game/effects/effectbase_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "kernel/assets/assetmanager.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/interface/datatype.h"
#include "kernel/script/interface/registries.h"
#include "tests/support/gamedoubles.h"

namespace weaponstest {

namespace {

// Script handlers know their entity but not the fixture object, so they reach the running test's
// buffers through these pointers. All three are null outside SetUp and TearDown, and the handlers
// test them before use.
WeaponLines* g_weaponLines = nullptr;
std::vector<Quat>* g_weaponOrients = nullptr;
std::vector<DamageTaken>* g_weaponDamages = nullptr;
// Last number handed out by OnStart. SetUp puts it back to 0, so the first effect started in a
// test is #1 whatever ran before.
int32_t g_weaponInstances = 0;

// Does nothing while no fixture is up. The recorder's name leads the line because all recorders
// share one list: a sound named "hit" told to stop at 0.5 gives "hit stop 0.50".
void Record(const Entity* recorder, const std::string& what) {
  if (g_weaponLines) g_weaponLines->push_back(WeaponsTest::NameOf(recorder) + " " + what);
}
// Two decimals keep float noise out of the expected text, so 0.333333 gives 0.33. A tiny negative
// value still shows its sign: -0.001 gives -0.00. Text longer than 31 characters is cut, which
// takes a number far beyond a test's range.
std::string Number(float n) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f", static_cast<double>(n));
  return text;
}

// Empty by design: it only names the module that the property declarations and the root block
// below belong to.
struct WeaponsRecorder : ScriptModule<WeaponsRecorder> {};
// Stands for a character too: whether a player drives it.
const WeaponsRecorder::Property<EntityRef> kRecorderPlayerCtrl{"m_ePlayerCtrl:entity", nullptr, nullptr, 3};
// A character's damage-blocking flag and its logic; a logic's current
// animation state; a state's ANIMATION_STATE.
const WeaponsRecorder::Property<bool> kRecorderPlaceHolder{"m_tIsPlaceHolder:truth", "false", nullptr, 3};
const WeaponsRecorder::Property<EntityRef> kRecorderLogic{"m_eLogic:entity", nullptr, nullptr, 3};
const WeaponsRecorder::Property<EntityRef> kRecorderCurAnimState{"m_eCurAnimState:entity", nullptr, nullptr, 3};
const WeaponsRecorder::Property<int32_t> kRecorderStateId{"m_iStateID:integer", "0", nullptr, 3};
// As a character root: its model node, definition, armour charge, damage
// factor and damage modifier; as a logic its attack id; as a definition its
// character type.
const WeaponsRecorder::Property<EntityRef> kRecorderVisual{"m_eCharacterVisual:entity", nullptr, nullptr, 3};
const WeaponsRecorder::Property<EntityRef> kRecorderDef{"m_eCharacterDef:entity", nullptr, nullptr, 3};
const WeaponsRecorder::Property<float> kRecorderArmorCharge{"m_nElectrifyTime:number", "0", nullptr, 3};
const WeaponsRecorder::Property<float> kRecorderDamageFactor{"m_tInRageUberDamageFactor:number", "1", nullptr, 3};
// Set by a test rather than by game code; OnDamageModifier answers with it. At its default of 1 it
// leaves a product unchanged.
const WeaponsRecorder::Property<float> kRecorderDamageModifier{"recorderDamageModifier:number", "1", nullptr, 3};
const WeaponsRecorder::Property<int32_t> kRecorderAttackId{"m_iUniqueAttackId:integer", "0", nullptr, 3};
const WeaponsRecorder::Property<int32_t> kRecorderCharacterType{"m_iCharacterType:integer", "0", nullptr, 3};

using effectctrl::kFireEffect;
using effectctrl::kFireEffectById;
using effectctrl::kStartEffectById;
using effectctrl::kStopEffect;
// The message text spells out the parameter and reply types, and the C++ signature has to agree
// with it in number and order: (vector):integer goes with int32_t(Vector).
constexpr ScriptMessage<int32_t(Vector)> kRecorderPlayPos{"command_sounddef_PlayPos(vector):integer"};
constexpr ScriptMessage<int32_t(EntityRef)> kRecorderPlayPivot{"command_sounddef_PlayPivot(entity):integer"};
constexpr ScriptMessage<void(float)> kRecorderStop{"command_stop(number)"};
constexpr ScriptMessage<void(float, float, bool)> kRecorderRumble{
    "command_do_rumble_effect(nStrength:number,nTime:number,tHeavy:truth)"};
constexpr ScriptMessage<bool(CharacterDamageStruct)> kRecorderDamage{
    "command_give_damage(damStruct:CharacterDamageStruct):truth"};
constexpr ScriptMessage<Vector()> kRecorderCenter{"command_get_center_position:vector"};
constexpr ScriptMessage<void(EntityRef, int32_t, Vector)> kRecorderHitSoon{
    "command_hit_soon(eInflictor:entity,iDamagePos:integer,vDir:vector)"};
constexpr ScriptMessage<float()> kRecorderDamageModifierMsg{"command_get_damage_modifier:number"};
constexpr ScriptMessage<void(EntityRef, int32_t, int32_t)> kRecorderLogStartAttack{
    "command_log_start_attack(eCharacterRoot:entity,iAttackId:integer,iType:integer)"};
constexpr ScriptMessage<void(EntityRef, ScriptText)> kRecorderLogAbilityBegin{
    "command_log_ability_begin(eCharacterRoot:entity,sName:string)"};
constexpr ScriptMessage<void(EntityRef, ScriptText)> kRecorderLogAbilityEnd{
    "command_log_ability_end(eCharacterRoot:entity,sName:string)"};

struct RecorderRoot : WeaponsRecorder::Block<RecorderRoot> {
  // Has no work of its own. The loop goes back to waiting whenever a wait ends, so control never
  // runs off the end of the block and the type lives by its handlers.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnFire(EntityRef eEffect, EntityRef, Vector vPos, Quat qOrient, EntityRef, float nWeigth) {
    Record(Self(), "fire_effect " + WeaponsTest::NameOf(eEffect.Get()) + " " + WeaponText(vPos) + " " +
                       WeaponText(qOrient) + " " + Number(nWeigth));
  }
  void OnFireById(int32_t id, EntityRef, Vector vPos, Quat qOrient, EntityRef eNode, float) {
    // The line rounds to two decimals, so the full quaternion is kept as well for tests that need
    // a closer comparison. Both are added in the same call, which keeps the two in the same order.
    if (g_weaponOrients) g_weaponOrients->push_back(qOrient);
    Record(Self(), "fire_effect_by_id " + std::to_string(id) + " " + WeaponText(vPos) + " " + WeaponText(qOrient) + " " +
                       WeaponsTest::NameOf(eNode.Get()));
  }
  void OnStart(ScriptReply<EffectInstance> out, int32_t id, EntityRef, Vector, Quat, EntityRef, float) {
    // Incremented before use, so numbering starts at 1. The instance gets one entry in each of its
    // two lists, this recorder and the number, and OnStop later prints that number: a start logged
    // as #2 is matched by a stop logged as #2.
    const int32_t instance = ++g_weaponInstances;
    ScriptFunctionLocal<EffectInstance> made;
    made.Get().eEffectList().PushBack(EntityRef(Self()));
    made.Get().iEffectInstanceIdList().PushBack(instance);
    out = made.Get();
    Record(Self(), "start_effect_by_id " + std::to_string(id) + " #" + std::to_string(instance));
  }
  void OnStop(EffectInstance instance) {
    std::string ids;
    const ScriptList<int32_t> list = instance.iEffectInstanceIdList();
    // Each id brings its own leading space, so ids 3 and 4 give "stop_effect #3 #4", and an empty
    // string afterwards means the list held nothing.
    for (int32_t i = 0; i < list.Size(); ++i) ids += " #" + std::to_string(list[i].Get());
    Record(Self(), "stop_effect" + (ids.empty() ? std::string(" #-") : ids));
  }
  void OnPlayPos(ScriptReply<int32_t> out, Vector v) {
    // A fixed reply, unlike the counted ones of OnStart, so a caller cannot tell two sounds apart
    // by it.
    out = 1;
    Record(Self(), "play_pos " + WeaponText(v));
  }
  void OnPlayPivot(ScriptReply<int32_t> out, EntityRef e) {
    out = 1;
    Record(Self(), "play_pivot " + WeaponsTest::NameOf(e.Get()));
  }
  void OnStopSound(float t) { Record(Self(), "stop " + Number(t)); }
  void OnRumble(float a, float b, bool heavy) {
    Record(Self(), "rumble " + Number(a) + " " + Number(b) + (heavy ? " true" : " false"));
  }
  void OnDamage(ScriptReply<bool> out, CharacterDamageStruct d) {
    out = true;
    // The struct holds unrounded values, and also the stun time, attack id and rage flag, which
    // the text line leaves out. The line is written even when no list is attached.
    if (g_weaponDamages) {
      DamageTaken taken;
      taken.victim = WeaponsTest::NameOf(Self());
      taken.inflictor = WeaponsTest::NameOf(d.eInflictor().Get().Get());
      taken.pose = d.iDamagePos();
      taken.damage = d.nDamage();
      taken.stun = d.nStunDuration();
      taken.push = d.vPushBackSpeed();
      taken.pushTime = d.nPushBackTime();
      taken.dir = d.vImpactWorldDir();
      taken.at = d.vImpactWorldPos();
      taken.attackId = d.iUniqueAttackId();
      taken.rage = d.tRageDamage();
      g_weaponDamages->push_back(taken);
    }
    Record(Self(), "damage " + Number(d.nDamage()) + " pos " + std::to_string(d.iDamagePos().Get()) + " from " +
                       WeaponsTest::NameOf(d.eInflictor().Get().Get()) + " push " + WeaponText(d.vPushBackSpeed()) +
                       " for " + Number(d.nPushBackTime()) + " dir " + WeaponText(d.vImpactWorldDir()) + " at " +
                       WeaponText(d.vImpactWorldPos()));
  }
  // Answers without recording, as OnDamageModifier does, so a query adds no line between those of
  // the actions. The position is read at the time of the call and follows a recorder that has
  // moved.
  void OnCenter(ScriptReply<Vector> out) { out = PropertyOf(EntityRef(Self()), kWorldPosProperty).Get() + Vector(0, 1, 0); }
  void OnHitSoon(EntityRef attacker, int32_t pose, Vector dir) {
    Record(Self(), "hit_soon " + WeaponsTest::NameOf(attacker.Get()) + " " + std::to_string(pose) + " " + WeaponText(dir));
  }
  void OnDamageModifier(ScriptReply<float> out) { out = Property(kRecorderDamageModifier).Get(); }
  void OnLogStartAttack(EntityRef who, int32_t id, int32_t kind) {
    Record(Self(), "start_attack " + WeaponsTest::NameOf(who.Get()) + " " + std::to_string(id) + " " + std::to_string(kind));
  }
  void OnLogAbilityBegin(EntityRef who, ScriptText name) {
    Record(Self(), "ability_begin " + WeaponsTest::NameOf(who.Get()) + " " + name.CStr());
  }
  void OnLogAbilityEnd(EntityRef who, ScriptText name) {
    Record(Self(), "ability_end " + WeaponsTest::NameOf(who.Get()) + " " + name.CStr());
  }
};
const int kWeaponsRecorderIndex = 640;

}  // namespace

std::string WeaponText(const Vector& v) {
  return "(" + Number(v.x) + "," + Number(v.y) + "," + Number(v.z) + ")";
}
std::string WeaponText(const Quat& q) {
  return "(" + Number(q.x) + "," + Number(q.y) + "," + Number(q.z) + "," + Number(q.w) + ")";
}

void WeaponsTest::SetUp() {
  m_kit.reset(new GameModuleKit());
  m_kit->UsePhysicsNodeTypes();
  UseUseTriggerNeighbourDoubles(*m_kit);
  // The last point at which a test can add native node types, since the next step starts the kit.
  BeforeStart();
  ASSERT_TRUE(m_kit->Start());
  MakeUseTriggerNeighbours(*m_kit);
  // The line list is a function static that outlives a test, so leftovers are cleared here. The
  // other two lists are members of the fixture, which gtest creates anew for each test.
  g_weaponLines = &Lines();
  Lines().clear();
  g_weaponOrients = &m_firedOrients;
  g_weaponDamages = &m_damages;
  g_weaponInstances = 0;
  using R = RecorderRoot;
  ASSERT_NE(nullptr, RegisterScriptModule<WeaponsRecorder>(
                         ScriptModuleHeader("WeaponsRecorder", kWeaponsRecorderIndex).Base("PivotNode"),
                         {RootBlock<R>(), On<&R::OnFire>(kFireEffect), On<&R::OnFireById>(kFireEffectById),
                          On<&R::OnStart>(kStartEffectById), On<&R::OnStop>(kStopEffect),
                          On<&R::OnPlayPos>(kRecorderPlayPos), On<&R::OnPlayPivot>(kRecorderPlayPivot),
                          On<&R::OnStopSound>(kRecorderStop), On<&R::OnRumble>(kRecorderRumble),
                          On<&R::OnDamage>(kRecorderDamage), On<&R::OnCenter>(kRecorderCenter),
                          On<&R::OnHitSoon>(kRecorderHitSoon), On<&R::OnDamageModifier>(kRecorderDamageModifierMsg),
                          On<&R::OnLogStartAttack>(kRecorderLogStartAttack),
                          On<&R::OnLogAbilityBegin>(kRecorderLogAbilityBegin),
                          On<&R::OnLogAbilityEnd>(kRecorderLogAbilityEnd)}));
  RegisterTestTypes();
  // An ASSERT inside the hook returns from the hook alone; this check makes such a failure stop
  // SetUp too.
  ASSERT_FALSE(HasFatalFailure());
  // Has to exist before the first node is made, because Make hands each entity to it. A type
  // registration hook therefore must not call Make.
  m_physics.reset(new PhysicsScene(*m_kit));
  ASSERT_TRUE(m_physics->Ready());
  m_effects = Recorder("effects");
  // Scripts that look up the effect controller in this library now find the recorder, so their
  // effects show up as lines beginning with "effects".
  Kit().SetPropertyValue(m_kit->Library(22), "g_eEffectCtrl", EntityRef(m_effects));
  Frame(0.0f);  // the kit's first frame passes no time
}

// The physics scene was built on the kit and goes first. The pointers are cleared last, so a
// handler that runs while the kit is taken down still has a live buffer to write to.
void WeaponsTest::TearDown() {
  m_physics.reset();
  m_kit.reset();
  g_weaponLines = nullptr;
  g_weaponOrients = nullptr;
  g_weaponDamages = nullptr;
}

WeaponLines& WeaponsTest::Lines() {
  static WeaponLines lines;
  return lines;
}

WeaponLines WeaponsTest::TakeLines() {
  WeaponLines taken;
  // The swap leaves the shared list empty, so the next call returns only what was recorded after
  // this one.
  taken.swap(Lines());
  return taken;
}

Node* WeaponsTest::Root() const { return CastToNodeClass(reinterpret_cast<Entity*>(m_kit->Scene())); }

Entity* WeaponsTest::Make(const char* script, const char* name, const char* base, Entity* parent) {
  Node* under = parent ? CastToNodeClass(parent) : Root();
  Entity* e = script ? m_kit->Make(script, name, base, under) : m_kit->MakeNode(base, name, under);
  // Nodes made here are registered with the physics scene, whether scripted or native; a failed
  // creation is passed back as null.
  if (e) m_physics->Keep(e);
  return e;
}

Entity* WeaponsTest::PhysicalModel(const char* script, const char* name, const Vector& at) {
  const char* const path = "/weapons/club.model";
  // The resource is looked up by path first, so the maker model is needed only when the asset is
  // not there yet. It sits 50 units below the origin and is disabled, out of the way of the test.
  // The extents are halves: 0.05, 0.25, 0.05 make the 0.1 by 0.5 by 0.1 box.
  if (!AssetManager::GetInstance()->FindAsset(path, ModelRes::s_type)) {
    Model* maker = m_physics->LooseModel(path, Vector(0.0f, -50.0f, 0.0f), Vector(0.05f, 0.25f, 0.05f));
    if (!maker) return nullptr;
    Kit().SetPropertyValue(static_cast<Entity*>(maker), "enabled", false);
  }
  Entity* e = Make(script, name, "Model");
  if (!e) return nullptr;
  PivotNode* pivot = CastToPivotNode(e);
  // The position is set and the world transform refreshed before the resource is assigned, so
  // whatever the assignment builds finds the model already in place.
  pivot->GetTransform().SetWorldPosition(at);
  pivot->UpdateWorldTransform();
  ValueCell cell = 0;
  SetCellText(&cell, path);
  e->SetProperty(GetPropertyId("modelRes"), &cell);
  return e;
}

Entity* WeaponsTest::Recorder(const char* name, const Vector& at) {
  Entity* r = Make("WeaponsRecorder", name, "PivotNode");
  if (r) Kit().SetPropertyValue(r, "worldPos", at);
  return r;
}

void WeaponsTest::Frame(float seconds) { m_kit->Step(seconds); }

void WeaponsTest::Tick(float seconds) {
  // Contacts found by this step are delivered before the scripts' frame, so they can react in the
  // same tick. With the frame first, they would see them one tick late.
  m_physics->Step(seconds);
  m_physics->DeliverContacts();
  Frame(seconds);
}

void WeaponsTest::SetGameMode(int32_t mode) {
  const auto& decl = projectlib::kGameMode;
  // Addresses the value by the declaration's module and index instead of by name, as P does.
  PropertyRef<int32_t>(ProjectLib::GetLibraryEntity(), decl.GetModule(), decl.GetIndex()) = mode;
}

Entity* WeaponsTest::FirstActor(Entity* node) {
  // Null has two causes: the node has no physics entity, or that entity's actor list is empty.
  const EntityRef body = Kit().Property<EntityRef>(node, "physics");
  if (!body.Get()) return nullptr;
  const ScriptList<EntityRef> actors = Kit().Property<ScriptList<EntityRef>>(body.Get(), "actors");
  return actors.Size() > 0 ? actors[0].Get().Get() : nullptr;
}

// Keeps two cases apart in the text: "none" is a null entity, while "?" is an entity that is no
// node or has no name.
std::string WeaponsTest::NameOf(const Entity* e) {
  const Node* node = e ? CastToNodeClass(const_cast<Entity*>(e)) : nullptr;
  if (!e) return "none";
  return node && node->GetName() ? node->GetName() : "?";
}

}  // namespace weaponstest
