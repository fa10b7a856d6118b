// AnimationPanel (module 273): seventeen editor buttons. The construction
// buttons create animation graph pieces as next siblings of the editor's
// selection (or of its enclosing state, class or group), or of the panel
// when nothing is selected; the check buttons ask the class above the
// selection; "Dump used anims" lists every slot of the scene; "Show Debug
// info" and "Save Fragment" reach the visualisation controller. The editor
// shows the construction buttons while the scene is stopped, the two others
// while it plays.
#include "game/devtools/animationpanel_qrx.h"

namespace animationpanel {

// Adjacent string literals are joined at compile time, so all three arguments must be literals; a
// variable would not compile. For the first button the result is
// "control=button|category=Animation scripts|name=Class|msg=button_create_class|caption= ". The
// msg part has to be the message name that a handler in the table below is registered for, or the
// button reaches no handler.
#define PANEL_BUTTON(category, name, message) "control=button|category=" category "|name=" name "|msg=" message "|caption= "

// The trailing numbers count the properties in order of definition. The derived panel continues
// the count at 17 with its own, so a property added or removed here shifts those numbers too.
const AnimationPanel::Property<bool> kCreateClassButton{"_bcreateclass:truth", nullptr, PANEL_BUTTON("Animation scripts", "Class", "button_create_class"), 3};  // 0
const AnimationPanel::Property<bool> kCreateStateButton{"_bcreatestate:truth", nullptr, PANEL_BUTTON("Animation structure scripts", "State", "button_create_state"), 3};  // 1
const AnimationPanel::Property<bool> kCreateGroupButton{"_bcreategroup:truth", nullptr, PANEL_BUTTON("Animation structure scripts", "Group", "button_create_group"), 3};  // 2
// The slash in the shown name is plain text. The message says "blend", and that is the part which
// selects the handler, so the label can change without touching the table.
const AnimationPanel::Property<bool> kCreateBlendButton{"_bcreateblend:truth", nullptr, PANEL_BUTTON("Animation structure scripts", "Layer/Blend", "button_create_blend"), 3};  // 3
const AnimationPanel::Property<bool> kCreateAnimslotButton{"_bcreateanimslot:truth", nullptr, PANEL_BUTTON("Animation structure scripts", "AnimSlot", "button_create_animslot"), 3};  // 4
const AnimationPanel::Property<bool> kCreateTransitionButton{"_bcreatetransition:truth", nullptr, PANEL_BUTTON("Animation structure scripts", "Transition", "button_create_transition"), 3};  // 5
const AnimationPanel::Property<bool> kCreateCriteriaButton{"_bcreatecriteria:truth", nullptr, PANEL_BUTTON("Animation structure scripts", "Criteria", "button_create_criteria"), 3};  // 6
const AnimationPanel::Property<bool> kCreateEventButton{"_bcreateevent:truth", nullptr, PANEL_BUTTON("Animation effects scripts", "Event", "button_create_event"), 3};  // 7
const AnimationPanel::Property<bool> kCreateBehaviorButton{"_bcreatebehavior:truth", nullptr, PANEL_BUTTON("Animation effects scripts", "Behavior", "button_create_behavior"), 3};  // 8
const AnimationPanel::Property<bool> kCreateTimecurveButton{"_bcreatetimecurve:truth", nullptr, PANEL_BUTTON("Animation effects scripts", "Timecurve", "button_create_timecurve"), 3};  // 9
const AnimationPanel::Property<bool> kCreateReverseButton{"_bcreatereverse:truth", nullptr, PANEL_BUTTON("Animation effects scripts", "Reverse", "button_create_reverse"), 3};  // 10
// The property name is shortened to "ctrl" while the message spells out "animationctrl". Neither
// string is derived from the other, so a rename has to be made in each place by hand.
const AnimationPanel::Property<bool> kCreateCtrlButton{"_bcreatectrl:truth", nullptr, PANEL_BUTTON("Animation setup scripts", "AnimationCtrl", "button_create_animationctrl"), 3};  // 11
const AnimationPanel::Property<bool> kDumpAnimsButton{"_bdumpanims:truth", nullptr, PANEL_BUTTON("Animation debug", "Dump used anims", "button_dump_anims"), 3};  // 12
// Known by id.
const AnimationPanel::Property<bool> kFindBadTransitionButton{ScriptPropertyId{0xa59375ffu}, nullptr, PANEL_BUTTON("Animation debug", "Find Bad Transition", "button_select_bad_transition"), 3};  // 13 _bfindbadtransition
// This button and the two next to it in the debug group that ask about a class or dump slots
// create nothing; they share the category text, which must be spelt the same for the editor to
// show them as one group.
const AnimationPanel::Property<bool> kListDisabledStatesButton{"_blistdisabledstates:truth", nullptr, PANEL_BUTTON("Animation debug", "List Disabled States", "button_list_disabled_states"), 3};  // 14
const AnimationPanel::Property<bool> kShowDebugInfoButton{"_bshowdebuginfo:truth", nullptr, PANEL_BUTTON("Animation debug", "Show Debug info", "button_show_debug_info"), 3};  // 15
const AnimationPanel::Property<bool> kSaveFragmentButton{"_bsavefragment:truth", nullptr, PANEL_BUTTON("Animation debug", "Save Fragment", "button_save_fragment"), 3};  // 16

#undef PANEL_BUTTON

}  // namespace animationpanel

// Builds the module from an ordered member table: the root block, the handlers, then the functions
// they call. The trailing numbers are member positions. The derived panel's table reuses 0, 3, 25
// and 26 for its overrides and goes on at 27, so a row inserted or moved here puts those numbers
// out of step.
Script* RegisterAnimationPanelScript(int moduleIndex) {
  using namespace animationpanel;
  using namespace animationnodecreator;
  // Given to the six function rows, which the handlers use among themselves. The message rows take
  // no access value, since the editor has to reach them from outside.
  const int kPrivate = kAccessPrivate;
  // Each function row pairs a reference with the table of its script locals, so a change to a
  // function's locals needs the matching table changed as well. The handlers keep their locals in
  // the cells of PanelRoot instead.
  return RegisterScriptModule<AnimationPanel>(
      ScriptModuleHeader("AnimationPanel", moduleIndex).Base("Node"),
      {
          RootBlock<PanelRoot>(),                                                                   // 0
          On<&PanelRoot::OnStopmodeBegin>(kStopModeBeginMessage),                                   // 1
          On<&PanelRoot::OnActivateMe>(kActivateMe),                                                // 2
          On<&PanelRoot::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),               // 3
          Function(Refs::kFindHere, kFindHereLocals, kPrivate),                                     // 4
          Function(Refs::kCreateNodeHere, kCreateNodeHereLocals, kPrivate),                         // 5
          On<&PanelRoot::OnButtonCreateClass>(kButtonCreateClass),                                  // 6
          On<&PanelRoot::OnButtonCreateState>(kButtonCreateState),                                  // 7
          On<&PanelRoot::OnButtonCreateGroup>(kButtonCreateGroup),                                  // 8
          On<&PanelRoot::OnButtonCreateBlend>(kButtonCreateBlend),                                  // 9
          On<&PanelRoot::OnButtonCreateAnimslot>(kButtonCreateAnimslot),                            // 10
          On<&PanelRoot::OnButtonCreateTransition>(kButtonCreateTransition),                        // 11
          On<&PanelRoot::OnButtonCreateCriteria>(kButtonCreateCriteria),                            // 12
          On<&PanelRoot::OnButtonCreateEvent>(kButtonCreateEvent),                                  // 13
          On<&PanelRoot::OnButtonCreateBehavior>(kButtonCreateBehavior),                            // 14
          On<&PanelRoot::OnButtonCreateTimecurve>(kButtonCreateTimecurve),                          // 15
          On<&PanelRoot::OnButtonCreateReverse>(kButtonCreateReverse),                              // 16
          On<&PanelRoot::OnButtonCreateAnimationCtrl>(kButtonCreateAnimationCtrl),                  // 17
          On<&PanelRoot::OnButtonDumpAnims>(kButtonDumpAnims),                                      // 18
          On<&PanelRoot::OnButtonSaveFragment>(kButtonSaveFragment),                                // 19
          On<&PanelRoot::OnButtonShowDebugInfo>(kButtonShowDebugInfo),                              // 20
          On<&PanelRoot::OnButtonSelectBadTransition>(kButtonSelectBadTransition),                  // 21
          On<&PanelRoot::OnButtonListDisabledStates>(kButtonListDisabledStates),                    // 22
          Function(Refs::kDumpAnims, kDumpAnimsLocals, kPrivate),                                   // 23
          Function(Refs::kDumpAnim, kDumpAnimLocals, kPrivate),                                     // 24
          Function(Refs::kTestAnimSlotScript, kTestAnimSlotScriptLocals, kPrivate),                 // 25
          Function(Refs::kConvertScriptName, kConvertScriptNameLocals, kPrivate),                   // 26
      });
}
