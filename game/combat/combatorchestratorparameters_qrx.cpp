// CombatOrchestratorParameters (module 125): the tuning of the level's combat
// orchestrator. It pushes its values when triggered, or at start when
// m_tTrigFromStart is set; until a node has pushed them, no attack is granted.
#include "game/combat/combatorchestrator_qrx.h"
#include "game/levels/worldlib_qrx.h"

namespace combatorchestratorparameters {

using COP = CombatOrchestratorParameters;
// Read once, in OnInitializeExternal. With it off, the node does nothing until something sends it
// kTrig.
const COP::Property<bool> kTrigFromStart{"m_tTrigFromStart:truth", nullptr, "control=truth|caption=Trig from start", 3};
const COP::Property<bool> kDebug{"m_tDebug:truth", nullptr,
    "control=truth|name=Show Debug|caption=Debug Parameters|subcategory=Combat Orchestrator Parameters", 3};
// CombatPartner does not read this node. It reads the engagement distance from the orchestrator,
// so an edit here takes effect only after a push.
const COP::Property<float> kEngagementDist{"m_nEngagementDist:number", "8.000000",
    "control=slider|min=1.0|max=100.0|caption=Engagement Dist|category=Combat Zones|subcategory=Combat Orchestrator Parameters", 3};
const COP::Property<float> kAttackCoolDown{"m_nAttackCoolDown:number", "2.000000",
    "control=string|caption=Attack Cool Down|category=General Parameters|subcategory=Combat Orchestrator Parameters", 3};
const COP::Property<int32_t> kMaxNumberOfAttacks{"m_iMaxNumberOfAttacks:integer", "3",
    "control=string|caption=Max Num of Attacks|category=General Parameters|subcategory=Combat Orchestrator Parameters", 3};
const COP::Property<float> kAttackFrequency{"m_nAttackFrequency:number", "0.200000",
    "control=string|caption=Attack Frequency|category=General Parameters|subcategory=Combat Orchestrator Parameters", 3};
const COP::Property<float> kIdleTime{"m_nIdleTime:number", "1.000000",
    "control=slider|min=0.1|max=10.0|category=General Parameters|subcategory=Combat Orchestrator Parameters", 3};

namespace {

// The body only waits in an endless loop; the work is done by the two handlers below it.
struct Root : COP::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  EntityRef Me() const { return EntityRef(Self()); }
  // The start route sends the node its own trigger message, so both ways of activating it end in
  // OnTrig and the push is written in one place.
  void OnInitializeExternal() {
    if (Property(kTrigFromStart)) HANDLER_SEND(Me(), kTrig);
  }
  // The message carries a reference to this node instead of the separate numbers. A new setting
  // therefore leaves this call unchanged, but the receiver has to read it from the node.
  void OnTrig() { HANDLER_SEND(WorldLibCombatOrchestrator(), combatorchestrator::kSetParameters, Me()); }
};

}  // namespace
}  // namespace combatorchestratorparameters

Script* RegisterCombatOrchestratorParametersScript(int moduleIndex) {
  using namespace combatorchestratorparameters;
  using R = Root;
  // The trailing numbers give each member's position in the table, so a new handler belongs at the
  // end if the existing positions are to stay.
  return RegisterScriptModule<CombatOrchestratorParameters>(
      ScriptModuleHeader("CombatOrchestratorParameters", moduleIndex).Base("Node"),
      {
          RootBlock<R>(),                                            // 0
          On<&R::OnInitializeExternal>(kInitializeExternalMessage),  // 1
          On<&R::OnTrig>(kTrig),                                     // 2
      });
}
