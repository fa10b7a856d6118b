/*
 * Builds the lock scene for the tests, stands in for the controller's neighbours and records what
 * they are sent. One probe module answers each query from a single shared set of answers, which a
 * test may change between frames, and a delivery watcher writes messages to the probes and the
 * shaker into the fixture's log. A test calls BuildLock first, then Activate, which only sends the
 * request, then RunIntoGame or Step to let frames pass. The log is both the evidence the tests
 * compare and the signal by which RunIntoGame knows that the opening is over.
 */
#include "game/weapons/lockpickctrl_qrx.h"
#include "tests/game/weapons/lockpickfixture.h"

#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/gameflow/playerlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "kernel/scenegraph/node.h"
#include "tests/support/gamedoubles.h"

namespace weaponstest {

namespace {

// Where the watcher writes. Its lambda captures nothing, so it reaches the current test's log
// through this pointer; null means that lines are dropped.
std::vector<std::string>* g_lockLog = nullptr;

struct LockProbe : ScriptModule<LockProbe> {};
// Stands for a hero: its player controller.
const LockProbe::Property<EntityRef> kLockProbePlayerCtrl{"m_ePlayerCtrl:entity", nullptr, nullptr, 3};

template <typename S>
using LpMsg = ScriptMessage<S>;
// Each message text repeats the C++ signature beside it: bool(EntityRef) goes with "(entity)" and
// a "truth" reply. Change the two together.
constexpr LpMsg<int32_t()> kLpInputId{"command_get_player_input_id:integer"};
constexpr LpMsg<ScriptList<int32_t>()> kLpHeights{"command_return_height_list:list(integer)"};
constexpr LpMsg<bool(EntityRef)> kLpLockedByOther{"command_has_someone_else_locked_me(entity):truth"};
// The two underscores belong to the message name; with one it would be a different message.
constexpr LpMsg<bool(int32_t, int32_t)> kLpButtonDown{"command_is__player_button_down(integer,integer):truth"};
constexpr LpMsg<bool(int32_t, int32_t)> kLpButtonPressed{"command_is__player_button_pressed(integer,integer):truth"};
constexpr LpMsg<int32_t(int32_t)> kLpMetaDevice{"command_get_meta_device_for_player(integer):integer"};
constexpr LpMsg<Vector(int32_t, int32_t)> kLpStick{"command_get_stick_circle(integer,integer):vector"};
constexpr LpMsg<bool()> kLpKeyboardOnly{"command_get_keyboard_only:truth"};
constexpr LpMsg<EntityRef(int32_t)> kLpCameraByPlayer{"command_get_camera_by_playerid(integer):entity"};
constexpr LpMsg<void()> kLpFadeIn{"command_fade_in"};
constexpr LpMsg<void()> kLpFadeOut{"command_fade_out"};
constexpr LpMsg<bool()> kLpIsFadedIn{"command_is_faded_in:truth"};
constexpr LpMsg<bool()> kLpIsFadedOut{"command_is_faded_out:truth"};

// The handlers keep no state of their own. They read the shared answers at the moment of the call,
// so a change by the test shows at the next query, and every probe gives the same answer whichever
// entity is asked.
struct LockProbeRoot : LockProbe::Block<LockProbeRoot> {
  void OnInputId(ScriptReply<int32_t> out) { out = LockProbeAnswersNow().inputId; }
  void OnHeights(ScriptReply<ScriptList<int32_t>> out) {
    ScriptFunctionLocal<ScriptList<int32_t>> list;
    for (int32_t h : LockProbeAnswersNow().heights) list.Get().PushBack(h);
    out = list.Get();
  }
  void OnLocked(ScriptReply<bool> out, EntityRef) { out = LockProbeAnswersNow().lockedByOther; }
  // The player number is ignored: a button in the set is down for any player.
  void OnDown(ScriptReply<bool> out, int32_t, int32_t b) { out = LockProbeAnswersNow().buttonsDown.count(b) > 0; }
  void OnPressed(ScriptReply<bool> out, int32_t, int32_t b) { out = LockProbeAnswersNow().buttonsPressed.count(b) > 0; }
  void OnMeta(ScriptReply<int32_t> out, int32_t) { out = LockProbeAnswersNow().metaDevice; }
  // The answers hold two sticks, so any other index gets a zero vector instead of reading past the
  // array.
  void OnStick(ScriptReply<Vector> out, int32_t, int32_t stick) {
    out = stick == 0 || stick == 1 ? LockProbeAnswersNow().sticks[stick] : Vector(0, 0, 0);
  }
  void OnKeyboardOnly(ScriptReply<bool> out) { out = LockProbeAnswersNow().keyboardOnly; }
  void OnCamera(ScriptReply<EntityRef> out, int32_t) { out = EntityRef(LockProbeAnswersNow().playerCamera); }
  // Bound to both fade directions, so each new fade starts its count from zero.
  void OnFade() { LockProbeAnswersNow().fadePolls = 0; }
  // Counts before testing: polls 1 and 2 answer false and poll 3 true. A fourth poll would answer
  // false again, so this suits a caller that stops asking once a fade is done. Both fade probes
  // share the count.
  void OnFaded(ScriptReply<bool> out) { out = ++LockProbeAnswersNow().fadePolls % 3 == 0; }
};
const int kLockProbeIndex = 642;

// Makes a pivot at a local position. When the entity can't be made, null is returned and the
// position is skipped.
Entity* Pivot(LockpickTest& t, const char* name, Entity* parent, const Vector& at = Vector(0, 0, 0)) {
  Entity* e = t.Make(nullptr, name, "PivotNode", parent);
  if (e) t.Kit().SetPropertyValue(e, "localPos", at);
  return e;
}

}  // namespace

// One object for the whole test program, so values outlive a test; SetUp puts the defaults back.
LockProbeAnswers& LockProbeAnswersNow() {
  static LockProbeAnswers answers;
  return answers;
}

void LockpickTest::RegisterTestTypes() {
  using R = LockProbeRoot;
  ASSERT_NE(nullptr,
            RegisterScriptModule<LockProbe>(
                ScriptModuleHeader("LockProbe", kLockProbeIndex).Base("PivotNode"),
                {RootBlock<R>(), On<&R::OnInputId>(kLpInputId), On<&R::OnHeights>(kLpHeights),
                 On<&R::OnLocked>(kLpLockedByOther), On<&R::OnDown>(kLpButtonDown), On<&R::OnPressed>(kLpButtonPressed),
                 On<&R::OnMeta>(kLpMetaDevice), On<&R::OnStick>(kLpStick), On<&R::OnKeyboardOnly>(kLpKeyboardOnly),
                 On<&R::OnCamera>(kLpCameraByPlayer), On<&R::OnFade>(kLpFadeIn), On<&R::OnFade>(kLpFadeOut),
                 On<&R::OnFaded>(kLpIsFadedIn), On<&R::OnFaded>(kLpIsFadedOut)}));
}

// The answers are reset first, so nothing that runs in the base set-up can see those of the test
// before.
void LockpickTest::SetUp() {
  LockProbeAnswersNow() = LockProbeAnswers();
  WeaponsTest::SetUp();
  // A fatal assertion in the base set-up returns from that function alone, so it has to be checked
  // here before the kit is used.
  if (HasFatalFailure()) return;
  g_lockLog = &m_log;
  // Limited to the probe and shaker types. Messages to the controller itself do not appear in the
  // log.
  Kit().WatchDeliveries({"LockProbe", "LockPickShaker"}, [](const ScriptDelivery& d) {
    if (g_lockLog) g_lockLog->push_back(ScriptKit::DescribeDelivery(d.target, d.messageId, d.cells));
  });
}

// The watcher stays installed but drops its lines; those already in the log remain.
void LockpickTest::StopLogging() { g_lockLog = nullptr; }

// The pointer is cleared before the base tear-down, so deliveries during the clean-up are not
// logged and none can reach the log after this fixture is gone.
void LockpickTest::TearDown() {
  g_lockLog = nullptr;
  WeaponsTest::TearDown();
}

// Builds in the order the controller needs: neighbours, scene nodes, the controller with its
// children, its references, and the initialize messages last.
void LockpickTest::BuildLock(int pins, int redPinsPerSegment) {
  m_hero = Make("LockProbe", "hero", "PivotNode");
  m_playerCtrl = Make("LockProbe", "playerctrl", "PivotNode");
  Kit().SetPropertyValue(m_hero, "m_ePlayerCtrl", EntityRef(m_playerCtrl));
  m_input = Make("LockProbe", "input", "PivotNode");
  m_state = Make("LockProbe", "gamestate", "PivotNode");
  m_manager = Make("LockProbe", "players", "PivotNode");
  m_trigger = Make("LockProbe", "trigger", "PivotNode");
  m_setup = Make("LockProbe", "setup", "PivotNode");
  m_fade = Make("LockProbe", "fade", "PivotNode");
  m_fadeCoop = Make("LockProbe", "fadecoop", "PivotNode");
  m_soundPin = Make("LockProbe", "soundpin", "PivotNode");
  m_soundLockPin = Make("LockProbe", "soundlockpin", "PivotNode");
  m_soundFailure = Make("LockProbe", "soundfailure", "PivotNode");
  m_soundOpen = Make("LockProbe", "soundopen", "PivotNode");
  P(InputLib::GetLibraryEntity(), inputlib::kInputCtrl) = EntityRef(m_input);
  P(GameStateLib::GetLibraryEntity(), gamestatelib::kGameStateCtrl) = EntityRef(m_state);
  P(PlayerLib::GetLibraryEntity(), playerlib::kPlayerManager) = EntityRef(m_manager);

  m_gameCamera = m_kit->MakeNode("Camera", "gamecamera", Root());
  Kit().SetPropertyValue(Root(), "gameCamera", EntityRef(m_gameCamera));
  // Kept apart from the root's game camera so that a test can tell which of the two was put back.
  LockProbeAnswersNow().playerCamera = m_kit->MakeNode("Camera", "playercamera", Root());
  m_camera = m_kit->MakeNode("Camera", "lockcamera", Root());
  m_cameraCoop = m_kit->MakeNode("Camera", "lockcameracoop", Root());
  m_gfx = Make(nullptr, "gfx", "Node");
  m_hud = Make(nullptr, "hud", "Node");

  m_lockRoot = Pivot(*this, "lockroot", nullptr);
  Entity* cylinder = Pivot(*this, "cylinder", m_lockRoot);
  // An offset other than zero, so that positions derived from the pin root can be told from
  // untouched ones.
  m_pinRoot = Pivot(*this, "pins", cylinder, Vector(30, 1, 2));
  Entity* springs = Make(nullptr, "Springs", "Node", cylinder);
  Entity* front = Pivot(*this, "front", cylinder);
  Pivot(*this, "cam_start", front);
  m_back = Pivot(*this, "back", cylinder);
  Pivot(*this, "cam_end", m_back);
  m_pick = Pivot(*this, "pick", cylinder);
  m_pins.clear();
  m_keys.clear();
  m_springs.clear();
  m_segments.clear();
  // Gives each pin an empty row, so m_red[k] can be filled below, and drops the rows of an earlier
  // build.
  m_red.assign(pins, {});
  for (int k = 0; k < pins; ++k) {
    const std::string n = std::to_string(k);
    // Pins stand 4 apart from x = 10: pin 0 at 10, pin 1 at 14, pin 9 at 46.
    Entity* pin = Pivot(*this, ("pin" + n).c_str(), m_pinRoot, Vector(10.0f + 4.0f * k, 0, 0));
    m_pins.push_back(pin);
    // Every pin has a child of this same name, so a segment is identified by its pin and not by
    // its name.
    Entity* segment = Pivot(*this, "cam_middle", pin);
    m_segments.push_back(segment);
    for (int r = 0; r < redPinsPerSegment; ++r) {
      // Names count red pins from 1 and m_red from 0: m_red[0][3] is "red0_4".
      m_red[k].push_back(Pivot(*this, ("red" + n + "_" + std::to_string(r + 1)).c_str(), segment));
    }
    m_keys.push_back(Pivot(*this, "pin_start", pin));
    m_springs.push_back(Pivot(*this, ("spring" + n).c_str(), springs, Vector(1, 2, 3)));
  }

  m_ctrl = Make("LockpickCtrl", "lockpick", "Node");
  m_shaker = Make("LockPickShaker", "ShakerCtrl", "Node", m_ctrl);
  m_background = m_kit->MakeNode("Sprite", "BG", CastToNodeClass(m_ctrl));
  Kit().SetPropertyValue(m_background, "spriteSize", Vector(640, 480, 0));
  m_helpButton = m_kit->MakeNode("Sprite", "LockPickHelpButton", CastToNodeClass(m_ctrl));
  m_prompt = m_kit->MakeNode("TextBox", "LockPinInputButton", CastToNodeClass(m_ctrl));
  Make("LockProbe", "TutorialHUD", "PivotNode", m_ctrl);
  using namespace lockpickctrl;
  // Pairs each reference property of the controller with its entity, so that one loop can set them
  // all.
  const struct {
    const LockpickCtrl::Property<EntityRef>* decl;
    Entity* e;
  } refs[] = {{&kCamera, m_camera},           {&kCameraCoop, m_cameraCoop},       {&kLockRoot, m_lockRoot},
              {&kHudRoot, m_hud},             {&kGfxEffect, m_gfx},               {&kCylinderFront, front},
              {&kPinRoot, m_pinRoot},         {&kCylinderBack, m_back},           {&kPick, m_pick},
              {&kSoundPin, m_soundPin},       {&kSoundLockPin, m_soundLockPin},   {&kSoundFailure, m_soundFailure},
              {&kSoundOpenLock, m_soundOpen}, {&kScreenFadeCoop, m_fadeCoop},     {&kScreenFade, m_fade}};
  for (const auto& r : refs) Set(*r.decl, EntityRef(r.e));
  // The references must be set by now, as start-up builds its lists from them. The controller's
  // external step comes after the shaker's local one.
  Kit().Send(m_ctrl, "initialize_local");
  Kit().Send(m_shaker, "initialize_local");
  Kit().Send(m_ctrl, "initialize_external");
  // A frame of zero length lets the start-up work run without any time passing. Its deliveries are
  // then cleared, so a test's log begins with its own actions.
  Frame(0.0f);
  m_log.clear();
}

// The heights are stored before the message goes out, because the set-up probe hands them over
// when the controller asks. No frame runs here.
void LockpickTest::Activate(int32_t segments, const std::vector<int32_t>& heights) {
  LockProbeAnswersNow().heights = heights;
  Kit().SendValues(m_ctrl, "command_activate_lockpick(integer,entity,entity,entity,entity)", segments,
                   EntityRef(m_trigger), EntityRef(m_setup), EntityRef(m_hero), EntityRef(m_trigger));
}

// Recognises the end of the opening by the line that gives input back to player 0, so it needs the
// default input id. The log is checked before each frame: a line left from an earlier attempt
// returns true at once, so take the log first.
bool LockpickTest::RunIntoGame(float dt) {
  for (int k = 0; k < 40; ++k) {
    if (LogHas("input: command_set_input_enabled_for_player(0,true)")) return true;
    Step(dt);
  }
  return false;
}

// Clears the presses after the frame, so insert them before the call. Held buttons and sticks stay
// as they are until the test changes them.
void LockpickTest::Step(float dt) {
  Frame(dt);
  LockProbeAnswersNow().buttonsPressed.clear();
}

std::vector<std::string> LockpickTest::TakeLog() {
  std::vector<std::string> taken;
  // Swapping leaves m_log empty but still the same object, so the watcher's pointer to it remains
  // valid.
  taken.swap(m_log);
  return taken;
}

// Compares the whole line, arguments included, while LogCount below matches by prefix.
bool LockpickTest::LogHas(const std::string& line) const {
  for (const std::string& l : m_log) {
    if (l == line) return true;
  }
  return false;
}

int LockpickTest::LogCount(const std::string& prefix) const {
  int n = 0;
  // A line shorter than the prefix compares unequal and is not counted.
  for (const std::string& l : m_log) n += l.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
  return n;
}

Vector LockpickTest::LocalPos(Entity* e) { return Kit().Property<Vector>(e, "localPos"); }
float LockpickTest::LocalY(Entity* e) { return LocalPos(e).y; }
bool LockpickTest::Enabled(Entity* e) { return Kit().Property<bool>(e, "enabled"); }

}  // namespace weaponstest
