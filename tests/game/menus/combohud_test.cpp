// The combo display: ComboBuildupHud (75), ComboButtonHud (76) and
// ComboTextShaker (77). Their registrations; the children registering with
// the HUD; growing chains (jump, slide, pulse, volumes), chains pushed out,
// failures, fade-outs, completed combos with their shake and name; the
// button names per device; the per-frame fall; the text shaker's pop-in,
// flashes and blow-up; rings without members left alone. All on fixed real
// frames of 1/60 s.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/scenegraph/textbox.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/characterworld.h"
#include "tests/support/gameflowdoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace combohudtest {

using Lines = std::vector<std::string>;

// The expected registration of module 75, which RegistrationsMatchTheirTables holds against the
// registered one. A renamed property, a changed default or a different parameter list in the
// module has to be matched here by hand.
REGISTRATION_TABLE(75) {
  // Names such as iindex and ilogicbuttoncount stand here several times on purpose: each entry is
  // one local of the root block, so the repeats and their order belong to the expectation and must
  // not be merged.
  const std::vector<std::string> rootLocals = {
      "e:Entity", "_forinlistvarindex0_:integer", "i:integer", "iitem:integer", "_esound:Entity", "nvol:number",
      "tkill:truth", "ideaditems:integer", "i:integer", "ilogicbuttoncount:integer", "imetadevice:integer",
      "edevicetextslot:Entity", "ilogicbuttonindex:integer", "nbaseoffset:number", "ilogicbutton:integer",
      "iindex:integer", "vpos:vector", "idevicebutton:integer", "ilogicbuttoncount:integer",
      "ilogicbuttonindex:integer", "iindex:integer", "ilogicbuttoncount:integer", "ilogicbuttonindex:integer",
      "iindex:integer", "ilogicbuttoncount:integer", "ilogicbuttonindex:integer", "iindex:integer"};
  // The table has three parts: the module's own header, its properties (name, type, default text,
  // editor attributes, flags) and its blocks with their parameters and locals. A nullptr default
  // is a different expectation from a written one such as "-1".
  return {{"ComboBuildupHud", 75, "TextBox", nullptr, false, false},
          {
              {"_iPlayerId", "integer", nullptr, "control=autodropdown|items=PLAYABLE_CHARACTERS|caption=Depricated - Player ID", 3},
              {"_eComboBuildup1", "Entity", nullptr, "control=entityref|caption=Buildup 01|category=sound", 3},
              {"_eComboBuildup2", "Entity", nullptr, "control=entityref|caption=Buildup 02|category=sound", 3},
              {"_eComboFailure1", "Entity", nullptr, "control=entityref|caption=Failure 01|category=sound", 3},
              {"_eComboFailure2", "Entity", nullptr, "control=entityref|caption=Failure 02|category=sound", 3},
              {"_eComboSuccess", "Entity", nullptr, "control=entityref|caption=Success|category=sound", 3},
              {"_iPlayerNumber", "integer", "-1", nullptr, 0},
              {"_eButtonList", "list(Entity)", nullptr, nullptr, 0},
              {"_iFirstButtonIndex", "integer", nullptr, nullptr, 0},
              {"_eTextShakerList", "list(Entity)", nullptr, nullptr, 0},
              {"_iNextTextShakerIndex", "integer", nullptr, nullptr, 0},
              {"_LastComboList", "list(ComboItemStruct)", nullptr, nullptr, 0},
              {"_eLastCompletedCombo", "Entity", nullptr, nullptr, 0},
          },
          {
              {"_root", EXPECT_ROOT, 3, rootLocals, -1, 0, 75},                                                   // 0
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 75},                                              // 1
              {"initialize_external", EXPECT_HANDLER, 3, {}, 0, 0, 75},                                           // 2
              {"command_game_event(integer,Entity,integer,number,Entity)", EXPECT_HANDLER, 3,
               {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"}, 0, 0, 75},  // 3
              {"command_visualize_combo_buildup(list(ComboItemStruct))", EXPECT_HANDLER, 3,
               {"ComboStructList:list(ComboItemStruct)"}, 0, 0, 75},                                             // 4
              {"command_Get_last_frame_combo_size:integer", EXPECT_HANDLER, 3, {"<return>:integer"}, 0, 0, 75},   // 5
              {"command_fade_out_combo", EXPECT_HANDLER, 3, {}, 0, 0, 75},                                        // 6
              {"command_visualize_failed_combo(number)", EXPECT_HANDLER, 3, {"nVol:number"}, 0, 0, 75},           // 7
              {"command_visualize_completed_combo(Entity)", EXPECT_HANDLER, 3, {"eCombo:Entity"}, 0, 0, 75},      // 8
              {"command_sound_combo_finished_soon(Entity)", EXPECT_HANDLER, 3, {"eCombo:Entity"}, 0, 0, 75},      // 9
              {"command_add_button(Entity)", EXPECT_HANDLER, 3, {"e:Entity"}, 0, 0, 75},                          // 10
              {"command_add_text_shaker(Entity)", EXPECT_HANDLER, 3, {"e:Entity"}, 0, 0, 75},                     // 11
              {"MapComboToLogicButton", EXPECT_FUNCTION, 1, {"iCombo:integer", "iretval:integer", "<return>:integer"},
               -1, 0, 75},                                                                                         // 12
          }};
}

// The expected registration of module 76. Several tests below rest on its defaults: an initial
// opacity of 0.75 is where shown buttons start and where the fade-out test sees a fade begin.
REGISTRATION_TABLE(76) {
  const char* n = "number";
  const char* v = "vector";
  return {{"ComboButtonHud", 76, "TextBox", nullptr, false, false},
          {
              {"_vInitialFontSize", v, nullptr, nullptr, 0},  {"_vSizeOffset", v, nullptr, nullptr, 0},
              {"_nShakeSizeFactor", n, nullptr, nullptr, 0},  {"_nPulseFactor", n, nullptr, nullptr, 0},
              {"_nPulseInTimeFactor", n, nullptr, nullptr, 0}, {"_nPulseOutTimeFactor", n, nullptr, nullptr, 0},
              {"_nPulseTimer", n, nullptr, nullptr, 0},       {"_nPulseDelay", n, nullptr, nullptr, 0},
              {"_vMoveFromPos", v, nullptr, nullptr, 0},      {"_vMoveToPos", v, nullptr, nullptr, 0},
              {"_nMoveTimeFactor", n, nullptr, nullptr, 0},   {"_nMoveTimer", n, nullptr, nullptr, 0},
              {"_nMoveDelay", n, nullptr, nullptr, 0},        {"_tDying", "truth", "false", nullptr, 0},
              {"_nDropSpeed", n, "0.000000", nullptr, 0},     {"_nDropGravity", n, "14.000000", nullptr, 0},
              {"_nHorSpeed", n, nullptr, nullptr, 0},         {"_nFadeFactor", n, "1.000000", nullptr, 0},
              {"_nFadeOutFactor", n, "0.000000", nullptr, 0}, {"_nFadeTimer", n, nullptr, nullptr, 0},
              {"_nFadeDelay", n, nullptr, nullptr, 0},        {"_nInitialOpacity", n, "0.750000", nullptr, 0},
              {"_nRandomShakeMax", n, "0.000000", nullptr, 0}, {"_nRandomShakeMin", n, "0.000000", nullptr, 0},
              {"_nRandomShakeTime", n, "0.000000", nullptr, 0}, {"_nRandomShakeDelay", n, nullptr, nullptr, 0},
          },
          {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 76},
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 76},
              {"command_is_dropping:truth", EXPECT_HANDLER, 3, {"<return>:truth"}, 0, 0, 76},
              {"command_stop_dropping", EXPECT_HANDLER, 3, {}, 0, 0, 76},
              {"command_reinit", EXPECT_HANDLER, 3, {}, 0, 0, 76},
              {"command_pulsate(number,number,number,number)", EXPECT_HANDLER, 3,
               {"nPulseInTime:number", "nPulseOutTime:number", "nPulseFactor:number", "nDelay:number"}, 0, 0, 76},
              {"command_move_to_pos(vector,number,number)", EXPECT_HANDLER, 3,
               {"vPos:vector", "nMoveTime:number", "nMoveDelay:number"}, 0, 0, 76},
              {"command_fall_away", EXPECT_HANDLER, 3, {}, 0, 0, 76},
              {"command_fade_out(number,number)", EXPECT_HANDLER, 3, {"nFadeTime:number", "nFadeDelay:number"}, 0, 0, 76},
              {"command_random_shake(number,number,number,number)", EXPECT_HANDLER, 3,
               {"nRandomShakeMax:number", "nRandomShakeMin:number", "nRandomShakeTime:number", "nRandomShakeDelay:number"},
               0, 0, 76},
              {"command_show", EXPECT_HANDLER, 3, {}, 0, 0, 76},
              {"command_SafetyClear", EXPECT_HANDLER, 3, {}, 0, 0, 76},
              {"StateAnimate", EXPECT_STATE, 1, {}, -1, 0, 76},
              {"Clear", EXPECT_FUNCTION, 1, {}, -1, 0, 76},
              {"DoPulsing", EXPECT_FUNCTION, 1, {"nscaling:number", "ntimer:number", "ntimer:number"}, -1, 0, 76},
              {"DoMoving", EXPECT_FUNCTION, 1, {"ntimer:number"}, -1, 0, 76},
              {"DoDeath", EXPECT_FUNCTION, 1, {"tretval:truth", "nopac:number", "<return>:truth"}, -1, 0, 76},
              {"DoFading", EXPECT_FUNCTION, 1, {"ntimer:number"}, -1, 0, 76},
              {"DoRandomShaking", EXPECT_FUNCTION, 1, {"nrand:number", "ndelta:number", "ndelta:number"}, -1, 0, 76},
          }};
}

// The expected registration of module 77. Its defaults give the figures of the text shaker test: a
// fade-in factor of 4 makes 0.25 s, a wobble time of 0.6 s over a count of 2 makes 0.3 s per
// flash, an offset of -15 times the size factor 1.4 makes 21 pixels, and a fade-out factor of 3
// makes 1/3 s.
REGISTRATION_TABLE(77) {
  return {{"ComboTextShaker", 77, "TextBox", nullptr, false, false},
          {
              {"_vColor", "vector", nullptr, "control=colorrgb", 0},
              {"_vFlashColor", "vector", nullptr, "control=colorrgb", 0},
              {"_nFadeOutFactor", "number", "3.000000", "control=string", 0},
              {"_nFadeInFactor", "number", "4.000000", "control=string", 0},
              {"_nFadeInOffset", "number", "-15.000000", "control=string", 0},
              {"_nWobbleSizeFactor", "number", "1.400000", "control=string", 0},
              {"_nWobbleTime", "number", "0.600000", "control=string", 0},
              {"_iWobbleCount", "integer", "2", "control=string", 0},
              {"_nFinalScaleFactor", "number", "4.000000", "control=string", 0},
              {"_vInitialFontSize", "vector", nullptr, nullptr, 0},
              {"_nInitialHorizontalSpacing", "number", nullptr, nullptr, 0},
          },
          {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 77},
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 77},
              {"command_reinit", EXPECT_HANDLER, 3, {}, 0, 0, 77},
              {"command_combo_shown(Entity)", EXPECT_HANDLER, 3, {"eCombo:Entity"}, 0, 0, 77},
              {"StateShowEvent", EXPECT_STATE, 1,
               {"nfadeinsize:number", "ntime:number", "nusedtime:number", "i:integer", "nwobbletime:number",
                "nfraction:number", "vnewcol:vector", "nfraction:number", "vnewcol:vector", "nopac:number"},
               -1, 0, 77},
          }};
}

// At this length the animation times become whole frames: 0.1 s is 6 frames, 0.25 s is 15 and 1 s
// is 60. The frame counts in the tests are worked out from that.
const float kFrame = 1.0f / 60.0f;
const float kRowStep = 32.0f;  // the HUD's height: the buttons' spacing
// The number of buttons MakeHud makes by default and the modulus of Button(). A test that makes
// another number has to index m_buttons itself.
const int kButtons = 6;

// The easing of slides, pulses and fades.
float Ease(float t) {
  // Without the clamp a t below 0 or above 1 would give pow a negative base with a fractional
  // exponent, which is NaN.
  const float b = std::min(std::max(t, 0.0f), 1.0f);
  // Two mirrored halves that meet at 0.5: Ease(0.25) is 0.5 x 0.5^1.7, about 0.154, and Ease(0.75)
  // is one minus that, about 0.846.
  return b <= 0.5f ? 0.5f * std::pow(2.0f * b, 1.7f) : 1.0f - 0.5f * std::pow(2.0f - 2.0f * b, 1.7f);
}

// A sound definition that records its plays and answers whether it plays.
const int kTestSoundIndex = 651;
struct TestSoundD : ScriptModule<TestSoundD> {};
// The stub plays nothing, so a test sets this property by hand to make a sound count as playing;
// neither the play nor the stop handler changes it.
const TestSoundD::Property<bool> kTestSoundPlaying{"testSoundPlaying:truth", "false", nullptr};
// The signatures are spelled out in full, with parameter and return types, because the stub has to
// answer the very messages that the HUD sends to its sounds.
constexpr ScriptMessage<int32_t()> kSoundPlay{"command_sounddef_Play:integer"};
constexpr ScriptMessage<int32_t(Vector, float)> kSoundPlayPosVolume{"command_sounddef_PlayPosVolume(vector,number):integer"};
constexpr ScriptMessage<bool()> kSoundIsPlaying{"command_is_playing:truth"};
constexpr ScriptMessage<void(float)> kSoundStop{"command_stop(number)"};
// One log for every sound entity, so the order of plays and stops across different sounds can be
// compared. Being static it outlives a test, which is why SetUp clears it.
Lines& SoundLog() {
  static Lines log;
  return log;
}
// One block serves all five sounds of the HUD; the entity's own name at the front of each line
// tells them apart.
struct TestSoundRoot : TestSoundD::Block<TestSoundRoot> {
  std::string Name() { return Self()->GetName(); }
  // A play without a volume is logged without a number, so "fail1 play" and "fail2 play 0.00" also
  // show which of the two messages was sent.
  void OnPlay(ScriptReply<int32_t>) { SoundLog().push_back(Name() + " play"); }
  void OnPlayPosVolume(ScriptReply<int32_t>, Vector, float volume) {
    char text[64];
    // Rounding to two decimals lets the expected lines be plain text: 0.7f is logged as "0.70"
    // whatever its exact binary value.
    std::snprintf(text, sizeof(text), "%s play %.2f", Name().c_str(), static_cast<double>(volume));
    SoundLog().push_back(text);
  }
  void OnIsPlaying(ScriptReply<bool> out) { out = Property(kTestSoundPlaying).Get(); }
  void OnStop(float fade) {
    char text[64];
    std::snprintf(text, sizeof(text), "%s stop %.2f", Name().c_str(), static_cast<double>(fade));
    SoundLog().push_back(text);
  }
};

// The fixture builds a small game around the HUD: menu texts, a player with an input device, and a
// watch on the messages to buttons and shakers. Tests then call MakeHud, feed whole chains through
// Chain and read the outcome from properties, from SoundLog and from m_log.
class ComboHudTest : public ::testing::Test, public KitAccess {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    gameflowdoubles::UseInputCtrlStandIn(*m_kit);
    // A failed ASSERT leaves SetUp at once, so nothing below runs on a kit that did not start.
    ASSERT_TRUE(m_kit->Start());
    // The tests write devices and buttons into this shared state, so each one begins from a fresh
    // value and not from what the test before left.
    gameflowdoubles::State() = gameflowdoubles::GameFlowState();
    SoundLog().clear();
    using R = TestSoundRoot;
    // The sound module has to be registered before MakeHud, which creates entities of it by the
    // name ComboTestSound.
    ASSERT_NE(nullptr, RegisterScriptModule<TestSoundD>(
                           ScriptModuleHeader("ComboTestSound", kTestSoundIndex).Base("Node"),
                           {RootBlock<R>(), On<&R::OnPlay>(kSoundPlay), On<&R::OnPlayPosVolume>(kSoundPlayPosVolume),
                            On<&R::OnIsPlaying>(kSoundIsPlaying), On<&R::OnStop>(kSoundStop)}));
    m_kit->MakeGameEventCtrl("events");
    gameflowdoubles::MakeInputCtrlStandIn(*m_kit);
    Entity* menu = Make("MenuCtrl", "menu");
    Kit().Send(menu, "initialize_local");
    m_menuTexts = m_kit->MakeNode("TextSlot", "menutexts");
    // Set after the menu's initialize_local, so these three values stand whatever the
    // initialisation wrote. The names menutexts, padtexts and pctexts reappear in the deliveries
    // that the button name test expects.
    Set(menu, "m_eMenuTextSlots", m_menuTexts);
    Set(menu, "m_eGamepadTextSlots", m_kit->MakeNode("TextSlot", "padtexts"));
    Set(menu, "m_ePCTextSlots", m_kit->MakeNode("TextSlot", "pctexts"));
    Entity* manager = Make("PlayerManager", "manager");
    // The player is reached in steps: library 16 holds the manager, the manager's list holds the
    // player, and the player's id 0 is the key into playerMetaDevices.
    Set(m_kit->Library(16), "m_ePlayerManager", manager);
    Entity* player = Make("PlayerCtrl", "player");
    Set(player, "m_iPlayerId", 0);
    Kit().Property<ScriptList<EntityRef>>(manager, "m_ePlayerCtrlList").PushBack(EntityRef(player));
    // Meta device 0 is a pad in these tests; the button name test switches to 2 for the PC.
    gameflowdoubles::State().playerMetaDevices[0] = 0;
    // Only buttons and text shakers are watched, so an empty m_log means that no child was told
    // anything; messages to the HUD itself or to the sounds do not appear in it.
    Kit().WatchDeliveries({"ComboButtonHud", "ComboTextShaker"}, [this](const ScriptDelivery& d) {
      m_log.push_back(ScriptKit::DescribeDelivery(d.target, d.messageId, d.cells));
    });
  }
  // The kit is dropped here rather than by the fixture's destructor: m_log is declared after m_kit
  // and would be destroyed first, while the kit still held a watcher that writes to it.
  void TearDown() override { m_kit.reset(); }
  GameModuleKit& GameKit() override { return *m_kit; }

  // Returns its argument so that it can be wrapped round a Make call.
  Entity* Flat(Entity* e) {
    CastToSprite(e)->Set3D(false);
    return e;
  }
  // The HUD (32 pixels high) with its buttons and text shakers, each
  // initialised (they register themselves), and its sounds.
  Entity* MakeHud(int buttons = kButtons, int shakers = 2) {
    m_hud = Flat(Make("ComboBuildupHud", "combo", "TextBox"));
    // The size comes before any child is initialised, because a button takes the HUD's height as
    // its own width and height when it resets.
    CastToSprite(m_hud)->SetSpriteSize(Vector(400, kRowStep, 1));
    // Pairs of entity name and HUD property. The entity name is what appears in SoundLog, so
    // "build2 play 1.00" means the sound in _eComboBuildup2.
    const char* const sounds[][2] = {{"build1", "_eComboBuildup1"}, {"build2", "_eComboBuildup2"},
                                     {"fail1", "_eComboFailure1"},  {"fail2", "_eComboFailure2"},
                                     {"success", "_eComboSuccess"}};
    for (const auto& sound : sounds) {
      Entity* e = Make("ComboTestSound", sound[0]);
      Set(m_hud, sound[1], e);
      m_sounds[sound[0]] = e;
    }
    // The HUD is initialised before its children exist, since each child adds itself to the HUD's
    // lists during its own initialize_local.
    Kit().Send(m_hud, "initialize_local");
    Kit().Send(m_hud, "initialize_external");
    // MakeHud can run more than once in a test, as the falling test does, and pointers from the
    // earlier HUD must not stay in the list.
    m_buttons.clear();
    for (int i = 0; i < buttons; ++i) {
      // The HUD is passed as the parent node. The names b0, b1 and so on follow the order of
      // creation, which is also the order of registering and so the place in the ring.
      Entity* b = Flat(Make("ComboButtonHud", ("b" + std::to_string(i)).c_str(), "TextBox", CastToNodeClass(m_hud)));
      Kit().Send(b, "initialize_local");
      m_buttons.push_back(b);
    }
    m_shakers.clear();
    for (int i = 0; i < shakers; ++i) {
      Entity* s = Flat(Make("ComboTextShaker", ("s" + std::to_string(i)).c_str(), "TextBox", CastToNodeClass(m_hud)));
      Kit().Send(s, "initialize_local");
      m_shakers.push_back(s);
    }
    // One frame passes before a test takes over, so its own frame count starts after the set-up.
    m_kit->Step(kFrame);
    return m_hud;
  }
  // Sends the entire chain, not the newest item. The HUD compares it with the list it showed last,
  // so the effect of a call depends on the calls before it: {1, 1} after {1} is growth, {1} after
  // {1, 1, 1} pushes three buttons out.
  void Chain(std::vector<int32_t> items) {
    ScriptFunctionLocal<ScriptList<ComboItemStruct>> list;
    list.Get().Resize(static_cast<int32_t>(items.size()));
    // Only iComboItem is filled in; the other fields stay as Resize leaves them.
    for (size_t i = 0; i < items.size(); ++i) list.Get()[static_cast<int32_t>(i)]->iComboItem() = items[i];
    Kit().SendValues(m_hud, "command_visualize_combo_buildup(list(comboitemstruct))", list.Get());
  }
  // Asks the HUD for the length of the chain it holds, which is 0 after a failure, a fade-out or a
  // scene end. The cells start at zero, so an unanswered message would also read as 0.
  int32_t Shown() {
    ValueCell cells[2] = {};
    Kit().Send(m_hud, "command_Get_last_frame_combo_size:integer", cells);
    return GetCellInt(cells);
  }
  int32_t First() { return Get<int32_t>(m_hud, "_iFirstButtonIndex"); }
  // Takes a running count that may go past the end: with six buttons, Button(7) is b1. That lets a
  // test go on counting the buttons used without wrapping by hand.
  Entity* Button(int ring) { return m_buttons[static_cast<size_t>(ring % kButtons)]; }
  float X(Entity* e) { return CastToSprite(e)->GetPixelOffset().x; }
  float Scale(Entity* e) { return Get<Vector>(e, "textScaling").x; }
  float Opacity(Entity* e) { return Get<float>(e, "opacity"); }
  bool Dropping(Entity* b) {
    ValueCell cells[2] = {};
    Kit().Send(b, "command_is_dropping:truth", cells);
    return GetCellTruth(cells);
  }
  // Picks the lines of m_log that begin with "name: message". Parameters may follow, so
  // "command_combo_shown" finds the message whatever combo it carried. The order of arrival is
  // kept.
  Lines Received(Entity* e, const std::string& message) {
    Lines lines;
    const std::string prefix = std::string(e->GetName()) + ": " + message;
    for (const std::string& line : m_log)
      if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
    return lines;
  }
  // A combo string of `items` items named by text slot 140.
  Entity* ComboString(int items) {
    // Each call makes a new entity. A test of the HUD's memory for the last completed combo has to
    // send the same pointer twice, not two results of this method.
    Entity* combo = Make("CharacterComboString", "combostring");
    Set(combo, "_iEffectTextSlotIndex", 140);
    // The local list refers to the property's own storage, so resizing it gives the combo its
    // length. The items stay unset, as the tests here need only their number.
    ScriptList<ComboItemStruct> list = Kit().Property<ScriptList<ComboItemStruct>>(combo, "m_ComboItemStructList");
    list.Resize(items);
    return combo;
  }

  std::unique_ptr<GameModuleKit> m_kit;
  // Deliveries to buttons and shakers since the start of the test or the last clear.
  Lines m_log;
  Entity* m_hud = nullptr;
  Entity* m_menuTexts = nullptr;
  std::vector<Entity*> m_buttons;
  std::vector<Entity*> m_shakers;
  std::map<std::string, Entity*> m_sounds;
};

TEST_F(ComboHudTest, RegistrationsMatchTheirTables) {
  // The check returns its findings as lines, so comparing with an empty list makes a failure print
  // them.
  EXPECT_EQ(Lines(), CheckRegisteredModule(75));
  EXPECT_EQ(Lines(), CheckRegisteredModule(76));
  EXPECT_EQ(Lines(), CheckRegisteredModule(77));
}

// The children register as they start (a button reset: square as high as
// the HUD, the idle text, hidden); the scene's end clears the chain and
// re-inits every button; the ring starts again at 0.
TEST_F(ComboHudTest, ChildrenRegisterAndTheSceneEndResetsTheRing) {
  MakeHud();
  EXPECT_EQ(kButtons, Get<ScriptList<EntityRef>>(m_hud, "_eButtonList").Size());
  EXPECT_EQ(2, Get<ScriptList<EntityRef>>(m_hud, "_eTextShakerList").Size());
  EXPECT_EQ(-1, Get<int32_t>(m_hud, "_iPlayerNumber"));
  Entity* b = m_buttons[0];
  EXPECT_NEAR(kRowStep, CastToSprite(b)->GetSpriteSize().x, 1e-3f);
  EXPECT_NEAR(kRowStep, CastToSprite(b)->GetSpriteSize().y, 1e-3f);
  EXPECT_EQ(190, CastToTextBox(b)->GetTextSlotIndex());
  EXPECT_FALSE(Get<bool>(b, "enabled"));
  // Growing to two items and shrinking to one uses up two buttons, so the ring stands at 2 and the
  // reset to 0 below can be seen.
  Chain({1, 2});
  Chain({1});
  EXPECT_EQ(1, Shown());
  EXPECT_EQ(2, First());
  m_log.clear();
  // Event 3 is the end of the scene; event 2 further down is one that the HUD does not act on.
  Kit().SendValues(m_hud, "command_game_event(integer,entity,integer,number,entity)", 3, EntityRef(), 0, 0.0f, EntityRef());
  EXPECT_EQ(0, Shown());
  EXPECT_EQ(0, First());
  for (Entity* button : m_buttons) EXPECT_EQ(1u, Received(button, "command_reinit").size()) << button->GetName();
  Kit().SendValues(m_hud, "command_game_event(integer,entity,integer,number,entity)", 2, EntityRef(), 0, 0.0f, EntityRef());
  // The log still holds the six re-inits from the first event, so this also shows that the text
  // shakers got no message from either event.
  EXPECT_EQ(kButtons, static_cast<int>(m_log.size())) << "another event changes nothing";
}

// One item shows nothing; one to two: the buildup sound at 0.7, the first
// button jumps to the row's centre and slides to its slot -h in 0.25 s, the
// second is shown in its slot 0 and pulses to 1.4 times in 0.1 s and back
// in 0.25 s; two to three: the two slide on, 0.85; four: the second sound at 1.
TEST_F(ComboHudTest, AGrowingChainSlidesTheButtonsAndPulsesTheNewest) {
  MakeHud();
  Chain({1});
  EXPECT_EQ(1, Shown());
  EXPECT_TRUE(SoundLog().empty());
  EXPECT_FALSE(Get<bool>(Button(0), "enabled")) << "a one-item chain shows no button";
  Chain({1, 1});
  EXPECT_EQ(Lines{"build1 play 0.70"}, SoundLog());
  Entity* first = Button(0);
  Entity* second = Button(1);
  // Read before any frame has run, so that the later check can tell the value left by the show
  // from the one worked out while animating.
  const float sizeOffsetY = Get<Vector>(first, "_vSizeOffset").y;
  EXPECT_NEAR(0.0f, X(first), 1e-4f) << "jumped to the centre";
  EXPECT_NEAR(0.0f, X(second), 1e-4f) << "the second slot: 1 x h - 2 x 0.5 x h";
  EXPECT_TRUE(Get<bool>(first, "enabled"));
  EXPECT_NEAR(0.75f, Opacity(first), 1e-6f);
  // The size the button was initialised with. Pulses are multiples of it, so a peak of 1.4 means a
  // text scaling of 1.4 x initialScale.
  const float initialScale = Get<Vector>(second, "_vInitialFontSize").x;
  // The Part's timers, stepped as the button steps them from the frame after
  // the show: the slide at 4 per second, the pulse's growth at 10 and its
  // shrink at 4.
  float slide = 0.0f, pulse = 0.0f, scale = 1.0f;
  int phase = 0;  // 0 growing, 1 shrinking, 2 done
  // The frame of the show leaves the slide where it was. The model's timers therefore start with
  // the next frame, or each value below would be a frame ahead.
  m_kit->Step(kFrame);
  EXPECT_NEAR(0.0f, X(first), 1e-4f) << "the show's own frame";
  // Growing takes 6 frames and shrinking 15, so 24 leaves room for a timer that, by rounding,
  // reaches 1 a frame late in either phase.
  for (int frame = 1; frame <= 24; ++frame) {
    m_kit->Step(kFrame);
    slide = std::min(1.0f, slide + 4.0f * kFrame);
    if (phase == 0) {
      pulse += 10.0f * kFrame;
      // When the timer reaches 1 the size is set exactly to the peak and the remainder is dropped,
      // so shrinking starts from 0 on the following frame.
      if (pulse >= 1.0f) {
        scale = 1.4f;
        pulse = 0.0f;
        phase = 1;
      } else {
        scale = 1.4f * Ease(pulse) + (1.0f - Ease(pulse));
      }
    } else if (phase == 1) {
      pulse += 4.0f * kFrame;
      if (pulse >= 1.0f) {
        scale = 1.0f;
        phase = 2;
      } else {
        scale = (1.0f - Ease(pulse)) * 1.4f + Ease(pulse);
      }
    }
    // With two items the first slot lies at 0 x h - 2 x 0.5 x h, that is -32 pixels; the eased
    // share of the slide gives the way covered so far.
    EXPECT_NEAR(-kRowStep * Ease(slide), X(first), 1e-3f) << "frame " << frame;
    EXPECT_NEAR(initialScale * scale, Scale(second), 1e-4f) << "frame " << frame;
  }
  EXPECT_EQ(2, phase) << "grown in 0.1 s and back in 0.25 s";
  EXPECT_NEAR(sizeOffsetY, 0.0f, 1e-6f) << "cleared by the show's set-up";
  // Half of the height that the text leaves free in its 32-pixel square, which moves the text to
  // the middle.
  const float centring = (kRowStep - Get<Vector>(first, "actualBoxSize").y) * 0.5f;
  EXPECT_NEAR(centring, Get<Vector>(first, "_vSizeOffset").y, 1e-3f);
  EXPECT_NEAR(centring, CastToSprite(first)->GetPixelOffset().y, 1e-3f) << "centred in its square";
  SoundLog().clear();
  Chain({1, 1, 2});
  EXPECT_EQ(Lines{"build1 play 0.85"}, SoundLog());
  // Twenty frames outlast the show's own frame and the 15 frames of the slide, so the positions
  // below are final.
  m_kit->StepFrames(20, kFrame);
  // Slot i of n lies at (i - n / 2) x h, which keeps the row centred: for three items that is -48,
  // -16 and 16 pixels.
  EXPECT_NEAR(-1.5f * kRowStep, X(Button(0)), 1e-3f);
  EXPECT_NEAR(-0.5f * kRowStep, X(Button(1)), 1e-3f);
  EXPECT_NEAR(0.5f * kRowStep, X(Button(2)), 1e-3f);
  SoundLog().clear();
  Chain({1, 1, 2, 3});
  EXPECT_EQ(Lines{"build2 play 1.00"}, SoundLog());
}

// The same list again changes nothing; a kick (or bull rush) item is a
// failure at volume 0: the shown buttons fall away, the failure sound only
// for more than one, the display empty; a one-item chain after m items
// pushes all m out without a sound.
TEST_F(ComboHudTest, RepeatsChangeNothingAndKicksAndShortChainsPushOut) {
  MakeHud();
  Chain({1, 4});
  SoundLog().clear();
  m_log.clear();
  Chain({1, 4});
  EXPECT_TRUE(SoundLog().empty());
  // A repeated chain must return before any button is touched; otherwise the pulse of the newest
  // button would start again with each repeat.
  EXPECT_TRUE(m_log.empty()) << "no button told anything";
  // Item 16 is the kick. It never gets a button itself: only the two already shown fall, and the
  // ring moves on by two, not three.
  Chain({1, 4, 16});
  EXPECT_EQ(Lines{"fail2 play 0.00"}, SoundLog());
  EXPECT_EQ(0, Shown());
  EXPECT_EQ(2, First());
  EXPECT_TRUE(Dropping(Button(0)));
  EXPECT_TRUE(Dropping(Button(1)));
  EXPECT_FALSE(Dropping(Button(2)));
  Chain({2, 2, 2});
  SoundLog().clear();
  m_log.clear();
  // A single item would normally leave a shown size of 1, as Chain({3}) does below; the 0 shows
  // that the bull rush was taken as a failure. Buttons 2 to 4 were in use, so the ring goes on to
  // 5.
  Chain({7});
  EXPECT_EQ(0, Shown()) << "a bull rush fails too";
  EXPECT_EQ(5, First());
  Chain({1, 1, 1});
  EXPECT_EQ(5, First());
  SoundLog().clear();
  Chain({3});
  EXPECT_EQ(1, Shown());
  EXPECT_EQ(Lines(), SoundLog());
  EXPECT_EQ(8 % kButtons, First()) << "all three pushed out";
  // Counts 5, 6 and 7 are the buttons b5, b0 and b1. The last two had fallen before and were shown
  // again, so a button can be used anew after falling.
  for (int k = 5; k < 8; ++k) EXPECT_TRUE(Dropping(Button(k))) << k;
}

// The fade-out: each button of the chain over 1 s, 0.025 s after the one
// before, the failure sound once, the ring past the chain.
TEST_F(ComboHudTest, AFadeOutTakesTheButtonsOneAfterAnother) {
  MakeHud();
  Chain({1, 1, 1, 1, 1});
  SoundLog().clear();
  Kit().Send(m_hud, "command_fade_out_combo");
  for (int j = 0; j < 5; ++j) {
    // A factor of 1 per second makes the fade last one second; the delays run from 0 for the first
    // button to 0.1 s for the fifth.
    EXPECT_FLOAT_EQ(1.0f, Get<float>(Button(j), "_nFadeOutFactor")) << j;
    EXPECT_FLOAT_EQ(j * 0.025f, Get<float>(Button(j), "_nFadeDelay")) << j;
  }
  EXPECT_EQ(Lines{"fail1 play"}, SoundLog());
  EXPECT_EQ(5, First());
  EXPECT_EQ(0, Shown());
  // Each fades over 1 s, from its delay on: the first from the first
  // animated frame, the others 0.025 s (1.5 frames) apart; the opacity
  // eases from 0.75 to nothing.
  int started[5] = {0, 0, 0, 0, 0}, faded[5] = {0, 0, 0, 0, 0};
  // The last fade starts about 6 frames after the first and takes 60, so 90 frames cover all five.
  // Counting from 1 leaves 0 free to mean "not yet".
  for (int frame = 1; frame <= 90; ++frame) {
    m_kit->Step(kFrame);
    for (int j = 0; j < 5; ++j) {
      const float opacity = Opacity(Button(j));
      if (!started[j] && opacity < 0.75f) started[j] = frame;
      if (!faded[j] && opacity <= 0.0f) faded[j] = frame;
    }
  }
  for (int j = 0; j < 5; ++j) {
    // The delays fall on half frames, for example 1.5 frames for the second button, while a start
    // is seen only on whole frames; hence the tolerance of one.
    EXPECT_NEAR(started[0] + 1.5f * j, static_cast<float>(started[j]), 1.0f) << j;
    // The frame on which the opacity first drops is already the first of the 60 steps, so the last
    // one comes 59 frames later.
    EXPECT_NEAR(started[j] + 59, faded[j], 1) << j << ": a second of fading";
  }
}

// A completed combo of 3 items at the end of a 5-item chain shakes items 2
// to 4 for 0.5 s between 1.3 and 1.9 (then eases back) and names the combo
// once on the next text shaker; the success sound soon before the end is
// played for 3 items, not 2, and stopped by a loud failure while it plays.
TEST_F(ComboHudTest, ACompletedComboShakesItsButtonsAndShowsItsName) {
  MakeHud();
  Chain({1, 1, 1, 1, 1});
  // The slides and the newest button's pulse are over by then, so only the shake moves the buttons
  // in what follows.
  m_kit->StepFrames(30, kFrame);
  Entity* combo = ComboString(3);
  Kit().SendValues(m_hud, "command_visualize_completed_combo(entity)", EntityRef(combo));
  // The combo's items are matched to the end of the chain: 5 shown less 3 in the combo makes index
  // 2 the first to shake. The others keep the default of 0.
  for (int j = 0; j < 5; ++j)
    EXPECT_EQ(j >= 2 ? 0.5f : 0.0f, Get<float>(Button(j), "_nRandomShakeTime")) << j;
  EXPECT_EQ(1u, Received(m_shakers[0], "command_combo_shown").size());
  EXPECT_EQ(140, CastToTextBox(m_shakers[0])->GetTextSlotIndex());
  Kit().SendValues(m_hud, "command_visualize_completed_combo(entity)", EntityRef(combo));
  EXPECT_EQ(1u, Received(m_shakers[0], "command_combo_shown").size()) << "the same combo again: nothing";
  // Moved on once for the first message and left alone by the repeat, so the next new combo would
  // go to s1.
  EXPECT_EQ(1, Get<int32_t>(m_hud, "_iNextTextShakerIndex"));
  float least = 10.0f, most = 0.0f;
  // The shake lasts 30 frames. Stopping at 28 keeps the samples clear of the easing back, which
  // passes through values below 1.3.
  for (int frame = 0; frame < 28; ++frame) {
    m_kit->Step(kFrame);
    const float shake = Get<float>(Button(3), "_nShakeSizeFactor");
    least = std::min(least, shake);
    most = std::max(most, shake);
  }
  EXPECT_GE(least, 1.3f);
  EXPECT_LE(most, 1.9f);
  // A factor drawn once and held would give a difference of 0; the possible spread is 0.6.
  EXPECT_GT(most - least, 0.1f) << "a new random factor each frame";
  m_kit->StepFrames(60, kFrame);
  EXPECT_NEAR(1.0f, Get<float>(Button(3), "_nShakeSizeFactor"), 1e-3f) << "eased back";
  // Button 0 lies before the combo's three items and was not told to shake, so its factor is
  // compared exactly.
  EXPECT_EQ(1.0f, Get<float>(Button(0), "_nShakeSizeFactor"));
  // The success sound.
  SoundLog().clear();
  Kit().SendValues(m_hud, "command_sound_combo_finished_soon(entity)", EntityRef(ComboString(2)));
  EXPECT_EQ(Lines(), SoundLog());
  Kit().SendValues(m_hud, "command_sound_combo_finished_soon(entity)", EntityRef(ComboString(3)));
  EXPECT_EQ(Lines{"success play"}, SoundLog());
  // Makes the success sound answer that it is still playing, which the HUD asks before it stops
  // it.
  Set(m_sounds["success"], "testSoundPlaying", true);
  SoundLog().clear();
  Kit().SendValues(m_hud, "command_visualize_failed_combo(number)", 0.5f);
  EXPECT_EQ(Lines{"fail2 play 0.50"}, SoundLog()) << "not loud enough to stop it";
  // The failure above emptied the display. A new chain puts two buttons up again, so that the next
  // failure is once more one of more than one button.
  Chain({1, 2});
  SoundLog().clear();
  Kit().SendValues(m_hud, "command_visualize_failed_combo(number)", 0.8f);
  // The order counts: the failure sound is started first, then the success sound is stopped with
  // 0.3 as its fade.
  EXPECT_EQ((Lines{"fail2 play 0.80", "success stop 0.30"}), SoundLog());
}

// The names of the buttons: on the PC the attacks 0 and 1 and defend from
// menu text slots 187, 188 and 189, the throw (attack 2) from the device's
// text slots at its button + 1, like every button of a pad.
TEST_F(ComboHudTest, TheButtonsNameTheDevicesButtons) {
  MakeHud();
  gameflowdoubles::State().playerMetaDevices[0] = 2;
  // The first number of the key is the meta device: 2 for the PC entry, 0 for the pad's. The texts
  // start one slot later than the buttons, so button 33 is looked up in slot 34 and button 11 in
  // slot 12.
  gameflowdoubles::State().deviceButtons[std::make_tuple(2, 23, 0)] = 33;
  gameflowdoubles::State().deviceButtons[std::make_tuple(0, 22, 0)] = 11;
  m_log.clear();
  // On the PC the first three items use fixed menu slots whatever the device table says; only the
  // last, the throw, reads the table.
  Chain({1, 4, 12, 14});
  EXPECT_EQ(Lines{"b0: setparameterfromtextslotindex(menutexts,1,187)"}, Received(Button(0), "setparameterfromtextslotindex"));
  EXPECT_EQ(Lines{"b1: setparameterfromtextslotindex(menutexts,1,188)"}, Received(Button(1), "setparameterfromtextslotindex"));
  EXPECT_EQ(Lines{"b2: setparameterfromtextslotindex(menutexts,1,189)"}, Received(Button(2), "setparameterfromtextslotindex"));
  EXPECT_EQ(Lines{"b3: setparameterfromtextslotindex(pctexts,1,34)"}, Received(Button(3), "setparameterfromtextslotindex"));
  gameflowdoubles::State().playerMetaDevices[0] = 0;
  // Moves the ring past the four buttons just used, so the next chain takes b4 and b5 and its
  // second item lands on b5.
  Kit().Send(m_hud, "command_fade_out_combo");
  m_log.clear();
  Chain({1, 5});
  EXPECT_EQ(Lines{"b5: setparameterfromtextslotindex(padtexts,1,12)"}, Received(Button(5), "setparameterfromtextslotindex"))
      << "a pad's heavy attack: its button 11 by slot 12";
}

// A falling button drifts by _nHorSpeed and drops by its speed once per
// frame whatever the frame's length: twice the frames, twice the drift.
TEST_F(ComboHudTest, AFallingButtonMovesByItsSpeedEachFrame) {
  // Both passes use half-length frames, so 20 of them last as long as 10 full ones. Motion scaled
  // by time would cover half the distance expected here.
  for (const int frames : {10, 20}) {
    MakeHud(2, 0);
    Entity* b = m_buttons[1];
    // A move time and a delay of 0 put the target at 64 pixels, from which the drift is worked
    // out.
    Kit().SendValues(b, "command_move_to_pos(vector,number,number)", Vector(64, 0, 1), 0.0f, 0.0f);
    Set(b, "_nFadeFactor", 0.0f);
    Kit().Send(b, "command_fall_away");
    const float hor = Get<float>(b, "_nHorSpeed");
    // With the numbers put in: (64 - 16) x 0.03 - 3 = -1.56 pixels per frame, and a first drop
    // speed of 0.312. A button further to the right drifts less to the left.
    EXPECT_FLOAT_EQ((64.0f - kRowStep * 0.5f) * 0.03f - 3.0f, hor);
    EXPECT_FLOAT_EQ(-0.2f * hor, Get<float>(b, "_nDropSpeed"));
    // The position is taken after one frame of falling, so the count of steps that follows starts
    // from a button already in motion.
    m_kit->Step(kFrame);
    const float x0 = Get<Vector>(b, "_vMoveToPos").x;
    m_kit->StepFrames(frames, 0.5f * kFrame);
    // Ten frames move the target by -15.6 pixels, twenty by -31.2.
    EXPECT_NEAR(x0 + frames * hor, Get<Vector>(b, "_vMoveToPos").x, 1e-3f) << frames;
    EXPECT_NEAR(x0 + frames * hor, X(b), 1e-3f) << "the button follows its moving target";
    // The HUD is removed before the loop makes the next one under the same name.
    DeleteEntity(m_hud);
  }
}

// The text shaker: pops in to 1.4 times and 21 pixels up in 0.25 s, flashes
// twice over 0.3 s each (the flash colour at 0.15 s, back at 0.3 s), blows
// up to 4 x 1.4 times while fading out in 1/3 s, and ends transparent.
TEST_F(ComboHudTest, TheTextShakerPopsInFlashesAndBlowsUp) {
  MakeHud(0, 1);
  Entity* s = m_shakers[0];
  // From the colour to the flash the x channel rises by 0.8 and z falls by 0.6. Neither difference
  // is zero, so both can be used as divisors when the blend is worked back.
  const Vector colour(0.2f, 0.4f, 0.6f), flash(1.0f, 1.0f, 0.0f);
  Set(s, "_vColor", colour);
  Set(s, "_vFlashColor", flash);
  const float initial = Get<Vector>(s, "_vInitialFontSize").x;
  Kit().SendValues(s, "command_combo_shown(entity)", EntityRef(ComboString(3)));
  // 15 frames of pop-in (0.25 s at 4 per second).
  for (int frame = 0; frame < 15; ++frame) {
    m_kit->Step(kFrame);
    // The first step still shows the start of the pop-in: frame 0 gives Ease(0), so size, opacity
    // and rise are all 0 then.
    const float e = Ease(frame * 4.0f * kFrame);
    EXPECT_NEAR(initial * 1.4f * e, Get<Vector>(s, "textScaling").x, 1e-3f) << frame;
    EXPECT_NEAR(e, Opacity(s), 1e-4f) << frame;
    EXPECT_NEAR(15.0f * 1.4f * e, CastToSprite(s)->GetPixelOffset().y, 1e-3f) << frame;
  }
  // Adding 4/60 fifteen times may end just short of 1, so up to three more frames are allowed for
  // the pop-in to finish.
  for (int frame = 0; frame < 3 && Opacity(s) < 1.0f; ++frame) m_kit->Step(kFrame);
  EXPECT_EQ(1.0f, Opacity(s));
  EXPECT_NEAR(initial * 1.4f, Get<Vector>(s, "textScaling").x, 1e-4f);
  // The flashes: the colour's share of the way to the flash colour, frame
  // by frame: up to 1 at 0.15 s (9 frames), back to 0 at 0.3 s (18), twice.
  std::vector<float> blend;
  for (int frame = 0; frame < 36; ++frame) {
    const Vector shown = CastToTextBox(s)->GetColor();
    // Works the blend back from the shown colour: 0 is the plain colour, 1 the flash colour.
    // Reading before the step makes blend[0] the state at the start of the first flash.
    blend.push_back((shown.x - colour.x) / (flash.x - colour.x));
    EXPECT_NEAR(blend.back(), (shown.z - colour.z) / (flash.z - colour.z), 1e-3f) << "one blend for every channel";
    m_kit->Step(kFrame);
  }
  // One flash takes 18 frames, so the peaks lie at 9 and at 18 + 9 = 27.
  for (const int peak : {9, 27}) {
    // The window has 18 frames and its end is exclusive: for the peak at 27 it runs from 18 up to
    // 36, the size of the vector.
    EXPECT_NEAR(1.0f, *std::max_element(blend.begin() + peak - 9, blend.begin() + peak + 9), 1e-3f) << peak;
    // A shift of one frame changes the blend by a ninth, so the tolerance accepts a peak one frame
    // early or late.
    EXPECT_NEAR(1.0f, blend[static_cast<size_t>(peak)], 1.0f / 9.0f + 1e-3f) << "the flash colour at 0.15 s";
    EXPECT_NEAR(0.0f, blend[static_cast<size_t>(peak - 9)], 1.0f / 9.0f + 1e-3f) << "the colour at the flash's start";
    // The lowest index read is peak - 9, which is 0 for the first flash, and the highest is 35, so
    // both loops stay inside the 36 samples.
    for (int k = peak - 8; k <= peak + 8; ++k)
      EXPECT_NEAR(1.0f / 9.0f, std::fabs(blend[static_cast<size_t>(k)] - blend[static_cast<size_t>(k - 1)]), 1e-3f + 1.0f / 9.0f)
          << "a ninth of the way per frame, " << k;
  }
  for (int frame = 0; frame < 3 && CastToTextBox(s)->GetColor().x != colour.x; ++frame) m_kit->Step(kFrame);
  EXPECT_NEAR(colour.x, CastToTextBox(s)->GetColor().x, 1e-5f) << "back to its colour";
  float opacity = 1.0f;
  // The loop runs on the test's own opacity, which loses 0.05 per frame. It therefore ends after
  // about 20 frames even if the shaker stops fading.
  while (opacity > 0.0f) {
    m_kit->Step(kFrame);
    opacity = std::max(0.0f, opacity - 3.0f * kFrame);
    EXPECT_NEAR(opacity, Opacity(s), 1e-4f);
    // The scale grows from 1 to 4 as the opacity falls, on top of the 1.4 of the pop-in: at half
    // opacity it is 2.5 x 1.4 = 3.5 times the initial size, at the end 5.6 times.
    EXPECT_NEAR(initial * ((1 - opacity) * 3.0f + 1.0f) * 1.4f, Get<Vector>(s, "textScaling").x, 1e-3f);
  }
  // Further frames must not bring the text back once it has faded.
  m_kit->StepFrames(2, kFrame);
  EXPECT_EQ(0.0f, Opacity(s));
}

// Without buttons nothing is shown and no ring index moves; without text
// shakers a completed combo names nowhere and the shaker ring stays.
TEST_F(ComboHudTest, RingsWithoutMembersAreLeftAlone) {
  MakeHud(0, 0);
  Chain({1, 1});
  // A chain of two would give 2 with buttons present; with an empty ring the HUD does not record
  // it as shown.
  EXPECT_EQ(0, Shown());
  // Fade-out and failure are the calls that otherwise move the ring past the chain. With no
  // buttons there is no index to move to, so it has to stay at 0.
  Kit().Send(m_hud, "command_fade_out_combo");
  Kit().SendValues(m_hud, "command_visualize_failed_combo(number)", 0.9f);
  EXPECT_EQ(0, First());
  Kit().SendValues(m_hud, "command_visualize_completed_combo(entity)", EntityRef(ComboString(3)));
  EXPECT_EQ(0, Get<int32_t>(m_hud, "_iNextTextShakerIndex"));
}

}  // namespace combohudtest
