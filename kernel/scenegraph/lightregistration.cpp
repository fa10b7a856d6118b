// The registered script type "Light": its properties.
#include "kernel/scenegraph/light.h"
#include "kernel/script/entity/entitytype.h"

namespace {

// A static_cast from void* neither checks nor adjusts the pointer, so each thunk below must be
// handed exactly the address at which a Light object starts. The thunks are free functions with a
// plain void* first argument, so that they fit the getter and setter pointers that
// RegisterLightType passes on.
Light* AsLight(void* object) { return static_cast<Light*>(object); }

uint8_t GetCauseShadowsThunk(void* l) { return AsLight(l)->m_causeShadows; }
// Any nonzero value is stored as 1, so 4 reads back as 1. The setters for causePOMShadows and
// textured do the same.
void SetCauseShadowsThunk(void* l, uint8_t v) { AsLight(l)->m_causeShadows = v ? 1 : 0; }
uint8_t GetCausePOMShadowsThunk(void* l) { return AsLight(l)->m_causePOMShadows; }
void SetCausePOMShadowsThunk(void* l, uint8_t v) { AsLight(l)->m_causePOMShadows = v ? 1 : 0; }
uint32_t GetLightTypeThunk(void* l) { return static_cast<uint32_t>(AsLight(l)->GetLightType()); }
// The property carries an unsigned value while the setter takes a signed one, hence the cast. The
// setter, not this thunk, deals with numbers outside the dropdown, among them LIGHT_TEXTURED_SPOT
// (5).
void SetLightTypeThunk(void* l, uint32_t v) { AsLight(l)->SetLightTypeAsInt(static_cast<int32_t>(v)); }
uint8_t GetTexturedThunk(void* l) { return AsLight(l)->m_textured; }
void SetTexturedThunk(void* l, uint8_t v) { AsLight(l)->m_textured = v ? 1 : 0; }
Vector GetColorThunk(void* l) { return AsLight(l)->GetColor().GetVector(); }
// Only three components travel through the property. SetColorAsVector puts 1 in the fourth, so
// reading a colour and writing it back replaces a fourth component given through SetColor.
void SetColorThunk(void* l, const Vector& v) { AsLight(l)->SetColorAsVector(v); }
float GetBrightnessThunk(void* l) { return AsLight(l)->m_brightness; }
// Written straight to the field without a clamp. The 0 to 10 of the slider stands only in the
// descriptor string, so a script value of 25 is kept as it is.
void SetBrightnessThunk(void* l, float v) { AsLight(l)->m_brightness = v; }
float GetShadowPowerThunk(void* l) { return AsLight(l)->m_shadowPower; }
void SetShadowPowerThunk(void* l, float v) { AsLight(l)->m_shadowPower = v; }
float GetRangeThunk(void* l) { return AsLight(l)->GetRange(); }
// From here to the aspect ratio each write goes through a Light setter, because these values fall
// under the invariants listed in light.h. Writing the fields directly would bypass them.
void SetRangeThunk(void* l, float v) { AsLight(l)->SetRange(v); }
float GetAttnStartThunk(void* l) { return AsLight(l)->GetAttnStart(); }
void SetAttnStartThunk(void* l, float v) { AsLight(l)->SetAttnStart(v); }
float GetDistFadeStartThunk(void* l) { return AsLight(l)->GetDistFadeStart(); }
void SetDistFadeStartThunk(void* l, float v) { AsLight(l)->SetDistFadeStart(v); }
float GetDistFadeEndThunk(void* l) { return AsLight(l)->GetDistFadeEnd(); }
void SetDistFadeEndThunk(void* l, float v) { AsLight(l)->SetDistFadeEnd(v); }
float GetInnerConeThunk(void* l) { return AsLight(l)->GetInnerConeAngle(); }
void SetInnerConeThunk(void* l, float v) { AsLight(l)->SetInnerConeAngle(v); }
float GetOuterConeThunk(void* l) { return AsLight(l)->GetOuterConeAngle(); }
void SetOuterConeThunk(void* l, float v) { AsLight(l)->SetOuterConeAngle(v); }
float GetWidthThunk(void* l) { return AsLight(l)->GetExtent(0); }
// Width, height, depth and aspect ratio share one array in Light, and the index is the only thing
// that tells them apart: 0, 1, 2 and 3 in this order.
void SetWidthThunk(void* l, float v) { AsLight(l)->SetExtent(0, v); }
float GetHeightThunk(void* l) { return AsLight(l)->GetExtent(1); }
void SetHeightThunk(void* l, float v) { AsLight(l)->SetExtent(1, v); }
float GetDepthThunk(void* l) { return AsLight(l)->GetExtent(2); }
void SetDepthThunk(void* l, float v) { AsLight(l)->SetExtent(2, v); }
float GetAspectRatioThunk(void* l) { return AsLight(l)->GetExtent(3); }
void SetAspectRatioThunk(void* l, float v) { AsLight(l)->SetExtent(3, v); }

const char* GetTextureThunk(void* l) { return AsLight(l)->GetTexture(); }
// Null and "" both mean no texture, and the getter answers "" in that case, so a value read here
// can be written back unchanged.
void SetTextureThunk(void* l, const char* path) { AsLight(l)->SetTexture(path); }
float GetTextureOffsetXThunk(void* l) { return AsLight(l)->m_textureOffsetX; }
// The four texture placement numbers are plain fields like brightness: the value is stored as
// given and nothing else is called.
void SetTextureOffsetXThunk(void* l, float v) { AsLight(l)->m_textureOffsetX = v; }
float GetTextureOffsetYThunk(void* l) { return AsLight(l)->m_textureOffsetY; }
void SetTextureOffsetYThunk(void* l, float v) { AsLight(l)->m_textureOffsetY = v; }
float GetTextureScaleXThunk(void* l) { return AsLight(l)->m_textureScaleX; }
void SetTextureScaleXThunk(void* l, float v) { AsLight(l)->m_textureScaleX = v; }
float GetTextureScaleYThunk(void* l) { return AsLight(l)->m_textureScaleY; }
void SetTextureScaleYThunk(void* l, float v) { AsLight(l)->m_textureScaleY = v; }

// The integer argument is ignored. The caller receives a newly allocated light, built with the
// type it was created from.
Entity* LightFactory(int, EntityType* type) { return new Light(type); }

}  // namespace

// Can be called repeatedly: once s_type is set, later calls return the same type and add no
// property twice.
EntityType* RegisterLightType() {
  if (Light::s_type) return Light::s_type;
  // The result is dropped. The call comes before the factory is set, so the light list has been
  // asked for before the first light is made through this type.
  GetLightList();
  // Registering the parent type here, as the constructor argument, means that it exists before the
  // Light type is built on it, whatever order the callers register types in.
  EntityType* type = new EntityType("Light", RegisterPivotNodeType());
  Light::s_type = type;
  type->SetFactory(LightFactory);
  type->AddTruthProperty("causeShadows", GetCauseShadowsThunk, "Light::GetCauseShadows", SetCauseShadowsThunk,
                         "Light::SetCauseShadows", "control=truth|name=|", "bool");
  type->AddTruthProperty("causePOMShadows", GetCausePOMShadowsThunk, "Light::GetCausePOMShadows",
                         SetCausePOMShadowsThunk, "Light::SetCausePOMShadows", "control=truth|name=|", "bool");
  // The numbers after the colons must stay equal to the LightType values, since the chosen one
  // goes to SetLightTypeAsInt unchanged. The list leaves out 0 and 5; a textured spot is picked as
  // Spot together with the textured property.
  type->AddIntegerProperty("lightType", GetLightTypeThunk, "Light::GetLightTypeAsInt", SetLightTypeThunk,
                           "Light::SetLightTypeAsInt",
                           "control=dropdown|items=Point:1,Spot:2,Box:6,Frustum:7,Directional:3,Ambient:4", "int");
  type->AddTruthProperty("textured", GetTexturedThunk, "Light::GetTextured", SetTexturedThunk, "Light::SetTextured",
                         "control=truth", "bool");
  type->AddVectorProperty("lightColorRGB", GetColorThunk, "Light::GetColorAsVector", SetColorThunk,
                          "Light::SetColorAsVector", "control=colorrgb", "ConstVectorRef");
  // One row holds all that AddNumberProperty needs for a float property, so a new one takes a
  // thunk pair and a row.
  struct Number {
    const char* name;
    NumberGetter getter;
    const char* getterName;
    NumberSetter setter;
    const char* setterName;
    const char* descriptor;
  };
  // The slider limits do not replace the invariants of Light. The outer cone slider reaches 0.0,
  // for instance, while light.h asks for at least 0.1; a value from the slider still passes
  // through SetOuterConeAngle.
  static const Number kNumbers[] = {
      {"brightness", GetBrightnessThunk, "Light::GetBrightness", SetBrightnessThunk, "Light::SetBrightness",
       "control=slider|min=0|max=10"},
      {"shadowPower", GetShadowPowerThunk, "Light::GetShadowPower", SetShadowPowerThunk, "Light::SetShadowPower",
       "control=slider|min=0|max=1"},
      {"range", GetRangeThunk, "Light::GetRange", SetRangeThunk, "Light::SetRange", "control=slider|min=0.2|max=100"},
      {"attnStart", GetAttnStartThunk, "Light::GetAttnStart", SetAttnStartThunk, "Light::SetAttnStart",
       "control=slider|min=0|max=1"},
      {"distFadeStart", GetDistFadeStartThunk, "Light::GetDistFadeStart", SetDistFadeStartThunk,
       "Light::SetDistFadeStart", "control=slider|min=0|max=500"},
      {"distFadeEnd", GetDistFadeEndThunk, "Light::GetDistFadeEnd", SetDistFadeEndThunk, "Light::SetDistFadeEnd",
       "control=slider|min=0|max=500"},
      {"innerConeAngle", GetInnerConeThunk, "Light::GetInnerConeAngle", SetInnerConeThunk,
       "Light::SetInnerConeAngle", "control=slider|min=0.0|max=90.0"},
      {"outerConeAngle", GetOuterConeThunk, "Light::GetOuterConeAngle", SetOuterConeThunk,
       "Light::SetOuterConeAngle", "control=slider|min=0.0|max=90.0"},
      {"width", GetWidthThunk, "Light::GetWidth", SetWidthThunk, "Light::SetWidth", "control=slider|min=0.0|max=100.0"},
      {"height", GetHeightThunk, "Light::GetHeight", SetHeightThunk, "Light::SetHeight",
       "control=slider|min=0.0|max=100.0"},
      {"depth", GetDepthThunk, "Light::GetDepth", SetDepthThunk, "Light::SetDepth", "control=slider|min=0.0|max=100.0"},
      {"aspectRatio", GetAspectRatioThunk, "Light::GetAspectRatio", SetAspectRatioThunk, "Light::SetAspectRatio",
       "control=slider|min=0.0|max=3.0"},
  };
  for (const Number& n : kNumbers)
    type->AddNumberProperty(n.name, n.getter, n.getterName, n.setter, n.setterName, n.descriptor, "float");
  type->AddStringProperty("texture", GetTextureThunk, "Light::GetTexture", SetTextureThunk, "Light::SetTexture",
                          "control=resource|type=*.bmp", "const char*");
  // Kept apart from the first table so that the texture path is added between the two groups and
  // stands directly before its own offsets and scales.
  static const Number kTextureNumbers[] = {
      {"textureOffsetX", GetTextureOffsetXThunk, "Light::GetTextureOffsetX", SetTextureOffsetXThunk,
       "Light::SetTextureOffsetX", "control=slider|min=-5.0|max=5.0"},
      {"textureOffsetY", GetTextureOffsetYThunk, "Light::GetTextureOffsetY", SetTextureOffsetYThunk,
       "Light::SetTextureOffsetY", "control=slider|min=-5.0|max=5.0"},
      {"textureScaleX", GetTextureScaleXThunk, "Light::GetTextureScaleX", SetTextureScaleXThunk,
       "Light::SetTextureScaleX", "control=slider|min=0.0|max=5.0"},
      {"textureScaleY", GetTextureScaleYThunk, "Light::GetTextureScaleY", SetTextureScaleYThunk,
       "Light::SetTextureScaleY", "control=slider|min=0.0|max=5.0"},
  };
  for (const Number& n : kTextureNumbers)
    type->AddNumberProperty(n.name, n.getter, n.getterName, n.setter, n.setterName, n.descriptor, "float");
  // Called last, after every property has been added.
  type->Finalize();
  return type;
}

// Deleting a null type does nothing, so a call without a registration is allowed. Resetting the
// pointer lets RegisterLightType build the type again. Lights are not looked at here, so those
// that still refer to the type have to be gone before.
void UnregisterLightType() {
  delete Light::s_type;
  Light::s_type = nullptr;
}
