// menumouseinput: a menu sprite that reacts to the mouse (module 63). The
// sprite layer sends it "OnMouseEnter", "OnMouseExit" and "OnMouseClicked"
// once "enableMouseInput" is on; it lights up while the pointer is over
// it and turns a click into one menu action sent to its owner (a widget, a
// window) or to the main menu. While a click is handled (StateClick, with
// its short shrink of the sprite) further mouse events are not handled.
#include "game/menus/menumouseinput_qrx.h"

#include "game/common/enginemessages.h"
#include "game/levels/scenectrllib_qrx.h"
#include "game/menus/menuwidgetbase_qrx.h"
#include "game/menus/menuwindow_qrx.h"

namespace menumouseinput {

using I = MenuMouseInput;
namespace mw = menuwidgetbase;

// Runs a sprite through two states: StateActive waits for mouse messages, and StateClick carries
// out one click and returns. The root handlers supply what a click needs, the owner and the
// action, and initialization switches the mouse input on and enters StateActive. A click saves the
// sprite's size, enters StateClick, optionally shrinks the sprite for a moment, and then sends the
// one message that fits the action. kMouseClickDone guards this path: it is false from the start
// of StateClick until that state is left.
const I::Property<int32_t> kMouseClickAction{
    "m_iMouseClickAction:integer", nullptr,
    "control=autodropdown|items=MENU_MOUSE_CLICK_ACTIONS|caption=Mouse Click Action", 3};
const I::Property<bool> kClickEffectSize{"m_tClickEffectSize:truth", "false", nullptr, 3};
const I::Property<bool> kUseSpriteHighlight{"m_tUseSpriteHighlight:truth", "false",
                                            "control=truth|caption=Use SPRITE highlight", 3};
const I::Property<Vector> kHighlightColor{"m_vHighlightColor:vector", nullptr, "control=colorrgb|caption=Highligth Color",
                                          3};
const I::Property<Vector> kNormalColor{"m_vNormalColor:vector", nullptr, "control=colorrgb|caption=Normal Color", 3};
// Saved by OnMouseClicked before StateClick shrinks the sprite, and written back once the effect
// is over.
const I::Property<Vector> kOriginalSize{"_vOriginalSize:vector", nullptr, nullptr, 0};
const I::Property<Vector> kOriginalPos{"_vOriginalPos:vector", nullptr, nullptr, 0};
// Has to start as true, since OnMouseClicked refuses a click while it is false.
const I::Property<bool> kMouseClickDone{"_tMouseClickDone:truth", "true", nullptr, 0};
// A text box has its text coloured along with the sprite, and reports the pointer's arrival to its
// owner.
const I::Property<bool> kIsTextbox{"_tIsTextbox:truth", "false", "control=truth|caption=Is textbox", 0};
const I::Property<EntityRef> kOwner{"_eOwner:entity", nullptr, nullptr, 0};

namespace {

constexpr ScriptMessage<void(int32_t)> kSetMouseAction{"command_set_mouse_action(iAction:integer)"};
constexpr ScriptMessage<void()> kOnMouseEnter{"OnMouseEnter"};
constexpr ScriptMessage<void()> kOnMouseExit{"OnMouseExit"};
constexpr ScriptMessage<void()> kOnMouseClicked{"OnMouseClicked"};
constexpr ScriptMessage<void()> kMouseClickStart{"command_mouse_click_start"};
constexpr ScriptMessage<void()> kOnSelectPrev{"command_on_select_prev"};
constexpr ScriptMessage<void()> kOnSelectNext{"command_on_select_next"};

const ScriptNamedProperty<bool> kEnableMouseInput{"enableMouseInput:truth"};
const ScriptNamedProperty<Vector> kCornerColours[4] = {ScriptNamedProperty<Vector>("color1RGB:vector"),
                                                       ScriptNamedProperty<Vector>("color2RGB:vector"),
                                                       ScriptNamedProperty<Vector>("color3RGB:vector"),
                                                       ScriptNamedProperty<Vector>("color4RGB:vector")};

// MENU_MOUSE_CLICK_ACTIONS.
const int32_t kActionNone = -1;
// These numbers equal the ones MenuLib registers for the enumeration; the property stores the
// plain number, so both places must change together.
const int32_t kActionPressStart = 0;
const int32_t kActionSelect = 1;
const int32_t kActionValueLeft = 2;
const int32_t kActionValueRight = 3;
const int32_t kActionScrollUp = 4;
const int32_t kActionScrollDown = 5;
const int32_t kActionBack = 6;

const float kShrink = 2.0f;
const float kShrinkSeconds = 0.2f;

// Declared ahead because the two states enter each other and StateClick comes first.
struct StateActive;

// Handles one click from start to end: closes the guard, plays the optional effect, sends the
// action and goes back to StateActive.
struct StateClick : I::Block<StateClick> {
  int Body() {
    SCRIPT_BEGIN;
    Property(kMouseClickDone) = false;
    // Without the effect there is no wait either, and the action is sent straight away.
    if (Property(kClickEffectSize).Get()) {
      // Each call takes from the size the previous one left, so both reductions add up: 100 by 40
      // becomes 98 by 40, then 98 by 38.
      Shrink(Vector(kShrink, 0.0f, 0.0f));
      Shrink(Vector(0.0f, kShrink, 0.0f));
      SCRIPT_WAIT(kShrinkSeconds);
      // Writes the saved size back instead of adding the amounts again, so repeated clicks cannot
      // make the size drift.
      PropertyOf(EntityRef(Self()), kSpriteSizeProperty) = Property(kOriginalSize).Get();
    }
    // The action is looked at after the wait, so the value held at that moment counts. Press start
    // is the one action that goes to the main menu scene controller; the others go to the owner.
    if (Action() == kActionPressStart) {
      SCRIPT_SEND(SceneCtrlLibVariable(scenectrllib::kMainMenuSceneCtrl).Get(), kMouseClickStart);
    } else if (Action() == kActionSelect) {
      SCRIPT_SEND(Owner(), mw::kButtonTriggered);
    } else if (Action() == kActionValueLeft) {
      SCRIPT_SEND(Owner(), kOnSelectPrev);
    } else if (Action() == kActionValueRight) {
      SCRIPT_SEND(Owner(), kOnSelectNext);
    } else if (Action() == kActionScrollUp) {
      // Scrolling is sent as a move of the widget selection, so the owner has to be something that
      // handles those messages.
      SCRIPT_SEND(Owner(), mw::kSelectWidgetUp);
    } else if (Action() == kActionScrollDown) {
      SCRIPT_SEND(Owner(), mw::kSelectWidgetDown);
    } else if (Action() == kActionBack) {
      SCRIPT_SEND(Owner(), menuwindow::kMenuButtonBack);
    }
    // Reached for an unlisted action as well: nothing is sent then, but the sprite still returns
    // to StateActive.
    SCRIPT_ENTER_STATE(StateActive);
    SCRIPT_END;
  }
  // Reopening the guard here, not at the end of the body, ties it to leaving the state.
  void OnExit() { Property(kMouseClickDone) = true; }
  int32_t Action() { return Property(kMouseClickAction).Get(); }
  EntityRef Owner() { return Property(kOwner).Get(); }
  // The current size, less the amount.
  void Shrink(const Vector& amount) {
    const Vector size = PropertyOf(EntityRef(Self()), kSpriteSizeProperty).Get();
    PropertyOf(EntityRef(Self()), kSpriteSizeProperty) = Vector(size.x - amount.x, size.y - amount.y, size.z);
  }
};

// The resting state, which does all its work in the three mouse handlers; the body only waits.
struct StateActive : I::Block<StateActive> {
  SCRIPT_LOCAL(EntityRef, eowner);
  SCRIPT_LOCAL(EntityRef, esprite);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Gives all four corners the same colour, which tints the sprite evenly without a gradient.
  void Colour(const Vector& colour) {
    esprite = EntityRef(Self());
    for (const ScriptNamedProperty<Vector>& corner : kCornerColours) PropertyOf(esprite.Get(), corner) = colour;
    if (Property(kIsTextbox).Get()) PropertyOf(esprite.Get(), kTextColorProperty) = colour;
  }
  // The message to the owner depends on the text box flag alone, so it is sent even when
  // highlighting is off.
  void OnMouseEnter() {
    eowner = Property(kOwner).Get();
    if (Property(kIsTextbox).Get()) HANDLER_SEND(eowner.Get(), mw::kMouseEnter);
    if (Property(kUseSpriteHighlight).Get()) Colour(Property(kHighlightColor).Get());
  }
  // Goes back to the configured normal colour, not to the one the sprite had before, so that
  // property must hold the resting colour wherever highlighting is used.
  void OnMouseExit() {
    if (Property(kUseSpriteHighlight).Get()) Colour(Property(kNormalColor).Get());
  }
  // Takes the size before the state change, because StateClick alters it at once and needs the
  // untouched value for restoring.
  void OnMouseClicked() {
    Property(kOriginalSize) = PropertyOf(EntityRef(Self()), kSpriteSizeProperty).Get();
    Property(kOriginalPos) = PropertyOf(EntityRef(Self()), kWorldPosProperty).Get();
    // A sprite with action -1 ignores clicks, though it still lights up under the pointer if
    // highlighting is on.
    if (Property(kMouseClickAction).Get() != kActionNone && Property(kMouseClickDone).Get()) {
      HANDLER_ENTER_STATE(StateClick);
    }
  }
};

struct MouseRoot : I::Block<MouseRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The owner receives every action except press start, so it has to be set before such a click
  // can have an effect.
  void OnSetOwner(EntityRef e) { Property(kOwner) = e; }
  void OnSetMouseAction(int32_t iAction) { Property(kMouseClickAction) = iAction; }
  // Opens the click guard and turns on the sprite's mouse messages before entering StateActive,
  // whose handlers answer them.
  void OnInitializeLocal() {
    Property(kMouseClickDone) = true;
    PropertyOf(EntityRef(Self()), kEnableMouseInput) = true;
    HANDLER_ENTER_STATE(StateActive);
  }
};

}  // namespace

}  // namespace menumouseinput

Script* RegisterMenuMouseInputScript(int moduleIndex) {
  using namespace menumouseinput;
  // The mouse handlers directly follow the StateActive entry they belong to, while the
  // initialization handler is the root's although it stands last.
  return RegisterScriptModule<MenuMouseInput>(ScriptModuleHeader("MenuMouseInput", moduleIndex).Base("Sprite"),
                                              {
                                                  RootBlock<MouseRoot>(),                                 // 0
                                                  On<&MouseRoot::OnSetOwner>(mw::kSetOwner),               // 1
                                                  On<&MouseRoot::OnSetMouseAction>(kSetMouseAction),       // 2
                                                  StateBlock<StateActive>("StateActive"),                  // 3
                                                  On<&StateActive::OnMouseEnter>(kOnMouseEnter),           // 4
                                                  On<&StateActive::OnMouseExit>(kOnMouseExit),             // 5
                                                  On<&StateActive::OnMouseClicked>(kOnMouseClicked),       // 6
                                                  StateBlock<StateClick>("StateClick"),                    // 7
                                                  On<&MouseRoot::OnInitializeLocal>(kInitializeLocalMessage),  // 8
                                              });
}
