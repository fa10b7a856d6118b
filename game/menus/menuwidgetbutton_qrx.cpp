// menuwidgetbutton: the push button (module 330, on MenuWidgetBase). Its
// overriding handlers run the base's handler first. A message the button
// sends itself that changes its state (a selected button told to deselect
// or deactivate) ends the sending handler there: the button then only
// turns unselected, and the newly selected widget takes the pulse and the
// toolbar over.
#include "game/menus/menuwidgetbutton_qrx.h"

#include "game/gameflow/inputctrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/menus/menubuttonpulsate_qrx.h"
#include "game/menus/menulib_qrx.h"
#include "game/menus/menuwindow_qrx.h"

namespace menuwidgetbutton {

using W = MenuWidgetButton;
using namespace menuwidgetbase;

// Sent with the window to the toolbar when the button is selected. Deselecting a button that was
// not selected shows the window's default type instead.
const W::Property<int32_t> kToolbarType{"m_iToolbarType:integer", "0",
                                        "control=autodropdown|items=TOOLBAR_TYPES|caption=Toolbar type", 0};
// Filled by ResolveReferences. It is the button's own entity when no "Name" node is found, so the
// code that writes to the label needs no null test after that.
const W::Property<EntityRef> kNameTextBox{"m_eNameTextBox:entity", nullptr, nullptr, 0};
// Stays null when the button has no "RootSprite" node. UpdateSetupValue then skips the anchors.
const W::Property<EntityRef> kRootSprite{"m_eRootSprite:entity", nullptr, nullptr, 0};
// Written by the bodies of the two states and read by UpdateGfx, which picks the label's colour
// from it.
const W::Property<bool> kSelected{"_tSelected:truth", "false", nullptr, 0};
const W::Property<bool> kShrinkToFit{"_tShrinkToFit:truth", "false", "control=truth|caption=Shrink to fit?", 0};

namespace {

// The root's handlers send these three to the button itself so that whichever state is running can
// react. StateSelected answers all three, StateUnselected only the deactivation.
constexpr ScriptMessage<void()> kLocalActivateWidget{"command_local_activate_widget"};
constexpr ScriptMessage<void()> kLocalDeactivateWidget{"command_local_deactivate_widget"};
constexpr ScriptMessage<void()> kLocalDeselectWidget{"command_local_deselect_widget"};

const ScriptNamedProperty<float> kSpriteTopAnchor{"topAnchor:number"};
const ScriptNamedProperty<float> kSpriteLeftAnchor{"leftAnchor:number"};
const ScriptNamedProperty<bool> kTextResMode{"textResMode:truth"};
const ScriptNamedProperty<ScriptText> kText{"text:string"};
const ScriptNamedProperty<int32_t> kTextSlotIndex{"textSlotIndex:integer"};
const ScriptNamedProperty<Vector> kActualBoxSize{"actualBoxSize:vector"};

// The value of kNameTextSlot that makes the label show the kDebugText string instead of a text
// slot.
const int32_t kShowDebugText = -1;
const float kSmallScale = 0.5f;
const float kNormalScale = 0.8f;

// The label's colour by selection and alive state.
Vector LabelColour(bool selected, bool alive) {
  // A dead button is still lighter when selected, 0.5 grey against 0.3, so the selection stays
  // visible on it.
  if (selected) return alive ? Vector(1.0f, 1.0f, 1.0f) : Vector(0.5f, 0.5f, 0.5f);
  return alive ? Vector(1.0f, 0.9f, 0.0f) : Vector(0.3f, 0.3f, 0.3f);
}

EntityRef Toolbar() { return MenuLibVariable(menulib::kNavigationToolbar).Get(); }

}  // namespace

struct Functions : W::Functions<Functions> {
  // Takes no arguments and reads both flags from the properties, so a caller must have stored the
  // new value before calling it.
  void UpdateGfx() {
    const Vector colour = LabelColour(Property(kSelected).Get(), Property(kWidgetAlive).Get());
    PropertyOf(Property(kNameTextBox).Get(), kTextColorProperty) = colour;
  }
  // Copies the setup properties to the sprite and label nodes. It writes through kNameTextBox, so
  // ResolveReferences has to run first. It can be run again at any time, since it sets values and
  // adds nothing up.
  void UpdateSetupValue() {
    const EntityRef sprite = Property(kRootSprite).Get();
    if (sprite.Get()) {
      PropertyOf(sprite, kSpriteTopAnchor) = Property(kTopAnchor).Get();
      PropertyOf(sprite, kSpriteLeftAnchor) = Property(kLeftAnchor).Get();
    }
    const EntityRef label = Property(kNameTextBox).Get();
    // The text mode is written in both branches, so a button switched from debug text to a slot,
    // or back, does not keep the old mode.
    if (Property(kNameTextSlot).Get() == kShowDebugText) {
      PropertyOf(label, kTextResMode) = false;
      PropertyOf(label, kText) = Property(kDebugText).Get();
    } else {
      PropertyOf(label, kTextResMode) = true;
      PropertyOf(label, kTextSlotIndex) = Property(kNameTextSlot).Get();
    }
    const float scale = Property(kSmallText).Get() ? kSmallScale : kNormalScale;
    PropertyOf(label, kTextScalingProperty) = Vector(scale, scale, scale);
    // Only the height comes from the measured box; width and depth are kept. A size of (4, 1, 0)
    // with a box height of 0.6 becomes (4, 0.6, 0). The box is read after the text and the scale
    // have been written.
    const Vector size = PropertyOf(label, kSpriteSizeProperty).Get();
    const Vector box = PropertyOf(label, kActualBoxSize).Get();
    PropertyOf(label, kSpriteSizeProperty) = Vector(size.x, box.y, size.z);
    // Comes last, because it starts from the text, scale and size set above. Run earlier, its work
    // would be followed by the plain scale of 0.5 or 0.8.
    if (Property(kShrinkToFit).Get()) HANDLER_CALL(projectlib::kTextScaleToFit, label);
  }
  // Looks up the child nodes by name through messages to the button itself and stores what it
  // finds.
  void ResolveReferences() {
    EntityRef label;
    HANDLER_ASK(label, EntityRef(Self()), kFindNodeMessage, "Name");
    if (!label.Get()) {
      // Without a label node the button entity serves as its own text. No owner is set here, as
      // the button would become its own.
      Property(kNameTextBox) = EntityRef(Self());
    } else {
      Property(kNameTextBox) = label;
      HANDLER_SEND(label, kSetOwner, EntityRef(Self()));
    }
    EntityRef sprite;
    HANDLER_ASK(sprite, EntityRef(Self()), kFindNodeMessage, "RootSprite");
    // Stored even when null, so a reference to a sprite that is gone does not survive a new
    // lookup.
    Property(kRootSprite) = sprite;
  }
};
constexpr ScriptFunctionRef<&Functions::UpdateGfx> kUpdateGfx{"UpdateGfx()"};
constexpr ScriptFunctionRef<&Functions::UpdateSetupValue> kUpdateSetupValueFn{"UpdateSetupValue()"};
constexpr ScriptFunctionRef<&Functions::ResolveReferences> kResolveReferences{"ResolveReferences()"};

namespace {

// The body runs through once, without a loop: an unselected button polls no input.
struct StateUnselected : W::Block<StateUnselected> {
  int Body() {
    SCRIPT_BEGIN;
    // Has to precede UpdateGfx, which reads the flag.
    Property(kSelected) = false;
    SCRIPT_CALL(kUpdateGfx);
    SCRIPT_END;
  }
  // Ends the state without entering another. The next activation or selection enters one again.
  void OnLocalDeactivate() { HANDLER_END_BLOCK(StateUnselected); }
};

// Polls the input once a frame until one of the three local messages moves the button to
// StateUnselected.
struct StateSelected : W::Block<StateSelected> {
  // Up, else Down, else Select: one of them acts per frame.
  int Body() {
    SCRIPT_BEGIN;
    Property(kSelected) = true;
    SCRIPT_CALL(kUpdateGfx);
    // The first poll comes a frame later, so the Down press that brought the selection here is not
    // read again in the same frame and does not move it on by two.
    SCRIPT_WAIT_FRAME();
    while (true) {
      // Blocked input only skips this frame's poll; the button stays selected and the loop goes
      // on.
      if (!MenuInputBlocked()) {
        if (Pressed(kMenuUp)) {
          // The button does not move the selection itself. The window does, and a deselect message
          // coming back ends this loop through OnLeaveToUnselected.
          SCRIPT_SEND(Property(kWindow).Get(), kSelectWidgetUp);
        } else if (Pressed(kMenuDown)) {
          SCRIPT_SEND(Property(kWindow).Get(), kSelectWidgetDown);
        } else if (Pressed(kMenuSelect)) {
          // The same function that OnButtonTriggered calls, so a press and a trigger message have
          // the same effect.
          SCRIPT_CALL(kOnButtonTriggered);
        }
      }
      // Outside the branches on purpose: each pass must give up the frame, also when input is
      // blocked or nothing is pressed.
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  bool Pressed(int32_t button) {
    bool pressed = false;
    Ask(pressed, PropertyOf(InputLib::GetLibraryEntity(), inputlib::kInputCtrl).Get(), inputctrl::kIsButtonPressed,
        button);
    return pressed;
  }
  // Registered for the local activate, deactivate and deselect messages alike.
  void OnLeaveToUnselected() { HANDLER_ENTER_STATE(StateUnselected); }
};

struct ButtonRoot : W::Block<ButtonRoot> {
  // The root does no work of its own. Its endless wait keeps the block from finishing while its
  // handlers answer messages.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Ends in StateUnselected either way: a selected button gets there through the local message,
  // which also ends this handler, any other through the last line.
  void OnActivateWidget() {
    HANDLER_SEND_PARENT(kActivateWidget);
    HANDLER_SEND(EntityRef(Self()), kLocalActivateWidget);
    HANDLER_ENTER_STATE(StateUnselected);
  }
  void OnDeactivateWidget() {
    HANDLER_SEND_PARENT(kDeactivateWidget);
    HANDLER_SEND(EntityRef(Self()), kLocalDeactivateWidget);
  }
  // Toolbar and pulse are started before the state is entered; the new state's body then sets the
  // flag and the colour.
  void OnSelectWidget() {
    HANDLER_SEND_PARENT(kSelectWidget);
    HANDLER_SEND(Toolbar(), menulib::kShowToolbar, Property(kToolbarType).Get(), Property(kWindow).Get());
    HANDLER_SEND(MenuLibButtonPulsate().Get(), menubuttonpulsate::kStartPulsate, Property(kNameTextBox).Get());
    HANDLER_ENTER_STATE(StateSelected);
  }
  void OnDeselectWidget() {
    HANDLER_SEND_PARENT(kDeselectWidget);
    HANDLER_SEND(EntityRef(Self()), kLocalDeselectWidget);
    // Reached only by a button that was not selected.
    HANDLER_SEND(MenuLibButtonPulsate().Get(), menubuttonpulsate::kStopPulsate, Property(kNameTextBox).Get());
    // The toolbar goes back to the window's default type, not to this button's kToolbarType.
    const EntityRef window = Property(kWindow).Get();
    HANDLER_SEND(Toolbar(), menulib::kShowToolbar, MenuWindowDefaultToolbar(window).Get(), window);
  }
  void OnUpdateSetupValue() {
    HANDLER_SEND_PARENT(kUpdateSetupValue);
    HANDLER_CALL(kUpdateSetupValueFn);
  }
  // Changes only the colour. The state is left alone, so a button that dies while selected stays
  // selected and turns grey.
  void OnSetAliveState(bool tAlive) {
    HANDLER_SEND_PARENT(kSetAliveState, tAlive);
    HANDLER_CALL(kUpdateGfx);
  }
  // The order matters: UpdateSetupValue writes to the label and sprite that ResolveReferences has
  // just stored.
  void OnInitializeLocal() {
    HANDLER_SEND_PARENT(kInitializeLocalMessage);
    HANDLER_CALL(kResolveReferences);
    HANDLER_CALL(kUpdateSetupValueFn);
  }
  void OnMenuButtonTriggered(EntityRef) {}
  // Hovering selects through the window, as Up and Down do, and not by sending itself
  // kSelectWidget.
  void OnMouseEnter() { HANDLER_SEND(Property(kWindow).Get(), kSetSelectedWidgetByEntity, EntityRef(Self())); }
  void OnButtonTriggered() { HANDLER_CALL(kOnButtonTriggered); }
  // The editor shows the button as it will look.
  void OnEditorRefresh() {
    // Looks the nodes up only while the sprite is missing. A button without a "RootSprite" node
    // therefore repeats the lookup at each refresh.
    if (!Property(kRootSprite).Get().Get()) HANDLER_CALL(kResolveReferences);
    HANDLER_CALL(kUpdateSetupValueFn);
  }
  // The list is left as it is; the message serves only as an occasion to refresh.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) { OnEditorRefresh(); }
};

}  // namespace

}  // namespace menuwidgetbutton

Script* RegisterMenuWidgetButtonScript(int moduleIndex) {
  using namespace menuwidgetbutton;
  // Override marks handlers that replace one of the base's, and these call the base's themselves.
  // kLocalDeactivateWidget is listed once for each state, so the running state decides what a
  // deactivation does.
  return RegisterScriptModule<MenuWidgetButton>(
      ScriptModuleHeader("MenuWidgetButton", moduleIndex).Base("Node").Parent("MenuWidgetBase"),
      {
          Override(RootBlock<ButtonRoot>()),                                          // 0
          Override(On<&ButtonRoot::OnActivateWidget>(kActivateWidget)),               // 1
          Override(On<&ButtonRoot::OnDeactivateWidget>(kDeactivateWidget)),           // 2
          Override(On<&ButtonRoot::OnSelectWidget>(kSelectWidget)),                   // 3
          Override(On<&ButtonRoot::OnDeselectWidget>(kDeselectWidget)),               // 4
          Override(On<&ButtonRoot::OnUpdateSetupValue>(kUpdateSetupValue)),           // 5
          Override(On<&ButtonRoot::OnSetAliveState>(kSetAliveState)),                 // 6
          Override(On<&ButtonRoot::OnInitializeLocal>(kInitializeLocalMessage)),      // 11
          On<&ButtonRoot::OnMenuButtonTriggered>(kMenuButtonTriggered),               // 13
          On<&ButtonRoot::OnMouseEnter>(kMouseEnter),                                 // 14
          On<&ButtonRoot::OnButtonTriggered>(kButtonTriggered),                       // 15
          StateBlock<StateUnselected>("StateUnselected", kAccessPrivate),       // 16
          On<&StateUnselected::OnLocalDeactivate>(kLocalDeactivateWidget),      // 17
          StateBlock<StateSelected>("StateSelected", kAccessPrivate),           // 18
          On<&StateSelected::OnLeaveToUnselected>(kLocalActivateWidget),        // 19
          On<&StateSelected::OnLeaveToUnselected>(kLocalDeactivateWidget),      // 20
          On<&StateSelected::OnLeaveToUnselected>(kLocalDeselectWidget),        // 21
          Function(kUpdateGfx, kAccessPrivate),                                 // 22
          Function(kUpdateSetupValueFn, kAccessPrivate),                        // 23
          Function(kResolveReferences, kAccessPrivate),                         // 24
          On<&ButtonRoot::OnEditorRefresh>(kStopModeBeginMessage),                    // 25
          On<&ButtonRoot::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),  // 26
      });
}
