// AnimationStopmodeVG (module 111): the stop-mode animation node creator,
// the animation panel's construction buttons without its checks and debug
// requests, always with the project's script variants ("VG"); the editor
// shows only its buttons and the engine property "script". One
// implementation with the panel (animationnodecreator.h).
#include "game/devtools/animationnodecreator.h"

// Carries no data: it passes itself to ScriptModule as template argument, so that the properties
// and the registration below are typed by this module. A button names a message, the registration
// binds messages to handlers of StopmodeRoot, and the shared handler code takes what is particular
// to this module from StopmodeTag.
struct AnimationStopmodeVG : ScriptModule<AnimationStopmodeVG> {};

namespace animationstopmodevg {

// Builds the editor description by joining adjacent string literals, so the arguments must be
// literals, not variables. With "Animation debug", "Dump used anims" and "button_dump_anims" it
// gives "control=button|category=Animation debug|name=Dump used
// anims|msg=button_dump_anims|caption= ", the caption being one blank.
#define STOPMODE_BUTTON(category, name, message) "control=button|category=" category "|name=" name "|msg=" message "|caption= "

// The thirteen buttons stand in the order of their handlers in the registration: property n
// belongs to entry n + 6, so 0 goes with OnButtonCreateClass at 6 and 12 with OnButtonDumpAnims at
// 18.
const AnimationStopmodeVG::Property<bool> kCreateClassButton{"_bcreateclass:truth", nullptr, STOPMODE_BUTTON("Animation scripts", "Class", "button_create_class"), 3};  // 0
const AnimationStopmodeVG::Property<bool> kCreateStateButton{"_bcreatestate:truth", nullptr, STOPMODE_BUTTON("Animation structure scripts", "State", "button_create_state"), 3};  // 1
const AnimationStopmodeVG::Property<bool> kCreateGroupButton{"_bcreategroup:truth", nullptr, STOPMODE_BUTTON("Animation structure scripts", "Group", "button_create_group"), 3};  // 2
const AnimationStopmodeVG::Property<bool> kCreateBlendButton{"_bcreateblend:truth", nullptr, STOPMODE_BUTTON("Animation structure scripts", "Layer/Blend", "button_create_blend"), 3};  // 3
const AnimationStopmodeVG::Property<bool> kCreateAnimslotButton{"_bcreateanimslot:truth", nullptr, STOPMODE_BUTTON("Animation structure scripts", "AnimSlot", "button_create_animslot"), 3};  // 4
const AnimationStopmodeVG::Property<bool> kCreateTransitionButton{"_bcreatetransition:truth", nullptr, STOPMODE_BUTTON("Animation structure scripts", "Transition", "button_create_transition"), 3};  // 5
const AnimationStopmodeVG::Property<bool> kCreateCriteriaButton{"_bcreatecriteria:truth", nullptr, STOPMODE_BUTTON("Animation structure scripts", "Criteria", "button_create_criteria"), 3};  // 6
const AnimationStopmodeVG::Property<bool> kCreateEventButton{"_bcreateevent:truth", nullptr, STOPMODE_BUTTON("Animation effects scripts", "Event", "button_create_event"), 3};  // 7
const AnimationStopmodeVG::Property<bool> kCreateBehaviorButton{"_bcreatebehavior:truth", nullptr, STOPMODE_BUTTON("Animation effects scripts", "Behavior", "button_create_behavior"), 3};  // 8
const AnimationStopmodeVG::Property<bool> kCreateTimecurveButton{"_bcreatetimecurve:truth", nullptr, STOPMODE_BUTTON("Animation effects scripts", "Timecurve", "button_create_timecurve"), 3};  // 9
const AnimationStopmodeVG::Property<bool> kCreateReverseButton{"_bcreatereverse:truth", nullptr, STOPMODE_BUTTON("Animation effects scripts", "Reverse", "button_create_reverse"), 3};  // 10
// The message is button_create_animationctrl although the property is named after ctrl alone, so a
// message text can't be derived from the property name.
const AnimationStopmodeVG::Property<bool> kCreateCtrlButton{"_bcreatectrl:truth", nullptr, STOPMODE_BUTTON("Animation setup scripts", "AnimationCtrl", "button_create_animationctrl"), 3};  // 11
const AnimationStopmodeVG::Property<bool> kDumpAnimsButton{"_bdumpanims:truth", nullptr, STOPMODE_BUTTON("Animation debug", "Dump used anims", "button_dump_anims"), 3};  // 12

#undef STOPMODE_BUTTON

// Compile-time settings, not meant to hold state. The same tag goes to CreatorRefs and to
// CreatorHandlers, so the function references and the handlers agree on the module and its
// constants.
struct StopmodeTag {
  using Module = AnimationStopmodeVG;
  static constexpr bool kProjectNames = true;
  static constexpr bool kIsPanel = false;
  // The text states parameter and result types, string to string, and has to change together with
  // the function registered as Refs::kConvertScriptName.
  static constexpr const char* kConvertScriptNameSignature = "ConvertScriptName(s:string):string";
  static constexpr const char* kActionMessage = "command_activateme";
  static constexpr const char* kActionName = "Animation";
  static constexpr const char* kActionCaption = "Show animation panel";
  static constexpr const char* kHotkey = "A";
  static constexpr const char* kLogName = "AnimationStopmodeVG";
};
using Refs = animationnodecreator::CreatorRefs<StopmodeTag>;

// Passes itself and the tag to CreatorHandlers, which supplies the handlers registered below; only
// the cells and the body are declared here.
struct StopmodeRoot : animationnodecreator::CreatorHandlers<StopmodeRoot, StopmodeTag> {
  // Expanded inside this struct, so the cells belong to this block and not to the shared base.
  ANIMATION_CREATOR_ROOT_CELLS;
  // The body does nothing but wait, in an endless loop; the module acts only when a message
  // reaches one of its handlers.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
};

}  // namespace animationstopmodevg

// Builds the module under the given index. The trailing numbers run from 0 to 22 and equal the
// position in the list, so an entry inserted midway shifts all later ones and breaks the pairing
// of buttons and handlers by position.
Script* RegisterAnimationStopmodeVGScript(int moduleIndex) {
  using namespace animationstopmodevg;
  using namespace animationnodecreator;
  const int kPrivate = kAccessPrivate;
  // The six Function entries are registered as private, together with the tables of their locals;
  // messages enter through the On entries.
  return RegisterScriptModule<AnimationStopmodeVG>(
      ScriptModuleHeader("AnimationStopmodeVG", moduleIndex).Base("Node"),
      {
          RootBlock<StopmodeRoot>(),                                                 // 0
          On<&StopmodeRoot::OnStopmodeBegin>(kStopModeBeginMessage),                 // 1
          On<&StopmodeRoot::OnActivateMe>(kActivateMe),                              // 2
          On<&StopmodeRoot::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),  // 3
          Function(Refs::kFindHere, kFindHereLocals, kPrivate),                      // 4
          Function(Refs::kCreateNodeHere, kCreateNodeHereLocals, kPrivate),          // 5
          On<&StopmodeRoot::OnButtonCreateClass>(kButtonCreateClass),                // 6
          On<&StopmodeRoot::OnButtonCreateState>(kButtonCreateState),                // 7
          On<&StopmodeRoot::OnButtonCreateGroup>(kButtonCreateGroup),                // 8
          On<&StopmodeRoot::OnButtonCreateBlend>(kButtonCreateBlend),                // 9
          On<&StopmodeRoot::OnButtonCreateAnimslot>(kButtonCreateAnimslot),          // 10
          On<&StopmodeRoot::OnButtonCreateTransition>(kButtonCreateTransition),      // 11
          On<&StopmodeRoot::OnButtonCreateCriteria>(kButtonCreateCriteria),          // 12
          On<&StopmodeRoot::OnButtonCreateEvent>(kButtonCreateEvent),                // 13
          On<&StopmodeRoot::OnButtonCreateBehavior>(kButtonCreateBehavior),          // 14
          On<&StopmodeRoot::OnButtonCreateTimecurve>(kButtonCreateTimecurve),        // 15
          On<&StopmodeRoot::OnButtonCreateReverse>(kButtonCreateReverse),            // 16
          On<&StopmodeRoot::OnButtonCreateAnimationCtrl>(kButtonCreateAnimationCtrl),  // 17
          On<&StopmodeRoot::OnButtonDumpAnims>(kButtonDumpAnims),                    // 18
          Function(Refs::kDumpAnims, kDumpAnimsLocals, kPrivate),                    // 19
          Function(Refs::kDumpAnim, kDumpAnimLocals, kPrivate),                      // 20
          Function(Refs::kTestAnimSlotScript, kTestAnimSlotScriptLocals, kPrivate),  // 21
          Function(Refs::kConvertScriptName, kConvertScriptNameLocals, kPrivate),    // 22
      });
}
