// EffectCtrl (60), EffectBase (59), EffectParticle (373), EffectSound (372)
// and EffectSpeak (371) over engine particle system slots, recording sound
// definitions and a recording sound controller: the id table, fires and
// starts through the controller, instances and stops, the delayed sounds,
// the particle placements, and what the sound and speech effects do.
#include <gtest/gtest.h>

#include <cmath>

#include "game/effects/effectbase_qrx.h"
#include "kernel/assets/particles/particlesysteminstance.h"
#include "kernel/assets/particles/particlesystemslot.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/effects/effectsfixture.h"

namespace effectstest {
namespace {

const char* const kFireById = "command_fire_effect_by_id(integer,entity,vector,quaternion,entity,number)";
const char* const kFireByEntity = "command_fire_effect(entity,entity,vector,quaternion,entity,number)";
const char* const kStartSound = "command_start_sound_effect(entity,vector,entity,number):integer";

class FrameworkTest : public EffectsTest {
public:
  // A sound effect playing def at the fire's position (placement 1).
  Entity* SoundEffect(const char* name, Entity* def, Entity* parent = nullptr, int32_t id = -1) {
    Entity* e = Make("EffectSound", name, parent);
    Kit().SetPropertyValue(e, "_iPlacement", 1);
    Kit().SetPropertyValue(e, "_eSounddef", EntityRef(def));
    Kit().SetPropertyValue(e, "_iEffectid", id);
    return e;
  }
  Entity* Slot(const char* name = "slot") { return Make(nullptr, name, nullptr, "ParticleSystemSlot"); }
  Entity* ParticleEffect(const char* name, Entity* slot, int32_t placement, Entity* parent = nullptr) {
    Entity* e = Make("EffectParticle", name, parent);
    Kit().SetPropertyValue(e, "_iPlacement", placement);
    Kit().SetPropertyValue(e, "_eparticle", EntityRef(slot));
    return e;
  }
  const vec<ParticleSystemEmitter*>& Emitters(Entity* slot) {
    return CastToParticleSystemSlot(slot)->GetInstance()->GetEmitters();
  }
  void FireById(int32_t id, const Vector& pos = Vector(1, 2, 3)) {
    Kit().SendValues(m_ctrl, kFireById, id, EntityRef(), pos, Quat(), EntityRef(), 1.0f);
  }
  void Fire(Entity* effect, const Vector& pos, const Quat& orient, Entity* node = nullptr, Entity* root = nullptr) {
    Kit().SendValues(m_ctrl, kFireByEntity, EntityRef(effect), EntityRef(root), pos, orient, EntityRef(node), 1.0f);
  }
  // The id a delayed sound was queued under (cell 0 answers).
  int32_t StartSound(Entity* effect, const Vector& pos, Entity* pivot, float delay) {
    ValueCell cells[8] = {};
    SetCellPointer(&cells[1], effect);
    SetCellFloat(&cells[2], pos.x);
    SetCellFloat(&cells[3], pos.y);
    SetCellFloat(&cells[4], pos.z);
    SetCellPointer(&cells[5], pivot);
    SetCellFloat(&cells[6], delay);
    Kit().Send(m_ctrl, kStartSound, cells);
    return GetCellInt(cells);
  }
  ScriptList<EntityRef> Table() { return Kit().Property<ScriptList<EntityRef>>(m_ctrl, "_eEffectsList"); }
};

// The table grows to the id with None below it; a later registration under
// the same id wins; an effect leaving clears the slot only while it holds
// that effect; an effect of id -1 is fired by entity only.
TEST_F(FrameworkTest, TheIdTableFindsTheEffectRegisteredLast) {
  Entity* first = SoundEffect("first", Sound("a"), nullptr, 7);
  Start(first);
  ASSERT_EQ(8, Table().Size());
  for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(nullptr, Table()[i].Get().Get()) << i;
  EXPECT_EQ(first, Table()[7].Get().Get());
  Entity* second = SoundEffect("second", Sound("b"), nullptr, 7);
  Start(second);
  FireById(7);
  EXPECT_EQ((FxLines{"b pos 1,2,3"}), Plays());
  Kit().Send(first, "deinitialize");
  FireById(7);
  EXPECT_EQ((FxLines{"b pos 1,2,3", "b pos 1,2,3"}), Plays()) << "the first leaving leaves the second findable";
  Kit().Send(second, "deinitialize");
  FireById(7);
  EXPECT_EQ(2u, Plays().size()) << "the holder leaving empties the slot";
  EXPECT_EQ(8, Table().Size()) << "the table never shrinks";

  Entity* loose = SoundEffect("loose", Sound("c"));
  Start(loose);
  EXPECT_EQ(8, Table().Size());
  FireById(-1);
  FireById(8);
  Fire(loose, Vector(4, 5, 6), Quat());
  EXPECT_EQ((FxLines{"b pos 1,2,3", "b pos 1,2,3", "c pos 4,5,6"}), Plays());
}

// A child that announced itself twice is fired twice; a fire travels the
// tree depth first with the same values.
TEST_F(FrameworkTest, ChildrenFireInTheirOrderAsOftenAsAnnounced) {
  Entity* top = Make("EffectBase", "top");
  Entity* a = SoundEffect("a", Sound("sa"), top);
  Entity* b = SoundEffect("b", Sound("sb"), top);
  SoundEffect("c", Sound("sc"), a);
  Start(top);
  Kit().Send(b, "initialize_local");
  Fire(top, Vector(7, 8, 9), Quat());
  EXPECT_EQ((FxLines{"sa pos 7,8,9", "sc pos 7,8,9", "sb pos 7,8,9", "sb pos 7,8,9"}), Plays());
}

// One particle effect with two sound children: the instance holds the
// three in tree order with what each started; a stop stops all three; an
// effect that is None starts nothing and stops nothing.
TEST_F(FrameworkTest, AStartRecordsTheTreeAndAStopStopsIt) {
  Entity* slot = Slot();
  Entity* p = ParticleEffect("p", slot, 1);
  SoundEffect("s1", Sound("d1"), p);
  SoundEffect("s2", Sound("d2"), p);
  Start(p);
  const FxLines started = StartThrough(p);
  ASSERT_EQ(1, Emitters(slot).Count());
  ASSERT_EQ(3u, started.size());
  EXPECT_EQ("p", started[0].substr(0, 1));
  EXPECT_NE("p 0", started[0]);
  EXPECT_EQ((FxLines{started[0], "s1 100", "s2 101"}), started);
  EXPECT_TRUE(Emitters(slot)[0]->IsPlaying());
  StopLast();
  EXPECT_FALSE(Emitters(slot)[0]->IsPlaying());
  EXPECT_EQ((FxLines{"d1 pos 0,0,0", "d2 pos 0,0,0", "stop 100", "stop 101"}), Plays());

  EXPECT_EQ(FxLines{}, StartThrough(nullptr, 3));
  StopLast();
  EXPECT_EQ(4u, Plays().size());
}

// Delay 0 starts at the next pass, 0.5 once the frames summed past it; a
// started sound leaves at the first pass at which it no longer plays; the
// ids count from 1.
TEST_F(FrameworkTest, DelayedSoundsCountDownPlayAndLeave) {
  Entity* effect = SoundEffect("delayed", Sound("ds"));
  Entity* pivot = Make(nullptr, "pivot", nullptr, "PivotNode");
  Playing() = {100, 101};
  Frame(0.2f);
  ScriptKit& kit = Kit();
  EXPECT_EQ(1, StartSound(effect, Vector(1, 1, 1), nullptr, 0.0f));
  EXPECT_EQ(2, StartSound(effect, Vector(2, 2, 2), pivot, 0.5f));
  EXPECT_EQ(2, kit.Property<int32_t>(m_ctrl, "_iUniqueId"));
  EXPECT_EQ(FxLines{}, Plays());
  Frame(0.2f);
  EXPECT_EQ((FxLines{"ds pos 1,1,1"}), Plays());
  Frame(0.2f);
  EXPECT_EQ(1u, Plays().size()) << "0.4 s have not run out 0.5";
  Frame(0.2f);
  EXPECT_EQ((FxLines{"ds pos 1,1,1", "ds pivot pivot"}), Plays());
  EXPECT_EQ(2, kit.Property<ScriptList<SoundInstance>>(m_ctrl, "_eSoundInstanceList").Size());
  Playing().erase(100);
  Frame(0.2f);
  ASSERT_EQ(1, kit.Property<ScriptList<SoundInstance>>(m_ctrl, "_eSoundInstanceList").Size());
  EXPECT_EQ(101, kit.Property<ScriptList<SoundInstance>>(m_ctrl, "_eSoundInstanceList")[0]->iSoundId().Get());
  EXPECT_EQ(2, kit.Property<ScriptList<SoundInstance>>(m_ctrl, "_eSoundInstanceList")[0]->iEffectId().Get());
  Playing().clear();
  Frame(0.2f);
  EXPECT_EQ(0, kit.Property<ScriptList<SoundInstance>>(m_ctrl, "_eSoundInstanceList").Size());
}

// POS_AND_ORIENT: the offset is added, not turned; the orientation is the
// fire's times the local one. ENTITY without a node: the local placement in
// the world. An unknown placement creates nothing: nothing is started or
// recorded, and the children still fire.
TEST_F(FrameworkTest, ParticlePlacements) {
  Entity* slot = Slot();
  Entity* placed = ParticleEffect("placed", slot, 1);
  Kit().SetPropertyValue(placed, "_vlocalposition", Vector(0, 1, 0));
  Kit().SetPropertyValue(placed, "_qlocalorient", Quat(0.0f, 0.38268343f, 0.0f, 0.92387953f));
  Start(placed);
  const float h = std::sqrt(0.5f);
  const Quat aboutZ(0.0f, 0.0f, h, h);
  Fire(placed, Vector(5, 6, 7), aboutZ);
  ASSERT_EQ(1, Emitters(slot).Count());
  const ParticleSystemEmitter* e = Emitters(slot)[0];
  EXPECT_EQ(Vector(5, 7, 7), FxPosition(e->GetLocalPosition()));
  const Quat expected = aboutZ * Quat(0.0f, 0.38268343f, 0.0f, 0.92387953f);
  const Quat got = e->GetLocalOrientation();
  EXPECT_NEAR(expected.x, got.x, 1e-6f);
  EXPECT_NEAR(expected.y, got.y, 1e-6f);
  EXPECT_NEAR(expected.z, got.z, 1e-6f);
  EXPECT_NEAR(expected.w, got.w, 1e-6f);
  EXPECT_EQ(nullptr, e->GetAttachedNode());

  Entity* local = ParticleEffect("local", slot, 0);
  Kit().SetPropertyValue(local, "_vlocalposition", Vector(3, 0, -2));
  Start(local);
  Fire(local, Vector(50, 50, 50), aboutZ);
  ASSERT_EQ(2, Emitters(slot).Count());
  EXPECT_EQ(Vector(3, 0, -2), FxPosition(Emitters(slot)[1]->GetLocalPosition()));
  EXPECT_EQ(nullptr, Emitters(slot)[1]->GetAttachedNode());
  EXPECT_EQ(Quat(), Emitters(slot)[1]->GetLocalOrientation()) << "the local orientation defaults to the identity";
  Entity* anchor = Make(nullptr, "anchor", nullptr, "PivotNode");
  Fire(local, Vector(50, 50, 50), aboutZ, anchor);
  EXPECT_EQ(CastToPivotNode(anchor), Emitters(slot)[2]->GetAttachedNode());

  Entity* odd = ParticleEffect("odd", slot, 5);
  SoundEffect("after", Sound("sd"), odd);
  Start(odd);
  EXPECT_EQ((FxLines{"after 100"}), StartThrough(odd));
  EXPECT_EQ(3, Emitters(slot).Count());
  EXPECT_EQ(3, Kit().CountReceived(slot, "StartEmitter(integer)"));
}

// Each start makes its own emitter; stopping the last instance, or the
// first, stops only its emitter. A script on a slot with no reference emits
// from itself.
TEST_F(FrameworkTest, EachStartStopsOnlyItsOwnEmitter) {
  Entity* slot = Slot();
  Entity* p = ParticleEffect("p", slot, 1);
  Start(p);
  const FxLines first = StartThrough(p);
  KeepLast();
  const FxLines second = StartThrough(p);
  ASSERT_EQ(1u, first.size());
  ASSERT_EQ(1u, second.size());
  EXPECT_NE(first, second);
  StopLast();
  ASSERT_EQ(2, Emitters(slot).Count());
  EXPECT_TRUE(Emitters(slot)[0]->IsPlaying());
  EXPECT_FALSE(Emitters(slot)[1]->IsPlaying());
  ASSERT_EQ(1u, StartThrough(p).size());
  ASSERT_EQ(3, Emitters(slot).Count());
  StopKept();
  EXPECT_FALSE(Emitters(slot)[0]->IsPlaying()) << "the first instance stops its own emitter";
  EXPECT_TRUE(Emitters(slot)[2]->IsPlaying()) << "and no other";

  Entity* own = Make("EffectParticle", "own", nullptr, "ParticleSystemSlot");
  Kit().SetPropertyValue(own, "_iPlacement", 1);
  Start(own);
  EXPECT_EQ(own, Kit().Property<EntityRef>(own, "_eparticle").Get());
  Fire(own, Vector(0, 0, 0), Quat());
  EXPECT_EQ(1, Emitters(own).Count());
}

// Without a sound definition a sound effect swallows fires and starts with
// its children; its play answers -1; with one it answers the handle; an
// unknown placement plays nothing and answers the last handle played.
TEST_F(FrameworkTest, ASoundEffectWithoutDefinitionSwallowsItsTree) {
  Entity* mute = SoundEffect("mute", nullptr);
  SoundEffect("child", Sound("heard"), mute);
  Start(mute);
  Fire(mute, Vector(1, 1, 1), Quat());
  EXPECT_EQ(FxLines{}, StartThrough(mute));
  EXPECT_EQ(FxLines{}, Plays());

  Entity* loud = SoundEffect("loud", Sound("def"));
  Start(loud);
  Frame(0.1f);
  Entity* pivot = Make(nullptr, "pv", nullptr, "PivotNode");
  const char* kPlay = "command_play_sound_effect(vector,quaternion,entity):integer";
  ValueCell cells[9] = {};
  ASSERT_TRUE(Kit().Send(mute, kPlay, cells));
  EXPECT_EQ(-1, GetCellInt(cells));
  ASSERT_TRUE(Kit().Send(loud, kPlay, cells));
  EXPECT_EQ(100, GetCellInt(cells));
  Kit().SetPropertyValue(loud, "_iPlacement", 0);
  SetCellPointer(&cells[8], pivot);
  ASSERT_TRUE(Kit().Send(loud, kPlay, cells));
  EXPECT_EQ(101, GetCellInt(cells));
  Kit().SetPropertyValue(loud, "_iPlacement", 7);
  SetCellInt(cells, 0);
  ASSERT_TRUE(Kit().Send(loud, kPlay, cells));
  EXPECT_EQ(101, GetCellInt(cells)) << "an unknown placement answers the last handle played";
  Frame(0.1f);
  SetCellInt(cells, 0);
  ASSERT_TRUE(Kit().Send(loud, kPlay, cells));
  EXPECT_EQ(101, GetCellInt(cells)) << "the last handle outlives frames";
  EXPECT_EQ((FxLines{"def pos 0,0,0", "def pivot pv"}), Plays());
  EXPECT_EQ(0, Kit().CountReceived(loud, "command_fire_effect(entity,vector,quaternion,entity,number)"));
}

}  // namespace
}  // namespace effectstest
