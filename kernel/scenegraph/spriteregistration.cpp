// The registered script type "Sprite": its properties, its message handler
// and the mouse messages its scripts may handle.
#include "kernel/scenegraph/camera.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/script/entity/entitytype.h"

namespace {

// Each thunk below gets its object as void* and comes through here. The cast checks nothing,
// neither type nor null, so the pointer must be the address of a live Sprite or of an object
// deriving from it. Registering the thunks only on the sprite type is what keeps to that rule.
Sprite* S(void* object) { return static_cast<Sprite*>(object); }

// Corner and component are template arguments because a property getter takes just the object
// pointer. Each instantiation is a separate plain function with the indices built in. Both indices
// count from zero and nothing checks them against the 4 by 2 array.
template <int Corner, int Component>
float GetUVThunk(void* s) { return S(s)->GetUV(Corner, Component); }
template <int Corner, int Component>
void SetUVThunk(void* s, float v) { S(s)->SetUV(Corner, Component, v); }
// Carries only the RGB part of a corner's colour; alpha is the fourth component and has its own
// pair of thunks below.
template <int Corner>
Vector GetColourThunk(void* s) { return S(s)->GetColorAsVector(Corner); }
template <int Corner>
void SetColourThunk(void* s, const Vector& v) { S(s)->SetColorAsVector(Corner, v); }
template <int Corner>
float GetAlphaThunk(void* s) { return S(s)->GetCornerAlpha(Corner); }
template <int Corner>
void SetAlphaThunk(void* s, float v) { S(s)->SetCornerAlpha(Corner, v); }
// Index follows the anchor order of the class: 0 left, 1 right, 2 top, 3 bottom. The setter
// clamps, so a script that writes 1.5 reads back 1.
template <int Index>
float GetAnchorThunk(void* s) { return S(s)->GetAnchor(Index); }
template <int Index>
void SetAnchorThunk(void* s, float v) { S(s)->SetAnchor(Index, v); }

const char* GetTextureThunk(void* s) { return S(s)->GetTexture(); }
void SetTextureThunk(void* s, const char* v) { S(s)->SetTexture(v); }
// The pixel offset is worked out by the sprite from its layout, while the relative offset below is
// a stored field copied as it is.
Vector GetPixelOffsetThunk(void* s) { return S(s)->GetPixelOffset(); }
void SetPixelOffsetThunk(void* s, const Vector& v) { S(s)->SetPixelOffset(v); }
Vector GetRelativeOffsetThunk(void* s) { return S(s)->GetRelativeOffset(); }
void SetRelativeOffsetThunk(void* s, const Vector& v) { S(s)->SetRelativeOffset(v); }
Vector GetSizeThunk(void* s) { return S(s)->GetSpriteSize(); }
// Writes more than one property: the 3D size, the relative 2D size and the anchors that follow
// from the size. A script that sets spriteSize after spriteSize3D therefore replaces the earlier
// value.
void SetSizeThunk(void* s, const Vector& v) { S(s)->SetSpriteSize(v); }
Vector GetRelativeSizeThunk(void* s) { return S(s)->GetRelativeSize2D(); }
void SetRelativeSizeThunk(void* s, const Vector& v) { S(s)->SetRelativeSize2D(v); }
Vector GetSize3DThunk(void* s) { return S(s)->GetSize3D(); }
void SetSize3DThunk(void* s, const Vector& v) { S(s)->SetSize3D(v); }
Vector GetScreenSpacePosThunk(void* s) { return S(s)->GetScreenSpacePos(); }
Vector GetScreenSpaceSizeThunk(void* s) { return S(s)->GetScreenSpaceSize(); }
// Integer properties travel as uint32_t while the field is signed. Casting in both directions
// keeps the bits, so a stored -1 leaves as 4294967295 and comes back as -1.
uint32_t GetHorizontalThunk(void* s) { return static_cast<uint32_t>(S(s)->GetHorizontalModifier()); }
void SetHorizontalThunk(void* s, uint32_t v) { S(s)->SetHorizontalModifier(static_cast<int32_t>(v)); }
uint32_t GetVerticalThunk(void* s) { return static_cast<uint32_t>(S(s)->GetVerticalModifier()); }
void SetVerticalThunk(void* s, uint32_t v) { S(s)->SetVerticalModifier(static_cast<int32_t>(v)); }
uint32_t GetCullModeThunk(void* s) { return static_cast<uint32_t>(S(s)->GetCullMode()); }
void SetCullModeThunk(void* s, uint32_t v) { S(s)->SetCullMode(static_cast<int32_t>(v)); }
uint32_t GetPriorityThunk(void* s) { return static_cast<uint32_t>(S(s)->GetPriorityLayer()); }
// The cast to signed has to come before the clamp. A script's -1 arrives as 4294967295, turns back
// into -1 and is clamped to layer 0; compared as unsigned it would end up at 63.
void SetPriorityThunk(void* s, uint32_t v) { S(s)->SetPriorityLayer(static_cast<int32_t>(v)); }
uint32_t GetConstantSizeModeThunk(void* s) { return static_cast<uint32_t>(S(s)->GetConstantSizeMode()); }
void SetConstantSizeModeThunk(void* s, uint32_t v) { S(s)->SetConstantSizeMode(static_cast<int32_t>(v)); }
uint32_t GetAxisAlignThunk(void* s) { return static_cast<uint32_t>(S(s)->GetAxisAlign()); }
void SetAxisAlignThunk(void* s, uint32_t v) { S(s)->SetAxisAlign(static_cast<int32_t>(v)); }
float GetOpacityThunk(void* s) { return S(s)->GetOpacity(); }
void SetOpacityThunk(void* s, float v) { S(s)->SetOpacity(v); }
float GetConstSizeNearThunk(void* s) { return S(s)->GetConstSizeNear(); }
void SetConstSizeNearThunk(void* s, float v) { S(s)->SetConstSizeNear(v); }
float GetConstSizeFarThunk(void* s) { return S(s)->GetConstSizeFar(); }
void SetConstSizeFarThunk(void* s, float v) { S(s)->SetConstSizeFar(v); }
float GetConstSizeFarShrinkThunk(void* s) { return S(s)->GetConstSizeFarShrink(); }
void SetConstSizeFarShrinkThunk(void* s, float v) { S(s)->SetConstSizeFarShrink(v); }
float GetAngleThunk(void* s) { return S(s)->GetAngle(); }
void SetAngleThunk(void* s, float v) { S(s)->SetAngle(v); }
float GetAmbientFactorThunk(void* s) { return S(s)->GetAmbientFactor(); }
void SetAmbientFactorThunk(void* s, float v) { S(s)->SetAmbientFactor(v); }
float GetDistFadeStartThunk(void* s) { return S(s)->GetDistFadeStart(); }
// The two fade setters keep start at or below end by moving the other value. With start 10 and end
// 50, setting start to 80 also makes end 80; setting end to 30 after that brings start down to 30.
// The last write wins.
void SetDistFadeStartThunk(void* s, float v) { S(s)->SetDistFadeStart(v); }
float GetDistFadeEndThunk(void* s) { return S(s)->GetDistFadeEnd(); }
void SetDistFadeEndThunk(void* s, float v) { S(s)->SetDistFadeEnd(v); }
// Truth properties travel as uint8_t. Getters give exactly 0 or 1, and setters take any nonzero
// value as true.
uint8_t GetIs3DThunk(void* s) { return S(s)->Is3D() ? 1 : 0; }
void SetIs3DThunk(void* s, uint8_t v) { S(s)->Set3D(v != 0); }
uint8_t GetInfiniteDistanceThunk(void* s) { return S(s)->GetInfiniteDistance() ? 1 : 0; }
void SetInfiniteDistanceThunk(void* s, uint8_t v) { S(s)->SetInfiniteDistance(v != 0); }
uint8_t GetEnableMouseInputThunk(void* s) { return S(s)->GetEnableMouseInput() ? 1 : 0; }
void SetEnableMouseInputThunk(void* s, uint8_t v) { S(s)->SetEnableMouseInput(v != 0); }
uint8_t GetClampUThunk(void* s) { return S(s)->GetClampTextureU() ? 1 : 0; }
void SetClampUThunk(void* s, uint8_t v) { S(s)->SetClampTextureU(v != 0); }
uint8_t GetClampVThunk(void* s) { return S(s)->GetClampTextureV() ? 1 : 0; }
void SetClampVThunk(void* s, uint8_t v) { S(s)->SetClampTextureV(v != 0); }
uint8_t GetUsePostProcessingThunk(void* s) { return S(s)->GetUsePostProcessing() ? 1 : 0; }
void SetUsePostProcessingThunk(void* s, uint8_t v) { S(s)->SetUsePostProcessing(v != 0); }
// Returning the Camera as an Entity needs the full Camera class, which a forward declaration would
// not give. The setter takes a plain Entity; the tie to the camera type is made where the property
// is registered.
Entity* GetViewportCameraThunk(void* s) { return S(s)->GetViewportCamera(); }
void SetViewportCameraThunk(void* s, Entity* v) { S(s)->SetViewportCamera(v); }

// Reads one argument cell, matching the single entity in the registered signature; a change to one
// needs the same change in the other. No type check is needed here because SetTextureFromSprite
// ignores entities that are not sprites.
void SetTextureFromSpriteMSG(void* s, ValueCell* args) {
  S(s)->SetTextureFromSprite(static_cast<Entity*>(GetCellPointer(args)));
}

// Passes on the type it is given instead of Sprite::s_type, so the new object carries the type the
// caller asked for. The caller receives a raw pointer to a heap object.
Entity* SpriteFactory(int, EntityType* type) { return new Sprite(type); }

// One script property of the sprite: its name, its thunks and their
// names, its editor descriptor; a vector row also names its C type and may
// be hidden from the editor.
template <typename Getter, typename Setter>
struct PropertyRow {
  // Rows are filled by position, so the order of these fields must match every table and macro
  // below.
  const char* name;
  Getter getter;
  const char* getterName;
  // Null in a read-only row, together with setterName.
  Setter setter;
  const char* setterName;
  // The defaults from here on let a row stop early: truth rows end after setterName, and number
  // and integer rows after the descriptor.
  const char* descriptor = "";
  // Read only for vector rows; the other kinds get a fixed type name in AddRows.
  const char* cType = "";
  bool hidden = false;
};

// One row type per value kind, so the compiler rejects a thunk placed in a table of another kind.
typedef PropertyRow<NumberGetter, NumberSetter> NumberRow;
typedef PropertyRow<IntegerGetter, IntegerSetter> IntegerRow;
typedef PropertyRow<TruthGetter, TruthSetter> TruthRow;
typedef PropertyRow<VectorGetter, VectorSetter> VectorRow;

// Script names count corners from 1, the thunks from 0. SPRITE_UV(3, V, 1) gives "v3V",
// GetUVThunk<2, 1> and "Sprite::GetV3V". Letter and component are separate arguments and must
// agree: U with 0, V with 1.
#define SPRITE_UV(corner, letter, component)                                                                 \
  {"v" #corner #letter, GetUVThunk<corner - 1, component>, "Sprite::GetV" #corner #letter,                    \
   SetUVThunk<corner - 1, component>, "Sprite::SetV" #corner #letter, "control=slider|min=0|max=1"}
#define SPRITE_ALPHA(corner)                                                                                  \
  {"color" #corner "Alpha", GetAlphaThunk<corner - 1>, "Sprite::GetAlpha" #corner, SetAlphaThunk<corner - 1>, \
   "Sprite::SetAlpha" #corner, "control=slider|min=0|max=1"}
// Spells out all the fields because a vector row needs its C type. SPRITE_COLOUR(2) gives
// "color2RGB" with GetColourThunk<1>.
#define SPRITE_COLOUR(corner)                                                                                 \
  {"color" #corner "RGB", GetColourThunk<corner - 1>, "Sprite::GetColor" #corner "AsVector",                 \
   SetColourThunk<corner - 1>, "Sprite::SetColor" #corner "AsVector", "control=colorrgb", "ConstVectorRef", false}

// The min and max here only describe the editor control. Apart from the anchors, which clamp, and
// the fade pair, which adjusts its partner, these setters store what they get, so a script can set
// opacity to 2.
const NumberRow kNumberRows[] = {
    {"leftAnchor", GetAnchorThunk<0>, "Sprite::GetLeftAnchor", SetAnchorThunk<0>, "Sprite::SetLeftAnchor",
     "control=slider|min=0|max=1"},
    {"rightAnchor", GetAnchorThunk<1>, "Sprite::GetRightAnchor", SetAnchorThunk<1>, "Sprite::SetRightAnchor",
     "control=slider|min=0|max=1"},
    {"topAnchor", GetAnchorThunk<2>, "Sprite::GetTopAnchor", SetAnchorThunk<2>, "Sprite::SetTopAnchor",
     "control=slider|min=0|max=1"},
    {"bottomAnchor", GetAnchorThunk<3>, "Sprite::GetBottomAnchor", SetAnchorThunk<3>, "Sprite::SetBottomAnchor",
     "control=slider|min=0|max=1"},
    {"opacity", GetOpacityThunk, "Sprite::GetOpacity", SetOpacityThunk, "Sprite::SetOpacity",
     "control=slider|min=0|max=1"},
    {"constSizeNear", GetConstSizeNearThunk, "Sprite::GetConstSizeNear", SetConstSizeNearThunk,
     "Sprite::SetConstSizeNear", "control=slider|min=0|max=100"},
    {"constSizeFar", GetConstSizeFarThunk, "Sprite::GetConstSizeFar", SetConstSizeFarThunk, "Sprite::SetConstSizeFar",
     "control=slider|min=10|max=1000|delta=1"},
    {"constSizeFarShrink", GetConstSizeFarShrinkThunk, "Sprite::GetConstSizeFarShrink", SetConstSizeFarShrinkThunk,
     "Sprite::SetConstSizeFarShrink", "control=slider|min=0|max=100"},
    {"angle", GetAngleThunk, "Sprite::GetAngle", SetAngleThunk, "Sprite::SetAngle", "control=slider|min=-180|max=180"},
    SPRITE_UV(1, U, 0), SPRITE_UV(1, V, 1), SPRITE_UV(2, U, 0), SPRITE_UV(2, V, 1),
    SPRITE_UV(3, U, 0), SPRITE_UV(3, V, 1), SPRITE_UV(4, U, 0), SPRITE_UV(4, V, 1),
    SPRITE_ALPHA(1), SPRITE_ALPHA(2), SPRITE_ALPHA(3), SPRITE_ALPHA(4),
    {"ambientFactor", GetAmbientFactorThunk, "Sprite::GetAmbientFactor", SetAmbientFactorThunk,
     "Sprite::SetAmbientFactor", "control=slider|min=0|max=3"},
    {"distFadeStart", GetDistFadeStartThunk, "Sprite::GetDistFadeStart", SetDistFadeStartThunk,
     "Sprite::SetDistFadeStart", "control=slider|min=0|max=500"},
    {"distFadeEnd", GetDistFadeEndThunk, "Sprite::GetDistFadeEnd", SetDistFadeEndThunk, "Sprite::SetDistFadeEnd",
     "control=slider|min=0|max=500"},
};

// The number after each dropdown item is the value stored, so it must match what the drawing code
// expects. Cull mode counts from 1, not 0. A new sprite shows None for cullMode, XY_PLANE for
// axisAlign3d and Off for constantSizeMode.
const IntegerRow kIntegerRows[] = {
    {"horizontalSizeModifier", GetHorizontalThunk, "Sprite::GetHorizontalModifier", SetHorizontalThunk,
     "Sprite::SetHorizontalModifier", "control=dropdown|items=Anchor Left:0,Anchor Both:1"},
    {"verticalSizeModifier", GetVerticalThunk, "Sprite::GetVerticalModifier", SetVerticalThunk,
     "Sprite::SetVerticalModifier", "control=dropdown|items=Anchor Top:0,Anchor Both:1"},
    {"cullMode", GetCullModeThunk, "Sprite::GetCullMode", SetCullModeThunk, "Sprite::SetCullMode",
     "control=dropdown|items=None:1,Back:2,Front:3"},
    {"priorityLayer", GetPriorityThunk, "Sprite::GetPriority", SetPriorityThunk, "Sprite::SetPriority",
     "control=spinner|delta=1|caption=priority layer"},
    {"constantSizeMode", GetConstantSizeModeThunk, "Sprite::GetConstantSizeMode", SetConstantSizeModeThunk,
     "Sprite::SetConstantSizeMode", "control=dropdown|items=Off:0,Mode1:1,Mode2:2"},
    {"axisAlign3d", GetAxisAlignThunk, "Sprite::GetAxisAlign", SetAxisAlignThunk, "Sprite::SetAxisAlign",
     "control=dropdown|items=None:0,X_AXIS:1,Y_AXIS:2,Z_AXIS:3,XY_PLANE:4"},
};

const TruthRow kTruthRows[] = {
    {"is3D", GetIs3DThunk, "Sprite::GetIs3D", SetIs3DThunk, "Sprite::SetIs3D"},
    {"infiniteDistance", GetInfiniteDistanceThunk, "Sprite::GetInfiniteDistance", SetInfiniteDistanceThunk,
     "Sprite::SetInfiniteDistance"},
    {"enableMouseInput", GetEnableMouseInputThunk, "Sprite::GetEnableMouseInput", SetEnableMouseInputThunk,
     "Sprite::SetEnableMouseInput"},
    {"clampTextureU", GetClampUThunk, "Sprite::GetClampTextureU", SetClampUThunk, "Sprite::SetClampTextureU"},
    {"clampTextureV", GetClampVThunk, "Sprite::GetClampTextureV", SetClampVThunk, "Sprite::SetClampTextureV"},
    {"usePostProcessing", GetUsePostProcessingThunk, "Sprite::GetUsePostProcessing", SetUsePostProcessingThunk,
     "Sprite::SetUsePostProcessing"},
};

// spriteOffset and spriteSize are hidden and give the layout in pixels, beside the visible
// relative rows. The name strings are labels: "Sprite::GetSize" stands for GetSpriteSize, not for
// the C++ GetSize, which returns the object's size in bytes. The two screenSpace rows have no
// setter because their values are computed from the layout.
const VectorRow kVectorRows[] = {
    {"spriteOffset", GetPixelOffsetThunk, "Sprite::GetPixelOffset", SetPixelOffsetThunk, "Sprite::SetPixelOffset",
     "control=vector|caption=Sprite offset", "ConstVectorRef", true},
    {"spriteOffsetRelativeToScreen", GetRelativeOffsetThunk, "Sprite::GetRelativeOffset", SetRelativeOffsetThunk,
     "Sprite::SetRelativeOffset", "", "ConstVectorRef", false},
    {"spriteSize", GetSizeThunk, "Sprite::GetSize", SetSizeThunk, "Sprite::SetSize",
     "control=vector|caption=Sprite size", "ConstVectorRef", true},
    {"spriteSize2DRelativeToScreen", GetRelativeSizeThunk, "Sprite::GetRelativeSize2D", SetRelativeSizeThunk,
     "Sprite::SetRelativeSize2D", "", "ConstVectorRef", false},
    {"spriteSize3D", GetSize3DThunk, "Sprite::GetSize3D", SetSize3DThunk, "Sprite::SetSize3D", "", "ConstVectorRef",
     false},
    SPRITE_COLOUR(1), SPRITE_COLOUR(2), SPRITE_COLOUR(3), SPRITE_COLOUR(4),
    {"screenSpacePos", GetScreenSpacePosThunk, "Sprite::GetScreenSpacePos", nullptr, nullptr, "control=string",
     "Const VectorRef", false},
    {"screenSpaceSize", GetScreenSpaceSizeThunk, "Sprite::GetScreenSpaceSize", nullptr, nullptr, "control=string",
     "Const VectorRef", false},
};

#undef SPRITE_UV
#undef SPRITE_ALPHA
#undef SPRITE_COLOUR

// Accepts null, so the result of an Add call can be passed straight in.
void Hide(PropertyDescriptor* descriptor) {
  if (descriptor) descriptor->SetHidden(true);
}

void AddRows(EntityType* type) {
  for (const NumberRow& r : kNumberRows)
    type->AddNumberProperty(r.name, r.getter, r.getterName, r.setter, r.setterName, r.descriptor, "float");
  for (const IntegerRow& r : kIntegerRows)
    type->AddIntegerProperty(r.name, r.getter, r.getterName, r.setter, r.setterName, r.descriptor, "int");
  // The control is fixed here and r.descriptor is not read, so a descriptor written into a truth
  // row has no effect.
  for (const TruthRow& r : kTruthRows)
    type->AddTruthProperty(r.name, r.getter, r.getterName, r.setter, r.setterName, "control=truth", "bool");
  // The only loop that uses the row's C type and hidden flag; hiding needs the descriptor that the
  // Add call returns.
  for (const VectorRow& r : kVectorRows) {
    PropertyDescriptor* d =
        type->AddVectorProperty(r.name, r.getter, r.getterName, r.setter, r.setterName, r.descriptor, r.cType);
    if (r.hidden) Hide(d);
  }
}

}  // namespace

// Can be called repeatedly: the first call builds the type, later ones return the same pointer
// until UnregisterSpriteType clears it.
EntityType* RegisterSpriteType() {
  if (Sprite::s_type) return Sprite::s_type;
  // The camera type must exist before the viewportCamera property can refer to it. The pivot node
  // type is likewise registered first, as an argument of the constructor below.
  EntityType* cameraType = RegisterCameraType();
  EntityType* type = new EntityType("Sprite", RegisterPivotNodeType());
  // Set before the properties are added, so a call to this function from here on finds this object
  // instead of building a second one. The type is complete only after Finalize.
  Sprite::s_type = type;
  type->SetFactory(SpriteFactory);
  type->AddStringProperty("texture", GetTextureThunk, "Sprite::GetTexture", SetTextureThunk, "Sprite::SetTexture",
                          "control=resource|type=*.bmp", "const char*");
  AddRows(type);
  Hide(type->AddEntityPropertyOf(cameraType, "viewportCamera", GetViewportCameraThunk, "Sprite::GetViewportCamera",
                                 SetViewportCameraThunk, "Sprite::SetViewportCamera", "", "Camera*"));
  type->AddMessageHandler("settexturefromsprite(entity)", SetTextureFromSpriteMSG, "",
                          "Sprite::SetTextureFromSpriteMSG");
  // These are declared without a handler, since sprite scripts supply their own. OnMouseClicked
  // and OnMouseClick are separate messages: the first has no arguments, the second three truth
  // values.
  type->AddMessage("OnMouseEnter");
  type->AddMessage("OnMouseExit");
  type->AddMessage("OnMouseClicked");
  type->AddMessage("OnMouseClick(truth,truth,truth)");
  // Comes after every Add call; new properties and messages belong above it.
  type->Finalize();
  return type;
}

// Pointers returned earlier by RegisterSpriteType dangle after this. Without a registered type the
// delete does nothing, and clearing the pointer lets a later registration build a new type. The
// camera and pivot node types stay registered.
void UnregisterSpriteType() {
  delete Sprite::s_type;
  Sprite::s_type = nullptr;
}
