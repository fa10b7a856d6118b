// GFXPackageCtrl: a package's particle and decal tables, one row per
// collision effect type, built from its effect type children (the last
// matching child wins) and completed from its local default; the editor's
// info and generation buttons.
#include "game/effects/collisionpackages.h"
#include "game/effects/gfxeffects_qrx.h"

namespace gfxpackagectrl {

using M = GFXPackageCtrl;
namespace ge = gfxeffecttype;

// The package's own type, used for its name and when packages are generated. It plays no part in
// filling the rows; those follow the children's types.
const M::Property<int32_t> kEffectTypes{
    "m_ieffecttypes:integer", nullptr,
    "control=autodropdown|items=COLLISION_EFFECT_TYPES|caption=Effect Type|category=GFXPackageCtrl|subcategory=General", 3};
// Its tables are read through this module's own properties, so it has to be another
// GFXPackageCtrl.
const M::Property<EntityRef> kLocalDefault{
    "m_eLocalDefault:entity", nullptr,
    "control=entityref|mode=rel|caption=Local Default|category=GFXPackageCtrl|subcategory=General", 3};
// The msg part of the control string has to match the name in kPackageInfo, the message
// OnPackageInfo is registered for. The two generation buttons below depend on their messages in
// the same way.
const M::Property<bool> kPackageInfoButton{
    "m_bPackageInfo:truth", nullptr,
    "control=button|msg=command_package_info|caption=PlayMode Package Info|category=GFXPackageCtrl|subcategory=Debug Info", 3};
const M::Property<bool> kGenerateChildButton{
    "m_bGenerateChildCollisionType:truth", nullptr,
    "control=button|msg=command_generate_all_child_collision_type|caption=Generate Child Collision Type|"
    "category=GFXPackageCtrl|subcategory=Setup Control",
    3};
const M::Property<bool> kGenerateButton{
    "m_bGenerateCollisionType:truth", nullptr,
    "control=button|msg=command_generate_all_collision_type|caption=Generate Collision Type|category=GFXPackageCtrl|"
    "subcategory=Setup Control",
    3};
// This list and the six after it run in parallel, with the effect type as index. They must grow
// together, since one index is used across them.
const M::Property<ScriptList<EntityRef>> kParticleSlots{"m_eParticleSlotList:list(entity)", nullptr, nullptr, 3};
const M::Property<ScriptList<ScriptText>> kParticleSlotNames{"m_sParticleSlotList:list(string)", nullptr, nullptr, 3};
const M::Property<ScriptList<int32_t>> kParticleSlotTypes{"m_iParticleSlotList:list(integer)", nullptr, nullptr, 3};
// 1 means a child supplied the row, 0 that none did. The flag stays 0 when the row is later filled
// from the local default.
const M::Property<ScriptList<int32_t>> kParticleSlotSet{"m_tParticleSlotSetList:list(integer)", nullptr, nullptr, 3};
const M::Property<ScriptList<EntityRef>> kDecalSlots{"m_eDecalSlotList:list(entity)", nullptr, nullptr, 3};
const M::Property<ScriptList<int32_t>> kDecalSlotTypes{"m_iDecalSlotList:list(integer)", nullptr, nullptr, 3};
const M::Property<ScriptList<int32_t>> kDecalSlotSet{"m_tDecalSlotSetList:list(integer)", nullptr, nullptr, 3};
// The row BuildTables is working on, not to be confused with kEffectTypes, the package's own type.
const M::Property<int32_t> kEffectType{"_iEffectType:integer", nullptr, nullptr, 3};

namespace {

struct Functions : M::Functions<Functions> {
  // Appends one row per type, so the lists must be empty at the start: BuildRow(t) writes to index
  // t and counts on the row it has just added being that one. If the script is abandoned midway,
  // the remaining rows are not added.
  void BuildTables() {
    const int32_t count = collisionpackages::TypeCount();
    for (Property(kEffectType) = 0; Property(kEffectType).Get() < count; Property(kEffectType) = Property(kEffectType).Get() + 1) {
      BuildRow(Property(kEffectType).Get());
      if (Abandoned()) return;
    }
  }
  // Row t of both tables, from the children in child order.
  void BuildRow(int32_t t) {
    // All seven lists get an empty row first, so index t exists before a child writes to it and a
    // type without a child still keeps its place.
    Property(kDecalSlots).Get().PushBack(EntityRef());
    Property(kDecalSlotSet).Get().PushBack(0);
    Property(kDecalSlotTypes).Get().PushBack(-1);
    Property(kParticleSlots).Get().PushBack(EntityRef());
    Property(kParticleSlotNames).Get().PushBack(ScriptText(""));
    Property(kParticleSlotTypes).Get().PushBack(-1);
    Property(kParticleSlotSet).Get().PushBack(0);
    for (EntityRef child = PropertyOf(Self(), kFirstLogicalChildProperty).Get(); child.Get();
         child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
      // The reference is read straight from the child, so a child without a decal is sent no
      // messages.
      if (PropertyOf(child, ge::kEffectDecalReference).Get().Get()) TakeDecal(child, t);
      // Taking an effect sends messages to other nodes, so the script's state is checked again
      // before going on.
      if (Abandoned()) return;
      if (PropertyOf(child, ge::kEffectParticleReference).Get().Get()) TakeParticle(child, t);
      if (Abandoned()) return;
    }
  }
  void TakeDecal(const EntityRef& child, int32_t t) {
    // Rows start at 0, so a child that gives no answer leaves -1 here and matches none of them.
    int32_t type = -1;
    Ask(type, child, ge::kGetDecalEffectType);
    if (type != t) return;
    EntityRef slot, gfx;
    Ask(slot, child, ge::kGetDecalSlot);
    Ask(gfx, child, ge::kGetGfxEffect);
    Property(kDecalSlots).Get()[t] = slot;
    // The type is read from the effect entity, not from the answer above. For a GFXEffectType
    // child that entity is the child itself, so both equal t; without an entity the row keeps -1.
    Property(kDecalSlotTypes).Get()[t] = gfx.Get() ? PropertyOf(gfx, ge::kEffectTypes).Get() : -1;
    // Set even if the slot came back empty, and the local default then no longer fills this row.
    Property(kDecalSlotSet).Get()[t] = 1;
  }
  void TakeParticle(const EntityRef& child, int32_t t) {
    int32_t type = -1;
    Ask(type, child, ge::kGetParticleEffectType);
    if (type != t) return;
    EntityRef slot, gfx;
    Ask(slot, child, ge::kGetParticleSlot);
    Ask(gfx, child, ge::kGetGfxEffect);
    Property(kParticleSlots).Get()[t] = slot;
    // Only the particle table also keeps the effect node's name.
    Property(kParticleSlotNames).Get()[t] = gfx.Get() ? PropertyOf(gfx, kNameProperty).Get() : ScriptText("");
    Property(kParticleSlotTypes).Get()[t] = gfx.Get() ? PropertyOf(gfx, ge::kEffectTypes).Get() : -1;
    Property(kParticleSlotSet).Get()[t] = 1;
  }
  void PackageInfo() {
    const EntityRef fallback = Property(kLocalDefault).Get();
    for (int32_t pass = 0; pass < 2; ++pass) {
      // Pass 0 goes through the particle table and pass 1 through the decal table, with the flag
      // list chosen to match.
      const auto& slots = pass == 0 ? kParticleSlots : kDecalSlots;
      const auto& set = pass == 0 ? kParticleSlotSet : kDecalSlotSet;
      for (int32_t t = 0; t < Property(slots).Get().Size(); ++t) {
        EntityRef entry;
        // A row supplied by a child is used as it stands; for the others the local default's table
        // is looked up afresh.
        if (Property(set).Get()[t].Get() == 1) {
          entry = Property(slots).Get()[t].Get();
        } else if (fallback.Get()) {
          entry = PropertyOf(fallback, slots).Get()[t].Get();
        }
        // Empty rows are passed over. An entity that fills several rows gets the message once for
        // each.
        if (entry.Get()) HANDLER_SEND(entry, collisionpackages::kGetEffectInfo);
      }
    }
  }
  void SetName() { collisionpackages::SetName(*this, Property(kEffectTypes).Get()); }
};
constexpr ScriptFunctionRef<&Functions::BuildTables> kBuildTables{"BuildTables"};
constexpr ScriptFunctionRef<&Functions::PackageInfo> kPackageInfoFn{"PackageInfo"};
constexpr ScriptFunctionRef<&Functions::SetName> kSetName{"SetName"};

// An entry of a table, None outside it.
EntityRef EntryOf(const ScriptList<EntityRef>& list, int32_t index) {
  // With three entries, index 2 gives the last one, while 3 and -1 give an empty entity. The upper
  // check matters for a default with fewer rows, the lower one for callers that pass -1 as "no
  // type".
  return index >= 0 && index < list.Size() ? list[index].Get() : EntityRef();
}

}  // namespace

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The tables must be built before OnInitializeExternal runs, here and in the local default,
  // because that handler copies from the finished lists.
  void OnInitializeLocal() { HANDLER_CALL(kBuildTables); }
  // The rows the package does not define itself come from its local default.
  void OnInitializeExternal() {
    const EntityRef fallback = Property(kLocalDefault).Get();
    // Without a default, the rows no child supplied stay empty, with type -1.
    if (!fallback.Get()) return;
    // The decal list's length serves for the particle rows too, since BuildRow extends both.
    const int32_t count = Property(kDecalSlots).Get().Size();
    for (int32_t t = 0; t < count; ++t) {
      // Decals and particles are decided separately: if a child gives type 2 a decal but no
      // particle effect, the decal stays and only the particle row is taken from the default.
      if (Property(kDecalSlotSet).Get()[t].Get() == 0) {
        Property(kDecalSlots).Get()[t] = EntryOf(PropertyOf(fallback, kDecalSlots).Get(), t);
        const ScriptList<int32_t> types = PropertyOf(fallback, kDecalSlotTypes).Get();
        Property(kDecalSlotTypes).Get()[t] = t < types.Size() ? types[t].Get() : -1;
      }
      if (Property(kParticleSlotSet).Get()[t].Get() == 0) {
        Property(kParticleSlots).Get()[t] = EntryOf(PropertyOf(fallback, kParticleSlots).Get(), t);
        const ScriptList<ScriptText> names = PropertyOf(fallback, kParticleSlotNames).Get();
        Property(kParticleSlotNames).Get()[t] = t < names.Size() ? names[t].Get() : ScriptText("");
        const ScriptList<int32_t> types = PropertyOf(fallback, kParticleSlotTypes).Get();
        Property(kParticleSlotTypes).Get()[t] = t < types.Size() ? types[t].Get() : -1;
      }
    }
  }
  void OnGetParticlePackageEffect(ScriptReply<EntityRef> out, int32_t iEffect) {
    // An effect type outside the table gets an empty entity, so callers have to test the result.
    out = EntryOf(Property(kParticleSlots).Get(), iEffect);
  }
  void OnGetDecalPackageEffect(ScriptReply<EntityRef> out, int32_t iEffect) {
    out = EntryOf(Property(kDecalSlots).Get(), iEffect);
  }
  void OnPackageInfo() { HANDLER_CALL(kPackageInfoFn); }
  void OnGenerateAllChildCollisionType() {
    // Works on this node and the effect types below it. The handler after it starts from the
    // logical parent and deals in packages, the siblings of this one; each passes the type
    // property of the class it names.
    collisionpackages::Generate(*this, EntityRef(Self()), "GFXEffectType", ge::kEffectTypes);
  }
  void OnGenerateAllCollisionType() {
    collisionpackages::Generate(*this, PropertyOf(Self(), kLogicalParentProperty).Get(), "GFXPackageCtrl", kEffectTypes);
  }
  void OnStopModeInitializeLocal() { HANDLER_CALL(kSetName); }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) { HANDLER_CALL(kSetName); }
};

}  // namespace gfxpackagectrl

Script* RegisterGFXPackageCtrlScript(int moduleIndex) {
  using namespace gfxpackagectrl;
  const int kPrivate = kAccessPrivate;
  return RegisterScriptModule<GFXPackageCtrl>(
      ScriptModuleHeader("GFXPackageCtrl", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),
          On<&Root::OnGetParticlePackageEffect>(kGetParticlePackageEffect),
          On<&Root::OnGetDecalPackageEffect>(kGetDecalPackageEffect),
          On<&Root::OnPackageInfo>(kPackageInfo),
          On<&Root::OnGenerateAllChildCollisionType>(kGenerateAllChildCollisionType),
          On<&Root::OnGenerateAllCollisionType>(kGenerateAllCollisionType),
          On<&Root::OnStopModeInitializeLocal>(kStopModeInitializeLocalMessage),
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),
          Function(kBuildTables, kPrivate),
          Function(kPackageInfoFn, kPrivate),
          Function(kSetName, kPrivate),
      });
}
