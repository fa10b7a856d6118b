// The registered script type "MockupBox".
#include "kernel/scenegraph/periphery/mockupbox.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatype.h"

namespace {

// MockupBox has two bases, and a cast from void* adjusts nothing: the pointer must be the
// MockupBox's own address, not that of its BoxShapeSource part.
MockupBox* AsBox(void* n) { return static_cast<MockupBox*>(n); }

float GetDepthThunk(void* n) { return AsBox(n)->GetDepth(); }
void SetDepthThunk(void* n, float v) { AsBox(n)->SetDepth(v); }
float GetWidthThunk(void* n) { return AsBox(n)->GetWidth(); }
void SetWidthThunk(void* n, float v) { AsBox(n)->SetWidth(v); }
float GetHeightThunk(void* n) { return AsBox(n)->GetHeight(); }
void SetHeightThunk(void* n, float v) { AsBox(n)->SetHeight(v); }
const char* GetTextureThunk(void* n) { return AsBox(n)->GetTexture(); }
void SetTextureThunk(void* n, const char* v) { AsBox(n)->SetTexture(v); }
// Script holds the id as a signed 64-bit integer and the box as an unsigned one; the casts keep
// the bits, so an id survives the round trip.
int64_t GetSheetThunk(void* n) { return static_cast<int64_t>(AsBox(n)->GetTextureSheetProp()); }
void SetSheetThunk(void* n, int64_t v) { AsBox(n)->SetTextureSheetProp(static_cast<uint64_t>(v)); }
float GetOpacityThunk(void* n) { return AsBox(n)->GetOpacity(); }
void SetOpacityThunk(void* n, float v) { AsBox(n)->SetOpacity(v); }
uint8_t GetMetricThunk(void* n) { return AsBox(n)->GetMetricTextureMode() ? 1 : 0; }
void SetMetricThunk(void* n, uint8_t v) { AsBox(n)->SetMetricTextureMode(v != 0); }
float GetMultiplierThunk(void* n) { return AsBox(n)->GetMetricTextureMultiplier(); }
void SetMultiplierThunk(void* n, float v) { AsBox(n)->SetMetricTextureMultiplier(v); }

// The result goes into the first cell, the same one SetTextureSheetMSG reads its argument from.
// Reading can also change the box: GetTextureSheet replaces a stored id that the texture lacks.
void GetTextureSheetMSG(void* n, ValueCell* a) { SetCellPointer(a, AsBox(n)->GetTextureSheet()); }
void SetTextureSheetMSG(void* n, ValueCell* a) { AsBox(n)->SetTextureSheetFromEntity(GetCellEntity(a)); }

Entity* MockupBoxFactory(int, EntityType* type) { return new MockupBox(type); }

void AddMockupBoxProperties(EntityType* type) {
  // The limits are descriptor text and the setters do not apply them: a width of -5 is stored as
  // 5, and 50 stays 50.
  const char* const kSize = "control=slider|min=0.1|max=20|delta=0.1";
  type->AddNumberProperty("depth", GetDepthThunk, "MockupBox::GetDepth", SetDepthThunk, "MockupBox::SetDepth", kSize,
                          "float");
  type->AddNumberProperty("width", GetWidthThunk, "MockupBox::GetWidth", SetWidthThunk, "MockupBox::SetWidth", kSize,
                          "float");
  type->AddNumberProperty("height", GetHeightThunk, "MockupBox::GetHeight", SetHeightThunk, "MockupBox::SetHeight",
                          kSize, "float");
  // SetTexture selects the first sheet and so overwrites "textureSheet"; whatever restores both
  // values has to apply this property first.
  type->AddStringProperty("texture", GetTextureThunk, "MockupBox::GetTexture", SetTextureThunk,
                          "MockupBox::SetTexture", "control=resource|type=*.bmp", "const char*");
  type->AddBigIntegerProperty("textureSheet", GetSheetThunk, "MockupBox::GetTextureSheetProp", SetSheetThunk,
                              "MockupBox::SetTextureSheetProp", "", "int64");
  type->AddNumberProperty("opacity", GetOpacityThunk, "MockupBox::GetOpacity", SetOpacityThunk,
                          "MockupBox::SetOpacity", "control=slider|min=0|max=1", "float");
  type->AddTruthProperty("metricTextureMode", GetMetricThunk, "MockupBox::GetMetricTextureMode", SetMetricThunk,
                         "MockupBox::SetMetricTextureMode", "control=truth", "bool");
  // The slider reaches down to 0, but the setter stores 0.01 for it, so the value read back can
  // differ from the one set.
  type->AddNumberProperty("metricTextureMultiplier", GetMultiplierThunk, "MockupBox::GetMetricTextureMultiplier",
                          SetMultiplierThunk, "MockupBox::SetMetricTextureMultiplier",
                          "control=slider|min=0|max=10|delta=0.1", "float");
}

}  // namespace

EntityType* RegisterMockupBoxType() {
  // Makes repeated calls cheap and keeps a single type object, which CastToMockupBox compares
  // against.
  if (MockupBox::s_type) return MockupBox::s_type;
  // Registering the parent inside the argument list makes sure it exists before the derived type
  // is built.
  EntityType* type = new EntityType("MockupBox", RegisterEmbeddedActorNodeType());
  MockupBox::s_type = type;
  type->SetFactory(MockupBoxFactory);
  AddMockupBoxProperties(type);
  type->AddMessageHandler("GetTextureSheet:entity", GetTextureSheetMSG, nullptr, "MockupBox::GetTextureSheetMSG");
  type->AddMessageHandler("SetTextureSheet(newSheet:entity)", SetTextureSheetMSG, nullptr,
                          "MockupBox::SetTextureSheetMSG");
  // Properties and message handlers are added before this call, and new ones belong above it too.
  type->Finalize();
  return type;
}

void UnregisterMockupBoxType() {
  // With no type registered this deletes null, which does nothing. The reset below makes a later
  // RegisterMockupBoxType build the type again and CastToMockupBox return null until then.
  delete MockupBox::s_type;
  MockupBox::s_type = nullptr;
}
