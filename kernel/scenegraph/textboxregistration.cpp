// The registered script type "TextBox": its properties, the older keys kept
// for old data and its messages.
#include "kernel/scenegraph/organisingnodes.h"
#include "kernel/scenegraph/textbox.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/nodeservices.h"

namespace {

// The cast is unchecked, so the thunks below may be registered solely on a type whose objects are
// TextBox. The type's factory creates exactly that.
TextBox* Box(void* object) { return static_cast<TextBox*>(object); }

uint8_t GetTextResModeThunk(void* b) { return Box(b)->GetTextResMode() ? 1 : 0; }
// Any nonzero byte switches the mode on, and the getter above gives back 1 or 0, so a stored 5
// reads as 1.
void SetTextResModeThunk(void* b, uint8_t v) { Box(b)->SetTextResMode(v != 0); }
const char* GetFontThunk(void* b) { return Box(b)->GetFont(); }
void SetFontThunk(void* b, const char* v) { Box(b)->SetFont(v); }
const char* GetTextThunk(void* b) { return Box(b)->GetText(); }
void SetTextThunk(void* b, const char* v) { Box(b)->SetText(v); }
Entity* GetTextSlotThunk(void* b) { return Box(b)->GetTextSlot(); }
void SetTextSlotThunk(void* b, Entity* v) { Box(b)->SetTextSlot(v); }
uint8_t GetUseSlotIndexThunk(void* b) { return Box(b)->GetUseSlotIndex() ? 1 : 0; }
void SetUseSlotIndexThunk(void* b, uint8_t v) { Box(b)->SetUseSlotIndex(v != 0); }
// Integer properties travel as unsigned 32-bit values. The default index -1 goes out as
// 0xFFFFFFFF, and the setter's cast to int32_t makes it -1 again, so a save and load keeps it.
uint32_t GetTextSlotIndexThunk(void* b) { return static_cast<uint32_t>(Box(b)->GetTextSlotIndex()); }
void SetTextSlotIndexThunk(void* b, uint32_t v) { Box(b)->SetTextSlotIndex(static_cast<int32_t>(v)); }
Vector GetTextBoxColorThunk(void* b) { return Box(b)->GetColor(); }
void SetTextBoxColorThunk(void* b, const Vector& v) { Box(b)->SetColor(v); }
Vector GetScaleThunk(void* b) { return Box(b)->GetScale(); }
void SetScaleThunk(void* b, const Vector& v) { Box(b)->SetScale(v); }
float GetSpacingThunk(void* b) { return Box(b)->GetHorizontalSpacing(); }
void SetSpacingThunk(void* b, float v) { Box(b)->SetHorizontalSpacing(v); }
uint32_t GetHAlignThunk(void* b) { return static_cast<uint32_t>(Box(b)->GetHorizontalAlignment()); }
// TextBox stores the alignment in one byte, so values have to stay within 0 to 255 to read back
// unchanged.
void SetHAlignThunk(void* b, uint32_t v) { Box(b)->SetHorizontalAlignment(static_cast<int32_t>(v)); }
uint32_t GetVAlignThunk(void* b) { return static_cast<uint32_t>(Box(b)->GetVerticalAlignment()); }
void SetVAlignThunk(void* b, uint32_t v) { Box(b)->SetVerticalAlignment(static_cast<int32_t>(v)); }
Vector GetActualBoxSizeThunk(void* b) { return Box(b)->GetActualBoxSize(); }
uint32_t GetStringWidthThunk(void* b) { return static_cast<uint32_t>(Box(b)->GetStringWidth()); }

// The message returns nothing, so its arguments start at cell 0: the parameter index there, the
// text in cell 1.
void SetParameterFromStringMSG(void* b, ValueCell* args) {
  Box(b)->SetParameterFromString(GetCellInt(args), GetCellText(args + 1));
}
// Cell order follows the registered signature (entity, integer, integer): the slot, the parameter
// index, then the piece of the slot.
void SetParameterFromTextSlotIndexMSG(void* b, ValueCell* args) {
  Box(b)->SetParameterFromTextSlotIndex(static_cast<Entity*>(GetCellPointer(args)), GetCellInt(args + 1),
                                        GetCellInt(args + 2));
}
// A message may carry any entity, so the argument goes through CastToNode before SetTextSlot sees
// it. The textSlot property passes its entity on directly.
void SetTextSlotMSG(void* b, ValueCell* args) { Box(b)->SetTextSlot(CastToNode(static_cast<Entity*>(GetCellPointer(args)))); }

// The integer argument is ignored. The type is passed on to the constructor, so the new object
// reports the type it was created through.
Entity* TextBoxFactory(int, EntityType* type) { return new TextBox(type); }

// Takes the result of an Add...Property call directly and does nothing when that call gave no
// descriptor.
void Deprecate(PropertyDescriptor* descriptor, const char* note) {
  if (descriptor) descriptor->SetDeprecated(note);
}

}  // namespace

// Builds the type once; later calls return the same pointer without adding properties again.
// Calling RegisterSpriteType for the parent means the sprite type is obtained before this one is
// constructed.
EntityType* RegisterTextBoxType() {
  if (TextBox::s_type) return TextBox::s_type;
  EntityType* type = new EntityType("TextBox", RegisterSpriteType());
  // The pointer is set before the properties are added, so a nested call to this function would
  // return the type under construction instead of building a second one.
  TextBox::s_type = type;
  type->SetFactory(TextBoxFactory);
  type->AddTruthProperty("textResMode", GetTextResModeThunk, "TextBox::GetTextResMode", SetTextResModeThunk,
                         "TextBox::SetTextResMode", "control=truth", "bool");
  // An older key shares both thunks with its replacement, so data using either spelling reads and
  // writes the same member. The other deprecated keys below work the same way. Their control text
  // is empty, and the note goes on the descriptor.
  Deprecate(type->AddTruthProperty("textres_mode", GetTextResModeThunk, "TextBox::GetTextResMode",
                                   SetTextResModeThunk, "TextBox::SetTextResMode", "", "bool"),
            "Deprecated 11/2-08. Use testResMode instead.");
  type->AddStringProperty("font", GetFontThunk, "TextBox::GetFont", SetFontThunk, "TextBox::SetFont",
                          "control=resource|type=*.ttf;*.font", "const char*");
  type->AddStringProperty("text", GetTextThunk, "TextBox::GetText", SetTextThunk, "TextBox::SetText",
                          "control=advanced_string", "const char*");
  // TextSlot's type pointer is handed over during this call, so the order in which the two types
  // are registered matters here.
  type->AddEntityPropertyOf(TextSlot::s_type, "textSlot", GetTextSlotThunk, "TextBox::GetTextSlot", SetTextSlotThunk,
                            "TextBox::SetTextSlot", "control=entityref|caption=Text slot", "TextSlot*");
  type->AddTruthProperty("useSlotIndex", GetUseSlotIndexThunk, "TextBox::GetUseSlotIndex", SetUseSlotIndexThunk,
                         "TextBox::SetUseSlotIndex", "control=truth", "bool");
  Deprecate(type->AddTruthProperty("use_slot_index", GetUseSlotIndexThunk, "TextBox::GetUseSlotIndex",
                                   SetUseSlotIndexThunk, "TextBox::SetUseSlotIndex", "", "bool"),
            "Deprecated 11/2-08. Use useSlotIndex instead.");
  // The 0 to 1024 range stands in the control text alone. The thunk passes any value on, including
  // the default -1, which lies outside the slider.
  type->AddIntegerProperty("textSlotIndex", GetTextSlotIndexThunk, "TextBox::GetTextSlotIndex",
                           SetTextSlotIndexThunk, "TextBox::SetTextSlotIndex", "control=slider|min=0|max=1024", "int");
  Deprecate(type->AddIntegerProperty("textslot_index", GetTextSlotIndexThunk, "TextBox::GetTextSlotIndex",
                                     SetTextSlotIndexThunk, "TextBox::SetTextSlotIndex", "", "int"),
            "Deprecated 11/2-08. Use textSlotIndex instead.");
  // The colour is exchanged as three components, although TextBox keeps four floats; the getter
  // leaves out the fourth.
  type->AddVectorProperty("textColor", GetTextBoxColorThunk, "TextBox::GetColor", SetTextBoxColorThunk, "TextBox::SetColor",
                          "control=colorrgb", "ConstVectorRef");
  Deprecate(type->AddVectorProperty("text_color", GetTextBoxColorThunk, "TextBox::GetColor", SetTextBoxColorThunk,
                                    "TextBox::SetColor", "", "ConstVectorRef"),
            "Deprecated 11/2-08. Use textColor instead.");
  type->AddVectorProperty("textScaling", GetScaleThunk, "TextBox::GetScale", SetScaleThunk, "TextBox::SetScale",
                          "control=vector", "ConstVectorRef");
  Deprecate(type->AddVectorProperty("text_scale", GetScaleThunk, "TextBox::GetScale", SetScaleThunk,
                                    "TextBox::SetScale", "", "ConstVectorRef"),
            "Deprecated 11/2-08. Use textScaling instead.");
  type->AddNumberProperty("horizontalSpacing", GetSpacingThunk, "TextBox::GetHorizontalSpacing", SetSpacingThunk,
                          "TextBox::SetHorizontalSpacing", "control=slider|min=-32|max=32|delta=0.5", "float");
  Deprecate(type->AddNumberProperty("horizontal_spacing", GetSpacingThunk, "TextBox::GetHorizontalSpacing",
                                    SetSpacingThunk, "TextBox::SetHorizontalSpacing", "", "float"),
            "Deprecated 12/2-08. Use horizontalSpacing instead.");
  // The dropdown stores these numbers, so they must agree with what measuring and drawing expect
  // and with saved data. Center is 2, not 1, because right comes before it.
  type->AddIntegerProperty("horizontalAlignment", GetHAlignThunk, "TextBox::GetHorizontalAlignment", SetHAlignThunk,
                           "TextBox::SetHorizontalAlignment",
                           "control=dropdown|items=left:0,right:1,center:2,justify:3", "int");
  Deprecate(type->AddIntegerProperty("horizontal_alignment", GetHAlignThunk, "TextBox::GetHorizontalAlignment",
                                     SetHAlignThunk, "TextBox::SetHorizontalAlignment", "", "int"),
            "Deprecated 12/2-08. Use horizontalAlignment instead.");
  type->AddIntegerProperty("verticalAlignment", GetVAlignThunk, "TextBox::GetVerticalAlignment", SetVAlignThunk,
                           "TextBox::SetVerticalAlignment", "", "int");
  Deprecate(type->AddIntegerProperty("vertical_alignment", GetVAlignThunk, "TextBox::GetVerticalAlignment",
                                     SetVAlignThunk, "TextBox::SetVerticalAlignment", "", "int"),
            "Deprecated 12/2-08. Use verticalAlignment instead.");
  // Null setters make this property and stringWidth read-only: both are results of measuring the
  // text, not settings.
  type->AddVectorProperty("actualBoxSize", GetActualBoxSizeThunk, "TextBox::GetActualBoxSize", nullptr, nullptr, "",
                          "Const VectorRef");
  type->AddIntegerProperty("stringWidth", GetStringWidthThunk, "TextBox::GetStringWidth", nullptr, nullptr, "",
                           "int");
  // The older message name and SetParameterFromString below lead to one handler, so a change there
  // affects scripts using either.
  type->AddMessageHandler("settextslotparam(integer,string)", SetParameterFromStringMSG, "",
                          "TextBox::SetParameterFromStringMSG");
  type->AddMessageHandler("SetParameterFromString(integer,string)", SetParameterFromStringMSG, "",
                          "TextBox::SetParameterFromStringMSG");
  type->AddMessageHandler("SetParameterFromTextSlotIndex(entity,integer,integer)", SetParameterFromTextSlotIndexMSG,
                          "", "TextBox::SetParameterFromTextSlotIndexMSG");
  type->AddMessageHandler("settextslot(entity)", SetTextSlotMSG, "", "TextBox::SetTextSlotMSG");
  // Finalize comes after the last property and message handler, so it sees the complete type.
  type->Finalize();
  return type;
}

// Clearing the pointer lets a later RegisterTextBoxType build a new type; otherwise it would
// return the deleted one. Deleting null is harmless, so the call may be repeated. The sprite type
// is left registered.
void UnregisterTextBoxType() {
  delete TextBox::s_type;
  TextBox::s_type = nullptr;
}
