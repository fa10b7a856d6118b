// TriggerUseFragment: finds its use trigger (the first node of its subtree
// named "TriggerUse", letter case ignored), answers it and the ten pin
// heights, fires the mini-game start action on request, hands a grapple
// fragment's end pivot to its "GrappleDownAnimAction" at start and, in the
// editor, shows only the settings the inner trigger's use type needs.
#include "game/triggers/triggerusefragment_qrx.h"

#include <string>

#include "game/triggers/triggeractionbase_qrx.h"

namespace triggerusefragment {

using M = TriggerUseFragment;

// The part of the name before the colon is what ShownFor compares with, so a property renamed here
// must be renamed there too or the editor stops showing it.
const M::Property<int32_t> kActivatorType{"m_iactivatortype:integer", nullptr,
                                          "control=autodropdown|items=TRIGGER_ACTIVATOR|caption=User", 3};
// Its range of 1 to 10 matches kPinCount. The value decides how many of the pin height sliders the
// editor shows for a lock.
const M::Property<int32_t> kLockSegmentCount{"m_ilocksegmentcount:integer", "4",
                                             "control=slider|min=1|max=10|caption=Lock segment count", 3};
const M::Property<EntityRef> kActivatedAction{"m_eactivatedaction:entity", nullptr, "control=entityref|caption=Activate action", 3};
const M::Property<EntityRef> kReleasedAction{"m_ereleasedaction:entity", nullptr, "control=entityref|caption=Release action", 3};
const M::Property<EntityRef> kPartnerTriggerFragment{"m_epartnertriggerfragment:entity", nullptr,
                                                     "control=entityref|caption=Partner trigger fragment", 3};
const M::Property<EntityRef> kSequence{"m_esequence:entity", nullptr, "control=entityref|caption=Sequence", 3};
const M::Property<EntityRef> kGrappleEndPivot{"m_egrappleendpivot:entity", nullptr, "control=entityref|caption=Grapple end pivot", 3};
const M::Property<EntityRef> kStartAction{"m_estartaction:entity", nullptr, "control=entityref|caption=Minigame start action", 3};
const M::Property<bool> kIsFrozen{"m_tisfrozen:truth", "false", "control=truth|caption=Is frozen", 3};
const M::Property<bool> kAllowInCombat{"m_tallowincombat:truth", "false", "control=truth|caption=Allow in combat", 3};
const M::Property<bool> kSpecialCombatHandling{"m_tspecialcombathandling:truth", "false",
                                               "control=truth|caption=Special combat handling", 3};
// Null until FindTrigger has stored the inner trigger. InnerUseType and ShownFor only read it, so
// FindTrigger has to run before them.
const M::Property<EntityRef> kTrigger{"_eTrigger:entity", nullptr, nullptr, 0};
// The ten pin names must stay "_ipinheight" plus a number counted from 1 without padding, because
// ShownFor builds them that way.
const M::Property<int32_t> kPinHeight1{"_ipinheight1:integer", "4", "control=slider|min=1|max=8|caption=Pin 1 height", 0};
const M::Property<int32_t> kPinHeight2{"_ipinheight2:integer", "4", "control=slider|min=1|max=8|caption=Pin 2 height", 0};
const M::Property<int32_t> kPinHeight3{"_ipinheight3:integer", "4", "control=slider|min=1|max=8|caption=Pin 3 height", 0};
const M::Property<int32_t> kPinHeight4{"_ipinheight4:integer", "4", "control=slider|min=1|max=8|caption=Pin 4 height", 0};
const M::Property<int32_t> kPinHeight5{"_ipinheight5:integer", "4", "control=slider|min=1|max=8|caption=Pin 5 height", 0};
const M::Property<int32_t> kPinHeight6{"_ipinheight6:integer", "4", "control=slider|min=1|max=8|caption=Pin 6 height", 0};
const M::Property<int32_t> kPinHeight7{"_ipinheight7:integer", "4", "control=slider|min=1|max=8|caption=Pin 7 height", 0};
const M::Property<int32_t> kPinHeight8{"_ipinheight8:integer", "4", "control=slider|min=1|max=8|caption=Pin 8 height", 0};
const M::Property<int32_t> kPinHeight9{"_ipinheight9:integer", "4", "control=slider|min=1|max=8|caption=Pin 9 height", 0};
const M::Property<int32_t> kPinHeight10{"_ipinheight10:integer", "4", "control=slider|min=1|max=8|caption=Pin 10 height", 0};
const M::Property<EntityRef> kActivatedActionSpare{"_eActivatedAction:entity", nullptr, "control=entityref", 0};
const M::Property<EntityRef> kSpareRef{"_eSpareRef:entity", nullptr, nullptr, 0};

namespace {

// The order here is the order of the heights in the reply of OnReturnHeightList. The array must
// hold kPinCount entries: a missing one would be a null pointer, which that handler dereferences.
const M::Property<int32_t>* const kPinHeights[kPinCount] = {&kPinHeight1, &kPinHeight2, &kPinHeight3, &kPinHeight4,
                                                            &kPinHeight5, &kPinHeight6, &kPinHeight7, &kPinHeight8,
                                                            &kPinHeight9, &kPinHeight10};

// These are read from or written to other nodes by script name through PropertyOf; they are not
// properties of the fragment itself.
const ScriptNamedProperty<ScriptText> kScriptOf{"script:string"};
const ScriptNamedProperty<int32_t> kUseTypeOf{"m_iusetype:integer"};
const ScriptNamedProperty<EntityRef> kTarget2Of{"m_etarget2:entity"};

// USE_TYPES the fragment tells apart.
const int32_t kUseTypeNone = -1;
const int32_t kUseTypePickLock = 0;
const int32_t kUseTypeTurnValve = 5;
const int32_t kUseTypeGrappling = 6;
const int32_t kUseTypeLift = 8;
const int32_t kUseTypePullLever = 9;
const int32_t kUseTypeJump = 11;
const int32_t kUseTypeGrapplingDown = 12;

const char* const kTriggerNodeName = "TriggerUse";
const char* const kGrappleActionName = "GrappleDownAnimAction";

using Ctx = ScriptModuleContext<M>;

// The use type of the inner trigger: that of a use trigger or a visibility
// condition; none for any other node.
int32_t InnerUseType(const Ctx& c) {
  const EntityRef trigger = c.Property(kTrigger).Get();
  if (!trigger.Get()) return kUseTypeNone;
  const ScriptText script = c.PropertyOf(trigger, kScriptOf).Get();
  // The script is checked before the use type is read, so only nodes running one of these two
  // scripts are asked for it.
  if (!(script == ScriptText("TriggerUse")) && !(script == ScriptText("TriggerConditionVisibility"))) return kUseTypeNone;
  return c.PropertyOf(trigger, kUseTypeOf).Get();
}

bool IsGrapple(int32_t useType) { return useType == kUseTypeGrappling || useType == kUseTypeGrapplingDown; }

// Whether the editor shows the script property name for the use type.
bool ShownFor(const Ctx& c, int32_t useType, const std::string& name) {
  // Tested before the trigger is looked at, so these four are shown for every use type and even
  // when no trigger was found.
  for (const char* always : {"m_iusetype", "m_tisfrozen", "m_tallowincombat", "m_tspecialcombathandling"}) {
    if (name == always) return true;
  }
  // No trigger differs from a trigger of another script: the first shows nothing more, the second
  // has use type -1 and falls to the default case below.
  if (c.Property(kTrigger).Get().Get() == nullptr) return false;
  switch (useType) {
    case kUseTypePickLock: {
      if (name == "m_ilocksegmentcount" || name == "m_eactivatedaction" || name == "m_estartaction") return true;
      for (int32_t pin = 1; pin <= kPinCount; ++pin) {
        // With a segment count of 4, "_ipinheight3" is shown as 4 >= 3, while "_ipinheight5" is
        // not. The string match ends the search either way.
        if (name == "_ipinheight" + std::to_string(pin)) return c.Property(kLockSegmentCount).Get() >= pin;
      }
      return false;
    }
    case kUseTypeTurnValve:
    case kUseTypePullLever:
      return name == "m_iactivatortype" || name == "m_eactivatedaction" || name == "m_ereleasedaction" ||
             name == "m_epartnertriggerfragment" || name == "m_esequence";
    case kUseTypeGrappling:
    case kUseTypeGrapplingDown: return name == "m_egrappleendpivot";
    case kUseTypeLift:
    case kUseTypeJump: return name == "m_eactivatedaction";
    // Also reached with kUseTypeNone, for an inner node that is neither a use trigger nor a
    // visibility condition.
    default: return name == "m_iactivatortype" || name == "m_eactivatedaction";
  }
}

}  // namespace

struct FragmentFunctions : M::Functions<FragmentFunctions> {
  // Searches once and keeps the result in kTrigger. If the search gives no node the property stays
  // null, so the next call searches again; the handlers can therefore call this freely.
  void FindTrigger() {
    if (Property(kTrigger).Get().Get()) return;
    EntityRef found;
    HANDLER_ASK(found, EntityRef(Self()), kFindNodeMessage, ScriptText(kTriggerNodeName));
    Property(kTrigger) = found;
  }
};
constexpr ScriptFunctionRef<&FragmentFunctions::FindTrigger> kFindTriggerFn{"FindTrigger()"};

struct Root : M::Block<Root> {
  // The body does nothing but wait; all work is done in the message handlers below.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    // Must come first: InnerUseType reads the stored trigger and would answer "none" without it,
    // and the grapple would then get no pivot.
    HANDLER_CALL(kFindTriggerFn);
    if (!IsGrapple(InnerUseType(*this))) return;
    EntityRef grapple;
    HANDLER_ASK(grapple, EntityRef(Self()), kFindNodeMessage, ScriptText(kGrappleActionName));
    // The pivot is copied as it is, so an unset one clears the action's second target.
    if (grapple.Get()) PropertyOf(grapple, kTarget2Of) = Property(kGrappleEndPivot).Get();
  }
  void OnFindTrigger(ScriptReply<EntityRef> out) {
    // Searching here too lets the message be answered even when it arrives before
    // OnInitializeLocal has run.
    HANDLER_CALL(kFindTriggerFn);
    out = Property(kTrigger).Get();
  }
  void OnFireStartAction() {
    const EntityRef action = Property(kStartAction).Get();
    // The fragment passes itself as the message's argument. With no start action set, the request
    // does nothing.
    if (action.Get()) HANDLER_SEND(action, triggeractionbase::kFireAction, EntityRef(Self()));
  }
  void OnReturnHeightList(ScriptReply<ScriptList<int32_t>> out) {
    ScriptFunctionLocal<ScriptList<int32_t>> heights;
    // All ten heights are sent, whatever the lock segment count; a receiver that wants only the
    // pins in use has to read kLockSegmentCount as well.
    for (const M::Property<int32_t>* pin : kPinHeights) heights.Get().PushBack(Property(*pin).Get());
    out = heights.Get();
  }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> list) {
    // The use type decides what is shown, so the trigger has to be known before the list is
    // walked.
    HANDLER_CALL(kFindTriggerFn);
    const int32_t useType = InnerUseType(*this);
    for (int32_t i = 0; i < list.Size(); ++i) {
      const std::string name = list[i]->propertyname().Get().CStr();
      // Each entry is first set back to its engine flag: engine properties stay visible, and
      // script properties shown for an earlier use type go away unless ShownFor asks for them
      // again.
      list[i]->enabled() = list[i]->engineproperty().Get();
      if (ShownFor(*this, useType, name)) list[i]->enabled() = true;
      // The same property serves several use types; for a lock it is labelled by what it does
      // there.
      if (useType == kUseTypePickLock && name == "m_eactivatedaction") list[i]->caption() = ScriptText("Unlock action");
    }
  }
};

}  // namespace triggerusefragment

Script* RegisterTriggerUseFragmentScript(int moduleIndex) {
  using namespace triggerusefragment;
  // Each handler is tied to its message here, and FindTrigger is listed as a private function, so
  // a new handler needs an entry as well as a method.
  return RegisterScriptModule<TriggerUseFragment>(
      ScriptModuleHeader("TriggerUseFragment", moduleIndex).Base("FragmentNode"),
      {
          RootBlock<Root>(),
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
          On<&Root::OnFindTrigger>(kFindTrigger),
          On<&Root::OnFireStartAction>(kFireStartAction),
          On<&Root::OnReturnHeightList>(kReturnHeightList),
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),
          Function(kFindTriggerFn, kAccessPrivate),
      });
}
