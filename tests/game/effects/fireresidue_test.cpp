// FireResidualEffect (225) over engine emitter nodes: the four emitters it
// builds below itself, the pair a burst starts, the stop of all four half a
// second later and the active flag that outlasts the burst by a second.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/particleemitternode/emitternode.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace {

REGISTRATION_TABLE(225) {
  return {{"FireResidualEffect", 225, "PivotNode", nullptr, false, false},
          {{"m_tActive", "truth", nullptr, nullptr, 3},
           {"_eEmitter", "Entity", nullptr, nullptr, 0},
           {"_eEmitter1", "Entity", nullptr, nullptr, 0},
           {"_eEmitterScorch", "Entity", nullptr, nullptr, 0},
           {"_eEmitterScorch1", "Entity", nullptr, nullptr, 0},
           {"_iRand", "integer", nullptr, nullptr, 0},
           {"_eFireNode", "Entity", nullptr, nullptr, 0}},
          {{"_root", EXPECT_ROOT, 3, {}, -1, 0, 225},
           {"command_init", EXPECT_HANDLER, 3, {}, 0, 0, 225},
           {"command_fire(integer,entity)", EXPECT_HANDLER, 3, {"iRand:integer", "eNode:Entity"}, 0, 0, 225},
           {"active", EXPECT_STATE, 1, {"ntime:number"}, -1, 0, 225}}};
}

const char* const kResidueFire = "command_fire(integer,entity)";
const char* const kResidueSlots[] = {"_eEmitter", "_eEmitter1", "_eEmitterScorch", "_eEmitterScorch1"};
// A frame step that sums exactly, so the frame of the stop is known.
const float kResidueDt = 0.125f;

class FireResidueTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    RegisterEmitterNodeType();
    m_kit->UnregisterWhenClosing(&UnregisterEmitterNodeType);
    ASSERT_TRUE(m_kit->Start());
    m_kit->Step(kResidueDt);  // the kit's first frame passes no time
  }
  ScriptKit& Kit() { return m_kit->Kit(); }
  Entity* Residue(const char* name, bool init) {
    Entity* effect = m_kit->Make("FireResidualEffect", name, "PivotNode", m_kit->Scene());
    if (effect && init) Kit().Send(effect, "command_init");
    return effect;
  }
  std::vector<Entity*> Emitters(Entity* effect) {
    std::vector<Entity*> out;
    for (const char* slot : kResidueSlots) out.push_back(Kit().Property<EntityRef>(effect, slot).Get());
    return out;
  }
  bool Active(Entity* effect) { return Kit().Property<bool>(effect, "m_tActive"); }
  int Starts(Entity* e) { return Kit().CountReceived(e, "startEmitter"); }
  int Stops(Entity* e) { return Kit().CountReceived(e, "stopEmitter"); }
  // Frames of kResidueDt (counted from 1) until the first emitter has been
  // stopped the given number of times; 0 when none was within the limit.
  int FramesUntilStopped(Entity* emitter, int times, int limit) {
    for (int frame = 1; frame <= limit; ++frame) {
      m_kit->Step(kResidueDt);
      if (Stops(emitter) >= times) return frame;
    }
    return 0;
  }
  int FramesUntilInactive(Entity* effect, int limit) {
    for (int frame = 1; frame <= limit; ++frame) {
      m_kit->Step(kResidueDt);
      if (!Active(effect)) return frame;
    }
    return 0;
  }

  std::unique_ptr<GameModuleKit> m_kit;
};

// "command_init" makes four distinct emitter nodes below the effect, in slot
// order, each stopped once; a missing template still gives an emitter.
TEST_F(FireResidueTest, InitBuildsFourStoppedEmittersBelowItself) {
  m_kit->MakeNode("EmitterNode", "FlameThrowerVolume1", m_kit->Scene());
  m_kit->MakeNode("EmitterNode", "Scorch1", m_kit->Scene());
  Entity* effect = Residue("residue", true);
  ASSERT_NE(nullptr, effect);
  const std::vector<Entity*> emitters = Emitters(effect);
  Node* child = CastToNodeClass(effect)->GetFirstChild();
  for (size_t i = 0; i < emitters.size(); ++i) {
    ASSERT_NE(nullptr, emitters[i]) << kResidueSlots[i];
    EXPECT_STREQ("EmitterNode", emitters[i]->GetTypeName()) << kResidueSlots[i];
    EXPECT_EQ(CastToNodeClass(effect), CastToNodeClass(emitters[i])->GetParent()) << kResidueSlots[i];
    EXPECT_EQ(1, Stops(emitters[i])) << kResidueSlots[i];
    EXPECT_EQ(0, Starts(emitters[i])) << kResidueSlots[i];
    for (size_t j = 0; j < i; ++j) EXPECT_NE(emitters[j], emitters[i]) << i << " " << j;
    ASSERT_NE(nullptr, child);
    EXPECT_EQ(CastToNodeClass(emitters[i]), child) << "built in slot order";
    child = child->GetNextSibling();
  }
  EXPECT_EQ(nullptr, child) << "four and no more";
  EXPECT_FALSE(Active(effect));
}

// A burst starts the pair chosen by the integer (0: first flame and scorch,
// any other: the second pair), stops all four at the first frame whose
// summed steps pass half a second, and keeps the effect active one second
// longer; the integer and the node are kept.
TEST_F(FireResidueTest, BurstPlaysThePairChosenThenStopsAllFour) {
  struct Case {
    int rand;
    int firstPair;  // index of the flame started; its scorch is two further
  };
  const Case cases[] = {{0, 0}, {1, 1}, {7, 1}, {-3, 1}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rand);
    Entity* effect = Residue(("burst" + std::to_string(n++)).c_str(), true);
    ASSERT_NE(nullptr, effect);
    const std::vector<Entity*> emitters = Emitters(effect);
    Entity* hit = m_kit->MakeNode("PivotNode", "hit", m_kit->Scene());
    Kit().SendValues(effect, kResidueFire, c.rand, EntityRef(hit));
    EXPECT_TRUE(Active(effect));
    EXPECT_EQ(c.rand, Kit().Property<int32_t>(effect, "_iRand"));
    EXPECT_EQ(hit, Kit().Property<EntityRef>(effect, "_eFireNode").Get());

    // 0.5 s is four steps of 0.125; the stop comes on the fifth.
    EXPECT_EQ(5, FramesUntilStopped(emitters[0], 2, 20));
    for (size_t i = 0; i < emitters.size(); ++i) {
      const bool chosen = static_cast<int>(i) == c.firstPair || static_cast<int>(i) == c.firstPair + 2;
      EXPECT_EQ(chosen ? 1 : 0, Starts(emitters[i])) << kResidueSlots[i];
      EXPECT_EQ(2, Stops(emitters[i])) << kResidueSlots[i];
    }
    EXPECT_TRUE(Active(effect)) << "the tail keeps it active";
    EXPECT_EQ(8, FramesUntilInactive(effect, 20)) << "one second of tail";
    for (Entity* e : emitters) EXPECT_EQ(2, Stops(e)) << "nothing more after the tail";
  }
}

// A burst during a burst starts over: the stop comes half a second after the
// second fire. A fire before "command_init" has no emitters to switch and
// still runs its time.
TEST_F(FireResidueTest, RefireRestartsAndFireWithoutEmittersRunsItsTime) {
  Entity* effect = Residue("refire", true);
  ASSERT_NE(nullptr, effect);
  const std::vector<Entity*> emitters = Emitters(effect);
  Kit().SendValues(effect, kResidueFire, 0, EntityRef());
  m_kit->StepFrames(3, kResidueDt);
  Kit().SendValues(effect, kResidueFire, 2, EntityRef());
  EXPECT_EQ(5, FramesUntilStopped(emitters[0], 2, 20)) << "counted from the second fire";
  EXPECT_EQ(1, Starts(emitters[0]));
  EXPECT_EQ(1, Starts(emitters[1]));
  EXPECT_EQ(2, Stops(emitters[1])) << "one stop for both bursts";

  Entity* bare = Residue("bare", false);
  ASSERT_NE(nullptr, bare);
  Kit().SendValues(bare, kResidueFire, 0, EntityRef());
  EXPECT_TRUE(Active(bare));
  EXPECT_EQ(13, FramesUntilInactive(bare, 30)) << "half a second and one more";
  EXPECT_EQ(nullptr, CastToNodeClass(bare)->GetFirstChild());
}

}  // namespace
