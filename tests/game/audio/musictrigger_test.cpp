// MusicTrigger (206): the orders its children give the set-up's music
// player when it is triggered, in child order, and what it does without a
// set-up or player; its set-up, its test button and its table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game/audio/musictestworld.h"
#include "tests/support/registrationcheck.h"

namespace audiotest {
namespace {

// The tests trigger a track state whose set-up has a recording script in place of its music
// player, and compare the orders that arrive. Each order reaches a handler of MusicOrderRoot,
// which adds one line of text here, so the list keeps both content and sequence. It is shared by
// all tests of the fixture and outlives each of them, so SetUp has to clear it before a state is
// triggered.
std::vector<std::string> g_musicOrders;

// A music player that writes down its orders.
struct MusicOrderRecorder : ScriptModule<MusicOrderRecorder> {};
// An empty reference or an entity without a name is written as "null", so an order with a missing
// group or slot shows up in the list instead of crashing the recorder.
std::string MusicOrderName(const EntityRef& e) { return e.Get() && e.Get()->GetName() ? e.Get()->GetName() : "null"; }
// %g drops trailing zeros, so 0.5 becomes "0.5" and 2.0 becomes "2"; std::to_string would give
// "0.500000". The expected lines in the tests depend on this form.
std::string MusicOrderNumber(float v) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", static_cast<double>(v));
  return text;
}
// The handlers take their arguments in the order of the messages they are bound to in SetUp and
// write them in that same order, so a mixed-up volume and fade time would show in the text. A
// one-off order carries only a slot and a cue.
struct MusicOrderRoot : MusicOrderRecorder::Block<MusicOrderRoot> {
  void OnTrackSwitch(int32_t track, float volume, float fade, int32_t cue) {
    g_musicOrders.push_back("track_switch " + std::to_string(track) + " " + MusicOrderNumber(volume) + " " +
                            MusicOrderNumber(fade) + " " + std::to_string(cue));
  }
  void OnChangeGroup(EntityRef group, float volume, float fade, int32_t cue) {
    g_musicOrders.push_back("change_group " + MusicOrderName(group) + " " + MusicOrderNumber(volume) + " " +
                            MusicOrderNumber(fade) + " " + std::to_string(cue));
  }
  void OnPlayOneOff(EntityRef slot, int32_t cue) {
    g_musicOrders.push_back("play_one_off_sound " + MusicOrderName(slot) + " " + std::to_string(cue));
  }
};

class MusicTriggerTest : public MusicTest {
protected:
  void SetUp() override {
    // This has to come first: it starts the kit that the registration and the Under calls below
    // need.
    MusicTest::SetUp();
    g_musicOrders.clear();
    using R = MusicOrderRoot;
    // The module has to be registered before Under can make an entity from it. Binding to the
    // musicplayer constants lets the recorder answer the same messages a music player is sent.
    ASSERT_NE(nullptr, RegisterScriptModule<MusicOrderRecorder>(
                           ScriptModuleHeader("MusicOrderRecorder", 641).Base("Node"),
                           {RootBlock<R>(), On<&R::OnTrackSwitch>(musicplayer::kTrackSwitch),
                            On<&R::OnChangeGroup>(musicplayer::kChangeGroup),
                            On<&R::OnPlayOneOff>(musicplayer::kPlayOneOffSound)}));
    m_recorder = Under("MusicOrderRecorder", "recorder", nullptr);
    m_setup = Under("MusicSetup", "setup", nullptr);
    m_state = Under("MusicTrigger", "state", m_setup);
    // This is where the state finds its set-up, so it must already sit under m_setup.
    Kit().Send(m_state, "initialize_local");
    // The recorder is put in directly, so no set-up has to be allocated to a player first.
    SetRef(m_setup, "m_eActiveMusicPlayer", m_recorder);
  }
  // The new child goes under m_state. The order in which a test calls Track, Slot and GroupChange
  // is thus the child order, and so the expected order of the recorded lines.
  Entity* Track(int32_t index, float volume, float fade, int32_t cue) {
    Entity* c = Under("MusicTrackCtrl", ("track" + std::to_string(index)).c_str(), m_state);
    Kit().SetPropertyValue(c, "track_index", index);
    Kit().SetPropertyValue(c, "volume", volume);
    Kit().SetPropertyValue(c, "fade_time", fade);
    Kit().SetPropertyValue(c, "change_on_cue", cue);
    return c;
  }
  // A null group is allowed and makes a child that has nothing to change.
  Entity* GroupChange(const char* name, Entity* group, float volume, float fade, int32_t cue) {
    Entity* c = Under("MusicGroupCtrl", name, m_state);
    SetRef(c, "group", group);
    Kit().SetPropertyValue(c, "volume", volume);
    Kit().SetPropertyValue(c, "fade_time", fade);
    Kit().SetPropertyValue(c, "change_on_cue", cue);
    return c;
  }
  Entity* Slot(const char* script, const char* name, const char* sound, int32_t cue) {
    Entity* c = m_world.MakeSlot(script, name, m_state, sound);
    // The cue is written only to a scripted slot other than MusicStreamSlot; for the others the
    // argument is ignored and the tests expect cue 0. The null test has to stay in front, as
    // std::string(script) must not be built from a null pointer.
    if (script && std::string(script) != "MusicStreamSlot") Kit().SetPropertyValue(c, "change_on_cue", cue);
    return c;
  }
  void Trig() { Kit().SendValues(m_state, "command_trig(truth)", false); }

  Entity* m_recorder = nullptr;
  Entity* m_setup = nullptr;
  Entity* m_state = nullptr;
};

TEST_F(MusicTriggerTest, TheChildrenGiveTheirOrdersInChildOrder) {
  EXPECT_EQ(m_setup, Ref(m_state, "m_eMusicSetup"));
  // The values differ from field to field, so volume, fade time and cue cannot be exchanged
  // unnoticed.
  Track(2, 0.5f, 1.5f, 0);
  // MusicCrc casts the checksum to a signed number, which may come out negative. The expected line
  // below prints the same cast value, so the texts agree either way.
  Slot("MusicStaticSlot", "static", "/sounds/a.wav", MusicCrc("Verse"));
  GroupChange("drums change", m_stems, 0.25f, 2.0f, 1);
  Trig();
  EXPECT_EQ((std::vector<std::string>{"track_switch 2 0.5 1.5 0", "play_one_off_sound static " + std::to_string(MusicCrc("Verse")),
                                      "change_group stems 0.25 2 1"}),
            g_musicOrders);
}

// Other slots play at once; a one-off slot keeps its cue; children without
// a sound or a group, and children of other kinds, give no order.
TEST_F(MusicTriggerTest, SlotsGroupsAndOtherChildren) {
  Slot("MusicStreamSlot", "stream", "/sounds/b.wav", 0);
  Slot("MusicOneOffSlot", "one-off", "/sounds/c.wav", 1);
  Slot(nullptr, "plain slot", "/sounds/a.wav", 0);
  // From here on the children must stay silent. This one has a cue of 1 but no sound, so a cue
  // alone does not lead to an order.
  Slot("MusicStaticSlot", "silent", nullptr, 1);
  GroupChange("no group", nullptr, 1.0f, 0.0f, 0);
  Under("Node", "plain node", m_state);
  Trig();
  EXPECT_EQ((std::vector<std::string>{"play_one_off_sound stream 0", "play_one_off_sound one-off 1",
                                      "play_one_off_sound plain slot 0"}),
            g_musicOrders);
}

// The two gaps are tried one at a time: first the set-up has no player, then the player is back
// but the state has lost its set-up. The track child would give an order in a complete
// arrangement, so an empty list is down to the gap.
TEST_F(MusicTriggerTest, WithoutSetupOrPlayerNothingHappens) {
  Track(0, 1.0f, 0.0f, 0);
  SetRef(m_setup, "m_eActiveMusicPlayer", nullptr);
  Trig();
  SetRef(m_setup, "m_eActiveMusicPlayer", m_recorder);
  SetRef(m_state, "m_eMusicSetup", nullptr);
  Trig();
  EXPECT_EQ(std::vector<std::string>(), g_musicOrders);
  // Initialising again finds the set-up anew. The list was still empty, so the single entry comes
  // from this last trigger and proves that the track child does work.
  Kit().Send(m_state, "initialize_local");
  Trig();
  EXPECT_EQ(1u, g_musicOrders.size());
}

// The test button goes to the set-up; a second press ends the test.
TEST_F(MusicTriggerTest, TheTestButtonAsksTheSetupToTestPlayTheState) {
  Kit().Send(m_state, "command_test_button");
  EXPECT_EQ(1, Kit().CountReceived(m_setup, "command_test_play(entity)"));
  // The set-up, not the state, remembers what is being tested: the first press points this
  // reference at the state, and the second, sent in the same way, empties it.
  EXPECT_EQ(m_state, Ref(m_setup, "m_eTestTrackState"));
  Kit().Send(m_state, "command_test_button");
  EXPECT_EQ(nullptr, Ref(m_setup, "m_eTestTrackState"));
}

// Default values are given as text, so the two play times are written with six decimals. A handler
// or function that answers a value lists it last, as "<return>".
REGISTRATION_TABLE(206) {
  return {{"MusicTrigger", 206, "Node", nullptr, false, false},
          {{"m_eMusicSetup", "Entity", nullptr, nullptr, 3},
           {"m_bTestButton", "truth", nullptr, "control=button|name=Play|msg=command_test_button|caption=TestPlay", 3},
           {"m_nMinplaytime", "number", "0.000000", "control=string|caption=Min play time|category=Play Parameters", 3},
           {"m_nMaxPlayTime", "number", "100000.000000", "control=string|caption=Max play time|category=Play Parameters", 3}},
          {
              {"_root", EXPECT_ROOT, 3, {"slabel:string", "sname:string"}, -1, 0, 206},
              {"command_trig(truth)", EXPECT_HANDLER, 3, {"truth:truth"}, 0, 0x28237899u, 206},
              {"getCuePointNames:string", EXPECT_HANDLER, 3, {"<return>:string"}, 0, 0x53394c97u, 206},
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 206},
              {"command_test_button", EXPECT_HANDLER, 3, {}, 0, 0xa4999cc2u, 206},
              {"StopModeUpdate", EXPECT_HANDLER, 3, {}, 0, 0xb0df2232u, 206},
              {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0x286b9e96u, 206},
              {"addProperty", EXPECT_FUNCTION, 1, {"e:Entity", "name:string", "subcategory:string", "category:string", "readOnly:truth", "<return>:PropertyInstance"}, -1, 0, 206},
              {"addCapProperty", EXPECT_FUNCTION, 1, {"e:Entity", "name:string", "subcategory:string", "category:string", "readOnly:truth", "caption:string", "<return>:PropertyInstance"}, -1, 0, 206},
              {"addCueProperty", EXPECT_FUNCTION, 1, {"e:Entity", "subcategory:string", "category:string", "<return>:PropertyInstance"}, -1, 0, 206},
              {"getTrackName", EXPECT_FUNCTION, 1, {"slot:Entity", "index:integer", "<return>:string"}, -1, 0, 206},
          }};
}

// Running inside the fixture means the kit has started before the registered module is looked up.
TEST_F(MusicTriggerTest, TheTriggerMatchesItsTable) { EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(206)); }

}  // namespace
}  // namespace audiotest
