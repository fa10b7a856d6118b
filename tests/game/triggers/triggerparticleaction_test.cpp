// TriggerActionParticle (359) on the engine's particle system slot and
// emitter node: the one-off emitter's rotation, position and node, its
// start; the emitter node's start and stop; targets of the wrong kind; the
// editor's captions and name.
#include <gtest/gtest.h>

#include <cmath>

#include "kernel/assets/particles/particlesysteminstance.h"
#include "kernel/assets/particles/particlesystemslot.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/particleemitternode/emitternode.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/triggers/triggerfixture.h"

namespace triggertest {
namespace {

// The Hamilton product in scalar-vector form: (s1, v1)(s2, v2) = (s1 s2 -
// v1.v2, s1 v2 + s2 v1 + v1 x v2).
Quat HamiltonOf(const Quat& a, const Quat& b) {
  // Only the scalar part needs a name of its own, since Quat takes its components as x, y, z, w
  // and the scalar therefore goes last in the result.
  const float s = a.w * b.w - (a.x * b.x + a.y * b.y + a.z * b.z);
  return Quat(a.w * b.x + b.w * a.x + (a.y * b.z - a.z * b.y), a.w * b.y + b.w * a.y + (a.z * b.x - a.x * b.z),
              a.w * b.z + b.w * a.z + (a.x * b.y - a.y * b.x), s);
}
// Builds the quaternion of a turn about one axis (0 is x, 1 is y, 2 is z; the index is not
// checked) with the half angle negated. For 90 degrees the half angle is -0.7854 rad, giving
// -0.7071 on the axis and 0.7071 in w, the same values the second row of the rotation test writes
// out.
Quat AxisTurn(int axis, float degrees) {
  const float half = -degrees * 3.14159265f / 360.0f;
  float v[3] = {0.0f, 0.0f, 0.0f};
  v[axis] = std::sin(half);
  return Quat(v[0], v[1], v[2], std::cos(half));
}

// The fixture puts an action, its one child and a real slot or emitter node into the kit's scene;
// tests then read the slot's emitter list, the messages a target received and the log of fired
// actions.
class ParticleActionTest : public TriggerTest {
protected:
  // Slot() and Emitter() make nodes of these two types by name, so both are registered here, and
  // each registration is paired with its unregister function so that neither outlives the kit.
  void BeforeStart(GameModuleKit& kit) override {
    RegisterParticleSystemSlotType();
    RegisterEmitterNodeType();
    kit.UnregisterWhenClosing(&UnregisterParticleSystemSlotType);
    kit.UnregisterWhenClosing(&UnregisterEmitterNodeType);
  }

public:
  // The child shows whether a firing passed on: it adds "child(...)" to Fired(). Operation and
  // target are set after Start, so tests may change them between firings; the target may be null
  // when only the editor's side is tested.
  Entity* Action(int32_t operation, Entity* target) {
    Entity* action = Make("TriggerActionParticle", "action");
    Make("TriggerActionBase", "child", action);
    Start(action);
    Kit().SetPropertyValue(action, "m_iactiontype", operation);
    Kit().SetPropertyValue(action, "m_etarget1", EntityRef(target));
    return action;
  }
  Entity* Slot() { return m_kit->MakeNode("ParticleSystemSlot", "slot", m_kit->Scene()); }
  Entity* Emitter() { return m_kit->MakeNode("EmitterNode", "emitter", m_kit->Scene()); }
  // Returns a reference to the instance's list rather than a copy; call it again after a firing to
  // see the new emitters.
  const vec<ParticleSystemEmitter*>& Emitters(Entity* slot) { return CastToParticleSystemSlot(slot)->GetInstance()->GetEmitters(); }
};

// The first two expected values are written out, so they do not depend on the helpers above; the
// other two fix the order of the product as X times Y, then times Z, with unequal angles that
// would expose a swapped order.
TEST_F(ParticleActionTest, TheEffectsRotationIsTheProductOfTheNegativeHalfAngles) {
  const struct {
    float rx, ry, rz;
    Quat expected;
  } cases[] = {
      {0.0f, 0.0f, 0.0f, Quat(0.0f, 0.0f, 0.0f, 1.0f)},
      {90.0f, 0.0f, 0.0f, Quat(-0.70710678f, 0.0f, 0.0f, 0.70710678f)},
      {30.0f, 45.0f, 60.0f, HamiltonOf(HamiltonOf(AxisTurn(0, 30.0f), AxisTurn(1, 45.0f)), AxisTurn(2, 60.0f))},
      {-170.0f, 20.0f, 179.0f, HamiltonOf(HamiltonOf(AxisTurn(0, -170.0f), AxisTurn(1, 20.0f)), AxisTurn(2, 179.0f))},
  };
  Entity* slot = Slot();
  Entity* action = Action(0, slot);
  Entity* anchor = m_kit->MakeNode("PivotNode", "anchor", m_kit->Scene());
  Kit().SetPropertyValue(action, "m_etarget2", EntityRef(anchor));
  Kit().SetPropertyValue(action, "m_vvector1", Vector(1.0f, 2.0f, 3.0f));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rx) + " " + std::to_string(c.ry) + " " + std::to_string(c.rz));
    Fired().clear();
    Kit().SetPropertyValue(action, "m_nnumber1", c.rx);
    Kit().SetPropertyValue(action, "m_nnumber2", c.ry);
    Kit().SetPropertyValue(action, "m_nnumber3", c.rz);
    // The slot keeps the emitters of earlier cases, so the count before the firing is also the
    // index of the emitter it adds.
    const int before = Emitters(slot).Count();
    Kit().SendValues(action, "command_fire_action(entity)", EntityRef());
    ASSERT_EQ(before + 1, Emitters(slot).Count());
    const ParticleSystemEmitter* emitter = Emitters(slot)[before];
    const Quat q = emitter->GetLocalOrientation();
    // Comparing component by component also fixes the sign: q and -q are the same rotation, but
    // only one of them passes.
    EXPECT_NEAR(c.expected.x, q.x, 1e-4f);
    EXPECT_NEAR(c.expected.y, q.y, 1e-4f);
    EXPECT_NEAR(c.expected.z, q.z, 1e-4f);
    EXPECT_NEAR(c.expected.w, q.w, 1e-4f);
    EXPECT_NEAR(1.0f, q.Dot(q), 1e-5f);
    EXPECT_FLOAT_EQ(2.0f, emitter->GetLocalPosition().y);
    EXPECT_EQ(CastToPivotNode(anchor), emitter->GetAttachedNode());
    EXPECT_TRUE(emitter->IsPlaying());
    EXPECT_EQ((Lines{"action(null)", "child(null)"}), Fired());
  }
  // The count runs over the whole test: four cases with one start each.
  EXPECT_EQ(4, Kit().CountReceived(slot, "StartEmitter(integer)")) << "each created emitter started";
}

// "Use Activator Pos": the emitter follows the activator, none with none.
TEST_F(ParticleActionTest, FromTheActivatorOrFromNoNode) {
  Entity* slot = Slot();
  Entity* action = Action(0, slot);
  Entity* anchor = m_kit->MakeNode("PivotNode", "anchor", m_kit->Scene());
  Entity* hero = m_kit->MakeNode("PivotNode", "hero", m_kit->Scene());
  // The anchor is set although it must not be used: with m_ttruth1 on, falling back to it would
  // show in the second firing, which has no activator.
  Kit().SetPropertyValue(action, "m_etarget2", EntityRef(anchor));
  Kit().SetPropertyValue(action, "m_ttruth1", true);
  Kit().SendValues(action, "command_fire_action(entity)", EntityRef(hero));
  Kit().SendValues(action, "command_fire_action(entity)", EntityRef());
  ASSERT_EQ(2, Emitters(slot).Count());
  EXPECT_EQ(CastToPivotNode(hero), Emitters(slot)[0]->GetAttachedNode());
  EXPECT_EQ(nullptr, Emitters(slot)[1]->GetAttachedNode());
}

// Start and stop reach an emitter node only; a slot takes neither, and an
// effect on an emitter node creates nothing; the children fire every time.
TEST_F(ParticleActionTest, TargetsOfTheWrongKindDoNothing) {
  Entity* slot = Slot();
  Entity* emitter = Emitter();
  const struct {
    int32_t operation;
    bool onSlot;
    const char* counted;
    int count;
  } cases[] = {{1, false, "startEmitter", 1}, {2, false, "stopEmitter", 1}, {1, true, "startEmitter", 0},
               {2, true, "stopEmitter", 0},   {0, false, "CreateEmitter(vector,quaternion,entity,truth):integer", 0},
               {3, true, "CreateEmitter(vector,quaternion,entity,truth):integer", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    // Each case gets a new world, so message counts and emitter lists start empty; the slot and
    // emitter pointers belong to the old one and must be fetched again.
    TearDown();
    SetUp();
    // A failed ASSERT inside SetUp only leaves SetUp, so the test body has to stop itself here.
    ASSERT_FALSE(HasFatalFailure());
    slot = Slot();
    emitter = Emitter();
    Entity* target = c.onSlot ? slot : emitter;
    Entity* action = Action(c.operation, target);
    Kit().SendValues(action, "command_fire_action(entity)", EntityRef());
    EXPECT_EQ(c.count, Kit().CountReceived(target, c.counted));
    // Checked on the slot even when the emitter node is the target, so an effect created in the
    // wrong place would be noticed.
    EXPECT_EQ(0, Emitters(slot).Count());
    EXPECT_EQ((Lines{"action(null)", "child(null)"}), Fired());
  }
  // The button: the operation without the children, enabled or not.
  Fired().clear();
  // This runs in the world of the last case, whose target was the slot, so the emitter node has
  // received no start yet and the count of one below covers just these two messages.
  Entity* action = Action(1, emitter);
  Kit().SetPropertyValue(action, "enabled", false);
  Kit().SendValues(action, "command_fire_action(entity)", EntityRef());
  Kit().Send(action, "button_fire_action");
  EXPECT_EQ(1, Kit().CountReceived(emitter, "startEmitter"));
  EXPECT_EQ((Lines{"action(null)"}), Fired());
}

TEST_F(ParticleActionTest, TheEditorCaptionsTheFieldsAfterWhereTheEffectIsPlaced) {
  Entity* action = Action(0, nullptr);
  const std::vector<std::string> names = {"name", "_nDelay", "m_iactiontype", "m_etarget1", "m_etarget2", "m_ttruth1",
                                          "m_vvector1", "m_nnumber1", "m_nnumber4", "_bfireaction"};
  EXPECT_EQ((Lines{"name", "_nDelay readonly", "m_iactiontype", "m_etarget1 'Particle Slot'", "m_etarget2 'Node to Offset from'",
                   "m_ttruth1 'Use Activator Pos'", "m_vvector1 'Particle Position'", "m_nnumber1 slider 'Rotation X'",
                   "m_nnumber4 hidden", "_bfireaction"}),
            Filter(action, names));
  // The node was made as "action"; the new name appears once Filter has run, which is why NameOf
  // is read after it.
  EXPECT_EQ("ParticleAction_DO_PARTICLE_EFFECT", NameOf(action));
  Kit().SetPropertyValue(action, "m_etarget2", EntityRef(Group("anchor")));
  // Filter answers one line per requested name in the same order, so 6 is m_vvector1 and 7 is
  // m_nnumber1.
  EXPECT_EQ("m_vvector1 'Position offset'", Filter(action, names)[6]);
  EXPECT_EQ("m_nnumber1 slider 'Rotation X offset'", Filter(action, names)[7]);
  // m_etarget2 still holds its node here; the activator setting takes precedence, hiding that
  // field and changing the position caption, while the rotation caption stays an offset.
  Kit().SetPropertyValue(action, "m_ttruth1", true);
  EXPECT_EQ((Lines{"name", "_nDelay readonly", "m_iactiontype", "m_etarget1 'Particle Slot'", "m_etarget2 hidden",
                   "m_ttruth1 'Use Activator Pos'", "m_vvector1 'Pos offset from Activator'",
                   "m_nnumber1 slider 'Rotation X offset'", "m_nnumber4 hidden", "_bfireaction"}),
            Filter(action, names));
  // Stopping needs the emitter alone, so the placement fields are hidden even though m_etarget2
  // and m_ttruth1 are still set from the steps above.
  Kit().SetPropertyValue(action, "m_iactiontype", 2);
  EXPECT_EQ((Lines{"name", "_nDelay readonly", "m_iactiontype", "m_etarget1 'Particle Emitter'", "m_etarget2 hidden",
                   "m_ttruth1 hidden", "m_vvector1 hidden", "m_nnumber1 hidden", "m_nnumber4 hidden", "_bfireaction"}),
            Filter(action, names));
  EXPECT_EQ("ParticleAction_STOP_PARTICLE", NameOf(action));
}

}  // namespace
}  // namespace triggertest
