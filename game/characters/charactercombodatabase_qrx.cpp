// CharacterComboDatabase: the combo setup a character definition names.
// Combo strings below it register at initialisation; at external
// initialisation it sorts them longest first (stable for equal lengths).
// It trims a performed combo list to the longest tail that is still the
// start of a usable combo, names the longest combo a list ends with, and
// holds the base damage of attacks by weapon class. A combo string is
// usable while its node is enabled, or when characterlib unlocks every
// ability; a forced query takes locked ones too.
#include "game/characters/charactercombo_qrx.h"
#include "game/characters/characterlib_qrx.h"

namespace charactercombodatabase {

struct CharacterComboDatabase : ScriptModule<CharacterComboDatabase> {};
using Db = CharacterComboDatabase;
using ComboList = ScriptList<ComboItemStruct>;

const Db::Property<ScriptList<EntityRef>> kComboStrings{"m_eComboStrings:list(entity)", nullptr, "", 3};
const Db::Property<ScriptList<int32_t>> kComboSizeList{"m_eComboSizeList:list(integer)", nullptr, "", 3};
const Db::Property<float> kFastDamageUnarmed{"m_nFastDamageUnarmed:number", "5.000000", "control=slider|min=0.0|max=50.0|caption=fast Damage (unarmed)", 3};
const Db::Property<float> kFastDamage1H{"m_nFastDamage1H:number", "15.000000", "control=slider|min=0.0|max=50.0|caption=fast Damage (1h weap)", 3};
const Db::Property<float> kFastDamage2H{"m_nFastDamage2H:number", "25.000000", "control=slider|min=0.0|max=50.0|caption=fast Damage (2h weap)", 3};
const Db::Property<float> kHeavyDamageUnarmed{"m_nHeavyDamageUnarmed:number", "12.000000", "control=slider|min=0.0|max=50.0|caption=heavy Damage (unarmed)", 3};
const Db::Property<float> kHeavyDamage1H{"m_nHeavyDamage1H:number", "25.000000", "control=slider|min=0.0|max=50.0|caption=heavy Damage (1h weap)", 3};
const Db::Property<float> kHeavyDamage2H{"m_nHeavyDamage2H:number", "35.000000", "control=slider|min=0.0|max=50.0|caption=heavy Damage (2h weap)", 3};
const Db::Property<float> kCounterAttackDamage{"m_nCounterAttackDamage:number", "20.000000", "control=slider|min=0.0|max=50.0|caption=counter atck dam", 3};
const Db::Property<float> kThrowDamage{"m_nThrowDamage:number", "15.000000", "control=slider|min=0.0|max=50.0|caption=Throw dam", 3};

struct DatabaseFunctions : Db::Functions<DatabaseFunctions> {
  void IsComboUnlocked(ScriptReply<bool> out, int32_t iIndex) {
    const EntityRef combo = Property(kComboStrings)[iIndex];
    out = PropertyOf(combo, kEnabledProperty).Get() ||
          PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kAllAbilitiesUnlocked).Get();
  }
  // Insertion by item count, longest first; equal counts keep their order.
  void SortComboList() {
    ScriptFunctionLocal<ScriptList<EntityRef>> unsorted;
    unsorted = Property(kComboStrings).Get();
    Property(kComboSizeList).Clear();
    Property(kComboStrings).Clear();
    for (int32_t k = 0; k < unsorted.Size(); ++k) {
      const EntityRef combo = unsorted[k];
      const int32_t n = PropertyOf(combo, charactercombostring::kComboItemStructList).Size();
      int32_t at = 0;
      while (at < Property(kComboSizeList).Size() && Property(kComboSizeList)[at] >= n) ++at;
      if (at < Property(kComboSizeList).Size()) {
        Property(kComboSizeList).Insert(at, n);
        Property(kComboStrings).Insert(at, combo);
      } else {
        Property(kComboSizeList).PushBack(n);
        Property(kComboStrings).PushBack(combo);
      }
    }
  }
};
constexpr ScriptFunctionRef<&DatabaseFunctions::IsComboUnlocked> kIsComboUnlocked{"IsComboUnlocked(iIndex:integer):truth"};
constexpr ScriptFunctionRef<&DatabaseFunctions::SortComboList> kSortComboList{"SortComboList()"};

struct Root : Db::Block<Root> {
  SCRIPT_LOCAL(int32_t, imycombosize);
  SCRIPT_LOCAL(int32_t, iindex);
  SCRIPT_LOCAL(ComboList, tmpcombolist);
  SCRIPT_LOCAL(bool, tcombofit);
  SCRIPT_LOCAL(ComboList, lretval);
  BlockVar<int32_t, LAYOUT_LOCAL> iindexTrim{*this, "iindex"};
  SCRIPT_LOCAL(bool, tbreakearly);
  SCRIPT_LOCAL(int32_t, icombolistindex);
  SCRIPT_LOCAL(bool, tequal);
  SCRIPT_LOCAL(int32_t, i);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnRegisterComboString(EntityRef eComboString) { Property(kComboStrings).PushBack(eComboString); }

  bool Usable(int32_t index, bool force) {
    if (force) return true;
    bool unlocked = false;
    CallFor(unlocked, kIsComboUnlocked, index);
    return unlocked;
  }
  // Whether the working list (lretval) is the start of the combo's items.
  bool StartsCombo(EntityRef combo) {
    const ComboList items = PropertyOf(combo, charactercombostring::kComboItemStructList);
    tequal = true;
    for (icombolistindex = 0; icombolistindex < lretval.Size() && tequal; ++icombolistindex) {
      bool same = false;
      CallFor(same, characterlib::kCompareComboItems, lretval[icombolistindex].Get(), items[icombolistindex].Get());
      tequal = same;
    }
    return tequal;
  }
  // The longest tail of structComboList that some usable combo starts with.
  void OnTrimComboList(ScriptReply<ComboList> out, ComboList structComboList, bool tForceValid) {
    lretval = structComboList;  // a copy: the sender's list stays as it is
    const ScriptList<EntityRef> combos = Property(kComboStrings);
    while (lretval.Size() > 0 && combos.Size() > 0) {
      tbreakearly = false;
      for (iindexTrim = 0; iindexTrim < combos.Size() && !tbreakearly; ++iindexTrim) {
        if (!Usable(iindexTrim, tForceValid)) continue;
        if (Abandoned()) return;
        const EntityRef combo = combos[iindexTrim];
        if (PropertyOf(combo, charactercombostring::kComboItemStructList).Size() < lretval.Size()) {
          tbreakearly = true;
          break;
        }
        if (StartsCombo(combo)) {
          out = lretval.Get();
          return;
        }
      }
      lretval.Erase(0);
    }
    lretval.Clear();
    out = lretval.Get();
  }
  // The longest usable combo that structComboList ends with, or null.
  void OnGetLongestValidCombo(ScriptReply<EntityRef> out, ComboList structComboList, bool tForceValid) {
    out = EntityRef();
    const ScriptList<EntityRef> combos = Property(kComboStrings);
    imycombosize = structComboList.Size();
    for (iindex = 0; iindex < combos.Size() && Property(kComboSizeList)[iindex] > imycombosize; ++iindex) {
    }
    for (; iindex < combos.Size(); ++iindex) {
      if (!Usable(iindex, tForceValid)) continue;
      if (Abandoned()) return;
      tmpcombolist = structComboList;
      while (tmpcombolist.Size() > Property(kComboSizeList)[iindex]) tmpcombolist.Erase(0);
      const EntityRef combo = combos[iindex];
      HANDLER_CALL_FOR(tcombofit, characterlib::kCompareComboStructLists,
                       PropertyOf(combo, charactercombostring::kComboItemStructList).Get(), tmpcombolist.Get());
      if (tcombofit) {
        out = combo;
        return;
      }
    }
  }
  void OnInitializeLocal() { Property(kComboStrings).Clear(); }
  void OnInitializeExternal() { HANDLER_CALL(kSortComboList); }
  // Editor only: engine properties shown as the combo editors show them.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
    for (i = 0; i < p.Size(); ++i) {
      const ScriptPropertyInstance instance = p[i];
      if (!instance.engineproperty().Get()) continue;
      bool exposed = false;
      HANDLER_CALL_FOR(exposed, characterlib::kComboEnginePropertyExposed, instance.propertyname().Get());
      instance.enabled() = exposed;
    }
  }
};

}  // namespace charactercombodatabase

Script* RegisterCharacterComboDatabaseScript(int moduleIndex) {
  using namespace charactercombodatabase;
  return RegisterScriptModule<CharacterComboDatabase>(
      ScriptModuleHeader("CharacterComboDatabase", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),
          On<&Root::OnRegisterComboString>(charactercombo::kRegisterComboString),
          On<&Root::OnGetLongestValidCombo>(charactercombo::kGetLongestValidCombo),
          On<&Root::OnTrimComboList>(charactercombo::kTrimComboList),
          Function(kIsComboUnlocked, kAccessPrivate),
          Function(kSortComboList, kAccessPrivate),
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),
      });
}
