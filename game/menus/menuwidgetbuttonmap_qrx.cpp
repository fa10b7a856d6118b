// menuwidgetbuttonmap: the button-map line (module 332, on MenuWidgetBase).
// Its overriding handlers run the base's handler first; a message it sends
// itself that changes its state ends the sending handler there. A line's
// value text shows the bound device button as text-slot entry id + 1 (no
// button, -1, is entry 0); mouse buttons are bound at the secondary
// priority and shown in a text of their own.
#include "game/menus/menuwidgetbuttonmap_qrx.h"

#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gameflow/inputctrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/menus/menubuttonpulsate_qrx.h"
#include "game/menus/menuctrl_qrx.h"
#include "game/menus/menulib_qrx.h"
#include "game/menus/menuwindow_qrx.h"

namespace menuwidgetbuttonmap {

using W = MenuWidgetButtonMap;
using namespace menuwidgetbase;

// Sent to the toolbar on selection. Unlike the push button, a line sends no default toolbar when
// it is deselected.
const W::Property<int32_t> kToolbarType{"m_iToolbarType:integer", "0",
                                        "control=autodropdown|items=TOOLBAR_TYPES|caption=Toolbar type", 0};
// The logical button this line binds. Each binding query and change uses it, and OnMappingChanged
// compares it to leave out the line that caused the change.
const W::Property<int32_t> kButtonId{"_iButtonId:integer", nullptr,
                                     "control=autodropdown|items=LOGICAL_INPUT_BUTTONS|caption=Button id", 0};
// The line's own entity when there is no "Name" node.
const W::Property<EntityRef> kNameTextBox{"m_eNameTextBox:entity", nullptr, nullptr, 0};
const W::Property<EntityRef> kValueTextBox{"m_eValueTextBox:entity", nullptr, nullptr, 0};
const W::Property<EntityRef> kRootSprite{"m_eRootSprite:entity", nullptr, nullptr, 0};
// Optional: the code tests it for null before each use. Without it a mouse binding is still
// stored, just not shown.
const W::Property<EntityRef> kValueMouseTextBox{"_eValueMouseTextBox:entity", nullptr, nullptr, 0};
// Filled by OnSetupButtonMapWidget. OnSetSelectedButton ignores ids that are not in it, so a line
// takes no binding before its setup.
const W::Property<ScriptList<int32_t>> kSupportedButtonList{"_iSupportedButtonList:list(integer)", nullptr, nullptr, 0};
// The device whose bindings the line shows and changes; -1 until OnSetupButtonMapWidget stores
// one.
const W::Property<int32_t> kWidgetMetaDevice{"m_iWidgetMetaDevice:integer", "-1", nullptr, 0};

// No button; the pad's d-pad, thumbs, shoulders, face buttons and triggers
// (not its two special buttons 4 and 5); d-pad up and down once more.
const int32_t kPadButtons[kPadButtonCount] = {-1, 0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1};

// Keyboard scan codes, then the mouse buttons (256 + left 1, middle 2,
// right 4).
const int32_t kKeyboardMouseButtons[kKeyboardMouseButtonCount] = {
    -1,
    2, 3, 4, 5, 6, 7, 8, 9, 10, 11,                                               // 1 to 9, 0
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24, 25, 16, 19, 31,  // A to S
    20, 22, 47, 17, 45, 21, 44,                                                   // T to Z
    59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 87, 88,                               // F1 to F12
    210, 211, 199, 207, 201, 209,                          // insert, delete, home, end, page up, page down
    40, 14, 43, 58, 51, 13, 41, 26, 12, 52, 27, 28, 39, 53, 57, 15,  // punctuation, return, space, tab
    208, 203, 205, 200,                                    // the arrows: down, left, right, up
    29, 56, 42, 157, 184, 54,                              // left and right control, alt, shift
    70, 183, 197, 219, 220, 221,                           // scroll lock, sysrq, pause, windows, apps
    82, 79, 80, 81, 75, 76, 77, 71, 72, 73, 156, 55, 78, 83, 181, 74,  // the number pad
    257, 258, 260,
};

namespace {

// Sent by the root's handlers to the line itself, for the running state to answer.
constexpr ScriptMessage<void()> kLocalActivateWidget{"command_local_activate_widget"};
constexpr ScriptMessage<void()> kLocalDeactivateWidget{"command_local_deactivate_widget"};
constexpr ScriptMessage<void()> kLocalDeselectWidget{"command_local_deselect_widget"};
constexpr ScriptMessage<void(EntityRef, int32_t)> kSelectionChanged{"command_selction_changed(eSelector:entity,iId:integer)"};
constexpr ScriptMessage<int32_t()> kGetSelectedButton{"command_get_selected_button:integer"};

const ScriptNamedProperty<float> kTopAnchorOf{"topAnchor:number"};
const ScriptNamedProperty<float> kLeftAnchorOf{"leftAnchor:number"};
const ScriptNamedProperty<int32_t> kTextSlotIndex{"textSlotIndex:integer"};
const ScriptNamedProperty<EntityRef> kTextSlot{"textSlot:entity"};
const ScriptNamedProperty<Vector> kActualBoxSize{"actualBoxSize:vector"};

// Keep these two consecutive: OnMappingChanged loops from kPrimary to kSecondary.
const int32_t kPrimary = 0;
const int32_t kSecondary = 1;
const float kSmallScale = 0.5f;
const float kNormalScale = 0.8f;

EntityRef Toolbar() { return MenuLibVariable(menulib::kNavigationToolbar).Get(); }
// Fetched from the input library at each use, so no reference to the controller is kept in the
// line.
EntityRef InputControl() {
  return CellPropertyRef<EntityRef>(InputLib::GetLibraryEntity(), inputlib::kInputCtrl.GetIndex()).Get();
}
EntityRef GameStateControl() { return gamestatelib::GameStateCtrlEntity(); }
// The shown entry of a device button: its id + 1.
int32_t EntryOf(int32_t deviceButton) { return deviceButton + 1; }

}  // namespace

struct Functions : W::Functions<Functions> {
  // Sets the layout and the name text only. Which button the value text shows is set by
  // OnSetSelectedButton and OnMappingChanged.
  void UpdateSetupValue() {
    const EntityRef sprite = Property(kRootSprite).Get();
    if (sprite.Get()) {
      PropertyOf(sprite, kTopAnchorOf) = Property(kTopAnchor).Get();
      PropertyOf(sprite, kLeftAnchorOf) = Property(kLeftAnchor).Get();
    }
    const EntityRef name = Property(kNameTextBox).Get();
    const EntityRef value = Property(kValueTextBox).Get();
    PropertyOf(name, kTextSlotIndex) = Property(kNameTextSlot).Get();
    const float scale = Property(kSmallText).Get() ? kSmallScale : kNormalScale;
    for (const EntityRef& box : {name, value}) {
      PropertyOf(box, kTextScalingProperty) = Vector(scale, scale, scale);
    }
    // A second loop, so both texts have their new scale before a height is measured. Only the
    // height is replaced; width and depth are kept.
    for (const EntityRef& box : {name, value}) {
      const Vector size = PropertyOf(box, kSpriteSizeProperty).Get();
      PropertyOf(box, kSpriteSizeProperty) = Vector(size.x, PropertyOf(box, kActualBoxSize).Get().y, size.z);
    }
  }
  // Looks up four child nodes by name. Only the name text has a fallback; the other three
  // references become null when their node is missing.
  void ResolveReferences() {
    const EntityRef self(Self());
    EntityRef found;
    HANDLER_ASK(found, self, kFindNodeMessage, "Name");
    if (found.Get()) {
      Property(kNameTextBox) = found;
      HANDLER_SEND(found, kSetOwner, self);
    } else {
      Property(kNameTextBox) = self;
    }
    // The variable is shared by the lookups, so it is cleared before each further one. Otherwise
    // the node found before could be stored again under the next property.
    found = EntityRef();
    HANDLER_ASK(found, self, kFindNodeMessage, "Value");
    Property(kValueTextBox) = found;
    found = EntityRef();
    HANDLER_ASK(found, self, kFindNodeMessage, "RootSprite");
    Property(kRootSprite) = found;
    found = EntityRef();
    HANDLER_ASK(found, self, kFindNodeMessage, "ValueMouse");
    Property(kValueMouseTextBox) = found;
  }
  // Mouse buttons are the secondary bindings.
  void IsSecondaryInput(ScriptReply<bool> out, int32_t iInput) {
    // The offsets are 1, 2 and 4, not 1 to 3. With the table's base of 256 the ids 257, 258 and
    // 260 are secondary, while 259 is not. Keyboard, pad and the empty id -1 come out as primary.
    out = iInput == inputctrl::kFirstMouseDeviceButton + 1 || iInput == inputctrl::kFirstMouseDeviceButton + 2 ||
          iInput == inputctrl::kFirstMouseDeviceButton + 4;
  }
};
constexpr ScriptFunctionRef<&Functions::UpdateSetupValue> kUpdateSetupValueFn{"UpdateSetupValue()"};
constexpr ScriptFunctionRef<&Functions::ResolveReferences> kResolveReferences{"ResolveReferences()"};
constexpr ScriptFunctionRef<&Functions::IsSecondaryInput> kIsSecondaryInput{"IsSecondaryInput(iInput:integer):truth"};

namespace {

// Colours the name yellow once and polls nothing. There is no selected flag here and no alive
// colour, unlike the push button.
struct StateUnselected : W::Block<StateUnselected> {
  int Body() {
    SCRIPT_BEGIN;
    PropertyOf(Property(kNameTextBox).Get(), kTextColorProperty) = Vector(1.0f, 0.9f, 0.0f);
    SCRIPT_END;
  }
  // Ends the state and enters no other; activation or selection starts one again.
  void OnLocalDeactivate() { HANDLER_END_BLOCK(StateUnselected); }
};

// Turns the name white and polls the input each frame until a local message sends the line to
// StateUnselected.
struct StateSelected : W::Block<StateSelected> {
  // Up, else Down, else Select: one of them acts per frame.
  int Body() {
    SCRIPT_BEGIN;
    PropertyOf(Property(kNameTextBox).Get(), kTextColorProperty) = Vector(1.0f, 1.0f, 1.0f);
    // Skips the frame of the selection, so the press that moved the selection here does not act on
    // this line too.
    SCRIPT_WAIT_FRAME();
    while (true) {
      if (!MenuInputBlocked()) {
        if (Pressed(kMenuUp)) {
          // Only the window moves the selection. This state ends when the deselection comes back
          // as a local message.
          SCRIPT_SEND(Property(kWindow).Get(), kSelectWidgetUp);
        } else if (Pressed(kMenuDown)) {
          SCRIPT_SEND(Property(kWindow).Get(), kSelectWidgetDown);
        } else if (Pressed(kMenuSelect)) {
          SCRIPT_CALL(kOnButtonTriggered);
        }
      }
      // Reached on each pass, also with blocked input, so the loop always gives up the frame.
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  bool Pressed(int32_t button) {
    bool pressed = false;
    Ask(pressed, InputControl(), inputctrl::kIsButtonPressed, button);
    return pressed;
  }
  // Shared by the local activate, deactivate and deselect messages.
  void OnLeaveToUnselected() { HANDLER_ENTER_STATE(StateUnselected); }
};

// Registered for the scene data's sake; nothing enters it.
struct StatePromtButton : W::Block<StatePromtButton> {
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(int32_t, icontrolleridplayer1);
  SCRIPT_LOCAL(int32_t, icontrolleridplayer2);
  SCRIPT_LOCAL(int32_t, ilistindex);
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_END;
  }
};

struct ButtonMapRoot : W::Block<ButtonMapRoot> {
  // The button bound before a change. OnSetSelectedButton fills it before it overwrites the
  // binding and then reports it to the window's owner.
  SCRIPT_LOCAL(int32_t, ioldbutton);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(int32_t, j);
  // Idles for good, which keeps the root block and its handlers alive.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnActivateWidget() {
    HANDLER_SEND_PARENT(kActivateWidget);
    HANDLER_SEND(EntityRef(Self()), kLocalActivateWidget);
    // A selected line does not get here: the local message has already moved it to StateUnselected
    // and ended this handler.
    HANDLER_CALL(kUpdateSetupValueFn);
    HANDLER_ENTER_STATE(StateUnselected);
  }
  void OnDeactivateWidget() {
    HANDLER_SEND_PARENT(kDeactivateWidget);
    HANDLER_SEND(EntityRef(Self()), kLocalDeactivateWidget);
  }
  // The pulse runs on the name text, not on the value texts.
  void OnSelectWidget() {
    HANDLER_SEND_PARENT(kSelectWidget);
    HANDLER_SEND(Toolbar(), menulib::kShowToolbar, Property(kToolbarType).Get(), Property(kWindow).Get());
    HANDLER_SEND(MenuLibButtonPulsate().Get(), menubuttonpulsate::kStartPulsate, Property(kNameTextBox).Get());
    HANDLER_ENTER_STATE(StateSelected);
  }
  void OnDeselectWidget() {
    HANDLER_SEND_PARENT(kDeselectWidget);
    HANDLER_SEND(EntityRef(Self()), kLocalDeselectWidget);
    // Reached only by a line that was not selected.
    HANDLER_SEND(MenuLibButtonPulsate().Get(), menubuttonpulsate::kStopPulsate, Property(kNameTextBox).Get());
  }
  void OnUpdateSetupValue() {
    HANDLER_SEND_PARENT(kUpdateSetupValue);
    HANDLER_CALL(kUpdateSetupValueFn);
  }
  // References first, since the setup values are written through them.
  void OnInitializeLocal() {
    HANDLER_SEND_PARENT(kInitializeLocalMessage);
    HANDLER_CALL(kResolveReferences);
    HANDLER_CALL(kUpdateSetupValueFn);
  }
  void OnSelectionChanged(EntityRef, int32_t) {}
  // The order is that of the table copied at setup, and a pad's list holds the ids 0 and 1 twice.
  void OnGetSupportedButtons(ScriptReply<ScriptList<int32_t>> out) { out = Property(kSupportedButtonList).Get(); }
  void OnGetMetaDevice(ScriptReply<int32_t> out) { out = Property(kWidgetMetaDevice).Get(); }
  // Ties the line to a device: stores it, picks the matching text slots, refills the list of
  // allowed buttons and then shows the bindings. Can be called again to switch device.
  void OnSetupButtonMapWidget(int32_t iMetaDevice) {
    // Stored first, because the refresh at the end asks for bindings of this device.
    Property(kWidgetMetaDevice) = iMetaDevice;
    bool keyboard = false;
    HANDLER_CALL_FOR(keyboard, inputlib::kIsKeyboardMouseDevice, iMetaDevice);
    const EntityRef holder = MenuLibVariable(menulib::kMenuCtrl).Get();
    const EntityRef value = Property(kValueTextBox).Get();
    // Emptied before it is refilled, so a second setup neither doubles the list nor leaves the
    // other device's ids in it.
    Property(kSupportedButtonList).Clear();
    if (keyboard) {
      const EntityRef slots = PropertyOf(holder, menuctrl::kPCTextSlots).Get();
      // Key and mouse texts share one set of slots, as EntryOf numbers both kinds of button in the
      // same way.
      PropertyOf(value, kTextSlot) = slots;
      const EntityRef mouse = Property(kValueMouseTextBox).Get();
      if (mouse.Get()) PropertyOf(mouse, kTextSlot) = slots;
      for (int32_t id : kKeyboardMouseButtons) Property(kSupportedButtonList).PushBack(id);
    } else {
      // The mouse text is not touched for a pad. The refresh below hides it when nothing is bound
      // at the secondary priority.
      PropertyOf(value, kTextSlot) = PropertyOf(holder, menuctrl::kGamepadTextSlots).Get();
      for (int32_t id : kPadButtons) Property(kSupportedButtonList).PushBack(id);
    }
    // Must come after the list is filled: the refresh goes through OnSetSelectedButton, which
    // drops ids the list does not hold.
    HANDLER_SEND(EntityRef(Self()), kRefreshWidgets);
  }
  // Reads the binding from the input controller at each call; the line keeps no copy that could go
  // stale. The default of -1 means no button.
  int32_t Binding(int32_t priority) {
    int32_t bound = -1;
    Ask(bound, InputControl(), inputctrl::kGetPrioritizedDeviceButtonId, Property(kWidgetMetaDevice).Get(),
        Property(kButtonId).Get(), priority);
    return bound;
  }
  void OnGetSelectedButton(ScriptReply<int32_t> out) {
    int32_t bound = -1;
    // Asks without a priority, unlike Binding, so the input controller settles which of the
    // bindings is returned.
    HANDLER_ASK(bound, InputControl(), inputctrl::kGetDeviceButtonId, Property(kWidgetMetaDevice).Get(),
                Property(kButtonId).Get());
    out = bound;
  }
  // The mouse text is hidden while no mouse button is bound.
  void HideMouseTextWhenUnbound() {
    const EntityRef mouse = Property(kValueMouseTextBox).Get();
    // Zero counts as unbound along with -1, as the mouse ids lie far above it. This only hides the
    // text; OnSetSelectedButton is what shows it.
    if (mouse.Get() && Binding(kSecondary) <= 0) PropertyOf(mouse, kEnabledProperty) = false;
  }
  // Binds and shows a button, and with tNotifyOwner starts the swap. Say logical button 5 moves
  // from key 30 to 48: the settings are marked dirty, the text shows entry 49, and the owner gets
  // the mapping change (5, 48, 30). The line that held 48 then takes 30.
  void OnSetSelectedButton(int32_t iGameDeviceId, bool tNotifyOwner) {
    // Both tables hold -1, so clearing a binding passes this test.
    if (Property(kSupportedButtonList).Find(iGameDeviceId) < 0) return;
    bool secondary = false;
    HANDLER_CALL_FOR(secondary, kIsSecondaryInput, iGameDeviceId);
    // The new button alone decides the priority. A key replaces the key and leaves the mouse
    // binding, and the other way round; -1 clears the primary one.
    const int32_t priority = secondary ? kSecondary : kPrimary;
    // Has to be read before the new binding is sent, or the old button would be lost for the swap.
    ioldbutton = Binding(priority);
    // Choosing the same button again, or just refreshing, does not mark the settings for saving.
    if (ioldbutton.Get() != iGameDeviceId && tNotifyOwner) {
      HANDLER_SEND(GameStateControl(), gamestatectrl::kSetDirty, gamestatelib::kSaveTypeSettings);
    }
    HANDLER_SEND(InputControl(), inputctrl::kSetDeviceButtonId, Property(kWidgetMetaDevice).Get(),
                 Property(kButtonId).Get(), iGameDeviceId, priority);
    if (secondary) {
      const EntityRef mouse = Property(kValueMouseTextBox).Get();
      if (mouse.Get()) {
        PropertyOf(mouse, kTextSlotIndex) = EntryOf(iGameDeviceId);
        // The text may have been hidden while no mouse button was bound.
        PropertyOf(mouse, kEnabledProperty) = true;
      }
    } else {
      PropertyOf(Property(kValueTextBox).Get(), kTextSlotIndex) = EntryOf(iGameDeviceId);
      HideMouseTextWhenUnbound();
    }
    // OnRefreshWidgets stops here. Without this, redrawing a line would be reported to the owner
    // as a change.
    if (!tNotifyOwner) return;
    const EntityRef owner = MenuWindowOwner(Property(kWindow).Get()).Get();
    // The swap is reported before the two refreshes, so that they come after the other lines have
    // had their new bindings.
    HANDLER_SEND(owner, kMappingChanged, Property(kButtonId).Get(), iGameDeviceId, ioldbutton.Get());
    HANDLER_SEND(owner, kRefreshWidgets);
    HANDLER_SEND(owner, kRefreshPC);
  }
  // Lets the window make the selection, as with the Up and Down buttons.
  void OnMouseEnter() { HANDLER_SEND(Property(kWindow).Get(), kSetSelectedWidgetByEntity, EntityRef(Self())); }
  void OnButtonTriggered() { HANDLER_CALL(kOnButtonTriggered); }
  // Another line took iGameDeviceId for iLogicButton: a line that held it
  // at either priority takes the button the other line gave up.
  void OnMappingChanged(int32_t iLogicButton, int32_t iGameDeviceId, int32_t iSetToGameDeviceId) {
    // Both priorities are checked separately. For the change (5, 48, 30), a line for logical
    // button 7 with 48 as its primary gets 30 there and shows entry 31.
    for (int32_t priority = kPrimary; priority <= kSecondary; ++priority) {
      // The id test is needed because the line that made the change now holds iGameDeviceId itself
      // and would otherwise give its new button away again.
      if (Binding(priority) != iGameDeviceId || Property(kButtonId).Get() == iLogicButton) continue;
      // Written at the priority where the match was found. The sender read its old button at the
      // new button's priority, so keys swap with keys and mouse buttons with mouse buttons.
      HANDLER_SEND(InputControl(), inputctrl::kSetDeviceButtonId, Property(kWidgetMetaDevice).Get(),
                   Property(kButtonId).Get(), iSetToGameDeviceId, priority);
      HANDLER_SEND(GameStateControl(), gamestatectrl::kSetDirty, gamestatelib::kSaveTypeSettings);
      if (priority == kPrimary) {
        PropertyOf(Property(kValueTextBox).Get(), kTextSlotIndex) = EntryOf(iSetToGameDeviceId);
      } else if (Property(kValueMouseTextBox).Get().Get()) {
        // May write entry 0, when the other line had no mouse button to give up.
        PropertyOf(Property(kValueMouseTextBox).Get(), kTextSlotIndex) = EntryOf(iSetToGameDeviceId);
      }
    }
    // After the loop, when both bindings are final: a line that received -1 for its mouse button
    // has its mouse text hidden here.
    HideMouseTextWhenUnbound();
  }
  // Shows the bindings again; tells nobody and marks nothing changed.
  void OnRefreshWidgets() {
    const EntityRef self(Self());
    const int32_t primary = Binding(kPrimary);
    // Sent even when it is -1, which shows entry 0 and also hides the mouse text if no mouse
    // button is bound.
    HANDLER_SEND(self, kSetSelectedButton, primary, false);
    const int32_t secondary = Binding(kSecondary);
    // Uses the same limit as HideMouseTextWhenUnbound, so the two agree on what counts as bound.
    if (secondary > 0) HANDLER_SEND(self, kSetSelectedButton, secondary, false);
  }
  // The editor shows the line as it will look.
  void OnEditorRefresh() {
    // A missing sprite is the sign that the nodes were not looked up yet. A line without one looks
    // them up at each refresh.
    if (!Property(kRootSprite).Get().Get()) HANDLER_CALL(kResolveReferences);
    HANDLER_CALL(kUpdateSetupValueFn);
  }
  // Only the occasion matters; the list of properties is not changed.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) { OnEditorRefresh(); }
};

}  // namespace

}  // namespace menuwidgetbuttonmap

Script* RegisterMenuWidgetButtonMapScript(int moduleIndex) {
  using namespace menuwidgetbuttonmap;
  using R = ButtonMapRoot;
  // The alive state message is not overridden, so the name's colour follows the selection alone.
  // OnSetSelectedButton and OnRefreshWidgets must stay registered, as the line also reaches them
  // by messages to itself.
  return RegisterScriptModule<MenuWidgetButtonMap>(
      ScriptModuleHeader("MenuWidgetButtonMap", moduleIndex).Base("Node").Parent("MenuWidgetBase"),
      {
          Override(RootBlock<R>()),                                            // 0
          Override(On<&R::OnActivateWidget>(kActivateWidget)),                 // 1
          Override(On<&R::OnDeactivateWidget>(kDeactivateWidget)),             // 2
          Override(On<&R::OnSelectWidget>(kSelectWidget)),                     // 3
          Override(On<&R::OnDeselectWidget>(kDeselectWidget)),                 // 4
          Override(On<&R::OnUpdateSetupValue>(kUpdateSetupValue)),             // 5
          Override(On<&R::OnInitializeLocal>(kInitializeLocalMessage)),        // 11
          On<&R::OnSelectionChanged>(kSelectionChanged),                       // 13
          On<&R::OnGetSupportedButtons>(kGetSupportedButtons),                 // 14
          On<&R::OnGetMetaDevice>(kGetMetaDevice),                             // 15
          On<&R::OnSetupButtonMapWidget>(kSetupButtonMapWidget),               // 16
          On<&R::OnGetSelectedButton>(kGetSelectedButton),                     // 17
          On<&R::OnSetSelectedButton>(kSetSelectedButton),                     // 18
          On<&R::OnMouseEnter>(kMouseEnter),                                   // 19
          On<&R::OnButtonTriggered>(kButtonTriggered),                         // 20
          On<&R::OnMappingChanged>(kMappingChanged),                           // 21
          On<&R::OnRefreshWidgets>(kRefreshWidgets),                           // 22
          StateBlock<StateUnselected>("StateUnselected", kAccessPrivate),      // 23
          On<&StateUnselected::OnLocalDeactivate>(kLocalDeactivateWidget),     // 24
          StateBlock<StateSelected>("StateSelected", kAccessPrivate),          // 25
          On<&StateSelected::OnLeaveToUnselected>(kLocalActivateWidget),       // 26
          On<&StateSelected::OnLeaveToUnselected>(kLocalDeactivateWidget),     // 27
          On<&StateSelected::OnLeaveToUnselected>(kLocalDeselectWidget),       // 28
          StateBlock<StatePromtButton>("StatePromtButton", kAccessPrivate),    // 29
          Function(kUpdateSetupValueFn, kAccessPrivate),                       // 30
          Function(kResolveReferences, kAccessPrivate),                        // 31
          Function(kIsSecondaryInput, kAccessPrivate),                         // 32
          On<&R::OnEditorRefresh>(kStopModeBeginMessage),                      // 33
          On<&R::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),  // 34
      });
}
