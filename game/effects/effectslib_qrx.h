/*
 * Gives other modules typed handles to the library's stored entries and the call signatures of its
 * functions. A controller writes itself into its entry at start, as FXGfxEffectCtrl does with
 * kGfxNodeCtrl and kGfxNodeList, and code that needs it reads the entry back and has to expect
 * null. Each public member of EffectsFunctions is paired below with a ScriptFunctionRef whose text
 * spells the same parameters in script types. The private members have no such reference and serve
 * only the implementation. The entries are the state that the controllers and their users share.
 */
#pragma once
// EffectsLib (module 22, a library): where game code finds the effect
// controllers (each writes its own entry when it starts), and the plain
// functions of the effects: the collision effect type of what a contact
// touched, hit records filled from casts and contacts, picture settings
// forwarded to every GFX node, generic particle systems, highlights and a
// sprite stretched over a line.
#include "game/gamemodules.h"

// The picture settings a GFX node takes, passed through unchanged.
struct GFXNodeProperties : ScriptStruct<GFXNodeProperties> {
  static constexpr const char* kTypeName = "GFXNodeProperties";
  SCRIPT_FIELD(float, nBloomWeight);
  SCRIPT_FIELD(float, nBloomContrast);
  SCRIPT_FIELD(float, nBloomBrightness);
  SCRIPT_FIELD(float, nBrightness);
  // FXGfxEffectCtrl raises anything below -1 to -1 when it writes this to its node, but the struct
  // itself can hold a lower number.
  SCRIPT_FIELD(float, nSaturation);
  SCRIPT_FIELD(float, nContrast);
  SCRIPT_FIELD(float, nTintPower);
  // The scale depends on where the struct came from: FXGfxEffectCtrl divides an override's tint by
  // 255, while a struct read back from a node is used as it is.
  SCRIPT_FIELD(Vector, vTintColor);
  SCRIPT_FIELD(float, nGamma);
  SCRIPT_FIELD(float, nFogBegin);
  SCRIPT_FIELD(float, nFogEnd);
  SCRIPT_FIELD(Vector, vFogColor);
};

struct EffectsLib : ScriptModule<EffectsLib> {};

namespace effectslib {

extern const EffectsLib::Property<EntityRef> kEffectCtrl;                     // 0 g_eEffectCtrl
extern const EffectsLib::Property<EntityRef> kDynamicCollisionEffect;         // 3 g_eDynamicCollisionEffect
extern const EffectsLib::Property<EntityRef> kGfxNodeCtrl;                    // 4 g_eGfxNodeCtrl
// A controller is added when it initializes, so this can hold several, while kGfxNodeCtrl holds
// just the one that initialized last.
extern const EffectsLib::Property<ScriptList<EntityRef>> kGfxNodeList;        // 5 g_eGfxNodeList
extern const EffectsLib::Property<ScriptList<EntityRef>> kGenericParticles;   // 8 g_eGenericParticlesList
extern const EffectsLib::Property<EntityRef> kCollisionEffectDb;              // 9 g_eCollisionEffectDb
extern const EffectsLib::Property<EntityRef> kSoundPackageRoot;               // 10 g_eSoundPackageRoot
extern const EffectsLib::Property<EntityRef> kGfxPackageRoot;                 // 11 g_eGfxPackageRoot
extern const EffectsLib::Property<EntityRef> kHighlightCtrl;                  // 14 g_eHighlightCtrl
extern const EffectsLib::Property<bool> kShowDecalDebug;                      // 15 g_tShowDecalDebug

// COLLISION_EFFECT_TYPES: the number of types (PublicLib's first variable)
// and the ones the effects name.
const int32_t kCollisionEffectTypeCount = 72;
const int32_t kCollisionEffectTypeDefault = 6;
const int32_t kCollisionEffectTypeCharacter = 8;

// The value of an entry, null before the library exists.
EntityRef Entry(const EffectsLib::Property<EntityRef>& entry);

// A function with a result takes a ScriptReply first and returns void in C++; in the signature
// text that reply becomes the type after the closing bracket.
struct EffectsFunctions : EffectsLib::Functions<EffectsFunctions> {
  void GetEffectPackageBasedOnModel(ScriptReply<int32_t> out, PhysicsContactInfo ContactInfo);
  void GetEffectPackageBasedOnTexture(ScriptReply<int32_t> out, PhysicsContactInfo ContactInfo);
  // There is no reply here or in the contact variant, so the record passed as hit is what carries
  // the result back to the caller.
  void AddHitInfoToTakeAHitStruct(TakeAHitStruct hit, PhysicsCastHitInfo HitInfo);
  void AddContactInfoToTakeAHitStruct(TakeAHitStruct hit, PhysicsContactInfo ContactInfo);
  // The override handler of FXGfxEffectCtrl takes the same pair: weight 1 shows these settings
  // alone, weight 0 the controller's original ones.
  void OverrideGfxSettings(GFXNodeProperties settings, float nWeight);
  // The four setters from here to SetSaturation take slider positions as FXGfxEffectCtrl reads
  // them, where 0.5 means no change and not zero.
  void SetBrightness(float nValue);
  void SetContrast(float nValue);
  void SetGamma(float nValue);
  void SetSaturation(float nValue);
  void AddGenericParticle(EntityRef e, int32_t id);
  void FireGenericParticle(ScriptReply<int32_t> out, int32_t id, Vector vPos, Vector vDirection, int32_t ParticleInstanceId);
  // Stopping needs both numbers, so whoever fires a particle has to keep the instance id together
  // with the particle id.
  void StopGenericParticle(int32_t iParticleID, int32_t iParticleInstanceID);
  void Highlight(EntityRef eBaseModel, int32_t iHighlight);
  void UnHighlight(EntityRef eBaseModel);
  void SpriteLine(EntityRef eSprite, Vector vStart, Vector vEnd);
  void RecursiveSetSpriteSizeX(EntityRef eNode, float nX);

private:
  EntityRef ActorOwner(const EntityRef& actor);
  bool IsA(const EntityRef& e, const char* type);
  bool HasScript(const EntityRef& e, const char* script);
  bool TextureTypeAlong(int32_t& type, const EntityRef& terrain, const Vector& from, const Vector& to);
  EntityRef GenericSlot(int32_t id);
  // Carries one float, which fits the four slider setters; an override also needs a settings
  // struct and so does not fit this signature.
  template <typename Msg>
  void ToEveryGfxNode(const Msg& message, float value);
};

using F = EffectsFunctions;
// The text and the member's C++ parameters describe one call twice, so a change to either has to
// be made in both, in the same order.
constexpr ScriptFunctionRef<&F::GetEffectPackageBasedOnModel> kGetEffectPackageBasedOnModel{
    "GetEffectPackageBasedOnModel(ContactInfo:physicscontactinfo):integer"};
constexpr ScriptFunctionRef<&F::GetEffectPackageBasedOnTexture> kGetEffectPackageBasedOnTexture{
    "GetEffectPackageBasedOnTexture(ContactInfo:physicscontactinfo):integer"};
constexpr ScriptFunctionRef<&F::AddHitInfoToTakeAHitStruct> kAddHitInfoToTakeAHitStruct{
    "AddHitInfoToTakeAHitStruct(TakeAHitStruct:takeahitstruct,HitInfo:physicscasthitinfo)"};
constexpr ScriptFunctionRef<&F::AddContactInfoToTakeAHitStruct> kAddContactInfoToTakeAHitStruct{
    "AddContactInfoToTakeAHitStruct(TakeAHitStruct:takeahitstruct,ContactInfo:physicscontactinfo)"};
constexpr ScriptFunctionRef<&F::OverrideGfxSettings> kOverrideGfxSettings{
    "OverrideGfxSettings(settings:gfxnodeproperties,nWeight:number)"};
constexpr ScriptFunctionRef<&F::SetBrightness> kSetBrightness{"SetBrightness(nValue:number)"};
constexpr ScriptFunctionRef<&F::SetContrast> kSetContrast{"SetContrast(nValue:number)"};
constexpr ScriptFunctionRef<&F::SetGamma> kSetGamma{"SetGamma(nValue:number)"};
constexpr ScriptFunctionRef<&F::SetSaturation> kSetSaturation{"SetSaturation(nValue:number)"};
constexpr ScriptFunctionRef<&F::AddGenericParticle> kAddGenericParticle{"AddGenericParticle(e:entity,id:integer)"};
// Shows the mapping in full: int32_t is written integer, Vector is vector, and the leading
// ScriptReply<int32_t> appears only as the final ":integer".
constexpr ScriptFunctionRef<&F::FireGenericParticle> kFireGenericParticle{
    "FireGenericParticle(id:integer,vPos:vector,vDirection:vector,ParticleInstanceId:integer):integer"};
constexpr ScriptFunctionRef<&F::StopGenericParticle> kStopGenericParticle{
    "StopGenericParticle(iParticleID:integer,iParticleInstanceID:integer)"};
constexpr ScriptFunctionRef<&F::Highlight> kHighlight{"Highlight(eBaseModel:entity,iHighlight:integer)"};
constexpr ScriptFunctionRef<&F::UnHighlight> kUnHighlight{"UnHighlight(eBaseModel:entity)"};
constexpr ScriptFunctionRef<&F::SpriteLine> kSpriteLine{"SpriteLine(eSprite:entity,vStart:vector,vEnd:vector)"};
constexpr ScriptFunctionRef<&F::RecursiveSetSpriteSizeX> kRecursiveSetSpriteSizeX{
    "RecursiveSetSpriteSizeX(eNode:entity,nX:number)"};

}  // namespace effectslib
