// The registered script type "RigidBody": properties and native message
// handlers.
#include "kernel/collision/physx/physx_rigidbody.h"
#include "kernel/script/entity/entitytype.h"

namespace Physics {

namespace {

// The cast from void* checks no type and adjusts no address, so the object handed to a thunk must
// be a RigidBody, or a class derived from it, passed by that same address.
RigidBody* AsRigidBody(void* object) { return static_cast<RigidBody*>(object); }

// Integer properties travel as uint32_t while the count is signed; the two casts mirror each
// other, so a value set through the property reads back with the same bits.
uint32_t GetNumSolverIterationsThunk(void* a) { return static_cast<uint32_t>(AsRigidBody(a)->GetNumSolverIterations()); }
void SetNumSolverIterationsThunk(void* a, uint32_t v) { AsRigidBody(a)->SetNumSolverIterations(static_cast<int32_t>(v)); }
float GetMassThunk(void* a) { return AsRigidBody(a)->GetMass(); }
void SetMassThunk(void* a, float v) { AsRigidBody(a)->SetMass(v); }
float GetAngularDampingThunk(void* a) { return AsRigidBody(a)->GetAngularDamping(); }
void SetAngularDampingThunk(void* a, float v) { AsRigidBody(a)->SetAngularDamping(v); }
float GetLinearDampingThunk(void* a) { return AsRigidBody(a)->GetLinearDamping(); }
void SetLinearDampingThunk(void* a, float v) { AsRigidBody(a)->SetLinearDamping(v); }
float GetMaxLinearVelocityThunk(void* a) { return AsRigidBody(a)->GetMaxLinearVelocity(); }
void SetMaxLinearVelocityThunk(void* a, float v) { AsRigidBody(a)->SetMaxLinearVelocity(v); }
float GetMaxAngularVelocityThunk(void* a) { return AsRigidBody(a)->GetMaxAngularVelocity(); }
void SetMaxAngularVelocityThunk(void* a, float v) { AsRigidBody(a)->SetMaxAngularVelocity(v); }
uint32_t GetCollisionMaskThunk(void* a) { return AsRigidBody(a)->GetCollisionMask(); }
// The mask is unsigned on both sides, so it passes through without a cast and all 32 bits survive.
void SetCollisionMaskThunk(void* a, uint32_t v) { AsRigidBody(a)->SetCollisionMask(v); }
Vector GetAngularVelocityThunk(void* a) { return AsRigidBody(a)->GetAngularVelocity(); }
void SetAngularVelocityThunk(void* a, const Vector& v) { AsRigidBody(a)->SetAngularVelocity(v); }
Vector GetLinearVelocityThunk(void* a) { return AsRigidBody(a)->GetLinearVelocity(); }
void SetLinearVelocityThunk(void* a, const Vector& v) { AsRigidBody(a)->SetLinearVelocity(v); }
// Truth properties are read as a byte, so the bool is turned into exactly 1 or 0.
uint8_t IsActiveThunk(void* a) { return AsRigidBody(a)->IsActive() ? 1 : 0; }

// A vector argument fills three cells, so the impulse is read from cells 0 to 2. Impulse and force
// handlers share the same body methods and differ only in the mode they pass.
void ApplyImpulseMSG(void* a, ValueCell* args) { AsRigidBody(a)->ApplyForce(GetCellVector(args), NX_IMPULSE); }
// The second vector starts where the first ends: impulse in cells 0 to 2, position in cells 3 to
// 5. The offset must follow the parameter order of the registered signature.
void ApplyImpulseAtPointMSG(void* a, ValueCell* args) {
  AsRigidBody(a)->ApplyForceAtPoint(GetCellVector(args), GetCellVector(args + 3), NX_IMPULSE);
}
void ApplyAngularImpulseMSG(void* a, ValueCell* args) { AsRigidBody(a)->ApplyTorque(GetCellVector(args), NX_IMPULSE); }
// The deltatime arguments are accepted and not used.
void ApplyForceMSG(void* a, ValueCell* args) { AsRigidBody(a)->ApplyForce(GetCellVector(args), NX_FORCE); }
// Same cell layout as the impulse form; the deltatime of the signature would be cell 6, which is
// not read.
void ApplyForceAtPointMSG(void* a, ValueCell* args) {
  AsRigidBody(a)->ApplyForceAtPoint(GetCellVector(args), GetCellVector(args + 3), NX_FORCE);
}
void ApplyTorqueMSG(void* a, ValueCell* args) { AsRigidBody(a)->ApplyTorque(GetCellVector(args), NX_FORCE); }
void ResetMotionMSG(void* a, ValueCell*) { AsRigidBody(a)->ResetMotion(); }
// A handler with a result shares the cells between result and arguments: the result goes to cells
// 0 to 2, so the point starts at cell 3. The point is read before the result is written.
void GetVelocityAtPointMSG(void* a, ValueCell* args) {
  SetCellVector(args, AsRigidBody(a)->GetVelocityAtPoint(GetCellVector(args + 3)));
}
// The entity arrives as a bare pointer in one cell and is cast without a type check; it is handed
// on as it comes, null included.
void SetPivotSheetMSG(void* a, ValueCell* args) { AsRigidBody(a)->SetPivotSheet(static_cast<Entity*>(GetCellPointer(args))); }
// There are no arguments here, so the cells serve only to take the three components of the result.
void GetUnitInertiaTensorMSG(void* a, ValueCell* args) { SetCellVector(args, AsRigidBody(a)->GetUnitInertiaTensor()); }

// The body gets the type it is created for, not s_type, so the factory does not depend on the
// static being set.
Entity* RigidBodyFactory(int, EntityType* type) { return new RigidBody(type); }

// Shared start of the property option strings. It ends with a separator so that a control
// description can be appended directly.
const char* const kBodyCategory = "category=Physics|subcategory=Rigid Body|";

}  // namespace

// Builds the type once; later calls return the same one. The Actor type is registered first,
// because it is the parent passed to the constructor.
EntityType* RegisterRigidBodyType() {
  if (RigidBody::s_type) return RigidBody::s_type;
  EntityType* type = new EntityType("RigidBody", RegisterActorType());
  RigidBody::s_type = type;
  type->SetFactory(RigidBodyFactory);
  // These four option strings are named locals, so the pointers from CStr() stay valid through all
  // the calls below, up to and including Finalize.
  const Str slider255 = Str(kBodyCategory) + "control=slider|min=1|max=255|step=1";
  const Str string = Str(kBodyCategory) + "control=string";
  const Str damping = Str(kBodyCategory) + "control=slider|min=0|max=1";
  const Str velocity = Str(kBodyCategory) + "control=slider|min=0|max=200";
  // The range 1 to 255 stands only in the option text; the thunk passes on whatever value it is
  // given, so a limit for script callers has to come from the setter.
  type->AddIntegerProperty("numSolverIterations", GetNumSolverIterationsThunk, "RigidBody::GetNumSolverIterations",
                           SetNumSolverIterationsThunk, "RigidBody::SetNumSolverIterations", slider255.CStr(), "int");
  // Mass takes a plain text control, without the bounds that the sliders for damping and velocity
  // state.
  type->AddNumberProperty("mass", GetMassThunk, "RigidBody::GetMass", SetMassThunk, "RigidBody::SetMass",
                          string.CStr(), "float");
  type->AddNumberProperty("angularDamping", GetAngularDampingThunk, "RigidBody::GetAngularDamping",
                          SetAngularDampingThunk, "RigidBody::SetAngularDamping", damping.CStr(), "float");
  type->AddNumberProperty("linearDamping", GetLinearDampingThunk, "RigidBody::GetLinearDamping",
                          SetLinearDampingThunk, "RigidBody::SetLinearDamping", damping.CStr(), "float");
  // The bounds 0 to 200 are option text as well: the setters of both maximum velocities store the
  // value unchanged.
  type->AddNumberProperty("maxLinearVelocity", GetMaxLinearVelocityThunk, "RigidBody::GetMaxLinearVelocity",
                          SetMaxLinearVelocityThunk, "RigidBody::SetMaxLinearVelocity", velocity.CStr(), "float");
  type->AddNumberProperty("maxAngularVelocity", GetMaxAngularVelocityThunk, "RigidBody::GetMaxAngularVelocity",
                          SetMaxAngularVelocityThunk, "RigidBody::SetMaxAngularVelocity", velocity.CStr(), "float");
  PropertyDescriptor* mask = type->AddIntegerProperty("collisionMask", GetCollisionMaskThunk,
                                                      "RigidBody::GetCollisionMask", SetCollisionMaskThunk,
                                                      "RigidBody::SetCollisionMask", nullptr, "int");
  // The mask stays readable and writable as a property but is marked hidden. The descriptor is
  // tested first, so a null result only skips the marking.
  if (mask) mask->SetHidden(true);
  type->AddVectorProperty("angularVelocity", GetAngularVelocityThunk, "RigidBody::GetAngularVelocity",
                          SetAngularVelocityThunk, "RigidBody::SetAngularVelocity", nullptr, "ConstVectorRef");
  type->AddVectorProperty("linearVelocity", GetLinearVelocityThunk, "RigidBody::GetLinearVelocity",
                          SetLinearVelocityThunk, "RigidBody::SetLinearVelocity", nullptr, "ConstVectorRef");
  // With neither setter nor setter name, isActive can only be read.
  type->AddTruthProperty("isActive", IsActiveThunk, "RigidBody::IsActive", nullptr, nullptr, nullptr, "bool");
  // Each signature text has to agree with the cells its handler reads: the order and types of the
  // parameters fix the offsets, so change both together.
  type->AddMessageHandler("applyimpulse(impulse:vector)", ApplyImpulseMSG, nullptr, "RigidBody::ApplyImpulseMSG");
  type->AddMessageHandler("applyimpulseatpoint(impulse:vector,position:vector)", ApplyImpulseAtPointMSG, nullptr,
                          "RigidBody::ApplyImpulseAtPointMSG");
  type->AddMessageHandler("applyangularimpulse(torgue:vector)", ApplyAngularImpulseMSG, nullptr,
                          "RigidBody::ApplyAngularImpulseMSG");
  type->AddMessageHandler("applyforce(force:vector,deltatime:number)", ApplyForceMSG, nullptr,
                          "RigidBody::ApplyForceMSG");
  type->AddMessageHandler("applyforceatpoint(force:vector,position:vector,deltatime:number)", ApplyForceAtPointMSG,
                          nullptr, "RigidBody::ApplyForceAtPointMSG");
  type->AddMessageHandler("applytorque(torque:vector,deltatime:number)", ApplyTorqueMSG, nullptr,
                          "RigidBody::ApplyTorqueMSG");
  type->AddMessageHandler("resetmotion", ResetMotionMSG, nullptr, "RigidBody::ResetMotionMSG");
  // The ":vector" at the end declares a result, which is why this handler finds its point at cell
  // 3 instead of cell 0.
  type->AddMessageHandler("velocityatpoint(point:vector):vector", GetVelocityAtPointMSG, nullptr,
                          "RigidBody::GetVelocityAtPointMSG");
  type->AddMessageHandler("SetPivotSheet(sheet:entity)", SetPivotSheetMSG, nullptr, "RigidBody::SetPivotSheetMSG");
  type->AddMessageHandler("GetUnitInertiaTensor:vector", GetUnitInertiaTensorMSG, nullptr,
                          "RigidBody::GetUnitInertiaTensorMSG");
  // Comes last, after the parent, factory, properties and handlers are all in place.
  type->Finalize();
  return type;
}

// Deleting null does nothing, so this may run without a registration. Clearing the static matters:
// otherwise the next registration would return the deleted type instead of building a new one.
void UnregisterRigidBodyType() {
  delete RigidBody::s_type;
  RigidBody::s_type = nullptr;
}

}  // namespace Physics
