// SoundCtrl (208) with SoundLib and SoundGrp: the start-up (library entry,
// pool, groups by name, effect nodes, music player, event registrations),
// the pool, the volumes, the damping edges, the stops, pauses and the
// cross-fade, the scene events, the debug text box, and what the mixer makes
// of a group's volume and its damping.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <string>

#include "game/audio/soundlib_qrx.h"
#include "game/audio/soundctrl_qrx.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/sound/soundgroup.h"
#include "kernel/script/entity/entity.h"
#include "libs/adapter/sound/soundcurves.h"
#include "libs/adapter/sound/soundenvironment.h"
#include "tests/game/audio/soundtestworld.h"

namespace audiotest {
namespace {

// Adds typed questions, property reads and a child count to the shared audio fixture. The named
// groups, the level, Kit(), System() and the log behind Heard() come from the base.
class SoundCtrlTest : public AudioTest {
protected:
  // Sends the message with zeroed cells and reads the answer from their front, so T has to match
  // the return type in the signature. Send's own result is dropped here. A test that must tell an
  // unanswered message from an empty answer calls Send itself.
  template <typename T>
  T Ask(Entity* e, const char* signature) {
    ValueCell cells[16] = {};
    Kit().Send(e, signature, cells);
    return CellTraits<T>::Read(cells);
  }
  // T stands only in the template's return type and cannot be deduced, so a call without template
  // arguments lands here and gets the plain entity pointer.
  Entity* Ask(Entity* e, const char* signature) { return Ask<EntityRef>(e, signature).Get(); }
  template <typename T>
  T Get(Entity* e, const char* name) {
    return Kit().Property<T>(e, name);
  }
  Entity* GetEntity(Entity* e, const char* name) { return Kit().Property<EntityRef>(e, name).Get(); }
  // Counts direct children only, by exact type name: a grandchild or a node whose type has another
  // name does not count. The name is wrapped in a std::string so that == compares the text and not
  // two pointers.
  int Children(Entity* parent, const char* type) {
    int count = 0;
    for (Node* child = CastToNodeClass(parent)->GetFirstChild(); child; child = child->GetNextSibling())
      count += std::string(child->GetType()->GetName().CStr()) == type ? 1 : 0;
    return count;
  }
  // The level, a controller with the reserve given, started with the level.
  Entity* StartedLevel(int32_t reserve) {
    // The order matters: the controller has to exist before the start-up runs, and the extra frame
    // lets the scripts take a turn before a test sends its first message.
    MakeLevel();
    Entity* controller = MakeController(reserve);
    Start(m_level);
    Frame();
    return controller;
  }
  bool IsPlaying(int handle) { return System().IsPlaying(handle); }
};

TEST_F(SoundCtrlTest, StartUpEntersTheLibraryFindsTheGroupsAndFillsThePoolOnce) {
  // The event controller is made before the start-up, because the sound controller registers its
  // events with it while starting.
  Entity* events = m_kit->MakeGameEventCtrl();
  MakeLevel();
  Entity* controller = MakeController(3);
  ASSERT_NE(nullptr, controller);
  Entity* fx1 = MakeNode("SoundEffectNode", "fx1", controller);
  // A plain node between the two effect nodes: the list below must skip it and still hold fx2 at
  // index 1.
  MakeNode("Node", "between", controller);
  Entity* fx2 = MakeNode("SoundEffectNode", "fx2", controller);
  Entity* player = MakeNode("SoundStreamPlayer", "music player", controller);
  // Two players of the same type. The check on m_eMusicSoundStreamPlayer below expects the first
  // one.
  MakeNode("SoundStreamPlayer", "second player", controller);
  // The runtime's start-up after the construction's: the pool is not doubled.
  Start(m_level);
  Kit().Send(controller, "initialize_local");

  EXPECT_EQ(controller, soundlib::SoundCtrlEntity().Get());
  const struct {
    const char* property;
    Entity* group;
  } groups[] = {{"_eMasterSoundGroup", m_master}, {"_eEffectsSoundGroup", m_effects},
                {"_eVoiceSoundGroup", m_voice},   {"_eMusicSoundGroup", m_music},
                {"_eVoiceEnemiesGroup", m_voiceEnemies}, {"_eProcessorEffectsGroup", m_processor}};
  for (const auto& g : groups) EXPECT_EQ(g.group, GetEntity(controller, g.property)) << g.property;
  // The text of a signature is what the message is sent by, so its spelling has to agree with the
  // script's. The answer is the effects group.
  EXPECT_EQ(m_effects, Ask(controller, "command_get_deafult_group:entity"));
  EXPECT_EQ(m_master, Ask(controller, "command_get_master_group:entity"));
  EXPECT_EQ(m_voice, Ask(controller, "command_get_voice_group:entity"));
  EXPECT_EQ(m_music, Ask(controller, "command_get_music_group:entity"));

  const ScriptList<SoundCtrlStruct> pool = Get<ScriptList<SoundCtrlStruct>>(controller, "_lSoundCtrlPool");
  // The list keeps the reserve of three after the repeated initialize_local. The child count next
  // to it would also catch controllers that were made a second time but left out of the list.
  ASSERT_EQ(3, pool.Size());
  EXPECT_EQ(3, Children(controller, "SoundController"));
  for (int32_t i = 0; i < pool.Size(); ++i) {
    Entity* pooled = pool[i].Get().eSoundCtrl().Get().Get();
    ASSERT_NE(nullptr, pooled);
    EXPECT_EQ(controller, CastToNodeClass(pooled)->GetParent());
    // A fresh pool entry is unlocked, which means it is free to be lent.
    EXPECT_FALSE(pool[i].Get().tLocked().Get());
  }
  const ScriptList<EntityRef> effects = Get<ScriptList<EntityRef>>(controller, "_eEffectNodeList");
  ASSERT_EQ(2, effects.Size());
  EXPECT_EQ(fx1, effects[0].Get().Get());
  EXPECT_EQ(fx2, effects[1].Get().Get());
  // Both messages answer the first entry of the effect node list.
  EXPECT_EQ(fx1, Ask(controller, "command_get_sound_effect_node:entity"));
  EXPECT_EQ(fx1, Ask(controller, "command_get_environment_effect:entity"));
  EXPECT_EQ(player, GetEntity(controller, "m_eMusicSoundStreamPlayer"));
  // Event 1 is the activation and event 2 the deactivation, the same numbers that the scene event
  // test broadcasts.
  EXPECT_TRUE(Get<bool>(controller, "_tInitialised"));
  // With a music player it listens to the scene's activation and deactivation.
  EXPECT_EQ((Lines{"1 sound", "2 sound"}), m_kit->GameEventRegistrations(events));
  // The groups registered themselves, in start order.
  const ScriptList<EntityRef> registered = Get<ScriptList<EntityRef>>(controller, "_eSoundGroupList");
  // One entry for each of the six groups in the table above. Only the count is checked, not the
  // order.
  EXPECT_EQ(6, registered.Size());
}

// Without groups, effect nodes or a music player nothing is found and
// nothing registers; the state's messages wait for initialize_external.
TEST_F(SoundCtrlTest, ABareControllerFindsNothingAndServesItsStateOnlyOnceStarted) {
  // With an event controller present, the empty registration list at the end comes from the
  // lacking music player and not from the lack of a place to register.
  Entity* events = m_kit->MakeGameEventCtrl();
  Entity* first = m_kit->Make("SoundCtrl", "first", "SoundSystemNode");
  Entity* controller = m_kit->Make("SoundCtrl", "bare", "SoundSystemNode");
  // A reserve of one is enough to tell a pool that does not answer yet from one that answers with
  // a controller.
  Kit().SetPropertyValue(controller, "_iSoundCtrlReserve", 1);
  // Each initialize_local enters its own controller in the library, so the second call replaces
  // the first entry.
  Kit().Send(first, "initialize_local");
  Kit().Send(controller, "initialize_local");
  EXPECT_EQ(controller, soundlib::SoundCtrlEntity().Get()) << "the last started wins";
  for (const char* group : {"_eMasterSoundGroup", "_eEffectsSoundGroup", "_eVoiceEnemiesGroup"})
    EXPECT_EQ(nullptr, GetEntity(controller, group)) << group;
  EXPECT_EQ(nullptr, Ask(controller, "command_get_sound_effect_node:entity"));
  // Before initialize_external the pool does not answer.
  ValueCell cells[4] = {};
  // Send's result is checked directly: a null entity would look the same as the answer of an empty
  // pool, while false says that nobody handled the message.
  EXPECT_FALSE(Kit().Send(controller, "command_request_sound_ctrl:entity", cells));
  // From here on the state's messages are served, and the same request that went unanswered above
  // now yields the one pooled controller.
  Kit().Send(controller, "initialize_external");
  EXPECT_NE(nullptr, Ask(controller, "command_request_sound_ctrl:entity"));
  EXPECT_EQ(Lines(), m_kit->GameEventRegistrations(events));
}

TEST_F(SoundCtrlTest, ThePoolLendsEachControllerOnceUntilItComesBack) {
  MakeLevel();
  // With a reserve of zero the controller does answer, but it has nothing to lend, so the answer
  // is null.
  Entity* none = MakeController(0);
  Kit().Send(none, "initialize_external");
  EXPECT_EQ(nullptr, Ask(none, "command_request_sound_ctrl:entity"));

  Entity* controller = MakeController(2);
  // Only initialize_external is sent by the test itself; it is the step that makes the pool
  // answer.
  Kit().Send(controller, "initialize_external");
  Entity* a = Ask(controller, "command_request_sound_ctrl:entity");
  Entity* b = Ask(controller, "command_request_sound_ctrl:entity");
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  EXPECT_NE(a, b);
  EXPECT_EQ(std::string("SoundController"), a->GetType()->GetName().CStr());
  // Both entries are locked now. A request on an exhausted pool answers null and does not make a
  // third controller.
  EXPECT_EQ(nullptr, Ask(controller, "command_request_sound_ctrl:entity"));
  // Unknown and null releases change nothing.
  Kit().SendValues(controller, "command_release_sound_ctrl(entity)", EntityRef(m_level));
  // If either of these two releases unlocked an entry by mistake, the request that follows would
  // get a controller in place of null.
  Kit().SendValues(controller, "command_release_sound_ctrl(entity)", EntityRef());
  EXPECT_EQ(nullptr, Ask(controller, "command_request_sound_ctrl:entity"));
  Kit().SendValues(controller, "command_release_sound_ctrl(entity)", EntityRef(a));
  // Releasing a unlocks its entry alone. As b is still lent, a is the only free controller and
  // must be the one that comes back, and the next request finds the pool empty again.
  EXPECT_EQ(a, Ask(controller, "command_request_sound_ctrl:entity"));
  EXPECT_EQ(nullptr, Ask(controller, "command_request_sound_ctrl:entity"));
}

// Each volume message: the factor, then each group of its category at the
// factor times the player's setting at once; the others keep theirs.
TEST_F(SoundCtrlTest, VolumesFollowTheFactorTimesThePlayersSetting) {
  Entity* controller = StartedLevel(0);
  // These six groups are made after the start-up has looked for its groups, so they are handed to
  // the controller through its properties.
  Entity* menuMaster = Group("menu master", m_level);
  Entity* menuEffects = Group("menu effects", m_level);
  Entity* effectsExtra = Group("effects extra", m_level);
  Entity* menuVoice = Group("menu voice", m_level);
  Entity* voiceExtra = Group("voice extra", m_level);
  Entity* menuMusic = Group("menu music", m_level);
  Kit().SetPropertyValue(controller, "_eMenuMasterGroup", EntityRef(menuMaster));
  Kit().SetPropertyValue(controller, "_eMenuEffectsGroup", EntityRef(menuEffects));
  Kit().SetPropertyValue(controller, "_eEffectsGroupExtra", EntityRef(effectsExtra));
  Kit().SetPropertyValue(controller, "_eMenuVoiceGroup", EntityRef(menuVoice));
  Kit().SetPropertyValue(controller, "_eVoiceGroupExtra", EntityRef(voiceExtra));
  Kit().SetPropertyValue(controller, "_eMenuMusicGroup", EntityRef(menuMusic));
  EXPECT_EQ(menuVoice, Ask(controller, "command_get_menu_voice_group:entity"));
  EXPECT_EQ(menuMusic, Ask(controller, "command_get_menu_music_group:entity"));
  // Four different settings in the order master, effects, music, voice, so that a group given the
  // wrong one is caught. With the factor 0.5 the targets become 0.45, 0.35, 0.4 and 0.3.
  Settings() = PlayerSettings{0.9f, 0.7f, 0.8f, 0.6f};
  const struct {
    const char* message;
    const char* factor;
    float setting;
    std::vector<Entity*> groups;
  } cases[] = {{"command_set_music_volume(number)", "_nMusicVolume", 0.8f, {m_music, menuMusic}},
               {"command_set_master_volume(number)", "_nMasterVolume", 0.9f, {m_master, menuMaster}},
               {"command_set_effects_volume(number)", "_nEffectsVolume", 0.7f, {m_effects, menuEffects, effectsExtra}},
               {"command_set_voice_volume(number)", "_nVoiceVolume", 0.6f, {m_voice, menuVoice, voiceExtra}}};
  // The enemy voices and the processor effects stand in no row of the table, so they must keep
  // their volume through all four messages.
  std::vector<Entity*> all = {m_master, m_effects, m_voice, m_music, m_voiceEnemies, m_processor,
                              menuMaster, menuEffects, effectsExtra, menuVoice, voiceExtra, menuMusic};
  for (const auto& c : cases) {
    // Taken anew for each message, since the rows before it have already moved their own groups.
    std::vector<float> before;
    for (Entity* g : all) before.push_back(Target(g));
    Kit().SendValues(controller, c.message, 0.5f);
    EXPECT_FLOAT_EQ(0.5f, Get<float>(controller, c.factor)) << c.message;
    for (size_t i = 0; i < all.size(); ++i) {
      const bool listed = std::find(c.groups.begin(), c.groups.end(), all[i]) != c.groups.end();
      // A listed group must land on the factor times its setting, for instance 0.5 * 0.8 = 0.4 for
      // music. Another group must stay where it was before this message.
      EXPECT_NEAR(listed ? 0.5f * c.setting : before[i], Target(all[i]), 1e-6f) << c.message << " " << NameOf(all[i]);
      if (listed) {
        // No frame and no mixer update lies between the message and this read, so a current volume
        // equal to the target means that no ramp was started.
        EXPECT_NEAR(0.5f * c.setting, Current(all[i]), 1e-6f) << "at once: " << NameOf(all[i]);
      }
    }
  }
  EXPECT_FLOAT_EQ(0.5f, Ask<float>(controller, "command_get_master_volume:number"));
  // The group message of the state: a ramp of that group alone; none for null.
  Kit().SendValues(controller, "command_set_group_volume(entity,number,number)", EntityRef(m_voiceEnemies), 0.25f, 2.0f);
  // The number arrives as it is, without a factor or a player's setting. The target stands at
  // once, while the current volume still travels there over the two seconds.
  EXPECT_FLOAT_EQ(0.25f, Target(m_voiceEnemies));
  EXPECT_TRUE(Buffer(m_voiceEnemies)->IsRampRunning());
  // Nothing is checked after the null group; the message only has to come back without harm.
  Kit().SendValues(controller, "command_set_group_volume(entity,number,number)", EntityRef(), 0.1f, 0.0f);
}

// The damp flag renewed in frames 1 to 3: the groups ramp down once, over
// _nDampTime, when it is first set, and up once, over _nUndampTime, in the
// first loop turn that finds it not renewed, to the settings read then.
TEST_F(SoundCtrlTest, DampingRampsDownOnItsFirstFrameAndBackOnceItIsNotRenewed) {
  Entity* controller = StartedLevel(0);
  Settings() = PlayerSettings{1.0f, 0.5f, 0.8f, 1.0f};
  // Music gets a factor other than 1, so its damped target shows that the factor takes part: 0.5 *
  // 0.3 * 0.8 = 0.12.
  Kit().SendValues(controller, "command_set_music_volume(number)", 0.5f);
  // The volume message above also reaches a group, so the log is emptied before the damping edges
  // are counted at the end.
  Kit().ClearLog();
  const std::vector<Entity*> effects = {m_effects, m_processor};
  for (int frame = 1; frame <= 3; ++frame) {
    // Sent before the frame, so the flag is set again each time the script's loop takes its turn.
    // The targets below are read before that frame, which means the message itself starts the
    // ramp.
    Kit().Send(controller, "command_damp");
    if (frame == 1) {
      // The factor 1.0, the damping 0.3 and the effects setting 0.5 make 0.15. The processor
      // effects follow the same rule as the effects group.
      for (Entity* g : effects) EXPECT_NEAR(1.0f * 0.3f * 0.5f, Target(g), 1e-6f) << NameOf(g);
      EXPECT_NEAR(0.5f * 0.3f * 0.8f, Target(m_music), 1e-6f);
      // This group rests at 1 when it is not damped, so its damped target is the bare 0.3.
      EXPECT_NEAR(0.3f, Target(m_voiceEnemies), 1e-6f);
      EXPECT_FLOAT_EQ(1.0f, Target(m_voice)) << "the voices stay";
      // Over 0.5 s: half-way after a quarter second.
      const float from = Current(m_effects);
      // Only the sound system advances here, no script frame runs, so the ramp moves while the
      // damp flag stays as it is. The starting level is read, since the new effects setting has
      // not been sent to the group yet.
      System().Update(0.25f, 0.25f);
      EXPECT_NEAR(from + (0.15f - from) / 2, Current(m_effects), 1e-3f);
    }
    Frame();
  }
  EXPECT_NEAR(0.15f, Target(m_effects), 1e-6f) << "still damped while renewed";
  // Changed while the groups are damped, so the way back has to end at 0.6. A return to 0.5 would
  // mean that the old setting had been remembered.
  Settings().effects = 0.6f;
  // Two frames without command_damp are enough for a loop turn to find that the flag was not
  // renewed.
  Frame();
  Frame();
  EXPECT_NEAR(0.6f, Target(m_effects), 1e-6f);
  EXPECT_NEAR(0.6f, Target(m_processor), 1e-6f);
  EXPECT_NEAR(0.5f * 0.8f, Target(m_music), 1e-6f);
  EXPECT_NEAR(1.0f, Target(m_voiceEnemies), 1e-6f);
  const float from = Current(m_effects);
  // Half of the undamp time, so the level must have covered half of the way from where it stood to
  // 0.6.
  System().Update(0.75f, 0.75f);
  EXPECT_NEAR(from + (0.6f - from) / 2, Current(m_effects), 1e-3f) << "over 1.5 s";
  // One set_volume down and one up, although command_damp came three times: a renewal must not
  // start the ramp over.
  for (Entity* g : {m_effects, m_music, m_voiceEnemies, m_processor})
    EXPECT_EQ(2, Kit().CountReceived(g, "set_volume(number,number)")) << "each edge once: " << NameOf(g);
}

TEST_F(SoundCtrlTest, StopsPausesAndTheCrossFade) {
  Entity* controller = StartedLevel(0);
  Entity* a = Sound("a", m_effects);
  Entity* b = Sound("b", m_music);
  // The sounds are entered in their groups by hand, because command_stop_all reaches them through
  // the groups.
  Kit().SendValues(m_effects, "command_add_sound(entity)", EntityRef(a));
  Kit().SendValues(m_music, "command_add_sound(entity)", EntityRef(b));
  Entity* pivot = MakeNode("PivotNode", "pivot");

  Kit().SendValues(controller, "command_stop_all(number)", 2.0f);
  // A stop with a fade time goes as a message to every sound of the groups, the effects before the
  // music.
  EXPECT_EQ((Lines{"a stop 2", "b stop 2"}), Heard());
  Heard().clear();
  // The single stop reaches the named sound only; a must not hear it.
  Kit().SendValues(controller, "command_stop(entity,number)", EntityRef(b), 1.0f);
  EXPECT_EQ((Lines{"b stop 1"}), Heard());
  Heard().clear();

  // The cross-fade: to itself it only plays; else a fade stop, then the play.
  Kit().SendValues(controller, "command_cross_fade(entity,entity,entity,truth,integer,number,entity)", EntityRef(a),
                   EntityRef(a), EntityRef(pivot), true, 2, 1.5f, EntityRef(m_level));
  // The log line gives the activator, attached for the true flag, the integer, the fade time and
  // the callback entity in the order they were sent. No stop line may come before it.
  EXPECT_EQ((Lines{"a play pivot attached 2 1.5 level"}), Heard());
  Heard().clear();
  Kit().SendValues(controller, "command_cross_fade(entity,entity,entity,truth,integer,number,entity)", EntityRef(a),
                   EntityRef(b), EntityRef(), false, 0, 0.5f, EntityRef());
  // The one fade time serves both sides: a fades out over 0.5 while b is started with the same
  // 0.5.
  EXPECT_EQ((Lines{"a stop 0.5", "b play null free 0 0.5 null"}), Heard());
  Heard().clear();
  // A source or destination that is not a sound slot, or none: nothing.
  Kit().SendValues(controller, "command_cross_fade(entity,entity,entity,truth,integer,number,entity)", EntityRef(pivot),
                   EntityRef(b), EntityRef(), false, 0, 0.5f, EntityRef());
  // Here the source is a valid sound, but without a destination it must not be stopped either.
  Kit().SendValues(controller, "command_cross_fade(entity,entity,entity,truth,integer,number,entity)", EntityRef(a),
                   EntityRef(), EntityRef(), false, 0, 0.5f, EntityRef());
  EXPECT_EQ(Lines(), Heard());

  // Stop all at once: the groups' native stop silences their voices.
  const int inEffects = PlayInto(m_effects);
  const int inMusic = PlayInto(m_music);
  // A voice in no group. It is the control for both stops below and has to outlive them.
  const int outside = PlayInto(nullptr);
  MixPass();
  ASSERT_TRUE(IsPlaying(inEffects));
  // Zero seconds takes another way than the 2.0 above: the groups are stopped natively and the
  // sounds a and b, still their members, get no stop message.
  Kit().SendValues(controller, "command_stop_all(number)", 0.0f);
  MixPass();
  MixPass();
  EXPECT_FALSE(IsPlaying(inEffects));
  EXPECT_FALSE(IsPlaying(inMusic));
  EXPECT_TRUE(IsPlaying(outside));
  EXPECT_EQ(Lines(), Heard()) << "no fade stops";

  // Stop by entity: the voices that follow the pivot.
  const int onPivot1 = PlayInto(nullptr);
  // Neither voice belongs to a group, so the pivot set next is the only thing by which the stop
  // can find them.
  const int onPivot2 = PlayInto(nullptr);
  System().SetVoicePivot(onPivot1, pivot);
  System().SetVoicePivot(onPivot2, pivot);
  MixPass();
  Kit().SendValues(controller, "command_stop_entity(entity)", EntityRef(pivot));
  MixPass();
  EXPECT_FALSE(IsPlaying(onPivot1));
  EXPECT_FALSE(IsPlaying(onPivot2));
  EXPECT_TRUE(IsPlaying(outside));

  // Group pause and the menu pause of the groups that ask for it.
  Kit().SendValues(controller, "command_group_pause(entity)", EntityRef(m_voice));
  EXPECT_TRUE(CastToSoundGroup(m_voice)->IsPaused());
  Kit().SendValues(controller, "command_group_unpause(entity)", EntityRef(m_voice));
  EXPECT_FALSE(CastToSoundGroup(m_voice)->IsPaused());
  // Only the music group's flag is changed. The effects and master groups keep theirs as made and
  // are expected to pause.
  Kit().SetPropertyValue(m_music, "m_tStopGroupInMenu", false);
  Kit().SendValues(controller, "command_toggle_menu_pause(truth)", true);
  EXPECT_TRUE(CastToSoundGroup(m_effects)->IsPaused());
  EXPECT_TRUE(CastToSoundGroup(m_master)->IsPaused());
  EXPECT_FALSE(CastToSoundGroup(m_music)->IsPaused()) << "its flag is off";
  Kit().SendValues(controller, "command_toggle_menu_pause(truth)", false);
  EXPECT_FALSE(CastToSoundGroup(m_effects)->IsPaused());
}

TEST_F(SoundCtrlTest, SceneEventsAndTheDebugTextBox) {
  Entity* events = m_kit->MakeGameEventCtrl();
  MakeLevel();
  Entity* controller = MakeController(0);
  // The controller registers for the scene events only when it has a music player, so without this
  // node the broadcasts below would not reach it.
  MakeNode("SoundStreamPlayer", "music player", controller);
  Start(m_level);
  // Deactivation drops the environment geometry.
  Entity* box = m_kit->Make("SoundEnvironment", "box", "CollisionBoxNode");
  // The box gets its factor, size and flag before initialize_local. The manager then counts one
  // box, which is the starting point for the events below.
  Kit().SetPropertyValue(box, "_nOcclusionFactor", 0.5f);
  for (const char* side : {"width", "height", "depth"}) Kit().SetPropertyValue(box, side, 2.0f);
  Kit().SetPropertyValue(box, "_tObstructor", true);
  Kit().Send(box, "initialize_local");
  ASSERT_EQ(1, System().GetEnvironmentManager().GetBoxCount());
  // The first integer is the event number. Event 3 is one the controller did not register for.
  Kit().SendValues(events, "command_broadcast_gameevent(integer,entity,integer,number,entity)", 3, EntityRef(), 0, 0.0f,
                   EntityRef());
  EXPECT_EQ(1, System().GetEnvironmentManager().GetBoxCount()) << "other events are ignored";
  Kit().SendValues(events, "command_broadcast_gameevent(integer,entity,integer,number,entity)", 2, EntityRef(), 0, 0.0f,
                   EntityRef());
  EXPECT_EQ(0, System().GetEnvironmentManager().GetBoxCount());
  // Activation forgets the track state.
  Kit().SetPropertyValue(controller, "_eMusicTrackState", EntityRef(m_level));
  // The property was set to a non-null entity just before, so the null read below can only come
  // from the activation.
  Kit().SendValues(events, "command_broadcast_gameevent(integer,entity,integer,number,entity)", 1, EntityRef(), 0, 0.0f,
                   EntityRef());
  EXPECT_EQ(nullptr, GetEntity(controller, "_eMusicTrackState"));

  Kit().Send(controller, "debug_create_textbox");
  // The second message must find the text box of the first and make no other, hence the count of
  // one.
  Kit().Send(controller, "debug_create_textbox");
  EXPECT_EQ(1, Children(controller, "TextBox"));
  Entity* text = GetEntity(controller, "_eDebugTextBox");
  ASSERT_NE(nullptr, text);
  EXPECT_EQ(controller, CastToNodeClass(text)->GetParent());
  EXPECT_STREQ("Debug Music Controller", text->GetName());
  EXPECT_EQ(Vector(0, 150, 0), Get<Vector>(text, "spriteOffset"));
  const Vector size = Get<Vector>(text, "spriteSize");
  EXPECT_NEAR(400.0f, size.x, 1e-3f);
  EXPECT_NEAR(200.0f, size.y, 1e-3f);
  EXPECT_EQ(Vector(0.6f, 0.6f, 1.0f), Get<Vector>(text, "textColor"));
  EXPECT_EQ(Vector(0.6f, 0.6f, 0.6f), Get<Vector>(text, "textScaling"));
  EXPECT_FALSE(Get<bool>(text, "is3D"));
}

// What the mixer makes of it: a voice in a group at 0.4 comes out at the
// group's gain (the engine's volume curve of 0.4) times the voice alone;
// damped, its level follows the ramp down.
TEST_F(SoundCtrlTest, AGroupsVolumeAndItsDampingAreHeardInTheMix) {
  Entity* controller = StartedLevel(0);
  // The reference: the same kind of voice without a group. Later levels are divided by this one,
  // so what remains is the gain of the group alone.
  const int alone = PlayInto(nullptr);
  // Three passes are dropped before the level is taken, here and again for the grouped voice, so
  // both are measured at the same point.
  for (int i = 0; i < 3; ++i) MixPass();
  const float aloneLevel = MixPass();
  ASSERT_GT(aloneLevel, 0.0f);
  // Stopped before the second voice starts, or it would add its own level to what is measured.
  System().StopVoice(alone);
  Kit().SendValues(controller, "command_set_effects_volume(number)", 0.4f);
  PlayInto(m_effects);
  for (int i = 0; i < 3; ++i) MixPass();
  // The tolerance is one per cent of the expected gain, so it shrinks along with the level.
  EXPECT_NEAR(VolumeCurve(0.4f), MixPass() / aloneLevel, 0.01f * VolumeCurve(0.4f));

  Frame();
  // No script frame follows, so the loop gets no turn to undamp, and the mixer passes alone carry
  // the ramp down.
  Kit().Send(controller, "command_damp");
  // Over 0.5 s from 0.4 to 0.4 x 0.3: each 0.1 s pass at the ramp's value.
  for (int step = 1; step <= 5; ++step) {
    // The ramp is linear in the volume: 0.344, 0.288, 0.232, 0.176 and 0.12 after the five passes.
    // The curve is applied to that value afterwards, so the gain itself does not fall in a
    // straight line.
    const float volume = 0.4f + (0.12f - 0.4f) * step / 5.0f;
    EXPECT_NEAR(VolumeCurve(volume), MixPass(0.1f) / aloneLevel, 0.01f * VolumeCurve(volume)) << step;
  }
  EXPECT_NEAR(VolumeCurve(0.12f), MixPass(0.1f) / aloneLevel, 0.01f * VolumeCurve(0.12f)) << "it stays there";
}

}  // namespace
}  // namespace audiotest
