// The dynamic-object effects (61, 62, 233) over the engine's physics: which
// props the controller subscribes to, the record a contact creates, removal
// with its purge, the scene events, the collection's hand-over, and the
// sweep's passes on frames of a small scene (impacts, rolling loop, jolts,
// rest timers).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/effects/dynamicobjects_qrx.h"
#include "game/effects/effectslib_qrx.h"
#include "kernel/assets/assetmanager.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/periphery/mockupbox.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/effects/effectsfixture.h"
#include "tests/support/physicsscene.h"
#include "tests/support/registrationcheck.h"

namespace effectstest {
namespace {

// The two test modules register under these indices, so the numbers must differ from one another.
const int kDynRecorderIndex = 690;
const int kDynCallerIndex = 691;

// The registration expected of module 61: its header, its properties with type, default and editor
// attributes, and its blocks with their parameters and locals. A block that returns a value lists
// it last as "<return>". The fourteen locals of StateActive are part of the table, so adding,
// renaming or reordering one in the module means changing it here too.
REGISTRATION_TABLE(61) {
  const char* const gameEvent = "command_game_event(integer,entity,integer,number,entity)";
  return {{"DynamicObjectsEffectCtrl", 61, "Node", nullptr, false, false},
          {{"m_eDynamicObjectList", "list(Entity)", nullptr, nullptr, 3},
           {"m_DynamicObjectInfoList", "list(DynamicObjectInfo)", nullptr, nullptr, 3},
           {"m_eSubscribedNodeList", "list(Entity)", nullptr, nullptr, 3},
           {"m_tIsSceneActive", "truth", "false", nullptr, 3},
           {"m_iDynamicObjectCollisionGroup", "integer", "5",
            "control=autodropdown|items=COLLISION_GROUP_TYPES|caption=Dynamic Object C.Group|category=General|"
            "subcategory=CollisionGroup",
            3},
           {"m_eRollingSound", "Entity", nullptr, "control=entityref|category=General|subcategory=Sounds", 3}},
          {{"StateActive",
            EXPECT_STATE,
            1,
            {"i:integer", "esound:Entity", "eparticle:Entity", "hitstruct:TakeAHitStruct", "vangularvelocity:vector",
             "ndot:number", "nangularboundary:number", "nrotationboundary:number", "evoice:Entity",
             "esoundslot:Entity", "vdeltalinearvelocity:vector", "vdeltaangularvelocity:vector",
             "ndeltadeltalinearvelocity:number", "ndeltadeltaangularvelocity:number"},
            -1,
            0,
            61},
           {"_root", EXPECT_ROOT, 3, {}, -1, 0, 61},
           {"command_object_collision(physicscontactinfo)", EXPECT_HANDLER, 3, {"contact:PhysicsContactInfo"}, 1, 0, 61},
           {"searchDynamicObjectsForRegistration", EXPECT_FUNCTION, 1, {"eSearchDir:Entity"}, -1, 0, 61},
           {"command_add_collision_capsule_for_sound(entity)", EXPECT_HANDLER, 3, {"eNode:Entity"}, 1, 0, 61},
           {"command_subscribe_dynamic_object_for_sound(entity)", EXPECT_HANDLER, 3, {"eNode:Entity"}, 1, 0, 61},
           {"command_add_dynamic_object_for_sound(entity):integer", EXPECT_HANDLER, 3,
            {"eNode:Entity", "<return>:integer"}, 1, 0, 61},
           {"command_remove_dynamic_object_for_sound(entity):truth", EXPECT_HANDLER, 3,
            {"eNode:Entity", "<return>:truth"}, 1, 0, 61},
           {"Erase", EXPECT_FUNCTION, 1, {"iIndex:integer", "<return>:truth"}, -1, 0, 61},
           {"CreateDynamicObjectInfo", EXPECT_FUNCTION, 1, {"eNode:Entity", "<return>:DynamicObjectInfo"}, -1, 0, 61},
           {"initialize_local", EXPECT_HANDLER, 3, {}, 1, 0, 61},
           {"initialize_external", EXPECT_HANDLER, 3, {}, 1, 0, 61},
           {gameEvent, EXPECT_HANDLER, 3,
            {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"}, 1, 0, 61}}};
}

// The collection has no properties of its own, hence the empty second list. Its waiting state is a
// block like the others and has to be listed.
REGISTRATION_TABLE(62) {
  return {{"DynamicObjectCollection", 62, "Node", nullptr, false, false},
          {},
          {{"RecursiveRegister", EXPECT_FUNCTION, 1, {"eNode:Entity"}, -1, 0, 62},
           {"_root", EXPECT_ROOT, 3, {}, -1, 0, 62},
           {"initialize_local", EXPECT_HANDLER, 3, {}, 1, 0, 62},
           {"StateWaitForController", EXPECT_STATE, 1, {}, -1, 0, 62}}};
}

// The handlers here expect 0 in the fifth column where the tables of 61 and 62 have 1, so rows
// cannot be copied across from those without adjusting it.
REGISTRATION_TABLE(233) {
  return {{"DynamicObjectsCtrl", 233, "Node", nullptr, false, false},
          {{"m_iDynamicObjectCollisionGroup", "integer", nullptr,
            "control=autodropdown|items=COLLISION_GROUP_TYPES|caption=Dynamic Object C.Group", 3}},
          {{"_root", EXPECT_ROOT, 3, {}, -1, 0, 233},
           {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 233},
           {"initialize_external", EXPECT_HANDLER, 3, {}, 0, 0, 233},
           {"command_game_event(integer,entity,integer,number,entity)", EXPECT_HANDLER, 3,
            {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"}, 0, 0, 233},
           {"searchDynamicObjects", EXPECT_FUNCTION, 1, {"eSearchDir:Entity"}, -1, 0, 233}}};
}

// --- What the controller reaches, recorded: the package look-ups, the sound
// definitions (a SoundSlot whose "volume" is read when it plays), the sound
// controller (stops and the slot of a playing voice), the effect controller
// and the particle effect types. Every line is "<name> <what>".
FxLines* g_dynLines = nullptr;
// The pair is (own type, other type), in the order in which the controller asks. These globals
// point at members of the running fixture: the script runtime makes the recorder blocks, so they
// reach the fixture this way. SetUp sets the pointers and TearDown clears them.
std::map<std::pair<int, int>, EntityRef>* g_dynSounds = nullptr;
std::map<std::pair<int, int>, EntityRef>* g_dynParticles = nullptr;
// The handles of the voices that are playing. A handle that is not in the set counts as ended, so
// a test ends a voice by taking it out.
std::set<int32_t>* g_dynVoices = nullptr;
EntityRef* g_dynVoiceSlot = nullptr;
// SetUp puts this back to 500, so a test can name the handle of its first voice outright.
int32_t g_dynNextVoice = 500;

// A null reference and an entity without a name both print as "none", so a recorded line can be
// built from either.
std::string DynName(const EntityRef& e) { return e.Get() && e.Get()->GetName() ? e.Get()->GetName() : "none"; }
// Volumes are compared as text. Expected values have to pass through this function too, so that
// both sides are rounded to the same four decimals.
std::string DynNumber(float v) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.4f", v);
  return text;
}

struct DynRecorder : ScriptModule<DynRecorder> {};
const ScriptNamedProperty<float> kDynVolumeOf{"volume:number"};
const ScriptNamedProperty<EntityRef> kDynOwnerOf{"cNodeOwner:entity"};
// One block plays all the roles: sound definition, sound controller, effect database, effect
// controller and particle type. Lines are told apart by the name of the entity that received the
// message, as in "db sound 3 6" or "sndctrl stop 500".
struct DynRecorderRoot : DynRecorder::Block<DynRecorderRoot> {
  std::string Me() { return DynName(EntityRef(Self())); }
  void OnPlayPivot(ScriptReply<int32_t> out, EntityRef pivot) {
    const int32_t voice = g_dynNextVoice++;
    g_dynLines->push_back(Me() + " play " + DynName(pivot) + " " +
                          DynNumber(PropertyOf(EntityRef(Self()), kDynVolumeOf).Get()));
    g_dynVoices->insert(voice);
    out = voice;
  }
  void OnStop(int32_t voice) {
    g_dynLines->push_back(Me() + " stop " + std::to_string(voice));
    // Erasing a handle that is not in the set does nothing, so stopping a voice that has already
    // ended leaves just the line.
    g_dynVoices->erase(voice);
  }
  void OnVoiceSlot(ScriptReply<EntityRef> out, int32_t voice) {
    // An ended voice answers with an empty reference, which is how the controller can learn that
    // its loop is over. All playing voices share one slot.
    out = g_dynVoices->count(voice) ? *g_dynVoiceSlot : EntityRef();
  }
  void OnSound(ScriptReply<EntityRef> out, int32_t self, int32_t other) {
    g_dynLines->push_back(Me() + " sound " + std::to_string(self) + " " + std::to_string(other));
    // Indexing the map adds an empty reference for an unknown pair, so a missing entry is answered
    // with none. The line is recorded before that, and an unsuccessful look-up still shows up in
    // the expected lists.
    out = (*g_dynSounds)[{self, other}];
  }
  void OnParticle(ScriptReply<EntityRef> out, int32_t self, int32_t other) {
    g_dynLines->push_back(Me() + " particle " + std::to_string(self) + " " + std::to_string(other));
    out = (*g_dynParticles)[{self, other}];
  }
  void OnFire(EntityRef effect, EntityRef, Vector, Quat, EntityRef node, float) {
    g_dynLines->push_back(Me() + " fire " + DynName(effect) + " on " + DynName(node));
  }
  void OnApply(TakeAHitStruct hit, Vector in) {
    // The hit carries physics actors, not nodes. The line names the node that owns actor b, or
    // "none" if the hit has no such actor.
    const EntityRef b = hit.ePhysInfoActorB().Get();
    g_dynLines->push_back(Me() + " apply " + DynNumber(in.x) + "," + DynNumber(in.y) + "," + DynNumber(in.z) +
                          " against " + DynName(b.Get() ? PropertyOf(b, kDynOwnerOf).Get() : EntityRef()));
  }
};
// The signature text and the C++ types beside it describe the same message and must be changed
// together: "(integer,integer):entity", for example, goes with EntityRef(int32_t, int32_t).
constexpr ScriptMessage<int32_t(EntityRef)> kDynPlayPivot{"command_sounddef_PlayPivot(entity):integer"};
constexpr ScriptMessage<EntityRef(int32_t, int32_t)> kDynSound{
    "command_get_sound_in_package_based_on_enum(integer,integer):entity"};
constexpr ScriptMessage<EntityRef(int32_t, int32_t)> kDynParticle{
    "command_get_particle_in_package_based_on_enum(integer,integer):entity"};
constexpr ScriptMessage<void(EntityRef, EntityRef, Vector, Quat, EntityRef, float)> kDynFire{
    "command_fire_effect(entity,entity,vector,quaternion,entity,number)"};
constexpr ScriptMessage<void(TakeAHitStruct, Vector)> kDynApply{"command_apply_effect(takeahitstruct,vector)"};

// Hands the controller a first-contact report of two real actors, as a
// collision node does.
struct DynCaller : ScriptModule<DynCaller> {};
struct DynCallerRoot : DynCaller::Block<DynCallerRoot> {
  // Takes the actors of the two bodies, not their nodes; a is the body whose record the controller
  // is to keep and b the one it touched.
  void OnContact(EntityRef ctrl, EntityRef a, EntityRef b, Vector point, Vector force) {
    ScriptFunctionLocal<PhysicsContactInfo> contact;
    contact.Get().type() = 1;
    contact.Get().actora() = a;
    contact.Get().actorb() = b;
    contact.Get().vpoint() = point;
    // The normal is the same for all reports made here. A test varies the point and the force.
    contact.Get().vnormal() = Vector(0, 1, 0);
    // This field carries the contact force in a first-contact report. The controller keeps its
    // length: (3, 4, 0) is recorded as an impact force of 5.
    contact.Get().motiondirorcontactforce() = force;
    HANDLER_SEND(ctrl, dynamicobjectseffectctrl::kObjectCollision, contact.Get());
  }
};
constexpr ScriptMessage<void(EntityRef, EntityRef, EntityRef, Vector, Vector)> kDynContact{
    "dyn_test_contact(entity,entity,entity,vector,vector)"};

// At 40 frames a second the waiting times become whole frames: 0.1 s is 4 frames and 0.2 s is 8.
// The frame limits in the sweep tests are worked out from this, so changing the step means
// changing them.
const float kDynDt = 0.025f;

// Runs the controller against a real physics scene while recorders stand in for everything it
// calls. Contacts can be reported by hand through Contact or come from the simulation through
// Tick.
class DynamicObjectsTest : public EffectsTest {
protected:
  // The node types are asked for in this hook because SetUp already builds a PhysicsScene on the
  // started kit.
  void BeforeStart(GameModuleKit& kit) override {
    kit.UsePhysicsNodeTypes();
    kit.UseMockupBoxType();
    kit.UseEffectNodeTypes();
  }
  void SetUp() override {
    EffectsTest::SetUp();
    // The pointers are set before a recorder exists, since its handlers use them without a check
    // for null.
    g_dynLines = &m_lines;
    g_dynSounds = &m_sounds;
    g_dynParticles = &m_particles;
    g_dynVoices = &m_voices;
    g_dynVoiceSlot = &m_voiceSlot;
    g_dynNextVoice = 500;
    ASSERT_NE(nullptr, RegisterScriptModule<DynRecorder>(
                           ScriptModuleHeader("DynRecorder", kDynRecorderIndex).Base("SoundSlot"),
                           {RootBlock<DynRecorderRoot>(), On<&DynRecorderRoot::OnPlayPivot>(kDynPlayPivot),
                            On<&DynRecorderRoot::OnStop>(kSoundSystemStopMessage),
                            On<&DynRecorderRoot::OnVoiceSlot>(kGetVoiceSoundSlotMessage),
                            On<&DynRecorderRoot::OnSound>(kDynSound), On<&DynRecorderRoot::OnParticle>(kDynParticle),
                            On<&DynRecorderRoot::OnFire>(kDynFire), On<&DynRecorderRoot::OnApply>(kDynApply)}));
    ASSERT_NE(nullptr, RegisterScriptModule<DynCaller>(ScriptModuleHeader("DynCaller", kDynCallerIndex).Base("Node"),
                                                       {RootBlock<DynCallerRoot>(), On<&DynCallerRoot::OnContact>(kDynContact)}));
    m_physics.reset(new PhysicsScene(*m_kit));
    ASSERT_TRUE(m_physics->Ready());
    // The centre lies half a unit down and the half height is 0.5, so the top of the floor is at y
    // = 0. Heights in the tests can be read as distances from it.
    m_floor = m_physics->Box(Vector(0, -0.5f, 0), Vector(20, 0.5f, 20));
    // The controller moves its props into group 5. Contacts between that group and group 0 have to
    // be on, or a dropped crate would not report the floor.
    Physics::PhysicsSystem::Get()->SetGroupCollisionFlag(0, 0, 5, true);
    m_db = Recorder("db");
    m_fx = Recorder("fx");
    m_sndctrl = Recorder("sndctrl");
    m_voiceSlot = EntityRef(Recorder("voice"));
    // The recorders are published in the script globals in place of the real controllers. This
    // comes before a test starts the controller under test.
    Kit().SetPropertyValue(m_kit->Library(22), "g_eCollisionEffectDb", EntityRef(m_db));
    Kit().SetPropertyValue(m_kit->Library(22), "g_eEffectCtrl", EntityRef(m_fx));
    Kit().SetPropertyValue(m_kit->Library(1), "g_eSoundCtrl", EntityRef(m_sndctrl));
    m_events = m_kit->MakeGameEventCtrl();
    m_caller = Make("DynCaller", "dyncaller");
    // A model asset type with script 42 attached. Crate uses it for resources that are to count as
    // marked, and plain crates are made without it.
    m_marked = static_cast<AssetType*>(GetScriptHandle(42)->CreateEntityType(ModelRes::s_type));
    ASSERT_NE(nullptr, m_marked);
    Frame(kDynDt);  // the kit's first frame passes no time
  }
  void TearDown() override {
    // The scene was built on the kit, so it goes first, while the kit still exists. The pointers
    // are cleared next, before the base class takes the rest down.
    m_physics.reset();
    g_dynLines = nullptr;
    g_dynSounds = nullptr;
    g_dynParticles = nullptr;
    g_dynVoices = nullptr;
    g_dynVoiceSlot = nullptr;
    EffectsTest::TearDown();
  }

  Entity* Recorder(const char* name) { return Make("DynRecorder", name, nullptr, "SoundSlot"); }
  // The controller, started: its initialize_local and initialize_external.
  Entity* StartController(bool activate = true) {
    Entity* ctrl = Make("DynamicObjectsEffectCtrl", "dynctrl");
    Kit().Send(ctrl, "initialize_local");
    Kit().Send(ctrl, "initialize_external");
    // Event 1 makes the scene active. Without it the controller is initialised but records no
    // contact, which is the state a test gets by passing false.
    if (activate) Broadcast(1);
    return ctrl;
  }
  void Broadcast(int32_t event) {
    Kit().SendValues(m_events, "command_broadcast_gameevent(integer,entity,integer,number,entity)", event, EntityRef(),
                     0, 0.0f, EntityRef());
  }
  // A loose crate model (a box of half extents half) whose resource carries
  // ModelEffects with the package given, or a plain one for -1.
  Model* Crate(const char* path, const Vector& at, int32_t package, const Vector& half = Vector(0.3f, 0.3f, 0.3f)) {
    Model* model = m_physics->LooseModel(path, at, half, 1, package >= 0 ? m_marked : nullptr);
    if (!model) return nullptr;
    // The first 8 characters are "/models/", so the node for "/models/dyncrate.model" is named
    // "dyncrate.model". Expected lists use that short name.
    model->SetName(path + 8);
    Entity* resource = AssetManager::GetInstance()->FindAsset(path, ModelRes::s_type);
    // The package is set on the resource, not on the node, so two crates made from the same path
    // would share it. Tests that need different packages use different paths.
    if (package >= 0 && resource) Kit().SetPropertyValue(resource, "m_iSpecificEffectPackage", package);
    return model;
  }
  // Goes from the node to its physics body and on to the first of its actors. The result is null
  // if the node has no body or the body no actor, so a test that depends on it should assert it.
  Entity* FirstActor(Entity* node) {
    const EntityRef body = Kit().Property<EntityRef>(node, "physics");
    if (!body.Get()) return nullptr;
    const ScriptList<EntityRef> actors = Kit().Property<ScriptList<EntityRef>>(body.Get(), "actors");
    return actors.Size() > 0 ? actors[0].Get().Get() : nullptr;
  }
  void Subscribe(Entity* ctrl, Entity* node) {
    Kit().SendValues(ctrl, "command_subscribe_dynamic_object_for_sound(entity)", EntityRef(node));
  }
  // Delivers a report without a collision having taken place. That leaves the test free to choose
  // point and force, whatever the positions of the two bodies.
  void Contact(Entity* ctrl, Entity* a, Entity* b, const Vector& point, const Vector& force) {
    Kit().SendValues(m_caller, "dyn_test_contact(entity,entity,entity,vector,vector)", EntityRef(ctrl), EntityRef(a),
                     EntityRef(b), point, force);
  }
  std::vector<std::string> Names(Entity* ctrl, const char* list) {
    std::vector<std::string> names;
    const ScriptList<EntityRef> nodes = Kit().Property<ScriptList<EntityRef>>(ctrl, list);
    for (int32_t i = 0; i < nodes.Size(); ++i) names.push_back(DynName(nodes[i].Get()));
    return names;
  }
  ScriptList<DynamicObjectInfo> Records(Entity* ctrl) {
    return Kit().Property<ScriptList<DynamicObjectInfo>>(ctrl, "m_DynamicObjectInfoList");
  }
  // A physics step, the collision nodes' delivery of their reports, a script frame.
  void Tick(float dt = kDynDt) {
    // The order matters: the step produces the contacts, the delivery hands them to the
    // subscribers, and the frame then runs the scripts. A landing is thus known to the controller
    // in the same tick.
    m_physics->Step(dt);
    m_physics->DeliverContacts();
    Frame(dt);
  }
  // The lines recorded from now on.
  void Clear() { m_lines.clear(); }
  int Count(const std::string& prefix) {
    int n = 0;
    // A line counts if it starts with the prefix, so "crash play" finds the line whatever node and
    // volume follow.
    for (const std::string& line : m_lines) n += line.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return n;
  }
  // A sound effect type naming the sound definition or advanced effect,
  // answered for the pair (self, other).
  Entity* SoundFor(int32_t self, int32_t other, Entity* sound, Entity* advanced = nullptr) {
    Entity* type = Make("SoundEffectType", "soundtype");
    Kit().SetPropertyValue(type, "m_eeffectsoundreference", EntityRef(sound));
    Kit().SetPropertyValue(type, "m_eAdvancedEffectReference", EntityRef(advanced));
    m_sounds[{self, other}] = EntityRef(type);
    return type;
  }

  // Owned here but reset in TearDown, and not left to the destructor, because it must be gone
  // before the kit.
  std::unique_ptr<PhysicsScene> m_physics;
  CollisionBoxNode* m_floor = nullptr;
  Entity* m_db = nullptr;
  Entity* m_fx = nullptr;
  Entity* m_sndctrl = nullptr;
  Entity* m_events = nullptr;
  Entity* m_caller = nullptr;
  AssetType* m_marked = nullptr;
  FxLines m_lines;
  std::map<std::pair<int, int>, EntityRef> m_sounds;
  std::map<std::pair<int, int>, EntityRef> m_particles;
  std::set<int32_t> m_voices;
  EntityRef m_voiceSlot;
};

// Only an enabled dynamic rigid body whose resource carries ModelEffects is
// subscribed; an unmarked one still becomes a dynamic obstacle of the group;
// static and disabled models, plain boxes and other nodes are left alone;
// a capsule counts only with the character physics script.
TEST_F(DynamicObjectsTest, WhichPropsAreSubscribed) {
  Entity* ctrl = StartController();
  // By now the controller has published itself in the effects library, which is where a collection
  // can find it.
  EXPECT_EQ(ctrl, effectslib::Entry(effectslib::kDynamicCollisionEffect).Get());
  Model* marked = Crate("/models/dyncrate.model", Vector(0, 2, 0), 14);
  Model* plain = Crate("/models/dynplain.model", Vector(3, 2, 0), -1);
  Model* still = Crate("/models/dynstill.model", Vector(6, 2, 0), 14);
  // Both refusals are arranged on crates that are marked and otherwise like the first one, so a
  // missing subscription can be put down to the movement type here and to the disabled node below.
  still->SetMovementType(0);
  Model* off = Crate("/models/dynoff.model", Vector(9, 2, 0), 14);
  CastToNodeClass(off)->SetEnabled(false);
  Entity* box = Make(nullptr, "bare box", nullptr, "MockupBox");
  m_physics->Keep(box);
  Entity* group = Make(nullptr, "group");
  CollisionCapsuleNode* body = m_physics->Capsule("CharacterPhysics", "body", nullptr, Vector(-3, 1, 0), 4, 1);
  CollisionCapsuleNode* bare = m_physics->Capsule(nullptr, "bare", nullptr, Vector(-6, 1, 0), 4, 1);
  ASSERT_TRUE(marked && plain && still && off && box && body && bare);
  for (Entity* node : {static_cast<Entity*>(marked), static_cast<Entity*>(plain), static_cast<Entity*>(still),
                       static_cast<Entity*>(off), box, group}) {
    Subscribe(ctrl, node);
  }
  Kit().SendValues(ctrl, "command_add_collision_capsule_for_sound(entity)", EntityRef(body));
  Kit().SendValues(ctrl, "command_add_collision_capsule_for_sound(entity)", EntityRef(bare));
  // A model sent through the capsule message must not be taken. It is subscribed already, and the
  // list and the subscriber count below would show a second entry.
  Kit().SendValues(ctrl, "command_add_collision_capsule_for_sound(entity)", EntityRef(marked));

  // The list is in the order of the messages. The unmarked crate is missing here although it does
  // join the collision group, as the table further down shows.
  EXPECT_EQ((std::vector<std::string>{"dyncrate.model", "body"}), Names(ctrl, "m_eSubscribedNodeList"));
  EXPECT_EQ(1u, marked->GetFirstContactSubscribers().Count());
  EXPECT_EQ(ctrl, marked->GetFirstContactSubscribers()[0].receiver.Get());
  EXPECT_EQ(1u, body->GetFirstContactSubscribers().Count());
  EXPECT_EQ(0u, plain->GetFirstContactSubscribers().Count());
  EXPECT_EQ(0u, bare->GetFirstContactSubscribers().Count());
  EXPECT_TRUE(Records(ctrl).Size() == 0) << "props are tracked from their first contact only";

  // What becomes of each model: its collision group, whether it is a dynamic obstacle, and how
  // often it was sent a pivot sheet. The first two rows are equal, so carrying ModelEffects makes
  // no difference to this part; the refused models keep group 0 and get no sheet.
  struct Case {
    Model* model;
    int32_t group;
    bool obstacle;
    int sheets;
  } cases[] = {{marked, 5, true, 1}, {plain, 5, true, 1}, {still, 0, false, 0}, {off, 0, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model->GetName());
    Entity* actor = FirstActor(c.model);
    ASSERT_NE(nullptr, actor);
    EXPECT_EQ(c.group, Kit().Property<int32_t>(actor, "collisionGroup"));
    EXPECT_EQ(c.obstacle, Kit().Property<bool>(c.model, "dynamicObstacle"));
    EXPECT_EQ(c.sheets, Kit().CountReceived(c.model, "SetPivotSheet(string):truth"));
  }
}

// A mock-up box is heard only when its texture carries TextureEffects: it
// joins the group, and its record counts 85 kg with the texture's package.
TEST_F(DynamicObjectsTest, AMockUpBoxIsHeardThroughItsTexture) {
  AssetType* marked = static_cast<AssetType*>(GetScriptHandle(39)->CreateEntityType(Texture::s_type));
  ASSERT_NE(nullptr, marked);
  Asset* texture = m_physics->Assets().MakeAsset(marked, "/textures/dyncrate.tex");
  ASSERT_NE(nullptr, texture);
  Kit().SetPropertyValue(texture, "m_iSpecificEffectPackage", 12);
  Asset* plainTexture = m_physics->Assets().MakeAsset(Texture::s_type, "/textures/dynplain.tex");
  ASSERT_NE(nullptr, plainTexture);
  std::vector<MockupBox*> boxes;
  for (const char* path : {"/textures/dyncrate.tex", "/textures/dynplain.tex", ""}) {
    // The first 10 characters are "/textures/", so a box is named after its texture file. The
    // empty path would leave nothing to skip and gets a name of its own.
    MockupBox* box = static_cast<MockupBox*>(m_kit->MakeNode("MockupBox", path[0] ? path + 10 : "untextured"));
    ASSERT_NE(nullptr, box);
    m_physics->Keep(box);
    box->SetPhysicsType(1);
    box->SetMovementType(2);
    // The count is taken before the box is added, so the three stand at x = 0, 3 and 6 and do not
    // touch.
    box->GetTransform().SetWorldPosition(Vector(3.0f * static_cast<float>(boxes.size()), 2, 0));
    box->UpdateWorldTransform();
    box->SetTexture(path);
    boxes.push_back(box);
  }
  Entity* ctrl = StartController();
  for (MockupBox* box : boxes) Subscribe(ctrl, box);
  EXPECT_EQ((std::vector<std::string>{"dyncrate.tex"}), Names(ctrl, "m_eSubscribedNodeList"));
  Entity* actor = FirstActor(boxes[0]);
  ASSERT_NE(nullptr, actor);
  EXPECT_EQ(5, Kit().Property<int32_t>(actor, "collisionGroup"));
  // This differs from models: an unmarked box does not join the group, while an unmarked model
  // does.
  EXPECT_NE(5, Kit().Property<int32_t>(FirstActor(boxes[1]), "collisionGroup"));

  Contact(ctrl, actor, FirstActor(m_floor), Vector(0, 1.5f, 0), Vector(0, 10, 0));
  Contact(ctrl, FirstActor(boxes[1]), FirstActor(m_floor), Vector(3, 1.5f, 0), Vector(0, 10, 0));
  // Two boxes reported a contact and one record exists, so a box whose texture is unmarked is
  // refused at the contact as well as at the subscription.
  ASSERT_EQ(1, Records(ctrl).Size());
  EXPECT_EQ(85.0f, Records(ctrl)[0]->nImpactMass().Get());
  // The texture's single package number is used for both sound and particles.
  EXPECT_EQ(12, Records(ctrl)[0]->iSelfSoundType().Get());
  EXPECT_EQ(12, Records(ctrl)[0]->iSelfGFXType().Get());
}

// A contact creates the prop's record on demand with a new record's
// values, the model's mass and package, and the collider's type (a
// character capsule 8, a plain body the default 6); a second contact
// updates the same record; nothing is recorded before the scene is active.
TEST_F(DynamicObjectsTest, AContactRecordsThePropOnDemand) {
  // The controller is started without the activating event, so that the same contact can be tried
  // before and after it.
  Entity* ctrl = StartController(false);
  Model* crate = Crate("/models/dyncrate.model", Vector(0, 2, 0), 14);
  CollisionCapsuleNode* body = m_physics->Capsule("CharacterPhysics", "body", nullptr, Vector(-3, 1, 0), 4, 1);
  ASSERT_TRUE(crate && body);
  Entity* crateActor = FirstActor(crate);
  Entity* bodyActor = Kit().Property<EntityRef>(body, "actor").Get();
  Entity* floorActor = FirstActor(m_floor);
  ASSERT_TRUE(crateActor && bodyActor && floorActor);

  Contact(ctrl, crateActor, bodyActor, Vector(0, 1, 0), Vector(3, 4, 0));
  EXPECT_EQ(0, Records(ctrl).Size()) << "the scene is not active yet";
  Broadcast(1);
  EXPECT_TRUE(Kit().Property<bool>(ctrl, "m_tIsSceneActive"));
  Contact(ctrl, crateActor, bodyActor, Vector(0, 1, 0), Vector(3, 4, 0));
  ASSERT_EQ(1, Records(ctrl).Size());
  EXPECT_EQ((std::vector<std::string>{"dyncrate.model"}), Names(ctrl, "m_eDynamicObjectList"));
  {
    const ScriptList<DynamicObjectInfo> records = Records(ctrl);
    // No frame passes between the contact and this reading, so the time stamps in the record have
    // to match the game time now.
    const float now = Kit().Property<float>(m_kit->Library(24), "g_nGameTimeSinceStart");
    EXPECT_EQ(crateActor, records[0]->eActor().Get().Get());
    EXPECT_EQ(bodyActor, records[0]->contactInfo()->actorb().Get().Get());
    EXPECT_NEAR(now, records[0]->nLastImpactTime().Get(), 1e-4f);
    EXPECT_NEAR(now, records[0]->nLastSoundTime().Get(), 1e-4f);
    // These are the values of a record that has not been through a sweep: no rotation seen yet, no
    // voice held and no rolling loop wanted.
    EXPECT_EQ(-1.0f, records[0]->nLastRotationTime().Get());
    EXPECT_EQ(0.0f, records[0]->nRotationVolume().Get());
    EXPECT_EQ(-1, records[0]->iSoundSlotReference().Get());
    EXPECT_FALSE(records[0]->tActivateRollingSound().Get());
    // The length of the reported force: the root of 3 * 3 + 4 * 4 is 5.
    EXPECT_FLOAT_EQ(5.0f, records[0]->nImpactForce().Get());
    EXPECT_FLOAT_EQ(Kit().Property<float>(crateActor, "mass"), records[0]->nImpactMass().Get());
    EXPECT_EQ(Vector(0, 1, 0), records[0]->vImpactPoint().Get());
    EXPECT_EQ(14, records[0]->iSelfSoundType().Get());
    EXPECT_EQ(14, records[0]->iSelfGFXType().Get());
    EXPECT_EQ(8, records[0]->iColliderSoundType().Get());
    EXPECT_EQ(8, records[0]->iColliderGFXType().Get());
    EXPECT_EQ(5.0f, records[0]->nCollisionTimeOut().Get());
    EXPECT_EQ(Vector(0, 0, 0), records[0]->vOldLinearVelocity().Get());
    EXPECT_EQ(Vector(0, 0, 0), records[0]->vOldDeltaAngularVelocity().Get());
  }
  // The same prop touches the floor this time. The collider's type goes from 8 to 6 and the force
  // from 5 to 0, so the record follows the latest contact instead of keeping the strongest.
  Contact(ctrl, crateActor, floorActor, Vector(0, 0, 0), Vector(0, 0, 0));
  ASSERT_EQ(1, Records(ctrl).Size()) << "the same prop keeps its record";
  EXPECT_EQ(6, Records(ctrl)[0]->iColliderSoundType().Get());
  EXPECT_EQ(0.0f, Records(ctrl)[0]->nImpactForce().Get());

  // The capsule as actor a: a record of mass 85 and type 8; an unmarked
  // model gets none.
  Contact(ctrl, bodyActor, crateActor, Vector(-3, 0.2f, 0), Vector(0, 1, 0));
  ASSERT_EQ(2, Records(ctrl).Size());
  EXPECT_EQ(85.0f, Records(ctrl)[1]->nImpactMass().Get());
  EXPECT_EQ(8, Records(ctrl)[1]->iSelfSoundType().Get());
  EXPECT_EQ(14, Records(ctrl)[1]->iColliderSoundType().Get());
  Model* plain = Crate("/models/dynplain.model", Vector(3, 2, 0), -1);
  Contact(ctrl, FirstActor(plain), floorActor, Vector(3, 0, 0), Vector(0, 1, 0));
  EXPECT_EQ(2, Records(ctrl).Size());
  // The leading 0 takes the place of the reply, which comes before the arguments. The direct
  // request to add a node applies the same test as a contact does.
  Kit().SendValues(ctrl, "command_add_dynamic_object_for_sound(entity):integer", int32_t(0), EntityRef(plain));
  EXPECT_EQ(2, Records(ctrl).Size()) << "a model without ModelEffects is not tracked";
}

// Removing a node drops every record whose last contact names it as either
// body, and every record without a complete contact; it unsubscribes the
// node. Scene deactivation empties all lists and subscriptions.
TEST_F(DynamicObjectsTest, RemovalPurgesAndDeactivationClears) {
  Entity* ctrl = StartController();
  Model* a = Crate("/models/dyna.model", Vector(0, 2, 0), 14);
  Model* b = Crate("/models/dynb.model", Vector(3, 2, 0), 14);
  Model* c = Crate("/models/dync.model", Vector(6, 2, 0), 14);
  ASSERT_TRUE(a && b && c);
  for (Model* m : {a, b, c}) Subscribe(ctrl, m);
  Entity* floorActor = FirstActor(m_floor);
  // The first two records name each other's bodies and the third names the floor. Removing the
  // first crate can therefore be told apart from emptying the list.
  Contact(ctrl, FirstActor(a), FirstActor(b), Vector(0, 0, 0), Vector(0, 1, 0));
  Contact(ctrl, FirstActor(b), FirstActor(a), Vector(0, 0, 0), Vector(0, 1, 0));
  Contact(ctrl, FirstActor(c), floorActor, Vector(0, 0, 0), Vector(0, 1, 0));
  ASSERT_EQ((std::vector<std::string>{"dyna.model", "dynb.model", "dync.model"}), Names(ctrl, "m_eDynamicObjectList"));

  Kit().SendValues(ctrl, "command_remove_dynamic_object_for_sound(entity):truth", false, EntityRef(a));
  // The second crate's record goes as well, because its last contact was with the removed one. The
  // third has nothing to do with it and stays.
  EXPECT_EQ((std::vector<std::string>{"dync.model"}), Names(ctrl, "m_eDynamicObjectList"));
  EXPECT_EQ(1, Records(ctrl).Size());
  // The second crate lost its record but not its subscription, so its next contact can still be
  // reported to the controller.
  EXPECT_EQ((std::vector<std::string>{"dynb.model", "dync.model"}), Names(ctrl, "m_eSubscribedNodeList"));
  EXPECT_EQ(0u, a->GetFirstContactSubscribers().Count());
  EXPECT_EQ(1u, b->GetFirstContactSubscribers().Count());

  // Event 2 ends the scene. The two crates that were still subscribed must lose the subscription
  // on their own side too, and the last two checks look at that.
  Broadcast(2);
  EXPECT_FALSE(Kit().Property<bool>(ctrl, "m_tIsSceneActive"));
  EXPECT_TRUE(Names(ctrl, "m_eDynamicObjectList").empty());
  EXPECT_TRUE(Names(ctrl, "m_eSubscribedNodeList").empty());
  EXPECT_EQ(0, Records(ctrl).Size());
  EXPECT_EQ(0u, b->GetFirstContactSubscribers().Count());
  EXPECT_EQ(0u, c->GetFirstContactSubscribers().Count());
}

// A collection hands itself and its subtree to the controller in child
// order; one that starts before the controller waits for it.
TEST_F(DynamicObjectsTest, ACollectionHandsOverItsSubtreeOnceTheControllerIsThere) {
  Entity* early = Make("DynamicObjectCollection", "early");
  Model* crate = Crate("/models/dyncrate.model", Vector(0, 2, 0), 14);
  CastToNodeClass(crate)->SetParent(CastToNodeClass(early));
  Kit().Send(early, "initialize_local");
  // The collection is given a frame while there is no controller, so it has to be waiting by the
  // time the controller starts.
  Frame(kDynDt);
  Entity* ctrl = StartController();
  // Starting the controller does not fetch the waiting collection. The collection notices the
  // controller when it runs in the next frame.
  EXPECT_TRUE(Names(ctrl, "m_eSubscribedNodeList").empty());
  Frame(kDynDt);
  EXPECT_EQ((std::vector<std::string>{"dyncrate.model"}), Names(ctrl, "m_eSubscribedNodeList"));

  Entity* late = Make("DynamicObjectCollection", "late");
  Entity* shelf = Make(nullptr, "shelf", late);
  Model* first = Crate("/models/dynfirst.model", Vector(3, 2, 0), 14);
  Model* second = Crate("/models/dynsecond.model", Vector(6, 2, 0), 14);
  CastToNodeClass(first)->SetParent(CastToNodeClass(shelf));
  CastToNodeClass(second)->SetParent(CastToNodeClass(late));
  Kit().Send(late, "initialize_local");
  // No frame has passed since the message: with the controller present, the hand-over is done
  // within initialize_local. The crate on the shelf comes before its uncle on the collection, so
  // each child's subtree is finished before the next sibling.
  EXPECT_EQ((std::vector<std::string>{"dyncrate.model", "dynfirst.model", "dynsecond.model"}),
            Names(ctrl, "m_eSubscribedNodeList"));
  // The collection sends its nodes without sorting them: early and its crate make 2, and late, the
  // shelf and two crates make 4. Leaving out the nodes that are no props is up to the controller.
  EXPECT_EQ(6, Kit().CountReceived(ctrl, "command_subscribe_dynamic_object_for_sound(entity)"))
      << "the two collections, the shelf and the three crates";
}

// --- The sweep.

// The impact volume the mass-and-force curve gives.
float DynExpectedVolume(float mass, float force) {
  // The fourth root flattens the curve, and the 0.3 keeps a contact without force audible. The cap
  // of 1 is reached when force / mass is 140, since 140 / 200 + 0.3 = 1; a prop of mass 10 would
  // need a force of 1400.
  return std::min(std::pow(force / mass / 200.0f + 0.3f, 0.25f), 1.0f);
}

// Starts each test with an active controller, a rolling sound and recorders for the impact sound
// and the particles. Time is moved with Frame in most tests, which runs the scripts without a
// physics step, so bodies keep the position and velocity they were given.
class DynamicObjectsSweepTest : public DynamicObjectsTest {
protected:
  void SetUp() override {
    // The base class registers the recorder module and makes the scene, both of which the next
    // lines need.
    DynamicObjectsTest::SetUp();
    m_ctrl = StartController();
    m_crash = Recorder("crash");
    m_dust = Recorder("dust");
    m_roll = Recorder("roll");
    Kit().SetPropertyValue(m_ctrl, "m_eRollingSound", EntityRef(m_roll));
    m_floorActor = FirstActor(m_floor);
    // The sweep, entered between frames, runs from the next frame but one.
    Frame(kDynDt);
  }
  // The first frame (from 1) in which a line starting with prefix appears;
  // 0 when none does within the limit.
  int FramesUntil(const std::string& prefix, int limit, float dt = kDynDt) {
    for (int frame = 1; frame <= limit; ++frame) {
      Frame(dt);
      // Counts from the last Clear, not from the start of this call. A matching line that was
      // already there would make it return 1.
      if (Count(prefix) > 0) return frame;
    }
    return 0;
  }
  // Written straight to the actor. Until the next call the sweep finds the same velocities, as
  // long as the test uses Frame and not Tick.
  void SetVelocities(Entity* actor, const Vector& v, const Vector& w) {
    Kit().SetPropertyValue(actor, "linearVelocity", v);
    Kit().SetPropertyValue(actor, "angularVelocity", w);
  }

  Entity* m_ctrl = nullptr;
  Entity* m_crash = nullptr;
  Entity* m_dust = nullptr;
  Entity* m_roll = nullptr;
  Entity* m_floorActor = nullptr;
};

// Three reports 0.05 s apart play one impact 0.1 s after the last, with the
// last report's force and contact: the sound at the curve's volume for the
// prop's mass, the particles along (0, -1, 0) against the other body.
TEST_F(DynamicObjectsSweepTest, ReportsInQuickSuccessionPlayOneImpactAfterTheLast) {
  Model* crate = Crate("/models/dyncrate.model", Vector(0, 0.3f, 0), 3);
  ASSERT_NE(nullptr, crate);
  Entity* actor = FirstActor(crate);
  // The answers are entered for (3, 6): the crate's package is 3, and the floor has none and
  // counts as the default 6.
  SoundFor(3, 6, m_crash);
  m_particles[{3, 6}] = EntityRef(m_dust);
  const float mass = Kit().Property<float>(actor, "mass");
  Contact(m_ctrl, actor, m_floorActor, Vector(0, 0, 0), Vector(0, 900, 0));
  Frame(kDynDt);
  Frame(kDynDt);
  Contact(m_ctrl, actor, m_floorActor, Vector(0, 0, 0), Vector(0, 700, 0));
  Frame(kDynDt);
  Frame(kDynDt);
  Contact(m_ctrl, actor, m_floorActor, Vector(0.1f, 0, 0), Vector(0, 300, 400));
  // Four frames, or 0.1 s, have passed since the first report. The silence shows that a further
  // report starts the wait again.
  EXPECT_EQ(0, Count("crash"));
  // The wait of 0.1 s is 4 frames of 0.025 s. A fifth is allowed because the sum of the steps need
  // not reach the limit exactly.
  const int frame = FramesUntil("crash play", 8);
  EXPECT_GE(frame, 4) << "not before 0.1 s after the last report";
  EXPECT_LE(frame, 5);
  // Ten more frames give a second impact time to appear; the full list below would show it.
  for (int k = 0; k < 10; ++k) Frame(kDynDt);
  // The volume is worked out from 500, the length of the last force (0, 300, 400). The earlier 900
  // and 700 are dropped and not added up. The list also fixes the order, with the sound before the
  // particles.
  EXPECT_EQ((FxLines{"db sound 3 6", "crash play dyncrate.model " + DynNumber(DynExpectedVolume(mass, 500.0f)),
                     "db particle 3 6", "dust apply 0.0000,-1.0000,0.0000 against box"}),
            m_lines);
}

// A character capsule's contact 0.75 or more below it makes particles from
// the ground but no sound; higher up it sounds. An advanced effect is fired
// in place of the sound; no package entry plays nothing.
TEST_F(DynamicObjectsSweepTest, FeetAdvancedEffectsAndMissingEntries) {
  CollisionCapsuleNode* body = m_physics->Capsule("CharacterPhysics", "body", nullptr, Vector(0, 1, 0), 4, 1);
  ASSERT_NE(nullptr, body);
  Entity* bodyActor = Kit().Property<EntityRef>(body, "actor").Get();
  SoundFor(8, 6, m_crash);
  m_particles[{8, 6}] = EntityRef(m_dust);
  struct Case {
    float pointY;
    FxLines lines;
  } cases[] = {
      {0.25f, {"db particle 8 6", "dust apply 0.0000,-1.0000,0.0000 against box"}},
      {0.5f,
       {"db sound 8 6", "crash play body " + DynNumber(DynExpectedVolume(85.0f, 0.0f)), "db particle 8 6",
        "dust apply 0.0000,-1.0000,0.0000 against box"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pointY);
    Clear();
    Contact(m_ctrl, bodyActor, m_floorActor, Vector(0, c.pointY, 0), Vector(0, 0, 0));
    // Six frames are 0.15 s, enough for the wait of 0.1 s to end and the impact to play.
    for (int k = 0; k < 6; ++k) Frame(kDynDt);
    EXPECT_EQ(c.lines, m_lines);
  }
  EXPECT_NEAR(0.7401f, DynExpectedVolume(85.0f, 0.0f), 1e-4f);

  Model* crate = Crate("/models/dyncrate.model", Vector(3, 0.3f, 0), 3);
  Model* other = Crate("/models/dynother.model", Vector(6, 0.3f, 0), 4);
  Entity* advanced = Make(nullptr, "sparks");
  // The type names a sound and an advanced effect. "crash" must not appear in the list below, so
  // the effect replaces the sound and does not accompany it.
  SoundFor(3, 6, m_crash, advanced);
  Clear();
  Contact(m_ctrl, FirstActor(crate), m_floorActor, Vector(3, 0, 0), Vector(0, 10, 0));
  Contact(m_ctrl, FirstActor(other), m_floorActor, Vector(6, 0, 0), Vector(0, 10, 0));
  for (int k = 0; k < 6; ++k) Frame(kDynDt);
  // Neither crate has a particle entry, and package 4 has no sound entry. The look-ups are made
  // all the same and nothing follows them.
  EXPECT_EQ((FxLines{"db sound 3 6", "fx fire sparks on dyncrate.model", "db particle 3 6", "db sound 4 6",
                     "db particle 4 6"}),
            m_lines);
}

// A barrel spinning about its up axis faster than 0.1 rad/s plays the loop
// at min(0.25 |w|, 1) on its pivot; one tumbling end over end does not; a
// stop stops the voice at once and no restart comes within 0.2 s; a voice
// that ended is dropped.
TEST_F(DynamicObjectsSweepTest, TheRollingLoop) {
  Model* barrel = Crate("/models/dynbarrel.model", Vector(0, 0.3f, 0), 14);
  Model* tumbler = Crate("/models/dyntumbler.model", Vector(3, 0.3f, 0), 9);
  Model* box = Crate("/models/dynbox.model", Vector(6, 0.3f, 0), 3);
  ASSERT_TRUE(barrel && tumbler && box);
  Entity* barrelActor = FirstActor(barrel);
  // The contacts come first because the sweep works on recorded props; a spinning barrel that has
  // touched nothing would not be looked at.
  for (Model* m : {barrel, tumbler, box}) Contact(m_ctrl, FirstActor(m), m_floorActor, Vector(0, 0, 0), Vector(0, 0, 0));
  SetVelocities(barrelActor, Vector(0, 0, 0), Vector(0, 2, 0));
  SetVelocities(FirstActor(tumbler), Vector(0, 0, 0), Vector(2, 0, 0));
  // The box spins exactly like the barrel and yet makes no line. What differs is its package, 3
  // instead of 14, so the spin alone does not start the loop.
  SetVelocities(FirstActor(box), Vector(0, 0, 0), Vector(0, 2, 0));
  Frame(kDynDt);
  // The 1.0000 is the volume of the sound definition when the loop starts. The loop's own volume
  // is set on the slot of the playing voice: 0.25 * 2 = 0.5.
  EXPECT_EQ((FxLines{"roll play dynbarrel.model 1.0000"}), m_lines);
  EXPECT_FLOAT_EQ(0.5f, Kit().Property<float>(m_voiceSlot.Get(), "volume"));
  EXPECT_EQ(500, Records(m_ctrl)[0]->iSoundSlotReference().Get());
  EXPECT_TRUE(Records(m_ctrl)[0]->tActivateRollingSound().Get());

  // The spin is reversed to show that its size counts and not its sign: 0.25 * 8 = 2, which is cut
  // to 1.
  SetVelocities(barrelActor, Vector(0, 0, 0), Vector(0, -8, 0));
  Frame(kDynDt);
  EXPECT_FLOAT_EQ(1.0f, Kit().Property<float>(m_voiceSlot.Get(), "volume")) << "the volume follows the spin";
  EXPECT_EQ(1, Count("roll play")) << "a playing loop is not started again";

  Clear();
  // 0.05 is below the limit of 0.1 rad/s but not 0, so the loop ends while the barrel is still
  // turning a little.
  SetVelocities(barrelActor, Vector(0, 0, 0), Vector(0, 0.05f, 0));
  Frame(kDynDt);
  EXPECT_EQ((FxLines{"sndctrl stop 500"}), m_lines);
  EXPECT_EQ(-1, Records(m_ctrl)[0]->iSoundSlotReference().Get());
  SetVelocities(barrelActor, Vector(0, 0, 0), Vector(0, 2, 0));
  const int restart = FramesUntil("roll play", 12);
  // 0.2 s at 0.025 s a frame is 8 frames, with one more allowed for rounding.
  EXPECT_GE(restart, 8) << "no restart within 0.2 s of the stop";
  EXPECT_LE(restart, 9);

  // The voice ends by itself: the handle is dropped, and the next frame
  // starts the loop again.
  m_voices.clear();
  Clear();
  Frame(kDynDt);
  // Dropping the handle and starting anew are two separate sweeps. The first one leaves no line,
  // not even a stop, because there is no voice left to stop.
  EXPECT_TRUE(m_lines.empty());
  EXPECT_EQ(-1, Records(m_ctrl)[0]->iSoundSlotReference().Get());
  Frame(kDynDt);
  EXPECT_EQ((FxLines{"roll play dynbarrel.model 1.0000"}), m_lines)
      << "the dropped handle frees the record for a new voice";
}

// A jump of |dv| by more than 0.5 together with one of |dw| by more than
// 0.4 between two sweeps plays an impact without a report; either alone
// does not.
TEST_F(DynamicObjectsSweepTest, AJoltPlaysAnImpactWithoutAReport) {
  Model* crate = Crate("/models/dyncrate.model", Vector(0, 0.3f, 0), 3);
  Entity* actor = FirstActor(crate);
  SoundFor(3, 6, m_crash);
  // A contact without force is needed so that the crate has a record. It plays an impact of its
  // own, and the frames that follow let this pass so that the count starts from a known 1.
  Contact(m_ctrl, actor, m_floorActor, Vector(0, 0, 0), Vector(0, 0, 0));
  for (int k = 0; k < 8; ++k) Frame(kDynDt);
  ASSERT_EQ(1, Count("crash play"));
  struct Step {
    Vector v;
    Vector w;
    int plays;
  } steps[] = {
      {Vector(0, -3, 0), Vector(0, 0, 0), 1},   // linear alone
      {Vector(0, -3, 0), Vector(0, 0, 3), 1},   // angular alone (dv is now 0)
      {Vector(0, -3, 0), Vector(0, 0, 3), 1},   // steady
      {Vector(2, 0, 0), Vector(3, 0, 0), 2},    // both jump: forced, played next sweep
  };
  for (const Step& step : steps) {
    SetVelocities(actor, step.v, step.w);
    // Two frames a step: the first sweep sees the change, and the second plays an impact that was
    // forced by it. The velocities stay the same in the second, so the next step starts from
    // differences of 0.
    Frame(kDynDt);
    Frame(kDynDt);
    EXPECT_EQ(step.plays, Count("crash play"));
  }
}

// A prop at rest with no loop counts its timer down by the frame step: at
// exactly 0 it stays, below 0 it is forgotten and unsubscribed; movement
// above 0.01 resets the timer to 5.
TEST_F(DynamicObjectsSweepTest, RestTimersAndExpiry) {
  // 1/32 has an exact binary value, so the timer loses no precision while it counts down. With
  // 0.025 the sum would not land on 0 exactly and the limit could not be tested.
  const float dt = 1.0f / 32.0f;
  Model* crate = Crate("/models/dyncrate.model", Vector(0, 0.3f, 0), 3);
  Subscribe(m_ctrl, crate);
  Entity* actor = FirstActor(crate);
  Contact(m_ctrl, actor, m_floorActor, Vector(0, 0, 0), Vector(0, 0, 0));
  for (int k = 0; k < 40; ++k) Frame(dt);
  // 40 frames of 1/32 s are 1.25 s, which leaves 3.75 of the 5 s.
  EXPECT_FLOAT_EQ(5.0f - 40 * dt, Records(m_ctrl)[0]->nCollisionTimeOut().Get());
  // 0.02 is above the limit of 0.01 and sets the timer back. The 0.005 used next is below it and
  // counts as rest, although the body is not quite still.
  SetVelocities(actor, Vector(0.02f, 0, 0), Vector(0, 0, 0));
  Frame(dt);
  EXPECT_EQ(5.0f, Records(m_ctrl)[0]->nCollisionTimeOut().Get());
  SetVelocities(actor, Vector(0.005f, 0, 0), Vector(0, 0, 0));
  // 160 frames of 1/32 s are exactly 5 s. The record is still there with the timer at 0, and the
  // single frame after this one takes it below 0.
  for (int k = 0; k < 160; ++k) Frame(dt);
  ASSERT_EQ(1, Records(m_ctrl).Size()) << "exactly 0 keeps the record";
  EXPECT_EQ(0.0f, Records(m_ctrl)[0]->nCollisionTimeOut().Get());
  Frame(dt);
  EXPECT_EQ(0, Records(m_ctrl).Size());
  // The crate was subscribed before its contact, so forgetting it has to undo that too, both in
  // the controller's list and on the crate itself.
  EXPECT_TRUE(Names(m_ctrl, "m_eSubscribedNodeList").empty());
  EXPECT_EQ(0u, crate->GetFirstContactSubscribers().Count());
}

// A prop deleted while tracked is purged by the sweep instead of being read.
TEST_F(DynamicObjectsSweepTest, ADeletedPropIsPurged) {
  Model* crate = Crate("/models/dyncrate.model", Vector(0, 0.3f, 0), 14);
  Model* keep = Crate("/models/dynkeep.model", Vector(3, 0.3f, 0), 14);
  Contact(m_ctrl, FirstActor(crate), m_floorActor, Vector(0, 0, 0), Vector(0, 0, 0));
  Contact(m_ctrl, FirstActor(keep), m_floorActor, Vector(0, 0, 0), Vector(0, 0, 0));
  Frame(kDynDt);
  // The record now refers to an entity that is gone. The second crate is there to show that just
  // the deleted one's record is dropped.
  Kit().DeleteEntity(crate);
  Frame(kDynDt);
  Frame(kDynDt);
  EXPECT_EQ((std::vector<std::string>{"dynkeep.model"}), Names(m_ctrl, "m_eDynamicObjectList"));
  EXPECT_EQ(1, Records(m_ctrl).Size());
}

// End to end on the physics: a crate in a collection dropped 2 m onto the
// floor reports its landing, sounds once 0.1 s later and is forgotten after
// resting 5 s.
TEST_F(DynamicObjectsSweepTest, ACrateDroppedOntoTheFloor) {
  Entity* collection = Make("DynamicObjectCollection", "props");
  // The centre is at 2.3 and the half height is 0.3, so the underside falls 2 m to the floor at y
  // = 0.
  Model* crate = Crate("/models/dyncrate.model", Vector(0, 2.3f, 0), 3);
  CastToNodeClass(crate)->SetParent(CastToNodeClass(collection));
  // The controller is already running, so the crate is subscribed before this call returns and the
  // list can be checked without a frame.
  Kit().Send(collection, "initialize_local");
  SoundFor(3, 6, m_crash);
  ASSERT_EQ((std::vector<std::string>{"dyncrate.model"}), Names(m_ctrl, "m_eSubscribedNodeList"));
  int landed = 0;
  // Tick runs the simulation here, and the record appears when the physics itself reports the
  // landing. If that does not happen within 60 frames, landed stays 0 and the assertion below
  // fails.
  for (int frame = 1; frame <= 60 && !landed; ++frame) {
    Tick();
    if (Records(m_ctrl).Size() > 0) landed = frame;
  }
  // Falling 2 m takes about 0.64 s, or some 26 frames. The limits of 10 and 40 are wide on
  // purpose, since the exact frame depends on the simulation.
  ASSERT_GT(landed, 10) << "a fall of 2 m takes about 0.6 s";
  EXPECT_LT(landed, 40);
  const float force = Records(m_ctrl)[0]->nImpactForce().Get();
  EXPECT_GT(force, 0.0f);
  int played = 0;
  for (int frame = 1; frame <= 10 && !played; ++frame) {
    Tick();
    if (Count("crash play") > 0) played = frame;
  }
  // The wait of 0.1 s again takes at least 4 frames. The upper limit is one frame more than in the
  // test with reports made by hand.
  EXPECT_GE(played, 4);
  EXPECT_LE(played, 6);
  int forgotten = 0;
  // Counting starts after the sound has played. Five seconds are 200 frames, and the limit of 400
  // leaves time for the crate to settle, because movement sets its timer back to 5.
  for (int frame = 1; frame <= 400 && !forgotten; ++frame) {
    Tick();
    if (Records(m_ctrl).Size() == 0) forgotten = frame;
  }
  EXPECT_GT(forgotten, 200) << "5 s of rest at 40 frames a second";
  EXPECT_EQ(0u, crate->GetFirstContactSubscribers().Count());
}

}  // namespace
}  // namespace effectstest
