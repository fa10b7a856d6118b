// SoundPackageCtrl: a package's table of sound effect types, one row per
// collision effect type, built from its children (the last matching child
// wins) and completed from its local default; the editor's info and
// generation buttons.
#include "game/audio/soundeffects_qrx.h"
#include "game/effects/collisionpackages.h"

namespace soundpackagectrl {

using M = SoundPackageCtrl;
namespace se = soundeffecttype;

// The type this package itself stands for. It feeds SetName and is the property handed on when
// packages are generated; the rows of the table do not depend on it.
const M::Property<int32_t> kEffectTypes{
    "m_ieffecttypes:integer", nullptr,
    "control=autodropdown|items=COLLISION_EFFECT_TYPES|caption=Effect Type|category=SoundPackageCtrl|subcategory=General", 3};
// Another package whose rows fill the ones no child claimed. It may be null; then those rows stay
// empty.
const M::Property<EntityRef> kLocalDefault{
    "m_eLocalDefault:entity", nullptr,
    "control=entityref|mode=rel|caption=Local Default|category=SoundPackageCtrl|subcategory=General", 3};
const M::Property<bool> kPackageInfoButton{
    "m_bPackageInfo:truth", nullptr,
    "control=button|msg=command_package_info|caption=PlayMode Package Info|category=SoundPackageCtrl|subcategory=Debug Info",
    3};
const M::Property<bool> kGenerateChildButton{
    "m_bGenerateChildCollisionType:truth", nullptr,
    "control=button|msg=command_generate_all_child_collision_type|caption=Generate Child Collision Type|"
    "category=SoundPackageCtrl|subcategory=Setup Control",
    3};
const M::Property<bool> kGenerateButton{
    "m_bGenerateCollisionType:truth", nullptr,
    "control=button|msg=command_generate_all_collision_type|caption=Generate Collision Type|category=SoundPackageCtrl|"
    "subcategory=Setup Control",
    3};
// The four slot lists are parallel and indexed by effect type: row t of each describes type t.
// BuildRow appends to all four at once, and code that changes one must keep the others at the same
// length.
const M::Property<ScriptList<EntityRef>> kSoundSlots{"m_eSoundSlotList:list(entity)", nullptr, nullptr, 3};
const M::Property<ScriptList<ScriptText>> kSoundSlotNames{"m_sSoundSlotList:list(string)", nullptr, nullptr, 3};
const M::Property<ScriptList<int32_t>> kSoundSlotTypes{"m_iSoundSlotList:list(integer)", nullptr, nullptr, 3};
// 1 marks a row claimed by a child. Rows filled from the local default keep 0, so the flag tells
// where a row came from, not whether it holds a sound.
const M::Property<ScriptList<int32_t>> kSoundSlotSet{"m_tSoundSlotSetList:list(integer)", nullptr, nullptr, 3};
// The loop counter of BuildTable, kept as a property. With three types it runs through 0, 1 and 2
// and is left at 3.
const M::Property<int32_t> kEffectType{"_iEffectType:integer", nullptr, nullptr, 3};

namespace {

// These texts have to equal the msg= parts of the button properties above, or a button press
// reaches no handler.
constexpr Msg<void()> kPackageInfo{"command_package_info"};
constexpr Msg<void()> kGenerateAllChildCollisionType{"command_generate_all_child_collision_type"};
constexpr Msg<void()> kGenerateAllCollisionType{"command_generate_all_collision_type"};

// Bounds-checked read for rows of this or another package: a negative index or one past the end
// gives a null reference, so tables of different length can be combined.
EntityRef EntryOf(const ScriptList<EntityRef>& list, int32_t index) {
  return index >= 0 && index < list.Size() ? list[index].Get() : EntityRef();
}

struct Functions : M::Functions<Functions> {
  // Expects the four lists to be empty, because BuildRow appends a row and then writes to it at
  // index t; the two agree only when counting starts with no rows.
  void BuildTable() {
    const int32_t count = collisionpackages::TypeCount();
    for (Property(kEffectType) = 0; Property(kEffectType).Get() < count; Property(kEffectType) = Property(kEffectType).Get() + 1) {
      BuildRow(Property(kEffectType).Get());
      // BuildRow asks the children, so the script may be given up in the middle of the table; the
      // rows made until then stay.
      if (Abandoned()) return;
    }
  }
  // Appends an empty row first and then lets each matching child overwrite it, so a type without a
  // child still has its row and the later indices stay right.
  void BuildRow(int32_t t) {
    Property(kSoundSlots).Get().PushBack(EntityRef());
    Property(kSoundSlotNames).Get().PushBack(ScriptText(""));
    Property(kSoundSlotTypes).Get().PushBack(-1);
    Property(kSoundSlotSet).Get().PushBack(0);
    for (EntityRef child = PropertyOf(Self(), kFirstLogicalChildProperty).Get(); child.Get();
         child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
      // Set to -1 before each ask: a child that writes no answer then matches no row, as t starts
      // at 0.
      int32_t type = -1;
      HANDLER_ASK(type, child, se::kGetSoundEffectType);
      // The loop does not stop at a match. If children A and B both answer 2, row 2 first takes
      // A's values and then B's.
      if (type != t) continue;
      EntityRef slot;
      HANDLER_ASK(slot, child, se::kGetSoundSlot);
      Property(kSoundSlots).Get()[t] = slot;
      Property(kSoundSlotNames).Get()[t] = slot.Get() ? PropertyOf(slot, kNameProperty).Get() : ScriptText("");
      // The type comes from the child's own property and not from its reply above.
      Property(kSoundSlotTypes).Get()[t] = PropertyOf(child, se::kEffectTypes).Get();
      // Set even when the child's slot is null. Such a row counts as claimed, so the local default
      // does not fill it and the type stays silent.
      Property(kSoundSlotSet).Get()[t] = 1;
    }
  }
  // Goes by the flag and not by the stored slot: a claimed row sends to its own entry, an
  // unclaimed one looks the entry up in the local default again. A claimed row with a null slot is
  // passed over.
  void PackageInfo() {
    const EntityRef fallback = Property(kLocalDefault).Get();
    for (int32_t t = 0; t < Property(kSoundSlots).Get().Size(); ++t) {
      EntityRef entry;
      if (Property(kSoundSlotSet).Get()[t].Get() == 1) {
        entry = Property(kSoundSlots).Get()[t].Get();
      } else if (fallback.Get()) {
        entry = EntryOf(PropertyOf(fallback, kSoundSlots).Get(), t);
      }
      if (entry.Get()) HANDLER_SEND(entry, collisionpackages::kGetEffectInfo);
    }
  }
  void SetName() { collisionpackages::SetName(*this, Property(kEffectTypes).Get()); }
};
constexpr ScriptFunctionRef<&Functions::BuildTable> kBuildTable{"BuildTable"};
constexpr ScriptFunctionRef<&Functions::PackageInfo> kPackageInfoFn{"PackageInfo"};
constexpr ScriptFunctionRef<&Functions::SetName> kSetName{"SetName"};

}  // namespace

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Builds only from this node's children. Rows from the local default have to wait for
  // OnInitializeExternal, as the other package needs its own table first.
  void OnInitializeLocal() { HANDLER_CALL(kBuildTable); }
  // Copies into each unclaimed row what the default holds at this moment, which includes rows that
  // the default has already taken from its own default. Without a default the rows remain empty.
  void OnInitializeExternal() {
    const EntityRef fallback = Property(kLocalDefault).Get();
    if (!fallback.Get()) return;
    for (int32_t t = 0; t < Property(kSoundSlots).Get().Size(); ++t) {
      // The flag is left at 0 after the copy, so PackageInfo still treats the row as one of the
      // default's.
      if (Property(kSoundSlotSet).Get()[t].Get() != 0) continue;
      const EntityRef entry = EntryOf(PropertyOf(fallback, kSoundSlots).Get(), t);
      const ScriptList<ScriptText> names = PropertyOf(fallback, kSoundSlotNames).Get();
      const ScriptList<int32_t> types = PropertyOf(fallback, kSoundSlotTypes).Get();
      Property(kSoundSlots).Get()[t] = entry;
      // Name and type are taken only along with an entry and only within the length of their own
      // list; otherwise the row gets the same empty name and -1 that BuildRow gave it.
      Property(kSoundSlotNames).Get()[t] = entry.Get() && t < names.Size() ? names[t].Get() : ScriptText("");
      Property(kSoundSlotTypes).Get()[t] = entry.Get() && t < types.Size() ? types[t].Get() : -1;
    }
  }
  // Answers from the completed table. An index outside it, such as -1, replies with a null
  // reference instead of failing.
  void OnGetSoundPackageEffect(ScriptReply<EntityRef> out, int32_t iEffect) {
    out = EntryOf(Property(kSoundSlots).Get(), iEffect);
  }
  void OnPackageInfo() { HANDLER_CALL(kPackageInfoFn); }
  // Passes this node itself with the script name and type property of the effect types, while the
  // handler below passes the logical parent with this module's own.
  void OnGenerateAllChildCollisionType() {
    collisionpackages::Generate(*this, EntityRef(Self()), "SoundEffectType", se::kEffectTypes);
  }
  void OnGenerateAllCollisionType() {
    collisionpackages::Generate(*this, PropertyOf(Self(), kLogicalParentProperty).Get(), "SoundPackageCtrl", kEffectTypes);
  }
  void OnStopModeInitializeLocal() { HANDLER_CALL(kSetName); }
  // The list of properties is left as it is; the call only serves as a moment to bring the name in
  // line with the chosen type.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) { HANDLER_CALL(kSetName); }
};

}  // namespace soundpackagectrl

Script* RegisterSoundPackageCtrlScript(int moduleIndex) {
  using namespace soundpackagectrl;
  const int kPrivate = kAccessPrivate;
  // The three functions are registered as private: other scripts go through the messages, whose
  // handlers call them.
  return RegisterScriptModule<SoundPackageCtrl>(
      ScriptModuleHeader("SoundPackageCtrl", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),
          On<&Root::OnGetSoundPackageEffect>(kGetSoundPackageEffect),
          On<&Root::OnPackageInfo>(kPackageInfo),
          On<&Root::OnGenerateAllChildCollisionType>(kGenerateAllChildCollisionType),
          On<&Root::OnGenerateAllCollisionType>(kGenerateAllCollisionType),
          On<&Root::OnStopModeInitializeLocal>(kStopModeInitializeLocalMessage),
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),
          Function(kBuildTable, kPrivate),
          Function(kPackageInfoFn, kPrivate),
          Function(kSetName, kPrivate),
      });
}
