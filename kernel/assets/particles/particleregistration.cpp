// The registered script types of the particle core: the module bases,
// "ParticleType", "ParticleSystemAsset" and the "PARTICLESYSTEMEVENT" values.
#include "kernel/assets/particles/particleregistration.h"

#include "kernel/assets/particles/meshparticledata.h"
#include "kernel/assets/particles/particlesystemasset.h"
#include "kernel/assets/particles/particlesystemslot.h"
#include "kernel/scenegraph/particleemitternode/emitternode.h"
#include "kernel/assets/particles/particletype.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "libs/adapter/nativestreamwriter.h"

namespace {

// The void* is read back as an Entity* first and then narrowed. A static_cast from void* adjusts
// no address, so going straight to ParticleType* would be right only where the Entity part sits at
// offset zero. Nothing checks the type here: the pointer must be an Entity* that really is a
// ParticleType.
ParticleType* PT(void* p) { return static_cast<ParticleType*>(static_cast<Entity*>(p)); }
// Same two-step cast as PT, for the asset; the pointer must belong to a ParticleSystemAsset.
ParticleSystemAsset* PSA(void* p) { return static_cast<ParticleSystemAsset*>(static_cast<Entity*>(p)); }

// Pastes together a getter and setter pair with the plain function signatures the property calls
// take: (PT, PT, MaxParticles) yields GetPTMaxParticles and SetPTMaxParticles. Class supplies the
// name prefix, Cast the function that recovers the object. Values travel as uint32_t and are cast
// back, so a negative number survives the trip: -1 is returned as 4294967295 and comes in again as
// -1.
#define VELMAR_PARTICLE_INT(Class, Cast, Name)                                                   \
  uint32_t Get##Class##Name(void* p) { return static_cast<uint32_t>(Cast(p)->Get##Name()); }     \
  void Set##Class##Name(void* p, uint32_t v) { Cast(p)->Set##Name(static_cast<int32_t>(v)); }
// Same pasting for floats, which pass through unchanged: no clamping happens at this level.
#define VELMAR_PARTICLE_FLOAT(Class, Cast, Name)                         \
  float Get##Class##Name(void* p) { return Cast(p)->Get##Name(); }       \
  void Set##Class##Name(void* p, float v) { Cast(p)->Set##Name(v); }
// Truth values travel as a byte. The getter returns exactly 0 or 1, and the setter takes any
// nonzero byte as true, so a 2 reaches the object as true.
#define VELMAR_PARTICLE_TRUTH(Class, Cast, Name)                                      \
  uint8_t Get##Class##Name(void* p) { return Cast(p)->Get##Name() ? 1 : 0; }          \
  void Set##Class##Name(void* p, uint8_t v) { Cast(p)->Set##Name(v != 0); }

// Each line needs a matching Get and Set method on ParticleType, and the pasted names are the ones
// RegisterParticleTypeType refers to. The method name need not equal the script name:
// SrcBlendAsInt is registered as "srcBlend".
VELMAR_PARTICLE_INT(PT, PT, MaxParticles)
VELMAR_PARTICLE_FLOAT(PT, PT, ParticleSpeed)
VELMAR_PARTICLE_FLOAT(PT, PT, ParticleLife)
VELMAR_PARTICLE_FLOAT(PT, PT, ParticleSize)
VELMAR_PARTICLE_INT(PT, PT, BlendMode)
VELMAR_PARTICLE_INT(PT, PT, SrcBlendAsInt)
VELMAR_PARTICLE_INT(PT, PT, DstBlendAsInt)
VELMAR_PARTICLE_INT(PT, PT, BlendOpAsInt)
VELMAR_PARTICLE_FLOAT(PT, PT, ParticleDepth)
VELMAR_PARTICLE_INT(PT, PT, RenderStyle)
VELMAR_PARTICLE_INT(PT, PT, Alignment)
VELMAR_PARTICLE_FLOAT(PT, PT, StretchFactor)
VELMAR_PARTICLE_FLOAT(PT, PT, StartTime)
VELMAR_PARTICLE_FLOAT(PT, PT, EndTime)
VELMAR_PARTICLE_TRUTH(PT, PT, ImmortalParticles)
VELMAR_PARTICLE_TRUTH(PT, PT, LocalMode)
VELMAR_PARTICLE_FLOAT(PT, PT, UScale)
VELMAR_PARTICLE_FLOAT(PT, PT, VScale)
VELMAR_PARTICLE_TRUTH(PT, PT, AlphaFalloffEnabled)
VELMAR_PARTICLE_FLOAT(PT, PT, AlphaFalloffStart)
VELMAR_PARTICLE_FLOAT(PT, PT, AlphaFalloffEnd)
VELMAR_PARTICLE_TRUTH(PT, PT, UseOcclusion)
VELMAR_PARTICLE_FLOAT(PT, PT, OcclusionAttenuationLow)
VELMAR_PARTICLE_FLOAT(PT, PT, OcclusionAttenuationHigh)
VELMAR_PARTICLE_INT(PT, PT, OcclusionId)
const char* GetPTTextureAsset(void* p) { return PT(p)->GetTextureAsset(); }
// Strings, vectors, quaternions and lists have no macro, so their wrappers are written out by hand
// with the same naming scheme.
void SetPTTextureAsset(void* p, const char* v) { PT(p)->SetTextureAsset(v); }
const char* GetPTModelResAsset(void* p) { return PT(p)->GetModelResAsset(); }
void SetPTModelResAsset(void* p, const char* v) { PT(p)->SetModelResAsset(v); }
Vector GetPTPosition(void* p) { return PT(p)->GetPosition(); }
void SetPTPosition(void* p, const Vector& v) { PT(p)->SetPosition(v); }
Quat GetPTOrient(void* p) { return PT(p)->GetOrient(); }
void SetPTOrient(void* p, const Quat& q) { PT(p)->SetOrient(q); }
Quat GetPTParticleOrient(void* p) { return PT(p)->GetParticleOrient(); }
void SetPTParticleOrient(void* p, const Quat& q) { PT(p)->SetParticleOrient(q); }
// Lists cross as a ListStorage pointer, and the setter takes a whole list rather than single
// entries.
ListStorage* GetPTTypeAffectors(void* p) { return PT(p)->GetTypeAffectorsAsProperty(); }
void SetPTTypeAffectors(void* p, ListStorage* v) { PT(p)->SetTypeAffectorsAsProperty(v); }
ListStorage* GetPTSpawners(void* p) { return PT(p)->GetSpawnersAsProperty(); }
void SetPTSpawners(void* p, ListStorage* v) { PT(p)->SetSpawnersAsProperty(v); }
ListStorage* GetPTAffectors(void* p) { return PT(p)->GetAffectorsAsProperty(); }
void SetPTAffectors(void* p, ListStorage* v) { PT(p)->SetAffectorsAsProperty(v); }
ListStorage* GetPTInitializers(void* p) { return PT(p)->GetInitializersAsProperty(); }
void SetPTInitializers(void* p, ListStorage* v) { PT(p)->SetInitializersAsProperty(v); }
Entity* GetPTOwnerAsset(void* p) { return PT(p)->GetOwnerAsset(); }
// A script can assign any entity here. The cast turns null, or an entity of another type, into
// null, so a wrong value reaches SetOwnerAsset as "no owner" instead of being misread as an asset.
void SetPTOwnerAsset(void* p, Entity* v) { PT(p)->SetOwnerAsset(CastToParticleSystemAsset(v)); }

// The getter refills a list kept inside the asset on each call and returns its address, so the
// result shows the types as they were at the latest read. Editing that list changes nothing until
// it is passed back through the setter.
ListStorage* GetPSAParticleTypes(void* p) { return PSA(p)->GetParticleTypesAsProperty(); }
void SetPSAParticleTypes(void* p, ListStorage* v) { PSA(p)->SetParticleTypesAsProperty(v); }
// These pairs need matching methods on ParticleSystemAsset and are taken up by Register under
// their pasted names, such as GetPSADuration; Looping appears to scripts as "loop".
VELMAR_PARTICLE_FLOAT(PSA, PSA, Duration)
VELMAR_PARTICLE_TRUTH(PSA, PSA, Looping)
VELMAR_PARTICLE_TRUTH(PSA, PSA, EnableUpdateEvents)
VELMAR_PARTICLE_TRUTH(PSA, PSA, EnableDieEvents)
VELMAR_PARTICLE_TRUTH(PSA, PSA, EnableSpawnEvents)
VELMAR_PARTICLE_TRUTH(PSA, PSA, AlwaysUpdate)
VELMAR_PARTICLE_INT(PSA, PSA, EvolveFramesOnStart)
VELMAR_PARTICLE_FLOAT(PSA, PSA, CullingRadius)
VELMAR_PARTICLE_FLOAT(PSA, PSA, CullingDistance)

#undef VELMAR_PARTICLE_INT
#undef VELMAR_PARTICLE_FLOAT
#undef VELMAR_PARTICLE_TRUTH

Entity* ParticleTypeFactory(int, EntityType* type) { return new ParticleType(type); }

// A hidden list(entity) property; extraFlags are further descriptor flags.
void AddParticleEntityList(EntityType* type, const char* name, ListStorage* (*getter)(void*),
                           const char* getterName, void (*setter)(void*, ListStorage*), const char* setterName,
                           uint32_t extraFlags) {
  // The list type is looked up by name. If it cannot be resolved, the property is left out without
  // a message and the rest of the registration carries on.
  DataType* listType = ResolveDataType("list(entity)");
  if (!listType) return;
  PropertyDescriptor* list = type->AddPropertyOfType(listType, name, MakeAccessor(getter), getterName,
                                                     MakeAccessor(setter), setterName, nullptr, "list(entity)");
  // The flags are or-ed in, which keeps whatever flags the descriptor already carries. The test
  // covers a property that was not added.
  if (list) list->m_flags |= PropertyDescriptor::FLAG_HIDDEN | extraFlags;
}

// Shared by the source and destination dropdowns. The adjacent literals join into one string, so
// the comma at the end of the first piece is needed to keep "dstColor:9" and "invDstColor:10"
// apart. The numbers start at 1, so the dropdown has no entry for 0.
const char kParticleBlendItems[] =
    "items=zero:1,one:2,srcColor:3,invSrcColor:4,srcAlpha:5,invSrcAlpha:6,dstAlpha:7,invDestAlpha:8,dstColor:9,"
    "invDstColor:10,srcAlphaSat:11";

}  // namespace

// Builds the script type once and returns the same object on later calls, with s_type serving as
// the "already done" mark. The order is: create on top of the entity type, publish, set the
// factory, add the properties, finalize.
EntityType* RegisterParticleTypeType() {
  if (ParticleType::s_type) return ParticleType::s_type;
  EntityType* type = new EntityType("ParticleType", RegisterEntityType());
  // Published before the properties are added, so a nested call made during registration would get
  // this object back instead of building a second type.
  ParticleType::s_type = type;
  type->SetFactory(ParticleTypeFactory);
  // Both option strings wrap the same item table and differ only in the caption. The pieces are
  // joined with '|' between options: "control=dropdown|items=zero:1,...|caption=src
  // blend|category=Soft Alpha".
  const Str srcBlend = Str("control=dropdown|") + kParticleBlendItems + "|caption=src blend|category=Soft Alpha";
  const Str dstBlend = Str("control=dropdown|") + kParticleBlendItems + "|caption=dst blend|category=Soft Alpha";
  // The pattern for all simple properties below: script name, getter wrapper and its name, setter
  // wrapper and its name, option text, C++ type. The quoted names are those of the class methods,
  // not of the wrappers. The min and max stand in the option text alone; the wrapper hands any
  // value on to SetMaxParticles.
  type->AddIntegerProperty("maxParticles", GetPTMaxParticles, "ParticleType::GetMaxParticles", SetPTMaxParticles,
                           "ParticleType::SetMaxParticles", "control=spinner|min=0|max=10000", "int");
  type->AddNumberProperty("particleSpeed", GetPTParticleSpeed, "ParticleType::GetParticleSpeed", SetPTParticleSpeed,
                          "ParticleType::SetParticleSpeed", "control=spinner|min=0|max=10|precision=0.1", "float");
  type->AddNumberProperty("particleLife", GetPTParticleLife, "ParticleType::GetParticleLife", SetPTParticleLife,
                          "ParticleType::SetParticleLife", "control=spinner|min=0|max=30|precision=0.1", "float");
  type->AddNumberProperty("particleSize", GetPTParticleSize, "ParticleType::GetParticleSize", SetPTParticleSize,
                          "ParticleType::SetParticleSize", "control=spinner|min=0|max=30|precision=0.1", "float");
  // The number after each colon is the value that reaches SetBlendMode, while the label is display
  // text. Reordering the items is therefore harmless, but renumbering them changes what a stored
  // value means.
  type->AddIntegerProperty("blendMode", GetPTBlendMode, "ParticleType::GetBlendMode", SetPTBlendMode,
                           "ParticleType::SetBlendMode",
                           "control=dropdown|items=Normal:0,Additive:1,Subtract:2,Multiply:3,Custom:4", "int");
  type->AddIntegerProperty("srcBlend", GetPTSrcBlendAsInt, "ParticleType::GetSrcBlendAsInt", SetPTSrcBlendAsInt,
                           "ParticleType::SetSrcBlendAsInt", srcBlend.CStr(), "int");
  type->AddIntegerProperty("dstBlend", GetPTDstBlendAsInt, "ParticleType::GetDstBlendAsInt", SetPTDstBlendAsInt,
                           "ParticleType::SetDstBlendAsInt", dstBlend.CStr(), "int");
  type->AddIntegerProperty(
      "blendOp", GetPTBlendOpAsInt, "ParticleType::GetBlendOpAsInt", SetPTBlendOpAsInt, "ParticleType::SetBlendOpAsInt",
      "control=dropdown|items=add:1,subtract:2,revSubtract:3,max:4,min:5|caption=blend operator|category=Soft Alpha",
      "int");
  type->AddNumberProperty("particleDepth", GetPTParticleDepth, "ParticleType::GetParticleDepth", SetPTParticleDepth,
                          "ParticleType::SetParticleDepth", "control=spinner|min=0|max=30|precision=0.1", "float");
  type->AddStringProperty("texture", GetPTTextureAsset, "ParticleType::GetTextureAsset", SetPTTextureAsset,
                          "ParticleType::SetTextureAsset", "control=resource|type=*.bmp", "const char*");
  type->AddStringProperty("model", GetPTModelResAsset, "ParticleType::GetModelResAsset", SetPTModelResAsset,
                          "ParticleType::SetModelResAsset", "control=resource|type=*.model", "const char*");
  // This numbering differs from that of the old asset forms, where 1 was an additive billboard and
  // 2 a model. Left unconverted, an old 2 would select Refraction here, which is why the asset's
  // readers pass old files through ConvertOldRenderStyle.
  type->AddIntegerProperty("renderStyle", GetPTRenderStyle, "ParticleType::GetRenderStyle", SetPTRenderStyle,
                           "ParticleType::SetRenderStyle",
                           "control=dropdown|items=Billboard:0,Model:1,Refraction:2|caption=Appearance", "int");
  type->AddIntegerProperty(
      "alignment", GetPTAlignment, "ParticleType::GetAlignment", SetPTAlignment, "ParticleType::SetAlignment",
      "control=dropdown|items=None:0,Camera:1,Velocity:2,Camera (Stretch last):3,Camera (Stretch first):4", "int");
  type->AddNumberProperty("stretchFactor", GetPTStretchFactor, "ParticleType::GetStretchFactor", SetPTStretchFactor,
                          "ParticleType::SetStretchFactor", "control=spinner|min=0|max=1.0|precision=0.01", "float");
  type->AddNumberProperty("startTime", GetPTStartTime, "ParticleType::GetStartTime", SetPTStartTime,
                          "ParticleType::SetStartTime", "control=spinner|min=0|max=1.0|precision=0.1", "float");
  type->AddNumberProperty("endTime", GetPTEndTime, "ParticleType::GetEndTime", SetPTEndTime,
                          "ParticleType::SetEndTime", "control=spinner|min=0|max=1.0|precision=0.1", "float");
  // The script names of the placement properties differ from the C++ names: "localPosition" is
  // Position, "localOrientation" is Orient. The script name is a separate string, so renaming a
  // method does not rename the property.
  type->AddVectorProperty("localPosition", GetPTPosition, "ParticleType::GetPosition", SetPTPosition,
                          "ParticleType::SetPosition", "control=vector", "Vector");
  type->AddQuaternionProperty("localOrientation", GetPTOrient, "ParticleType::GetOrient", SetPTOrient,
                              "ParticleType::SetOrient", "control=quaternion", "Quat");
  type->AddQuaternionProperty("particleOrientation", GetPTParticleOrient, "ParticleType::GetParticleOrient",
                              SetPTParticleOrient, "ParticleType::SetParticleOrient", "control=quaternion", "Quat");
  type->AddTruthProperty("immortalParticles", GetPTImmortalParticles, "ParticleType::GetImmortalParticles",
                         SetPTImmortalParticles, "ParticleType::SetImmortalParticles",
                         "control=truth|caption=Immortal Particles", "bool");
  type->AddTruthProperty("localMode", GetPTLocalMode, "ParticleType::GetLocalMode", SetPTLocalMode,
                         "ParticleType::SetLocalMode", "control=truth|caption=Local", "bool");
  // No min or max is given for the two scales, so the option text sets no bounds on them.
  type->AddNumberProperty("uScale", GetPTUScale, "ParticleType::GetUScale", SetPTUScale, "ParticleType::SetUScale",
                          "control=spinner|caption=U Scale", "float");
  type->AddNumberProperty("vScale", GetPTVScale, "ParticleType::GetVScale", SetPTVScale, "ParticleType::SetVScale",
                          "control=spinner|caption=V Scale", "float");
  type->AddTruthProperty("alphaFalloffEnabled", GetPTAlphaFalloffEnabled, "ParticleType::GetAlphaFalloffEnabled",
                         SetPTAlphaFalloffEnabled, "ParticleType::SetAlphaFalloffEnabled",
                         "control=truth|caption=Enable Falloff", "bool");
  type->AddNumberProperty("alphaFalloffStart", GetPTAlphaFalloffStart, "ParticleType::GetAlphaFalloffStart",
                          SetPTAlphaFalloffStart, "ParticleType::SetAlphaFalloffStart",
                          "control=spinner|precision=0.1|caption=Falloff start", "float");
  type->AddNumberProperty("alphaFalloffEnd", GetPTAlphaFalloffEnd, "ParticleType::GetAlphaFalloffEnd",
                          SetPTAlphaFalloffEnd, "ParticleType::SetAlphaFalloffEnd",
                          "control=spinner|precision=0.1|caption=Falloff end", "float");
  type->AddTruthProperty("useOcclusion", GetPTUseOcclusion, "ParticleType::GetUseOcclusion", SetPTUseOcclusion,
                         "ParticleType::SetUseOcclusion", "control=truth|caption=Use Occlusion", "bool");
  type->AddNumberProperty("occlusionAttenuationLow", GetPTOcclusionAttenuationLow,
                          "ParticleType::GetOcclusionAttenuationLow", SetPTOcclusionAttenuationLow,
                          "ParticleType::SetOcclusionAttenuationLow", "control=spinner|caption=Occlusion low", "float");
  type->AddNumberProperty("occlusionAttenuationHigh", GetPTOcclusionAttenuationHigh,
                          "ParticleType::GetOcclusionAttenuationHigh", SetPTOcclusionAttenuationHigh,
                          "ParticleType::SetOcclusionAttenuationHigh", "control=spinner|caption=Occlusion High",
                          "float");
  type->AddIntegerProperty("occlusionId", GetPTOcclusionId, "ParticleType::GetOcclusionId", SetPTOcclusionId,
                           "ParticleType::SetOcclusionId", "control=spinner|caption=Occlusion ID", "int");
  // Bit 3 joins the hidden bit on the four lists and the owner.
  const uint32_t kHiddenListFlags = 1u << 3;
  // Of the four lists, this one has no entry in the asset's ParticleModuleList: the asset's own
  // load and save code names spawners, initializers and affectors, but not type affectors.
  AddParticleEntityList(type, "typeAffectors", GetPTTypeAffectors, "ParticleType::GetTypeAffectorsAsProperty",
                        SetPTTypeAffectors, "ParticleType::SetTypeAffectorsAsProperty", kHiddenListFlags);
  AddParticleEntityList(type, "spawners", GetPTSpawners, "ParticleType::GetSpawnersAsProperty", SetPTSpawners,
                        "ParticleType::SetSpawnersAsProperty", kHiddenListFlags);
  AddParticleEntityList(type, "affectors", GetPTAffectors, "ParticleType::GetAffectorsAsProperty", SetPTAffectors,
                        "ParticleType::SetAffectorsAsProperty", kHiddenListFlags);
  AddParticleEntityList(type, "initializers", GetPTInitializers, "ParticleType::GetInitializersAsProperty",
                        SetPTInitializers, "ParticleType::SetInitializersAsProperty", kHiddenListFlags);
  // The link back from a type to its asset. AddType and SetParticleTypesAsProperty set it from C++
  // when a type joins an asset, and the latter clears it for a type that is dropped.
  PropertyDescriptor* owner =
      type->AddEntityProperty("ownerAsset", GetPTOwnerAsset, "ParticleType::GetOwnerAsset", SetPTOwnerAsset,
                              "ParticleType::SetOwnerAsset", "", "ParticleSystemAsset*");
  if (owner) owner->m_flags |= PropertyDescriptor::FLAG_HIDDEN | kHiddenListFlags;
  // Comes after the last property; a new property belongs above this call.
  type->Finalize();
  return type;
}

// Clearing the pointer matters as much as the delete: the next registration then builds a fresh
// type, and ParticleSystemAsset::AddType sees null and refuses to make types. A second call is
// harmless, since deleting null does nothing.
void UnregisterParticleTypeType() {
  delete ParticleType::s_type;
  ParticleType::s_type = nullptr;
}

// Works like RegisterParticleTypeType, but on top of the asset type, and also registers the event
// codes and sets up the file handling. Later calls return the existing type.
AssetType* ParticleSystemAsset::Register() {
  if (s_type) return s_type;
  AssetType* type = new AssetType("ParticleSystemAsset", 4, RegisterAssetType(), false);
  s_type = type;
  // Unlike ParticleTypeFactory, which allocates with new, this factory constructs the asset in
  // memory that the caller hands it.
  type->SetAssetFactory(ParticleSystemAsset::Create);
  // The extra flags are 0, so this list is hidden but lacks the bit 3 that the ParticleType lists
  // carry.
  AddParticleEntityList(type, "particleTypes", GetPSAParticleTypes, "ParticleSystemAsset::GetParticleTypesAsProperty",
                        SetPSAParticleTypes, "ParticleSystemAsset::SetParticleTypesAsProperty", 0);
  type->AddNumberProperty("duration", GetPSADuration, "ParticleSystemAsset::GetDuration", SetPSADuration,
                          "ParticleSystemAsset::SetDuration", "control=spinner|min=0|max=50|delta=0.1", "float");
  type->AddTruthProperty("loop", GetPSALooping, "ParticleSystemAsset::GetLooping", SetPSALooping,
                         "ParticleSystemAsset::SetLooping", "control=truth", "bool");
  type->AddTruthProperty("enableUpdateEvents", GetPSAEnableUpdateEvents, "ParticleSystemAsset::GetEnableUpdateEvents",
                         SetPSAEnableUpdateEvents, "ParticleSystemAsset::SetEnableUpdateEvents", "control=truth", "bool");
  type->AddTruthProperty("enableDieEvents", GetPSAEnableDieEvents, "ParticleSystemAsset::GetEnableDieEvents",
                         SetPSAEnableDieEvents, "ParticleSystemAsset::SetEnableDieEvents", "control=truth", "bool");
  type->AddTruthProperty("enableSpawnEvents", GetPSAEnableSpawnEvents, "ParticleSystemAsset::GetEnableSpawnEvents",
                         SetPSAEnableSpawnEvents, "ParticleSystemAsset::SetEnableSpawnEvents", "control=truth", "bool");
  type->AddTruthProperty("alwaysUpdate", GetPSAAlwaysUpdate, "ParticleSystemAsset::GetAlwaysUpdate",
                         SetPSAAlwaysUpdate, "ParticleSystemAsset::SetAlwaysUpdate", "control=truth", "bool");
  type->AddIntegerProperty("evolveFramesOnStart", GetPSAEvolveFramesOnStart,
                           "ParticleSystemAsset::GetEvolveFramesOnStart", SetPSAEvolveFramesOnStart,
                           "ParticleSystemAsset::SetEvolveFramesOnStart", "control=slider|min=0|max=100", "int");
  type->AddNumberProperty("cullingRadius", GetPSACullingRadius, "ParticleSystemAsset::GetCullingRadius",
                          SetPSACullingRadius, "ParticleSystemAsset::SetCullingRadius", "control=spinner|delta=0.1",
                          "float");
  type->AddNumberProperty("cullingDistance", GetPSACullingDistance, "ParticleSystemAsset::GetCullingDistance",
                          SetPSACullingDistance, "ParticleSystemAsset::SetCullingDistance",
                          "control=spinner|delta=0.1", "float");
  // The numbers come straight from the C++ enum, so a script can compare the code of a received
  // message with these names: SendEvent copies event.code into the message unchanged. A new event
  // code needs a line here to be visible to scripts.
  type->AddEnumValue("PARTICLESYSTEMEVENT", "EMITTERCREATED", EMITTERCREATED);
  type->AddEnumValue("PARTICLESYSTEMEVENT", "EMITTERDELETED", EMITTERDELETED);
  type->AddEnumValue("PARTICLESYSTEMEVENT", "EMITTERSTART", EMITTERSTART);
  type->AddEnumValue("PARTICLESYSTEMEVENT", "EMITTERSTOP", EMITTERSTOP);
  type->AddEnumValue("PARTICLESYSTEMEVENT", "PARTICLECOLLIDE", PARTICLECOLLIDE);
  type->AddEnumValue("PARTICLESYSTEMEVENT", "PARTICLEDIE", PARTICLEDIE);
  type->AddEnumValue("PARTICLESYSTEMEVENT", "PARTICLESPAWN", PARTICLESPAWN);
  type->AddEnumValue("PARTICLESYSTEMEVENT", "PARTICLEUPDATE", PARTICLEUPDATE);
  type->AddEnumValue("PARTICLESYSTEMEVENT", "EMITTERRESET", EMITTERRESET);
  type->Finalize();
  // The properties live in the asset's source file itself: LoadSource ignores its stream and goes
  // to LoadInfoFile, which reads them from the asset's own path.
  type->SetHasInfoFile(false);
  // The extension is given without its dot.
  type->AddSourceExtension("particle");
  // Marks the derived form for the whole run of platform values, both ends included. This relies
  // on the enum values being consecutive; a platform placed after PLATFORM_PS3 would not be
  // covered until the loop's end is moved.
  for (int kind = PLATFORM_PC; kind <= PLATFORM_PS3; ++kind) type->SetHasDerived(true, kind);
  return type;
}

// Once s_type is null, CastToParticleSystemAsset returns null for any entity, so code that depends
// on that cast has to be finished by now.
void ParticleSystemAsset::Unregister() {
  delete s_type;
  s_type = nullptr;
}

namespace {

// The factory that was in place before this one, kept so that it can be put back. It may itself be
// null, so null cannot mean "not installed"; the separate flag records that.
ModelMeshParticleFactory g_previousMeshParticleFactory = nullptr;
bool g_meshParticleFactoryInstalled = false;

}  // namespace

// The guard lets this run twice without harm. A second swap would save MakeMeshParticleData as its
// own predecessor, and unregistering could then no longer restore the earlier factory. The type
// registrations for ParticleType and the asset carry their own guards.
void RegisterParticleTypes() {
  if (!g_meshParticleFactoryInstalled) {
    g_previousMeshParticleFactory = SetModelMeshParticleFactory(MakeMeshParticleData);
    g_meshParticleFactoryInstalled = true;
  }
  // From the building blocks up: modules, the particle type that lists them, the asset that owns
  // particle types, then the two node types. UnregisterParticleTypes goes through the same steps
  // backwards, so a type added here needs its counterpart at the mirrored place there.
  RegisterParticleModuleTypes();
  RegisterParticleTypeType();
  ParticleSystemAsset::Register();
  RegisterParticleSystemSlotType();
  RegisterEmitterNodeType();
  // Last in, first out: the render pipes' view of particle types is installed when the types exist
  // and removed before the first of them is deleted.
  InstallParticleTypeSource();
}

void UnregisterParticleTypes() {
  RemoveParticleTypeSource();
  UnregisterEmitterNodeType();
  UnregisterParticleSystemSlotType();
  ParticleSystemAsset::Unregister();
  UnregisterParticleTypeType();
  UnregisterParticleModuleTypes();
  // Done only if the swap took place; without the test, a call with no earlier registration would
  // replace the current factory with null. The saved pointer may keep its old value, because the
  // next registration overwrites it before it is used again.
  if (g_meshParticleFactoryInstalled) SetModelMeshParticleFactory(g_previousMeshParticleFactory);
  g_meshParticleFactoryInstalled = false;
}
