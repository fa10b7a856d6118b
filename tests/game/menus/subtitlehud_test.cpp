// SubtitleHUD (284) and SubtitleSlotRegister (286): their registrations; the
// subtitle node handed over and asked for a sound's subtitles; who holds the
// box (the first plain owner while it shows every frame, the next one only
// after an empty frame, mission speech taking over and damping every frame,
// a second mission speech kept out); the bottom edge kept as a line grows;
// every text box below the box showing the line and cleared with it; the
// scene going away; subtitles switched off.
//
// The subtitle node is the engine's SubtitleSlot over a real text resource;
// the owners are sound definitions (their mission-speech flag) on sound
// slots without a sound, whose lines are on the node's unkeyed timeline:
// line 0 from 0 to 2 s, line 1 from 2 to 4 s, line 2 (three rows in the
// box's width) from 4 to 6 s.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "kernel/scenegraph/organisingnodes.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"
#include "tests/support/menudoubles.h"
#include "tests/support/registrationcheck.h"
#include "tests/support/textresfiles.h"

namespace subtitlehudtest {

namespace md = menudoubles;

REGISTRATION_TABLE(284) {
  const std::vector<ExpectedProperty> properties = {
      {"_eSubtitleSlot", "Entity", nullptr, nullptr, 0},
      {"_vOrgPos", "vector", nullptr, nullptr, 0},
  };
  const std::vector<ExpectedMember> members = {
      {"_root", EXPECT_ROOT, 3, {}, -1},
      {"command_set_subtitle_slot(Entity)", EXPECT_HANDLER, 3, {"eSubtitleSlot:Entity"}, 0},
      {"command_get_subtitle_slot_for_sound_slot(Entity):Entity", EXPECT_HANDLER, 3,
       {"eSoundSlot:Entity", "<return>:Entity"}, 0},
      {"initialize_local", EXPECT_HANDLER, 3, {}, 0},
      {"initialize_external", EXPECT_HANDLER, 3, {}, 0},
      {"command_game_event(integer,Entity,integer,number,Entity)", EXPECT_HANDLER, 3,
       {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"}, 0},
      {"StateMain", EXPECT_STATE, 1,
       {"eshowing:Entity", "elastshowing:Entity", "tfree:truth", "tshowingmissionspeak:truth"}, -1},
      {"command_clear", EXPECT_HANDLER, 3, {}, 6},
      {"command_set_slot(Entity,integer)", EXPECT_HANDLER, 3, {"e:Entity", "i:integer"}, 6},
      {"command_show_subtitle(Entity,number,Entity)", EXPECT_HANDLER, 3,
       {"eSubtitleSlot:Entity", "nTime:number", "eOwner:Entity"}, 6},
      {"MasterTextslot", EXPECT_FUNCTION, 1, {"eMaster:Entity", "eSlave:Entity", "echild:Entity"}, -1},
  };
  return {{"SubtitleHUD", 284, "TextBox", nullptr, false, false}, properties, members};
}

REGISTRATION_TABLE(286) {
  const std::vector<ExpectedMember> members = {
      {"_root", EXPECT_ROOT, 3, {}, -1},
      {"initialize_local", EXPECT_HANDLER, 3, {}, 0},
      {"deinitialize", EXPECT_HANDLER, 3, {}, 0},
  };
  return {{"SubtitleSlotRegister", 286, "SubtitleSlot", nullptr, false, false}, {}, members};
}

const float kFrame = 1.0f / 60.0f;
const Vector kOffset(40.0f, 300.0f, 0.0f);
const Vector kSize(120.0f, 16.0f, 0.0f);

class SubtitleHUDTest : public ::testing::Test, public KitAccess {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    m_kit->UseSoundNodes();
    ASSERT_TRUE(m_kit->Start());
    m_texts.reset(new TextResFiles());
    m_texts->Add("/subtitles.txt", {{"00:00:000->00:02:000", "one"},
                                    {"00:02:000->00:04:000", "two"},
                                    {"00:04:000->00:06:000", "three short rows of subtitle text"}});
    m_w = md::Wire(*m_kit);
    m_events = m_kit->MakeGameEventCtrl("events");
    m_box = Make("SubtitleHUD", "subtitles", "TextBox");
    m_shadow = m_kit->MakeNode("TextBox", "shadow", AsNode(m_box));
    Entity* group = m_kit->MakeNode("Node", "group", AsNode(m_box));
    m_deep = m_kit->MakeNode("TextBox", "deep", AsNode(group));
    Set(m_box, "spriteOffset", kOffset);
    Set(m_box, "spriteSize", kSize);
    for (Entity* box : {m_box, m_shadow, m_deep}) Set(box, "textResMode", true);
    m_slot = Make("SubtitleSlotRegister", "subtitle node", "SubtitleSlot");
    static_cast<TextSlot*>(CastToNodeClass(m_slot))->SetTextRes("/subtitles.txt");
    for (const char* name : {"plain a", "plain b", "mission a", "mission b"}) m_owner.push_back(Make("SoundDef", name, "SoundSlot"));
    Set(m_owner[2], "m_tMissionSpeak", true);
    Set(m_owner[3], "m_tMissionSpeak", true);
    Kit().Send(m_box, "initialize_local");
    Kit().Send(m_box, "initialize_external");
    Kit().Send(m_slot, "initialize_local");
    Frame();
  }
  void TearDown() override {
    // The nodes that hold the text resource go before it.
    Kit().DeleteEntity(m_box);
    Kit().DeleteEntity(m_slot);
    m_texts.reset();
    m_kit.reset();
  }
  GameModuleKit& GameKit() override { return *m_kit; }
  static Node* AsNode(Entity* e) { return CastToNodeClass(e); }

  void Frame() { m_kit->Step(kFrame); }
  void Show(int owner, float seconds) {
    Kit().SendValues(m_box, "command_show_subtitle(entity,number,entity)", EntityRef(m_slot), seconds,
                     EntityRef(m_owner[owner]));
  }
  // The line the box and its text boxes show: "<index>" when all three agree
  // on the node and the index, "none" when all show nothing.
  std::string Shown() {
    const int32_t index = Get<int32_t>(m_box, "textSlotIndex");
    Entity* slot = Ref(m_box, "textSlot");
    for (Entity* box : {m_shadow, m_deep}) {
      if (Get<int32_t>(box, "textSlotIndex") != index || Ref(box, "textSlot") != slot) return "children differ";
    }
    if (index == -1 && !slot) return "none";
    if (slot != m_slot) return "another node";
    return std::to_string(index);
  }
  int Damps() { return static_cast<int>(md::LogWith("sound: command_damp").size()); }

  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<TextResFiles> m_texts;
  md::Wired m_w;
  Entity* m_events = nullptr;
  Entity* m_box = nullptr;
  Entity* m_shadow = nullptr;
  Entity* m_deep = nullptr;
  Entity* m_slot = nullptr;
  std::vector<Entity*> m_owner;
};

// The box enters itself in PlayerLib, the node enters itself with the box
// and leaves again; the box answers the node only for a sound it has
// subtitles for, and only while the node is a subtitle node.
TEST_F(SubtitleHUDTest, TheNodeIsHandedOverAndAskedForASound) {
  EXPECT_EQ(m_box, Ref(m_kit->Library(16), "m_eSpareEntity"));
  EXPECT_EQ(m_slot, Ref(m_box, "_eSubtitleSlot"));
  const Vector org = Get<Vector>(m_box, "_vOrgPos");
  EXPECT_FLOAT_EQ(kOffset.x, org.x);
  EXPECT_FLOAT_EQ(kOffset.y + kSize.y, org.y);
  auto ask = [&](Entity* sound) {
    ValueCell cells[4] = {};
    CellTraits<EntityRef>::Write(cells, EntityRef(m_events));  // overwritten by every answer
    CellTraits<EntityRef>::Write(cells + 1, EntityRef(sound));
    Kit().Send(m_box, "command_get_subtitle_slot_for_sound_slot(entity):entity", cells);
    return CellTraits<EntityRef>::Read(cells).Get();
  };
  EXPECT_EQ(m_slot, ask(m_owner[0])) << "its sound's lines are on the node";
  static_cast<TextSlot*>(CastToNodeClass(m_slot))->SetTextRes("");
  EXPECT_EQ(nullptr, ask(m_owner[0])) << "no lines for the sound";
  Kit().SendValues(m_box, "command_set_subtitle_slot(entity)", EntityRef(m_shadow));
  EXPECT_EQ(nullptr, ask(m_owner[0])) << "a text box is no subtitle node";
  Kit().SendValues(m_box, "command_set_subtitle_slot(entity)", EntityRef(m_slot));
  Kit().Send(m_slot, "deinitialize");
  EXPECT_EQ(nullptr, Ref(m_box, "_eSubtitleSlot"));
  EXPECT_EQ(nullptr, ask(m_owner[0]));
}

// Plain owners: the first keeps the box while it shows every frame; the
// second's lines appear only after a frame without any show.
TEST_F(SubtitleHUDTest, APlainOwnerKeepsTheBoxWhileItShowsEveryFrame) {
  Show(0, 0.5f);
  EXPECT_EQ("0", Shown());
  for (int i = 0; i < 5; ++i) {
    Frame();
    Show(1, 2.5f);
    EXPECT_EQ("0", Shown()) << "b waits, frame " << i;
    Show(0, 0.5f + i * kFrame);
    EXPECT_EQ("0", Shown());
  }
  Frame();
  Show(1, 2.5f);
  EXPECT_EQ("0", Shown()) << "a showed in the frame before";
  Frame();
  EXPECT_EQ("none", Shown()) << "a frame without any show clears the box";
  Show(1, 2.5f);
  EXPECT_EQ("1", Shown()) << "now b";
  Frame();
  Show(0, 0.5f);
  EXPECT_EQ("1", Shown()) << "and b keeps it";
  EXPECT_EQ(0, Damps());
}

// Mission speech takes the box in the call itself and damps every frame it
// shows; a second mission speech cannot take it from the first.
TEST_F(SubtitleHUDTest, MissionSpeechTakesTheBoxAndDampsEveryFrame) {
  Show(0, 0.5f);
  Show(2, 2.5f);
  EXPECT_EQ("1", Shown()) << "taken while a plain owner holds it";
  EXPECT_EQ(1, Damps());
  for (int i = 0; i < 4; ++i) {
    Frame();
    Show(0, 0.5f);
    Show(3, 4.5f);
    EXPECT_EQ("1", Shown()) << "frame " << i;
    Show(2, 2.5f);
    EXPECT_EQ("1", Shown());
  }
  EXPECT_EQ(5, Damps()) << "one damp per frame the mission speech showed";
}

// A line of three rows moves the box up so that its bottom edge stays where
// it was at initialisation.
TEST_F(SubtitleHUDTest, TheBottomEdgeStaysAsTheLineGrows) {
  Show(0, 0.5f);
  const float oneRow = Get<Vector>(m_box, "actualBoxSize").y;
  ASSERT_GT(oneRow, 0.0f);
  EXPECT_FLOAT_EQ(kOffset.y + kSize.y - oneRow, Get<Vector>(m_box, "spriteOffset").y);
  Frame();
  Show(0, 4.5f);
  const float threeRows = Get<Vector>(m_box, "actualBoxSize").y;
  EXPECT_FLOAT_EQ(3.0f * oneRow, threeRows) << "the long line takes three rows of the box's width";
  const Vector offset = Get<Vector>(m_box, "spriteOffset");
  EXPECT_FLOAT_EQ(kOffset.y + kSize.y - threeRows, offset.y);
  EXPECT_FLOAT_EQ(kOffset.x, offset.x);
}

// The scene going away clears the box and forgets both owners: another
// owner shows at once.
TEST_F(SubtitleHUDTest, TheSceneGoingAwayClearsTheBoxAndForgetsTheOwners) {
  Show(0, 0.5f);
  Frame();
  Show(0, 0.5f);
  Kit().SendValues(m_events, "command_broadcast_gameevent(integer,entity,integer,number,entity)", 2, EntityRef(m_events),
                   0, 0.0f, EntityRef());
  EXPECT_EQ("none", Shown());
  Show(1, 2.5f);
  EXPECT_EQ("1", Shown()) << "no owner is remembered";
  Kit().SendValues(m_events, "command_broadcast_gameevent(integer,entity,integer,number,entity)", 1, EntityRef(m_events),
                   0, 0.0f, EntityRef());
  EXPECT_EQ("1", Shown()) << "other events change nothing";
}

// With subtitles off every line clears the box instead; mission speech
// still damps.
TEST_F(SubtitleHUDTest, SubtitlesOffClearTheBoxButStillDamp) {
  Show(0, 0.5f);
  EXPECT_EQ("0", Shown());
  md::State().subtitles = false;
  Frame();
  Show(0, 0.5f);
  EXPECT_EQ("none", Shown());
  Show(2, 2.5f);
  EXPECT_EQ("none", Shown());
  EXPECT_EQ(1, Damps());
  md::State().subtitles = true;
  Frame();
  Show(1, 2.5f);
  EXPECT_EQ("1", Shown()) << "the clear forgot the owners";
}

}  // namespace subtitlehudtest
