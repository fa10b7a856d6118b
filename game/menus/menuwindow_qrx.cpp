// menuwindow: a menu window (module 78). Opening and closing work on the
// menu library's window stack, whose last entry is the top; the top window
// runs StateActive. A window that leaves the scene while on top hands the
// activation on to the window below it, as closing does, so the menus do
// not go deaf.
#include "game/menus/menuwindow_qrx.h"

#include <algorithm>
#include <vector>

#include "game/audio/sounddef_qrx.h"
#include "game/common/enginemessages.h"
#include "game/gameflow/inputctrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/levels/masterscenectrl_qrx.h"
#include "game/levels/scenectrllib_qrx.h"
#include "game/menus/menuctrl_qrx.h"
#include "game/menus/menulib_qrx.h"
#include "game/menus/menuwidgetbase_qrx.h"

namespace menuwindow {

using M = MenuWindow;
namespace mw = menuwidgetbase;

// Runs a menu window: it keeps a list of widgets, selects one of them and lays out those that are
// displayed. Opening and closing change a stack of windows shared through the menu library and
// send activate and deactivate messages, which switch between the two state blocks. The active
// state resets the selection, wakes the widgets and polls Back and Start; each move of the
// selection goes through ChangeSelected, which also scrolls the list. The index properties below
// refer to the widget list and start afresh with each activation.
const M::Property<bool> kAutoAlignWidgets{"m_tAutoAlignWidgets:truth", "true", "control=truth|caption=Auto align widgets",
                                          3};
// Serves two layouts: the rows per column when there are columns, otherwise the number of rows
// shown at a time in the scrolling list.
const M::Property<int32_t> kMaxDisplayedWidgets{
    "m_iMaxDisplayedWidgets:integer", "5", "control=slider|min=1|max=10|caption=Max displayed widgets", 3};
// Also picks the layout: above 0 the rows go into columns this far apart, at 0 they form one
// scrolling list.
const M::Property<float> kColumnSize{"m_nColumnSize:number", "0.000000",
                                     "control=slider|min=0.0|max=1.0|caption=Column size (or 0)", 3};
const M::Property<float> kLeftWidgetOffset{"m_nLeftWidgetOffset:number", "0.400000",
                                           "control=slider|min=0.0|max=1.0|caption=Left Widget OffSet", 3};
const M::Property<float> kTopWidgetOffset{"m_nTopWidgetOffset:number", "0.480000",
                                          "control=slider|min=0.0|max=1.0|caption=Top Widget OffSet", 3};
const M::Property<float> kWidgetVerticalSpacing{"m_nWidgetVerticalSpacing:number", "0.080000",
                                                "control=slider|min=0.0|max=1.0|caption=Widget vertical spacing", 3};
// Receives the window's notices and the Back and Start presses. It outlives being covered by
// another window but is cleared on closing.
const M::Property<EntityRef> kOwner{"m_eOwner:entity", nullptr, nullptr, 3};
const M::Property<bool> kWideLayoutMenu{"m_tWideLayoutMenu:truth", "true", "control=truth|caption=Wide layout menu?", 3};
const M::Property<int32_t> kDefaultToolbar{"m_iDefaultToolbar:integer", "0",
                                           "control=autodropdown|items=TOOLBAR_TYPES|caption=Default toolbar", 3};
// Filled by the widgets' register messages, in the order they arrive. That order is the order of
// rows and of moving up and down.
const M::Property<ScriptList<EntityRef>> kWidgetList{"_eWidgetList:list(entity)", nullptr, nullptr, 0};
const M::Property<EntityRef> kOnActivated{"_eOnActivated:entity", nullptr,
                                          "control=entityref|mode=rel|caption=On Activated", 0};
const M::Property<EntityRef> kOnDeactivated{"_eOnDeactivated:entity", nullptr,
                                            "control=entityref|mode=rel|caption=On Deactivated", 0};
const M::Property<EntityRef> kClickSound{"_eClickSound:entity", nullptr, nullptr, 0};
const M::Property<int32_t> kSelectedIndex{"_iSelectedIndex:integer", "0", nullptr, 0};
const M::Property<int32_t> kPreviousSelectedIndex{"_iPreviousSelectedIndex:integer", "-1", nullptr, 0};
// Counts displayed rows, not entries of the widget list; ScrollToSelected adds the hidden widgets
// to compare the two.
const M::Property<int32_t> kFirstDisplayedIndex{"_iFirstDisplayedIndex:integer", "0", nullptr, 0};
const M::Property<EntityRef> kArrowUp{"_eArrowUp:entity", nullptr, nullptr, 0};
const M::Property<EntityRef> kArrowDown{"_eArrowDown:entity", nullptr, nullptr, 0};
// The editor's buttons: they carry no value.
const M::Property<bool> kDebugLayoutButton{"tDebugLayoutButton:truth", nullptr,
                                           "control=button|msg=debug_layout|name=Layout", 0};
const M::Property<bool> kDebugOpenPushButton{"tDebugOpenPushButton:truth", nullptr,
                                             "control=button|msg=debug_open_push|name=Open push|category=Debug", 0};
const M::Property<bool> kDebugOpenReplaceButton{
    "tDebugOpenReplaceButton:truth", nullptr, "control=button|msg=debug_open_replace|name=Open replace|category=Debug",
    0};
const M::Property<bool> kCloseWindowButton{"tCloseWindowButton:truth", nullptr,
                                           "control=button|msg=command_close_window|name=Close|category=Debug", 0};

namespace {

constexpr ScriptMessage<void()> kDebugLayout{"debug_layout"};
constexpr ScriptMessage<void()> kDebugOpenPush{"debug_open_push"};
constexpr ScriptMessage<void()> kDebugOpenReplace{"debug_open_replace"};

const ScriptNamedProperty<float> kSpriteTopAnchor{"topAnchor:number"};
const ScriptNamedProperty<float> kSpriteLeftAnchor{"leftAnchor:number"};

// Shares of the vertical spacing. At spacing 0.08 a normal row takes 0.07, a small one 0.05, and
// the step from normal to small adds 0.01, so a small row starts one full spacing below a normal
// one.
const float kNormalRowShare = 0.875f;
const float kSmallRowShare = 0.625f;
const float kSmallAfterNormalShare = 0.125f;
const float kArrowGap = 0.02f;

// The list that comes back is the library's own, not a copy: the handlers below push to it and
// erase from it through this call.
ScriptList<EntityRef> Stack() { return MenuLibVariable(menulib::kWindowStackList).Get(); }
EntityRef MasterSceneCtrl() { return SceneCtrlLibMasterSceneCtrl(); }

}  // namespace

// The running values of the rows placed one after another.
struct RowCursor {
  float x;
  float y;
  // Starts as true, so that a small row at the very top is not moved down.
  bool previousSmall;
};

// One row's anchors (a widget named "Back" keeps its own), and the cursor
// moved past it: a small row after a normal one starts an eighth of the
// spacing lower; a row takes 7/8 of the spacing, a small one 5/8.
template <typename C>
void PlaceAnchors(C& c, const EntityRef& widget, RowCursor& cursor) {
  // The cursor's owner is passed in as c, because both the layout functions and the debug handler
  // of the root place rows this way.
  const float spacing = c.Property(kWidgetVerticalSpacing).Get();
  const bool small = c.PropertyOf(widget, mw::kSmallText).Get();
  // At spacing 0.08 from 0.48: a normal row sits at 0.48 and moves the cursor to 0.55, a small one
  // then sits at 0.56 and moves it to 0.61, and a second small one sits at 0.61.
  if (small && !cursor.previousSmall) cursor.y += spacing * kSmallAfterNormalShare;
  // Only the anchors are spared. The cursor still moves past the widget, so it takes up room in
  // the column like any other.
  if (!(c.PropertyOf(widget, kNameProperty).Get() == ScriptText("Back"))) {
    c.PropertyOf(widget, mw::kTopAnchor) = cursor.y;
    c.PropertyOf(widget, mw::kLeftAnchor) = cursor.x;
  }
  cursor.y += spacing * (small ? kSmallRowShare : kNormalRowShare);
  cursor.previousSmall = small;
}

struct Functions : M::Functions<Functions> {
  void OnWindowActivated() {
    const EntityRef target = Property(kOnActivated).Get();
    // The linked entity hears first, then the owner. If both are the same entity it gets the
    // notice twice.
    if (target.Get()) HANDLER_SEND(target, kMenuWindowActivated, EntityRef(Self()));
    const EntityRef owner = Property(kOwner).Get();
    if (owner.Get()) HANDLER_SEND(owner, kMenuWindowActivated, EntityRef(Self()));
    // Both scroll arrows get the window as their owner only where an up arrow exists.
    if (!Property(kArrowUp).Get().Get()) return;
    HANDLER_SEND(Property(kArrowUp).Get(), mw::kSetOwner, EntityRef(Self()));
    const EntityRef down = Property(kArrowDown).Get();
    if (down.Get()) HANDLER_SEND(down, mw::kSetOwner, EntityRef(Self()));
  }
  void OnWindowDeactivated() {
    const EntityRef target = Property(kOnDeactivated).Get();
    if (target.Get()) HANDLER_SEND(target, kMenuWindowDeactivated, EntityRef(Self()));
    // Closing clears the owner before the window is deactivated, so a closed window tells only the
    // linked entity. A window covered by another one still has its owner and tells it too.
    const EntityRef owner = Property(kOwner).Get();
    if (owner.Get()) HANDLER_SEND(owner, kMenuWindowDeactivated, EntityRef(Self()));
  }
  // Asks all three questions, in order; out: whether all said yes.
  void Qualifies(bool& out, const EntityRef& widget) {
    bool display = false, alive = false, selectable = false;
    // Set before the questions, so that the caller reads no if one of them ends the handler.
    out = false;
    HANDLER_ASK(display, widget, mw::kIsDisplay);
    HANDLER_ASK(alive, widget, mw::kIsAlive);
    HANDLER_ASK(selectable, widget, mw::kSelectable);
    out = display && alive && selectable;
  }
  void ChangeSelected(int32_t iWantedIndex, int32_t iDirection);
  void PlaceRow(const EntityRef& widget, RowCursor& cursor) {
    PlaceAnchors(*this, widget, cursor);
    // The anchors are only numbers on the widget until this message makes it pass them on to its
    // nodes. It has to come after they are placed.
    HANDLER_SEND(widget, mw::kUpdateSetupValue);
    PropertyOf(widget, kEnabledProperty) = true;
  }
  // The displayed widgets, in list order; the others are switched off.
  void DisplayedRows(std::vector<EntityRef>& rows) {
    // Size and entry are read anew in each round, since the question runs the widget's script in
    // between.
    for (int32_t i = 0; i < Property(kWidgetList).Get().Size(); ++i) {
      const EntityRef widget = Property(kWidgetList).Get()[i].Get();
      bool display = false;
      HANDLER_ASK(display, widget, mw::kIsDisplay);
      // Switches on every displayed widget for now. The scrolling list later switches off those
      // outside its range.
      PropertyOf(widget, kEnabledProperty) = display;
      if (display) rows.push_back(widget);
    }
  }
  void LayOutColumns(const std::vector<EntityRef>& rows) {
    const int32_t perColumn = Property(kMaxDisplayedWidgets).Get();
    // The last value makes the first row count as following a small one, so no extra gap opens at
    // the top.
    RowCursor cursor{Property(kLeftWidgetOffset).Get(), Property(kTopWidgetOffset).Get(), true};
    for (size_t i = 0; i < rows.size(); ++i) {
      PlaceRow(rows[i], cursor);
      // Placing a row sends a message, which can end the running handler. A plain method does not
      // stop by itself then, so it has to look and return.
      if (Abandoned()) return;
      // With 5 rows per column, the row at i = 4 completes the first column: x moves on by one
      // column and y returns to the top. The test for a positive number also avoids a division by
      // zero.
      if (perColumn > 0 && (i + 1) % perColumn == 0) {
        cursor.x += Property(kColumnSize).Get();
        cursor.y = Property(kTopWidgetOffset).Get();
      }
    }
  }
  // Scrolls so that the selected row is among the shown ones.
  void ScrollToSelected() {
    const int32_t selected = Property(kSelectedIndex).Get();
    const ScriptList<EntityRef> widgets = Property(kWidgetList).Get();
    int32_t hidden = 0;
    for (int32_t i = 0; i < selected && i < widgets.Size(); ++i) {
      // Counts the widgets before the selected one that take no row. The selected index less this
      // count is its row.
      if (!PropertyOf(widgets[i].Get(), mw::kDisplayItem).Get()) ++hidden;
    }
    // The loops below scroll no further than needed. With index 7, one hidden widget before it and
    // 5 rows shown, the row is 6, so a first row of 0 rises to 2 and rows 2 to 6 are shown; a
    // first row of 3 stays.
    const int32_t shown = Property(kMaxDisplayedWidgets).Get();
    while (selected > Property(kFirstDisplayedIndex).Get() + hidden + shown - 1) ++Property(kFirstDisplayedIndex);
    while (selected < Property(kFirstDisplayedIndex).Get() + hidden) --Property(kFirstDisplayedIndex);
  }
  void LayOutScrollingList(const std::vector<EntityRef>& rows) {
    // Has to come first, since all ranges below are built on the first row it sets.
    ScrollToSelected();
    const int32_t count = static_cast<int32_t>(rows.size());
    const int32_t first = Property(kFirstDisplayedIndex).Get();
    const int32_t end = std::min(first + Property(kMaxDisplayedWidgets).Get(), count);
    // Rows scrolled out at the top go off. DisplayedRows has just switched them on.
    for (int32_t i = 0; i < first && i < count; ++i) PropertyOf(rows[i], kEnabledProperty) = false;
    RowCursor cursor{Property(kLeftWidgetOffset).Get(), Property(kTopWidgetOffset).Get(), true};
    for (int32_t i = std::max(first, 0); i < end; ++i) {
      PlaceRow(rows[i], cursor);
      if (Abandoned()) return;
    }
    for (int32_t i = std::max(end, 0); i < count; ++i) {
      // The row named Back stays on beyond the end of the range. It keeps its own anchors, so it
      // can stand apart from the list.
      if (!(PropertyOf(rows[i], kNameProperty).Get() == ScriptText("Back"))) PropertyOf(rows[i], kEnabledProperty) = false;
    }
    const float left = Property(kLeftWidgetOffset).Get();
    const EntityRef down = Property(kArrowDown).Get();
    if (down.Get()) {
      // With 8 rows, first row 2 and 5 shown, 2 + 5 is less than 8 and the arrow is on; at first
      // row 3 the end is reached and it goes off.
      PropertyOf(down, kEnabledProperty) = first + Property(kMaxDisplayedWidgets).Get() < count;
      // The cursor stands past the last placed row here, so the arrow follows the list when it is
      // shorter or has small rows.
      PropertyOf(down, kSpriteTopAnchor) = cursor.y + kArrowGap;
      PropertyOf(down, kSpriteLeftAnchor) = left;
    }
    const EntityRef up = Property(kArrowUp).Get();
    if (up.Get()) {
      PropertyOf(up, kEnabledProperty) = first > 0;
      PropertyOf(up, kSpriteTopAnchor) = Property(kTopWidgetOffset).Get();
      PropertyOf(up, kSpriteLeftAnchor) = left;
    }
  }
  void UpdateDisplaydEntries() {
    std::vector<EntityRef> rows;
    DisplayedRows(rows);
    // Without automatic alignment the displayed widgets are switched on and the others off, but
    // all keep their places and nothing scrolls.
    if (Abandoned() || !Property(kAutoAlignWidgets).Get()) return;
    if (Property(kColumnSize).Get() > 0.0f) {
      LayOutColumns(rows);
    } else {
      LayOutScrollingList(rows);
    }
  }
  // Every node below e, e included, whose script is a widget's, depth
  // first, into eList.
  void FindWidgets(EntityRef e, ScriptList<EntityRef> eList);
};
constexpr ScriptFunctionRef<&Functions::OnWindowActivated> kOnWindowActivated{"OnWindowActivated()"};
constexpr ScriptFunctionRef<&Functions::OnWindowDeactivated> kOnWindowDeactivated{"OnWindowDeactivated()"};
constexpr ScriptFunctionRef<&Functions::ChangeSelected> kChangeSelected{
    "ChangeSelected(iWantedIndex:integer,iDirection:integer)"};
constexpr ScriptFunctionRef<&Functions::UpdateDisplaydEntries> kUpdateDisplaydEntries{"UpdateDisplaydEntries()"};
constexpr ScriptFunctionRef<&Functions::FindWidgets> kFindWidgets{"FindWidgets(e:entity,eList:list(entity))"};

// Selects the widget at the wanted index or, if that one does not qualify, the next that does in
// the given direction. All changes of the selection come through here, so the old widget is told
// before the new one.
void Functions::ChangeSelected(int32_t iWantedIndex, int32_t iDirection) {
  const int32_t n = Property(kWidgetList).Get().Size();
  if (n == 0) return;
  // Wraps round at both ends: with 4 widgets, -1 becomes 3 and 4 becomes 0.
  int32_t idx = ((iWantedIndex % n) + n) % n;
  bool found = false;
  // Looks at each widget once at most, so it ends even when none qualifies. With 4 widgets, wanted
  // index 2 dead and direction 1, it goes on to 3.
  for (int32_t examined = 0; examined < n && !found; ++examined) {
    Qualifies(found, Property(kWidgetList).Get()[idx].Get());
    if (Abandoned()) return;
    if (!found) idx = (((idx + iDirection) % n) + n) % n;
  }
  // With no widget to go to, the selection and its notices stay as they were.
  if (!found) return;
  const int32_t old = Property(kSelectedIndex).Get();
  const EntityRef owner = Property(kOwner).Get();
  // When the search comes back to the selected widget it is not deselected, only selected once
  // more. The first selection after opening takes this way if widget 0 qualifies.
  if (idx != old) {
    const EntityRef previous = Property(kWidgetList).Get()[old].Get();
    HANDLER_SEND(previous, mw::kDeselectWidget);
    if (owner.Get()) HANDLER_SEND(owner, kMenuWidgetDeselected, previous);
  }
  // Both indices are stored before the new widget is told, so a script that asks for the selected
  // widget during the message gets the new one.
  Property(kPreviousSelectedIndex) = old;
  Property(kSelectedIndex) = idx;
  const EntityRef widget = Property(kWidgetList).Get()[idx].Get();
  HANDLER_SEND(widget, mw::kSelectWidget);
  if (owner.Get()) HANDLER_SEND(owner, kMenuWidgetSelected, widget);
  // Runs last because scrolling works from the new selected index.
  HANDLER_CALL(kUpdateDisplaydEntries);
}

void Functions::FindWidgets(EntityRef e, ScriptList<EntityRef> eList) {
  if (!e.Get()) return;
  bool widget = false;
  // Asks by the base's type, so every kind of widget built on it is found.
  HANDLER_ASK(widget, e, kIsOfTypeMessage, "MenuWidgetBase");
  if (widget) eList.PushBack(e);
  for (EntityRef child = PropertyOf(e, kFirstLogicalChildProperty).Get(); child.Get();
       child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
    // The same list goes down through all levels, and a node is added before its children. The
    // search also continues below a widget, so nested ones are found.
    HANDLER_CALL(kFindWidgets, child, eList);
  }
}

namespace {

struct StateInactive : M::Block<StateInactive> {
  int Body() {
    SCRIPT_BEGIN;
    // The window disappears before anyone is told, so those who get the notice find it switched
    // off.
    PropertyOf(EntityRef(Self()), kEnabledProperty) = false;
    SCRIPT_CALL(kOnWindowDeactivated);
    SCRIPT_DO(DeactivateWidgets());
    // The last argument says whether no window is left. A closed window has already taken itself
    // off the stack, so the last one sends true; a window covered by another is still on it and
    // sends false.
    SCRIPT_SEND(MenuLibVariable(menulib::kMenuCtrl).Get(), menuctrl::kBroadcastMenuClosed, EntityRef(Self()),
                Stack().Size() == 0);
    // Takes back the request made by StateActive. Both name the window itself, so requests of
    // several windows can be told apart.
    SCRIPT_SEND(MasterSceneCtrl(), masterscenectrl::kUnrequestPause, EntityRef(Self()));
    SCRIPT_END;
  }
  void DeactivateWidgets() {
    for (int32_t i = 0; i < Property(kWidgetList).Get().Size(); ++i) {
      HANDLER_SEND(Property(kWidgetList).Get()[i].Get(), mw::kDeactivateWidget);
    }
  }
};

struct StateActive : M::Block<StateActive> {
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_SEND(MenuLibVariable(menulib::kNavigationToolbar).Get(), menulib::kShowToolbar, Property(kDefaultToolbar).Get(),
                EntityRef(Self()));
    PropertyOf(EntityRef(Self()), kEnabledProperty) = true;
    // The selection is not remembered: a window that becomes active again after another closed
    // above it starts at its first widget and first row.
    Property(kPreviousSelectedIndex) = -1;
    Property(kSelectedIndex) = 0;
    Property(kFirstDisplayedIndex) = 0;
    // Lays out the rows before the linked entity and the owner hear of the opening, so they find
    // the widgets in place.
    SCRIPT_CALL(kUpdateDisplaydEntries);
    SCRIPT_CALL(kOnWindowActivated);
    // Has to come before the first selection. A selector enters its unselected state on
    // activation, so activating it later would undo the selection.
    SCRIPT_DO(ActivateWidgets());
    // Index 0 is only the wish. ChangeSelected moves forward from there to the first widget that
    // is displayed, alive and selectable.
    if (Property(kWidgetList).Get().Size() > 0) SCRIPT_CALL(kChangeSelected, Property(kSelectedIndex).Get(), 1);
    SCRIPT_SEND(MasterSceneCtrl(), masterscenectrl::kRequestPause, EntityRef(Self()));
    SCRIPT_SEND(MenuLibVariable(menulib::kMenuCtrl).Get(), menuctrl::kBroadcastMenuOpened, EntityRef(Self()));
    // From the next frame on: Back, else Start. The frame that opened the
    // window polls nothing, so one press does not act on two windows.
    while (true) {
      SCRIPT_WAIT_FRAME();
      // Goes back to the wait at the head of the loop, so blocked input still gives up the frame.
      if (mw::MenuInputBlocked()) continue;
      if (Pressed(mw::kMenuBack)) {
        // The window does not close itself on Back; it leaves that to the owner. Without an owner
        // the press has no effect.
        if (Property(kOwner).Get().Get()) SCRIPT_SEND(Property(kOwner).Get(), kMenuButtonBack);
      } else if (Pressed(mw::kMenuStart)) {
        if (Property(kOwner).Get().Get()) SCRIPT_SEND(Property(kOwner).Get(), kMenuButtonExitMenu);
      }
    }
    SCRIPT_END;
  }
  bool Pressed(int32_t button) {
    bool pressed = false;
    Ask(pressed, PropertyOf(InputLib::GetLibraryEntity(), inputlib::kInputCtrl).Get(), inputctrl::kIsButtonPressed,
        button);
    return pressed;
  }
  void ActivateWidgets() {
    // The size is read in each round, so widgets that register while others are being activated
    // are reached too.
    for (int32_t i = 0; i < Property(kWidgetList).Get().Size(); ++i) {
      HANDLER_SEND(Property(kWidgetList).Get()[i].Get(), mw::kActivateWidget);
    }
  }
  // Belongs to this state alone, so a window that is not active ignores the message and sends no
  // second closing notice.
  void OnDeactivateWindow() { HANDLER_ENTER_STATE(StateInactive); }
  void OnUpdateDisplayed() { HANDLER_CALL(kUpdateDisplaydEntries); }
};

struct WindowRoot : M::Block<WindowRoot> {
  // Each of the three handlers for opening and closing has an index of its own, so replacing,
  // which runs the push inside it, does not overwrite the one it works with.
  SCRIPT_LOCAL(int32_t, itoppush);
  SCRIPT_LOCAL(int32_t, itopreplace);
  SCRIPT_LOCAL(int32_t, itopclose);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(int32_t, ifound);
  SCRIPT_LOCAL(ScriptList<EntityRef>, elayoutwidgets);
  // These three carry the row cursor of OnDebugLayout from one round to the next.
  SCRIPT_LOCAL(float, nx);
  SCRIPT_LOCAL(float, ny);
  SCRIPT_LOCAL(bool, tsmall);
  SCRIPT_LOCAL(int32_t, iindex);
  SCRIPT_LOCAL(ScriptList<ScriptPropertyInstance>, pemptylist);

  int Body() {
    // The root only waits, so that its handlers are there in each state of the window.
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  EntityRef Me() { return EntityRef(Self()); }
  void OnRegisterWidget(EntityRef eWidget) { Property(kWidgetList).PushBack(eWidget); }
  // Empties the list but leaves the selected index. Widgets have to register again before the next
  // selection means anything.
  void OnClearRegisteredWidgets() { Property(kWidgetList).Get().Clear(); }
  void OnOpenPush(EntityRef eOwner) {
    itoppush = Stack().Size() - 1;
    // The window on top is deactivated while it is still the last entry, and stays on the stack
    // below the new one. It can so be activated again when this one closes.
    if (itoppush >= 0) HANDLER_SEND(Stack()[itoppush].Get(), kDeactivateWindow);
    Stack().PushBack(Me());
    // The stack must hold this window before it is activated, since closing works only for the
    // last entry.
    HANDLER_SEND(Me(), kActivateWindow, eOwner);
  }
  void OnOpenReplace(EntityRef eOwner) {
    itopreplace = Stack().Size() - 1;
    // Closing the old top activates the window below it, which the push then deactivates again.
    // With A and B on the stack, replacing by C leaves A and C.
    if (itopreplace >= 0) HANDLER_SEND(Stack()[itopreplace].Get(), kCloseWindow);
    OnOpenPush(eOwner);
  }
  void OnCloseWindow() {
    // Happens even when the window turns out not to be on top and stays on the stack.
    Property(kOwner) = EntityRef();
    itopclose = Stack().Size() - 1;
    if (itopclose < 0 || Stack()[itopclose].Get().Get() != Self()) return;
    // Comes before the deactivation, because StateInactive reads the size of the stack to tell
    // whether this was the last window.
    Stack().Erase(itopclose);
    // The empty owner makes the window below keep the one it had.
    if (Stack().Size() > 0) HANDLER_SEND(Stack()[Stack().Size() - 1].Get(), kActivateWindow, EntityRef());
    // Stays last: the message changes the window's own state, and lines after it would not run.
    HANDLER_SEND(Me(), kDeactivateWindow);
  }
  void OnActivateWindow(EntityRef eOwner) {
    // An empty reference means no change of owner, which is how a window uncovered again comes
    // back to its old one.
    if (eOwner.Get()) Property(kOwner) = eOwner;
    HANDLER_ENTER_STATE(StateActive);
  }
  void OnGetSelectedWidget(ScriptReply<EntityRef> out) {
    const int32_t index = Property(kSelectedIndex).Get();
    out = index >= 0 ? Property(kWidgetList).Get()[index].Get() : EntityRef();
  }
  void MoveSelection(int32_t direction) {
    // The direction is used twice, as the step to the neighbour and as the way to search on when
    // the neighbour does not qualify.
    HANDLER_CALL(kChangeSelected, Property(kSelectedIndex).Get() + direction, direction);
    HANDLER_SEND(Property(kClickSound).Get(), sounddef::kPlay);
  }
  void OnSelectWidgetDown(ScriptReply<bool> out) {
    // The reply is set before the move, so it does not depend on whether another widget could be
    // selected.
    out = true;
    MoveSelection(1);
  }
  void OnSelectWidgetUp(ScriptReply<bool> out) {
    out = true;
    MoveSelection(-1);
  }
  void OnSetSelectedWidgetByEntity(EntityRef e) {
    for (i = 0; i < Property(kWidgetList).Get().Size(); ++i) {
      // Direction 1 means that a widget which does not qualify passes the selection on to the next
      // one in the list that does.
      if (Property(kWidgetList).Get()[i.Get()].Get().Get() == e.Get()) HANDLER_CALL(kChangeSelected, i.Get(), 1);
    }
    HANDLER_SEND(Property(kClickSound).Get(), sounddef::kPlay);
  }
  // Accepts the four notices a window sends to its owner and does nothing, so that a window can
  // itself be the owner of another.
  void OnIgnored(EntityRef) {}
  void OnInitializeLocal() {
    // The active window asks for a pause, so it has to run in real time to keep polling during it.
    PropertyOf(Me(), kUseRealtimeProperty) = true;
    EntityRef arrow;
    HANDLER_ASK(arrow, Me(), kFindNodeMessage, "MenuArrowUp");
    Property(kArrowUp) = arrow;
    // Emptied so that a window with only an up arrow does not get the same node as its down arrow.
    arrow = EntityRef();
    HANDLER_ASK(arrow, Me(), kFindNodeMessage, "MenuArrowDown");
    Property(kArrowDown) = arrow;
  }
  void OnInitializeExternal() {
    EntityRef sound;
    HANDLER_CALL_FOR(sound, menulib::kGetMenuSoundFromEnum, menulib::kMenuSoundClick);
    Property(kClickSound) = sound;
  }
  void OnDeinitialize() {
    ifound = Stack().Find(Me());
    if (ifound >= 0) {
      // Has to be worked out before the entry is erased. With A, B, C on the stack, C leaving
      // activates B, while B leaving only closes the gap.
      const bool wasTop = ifound == Stack().Size() - 1;
      Stack().Erase(ifound);
      if (wasTop && Stack().Size() > 0) {
        HANDLER_SEND(Stack()[Stack().Size() - 1].Get(), kActivateWindow, EntityRef());
      }
    }
    // StateInactive is not entered on this way out, so the closing notice and the end of the pause
    // request are sent here. This also happens for a window that was not open.
    HANDLER_SEND(MenuLibVariable(menulib::kMenuCtrl).Get(), menuctrl::kBroadcastMenuClosed, Me(), Stack().Size() == 0);
    HANDLER_SEND(MasterSceneCtrl(), masterscenectrl::kUnrequestPause, Me());
  }
  // Places every widget below the window as the column mode does, without
  // switching any on or off; the editor then refreshes each.
  void OnDebugLayout() {
    // The list lives as long as the block, so widgets from an earlier run have to go first.
    elayoutwidgets.Get().Clear();
    // Searches the nodes below the window and does not use the registered list, so it does not
    // depend on widgets having registered.
    HANDLER_CALL(kFindWidgets, Me(), elayoutwidgets.Get());
    nx = Property(kLeftWidgetOffset).Get();
    ny = Property(kTopWidgetOffset).Get();
    tsmall = true;
    for (iindex = 0; iindex < elayoutwidgets.Get().Size(); ++iindex) {
      // The cursor is built from the block's variables and written back in each round, so the row
      // placement is the same one the running window uses.
      RowCursor cursor{nx, ny, tsmall};
      PlaceAnchors(*this, elayoutwidgets.Get()[iindex].Get(), cursor);
      nx = cursor.x;
      ny = cursor.y;
      tsmall = cursor.previousSmall;
      HANDLER_SEND(elayoutwidgets.Get()[iindex].Get(), kFilterExposedPropertiesMessage, pemptylist.Get());
      // With column size 0 all widgets go into one long column, without the scrolling of the
      // running window.
      if (Property(kColumnSize).Get() > 0.0f && (iindex + 1) % Property(kMaxDisplayedWidgets).Get() == 0) {
        nx = nx + Property(kColumnSize).Get();
        ny = Property(kTopWidgetOffset).Get();
      }
    }
  }
  // The empty owner leaves the window's present owner as it is, so the editor's button can be used
  // on a window already set up.
  void OnDebugOpenPush() { HANDLER_SEND(Me(), kOpenWindowPush, EntityRef()); }
  void OnDebugOpenReplace() { HANDLER_SEND(Me(), kOpenWindowReplace, EntityRef()); }
};

}  // namespace

}  // namespace menuwindow

Script* RegisterMenuWindowScript(int moduleIndex) {
  using namespace menuwindow;
  // Deactivation and the update of the displayed rows are listed for StateActive only, so they do
  // nothing in an inactive window. Opening, closing and moving the selection belong to the root
  // and work in either state.
  return RegisterScriptModule<MenuWindow>(
      ScriptModuleHeader("MenuWindow", moduleIndex).Base("Node"),
      {
          RootBlock<WindowRoot>(),                                                     // 0
          On<&WindowRoot::OnRegisterWidget>(mw::kRegisterWidget),                      // 1
          On<&WindowRoot::OnClearRegisteredWidgets>(kClearRegisteredWidgets),          // 2
          On<&WindowRoot::OnOpenPush>(kOpenWindowPush),                                // 3
          On<&WindowRoot::OnOpenReplace>(kOpenWindowReplace),                          // 4
          On<&WindowRoot::OnCloseWindow>(kCloseWindow),                                // 5
          On<&WindowRoot::OnActivateWindow>(kActivateWindow),                          // 6
          On<&WindowRoot::OnGetSelectedWidget>(kGetSelectedWidget),                    // 7
          On<&WindowRoot::OnSelectWidgetDown>(mw::kSelectWidgetDown),                  // 8
          On<&WindowRoot::OnSelectWidgetUp>(mw::kSelectWidgetUp),                      // 9
          On<&WindowRoot::OnSetSelectedWidgetByEntity>(mw::kSetSelectedWidgetByEntity),  // 10
          On<&WindowRoot::OnIgnored>(kMenuWindowActivated),                            // 11
          On<&WindowRoot::OnIgnored>(kMenuWindowDeactivated),                          // 12
          On<&WindowRoot::OnIgnored>(kMenuWidgetSelected),                             // 13
          On<&WindowRoot::OnIgnored>(kMenuWidgetDeselected),                           // 14
          On<&WindowRoot::OnInitializeLocal>(kInitializeLocalMessage),                 // 15
          On<&WindowRoot::OnInitializeExternal>(kInitializeExternalMessage),           // 16
          On<&WindowRoot::OnDeinitialize>(kDeinitializeMessage),                       // 17
          On<&WindowRoot::OnDebugLayout>(kDebugLayout),                                // 18
          On<&WindowRoot::OnDebugOpenPush>(kDebugOpenPush),                            // 19
          On<&WindowRoot::OnDebugOpenReplace>(kDebugOpenReplace),                      // 20
          StateBlock<StateActive>("StateActive"),                                      // 21
          On<&StateActive::OnDeactivateWindow>(kDeactivateWindow),                     // 22
          On<&StateActive::OnUpdateDisplayed>(kUpdateDisplayed),                       // 23
          StateBlock<StateInactive>("StateInactive"),                                  // 24
          Function(kOnWindowActivated, kAccessPrivate),                                // 25
          Function(kOnWindowDeactivated, kAccessPrivate),                              // 26
          Function(kChangeSelected, kAccessPrivate),                                   // 27
          Function(kUpdateDisplaydEntries, kAccessPrivate),                            // 28
          Function(kFindWidgets, kAccessPrivate),                                      // 29
      });
}
