/*
 * Turns raw keyboard, mouse and game controller input into named controls. At play start a
 * ControlSetup walks its subtree and groups the Controls it finds into records; callers look up a
 * record's index by name and then poll by that index. Each poll asks the record's bindings for
 * their device state and merges the answers. Pad bindings read the controller chosen by one
 * process-wide index, so changing it redirects all of them at once. Stick bindings keep state
 * between polls, which makes polling more than a plain read.
 */
#include "kernel/scenegraph/input/controlsetup.h"

#include "kernel/script/entity/entitytype.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/gamecontroller.h"
#include "libs/adapter/win32/keyboard_win32.h"
#include "libs/adapter/win32/mouse_win32.h"

EntityType* Control::s_type = nullptr;
EntityType* ControlSetup::s_type = nullptr;

namespace {

// Memory category of the control records.
const int kControlRecordCategory = 76;
const int32_t kStickDirectionCount = 8;
const int32_t kActiveControllerStartButton = 4;

const char* const kStickDirectionNames[kStickDirectionCount] = {
    "LEFT_STICK_LEFT", "LEFT_STICK_RIGHT", "LEFT_STICK_UP", "LEFT_STICK_DOWN",
    "RIGHT_STICK_LEFT", "RIGHT_STICK_RIGHT", "RIGHT_STICK_UP", "RIGHT_STICK_DOWN"};

// Starting at 0 means SelectActiveController has no effect until something sets this to -1.
int32_t g_activeController = 0;

GameController* ActiveController() { return GameController::GetController(g_activeController); }

// The search order of the name setter: table kind and the codes searched.
struct ControlKeyTable {
  int32_t device;
  int32_t codeCount;
};
// The order settles names that occur in more than one table: the earlier table wins. Each count is
// exclusive, and codes without a name are skipped, so the stick row effectively ends after its 8
// directions.
const ControlKeyTable kControlKeySearch[] = {{CONTROL_DEVICE_KEYBOARD, 255},
                                             {CONTROL_DEVICE_MOUSE_AXIS, 10},
                                             {CONTROL_DEVICE_MOUSE_BUTTON, 10},
                                             {CONTROL_DEVICE_PAD_BUTTON, 255},
                                             {CONTROL_DEVICE_PAD_STICK, 255}};

// The stick component a direction reads, turned so that the direction is
// positive, kept in [0, 1].
float StickDirectionValue(const GameController* controller, int32_t key) {
  if (key < 0 || key >= kStickDirectionCount) return 0.0f;
  float x = 0.0f, y = 0.0f;
  // The names come in fours per stick. Key 6, RIGHT_STICK_UP, is stick 1 and direction 2, so a y
  // of -0.75 reads as 0.75.
  controller->GetStick(key / 4, &x, &y);
  const int within = key % 4;
  float v = within == 0 ? -x : within == 1 ? x : within == 2 ? -y : y;
  // A stick pushed the opposite way is negative here and reads as 0, so two opposite directions
  // are never down together.
  if (v < 0.0f) v = 0.0f;
  if (v > 1.0f) v = 1.0f;
  return v;
}

}  // namespace

// Null and the empty string differ for SetKeyStr: a null name is passed over, an empty one can
// match.
const char* GetControlKeyName(int32_t device, int32_t key) {
  switch (device) {
    case CONTROL_DEVICE_NONE: return "";
    case CONTROL_DEVICE_KEYBOARD: return GetKeyName(key);
    case CONTROL_DEVICE_MOUSE_AXIS: return GetMouseAxisName(key);
    case CONTROL_DEVICE_MOUSE_BUTTON: return GetMouseButtonName(key);
    case CONTROL_DEVICE_PAD_BUTTON: return GetGamepadButtonName(key);
    case CONTROL_DEVICE_PAD_STICK: return key >= 0 && key < kStickDirectionCount ? kStickDirectionNames[key] : nullptr;
    default: return nullptr;
  }
}

// ---------------------------------------------------------------- Control

Control::Control(EntityType* type) : Node(type), m_key(-1), m_stickWasDown(false), m_device(CONTROL_DEVICE_KEYBOARD) {}

void Control::SetKey(int32_t key) {
  // Once a key is set, the constructor's -1 cannot be put back this way.
  if (key >= 0) m_key = key;
}

const char* Control::GetKeyStr() const { return GetControlKeyName(m_device, m_key); }

void Control::SetKeyStr(const char* s) {
  for (const ControlKeyTable& table : kControlKeySearch) {
    for (int32_t code = 0; code < table.codeCount; ++code) {
      const char* name = GetControlKeyName(table.device, code);
      // Null is searched as an empty string, so it takes the first code whose name is empty, if
      // there is one.
      if (name && StrEqualsNoCase(name, s ? s : "")) {
        m_device = table.device;
        m_key = code;
        return;
      }
    }
  }
  // With this device Poll reports an idle state and GetKeyStr gives an empty string, whatever key
  // is kept.
  m_device = CONTROL_DEVICE_NONE;
}

ControlState Control::Poll() {
  ControlState state;
  switch (m_device) {
    case CONTROL_DEVICE_KEYBOARD: {
      const Keyboard* keyboard = Keyboard::GetInstance();
      // Without a keyboard, or with the key still unset at -1, the bits stay 0 and the control
      // reads as idle.
      const uint8_t bits = keyboard && m_key >= 0 && m_key <= 255 ? keyboard->GetKeyState(m_key) : 0;
      state.down = (bits & kKeyDown) != 0;
      state.pressed = (bits & kKeyPressed) != 0;
      state.released = (bits & kKeyReleased) != 0;
      state.pressure = state.down ? 1.0f : 0.0f;
      break;
    }
    case CONTROL_DEVICE_MOUSE_BUTTON: {
      const Mouse* mouse = Mouse::GetInstance();
      const uint32_t bits = mouse ? mouse->GetButtonState(m_key) : 0;
      state.down = (bits & kMouseDown) != 0;
      state.pressed = (bits & kMousePressed) != 0;
      state.released = (bits & kMouseReleased) != 0;
      state.pressure = state.down ? 1.0f : 0.0f;
      break;
    }
    case CONTROL_DEVICE_PAD_BUTTON: {
      const GameController* controller = ActiveController();
      // Leaving here returns the default state: no flags and no pressure.
      if (!controller || m_key < 0 || m_key >= kGamepadButtonCount) break;
      state.down = controller->IsButtonDown(m_key);
      state.pressed = controller->IsButtonPressed(m_key);
      state.released = controller->IsButtonReleased(m_key);
      state.pressure = controller->GetAnalog(m_key);
      break;
    }
    case CONTROL_DEVICE_PAD_STICK: {
      const GameController* controller = ActiveController();
      // A missing controller reads as 0, so a direction that was down is reported as released once
      // when the controller goes away.
      const float v = controller ? StickDirectionValue(controller, m_key) : 0.0f;
      state.down = v > 0.0f;
      // The edges are between polls, not frames: the first poll at 0.4 gives pressed and down, a
      // second one at the same value only down. Keep the returned state if several flags are
      // needed.
      state.pressed = state.down && !m_stickWasDown;
      state.released = !state.down && m_stickWasDown;
      state.pressure = v;
      // Stored last, because both edge tests above compare with the previous poll.
      m_stickWasDown = state.down;
      break;
    }
    default: break;
  }
  return state;
}

int32_t Control::GetPosition() const {
  if (m_device != CONTROL_DEVICE_MOUSE_AXIS || (m_key != 0 && m_key != 1)) return 0;
  const Mouse* mouse = Mouse::GetInstance();
  if (!mouse) return 0;
  int x = mouse->GetX(), y = mouse->GetY();
  // Without a Gfx instance the mouse coordinates are returned unconverted.
  if (const Gfx* gfx = Gfx::GetInstance()) gfx->WindowToScreen(&x, &y);
  return m_key == 0 ? x : y;
}

// ---------------------------------------------------------------- ControlSetup

ControlSetup::ControlSetup(EntityType* type) : Node(type), m_controls(kControlRecordCategory, ALLOCATOR_DEFAULT) {}

ControlSetup::~ControlSetup() { ClearRecords(); }

// The records are owned here; the Controls they refer to belong to the scene and are not deleted.
void ControlSetup::ClearRecords() {
  for (int i = 0; i < m_controls.Count(); ++i) delete m_controls[i];
  m_controls.Clear();
}

void ControlSetup::OnScenePlay() { Rebuild(); }

void ControlSetup::Rebuild() {
  // Indices handed out earlier may name other records after this, so callers have to look them up
  // again.
  ClearRecords();
  for (Node* child = GetFirstChild(); child; child = child->GetNextSibling()) Gather(child);
}

// Visits a node before its children, so records are ordered by the first appearance of their name
// and bindings by tree order. Controls named Jump, Fire and jump give record 0 with two bindings
// and record 1 with one. Controls without a name share one record with an empty name.
void ControlSetup::Gather(Node* node) {
  if (Control* control = CastToControl(node)) {
    const char* name = control->GetName() ? control->GetName() : "";
    ControlRecord* record = nullptr;
    for (int i = 0; i < m_controls.Count() && !record; ++i) {
      if (StrEqualsNoCase(m_controls[i]->name.CStr(), name)) record = m_controls[i];
    }
    if (!record) {
      record = new ControlRecord();
      record->name = name;
      m_controls.PushBack(record);
    }
    record->bindings.PushBack(EntityRef(control));
  }
  // Descends below Controls too, so a Control nested in another is also bound.
  for (Node* child = node->GetFirstChild(); child; child = child->GetNextSibling()) Gather(child);
}

const char* ControlSetup::GetControlName(int32_t index) const {
  return index >= 0 && index < m_controls.Count() ? m_controls[index]->name.CStr() : nullptr;
}

int32_t ControlSetup::GetBindingCount(int32_t index) const {
  if (index < 0 || index >= m_controls.Count()) return 0;
  return m_controls[index]->bindings.Count();
}

Control* ControlSetup::GetBinding(int32_t index, int32_t binding) const {
  // An index outside the records has a count of 0, so this check covers both arguments.
  if (binding < 0 || binding >= GetBindingCount(index)) return nullptr;
  // The cast holds because Gather stores nothing but Controls. The result is null for a binding
  // whose Control has been deleted.
  return static_cast<Control*>(m_controls[index]->bindings[binding].Get());
}

int32_t ControlSetup::GetControlID(const char* name) const {
  if (!name) return -1;
  for (int i = 0; i < m_controls.Count(); ++i) {
    if (StrEqualsNoCase(m_controls[i]->name.CStr(), name)) return i;
  }
  return -1;
}

int32_t ControlSetup::GetControlKey(const char* name) const { return GetControlKeyFromID(GetControlID(name)); }

int32_t ControlSetup::GetControlKeyFromID(int32_t index) const {
  // Only the first binding in tree order counts. An unknown name arrives as index -1, finds no
  // binding and yields -1 again.
  const Control* first = GetBinding(index, 0);
  return first ? first->GetKey() : -1;
}

ControlState ControlSetup::PollControl(int32_t index) {
  ControlState combined;
  // There is no early exit, because every stick binding has to see the poll to keep its memory
  // current. Pressures of 1.0 from a key and 0.4 from a stick give 1.0. Released and down can both
  // be set when one binding is let go while another is held.
  for (int32_t i = 0; i < GetBindingCount(index); ++i) {
    Control* control = GetBinding(index, i);
    if (!control) continue;
    const ControlState one = control->Poll();
    if (one.pressure > combined.pressure) combined.pressure = one.pressure;
    combined.pressed = combined.pressed || one.pressed;
    combined.released = combined.released || one.released;
    combined.down = combined.down || one.down;
  }
  return combined;
}

int32_t ControlSetup::GetControlPos(int32_t index) const {
  const int32_t count = GetBindingCount(index);
  // Uses the last binding, whereas the key lookup uses the first. It has to be a mouse axis to
  // give a position; otherwise the result is 0.
  const Control* last = count > 0 ? GetBinding(index, count - 1) : nullptr;
  return last ? last->GetPosition() : 0;
}

// ---------------------------------------------------------------- active controller

int32_t GetActiveController() { return g_activeController; }

void SetActiveController(int32_t index) { g_activeController = index; }

void SelectActiveController() {
  if (g_activeController != -1) return;
  for (int32_t i = 0; i < GameController::GetControllerCount(); ++i) {
    if (GameController::GetController(i)->IsButtonPressed(kActiveControllerStartButton)) {
      g_activeController = i;
      return;
    }
  }
}

Control* CastToControl(Entity* entity) {
  // Types derived from Control pass as well. Before the type is registered everything gives null,
  // so Gather would find no controls.
  if (!entity || !Control::s_type || !entity->GetType() || !entity->GetType()->IsOfType(Control::s_type)) return nullptr;
  return static_cast<Control*>(entity);
}

ControlSetup* CastToControlSetup(Entity* entity) {
  if (!entity || !ControlSetup::s_type || !entity->GetType() || !entity->GetType()->IsOfType(ControlSetup::s_type)) {
    return nullptr;
  }
  return static_cast<ControlSetup*>(entity);
}
