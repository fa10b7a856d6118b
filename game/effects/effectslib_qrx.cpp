// EffectsLib: the effect controllers' entries and the effects' plain
// functions. Every function runs with the library's entity as self.
#include "game/effects/effectslib_qrx.h"

#include "game/effects/effectmarkers_qrx.h"
#include "game/libraries/listlib_qrx.h"
#include "libs/toolbox/matrix44.h"

namespace effectslib {

// Holds the entities that controllers share and the functions effects call on them: classifying
// contacts, filling hit records, driving graphics nodes, playing generic particles, forwarding
// highlights and stretching sprites. Entry reads a shared entity from outside and copes with an
// absent library, while the functions read the properties directly. Contacts are classified by two
// separate lookups, one for models and one for terrain textures, and each answers -1 when it finds
// no type. A generic particle must be added under its id before a fire or stop with that id has
// any effect.
const EffectsLib::Property<EntityRef> kEffectCtrl{"g_eEffectCtrl:entity", nullptr, nullptr, 3};
// 1, 2, 6, 7, 12 and 13 are kept for their places; nothing reads them.
const EffectsLib::Property<EntityRef> kUnused1{"g_eUnused1:entity", nullptr, nullptr, 3};
const EffectsLib::Property<EntityRef> kUnused2{"g_eUnused2:entity", nullptr, nullptr, 3};
const EffectsLib::Property<EntityRef> kDynamicCollisionEffect{"g_eDynamicCollisionEffect:entity", nullptr, nullptr, 3};
const EffectsLib::Property<EntityRef> kGfxNodeCtrl{"g_eGfxNodeCtrl:entity", nullptr, nullptr, 3};
// The graphics setters send to each entry of this list; null entries are skipped.
const EffectsLib::Property<ScriptList<EntityRef>> kGfxNodeList{"g_eGfxNodeList:list(entity)", nullptr, nullptr, 3};
const EffectsLib::Property<int32_t> kUnused6{"g_iUnused6:integer", "1", nullptr, 3};
const EffectsLib::Property<ScriptList<EntityRef>> kDecalCtrlList{"g_DecalCtrlList:list(entity)", nullptr, nullptr, 3};
// Indexed by generic particle id. Slot 0 stays null because AddGenericParticle refuses that id,
// and gaps between the ids in use are null as well.
const EffectsLib::Property<ScriptList<EntityRef>> kGenericParticles{"g_eGenericParticlesList:list(entity)", nullptr, nullptr, 3};
const EffectsLib::Property<EntityRef> kCollisionEffectDb{"g_eCollisionEffectDb:entity", nullptr, nullptr, 3};
const EffectsLib::Property<EntityRef> kSoundPackageRoot{"g_eSoundPackageRoot:entity", nullptr, nullptr, 3};
const EffectsLib::Property<EntityRef> kGfxPackageRoot{"g_eGfxPackageRoot:entity", nullptr, nullptr, 3};
const EffectsLib::Property<EntityRef> kUnused12{"g_eUnused12:entity", nullptr, nullptr, 3};
const EffectsLib::Property<EntityRef> kUnused13{"g_eUnused13:entity", nullptr, nullptr, 3};
// While this is null, highlight and unhighlight requests are dropped without notice.
const EffectsLib::Property<EntityRef> kHighlightCtrl{"g_eHighlightCtrl:entity", nullptr, nullptr, 3};
const EffectsLib::Property<bool> kShowDecalDebug{"g_tShowDecalDebug:truth", "false", "control=truth|caption=Show Decal Debug", 3};

namespace {

constexpr ScriptMessage<void(GFXNodeProperties, float)> kOverride{"command_override(gfxnodeproperties,number)"};
constexpr ScriptMessage<void(float)> kSetBrightnessMsg{"command_set_brightness(number)"};
constexpr ScriptMessage<void(float)> kSetContrastMsg{"command_set_contrast(number)"};
constexpr ScriptMessage<void(float)> kSetGammaMsg{"command_set_gamma(number)"};
constexpr ScriptMessage<void(float)> kSetSaturationMsg{"command_set_saturation(number)"};
constexpr ScriptMessage<void(EntityRef, int32_t)> kHighlightMsg{"command_highlight(entity,integer)"};
constexpr ScriptMessage<void(EntityRef)> kUnHighlightMsg{"command_unhighlight(entity)"};


// Avoids dividing by zero for a vector without length. (3,0,4) has length 5 and becomes
// (0.6,0,0.8).
Vector UnitOrZero(const Vector& v) {
  const float length = v.Length();
  return length > 0.0f ? v * (1.0f / length) : Vector(0.0f, 0.0f, 0.0f);
}

}  // namespace

// Builds the reference on the library entity from the property's module and index, since the
// caller's self is usually another entity.
EntityRef Entry(const EffectsLib::Property<EntityRef>& entry) {
  Entity* library = EffectsLib::GetLibraryEntity();
  return library ? PropertyRef<EntityRef>(library, entry.GetModule(), entry.GetIndex()).Get() : EntityRef();
}

EntityRef F::ActorOwner(const EntityRef& actor) {
  return actor.Get() ? PropertyOf(actor, kOwnerProperty).Get() : EntityRef();
}

// A null entity counts as being of no type, so callers can pass the result of a lookup without
// checking it first. HasScript treats null in the same way.
bool F::IsA(const EntityRef& e, const char* type) {
  bool is = false;
  if (e.Get()) Ask(is, e, kIsOfTypeMessage, ScriptText(type));
  return is;
}

bool F::HasScript(const EntityRef& e, const char* script) {
  bool has = false;
  if (e.Get()) Ask(has, e, kHasScriptMessage, ScriptText(script));
  return has;
}

// Classifies the second actor of the contact, through the entity that owns it. The type stays -1
// when there is no owner or when none of the cases below applies.
void F::GetEffectPackageBasedOnModel(ScriptReply<int32_t> out, PhysicsContactInfo ContactInfo) {
  out = -1;
  const EntityRef node = ActorOwner(ContactInfo.actorb().Get());
  if (IsA(node, "Model")) {
    EntityRef resource;
    HANDLER_ASK(resource, node, kGetModelResOldMessage);
    // A model whose resource carries no ModelEffects script keeps -1, and the return below
    // prevents the other cases from being tried.
    if (HasScript(resource, "ModelEffects")) out = PropertyOf(resource, modeleffects::kSpecificEffectPackage).Get();
    return;
  }
  if (IsA(node, "MockupBox")) return;
  // Both conditions are needed: a capsule without the CharacterPhysics script is not treated as a
  // character.
  if (IsA(node, "CollisionCapsuleNode") && HasScript(node, "CharacterPhysics")) out = kCollisionEffectTypeCharacter;
}

// Casts from..to on the terrain's own geometry; true with the texture's type
// when the hit has a texture that carries one.
bool F::TextureTypeAlong(int32_t& type, const EntityRef& terrain, const Vector& from, const Vector& to) {
  ScriptFunctionLocal<PhysicsCastHitInfo> hit;
  bool hits = false;
  Ask(hits, terrain, kLocalCastRayClosestHitMessage, from, to, hit.Get());
  // The hit record may be read only after a completed cast that found something.
  if (Abandoned() || !hits) return false;
  const EntityRef texture = hit.Get().texture().Get();
  bool marked = false;
  // Asks for the property by name before reading it, since a texture without the TextureEffects
  // marker does not have it.
  if (texture.Get()) Ask(marked, texture, kHasPropertyMessage, ScriptText("m_iSpecificEffectPackage"));
  if (!marked) return false;
  type = PropertyOf(texture, textureeffects::kSpecificEffectPackage).Get();
  return true;
}

// Works only when the second actor belongs to a terrain node. The contact itself names no texture
// here, so the texture is found by casting a short ray through the contact point.
void F::GetEffectPackageBasedOnTexture(ScriptReply<int32_t> out, PhysicsContactInfo ContactInfo) {
  out = -1;
  const EntityRef node = ActorOwner(ContactInfo.actorb().Get());
  if (!IsA(node, "TerrainNode")) return;
  const Vector direction = UnitOrZero(ContactInfo.motiondirorcontactforce().Get());
  // A contact without direction gives no ray to cast, so the answer stays -1.
  if (direction.LengthSquared() == 0.0f) return;
  const Vector point = ContactInfo.vpoint().Get();
  int32_t type = -1;
  // The ray reaches one unit to either side of the point and is tried both ways. For point (0,5,0)
  // and direction (0,-1,0) the first cast runs from (0,6,0) to (0,4,0), the second back from
  // (0,4,0) to (0,6,0). The second also runs when the first hit a texture without a type.
  if (TextureTypeAlong(type, node, point - direction, point + direction) ||
      TextureTypeAlong(type, node, point + direction, point - direction)) {
    out = type;
  }
}

void F::AddHitInfoToTakeAHitStruct(TakeAHitStruct hit, PhysicsCastHitInfo HitInfo) {
  hit.nPhysInfoT() = HitInfo.t().Get();
  hit.vPhysInfoNormal() = HitInfo.vnormal().Get();
  hit.ePhysInfoNode() = HitInfo.node().Get();
  hit.ePhysInfoActor() = HitInfo.actor().Get();
  hit.vPhysInfoPoint() = HitInfo.vpoint().Get();
  hit.ePhysInfoTexture() = HitInfo.texture().Get();
  // The cast hit supplies no second actor or contact force, so both fields are cleared and a
  // reused record keeps nothing from an earlier contact.
  hit.ePhysInfoActorB() = EntityRef();
  hit.vPhysInfoContactForce() = Vector(0.0f, 0.0f, 0.0f);
}

// The counterpart for contacts: actor A fills the plain actor field and actor B its own. Node and
// texture are cleared, as they are not taken from a contact.
void F::AddContactInfoToTakeAHitStruct(TakeAHitStruct hit, PhysicsContactInfo ContactInfo) {
  hit.nPhysInfoT() = ContactInfo.t().Get();
  hit.vPhysInfoNormal() = ContactInfo.vnormal().Get();
  hit.ePhysInfoNode() = EntityRef();
  hit.ePhysInfoActor() = ContactInfo.actora().Get();
  hit.vPhysInfoPoint() = ContactInfo.vpoint().Get();
  hit.ePhysInfoTexture() = EntityRef();
  hit.ePhysInfoActorB() = ContactInfo.actorb().Get();
  hit.vPhysInfoContactForce() = ContactInfo.motiondirorcontactforce().Get();
}

template <typename Msg>
void F::ToEveryGfxNode(const Msg& message, float value) {
  // Reads the list and its size anew on each round, so a list that shrinks during a send is not
  // indexed past its end.
  for (int32_t i = 0; i < Property(kGfxNodeList).Get().Size(); ++i) {
    const EntityRef node = Property(kGfxNodeList).Get()[i].Get();
    if (node.Get()) HANDLER_SEND(node, message, value);
  }
}

// Walks the nodes as ToEveryGfxNode does, but needs its own loop because its message carries two
// values.
void F::OverrideGfxSettings(GFXNodeProperties settings, float nWeight) {
  for (int32_t i = 0; i < Property(kGfxNodeList).Get().Size(); ++i) {
    const EntityRef node = Property(kGfxNodeList).Get()[i].Get();
    if (node.Get()) HANDLER_SEND(node, kOverride, settings, nWeight);
  }
}
// This and the next three setters differ only in the message they send; the value is passed on
// without clamping.
void F::SetBrightness(float nValue) { ToEveryGfxNode(kSetBrightnessMsg, nValue); }
void F::SetContrast(float nValue) { ToEveryGfxNode(kSetContrastMsg, nValue); }
void F::SetGamma(float nValue) { ToEveryGfxNode(kSetGammaMsg, nValue); }
void F::SetSaturation(float nValue) { ToEveryGfxNode(kSetSaturationMsg, nValue); }

void F::AddGenericParticle(EntityRef e, int32_t id) {
  // Id 0 is GENERIC_PARTICLE_SYSTEM___NONE, so it can never be given a slot.
  if (id <= 0) return;
  // Checked before the list grows, so an oversized id cannot fill it with null entries. The
  // highest id accepted is one below the limit.
  if (id >= listlib::kGrowthIndexLimit) {
    FormLogLine("EffectsLib: generic particle id %d is past the %d entries the list grows to\n", id,
                listlib::kGrowthIndexLimit);
    return;
  }
  ScriptList<EntityRef> list = Property(kGenericParticles).Get();
  while (list.Size() <= id) list.PushBack(EntityRef());
  // The loop above has made this index valid: with 2 entries and id 5 it adds four nulls, for a
  // size of 6. An entity already stored under the id is replaced.
  list[id] = e;
}

// Gives null for an id out of range, an empty entry or an entity that is not a particle system
// slot, so callers need just one test.
EntityRef F::GenericSlot(int32_t id) {
  const ScriptList<EntityRef> list = Property(kGenericParticles).Get();
  if (id < 0 || id >= list.Size()) return EntityRef();
  const EntityRef slot = list[id].Get();
  return IsA(slot, "ParticleSystemSlot") ? slot : EntityRef();
}

void F::FireGenericParticle(ScriptReply<int32_t> out, int32_t id, Vector vPos, Vector vDirection,
                            int32_t ParticleInstanceId) {
  out = -1;
  const EntityRef slot = GenericSlot(id);
  if (!slot.Get()) return;
  // Removes the caller's previous emitter before creating the next. A caller that keeps passing
  // back the last answer thus holds one emitter at a time, and a -1 from a failed fire is skipped.
  if (ParticleInstanceId >= 0) HANDLER_SEND(slot, kDeleteEmitterMessage, ParticleInstanceId);
  // Turns the emitter's up axis, +Y, onto the wanted direction; a direction of (0,1,0) leaves it
  // unrotated.
  const Quat orient = Quat::FromRotationArc(Vector(0.0f, 1.0f, 0.0f), vDirection);
  int32_t emitter = 0;
  HANDLER_ASK(emitter, slot, kCreateEmitterMessage, vPos, orient, EntityRef(), true);
  // Folds 0 and negative replies into -1, the value that the delete check above ignores on the
  // next call.
  out = emitter > 0 ? emitter : -1;
}

// iParticleID selects the slot, while iParticleInstanceID is the emitter id that
// FireGenericParticle answered.
void F::StopGenericParticle(int32_t iParticleID, int32_t iParticleInstanceID) {
  const EntityRef slot = GenericSlot(iParticleID);
  if (slot.Get()) HANDLER_SEND(slot, kStopEmitterMessage, iParticleInstanceID);
}

void F::Highlight(EntityRef eBaseModel, int32_t iHighlight) {
  const EntityRef ctrl = Property(kHighlightCtrl).Get();
  if (ctrl.Get()) HANDLER_SEND(ctrl, kHighlightMsg, eBaseModel, iHighlight);
}

void F::UnHighlight(EntityRef eBaseModel) {
  const EntityRef ctrl = Property(kHighlightCtrl).Get();
  if (ctrl.Get()) HANDLER_SEND(ctrl, kUnHighlightMsg, eBaseModel);
}

// Stretches a sprite between two points by setting its orientation, its X size and its position,
// then gives the same X size to everything below it.
void F::SpriteLine(EntityRef eSprite, Vector vStart, Vector vEnd) {
  if (!eSprite.Get()) return;
  const Vector vin = UnitOrZero(vEnd - vStart);
  Vector vUpBase(0.0f, 1.0f, 0.0f);
  // Starts from the sprite's current up direction in world space, so its present roll around the
  // line guides the new orientation.
  HANDLER_ASK(vUpBase, eSprite, kConvertDirectionToWorldSpaceMessage, Vector(0.0f, 1.0f, 0.0f));
  const Vector vright = UnitOrZero(vin.Cross(vUpBase));
  // Computed again from the other two axes so that all three are perpendicular. For a line along
  // (1,0,0) and a base up of (0.6,0.8,0), right is (0,0,1) and up becomes (0,1,0).
  const Vector vup = vright.Cross(vin);
  // The rows are line, up and right, which puts the sprite's X axis along the line; that is why
  // the length goes into the X size.
  const float rows[16] = {vin.x, vin.y, vin.z, 0.0f, vup.x, vup.y, vup.z, 0.0f,
                          vright.x, vright.y, vright.z, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  PropertyOf(eSprite, kWorldOrientProperty) = Quat::FromMatrix(Matrix44(rows));
  const Vector size = PropertyOf(eSprite, kSpriteSizeProperty).Get();
  const float length = (vEnd - vStart).Length();
  PropertyOf(eSprite, kSpriteSizeProperty) = Vector(length, size.y, size.z);
  // The position is the midpoint: from (0,0,0) to (4,0,0) the X size is 4 and the position
  // (2,0,0).
  PropertyOf(eSprite, kWorldPosProperty) = (vStart + vEnd) * 0.5f;
  HANDLER_CALL(kRecursiveSetSpriteSizeX, eSprite, length);
}

// Sets the X size of each descendant, depth first, and keeps Y and Z. eNode itself is not resized,
// so SpriteLine sets its own size before calling this. A node without children ends the recursion.
void F::RecursiveSetSpriteSizeX(EntityRef eNode, float nX) {
  if (!eNode.Get()) return;
  for (EntityRef child = PropertyOf(eNode, kFirstLogicalChildProperty).Get(); child.Get();
       child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
    const Vector size = PropertyOf(child, kSpriteSizeProperty).Get();
    PropertyOf(child, kSpriteSizeProperty) = Vector(nX, size.y, size.z);
    HANDLER_CALL(kRecursiveSetSpriteSizeX, child, nX);
  }
}

}  // namespace effectslib

// Helpers such as IsA, GenericSlot and TextureTypeAlong are not registered, so they can be called
// from C++ but not as script functions.
Script* RegisterEffectsLibScript(int moduleIndex) {
  using namespace effectslib;
  return RegisterScriptModule<EffectsLib>(
      ScriptModuleHeader("EffectsLib", moduleIndex).Base("Node").Library(),
      {
          RootBlock<SharedRoot<EffectsLib>>(),
          Function(kGetEffectPackageBasedOnModel),
          Function(kGetEffectPackageBasedOnTexture),
          Function(kAddHitInfoToTakeAHitStruct),
          Function(kAddContactInfoToTakeAHitStruct),
          Function(kOverrideGfxSettings),
          Function(kSetBrightness),
          Function(kSetContrast),
          Function(kSetGamma),
          Function(kSetSaturation),
          Function(kAddGenericParticle),
          Function(kFireGenericParticle),
          Function(kStopGenericParticle),
          Function(kHighlight),
          Function(kUnHighlight),
          Function(kSpriteLine),
          Function(kRecursiveSetSpriteSizeX),
      },
      {{"WEAPON_EFFECT_TYPES", "WEAPON_EFFECT_TYPES___WOOD", 0},
       {"WEAPON_EFFECT_TYPES", "WEAPON_EFFECT_TYPES___STEEL", 1},
       {"WEAPON_EFFECT_TYPES", "WEAPON_EFFECT_TYPES___SHARP", 2},
       {"EFFECT_TYPES", "SOUND_EFFECT_TYPES", 0},
       {"EFFECT_TYPES", "DECAL_EFFECT_TYPES", 1},
       {"EFFECT_TYPES", "PARTICLE_EFFECT_TYPES", 2},
       {"GENERIC_PARTICLE_SYSTEMS", "GENERIC_PARTICLE_SYSTEM___NONE", 0},
       {"HIGHLIGHT", "HIGHLIGHT___NONE", 0},
       {"HIGHLIGHT", "HIGHLIGHT___CHARACTER_TARGET_KV", 1},
       {"HIGHLIGHT", "HIGHLIGHT___CHARACTER_TARGET_BR", 2}});
}
