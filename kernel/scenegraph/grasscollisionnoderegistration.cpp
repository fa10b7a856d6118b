// The registered script type "GrassCollisionNode".
#include "kernel/scenegraph/grasscollisionnode.h"
#include "kernel/script/entity/entitytype.h"

namespace {

// The cast from void* neither checks nor adjusts anything, so the object handed to the thunks
// below must be a GrassCollisionNode pointer.
GrassCollisionNode* AsGrassCollisionNode(void* object) { return static_cast<GrassCollisionNode*>(object); }

uint8_t GetDrawDebugThunk(void* n) { return AsGrassCollisionNode(n)->GetDrawDebugSpheres() ? 1 : 0; }
void SetDrawDebugThunk(void* n, uint8_t v) { AsGrassCollisionNode(n)->SetDrawDebugSpheres(v != 0); }
uint32_t GetCountThunk(void* n) { return static_cast<uint32_t>(AsGrassCollisionNode(n)->GetNumberOfCollisionSpheres()); }
// The property is unsigned while the node counts in signed integers: 0xFFFFFFFF arrives as -1,
// which the setter turns into 0.
void SetCountThunk(void* n, uint32_t v) { AsGrassCollisionNode(n)->SetNumberOfCollisionSpheres(static_cast<int32_t>(v)); }
float GetClampThunk(void* n) { return AsGrassCollisionNode(n)->GetClampCharacterSpeed(); }
void SetClampThunk(void* n, float v) { AsGrassCollisionNode(n)->SetClampCharacterSpeed(v); }

// Ignores the object, as the limit is the same constant for every node, and writes the answer into
// the first cell.
void GetMaxNumberOfSpheresMSG(void*, ValueCell* a) { SetCellInt(a, GrassCollisionNode::kMaxSpheres); }

Entity* GrassCollisionNodeFactory(int, EntityType* type) { return new GrassCollisionNode(type); }

}  // namespace

EntityType* RegisterGrassCollisionNodeType() {
  // Repeated calls return the type already built, so callers need not track whether it was
  // registered.
  if (GrassCollisionNode::s_type) return GrassCollisionNode::s_type;
  EntityType* type = new EntityType("GrassCollisionNode", RegisterPivotNodeType());
  GrassCollisionNode::s_type = type;
  type->SetFactory(GrassCollisionNodeFactory);
  type->AddTruthProperty("drawDebugSpheres", GetDrawDebugThunk, "GrassCollisionNode::GetDrawDebugSpheres",
                         SetDrawDebugThunk, "GrassCollisionNode::SetDrawDebugSpheres", "control=truth", "bool");
  // The range of 0 to 20 stands only in this control string; the setter itself enforces just the
  // lower bound.
  type->AddIntegerProperty("numberOfCollisionSpheres", GetCountThunk, "GrassCollisionNode::GetNumberOfCollisionSpheres",
                           SetCountThunk, "GrassCollisionNode::SetNumberOfCollisionSpheres",
                           "control=slider|min=0|max=20", "int");
  type->AddNumberProperty("clampCharacterSpeed", GetClampThunk, "GrassCollisionNode::GetClampCharacterSpeed",
                          SetClampThunk, "GrassCollisionNode::SetClampCharacterSpeed", "control=slider|min=0|max=5",
                          "float");
  type->AddMessageHandler("GetMaxNumberOfSpheres(integer)", GetMaxNumberOfSpheresMSG, nullptr,
                          "GrassCollisionNode::GetMaxNumberOfSpheresMSG");
  type->Finalize();
  return type;
}

// Clearing the pointer lets a later registration build a new type. Calling this with nothing
// registered does nothing, since deleting null is harmless.
void UnregisterGrassCollisionNodeType() {
  delete GrassCollisionNode::s_type;
  GrassCollisionNode::s_type = nullptr;
}
