#pragma once
// AnimationStateGroup's root block and its plain function, which
// AnimationStateGroupVG repeats and replaces: the root's five locals are the
// working cells of the valid-state search.
#include "game/animationcontrol/animationstategroup_qrx.h"

namespace animationstategroup {

struct GroupFunctions : AnimationStateGroup::Functions<GroupFunctions> {
  // Registers the group with its enclosing group (never across a class);
  // always answers false.
  void AddToParentGroup(ScriptReply<bool> out);
};
using G = GroupFunctions;
constexpr ScriptFunctionRef<&G::AddToParentGroup> kAddToParentGroup{"AddToParentGroup():truth"};

struct GroupRoot : AnimationStateGroup::Block<GroupRoot> {
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(EntityRef, e);
  SCRIPT_LOCAL(int32_t, ilast);
  SCRIPT_LOCAL(bool, tcont);
  SCRIPT_LOCAL(EntityRef, e2);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal();
  void OnAddMember(EntityRef eMember);
  void OnAddCriteria(EntityRef eCriteria);
  void OnAddTransition(EntityRef eTransition);
  void OnGetValidState(ScriptReply<EntityRef> out, EntityRef eCharacterAnimationCtrl, BankStruct sBank,
                       ScriptList<EntityRef> eStateIgnoreList);

private:
  bool ForcedStateAllows(EntityRef eState, EntityRef eCtrl);
};

}  // namespace animationstategroup
