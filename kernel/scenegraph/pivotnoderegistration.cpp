// The registered script type "PivotNode": properties and native handlers.
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/structtype.h"

namespace {

// A cast from void* neither checks the type nor adjusts the address, so the object passed to a
// thunk or handler must be a PivotNode or a class derived from it, at that same address.
PivotNode* AsPivotNode(void* object) { return static_cast<PivotNode*>(object); }

uint32_t GetParentLinkThunk(void* n) { return static_cast<uint32_t>(AsPivotNode(n)->GetParentLink()); }
// Integer properties travel as uint32_t, so the value is cast back to signed here. The base
// SetParentLink stores 0 for a value above 1: writing 5 reads back as 0.
void SetParentLinkThunk(void* n, uint32_t v) { AsPivotNode(n)->SetParentLink(static_cast<int32_t>(v)); }
uint32_t GetStrategyThunk(void* n) { return static_cast<uint32_t>(AsPivotNode(n)->GetSpatialTreeStrategy()); }
void SetStrategyThunk(void* n, uint32_t v) { AsPivotNode(n)->SetSpatialTreeStrategy(static_cast<int32_t>(v)); }
Vector GetLocalPosThunk(void* n) { return AsPivotNode(n)->GetLocalPos(); }
// Goes through the transform instead of writing the field, because the world matrix and the
// transform children depend on the local values. The flag says that the position alone was set.
void SetLocalPosThunk(void* n, const Vector& v) { AsPivotNode(n)->GetTransform().SetLocalPosition(v, TRANSFORM_POSITION); }
Quat GetLocalOrientThunk(void* n) { return AsPivotNode(n)->GetLocalOrient(); }
void SetLocalOrientThunk(void* n, const Quat& q) {
  AsPivotNode(n)->GetTransform().SetLocalOrient(q, TRANSFORM_ORIENTATION);
}
Vector GetWorldPosThunk(void* n) { return AsPivotNode(n)->GetWorldPos(); }
// The world setters take no flags, unlike the local ones, so which notification bits go out is
// decided inside the transform.
void SetWorldPosThunk(void* n, const Vector& v) { AsPivotNode(n)->GetTransform().SetWorldPosition(v); }
Quat GetWorldOrientThunk(void* n) { return AsPivotNode(n)->GetWorldOrient(); }
void SetWorldOrientThunk(void* n, const Quat& q) { AsPivotNode(n)->GetTransform().SetWorldOrient(q); }
uint8_t IsLockedThunk(void* n) { return AsPivotNode(n)->m_locked; }
// A truth value may arrive as any non-zero byte; it is stored as exactly 1, so the getter can hand
// the byte back unchanged.
void SetLockedThunk(void* n, uint8_t v) { AsPivotNode(n)->m_locked = v ? 1 : 0; }
uint32_t GetUserTypeThunk(void* n) { return static_cast<uint32_t>(AsPivotNode(n)->m_userType); }
// The casts keep the bits: -1 arrives as 0xFFFFFFFF, is stored as -1 and is read back as
// 0xFFFFFFFF.
void SetUserTypeThunk(void* n, uint32_t v) { AsPivotNode(n)->m_userType = static_cast<int32_t>(v); }
uint8_t GetIncludeInAOThunk(void* n) { return AsPivotNode(n)->m_includeInAO; }
void SetIncludeInAOThunk(void* n, uint8_t v) { AsPivotNode(n)->m_includeInAO = v ? 1 : 0; }
uint8_t GetIncludeInReflectionsThunk(void* n) { return AsPivotNode(n)->m_includeInReflections; }
void SetIncludeInReflectionsThunk(void* n, uint8_t v) { AsPivotNode(n)->m_includeInReflections = v ? 1 : 0; }
uint8_t GetCastShadowThunk(void* n) { return AsPivotNode(n)->m_castShadow; }
void SetCastShadowThunk(void* n, uint8_t v) { AsPivotNode(n)->m_castShadow = v ? 1 : 0; }
Vector GetAABBminWSThunk(void* n) { return AsPivotNode(n)->GetWorldBounds().min.GetVector(); }
Vector GetAABBmaxWSThunk(void* n) { return AsPivotNode(n)->GetWorldBounds().max.GetVector(); }
Vector GetAABBminMSThunk(void* n) { return AsPivotNode(n)->GetModelBounds().min.GetVector(); }
Vector GetAABBmaxMSThunk(void* n) { return AsPivotNode(n)->GetModelBounds().max.GetVector(); }
Entity* GetTransformParentThunk(void* n) { return AsPivotNode(n)->GetTransformParent(); }
// The assignment can be refused: SetTransformParent warns and keeps the present parent when the
// new one is this node or one of its transform descendants. A script that needs to know must read
// the property back.
void SetTransformParentThunk(void* n, Entity* p) { AsPivotNode(n)->SetTransformParent(CastToPivotNode(p)); }

// Handlers: result cells first, then the arguments.
void MoveMSG(void* n, ValueCell* a) { AsPivotNode(n)->Move(GetCellVector(a)); }
void MoveLocalMSG(void* n, ValueCell* a) { AsPivotNode(n)->MoveLocal(GetCellVector(a)); }
// A vector takes three cells, so pos is in cells 0 to 2 and the quaternion starts at cell 3. The
// flags 48 are 16 + 32, position and orientation set together.
void SetLocalPosAndOrientMSG(void* n, ValueCell* a) {
  AsPivotNode(n)->GetTransform().SetLocalPosAndOrient(GetCellVector(a), GetCellQuat(a + 3), 48);
}
void SetWorldPosAndOrientMSG(void* n, ValueCell* a) {
  AsPivotNode(n)->GetTransform().SetWorldPosAndOrient(GetCellVector(a), GetCellQuat(a + 3), 48);
}
// X, Y and Z share one method; the index 0, 1 or 2 picks the axis, with the same numbering as
// AxisQuaternion.
void SetRotationXMSG(void* n, ValueCell* a) { AsPivotNode(n)->SetRotationAxis(0, GetCellFloat(a)); }
void SetRotationYMSG(void* n, ValueCell* a) { AsPivotNode(n)->SetRotationAxis(1, GetCellFloat(a)); }
void SetRotationZMSG(void* n, ValueCell* a) { AsPivotNode(n)->SetRotationAxis(2, GetCellFloat(a)); }
void RotateMSG(void* n, ValueCell* a) { AsPivotNode(n)->Rotate(GetCellQuat(a)); }
void RotateXMSG(void* n, ValueCell* a) { AsPivotNode(n)->RotateAxis(0, GetCellFloat(a)); }
void RotateYMSG(void* n, ValueCell* a) { AsPivotNode(n)->RotateAxis(1, GetCellFloat(a)); }
void RotateZMSG(void* n, ValueCell* a) { AsPivotNode(n)->RotateAxis(2, GetCellFloat(a)); }
void RotateLocalMSG(void* n, ValueCell* a) { AsPivotNode(n)->RotateLocal(GetCellQuat(a)); }
void RotateLocalXMSG(void* n, ValueCell* a) { AsPivotNode(n)->RotateLocalAxis(0, GetCellFloat(a)); }
void RotateLocalYMSG(void* n, ValueCell* a) { AsPivotNode(n)->RotateLocalAxis(1, GetCellFloat(a)); }
void RotateLocalZMSG(void* n, ValueCell* a) { AsPivotNode(n)->RotateLocalAxis(2, GetCellFloat(a)); }
// The vector result takes cells 0 to 2, which puts the argument at cell 3. The argument is read
// before the result is written, and the two ranges do not overlap.
void ConvertToWorldSpaceMSG(void* n, ValueCell* a) { SetCellVector(a, AsPivotNode(n)->ConvertToWorldSpace(GetCellVector(a + 3))); }
void ConvertFromWorldSpaceMSG(void* n, ValueCell* a) {
  SetCellVector(a, AsPivotNode(n)->ConvertFromWorldSpace(GetCellVector(a + 3)));
}
void ConvertDirectionToWorldSpaceMSG(void* n, ValueCell* a) {
  SetCellVector(a, AsPivotNode(n)->ConvertDirectionToWorldSpace(GetCellVector(a + 3)));
}
void ConvertDirectionFromWorldSpaceMSG(void* n, ValueCell* a) {
  SetCellVector(a, AsPivotNode(n)->ConvertDirectionFromWorldSpace(GetCellVector(a + 3)));
}
// The cell says no more than that it holds an entity, so no type is assumed here; AlignToChildNode
// itself does nothing unless the entity is a transform descendant of this node.
void AlignToChildNodeMSG(void* n, ValueCell* a) { AsPivotNode(n)->AlignToChildNode(static_cast<Entity*>(GetCellPointer(a))); }
void GetNumberOfRenderInstancesMSG(void* n, ValueCell* a) { SetCellInt(a, AsPivotNode(n)->GetNumberOfRenderInstances()); }
// The entity result takes one cell, so the index is in cell 1. An index outside the set yields
// null.
void GetTextureSheetFromRenderInstanceMSG(void* n, ValueCell* a) {
  SetCellPointer(a, AsPivotNode(n)->GetTextureSheetFromRenderInstance(GetCellInt(a + 1)));
}
// Without a result the arguments start at cell 0: the index first, then the sheet. An index
// outside the set, or an entity that is not a texture sheet, changes nothing.
void SetTextureSheetOnRenderInstanceMSG(void* n, ValueCell* a) {
  AsPivotNode(n)->SetTextureSheetOnRenderInstance(GetCellInt(a), static_cast<Entity*>(GetCellPointer(a + 1)));
}

// Layout of the script record that the ray handler fills. It is set while the type is registered
// and cleared when it is unregistered, so it must be tested before use.
StructType* g_hitInfoType = nullptr;

// Finds the field by name at run time and copies count floats into consecutive cells. A field that
// is unknown, or a record that gives no cells, is skipped silently, so a misspelt name shows up as
// a value that never changes. The caller must have checked g_hitInfoType.
void WriteField(const ValueCell* value, const char* name, const float* floats, int count) {
  const int field = g_hitInfoType->FindField(name);
  ValueCell* cells = field >= 0 ? g_hitInfoType->GetFieldCells(value, field) : nullptr;
  if (!cells) return;
  for (int i = 0; i < count; ++i) SetCellFloat(cells + i, floats[i]);
}

// Same lookup for a single entity cell. A null entity is written too, so a record used for an
// earlier hit does not keep its old texture.
void WriteEntityField(const ValueCell* value, const char* name, Entity* entity) {
  const int field = g_hitInfoType->FindField(name);
  ValueCell* cells = field >= 0 ? g_hitInfoType->GetFieldCells(value, field) : nullptr;
  if (cells) SetCellPointer(cells, entity);
}

// Result first, then from, to and the hit record to fill: the distance, the
// normal, the point and the texture met (a terrain's layer texture, a
// mesh's sheet texture; none without one).
void LocalCastRayClosestHitMSG(void* n, ValueCell* a) {
  // Cell layout: the truth result in cell 0, from in cells 1 to 3, to in cells 4 to 6, and the
  // record in cell 7 (1 + 3 + 3).
  RayHit hit;
  const bool found = AsPivotNode(n)->LocalCastRayClosestHit(GetCellVector(a + 1), GetCellVector(a + 4), hit);
  // Written before the early return below, so the script gets its answer on a miss as well.
  SetCellTruth(a, found);
  const ValueCell* info = a + 7;
  // A miss leaves the record as it was. A null record is accepted, for a script that asks only
  // whether something is hit.
  if (!found || !g_hitInfoType || !GetCellPointer(info)) return;
  // These names must match the fields in the PhysicsCastHitInfo declaration. The fields not
  // written here, such as height, node and id, keep their earlier contents. The three-float writes
  // start at x and rely on y and z following it in memory.
  WriteField(info, "t", &hit.distance, 1);
  WriteField(info, "vnormal", &hit.normal.x, 3);
  WriteField(info, "vpoint", &hit.position.x, 3);
  WriteEntityField(info, "texture", SceneNode::GetRayHitTexture(hit));
}

// Builds the node with the type it is asked for, not with PivotNode::s_type, so the two may
// differ. The integer argument is not used.
Entity* PivotNodeFactory(int, EntityType* type) { return new PivotNode(type); }

}  // namespace

// Can be called repeatedly: later calls return the existing type. The registration of a derived
// type relies on this, calling it to obtain its base, and this one in turn obtains the Node type
// first.
EntityType* RegisterPivotNodeType() {
  if (PivotNode::s_type) return PivotNode::s_type;
  EntityType* type = new EntityType("PivotNode", RegisterNodeType());
  PivotNode::s_type = type;
  type->SetFactory(PivotNodeFactory);
  // The numbers are written out here and must stay equal to SPATIAL_AUTO, SPATIAL_FORCE_IN and
  // SPATIAL_FORCE_OUT in the header, as must the dropdown items of spatialTreeStrategy below.
  type->AddEnumValue("SPATIAL_TREE_STRATEGY", "SPATIAL___AUTO", 0);
  type->AddEnumValue("SPATIAL_TREE_STRATEGY", "SPATIAL___FORCE_IN", 1);
  type->AddEnumValue("SPATIAL_TREE_STRATEGY", "SPATIAL___FORCE_OUT", 2);
  // The signature of localcastray_closesthit names this record, so it is declared before the
  // handlers are added. WriteField finds its fields by name, so renaming one here means renaming
  // it in the ray handler too.
  g_hitInfoType = type->AddStructType(
      "PhysicsCastHitInfo(vpoint:vector,vnormal:vector,t:number,height:number,node:entity,texture:entity,"
      "actor:entity,id:integer,_padint_:integer)");
  // The result is dropped: the call is made for its effect on the registry, and is skipped when
  // there is no current registry.
  if (DataTypeRegistry* registry = DataTypeRegistry::GetCurrent()) registry->ResolveDataType("list(PhysicsCastHitInfo)");
  type->AddIntegerProperty("parentLink", GetParentLinkThunk, "PivotNode::GetParentLink", SetParentLinkThunk,
                           "PivotNode::SetParentLink",
                           "control=dropdown|items=ALWAYS_MOVE_WITH_PARENT:0,NEVER_MOVE_WITH_PARENT:1", "int");
  type->AddIntegerProperty("spatialTreeStrategy", GetStrategyThunk, "PivotNode::GetSpatialTreeStrategyAsInt",
                           SetStrategyThunk, "PivotNode::SetSpatialTreeStrategyAsInt",
                           "control=dropdown|items=Auto:0,Force In:1,Force Out:2", "int");
  type->AddVectorProperty("localPos", GetLocalPosThunk, "PivotNode::GetLocalPos", SetLocalPosThunk,
                          "PivotNode::SetLocalPos", "control=vector", "ConstVectorRef");
  type->AddQuaternionProperty("localOrient", GetLocalOrientThunk, "PivotNode::GetLocalOrient", SetLocalOrientThunk,
                              "PivotNode::SetLocalOrient", "control=quaternion", "ConstQuatRef");
  PropertyDescriptor* worldPos =
      type->AddVectorProperty("worldPos", GetWorldPosThunk, "PivotNode::GetWorldPos", SetWorldPosThunk,
                              "PivotNode::SetWorldPos", "control=vector|forceundocheckpoint=true", "ConstVectorRef");
  PropertyDescriptor* worldOrient = type->AddQuaternionProperty(
      "worldOrient", GetWorldOrientThunk, "PivotNode::GetWorldOrient", SetWorldOrientThunk,
      "PivotNode::SetWorldOrient", "control=quaternion|forceundocheckpoint=true", "ConstQuatRef");
  // The world values follow from the local ones and the transform parent, so both properties are
  // hidden. The add calls may return null, hence the test.
  for (PropertyDescriptor* d : {worldPos, worldOrient}) {
    if (!d) continue;
    d->SetHidden(true);
    // The inverted mask clears this one flag and leaves the other bits as the add call set them.
    d->m_flags &= ~static_cast<uint32_t>(PropertyDescriptor::FLAG_NEW);
  }
  type->AddTruthProperty("locked", IsLockedThunk, "PivotNode::IsLocked", SetLockedThunk, "PivotNode::SetLocked",
                         "control=truth", "bool");
  type->AddIntegerProperty("userType", GetUserTypeThunk, "PivotNode::GetUserType", SetUserTypeThunk,
                           "PivotNode::SetUserType", "control=static", "int");
  type->AddTruthProperty("includeInAO", GetIncludeInAOThunk, "PivotNode::GetIncludeInAO", SetIncludeInAOThunk,
                         "PivotNode::SetIncludeInAO", "control=truth|subcategory=Render options", "bool");
  type->AddTruthProperty("includeInReflections", GetIncludeInReflectionsThunk, "PivotNode::GetIncludeInReflections",
                         SetIncludeInReflectionsThunk, "PivotNode::SetIncludeInReflections",
                         "control=truth|subcategory=Render options", "bool");
  type->AddTruthProperty("castShadow", GetCastShadowThunk, "PivotNode::GetCastShadow", SetCastShadowThunk,
                         "PivotNode::SetCastShadow", "control=truth|subcategory=Render options", "bool");
  // The four box corners are passed without a setter: they can be read, but not assigned through
  // the property. Each getter returns the stored box without recomputing it.
  type->AddVectorProperty("AABBminWS", GetAABBminWSThunk, "PivotNode::GetAABBminWS", nullptr, nullptr, nullptr,
                          "Const VectorRef");
  type->AddVectorProperty("AABBmaxWS", GetAABBmaxWSThunk, "PivotNode::GetAABBmaxWS", nullptr, nullptr, nullptr,
                          "Const VectorRef");
  type->AddVectorProperty("AABBminMS", GetAABBminMSThunk, "PivotNode::GetAABBminMS", nullptr, nullptr, nullptr,
                          "Const VectorRef");
  type->AddVectorProperty("AABBmaxMS", GetAABBmaxMSThunk, "PivotNode::GetAABBmaxMS", nullptr, nullptr, nullptr,
                          "Const VectorRef");
  PropertyDescriptor* transformParent =
      type->AddEntityPropertyOf(type, "transformParent", GetTransformParentThunk, "PivotNode::GetTransformParent",
                                SetTransformParentThunk, "PivotNode::SetTransformParent", nullptr, "PivotNode*");
  if (transformParent) transformParent->SetHidden(true);

  // The table rows below are filled by position, so the order of these members must match them.
  struct Handler {
    const char* signature;
    MessageHandlerFunction function;
    const char* name;
  };
  // The signature fixes the cell layout that the handler reads, so the two must change together.
  // For example, "(vector):vector" means three result cells and then three argument cells, while
  // "(number)" puts the number in cell 0. The table is static and holds string literals, so its
  // pointers stay valid for the whole run.
  static const Handler kHandlers[] = {
      {"move(vector)", MoveMSG, "PivotNode::MoveMSG"},
      {"movelocal(vector)", MoveLocalMSG, "PivotNode::MoveLocalMSG"},
      {"setlocalposandorient(pos:vector,orient:quaternion)", SetLocalPosAndOrientMSG,
       "PivotNode::SetLocalPosAndOrientMSG"},
      {"setworldposandorient(pos:vector,orient:quaternion)", SetWorldPosAndOrientMSG,
       "PivotNode::SetWorldPosAndOrientMSG"},
      {"setrotationx(number)", SetRotationXMSG, "PivotNode::SetRotationXMSG"},
      {"setrotationy(number)", SetRotationYMSG, "PivotNode::SetRotationYMSG"},
      {"setrotationz(number)", SetRotationZMSG, "PivotNode::SetRotationZMSG"},
      {"rotate(quaternion)", RotateMSG, "PivotNode::RotateMSG"},
      {"rotatex(number)", RotateXMSG, "PivotNode::RotateXMSG"},
      {"rotatey(number)", RotateYMSG, "PivotNode::RotateYMSG"},
      {"rotatez(number)", RotateZMSG, "PivotNode::RotateZMSG"},
      {"rotatelocal(quaternion)", RotateLocalMSG, "PivotNode::RotateLocalMSG"},
      {"rotatelocalx(number)", RotateLocalXMSG, "PivotNode::RotateLocalXMSG"},
      {"rotatelocaly(number)", RotateLocalYMSG, "PivotNode::RotateLocalYMSG"},
      {"rotatelocalz(number)", RotateLocalZMSG, "PivotNode::RotateLocalZMSG"},
      {"converttoworldspace(vector):vector", ConvertToWorldSpaceMSG, "PivotNode::ConvertToWorldSpaceMSG"},
      {"convertfromworldspace(vector):vector", ConvertFromWorldSpaceMSG, "PivotNode::ConvertFromWorldSpaceMSG"},
      {"convertdirectiontoworldspace(vector):vector", ConvertDirectionToWorldSpaceMSG,
       "PivotNode::ConvertDirectionToWorldSpaceMSG"},
      {"convertdirectionfromworldspace(vector):vector", ConvertDirectionFromWorldSpaceMSG,
       "PivotNode::ConvertDirectionFromWorldSpaceMSG"},
      {"AlignToChildNode(entity)", AlignToChildNodeMSG, "PivotNode::AlignToChildNodeMSG"},
      {"localcastray_closesthit(vector,vector,PhysicsCastHitInfo):truth", LocalCastRayClosestHitMSG,
       "PivotNode::LocalCastRay_ClosestHitMSG"},
      {"GetNumberOfRenderInstances:integer", GetNumberOfRenderInstancesMSG,
       "PivotNode::GetNumberOfRenderInstancesMSG"},
      {"GetTextureSheetFromRenderInstance(renderInstanceIndex:integer):entity", GetTextureSheetFromRenderInstanceMSG,
       "PivotNode::GetTextureSheetFromRenderInstanceMSG"},
      {"SetTextureSheetOnRenderInstance(renderInstanceIndex:integer, textureSheet:entity)",
       SetTextureSheetOnRenderInstanceMSG, "PivotNode::SetTextureSheetOnRenderInstanceMSG"},
  };
  // The null is the place of the control string, which other node types use to show a message as a
  // button.
  for (const Handler& h : kHandlers) type->AddMessageHandler(h.signature, h.function, nullptr, h.name);
  // Comes last, once the enums, record, properties and handlers have been added.
  type->Finalize();
  return type;
}

// The record pointer is cleared first, so it never outlives the type it was created through.
// Deleting a null s_type does nothing, and clearing it lets the type be registered again. Types
// built on this one, such as PropertySequenceNode, should be unregistered before it.
void UnregisterPivotNodeType() {
  g_hitInfoType = nullptr;
  delete PivotNode::s_type;
  PivotNode::s_type = nullptr;
}
