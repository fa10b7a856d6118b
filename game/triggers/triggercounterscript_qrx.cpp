// TriggerCounterScript (module 254): an integer counter that trigger actions
// raise, lower and reset by message. For each threshold registered below it
// (in registration order) it broadcasts, with the threshold as sender and
// data 0, 0.0 and none: EQUAL_TO_COUNTER (502) whenever the count equals the
// threshold's value, GREATER_THAN_COUNTER (500) when an increment takes it
// above the value for the first time since the last reset or equality,
// LESS_THAN_COUNTER (501) likewise below it after a decrement. A reset is
// silent. The count stops at the ends of the integer range instead of
// wrapping round.
#include <cstdint>
#include <limits>

#include "game/gamemodules.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"
#include "game/triggers/triggerthreshold_qrx.h"

namespace triggercounterscript {

// The raise and lower messages first change the count and then run one shared check over the
// registered thresholds, with an argument telling it which way the count was meant to move. The
// check keeps its memory on the threshold nodes: two flags on each, one for having been reported
// below and one for above, so the script itself holds just the count, its start value and the
// list. Initialisation and the reset message share one function, which restores the start value
// and clears those flags. A threshold has to be registered before a change of the count can be
// reported for it.
struct TriggerCounterScript : ScriptModule<TriggerCounterScript> {};
using M = TriggerCounterScript;
using gameeventctrl::kBroadcastGameEvent;
using gameeventctrl::kGameEventNone;
using gameeventctrl::kGameEventThresholdEqualToCounter;
using gameeventctrl::kGameEventThresholdGreaterThanCounter;
using gameeventctrl::kGameEventThresholdLessThanCounter;
using gameeventctrl::Msg;
using triggerthreshold::kPassedAbove;
using triggerthreshold::kPassedBelow;
using triggerthreshold::kRegisterThresholdNode;
using triggerthreshold::kTrigValue;

const M::Property<int32_t> kCounter{"m_iCounter:integer", "0", nullptr, 3};
// The slider offers 0 to 20, but the count may leave that range in both directions.
const M::Property<int32_t> kStartValue{"m_iStartValue:integer", "0", "control=slider|min=0|max=20|caption=StartValue", 3};
// Filled without a test for duplicates: a threshold registered twice is checked twice and sends
// its equal event twice, while its flag holds back a second greater or less event.
const M::Property<ScriptList<EntityRef>> kThresholdsList{"_lThresholdsList:list(entity)", nullptr, nullptr, 0};

constexpr Msg<void()> kReset{"command_reset"};
constexpr Msg<void()> kIncrement{"command_increment"};
constexpr Msg<void()> kDecrement{"command_decrement"};

struct Functions : M::Functions<Functions> {
  void ResetCounter() {
    Property(kCounter) = Property(kStartValue).Get();
    for (int32_t i = 0; i < Property(kThresholdsList).Size(); ++i) {
      const EntityRef t = Property(kThresholdsList)[i].Get();
      PropertyOf(t, kPassedBelow) = false;
      PropertyOf(t, kPassedAbove) = false;
    }
  }
  // With a value of 3 and a count rising from 0, counts 1 and 2 are silent, 3 sends equal, 4 sends
  // greater and 5 nothing. Falling back to 3 sends equal and clears both flags, so 2 then sends
  // less. The test looks at where the count stands, not at a crossing: from a start value of 5,
  // the first increment to 6 sends greater.
  void CheckForPassedStartValue(bool tDecrement) {
    for (int32_t i = 0; i < Property(kThresholdsList).Size(); ++i) {
      const EntityRef t = Property(kThresholdsList)[i].Get();
      if (!t.Get()) continue;
      const int32_t v = PropertyOf(t, kTrigValue).Get();
      const int32_t c = Property(kCounter).Get();
      int32_t event = kGameEventNone;
      if (c == v) {
        PropertyOf(t, kPassedBelow) = false;
        PropertyOf(t, kPassedAbove) = false;
        event = kGameEventThresholdEqualToCounter;
      } else if (tDecrement && !PropertyOf(t, kPassedBelow).Get() && c < v) {
        PropertyOf(t, kPassedBelow) = true;
        event = kGameEventThresholdLessThanCounter;
      } else if (!tDecrement && !PropertyOf(t, kPassedAbove).Get() && c > v) {
        PropertyOf(t, kPassedAbove) = true;
        event = kGameEventThresholdGreaterThanCounter;
      }
      // The flags are stored before this, so whoever handles the event finds the threshold already
      // marked.
      if (event != kGameEventNone) HANDLER_SEND(GameEventLibGameEventCtrl(), kBroadcastGameEvent, event, t, 0, 0.0f, EntityRef());
    }
  }
};
constexpr ScriptFunctionRef<&Functions::ResetCounter> kResetCounter{"ResetCounter()"};
constexpr ScriptFunctionRef<&Functions::CheckForPassedStartValue> kCheckForPassedStartValue{
    "CheckForPassedStartValue(tDecrement:truth)"};
const ScriptLocalDecl kResetLocals[] = {{"i", "integer"}};
const ScriptLocalDecl kCheckLocals[] = {{"i", "integer"}, {"t", "entity"}, {"v", "integer"}};

struct Root : M::Block<Root> {
  void OnRegisterThresholdNode(EntityRef eThreshold) { Property(kThresholdsList).PushBack(eThreshold); }
  void OnInitializeExternal() { HANDLER_CALL(kResetCounter); }
  void OnReset() { HANDLER_CALL(kResetCounter); }
  void OnIncrement() {
    // At the upper limit the count stays put but the check below still runs, so a threshold equal
    // to that limit is reported again.
    if (Property(kCounter).Get() < std::numeric_limits<int32_t>::max()) Property(kCounter) += 1;
    HANDLER_CALL(kCheckForPassedStartValue, false);
  }
  void OnDecrement() {
    if (Property(kCounter).Get() > std::numeric_limits<int32_t>::min()) Property(kCounter) -= 1;
    HANDLER_CALL(kCheckForPassedStartValue, true);
  }
};

}  // namespace triggercounterscript

Script* RegisterTriggerCounterScriptScript(int moduleIndex) {
  using namespace triggercounterscript;
  return RegisterScriptModule<TriggerCounterScript>(
      ScriptModuleHeader("TriggerCounterScript", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                                    // 0
          On<&Root::OnRegisterThresholdNode>(kRegisterThresholdNode),           // 1
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),          // 2
          On<&Root::OnReset>(kReset),                                           // 3
          On<&Root::OnIncrement>(kIncrement),                                   // 4
          On<&Root::OnDecrement>(kDecrement),                                   // 5
          Function(kResetCounter, kResetLocals, kAccessPrivate),                // 6
          Function(kCheckForPassedStartValue, kCheckLocals, kAccessPrivate),    // 7
      });
}
