// SoundGrp (201), SoundEnvironment (210), LoudSpeaker (314), AmbienceGroup
// (315) and sound_test_play (249): the group's list, fade stop, pause, parent
// link, effect and registration; the environment box handed over once with
// its eight values; the speaker's plays and stops; the ambience marker; the
// test player's repeated plays with their random pauses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/sound/soundgroup.h"
#include "kernel/script/entity/entity.h"
#include "libs/adapter/sound/soundenvironment.h"
#include "tests/game/audio/soundtestworld.h"

namespace audiotest {
namespace {

// Adds a reader for a group's list to the audio fixture. The kit, the level's groups and the log
// of what the recording sounds heard come from AudioTest, which sets them up afresh for each test.
class SoundGroupsTest : public AudioTest {
protected:
  // Copies the script list into plain pointers, keeping order and duplicates, so that a test can
  // compare it with a braced list. The result is a snapshot: after an add or a remove the list has
  // to be read again.
  std::vector<Entity*> SoundList(Entity* group) {
    std::vector<Entity*> sounds;
    const ScriptList<EntityRef> list = Kit().Property<ScriptList<EntityRef>>(group, "m_eSoundList");
    for (int32_t i = 0; i < list.Size(); ++i) sounds.push_back(list[i].Get().Get());
    return sounds;
  }
};

// The whole tree is built before Start, because Start sends the two initialize messages only to
// nodes that already hang under m_level. MakeLevel comes before MakeController, which places the
// controller under the audio node that MakeLevel creates.
TEST_F(SoundGroupsTest, AGroupListsItsSoundsStopsThemAndLinksOnlyUnderAScriptedGroup) {
  MakeLevel();
  Entity* controller = MakeController(0);
  // A SoundGroup node without the SoundGrp script: it separates having a group node as parent from
  // having a scripted group as parent.
  Entity* plainGroup = MakeNode("SoundGroup", "plain group", m_level);
  Entity* underPlain = Group("under plain", plainGroup);
  Entity* underGroup = Group("under group", m_effects);
  Entity* effect = MakeNode("SoundEffectNode", "effect", m_level);
  Entity* withEffect = Group("with effect", m_level);
  Entity* wrongEffect = Group("wrong effect", m_level);
  Kit().SetPropertyValue(withEffect, "m_eSoundEffectProcessor", EntityRef(effect));
  // The level is a plain Node, so this reference is set but has the wrong type. The group is
  // expected to end up without an effect, just as if nothing had been set.
  Kit().SetPropertyValue(wrongEffect, "m_eSoundEffectProcessor", EntityRef(m_level));
  Start(m_level);
  EXPECT_EQ(Buffer(m_effects), Buffer(underGroup)->GetParent());
  EXPECT_EQ(Buffer(m_master), Buffer(m_voiceEnemies)->GetParent());
  EXPECT_EQ(nullptr, Buffer(underPlain)->GetParent()) << "its parent has no SoundGrp script";
  EXPECT_EQ(nullptr, Buffer(m_effects)->GetParent());
  EXPECT_NE(nullptr, Buffer(withEffect)->GetEffectProcessor());
  EXPECT_EQ(nullptr, Buffer(wrongEffect)->GetEffectProcessor());
  // Every group registered with the controller, in start order.
  const ScriptList<EntityRef> registered = Kit().Property<ScriptList<EntityRef>>(controller, "_eSoundGroupList");
  std::vector<std::string> names;
  for (int32_t i = 0; i < registered.Size(); ++i) names.push_back(NameOf(registered[i].Get().Get()));
  // Start walks depth first, parents before children. So "under group" comes right after
  // EffectsGroup although it was made after all of MakeLevel's groups, and "plain group" is absent
  // because it has no script to register it.
  EXPECT_EQ((Lines{"MasterSoundGroup", "VoiceEnemies", "ProcessorEffectsGroup", "EffectsGroup", "under group", "VoiceGroup",
                   "MusicGroup", "under plain", "with effect", "wrong effect"}),
            names);

  Entity* a = Sound("a");
  Entity* b = Sound("b");
  Kit().SendValues(m_effects, "command_stop(number)", 1.0f);
  EXPECT_EQ(Lines(), Heard()) << "an empty list stops nothing";
  // The sound a is added twice on purpose. The list keeps both entries, so the stop below reaches
  // a twice, and the later remove of a has to turn {a, b, a} into {b, a}.
  for (Entity* s : {a, b, a}) Kit().SendValues(m_effects, "command_add_sound(entity)", EntityRef(s));
  Kit().SendValues(m_effects, "command_remove_sound(entity)", EntityRef(m_level));
  EXPECT_EQ((std::vector<Entity*>{a, b, a}), SoundList(m_effects)) << "an unlisted remove changes nothing";
  Kit().SendValues(m_effects, "command_stop(number)", 1.5f);
  EXPECT_EQ((Lines{"a stop 1.5", "b stop 1.5", "a stop 1.5"}), Heard());
  Kit().SendValues(m_effects, "command_remove_sound(entity)", EntityRef(a));
  EXPECT_EQ((std::vector<Entity*>{b, a}), SoundList(m_effects)) << "only the first goes";

  Kit().Send(m_effects, "command_pause");
  EXPECT_TRUE(CastToSoundGroup(m_effects)->IsPaused());
  Kit().Send(m_effects, "command_unpause");
  EXPECT_FALSE(CastToSoundGroup(m_effects)->IsPaused());
}

// Without a sound controller a group starts alone; an environment box
// reaches no sound system.
TEST_F(SoundGroupsTest, WithoutASoundControllerNothingIsRegistered) {
  // A null parent puts the group directly under the scene. No SoundCtrl has been made at this
  // point, as the fixture's SetUp does not create one.
  Entity* group = Group("alone", nullptr);
  Entity* box = m_kit->Make("SoundEnvironment", "box", "CollisionBoxNode");
  Kit().SetPropertyValue(box, "_nOcclusionFactor", 0.5f);
  Start(group);
  Start(box);
  EXPECT_EQ(0, System().GetEnvironmentManager().GetBoxCount());
}

// The box once, with its eight values in order, at its start position.
TEST_F(SoundGroupsTest, AnEnvironmentHandsItsBoxOverOnce) {
  Entity* controller = m_kit->Make("SoundCtrl", "sound", "SoundSystemNode");
  // The controller has to be initialized before the box, since the box is handed over during its
  // own initialize_local. With no controller there, the box would reach no manager, as the test
  // above shows.
  Kit().Send(controller, "initialize_local");
  Entity* definition = MakeNode("Node", "definition");
  Entity* box = m_kit->Make("SoundEnvironment", "box", "CollisionBoxNode");
  // A turn of 45 degrees about the y axis: the parts are the sine and cosine of 22.5 degrees. Like
  // the numbers below, it is chosen so that swapped or missing values show up.
  const Quat turn(0.0f, 0.38268343f, 0.0f, 0.92387953f);
  Kit().SetPropertyValue(box, "worldPos", Vector(1, 2, 3));
  Kit().SetPropertyValue(box, "worldOrient", turn);
  Kit().SetPropertyValue(box, "width", 4.0f);
  Kit().SetPropertyValue(box, "height", 5.0f);
  Kit().SetPropertyValue(box, "depth", 6.0f);
  Kit().SetPropertyValue(box, "_nFadeDepth", 0.75f);
  Kit().SetPropertyValue(box, "_eEffectdefinition", EntityRef(definition));
  Kit().SetPropertyValue(box, "_nOcclusionFactor", 0.5f);
  Kit().SetPropertyValue(box, "_tObstructor", true);
  Kit().SetPropertyValue(box, "_nObstructionFactor", 0.25f);
  std::vector<std::vector<ValueCell>> boxes;
  const uint32_t add =
      ScriptMessageId(kAddEnvironmentBoxMessage.GetSignature());
  // The cells are copied out because they are examined only after the message has been delivered.
  // The 15 cells are position 3, orientation 4, size 3, and one each for fade depth, effect
  // definition, occlusion factor, obstructor flag and obstruction factor.
  Kit().WatchDeliveries({"SoundCtrl"}, [&boxes, add](const ScriptDelivery& delivery) {
    if (delivery.messageId == add) boxes.emplace_back(delivery.cells, delivery.cells + 15);
  });
  Kit().Send(box, "initialize_local");
  // Moves the box after the handover. One message in all and the position (1, 2, 3) below show
  // that the move is not passed on.
  Kit().SetPropertyValue(box, "worldPos", Vector(9, 9, 9));
  ASSERT_EQ(1u, boxes.size());
  const ValueCell* cells = boxes[0].data();
  EXPECT_EQ(Vector(1, 2, 3), CellTraits<Vector>::Read(cells));
  const Quat q = CellTraits<Quat>::Read(cells + 3);
  EXPECT_NEAR(turn.y, q.y, 1e-5f);
  EXPECT_NEAR(turn.w, q.w, 1e-5f);
  EXPECT_EQ(Vector(4, 5, 6), CellTraits<Vector>::Read(cells + 7));
  EXPECT_FLOAT_EQ(0.75f, CellTraits<float>::Read(cells + 10));
  EXPECT_EQ(definition, CellTraits<EntityRef>::Read(cells + 11).Get());
  EXPECT_FLOAT_EQ(0.5f, CellTraits<float>::Read(cells + 12));
  EXPECT_TRUE(CellTraits<bool>::Read(cells + 13));
  EXPECT_FLOAT_EQ(0.25f, CellTraits<float>::Read(cells + 14));
  EXPECT_EQ(1, System().GetEnvironmentManager().GetBoxCount());
}

// Double clicks: play (no voice yet), stop, play; the stop asks the sound
// system to stop the remembered voice; stop all reaches the whole system.
TEST_F(SoundGroupsTest, ALoudSpeakerTogglesOnDoubleClicks) {
  Entity* controller = m_kit->Make("SoundCtrl", "sound", "SoundSystemNode");
  Kit().Send(controller, "initialize_local");
  Entity* speaker = m_kit->Make("LoudSpeaker", "speaker", "PivotNode");
  EXPECT_EQ(-1, Kit().Property<int32_t>(speaker, "_iSoundId"));
  // Without a definition nothing plays and nothing is stopped.
  Kit().Send(speaker, "DoubleClickNode");
  Kit().Send(speaker, "command_stop_loudspeaker");
  EXPECT_EQ(-1, Kit().Property<int32_t>(speaker, "_iSoundId"));
  Entity* sound = Sound("a");
  Kit().SetPropertyValue(speaker, "_eSoundslot", EntityRef(sound));
  Kit().ClearLog();
  Kit().Send(speaker, "DoubleClickNode");
  // The 7 is the default answer of the recording sound and not a voice of the sound system. That
  // is why the stop is checked by counting the message at the controller.
  EXPECT_EQ(7, Kit().Property<int32_t>(speaker, "_iSoundId"));
  Kit().Send(speaker, "DoubleClickNode");
  EXPECT_EQ(-1, Kit().Property<int32_t>(speaker, "_iSoundId"));
  EXPECT_EQ(1, Kit().CountReceived(controller, "stop(integer)"));
  Kit().Send(speaker, "DoubleClickNode");
  EXPECT_EQ(7, Kit().Property<int32_t>(speaker, "_iSoundId"));
  // Three clicks on a set speaker leave two plays. The stop in between does not show up as "a
  // stop", because it goes to the sound system and not to the definition.
  EXPECT_EQ((Lines{"a play on speaker", "a play on speaker"}), Heard());
  // Stop all: every voice of the system; the handle stays.
  const int voice = PlayInto(nullptr);
  // The voice played just above is a real one, needed here because the handle 7 stands for none.
  // One pass lets it start before the stop, and the pass after the stop lets that take effect
  // before IsPlaying is asked.
  MixPass();
  Kit().Send(speaker, "command_stop_all");
  MixPass();
  EXPECT_FALSE(System().IsPlaying(voice));
  EXPECT_EQ(7, Kit().Property<int32_t>(speaker, "_iSoundId"));
  // Play on start.
  Entity* starter = m_kit->Make("LoudSpeaker", "starter", "PivotNode");
  Kit().SetPropertyValue(starter, "_eSoundslot", EntityRef(sound));
  Kit().SetPropertyValue(starter, "_tPlayonStart", true);
  Kit().Send(starter, "initialize_external");
  EXPECT_EQ("a play on starter", Heard().back());
}

// The parent is remembered by initialize_local. Activating the group and running a frame must
// leave it as it was.
TEST_F(SoundGroupsTest, AnAmbienceGroupKeepsItsParent) {
  Entity* parent = MakeNode("Node", "parent");
  Entity* ambience = m_kit->Make("AmbienceGroup", "ambience", "Node", CastToNodeClass(parent));
  Kit().Send(ambience, "initialize_local");
  EXPECT_EQ(parent, Kit().Property<EntityRef>(ambience, "_eParentNode").Get());
  Kit().Send(ambience, "command_activate_ambience_group");
  Frame();
  EXPECT_EQ(parent, Kit().Property<EntityRef>(ambience, "_eParentNode").Get());
}

// Without a node "MasterSoundCtrl" the plays follow one another after the
// random pause alone, each below `interval` seconds.
TEST_F(SoundGroupsTest, TheTestPlayerPlaysAgainAfterARandomPauseBelowItsInterval) {
  // The slot and the group are bare nodes without scripts, so nothing sounds. A play is recognised
  // by the message that arrives at the slot.
  Entity* slot = MakeNode("SoundSlot", "slot");
  Entity* group = MakeNode("SoundGroup", "group");
  Entity* player = m_kit->Make("sound_test_play", "tester", "Node");
  Kit().SetPropertyValue(player, "interval", 1.0f);
  Kit().SetPropertyValue(player, "SoundSlot", EntityRef(slot));
  Kit().SetPropertyValue(player, "SoundGroup", EntityRef(group));
  Kit().Send(player, "start");
  std::vector<int> playFrames;
  // 600 frames of 0.01 s make 6 s. Comparing the count before and after each frame gives the frame
  // in which a play arrived.
  for (int frame = 0; frame < 600; ++frame) {
    const int before = Kit().CountReceived(slot, "play(group:entity):integer");
    Frame(0.01f);
    if (Kit().CountReceived(slot, "play(group:entity):integer") > before) playFrames.push_back(frame);
  }
  ASSERT_GE(playFrames.size(), 7u) << "at least one play a second over 6 s";
  // A pause below 1 s lasts at most 100 frames of 0.01 s; one more is allowed because a play can
  // only fall on a whole frame.
  for (size_t i = 1; i < playFrames.size(); ++i) EXPECT_LE(playFrames[i] - playFrames[i - 1], 101) << i;
  bool shorter = false;
  // One gap under 90 frames, or 0.9 s, is enough to rule out a player that simply waits the full
  // interval each time.
  for (size_t i = 1; i < playFrames.size(); ++i) shorter = shorter || playFrames[i] - playFrames[i - 1] < 90;
  EXPECT_TRUE(shorter) << "the pauses are random";
}

}  // namespace
}  // namespace audiotest
