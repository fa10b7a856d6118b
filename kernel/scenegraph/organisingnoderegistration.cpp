// The registered script types "Folder", "Group", "TextSlot", "SnapGrid" and
// "Wind".
#include "kernel/scenegraph/organisingnodes.h"
#include "kernel/script/entity/entitytype.h"

namespace {

// None of these three casts checks the object, so each thunk must be registered only on the type
// it casts to or on one derived from it.
TextSlot* Slot(void* object) { return static_cast<TextSlot*>(object); }
SnapGrid* Grid(void* object) { return static_cast<SnapGrid*>(object); }
Wind* WindOf(void* object) { return static_cast<Wind*>(object); }

const char* GetTextResThunk(void* s) { return Slot(s)->GetTextRes(); }
void SetTextResThunk(void* s, const char* name) { Slot(s)->SetTextRes(name); }
uint32_t GetCurrentIndexThunk(void* s) { return static_cast<uint32_t>(Slot(s)->GetCurrentIndex()); }
// A negative index survives the trip through uint32_t: -1 arrives as 0xFFFFFFFF, is cast back to
// -1, and SetCurrentIndex raises it to 0.
void SetCurrentIndexThunk(void* s, uint32_t v) { Slot(s)->SetCurrentIndex(static_cast<int32_t>(v)); }
const char* GetIdentifierThunk(void* s) { return Slot(s)->GetCurrentTextStringIdentifierASCII(); }
uint32_t GetNumPiecesThunk(void* s) { return static_cast<uint32_t>(Slot(s)->GetNumOfTextPieces()); }
// Shares m_textCache with GetIdentifierThunk, so reading this property ends the life of a pointer
// obtained from the other; copy the first text before asking for the second.
const char* GetContentThunk(void* s) { return Slot(s)->GetCurrentTextContentASCII(); }
void DumpMSG(void* s, ValueCell*) { Slot(s)->Dump(); }

uint32_t GetGridSizeThunk(void* g) { return static_cast<uint32_t>(Grid(g)->GetGridSize()); }
// The number stored can differ from the one written: 34 reads back as 40, and 500 as 100.
void SetGridSizeThunk(void* g, uint32_t v) { Grid(g)->SetGridSize(static_cast<int32_t>(v)); }
uint32_t GetCellSizeThunk(void* g) { return static_cast<uint32_t>(Grid(g)->GetGridCellSizeIndex()); }
void SetCellSizeThunk(void* g, uint32_t v) { Grid(g)->SetGridCellSizeIndex(static_cast<int32_t>(v)); }
// Only the three color components pass through the property; alpha is dropped here and set to 1 on
// the way in.
Vector GetGridColorThunk(void* g) { return Grid(g)->GetGridColor().GetVector(); }
void SetGridColorThunk(void* g, const Vector& v) { Grid(g)->SetGridColorAsVector(v); }

// Wind's fields are public and have no accessors, so these thunks touch them directly. The slider
// ranges given in RegisterWind are not applied on this path.
float GetWindSpeedThunk(void* w) { return WindOf(w)->m_windSpeed; }
void SetWindSpeedThunk(void* w, float v) { WindOf(w)->m_windSpeed = v; }
float GetWindFluxThunk(void* w) { return WindOf(w)->m_windFlux; }
void SetWindFluxThunk(void* w, float v) { WindOf(w)->m_windFlux = v; }
float GetWindFrenzyThunk(void* w) { return WindOf(w)->m_windFrenzy; }
void SetWindFrenzyThunk(void* w, float v) { WindOf(w)->m_windFrenzy = v; }
float GetFrenzyAngleThunk(void* w) { return WindOf(w)->m_frenzyAngle; }
void SetFrenzyAngleThunk(void* w, float v) { WindOf(w)->m_frenzyAngle = v; }
float GetVariationSpeedThunk(void* w) { return WindOf(w)->m_variationSpeed; }
void SetVariationSpeedThunk(void* w, float v) { WindOf(w)->m_variationSpeed = v; }

Entity* FolderFactory(int, EntityType* type) { return new Folder(type); }
Entity* GroupFactory(int, EntityType* type) { return new Group(type); }
Entity* TextSlotFactory(int, EntityType* type) { return new TextSlot(type); }
Entity* SnapGridFactory(int, EntityType* type) { return new SnapGrid(type); }
Entity* WindFactory(int, EntityType* type) { return new Wind(type); }

// Accepts a null descriptor and then does nothing, so the result of an Add call can be passed in
// directly.
void MarkDeprecated(PropertyDescriptor* descriptor, const char* note) {
  if (descriptor) descriptor->SetDeprecated(note);
}

void RegisterTextSlot() {
  // RegisterNodeType returns the base type and builds it first if needed, so TextSlot does not
  // depend on Node having been registered earlier.
  EntityType* type = new EntityType("TextSlot", RegisterNodeType());
  TextSlot::s_type = type;
  type->SetFactory(TextSlotFactory);
  type->AddStringProperty("textRes", GetTextResThunk, "TextSlot::GetTextRes", SetTextResThunk,
                          "TextSlot::SetTextRes", "control=resource|type=*.txt", "const char*");
  // The slider's 48 is only the control's end stop; the index itself is limited by the loaded
  // text. With 10 pieces, writing 48 stores 9.
  type->AddIntegerProperty("currentIndex", GetCurrentIndexThunk, "TextSlot::GetCurrentIndex", SetCurrentIndexThunk,
                           "TextSlot::SetCurrentIndex", "control=slider|min=0|max=48", "int");
  // The old spelling uses the same two thunks, so both names read and write one index. The other
  // deprecated names below are aliases in the same way, so a property's thunk has to be changed
  // under both names.
  MarkDeprecated(type->AddIntegerProperty("current_Index", GetCurrentIndexThunk, "TextSlot::GetCurrentIndex",
                                          SetCurrentIndexThunk, "TextSlot::SetCurrentIndex", nullptr, "int"),
                 "Deprecated 11/2-08. Use currentIndex instead.");
  type->AddStringProperty("textStringIdentifier", GetIdentifierThunk,
                          "TextSlot::GetCurrentTextStringIdentifierASCII", nullptr, nullptr, "control=string",
                          "const char*");
  MarkDeprecated(type->AddStringProperty("text_String_Identifier", GetIdentifierThunk,
                                         "TextSlot::GetCurrentTextStringIdentifierASCII", nullptr, nullptr, nullptr,
                                         "const char*"),
                 "Deprecated 11/2-08. Use textStringIdentifier instead.");
  type->AddIntegerProperty("numTextIndices", GetNumPiecesThunk, "TextSlot::GetNumOfTextPieces", nullptr, nullptr,
                           nullptr, "int");
  MarkDeprecated(type->AddIntegerProperty("number_Of_Text_Indices", GetNumPiecesThunk,
                                          "TextSlot::GetNumOfTextPieces", nullptr, nullptr, nullptr, "int"),
                 "Deprecated 11/2-08. Use numTextIndices instead.");
  type->AddStringProperty("currentTextContent", GetContentThunk, "TextSlot::GetCurrentTextContentASCII", nullptr,
                          nullptr, nullptr, "const char*");
  MarkDeprecated(type->AddStringProperty("current_Text_Content", GetContentThunk,
                                         "TextSlot::GetCurrentTextContentASCII", nullptr, nullptr, nullptr,
                                         "const char*"),
                 "Deprecated 11/2-08. Use currentTextContent instead.");
  type->AddMessageHandler("dump", DumpMSG, "control=button|text=dump", "TextSlot::DumpMSG");
  type->Finalize();
}

void RegisterSnapGrid() {
  EntityType* type = new EntityType("SnapGrid", RegisterPivotNodeType());
  SnapGrid::s_type = type;
  type->SetFactory(SnapGridFactory);
  type->AddIntegerProperty("gridSize", GetGridSizeThunk, "SnapGrid::GetGridSize", SetGridSizeThunk,
                           "SnapGrid::SetGridSize", "control=slider|min=10|max=100|delta=10|caption=Grid size", "int");
  // The stored value is the number after the colon, not the size. Sizes double from 0.25, so index
  // i means 0.25 * 2^i: the default 5 is 0.25 * 32 = 8, and 10 is 256. Renumbering the items would
  // change the meaning of indices already stored.
  type->AddIntegerProperty("gridCellSize", GetCellSizeThunk, "SnapGrid::GetGridCellSizeIndex", SetCellSizeThunk,
                           "SnapGrid::SetGridCellSizeIndex",
                           "control=dropdown|caption=Grid cell size|items=size 0.25:0,size 0.5:1,size 1:2,size "
                           "2:3,size 4:4,size 8:5,size 16:6,size 32:7,size 64:8,size 128:9,size 256:10",
                           "int");
  type->AddVectorProperty("gridColor", GetGridColorThunk, "SnapGrid::GetGridColorAsVector", SetGridColorThunk,
                          "SnapGrid::SetGridColorAsVector", "control=colorrgb|caption=Grid color", "ConstVectorRef");
  type->Finalize();
}

void RegisterWind() {
  EntityType* type = new EntityType("Wind", RegisterPivotNodeType());
  Wind::s_type = type;
  type->SetFactory(WindFactory);
  type->AddNumberProperty("windSpeed", GetWindSpeedThunk, "Wind::GetWindSpeed", SetWindSpeedThunk,
                          "Wind::SetWindSpeed", "control=slider|min=0|max=10", "float");
  type->AddNumberProperty("windFlux", GetWindFluxThunk, "Wind::GetWindFlux", SetWindFluxThunk, "Wind::SetWindFlux",
                          "control=slider|min=0|max=1", "float");
  type->AddNumberProperty("windFrenzy", GetWindFrenzyThunk, "Wind::GetWindFrenzy", SetWindFrenzyThunk,
                          "Wind::SetWindFrenzy", "control=slider|min=0|max=1", "float");
  // An angle in degrees; a new Wind starts at 180, the slider's upper end.
  type->AddNumberProperty("frenzyAngle", GetFrenzyAngleThunk, "Wind::GetFrenzyAngle", SetFrenzyAngleThunk,
                          "Wind::SetFrenzyAngle", "control=slider|min=0|max=180", "float");
  type->AddNumberProperty("variationSpeed", GetVariationSpeedThunk, "Wind::GetVariationSpeed",
                          SetVariationSpeedThunk, "Wind::SetVariationSpeed", "control=slider|min=0|max=1", "float");
  type->Finalize();
}

}  // namespace

EntityType* RegisterOrganisingNodeTypes() {
  // Folder's type stands for the whole group: once it is set, none of the five types is registered
  // again. UnregisterOrganisingNodeTypes clears all five together, which keeps this test valid.
  if (Folder::s_type) return Folder::s_type;
  Folder::s_type = new EntityType("Folder", RegisterNodeType());
  Folder::s_type->SetFactory(FolderFactory);
  Folder::s_type->Finalize();
  Group::s_type = new EntityType("Group", RegisterPivotNodeType());
  Group::s_type->SetFactory(GroupFactory);
  Group::s_type->Finalize();
  RegisterTextSlot();
  RegisterSnapGrid();
  RegisterWind();
  return Folder::s_type;
}

void UnregisterOrganisingNodeTypes() {
  // Listed in the reverse of registration order. The array holds the addresses of the statics, not
  // their values, so the loop can null each one after deleting its type. The Node and PivotNode
  // base types are left alone.
  EntityType** types[] = {&Wind::s_type, &SnapGrid::s_type, &TextSlot::s_type, &Group::s_type, &Folder::s_type};
  for (EntityType** type : types) {
    // Deleting null is harmless, so a second call does nothing; the null left in Folder::s_type
    // lets the types be registered again.
    delete *type;
    *type = nullptr;
  }
}
