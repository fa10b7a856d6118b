/*
 * Implements the texture-based material: it holds shading values, map overrides and derived shader
 * inputs, and exposes them to scripts and the editor as properties. A script write runs through a
 * small thunk into a setter, which clamps or stores the value and then refreshes what depends on
 * it, such as LOD factors, channel values or the gradient texture. Sheets that scroll or animate
 * sit in a shared list that UpdateTextureSheets walks with the frame time. Gradient textures are
 * lent out from a shared pool and returned when no longer needed. Register must run before
 * CastToTextureSheet can recognise a sheet.
 */
#include "kernel/assets/book/texturesheet.h"

#include <cmath>
#include <cstring>

#include "kernel/assets/texture/texture.h"
#include "kernel/assets/texture/textureanimation.h"
#include "kernel/scenegraph/frameclock.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "libs/toolbox/keycurve.h"
#include "libs/toolbox/logsink.h"

// Null until Register and again after Unregister. The constructor and CastToTextureSheet both cope
// with null, the first by falling back to the type it was given, the second by returning null.
EntityType* TextureSheet::s_type = nullptr;

namespace {

// The sheets that scroll or animate, and the gradient textures waiting for
// a sheet; both exist while they hold something.
vec<TextureSheet*>* g_sheetUpdateList = nullptr;
vec<TextureBuffer*>* g_gradientPool = nullptr;
// While this is null, GetEffectiveReflectionType works as if the option were 1, which leaves the
// reflection type of a sheet as it was set.
ReflectionOptionSource g_reflectionSource = nullptr;

const uint32_t kSheetHiddenBit3 = 1u << 3;

// ---------------------------------------------------------------- globals

int FindInSheetUpdateList(const TextureSheet* sheet) {
  // The list pointer is tested on each pass because the vector does not exist while no sheet needs
  // updates, so a search without a list ends at -1.
  for (int i = 0; g_sheetUpdateList && i < g_sheetUpdateList->Count(); ++i)
    if ((*g_sheetUpdateList)[i] == sheet) return i;
  return -1;
}

// Does not look for duplicates, so callers test IsInUpdateList first. A sheet entered twice would
// be updated twice a frame, and since removal erases one entry, its destructor would leave a
// dangling pointer behind.
void AddToSheetUpdateList(TextureSheet* sheet) {
  if (!g_sheetUpdateList) g_sheetUpdateList = new vec<TextureSheet*>(kAssetMemoryCategory, ALLOCATOR_DEFAULT);
  g_sheetUpdateList->PushBack(sheet);
}

// Harmless for a sheet that is not listed, which lets the destructor call it without a test.
void RemoveFromSheetUpdateList(const TextureSheet* sheet) {
  const int index = FindInSheetUpdateList(sheet);
  if (index < 0) return;
  g_sheetUpdateList->Erase(index);
  // The vector goes away with its last entry, so code that loops over the list has to test the
  // global pointer again after anything that may remove a sheet.
  if (g_sheetUpdateList->Count() > 0) return;
  delete g_sheetUpdateList;
  g_sheetUpdateList = nullptr;
}

// Hands ownership of a one-row texture to the caller. A pooled one is taken from the end and still
// holds the gradient of its previous user, so the caller must fill it before use. The emptied
// vector stays allocated until ReleaseGradientPool.
TextureBuffer* TakePooledGradient() {
  if (g_gradientPool && g_gradientPool->Count() > 0) {
    TextureBuffer* texture = (*g_gradientPool)[g_gradientPool->Count() - 1];
    g_gradientPool->Erase(g_gradientPool->Count() - 1);
    return texture;
  }
  // Without a graphics device there is no texture, and the sheet goes on with a null gradient.
  // UpdateGradientTexture asks again the next time a value it depends on is set.
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return nullptr;
  TextureBuffer* texture =
      gfx->CreateTexture(ALLOCATOR_DEFAULT, kSheetGradientWidth, 1, GFX_TEXFMT_ARGB8_LIN, TEXKIND_STATIC1, TEXDIM_2D);
  if (texture) texture->RecreateDeviceTexture();
  return texture;
}

// Takes ownership of the texture, and the caller must clear its own pointer afterwards. Null is
// accepted, so a sheet without a gradient can call this freely.
void ReturnPooledGradient(TextureBuffer* texture) {
  if (!texture) return;
  if (!g_gradientPool) g_gradientPool = new vec<TextureBuffer*>(kAssetMemoryCategory, ALLOCATOR_DEFAULT);
  // If the vector cannot take the entry, nobody would own the texture any more, so it is deleted
  // here.
  if (!g_gradientPool->PushBack(texture)) delete texture;
}

// A channel of a gradient texel: the product with 255, cut to 0-255.
uint32_t GradientChannel(float value) {
  // The fraction is cut, not rounded: 0.5 gives 127.5 and so 127, while 1.0 gives exactly 255.
  const float scaled = value * 255.0f;
  // Written as a negated comparison so that NaN also ends up as 0. Both range tests come before
  // the cast because converting a negative or too large float to an unsigned integer is undefined.
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  return static_cast<uint32_t>(scaled);
}

// ---------------------------------------------------------------- thunks

TextureSheet* AsTextureSheet(void* object) { return static_cast<TextureSheet*>(static_cast<Entity*>(object)); }

// The field is a template argument, so each property gets its own plain function without any
// stored state. The object pointer must have been an Entity pointer when it became void, because
// AsTextureSheet converts back through Entity.
template <float TextureSheetValues::*F>
float SheetNumberGet(void* o) { return AsTextureSheet(o)->Values().*F; }
// Writes the field directly, without clamping or refreshing anything. A field with a range or with
// dependent state needs a thunk that calls its setter instead, as opacity and specularSize have.
template <float TextureSheetValues::*F>
void SheetNumberSet(void* o, float v) { AsTextureSheet(o)->MutableValues().*F = v; }
template <int32_t TextureSheetValues::*F>
uint32_t SheetIntegerGet(void* o) { return static_cast<uint32_t>(AsTextureSheet(o)->Values().*F); }
// Integers travel through the property interface as unsigned, so a negative value such as a
// renderOrder of -10 wraps on the way in and the cast brings it back.
template <int32_t TextureSheetValues::*F>
void SheetIntegerSet(void* o, uint32_t v) { AsTextureSheet(o)->MutableValues().*F = static_cast<int32_t>(v); }
template <uint8_t TextureSheetValues::*F>
uint8_t SheetTruthGet(void* o) { return AsTextureSheet(o)->Values().*F; }
// Any nonzero byte is stored as 1, so the flags hold just 0 or 1 when written from script.
template <uint8_t TextureSheetValues::*F>
void SheetTruthSet(void* o, uint8_t v) { AsTextureSheet(o)->MutableValues().*F = v ? 1 : 0; }

// K follows the index of SetLodValue: 0 and 1 are the distance and fade of POM, 2 and 3 those of
// the normal map.
template <int K>
float SheetLodGet(void* o) { return AsTextureSheet(o)->GetLodValue(K); }
template <int K>
void SheetLodSet(void* o, float v) { AsTextureSheet(o)->SetLodValue(K, v); }
// K is 0 for U, 1 for V, 2 for U2 and 3 for V2, the same order as in uvOffset. The setter goes
// through SetScrollSpeed because a changed speed can move the sheet into or out of the update
// list.
template <int K>
float SheetScrollGet(void* o) { return AsTextureSheet(o)->Values().scrollSpeed[K]; }
template <int K>
void SheetScrollSet(void* o, float v) { AsTextureSheet(o)->SetScrollSpeed(K, v); }
// S is a map slot (MAPSLOT_...), not a texture kind; SheetSlotOfKind translates between the two.
template <int S>
const char* SheetOverrideGet(void* o) { return AsTextureSheet(o)->GetMapOverrideName(S); }
template <int S>
void SheetOverrideSet(void* o, const char* v) { AsTextureSheet(o)->SetMapOverride(S, v); }
template <int S>
uint32_t SheetChannelGet(void* o) { return static_cast<uint32_t>(AsTextureSheet(o)->GetMapChannel(S)); }
template <int S>
void SheetChannelSet(void* o, uint32_t v) { AsTextureSheet(o)->SetMapChannel(S, static_cast<int32_t>(v)); }

// Reads the first three floats of a four-float color; the fourth component does not reach the
// script through a vector property.
Vector SheetColorOf(const float* c) { return Vector(c[0], c[1], c[2]); }

Entity* SheetTextureGet(void* o) { return static_cast<Entity*>(AsTextureSheet(o)->GetTexture()); }
// A null result of the cast is passed on and leaves the sheet without a texture.
void SheetTextureSet(void* o, Entity* e) { AsTextureSheet(o)->SetTexture(CastToTexture(e)); }
const char* SheetTexturePathGet(void* o) { return AsTextureSheet(o)->GetTexturePath(); }
uint32_t SheetRenderTypeGet(void* o) { return static_cast<uint32_t>(AsTextureSheet(o)->Values().renderType); }
void SheetRenderTypeSet(void* o, uint32_t v) { AsTextureSheet(o)->SetRenderType(static_cast<int32_t>(v)); }
Vector SheetSelfIlluminanceColorGet(void* o) { return SheetColorOf(AsTextureSheet(o)->Values().selfIlluminanceColor); }
void SheetSelfIlluminanceColorSet(void* o, const Vector& v) { AsTextureSheet(o)->SetSelfIlluminanceColor(v); }
void SheetSpecularSizeSet(void* o, float v) { AsTextureSheet(o)->SetSpecularSize(v); }
void SheetOpacitySet(void* o, float v) { AsTextureSheet(o)->SetOpacity(v); }
void SheetShadowPowerSet(void* o, float v) { AsTextureSheet(o)->SetShadowPower(v); }
uint32_t SheetAlphaThresholdGet(void* o) { return AsTextureSheet(o)->Values().alphaThreshold; }
// The value stays unsigned up to the setter, so a negative number from a script arrives as a huge
// one and is clamped to 255.
void SheetAlphaThresholdSet(void* o, uint32_t v) { AsTextureSheet(o)->SetAlphaThreshold(v); }
void SheetEnableAnimationSet(void* o, uint8_t v) { AsTextureSheet(o)->SetEnableAnimation(v != 0); }
void SheetAnimDelaySet(void* o, uint32_t v) { AsTextureSheet(o)->SetAnimationDelayInMs(static_cast<int32_t>(v)); }
const char* SheetDepthFadeGradientGet(void* o) { return AsTextureSheet(o)->GetDepthFadeGradient(); }
void SheetDepthFadeGradientSet(void* o, const char* v) { AsTextureSheet(o)->SetDepthFadeGradient(v); }
const char* SheetDepthFadeGradientAlphaGet(void* o) { return AsTextureSheet(o)->GetDepthFadeGradientAlpha(); }
void SheetDepthFadeGradientAlphaSet(void* o, const char* v) { AsTextureSheet(o)->SetDepthFadeGradientAlpha(v); }
void SheetUseWaterDepthFadeSet(void* o, uint8_t v) { AsTextureSheet(o)->SetUseWaterDepthFade(v != 0); }
Vector SheetMaterialColorGet(void* o) { return SheetColorOf(AsTextureSheet(o)->Values().materialColor); }
void SheetMaterialColorSet(void* o, const Vector& v) { AsTextureSheet(o)->SetMaterialColor(v); }
float SheetMaterialColorAlphaGet(void* o) { return AsTextureSheet(o)->Values().materialColor[3]; }
void SheetMaterialColorAlphaSet(void* o, float v) { AsTextureSheet(o)->SetMaterialColorAlpha(v); }
void SheetNumHeightSamplesSet(void* o, uint32_t v) { AsTextureSheet(o)->SetNumHeightSamples(static_cast<int32_t>(v)); }
Vector SheetFallOffColorGet(void* o) { return SheetColorOf(AsTextureSheet(o)->Values().fallOffColor); }
void SheetFallOffColorSet(void* o, const Vector& v) {
  // A script vector has three components; the fourth keeps its value.
  const float color[4] = {v.x, v.y, v.z, AsTextureSheet(o)->Values().fallOffColor[3]};
  AsTextureSheet(o)->SetFallOffColor(color);
}
Entity* SheetOwningTextureGet(void* o) { return static_cast<Entity*>(AsTextureSheet(o)->GetTexture()); }

// "TextureSheet::Get" / "Set" and the name with its first letter raised.
Str SheetAccessorName(const char* prefix, const char* name, const char* suffix) {
  // Example: "Get", "renderType" and "AsInt" give "TextureSheet::GetRenderTypeAsInt".
  Str text("TextureSheet::");
  text += prefix;
  Str rest(name);
  // Raises a lower-case ASCII first letter and leaves anything else alone. The test for an empty
  // name keeps the index valid.
  if (!rest.IsEmpty() && rest[0] >= 'a' && rest[0] <= 'z') rest[0] = static_cast<char>(rest[0] - 'a' + 'A');
  text += rest;
  text += suffix ? suffix : "";
  return text;
}

// One row of registration data for a float property. The descriptor text tells the editor which
// control, limits, caption and category to use; its min and max do not clamp values here, which is
// up to the setter.
struct SheetNumberEntry {
  const char* name;
  NumberGetter get;
  NumberSetter set;
  const char* descriptor;
};
struct SheetIntegerEntry {
  const char* name;
  IntegerGetter get;
  IntegerSetter set;
  const char* descriptor;
};
struct SheetTruthEntry {
  const char* name;
  TruthGetter get;
  TruthSetter set;
  const char* descriptor;
};

// Builds both accessor names from the property name. Properties whose accessor names do not follow
// that pattern are registered directly on the type in Register.
void AddSheetNumber(EntityType* type, const SheetNumberEntry& e) {
  type->AddNumberProperty(e.name, e.get, SheetAccessorName("Get", e.name, "").CStr(), e.set,
                          SheetAccessorName("Set", e.name, "").CStr(), e.descriptor, "float");
}
// The suffix goes on both accessor names: "AsInt" for most values that are picked from a dropdown,
// empty for plain numbers and the map channels.
void AddSheetInteger(EntityType* type, const SheetIntegerEntry& e, const char* suffix) {
  type->AddIntegerProperty(e.name, e.get, SheetAccessorName("Get", e.name, suffix).CStr(), e.set,
                           SheetAccessorName("Set", e.name, suffix).CStr(), e.descriptor, "int");
}
void AddSheetTruth(EntityType* type, const SheetTruthEntry& e) {
  type->AddTruthProperty(e.name, e.get, SheetAccessorName("Get", e.name, "").CStr(), e.set,
                         SheetAccessorName("Set", e.name, "").CStr(), e.descriptor, "bool");
}

// Each macro expands to two initializers, the getter and the setter of one field, and so fills the
// middle two members of an entry. They are undefined again at the end of the file.
#define TS_NUM(field) SheetNumberGet<&TextureSheetValues::field>, SheetNumberSet<&TextureSheetValues::field>
#define TS_INT(field) SheetIntegerGet<&TextureSheetValues::field>, SheetIntegerSet<&TextureSheetValues::field>
#define TS_TRUTH(field) SheetTruthGet<&TextureSheetValues::field>, SheetTruthSet<&TextureSheetValues::field>

// Shared by the eight map override properties, which differ in their slot but not in their
// control.
const char* const kSheetOverrideDescriptor = "control=resource|type=*.bmp|category=Map control";
const char* const kSheetChannelDescriptor = "control=dropdown|items=0:0,1:1|category=Map control";
// The item list is common to srcBlend and dstBlend; Register puts the control in front and a
// separate caption behind it.
const char* const kSheetBlendItems =
    "items=zero:1,one:2,srcColor:3,invSrcColor:4,srcAlpha:5,invSrcAlpha:6,dstAlpha:7,invDestAlpha:8,dstColor:9,"
    "invDstColor:10,srcAlphaSat:11";

// ---------------------------------------------------------------- the editor list

enum SheetEditorCondition {
  SHEET_ALWAYS,
  // The conditions from here to SHEET_POM_ON build on each other: a normal map, then normal
  // mapping switched on, then a height map as well, then POM switched on. A property thus shows up
  // only when the ones it depends on can have an effect.
  SHEET_HAS_NORMAL_MAP,
  SHEET_NORMAL_MAPPING,
  SHEET_POM_MAPS,
  SHEET_POM_ON,
  SHEET_ANIMATION_ON,
  SHEET_MANUAL_BLEND,
  SHEET_WATER_DEPTH_FADE
};

// Turns a render type into its mask bit, so RT(3) is 8. The argument must lie in 0-31, as a shift
// outside that range is undefined; CollectPropertyInstances tests this before it calls RT with a
// stored type.
constexpr uint32_t RT(int type) { return 1u << type; }
const uint32_t kAllTypes = 0xFFFFFFFFu;
// Types 1 and 7, that is 2 | 128 = 130.
const uint32_t kBlendedSky = RT(1) | RT(7);
const uint32_t kLitTypes = RT(0) | RT(1) | RT(10) | RT(11);

// A property is listed when both the bit of the sheet's render type and the condition match. The
// same name may stand in several rows so that it appears at a different place for another render
// type, as materialColor does for types 2 and 3 and for type 6. The array size is written out, so
// an added row needs a larger number there.
struct SheetEditorEntry {
  const char* name;
  uint32_t renderTypes;
  SheetEditorCondition condition;
};

// The property of each entry is named by the signature up to its ':'.
const SheetEditorEntry kSheetEditorList[80] = {
    {"name", kAllTypes, SHEET_ALWAYS},
    {"script", kAllTypes, SHEET_ALWAYS},
    {"renderType", kAllTypes, SHEET_ALWAYS},
    {"isLit", kBlendedSky, SHEET_ALWAYS},
    {"alphaThreshold", kAllTypes, SHEET_ALWAYS},
    {"renderOrder", kBlendedSky, SHEET_ALWAYS},
    {"twoSided", kAllTypes & ~(RT(6) | RT(9)), SHEET_ALWAYS},
    {"bloomPower", kAllTypes & ~(RT(3) | RT(6) | RT(9)), SHEET_ALWAYS},
    {"uScrollSpeed", kAllTypes & ~RT(6), SHEET_ALWAYS},
    {"vScrollSpeed", kAllTypes & ~RT(6), SHEET_ALWAYS},
    {"u2ScrollSpeed", kAllTypes & ~RT(6), SHEET_ALWAYS},
    {"v2ScrollSpeed", kAllTypes & ~RT(6), SHEET_ALWAYS},
    {"resetUVOffset", kAllTypes & ~RT(6), SHEET_ALWAYS},
    {"selfIlluminance", kAllTypes & ~(RT(2) | RT(3) | RT(6) | RT(9)), SHEET_ALWAYS},
    {"selfIlluminanceColor", kAllTypes & ~(RT(2) | RT(3) | RT(6) | RT(9)), SHEET_ALWAYS},
    {"castShadow", kAllTypes & ~(RT(7) | RT(9)), SHEET_ALWAYS},
    {"receiveShadow", kAllTypes & ~(RT(7) | RT(9)), SHEET_ALWAYS},
    {"shadowPower", kLitTypes, SHEET_ALWAYS},
    {"specularPower", kAllTypes & ~RT(9), SHEET_ALWAYS},
    {"specularSize", kAllTypes & ~RT(9), SHEET_ALWAYS},
    {"enableNormalMapping", kAllTypes & ~(RT(2) | RT(3) | RT(6) | RT(9)), SHEET_HAS_NORMAL_MAP},
    {"normalMapPower", kLitTypes, SHEET_NORMAL_MAPPING},
    {"enablePOM", kAllTypes & ~(RT(2) | RT(3) | RT(6)), SHEET_POM_MAPS},
    {"heightScale", kAllTypes & ~(RT(2) | RT(3) | RT(6)), SHEET_POM_ON},
    {"heightBias", kAllTypes & ~(RT(2) | RT(3) | RT(6)), SHEET_POM_ON},
    {"numHeightSamples", kAllTypes & ~(RT(2) | RT(3) | RT(6)), SHEET_POM_ON},
    {"numLightSamples", kAllTypes & ~(RT(2) | RT(3) | RT(6)), SHEET_POM_ON},
    {"fallOffColor", RT(10), SHEET_ALWAYS},
    {"fallOffPower", RT(10), SHEET_ALWAYS},
    {"depthFadeGradient", RT(10), SHEET_ALWAYS},
    {"opacity", RT(1), SHEET_ALWAYS},
    {"writeDepthBuffer", RT(1), SHEET_ALWAYS},
    {"enableAnimation", kAllTypes, SHEET_ALWAYS},
    {"animationDelayInMs", kAllTypes, SHEET_ANIMATION_ON},
    {"opacity", kBlendedSky, SHEET_ALWAYS},
    {"writeDepthBuffer", RT(1), SHEET_ALWAYS},
    {"blendType", kBlendedSky | RT(9), SHEET_ALWAYS},
    {"srcBlend", kBlendedSky | RT(9), SHEET_MANUAL_BLEND},
    {"dstBlend", kBlendedSky | RT(9), SHEET_MANUAL_BLEND},
    {"blendOp", kBlendedSky | RT(9), SHEET_MANUAL_BLEND},
    {"glassThickness", RT(2), SHEET_ALWAYS},
    {"useWaterDepthFade", RT(3), SHEET_ALWAYS},
    {"depthFogPower", RT(3), SHEET_WATER_DEPTH_FADE},
    {"depthFadeScale", RT(3), SHEET_WATER_DEPTH_FADE},
    {"depthFadeGradient", RT(3), SHEET_WATER_DEPTH_FADE},
    {"depthFadeGradientAlpha", RT(3), SHEET_WATER_DEPTH_FADE},
    {"materialColor", RT(2) | RT(3), SHEET_ALWAYS},
    {"materialColorAlpha", RT(2) | RT(3), SHEET_ALWAYS},
    {"fresnelPower", RT(2) | RT(3) | RT(11), SHEET_ALWAYS},
    {"waterEffectFadeRange", RT(3), SHEET_ALWAYS},
    {"reflectionType", RT(0) | RT(2) | RT(3) | RT(10) | RT(11), SHEET_ALWAYS},
    {"reflectionBumpPower", RT(2) | RT(3), SHEET_ALWAYS},
    {"refractionBumpPower", RT(2) | RT(3), SHEET_ALWAYS},
    {"reflectionLightFactor", RT(0) | RT(2) | RT(3) | RT(10), SHEET_ALWAYS},
    {"maxReflection", RT(2) | RT(3) | RT(11), SHEET_ALWAYS},
    {"waterNormalType", RT(2) | RT(3), SHEET_ALWAYS},
    {"materialColor", RT(6), SHEET_ALWAYS},
    {"secondaryHighlightShift", RT(6), SHEET_ALWAYS},
    {"highlightBumpScale", RT(6), SHEET_ALWAYS},
    {"lodPOMDistance", RT(0) | RT(1) | RT(10), SHEET_ALWAYS},
    {"lodPOMFadeOut", RT(0) | RT(1) | RT(10), SHEET_ALWAYS},
    {"lodNormalMapDistance", RT(0) | RT(1) | RT(10), SHEET_ALWAYS},
    {"lodNormalMapFadeOut", RT(0) | RT(1) | RT(10), SHEET_ALWAYS},
    {"diffuseMapOverride", kAllTypes, SHEET_ALWAYS},
    {"diffuseMapChannel", kAllTypes, SHEET_ALWAYS},
    {"normalMapOverride", kAllTypes, SHEET_ALWAYS},
    {"normalMapChannel", kAllTypes, SHEET_ALWAYS},
    {"specularMapOverride", kAllTypes, SHEET_ALWAYS},
    {"specularMapChannel", kAllTypes, SHEET_ALWAYS},
    {"glowMapOverride", kAllTypes, SHEET_ALWAYS},
    {"glowMapChannel", kAllTypes, SHEET_ALWAYS},
    {"heightMapOverride", kAllTypes, SHEET_ALWAYS},
    {"heightMapChannel", kAllTypes, SHEET_ALWAYS},
    {"fallOffMapOverride", kAllTypes, SHEET_ALWAYS},
    {"fallOffMapChannel", kAllTypes, SHEET_ALWAYS},
    {"specSizeMapOverride", kAllTypes, SHEET_ALWAYS},
    {"specSizeMapChannel", kAllTypes, SHEET_ALWAYS},
    {"ambOccMapOverride", kAllTypes, SHEET_ALWAYS},
    {"ambOccMapChannel", kAllTypes, SHEET_ALWAYS},
    {"inheritDeferredLight", RT(1) | RT(3), SHEET_ALWAYS},
};

// Evaluated against the current state of the sheet each time the property list is collected, so a
// changed map or flag shows in the next list.
bool SheetEditorConditionHolds(const TextureSheet& sheet, SheetEditorCondition condition) {
  const TextureSheetValues& v = sheet.Values();
  // HasMap takes texture kinds: 2 leads to the normal map slot and 3 to the height map slot. An
  // override counts as well, because HasMap asks the override before the sheet's own texture.
  const bool normalMapping = v.enableNormalMapping && sheet.HasMap(2);
  switch (condition) {
    case SHEET_HAS_NORMAL_MAP:
      return sheet.HasMap(2);
    case SHEET_NORMAL_MAPPING:
      return normalMapping;
    case SHEET_POM_MAPS:
      return normalMapping && sheet.HasMap(3);
    case SHEET_POM_ON:
      return normalMapping && sheet.HasMap(3) && v.enablePOM;
    case SHEET_ANIMATION_ON:
      return v.enableAnimation != 0;
    case SHEET_MANUAL_BLEND:
      // 3 is the "manual" item of the blendType dropdown, the one setting for which the source
      // factor, destination factor and operator are offered.
      return v.blendType == 3;
    case SHEET_WATER_DEPTH_FADE:
      return v.useWaterDepthFade != 0;
    case SHEET_ALWAYS:
    default:
      return true;
  }
}

// The map slot of a texture kind (0-8); -1 for others.
int SheetSlotOfKind(int kind) {
  // Indexed by texture kind. Kinds 0 and 1 share the diffuse slot, so one override replaces both;
  // the other seven kinds have a slot each.
  static const int kSlots[9] = {MAPSLOT_DIFFUSE,  MAPSLOT_DIFFUSE,   MAPSLOT_NORMAL,
                                MAPSLOT_HEIGHT,   MAPSLOT_SPECULAR,  MAPSLOT_GLOW,
                                MAPSLOT_FALLOFF,  MAPSLOT_AMBIENT_OCCLUSION, MAPSLOT_SPECULAR_SIZE};
  return kind >= 0 && kind < 9 ? kSlots[kind] : -1;
}

}  // namespace

// ---------------------------------------------------------------- construction

TextureSheet::TextureSheet(EntityType* type)
    : Sheet(type),
      m_currentFrame(0),
      m_texture(nullptr),
      m_animationPlayer(nullptr),
      m_gradientTexture(nullptr),
      m_mapChannels() {
  // The LOD properties are declared by "TextureSheet" itself, so its type is preferred for the
  // descriptor lookup and the passed type, which may derive from it, is just the fallback. With no
  // type at all the descriptors are null.
  EntityType* sheetType = s_type ? s_type : type;
  auto descriptorOf = [sheetType](const char* name) {
    return sheetType ? sheetType->FindPropertyDescriptor(GetPropertyId(name)) : nullptr;
  };
  // POM fades out from 30 to 35 and the normal map from 60 to 65, so the defaults already meet the
  // rule of UpdateLodFades that the second fade starts no earlier than the first one ends.
  m_lodFades[0] = {descriptorOf("lodPOMDistance"), 30.0f, descriptorOf("lodPOMFadeOut"), 5.0f};
  m_lodFades[1] = {descriptorOf("lodNormalMapDistance"), 60.0f, descriptorOf("lodNormalMapFadeOut"), 5.0f};
  // The scale, bias and float channel values are derived, and nothing has set them yet at this
  // point.
  UpdateLodFades();
  UpdateChannelValues();
}

// The sheet leaves the update list first, because the list holds raw pointers and the next
// UpdateTextureSheets would otherwise call into a destroyed object. The player is deleted since
// the sheet owns it, while the gradient texture goes back to the pool for another sheet.
TextureSheet::~TextureSheet() {
  RemoveFromSheetUpdateList(this);
  delete m_animationPlayer;
  m_animationPlayer = nullptr;
  ReturnPooledGradient(m_gradientTexture);
  m_gradientTexture = nullptr;
  for (AssetRef<Texture>& map : m_maps) map.Release();
}

int32_t TextureSheet::GetSize() const { return static_cast<int32_t>(sizeof(TextureSheet)); }

// Builds the list from the table alone and does not call the base class, so a property missing
// from kSheetEditorList is not added here, even though it is registered. The order of the rows is
// the order in the list.
void TextureSheet::CollectPropertyInstances(vec<ValueCell*>& list) {
  // A render type outside 0-31 gives no bit, and then no row matches, not even those marked for
  // all types.
  const uint32_t typeBit = m_values.renderType >= 0 && m_values.renderType < 32 ? RT(m_values.renderType) : 0;
  for (const SheetEditorEntry& entry : kSheetEditorList) {
    if (!(entry.renderTypes & typeBit) || !SheetEditorConditionHolds(*this, entry.condition)) continue;
    const int32_t id = GetPropertyId(entry.name);
    // A name without a property id is skipped, as is a property for which no instance can be made,
    // so no null entries get into the list.
    ValueCell* instance = id == -1 ? nullptr : NewPropertyInstance(id, this, false, true);
    if (instance) list.PushBack(instance);
  }
}

// ---------------------------------------------------------------- texture and animation

void TextureSheet::SetTexture(Texture* texture) {
  // The animation is set up again because it is copied from the texture. This also covers a sheet
  // whose animation was enabled before it had a texture: it gets its player here.
  m_texture = texture;
  if (m_values.enableAnimation) SetUpAnimation();
}

const char* TextureSheet::GetTexturePath() const { return m_texture ? m_texture->GetAssetName() : ""; }

// Gives the sheet its own copy of the texture's animation and puts it on the update list. Does
// nothing when the texture is missing or has no animation, so it can be called at any time.
void TextureSheet::SetUpAnimation() {
  if (!m_texture || !m_texture->HasAnimation()) return;
  TextureAnimation* source = m_texture->GetAnimation();
  // A player with the same id is kept, so a repeated call does not restart a running animation.
  // Another id means another animation, and the old player is replaced.
  if (!m_animationPlayer || m_animationPlayer->GetId() != source->GetId()) {
    delete m_animationPlayer;
    m_animationPlayer = new TextureAnimation();
    source->CopyTo(*m_animationPlayer);
  }
  // The flag is tested here too, since a player may exist while animation is off. The membership
  // test prevents a second entry in the list.
  if (m_values.enableAnimation && !IsInUpdateList()) AddToSheetUpdateList(this);
}

void TextureSheet::SetEnableAnimation(bool on) {
  // An unchanged value returns early. Both sides are compared as bool because the field is a byte.
  if ((m_values.enableAnimation != 0) == on) return;
  m_values.enableAnimation = on ? 1 : 0;
  // Switching on joins the list only if the texture has an animation. Switching off goes through
  // UpdateListMembership instead of removing the sheet outright, because a scrolling sheet still
  // needs its updates.
  if (on)
    SetUpAnimation();
  else
    UpdateListMembership();
}

// Keeps the value in milliseconds for the property and a copy in seconds that Update counts down:
// 250 becomes 0.25. Setting the delay again, even to the same value, starts the countdown anew.
void TextureSheet::SetAnimationDelayInMs(int32_t ms) {
  m_values.animationDelayInMs = ms;
  m_values.animationDelay = static_cast<float>(ms) / 1000.0f;
}

// ---------------------------------------------------------------- plain setters

void TextureSheet::SetRenderType(int32_t type) {
  m_values.renderType = type;
  // Whether a sheet needs a gradient texture depends on the render type, so one may be fetched or
  // handed back here.
  UpdateGradientTexture();
}

void TextureSheet::SetSelfIlluminanceColor(const Vector& color) {
  m_values.selfIlluminanceColor[0] = color.x;
  m_values.selfIlluminanceColor[1] = color.y;
  m_values.selfIlluminanceColor[2] = color.z;
  // The script sets three components, and the fourth is fixed at 1 on every call.
  m_values.selfIlluminanceColor[3] = 1.0f;
}

// Sizes below 1 are raised to 1; there is no upper limit.
void TextureSheet::SetSpecularSize(float size) { m_values.specularSize = size < 1.0f ? 1.0f : size; }

void TextureSheet::SetOpacity(float opacity) { m_values.opacity = opacity < 0.0f ? 0.0f : (opacity > 1.0f ? 1.0f : opacity); }

void TextureSheet::SetShadowPower(float power) {
  m_values.shadowPower = power < 0.0f ? 0.0f : (power > 1.0f ? 1.0f : power);
}

void TextureSheet::SetAlphaThreshold(uint32_t threshold) {
  // Clamped before the cast to a byte, which would otherwise wrap: 300 becomes 255 and not 44.
  m_values.alphaThreshold = static_cast<uint8_t>(threshold > 255 ? 255 : threshold);
}

// Null is stored as empty text. The text is the source of the gradient, and a sheet that has a
// gradient texture gets it redrawn at once.
void TextureSheet::SetDepthFadeGradient(const char* text) {
  m_depthFadeGradient = text ? text : "";
  UpdateGradientTexture();
}

void TextureSheet::SetDepthFadeGradientAlpha(const char* text) {
  m_depthFadeGradientAlpha = text ? text : "";
  UpdateGradientTexture();
}

// Decides about the gradient for the water type alone; the falloff type keeps its gradient
// whatever this flag says.
void TextureSheet::SetUseWaterDepthFade(bool on) {
  m_values.useWaterDepthFade = on ? 1 : 0;
  UpdateGradientTexture();
}

// Leaves the fourth component alone, which belongs to SetMaterialColorAlpha, so the two properties
// can be set in either order.
void TextureSheet::SetMaterialColor(const Vector& color) {
  m_values.materialColor[0] = color.x;
  m_values.materialColor[1] = color.y;
  m_values.materialColor[2] = color.z;
}

void TextureSheet::SetMaterialColorAlpha(float alpha) { m_values.materialColor[3] = alpha; }

// Index 0-3 stands for U, V, U2 and V2; any other index is ignored.
void TextureSheet::SetScrollSpeed(int index, float speed) {
  if (index < 0 || index > 3) return;
  m_values.scrollSpeed[index] = speed;
  // With resetUVOffset on, a stopped axis returns to its start. Otherwise the texture stays where
  // the scrolling left it. Setting the flag later does not move an axis that has already stopped.
  if (speed == 0.0f && m_values.resetUVOffset) m_values.uvOffset[index] = 0.0f;
  UpdateListMembership();
}

void TextureSheet::SetNumHeightSamples(int32_t count) {
  // minHeightSamples is the lower limit, so a count of 0 or a negative one ends up as that
  // minimum.
  m_values.numHeightSamples = count < m_values.minHeightSamples ? m_values.minHeightSamples : count;
}

void TextureSheet::SetFallOffColor(const float color[4]) {
  for (int i = 0; i < 4; ++i) m_values.fallOffColor[i] = color[i];
}

// The index packs two choices: index / 2 picks the fade (0 POM, 1 normal map) and index % 2 picks
// its distance or its length. Index 3 is thus the fade length of the normal map.
void TextureSheet::SetLodValue(int index, float value) {
  if (index < 0 || index > 3) return;
  TextureSheetLodFade& fade = m_lodFades[index / 2];
  if (index % 2 == 0)
    fade.distance = value;
  else
    fade.fade = value;
  // Can change more than the value just set. From the defaults, a POM distance of 80 ends at 85
  // and pushes the normal map distance from 60 to 85; lowering the POM distance again does not
  // bring the 60 back.
  UpdateLodFades();
}

// Returns the value after the corrections of UpdateLodFades, which may differ from the one that
// was set. An index outside 0-3 gives 0.
float TextureSheet::GetLodValue(int index) const {
  if (index < 0 || index > 3) return 0.0f;
  const TextureSheetLodFade& fade = m_lodFades[index / 2];
  return index % 2 == 0 ? fade.distance : fade.fade;
}

// Keeps the integer for the property and refreshes its float copy. The channel is not limited
// here, although the editor offers just 0 and 1.
void TextureSheet::SetMapChannel(int slot, int32_t channel) {
  if (slot < 0 || slot >= MAPSLOT_COUNT) return;
  m_mapChannels[slot] = channel;
  UpdateChannelValues();
}

// Loads the named texture and makes it stand in for the sheet's own texture in one slot. A null or
// empty name, or a load that yields no texture, clears the override, and GetSlotTexture then falls
// back to the sheet's texture.
void TextureSheet::SetMapOverride(int slot, const char* name) {
  if (slot < 0 || slot >= MAPSLOT_COUNT) return;
  // The reference belongs to the sheet's texture.
  AssetRef<Texture>& map = m_maps[slot];
  // The owner is set before loading because the load is done on behalf of that owner.
  map.SetOwner(m_texture);
  Texture* loaded = name && name[0] ? CastToTexture(LoadAssetForOwner(Texture::s_type, name, map.GetOwner())) : nullptr;
  // The null test comes first, since a sheet without an owner asset would otherwise match a failed
  // load. When the owner itself is named, the previous override stays in place.
  if (loaded && loaded == GetOwnerAsset()) {
    FormWarning("TextureSheet", "TextureSheet cannot refer to a texture that is the TextureSheet's owner");
    return;
  }
  map.Assign(loaded);
}

// Gives the asset name of the loaded texture, not the text passed to SetMapOverride. Without an
// override, or for a bad slot, the result is an empty string and not null.
const char* TextureSheet::GetMapOverrideName(int slot) const {
  if (slot < 0 || slot >= MAPSLOT_COUNT || !m_maps[slot].Get()) return "";
  return m_maps[slot].Get()->GetAssetName();
}

// ---------------------------------------------------------------- derived values

void TextureSheet::UpdateLodFades() {
  // Keeps the fade length above zero, because it is the divisor of the scale and bias below.
  for (TextureSheetLodFade& fade : m_lodFades)
    if (fade.fade < 0.01f) fade.fade = 0.01f;
  if (m_lodFades[0].distance < 0.0f) m_lodFades[0].distance = 0.0f;
  const float pomEnd = m_lodFades[0].distance + m_lodFades[0].fade;
  // The normal map may not start to fade before POM has ended. GetLodLevel relies on this order
  // when it tests the two ranges one after the other.
  if (m_lodFades[1].distance < pomEnd) m_lodFades[1].distance = pomEnd;
  for (int k = 0; k < 2; ++k) {
    // Chosen so that distance * scale + bias falls from 1 at the start of the fade to 0 at its
    // end. For 30 and 5 the scale is -0.2 and the bias 35 / 5 = 7: distance 30 gives 1 and
    // distance 35 gives 0. The result is not clamped here, so it exceeds 1 closer in and goes
    // negative further out.
    m_lodScale[k] = -1.0f / m_lodFades[k].fade;
    m_lodBias[k] = (m_lodFades[k].distance + m_lodFades[k].fade) / m_lodFades[k].fade;
  }
}

void TextureSheet::UpdateChannelValues() {
  for (int k = 0; k < MAPSLOT_COUNT; ++k) m_mapChannelValue[k] = static_cast<float>(m_mapChannels[k]);
}

void TextureSheet::UpdateGradientTexture() {
  // Falloff sheets need the gradient at all times, water sheets only with depth fade on. Each
  // setter that touches one of these inputs or a gradient text has to call this method.
  const bool needed = m_values.renderType == RENDERTYPE_FALLOFF ||
                      (m_values.renderType == RENDERTYPE_WATER && m_values.useWaterDepthFade);
  if (!needed) {
    // The pointer is cleared right after the return, since the pool may lend the texture to
    // another sheet at any time.
    ReturnPooledGradient(m_gradientTexture);
    m_gradientTexture = nullptr;
    return;
  }
  if (!m_gradientTexture) m_gradientTexture = TakePooledGradient();
  // Also runs for a texture the sheet already had, because this method is the way a changed
  // gradient text gets to the device. The pointer is still null here if no texture could be made.
  if (m_gradientTexture) FillGradientTexture();
}

// Draws the color and alpha curves into the single row of the gradient texture. The curves are
// parsed anew on each call and not kept. The caller must make sure that m_gradientTexture is not
// null.
void TextureSheet::FillGradientTexture() {
  KeyCurve color;
  KeyCurve alpha;
  color.Parse(m_depthFadeGradient.CStr());
  alpha.Parse(m_depthFadeGradientAlpha.CStr());
  // When the lock fails the texture keeps its old content, and nothing has to be unlocked.
  if (!m_gradientTexture->LockLevels(GFX_LOCK_KEEP_BUFFER)) return;
  uint8_t* row = m_gradientTexture->GetLevelData(0);
  const int width = m_gradientTexture->GetWidth();
  for (int i = 0; row && i < width; ++i) {
    // Divides by width - 1 so that the first texel samples the curve at 0 and the last one at
    // exactly 1: a width of 5 would give 0, 0.25, 0.5, 0.75 and 1. A width of 1 would divide by
    // zero and samples at 0 instead.
    const float x = width > 1 ? static_cast<float>(i) / static_cast<float>(width - 1) : 0.0f;
    const Vector4 c = color.EvaluateVector4(x);
    // The alpha curve is inverted: a curve value of 0 gives an opaque texel and 1 a transparent
    // one. Only the x component of the curve counts.
    const float a = 1.0f - alpha.EvaluateVector4(x).x;
    // Packed as ARGB with alpha in the top byte. A color of (1, 0.5, 0) with an alpha curve value
    // of 0.25 gives 191, 255, 127 and 0, which is 0xBFFF7F00.
    const uint32_t texel = GradientChannel(a) << 24 | GradientChannel(c.x) << 16 | GradientChannel(c.y) << 8 |
                           GradientChannel(c.z);
    // The texture has a single row, so the texel address needs no row pitch.
    std::memcpy(row + 4 * i, &texel, 4);
  }
  m_gradientTexture->UnlockLevels();
}

// ---------------------------------------------------------------- queries

int TextureSheet::GetLodLevel(float distance) const {
  // The end of each fade still belongs to the nearer level. With the defaults, distances up to 35
  // give level 0, up to 65 level 1 and anything beyond level 3. Level 2 is not returned.
  if (distance <= m_lodFades[0].distance + m_lodFades[0].fade) return 0;
  if (distance <= m_lodFades[1].distance + m_lodFades[1].fade) return 1;
  return 3;
}

// Combines the global option with the setting of the sheet. Option 0 turns reflections off, option
// 2 changes a planar reflection (1) into a cube reflection (2), and other options leave the
// sheet's type alone. The stored property does not change, so a new option takes effect on the
// next call.
int TextureSheet::GetEffectiveReflectionType() const {
  const int option = g_reflectionSource ? g_reflectionSource() : 1;
  if (option == 0) return 0;
  if (option == 2 && m_values.reflectionType == 1) return 2;
  return m_values.reflectionType;
}

bool TextureSheet::UsesSecondUVChannel() const {
  // One map on a channel above 0 is enough, whether or not a texture is present in that slot.
  for (int32_t channel : m_mapChannels)
    if (channel > 0) return true;
  return false;
}

// The common lookup behind GetTextureBuffer and HasMap. The override of the slot wins over the
// sheet's own texture; a kind outside 0-8 has no slot and gives null, even if the sheet has a
// texture.
Texture* TextureSheet::GetSlotTexture(int kind) const {
  const int slot = SheetSlotOfKind(kind);
  if (slot < 0) return nullptr;
  return m_maps[slot].Get() ? m_maps[slot].Get() : m_texture;
}

TextureBuffer* TextureSheet::GetTextureBuffer(int kind) const {
  Texture* texture = GetSlotTexture(kind);
  // The texture is asked for the original kind, not the slot, so an override for the normal slot
  // supplies its own normal map. Kinds 0 and 1 remain distinct requests although they share a
  // slot. The current frame of the sheet's animation applies to overrides too.
  return texture ? texture->GetBuffer(kind, m_currentFrame) : nullptr;
}

bool TextureSheet::HasMap(int kind) const {
  Texture* texture = GetSlotTexture(kind);
  return texture && texture->HasMap(kind, m_currentFrame);
}

// ---------------------------------------------------------------- the update list

bool TextureSheet::IsInUpdateList() const { return FindInSheetUpdateList(this) >= 0; }

// Brings the list in line with the current values: a sheet belongs there while animation is
// enabled or one of its four speeds is not zero. It acts only on a difference, which keeps the
// list free of duplicates.
void TextureSheet::UpdateListMembership() {
  bool needs = m_values.enableAnimation != 0;
  for (float speed : m_values.scrollSpeed) needs = needs || speed != 0.0f;
  const bool inList = IsInUpdateList();
  if (needs && !inList)
    AddToSheetUpdateList(this);
  else if (!needs && inList)
    RemoveFromSheetUpdateList(this);
}

// One step for a listed sheet. The start delay holds back the animation alone; scrolling goes on
// meanwhile.
void TextureSheet::Update(float frameTime) {
  // The update that uses up the delay does not advance yet. With a delay of 0.05 and steps of
  // 0.02, three calls count down to below zero and the fourth shows the first advance. From then
  // on the player advances once per update.
  if (m_values.animationDelay > 0.0f)
    m_values.animationDelay -= frameTime;
  else if (m_animationPlayer)
    m_currentFrame = m_animationPlayer->Advance();
  // Set on each update, also for a sheet that animates without scrolling.
  m_values.uvAdvanced = 1;
  // Whole texture repeats are taken out of the step before it is added: speed 2 over 0.75 seconds
  // is 1.5, of which 0.5 remains. fmod keeps the sign, so a negative speed scrolls the other way.
  for (int k = 0; k < 4; ++k) m_values.uvOffset[k] += std::fmod(m_values.scrollSpeed[k] * frameTime, 1.0f);
}

void UpdateTextureSheets() {
  // Read once before the loop, so all sheets of this pass move by the same time step.
  const float frameTime = GetFrameClock().scaledDelta;
  // A sheet may leave the list while it updates (an animation callback
  // never does today, but the list is re-read each step).
  for (int i = 0; g_sheetUpdateList && i < g_sheetUpdateList->Count(); ++i) (*g_sheetUpdateList)[i]->Update(frameTime);
}

int GetTextureSheetUpdateCount() { return g_sheetUpdateList ? g_sheetUpdateList->Count() : 0; }

// Null for an index outside the list as well as when there is no list, so a caller can pass an
// outdated index.
TextureSheet* GetTextureSheetInUpdateList(int index) {
  return g_sheetUpdateList && index >= 0 && index < g_sheetUpdateList->Count() ? (*g_sheetUpdateList)[index] : nullptr;
}

// Counts the textures waiting in the pool, not those that sheets are holding.
int GetGradientPoolFreeCount() { return g_gradientPool ? g_gradientPool->Count() : 0; }

// Deletes the waiting textures and the pool. Textures held by sheets are not affected, and a sheet
// that hands one back later starts a new pool, so a complete cleanup has to come after the sheets
// are gone.
void ReleaseGradientPool() {
  if (!g_gradientPool) return;
  for (int i = 0; i < g_gradientPool->Count(); ++i) delete (*g_gradientPool)[i];
  delete g_gradientPool;
  g_gradientPool = nullptr;
}

// Passing null removes the source and brings back the default option 1. Sheets need no refresh,
// because the source is asked on each query.
void SetTextureSheetReflectionSource(ReflectionOptionSource source) { g_reflectionSource = source; }

// ---------------------------------------------------------------- registration

Entity* TextureSheet::Create(int, EntityType* type) { return new TextureSheet(type); }

// Builds the script type with its factory and properties. A second call returns the existing type,
// so nothing is registered twice.
EntityType* TextureSheet::Register() {
  if (s_type) return s_type;
  // Registering the base here means that callers need not register "Sheet" first.
  EntityType* type = new EntityType("TextureSheet", Sheet::Register());
  s_type = type;
  type->SetFactory(TextureSheet::Create);
  // The texture as an entity that can be read and written but is hidden from the editor by the
  // flags below. The "texture" property shows the same texture by its asset name, and
  // "owningTexture" near the end returns it as a plain entity; both of those lack a setter and are
  // read-only.
  PropertyDescriptor* texturePtr = type->AddEntityProperty("texturePtr", SheetTextureGet, "TextureSheet::GetTexture",
                                                           SheetTextureSet, "TextureSheet::SetTexture", nullptr,
                                                           "Texture*");
  if (texturePtr) {
    texturePtr->SetHidden(true);
    texturePtr->m_flags |= kSheetHiddenBit3;
  }
  type->AddStringProperty("texture", SheetTexturePathGet, "TextureSheet::GetTexturePath", nullptr, nullptr,
                          "control=string", "const char*");
  // The item numbers are the values stored in renderType, and they are also the bit positions used
  // by the masks of kSheetEditorList. An added item therefore needs its bit in the rows that
  // should show for it.
  AddSheetInteger(type,
                  {"renderType", SheetRenderTypeGet, SheetRenderTypeSet,
                   "control=dropdown|items=Standard:0,Standard with blending:1,Glass:2,Water:3,Hair:6,SkyBox:7,"
                   "Sprite:9,Falloff:10,Wet surface:11|caption=rendertype|category=Basic Properties"},
                  "AsInt");
  AddSheetTruth(type, {"isLit", TS_TRUTH(isLit), "control=truth|caption=is lit|category=Basic Properties"});
  AddSheetNumber(type, {"selfIlluminance", TS_NUM(selfIlluminance),
                        "control=slider|min=-1|max=1|caption=SI|category=Selfillumination and Bloom"});
  type->AddVectorProperty("selfIlluminanceColor", SheetSelfIlluminanceColorGet,
                          "TextureSheet::GetSelfIlluminanceColorAsVector", SheetSelfIlluminanceColorSet,
                          "TextureSheet::SetSelfIlluminanceColorAsVector",
                          "control=colorrgb|caption=SI Color|category=Selfillumination and Bloom", "ConstVectorRef");
  AddSheetNumber(type, {"normalMapPower", TS_NUM(normalMapPower),
                        "control=slider|min=0|max=2|caption=normalmap power|category=Basic Properties"});
  AddSheetNumber(type, {"specularPower", TS_NUM(specularPower),
                        "control=spinner|delta=0.01|caption=specular power|category=Specularity"});
  AddSheetNumber(type, {"specularSize", SheetNumberGet<&TextureSheetValues::specularSize>, SheetSpecularSizeSet,
                        "control=spinner|delta=0.05|caption=specular size|category=Specularity"});
  AddSheetNumber(type, {"bloomPower", TS_NUM(bloomPower),
                        "control=slider|min=0|max=2|caption=bloom power|category=Selfillumination and Bloom"});
  AddSheetNumber(type, {"opacity", SheetNumberGet<&TextureSheetValues::opacity>, SheetOpacitySet,
                        "control=slider|min=0|max=1|category=Soft Alpha"});
  AddSheetNumber(type, {"shadowPower", SheetNumberGet<&TextureSheetValues::shadowPower>, SheetShadowPowerSet,
                        "control=slider|min=0|max=1|caption=shadow power|category=Shadows"});
  AddSheetInteger(type, {"alphaThreshold", SheetAlphaThresholdGet, SheetAlphaThresholdSet,
                         "control=slider|min=0|max=255|caption=alpha threshold|category=Basic Properties"},
                  "");
  AddSheetTruth(type, {"writeDepthBuffer", TS_TRUTH(writeDepthBuffer), "control=truth|caption=write depth|category=Soft Alpha"});
  AddSheetTruth(type, {"castShadow", TS_TRUTH(castShadow), "control=truth|caption=cast shadows|category=Shadows"});
  AddSheetTruth(type, {"receiveShadow", TS_TRUTH(receiveShadow), "control=truth|caption=receive shadows|category=Shadows"});
  AddSheetTruth(type, {"twoSided", TS_TRUTH(twoSided), "control=truth|caption=two-sided|category=Basic Properties"});
  AddSheetTruth(type, {"enableNormalMapping", TS_TRUTH(enableNormalMapping),
                       "control=truth|caption=enable normalmap|category=Basic Properties"});
  AddSheetTruth(type, {"enablePOM", TS_TRUTH(enablePOM), "control=truth|caption=enable pom|category=Basic Properties"});
  // Registered directly because the accessor names are shortened to "EnableAnim", which
  // SheetAccessorName would not produce from the property name. The same goes for the delay below.
  type->AddTruthProperty("enableAnimation", SheetTruthGet<&TextureSheetValues::enableAnimation>,
                         "TextureSheet::GetEnableAnim", SheetEnableAnimationSet, "TextureSheet::SetEnableAnim",
                         "control=truth|caption=enable animation|category=Animation", "bool");
  type->AddIntegerProperty("animationDelayInMs", SheetIntegerGet<&TextureSheetValues::animationDelayInMs>,
                           "TextureSheet::GetAnimDelayInMs", SheetAnimDelaySet, "TextureSheet::SetAnimDelayInMs",
                           "control=string|caption=animation delay|category=Animation", "int");
  AddSheetInteger(type, {"reflectionType", TS_INT(reflectionType),
                         "control=dropdown|items=None:0,Plane:1,Cube:2|caption=reflection type|category=Reflection and "
                         "Refraction"},
                  "AsInt");
  AddSheetNumber(type, {"depthFogPower", TS_NUM(depthFogPower),
                        "control=slider|min=0|max=1|caption=Depth fog power|category=Depth fog"});
  AddSheetNumber(type, {"depthFadeScale", TS_NUM(depthFadeScale),
                        "control=spinner|delta=0.01|caption=Depth range|category=Depth fog"});
  type->AddStringProperty("depthFadeGradient", SheetDepthFadeGradientGet, "TextureSheet::GetDepthFadeGradient",
                          SheetDepthFadeGradientSet, "TextureSheet::SetDepthFadeGradient",
                          "control=colorgradient|caption=depth fade gradient|category=Falloff", "const char*");
  type->AddStringProperty("depthFadeGradientAlpha", SheetDepthFadeGradientAlphaGet,
                          "TextureSheet::GetDepthFadeGradientAlpha", SheetDepthFadeGradientAlphaSet,
                          "TextureSheet::SetDepthFadeGradientAlpha",
                          "control=brightnessgradient|caption=depth fade gradient alpha|category=Falloff",
                          "const char*");
  AddSheetTruth(type, {"useWaterDepthFade", SheetTruthGet<&TextureSheetValues::useWaterDepthFade>,
                       SheetUseWaterDepthFadeSet, "control=truth|caption=use depth fade|category=Depth fog"});
  AddSheetNumber(type, {"glassThickness", TS_NUM(glassThickness),
                        "control=slider|min=0|max=0.25|caption=glass thickness|category=Depth fog"});
  type->AddVectorProperty("materialColor", SheetMaterialColorGet, "TextureSheet::GetMaterialColorAsVector",
                          SheetMaterialColorSet, "TextureSheet::SetMaterialColorAsVector",
                          "control=colorrgb|caption=tint color|category=Specularity", "ConstVectorRef");
  AddSheetNumber(type, {"materialColorAlpha", SheetMaterialColorAlphaGet, SheetMaterialColorAlphaSet,
                        "control=slider|min=0|max=1|caption=tint alpha|category=Specularity"});
  AddSheetNumber(type, {"fresnelPower", TS_NUM(fresnelPower),
                        "control=slider|min=0|max=10|caption=fresnel power|category=Reflection and Refraction"});
  AddSheetNumber(type, {"waterEffectFadeRange", TS_NUM(waterEffectFadeRange),
                        "control=spinner|delta=0.01|caption=Effect fade range|category=Reflection and Refraction"});
  AddSheetNumber(type, {"reflectionBumpPower", TS_NUM(reflectionBumpPower),
                        "control=slider|min=0|max=0.25|caption=reflection bump power|category=Reflection and "
                        "Refraction"});
  AddSheetNumber(type, {"refractionBumpPower", TS_NUM(refractionBumpPower),
                        "control=slider|min=0|max=0.25|caption=refraction bump power|category=Reflection and "
                        "Refraction"});
  AddSheetNumber(type, {"reflectionLightFactor", TS_NUM(reflectionLightFactor),
                        "control=slider|min=0|max=1|caption=surface light factor|category=Reflection and Refraction"});
  AddSheetInteger(type, {"waterNormalType", TS_INT(waterNormalType),
                         "control=dropdown|items=Drops:0,Waves:1|category=Reflection and Refraction"},
                  "");
  AddSheetNumber(type, {"maxReflection", TS_NUM(maxReflection),
                        "control=slider|min=0|max=1|caption=maximum reflection|category=Reflection and Refraction"});
  AddSheetNumber(type, {"uScrollSpeed", SheetScrollGet<0>, SheetScrollSet<0>,
                        "control=spinner|min=-2|max=2|delta=0.001|caption=U scroll|category=UV Scrolling"});
  AddSheetNumber(type, {"vScrollSpeed", SheetScrollGet<1>, SheetScrollSet<1>,
                        "control=spinner|min=-2|max=2|delta=0.001|caption=V scroll|category=UV Scrolling"});
  AddSheetNumber(type, {"u2ScrollSpeed", SheetScrollGet<2>, SheetScrollSet<2>,
                        "control=spinner|min=-2|max=2|delta=0.001|caption=U2 scroll|category=UV Scrolling"});
  AddSheetNumber(type, {"v2ScrollSpeed", SheetScrollGet<3>, SheetScrollSet<3>,
                        "control=spinner|min=-2|max=2|delta=0.001|caption=V2 scroll|category=UV Scrolling"});
  AddSheetTruth(type, {"resetUVOffset", TS_TRUTH(resetUVOffset),
                       "control=truth|caption=reset UV offset|category=UV Scrolling"});
  AddSheetNumber(type, {"heightScale", TS_NUM(heightScale),
                        "control=slider|min=0.0|max=1.0|caption=height scale|category=POM"});
  AddSheetNumber(type, {"heightBias", TS_NUM(heightBias),
                        "control=slider|min=-1.0|max=0.0|caption=height bias|category=POM"});
  // The script accessors speak of MaxHeightSamples while the property is called numHeightSamples,
  // so the names are written out.
  type->AddIntegerProperty("numHeightSamples", SheetIntegerGet<&TextureSheetValues::numHeightSamples>,
                           "TextureSheet::GetMaxHeightSamples", SheetNumHeightSamplesSet,
                           "TextureSheet::SetMaxHeightSamples", "control=string|caption=height samples|category=POM",
                           "int");
  AddSheetInteger(type, {"numLightSamples", TS_INT(numLightSamples),
                         "control=string|caption=light samples|category=POM"},
                  "");
  AddSheetNumber(type, {"secondaryHighlightShift", TS_NUM(secondaryHighlightShift),
                        "control=slider|min=0.0|max=1.0 |caption=highlight shift|category=Specularity"});
  AddSheetNumber(type, {"highlightBumpScale", TS_NUM(highlightBumpScale),
                        "control=slider|min=0.0|max=1.0|caption=highlight bump scale|category=Specularity"});
  AddSheetInteger(type, {"blendType", TS_INT(blendType),
                         "control=dropdown|items=standard:0,add:1,subtract:2,manual:3|caption=blend type|category=Soft "
                         "Alpha"},
                  "AsInt");
  Str src("control=dropdown|");
  src += kSheetBlendItems;
  // Copied before the caption is added, so both strings share the control and the items and differ
  // only in their caption.
  Str dst(src);
  src += "|caption=src blend|category=Soft Alpha";
  dst += "|caption=dst blend|category=Soft Alpha";
  AddSheetInteger(type, {"srcBlend", TS_INT(srcBlend), src.CStr()}, "AsInt");
  AddSheetInteger(type, {"dstBlend", TS_INT(dstBlend), dst.CStr()}, "AsInt");
  AddSheetInteger(type, {"blendOp", TS_INT(blendOp),
                         "control=dropdown|items=add:1,subtract:2,revSubtract:3,max:4,min:5|caption=blend "
                         "operator|category=Soft Alpha"},
                  "AsInt");
  AddSheetNumber(type, {"fallOffPower", TS_NUM(fallOffPower),
                        "control=slider|min=0.0|max=1.0|caption=power|category=Falloff"});
  type->AddVectorProperty("fallOffColor", SheetFallOffColorGet, "TextureSheet::GetFallOffColor", SheetFallOffColorSet,
                          "TextureSheet::SetFallOffColor", "control=colorrgb|caption=color|category=Falloff",
                          "ConstVectorRef");
  AddSheetInteger(type, {"renderOrder", TS_INT(renderOrder),
                         "control=slider|min=-10|max=10|caption=render order|category=Basic Properties"},
                  "");
  const SheetNumberEntry lods[] = {
      {"lodPOMDistance", SheetLodGet<0>, SheetLodSet<0>, "control=slider|min=0.0|max=200.0|caption=pom distance|category=LOD"},
      {"lodPOMFadeOut", SheetLodGet<1>, SheetLodSet<1>, "control=slider|min=0.0|max=20.0|caption=pom fade|category=LOD"},
      {"lodNormalMapDistance", SheetLodGet<2>, SheetLodSet<2>,
       "control=slider|min=0.0|max=200.0|caption=normalmap distance|category=LOD"},
      {"lodNormalMapFadeOut", SheetLodGet<3>, SheetLodSet<3>,
       "control=slider|min=0.0|max=20.0|caption=normalmap fade|category=LOD"},
  };
  // The accessor names write LOD in capitals, whereas SheetAccessorName would turn
  // "lodPOMDistance" into "LodPOMDistance". The order must match the rows of lods, as the loop
  // pairs them by index.
  static const char* const kLodAccessors[] = {"LODPOMDistance", "LODPOMFadeOut", "LODNormalMapDistance",
                                              "LODNormalMapFadeOut"};
  for (int i = 0; i < 4; ++i)
    type->AddNumberProperty(lods[i].name, lods[i].get, SheetAccessorName("Get", kLodAccessors[i], "").CStr(),
                            lods[i].set, SheetAccessorName("Set", kLodAccessors[i], "").CStr(), lods[i].descriptor,
                            "float");
  struct OverrideEntry {
    const char* name;
    StringGetter get;
    StringSetter set;
  };
  const OverrideEntry overrides[] = {
      {"diffuseMapOverride", SheetOverrideGet<MAPSLOT_DIFFUSE>, SheetOverrideSet<MAPSLOT_DIFFUSE>},
      {"normalMapOverride", SheetOverrideGet<MAPSLOT_NORMAL>, SheetOverrideSet<MAPSLOT_NORMAL>},
      {"glowMapOverride", SheetOverrideGet<MAPSLOT_GLOW>, SheetOverrideSet<MAPSLOT_GLOW>},
      {"heightMapOverride", SheetOverrideGet<MAPSLOT_HEIGHT>, SheetOverrideSet<MAPSLOT_HEIGHT>},
      {"specularMapOverride", SheetOverrideGet<MAPSLOT_SPECULAR>, SheetOverrideSet<MAPSLOT_SPECULAR>},
      {"fallOffMapOverride", SheetOverrideGet<MAPSLOT_FALLOFF>, SheetOverrideSet<MAPSLOT_FALLOFF>},
      {"ambOccMapOverride", SheetOverrideGet<MAPSLOT_AMBIENT_OCCLUSION>, SheetOverrideSet<MAPSLOT_AMBIENT_OCCLUSION>},
      {"specSizeMapOverride", SheetOverrideGet<MAPSLOT_SPECULAR_SIZE>, SheetOverrideSet<MAPSLOT_SPECULAR_SIZE>},
  };
  // The suffix makes the accessors "GetDiffuseMapOverrideName" and so on, since they exchange the
  // asset name and not the texture.
  for (const OverrideEntry& e : overrides)
    type->AddStringProperty(e.name, e.get, SheetAccessorName("Get", e.name, "Name").CStr(), e.set,
                            SheetAccessorName("Set", e.name, "Name").CStr(), kSheetOverrideDescriptor, "const char*");
  const SheetIntegerEntry channels[] = {
      {"diffuseMapChannel", SheetChannelGet<MAPSLOT_DIFFUSE>, SheetChannelSet<MAPSLOT_DIFFUSE>, kSheetChannelDescriptor},
      {"normalMapChannel", SheetChannelGet<MAPSLOT_NORMAL>, SheetChannelSet<MAPSLOT_NORMAL>, kSheetChannelDescriptor},
      {"glowMapChannel", SheetChannelGet<MAPSLOT_GLOW>, SheetChannelSet<MAPSLOT_GLOW>, kSheetChannelDescriptor},
      {"heightMapChannel", SheetChannelGet<MAPSLOT_HEIGHT>, SheetChannelSet<MAPSLOT_HEIGHT>, kSheetChannelDescriptor},
      {"specularMapChannel", SheetChannelGet<MAPSLOT_SPECULAR>, SheetChannelSet<MAPSLOT_SPECULAR>,
       kSheetChannelDescriptor},
      {"fallOffMapChannel", SheetChannelGet<MAPSLOT_FALLOFF>, SheetChannelSet<MAPSLOT_FALLOFF>, kSheetChannelDescriptor},
      {"ambOccMapChannel", SheetChannelGet<MAPSLOT_AMBIENT_OCCLUSION>, SheetChannelSet<MAPSLOT_AMBIENT_OCCLUSION>,
       kSheetChannelDescriptor},
      {"specSizeMapChannel", SheetChannelGet<MAPSLOT_SPECULAR_SIZE>, SheetChannelSet<MAPSLOT_SPECULAR_SIZE>,
       kSheetChannelDescriptor},
  };
  for (const SheetIntegerEntry& e : channels) AddSheetInteger(type, e, "");
  AddSheetTruth(type, {"inheritDeferredLight", TS_TRUTH(inheritDeferredLight),
                       "control=truth|caption=Inherit deferred light|category=Basic Properties"});
  type->AddEntityProperty("owningTexture", SheetOwningTextureGet, "TextureSheet::GetTextureAsEntity", nullptr, nullptr,
                          nullptr, "Entity*");
  // Comes last, after the properties have been added.
  type->Finalize();
  return type;
}

// Afterwards CastToTextureSheet returns null for any entity, and a later Register builds a new
// type. Deleting a null type is harmless, so a second call does nothing.
void TextureSheet::Unregister() {
  delete s_type;
  s_type = nullptr;
}

TextureSheet* CastToTextureSheet(Entity* entity) {
  // The script type is checked instead of using a dynamic cast, and derived types are accepted.
  // The tests run from left to right, so a null entity, an unregistered class or an entity without
  // a type gives null before IsOfType is reached.
  return entity && TextureSheet::s_type && entity->GetType() && entity->GetType()->IsOfType(TextureSheet::s_type)
             ? static_cast<TextureSheet*>(entity)
             : nullptr;
}

#undef TS_NUM
#undef TS_INT
#undef TS_TRUTH
