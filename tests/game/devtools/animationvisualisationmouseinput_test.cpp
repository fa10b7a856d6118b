// AnimationVisualisationMouseInput (313) against its tables, and at work
// through the sprite layer's real mouse messages (a fake mouse and held
// keys over a 2D sprite): the actions by modifier mask, the plain action
// clearing the others, the press feedback and the lost second click while
// the scene plays, no wait while it is stopped or paused.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/scenegraph/scenenode.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/script/entity/entity.h"
#include "libs/adapter/win32/keyboard_win32.h"
#include "platform/dinput/dinput.h"
#include "tests/support/characterworld.h"
#include "tests/support/fakemouse.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace avismouseinputtest {

using Lines = std::vector<std::string>;

REGISTRATION_TABLE(313) {
  const std::vector<ExpectedProperty> properties = {
      {"_imouseclickactionlist", "list(integer)", nullptr, nullptr, 0, 0xfc8c164au},
      {"_eclickentitylist", "list(Entity)", nullptr, nullptr, 0, 0x2d011ea3u},
      {"_voriginalsize", "vector", nullptr, nullptr, 0, 0x53f97601u},
      {"_voriginalpos", "vector", nullptr, nullptr, 0, 0x1dee45bbu},
      {"_tclickenabled", "truth", "true", nullptr, 0, 0xc160e24eu},
  };
  const std::vector<ExpectedMember> members = {
      {"_root", EXPECT_ROOT, 3, {}, -1, 0, 313},
      {"command_init", EXPECT_HANDLER, 3, {}, 0, 0, 313},
      {"Reset", EXPECT_FUNCTION, 1, {"i:integer"}, -1, 0, 313},
      {"StateActive", EXPECT_STATE, 1, {"imask:integer", "imask:integer"}, -1, 0, 313},
      {"OnMouseEnter", EXPECT_HANDLER, 3, {}, 3, 0, 313},
      {"OnMouseExit", EXPECT_HANDLER, 3, {}, 3, 0, 313},
      {"OnMouseClicked", EXPECT_HANDLER, 3, {}, 3, 0, 313},
      {"OnMouseClick(truth,truth,truth)", EXPECT_HANDLER, 3, {"tShift:truth", "tControl:truth", "tAlt:truth"}, 3, 0, 313},
      {"command_set_mouse_action(integer,entity)", EXPECT_HANDLER, 3, {"iAction:integer", "eClickEntity:Entity"}, 3, 0, 313},
      {"command_set_mouse_action2(integer,entity,truth,truth,truth)", EXPECT_HANDLER, 3,
       {"iAction:integer", "eClickEntity:Entity", "tShift:truth", "tControl:truth", "tAlt:truth"}, 3, 0, 313},
      {"Mask", EXPECT_FUNCTION, 1, {"tShift:truth", "tControl:truth", "tAlt:truth", "imask:integer", "<return>:integer"}, -1, 0, 313},
      {"StateClick", EXPECT_STATE, 1, {"iAction:integer", "eEntity:Entity"}, -1, 0, 313},
  };
  return {{"AnimationVisualisationMouseInput", 313, "Sprite", nullptr, false, false}, properties, members};
}

// The engine's keyboard over a virtual device whose held keys the test sets.
class VisHeldKeys {
public:
  VisHeldKeys() : m_device(AttachVirtualKeyboard()), m_keyboard(CreateKeyboard()) {}
  ~VisHeldKeys() {
    DeleteKeyboard();
    DetachAllVirtualInputDevices();
  }
  void Hold(std::vector<int32_t> codes) {
    for (uint8_t& key : m_device->keys) key = 0;
    for (int32_t code : codes) m_device->keys[code] = 0x80;
    m_keyboard->Update();
  }

private:
  VirtualInputDevice* m_device;
  Keyboard* m_keyboard;
};

const int32_t kVisShiftKey = 42;
const int32_t kVisControlKey = 29;
const int32_t kVisAltKey = 56;
const float kVisFrame = 1.0f / 60.0f;

class VisMouseInputTest : public ::testing::Test, public KitAccess {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    ASSERT_TRUE(m_kit->Start());
    m_receiver = m_kit->MakeNode("Node", "receiver", m_kit->Scene());
    Set(m_kit->Library(kAnimationLibIndex), "g_eanimationvisualizationctrl", m_receiver);
    // What the controller's place in AnimationLib is told of clicks.
    Kit().WatchDeliveriesTo(m_receiver, [this](const ScriptDelivery& d) {
      if (d.messageId != ScriptSignatureId("command_on_mouse_click(entity,integer)")) return;
      const Entity* clicked = static_cast<Entity*>(GetCellPointer(d.cells));
      m_forwarded.push_back("receiver: command_on_mouse_click(" + std::string(clicked ? clicked->GetName() : "null") + "," +
                            std::to_string(GetCellInt(d.cells + 1)) + ")");
    });
    m_a = m_kit->MakeNode("Node", "a", m_kit->Scene());
    m_b = m_kit->MakeNode("Node", "b", m_kit->Scene());
  }
  void TearDown() override { m_kit.reset(); }
  GameModuleKit& GameKit() override { return *m_kit; }

  // A 64 x 32 pixel sprite with its top-left corner at (100, 200), started.
  Entity* ClickSprite(bool init = true) {
    Entity* sprite = Make("AnimationVisualisationMouseInput", "spr", "Sprite");
    Set(sprite, "is3D", false);
    Set(sprite, "enableMouseInput", true);
    Set(sprite, "spriteSize", Vector(64.0f, 32.0f, 0.0f));
    Set(sprite, "spriteOffset", Vector(100.0f, 200.0f, 0.0f));
    if (init) Kit().Send(sprite, "command_init");
    return sprite;
  }
  void SetAction(Entity* sprite, int32_t action, Entity* target) {
    Kit().SendValues(sprite, "command_set_mouse_action(integer,entity)", action, EntityRef(target));
  }
  void SetAction2(Entity* sprite, int32_t action, Entity* target, bool shift, bool control, bool alt) {
    Kit().SendValues(sprite, "command_set_mouse_action2(integer,entity,truth,truth,truth)", action, EntityRef(target),
                     shift, control, alt);
  }
  // A left click at (x, y) with the given keys held, through the sprite layer.
  void ClickAt(int32_t x, int32_t y, std::vector<int32_t> keys = {}) {
    m_keys.Hold(keys);
    m_mouse.SetCursorClientPos(x, y, false);
    m_mouse.OnWindowMessage(WM_LBUTTONDOWN, 0);
    Sprite::UpdateMouseInput();
    m_mouse.OnWindowMessage(WM_LBUTTONUP, 0);
    m_mouse.ResetEdges();
    m_keys.Hold({});
  }
  void Click(std::vector<int32_t> keys = {}) { ClickAt(110, 210, keys); }
  bool ClickEnabled(Entity* sprite) {
    ValueCell cells[kMaxValueCells] = {};
    ReadPropertyById(sprite, 0xc160e24eu, cells);
    return CellTraits<bool>::Read(cells);
  }
  Lines TakeForwarded() {
    Lines out;
    out.swap(m_forwarded);
    return out;
  }

  static const int kAnimationLibIndex = 20;
  FakeMouse m_mouse;
  VisHeldKeys m_keys;
  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_receiver = nullptr;
  Entity* m_a = nullptr;
  Entity* m_b = nullptr;
  Lines m_forwarded;
};

TEST_F(VisMouseInputTest, RegistrationMatchesItsTable) { EXPECT_EQ(Lines(), CheckRegisteredModule(313)); }

// Each row: the actions set in order, then the click's keys and what the
// controller hears. The stopped scene lets every click through at once.
TEST_F(VisMouseInputTest, ClicksForwardTheEntryOfTheHeldModifiers) {
  // The kit's scene starts stopped.
  struct Setting {
    int32_t action;
    bool second;  // a control action (command_set_mouse_action2 with control)
    bool useB;
  };
  const struct {
    const char* what;
    std::vector<Setting> settings;
    std::vector<int32_t> keys;
    Lines heard;
  } cases[] = {
      {"plain action, plain click", {{4, false, false}}, {}, {"receiver: command_on_mouse_click(a,4)"}},
      {"plain action, control-click", {{4, false, false}}, {kVisControlKey}, {}},
      {"plain then control action, control-click", {{4, false, true}, {7, true, true}}, {kVisControlKey},
       {"receiver: command_on_mouse_click(b,7)"}},
      {"plain then control action, plain click", {{4, false, true}, {7, true, true}}, {}, {"receiver: command_on_mouse_click(b,4)"}},
      {"a plain action again clears the control action", {{4, false, true}, {7, true, true}, {5, false, false}},
       {kVisControlKey}, {}},
      {"control action first is cleared by the plain one", {{7, true, true}, {4, false, false}}, {kVisControlKey}, {}},
      {"shift+control+alt is its own entry", {{4, false, false}, {6, true, true}}, {kVisShiftKey, kVisControlKey, kVisAltKey}, {}},
      {"action 0 forwards nothing", {{0, false, false}}, {}, {}},
  };
  for (const auto& c : cases) {
    Entity* sprite = ClickSprite();
    for (const Setting& s : c.settings) {
      if (s.second) {
        SetAction2(sprite, s.action, s.useB ? m_b : m_a, false, true, false);
      } else {
        SetAction(sprite, s.action, s.useB ? m_b : m_a);
      }
    }
    TakeForwarded();
    Click(c.keys);
    EXPECT_EQ(c.heard, TakeForwarded()) << c.what;
    // Every click keeps the size and position it found, acted on or not.
    EXPECT_FLOAT_EQ(64.0f, Get<Vector>(sprite, "_voriginalsize").x) << c.what;
    EXPECT_TRUE(ClickEnabled(sprite)) << c.what;
    m_kit->Kit().DeleteEntity(sprite);
  }
  // "OnMouseClicked" alone (a sender that knows no modifiers) is a plain click.
  {
    Entity* sprite = ClickSprite();
    SetAction(sprite, 4, m_a);
    SetAction2(sprite, 7, m_b, false, true, false);
    Kit().Send(sprite, "OnMouseClicked");
    EXPECT_EQ(Lines{"receiver: command_on_mouse_click(a,4)"}, TakeForwarded());
    m_kit->Kit().DeleteEntity(sprite);
  }
  // All three keys reach mask 7.
  Entity* sprite = ClickSprite();
  SetAction(sprite, 4, m_a);
  SetAction2(sprite, 6, m_b, true, true, true);
  Click({kVisShiftKey, kVisControlKey, kVisAltKey});
  EXPECT_EQ(Lines{"receiver: command_on_mouse_click(b,6)"}, TakeForwarded());
  EXPECT_EQ(6, Get<ScriptList<int32_t>>(sprite, "_imouseclickactionlist")[7].Get());
  EXPECT_EQ(8, Get<ScriptList<int32_t>>(sprite, "_imouseclickactionlist").Size());
}

// While the scene plays: 2 pixels narrower and lower and moved by (2, 2)
// for 0.2 s of game time, the click forwarded at once, a second click lost,
// then everything back and clicks taken again.
TEST_F(VisMouseInputTest, APressLastsAFifthOfASecondWhilePlayingAndLosesASecondClick) {
  m_kit->Scene()->StartPlay();
  Entity* sprite = ClickSprite();
  Set(sprite, "localPos", Vector(5.0f, 6.0f, 7.0f));
  SetAction(sprite, 4, m_a);
  Click();
  EXPECT_EQ(Lines{"receiver: command_on_mouse_click(a,4)"}, TakeForwarded());
  const Vector pressed = Get<Vector>(sprite, "spriteSize");
  EXPECT_FLOAT_EQ(62.0f, pressed.x);
  EXPECT_FLOAT_EQ(30.0f, pressed.y);
  const Vector moved = Get<Vector>(sprite, "worldPos");
  EXPECT_FLOAT_EQ(7.0f, moved.x);
  EXPECT_FLOAT_EQ(8.0f, moved.y);
  EXPECT_FLOAT_EQ(7.0f, moved.z);
  EXPECT_FALSE(ClickEnabled(sprite));
  m_kit->Step(0.1f);
  Click();
  // An action change meanwhile is lost too.
  SetAction(sprite, 5, m_b);
  EXPECT_EQ(Lines(), TakeForwarded());
  m_kit->Step(0.09f);
  EXPECT_FLOAT_EQ(62.0f, Get<Vector>(sprite, "spriteSize").x);
  m_kit->Step(0.02f);
  m_kit->Step(kVisFrame);
  const Vector size = Get<Vector>(sprite, "spriteSize");
  EXPECT_FLOAT_EQ(64.0f, size.x);
  EXPECT_FLOAT_EQ(32.0f, size.y);
  EXPECT_FLOAT_EQ(5.0f, Get<Vector>(sprite, "worldPos").x);
  EXPECT_FLOAT_EQ(6.0f, Get<Vector>(sprite, "worldPos").y);
  EXPECT_TRUE(ClickEnabled(sprite));
  Click();
  EXPECT_EQ(Lines{"receiver: command_on_mouse_click(a,4)"}, TakeForwarded());
}

// Stopped (the editor) or paused: the sprite comes back at once and takes
// the next click.
TEST_F(VisMouseInputTest, StoppedOrPausedTheSpriteComesBackAtOnce) {
  for (int32_t mode : {1, 2}) {
    if (mode == 2) {
      m_kit->Scene()->StartPlay();
      m_kit->Scene()->SetPauseMode(true);
    }
    ASSERT_EQ(mode, m_kit->Scene()->GetPlayMode());
    Entity* sprite = ClickSprite();
    SetAction(sprite, 4, m_a);
    Click();
    EXPECT_FLOAT_EQ(64.0f, Get<Vector>(sprite, "spriteSize").x) << mode;
    EXPECT_FLOAT_EQ(32.0f, Get<Vector>(sprite, "spriteSize").y) << mode;
    Click();
    EXPECT_EQ((Lines{"receiver: command_on_mouse_click(a,4)", "receiver: command_on_mouse_click(a,4)"}), TakeForwarded())
        << mode;
    m_kit->Kit().DeleteEntity(sprite);
  }
}

// Without a controller the press still runs; before command_init nothing
// is served; command_init again clears the actions.
TEST_F(VisMouseInputTest, NoControllerNoInitAndInitAgain) {
  m_kit->Scene()->StartPlay();
  Set(m_kit->Library(kAnimationLibIndex), "g_eanimationvisualizationctrl", static_cast<Entity*>(nullptr));
  Entity* sprite = ClickSprite();
  SetAction(sprite, 4, m_a);
  Click();
  EXPECT_FLOAT_EQ(62.0f, Get<Vector>(sprite, "spriteSize").x);
  EXPECT_EQ(Lines(), TakeForwarded());
  m_kit->Step(0.25f);
  m_kit->Step(kVisFrame);
  EXPECT_FLOAT_EQ(64.0f, Get<Vector>(sprite, "spriteSize").x);
  m_kit->Kit().DeleteEntity(sprite);

  Set(m_kit->Library(kAnimationLibIndex), "g_eanimationvisualizationctrl", m_receiver);
  Entity* fresh = ClickSprite(false);
  SetAction(fresh, 4, m_a);
  Click();
  EXPECT_EQ(Lines(), TakeForwarded());
  EXPECT_FLOAT_EQ(64.0f, Get<Vector>(fresh, "spriteSize").x);
  Kit().Send(fresh, "command_init");
  SetAction(fresh, 4, m_a);
  Kit().Send(fresh, "command_init");
  Click();
  EXPECT_EQ(Lines(), TakeForwarded());
}

}  // namespace avismouseinputtest
