// The fighting behaviours' fixture; see combatfamilyfixture.h.
#include "tests/game/combat/combatfamilyfixture.h"

#include <cstdio>
#include <string>

#include "game/characters/charactercombo_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/enemyai/perception_qrx.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/behaviordoubles.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/writtenai.h"

namespace combatfamilyfixture {

namespace {

// StartFamily registers the character module under this index and the perception module under the
// next one, 761, so the two numbers move together.
const int kCharacterIndex = 760;

// A character as the fighting behaviours and AILib read it: the properties
// by their names, its answers from the test ("test..." flags), the orders
// and movement it is sent logged as "<name>: <message>(<arguments>)" (the
// wanted headings and speed also kept where EnemyAIFixture reads them).
struct FamilyCharacter : ScriptModule<FamilyCharacter> {};
using FC = FamilyCharacter;
const FC::Property<bool> kPlaceHolder{"m_tIsPlaceHolder:truth", "false", nullptr, 3};
const FC::Property<float> kHealth{"m_nHealth:number", "100", nullptr, 3};
const FC::Property<EntityRef> kHandler{"m_eBehaviorHandler:entity", nullptr, nullptr, 3};
const FC::Property<EntityRef> kBrain{"m_eAIBrain:entity", nullptr, nullptr, 3};
const FC::Property<EntityRef> kDef{"m_eCharacterDef:entity", nullptr, nullptr, 3};
const FC::Property<EntityRef> kAnimation{"m_eAnimationCtrl:entity", nullptr, nullptr, 3};
const FC::Property<EntityRef> kVisual{"m_eCharacterVisual:entity", nullptr, nullptr, 3};
const FC::Property<float> kMoveSpeed{"m_nMoveSpeed:number", "0", nullptr, 3};
const FC::Property<EntityRef> kLock{"m_eTargetLockEntity:entity", nullptr, nullptr, 3};
const FC::Property<float> kElectrifyTime{"m_nElectrifyTime:number", "0", nullptr, 3};
const FC::Property<float> kPrefMoveHeading{"_nPrefMoveHeading:number", "0", nullptr, 3};
const FC::Property<float> kPrefFaceHeading{"_nPrefFaceHeading:number", "0", nullptr, 3};
// Only the two movement handlers write this, so a value still at -1 means no speed has been
// ordered yet, which an ordered speed of 0 could not tell.
const FC::Property<float> kPrefMoveSpeed{"_nPrefMoveSpeed:number", "-1", nullptr, 3};
// From here down are the flags a test sets to steer OnAnswer. They start false, so a fresh
// character answers no to each of these queries until the test says otherwise.
const FC::Property<bool> kAttacking{"testAttacking:truth", "false", nullptr, 3};
const FC::Property<bool> kStunned{"testStunned:truth", "false", nullptr, 3};
const FC::Property<bool> kProne{"testProne:truth", "false", nullptr, 3};
const FC::Property<bool> kThrowing{"testThrowing:truth", "false", nullptr, 3};
const FC::Property<bool> kSteppingAround{"testSteppingAround:truth", "false", nullptr, 3};
const FC::Property<bool> kBullRushReady{"testBullRushReady:truth", "false", nullptr, 3};
const FC::Property<bool> kGrenadeReady{"testGrenadeReady:truth", "false", nullptr, 3};
const FC::Property<bool> kArmorReady{"testArmorReady:truth", "false", nullptr, 3};

// A null or unnamed entity gives "null", so an order with a missing argument still makes a
// readable log line.
std::string Name(const EntityRef& e) { return e.Get() && e.Get()->GetName() ? e.Get()->GetName() : "null"; }
// %g drops trailing zeros and keeps six significant digits: 1.0 is logged as "1" and 0.125 as
// "0.125". Expected lines in tests must be spelled that way.
std::string Num(float v) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", static_cast<double>(v));
  return text;
}
// Cuts the signature at its first "(" or ":", so "command_look(entity):truth" gives
// "command_look". With neither character present, find_first_of returns npos and substr keeps the
// whole text.
std::string NameOfMessage(const char* signature) {
  const std::string name(signature);
  return name.substr(0, name.find_first_of("(:"));
}

struct CharacterBlock : FC::Block<CharacterBlock> {
  // The body only waits, looping so that it never runs to its end; everything the character does
  // happens in the message handlers below.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Writes to the log the other doubles share, so the order of a character's lines and the
  // orchestrator's lines is kept. NormalAttacksIssued depends on that.
  void Log(const std::string& message, const std::string& args) {
    characterrootdoubles::Log().push_back(Name(EntityRef(Self())) + ": " + message + "(" + args + ")");
  }
  // One body serves all the orders without arguments. The handler is not told which message woke
  // it, so the message comes in as the template argument and its name is read from the signature.
  template <const ScriptMessage<void()>* M>
  void OnOrder() {
    Log(NameOfMessage(M->GetSignature()), "");
  }
  // Reads the flag when the question arrives, so a test can change the answer between frames.
  // Questions are not logged, which keeps them out of the lines tests compare.
  template <const FC::Property<bool>* P>
  void OnAnswer(ScriptReply<bool> out) {
    out = Property(*P).Get();
  }
  void OnSetMovement(float heading, float facing, float speed) {
    Property(kPrefMoveHeading) = heading;
    Property(kPrefFaceHeading) = facing;
    Property(kPrefMoveSpeed) = speed;
    Log("command_set_movement", Num(heading) + "," + Num(facing) + "," + Num(speed));
  }
  // Changes the speed alone; the headings stay as the last OnSetMovement left them.
  void OnSetMoveSpeed(float speed) {
    Property(kPrefMoveSpeed) = speed;
    Log("command_set_move_speed", Num(speed));
  }
  void OnLookAt(EntityRef node, float seconds) { Log("command_look_at_pivotnode", Name(node) + "," + Num(seconds)); }
  // Records the order without playing the combo, so no move orders follow from it.
  void OnPerformCombo(EntityRef combo, float timeout) { Log("command_perform_combo", Name(combo) + "," + Num(timeout)); }
  void OnImmune(ScriptReply<bool> out, EntityRef) { out = false; }
  void OnDebugName(ScriptReply<ScriptText> out) { out = ScriptText(Self()->GetName()); }
};

// The written Perception whose tactical bits stay as the test writes them:
// no refresh, and the query reads the entry's bits.
struct FamilyPerception : ScriptModule<FamilyPerception, Perception> {};
struct PerceptionBlock : FamilyPerception::Block<PerceptionBlock> {
  SCRIPT_LOCAL(int32_t, iindex);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL_NAMED(int32_t, i2, "i");
  SCRIPT_LOCAL_NAMED(int32_t, iindex2, "iindex");
  // Registered as an override of the written Perception's root, so this idle loop runs in place of
  // the parent's.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Left empty on purpose: a refresh would replace the bits that Knows wrote.
  void OnUpdateTacticalInfo() {}
  // The first entry for the target decides and the search stops there; a target not in the list
  // answers false. Since Knows appends without looking for an older entry, a second call for the
  // same enemy does not change this answer unless Forget comes between.
  void OnTacticalQuery(ScriptReply<bool> out, EntityRef eTarget, int32_t iBitmask) {
    out = false;
    const ScriptList<EnemyStruct> known = Property(perception::kKnownEnemyStructList).Get();
    for (int32_t k = 0; k < known.Size(); ++k) {
      if (known[k]->eCharacterRoot().Get().Get() != eTarget.Get()) continue;
      out = perception::HasBit(known[k]->iTacticalInfo(), iBitmask);
      return;
    }
  }
};

// Perception stays the parent, so whatever is not overridden here still runs as written.
Script* RegisterFamilyPerception(int index) {
  using P = PerceptionBlock;
  return RegisterScriptModule<FamilyPerception>(
      ScriptModuleHeader("FamilyPerception", index).Base("Node").Parent("Perception"),
      {Override(RootBlock<P>()), Override(On<&P::OnUpdateTacticalInfo>(perception::kUpdateTacticalInfo)),
       Override(On<&P::OnTacticalQuery>(perception::kTacticalQuery))});
}

// Each order or answer names its message or flag apart from the message it is bound to. For
// OnOrder both must be the same message, or the log would show another order than the one
// received.
Script* RegisterFamilyCharacter(int index) {
  using B = CharacterBlock;
  namespace cr = characterroot;
  return RegisterScriptModule<FC>(
      ScriptModuleHeader("FamilyCharacter", index).Base("PivotNode"),
      {RootBlock<B>(), On<&B::OnSetMovement>(cr::kSetMovement), On<&B::OnSetMoveSpeed>(cr::kSetMoveSpeed),
       On<&B::OnLookAt>(cr::kLookAtPivotnode), On<&B::OnPerformCombo>(cr::kPerformCombo),
       On<&B::OnImmune>(cr::kAnimationIsImmuneToAttacks), On<&B::OnDebugName>(cr::kGetDebugName),
       On<&B::OnOrder<&cr::kAttackFast>>(cr::kAttackFast), On<&B::OnOrder<&cr::kAttackSlow>>(cr::kAttackSlow),
       On<&B::OnOrder<&cr::kAttackThrow>>(cr::kAttackThrow), On<&B::OnOrder<&cr::kAttackStepAround>>(cr::kAttackStepAround),
       On<&B::OnOrder<&cr::kAttackBullRush>>(cr::kAttackBullRush),
       On<&B::OnOrder<&cr::kAttackStunGrenade>>(cr::kAttackStunGrenade),
       On<&B::OnOrder<&cr::kAttackElectrifyArmor>>(cr::kAttackElectrifyArmor),
       On<&B::OnAnswer<&kAttacking>>(cr::kIsAttacking), On<&B::OnAnswer<&kStunned>>(cr::kIsStunned),
       On<&B::OnAnswer<&kProne>>(cr::kIsProne), On<&B::OnAnswer<&kThrowing>>(cr::kIsThrowing),
       On<&B::OnAnswer<&kSteppingAround>>(cr::kIsSteppingAround),
       On<&B::OnAnswer<&kBullRushReady>>(cr::kAttackBullRushReady),
       On<&B::OnAnswer<&kGrenadeReady>>(cr::kAttackStunGrenadeReady),
       On<&B::OnAnswer<&kArmorReady>>(cr::kAttackElectrifyArmorReady)});
}

}  // namespace
}  // namespace combatfamilyfixture

// Builds the world in dependency order and returns false when the world, a registration or one of
// the main entities fails. Tests should check the result before using the members.
bool CombatFamilyFixture::StartFamily() {
  if (!StartWorld([](GameModuleKit& kit) { behaviordoubles::UsePartnerChildDoubles(kit); })) return false;
  // Both modules must be registered before Character makes entities of them by script name.
  if (!combatfamilyfixture::RegisterFamilyCharacter(combatfamilyfixture::kCharacterIndex)) return false;
  if (!combatfamilyfixture::RegisterFamilyPerception(combatfamilyfixture::kCharacterIndex + 1)) return false;
  // The entity's name matters: the canned answers are keyed by "orchestrator." and the log lines
  // begin with "orchestrator: ".
  Set(m_kit->Library(24), "g_eCombatOrchestrator", m_kit->Make("CombatOrchestrator", "orchestrator"));
  Set(m_kit->Library(21), "m_eSpeakCtrl", m_kit->Make("SpeakCtrl", "speak"));
  Entity* globals = m_kit->Make("GlobalAiParameters", "globals");
  Set(globals, "g_nIdleSpeed", kIdleSpeed);
  Set(m_kit->Library(27), "g_eGlobalAiParameters", globals);
  m_def = m_kit->Make("PartnerDef", "partner def");
  Set(m_def, "m_nVisualRange", 100.0f);
  m_hero = Character("hero", Vector(0.0f, 0.0f, 0.0f), 2);
  m_other = Character("other", Vector(4.0f, 0.0f, 0.0f), 0);
  Entity* handler = Ref(m_hero, "m_eBehaviorHandler");
  Set(handler, "m_eAIDef", m_def);
  m_perception = PerceptionOf(m_hero);
  // The root behaviour names the partner.
  m_root = m_kit->Make("Partner", "partner ai", "Node", CastToNodeClass(handler));
  Set(m_root, "_ePartnerCharacterRoot", m_other);
  Set(handler, "_eActiveRootBehavior", m_root);
  // With no chance of a combo and a fast attack at 1, normal attacks come out as the fast attack
  // that NormalAttacksIssued looks for. Equal minimum and maximum times take the randomness out of
  // the interval.
  Set(m_def, "m_nProbofComboAtt", 0.0f);
  Set(m_def, "m_nProbofFastAtt", 1.0f);
  Set(m_def, "m_nMinTimeBetweenAtt", kAttackInterval);
  Set(m_def, "m_nMaxTimeBetweenAtt", kAttackInterval);
  // Made once the handler has its definition, its active root behaviour and the attack settings,
  // so that command_init finds them in place.
  m_analyser = m_kit->Make("CombatPartner", "analyser", "Node", CastToNodeClass(handler));
  if (m_analyser) Kit().SendValues(m_analyser, "command_init(entity)", EntityRef(m_hero));
  // Target locks are granted by default; LockAnswer changes this for a test.
  characterrootdoubles::Answers<bool>()["orchestrator.command_lock_target"] = true;
  return m_def && m_hero && m_other && m_root && m_analyser;
}

// Makes a character with its brain, handler, perception, definition and visual and links them. If
// one cannot be made, the test records a failure and the result is null.
Entity* CombatFamilyFixture::Character(const std::string& name, const Vector& at, int32_t type) {
  Entity* root = m_kit->Make("FamilyCharacter", name.c_str(), "PivotNode", m_kit->Scene());
  Entity* brain = m_kit->Make("CharacterAIBrain", (name + " brain").c_str(), "AIBrainNode");
  Entity* handler = MakeHandler(name + " handler");
  Entity* perception = m_kit->Make("FamilyPerception", (name + " perception").c_str(), "Node", CastToNodeClass(handler));
  Entity* def = m_kit->Make("CharacterDef", (name + " def").c_str());
  Entity* visual = m_kit->MakeNode("PivotNode", (name + " visual").c_str(), m_kit->Scene());
  EXPECT_TRUE(root && brain && handler && perception && def && visual) << name;
  if (!root || !brain || !handler || !perception || !def || !visual) return nullptr;
  // Root and visual both hang from the scene, neither from the other, so each needs the position.
  // A test that moves the root later must move the visual too if that matters.
  Set(root, "worldPos", at);
  Set(visual, "worldPos", at);
  Set(root, "m_eAIBrain", brain);
  // PerceptionOf follows this link and then the handler's m_ePerception, so Knows, Forget and
  // SetTarget work only once both are set.
  Set(root, "m_eBehaviorHandler", handler);
  Set(root, "m_eCharacterDef", def);
  Set(root, "m_eCharacterVisual", visual);
  Set(def, "m_icharactertype", type);
  Set(handler, "m_eCharacterRoot", root);
  Set(handler, "m_ePerception", perception);
  characterrootdoubles::SetPerceptionFlag(perception, characterrootdoubles::kPerceptionIsWayfindTargetReachableId, true);
  return root;
}

// Finds a behaviour the analyser already holds; nothing is made here. "CrowdControlPartner" reads
// "_eCrowdControlBehavior", and a name other than the two tested falls to
// "_eAttackKillTargetBehavior".
Entity* CombatFamilyFixture::Fighter(const char* script) {
  const std::string slot = std::string("_e") + (std::string(script) == "CombatHelpPartner"     ? "CombatHelp"
                                                : std::string(script) == "CrowdControlPartner" ? "CrowdControl"
                                                                                                : "AttackKillTarget") +
                           "Behavior";
  Entity* fighter = Ref(m_analyser, slot.c_str());
  EXPECT_TRUE(fighter) << script;
  // Renamed after its script so that the entity can be recognised by name.
  if (fighter) fighter->SetName(script);
  return fighter;
}

// Makes the orchestrator name the other character as this enemy's target, and lets that character
// know the enemy as in front and within melee range. The answer's key holds the enemy's name, so
// other enemies are unaffected.
void CombatFamilyFixture::Refuse(Entity* enemy) {
  characterrootdoubles::Answers<EntityRef>()[std::string("orchestrator.command_get_target(") + enemy->GetName() + ")"] =
      EntityRef(m_other);
  Knows(m_other, enemy, perception::kWithinMeleeRange | perception::kPlacementFront);
}

// Takes back only the orchestrator's answer. The entry Refuse added to the other character's known
// enemies stays until Forget.
void CombatFamilyFixture::Allow(Entity* enemy) {
  characterrootdoubles::Answers<EntityRef>().erase(std::string("orchestrator.command_get_target(") + enemy->GetName() + ")");
}

// Counts an attack only when the hero's fast attack is the very next line after its registration;
// a line between them breaks the pair. The registration line is returned, as it carries the
// arguments.
EnemyAIFixture::Lines CombatFamilyFixture::NormalAttacksIssued() {
  Lines lines;
  const std::vector<std::string>& log = characterrootdoubles::Log();
  // Adding to k rather than subtracting from the size keeps an empty log from wrapping the
  // unsigned size to a huge bound.
  for (size_t k = 0; k + 1 < log.size(); ++k) {
    if (log[k].rfind("orchestrator: command_register_attack(hero,", 0) == 0 && log[k + 1] == "hero: command_attack_fast()") {
      lines.push_back(log[k]);
    }
  }
  return lines;
}

Entity* CombatFamilyFixture::PerceptionOf(Entity* character) { return Ref(Ref(character, "m_eBehaviorHandler"), "m_ePerception"); }

// Appends an entry without replacing an older one for the same enemy.
void CombatFamilyFixture::Knows(Entity* character, Entity* enemy, int32_t bits, bool seesMe) {
  ScriptList<EnemyStruct> known = Kit().Property<ScriptList<EnemyStruct>>(PerceptionOf(character), "m_KnownEnemyStructList");
  ScriptFunctionLocal<EnemyStruct> entry;
  entry->eCharacterRoot() = EntityRef(enemy);
  entry->iTacticalInfo() = bits;
  // The position is the enemy's at the time of the call; moving the enemy afterwards does not
  // update the entry.
  entry->vPosition() = Kit().Property<Vector>(enemy, "worldPos");
  entry->tSeesMe() = seesMe;
  entry->iFaction() = 1;
  known.PushBack(entry.Get());
}

// Empties the whole list, so enemies to be kept must be given to Knows again.
void CombatFamilyFixture::Forget(Entity* character) {
  Kit().Property<ScriptList<EnemyStruct>>(PerceptionOf(character), "m_KnownEnemyStructList").Clear();
}

void CombatFamilyFixture::SetTarget(Entity* character, Entity* target) {
  characterrootdoubles::SetPerceptionTarget(PerceptionOf(character), target);
}

// The key names no target, unlike the one in Refuse, so the list is not tied to a particular
// character. A new call replaces the earlier list.
void CombatFamilyFixture::Attackers(const std::vector<Entity*>& attackers) {
  characterrootdoubles::ListAnswers()["orchestrator.command_get_attackers"] = attackers;
}

void CombatFamilyFixture::LockAnswer(bool locked) {
  characterrootdoubles::Answers<bool>()["orchestrator.command_lock_target"] = locked;
}

// Keeps the kinds in the order given and sets only the item of each entry, leaving its other
// fields at their defaults. An empty vector makes a combo without moves.
Entity* CombatFamilyFixture::Combo(const char* name, const std::vector<int32_t>& kinds) {
  Entity* combo = m_kit->Make("CharacterComboString", name);
  ScriptFunctionLocal<ScriptList<ComboItemStruct>> items;
  for (int32_t kind : kinds) {
    ScriptFunctionLocal<ComboItemStruct> item;
    item->iComboItem() = kind;
    items.Get().PushBack(item.Get());
  }
  Kit().SetPropertyValue(combo, "m_ComboItemStructList", items.Get());
  return combo;
}

// Gives the hero's attack and combo orders in the order sent, leaving out movement and other
// characters. The log is not cleared, so a later call returns the earlier orders again unless the
// test clears it.
EnemyAIFixture::Lines CombatFamilyFixture::Orders() {
  Lines lines;
  for (const std::string& line : characterrootdoubles::Log()) {
    if (line.rfind("hero: command_attack_", 0) == 0 || line.rfind("hero: command_perform_combo", 0) == 0) lines.push_back(line);
  }
  return lines;
}
