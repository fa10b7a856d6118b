// menuwidgetselector: the selector (module 337, on MenuWidgetBase). Its
// overriding handlers run the base's handler first; a message it sends
// itself that changes its state ends the sending handler there.
// _iCurrentIndex is an index into the value list, not an id; clearing or
// removing values leaves it as it is.
#include "game/menus/menuwidgetselector_qrx.h"

#include "game/audio/sounddef_qrx.h"
#include "game/gameflow/inputctrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/menus/menubuttonpulsate_qrx.h"
#include "game/menus/menulib_qrx.h"
#include "game/menus/menuwindow_qrx.h"

namespace menuwidgetselector {

using W = MenuWidgetSelector;
using namespace menuwidgetbase;

// Drives a widget that holds a list of values and shows the one at the current index, with the
// properties below as the state that its handlers, functions and two state blocks share.
// Activation sets up the child nodes, shows the value and enters the unselected state; selection
// enters the state that polls the input. Input and step messages both end in Step, which writes
// the index, refreshes the display through UpdateValue and then tells the owner of the window. The
// child references must be resolved before any of the display functions run.
const W::Property<bool> kWrapValues{"_tWrapValues:truth", "false", "control=truth|caption=Wrap value sel?", 3};
const W::Property<bool> kAutoLayout{"m_tAutoLayout:truth", "true", "control=truth|caption=Auto layout?", 3};
const W::Property<int32_t> kToolbarType{"m_iToolbarType:integer", "0",
                                        "control=autodropdown|items=TOOLBAR_TYPES|caption=Toolbar type", 0};
const W::Property<EntityRef> kRootSprite{"m_eRootSprite:entity", nullptr, nullptr, 0};
const W::Property<EntityRef> kNameTextBox{"m_eNameTextBox:entity", nullptr, nullptr, 0};
const W::Property<EntityRef> kValueTextBox{"m_eValueTextBox:entity", nullptr, nullptr, 0};
const W::Property<EntityRef> kArrowLeft{"_eArrowLeft:entity", nullptr, nullptr, 0};
const W::Property<EntityRef> kArrowRight{"_eArrowRight:entity", nullptr, nullptr, 0};
const W::Property<bool> kInactiveHighlight{"_tInactiveHighlight:truth", nullptr, nullptr, 0};
// The order of this list is the order of stepping. Ids need not be unique: nothing checks them on
// adding, and the searches take the first match.
const W::Property<ScriptList<SelectorValue>> kValueList{"_SelectorValueList:list(selectorvalue)", nullptr, nullptr, 0};
const W::Property<int32_t> kCurrentIndex{"_iCurrentIndex:integer", "0", nullptr, 0};
// Only the sign decides whether the selector is locked: a negative number leaves it free, zero or
// more names the device it is locked to.
const W::Property<int32_t> kWidgetMetaDevice{"m_iWidgetMetaDevice:integer", "-1", nullptr, 0};

namespace {

// The three local messages go from the selector to itself after the base has had its turn. They
// let the state that is running react, which the root handlers cannot do for it.
constexpr ScriptMessage<void()> kLocalActivateWidget{"command_local_activate_widget"};
constexpr ScriptMessage<void()> kLocalDeactivateWidget{"command_local_deactivate_widget"};
constexpr ScriptMessage<void()> kLocalDeselectWidget{"command_local_deselect_widget"};
constexpr ScriptMessage<void(ScriptText)> kSelectValueByValue{"command_select_value_by_value(sValue:string)"};
constexpr ScriptMessage<int32_t()> kGetNonSelectedValue{"command_get_non_selected_value:integer"};
constexpr ScriptMessage<void()> kOnSelectNextMessage{"command_on_select_next"};
constexpr ScriptMessage<void()> kOnSelectPrevMessage{"command_on_select_prev"};
constexpr ScriptMessage<bool()> kIsSelected{"command_is_selected:truth"};

const ScriptNamedProperty<float> kTopAnchorOf{"topAnchor:number"};
const ScriptNamedProperty<float> kLeftAnchorOf{"leftAnchor:number"};
const ScriptNamedProperty<float> kRightAnchorOf{"rightAnchor:number"};
const ScriptNamedProperty<bool> kTextResMode{"textResMode:truth"};
const ScriptNamedProperty<ScriptText> kText{"text:string"};
const ScriptNamedProperty<int32_t> kTextSlotIndex{"textSlotIndex:integer"};
const ScriptNamedProperty<Vector> kActualBoxSize{"actualBoxSize:vector"};
const ScriptNamedProperty<int32_t> kHorizontalAlignment{"horizontalAlignment:integer"};
const ScriptNamedProperty<float> kOpacity{"opacity:number"};

// Append stores this for a plain text value and UpdateValue compares with it, so a value added
// with slot -1 from outside shows its text as well.
const int32_t kShowsText = -1;
// PlaceArrow knows these two alignments. With another one it keeps the arrow's left anchor and
// horizontal offset and sets only the vertical placement.
const int32_t kAlignRight = 1;
const int32_t kAlignCentre = 2;
const float kSmallScale = 0.5f;
const float kNormalScale = 0.8f;
const float kSmallArrow = 12.0f, kSmallArrowY = 11.0f;
const float kNormalArrow = 19.0f, kNormalArrowY = 18.0f;
const float kDeadOpacity = 0.6f;
// The arrows' height above the value text's baseline, per unit of text scale.
const float kArrowLiftPerScale = 2.3f;
const char* const kNoSelectedValue = "No Selected Value";

EntityRef Toolbar() { return MenuLibVariable(menulib::kNavigationToolbar).Get(); }
// The input control the input library holds.
EntityRef InputControl() {
  return CellPropertyRef<EntityRef>(InputLib::GetLibraryEntity(), inputlib::kInputCtrl.GetIndex()).Get();
}

// The label's colour by selection, alive state and inactive highlight.
Vector NameColour(bool selected, bool alive, bool highlight) {
  // Selection is tested first, so the highlight counts only for a dead selector that is not
  // selected: it gives (1, 1, 0) in place of the dark grey.
  if (selected) return alive ? Vector(1.0f, 1.0f, 1.0f) : Vector(0.5f, 0.5f, 0.5f);
  if (alive) return Vector(1.0f, 0.9f, 0.0f);
  return highlight ? Vector(1.0f, 1.0f, 0.0f) : Vector(0.3f, 0.3f, 0.3f);
}

// The index one step on from index among count values; count > 0. An
// index left outside the list by a clear or a removal lands inside it.
int32_t StepIndex(int32_t index, int32_t count, int32_t step, bool wrap) {
  // In C++ the remainder of a negative number is negative, hence the added count and second
  // remainder. With 3 values, index 0 and step -1: -1 % 3 is -1, plus 3 is 2, so the last value
  // follows.
  if (wrap) return (((index + step) % count) + count) % count;
  // Without wrap the result is clamped. With 3 values, index 2 and step 1 stays at 2, and a stale
  // index 7 with step -1 gives 6 and lands on 2.
  const int32_t next = index + step;
  if (next < 0) return 0;
  return next > count - 1 ? count - 1 : next;
}

}  // namespace

// What the handlers and both state blocks have in common. UpdateValue depends on the current
// value, UpdateSetupValue on the setup of the widget; both finish by placing the arrows, because
// each changes something the placement reads.
struct Functions : W::Functions<Functions> {
  void OnSelectPrev() { Step(-1); }
  void OnSelectNext() { Step(1); }
  void UpdateValue();
  void OptionalAutoLayout();
  void UpdateSetupValue();
  void ResolveReferences();
  void UpdateGfx();

 private:
  void Step(int32_t step);
  void PlaceArrow(const EntityRef& arrow, bool right);
};
constexpr ScriptFunctionRef<&Functions::OnSelectPrev> kOnSelectPrev{"OnSelectPrev()"};
constexpr ScriptFunctionRef<&Functions::OnSelectNext> kOnSelectNext{"OnSelectNext()"};
constexpr ScriptFunctionRef<&Functions::UpdateValue> kUpdateValue{"UpdateValue()"};
constexpr ScriptFunctionRef<&Functions::OptionalAutoLayout> kOptionalAutoLayout{"OptionalAutoLayout()"};
constexpr ScriptFunctionRef<&Functions::UpdateSetupValue> kUpdateSetupValueFn{"UpdateSetupValue()"};
constexpr ScriptFunctionRef<&Functions::ResolveReferences> kResolveReferences{"ResolveReferences()"};
constexpr ScriptFunctionRef<&Functions::UpdateGfx> kUpdateGfx{"UpdateGfx()"};

// An empty selector has nothing to step to: no sound, no change, no notice.
void Functions::Step(int32_t step) {
  // The test also protects the code below: a count of 0 would make StepIndex divide by zero, and
  // there would be no entry to report.
  const int32_t count = Property(kValueList).Size();
  if (count == 0) return;
  const EntityRef sound = Property(kClickSound).Get();
  // The sound is optional, and it plays before the index is worked out, so a step against the end
  // of the list clicks too.
  if (sound.Get()) HANDLER_SEND(sound, sounddef::kPlay);
  const int32_t index = StepIndex(Property(kCurrentIndex).Get(), count, step, Property(kWrapValues).Get());
  // The index must be stored before the call below, as UpdateValue takes no argument and reads the
  // property.
  Property(kCurrentIndex) = index;
  HANDLER_CALL(kUpdateValue);
  // Also when the index did not move (at an end without wrap).
  const EntityRef owner = MenuWindowOwner(Property(kWindow).Get()).Get();
  // The owner gets the id and the text of the value, not its index. The text is sValue even when a
  // text slot is what the player sees.
  HANDLER_SEND(owner, kSelectionChanged, EntityRef(Self()), Property(kValueList)[index]->iId().Get(),
               Property(kValueList)[index]->sValue().Get());
}

// Brings the display in line with the list and the current index. Code that changes either has to
// call this afterwards, since the list handlers do not.
void Functions::UpdateValue() {
  const int32_t count = Property(kValueList).Size();
  const int32_t index = Property(kCurrentIndex).Get();
  const EntityRef value = Property(kValueTextBox).Get();
  // With an index outside the list the old text and arrow states stay. Opacity, pulse and layout
  // below are still updated.
  if (index >= 0 && index < count) {
    const int32_t slot = Property(kValueList)[index]->iTextSlotIndex().Get();
    if (slot == kShowsText) {
      // The mode has to go with the source that is filled in: false for text given directly, true
      // for a slot index. The text box may have been in the other mode for the value before.
      PropertyOf(value, kTextResMode) = false;
      PropertyOf(value, kText) = Property(kValueList)[index]->sValue().Get();
    } else {
      PropertyOf(value, kTextResMode) = true;
      PropertyOf(value, kTextSlotIndex) = slot;
    }
    const bool wrap = Property(kWrapValues).Get();
    const EntityRef left = Property(kArrowLeft).Get();
    // With 3 values and no wrap, index 0 turns the left arrow off and the right one on, index 1
    // turns both on, and index 2 leaves only the left one. With wrap both stay on, even for a
    // single value.
    if (left.Get()) PropertyOf(left, kEnabledProperty) = index > 0 || wrap;
    const EntityRef right = Property(kArrowRight).Get();
    if (right.Get()) PropertyOf(right, kEnabledProperty) = index < count - 1 || wrap;
  }
  // A dead selector is drawn at 0.6 opacity, name and value alike. That is why OnSetAliveState
  // calls this function as well as UpdateGfx.
  const float opacity = Property(kWidgetAlive).Get() ? 1.0f : kDeadOpacity;
  PropertyOf(Property(kNameTextBox).Get(), kOpacity) = opacity;
  PropertyOf(value, kOpacity) = opacity;
  const EntityRef pulse = MenuLibButtonPulsate().Get();
  // The value text pulses only in a locked selector with one value or none. Locked to device 0
  // with one value it starts; a second value stops it at the next update, and so does unlocking.
  if (count <= 1 && Property(kWidgetMetaDevice).Get() >= 0) {
    HANDLER_SEND(pulse, menubuttonpulsate::kStartPulsate, value);
  } else {
    HANDLER_SEND(pulse, menubuttonpulsate::kStopPulsate, value);
  }
  // Comes after the text is set, because the arrows are placed by the width of the value's text
  // box.
  HANDLER_CALL(kOptionalAutoLayout);
}

// Puts one arrow beside the value text; right says which side. The arrow's size and the text's
// scale go into the result, so both must be set beforehand.
void Functions::PlaceArrow(const EntityRef& arrow, bool right) {
  if (!arrow.Get()) return;
  const EntityRef value = Property(kValueTextBox).Get();
  const int32_t alignment = PropertyOf(value, kHorizontalAlignment).Get();
  const float textWidth = PropertyOf(value, kActualBoxSize).Get().x;
  const float arrowWidth = PropertyOf(arrow, kSpriteSizeProperty).Get().x;
  // Starting from the present offset keeps its z, and also its x when the alignment is neither
  // right nor centred.
  Vector offset = PropertyOf(arrow, kSpriteOffsetProperty).Get();
  if (alignment == kAlignRight) {
    // Both arrows hang on the anchor where right-aligned text ends. With text 100 wide and an
    // arrow of 19, the right arrow gets offset 0 and the left one -119, its own width before the
    // start of the text.
    PropertyOf(arrow, kLeftAnchorOf) = PropertyOf(value, kRightAnchorOf).Get();
    offset.x = right ? 0.0f : -textWidth - arrowWidth;
  } else if (alignment == kAlignCentre) {
    // Centred text spreads evenly around the middle of its anchors: anchors 0.2 and 0.6 give 0.4.
    // With text 100 wide and an arrow of 19, the right arrow gets offset 50 and the left one -69.
    PropertyOf(arrow, kLeftAnchorOf) = (PropertyOf(value, kRightAnchorOf).Get() + PropertyOf(value, kLeftAnchorOf).Get()) / 2.0f;
    offset.x = right ? textWidth / 2.0f : -(textWidth / 2.0f) - arrowWidth;
  }
  PropertyOf(arrow, kTopAnchorOf) = PropertyOf(value, kTopAnchorOf).Get();
  // For a value text at offset 0, a normal arrow gets 19 - 0.8 * 2.3 = 17.16 and a small one 12 -
  // 0.5 * 2.3 = 10.85.
  offset.y = PropertyOf(value, kSpriteOffsetProperty).Get().y + PropertyOf(arrow, kSpriteSizeProperty).Get().y -
             PropertyOf(value, kTextScalingProperty).Get().y * kArrowLiftPerScale;
  PropertyOf(arrow, kSpriteOffsetProperty) = offset;
}

void Functions::OptionalAutoLayout() {
  // With auto layout off the arrows keep the places they were given by hand; UpdateSetupValue
  // leaves their size alone in that case too.
  if (!Property(kAutoLayout).Get()) return;
  PlaceArrow(Property(kArrowRight).Get(), true);
  PlaceArrow(Property(kArrowLeft).Get(), false);
}

// Carries the widget's own settings over to its child nodes. It can be repeated at any time, as it
// sets values outright and adds nothing up.
void Functions::UpdateSetupValue() {
  const EntityRef sprite = Property(kRootSprite).Get();
  if (sprite.Get()) {
    // The menu window writes the anchors to the widget only. They reach the visible node here,
    // when the window sends its setup message after placing the row.
    PropertyOf(sprite, kTopAnchorOf) = Property(kTopAnchor).Get();
    PropertyOf(sprite, kLeftAnchorOf) = Property(kLeftAnchor).Get();
  }
  const EntityRef name = Property(kNameTextBox).Get();
  PropertyOf(name, kTextSlotIndex) = Property(kNameTextSlot).Get();
  // The name text and both arrows are given the selector as their owner; the value text is not.
  HANDLER_SEND(name, kSetOwner, EntityRef(Self()));
  const bool small = Property(kSmallText).Get();
  const float scale = small ? kSmallScale : kNormalScale;
  const float arrowSize = small ? kSmallArrow : kNormalArrow;
  const float arrowY = small ? kSmallArrowY : kNormalArrowY;
  // Name and value share one scale. The value's scale is read again by PlaceArrow, so it has to be
  // set before the layout call further down.
  PropertyOf(name, kTextScalingProperty) = Vector(scale, scale, scale);
  PropertyOf(Property(kValueTextBox).Get(), kTextScalingProperty) = Vector(scale, scale, scale);
  for (const EntityRef& arrow : {Property(kArrowLeft).Get(), Property(kArrowRight).Get()}) {
    // A missing arrow is skipped, and an arrow placed by hand keeps its size.
    if (!arrow.Get() || !Property(kAutoLayout).Get()) continue;
    PropertyOf(arrow, kSpriteSizeProperty) = Vector(arrowSize, arrowSize, 0.0f);
    const Vector offset = PropertyOf(arrow, kSpriteOffsetProperty).Get();
    PropertyOf(arrow, kSpriteOffsetProperty) = Vector(offset.x, arrowY, offset.z);
  }
  const EntityRef left = Property(kArrowLeft).Get();
  if (left.Get()) HANDLER_SEND(left, kSetOwner, EntityRef(Self()));
  const EntityRef right = Property(kArrowRight).Get();
  if (right.Get()) HANDLER_SEND(right, kSetOwner, EntityRef(Self()));
  // Must follow the scale and size changes above, since PlaceArrow measures with both.
  HANDLER_CALL(kOptionalAutoLayout);
  HANDLER_CALL(kUpdateGfx);
}

// Finds the child nodes by their fixed names. Renaming one of them in the scene breaks the link,
// and the display functions then work without that node.
void Functions::ResolveReferences() {
  const EntityRef self(Self());
  EntityRef found;
  HANDLER_ASK(found, self, kFindNodeMessage, "Name");
  Property(kNameTextBox) = found;
  // Emptied before each question, so that a name without an answer cannot take over the node found
  // for the name before.
  found = EntityRef();
  HANDLER_ASK(found, self, kFindNodeMessage, "Value");
  Property(kValueTextBox) = found;
  found = EntityRef();
  // Both arrows and the root sprite may be absent, and their users test for null first. The name
  // and value texts are used without such a test, so a selector needs those two.
  HANDLER_ASK(found, self, kFindNodeMessage, "ArrowLeft");
  Property(kArrowLeft) = found;
  found = EntityRef();
  HANDLER_ASK(found, self, kFindNodeMessage, "ArrowRight");
  Property(kArrowRight) = found;
  found = EntityRef();
  HANDLER_ASK(found, self, kFindNodeMessage, "RootSprite");
  Property(kRootSprite) = found;
}

void Functions::UpdateGfx() {
  bool selected = false;
  // The answer depends on the state that runs: StateSelected says true, the root says false. The
  // colour is therefore right only if this runs after the state change, which is why both states
  // call it first.
  HANDLER_ASK(selected, EntityRef(Self()), kIsSelected);
  PropertyOf(Property(kNameTextBox).Get(), kTextColorProperty) =
      NameColour(selected, Property(kWidgetAlive).Get(), Property(kInactiveHighlight).Get());
}

namespace {

struct StateUnselected : W::Block<StateUnselected> {
  // A locked selector steps with Left and Right of its device while it is
  // not selected; a free one idles here.
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_CALL(kUpdateGfx);
    while (true) {
      // The lock is read anew each frame, so locking or unlocking takes effect without entering
      // the state again.
      if (!MenuInputBlocked() && Property(kWidgetMetaDevice).Get() >= 0) {
        // Left is asked first and wins when both are pressed in the same frame.
        if (DevicePressed(inputctrl::kMenuLeft)) {
          SCRIPT_CALL(kOnSelectPrev);
        } else if (DevicePressed(inputctrl::kMenuRight)) {
          SCRIPT_CALL(kOnSelectNext);
        }
      }
      // Stands outside the tests, so each round of the loop gives up the frame, also when input is
      // blocked.
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // Asks about the locked device alone, where the selected state asks about a button without
  // naming a device. No answer counts as not pressed.
  bool DevicePressed(int32_t button) {
    bool pressed = false;
    Ask(pressed, InputControl(), inputctrl::kIsMetaDeviceButtonPressed, Property(kWidgetMetaDevice).Get(), button);
    return pressed;
  }
  // Stops the polling, so that a locked selector in a closed window no longer reacts.
  // OnActivateWidget enters the state again.
  void OnLocalDeactivate() { HANDLER_END_BLOCK(StateUnselected); }
};

struct StateSelected : W::Block<StateSelected> {
  // Up, Down, Left, Right, Select: the first pressed acts, once a frame.
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_CALL(kUpdateGfx);
    // The press that moved the selection here may still be reported in this frame. Polling at once
    // could pass a single Down on to the next widget as well.
    SCRIPT_WAIT_FRAME();
    while (true) {
      if (!MenuInputBlocked()) {
        if (AnyPressed(kMenuUp)) {
          // The window picks the next widget and deselects this one, which leads back here as the
          // local deselect message and ends this state.
          SCRIPT_SEND(Property(kWindow).Get(), kSelectWidgetUp);
        } else if (AnyPressed(kMenuDown)) {
          SCRIPT_SEND(Property(kWindow).Get(), kSelectWidgetDown);
        } else if (AnyPressed(inputctrl::kMenuLeft)) {
          SCRIPT_CALL(kOnSelectPrev);
        } else if (AnyPressed(inputctrl::kMenuRight)) {
          SCRIPT_CALL(kOnSelectNext);
        } else if (AnyPressed(kMenuSelect)) {
          SCRIPT_CALL(kOnButtonTriggered);
        }
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  bool AnyPressed(int32_t button) {
    bool pressed = false;
    Ask(pressed, InputControl(), inputctrl::kIsButtonPressed, button);
    return pressed;
  }
  // Activating, deactivating and deselecting all lead here. Since the message comes from one of
  // the selector's own handlers, that handler ends at its send and the lines after it do not run.
  void OnLeaveToUnselected() { HANDLER_ENTER_STATE(StateUnselected); }
  // Takes the place of the root's answer for as long as this state runs; UpdateGfx relies on it.
  void OnIsSelected(ScriptReply<bool> out) { out = true; }
};

struct SelectorRoot : W::Block<SelectorRoot> {
  // Scratch of the add handlers and loop indices.
  SCRIPT_LOCAL(SelectorValue, newvalue);
  SCRIPT_LOCAL(SelectorValue, foundvalue);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(int32_t, j);
  SCRIPT_LOCAL(int32_t, k);
  SCRIPT_LOCAL(int32_t, l);
  SCRIPT_LOCAL(int32_t, m);
  int Body() {
    // The root has no work of its own. It waits without end so that its handlers stay in place.
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnActivateWidget() {
    HANDLER_SEND_PARENT(kActivateWidget);
    // A selected selector leaves for the unselected state here and the rest is skipped. For any
    // other selector nobody reacts and the handler goes on.
    HANDLER_SEND(EntityRef(Self()), kLocalActivateWidget);
    // Scale and sizes come first, so that UpdateValue lays out the arrows with the final measures.
    HANDLER_CALL(kUpdateSetupValueFn);
    HANDLER_CALL(kUpdateValue);
    HANDLER_ENTER_STATE(StateUnselected);
  }
  void OnDeactivateWidget() {
    HANDLER_SEND_PARENT(kDeactivateWidget);
    // An unselected selector stops polling on this message, a selected one falls back to the
    // unselected state.
    HANDLER_SEND(EntityRef(Self()), kLocalDeactivateWidget);
  }
  // A locked selector cannot be selected.
  void OnSelectWidget() {
    // Returns before the base is told, so the base does not take the widget for selected either.
    if (Property(kWidgetMetaDevice).Get() >= 0) return;
    HANDLER_SEND_PARENT(kSelectWidget);
    // The selector brings its own toolbar in place of the window's default, so this has to be sent
    // on each selection.
    HANDLER_SEND(Toolbar(), menulib::kShowToolbar, Property(kToolbarType).Get(), Property(kWindow).Get());
    HANDLER_SEND(MenuLibButtonPulsate().Get(), menubuttonpulsate::kStartPulsate, Property(kNameTextBox).Get());
    HANDLER_ENTER_STATE(StateSelected);
  }
  void OnDeselectWidget() {
    HANDLER_SEND_PARENT(kDeselectWidget);
    HANDLER_SEND(EntityRef(Self()), kLocalDeselectWidget);
    // Reached only by a selector that was not selected.
    HANDLER_SEND(MenuLibButtonPulsate().Get(), menubuttonpulsate::kStopPulsate, Property(kNameTextBox).Get());
  }
  void OnUpdateSetupValue() {
    HANDLER_SEND_PARENT(kUpdateSetupValue);
    HANDLER_CALL(kUpdateSetupValueFn);
  }
  void OnSetAliveState(bool tAlive) {
    // UpdateValue and UpdateGfx read the alive property, so the base has to deal with the new
    // state before they run.
    HANDLER_SEND_PARENT(kSetAliveState, tAlive);
    HANDLER_CALL(kUpdateValue);
    HANDLER_CALL(kUpdateGfx);
  }
  void OnSelectable(ScriptReply<bool> out) {
    bool display = false;
    HANDLER_ASK(display, EntityRef(Self()), kIsDisplay);
    // Being alive is left out on purpose of the answer: the window asks for that separately in
    // Qualifies.
    out = display && Property(kWidgetMetaDevice).Get() < 0;
  }
  void OnInitializeLocal() {
    HANDLER_SEND_PARENT(kInitializeLocalMessage);
    // The setup call below writes to the nodes found here, so the two cannot change places.
    HANDLER_CALL(kResolveReferences);
    HANDLER_CALL(kUpdateSetupValueFn);
  }
  void OnSelectionChanged(EntityRef, int32_t, ScriptText) {}
  void OnGetNameTextbox(ScriptReply<EntityRef> out) { out = Property(kNameTextBox).Get(); }
  // The screen keeps the last value until an update message or a selection calls UpdateValue. That
  // lets a script clear and refill the list without a flicker of partial states.
  void OnClearValueElements() { Property(kValueList).Clear(); }
  void OnAddValueElement(int32_t iId, ScriptText sValue) { Append(iId, kShowsText, sValue); }
  void OnAddValueElementTextSlot(int32_t iId, int32_t iTextSlotIndex) {
    // Goes through the message with three arguments, so all ways of adding end in Append.
    HANDLER_SEND(EntityRef(Self()), kAddValueElementTextSlotAndValue, iId, iTextSlotIndex, ScriptText(""));
  }
  void OnAddValueElementTextSlotAndValue(int32_t iId, int32_t iTextSlotIndex, ScriptText sValue) {
    Append(iId, iTextSlotIndex, sValue);
  }
  // Adds at the end, without looking for an equal id and without touching the display. After the
  // last value the sender has to ask for an update to get the arrows right.
  void Append(int32_t id, int32_t slot, const ScriptText& text) {
    ScriptFunctionLocal<SelectorValue> element;
    element->iId() = id;
    element->iTextSlotIndex() = slot;
    element->sValue() = text;
    Property(kValueList).PushBack(element.Get());
  }
  // Gives the position of the first value with this id, or -1. A second value with the same id can
  // be reached by stepping but not by id.
  int32_t IndexOfId(int32_t id) {
    for (int32_t index = 0; index < Property(kValueList).Size(); ++index) {
      if (Property(kValueList)[index]->iId().Get() == id) return index;
    }
    return -1;
  }
  // Removes one value at most. The index stays, so it may name another value afterwards: with A,
  // B, C and index 1, removing A makes C the current one.
  void OnRemoveValueElement(int32_t iId) {
    const int32_t index = IndexOfId(iId);
    if (index >= 0) Property(kValueList).Erase(index);
  }
  void OnSelectValueById(int32_t iId) {
    const int32_t index = IndexOfId(iId);
    // An unknown id changes nothing. A known one is shown without click and without notice to the
    // owner, unlike a step by the player.
    if (index < 0) return;
    Property(kCurrentIndex) = index;
    HANDLER_CALL(kUpdateValue);
  }
  void OnHasId(ScriptReply<bool> out, int32_t iId) { out = IndexOfId(iId) >= 0; }
  void OnSelectValueByValue(ScriptText sValue) {
    for (int32_t index = 0; index < Property(kValueList).Size(); ++index) {
      // Compares the stored text, also for values shown by a text slot. The first match wins, and
      // no match leaves the selection alone.
      if (Property(kValueList)[index]->sValue().Get() == sValue) {
        Property(kCurrentIndex) = index;
        HANDLER_CALL(kUpdateValue);
        return;
      }
    }
  }
  // Hands out the index as it stands, which can lie outside the list after values were removed.
  void OnGetCurrentValue(ScriptReply<int32_t> out) { out = Property(kCurrentIndex).Get(); }
  // Must be asked before the current entry is read, because clearing and removing do not correct
  // the index.
  bool IndexInList() {
    const int32_t index = Property(kCurrentIndex).Get();
    return index >= 0 && index < Property(kValueList).Size();
  }
  void OnGetSelectedId(ScriptReply<int32_t> out) {
    // The -1 for no current value cannot be told from a value whose id is -1, so ids should not
    // use it.
    out = IndexInList() ? Property(kValueList)[Property(kCurrentIndex).Get()]->iId().Get() : -1;
  }
  void OnGetSelectedValue(ScriptReply<ScriptText> out) {
    if (IndexInList()) {
      out = Property(kValueList)[Property(kCurrentIndex).Get()]->sValue().Get();
    } else {
      out = ScriptText(kNoSelectedValue);
    }
  }
  // The first id that differs from the current index (an index, compared
  // with ids as the menus that use it expect).
  void OnGetNonSelectedValue(ScriptReply<int32_t> out) {
    out = -1;
    for (int32_t index = 0; index < Property(kValueList).Size(); ++index) {
      const int32_t id = Property(kValueList)[index]->iId().Get();
      // With ids 0 and 1 and index 0 the answer is 1; with index 1 it is 0. The -1 set above
      // remains when no id differs.
      if (id != Property(kCurrentIndex).Get()) {
        out = id;
        return;
      }
    }
  }
  // Steps by message skip the tests of the polling loops: they work while input is blocked and
  // whatever the selector is locked to.
  void OnSelectNext() { HANDLER_CALL(kOnSelectNext); }
  void OnSelectPrev() { HANDLER_CALL(kOnSelectPrev); }
  void OnButtonTriggered() { HANDLER_CALL(kOnButtonTriggered); }
  // Goes through the window so that the widget selected before is deselected. If this one does not
  // qualify, for instance because it is locked, the window moves on to the next that does.
  void OnMouseEnter() { HANDLER_SEND(Property(kWindow).Get(), kSetSelectedWidgetByEntity, EntityRef(Self())); }
  void OnUpdateValue() { HANDLER_CALL(kUpdateValue); }
  // Takes the state at this moment: a living selector clears the flag, a dead one sets it. The
  // colour follows at the next UpdateGfx.
  void OnSetInactiveHighlight() { Property(kInactiveHighlight) = !Property(kWidgetAlive).Get(); }
  void OnIsSelected(ScriptReply<bool> out) { out = false; }
  void OnLockToMetaDevice(int32_t iMetaDevice) { Property(kWidgetMetaDevice) = iMetaDevice; }
  // The editor shows the selector as it will look.
  void OnEditorRefresh() {
    // The root sprite stands for all five references: as long as it is null, they are looked up
    // again.
    if (!Property(kRootSprite).Get().Get()) HANDLER_CALL(kResolveReferences);
    HANDLER_CALL(kUpdateSetupValueFn);
  }
  // The list passed in is not used. The debug layout of the menu window sends this message after
  // placing each widget, which makes the new place visible.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) { OnEditorRefresh(); }
};

}  // namespace

}  // namespace menuwidgetselector

Script* RegisterMenuWidgetSelectorScript(int moduleIndex) {
  using namespace menuwidgetselector;
  using R = SelectorRoot;
  // An overridden entry keeps the number it has in the base, and new ones start at 13. The
  // question whether it is selected is listed twice, for the root and for StateSelected, and the
  // running state decides which one answers.
  return RegisterScriptModule<MenuWidgetSelector>(
      ScriptModuleHeader("MenuWidgetSelector", moduleIndex).Base("Node").Parent("MenuWidgetBase"),
      {
          Override(RootBlock<R>()),                                                     // 0
          Override(On<&R::OnActivateWidget>(kActivateWidget)),                          // 1
          Override(On<&R::OnDeactivateWidget>(kDeactivateWidget)),                      // 2
          Override(On<&R::OnSelectWidget>(kSelectWidget)),                              // 3
          Override(On<&R::OnDeselectWidget>(kDeselectWidget)),                          // 4
          Override(On<&R::OnUpdateSetupValue>(kUpdateSetupValue)),                      // 5
          Override(On<&R::OnSetAliveState>(kSetAliveState)),                            // 6
          Override(On<&R::OnSelectable>(kSelectable)),                                  // 9
          Override(On<&R::OnInitializeLocal>(kInitializeLocalMessage)),                 // 11
          On<&R::OnSelectionChanged>(kSelectionChanged),                                // 13
          On<&R::OnGetNameTextbox>(kGetNameTextbox),                                    // 14
          On<&R::OnClearValueElements>(kClearValueElements),                            // 15
          On<&R::OnAddValueElement>(kAddValueElement),                                  // 16
          On<&R::OnAddValueElementTextSlot>(kAddValueElementTextSlot),                  // 17
          On<&R::OnAddValueElementTextSlotAndValue>(kAddValueElementTextSlotAndValue),  // 18
          On<&R::OnRemoveValueElement>(kRemoveValueElement),                            // 19
          On<&R::OnSelectValueById>(kSelectValueById),                                  // 20
          On<&R::OnHasId>(kHasId),                                                      // 21
          On<&R::OnSelectValueByValue>(kSelectValueByValue),                            // 22
          On<&R::OnGetCurrentValue>(kGetCurrentValue),                                  // 23
          On<&R::OnGetSelectedId>(kGetSelectedId),                                      // 24
          On<&R::OnGetSelectedValue>(kGetSelectedValue),                                // 25
          On<&R::OnGetNonSelectedValue>(kGetNonSelectedValue),                          // 26
          On<&R::OnSelectNext>(kOnSelectNextMessage),                                   // 27
          On<&R::OnSelectPrev>(kOnSelectPrevMessage),                                   // 28
          On<&R::OnButtonTriggered>(kButtonTriggered),                                  // 29
          On<&R::OnMouseEnter>(kMouseEnter),                                            // 30
          On<&R::OnUpdateValue>(kUpdateValueMessage),                                   // 31
          On<&R::OnSetInactiveHighlight>(kSetInactiveHighlight),                        // 32
          On<&R::OnIsSelected>(kIsSelected),                                            // 33
          StateBlock<StateUnselected>("StateUnselected", kAccessPrivate),               // 34
          On<&StateUnselected::OnLocalDeactivate>(kLocalDeactivateWidget),              // 35
          On<&R::OnLockToMetaDevice>(kLockToMetaDevice),                                // 36
          StateBlock<StateSelected>("StateSelected", kAccessPrivate),                   // 37
          On<&StateSelected::OnLeaveToUnselected>(kLocalActivateWidget),                // 38
          On<&StateSelected::OnLeaveToUnselected>(kLocalDeactivateWidget),              // 39
          On<&StateSelected::OnLeaveToUnselected>(kLocalDeselectWidget),                // 40
          On<&StateSelected::OnIsSelected>(kIsSelected),                                // 41
          Function(kOnSelectPrev, kAccessPrivate),                                      // 42
          Function(kOnSelectNext, kAccessPrivate),                                      // 43
          Function(kUpdateValue, kAccessPrivate),                                       // 44
          Function(kOptionalAutoLayout, kAccessPrivate),                                // 45
          Function(kUpdateSetupValueFn, kAccessPrivate),                                // 46
          Function(kResolveReferences, kAccessPrivate),                                 // 47
          Function(kUpdateGfx, kAccessPrivate),                                         // 48
          On<&R::OnEditorRefresh>(kStopModeBeginMessage),                               // 49
          On<&R::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),           // 50
      });
}
