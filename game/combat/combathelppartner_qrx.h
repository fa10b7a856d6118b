#pragma once
// CombatHelpPartner (module 357): the fighting behaviour the combat analyser
// focuses while the partner hero is in trouble. Its partner lookup,
// SetPartnerInfo, and its combo draw, FindUsableCombo, are shared with
// CrowdControlPartner, which registers the same bodies: the lookup reads and
// writes properties 6-8 by name, which both types declare alike
// (combatfamily::PartnerProperties).
#include "game/enemyai/behavior_qrx.h"

struct CombatHelpPartner : ScriptModule<CombatHelpPartner, Behavior> {};

namespace combathelppartner {

// The bodies CrowdControlPartner registers too.
struct SharedFunctions : CombatHelpPartner::Functions<SharedFunctions> {
  // Once: the partner's CharacterRoot, behaviour handler and Perception,
  // found through the root behaviour (Partner) of own behaviour handler.
  void SetPartnerInfo();
  // A crowd-control combo of the definition that suits the hero's weapon,
  // drawn by weight; null when none does.
  void FindUsableCombo(ScriptReply<EntityRef> out);
};
constexpr ScriptFunctionRef<&SharedFunctions::SetPartnerInfo> kSetPartnerInfo{"SetPartnerInfo()"};
constexpr ScriptFunctionRef<&SharedFunctions::FindUsableCombo> kFindUsableCombo{"FindUsableCombo():entity"};
extern const ScriptLocalDecl kFindUsableComboLocals[2];

}  // namespace combathelppartner
