// GlobalAiParameters: registers itself in AILib (g_eGlobalAiParameters, and
// the far-away marker position g_vInfinityPosition) when it initialises,
// which its construction triggers; the editor hook keeps
// 0 <= idle <= walk <= full.
#include "game/enemyai/globalaiparameters_qrx.h"

#include <algorithm>

#include "game/enemyai/ailib_qrx.h"

namespace globalaiparameters {

using G = GlobalAiParameters;
// The defaults are stored as text and repeat the numeric kDefault constants of the header. Change
// both together, or a definition will answer differently before and after a node has registered.
const G::Property<float> kFullSpeed{"g_nFullSpeed:number", "1.000000", "control=string|caption=Full Move Speed|category=Movement Parameters|subcategory=Warning these parameters can break the game", 3};
const G::Property<float> kWalkSpeed{"g_nWalkSpeed:number", "0.500000", "control=string|caption=Walk Move Speed|category=Movement Parameters|subcategory=Warning these parameters can break the game", 3};
const G::Property<float> kIdleSpeed{"g_nIdleSpeed:number", "0.000000", "control=string|caption=Idle Move Speed|category=Movement Parameters|subcategory=Warning these parameters can break the game", 3};
const G::Property<float> kMeleeMaxDistance{"m_nMeleeMaxDistance:number", "4.500000", "control=slider|min=0.0|max=100.0|caption=Melee Max Distance|category=Character Zones|subcategory=Warning these parameters can break the game", 3};

// Finite and negative in spite of its name, so it marks a place far outside and cannot serve as an
// upper bound in a comparison.
const float kInfinity = -10000.0f;

struct Root : G::Block<Root> {
  int Body() {
    // The node has no work of its own between messages. The loop goes back to waiting if the wait
    // ever returns, so the body never runs to its end.
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The order matters, because each speed is raised to the one just corrected before it. Idle 0.7,
  // walk 0.5 and full 0.6 become 0.7, 0.7 and 0.7. Values are only ever raised, and the melee
  // distance is left alone.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) {
    Property(kIdleSpeed) = std::max(0.0f, Property(kIdleSpeed).Get());
    Property(kWalkSpeed) = std::max(Property(kIdleSpeed).Get(), Property(kWalkSpeed).Get());
    Property(kFullSpeed) = std::max(Property(kWalkSpeed).Get(), Property(kFullSpeed).Get());
  }
  void OnScriptConstruct() { HANDLER_SEND(EntityRef(Self()), kInitializeLocalMessage); }
  // Both writes simply replace what AILib holds, so running this again changes nothing, and with
  // several nodes the last one to initialise is the one AILib refers to.
  void OnInitializeLocal() {
    PropertyOf(AILib::GetLibraryEntity(), ailib::kGlobalAiParameters) = EntityRef(Self());
    PropertyOf(AILib::GetLibraryEntity(), ailib::kInfinityPosition) = Vector(kInfinity, kInfinity, kInfinity);
  }
};

}  // namespace globalaiparameters

Script* RegisterGlobalAiParametersScript(int moduleIndex) {
  using namespace globalaiparameters;
  return RegisterScriptModule<GlobalAiParameters>(ScriptModuleHeader("GlobalAiParameters", moduleIndex).Base("Node"), {
      RootBlock<Root>(),
      On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),
      On<&Root::OnScriptConstruct>(kScriptConstructMessage),
      On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
  });
}
