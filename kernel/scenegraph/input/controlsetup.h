#pragma once
// Named logical controls. A Control binds one device input (a keyboard key,
// a mouse position axis or button, a button or stick direction of the
// active game controller); a ControlSetup gathers the Controls of its
// subtree at each play start into records by name (without case), and a
// record reads as the OR of its bindings' flags and the largest pressure.
#include <cstdint>

#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entityref.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

// Device kinds of a binding.
enum ControlDevice {
  CONTROL_DEVICE_NONE = 0,
  CONTROL_DEVICE_KEYBOARD = 1,
  CONTROL_DEVICE_MOUSE_AXIS = 2,
  CONTROL_DEVICE_MOUSE_BUTTON = 3,
  CONTROL_DEVICE_PAD_BUTTON = 4,
  CONTROL_DEVICE_PAD_STICK = 5
};

struct ControlState {
  float pressure = 0.0f;
  bool pressed = false;
  bool released = false;
  bool down = false;
};

class Control : public Node {
public:
  explicit Control(EntityType* type);
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(Control)); }

  int32_t GetKey() const { return m_key; }
  // Negative keys are ignored.
  void SetKey(int32_t key);
  int32_t GetDevice() const { return m_device; }
  void SetDevice(int32_t device) { m_device = device; }
  // The key's name in the current device's table: "" for device 0 (and the
  // tables' empty names), null for a device outside 0-5 or a key without one.
  const char* GetKeyStr() const;
  // The first table (keyboard, mouse axis, mouse button, pad button, stick
  // direction) naming s without case sets device and key; no match sets
  // device 0 and keeps the key.
  void SetKeyStr(const char* s);
  bool GetStickWasDown() const { return m_stickWasDown; }

  // One poll of the binding; a stick direction remembers whether it was down.
  ControlState Poll();
  // Mouse position in render pixels for a mouse axis binding, else 0.
  int32_t GetPosition() const;

  static EntityType* s_type;

private:
  int32_t m_key;
  bool m_stickWasDown;
  int32_t m_device;
};

// The name of key in the table of device ("" for device 0; null for none).
const char* GetControlKeyName(int32_t device, int32_t key);

class ControlSetup : public Node {
public:
  explicit ControlSetup(EntityType* type);
  ~ControlSetup() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(ControlSetup)); }
  void OnScenePlay() override;

  // Rebuilds the records from the Controls below this node.
  void Rebuild();
  int32_t GetControlCount() const { return m_controls.Count(); }
  const char* GetControlName(int32_t index) const;
  // Bindings still alive of a record (0 outside the records).
  int32_t GetBindingCount(int32_t index) const;
  Control* GetBinding(int32_t index, int32_t binding) const;

  // Index of the first record of that name (without case); -1 for null or none.
  int32_t GetControlID(const char* name) const;
  int32_t GetControlKey(const char* name) const;
  int32_t GetControlKeyFromID(int32_t index) const;
  // Polls every binding of the record in order; 0 / false outside the records.
  ControlState PollControl(int32_t index);
  bool IsControlDown(int32_t index) { return PollControl(index).down; }
  bool IsControlPressed(int32_t index) { return PollControl(index).pressed; }
  bool IsControlReleased(int32_t index) { return PollControl(index).released; }
  float GetControlPressure(int32_t index) { return PollControl(index).pressure; }
  int32_t GetControlPos(int32_t index) const;

  static EntityType* s_type;

private:
  struct ControlRecord {
    Str name;
    // Counted references: a binding deleted between play starts reads as
    // gone instead of dangling.
    vec<EntityRef> bindings;
  };
  void ClearRecords();
  void Gather(Node* node);

  vec<ControlRecord*> m_controls;
};

// The process's active controller: an index into the platform controller
// list, -1 for none. Starts at 0.
int32_t GetActiveController();
void SetActiveController(int32_t index);
// While no controller is active, the first in list order whose button 4 was
// pressed this frame becomes it.
void SelectActiveController();

Control* CastToControl(Entity* entity);
ControlSetup* CastToControlSetup(Entity* entity);

EntityType* RegisterControlType();
void UnregisterControlType();
EntityType* RegisterControlSetupType();
void UnregisterControlSetupType();
