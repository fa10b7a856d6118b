// The registered script type "GFXEffect": its properties in their order.
#include "kernel/scenegraph/effects/gfxeffect.h"
#include "kernel/script/entity/entitytype.h"

namespace {

// An unchecked cast: the accessors below are correct only when e holds the address of a GFXEffect
// itself.
GFXEffect* AsEffect(void* e) { return static_cast<GFXEffect*>(e); }

// Plain stores of one field of the values.
template <float GfxEffectValues::*F>
float GetNumber(void* e) {
  // The field is a template argument, so each instantiation is a separate plain function that can
  // be registered by address. It reads the stored value, which may differ from the number last
  // written where a setter adjusts it.
  return AsEffect(e)->Values().*F;
}
// Writes straight into the values, with no range check and no care for neighbouring fields. A
// field bound by a rule, such as one end of a fade range, needs a thunk that calls its setter
// instead.
template <float GfxEffectValues::*F>
void SetNumber(void* e, float v) {
  AsEffect(e)->MutableValues().*F = v;
}
template <bool GfxEffectValues::*F>
uint8_t GetTruth(void* e) {
  // The script side carries truths as bytes, so the result is normalised to 0 or 1.
  return AsEffect(e)->Values().*F ? 1 : 0;
}
template <bool GfxEffectValues::*F>
void SetTruth(void* e, uint8_t v) {
  // Any nonzero byte counts as true: writing 5 stores true, and reading it back gives 1.
  AsEffect(e)->MutableValues().*F = v != 0;
}
template <int GfxEffectValues::*F>
uint32_t GetInteger(void* e) {
  // Integers travel unsigned although the field is signed. A stored -1 leaves as 4294967295, and
  // the cast in the setter turns it back into -1.
  return static_cast<uint32_t>(AsEffect(e)->Values().*F);
}
template <int GfxEffectValues::*F>
void SetInteger(void* e, uint32_t v) {
  AsEffect(e)->MutableValues().*F = static_cast<int>(v);
}

// The fog thunks go through the setters to keep the gap of 1. Loading a begin of 50 and an end of
// 100 works in either order: begin first lifts the default end to 51, then the end becomes 100;
// end first leaves the begin at 0 until it is set to 50. A narrower pair cannot survive: begin 10
// followed by end 10.5 moves the begin to 9.5.
void SetFogBeginThunk(void* e, float v) { AsEffect(e)->SetFogBegin(v); }
void SetFogEndThunk(void* e, float v) { AsEffect(e)->SetFogEnd(v); }
// The light fades use a gap of 0, so start and end may be equal. Setting a start of 50 while the
// end is 0 makes both 50.
void SetGlobalLightFadeStartThunk(void* e, float v) { AsEffect(e)->SetGlobalLightFadeStart(v); }
void SetGlobalLightFadeEndThunk(void* e, float v) { AsEffect(e)->SetGlobalLightFadeEnd(v); }
void SetReflectionLightFadeStartThunk(void* e, float v) { AsEffect(e)->SetReflectionLightFadeStart(v); }
void SetReflectionLightFadeEndThunk(void* e, float v) { AsEffect(e)->SetReflectionLightFadeEnd(v); }
// A written 1000 reads back as 25, since the setter replaces it while the getter reports what was
// stored.
void SetShadowMaxRangeThunk(void* e, float v) { AsEffect(e)->SetShadowMaxRange(v); }
// A written 0 reads back as 0.00001. The descriptor's minimum of 1 is not enforced here, so the
// setter's replacement of zero matters for values set from script or data.
void SetWaterTileScaleThunk(void* e, float v) { AsEffect(e)->SetWaterTileScale(v); }
// The cast restores the signed level before the pair rule compares it. An unsigned comparison
// would rank -1 above the other levels.
void SetMaxMaterialLodThunk(void* e, uint32_t v) { AsEffect(e)->SetMaxMaterialLodLevelAsInt(static_cast<int>(v)); }
// Lowering this end can pull the other one down: with levels 1 and 2, a minimum of 0 sets the
// maximum to 0 as well.
void SetMinMaterialLodThunk(void* e, uint32_t v) { AsEffect(e)->SetMinMaterialLodLevelAsInt(static_cast<int>(v)); }
Vector GetFogColorThunk(void* e) { return AsEffect(e)->Values().fogColor.GetVector(); }
// Scripts see three components, so the fourth must be supplied: 0 for fog, as in the default
// values. The tint goes through SetTintColorAsVector, which stores 1 instead.
void SetFogColorThunk(void* e, const Vector& v) { AsEffect(e)->MutableValues().fogColor = Vector4(v, 0.0f); }
Vector GetTintColorThunk(void* e) { return AsEffect(e)->Values().tintColor.GetVector(); }
void SetTintColorThunk(void* e, const Vector& v) { AsEffect(e)->SetTintColorAsVector(v); }
const char* GetNoiseTextureThunk(void* e) { return AsEffect(e)->GetNoiseTexture(); }
// An empty string or null releases the texture, and the getter then answers an empty string.
// Writing back what was read therefore keeps a missing texture missing.
void SetNoiseTextureThunk(void* e, const char* v) { AsEffect(e)->SetNoiseTexture(v); }
const char* GetWaterDropTextureThunk(void* e) { return AsEffect(e)->GetWaterDropTexture(); }
void SetWaterDropTextureThunk(void* e, const char* v) { AsEffect(e)->SetWaterDropTexture(v); }
const char* GetWaterWaveTextureThunk(void* e) { return AsEffect(e)->GetWaterWaveTexture(); }
void SetWaterWaveTextureThunk(void* e, const char* v) { AsEffect(e)->SetWaterWaveTexture(v); }

// The integer argument is ignored. Construction also puts the effect in the global list, so an
// instance made here can be selected without any further step.
Entity* GFXEffectFactory(int, EntityType* type) { return new GFXEffect(type); }

// AddProperty switches on this value to decide which accessor pair to read. A new kind needs its
// own pair of fields in Property, a helper that fills them and a case in that switch.
enum Kind { NUMBER, TRUTH, INTEGER, VECTOR, STRING };

// One property: its kind picks the accessor pair; accessor names are
// "GFXEffect::Get<Name>" and "GFXEffect::Set<Name>". A null descriptor
// registers without one.
struct Property {
  Kind kind;
  // The script-side name. It can differ from the accessor stem: "gamma" goes with "GammaCoeff",
  // and "geometryLodMode" with "GeometryLodModeAsInt".
  const char* name;
  const char* accessor;
  const char* descriptor;
  // Of the five accessor pairs from here down, only the one matching the kind is set; the helpers
  // leave the other eight pointers null. The helpers initialise by position, so reordering or
  // inserting a field means updating their lists too.
  NumberGetter numberGet;
  NumberSetter numberSet;
  TruthGetter truthGet;
  TruthSetter truthSet;
  IntegerGetter integerGet;
  IntegerSetter integerSet;
  VectorGetter vectorGet;
  VectorSetter vectorSet;
  StringGetter stringGet;
  StringSetter stringSet;
};

// The getter always reads F directly, while the setter defaults to a plain store. Pass a thunk as
// the last argument when the field has a rule, as fogBegin does with SetFogBeginThunk. F still has
// to name the same field the thunk changes, or reads and writes would part ways.
template <float GfxEffectValues::*F>
Property Number(const char* name, const char* accessor, const char* descriptor, NumberSetter setter = SetNumber<F>) {
  return {NUMBER, name, accessor, descriptor, GetNumber<F>, setter, nullptr, nullptr, nullptr, nullptr,
          nullptr, nullptr, nullptr, nullptr};
}
// Takes no setter argument, so truths are always plain stores. One that must affect another field
// would need a parameter like the one Number has.
template <bool GfxEffectValues::*F>
Property Truth(const char* name, const char* accessor, const char* descriptor) {
  return {TRUTH, name, accessor, descriptor, nullptr, nullptr, GetTruth<F>, SetTruth<F>, nullptr, nullptr,
          nullptr, nullptr, nullptr, nullptr};
}
// Works as Number does, for int fields. Only the two material levels pass their own setter; the
// other integers store whatever they are given.
template <int GfxEffectValues::*F>
Property Integer(const char* name, const char* accessor, const char* descriptor,
                 IntegerSetter setter = SetInteger<F>) {
  return {INTEGER, name, accessor, descriptor, nullptr, nullptr, nullptr, nullptr, GetInteger<F>, setter,
          nullptr, nullptr, nullptr, nullptr};
}
// No field is named here because the stored colours have four components and the script type has
// three. The caller supplies both conversions, and the getter drops the fourth component.
Property VectorProperty(const char* name, const char* accessor, const char* descriptor, VectorGetter getter,
                        VectorSetter setter) {
  return {VECTOR, name, accessor, descriptor, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
          getter, setter, nullptr, nullptr};
}
// Texture names are not held in GfxEffectValues but come from the effect's asset references, so a
// field pointer cannot reach them and both accessors are passed in.
Property StringProperty(const char* name, const char* accessor, const char* descriptor, StringGetter getter,
                        StringSetter setter) {
  return {STRING, name, accessor, descriptor, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
          nullptr, nullptr, getter, setter};
}

// Turns one table row into the matching registration call. It uses only the accessor pair for the
// row's kind and passes the descriptor on as it is, null included.
void AddProperty(EntityType* type, const Property& p) {
  // "FogBegin" gives "GFXEffect::GetFogBegin" and "GFXEffect::SetFogBegin". These are only text
  // handed over beside the function pointers. Nothing here finds a method by them, so a wrong stem
  // would still compile.
  const Str getter = Str("GFXEffect::Get") + p.accessor, setter = Str("GFXEffect::Set") + p.accessor;
  const char* descriptor = p.descriptor;
  // There is no default case: a kind without a case of its own would drop its property silently.
  switch (p.kind) {
    case NUMBER:
      type->AddNumberProperty(p.name, p.numberGet, getter.CStr(), p.numberSet, setter.CStr(), descriptor, "float");
      break;
    case TRUTH:
      type->AddTruthProperty(p.name, p.truthGet, getter.CStr(), p.truthSet, setter.CStr(), descriptor, "bool");
      break;
    case INTEGER:
      type->AddIntegerProperty(p.name, p.integerGet, getter.CStr(), p.integerSet, setter.CStr(), descriptor, "int");
      break;
    case VECTOR:
      type->AddVectorProperty(p.name, p.vectorGet, getter.CStr(), p.vectorSet, setter.CStr(), descriptor,
                                      "ConstVectorRef");
      break;
    case STRING:
      type->AddStringProperty(p.name, p.stringGet, getter.CStr(), p.stringSet, setter.CStr(), descriptor,
                                      "const char*");
      break;
  }
}

}  // namespace

EntityType* RegisterGFXEffectType() {
  // Makes registration repeatable: a later call returns the type built by the first and adds no
  // property again.
  if (GFXEffect::s_type) return GFXEffect::s_type;
  // The result is dropped on purpose: the call makes the function-local list exist from now on,
  // before any effect is created through this type.
  GFXEffect::GetList();
  // The parent is read at this point, so Node's type must be registered first for the link to be
  // set.
  EntityType* type = new EntityType("GFXEffect", Node::s_type);
  // From here on CastToGFXEffect can recognise effects; while the pointer is null it rejects every
  // entity.
  GFXEffect::s_type = type;
  type->SetFactory(GFXEffectFactory);
  typedef GfxEffectValues V;
  // The rows are registered from top to bottom, so moving one changes the property order. Slider
  // limits are descriptor text and do not bind the setters: shadowMaxRange shows at most 250, yet
  // a written 1000 still arrives and is replaced. Dropdown items pair a label with the integer to
  // store, so "Diffuse:2" stands for level 2. Two rows may share a field, as both noiseIntensity
  // spellings do; the last write then wins.
  const Property properties[] = {
      Truth<&V::fog>("fog", "Fog", "control=truth|category=Fog"),
      Number<&V::fogBegin>("fogBegin", "FogBegin", "control=slider|min=0|max=1000|category=Fog", SetFogBeginThunk),
      Number<&V::fogEnd>("fogEnd", "FogEnd", "control=slider|min=1|max=1000|category=Fog", SetFogEndThunk),
      VectorProperty("fogColor", "FogColor", "control=colorrgb|category=Fog", GetFogColorThunk, SetFogColorThunk),
      Truth<&V::enableFilters>("enableFilters", "EnableFilters", "control=truth|category=Filters"),
      Number<&V::bloomWeight>("bloomWeight", "BloomWeight", "control=slider|min=-1|max=2|category=Filters"),
      Number<&V::bloomContrast>("bloomContrast", "BloomContrast", "control=slider|min=-1|max=2|category=Filters"),
      Number<&V::bloomBrightness>("bloomBrightness", "BloomBrightness", "control=slider|min=-1|max=2|category=Filters"),
      Number<&V::bloomSlopeBias>("bloomSlopeBias", "BloomSlopeBias",
                                 "control=slider|min=0.0|max=15.0|delta=0.1|category=Filters"),
      Number<&V::bloomDepthBias>("bloomDepthBias", "BloomDepthBias",
                                 "control=slider|min=0.0|max=0.001|delta=0.00001|category=Filters"),
      Number<&V::brightness>("brightness", "Brightness", "control=slider|min=-1|max=1|category=Filters"),
      Number<&V::saturation>("saturation", "Saturation", "control=slider|min=-1|max=5|category=Filters"),
      Number<&V::contrast>("contrast", "Contrast", "control=slider|min=-1|max=2|category=Filters"),
      Number<&V::tintPower>("tintPower", "TintPower", "control=slider|min=0|max=1|category=Filters"),
      VectorProperty("tintColor", "TintColorAsVector", "control=colorrgb|category=Filters", GetTintColorThunk,
                     SetTintColorThunk),
      Number<&V::gamma>("gamma", "GammaCoeff", "control=slider|min=0.0|max=5.0|category=Filters"),
      StringProperty("noiseTexture", "NoiseTexture", "control=resource|type=*.bmp;*.tga|category=Filters",
                     GetNoiseTextureThunk, SetNoiseTextureThunk),
      Number<&V::noiseIntensity>("noiseIntensity", "NoiseIntensity", "control=slider|min=0.0|max=1.0|category=Filters"),
      // Data written under the older spelling still loads.
      Number<&V::noiseIntensity>("noiseIntensisty", "NoiseIntensity", nullptr),
      Truth<&V::enableAA>("enableAA", "EnableAA", "control=truth|category=Anti Aliasing"),
      Number<&V::edgeDetectGradient>("edgeDetectGradient", "EdgeDetectGradient",
                                     "control=slider|min=0.1|max=10.0|category=Anti Aliasing"),
      Integer<&V::edgeDetectCutoff>("edgeDetectCutoff", "EdgeDetectCutoff",
                                    "control=slider|min=0|max=4|category=Anti Aliasing"),
      Truth<&V::edgeDetectVisualize>("edgeDetectVisualize", "EdgeDetectVisualize", "control=truth|category=Anti Aliasing"),
      Truth<&V::enableDOF>("enableDOF", "EnableDOF", "control=truth|category=Depth of field"),
      Number<&V::focalDist>("focalDist", "FocalDist", "control=slider|min=0.0|max=100.0|category=Depth of field"),
      Number<&V::focalNearFallOff>("focalNearFallOff", "FocalNearFallOff",
                                   "control=slider|min=0.0|max=100.0|category=Depth of field"),
      Number<&V::focalFarFallOff>("focalFarFallOff", "FocalFarFallOff",
                                  "control=slider|min=0.0|max=100.0|category=Depth of field"),
      Number<&V::maxFocalBlur>("maxFocalBlur", "MaxFocalBlur", "control=slider|min=0.0|max=1.0|category=Depth of field"),
      Number<&V::skyBoxBlur>("skyBoxBlur", "SkyBoxBlur", "control=slider|min=0.0|max=1.0|category=Depth of field"),
      Number<&V::globalGeometryLodFactor>("globalGeometryLodFactor", "GlobalGeometryLodFactor",
                                          "control=slider|min=0.0|max=5.0|category=LOD|caption=Geometry LOD factor"),
      Number<&V::globalReflectionLodFactor>("globalReflectionLodFactor", "GlobalReflectionLodFactor",
                                            "control=slider|min=0.0|max=5.0|category=LOD|caption=Reflected LOD factor"),
      Integer<&V::geometryLodMode>("geometryLodMode", "GeometryLodModeAsInt",
                                   "control=dropdown|items=Normal:0,Force max:1,Force min:2|category=LOD"),
      Number<&V::globalMaterialLodFactor>("globalMaterialLodFactor", "GlobalMaterialLodFactor",
                                          "control=slider|min=0.0|max=5.0|category=LOD"),
      Integer<&V::maxMaterialLodLevel>("maxMaterialLodLevel", "MaxMaterialLodLevelAsInt",
                                       "control=dropdown|items=POM:0,Normal map:1,Diffuse:2,Vertex:3|category=LOD",
                                       SetMaxMaterialLodThunk),
      Integer<&V::minMaterialLodLevel>("minMaterialLodLevel", "MinMaterialLodLevelAsInt",
                                       "control=dropdown|items=POM:0,Normal map:1,Diffuse:2,Vertex:3|category=LOD",
                                       SetMinMaterialLodThunk),
      Number<&V::globalLightFadeStart>("globalLightFadeStart", "GlobalLightFadeStart",
                                       "control=slider|min=0.0|max=200.0|delta=1.0|category=LOD",
                                       SetGlobalLightFadeStartThunk),
      Number<&V::globalLightFadeEnd>("globalLightFadeEnd", "GlobalLightFadeEnd",
                                     "control=slider|min=0.0|max=200.0|delta=1.0|category=LOD",
                                     SetGlobalLightFadeEndThunk),
      Number<&V::globalShadowPower>("globalShadowPower", "GlobalShadowPower",
                                    "control=slider|min=0.0|max=1.0|category=Shadow"),
      Number<&V::shadowSlopeBias>("shadowSlopeBias", "ShadowSlopeBias",
                                  "control=slider|min=0.0|max=15.0|delta=0.1|category=Shadow"),
      Number<&V::shadowDepthBias>("shadowDepthBias", "ShadowDepthBias",
                                  "control=slider|min=0.0|max=0.001|delta=0.00001|category=Shadow"),
      Number<&V::shadowBlurPower>("shadowBlurPower", "ShadowBlurPower",
                                  "control=slider|min=0.0|max=5.0|delta=0.01|caption=Shadow blur|category=Shadow"),
      Number<&V::shadowMaxRange>("shadowMaxRange", "ShadowMaxRange",
                                 "control=slider|min=0.0|max=250.0|delta=1.0|caption=Shadow max range|category=Shadow",
                                 SetShadowMaxRangeThunk),
      Truth<&V::waterSimulationEnabled>("waterSimulationEnabled", "WaterSimulationEnabled",
                                        "control=truth|category=2D Water Simulation"),
      StringProperty("waterDropTexture", "WaterDropTexture",
                     "control=resource|type=*.bmp;*.tga|category=2D Water Simulation", GetWaterDropTextureThunk,
                     SetWaterDropTextureThunk),
      Number<&V::waterNormalScale>("waterNormalScale", "WaterNormalScale",
                                   "control=slider|min=0.0|max=1.0|delta=0.01|category=2D Water Simulation"),
      Number<&V::waterTileScale>("waterTileScale", "WaterTileScale",
                                 "control=slider|min=1|max=25.000|delta=0.1|category=2D Water Simulation",
                                 SetWaterTileScaleThunk),
      Number<&V::waterMaxDisplacement>("waterMaxDisplacement", "WaterMaxDisplacement",
                                       "control=slider|min=0.0|max=50.000|delta=1.0|category=2D Water Simulation"),
      Integer<&V::simulationStepsPerFrame>("simulationStepsPerFrame", "SimulationStepsPerFrame",
                                           "control=slider|min=1|max=5|delta=1|category=2D Water Simulation"),
      Integer<&V::dropsPerSecond>("dropsPerSecond", "DropsPerSecond",
                                  "control=slider|min=0|max=100|delta=1.0|category=2D Water Simulation"),
      Number<&V::viscosity>("viscosity", "Viscosity",
                            "control=slider|min=0.0|max=1.0|delta=0.01|category=2D Water Simulation"),
      Number<&V::reflectionFarClipPlane>("reflectionFarClipPlane", "ReflectionFarClipPlane",
                                         "control=slider|min=0.0|max=500.0|delta=1.0|category=Reflections"),
      Number<&V::reflectionLightFadeStart>("reflectionLightFadeStart", "ReflectionLightFadeStart",
                                           "control=slider|min=0.0|max=200.0|delta=1.0|category=Reflections",
                                           SetReflectionLightFadeStartThunk),
      Number<&V::reflectionLightFadeEnd>("reflectionLightFadeEnd", "ReflectionLightFadeEnd",
                                         "control=slider|min=0.0|max=200.0|delta=1.0|category=Reflections",
                                         SetReflectionLightFadeEndThunk),
      Truth<&V::compareReflectionProxiesIn2D>("compareReflectionProxiesIn2D", "CompareReflectionProxiesIn2D",
                                              "control=truth|caption=Proxy check in 2D|category=Reflections"),
      StringProperty("waterWaveTexture", "WaterWaveTexture", "control=resource|type=*.bmp;*.tga|category=Perlin Water",
                     GetWaterWaveTextureThunk, SetWaterWaveTextureThunk),
      Number<&V::waterWaveSpeed>("waterWaveSpeed", "WaterWaveSpeed",
                                 "control=slider|min=0.0|max=1.0|delta=0.01|category=Perlin Water"),
      Number<&V::waterWaveSpeedVariance>("waterWaveSpeedVariance", "WaterWaveSpeedVariance",
                                         "control=slider|min=0.0|max=1.0|delta=0.01|category=Perlin Water"),
      Number<&V::waterWaveDirectionSpread>("waterWaveDirectionSpread", "WaterWaveDirectionSpread",
                                           "control=slider|min=0.0|max=1.0|delta=0.01|category=Perlin Water"),
      Number<&V::waterWaveSharpness>("waterWaveSharpness", "WaterWaveSharpness",
                                     "control=slider|min=0.0|max=1.0|delta=0.01|category=Perlin Water"),
      Number<&V::waterWavePower>("waterWavePower", "WaterWavePower",
                                 "control=slider|min=0.0|max=1.0|delta=0.01|category=Perlin Water"),
      Number<&V::waterWaveNormalScale>("waterWaveNormalScale", "WaterWaveNormalScale",
                                       "control=slider|min=0.0|max=1.0|delta=0.01|category=Perlin Water"),
  };
  // The table is a local built for this call, and each row is handed over by reference while it is
  // still alive.
  for (const Property& p : properties) AddProperty(type, p);
  // Stays after the loop, once the type holds its whole set of properties.
  type->Finalize();
  return type;
}

// Effects should be destroyed before this call, because each was constructed with a pointer to
// this type. The list and the current effect are left untouched.
void UnregisterGFXEffectType() {
  delete GFXEffect::s_type;
  // Without this reset, the next registration would return the deleted type, and CastToGFXEffect
  // would compare against it.
  GFXEffect::s_type = nullptr;
}
