// MusicStreamSlot (307) and the track state's children MusicTrackCtrl (305),
// MusicGroupCtrl (320), MusicStaticSlot (308), MusicOneOffSlot (297): the
// cue point names of the stream in order of first appearance, the cue
// choices built from them, the track state's answer, the slot's name, and
// the tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game/audio/musictestworld.h"
#include "tests/support/registrationcheck.h"

namespace audiotest {
namespace {

// Checks how a stream slot turns the cue points of its sound into a text of choices, and how a
// track state passes that text on. A slot is made with a sound and sent initialize_local, after
// which its name list is filled; asking for the items then builds "name:id" pairs behind two fixed
// choices. An up-to-date flag on the slot tells whether that text must be rebuilt. A track state
// reaches the slot through its set-up's stream slot property, so the answer changes with that
// link. The tables cover the slot and the small cue-driven modules.
class MusicSlotsTest : public MusicTest {
protected:
  // The sound may be null, which gives a slot with nothing to read cue points from. The slot has
  // no parent, so a set-up knows it only once a test links them.
  Entity* StreamSlot(const char* name, const char* sound) {
    Entity* slot = m_world.MakeSlot("MusicStreamSlot", name, nullptr, sound);
    Kit().Send(slot, "initialize_local");
    return slot;
  }
  // Copies the script list into standard strings, so that whole lists can be compared and printed
  // by a failing check.
  std::vector<std::string> Names(Entity* slot) {
    const ScriptList<ScriptText> list = Kit().Property<ScriptList<ScriptText>>(slot, "m_sCuePointNameList");
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list[i].Get().CStr());
    return out;
  }
};

// The comma comes first, so items can simply be appended to "none:0,any:1". The id is printed as a
// signed decimal.
std::string MusicItem(const char* name) { return std::string(",") + name + ":" + std::to_string(MusicCrc(name)); }

TEST_F(MusicSlotsTest, TheCueChoicesListEachNameOnceInOrderOfAppearance) {
  // The second cue point carries two names. Its B is new and its A is already listed, so the
  // result is A, B, C and not A, B, A, C.
  m_world.MakeCuedTone("/sounds/cued.wav", 220.0, 44100, {{"A", 1000}, {"B/A", 2000}, {"C", 3000}});
  Entity* slot = StreamSlot("stream", "/sounds/cued.wav");
  EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), Names(slot));
  const std::string items = "none:0,any:1" + MusicItem("A") + MusicItem("B") + MusicItem("C");
  EXPECT_EQ(items, Text(slot, "getCuePointItems:string"));
  // Fixes the ids as literal numbers. The expected text is built with MusicCrc, so without this
  // line a wrong checksum could agree with itself. The ids 0 and 1 are the cue values the player
  // takes as "at once" and "any cue point".
  EXPECT_EQ("none:0,any:1,A:130,B:66,C:194", items);
  EXPECT_TRUE(Kit().Property<bool>(slot, "m_tCuePointNamesUpToDate"));
  // The editor's stop mode marks the text stale; the next question rebuilds
  // it, keeping the names it has.
  Kit().Send(slot, "stopModeUpdate");
  EXPECT_FALSE(Kit().Property<bool>(slot, "m_tCuePointNamesUpToDate"));
  EXPECT_EQ(items, Text(slot, "getCuePointItems:string"));
  // The rebuild must not append the names a second time to the list it already has.
  EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), Names(slot));
}

TEST_F(MusicSlotsTest, ANameWithAHighBitPrintsANegativeId) {
  // As an unsigned number this checksum is 3286307543, above 2147483647, so a 32-bit signed
  // integer holds it as a negative value. The text must show that same signed form to match the
  // integer stored for a cue.
  EXPECT_EQ(-1008659753, MusicCrc("Chorus"));
  m_world.MakeCuedTone("/sounds/chorus.wav", 220.0, 44100, {{"Chorus", 500}});
  Entity* slot = StreamSlot("stream", "/sounds/chorus.wav");
  EXPECT_EQ("none:0,any:1,Chorus:-1008659753", Text(slot, "getCuePointItems:string"));
}

TEST_F(MusicSlotsTest, WithoutCuePointsOnlyTheFixedChoicesRemain) {
  // This sound has no cue points, while the next slot has no sound at all. Both must still offer
  // the two fixed choices.
  Entity* slot = StreamSlot("stream", "/sounds/a.wav");
  EXPECT_EQ("none:0,any:1", Text(slot, "getCuePointItems:string"));
  Entity* bare = StreamSlot("bare", nullptr);
  EXPECT_EQ("none:0,any:1", Text(bare, "getCuePointItems:string"));
  Kit().Send(bare, "command_set_name");
  EXPECT_STREQ("MusicStreamSlot", bare->GetName());
}

// A track state answers its set-up's stream slot's choices, and nothing
// for a slot of another script.
TEST_F(MusicSlotsTest, ATrackStateAnswersTheStreamSlotsChoices) {
  m_world.MakeCuedTone("/sounds/cued.wav", 220.0, 44100, {{"Verse", 100}});
  // The state is placed under the set-up and gets no other link to it, while the slot is tied to
  // the set-up by the property alone.
  Entity* setup = Under("MusicSetup", "setup", nullptr);
  Entity* slot = StreamSlot("stream", "/sounds/cued.wav");
  Entity* state = Under("MusicTrigger", "state", setup);
  Kit().Send(state, "initialize_local");
  // No slot is linked yet, so the answer is empty text, which is different from the "none:0,any:1"
  // of a slot without cue points.
  EXPECT_EQ("", Text(state, "getCuePointNames:string"));
  SetRef(setup, "m_eStreamSoundSlot", slot);
  EXPECT_EQ("none:0,any:1" + MusicItem("Verse"), Text(state, "getCuePointNames:string"));
  // This slot has a sound but not the stream slot's script, so it has no handler to answer the
  // question.
  SetRef(setup, "m_eStreamSoundSlot", m_world.MakeSlot(nullptr, "plain", nullptr, "/sounds/a.wav"));
  EXPECT_EQ("", Text(state, "getCuePointNames:string"));
}

// The type name used for the entity properties in the tables below.
const char* const kMusicSlotE = "Entity";

REGISTRATION_TABLE(307) {
  // The property rows are built from c_str() pointers, so the strings are static to outlive the
  // return. Clearing them on each call keeps a second call from adding the tracks again, but it
  // also ends the use of pointers from the call before.
  static std::vector<std::string> descriptors;
  std::vector<ExpectedProperty> properties;
  descriptors.clear();
  descriptors.reserve(20);
  static std::vector<std::string> names;
  names.clear();
  names.reserve(20);
  // Each pass adds two entries to both vectors, the track name and then its play button, so track
  // n is at 2n and its button at 2n + 1.
  for (int i = 0; i < 10; ++i) {
    const std::string n = std::to_string(i);
    names.push_back("track" + n);
    descriptors.push_back("control=string|caption=track" + n);
    names.push_back("m_bPlayTrack" + n);
    // The msg part names the handler to call, which must match a buttonPlayTrack row further down.
    descriptors.push_back("control=button|name=Play Track " + n + "|msg=buttonPlayTrack" + n + "|caption= ");
  }
  // Even entries are the string properties and odd ones the buttons: i = 7 is 2 * 3 + 1, so it is
  // m_bPlayTrack3 with type truth. The pointers are taken after both vectors are complete, so no
  // later push_back can move the strings.
  for (int i = 0; i < 20; ++i)
    properties.push_back({names[i].c_str(), i % 2 ? "truth" : "string", nullptr, descriptors[i].c_str(), 3});
  properties.push_back({"m_eTestPlayer", kMusicSlotE, nullptr, nullptr, 3});
  properties.push_back({"m_eCtrlList", "list(Entity)", nullptr, nullptr, 3});
  properties.push_back({"m_iPlayIndex", "integer", nullptr, nullptr, 3});
  properties.push_back({"m_sCuePointNameList", "list(string)", nullptr, nullptr, 3});
  properties.push_back({"m_sCuePointItem", "string", nullptr, nullptr, 3});
  properties.push_back({"m_tCuePointNamesUpToDate", "truth", nullptr, nullptr, 3});
  return {{"MusicStreamSlot", 307, "SoundSlot", nullptr, false, false}, properties, {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 307},
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u, 307},
              {"getCuePointItems:string", EXPECT_HANDLER, 3, {"<return>:string"}, 0, 0x3e807aeeu, 307},
              {"StopModeUpdate", EXPECT_HANDLER, 3, {}, 0, 0xb0df2232u, 307},
              {"stopmode_begin", EXPECT_HANDLER, 3, {}, 0, 0x7326f072u, 307},
              {"command_set_name", EXPECT_HANDLER, 3, {}, 0, 0x42625f6au, 307},
              {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0x286b9e96u, 307},
              {"buttonPlayTrack0", EXPECT_HANDLER, 3, {}, 0, 0xac33132cu, 307},
              {"buttonPlayTrack1", EXPECT_HANDLER, 3, {}, 0, 0xac3313acu, 307},
              {"buttonPlayTrack2", EXPECT_HANDLER, 3, {}, 0, 0xac33136cu, 307},
              {"buttonPlayTrack3", EXPECT_HANDLER, 3, {}, 0, 0xac3313ecu, 307},
              {"buttonPlayTrack4", EXPECT_HANDLER, 3, {}, 0, 0xac33130cu, 307},
              {"buttonPlayTrack5", EXPECT_HANDLER, 3, {}, 0, 0xac33138cu, 307},
              {"buttonPlayTrack6", EXPECT_HANDLER, 3, {}, 0, 0xac33134cu, 307},
              {"buttonPlayTrack7", EXPECT_HANDLER, 3, {}, 0, 0xac3313ccu, 307},
              {"buttonPlayTrack8", EXPECT_HANDLER, 3, {}, 0, 0xac33133cu, 307},
              {"buttonPlayTrack9", EXPECT_HANDLER, 3, {}, 0, 0xac3313bcu, 307},
              {"UpdateCuePointNames", EXPECT_FUNCTION, 1, {}, -1, 0, 307},
              {"playTrack", EXPECT_FUNCTION, 1, {"index:integer"}, -1, 0, 307},
              {"CleanUp", EXPECT_FUNCTION, 1, {}, -1, 0, 307},
              {"CreateTestNodes", EXPECT_FUNCTION, 1, {}, -1, 0, 307},
              {"FindGeneratedNodesFolder", EXPECT_FUNCTION, 1, {"<return>:Entity"}, -1, 0, 307},
          }};
}

// The track and group modules differ only in the property that says what to change, so that one is
// passed in. Volume runs from 0 to 1 and the fade from 0 to 3, and the cue is an integer like the
// ids in the choice text.
std::vector<ExpectedProperty> MusicChangeProperties(const char* first, const char* firstType, const char* firstDescriptor) {
  return {{first, firstType, nullptr, firstDescriptor, 3},
          {"volume", "number", nullptr, "control=slider|min=0|max=1", 3},
          {"fade_time", "number", nullptr, "control=slider|min=0|max=3", 3},
          {"change_on_cue", "integer", nullptr, "control=string", 3}};
}

REGISTRATION_TABLE(305) {
  return {{"MusicTrackCtrl", 305, "Node", nullptr, false, false},
          MusicChangeProperties("track_index", "integer", "control=string"),
          {
              {"_root", EXPECT_ROOT, 3, {"i:integer"}, -1, 0, 305},
              {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0x286b9e96u, 305},
          }};
}
// The target is an entity reference here, where the track module has an integer index.
REGISTRATION_TABLE(320) {
  return {{"MusicGroupCtrl", 320, "Node", nullptr, false, false},
          MusicChangeProperties("group", kMusicSlotE, "control=entityref|mode=rel|caption=Soundgroup"),
          {
              {"_root", EXPECT_ROOT, 3, {"i:integer"}, -1, 0, 320},
              {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0x286b9e96u, 320},
          }};
}
// A static slot has just the cue to wait for, with no volume or fade. The one-off slot below has
// the same shape.
REGISTRATION_TABLE(308) {
  return {{"MusicStaticSlot", 308, "Node", nullptr, false, false}, {{"change_on_cue", "integer", nullptr, "control=string", 3}}, {
              {"_root", EXPECT_ROOT, 3, {"i:integer"}, -1, 0, 308},
              {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0x286b9e96u, 308},
          }};
}
REGISTRATION_TABLE(297) {
  return {{"MusicOneOffSlot", 297, "Node", nullptr, false, false}, {{"change_on_cue", "integer", nullptr, "control=string", 3}}, {
              {"_root", EXPECT_ROOT, 3, {"i:integer"}, -1, 0, 297},
              {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0x286b9e96u, 297},
          }};
}

TEST_F(MusicSlotsTest, TheSlotModulesMatchTheirTables) {
  // A module is compared here only if its index is in this list, so a new table needs an entry as
  // well.
  for (int index : {297, 305, 307, 308, 320}) EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(index)) << index;
}

}  // namespace
}  // namespace audiotest
