/*
 * Puts a running game kit and a physics scene around each test and records the effect fires the
 * swinging props cause. Prop points a prop's m_eEffect at the recording effect, Bump feeds a
 * contact to the prop's volume, and a fire that reaches the recorder lands in the list behind
 * Fires. That list hangs on a file-wide pointer because the recorder's handler has no reference to
 * the fixture. SetUp must have run before any helper is used.
 */
#include "tests/game/effects/swingfixture.h"

#include "game/effects/effectbase_qrx.h"
#include "kernel/assets/book/sheet.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/collisionservices.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"

namespace effectstest {
namespace {

std::vector<SwingFire>* g_swingFires = nullptr;
const int kSwingFxRecorderIndex = 640;

// Gives "null" both for a missing entity and for one without a name, so a comparison of names
// can't tell the two apart.
std::string SwingName(const Entity* e) { return e && e->GetName() ? e->GetName() : "null"; }

struct SwingFxRecorder : ScriptModule<SwingFxRecorder> {};
struct SwingFxRecorderRoot : SwingFxRecorder::Block<SwingFxRecorderRoot> {
  void OnFire(EntityRef eCharRoot, Vector vPos, Quat qOrient, EntityRef eNode, float nWeigth) {
    // Keeps names as strings rather than entity references, so a recorded fire can still be read
    // after its entities are gone. With no list in place the fire is dropped.
    if (g_swingFires) g_swingFires->push_back(SwingFire{SwingName(eCharRoot.Get()), vPos, qOrient, SwingName(eNode.Get()), nWeigth});
  }
};

}  // namespace

void SwingTest::SetUp() {
  g_swingFires = new std::vector<SwingFire>();
  m_kit.reset(new GameModuleKit());
  m_kit->UsePhysicsNodeTypes();
  ASSERT_TRUE(m_kit->Start());
  // Has to come before the Make call for "sparks" below, which asks for the module by this name.
  ASSERT_NE(nullptr, RegisterScriptModule<SwingFxRecorder>(
                         ScriptModuleHeader("SwingFxRecorder", kSwingFxRecorderIndex).Base("Node"),
                         {RootBlock<SwingFxRecorderRoot>(), On<&SwingFxRecorderRoot::OnFire>(effectbase::kFireEffect)}));
  m_physics.reset(new PhysicsScene(*m_kit));
  ASSERT_TRUE(m_physics->Ready());
  // The sheet the oscillating box gives its volume: the stone book's second.
  Sheet* sheet = m_physics->StoneBook()->GetBook()->AddSheet("Character_And_Camera_Collision", false);
  ASSERT_NE(nullptr, sheet);
  sheet->SetName("Character_And_Camera_Collision");
  m_ctrl = m_kit->Make("EffectCtrl", "effects", "Node", m_kit->Scene());
  ASSERT_NE(nullptr, m_ctrl);
  Kit().Send(m_ctrl, "initialize_local");
  ASSERT_EQ(m_ctrl, effectctrl::Published().Get());
  m_effect = m_kit->Make("SwingFxRecorder", "sparks", "Node", m_kit->Scene());
  ASSERT_NE(nullptr, m_effect);
  m_kit->Step(0.05f);  // the kit's first frame passes no time
}

void SwingTest::TearDown() {
  // The scene was built on the kit, so it goes first. The list goes last, so that a fire sent
  // while the kit shuts down still has somewhere to land.
  m_physics.reset();
  m_kit.reset();
  delete g_swingFires;
  g_swingFires = nullptr;
}

std::vector<SwingFire>& SwingTest::Fires() { return *g_swingFires; }

std::string SwingTest::NameOf(const Entity* e) { return SwingName(e); }

Entity* SwingTest::Prop(const char* script, const char* name, const Vector& pos, const Quat& orient, bool withVolume,
                        const Vector& volumeOffset) {
  Entity* prop = m_kit->Make(script, name, "Model", m_kit->Scene());
  if (!prop) return nullptr;
  m_physics->Keep(prop);
  Kit().SetPropertyValue(prop, "worldPos", pos);
  Kit().SetPropertyValue(prop, "worldOrient", orient);
  Kit().SetPropertyValue(prop, "physicsType", int32_t(1));
  Kit().SetPropertyValue(prop, "m_eEffect", EntityRef(m_effect));
  if (!withVolume) return prop;
  Entity* volume = m_kit->MakeNode("CollisionBoxNode", "CollisionVolume", CastToNodeClass(prop));
  // A prop without its volume is still returned, so a non-null result doesn't prove that the box
  // exists.
  if (!volume) return prop;
  m_physics->Keep(volume);
  CollisionBoxNode* box = static_cast<CollisionBoxNode*>(volume);
  box->SetWidth(1.0f);
  box->SetHeight(2.0f);
  box->SetDepth(1.0f);
  box->SetPhysicsType(1);
  box->SetMovementType(0);
  // Turns the offset into the prop's frame: with no rotation, a prop at (2, 0, 0) and the default
  // offset (0, 1, 0) put the volume at (2, 1, 0).
  Kit().SetPropertyValue(volume, "worldPos", pos + orient.Rotate(volumeOffset));
  Kit().SetPropertyValue(volume, "worldOrient", orient);
  if (Entity* actor = ActorOf(volume)) Kit().SetPropertyValue(actor, "collisionGroup", int32_t(5));
  return prop;
}

Entity* SwingTest::Character(const char* name, const Vector& pos, Entity** root) {
  Entity* made = m_kit->Make("CharacterRoot", name, "PivotNode", m_kit->Scene());
  if (!made) return nullptr;
  m_physics->Keep(made);
  // Set before the capsule is made, so the caller gets the root even if the returned actor is
  // null. If the root itself fails, *root is left untouched.
  if (root) *root = made;
  return Limb(made, (std::string(name) + " capsule").c_str(), pos);
}

Entity* SwingTest::Limb(Entity* root, const char* name, const Vector& pos) {
  return root ? ActorOf(m_physics->Capsule(nullptr, name, CastToNodeClass(root), pos, 1, 2)) : nullptr;
}

Entity* SwingTest::Loose(const char* name, const Vector& pos) {
  return ActorOf(m_physics->Capsule(nullptr, name, nullptr, pos, 1, 2));
}

Entity* SwingTest::ActorOf(Entity* node) {
  CollisionNode* collision = CastToCollisionNode(node);
  return collision ? GetSceneCollisionPhysics()->GetActor(collision->GetArticulatedBody(), 0) : nullptr;
}

// A failed assertion leaves only this method; the calling test runs on.
void SwingTest::Bump(Entity* volume, Entity* actor, const Vector& force) {
  PhysicsContactRecord* record = NewContactRecord();
  ASSERT_NE(nullptr, record);
  record->type = PhysicsContactRecord::POINT_ADDED;
  record->actorA = ActorOf(volume);
  record->actorB = actor;
  record->motionOrForce = force;
  CollisionNode* node = CastToCollisionNode(volume);
  ASSERT_NE(nullptr, node);
  node->AddContactPointInfo(record);
  // Adding the record only queues the contact; this update delivers it, within the call and
  // without a kit step.
  node->Update();
}

std::vector<std::string> SwingTest::QuarantinedNames(Entity* prop) {
  std::vector<std::string> names;
  const ScriptList<EntityRef> entries = Kit().Property<ScriptList<EntityRef>>(prop, "m_eQuarentineNodeList");
  for (int32_t i = 0; i < entries.Size(); ++i) names.push_back(NameOf(entries[i].Get().Get()));
  return names;
}

}  // namespace effectstest
