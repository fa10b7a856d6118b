// LevelProgressState (module 91): the progress record. The reset lays the
// lists out for every save-game type and both ability tables for both
// heroes; the unlock table of a hero is the first one while the first
// player plays that hero, else the partner's.
//
// The ability messages check both numbers: a playable other than 0 and 1 or
// an index outside 0-41 is no entry of the tables, so an unlock there writes
// nothing and the question answers false.
#include "game/levels/levelprogressstate_qrx.h"

#include "game/libraries/projectlib_qrx.h"

namespace levelprogressstate {

using P = LevelProgressState;

// Keeps the player's progress in script properties and serves it through message handlers on a
// single root block. Local initialization sends the reset message to the entity itself; the reset
// sizes the per-type lists, zeroes the counters and lays out both ability tables. The two ability
// messages then share one range check and one choice of table, so a flag is read back from the
// table it was written to for as long as the first player's hero stays the same. Code elsewhere
// reaches the four counters through a property reference built from the state entity and a deed
// number.
const P::Property<bool> kDebugPrintButton{
    "_tDebugPrint:truth", nullptr, "control=button|name=Print Settings|msg=commmand_debug_print|caption=-|category=Debug", 3};
const P::Property<ScriptList<ScriptList<int32_t>>> kLevelCompleteList{"m_bLevelCompleteList:list(list(integer))", nullptr,
                                                                      nullptr, 3};
const P::Property<ScriptList<int32_t>> kLastCheckpoint{"m_iLastCheckpoint:list(integer)", nullptr, nullptr, 3};
const P::Property<int32_t> kProgressValue1{"m_iProgressValue1:integer", nullptr, nullptr, 3};
const P::Property<int32_t> kProgressValue2{"m_iProgressValue2:integer", nullptr, nullptr, 3};
const P::Property<int32_t> kProgressValue3{"m_iProgressValue3:integer", nullptr, nullptr, 3};
const P::Property<int32_t> kProgressValue4{"m_iProgressValue4:integer", nullptr, nullptr, 3};
const P::Property<ScriptList<ScriptList<int32_t>>> kTutorialsSeenListList{"m_iTutorialsSeenListList:list(list(integer))",
                                                                          nullptr, nullptr, 3};
const P::Property<ScriptList<ScriptList<bool>>> kAbilityUnlockedListList{"_eAbilityUnlockedListList:list(list(truth))",
                                                                         nullptr, nullptr, 0};
const P::Property<ScriptList<ScriptList<bool>>> kAbilityUnlockedPartnerListList{
    "_eAbilityUnlockedPartnerListList:list(list(truth))", nullptr, nullptr, 0};

namespace {

// Runs before a table is chosen or indexed, because the playable number subscripts the outer list
// directly. The pair (1, 41) is the last one that passes; (1, 42) and (-1, 0) fail.
bool InTable(int32_t iPlayable, int32_t iAbilityIndex) {
  return iPlayable >= 0 && iPlayable < kPlayableCount && iAbilityIndex >= 0 && iAbilityIndex < kAbilityCount;
}

struct Root : P::Block<Root> {
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL_NAMED(int32_t, i2, "i");
  SCRIPT_LOCAL(int32_t, j);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The table of the hero: the first player's, else the partner's.
  bool FirstPlayersTable(int32_t iPlayable) {
    // Starts true, so the first table is the choice if the call leaves no answer.
    bool player1 = true;
    CallFor(player1, projectlib::kIsPlayableCharacterPlayer1, iPlayable);
    return player1;
  }
  void OnIsAbilityUnlocked(ScriptReply<bool> out, int32_t iPlayable, int32_t iAbilityIndex) {
    // Set before the first test, so each early return and a row that is too short leave the answer
    // at false.
    out = false;
    if (!InTable(iPlayable, iAbilityIndex)) return;
    const bool first = FirstPlayersTable(iPlayable);
    if (Abandoned()) return;
    auto table = first ? Property(kAbilityUnlockedListList) : Property(kAbilityUnlockedPartnerListList);
    // The row's real length is tested besides the fixed limit: a row with fewer than 42 flags
    // answers false for an index it lacks.
    if (iAbilityIndex < table[iPlayable].Size()) out = table[iPlayable][iAbilityIndex].Get();
  }
  void OnUnlockAbility(int32_t iPlayable, int32_t iAbilityIndex, bool tUnlocked) {
    if (!InTable(iPlayable, iAbilityIndex)) return;
    const bool first = FirstPlayersTable(iPlayable);
    if (Abandoned()) return;
    auto table = first ? Property(kAbilityUnlockedListList) : Property(kAbilityUnlockedPartnerListList);
    // Stores the flag as given, so false locks an ability again. The row must already have its
    // entries, which the reset provides.
    table[iPlayable][iAbilityIndex] = tUnlocked;
  }
  // The list comes in by value, so filling the property's table from here depends on copies of a
  // ScriptList sharing the same contents.
  void ResetTable(ScriptList<ScriptList<bool>> table) {
    // Clearing first drops the old rows, which a resize to the same count would keep.
    table.Clear();
    table.Resize(kPlayableCount);
    for (int32_t p = 0; p < kPlayableCount; ++p) {
      table[p].Get().Resize(kAbilityCount);
      for (int32_t a = 0; a < kAbilityCount; ++a) table[p][a] = false;
    }
  }
  void OnResetLevelProgress() {
    // The project library decides how many save-game types there are: with 3 of them the
    // completion list gets 3 entries and the checkpoints become 0, 0, 0.
    const int32_t types = PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kSaveGameTypeCount).Get();
    Property(kLevelCompleteList).Clear();
    Property(kLevelCompleteList).Resize(types);
    Property(kLastCheckpoint).Clear();
    for (int32_t t = 0; t < types; ++t) Property(kLastCheckpoint).PushBack(0);
    Property(kProgressValue1) = 0;
    Property(kProgressValue2) = 0;
    Property(kProgressValue3) = 0;
    Property(kProgressValue4) = 0;
    ResetTable(Property(kAbilityUnlockedListList));
    ResetTable(Property(kAbilityUnlockedPartnerListList));
  }
  // The editor's print walks the lists and writes nothing in this build.
  void OnDebugPrint() {}
  void OnInitializeLocal() { HANDLER_SEND(EntityRef(Self()), kResetLevelProgress); }
};

}  // namespace

}  // namespace levelprogressstate

PropertyRef<int32_t> LevelProgressStateDeedCounter(const EntityRef& state, int deed) {
  using namespace levelprogressstate;
  const LevelProgressState::Property<int32_t>* counters[] = {&kProgressValue1, &kProgressValue2, &kProgressValue3,
                                                             &kProgressValue4};
  // Deed 2 picks kProgressValue3, while -1 or 7 falls back to kProgressValue1, so the subscript
  // stays inside the array.
  const LevelProgressState::Property<int32_t>& counter = *counters[deed < 0 || deed > 3 ? 0 : deed];
  return PropertyRef<int32_t>(state.Get(), counter.GetModule(), counter.GetIndex());
}

Script* RegisterLevelProgressStateScript(int moduleIndex) {
  using namespace levelprogressstate;
  return RegisterScriptModule<LevelProgressState>(
      ScriptModuleHeader("LevelProgressState", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                                  // 0
          On<&Root::OnIsAbilityUnlocked>(kIsAbilityUnlocked),                 // 1
          On<&Root::OnUnlockAbility>(kUnlockAbility),                         // 2
          On<&Root::OnResetLevelProgress>(kResetLevelProgress),               // 3
          On<&Root::OnDebugPrint>(kDebugPrint),                               // 4
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),              // 5
      });
}
