/*
 * Tests the keyboard and mouse nodes against virtual devices: queries, key subscriptions, names,
 * events and the client position. Input takes two steps: the test changes the device, cursor or
 * window messages, the platform keyboard or mouse takes that in, and a node's own Update then
 * sends events or moves its position. Queries skip the second step and read the platform object
 * directly. Events are checked through the journal of the watcher scripts, with plain nodes
 * alongside to show that they log nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/scenegraph/input/keyboardnode.h"
#include "kernel/scenegraph/input/mousenode.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/win32/keyboard_win32.h"
#include "libs/adapter/win32/mouse_win32.h"
#include "tests/kernel/scenegraph/input/inputfixture.h"
#include "tests/kernel/scenegraph/input/inputwatcher_qrx.h"

namespace {

// Adds a virtual keyboard to the fixture. It needs no TearDown of its own, because the base one
// deletes the keyboard and detaches the device.
class KeyboardNodeTest : public InputNodeFixture {
protected:
  void SetUp() override {
    InputNodeFixture::SetUp();
    // The device is attached first so that it is present when the platform keyboard is created.
    m_device = AttachVirtualKeyboard();
    m_keyboard = CreateKeyboard();
  }
  // DirectInput reports a held key by the high bit of its byte, hence 0x80. This changes only the
  // device; the platform keyboard sees it at its next Update.
  void Key(int code, bool down) { m_device->keys[code] = down ? 0x80 : 0; }
  std::vector<int32_t> Subscriptions(KeyboardNode* node) {
    std::vector<int32_t> out;
    for (int i = 0; i < node->GetSubscribedKeys().Count(); ++i) out.push_back(node->GetSubscribedKeys()[i]);
    return out;
  }
  // Serves the unsubscribe message too, as both take one integer and return nothing. The key
  // therefore sits in cell 0.
  void Subscribe(Entity* node, const char* signature, int32_t key) {
    ValueCell cell = 0;
    SetCellInt(&cell, key);
    CallNothing(node, signature, &cell);
  }

  VirtualInputDevice* m_device = nullptr;
  Keyboard* m_keyboard = nullptr;
};

// Pressed and released are changes between two keyboard updates. Key 57 goes up to down in the
// first update, so it is down and pressed; the second finds it still down, so pressed is false;
// the third sees it go up. The node itself is never updated, which shows that its queries do not
// depend on that.
TEST_F(KeyboardNodeTest, QueriesReadTheKeyboardAtCallTime) {
  Entity* node = MakeNode(KeyboardNode::s_type);
  Key(57, true);
  m_keyboard->Update();
  EXPECT_TRUE(CallTruth(node, "IsKeyDown(key:integer):truth", 57));
  EXPECT_TRUE(CallTruth(node, "IsKeyPressed(key:integer):truth", 57));
  EXPECT_FALSE(CallTruth(node, "IsKeyReleased(key:integer):truth", 57));
  m_keyboard->Update();
  EXPECT_FALSE(CallTruth(node, "IsKeyPressed(key:integer):truth", 57));
  Key(57, false);
  m_keyboard->Update();
  EXPECT_TRUE(CallTruth(node, "IsKeyReleased(key:integer):truth", 57));
  // With all 256 keys held, a lookup that wrapped or clamped a bad code would find a key that is
  // down. So false for -1 and 256, just outside the range, means the code was refused.
  for (int code = 0; code < 256; ++code) Key(code, true);
  m_keyboard->Update();
  for (int32_t key : {-1, 256, 100000}) EXPECT_FALSE(CallTruth(node, "IsKeyDown(key:integer):truth", key)) << key;
}

TEST_F(KeyboardNodeTest, SubscriptionsAreOrderedWithoutDuplicates) {
  KeyboardNode* node = static_cast<KeyboardNode*>(MakeNode(KeyboardNode::s_type));
  // The second 30 and the second 57 are ignored and the first ones keep their places, leaving 30,
  // 57, 17.
  for (int32_t key : {30, 57, 30, 17, 57}) Subscribe(node, "SubscribeEventsForKey(key:integer):nothing", key);
  EXPECT_EQ(Subscriptions(node), (std::vector<int32_t>{30, 57, 17}));
  Subscribe(node, "UnSubscribeEventsForKey(key:integer):nothing", 99);
  EXPECT_EQ(Subscriptions(node), (std::vector<int32_t>{30, 57, 17}));
  // Removing the middle entry closes the gap without reordering the rest; removing 99 before,
  // which was not subscribed, changed nothing.
  Subscribe(node, "UnSubscribeEventsForKey(key:integer):nothing", 57);
  EXPECT_EQ(Subscriptions(node), (std::vector<int32_t>{30, 17}));
}

TEST_F(KeyboardNodeTest, SubscribedKeyEventsReachScriptedTypesInOrder) {
  Entity* watcher = MakeScripted("KeyWatcher(KeyboardNode)");
  ASSERT_NE(watcher, nullptr);
  KeyboardNode* scripted = static_cast<KeyboardNode*>(watcher);
  KeyboardNode* plain = static_cast<KeyboardNode*>(MakeNode(KeyboardNode::s_type));
  for (int32_t key : {17, 30}) {
    Subscribe(scripted, "SubscribeEventsForKey(key:integer):nothing", key);
    Subscribe(plain, "SubscribeEventsForKey(key:integer):nothing", key);
  }
  // Keys go down as 30, 17, 31 while the subscriptions are 17, 30. The two orders differ on
  // purpose, so the journal shows which one the node follows.
  Key(30, true);
  Key(17, true);
  Key(31, true);
  // The keyboard has to update before the nodes, since they look for keys that changed in its
  // latest update.
  m_keyboard->Update();
  scripted->Update();
  plain->Update();
  EXPECT_EQ(InputWatcherJournal(), (std::vector<std::string>{"key:pressed 17", "key:pressed 30"}))
      << "subscription order; unsubscribed keys and plain nodes send nothing";
  InputWatcherJournal().clear();
  // Key 17 stays held, so this round also shows that a held key sends no second press.
  Key(30, false);
  m_keyboard->Update();
  scripted->Update();
  EXPECT_EQ(InputWatcherJournal(), (std::vector<std::string>{"key:released 30"}));
}

TEST_F(KeyboardNodeTest, ToStringAndTheKeyboardKeysTable) {
  Entity* node = MakeNode(KeyboardNode::s_type);
  EXPECT_EQ(CallText(node, "ToString(key:integer):string", 1), "KEY_ESCAPE");
  // Code 0 belongs to no key, so the result is a null text.
  EXPECT_EQ(CallText(node, "ToString(key:integer):string", 0), "<null>");
  // Pins the table's size; the last spot below, index 117, is its final entry.
  ASSERT_EQ(kKeyboardKeyNameCount, 118);
  const struct {
    int index;
    const char* name;
    int code;
  } spots[] = {{0, "KEY_0", 11},        {1, "KEY_1", 2},         {10, "KEY_A", 30},    {35, "KEY_Z", 44},
               {36, "KEY_F1", 59},      {51, "KEY_ESCAPE", 1},   {72, "KEY_SPACE", 57}, {89, "KEY_NUMPADCOMMA", 179},
               {107, "KEY_RWIN", 220},  {117, "KEY_YEN", 125}};
  for (const auto& s : spots) {
    EXPECT_STREQ(kKeyboardKeyNames[s.index].name, s.name) << s.index;
    EXPECT_EQ(kKeyboardKeyNames[s.index].code, s.code) << s.index;
  }
  // Every entry is registered under its code, names and codes are unique,
  // and each comes back through the node's query.
  for (int i = 0; i < kKeyboardKeyNameCount; ++i) {
    const KeyboardKeyName& key = kKeyboardKeyNames[i];
    int value = -1;
    EXPECT_GE(FindEnumValue(key.name, &value), 0) << key.name;
    // Also catches a repeated name: the lookup gives one value per name, so two entries sharing a
    // name under different codes could not both match.
    EXPECT_EQ(value, key.code) << key.name;
    EXPECT_EQ(CallText(node, "ToString(key:integer):string", key.code), key.name);
    // Comparing only with earlier entries covers each pair of codes once.
    for (int j = 0; j < i; ++j) EXPECT_NE(kKeyboardKeyNames[j].code, key.code) << key.name;
  }
}

// Adds the platform mouse, plus a graphics device for tests that need a render size to clamp
// against.
class MouseNodeTest : public InputNodeFixture {
protected:
  void SetUp() override {
    InputNodeFixture::SetUp();
    m_mouse = CreateMouse();
  }
  void TearDown() override {
    // The device goes before the mouse and nodes that the base deletes. It is null in tests that
    // never call MakeDevice, and deleting null does nothing.
    delete m_gfx;
    InputNodeFixture::TearDown();
  }
  void MakeDevice(int width, int height) {
    D3D9ResetVirtualAdapter();
    m_gfx = CreateGfx(width, height, width, height, 0);
  }
  MouseNode* MakeMouse() { return static_cast<MouseNode*>(MakeNode(MouseNode::s_type)); }

  Mouse* m_mouse = nullptr;
  Gfx* m_gfx = nullptr;
};

TEST_F(MouseNodeTest, ClientPositionFollowsTheCursorClampedToTheRenderSize) {
  MakeDevice(128, 72);
  ASSERT_EQ(m_gfx->GetResolutionWidth(), 128);
  ASSERT_EQ(m_gfx->GetResolutionHeight(), 72);
  MouseNode* node = MakeMouse();
  // The upper bound is the size itself, not size minus one: 128 stays 128 and 300 becomes 128.
  // Negative values become 0, and each axis is clamped separately.
  const struct {
    int x, y;
    float clientX, clientY;
  } cases[] = {{10, 20, 10, 20}, {-30, 5, 0, 5}, {128, 72, 128, 72}, {300, -2, 128, 0}};
  for (const auto& c : cases) {
    SetCursorPos(c.x, c.y);
    // The mouse reads the cursor first, then the node takes its position from the mouse; swapped,
    // the node would lag one case behind.
    m_mouse->Update();
    node->Update();
    const Vector pos = CallVector(node, "GetClientPos:vector");
    EXPECT_EQ(pos.x, c.clientX) << c.x;
    EXPECT_EQ(pos.y, c.clientY) << c.y;
  }
}

TEST_F(MouseNodeTest, LockedMouseAccumulatesFromTheSetPosition) {
  MakeDevice(128, 72);
  MouseNode* node = MakeMouse();
  ValueCell cells[2] = {};
  SetCellTruth(&cells[0], true);
  CallNothing(node, "SetLockedToCenter(locked:truth)", cells);
  EXPECT_TRUE(m_mouse->IsLockedToCenter());
  // The cells are reused: cell 0 held the lock flag, and now the two cells hold x and y.
  SetCellInt(&cells[0], 30);
  SetCellInt(&cells[1], 20);
  CallNothing(node, "SetClientPos(x:integer, y:integer):nothing", cells);
  // Without a window the client centre is (0, 0): the cursor's position is
  // the offset of this frame.
  SetCursorPos(5, -3);
  m_mouse->Update();
  const Vector delta = CallVector(node, "GetDelta:vector");
  EXPECT_EQ(delta.x, 5.0f);
  EXPECT_EQ(delta.y, -3.0f);
  // The offset is added to the set position: 30 + 5 = 35 and 20 - 3 = 17. The next frame adds 100
  // to 35, and 135 is clamped to the width of 128.
  node->Update();
  EXPECT_EQ(node->GetClientX(), 35);
  EXPECT_EQ(node->GetClientY(), 17);
  SetCursorPos(100, 0);
  m_mouse->Update();
  node->Update();
  EXPECT_EQ(node->GetClientX(), 128) << "clamped";
}

TEST_F(MouseNodeTest, ButtonsWheelNamesAndEvents) {
  Entity* watcher = MakeScripted("MouseWatcher(MouseNode)");
  ASSERT_NE(watcher, nullptr);
  MouseNode* plain = MakeMouse();
  // Button values are 1 for left, 2 for middle and 4 for right. The left button goes down and up
  // before a node looks, yet both its press and its release must still be reported.
  m_mouse->OnWindowMessage(WM_RBUTTONDOWN, 0);
  m_mouse->OnWindowMessage(WM_LBUTTONDOWN, 0);
  m_mouse->OnWindowMessage(WM_LBUTTONUP, 0);
  // WM_MOUSEWHEEL carries the wheel distance in the high word of wParam, so 120, one notch, is
  // shifted up by 16.
  m_mouse->OnWindowMessage(WM_MOUSEWHEEL, static_cast<WPARAM>(120) << 16);
  EXPECT_TRUE(CallTruth(plain, "IsButtonDown(button:integer):truth", 4));
  EXPECT_TRUE(CallTruth(plain, "IsButtonPressed(button:integer):truth", 1));
  EXPECT_TRUE(CallTruth(plain, "IsButtonReleased(button:integer):truth", 1));
  EXPECT_FALSE(CallTruth(plain, "IsButtonDown(button:integer):truth", 3));
  EXPECT_EQ(CallInteger(plain, "GetMouseWheelDelta:integer", 0), 120);
  EXPECT_EQ(CallText(plain, "ToString(button:integer):string", 2), "MOUSE_BUTTON_MIDDLE");
  EXPECT_EQ(CallText(plain, "ToString(button:integer):string", 3), "<null>");
  // The right button went down first, but the left one's entries come first: events are sent
  // button by button, not in order of arrival. The plain node's update adds no entries.
  static_cast<MouseNode*>(watcher)->Update();
  plain->Update();
  EXPECT_EQ(InputWatcherJournal(),
            (std::vector<std::string>{"mouse:pressed 1", "mouse:released 1", "mouse:pressed 4"}));
}

// The first node made while no node is current becomes current. Deleting it leaves the place empty
// although the second still lives, and the third, made afterwards, takes it.
TEST_F(MouseNodeTest, TheFirstMouseNodeIsCurrentUntilItGoes) {
  MouseNode* first = MakeMouse();
  MouseNode* second = MakeMouse();
  EXPECT_EQ(MouseNode::GetCurrent(), first);
  DeleteNode(first);
  EXPECT_EQ(MouseNode::GetCurrent(), nullptr) << "the second does not take over";
  MouseNode* third = MakeMouse();
  EXPECT_EQ(MouseNode::GetCurrent(), third);
  (void)second;
}

}  // namespace
