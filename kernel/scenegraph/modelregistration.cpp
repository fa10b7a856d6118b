// The registered script types "Model" and "SubPivot".
#include "kernel/scenegraph/model.h"
#include "kernel/scenegraph/subpivot.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"

namespace {

ListStorage* GetSubPivotsThunk(void* m) { return static_cast<Model*>(m)->GetSubPivotsAsProperty(); }
Entity* ModelFactory(int, EntityType* type) { return new Model(type); }

SubPivot* Sub(void* object) { return static_cast<SubPivot*>(object); }
Entity* GetOwnerThunk(void* s) { return Sub(s)->GetOwner(); }
// The script side hands over a plain Entity, so the cast to BaseModel happens here, before the
// SubPivot sees its owner.
void SetOwnerThunk(void* s, Entity* owner) { Sub(s)->SetOwner(CastToBaseModel(owner)); }
// The integer property carries unsigned values, so the signed pivot id crosses as its bit pattern:
// -1 goes out as 0xFFFFFFFF, and SetPivotIDThunk turns it back into -1.
uint32_t GetPivotIDThunk(void* s) { return static_cast<uint32_t>(Sub(s)->GetPivotID()); }
void SetPivotIDThunk(void* s, uint32_t id) { Sub(s)->SetPivotID(static_cast<int32_t>(id)); }
Entity* SubPivotFactory(int, EntityType* type) { return new SubPivot(type); }

}  // namespace

EntityType* RegisterModelType() {
  // A repeated call gets the existing type, which lets RegisterSubPivotType call this function
  // without regard to which type was registered first.
  if (Model::s_type) return Model::s_type;
  EntityType* type = new EntityType("Model", RegisterBaseModelType());
  Model::s_type = type;
  type->SetFactory(ModelFactory);
  type->SetClassSwitch(1);
  // The property exists only when the list type can be resolved; otherwise the type is finished
  // without it. The getter hands out the model's own list storage and the setter slot is empty.
  if (DataType* list = ResolveDataType("list(entity)"))
    type->AddPropertyOfType(list, "subPivots", MakeAccessor(GetSubPivotsThunk), "Model::GetSubPivotsAsProperty",
                            MemberFunctionPointer{nullptr, 0, 0, 0}, nullptr, "", "list(entity)");
  type->Finalize();
  return type;
}

void UnregisterModelType() {
  delete Model::s_type;
  Model::s_type = nullptr;
}

EntityType* RegisterSubPivotType() {
  if (SubPivot::s_type) return SubPivot::s_type;
  EntityType* type = new EntityType("SubPivot", RegisterPivotNodeType());
  SubPivot::s_type = type;
  type->SetFactory(SubPivotFactory);
  // Registering Model here makes sure that the type the property refers to exists.
  type->AddEntityPropertyOf(RegisterModelType(), "ownerModel", GetOwnerThunk, "SubPivot::GetOwner", SetOwnerThunk,
                            "SubPivot::SetOwner", "mode=rel", "Model*");
  type->AddIntegerProperty("pivotID", GetPivotIDThunk, "SubPivot::GetPivotID", SetPivotIDThunk,
                           "SubPivot::SetPivotID", "", "int");
  type->Finalize();
  return type;
}

void UnregisterSubPivotType() {
  delete SubPivot::s_type;
  SubPivot::s_type = nullptr;
}
