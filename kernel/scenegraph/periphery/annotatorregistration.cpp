// The registered script type "Annotator" and the builtin value "annotate".
// Of the shape messages only "SolidArrow" builds a shape; the others are
// taken and do nothing.
#include "kernel/scenegraph/periphery/annotator.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatype.h"

#include <string_view>

namespace {

// A static_cast from void* neither checks the type nor adjusts the address, so the caller has to
// pass the address of the Annotator object itself.
Annotator* AsAnnotator(void* object) { return static_cast<Annotator*>(object); }

// Truth values cross this boundary as one byte. The getter gives exactly 1 or 0, while the setter
// takes any nonzero byte as true, so a 2 arrives as true.
uint8_t GetLocalPosModeThunk(void* a) { return AsAnnotator(a)->GetLocalPosMode() ? 1 : 0; }
void SetLocalPosModeThunk(void* a, uint8_t v) { AsAnnotator(a)->SetLocalPosMode(v != 0); }

// Makes a getter and setter pair by token pasting: TextScale gives GetTextScaleThunk and
// SetTextScaleThunk, which call GetTextScale and SetTextScale. The name has to match the
// Annotator's methods, and the table in AddAnnotatorProperties uses the pasted names, so a rename
// touches both places.
#define VELMAR_ANNOTATOR_NUMBER(Name)                                       \
  float Get##Name##Thunk(void* a) { return AsAnnotator(a)->Get##Name(); } \
  void Set##Name##Thunk(void* a, float v) { AsAnnotator(a)->Set##Name(v); }
VELMAR_ANNOTATOR_NUMBER(TextScale)
VELMAR_ANNOTATOR_NUMBER(TextWidth)
VELMAR_ANNOTATOR_NUMBER(SolidAlpha)
VELMAR_ANNOTATOR_NUMBER(SolidWireframeAlpha)
VELMAR_ANNOTATOR_NUMBER(SolidWireframeThickness)
#undef VELMAR_ANNOTATOR_NUMBER

// SolidArrow(channel, p1, p2, diameter, duration, color): no result cells.
void AnnotateSolidArrowMSG(void* a, ValueCell* cells) {
  // A vector takes three cells, so the offsets follow from the signature: channel in cell 0, p1 in
  // 1 to 3, p2 in 4 to 6, diameter in 7, duration in 8, color in 9 to 11. Changing a parameter
  // there shifts the offsets after it.
  const char* channel = GetCellText(cells);
  // A null channel text goes on as an empty string.
  AsAnnotator(a)->AnnotateSolidArrow(channel ? channel : "", GetCellVector(cells + 1), GetCellVector(cells + 4),
                                     GetCellFloat(cells + 7), GetCellFloat(cells + 8), GetCellVector(cells + 9));
}

// The shapes this program does not build.
void AnnotateNothingMSG(void*, ValueCell*) {}

Entity* AnnotatorFactory(int, EntityType* type) { return new Annotator(type); }

void AddAnnotatorProperties(EntityType* type) {
  type->AddTruthProperty("useLocalPosMode", GetLocalPosModeThunk, "Annotator::GetLocalPosMode",
                         SetLocalPosModeThunk, "Annotator::SetLocalPosMode", "control=truth", "bool");
  // Each row keeps a thunk beside the name string given for it. The min, max and delta are only
  // descriptor text: the thunks hand on their value unchanged, so a range that must hold has to be
  // enforced in the Annotator's setter.
  const struct {
    const char* name;
    NumberGetter getter;
    const char* getterName;
    NumberSetter setter;
    const char* setterName;
    const char* descriptor;
  } numbers[] = {
      {"textScale", GetTextScaleThunk, "Annotator::GetTextScale", SetTextScaleThunk, "Annotator::SetTextScale",
       "control=slider|min=0.0|max=5.0|delta=0.1"},
      {"textWidth", GetTextWidthThunk, "Annotator::GetTextWidth", SetTextWidthThunk, "Annotator::SetTextWidth",
       "control=slider|min=0.0|max=100.0|delta=1.0"},
      {"solidAlpha", GetSolidAlphaThunk, "Annotator::GetSolidAlpha", SetSolidAlphaThunk, "Annotator::SetSolidAlpha",
       "control=slider|min=0.0|max=1.0|delta=0.01"},
      {"solidWireframeAlpha", GetSolidWireframeAlphaThunk, "Annotator::GetSolidWireframeAlpha",
       SetSolidWireframeAlphaThunk, "Annotator::SetSolidWireframeAlpha", "control=slider|min=0.0|max=1.0|delta=0.01"},
      {"solidWireframeThickness", GetSolidWireframeThicknessThunk, "Annotator::GetSolidWireframeThickness",
       SetSolidWireframeThicknessThunk, "Annotator::SetSolidWireframeThickness",
       "control=slider|min=0.01|max=1.0|delta=0.01"},
  };
  for (const auto& n : numbers)
    type->AddNumberProperty(n.name, n.getter, n.getterName, n.setter, n.setterName, n.descriptor, "float");
}

void AddAnnotatorMessages(EntityType* type) {
  // Column 0 is the message signature, column 1 the handler's name. The name also decides in the
  // loop below which function is bound, so it is more than a label.
  static const char* const kShapes[][2] = {
      {"Point(channel:string, pos:vector, duration:number, color:vector)", "Annotator::AnnotatePointMSG"},
      {"Line(channel:string, p1:vector, p2:vector, duration:number, color:vector)", "Annotator::AnnotateLineMSG"},
      {"Sphere(channel:string, pos:vector, radius:number, duration:number, color:vector)",
       "Annotator::AnnotateSphereMSG"},
      {"Box(channel:string, pos:vector, orient:quaternion, size:vector, duration:number, color:vector)",
       "Annotator::AnnotateBoxMSG"},
      {"Cylinder(channel:string, pos:vector, orient:quaternion, height:number, diameter:number, duration:number, "
       "color:vector)",
       "Annotator::AnnotateCylinderMSG"},
      {"Cone(channel:string, pos:vector, orient:quaternion, height:number, diameter:number, duration:number, "
       "color:vector)",
       "Annotator::AnnotateConeMSG"},
      {"Arrow(channel:string, p1:vector, p2:vector, diameter:number, duration:number, color:vector)",
       "Annotator::AnnotateArrowMSG"},
      {"Capsule(channel:string, pos:vector, orient:quaternion, height:number, diameter:number, duration:number, "
       "color:vector)",
       "Annotator::AnnotateCapsuleMSG"},
      {"Pivot(channel:string, pos:vector, orient:quaternion, scale:number, duration:number)",
       "Annotator::AnnotatePivotMSG"},
      {"Circle(channel:string, pos:vector, orient:quaternion, radius:number, duration:number, color:vector)",
       "Annotator::AnnotateCircleMSG"},
      {"SphereSlice(channel:string, pos:vector, orient:quaternion, radius:number, angleWidth:number, "
       "angleHeight:number, duration:number, color:vector)",
       "Annotator::AnnotateSphereSliceMSG"},
      {"SolidPoint(channel:string, pos:vector, duration:number, color:vector)", "Annotator::AnnotateSolidPointMSG"},
      {"SolidBox(channel:string, pos:vector, orient:quaternion, size:vector, duration:number, color:vector)",
       "Annotator::AnnotateSolidBoxMSG"},
      {"SolidSphere(channel:string, pos:vector, radius:number, duration:number, color:vector)",
       "Annotator::AnnotateSolidSphereMSG"},
      {"SolidCylinder(channel:string, pos:vector, orient:quaternion, height:number, diameter:number, "
       "duration:number, color:vector)",
       "Annotator::AnnotateSolidCylinderMSG"},
      {"SolidCone(channel:string, pos:vector, orient:quaternion, height:number, diameter:number, duration:number, "
       "color:vector)",
       "Annotator::AnnotateSolidConeMSG"},
      {"SolidArrow(channel:string, p1:vector, p2:vector, diameter:number, duration:number, color:vector)",
       "Annotator::AnnotateSolidArrowMSG"},
      {"SolidCapsule(channel:string, pos:vector, orient:quaternion, height:number, diameter:number, "
       "duration:number, color:vector)",
       "Annotator::AnnotateSolidCapsuleMSG"},
      {"SolidPivot(channel:string, pos:vector, orient:quaternion, scale:number, duration:number)",
       "Annotator::AnnotateSolidPivotMSG"},
      {"SolidSphereSlice(channel:string, pos:vector, orient:quaternion, radius:number, angleWidth:number, "
       "angleHeight:number, duration:number, color:vector)",
       "Annotator::AnnotateSolidSphereSliceMSG"},
      {"Text(channel:string, pos:vector, orient:quaternion, text:string, duration:number, color:vector)",
       "Annotator::AnnotateTextMSG"},
  };
  for (const auto& shape : kShapes) {
    // string_view compares characters, where == on two const char pointers would compare
    // addresses. The whole name must match, so "Annotator::AnnotateArrowMSG" does not count as the
    // solid arrow. If the spelling here and in the table differ, SolidArrow is bound to
    // AnnotateNothingMSG without an error.
    const bool arrow = std::string_view(shape[1]) == "Annotator::AnnotateSolidArrowMSG";
    type->AddMessageHandler(shape[0], arrow ? AnnotateSolidArrowMSG : AnnotateNothingMSG, nullptr, shape[1]);
  }
}

void AnnotateBuiltinValue(BuiltinModule*, ValueCell* out) {
  // The upcast is done here, while the type is still known, so that the cell gets the address of
  // the Entity base.
  SetCellPointer(out, static_cast<Entity*>(Annotator::GetProgramAnnotator()));
}

}  // namespace

EntityType* RegisterAnnotatorType() {
  // A repeated call returns the type already built instead of registering a second one.
  if (Annotator::s_type) return Annotator::s_type;
  // The parent type is registered while the arguments are evaluated, so it exists before this one
  // is built on it.
  EntityType* type = new EntityType("Annotator", RegisterPivotNodeType());
  Annotator::s_type = type;
  type->SetFactory(AnnotatorFactory);
  AddAnnotatorProperties(type);
  AddAnnotatorMessages(type);
  // Finalize follows the factory, the properties and the messages; an addition to the type belongs
  // above this line.
  type->Finalize();
  return type;
}

void UnregisterAnnotatorType() {
  // Deleting null does nothing, so this may run twice or without a registered type. Clearing the
  // pointer lets RegisterAnnotatorType build a new type instead of returning the deleted one.
  delete Annotator::s_type;
  Annotator::s_type = nullptr;
}

void RegisterAnnotatorBuiltins(BuiltinModule* module) {
  // With a null module or g_entityType nothing is added or reported, so the entity type has to be
  // set up first for "annotate" to exist.
  if (module && g_entityType)
    module->AddBuiltinValue(g_entityType, "annotate", AnnotateBuiltinValue, "BuiltinModule::GetAnnotator");
}
