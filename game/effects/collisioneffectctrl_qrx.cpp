// CollisionEffectCtrl (module 53): finds the sound and GFX package trees
// below itself, indexes their packages by collision effect type (packages
// are named after their type, compared exactly; the last of a name wins)
// and answers which package, sound or particle effect a pair of types has.
// The tables are built once, when it initialises.
#include "game/audio/soundeffects_qrx.h"
#include "game/effects/collisionpackages.h"
#include "game/effects/effectmarkers_qrx.h"
#include "game/effects/effectslib_qrx.h"
#include "game/effects/gfxeffects_qrx.h"

namespace collisioneffectctrl {

// Turns a pair of collision effect types, or a model, into the matching package and then into one
// sound or particle entry of it. Initialising enters this node in EffectsLib, finds both package
// trees and fills two lists whose index is the effect type. Queries afterwards read those lists:
// the first type picks a package, the second is looked up in that package's own type list, and the
// entry at the same index is the answer. A type that has no match yields None. The debug command
// takes another path and searches the sound tree anew on each call.
struct CollisionEffectCtrl : ScriptModule<CollisionEffectCtrl> {};
using M = CollisionEffectCtrl;
template <typename S>
using Msg = ScriptMessage<S>;

// Names the node whose direct children are the sound packages. It is read at initialisation and
// again on each debug_play, so a later change affects only the latter.
const M::Property<ScriptText> kSoundPackageName{"m_sSoundPackageName:string", "SoundPackage", nullptr, 3};
const M::Property<ScriptText> kGfxPackageName{"m_sGfxPackageName:string", "GFXPackage", nullptr, 3};
// Kept in type order: entry i is the name that package i of both lists below was matched against.
const M::Property<ScriptList<ScriptText>> kCollisionTypeNames{"m_sCollisionTypeNameList:list(string)", nullptr, nullptr, 3};
// The index is the collision effect type itself, so None entries hold the place of types without a
// package. Dropping one would shift every later type onto the wrong package.
const M::Property<ScriptList<EntityRef>> kSoundPackages{"m_eSoundPackageList:list(entity)", nullptr, nullptr, 3};
const M::Property<ScriptList<EntityRef>> kGfxPackages{"m_eGfxPackageList:list(entity)", nullptr, nullptr, 3};

constexpr Msg<EntityRef(int32_t)> kGetSoundPackageBasedOnEnum{"command_get_sound_package_based_on_enum(iPackage:integer):entity"};
constexpr Msg<EntityRef(EntityRef)> kGetSoundPackageBasedOnModel{"command_get_sound_package_based_on_model(eModel:entity):entity"};
constexpr Msg<EntityRef(int32_t, int32_t)> kGetSoundInPackageBasedOnEnum{
    "command_get_sound_in_package_based_on_enum(iPackage:integer,iInPackage:integer):entity"};
constexpr Msg<EntityRef(EntityRef, int32_t)> kGetSoundInPackageBasedOnEntity{
    "command_get_sound_in_package_based_on_entity(ePackage:entity,iInPackage:integer):entity"};
constexpr Msg<EntityRef(int32_t, int32_t)> kGetParticleInPackageBasedOnEnum{
    "command_get_particle_in_package_based_on_enum(iPackage:integer,iInPackage:integer):entity"};
constexpr Msg<void(int32_t, int32_t)> kDebugPlay{"debug_play(iEffectType1:integer,iEffectType2:integer)"};

namespace {

constexpr Msg<void()> kButtonTestPlayPos{"button_TestPlayPos"};
// Addressed by property name alone, so it can be tried on any child node; DebugFind asks whether
// the node has it before reading.
const ScriptNamedProperty<int32_t> kEffectTypesOf{"m_ieffecttypes:integer"};
const ScriptNamedProperty<EntityRef> kEffectSoundReferenceOf{"m_eeffectsoundreference:entity"};

// Turns any index outside the list into None, negative ones included. Queries rely on this, since
// their indices come from callers and the lists are empty until initialisation has filled them.
EntityRef EntryOf(const ScriptList<EntityRef>& list, int32_t index) {
  return index >= 0 && index < list.Size() ? list[index].Get() : EntityRef();
}
// True once a controller has entered itself in EffectsLib; until then the package queries answer
// None.
bool Published() { return effectslib::Entry(effectslib::kCollisionEffectDb).Get() != nullptr; }

// The entry of a package's entry list at the first index of its type list
// that holds type; None when there is none.
template <typename Context, typename Entries, typename Types>
EntityRef EntryOfType(Context& context, const EntityRef& package, const Entries& entries, const Types& types, int32_t type) {
  // Type -1 stands for no type and is refused before the search, as a -1 inside the package's type
  // list would otherwise match it.
  if (!package.Get() || type == -1 || !Published()) return EntityRef();
  const ScriptList<int32_t> typeList = context.PropertyOf(package, types).Get();
  for (int32_t i = 0; i < typeList.Size(); ++i) {
    // The two lists run in parallel and the first match decides. With types {4, 7, 7}, asking for
    // 7 stops at i = 1 and returns entry 1; if the entry list is shorter than that, EntryOf gives
    // None.
    if (typeList[i].Get() == type) return EntryOf(context.PropertyOf(package, entries).Get(), i);
  }
  return EntityRef();
}

struct Functions : M::Functions<Functions> {
  // Scans the direct children once per type, comparing node names with the type's value name;
  // deeper nodes are not visited. The result has one entry per type, but a start node of None
  // gives an empty list instead.
  void searchForEffects(ScriptReply<ScriptList<EntityRef>> out, EntityRef eSearchStartNode) {
    ScriptFunctionLocal<ScriptList<EntityRef>> found;
    if (eSearchStartNode.Get()) {
      const int32_t count = collisionpackages::TypeCount();
      for (int32_t i = 0; i < count; ++i) {
        ScriptFunctionLocal<ScriptText> name;
        HANDLER_CALL_FOR(name, kGetEnumMemberNameFromValueFormattedBuiltin, ScriptText("COLLISION_EFFECT_TYPES"), i);
        EntityRef last;
        for (EntityRef child = PropertyOf(eSearchStartNode, kFirstLogicalChildProperty).Get(); child.Get();
             child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
          if (PropertyOf(child, kNameProperty).Get() == name.Get()) last = child;
        }
        // Pushed even when no child matched, to keep index and type equal. With three types and
        // children named after types 0 and 2, the list is child, None, child.
        found.Get().PushBack(last);
      }
    }
    out = found.Get();
  }
  // Matches on the effect type property instead of the node name, and the first matching child
  // wins, unlike in searchForEffects. Children without the property are skipped.
  void DebugFind(ScriptReply<EntityRef> out, EntityRef eParent, int32_t iEffectType) {
    out = EntityRef();
    if (!eParent.Get()) return;
    for (EntityRef child = PropertyOf(eParent, kFirstLogicalChildProperty).Get(); child.Get();
         child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
      bool has = false;
      HANDLER_ASK(has, child, kHasPropertyMessage, ScriptText("m_ieffecttypes"));
      if (has && PropertyOf(child, kEffectTypesOf).Get() == iEffectType) {
        out = child;
        return;
      }
    }
  }
};
constexpr ScriptFunctionRef<&Functions::searchForEffects> kSearchForEffects{
    "searchForEffects(eSearchStartNode:entity):list(entity)"};
constexpr ScriptFunctionRef<&Functions::DebugFind> kDebugFind{"DebugFind(eParent:entity,iEffectType:integer):entity"};

}  // namespace

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal();
  // Shared by the lookups by enum, by model and by type pair, so all of them treat -1, an
  // unpublished controller and an out-of-range type alike.
  EntityRef SoundPackage(int32_t iPackage) {
    if (iPackage == -1 || !Published()) return EntityRef();
    return EntryOf(Property(kSoundPackages).Get(), iPackage);
  }
  void OnGetSoundPackageBasedOnEnum(ScriptReply<EntityRef> out, int32_t iPackage) { out = SoundPackage(iPackage); }
  // Goes from the model to its resource and reads the package type stored there. Anything that is
  // not a model, has no resource or lacks the marker script leaves the answer at None.
  void OnGetSoundPackageBasedOnModel(ScriptReply<EntityRef> out, EntityRef eModel) {
    out = EntityRef();
    if (!Published() || !eModel.Get()) return;
    bool model = false;
    HANDLER_ASK(model, eModel, kIsOfTypeMessage, ScriptText("Model"));
    if (!model) return;
    EntityRef resource;
    HANDLER_ASK(resource, eModel, kGetModelResOldMessage);
    bool marked = false;
    if (resource.Get()) HANDLER_ASK(marked, resource, kHasScriptMessage, ScriptText("ModelEffects"));
    if (marked) out = SoundPackage(PropertyOf(resource, modeleffects::kSpecificEffectPackage).Get());
  }
  void OnGetSoundInPackageBasedOnEnum(ScriptReply<EntityRef> out, int32_t iPackage, int32_t iInPackage) {
    out = EntryOfType(*this, SoundPackage(iPackage), soundpackagectrl::kSoundSlots, soundpackagectrl::kSoundSlotTypes, iInPackage);
  }
  void OnGetSoundInPackageBasedOnEntity(ScriptReply<EntityRef> out, EntityRef ePackage, int32_t iInPackage) {
    out = EntryOfType(*this, ePackage, soundpackagectrl::kSoundSlots, soundpackagectrl::kSoundSlotTypes, iInPackage);
  }
  void OnGetParticleInPackageBasedOnEnum(ScriptReply<EntityRef> out, int32_t iPackage, int32_t iInPackage) {
    // No test for publication is needed at this point, because EntryOfType makes it before it
    // returns an entry.
    const EntityRef package = iPackage == -1 ? EntityRef() : EntryOf(Property(kGfxPackages).Get(), iPackage);
    out = EntryOfType(*this, package, gfxpackagectrl::kParticleSlots, gfxpackagectrl::kParticleSlotTypes, iInPackage);
  }
  // Plays the sound for a type pair by walking the tree: root node, package of the first type,
  // effect type node of the second, then its sound reference. It stops silently at the first link
  // that is missing.
  void OnDebugPlay(int32_t iEffectType1, int32_t iEffectType2) {
    EntityRef root;
    HANDLER_ASK(root, Self(), kFindNodeMessage, Property(kSoundPackageName).Get());
    if (!root.Get()) return;
    EntityRef package;
    HANDLER_CALL_FOR(package, kDebugFind, root, iEffectType1);
    if (!package.Get()) return;
    const EntityRef fallback = PropertyOf(package, soundpackagectrl::kLocalDefault).Get();
    // A local default replaces the package for the second search, so the effect types below the
    // original package are then not consulted.
    if (fallback.Get()) package = fallback;
    EntityRef effectType;
    HANDLER_CALL_FOR(effectType, kDebugFind, package, iEffectType2);
    if (!effectType.Get()) return;
    bool has = false;
    HANDLER_ASK(has, effectType, kHasPropertyMessage, ScriptText("m_eeffectsoundreference"));
    const EntityRef sound = has ? PropertyOf(effectType, kEffectSoundReferenceOf).Get() : EntityRef();
    if (sound.Get()) HANDLER_SEND(sound, kButtonTestPlayPos);
  }
};

// Publishes this node first, then finds the roots, then fills the lists. Without an EffectsLib
// entity the lists are still built, but nothing is published by this handler.
void Root::OnInitializeLocal() {
  Entity* library = EffectsLib::GetLibraryEntity();
  if (library) PropertyOf(library, effectslib::kCollisionEffectDb) = EntityRef(Self());
  EntityRef soundRoot, gfxRoot;
  HANDLER_ASK(soundRoot, Self(), kFindNodeMessage, Property(kSoundPackageName).Get());
  HANDLER_ASK(gfxRoot, Self(), kFindNodeMessage, Property(kGfxPackageName).Get());
  if (library) {
    PropertyOf(library, effectslib::kSoundPackageRoot) = soundRoot;
    PropertyOf(library, effectslib::kGfxPackageRoot) = gfxRoot;
  }
  // A root that was not found is passed on as None and leaves its list empty, so lookups in that
  // list answer None.
  HANDLER_CALL_FOR(Property(kSoundPackages), kSearchForEffects, soundRoot);
  HANDLER_CALL_FOR(Property(kGfxPackages), kSearchForEffects, gfxRoot);
  const int32_t count = collisionpackages::TypeCount();
  // Uses the same count and the same name builtin as searchForEffects, which is what keeps these
  // names aligned with the packages. Names are appended, so the loop counts on an empty list at
  // the start.
  for (int32_t i = 0; i < count; ++i) {
    ScriptFunctionLocal<ScriptText> name;
    HANDLER_CALL_FOR(name, kGetEnumMemberNameFromValueFormattedBuiltin, ScriptText("COLLISION_EFFECT_TYPES"), i);
    Property(kCollisionTypeNames).Get().PushBack(name.Get());
  }
}

}  // namespace collisioneffectctrl

Script* RegisterCollisionEffectCtrlScript(int moduleIndex) {
  using namespace collisioneffectctrl;
  // Applied to the two search functions, which are reached here through Root's handlers.
  const int kPrivate = kAccessPrivate;
  return RegisterScriptModule<CollisionEffectCtrl>(
      ScriptModuleHeader("CollisionEffectCtrl", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
          On<&Root::OnGetSoundPackageBasedOnEnum>(kGetSoundPackageBasedOnEnum),
          On<&Root::OnGetSoundPackageBasedOnModel>(kGetSoundPackageBasedOnModel),
          On<&Root::OnGetSoundInPackageBasedOnEnum>(kGetSoundInPackageBasedOnEnum),
          On<&Root::OnGetSoundInPackageBasedOnEntity>(kGetSoundInPackageBasedOnEntity),
          On<&Root::OnGetParticleInPackageBasedOnEnum>(kGetParticleInPackageBasedOnEnum),
          On<&Root::OnDebugPlay>(kDebugPlay),
          Function(kSearchForEffects, kPrivate),
          Function(kDebugFind, kPrivate),
      });
}
