/*
 * Answers key queries from the shared Keyboard instance and turns state changes of chosen keys
 * into script messages. The static queries and Update go through one guarded lookup, so a missing
 * keyboard or a code out of range gives the same answer everywhere. Subscriptions matter only to
 * Update: a key can be queried without being subscribed, and a subscribed key produces messages
 * only when the node's type has a script. The table at the end pairs key names with the codes that
 * these calls take.
 */
#include "kernel/scenegraph/input/keyboardnode.h"

#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/win32/keyboard_win32.h"

EntityType* KeyboardNode::s_type = nullptr;

namespace {

const int kKeyboardNodeCategory = 22;

// Returns 0 when there is no keyboard or the code lies outside the range, which clears every flag,
// so the three queries below answer false without checks of their own. Codes -1 and 256 both end
// here and never reach GetKeyState.
uint8_t KeyboardNodeKeyState(int32_t key) {
  const Keyboard* keyboard = Keyboard::GetInstance();
  return keyboard && key >= 0 && key <= 255 ? keyboard->GetKeyState(key) : 0;
}

// The single cell carries the key code, matching the one integer in both signatures Update passes.
void SendKeyEvent(KeyboardNode* node, const char* signature, int32_t key) {
  ValueCell cell = 0;
  SetCellInt(&cell, key);
  node->SendMessage(static_cast<uint32_t>(GetMessageId(signature)), &cell);
}

}  // namespace

KeyboardNode::KeyboardNode(EntityType* type) : Node(type), m_subscribedKeys(kKeyboardNodeCategory, ALLOCATOR_DEFAULT) {}

KeyboardNode::~KeyboardNode() {}

// Down, pressed and released are separate bits of one state value, so each query masks its own bit
// and nothing here makes them exclude one another.
bool KeyboardNode::IsKeyDown(int32_t key) { return (KeyboardNodeKeyState(key) & kKeyDown) != 0; }
bool KeyboardNode::IsKeyPressed(int32_t key) { return (KeyboardNodeKeyState(key) & kKeyPressed) != 0; }
bool KeyboardNode::IsKeyReleased(int32_t key) { return (KeyboardNodeKeyState(key) & kKeyReleased) != 0; }

bool KeyboardNode::IsPresent() {
  const Keyboard* keyboard = Keyboard::GetInstance();
  return keyboard && keyboard->IsPresent();
}

void KeyboardNode::SubscribeEventsForKey(int32_t key) {
  // The scan keeps each key in the list once; a second entry would make Update send every event
  // for that key twice. The code is not range-checked here: 300 is stored, but its state reads 0,
  // so it never sends anything.
  for (int i = 0; i < m_subscribedKeys.Count(); ++i) {
    if (m_subscribedKeys[i] == key) return;
  }
  m_subscribedKeys.PushBack(key);
}

void KeyboardNode::UnSubscribeEventsForKey(int32_t key) {
  // Compacts the list in place. kept never runs ahead of i, so a write lands only on a slot
  // already read. Removing 30 from 30, 48, 30, 17 moves 48 to slot 0 and 17 to slot 1, and kept
  // ends at 2.
  int kept = 0;
  for (int i = 0; i < m_subscribedKeys.Count(); ++i) {
    if (m_subscribedKeys[i] != key) m_subscribedKeys[kept++] = m_subscribedKeys[i];
  }
  // Cuts off the leftover tail. When the key was not in the list, kept equals the old count and
  // nothing changes.
  m_subscribedKeys.Resize(kept);
}

void KeyboardNode::Update() {
  // Without a script there is no handler to receive the events; the subscriptions themselves are
  // left as they are.
  if (!GetType() || !GetType()->GetScript() || m_subscribedKeys.Count() == 0) return;
  // A handler may change the subscriptions: walk a copy.
  vec<int32_t> keys(kKeyboardNodeCategory, ALLOCATOR_DEFAULT);
  for (int i = 0; i < m_subscribedKeys.Count(); ++i) keys.PushBack(m_subscribedKeys[i]);
  // Because the copy is walked, a key unsubscribed by a handler can still send its event in this
  // pass, and a key added by a handler waits for the next Update.
  for (int i = 0; i < keys.Count(); ++i) {
    // Two separate tests, not an else: if both bits are set, the script gets the press first and
    // then the release.
    if (IsKeyPressed(keys[i])) SendKeyEvent(this, "Subscribed_Key_Was_Pressed(integer)", keys[i]);
    if (IsKeyReleased(keys[i])) SendKeyEvent(this, "Subscribed_Key_Was_Released(integer)", keys[i]);
  }
}

// The codes follow no order of the names (KEY_0 is 11, KEY_1 is 2), so they have to be listed. All
// lie between 1 and 221, inside the range the queries accept. The count constant must change with
// the rows: too small a count does not compile, and too large a one leaves entries with a null
// name at the end.
const KeyboardKeyName kKeyboardKeyNames[kKeyboardKeyNameCount] = {
    {"KEY_0", 11},           {"KEY_1", 2},           {"KEY_2", 3},           {"KEY_3", 4},
    {"KEY_4", 5},            {"KEY_5", 6},           {"KEY_6", 7},           {"KEY_7", 8},
    {"KEY_8", 9},            {"KEY_9", 10},          {"KEY_A", 30},          {"KEY_B", 48},
    {"KEY_C", 46},           {"KEY_D", 32},          {"KEY_E", 18},          {"KEY_F", 33},
    {"KEY_G", 34},           {"KEY_H", 35},          {"KEY_I", 23},          {"KEY_J", 36},
    {"KEY_K", 37},           {"KEY_L", 38},          {"KEY_M", 50},          {"KEY_N", 49},
    {"KEY_O", 24},           {"KEY_P", 25},          {"KEY_Q", 16},          {"KEY_R", 19},
    {"KEY_S", 31},           {"KEY_T", 20},          {"KEY_U", 22},          {"KEY_V", 47},
    {"KEY_W", 17},           {"KEY_X", 45},          {"KEY_Y", 21},          {"KEY_Z", 44},
    {"KEY_F1", 59},          {"KEY_F2", 60},         {"KEY_F3", 61},         {"KEY_F4", 62},
    {"KEY_F5", 63},          {"KEY_F6", 64},         {"KEY_F7", 65},         {"KEY_F8", 66},
    {"KEY_F9", 67},          {"KEY_F10", 68},        {"KEY_F11", 87},        {"KEY_F12", 88},
    {"KEY_F13", 100},        {"KEY_F14", 101},       {"KEY_F15", 102},       {"KEY_ESCAPE", 1},
    {"KEY_INSERT", 210},     {"KEY_DELETE", 211},    {"KEY_HOME", 199},      {"KEY_END", 207},
    {"KEY_PAGEUP", 201},     {"KEY_PAGEDOWN", 209},  {"KEY_APOSTROPHE", 40}, {"KEY_BACKSPACE", 14},
    {"KEY_BACKSLASH", 43},   {"KEY_CAPSLOCK", 58},   {"KEY_COMMA", 51},      {"KEY_EQUALS", 13},
    {"KEY_GRAVE", 41},       {"KEY_LBRACKET", 26},   {"KEY_MINUS", 12},      {"KEY_PERIOD", 52},
    {"KEY_RBRACKET", 27},    {"KEY_RETURN", 28},     {"KEY_SEMICOLON", 39},  {"KEY_SLASH", 53},
    {"KEY_SPACE", 57},       {"KEY_TAB", 15},        {"KEY_DOWN", 208},      {"KEY_LEFT", 203},
    {"KEY_RIGHT", 205},      {"KEY_UP", 200},        {"KEY_NUMLOCK", 69},    {"KEY_NUMPAD0", 82},
    {"KEY_NUMPAD1", 79},     {"KEY_NUMPAD2", 80},    {"KEY_NUMPAD3", 81},    {"KEY_NUMPAD4", 75},
    {"KEY_NUMPAD5", 76},     {"KEY_NUMPAD6", 77},    {"KEY_NUMPAD7", 71},    {"KEY_NUMPAD8", 72},
    {"KEY_NUMPAD9", 73},     {"KEY_NUMPADCOMMA", 179}, {"KEY_NUMPADENTER", 156}, {"KEY_NUMPADEQUALS", 141},
    {"KEY_NUMPADMULTIPLY", 55}, {"KEY_NUMPADADD", 78}, {"KEY_DECIMAL", 83},  {"KEY_DIVIDE", 181},
    {"KEY_SUBTRACT", 74},    {"KEY_LCONTROL", 29},   {"KEY_LALT", 56},       {"KEY_LSHIFT", 42},
    {"KEY_RCONTROL", 157},   {"KEY_RALT", 184},      {"KEY_RSHIFT", 54},     {"KEY_SCROLLLOCK", 70},
    {"KEY_SYSRQ", 183},      {"KEY_PAUSE", 197},     {"KEY_LWIN", 219},      {"KEY_RWIN", 220},
    {"KEY_APPS", 221},       {"KEY_AT", 145},        {"KEY_AX", 150},        {"KEY_COLON", 146},
    {"KEY_CONVERT", 121},    {"KEY_KANA", 112},      {"KEY_KANJI", 148},     {"KEY_NOCONVERT", 123},
    {"KEY_UNLABELED", 151},  {"KEY_YEN", 125},
};
