// AnimationStateGroup (module 270): a passive registry of member states and
// sub-groups that registers with its enclosing group at start, and searches
// its members for one that may be entered now.
#include "game/animationcontrol/animationstategroup_qrx.h"

#include "game/animationcontrol/animationcriteria_qrx.h"
#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/animationcontrol/animationdata_qrx.h"
#include "game/animationcontrol/animationgraph.h"
#include "game/animationcontrol/animationlib_qrx.h"
#include "game/animationcontrol/animationstategrouproot.h"
#include "game/animationcontrol/graphancestors.h"

namespace animationstategroup {

// Gathers the states and sub-groups that register with a group, and picks one of them on request.
// At start the group walks up to its nearest enclosing group and joins that group's member list,
// stopping at a class node. Members, criteria and transitions arrive by message and are stored in
// lists. The search walks the member list, checks each candidate's criteria through the animation
// library and passes the same query down to sub-groups. The caller's ignore list travels with the
// query.
const AnimationStateGroup::Property<int32_t> kAnimationSystemType{"m_iAnimationSystemType:integer", "7", nullptr, 3};
// Filled by OnAddCriteria, which keeps an entry from appearing twice. The list is read from
// outside too: a state climbing its group chain looks here for criteria.
const AnimationStateGroup::Property<ScriptList<EntityRef>> kCriteriaList{"m_eCriteriaList:list(entity)", nullptr, nullptr, 3};
const AnimationStateGroup::Property<EntityRef> kAnimStateGroup{"m_eAnimStateGroup:entity", nullptr, nullptr, 3};
const AnimationStateGroup::Property<bool> kChooseRandomState{ScriptPropertyId{0x9808de53u}, "false",
                                                              "control=truth|caption=Choose Random State", 3};
const AnimationStateGroup::Property<ScriptList<EntityRef>> kStatesAndGroupsList{"m_eStatesAndGroupsList:list(entity)", nullptr, nullptr, 3};
const AnimationStateGroup::Property<ScriptList<EntityRef>> kTransitionList{"m_eTransitionList:list(entity)", nullptr, nullptr, 3};
const AnimationStateGroup::Property<EntityRef> kNextState{ScriptPropertyId{0x761caa4eu}, nullptr, nullptr, 3};

namespace {

// A member state's flag: some enclosing group carries a force-animation
// criteria, so the state is entered only as the controller's forced state.
const ScriptNamedProperty<bool> kInForceAnimGroup{"m_tInForceAnimGroup:truth"};

}  // namespace

void G::AddToParentGroup(ScriptReply<bool> out) {
  // Cleared first, so a group with no enclosing group ends with a null link and not an old one.
  Property(kAnimStateGroup) = EntityRef();
  for (EntityRef e = animationgraph::NearestGraphAncestor(*this, EntityRef(Self())); e.Get();
       e = animationgraph::NearestGraphAncestor(*this, e)) {
    const int32_t kind = PropertyOf(e, animationgraph::kSystemType).Get();
    // The class test comes before the group test: a group standing above the class belongs to
    // another graph and must not adopt this one.
    if (kind == animationgraph::kClassNode) break;
    if (kind != animationgraph::kStateGroupNode) continue;
    Property(kAnimStateGroup) = e;
    HANDLER_SEND(e, kAddGroupToGroup, EntityRef(Self()));
    break;
  }
  // An abandoned run leaves without writing an answer.
  if (Abandoned()) return;
  out = false;
}

void GroupRoot::OnInitializeLocal() { HANDLER_CALL(kAddToParentGroup); }

// Serves both the add-state and the add-group message, so states and sub-groups share one list.
// The order of arrival is the order of an unrandomised search.
void GroupRoot::OnAddMember(EntityRef eMember) {
  if (Property(kStatesAndGroupsList).Find(eMember) < 0) Property(kStatesAndGroupsList).PushBack(eMember);
}

void GroupRoot::OnAddCriteria(EntityRef eCriteria) {
  if (Property(kCriteriaList).Find(eCriteria) < 0) Property(kCriteriaList).PushBack(eCriteria);
}

void GroupRoot::OnAddTransition(EntityRef eTransition) { Property(kTransitionList).PushBack(eTransition); }

// A force-animation state qualifies only as the controller's forced state.
bool GroupRoot::ForcedStateAllows(EntityRef eState, EntityRef eCtrl) {
  // Most of the test is skipped for an ordinary state; the controller's data is read only for a
  // flagged one.
  if (!PropertyOf(eState, kInForceAnimGroup).Get()) return true;
  const EntityRef data = PropertyOf(eCtrl, animationctrl::kAnimationData);
  return PropertyOf(data, animationdata::kForceAnimation).Get().Get() == eState.Get();
}

// Every member once, in list order or circularly from a random start; a
// member is tested only when enabled and not yet in the caller's ignore
// list, and goes into that list when tested.
void GroupRoot::OnGetValidState(ScriptReply<EntityRef> out, EntityRef eCtrl, BankStruct sBank,
                                ScriptList<EntityRef> eStateIgnoreList) {
  const int32_t size = Property(kStatesAndGroupsList).Size();
  i = 0;
  ilast = size - 1;
  // The empty list leaves here, before the random pick and the modulo by size further down.
  if (size == 0) {
    out = EntityRef();
    return;
  }
  if (Property(kChooseRandomState).Get()) {
    // The last index is the one just before the start, so one circle covers the list. With 4
    // members and start 2, ilast is 1 and the visits run 2, 3, 0, 1.
    HANDLER_CALL_FOR(i, kRandIntegerBuiltin, size);
    ilast = i == 0 ? size - 1 : i - 1;
  }
  tcont = true;
  while (tcont) {
    e = Property(kStatesAndGroupsList).Get()[i.Get()].Get();
    const EntityRef member = e;
    if (eStateIgnoreList.Find(member) < 0 && PropertyOf(member, kGlobalEnabledProperty).Get()) {
      // Marked before the criteria are tested, so a rejected member is not tried again by a later
      // search with this list.
      eStateIgnoreList.PushBack(member);
      bool met = false;
      if (PropertyOf(member, animationgraph::kSystemType).Get() == animationgraph::kStateGroupNode) {
        HANDLER_CALL_FOR(met, animationlib::kStateGroupCriteriaMet, member, eCtrl, sBank, true);
        if (met) {
          e2 = EntityRef();
          // A sub-group whose criteria hold but which finds no state is no dead end: the loop goes
          // on to the next member.
          HANDLER_ASK(e2, member, kGetValidState, eCtrl, sBank, eStateIgnoreList);
          if (e2.Get().Get()) {
            out = e2.Get();
            return;
          }
        }
      } else if (ForcedStateAllows(member, eCtrl)) {
        HANDLER_CALL_FOR(met, animationlib::kStateCriteriaMet, member, eCtrl, sBank);
        if (met) {
          out = member;
          return;
        }
      }
    }
    // Compared before i advances, so the member at ilast is still tested and the loop ends after
    // it.
    tcont = i.Get() != ilast.Get();
    i = (i.Get() + 1) % size;
  }
  out = EntityRef();
}

}  // namespace animationstategroup

Script* RegisterAnimationStateGroupScript(int moduleIndex) {
  using namespace animationstategroup;
  static const ScriptLocalDecl kLocals[] = {{"e", "entity"}};
  return RegisterScriptModule<AnimationStateGroup>(
      ScriptModuleHeader("AnimationStateGroup", moduleIndex).Base("Node"),
      {
          RootBlock<GroupRoot>(),                                                // 0
          On<&GroupRoot::OnInitializeLocal>(kInitializeLocalMessage),            // 1
          On<&GroupRoot::OnAddMember>(kAddStateToGroup),                         // 2
          On<&GroupRoot::OnAddMember>(kAddGroupToGroup),                         // 3
          On<&GroupRoot::OnAddCriteria>(animationcriteria::kAddCriteria),        // 4
          On<&GroupRoot::OnAddTransition>(kAddTransition),                       // 5
          On<&GroupRoot::OnGetValidState>(kGetValidState),                       // 6
          Function(kAddToParentGroup, kLocals, kAccessPrivate),                  // 7
      });
}
