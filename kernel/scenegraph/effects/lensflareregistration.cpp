// The registered script types "LensFlare" and "LensFlareManager".
#include "kernel/scenegraph/effects/lensflare.h"
#include "kernel/scenegraph/effects/lensflaremanager.h"
#include "kernel/script/entity/entitytype.h"

namespace {

// Accessor pairs of one class as property thunks.
template <typename C, float (C::*Get)() const, void (C::*Set)(float)>
struct Number {
  // A cast from void* does not adjust the address, so the pointer handed in must be that of the C
  // object itself.
  static float Read(void* o) { return (static_cast<C*>(o)->*Get)(); }
  static void Write(void* o, float v) { (static_cast<C*>(o)->*Set)(v); }
};
// Does the same for flags, which travel as a byte: reads give exactly 0 or 1, and a write takes
// any nonzero value as true.
template <typename C, bool (C::*Get)() const, void (C::*Set)(bool)>
struct Truth {
  static uint8_t Read(void* o) { return (static_cast<C*>(o)->*Get)() ? 1 : 0; }
  static void Write(void* o, uint8_t v) { (static_cast<C*>(o)->*Set)(v != 0); }
};

// One table row for AddNumbers. The accessor is the name part after Get or Set, so one string
// serves for both.
struct NumberProperty {
  const char* name;
  const char* accessor;  // <class>::Get<accessor> / Set<accessor>
  const char* descriptor;
  NumberGetter get;
  NumberSetter set;
};

// The accessors are template arguments, so each pair gets its own plain static functions, which
// need no stored state to know what to call.
template <typename C, float (C::*Get)() const, void (C::*Set)(float)>
NumberProperty Num(const char* name, const char* accessor, const char* descriptor) {
  return {name, accessor, descriptor, Number<C, Get, Set>::Read, Number<C, Get, Set>::Write};
}

// Adds the rows in array order. Class "LensFlare" with accessor "Opacity" yields the names
// "LensFlare::GetOpacity" and "LensFlare::SetOpacity". These are plain text that the compiler does
// not check against the member pointers, so a renamed accessor must be changed in both places.
void AddNumbers(EntityType* type, const char* className, const NumberProperty* properties, int count) {
  for (int i = 0; i < count; ++i) {
    const NumberProperty& p = properties[i];
    // Both strings last for one pass of the loop, so the pointers passed below are valid just that
    // long.
    const Str getter = Str(className) + "::Get" + p.accessor, setter = Str(className) + "::Set" + p.accessor;
    type->AddNumberProperty(p.name, p.get, getter.CStr(), p.set, setter.CStr(), p.descriptor, "float");
  }
}

LensFlare* AsFlare(void* o) { return static_cast<LensFlare*>(o); }
const char* GetTextureThunk(void* o) { return AsFlare(o)->GetTexture(); }
void SetTextureThunk(void* o, const char* name) { AsFlare(o)->SetTexture(name); }
uint32_t GetBlendModeThunk(void* o) { return static_cast<uint32_t>(AsFlare(o)->GetBlendMode()); }
// The value is stored unchecked. Draw acts on 0 and 1 and leaves the blend function alone for
// other values.
void SetBlendModeThunk(void* o, uint32_t v) { AsFlare(o)->SetBlendMode(static_cast<int>(v)); }
Vector GetColourThunk(void* o) { return AsFlare(o)->GetColorAsVector(); }
// Setting the colour also puts its alpha back to 1 until the next Draw computes one.
void SetColourThunk(void* o, const Vector& v) { AsFlare(o)->SetColorAsVector(v); }
float GetOcclusionFactorThunk(void* o) { return static_cast<LensFlareManager*>(o)->GetOcclusionFactor(); }

// Both factories ignore their first argument and return a new object that the caller has to take
// over.
Entity* LensFlareFactory(int, EntityType* type) { return new LensFlare(type); }
Entity* LensFlareManagerFactory(int, EntityType* type) { return new LensFlareManager(type); }

// Properties are added one after another, and the number tables are split so that color_rgb comes
// between offset and size. Merging the tables would change the order of registration.
void RegisterFlareProperties(EntityType* type) {
  typedef LensFlare F;
  type->AddStringProperty("texture", GetTextureThunk, "LensFlare::GetTexture", SetTextureThunk,
                          "LensFlare::SetTexture", "control=resource|type=*.bmp", "const char*");
  type->AddIntegerProperty("blendMode", GetBlendModeThunk, "LensFlare::GetBlendMode", SetBlendModeThunk,
                           "LensFlare::SetBlendMode", "control=dropdown|items=Normal:0,Additive:1", "int");
  const NumberProperty before[] = {
      Num<F, &F::GetOpacity, &F::SetOpacity>("opacity", "Opacity", "control=slider|min=0|max=1"),
      Num<F, &F::GetOffset, &F::SetOffset>("offset", "Offset", "control=slider|min=-1|max=1"),
  };
  // The count is written by hand and must match the table: a larger one reads past the array, a
  // smaller one drops properties without notice.
  AddNumbers(type, "LensFlare", before, 2);
  type->AddVectorProperty("color_rgb", GetColourThunk, "LensFlare::GetColorAsVector", SetColourThunk,
                          "LensFlare::SetColorAsVector", "control=colorrgb", "ConstVectorRef");
  // The slider limits are just descriptor text, and the setters do not clamp to them. The
  // constructor's flare angle of 180, which turns the facing fade off, lies outside the 0 to 90
  // given here.
  const NumberProperty after[] = {
      Num<F, &F::GetSize2D, &F::SetSize2D>("size", "Size", "control=slider|min=10|max=1500"),
      Num<F, &F::GetFadeCamaraAngle1, &F::SetFadeCamaraAngle1>("fadeCameraAngle1", "FadeCamaraAngle1",
                                                               "control=slider|min=0|max=90"),
      Num<F, &F::GetFadeCamaraAngle2, &F::SetFadeCamaraAngle2>("fadeCameraAngle2", "FadeCamaraAngle2",
                                                               "control=slider|min=0|max=90"),
      Num<F, &F::GetBlindLevel, &F::SetBlindLevel>("fadeCamBlindDiming", "BlindLevel", "control=slider|min=0|max=1"),
      Num<F, &F::GetFadeFlareAngle, &F::SetFadeFlareAngle>("fadeFlareAngle", "FadeFlareAngle",
                                                           "control=slider|min=0|max=90"),
      Num<F, &F::GetMaxDistance, &F::SetMaxDistance>("maxDistance", "MaxDistance", "control=slider|min=0|max=1000"),
      Num<F, &F::GetDistanceSizeScaleFactor, &F::SetDistanceSizeScaleFactor>(
          "distanceSizeScaleFactor", "DistanceSizeScaleFactor", "control=slider|min=0|max=1"),
  };
  AddNumbers(type, "LensFlare", after, 7);
  typedef Truth<F, &F::GetInvFadeFlare, &F::SetInvFadeFlare> Inverse;
  type->AddTruthProperty("inverseFlareAngle", Inverse::Read, "LensFlare::GetInvFadeFlare", Inverse::Write,
                         "LensFlare::SetInvFadeFlare", "control=truth|name=", "bool");
}

void RegisterManagerProperties(EntityType* type) {
  typedef LensFlareManager M;
  // FindSource may set fadeDistance to 10000, far above the slider's 100, so code that reads the
  // property must not rely on this range.
  const NumberProperty before[] = {
      Num<M, &M::GetSizeReduction, &M::SetSizeReduction>("sizeReduction", "SizeReduction",
                                                         "control=slider|min=0|max=1"),
      Num<M, &M::GetFadeDist, &M::SetFadeDist>("fadeDistance", "FadeDist", "control=slider|min=10|max=100"),
      Num<M, &M::GetNumberOfFadeInFrames, &M::SetNumberOfFadeInFrames>("numberOfFadeInFrames", "NumberOfFadeInFrames",
                                                                        "control=slider|min=0|max=100"),
      Num<M, &M::GetEmitterSize, &M::SetEmitterSize>("emitterSize", "EmitterSize", "control=slider|min=0|max=10"),
  };
  AddNumbers(type, "LensFlareManager", before, 4);
  // No setter is passed, and the getter returns a constant 0, so this property carries no live
  // occlusion value.
  type->AddNumberProperty("occlusionFactor", GetOcclusionFactorThunk, "LensFlareManager::GetOcclusionFactor",
                          nullptr, nullptr, nullptr, "float");
  const NumberProperty after[] = {
      Num<M, &M::GetLineCheckLength, &M::SetLineCheckLength>("lineCheckLength", "LineCheckLength",
                                                             "control=slider|min=10|max=2000"),
      Num<M, &M::GetOcclusionSize, &M::SetOcclusionSize>("occlusionSize", "OcclusionSize",
                                                         "control=slider|min=0|max=5"),
  };
  AddNumbers(type, "LensFlareManager", after, 2);
  typedef Truth<M, &M::GetVisualizeOcclusion, &M::SetVisualizeOcclusion> Visualize;
  // Hidden: neither saved nor listed for editing.
  if (PropertyDescriptor* d = type->AddTruthProperty("visualizeOcclusion", Visualize::Read,
                                                     "LensFlareManager::GetVisualizeOcclusion", Visualize::Write,
                                                     "LensFlareManager::SetVisualizeOcclusion", "control=truth|name=",
                                                     "bool"))
    d->SetHidden(true);
  // Unlike the other number setters of the manager, this one clamps, so writing 1.5 reads back as
  // 1.
  const NumberProperty last[] = {
      Num<M, &M::GetOpacityModifier, &M::SetOpacityModifier>("opacityModifier", "OpacityModifier",
                                                             "control=slider|min=0.0|max=1.0"),
  };
  AddNumbers(type, "LensFlareManager", last, 1);
}

}  // namespace

// A second call returns the existing type. Node::s_type is read as the parent, so the node type
// has to be registered first. The properties go in before Finalize closes the setup.
EntityType* RegisterLensFlareType() {
  if (LensFlare::s_type) return LensFlare::s_type;
  EntityType* type = new EntityType("LensFlare", Node::s_type);
  LensFlare::s_type = type;
  type->SetFactory(LensFlareFactory);
  RegisterFlareProperties(type);
  type->Finalize();
  return type;
}

void UnregisterLensFlareType() {
  delete LensFlare::s_type;
  // Clearing the pointer makes CastToLensFlare return null from now on and lets a later
  // registration build a new type.
  LensFlare::s_type = nullptr;
}

EntityType* RegisterLensFlareManagerType() {
  if (LensFlareManager::s_type) return LensFlareManager::s_type;
  // Called for its side effect: it builds the static manager list before the factory can create a
  // manager.
  LensFlareManager::GetList();
  EntityType* type = new EntityType("LensFlareManager", PivotNode::s_type);
  LensFlareManager::s_type = type;
  type->SetFactory(LensFlareManagerFactory);
  RegisterManagerProperties(type);
  type->Finalize();
  return type;
}

void UnregisterLensFlareManagerType() {
  delete LensFlareManager::s_type;
  LensFlareManager::s_type = nullptr;
}
