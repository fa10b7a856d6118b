// The registered script types "KeyboardNode" and "MouseNode" and the global
// enumerations KeyboardKeys and MouseButtons.
#include "kernel/scenegraph/input/inputnodetext.h"
#include "kernel/scenegraph/input/keyboardnode.h"
#include "kernel/scenegraph/input/mousenode.h"
#include "kernel/script/entity/entitytype.h"

namespace {

// Only handlers that depend on a particular node use these unchecked casts. The others call static
// functions and ignore the object they are given.
KeyboardNode* KeyboardOf(void* object) { return static_cast<KeyboardNode*>(object); }
MouseNode* MouseOf(void* object) { return static_cast<MouseNode*>(object); }

// Key state is shared rather than kept per node, so two KeyboardNode objects asked at the same
// moment give the same answer. The result takes cell a and the key code is read from a + 1.
void IsKeyDownMSG(void*, ValueCell* a) { SetCellTruth(a, KeyboardNode::IsKeyDown(GetCellInt(a + 1))); }
void IsKeyPressedMSG(void*, ValueCell* a) { SetCellTruth(a, KeyboardNode::IsKeyPressed(GetCellInt(a + 1))); }
void IsKeyReleasedMSG(void*, ValueCell* a) { SetCellTruth(a, KeyboardNode::IsKeyReleased(GetCellInt(a + 1))); }
// Subscriptions, unlike key queries, belong to the node the message was sent to. There is no
// result, so the key code is in a itself.
void SubscribeMSG(void* n, ValueCell* a) { KeyboardOf(n)->SubscribeEventsForKey(GetCellInt(a)); }
void UnSubscribeMSG(void* n, ValueCell* a) { KeyboardOf(n)->UnSubscribeEventsForKey(GetCellInt(a)); }
void KeyboardIsPresentMSG(void*, ValueCell* a) { SetCellTruth(a, KeyboardNode::IsPresent()); }
// The name comes from the values that RegisterKeyboardNodeType adds to KeyboardKeys, so the lookup
// depends on that registration having run.
void KeyToStringMSG(void*, ValueCell* a) { SetEnumNameResult(a, "KeyboardKeys", GetCellInt(a + 1)); }

void MouseIsButtonDownMSG(void*, ValueCell* a) { SetCellTruth(a, MouseNode::IsButtonDown(GetCellInt(a + 1))); }
void MouseIsButtonPressedMSG(void*, ValueCell* a) { SetCellTruth(a, MouseNode::IsButtonPressed(GetCellInt(a + 1))); }
void MouseIsButtonReleasedMSG(void*, ValueCell* a) {
  SetCellTruth(a, MouseNode::IsButtonReleased(GetCellInt(a + 1)));
}
void MouseToStringMSG(void*, ValueCell* a) { SetEnumNameResult(a, "MouseButtons", GetCellInt(a + 1)); }
void GetDeltaMSG(void*, ValueCell* a) { SetCellVector(a, MouseNode::GetDelta()); }
// The integer client coordinates are converted to float because script vectors hold floats; z is
// unused and stays 0.
void GetClientPosMSG(void* n, ValueCell* a) {
  SetCellVector(a, Vector(static_cast<float>(MouseOf(n)->GetClientX()), static_cast<float>(MouseOf(n)->GetClientY()),
                          0.0f));
}
void GetMouseWheelDeltaMSG(void*, ValueCell* a) { SetCellInt(a, MouseNode::GetMouseWheelDelta()); }
// Both coordinates are taken as integers, x from a and y from a + 1, although GetClientPos hands
// them back as a vector.
void SetClientPosMSG(void* n, ValueCell* a) { MouseOf(n)->SetClientPos(GetCellInt(a), GetCellInt(a + 1)); }
// Locking goes through a static function, so it applies to the mouse as a whole and not to the
// node that received the message. Showing and hiding the cursor work the same way.
void SetLockedToCenterMSG(void*, ValueCell* a) { MouseNode::SetLockedToCenter(GetCellTruth(a)); }
void ShowCursorMSG(void*, ValueCell*) { MouseNode::ShowCursor(); }
void HideCursorMSG(void*, ValueCell*) { MouseNode::HideCursor(); }

const char* GetTextureCursorThunk(void* n) { return MouseOf(n)->GetTextureCursor(); }
// The texture name, in contrast, is set through the individual node.
void SetTextureCursorThunk(void* n, const char* name) { MouseOf(n)->SetTextureCursor(name); }

Entity* KeyboardNodeFactory(int, EntityType* type) { return new KeyboardNode(type); }
Entity* MouseNodeFactory(int, EntityType* type) { return new MouseNode(type); }

}  // namespace

// The early return covers the key names as well: as long as the type exists, a second call adds
// neither handlers nor enumeration values again.
EntityType* RegisterKeyboardNodeType() {
  if (KeyboardNode::s_type) return KeyboardNode::s_type;
  EntityType* type = new EntityType("KeyboardNode", RegisterNodeType());
  KeyboardNode::s_type = type;
  type->SetFactory(KeyboardNodeFactory);
  const InputNodeHandler handlers[] = {
      {"IsKeyDown(key:integer):truth", IsKeyDownMSG, "KeyboardNode::IsKeyDownMSG"},
      {"IsKeyPressed(key:integer):truth", IsKeyPressedMSG, "KeyboardNode::IsKeyPressedMSG"},
      {"IsKeyReleased(key:integer):truth", IsKeyReleasedMSG, "KeyboardNode::IsKeyReleasedMSG"},
      {"SubscribeEventsForKey(key:integer):nothing", SubscribeMSG, "KeyboardNode::SubscribeEventsForKeyMSG"},
      {"UnSubscribeEventsForKey(key:integer):nothing", UnSubscribeMSG, "KeyboardNode::UnSubscribeEventsForKeyMSG"},
      {"IsPresent:truth", KeyboardIsPresentMSG, "KeyboardNode::IsPresentMSG"},
      {"ToString(key:integer):string", KeyToStringMSG, "KeyboardNode::ToStringMSG"},
  };
  for (const InputNodeHandler& h : handlers) type->AddMessageHandler(h.signature, h.function, "", h.name);
  // Subscribed key events are declared for scripts to handle and have no native function. The
  // integer in the signature is their one argument.
  type->AddMessage("Subscribed_Key_Was_Pressed(integer)");
  type->AddMessage("Subscribed_Key_Was_Released(integer)");
  type->Finalize();
  // The key names go into a global enumeration and not into the type, so they can follow Finalize.
  // Each row of kKeyboardKeyNames supplies both the name and the code, which means a new key needs
  // only a new row there.
  for (const KeyboardKeyName& key : kKeyboardKeyNames) RegisterEnumValue("KeyboardKeys", key.name, key.code);
  return type;
}

// Safe to repeat, since the pointer is null after the first call and deleting null does nothing.
void UnregisterKeyboardNodeType() {
  delete KeyboardNode::s_type;
  KeyboardNode::s_type = nullptr;
}

// Follows the same pattern as the keyboard type, except that it also has a property. The property
// and the messages must be in place before Finalize.
EntityType* RegisterMouseNodeType() {
  if (MouseNode::s_type) return MouseNode::s_type;
  EntityType* type = new EntityType("MouseNode", RegisterNodeType());
  MouseNode::s_type = type;
  type->SetFactory(MouseNodeFactory);
  type->AddStringProperty("textureCursor", GetTextureCursorThunk, "MouseNode::GetTextureCursor", SetTextureCursorThunk,
                          "MouseNode::SetTextureCursor", "control=resource|type=*.bmp", "const char*");
  // The rows may live in a local array because the loop below uses them before the function
  // returns; the strings themselves are literals and last for the whole run.
  const InputNodeHandler handlers[] = {
      {"IsButtonDown(button:integer):truth", MouseIsButtonDownMSG, "MouseNode::IsButtonDownMSG"},
      {"IsButtonPressed(button:integer):truth", MouseIsButtonPressedMSG, "MouseNode::IsButtonPressedMSG"},
      {"IsButtonReleased(button:integer):truth", MouseIsButtonReleasedMSG, "MouseNode::IsButtonReleasedMSG"},
      {"ToString(button:integer):string", MouseToStringMSG, "MouseNode::ToStringMSG"},
      {"GetDelta:vector", GetDeltaMSG, "MouseNode::GetDeltaMSG"},
      {"GetClientPos:vector", GetClientPosMSG, "MouseNode::GetClientPosMSG"},
      {"GetMouseWheelDelta:integer", GetMouseWheelDeltaMSG, "MouseNode::GetMouseWheelDeltaMSG"},
      {"SetClientPos(x:integer, y:integer):nothing", SetClientPosMSG, "MouseNode::SetClientPosMSG"},
      {"SetLockedToCenter(locked:truth)", SetLockedToCenterMSG, "MouseNode::SetLockedToCenterMSG"},
      {"ShowCursor", ShowCursorMSG, "MouseNode::ShowCursorMSG"},
      {"HideCursor", HideCursorMSG, "MouseNode::HideCursorMSG"},
  };
  for (const InputNodeHandler& h : handlers) type->AddMessageHandler(h.signature, h.function, "", h.name);
  type->AddMessage("Button_Was_Pressed(integer)");
  type->AddMessage("Button_Was_Released(integer)");
  type->Finalize();
  RegisterEnumValue("MouseButtons", "MOUSE_BUTTON_LEFT", 1);
  RegisterEnumValue("MouseButtons", "MOUSE_BUTTON_MIDDLE", 2);
  // The values are separate bits and not a running count, so the right button is 4 and not 3.
  // Scripts pass these same numbers to the button queries, and MouseToStringMSG turns them back
  // into names.
  RegisterEnumValue("MouseButtons", "MOUSE_BUTTON_RIGHT", 4);
  return type;
}

// Once s_type is null, the next RegisterMouseNodeType call builds the type afresh and runs the
// button value registrations again.
void UnregisterMouseNodeType() {
  delete MouseNode::s_type;
  MouseNode::s_type = nullptr;
}
