// The registered script type "Cloth": its hit-record struct, properties and
// native messages (the character-cloth ones live with character cloth).
#include "kernel/collision/physx/physx_cloth.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/structtype.h"

namespace Physics {

namespace {

// The getters, setters and message handlers below receive their object as an untyped pointer and
// recover it here. A static_cast from void* neither checks the type nor adjusts the address, so
// these functions may be registered only on a type whose objects really are Cloth, and the pointer
// handed in must be the address of the Cloth itself.
Cloth* AsCloth(void* object) { return static_cast<Cloth*>(object); }

// Set by RegisterClothType and cleared by UnregisterClothType, so it is null outside that span.
// CastRayClothMSG uses it to find where the fields of a script's hit record lie.
StructType* g_clothCastHitInfoType = nullptr;

// A script list(vector) argument: three cells per element.
void ReadClothVectorList(const ValueCell* cell, vec<Vector>& out) {
  // The list may be missing, and a null storage then counts as no elements.
  const ListStorage* list = ListType::GetStorage(cell);
  // The storage counts cells, not vectors. Twelve cells give 4 vectors; the integer division drops
  // an incomplete tail, so 7 cells give 2 vectors and the last cell is ignored.
  const int count = list ? list->Count() / 3 : 0;
  // The loop writes by index, so the vector must have its full size first. When Resize fails
  // nothing is read, and the caller goes on with whatever out then holds.
  if (!out.Resize(count)) return;
  // Element i starts at cell 3 * i, so vector 2 is read from cells 6 to 8.
  for (int i = 0; i < count; ++i) out[i] = GetCellVector(list->Data() + 3 * i);
}

// The reverse of ReadClothVectorList: it replaces the script's list instead of appending to it.
// With a null storage or a failed Resize, no value is written.
void WriteClothVectorList(ValueCell* cell, const vec<Vector>& values) {
  ListStorage* list = ListType::GetStorage(cell);
  // Resize takes cells, so 5 vectors need 15. The null test has to come first because the same
  // condition goes on to use the list.
  if (!list || !list->Resize(3 * values.Count())) return;
  for (int i = 0; i < values.Count(); ++i) SetCellVector(list->Data() + 3 * i, values[i]);
}

// Integer properties travel as uint32_t while the cloth keeps int32_t, so both directions cast.
// The bits survive the round trip: -1 is passed as 4294967295 and comes back as -1.
uint32_t GetSolverIterationsThunk(void* c) { return static_cast<uint32_t>(AsCloth(c)->GetSolverIterations()); }
void SetSolverIterationsThunk(void* c, uint32_t v) { AsCloth(c)->SetSolverIterations(static_cast<int32_t>(v)); }
// Truth properties travel as one byte. Reading yields exactly 1 or 0, and writing takes any
// non-zero byte as true, so a 2 is stored as true and reads back as 1.
uint8_t GetUseGravityThunk(void* c) { return AsCloth(c)->GetUseGravity() ? 1 : 0; }
void SetUseGravityThunk(void* c, uint8_t v) { AsCloth(c)->SetUseGravity(v != 0); }
uint8_t GetIsSelfCollidingThunk(void* c) { return AsCloth(c)->GetIsSelfColliding() ? 1 : 0; }
void SetIsSelfCollidingThunk(void* c, uint8_t v) { AsCloth(c)->SetIsSelfColliding(v != 0); }
float GetDensityThunk(void* c) { return AsCloth(c)->GetDensity(); }
// Number setters forward the value as it comes. The slider limits in RegisterClothType are not
// applied here, so code behind the setter can't rely on this thunk to keep a value in range.
void SetDensityThunk(void* c, float v) { AsCloth(c)->SetDensity(v); }
float GetThicknessThunk(void* c) { return AsCloth(c)->GetThickness(); }
void SetThicknessThunk(void* c, float v) { AsCloth(c)->SetThickness(v); }
float GetStretchingStiffnessThunk(void* c) { return AsCloth(c)->GetStretchingStiffness(); }
void SetStretchingStiffnessThunk(void* c, float v) { AsCloth(c)->SetStretchingStiffness(v); }
uint8_t GetIsPressurizedThunk(void* c) { return AsCloth(c)->GetIsPressurized() ? 1 : 0; }
void SetIsPressurizedThunk(void* c, uint8_t v) { AsCloth(c)->SetIsPressurized(v != 0); }
float GetPressureThunk(void* c) { return AsCloth(c)->GetPressure(); }
void SetPressureThunk(void* c, float v) { AsCloth(c)->SetPressure(v); }
uint32_t GetDampingTypeThunk(void* c) { return static_cast<uint32_t>(AsCloth(c)->GetDampingType()); }
void SetDampingTypeThunk(void* c, uint32_t v) { AsCloth(c)->SetDampingType(static_cast<int32_t>(v)); }
float GetDampingCoefficientThunk(void* c) { return AsCloth(c)->GetDampingCoefficient(); }
void SetDampingCoefficientThunk(void* c, float v) { AsCloth(c)->SetDampingCoefficient(v); }
uint32_t GetCollisionTypeThunk(void* c) { return static_cast<uint32_t>(AsCloth(c)->GetCollisionType()); }
// The value is cast to an integer but not compared with ClothCollisionType, so a number outside 0
// to 2 also reaches the setter. The damping and bend type thunks work the same way.
void SetCollisionTypeThunk(void* c, uint32_t v) { AsCloth(c)->SetCollisionType(static_cast<int32_t>(v)); }
float GetCollisionResponseThunk(void* c) { return AsCloth(c)->GetCollisionResponseCoefficient(); }
void SetCollisionResponseThunk(void* c, float v) { AsCloth(c)->SetCollisionResponseCoefficient(v); }
uint32_t GetBendConstraintTypeThunk(void* c) { return static_cast<uint32_t>(AsCloth(c)->GetBendConstraintType()); }
void SetBendConstraintTypeThunk(void* c, uint32_t v) { AsCloth(c)->SetBendConstraintType(static_cast<int32_t>(v)); }
float GetBendingStiffnessThunk(void* c) { return AsCloth(c)->GetBendingStiffness(); }
void SetBendingStiffnessThunk(void* c, float v) { AsCloth(c)->SetBendingStiffness(v); }
uint8_t GetUseMinAdhereVelocityThunk(void* c) { return AsCloth(c)->GetUseMinAdhereVelocity() ? 1 : 0; }
void SetUseMinAdhereVelocityThunk(void* c, uint8_t v) { AsCloth(c)->SetUseMinAdhereVelocity(v != 0); }
float GetMinAdhereVelocityThunk(void* c) { return AsCloth(c)->GetMinAdhereVelocity(); }
void SetMinAdhereVelocityThunk(void* c, float v) { AsCloth(c)->SetMinAdhereVelocity(v); }
uint8_t GetCharacterClothModeThunk(void* c) { return AsCloth(c)->GetCharacterClothMode() ? 1 : 0; }
void SetCharacterClothModeThunk(void* c, uint8_t v) { AsCloth(c)->SetCharacterClothMode(v != 0); }
// From here to the end of the thunks the values are public fields rather than accessor pairs. A
// write just stores the value: it doesn't touch the runtime cloth and needs no wait for a step in
// flight. The "Cloth::Get..." names given at registration for these fields are labels without a
// matching method.
float GetPhysicsBlendFactorThunk(void* c) { return AsCloth(c)->m_physicsBlendFactor; }
void SetPhysicsBlendFactorThunk(void* c, float v) { AsCloth(c)->m_physicsBlendFactor = v; }
float GetIlluminationMapTopThunk(void* c) { return AsCloth(c)->m_illuminationMapTop; }
void SetIlluminationMapTopThunk(void* c, float v) { AsCloth(c)->m_illuminationMapTop = v; }
float GetIlluminationMapBottomThunk(void* c) { return AsCloth(c)->m_illuminationMapBottom; }
void SetIlluminationMapBottomThunk(void* c, float v) { AsCloth(c)->m_illuminationMapBottom = v; }
uint8_t GetUseAnimForCollisionThunk(void* c) { return AsCloth(c)->m_useAnimForCollision ? 1 : 0; }
void SetUseAnimForCollisionThunk(void* c, uint8_t v) { AsCloth(c)->m_useAnimForCollision = v != 0; }
float GetMaxAnimPenetrationThunk(void* c) { return AsCloth(c)->m_maxAnimPenetration; }
void SetMaxAnimPenetrationThunk(void* c, float v) { AsCloth(c)->m_maxAnimPenetration = v; }
float GetCollisionMapTopThunk(void* c) { return AsCloth(c)->m_collisionMapTop; }
void SetCollisionMapTopThunk(void* c, float v) { AsCloth(c)->m_collisionMapTop = v; }
float GetCollisionMapBottomThunk(void* c) { return AsCloth(c)->m_collisionMapBottom; }
void SetCollisionMapBottomThunk(void* c, float v) { AsCloth(c)->m_collisionMapBottom = v; }

// Arguments arrive as consecutive cells, one for an integer, number or entity and three for a
// vector. Here the vertex is cell 0 and the force cells 1 to 3. The offsets are written by hand,
// so they must change together with the signature in the message table.
void ApplyImpulseAtVertexMSG(void* c, ValueCell* a) {
  AsCloth(c)->ApplyForceAtVertex(GetCellInt(a), GetCellVector(a + 1), NX_IMPULSE);
}
// Same cells as the impulse message; the mode alone differs. NX_FORCE acts over the time step,
// whereas NX_IMPULSE changes the momentum at once, regardless of the step's length.
void ApplyForceAtVertexMSG(void* c, ValueCell* a) {
  AsCloth(c)->ApplyForceAtVertex(GetCellInt(a), GetCellVector(a + 1), NX_FORCE);
}
void ApplyImpulseAtPosMSG(void* c, ValueCell* a) {
  // The position fills cells 0 to 2, which puts the radius in cell 3 and the force in cells 4 to
  // 6.
  AsCloth(c)->ApplyForceAtPos(GetCellVector(a), GetCellFloat(a + 3), GetCellVector(a + 4), NX_IMPULSE);
}
void ApplyForceAtPosMSG(void* c, ValueCell* a) {
  AsCloth(c)->ApplyForceAtPos(GetCellVector(a), GetCellFloat(a + 3), GetCellVector(a + 4), NX_FORCE);
}
void ApplyRadialImpulseAtPosMSG(void* c, ValueCell* a) {
  // The last argument is a single number in cell 4, not a vector as in ApplyImpulseAtPosMSG,
  // because the message carries a magnitude without a direction of its own.
  AsCloth(c)->ApplyRadialForceAtPos(GetCellVector(a), GetCellFloat(a + 3), GetCellFloat(a + 4), NX_IMPULSE);
}
void ApplyRadialForceAtPosMSG(void* c, ValueCell* a) {
  AsCloth(c)->ApplyRadialForceAtPos(GetCellVector(a), GetCellFloat(a + 3), GetCellFloat(a + 4), NX_FORCE);
}
void SetExternalAccelerationMSG(void* c, ValueCell* a) { AsCloth(c)->SetExternalAcceleration(GetCellVector(a)); }
// A result is written to the start of the cell block. This message takes no arguments, so the
// vector simply fills cells 0 to 2.
void GetExternalAccelerationMSG(void* c, ValueCell* a) { SetCellVector(a, AsCloth(c)->GetExternalAcceleration()); }
void SetWindAccelerationMSG(void* c, ValueCell* a) { AsCloth(c)->SetWindAcceleration(GetCellVector(a)); }
void GetWindAccelerationMSG(void* c, ValueCell* a) { SetCellVector(a, AsCloth(c)->GetWindAcceleration()); }
// A cloth without a runtime cloth reports 0 here, so a script looping up to this count does
// nothing instead of reading vertices that aren't there.
void GetNumVerticesMSG(void* c, ValueCell* a) { SetCellInt(a, static_cast<int32_t>(AsCloth(c)->GetNumVertices())); }
// The returned vector owns cells 0 to 2, which moves the first argument to cell 3. Reading the
// index from cell 0 would take part of the space reserved for the result.
void GetVertexPositionMSG(void* c, ValueCell* a) { SetCellVector(a, AsCloth(c)->GetVertexPosition(GetCellInt(a + 3))); }
void AttachVertexToPositionMSG(void* c, ValueCell* a) {
  AsCloth(c)->AttachVertexToPosition(GetCellInt(a), GetCellVector(a + 1));
}
void FreeVertexMSG(void* c, ValueCell* a) { AsCloth(c)->FreeVertex(GetCellInt(a)); }
// The character that owns the skinning fills the list (a live cloth only).
void GetSkinnedPositionsMSG(void* c, ValueCell* a) {
  // Looked up on each call, because the character code may install or replace the hook after this
  // type was registered.
  ClothSkinnedPositionsHook hook = GetClothSkinnedPositionsHook();
  // The list follows the character entity, which takes one cell. It is handed to the hook as
  // storage, so the hook fills the script's own list directly without a copy through
  // WriteClothVectorList.
  ListStorage* out = static_cast<ListStorage*>(GetCellPointer(a + 1));
  // Without a hook, a list or a runtime cloth the message does nothing and the list keeps its old
  // contents. The entity isn't checked here, so the hook has to decide whether it is a usable
  // character.
  if (hook && out && AsCloth(c)->GetPhysXCloth()) hook(AsCloth(c), GetCellEntity(a), out);
}
void GetPositionsMSG(void* c, ValueCell* a) {
  vec<Vector> positions;
  // On failure the script's list is left as it was rather than emptied, so a script that reuses a
  // list can't tell old positions from new ones by its length alone.
  if (AsCloth(c)->GetPositions(positions)) WriteClothVectorList(a, positions);
}
void SetPositionsMSG(void* c, ValueCell* a) {
  vec<Vector> positions;
  // Works on a copy, so the cloth never holds on to the script's list. SetPositions refuses a list
  // whose length doesn't match the cloth's vertices, and its false result is dropped here, so the
  // script gets no sign of the refusal.
  ReadClothVectorList(a, positions);
  AsCloth(c)->SetPositions(positions);
}
void GetVelocitiesMSG(void* c, ValueCell* a) {
  vec<Vector> velocities;
  // Follows GetPositionsMSG: the values are gathered in a local vector first, and the script's
  // list is touched only once the cloth has delivered them.
  if (AsCloth(c)->GetVelocities(velocities)) WriteClothVectorList(a, velocities);
}
void SetVelocitiesMSG(void* c, ValueCell* a) {
  vec<Vector> velocities;
  ReadClothVectorList(a, velocities);
  // The length rule of SetPositions holds here too: one velocity per cloth vertex, or nothing is
  // taken, again without a result for the script.
  AsCloth(c)->SetVelocities(velocities);
}
void GetPaintedWeightsMSG(void* c, ValueCell* a) {
  vec<Vector> weights;
  // The weights come from the cloth data as vectors, so they use the same three cells per element
  // as positions, not one number per vertex.
  if (AsCloth(c)->GetPaintedWeights(weights)) WriteClothVectorList(a, weights);
}
void GetHullIndicesMSG(void* c, ValueCell* a) {
  vec<int32_t> indices;
  ListStorage* list = ListType::GetStorage(a);
  // The order of the tests matters: the indices are fetched before the list is resized, so a
  // failure there leaves the list unchanged, and the null test guards the Resize after it. An
  // integer takes one cell, so 12 indices need 12 cells, without the factor 3 of the vector lists.
  if (!AsCloth(c)->GetHullIndices(indices) || !list || !list->Resize(indices.Count())) return;
  for (int i = 0; i < indices.Count(); ++i) SetCellInt(list->Data() + i, indices[i]);
}
// The truth first, then pos, dir and the hit record.
void CastRayClothMSG(void* c, ValueCell* a) {
  Vector hit;
  int32_t vertex = 0;
  // Cell 0 is kept for the truth result, so the position is in cells 1 to 3, the direction in
  // cells 4 to 6 and the hit record starts at cell 7.
  const bool found = AsCloth(c)->CastRayCloth(GetCellVector(a + 1), GetCellVector(a + 4), hit, vertex);
  // Written before the early return, so the script gets its answer on a miss as well.
  SetCellTruth(a, found);
  // On a miss the record keeps its earlier contents, so a script must test the returned truth
  // before it reads the fields.
  if (!found || !g_clothCastHitInfoType) return;
  // Fields are found by name instead of by fixed offsets, so they may be reordered in the struct
  // text. The names must match that text in RegisterClothType exactly.
  const int worldField = g_clothCastHitInfoType->FindField("worldpos");
  const int vertexField = g_clothCastHitInfoType->FindField("nearestvertex");
  // Each field is written only when its cells are found, so a null for one doesn't stop the other
  // from being filled.
  if (ValueCell* world = g_clothCastHitInfoType->GetFieldCells(a + 7, worldField)) SetCellVector(world, hit);
  if (ValueCell* nearest = g_clothCastHitInfoType->GetFieldCells(a + 7, vertexField)) SetCellInt(nearest, vertex);
}
void AttachVertexToRigidBodyMSG(void* c, ValueCell* a) {
  // The entity is passed on unchecked. The cloth's method does nothing when it isn't a rigid body,
  // so no cast or test is needed here.
  AsCloth(c)->AttachVertexToRigidBodyFromScript(GetCellInt(a), GetCellEntity(a + 1));
}
void AttachToRigidBodyMSG(void* c, ValueCell* a) { AsCloth(c)->AttachToRigidBody(GetCellEntity(a)); }
// Has neither arguments nor a result, so the cell block is left unnamed and untouched.
void AttachToCollidingShapesMSG(void* c, ValueCell*) { AsCloth(c)->AttachToCollidingShapes(); }
void DetachFromRigidBodyMSG(void* c, ValueCell* a) { AsCloth(c)->DetachFromRigidBody(GetCellEntity(a)); }

// Hands the requested type to the constructor instead of reading Cloth::s_type, so the object
// carries the type it was asked for. The integer argument isn't used.
Entity* ClothFactory(int, EntityType* type) { return new Cloth(type); }

// One entry of the message table: the signature as scripts see it, its handler and the handler's
// name. The signature determines the cells that the handler reads, with a result first and the
// arguments after it, and nothing checks the two against each other.
struct ClothMessageRow {
  const char* signature;
  MessageHandlerFunction handler;
  const char* name;
};

}  // namespace

EntityType* RegisterClothType() {
  // Repeated calls return the existing type, so callers needn't know whether the registration has
  // already run, and properties and messages aren't added twice.
  if (Cloth::s_type) return Cloth::s_type;
  // RegisterActorType supplies the parent as a constructor argument, so the actor type is there
  // before the cloth type is created.
  EntityType* type = new EntityType("Cloth", RegisterActorType());
  Cloth::s_type = type;
  type->SetFactory(ClothFactory);
  // Added ahead of the messages because the CastRayCloth signature refers to the struct by name.
  // The pointer is kept for CastRayClothMSG, which looks up both fields by the names written here.
  g_clothCastHitInfoType = type->AddStructType("ClothCastHitInfo(worldpos:vector,nearestvertex:integer)");
  // Each property call pairs a getter and a setter with their names, followed by a control
  // description and the native type name. Keep each thunk beside its own partner, since properties
  // of one kind share the same function signatures and the compiler won't notice a swap.
  type->AddIntegerProperty("solverIterations", GetSolverIterationsThunk, "Cloth::GetSolverIterations",
                           SetSolverIterationsThunk, "Cloth::SetSolverIterations", "control=slider|min=1|max=50|step=1",
                           "int");
  type->AddTruthProperty("useGravity", GetUseGravityThunk, "Cloth::GetUseGravity", SetUseGravityThunk,
                         "Cloth::SetUseGravity", "control=truth", "bool");
  type->AddTruthProperty("isSelfColliding", GetIsSelfCollidingThunk, "Cloth::GetIsSelfColliding",
                         SetIsSelfCollidingThunk, "Cloth::SetIsSelfColliding", "control=truth", "bool");
  // Scripts know this property as clothDensity, while the accessors just say density. The slider
  // starts at 0.01, which keeps zero out of reach of the control but not of the setter.
  type->AddNumberProperty("clothDensity", GetDensityThunk, "Cloth::GetDensity", SetDensityThunk, "Cloth::SetDensity",
                          "control=slider|min=0.01|max=10.0", "float");
  type->AddNumberProperty("thickness", GetThicknessThunk, "Cloth::GetThickness", SetThicknessThunk,
                          "Cloth::SetThickness", "control=slider|min=0.0|max=0.25|step=0.001", "float");
  type->AddNumberProperty("stretchingStiffness", GetStretchingStiffnessThunk, "Cloth::GetStretchingStiffness",
                          SetStretchingStiffnessThunk, "Cloth::SetStretchingStiffness",
                          "control=slider|min=0.01|max=1.0", "float");
  type->AddTruthProperty("isPressurized", GetIsPressurizedThunk, "Cloth::GetIsPressurized", SetIsPressurizedThunk,
                         "Cloth::SetIsPressurized", "control=truth", "bool");
  type->AddNumberProperty("pressure", GetPressureThunk, "Cloth::GetPressure", SetPressureThunk, "Cloth::SetPressure",
                          "control=slider|min=0.1|max=10.0", "float");
  // The dropdown repeats the values of ClothDampingType as text. A change to the enum must be made
  // here as well, or the chosen label will set a different type. The collision and bend dropdowns
  // depend on their enums in the same way.
  type->AddIntegerProperty("dampingType", GetDampingTypeThunk, "Cloth::GetDampingType", SetDampingTypeThunk,
                           "Cloth::SetDampingType", "control=dropdown|items=None:0,Global:1,Local:2", "int");
  type->AddNumberProperty("dampingCoefficient", GetDampingCoefficientThunk, "Cloth::GetDampingCoefficient",
                          SetDampingCoefficientThunk, "Cloth::SetDampingCoefficient", "control=slider|min=0.0|max=1",
                          "float");
  type->AddIntegerProperty("collisionType", GetCollisionTypeThunk, "Cloth::GetCollisionType", SetCollisionTypeThunk,
                           "Cloth::SetCollisionType", "control=dropdown|items=None:0,One-way:1,Two-way:2", "int");
  type->AddNumberProperty("collisionResponseCoefficient", GetCollisionResponseThunk,
                          "Cloth::GetCollisionResponseCoefficient", SetCollisionResponseThunk,
                          "Cloth::SetCollisionResponseCoefficient", "control=slider|min=0.0|max=2.0|step=0.01",
                          "float");
  type->AddIntegerProperty("bendConstraintType", GetBendConstraintTypeThunk, "Cloth::GetBendConstraintType",
                           SetBendConstraintTypeThunk, "Cloth::SetBendConstraintType",
                           "control=dropdown|items=None:0,Distance based:1,Angle based:2", "int");
  type->AddNumberProperty("bendingStiffness", GetBendingStiffnessThunk, "Cloth::GetBendingStiffness",
                          SetBendingStiffnessThunk, "Cloth::SetBendingStiffness", "control=slider|min=0.01|max=1.0",
                          "float");
  type->AddTruthProperty("useMinAdhereVelocity", GetUseMinAdhereVelocityThunk, "Cloth::GetUseMinAdhereVelocity",
                         SetUseMinAdhereVelocityThunk, "Cloth::SetUseMinAdhereVelocity", "control=truth", "bool");
  // A spinner without limits, unlike the sliders around it, so the description states no range for
  // this value.
  type->AddNumberProperty("minAdhereVelocity", GetMinAdhereVelocityThunk, "Cloth::GetMinAdhereVelocity",
                          SetMinAdhereVelocityThunk, "Cloth::SetMinAdhereVelocity", "control=spinner", "float");
  // From here on the properties belong to character cloth. Their descriptions add a caption, and
  // those after this one also a category, which can differ from the property name that scripts
  // use.
  type->AddTruthProperty("characterClothMode", GetCharacterClothModeThunk, "Cloth::GetCharacterClothMode",
                         SetCharacterClothModeThunk, "Cloth::SetCharacterClothMode",
                         "caption=Character cloth mode|control=truth", "bool");
  type->AddNumberProperty("physicsBlendFactor", GetPhysicsBlendFactorThunk, "Cloth::GetPhysicsBlendFactor",
                          SetPhysicsBlendFactorThunk, "Cloth::SetPhysicsBlendFactor",
                          "category=Character cloth|caption=Physics blend factor|control=slider|min=0.0|max=1.0|"
                          "step=0.01",
                          "float");
  // Shown as "Physics level", with its partner illuminationMapBottom shown as "Animation level":
  // the two are the ends of one weight mapping. No order between them is enforced here, so top may
  // be set below bottom.
  type->AddNumberProperty("illuminationMapTop", GetIlluminationMapTopThunk, "Cloth::GetIlluminationMapTop",
                          SetIlluminationMapTopThunk, "Cloth::SetIlluminationMapTop",
                          "category=Character cloth|subcategory=Physics weight mapping|caption=Physics level|"
                          "control=slider|min=0.0|max=1.0|step=0.01",
                          "float");
  type->AddNumberProperty("illuminationMapBottom", GetIlluminationMapBottomThunk, "Cloth::GetIlluminationMapBottom",
                          SetIlluminationMapBottomThunk, "Cloth::SetIlluminationMapBottom",
                          "category=Character cloth|subcategory=Physics weight mapping|caption=Animation level|"
                          "control=slider|min=0.0|max=1.0|step=0.01",
                          "float");
  type->AddTruthProperty("useAnimForCollision", GetUseAnimForCollisionThunk, "Cloth::GetUseAnimForCollision",
                         SetUseAnimForCollisionThunk, "Cloth::SetUseAnimForCollision",
                         "category=Character cloth|caption=Use animation collision|subcategory=Animation based "
                         "collision|control=truth",
                         "bool");
  // The range runs from -0.2 to 0.2, so negative values are valid input and code using this value
  // can't treat it as a plain distance.
  type->AddNumberProperty("maxAnimPenetration", GetMaxAnimPenetrationThunk, "Cloth::GetMaxAnimPenetration",
                          SetMaxAnimPenetrationThunk, "Cloth::SetMaxAnimPenetration",
                          "category=Character cloth|caption=Max anim penetration|subcategory=Animation based "
                          "collision|control=slider|min=-0.2|max=0.2",
                          "float");
  // Top is captioned "Don't override level" and collisionMapBottom "Do override level", so the
  // bottom end of this mapping is the one where the override applies.
  type->AddNumberProperty("collisionMapTop", GetCollisionMapTopThunk, "Cloth::GetCollisionMapTop",
                          SetCollisionMapTopThunk, "Cloth::SetCollisionMapTop",
                          "category=Character cloth|caption=Don't override level|subcategory=Animation based "
                          "collision|control=slider|min=0.0|max=1.0",
                          "float");
  type->AddNumberProperty("collisionMapBottom", GetCollisionMapBottomThunk, "Cloth::GetCollisionMapBottom",
                          SetCollisionMapBottomThunk, "Cloth::SetCollisionMapBottom",
                          "category=Character cloth|caption=Do override level|subcategory=Animation based "
                          "collision|control=slider|min=0.0|max=1.0",
                          "float");
  // The table is needed just for the loop below, so it can live on the stack. The texts are string
  // literals and outlive it, whether or not the type keeps the pointers.
  const ClothMessageRow messages[] = {
      {"ApplyImpulseAtVertex(vertex:integer,force:vector)", ApplyImpulseAtVertexMSG, "Cloth::ApplyImpulseAtVertexMSG"},
      {"ApplyForceAtVertex(vertex:integer,force:vector)", ApplyForceAtVertexMSG, "Cloth::ApplyForceAtVertexMSG"},
      {"ApplyImpulseAtPos(position:vector,radius:number,force:vector)", ApplyImpulseAtPosMSG,
       "Cloth::ApplyImpulseAtPosMSG"},
      {"ApplyForceAtPos(position:vector,radius:number,force:vector)", ApplyForceAtPosMSG, "Cloth::ApplyForceAtPosMSG"},
      {"ApplyRadialImpulseAtPos(position:vector,radius:number,magnitude:number)", ApplyRadialImpulseAtPosMSG,
       "Cloth::ApplyRadialImpulseAtPosMSG"},
      {"ApplyRadialForceAtPos(position:vector,radius:number,magnitude:number)", ApplyRadialForceAtPosMSG,
       "Cloth::ApplyRadialForceAtPosMSG"},
      {"SetExternalAcceleration(vector)", SetExternalAccelerationMSG, "Cloth::SetExternalAccelerationMSG"},
      {"GetExternalAcceleration:vector", GetExternalAccelerationMSG, "Cloth::GetExternalAccelerationMSG"},
      {"SetWindAcceleration(vector)", SetWindAccelerationMSG, "Cloth::SetWindAccelerationMSG"},
      {"GetWindAcceleration:vector", GetWindAccelerationMSG, "Cloth::GetWindAccelerationMSG"},
      {"GetNumVertices:integer", GetNumVerticesMSG, "Cloth::GetNumVerticesMSG"},
      {"GetVertexPosition(index:integer):vector", GetVertexPositionMSG, "Cloth::GetVertexPositionMSG"},
      {"GetPositions(list(vector))", GetPositionsMSG, "Cloth::GetPositionsMSG"},
      {"SetPositions(list(vector))", SetPositionsMSG, "Cloth::SetPositionsMSG"},
      {"GetVelocities(list(vector))", GetVelocitiesMSG, "Cloth::GetVelocitiesMSG"},
      {"SetVelocities(list(vector))", SetVelocitiesMSG, "Cloth::SetVelocitiesMSG"},
      {"CastRayCloth(pos:vector,dir:vector,hitInfo:ClothCastHitInfo):truth", CastRayClothMSG,
       "Cloth::CastRayClothMSG"},
      {"AttachVertexToPosition(index:integer,globalPosition:vector)", AttachVertexToPositionMSG,
       "Cloth::AttachVertexToPositionMSG"},
      {"AttachVertexToRigidBody(index:integer,rb:entity)", AttachVertexToRigidBodyMSG,
       "Cloth::AttachVertexToRigidBodyMSG"},
      {"AttachToRigidBody(rb:entity)", AttachToRigidBodyMSG, "Cloth::AttachToRigidBodyMSG"},
      {"AttachToCollidingShapes", AttachToCollidingShapesMSG, "Cloth::AttachToCollidingShapesMSG"},
      {"DetachFromRigidBody(rb:entity)", DetachFromRigidBodyMSG, "Cloth::DetachFromRigidBodyMSG"},
      {"FreeVertex(index:integer)", FreeVertexMSG, "Cloth::FreeVertexMSG"},
      {"GetSkinnedPositions(character:entity,list(vector))", GetSkinnedPositionsMSG, "Cloth::GetSkinnedPositionsMSG"},
      {"GetPaintedWeights(list(vector))", GetPaintedWeightsMSG, "Cloth::GetPaintedWeightsMSG"},
      {"GetHullIndices(list(integer))", GetHullIndicesMSG, "Cloth::GetHullIndicesMSG"},
  };
  // Every row is registered in the same way, with null for the third argument, so a new message
  // needs just a handler and a row.
  for (const ClothMessageRow& row : messages) type->AddMessageHandler(row.signature, row.handler, nullptr, row.name);
  // Comes after the struct, the properties and the messages have been added; new members belong
  // above this call.
  type->Finalize();
  return type;
}

void UnregisterClothType() {
  // Cleared without a delete, since the struct type was obtained from the cloth type and not
  // allocated here. Dropping the pointer first means it doesn't outlive the type it came from.
  g_clothCastHitInfoType = nullptr;
  // Frees the type that RegisterClothType allocated. Deleting null is harmless, so a call without
  // a registration, or a second call, does nothing.
  delete Cloth::s_type;
  // Resetting the pointer lets a later RegisterClothType build a new type; otherwise its early
  // return would hand out the deleted one.
  Cloth::s_type = nullptr;
}

}  // namespace Physics
