// CharacterSpawner (module 174): keeps a fixed set of enemies alive. Every
// character placed under it is a slot; while spawning is allowed, a slot
// whose character has no health left gets a fresh character of the same
// type at the slot's start transform, made under the spawner's
// CharacterGroup, up to a number of spawns. The replaced characters stay
// as bodies: deactivated once their logic is gone, and the oldest that no
// camera sees deleted when there are too many.
#include "game/characters/characterspawner_qrx.h"

#include <string>

#include "game/characters/charactergroup_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/libraries/stringlib_qrx.h"
#include "kernel/script/builtin/formatscriptstring.h"
#include "kernel/script/interface/datatype.h"
#include "libs/memory/memorymanager.h"

using CS = CharacterSpawner;

namespace characterspawner {

// Properties in declaration order.
const CS::Property<ScriptList<EntityRef>> kCharacterRootList{"_echaracterrootlist:list(entity)", nullptr, nullptr, 1};  // 0
// Oldest first: Replace appends at the end, and Cleanup relies on index 0 being the oldest body.
const CS::Property<ScriptList<DeadEnemiesStruct>> kDeadEnemiesList{"_deadenemieslist:list(deadenemiesstruct)", nullptr, nullptr, 1};  // 1
// Entry i belongs to entry i of kCharacterRootList and of kCharacterStartOrient. The scan pushes
// to the three together; an entry added to one alone would send respawns to the wrong place.
const CS::Property<ScriptList<Vector>> kCharacterStartPosList{"_vcharacterstartposlist:list(vector)", nullptr, nullptr, 1};  // 2
const CS::Property<ScriptList<Quat>> kCharacterStartOrient{"_qcharacterstartorient:list(quaternion)", nullptr, nullptr, 1};  // 3
const CS::Property<ScriptText> kDebugInfo{"_sdebuginfo:string", "none", "control=static|caption=Debug Info|category=Runtime Functionality", 1};  // 4
const CS::Property<ScriptText> kDebugInfo2{"_sdebuginfo2:string", "none", "control=static|caption=Debug Info|category=Runtime Functionality", 1};  // 5
// The button sends the message named in its msg= text, which must match kActivatePause.
const CS::Property<bool> kActivatePauseButton{"_tactivatepausebutton:truth", nullptr, "control=button|caption=Activate/Pause Spawn|name=Play/Pause|msg=command_activate_pause|category=Runtime Functionality", 1};  // 6
// The switch for spawning: the slots pass reads it for each slot, while the bodies pass runs
// regardless of it.
const CS::Property<bool> kActive{"_tactive:truth", "false", "control=truth|caption=Activate from start|category=Setup", 1};  // 7
// The value -1 lifts the limit.
const CS::Property<int32_t> kMaxNumOfSpawn{"_imaxnumofspawn:integer", "50", "control=string|caption=Max num of spawn|category=Setup", 1};  // 8
const CS::Property<int32_t> kNumSpawned{"_inumspawned:integer", "0", nullptr, 1};  // 9
// Cleanup starts above this number, and above it plus kSeenBodiesSlack it no longer asks the
// cameras.
const CS::Property<int32_t> kMaxNumOfDeadVisible{"_imaxnumofdeadvisible:integer", "30", "control=string|caption=Max num of dead visible|category=Setup", 1};  // 10
// Looked up among the direct children. When it is null, new characters are made directly under the
// spawner.
const CS::Property<EntityRef> kCharacterGroup{"_echaractergroup:entity", nullptr, nullptr, 1};  // 11
// Decides whether the two zone conditions are told about an erased body.
const CS::Property<EntityRef> kCombatZoneTrigger{"_ecombatzonetrigger:entity", nullptr, nullptr, 1};  // 12
const CS::Property<EntityRef> kEnteringZoneCondition{"_eenteringzonecondition:entity", nullptr, nullptr, 1};  // 13
const CS::Property<EntityRef> kLeaveZoneCondition{"_eleavezonecondition:entity", nullptr, nullptr, 1};  // 14

namespace {

template <typename S>
using Msg = ScriptMessage<S>;

constexpr Msg<void()> kActivatePause{"command_activate_pause"};
constexpr Msg<void()> kActivate{"command_activate"};
constexpr Msg<void()> kDeactivate{"command_deactivate"};
constexpr Msg<bool()> kIsRunning{"command_is_running:truth"};
constexpr Msg<void(EntityRef)> kRemoveEnemies{"command_remove_enemies(eCharacterRoot:entity)"};
constexpr Msg<void(EntityRef)> kRemoveCharacter{"command_remove_character(eCharacter:entity)"};
constexpr Msg<bool(EntityRef)> kInFrustum{"inFrustum(entity):truth"};

// A character's properties, by name.
const ScriptNamedProperty<int32_t> kRootCharacterType{"_iCharacterType:integer"};
const ScriptNamedProperty<int32_t> kRootStateOfMind{"m_iStateOfMind:integer"};
const ScriptNamedProperty<float> kRootHealth{"m_nHealth:number"};
const ScriptNamedProperty<EntityRef> kRootVisual{"m_eCharacterVisual:entity"};
// While this is set on a body, its logic still exists and the body is not deactivated yet.
const ScriptNamedProperty<EntityRef> kRootLogic{"m_eLogic:entity"};
const ScriptNamedProperty<int32_t> kRootWeaponType{"_iWeaponType:integer"};
// The scene's cameras (the second may be null).
const ScriptNamedProperty<EntityRef> kGameCamera{"gameCamera:entity"};
const ScriptNamedProperty<EntityRef> kAdditionalCamera1{"additionalCamera1:entity"};

const int32_t kWeaponTypeNone = -1;  // WEAPON_TYPE___NONE
// Bodies beyond the visible number that are erased even when seen.
const int32_t kSeenBodiesSlack = 5;
const float kKillDamage = 100000.0f;

using Ctx = ScriptModuleContext<CS>;

EntityRef Me(const Ctx& c) { return EntityRef(c.Self()); }
// Does no range check of its own; callers keep the index inside the list.
EntityRef BodyOf(const Ctx& c, int32_t index) {
  return static_cast<DeadEnemiesStruct>(c.Property(kDeadEnemiesList)[index]).eCharacterRoot();
}

// Whether a camera of the scene sees the body's visual.
bool SeenByACamera(const Ctx& c, const EntityRef& body) {
  const EntityRef visual = body.Get() ? c.PropertyOf(body, kRootVisual).Get() : EntityRef();
  const EntityRef scene = BuiltinValueOf(kSceneValue);
  bool seen = false;
  // The game camera is asked first, and its yes saves the second question.
  c.Ask(seen, c.PropertyOf(scene, kGameCamera).Get(), kInFrustum, visual);
  if (seen) return true;
  const EntityRef additional = c.PropertyOf(scene, kAdditionalCamera1).Get();
  // The flag is still false here, so without a second camera the answer is "not seen".
  if (additional.Get()) c.Ask(seen, additional, kInFrustum, visual);
  return seen;
}

// The script text formatting of the debug lines.
std::string Taken(char* made) {
  // Takes over the formatted buffer: the text is copied into a string before FreeMem releases the
  // buffer, and a null buffer becomes an empty string.
  const std::string out = made ? made : "";
  if (made) FreeMem(made);
  return out;
}

}  // namespace

// --- Plain functions.
struct SpawnerFunctions : CS::Functions<SpawnerFunctions> {
  // The uber kill message, when wanted, goes out before the damage, which then takes the ordinary
  // kGiveDamage path. The answer is not used.
  void Kill(EntityRef eCharacterRoot, bool tUberKill) {
    ScriptFunctionLocal<CharacterDamageStruct> damstruct;
    damstruct.Get().nDamage() = kKillDamage;
    if (tUberKill) HANDLER_SEND(eCharacterRoot, characterroot::kUberkill);
    bool taken = false;
    HANDLER_ASK(taken, eCharacterRoot, characterroot::kGiveDamage, damstruct.Get());
  }
  void EraseBody(int32_t _iBodyNumber);
  void RecursiveFindChildCharacters(EntityRef eNode);
};

using F = SpawnerFunctions;
// These references stand before the remaining function bodies because the scan calls itself
// through its own reference, and the blocks below call through them too.
constexpr ScriptFunctionRef<&F::Kill> kKill{"Kill(eCharacterRoot:entity,tUberKill:truth)"};
constexpr ScriptFunctionRef<&F::EraseBody> kEraseBody{"EraseBody(_iBodyNumber:integer)"};
constexpr ScriptFunctionRef<&F::RecursiveFindChildCharacters> kRecursiveFindChildCharacters{"RecursiveFindChildCharacters(eNode:entity)"};

// Removes one body from the list, its group, the zone conditions and finally the scene. An index
// outside the list does nothing.
void F::EraseBody(int32_t _iBodyNumber) {
  if (_iBodyNumber < 0 || _iBodyNumber >= Property(kDeadEnemiesList).Size()) return;
  // Read before the erase, because afterwards the same index names the next body, or none.
  const EntityRef ecorpse = BodyOf(*this, _iBodyNumber);
  Property(kDeadEnemiesList).Erase(_iBodyNumber);
  bool removed = false;
  HANDLER_ASK(removed, Property(kCharacterGroup).Get(), charactergroup::kRemoveCharacterFromGroup, ecorpse);
  if (Property(kCombatZoneTrigger).Get().Get()) {
    HANDLER_SEND(Property(kEnteringZoneCondition).Get(), kRemoveCharacter, ecorpse);
    HANDLER_SEND(Property(kLeaveZoneCondition).Get(), kRemoveCharacter, ecorpse);
  }
  // The character gets its delete message while its node still exists; the node goes last.
  HANDLER_SEND(ecorpse, characterroot::kDelete);
  HANDLER_CALL(kDeleteNodeBuiltin, ecorpse);
}

// Every character below eNode, depth first, becomes a slot with its start
// transform. A character that is neither a pivot node nor an actor has no
// transform to respawn at: it is no slot.
void F::RecursiveFindChildCharacters(EntityRef eNode) {
  EntityRef echild = PropertyOf(eNode, kFirstLogicalChildProperty).Get();
  while (echild.Get()) {
    // Declared inside the loop so that the answer for one child does not carry over to the next.
    bool character = false;
    HANDLER_ASK(character, echild, kHasScriptMessage, "CharacterRoot");
    Vector position;
    Quat orientation;
    // For a child that is a character, this test also fills position and orientation, which the
    // branch below stores. Other children skip it and are just searched further down.
    if (character && !charactergroup::PlacementOf(*this, echild, &position, &orientation)) {
      FormLogLine("[Game] CharacterSpawner: character '%s' has no transform; it is not a slot\n",
                  PropertyOf(echild, kNameProperty).Get().CStr());
    } else if (character) {
      Property(kCharacterRootList).PushBack(echild);
      // Clears the weapon type on characters that become slots.
      PropertyOf(echild, kRootWeaponType) = kWeaponTypeNone;
      Property(kCharacterStartPosList).PushBack(position);
      Property(kCharacterStartOrient).PushBack(orientation);
    }
    // Runs for children that are no characters as well, so characters inside plain folders are
    // found. With A holding B, followed by C, the slots come out as A, B, C.
    HANDLER_CALL(kRecursiveFindChildCharacters, echild);
    echild = PropertyOf(echild, kNextLogicalSiblingProperty).Get();
  }
}

// --- The blocks.

// One cycle per frame: the bodies pass, the spawn limit, the slots pass with
// spawning and the bodies cleanup.
struct StateActive : CS::Block<StateActive> {
  // These locals connect Body with Spawn, Replace and Cleanup, which take no arguments: i is the
  // current slot and enode the new character. Cleanup counts with j because it runs inside the
  // slots loop, where changing i would skip or repeat slots.
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(EntityRef, enode);
  SCRIPT_LOCAL(EntityRef, ecreateparent);
  SCRIPT_LOCAL(bool, tstillactivedeadenemies);
  SCRIPT_LOCAL(DeadEnemiesStruct, s);
  SCRIPT_LOCAL(int32_t, j);
  SCRIPT_LOCAL(EntityRef, ecorpse);
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_WAIT_FRAME();
    // Chosen once when the state starts. Replace, in contrast, reads the group property again for
    // each new character.
    ecreateparent = Property(kCharacterGroup).Get().Get() ? Property(kCharacterGroup).Get() : Me(*this);
    SCRIPT_WAIT_FRAME();
    while (true) {
      // The bodies pass.
      tstillactivedeadenemies = false;
      for (i = 0; i < Property(kDeadEnemiesList).Size(); i += 1) {
        if (static_cast<DeadEnemiesStruct>(Property(kDeadEnemiesList)[i]).tHasBeenDeactivated()) continue;
        ecorpse = BodyOf(*this, i);
        // The logic is still there, so the body is left for a later cycle, and the flag holds back
        // the shutdown at the spawn limit.
        if (ecorpse.Get().Get() && PropertyOf(ecorpse.Get(), kRootLogic).Get().Get()) {
          tstillactivedeadenemies = true;
          continue;
        }
        SCRIPT_SEND(ecorpse.Get(), characterroot::kCharacterDeactivate);
        // The size is tested again because the list may have shrunk while the message was handled;
        // i could then lie past its end.
        if (i < Property(kDeadEnemiesList).Size()) Property(kDeadEnemiesList)[i]->tHasBeenDeactivated() = true;
      }
      // The spawn limit.
      if (Property(kNumSpawned).Get() >= Property(kMaxNumOfSpawn).Get() && Property(kMaxNumOfSpawn).Get() != -1) {
        if (tstillactivedeadenemies) {
          // No new characters are made here; the state just lives on until the remaining bodies
          // lose their logic. The wait gives the frame back before the next look.
          SCRIPT_WAIT_FRAME();
          continue;
        }
        // Sent to the spawner itself: OnDeactivate switches spawning off and empties the slot and
        // body lists before the state ends.
        SCRIPT_SEND(Me(*this), kDeactivate);
        SCRIPT_END_BLOCK(StateActive);
      }
      // The slots pass.
      for (i = 0; i < Property(kCharacterRootList).Size(); i += 1) {
        // Spawning needs both no health left and kActive, which is read again for each slot, so a
        // pause takes effect in the middle of a pass.
        if (!(SlotHealth() <= 0.0f && Property(kActive))) continue;
        // The order matters: Spawn sets type and transform before the initialize messages go out,
        // and activation follows both of them. The slot keeps the old character until Replace,
        // because Spawn copies from it.
        SCRIPT_DO(Spawn());
        SCRIPT_SEND(enode.Get(), kInitializeLocalMessage);
        SCRIPT_SEND(enode.Get(), kInitializeExternalMessage);
        SCRIPT_SEND(enode.Get(), characterroot::kCharacterActivate);
        SCRIPT_DO(Replace());
        // Runs after each replacement, so the bodies are trimmed as they are added.
        SCRIPT_DO(Cleanup());
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // An empty slot counts as health 0 and is therefore filled like a slot whose character has died.
  float SlotHealth() {
    const EntityRef slot = Property(kCharacterRootList)[i].Get();
    return slot.Get() ? PropertyOf(slot, kRootHealth).Get() : 0.0f;
  }
  // A new character of the slot's type and state of mind at the slot's
  // start transform.
  void Spawn() {
    // Counted before the node is made, so a failed creation also uses up one of the allowed
    // spawns.
    Property(kNumSpawned) += 1;
    EntityRef made;
    HANDLER_CALL_FOR(made, kCreateNodeBuiltin, "CharacterRoot(Pivotnode)", ecreateparent.Get());
    // Stored even when null, so that the character made for an earlier slot is not taken for this
    // one.
    enode = made;
    if (!made.Get()) return;
    const EntityRef slot = Property(kCharacterRootList)[i].Get();
    // The slot still holds the old character at this point, so its type and state of mind can be
    // read from it.
    PropertyOf(made, kRootCharacterType) = PropertyOf(slot, kRootCharacterType).Get();
    PropertyOf(made, kRootStateOfMind) = PropertyOf(slot, kRootStateOfMind).Get();
    // The recorded start position, not the place where the old character died.
    PropertyOf(made, kWorldPosProperty) = Property(kCharacterStartPosList)[i].Get();
    PropertyOf(made, kWorldOrientProperty) = Property(kCharacterStartOrient)[i].Get();
  }
  // The slot's old character becomes a body; the new one takes the slot and
  // joins the group.
  void Replace() {
    ScriptFunctionLocal<DeadEnemiesStruct> fresh;
    // Starts from a fresh struct for each replacement before the fields are filled in.
    s = fresh.Get();
    // Must be read before the slot is overwritten below; otherwise the new character would be
    // listed as the body.
    s->eCharacterRoot() = Property(kCharacterRootList)[i].Get();
    s->tHasBeenDeactivated() = false;
    Property(kDeadEnemiesList).PushBack(s.Get());
    Property(kCharacterRootList)[i] = enode.Get();
    bool added = false;
    // The matching removal is in EraseBody, so the old character stays in the group as long as its
    // body is kept.
    HANDLER_ASK(added, Property(kCharacterGroup).Get(), charactergroup::kAddCharacterToGroup, enode.Get());
  }
  // Too many bodies: those no camera sees go, the newest is never looked at,
  // and the index moves on after an erase (the body that slides into its
  // place waits for a later pass). Far too many: the oldest goes, seen or not.
  void Cleanup() {
    // With 30 allowed and 32 unseen bodies, j = 0 erases the first and j = 1 the original third.
    // That leaves 30, and the loop stops.
    for (j = 0; Property(kDeadEnemiesList).Size() > Property(kMaxNumOfDeadVisible).Get() && j < Property(kDeadEnemiesList).Size() - 1; j += 1) {
      if (SeenByACamera(*this, BodyOf(*this, j))) continue;
      HANDLER_CALL(kEraseBody, j.Get());
    }
    // Erases at most one body per spawn; with a maximum of 30 it acts from 36 bodies on.
    if (Property(kDeadEnemiesList).Size() > Property(kMaxNumOfDeadVisible).Get() + kSeenBodiesSlack) HANDLER_CALL(kEraseBody, 0);
  }
  // Answers while StateActive is current; outside it the root's handler says false.
  void OnIsRunning(ScriptReply<bool> out) { out = true; }
};

struct SpawnerRoot : CS::Block<SpawnerRoot> {
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(ScriptList<DeadEnemiesStruct>, etemplist);
  // Three counters share the script name "i" and need different C++ names; separate handlers use
  // them.
  SCRIPT_LOCAL_NAMED(int32_t, i2, "i");
  SCRIPT_LOCAL(EntityRef, e);
  SCRIPT_LOCAL(ScriptText, s);
  SCRIPT_LOCAL(int32_t, iactive);
  SCRIPT_LOCAL(int32_t, ideactive);
  SCRIPT_LOCAL_NAMED(int32_t, i3, "i");
  int Body() {
    // The root's own body does nothing; the spawning cycle lives in StateActive.
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Just sets the flag; the running state sees it in its next slots pass.
  void OnCharacterActivate() { Property(kActive) = true; }
  void OnCharacterDeactivate() { Property(kActive) = false; }
  // Works as a toggle. Pausing stops new spawns and leaves living characters alone; resuming
  // activates the slots' characters first and then the spawner itself.
  void OnActivatePause() {
    if (Property(kActive)) {
      Property(kActive) = false;
      return;
    }
    for (i = 0; i < Property(kCharacterRootList).Size(); i += 1) {
      HANDLER_SEND(Property(kCharacterRootList)[i].Get(), characterroot::kCharacterActivate);
    }
    // Goes through the spawner's own activate message, whose handler sets kActive.
    HANDLER_SEND(Me(*this), characterroot::kCharacterActivate);
  }
  void OnActivate() {}
  // Drops the references to slots and bodies without deleting the characters themselves.
  void OnDeactivate() {
    HANDLER_SEND(Me(*this), characterroot::kCharacterDeactivate);
    Property(kCharacterRootList).Clear();
    Property(kDeadEnemiesList).Clear();
  }
  void OnIsRunning(ScriptReply<bool> out) { out = false; }
  // Ignores its argument and goes through the whole body list. A body stays listed while its
  // visual's run-script property is set; other visuals are disabled and their bodies dropped, as
  // are bodies without a visual.
  void OnRemoveEnemies(EntityRef) {
    // The list belongs to the block, not to this call, so entries from an earlier call must go
    // first.
    etemplist.Get().Clear();
    for (i2 = 0; i2 < Property(kDeadEnemiesList).Size(); i2 += 1) {
      e = BodyOf(*this, i2);
      const EntityRef visual = e.Get().Get() ? PropertyOf(e.Get(), kRootVisual).Get() : EntityRef();
      if (visual.Get() && PropertyOf(visual, kRunScriptProperty).Get()) {
        etemplist.Get().PushBack(Property(kDeadEnemiesList)[i2].Get());
      } else if (visual.Get()) {
        PropertyOf(visual, kEnabledProperty) = false;
      }
    }
    // Written back after the loop, so that the indexes stay valid while the list is being read.
    Property(kDeadEnemiesList) = etemplist.Get();
  }
  // Finds the group and the zone nodes, then records the slots. It has to run before the external
  // initialization, which starts the state that uses them.
  void OnInitializeLocal() {
    Property(kCharacterGroup) = EntityRef();
    EntityRef child = PropertyOf(Me(*this), kFirstLogicalChildProperty).Get();
    while (child.Get()) {
      bool group = false;
      HANDLER_ASK(group, child, kHasScriptMessage, "CharacterGroup");
      if (group) {
        Property(kCharacterGroup) = child;
        // The first matching direct child wins; groups deeper down are not looked for.
        break;
      }
      child = PropertyOf(child, kNextLogicalSiblingProperty).Get();
    }
    EntityRef found;
    HANDLER_ASK(found, Me(*this), kFindNodeMessage, "Combat Zone Trigger");
    Property(kCombatZoneTrigger) = found;
    // Reset before each search, so that a node which is not found does not leave the previous
    // result in the next property.
    found = EntityRef();
    HANDLER_ASK(found, Me(*this), kFindNodeMessage, "Entering Zone Condition");
    Property(kEnteringZoneCondition) = found;
    found = EntityRef();
    HANDLER_ASK(found, Me(*this), kFindNodeMessage, "Leaving Zone Condition");
    Property(kLeaveZoneCondition) = found;
    // Starts with the children, so the spawner itself is not tested as a slot.
    HANDLER_CALL(kRecursiveFindChildCharacters, Me(*this));
  }
  // From here on the cycle runs whether or not kActive is set; the flag just decides if slots are
  // refilled.
  void OnInitializeExternal() { HANDLER_ENTER_STATE(StateActive); }
  // Uses the request for the exposed properties as the moment to refresh name and debug lines. The
  // list that comes with it is not touched.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) {
    PropertyOf(Me(*this), kAutoNameProperty) = ScriptText("ContinuesSpawner");
    HANDLER_CALL(stringlib::kAutoNameHack, Me(*this));
    bool running = false;
    // Asks by message rather than by a stored flag, so the answer follows from the block that is
    // current.
    HANDLER_ASK(running, Me(*this), kIsRunning);
    std::string state = running ? "Running" : "Not Running";
    if (!Property(kActive)) state += "- Paused";
    // The first argument counts the values, and a type precedes each value. A running, unpaused
    // spawner with 3 of 50 spawns gives "Running", a tab and "3 out of 50".
    const std::string info = Taken(FormatScriptString(3, "%s\t%n out of %n", g_stringType, state.c_str(), g_integerType,
                                                      Property(kNumSpawned).Get(), g_integerType, Property(kMaxNumOfSpawn).Get()));
    Property(kDebugInfo) = ScriptText(info.c_str());
    // The counters are block locals that keep their value between calls, so counting starts again
    // from zero.
    iactive = 0;
    ideactive = 0;
    for (i3 = 0; i3 < Property(kDeadEnemiesList).Size(); i3 += 1) {
      if (static_cast<DeadEnemiesStruct>(Property(kDeadEnemiesList)[i3]).tHasBeenDeactivated()) {
        ideactive += 1;
      } else {
        iactive += 1;
      }
    }
    // Two values follow here, so the count is 2; it must change along with the format text.
    const std::string counts = Taken(FormatScriptString(2, "Dead: #Active: %i, #Deactivated: %i", g_integerType, iactive.Get(),
                                                        g_integerType, ideactive.Get()));
    Property(kDebugInfo2) = ScriptText(counts.c_str());
  }
};

}  // namespace characterspawner

Script* RegisterCharacterSpawnerScript(int moduleIndex) {
  using namespace characterspawner;
  const int kPrivate = kAccessPrivate;
  using R = SpawnerRoot;
  // Name and type of the local that the function uses, handed over at registration; keep them in
  // step with the function body.
  const ScriptLocalDecl kKillLocals[] = {{"damstruct", "characterdamagestruct"}};
  const ScriptLocalDecl kEraseLocals[] = {{"ecorpse", "entity"}};
  const ScriptLocalDecl kChildLocals[] = {{"echild", "entity"}};
  // kIsRunning is bound twice, once to the root and once to StateActive, and that is how the
  // answer changes with the state. The handlers after StateBlock belong to that state, so keep
  // them grouped with it.
  return RegisterScriptModule<CharacterSpawner>(ScriptModuleHeader("CharacterSpawner", moduleIndex).Base("Folder"), {
      RootBlock<R>(),
      On<&R::OnCharacterActivate>(characterroot::kCharacterActivate),
      On<&R::OnCharacterDeactivate>(characterroot::kCharacterDeactivate),
      On<&R::OnActivatePause>(kActivatePause),
      On<&R::OnActivate>(kActivate),
      On<&R::OnDeactivate>(kDeactivate),
      On<&R::OnIsRunning>(kIsRunning),
      On<&R::OnRemoveEnemies>(kRemoveEnemies),
      On<&R::OnInitializeLocal>(kInitializeLocalMessage),
      On<&R::OnInitializeExternal>(kInitializeExternalMessage),
      On<&R::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),
      StateBlock<StateActive>("StateActive", kPrivate),
      On<&StateActive::OnIsRunning>(kIsRunning),
      Function(kKill, kKillLocals, kPrivate),
      Function(kEraseBody, kEraseLocals, kPrivate),
      Function(kRecursiveFindChildCharacters, kChildLocals, kPrivate),
  });
}
