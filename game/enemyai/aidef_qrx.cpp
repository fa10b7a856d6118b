// AiDef: the common AI tuning. It takes its character type and health
// values from its parent, the character definition (command_set_type,
// GetHealthProperties); the speeds and the melee distance are the global
// AI parameters'; the attack interval is drawn anew at every query. The
// editor hook re-derives the health copies and keeps the run speeds between
// the walk and full speeds and the attack interval in order.
#include "game/enemyai/aidef_qrx.h"

#include <algorithm>
#include <cstring>

#include "game/characters/characterdef_qrx.h"
#include "game/common/stublibraries.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/globalaiparameters_qrx.h"
#include "game/libraries/scriptroutines.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace aidef {

// Declares the tunable variables of an AI definition, answers queries about them and keeps them
// consistent. Set-up comes first: OnSetType adopts the logical parent as m_eCharacterDef and fills
// the two type variables from it, and the health copy depends on that link. The editor hook then
// runs the health copy, the run speed limits and the interval ordering, in that order. CopyHealth
// and LimitZones take a running context instead of being members, so that derived definitions can
// apply them to their own entity. The speed bounds, the melee limit and their fallbacks come from
// the parameters node registered in the AI library.
const AiDef::Property<int32_t> kAiType{"m_iaitype:integer", nullptr, "control=autodropdown|items=CHARACTER_TYPES|caption=Type|category=General Parameters|subcategory=General settings", 3};
const AiDef::Property<int32_t> kAgentBaseType{"m_iagentbasetype:integer", "0", "control=autodropdown|items=AGENT_BASE_TYPE|caption=Base Type|category=General Parameters|subcategory=General settings", 3};
const AiDef::Property<ScriptText> kMainBehavior{"m_sMainBehavior:string", nullptr, "control=string|caption=Ai Script File|category=General Parameters|subcategory=General settings", 3};
const AiDef::Property<ScriptText> kSecondaryBehavior{"m_sSecondaryBehavior:string", nullptr, "control=string|caption=Secondary Ai Script File|category=General Parameters|subcategory=General settings", 3};
const AiDef::Property<float> kMaxTurnDeg{"m_nMaxTurnDeg:number", nullptr, "control=slider|min=0.0|max=360.0|caption=Max Combat Turn (deg)|category=General Parameters|subcategory=General settings", 3};
const AiDef::Property<EntityRef> kCharacterDef{"m_eCharacterDef:entity", nullptr, nullptr, 3};
const AiDef::Property<float> kVisualRange{"m_nVisualRange:number", nullptr, "control=slider|min=1.0|max=100.0|caption=Visual range [m]|category=General Parameters|subcategory=General settings", 3};
const AiDef::Property<float> kMinRunSpeed{"m_nminrunspeed:number", "5.000000", "control=slider|min=0.0|max=10.0|caption=Min Run Speed|category=General Parameters|subcategory=General settings", 3};
const AiDef::Property<float> kMaxRunSpeed{"m_nmaxrunspeed:number", "1.000000", "control=slider|min=0.0|max=10.0|caption=Max Run Speed|category=General Parameters|subcategory=General settings", 3};
// Zero means that no modifier is held here: OnGetDamageModifier then passes the question on to the
// character definition.
const AiDef::Property<float> kDamageModifier{"m_nDamageModifier:number", "1.000000", "control=static|caption=Damage modifier|category=General Parameters|subcategory=Health", 3};
const AiDef::Property<float> kMaxHealth{"m_nMaxHealth:number", "100.000000", "control=static|caption=Max health|category=General Parameters|subcategory=Health", 3};
const AiDef::Property<float> kRegenHitDelay{"m_nRegenHitDelay:number", nullptr, "control=static|caption=Regen hit delay|category=General Parameters|subcategory=Health", 3};
const AiDef::Property<float> kLowHealthPoint{"m_nLowHealthPoint:number", "0.000000", "control=static|caption=low health point|category=General Parameters|subcategory=Health", 3};
const AiDef::Property<float> kHealthRegenLow{"m_nHealthRegenLow:number", "15.000000", "control=static|caption=low Health regen (health/s)|category=General Parameters|subcategory=Health", 3};
const AiDef::Property<float> kHealthRegen{"m_nHealthRegen:number", "0.000000", "control=static|caption=Health regen (health/s)|category=General Parameters|subcategory=Health", 3};
const AiDef::Property<float> kAttackDistance{"m_nAttackDistance:number", "3.000000", "control=slider|min=0.0|max=100.0|caption=Attack Distance|category=General Parameters|subcategory=Combat Zones", 3};
const AiDef::Property<float> kMinDistanceToTarget{"m_nMinDistanceToTarget:number", "1.000000", "control=slider|min=0.0|max=2.0|caption=Min Distance to Target|category=General Parameters|subcategory=Combat Zones", 3};
const AiDef::Property<float> kMaxTimeBetweenAtt{"m_nMaxTimeBetweenAtt:number", nullptr, "control=slider|min=0.0|max=50.0|caption=Max Time Between Att(sec)|category=General Parameters|subcategory=Combat Parameters", 3};
const AiDef::Property<float> kMinTimeBetweenAtt{"m_nMinTimeBetweenAtt:number", nullptr, "control=slider|min=0.0|max=50.0|caption=Min Time Between Att(sec)|category=General Parameters|subcategory=Combat Parameters", 3};

// The module indices of the definitions read by name, in the order they are
// tested.
const int kEnemyDefIndex = 393;
const int kUnderbossDefIndex = 358;
const int kPartnerDefIndex = 335;
// OnSetType relies on this index being tested without the character definition's, because the two
// kinds of parent keep their type in different variables.
const int kAiDefIndex = 129;
const int kCharacterDefIndex = 168;

bool IsDefinitionSource(const EntityRef& e, bool withCharacterDef) {
  // An empty entity, or one without a type, is no source; testing here keeps the script lookup
  // below from going through a null pointer.
  if (!e.Get() || !e.Get()->GetType()) return false;
  const Script* script = e.Get()->GetType()->GetScript();
  for (int index : {kEnemyDefIndex, kUnderbossDefIndex, kPartnerDefIndex, kAiDefIndex}) {
    if (ScriptIsA(script, GetScriptByModuleIndex(index))) return true;
  }
  return withCharacterDef && ScriptIsA(script, GetScriptByModuleIndex(kCharacterDefIndex));
}

// The health values copied by name from the character definition.
const ScriptNamedProperty<float> kSourceMaxHealth{"m_nMaxHealth:number"};
const ScriptNamedProperty<float> kSourceRegenHitDelay{"m_nRegenHitDelay:number"};
const ScriptNamedProperty<float> kSourceHealthRegen{"m_nHealthRegen:number"};
const ScriptNamedProperty<float> kSourceLowHealthPoint{"m_nLowHealthPoint:number"};
const ScriptNamedProperty<float> kSourceHealthRegenLow{"m_nHealthRegenLow:number"};
// The character type of a definition that is the parent.
const ScriptNamedProperty<int32_t> kSourceAiType{"m_iaitype:integer"};

void CopyHealth(const ScriptContext& running) {
  const ScriptModuleContext<AiDef> c(running.GetTask(), running.Self());
  const EntityRef source = c.Property(kCharacterDef).Get();
  // Starts from the stored value, so the write-back changes nothing unless the query delivers
  // another one.
  float modifier = c.Property(kDamageModifier).Get();
  c.Ask(modifier, source, characterdef::kGetDefaultDamageModifier);
  // The query runs other script code. When this run has been given up meanwhile, nothing more may
  // be written to the definition.
  if (c.Abandoned()) return;
  c.Property(kDamageModifier) = modifier;
  // The modifier above is taken from whatever the link holds, but the five values below are read
  // by property name and so need a source of a known kind.
  if (!IsDefinitionSource(source, true)) return;
  c.Property(kMaxHealth) = c.PropertyOf(source, kSourceMaxHealth).Get();
  c.Property(kRegenHitDelay) = c.PropertyOf(source, kSourceRegenHitDelay).Get();
  c.Property(kHealthRegen) = c.PropertyOf(source, kSourceHealthRegen).Get();
  c.Property(kLowHealthPoint) = c.PropertyOf(source, kSourceLowHealthPoint).Get();
  c.Property(kHealthRegenLow) = c.PropertyOf(source, kSourceHealthRegenLow).Get();
}

// Reads the AI library's variable by module and index. An empty result means that no parameters
// node is registered, so each caller tests it and falls back to defaults or leaves.
EntityRef GlobalParameters() {
  return PropertyRef<EntityRef>(AILib::GetLibraryEntity(), ailib::kGlobalAiParameters.GetModule(),
                                ailib::kGlobalAiParameters.GetIndex())
      .Get();
}

void AiDefFunctions::GetHealthProperties() {
  if (!Property(kCharacterDef).Get().Get()) {
    // The link may still be empty when the editor asks before initialisation. Sending the set-up
    // message to itself fills it from the logical parent; if it stays empty there is nothing to
    // copy from.
    HANDLER_SEND(EntityRef(Self()), kSetType);
    if (!Property(kCharacterDef).Get().Get()) return;
  }
  CopyHealth(*this);
}
// Leaves walk <= min <= max, with max <= full as long as walk does not exceed full. If walk is the
// larger, it wins and both run speeds become walk.
void AiDefFunctions::JustifyRunSpeeds(ScriptList<ScriptPropertyInstance> p) {
  if (!GlobalParameters().Get()) return;
  float full = 0.0f;
  float walk = 0.0f;
  HANDLER_ASK(full, EntityRef(Self()), kGetFullSpeed);
  HANDLER_ASK(walk, EntityRef(Self()), kGetWalkSpeed);
  // The larger of the two stored speeds becomes the maximum, whichever variable held it. With min
  // 5, max 1, walk 2 and full 6 it is 5, and the minimum below becomes 5 as well. With min 1 and
  // max 9 the results are 2 and 6.
  const float max = std::max(std::min(std::max(Property(kMinRunSpeed).Get(), Property(kMaxRunSpeed).Get()), full), walk);
  Property(kMaxRunSpeed) = max;
  Property(kMinRunSpeed) = std::min(std::max(Property(kMinRunSpeed).Get(), walk), max);
  // Narrows the ranges the editor offers for the two run speeds to walk..full, so that they agree
  // with the limits just applied. Other entries, and entries without a name, keep their ranges.
  for (int32_t i = 0; i < p.Size(); ++i) {
    const ScriptPropertyInstance entry = p[i];
    const char* name = entry.propertyname().Get().CStr();
    if (!name || (strcasecmp(name, "m_nminrunspeed") != 0 && strcasecmp(name, "m_nmaxrunspeed") != 0)) continue;
    entry.max() = full;
    entry.min() = walk;
  }
}
// Exchanges the two bounds when they are reversed: min 4 and max 2 become min 2 and max 4. Equal
// bounds count as ordered. The old minimum is kept in a local because the first assignment
// overwrites its variable.
void AiDefFunctions::JustifyTimeBetweenAtt() {
  const float min = Property(kMinTimeBetweenAtt).Get();
  if (min <= Property(kMaxTimeBetweenAtt).Get()) return;
  Property(kMinTimeBetweenAtt) = Property(kMaxTimeBetweenAtt).Get();
  Property(kMaxTimeBetweenAtt) = min;
}
// Names and types of the function's script locals, handed over at registration. The C++ body does
// not read this table.
const ScriptLocalDecl kJustifyRunSpeedsLocals[] = {{"i", "integer"}};
const ScriptLocalDecl kJustifyTimeBetweenAttLocals[] = {{"n", "number"}};

namespace {
const ScriptNamedProperty<EntityRef> kCharacterDefGlobalAIDef{"m_eGlobalAIDef:entity"};
// Gives null for an empty or typeless entity, and the ScriptIsA tests in LimitZones receive that
// null as it is.
const Script* ScriptOf(const EntityRef& e) { return e.Get() && e.Get()->GetType() ? e.Get()->GetType()->GetScript() : nullptr; }
}  // namespace

void LimitZones(const ScriptContext& running) {
  const ScriptModuleContext<AiDef> c(running.GetTask(), running.Self());
  const EntityRef def = c.Property(kCharacterDef).Get();
  EntityRef g;
  // The global definition is read by name, so the holder must first prove to be a CharacterDef.
  if (ScriptIsA(ScriptOf(def), CharacterDef::GetScript())) g = c.PropertyOf(def, kCharacterDefGlobalAIDef).Get();
  if (!g.Get()) {
    // Second choice: climb two logical parents from this definition, and accept the grandparent
    // only if its script is a GlobalAiParameters.
    const EntityRef parent = c.PropertyOf(EntityRef(c.Self()), kLogicalParentProperty).Get();
    const EntityRef grandparent = parent.Get() ? c.PropertyOf(parent, kLogicalParentProperty).Get() : EntityRef();
    if (ScriptIsA(ScriptOf(grandparent), GlobalAiParameters::GetScript())) g = grandparent;
  }
  if (!g.Get()) return;
  const float melee = c.PropertyOf(g, globalaiparameters::kMeleeMaxDistance).Get();
  // The attack distance goes first because the minimum distance is limited by its new value. With
  // melee 0.8, attack 3 and minimum 1, both end at 0.8; with melee 2 they end at 2 and 1. Values
  // are lowered here, not raised.
  c.Property(kAttackDistance) = std::min(c.Property(kAttackDistance).Get(), melee);
  c.Property(kMinDistanceToTarget) = std::min(c.Property(kMinDistanceToTarget).Get(), c.Property(kAttackDistance).Get());
}

struct Root : AiDef::Block<Root> {
  // The block does its work in the handlers. The loop starts the wait again whenever it returns,
  // so the body does not run to its end.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Interpolates between the bounds with a fresh random number: min 2, max 6 and r 0.25 give 3.
  // Equal bounds give a fixed interval.
  void OnGetTimeBetweenAttacks(ScriptReply<float> out) {
    float r = 0.0f;
    HANDLER_CALL_FOR(r, kRandNumberBuiltin);
    const float min = Property(kMinTimeBetweenAtt).Get();
    out = min + (Property(kMaxTimeBetweenAtt).Get() - min) * r;
  }
  void OnSetType() {
    // Set-up happens once. With a link in place, neither the type nor the base type is derived
    // again, even if the parent has changed since.
    if (Property(kCharacterDef).Get().Get()) return;
    const EntityRef parent = PropertyOf(Self(), kLogicalParentProperty).Get();
    // The parent is stored before its kind is known, so the link can hold an entity that supplies
    // no type; kAiType then keeps its value.
    Property(kCharacterDef) = parent;
    if (IsDefinitionSource(parent, false)) {
      Property(kAiType) = PropertyOf(parent, kSourceAiType).Get();
    } else if (IsDefinitionSource(parent, true)) {
      Property(kAiType) = PropertyOf(parent, characterdef::kCharacterType).Get();
    }
    int32_t baseType = Property(kAgentBaseType).Get();
    // Must follow the assignment of kAiType, from which the library works out the base type.
    HANDLER_CALL_FOR(baseType, ailib::kDeriveBaseAgentBaseType, Property(kAiType).Get());
    Property(kAgentBaseType) = baseType;
  }
  // Without a registered GlobalAiParameters node the node's defaults answer.
  void OnGetIdleSpeed(ScriptReply<float> out) {
    const EntityRef g = GlobalParameters();
    out = g.Get() ? PropertyOf(g, globalaiparameters::kIdleSpeed).Get() : globalaiparameters::kDefaultIdleSpeed;
  }
  void OnGetWalkSpeed(ScriptReply<float> out) {
    const EntityRef g = GlobalParameters();
    out = g.Get() ? PropertyOf(g, globalaiparameters::kWalkSpeed).Get() : globalaiparameters::kDefaultWalkSpeed;
  }
  // Together with the walk speed this bounds the run speeds in JustifyRunSpeeds, which asks for
  // both by message.
  void OnGetFullSpeed(ScriptReply<float> out) {
    const EntityRef g = GlobalParameters();
    out = g.Get() ? PropertyOf(g, globalaiparameters::kFullSpeed).Get() : globalaiparameters::kDefaultFullSpeed;
  }
  void OnGetMaxMeleeDistance(ScriptReply<float> out) {
    const EntityRef g = GlobalParameters();
    out = g.Get() ? PropertyOf(g, globalaiparameters::kMeleeMaxDistance).Get() : globalaiparameters::kDefaultMeleeMaxDistance;
  }
  void OnGetDamageModifier(ScriptReply<float> out) {
    // Any value other than zero, negative ones included, is the answer and spares the query.
    if (Property(kDamageModifier).Get() != 0.0f) {
      out = Property(kDamageModifier).Get();
      return;
    }
    HANDLER_ASK(out, Property(kCharacterDef).Get(), characterdef::kGetDefaultDamageModifier);
  }
  void OnInitializeLocal() { HANDLER_SEND(EntityRef(Self()), kSetType); }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
    // Comes first because it also performs the set-up when the link is missing. It overwrites the
    // health values with the source's on each pass, so edits made to them on this definition do
    // not last.
    HANDLER_CALL(kGetHealthProperties);
    HANDLER_CALL(kJustifyRunSpeeds, p);
    HANDLER_CALL(kJustifyTimeBetweenAtt);
  }
};

}  // namespace aidef

// The three functions are registered as private, the two Justify functions with their tables of
// locals.
Script* RegisterAiDefScript(int moduleIndex) {
  using namespace aidef;
  return RegisterScriptModule<AiDef>(ScriptModuleHeader("AiDef", moduleIndex).Base("Node"), {
      RootBlock<Root>(),
      On<&Root::OnGetTimeBetweenAttacks>(kGetTimeBetweenAttacks),
      On<&Root::OnSetType>(kSetType),
      On<&Root::OnGetIdleSpeed>(kGetIdleSpeed),
      On<&Root::OnGetWalkSpeed>(kGetWalkSpeed),
      On<&Root::OnGetFullSpeed>(kGetFullSpeed),
      On<&Root::OnGetMaxMeleeDistance>(kGetMaxMeleeDistance),
      On<&Root::OnGetDamageModifier>(kGetDamageModifier),
      On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
      On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),
      Function(kGetHealthProperties, kAccessPrivate),
      Function(kJustifyRunSpeeds, kJustifyRunSpeedsLocals, kAccessPrivate),
      Function(kJustifyTimeBetweenAtt, kJustifyTimeBetweenAttLocals, kAccessPrivate),
  });
}
