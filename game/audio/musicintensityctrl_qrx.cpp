// MusicIntensityCtrl (module 299): how intense the fight is for one
// faction. From each scene activation on (after half a second) it walks,
// once a frame, the faction's agents that know enemies, sorts each one's
// attackers into the attack, melee and engagement zones and raises a common
// level from the counts. The published level (_iPrevIntensityLevel) never
// falls while any watched agent knows enemies, reaches 4 or 5 only with 4
// attackers on one agent, and drops to 0 in the first pass without a fight.
#include <cmath>

#include "game/audio/musicintensity_qrx.h"
#include "game/audio/soundlib_qrx.h"
#include "game/combat/combatorchestrator_qrx.h"
#include "game/enemyai/aidef_qrx.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/globalaiparameters_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"

namespace musicintensity {

using M = MusicIntensityCtrl;

const M::Property<int32_t> kWatchedFaction{"m_iWatchedFaction:integer", nullptr,
                                           "control=autodropdown|items=AIAGENTFACTION|caption=Watched Faction", 3};  // 0
const M::Property<int32_t> kIntensityLevel{"_iIntensityLevel:integer", nullptr, nullptr, 0};                       // 1
const M::Property<int32_t> kPrevIntensityLevel{"_iPrevIntensityLevel:integer", nullptr, nullptr, 0};               // 2
const M::Property<bool> kDebug{"_tDebug:truth", nullptr, "control=truth|caption=Debug", 0};                         // 3
const M::Property<EntityRef> kDebugTextBox{"_eDebugTextBox:entity", nullptr, nullptr, 0};                          // 4

namespace {

const float kFirstPassDelay = 0.5f;
// The counts behind each level (the first rule that holds wins).
const int32_t kFullAttackers = 4;
const int32_t kManyAttackers = 2;
// Without 4 attackers on an agent the level rises no higher than this.
const int32_t kFewAttackersCap = 3;

int32_t MaxOf(int32_t a, int32_t b) { return a > b ? a : b; }

struct Functions : M::Functions<Functions> {
  void max_integer(ScriptReply<int32_t> out, int32_t i1, int32_t i2);
};
void Functions::max_integer(ScriptReply<int32_t> out, int32_t i1, int32_t i2) { out = MaxOf(i1, i2); }
constexpr ScriptFunctionRef<&Functions::max_integer> kMaxInteger{"max_integer(i1:integer,i2:integer):integer"};


// The world position of a pivot node or a physics actor; false for anything else.
template <typename C>
bool PlacedAt(C& c, const EntityRef& e, Vector* at) {
  bool placed = false;
  if (!e.Get()) return false;
  c.Ask(placed, e, kIsOfTypeMessage, ScriptText("PivotNode"));
  if (!placed) c.Ask(placed, e, kIsOfTypeMessage, ScriptText("Actor"));
  if (placed) *at = c.PropertyOf(e, kWorldPosProperty).Get();
  return placed;
}

}  // namespace

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeExternal() {
    if (Entity* library = SoundLib::GetLibraryEntity())
      PropertyOf(EntityRef(library), soundlib::kMusicIntensityCtrl) = EntityRef(Self());
    const EntityRef events = GameEventLibGameEventCtrl();
    if (events.Get())
      HANDLER_SEND(events, gameeventctrl::kRegisterGameEventListener, gameeventctrl::kGameEventSceneActivated,
                   EntityRef(Self()));
  }
  void OnGameEvent(int32_t iEventId, EntityRef, int32_t, float, EntityRef);
  void OnGetIntensityLevel(ScriptReply<int32_t> out) { out = Property(kPrevIntensityLevel).Get(); }
  void OnDeinitialize() {
    const EntityRef events = GameEventLibGameEventCtrl();
    if (events.Get()) HANDLER_SEND(events, gameeventctrl::kUnregister, EntityRef(Self()));
  }
};

struct StateActive : M::Block<StateActive> {
  SCRIPT_LOCAL(ScriptList<EntityRef>, attackers);
  SCRIPT_LOCAL(ScriptList<EntityRef>, watchedfaction);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(int32_t, iagent);
  SCRIPT_LOCAL(int32_t, iinattackzone_local);
  SCRIPT_LOCAL(int32_t, iinmeleezone_local);
  SCRIPT_LOCAL(int32_t, iinengagezone_local);
  SCRIPT_LOCAL(float, ndist);
  SCRIPT_LOCAL(EntityRef, edef);
  int Body() {
    SCRIPT_BEGIN;
    attackers.Clear();
    watchedfaction.Clear();
    SCRIPT_WAIT(kFirstPassDelay);
    while (true) {
      SCRIPT_DO(Pass());
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }

  void Pass() {
    Property(kIntensityLevel) = 0;
    watchedfaction.Clear();
    const EntityRef orchestrator = WorldLibVariable(worldlib::kCombatOrchestrator).Get();
    if (orchestrator.Get())
      HANDLER_SEND(orchestrator, combatorchestrator::kGetFaction, Property(kWatchedFaction).Get(), watchedfaction.Get());
    for (iagent = 0; iagent < watchedfaction.Size(); iagent += 1) HANDLER_DO(MeasureAgent(orchestrator));
    if (Property(kIntensityLevel).Get() == 0 && Property(kPrevIntensityLevel).Get() != 0) Property(kPrevIntensityLevel) = 0;
  }

  // One agent's share of the level; the published level after it is the
  // floor for the next agent.
  void MeasureAgent(const EntityRef& orchestrator) {
    const EntityRef agent = watchedfaction[iagent].Get();
    bool known = false;
    HANDLER_ASK(known, orchestrator, combatorchestrator::kHasKnownEnemies, agent);
    if (!known) return;
    Property(kIntensityLevel) = MaxOf(Property(kIntensityLevel).Get(), 1);
    attackers.Clear();
    HANDLER_SEND(orchestrator, combatorchestrator::kGetAttackers, agent, attackers.Get());
    iinattackzone_local = 0;
    iinmeleezone_local = 0;
    iinengagezone_local = 0;
    for (i = 0; i < attackers.Size(); i += 1) HANDLER_DO(CountAttacker(orchestrator, agent));
    int32_t level = Property(kIntensityLevel).Get();
    if (iinattackzone_local >= kFullAttackers) level = MaxOf(level, 5);
    else if (iinattackzone_local >= kManyAttackers || iinmeleezone_local >= kManyAttackers) level = MaxOf(level, 4);
    else if (iinengagezone_local >= 2 || iinmeleezone_local >= 1) level = MaxOf(level, 3);
    else if (iinengagezone_local >= 1) level = MaxOf(level, 2);
    const int32_t published = Property(kPrevIntensityLevel).Get();
    level = MaxOf(level, published);
    if (attackers.Size() < kFullAttackers && level > kFewAttackersCap) level = MaxOf(published, kFewAttackersCap);
    Property(kIntensityLevel) = level;
    Property(kPrevIntensityLevel) = level;
  }

  // The zone of attacker i around the agent (all limits strict); an
  // attacker or agent without a place counts nowhere.
  void CountAttacker(const EntityRef& orchestrator, const EntityRef& agent) {
    Vector from(0.0f, 0.0f, 0.0f);
    Vector to(0.0f, 0.0f, 0.0f);
    if (!PlacedAt(*this, attackers[i].Get(), &from) || Abandoned()) return;
    if (!PlacedAt(*this, agent, &to) || Abandoned()) return;
    ndist = (from - to).Length();
    if (!(ndist < PropertyOf(orchestrator, combatorchestrator::kEngagementDist).Get())) return;
    HANDLER_CALL_FOR(edef, ailib::kGetDef, agent);
    if (!edef.Get().Get()) return;
    if (ndist < MeleeMaxDistance()) {
      if (ndist < PropertyOf(edef.Get(), aidef::kAttackDistance).Get()) iinattackzone_local += 1;
      else iinmeleezone_local += 1;
    } else {
      iinengagezone_local += 1;
    }
  }
  float MeleeMaxDistance() {
    Entity* library = AILib::GetLibraryEntity();
    const EntityRef parameters = library ? PropertyOf(EntityRef(library), ailib::kGlobalAiParameters).Get() : EntityRef();
    return parameters.Get() ? PropertyOf(parameters, globalaiparameters::kMeleeMaxDistance).Get() : 0.0f;
  }
};

void Root::OnGameEvent(int32_t iEventId, EntityRef, int32_t, float, EntityRef) {
  if (iEventId == gameeventctrl::kGameEventSceneActivated) HANDLER_ENTER_STATE(StateActive);
}

}  // namespace musicintensity

Script* RegisterMusicIntensityCtrlScript(int moduleIndex) {
  using namespace musicintensity;
  return RegisterScriptModule<MusicIntensityCtrl>(
      ScriptModuleHeader("MusicIntensityCtrl", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),
          On<&Root::OnGameEvent>(gameeventctrl::kGameEvent),
          On<&Root::OnGetIntensityLevel>(kGetIntensityLevel),
          On<&Root::OnDeinitialize>(kDeinitializeMessage),
          StateBlock<StateActive>("StateActive", kAccessPrivate),
          Function(kMaxInteger, kAccessPrivate),
      });
}
