// The registered script types "Joint" and "D6Joint": enumerations,
// properties and the enabling message.
#include <cstring>

#include "kernel/collision/physx/physx_joint.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"

namespace Physics {

namespace {

// Makes the joint classes available to scripts as two types, with D6Joint derived from Joint. Each
// property is bound to a pair of plain functions that take the object as void, cast it and call
// the matching C++ method, so every rule about clamping, rebuilding or live updates stays in the
// setters. Rows of name, descriptor, getter name and functions describe most D6 properties, and
// the name of the setter is derived from that of the getter. RegisterJointTypes builds the base
// type first and the derived one after it, and UnregisterJointTypes takes them down in reverse.
Joint* AsJoint(void* object) { return static_cast<Joint*>(object); }
// The cast checks nothing, so these functions may be bound only to the D6Joint type or types
// derived from it. The functions using AsJoint also serve D6Joint objects, because that type
// inherits the properties of Joint.
D6Joint* AsD6Joint(void* object) { return static_cast<D6Joint*>(object); }

// Truth values cross the script interface as a byte: getters answer exactly 1 or 0, and setters
// take any value other than zero as true.
uint8_t GetEnableJointMotorsThunk(void* j) { return AsJoint(j)->GetEnableJointMotors() ? 1 : 0; }
// On a D6 joint this rebuilds the runtime joint, since drives are written only when motors are
// enabled.
void SetEnableJointMotorsThunk(void* j, uint8_t v) { AsJoint(j)->SetEnableJointMotors(v != 0); }
uint8_t GetIsBreakableThunk(void* j) { return AsJoint(j)->GetIsBreakable() ? 1 : 0; }
void SetIsBreakableThunk(void* j, uint8_t v) { AsJoint(j)->SetIsBreakable(v != 0); }
float GetMaxForceThunk(void* j) { return AsJoint(j)->GetMaxForce(); }
// Does not rebuild the joint: a breakable live joint gets the new limit at once, and otherwise the
// value is only stored.
void SetMaxForceThunk(void* j, float v) { AsJoint(j)->SetMaxForce(v); }
float GetMaxTorqueThunk(void* j) { return AsJoint(j)->GetMaxTorque(); }
void SetMaxTorqueThunk(void* j, float v) { AsJoint(j)->SetMaxTorque(v); }
uint8_t GetCollisionEnabledThunk(void* j) { return AsJoint(j)->GetCollisionEnabled() ? 1 : 0; }
void SetCollisionEnabledThunk(void* j, uint8_t v) { AsJoint(j)->SetCollisionEnabled(v != 0); }
uint8_t GetUseJointProjectionThunk(void* j) { return AsJoint(j)->GetUseJointProjection() ? 1 : 0; }
void SetUseJointProjectionThunk(void* j, uint8_t v) { AsJoint(j)->SetUseJointProjection(v != 0); }
float GetJointProjectionDistThunk(void* j) { return AsJoint(j)->GetJointProjectionDist(); }
void SetJointProjectionDistThunk(void* j, float v) { AsJoint(j)->SetJointProjectionDist(v); }
float GetJointProjectionAngleThunk(void* j) { return AsJoint(j)->GetJointProjectionAngle(); }
void SetJointProjectionAngleThunk(void* j, float v) { AsJoint(j)->SetJointProjectionAngle(v); }
Vector GetParentSpacePosThunk(void* j) { return AsJoint(j)->GetParentSpacePos(); }
// Only stores the position. The runtime joint takes it over the next time the description is
// applied.
void SetParentSpacePosThunk(void* j, const Vector& v) { AsJoint(j)->SetParentSpacePos(v); }
Quat GetParentSpaceOrientThunk(void* j) { return AsJoint(j)->GetParentSpaceOrient(); }
// The setter normalizes the quaternion, so the value read back can differ in length from the one
// written, for example (0, 0, 0, 2) comes back as (0, 0, 0, 1). A zero quaternion stays zero.
void SetParentSpaceOrientThunk(void* j, const Quat& v) { AsJoint(j)->SetParentSpaceOrient(v); }
Vector GetChildSpacePosThunk(void* j) { return AsJoint(j)->GetChildSpacePos(); }
void SetChildSpacePosThunk(void* j, const Vector& v) { AsJoint(j)->SetChildSpacePos(v); }
Quat GetChildSpaceOrientThunk(void* j) { return AsJoint(j)->GetChildSpaceOrient(); }
void SetChildSpaceOrientThunk(void* j, const Quat& v) { AsJoint(j)->SetChildSpaceOrient(v); }
// The index is signed in C++ and starts at -1, which crosses here as 4294967295 with the same
// bits.
uint32_t GetChildUserIdThunk(void* j) { return static_cast<uint32_t>(AsJoint(j)->GetChildUserID()); }
uint32_t GetParentUserIdThunk(void* j) { return static_cast<uint32_t>(AsJoint(j)->GetParentUserID()); }
Entity* GetJointOwnerThunk(void* j) { return AsJoint(j)->GetOwner(); }
// The first argument cell is read as a truth value. Sending the current state again does nothing,
// so the joint is not rebuilt.
void SetJointEnabledMSG(void* j, ValueCell* args) { AsJoint(j)->SetEnabled(GetCellTruth(args)); }

uint32_t GetMainJointTypeThunk(void* j) { return static_cast<uint32_t>(AsD6Joint(j)->GetMainJointType()); }
// The number is passed on without a range check. BuildDescription tests only for hinge and fixed,
// so any other value behaves like a D6 joint.
void SetMainJointTypeThunk(void* j, uint32_t v) { AsD6Joint(j)->SetMainJointType(static_cast<int32_t>(v)); }
uint32_t GetTwistMotionTypeThunk(void* j) { return static_cast<uint32_t>(AsD6Joint(j)->GetTwistMotionType()); }
// As with the swing and linear motions, a number that is neither locked nor free is treated as
// limited when the joint is built.
void SetTwistMotionTypeThunk(void* j, uint32_t v) { AsD6Joint(j)->SetTwistMotionType(static_cast<int32_t>(v)); }
uint32_t GetSwing1MotionTypeThunk(void* j) { return static_cast<uint32_t>(AsD6Joint(j)->GetSwing1MotionType()); }
void SetSwing1MotionTypeThunk(void* j, uint32_t v) { AsD6Joint(j)->SetSwing1MotionType(static_cast<int32_t>(v)); }
uint32_t GetSwing2MotionTypeThunk(void* j) { return static_cast<uint32_t>(AsD6Joint(j)->GetSwing2MotionType()); }
void SetSwing2MotionTypeThunk(void* j, uint32_t v) { AsD6Joint(j)->SetSwing2MotionType(static_cast<int32_t>(v)); }
// The axis is a template argument because the registered getter receives only the object. Each
// instance is then a separate function with the plain signature that the type expects.
template <int Axis>
uint32_t GetLinearMotionThunk(void* j) {
  return static_cast<uint32_t>(AsD6Joint(j)->GetLinearMotionType(Axis));
}
// Sets one axis only, but the whole joint is rebuilt afterwards, as with the other motion setters.
template <int Axis>
void SetLinearMotionThunk(void* j, uint32_t v) {
  AsD6Joint(j)->SetLinearMotionType(Axis, static_cast<int32_t>(v));
}

// Index is one of the D6Joint::LimitIndex values. One template thus serves the linear limit, both
// swings and both ends of the twist.
template <int Index>
float GetLimitValueThunk(void* j) { return AsD6Joint(j)->GetLimit(Index).value; }
// The setter clamps, so a script that writes 200 to a swing limit reads back 180. Setting one
// twist end can also move the other. Low and high may still be set in either order: for -60 and
// -30, starting at 0 and 0, both orders end with exactly that pair.
template <int Index>
void SetLimitValueThunk(void* j, float v) { AsD6Joint(j)->SetLimitValue(Index, v); }
template <int Index>
float GetLimitRestitutionThunk(void* j) { return AsD6Joint(j)->GetLimit(Index).restitution; }
// The value is stored as given; the range from 0 to 1 stands only in the property's descriptor.
template <int Index>
void SetLimitRestitutionThunk(void* j, float v) { AsD6Joint(j)->SetLimitRestitution(Index, v); }
template <int Index>
float GetLimitSpringThunk(void* j) { return AsD6Joint(j)->GetLimit(Index).spring; }
// A negative spring is stored as 0, and the same goes for damping below.
template <int Index>
void SetLimitSpringThunk(void* j, float v) { AsD6Joint(j)->SetLimitSpring(Index, v); }
template <int Index>
float GetLimitDampingThunk(void* j) { return AsD6Joint(j)->GetLimit(Index).damping; }
template <int Index>
void SetLimitDampingThunk(void* j, float v) { AsD6Joint(j)->SetLimitDamping(Index, v); }

uint32_t GetMovementMotorTypeThunk(void* j) { return static_cast<uint32_t>(AsD6Joint(j)->GetMovementMotorType()); }
// A new movement motor type rebuilds the runtime joint, but writing the current type again has no
// effect.
void SetMovementMotorTypeThunk(void* j, uint32_t v) { AsD6Joint(j)->SetMovementMotorType(static_cast<int32_t>(v)); }
Vector GetMovementMotorTargetPosThunk(void* j) { return AsD6Joint(j)->GetMovementMotorTargetPos(); }
// Takes effect at once only when the movement motor is in position mode and motors are enabled. In
// other cases the value is kept for later.
void SetMovementMotorTargetPosThunk(void* j, const Vector& v) { AsD6Joint(j)->SetMovementMotorTargetPos(v); }
Vector GetMovementMotorTargetVelocityThunk(void* j) { return AsD6Joint(j)->GetMovementMotorTargetVelocity(); }
// The counterpart for velocity mode. Both targets are stored side by side, so switching the motor
// type does not lose either of them.
void SetMovementMotorTargetVelocityThunk(void* j, const Vector& v) {
  AsD6Joint(j)->SetMovementMotorTargetVelocity(v);
}
template <int Axis>
float GetMotorPowerThunk(void* j) { return AsD6Joint(j)->GetMotorPower(Axis); }
// The same number is a force limit in velocity mode and a spring stiffness in position mode, so a
// power usually needs new tuning when the motor type changes. Negative values become 0, which
// turns the motor off for that axis.
template <int Axis>
void SetMotorPowerThunk(void* j, float v) { AsD6Joint(j)->SetMotorPower(Axis, v); }
uint32_t GetTwistMotorTypeThunk(void* j) { return static_cast<uint32_t>(AsD6Joint(j)->GetTwistMotorType()); }
// Unlike the movement motor's type, this one is changed in the live joint without a rebuild.
void SetTwistMotorTypeThunk(void* j, uint32_t v) { AsD6Joint(j)->SetTwistMotorType(static_cast<int32_t>(v)); }
float GetTwistMotorPowerThunk(void* j) { return AsD6Joint(j)->GetTwistMotorPower(); }
void SetTwistMotorPowerThunk(void* j, float v) { AsD6Joint(j)->SetTwistMotorPower(v); }
float GetTwistMotorTargetSpeedThunk(void* j) { return AsD6Joint(j)->GetTwistMotorTargetSpeed(); }
// Written to the live joint whenever motors are enabled, whatever the twist motor's type, because
// the angular target is set for both types.
void SetTwistMotorTargetSpeedThunk(void* j, float v) { AsD6Joint(j)->SetTwistMotorTargetSpeed(v); }
float GetOrientMotorPowerThunk(void* j) { return AsD6Joint(j)->GetOrientMotorPower(); }
void SetOrientMotorPowerThunk(void* j, float v) { AsD6Joint(j)->SetOrientMotorPower(v); }
Quat GetOrientMotorTargetOrientThunk(void* j) { return AsD6Joint(j)->GetOrientMotorTargetOrient(); }
// The stored target is the one that scripts read back; the sign change that the runtime needs is
// made only when it is handed over.
void SetOrientMotorTargetOrientThunk(void* j, const Quat& v) { AsD6Joint(j)->SetOrientMotorTargetOrient(v); }

// The first argument is ignored. The new object receives the type it was created for, which the
// casts later compare, and the caller owns it.
Entity* JointFactory(int, EntityType* type) { return new Joint(type); }
Entity* D6JointFactory(int, EntityType* type) { return new D6Joint(type); }

// The setter's registered name: the getter's with "Set" for "Get".
Str JointSetterName(const char* getterName) {
  // Searches for "::Get" and not just "Get", so that the match is the start of the method name and
  // not some part of the class name.
  const char* get = strstr(getterName, "::Get");
  // Without that marker the name comes back unchanged, so the setter would be registered under the
  // getter's name. Rows must therefore use getter names of the form Class::GetSomething.
  if (!get) return Str(getterName);
  // Points just past the colons. In "D6Joint::GetXMotorPower" the match is at 7, so at is 9 and
  // the part kept is "D6Joint::".
  const int at = static_cast<int>(get - getterName) + 2;
  Str name = Str(getterName).Left(at);
  name += "Set";
  // Skips the three letters of "Get", so the example goes on at 12 with "XMotorPower" and the
  // result is "D6Joint::SetXMotorPower".
  name += getterName + at + 3;
  return name;
}

// One float property. Rows are filled in by position and the first three fields are all strings,
// so swapping two of them still compiles and only shows in the registered names.
struct JointNumberRow {
  const char* name;
  const char* descriptor;
  const char* getterName;
  NumberGetter getter;
  NumberSetter setter;
};

// The same layout for integers. The functions take and return unsigned values, so the thunks cast
// to and from the signed type used by the joint.
struct JointIntegerRow {
  const char* name;
  const char* descriptor;
  const char* getterName;
  IntegerGetter getter;
  IntegerSetter setter;
};

// The numbers must match JointMotionType, because the chosen number is what the setter stores. The
// text is appended to a descriptor that already ends with a separator.
const char kMotionItems[] = "control=dropdown|items=Locked:0,Limited:1,Free:2";

// The setter's name is built here, so a row lists only the getter's. Every property added this way
// has both a getter and a setter.
void AddJointNumber(EntityType* type, const JointNumberRow& row) {
  const Str setter = JointSetterName(row.getterName);
  type->AddNumberProperty(row.name, row.getter, row.getterName, row.setter, setter.CStr(), row.descriptor, "float");
}

// Enumerated settings such as motions and motor types are registered as plain integers, with their
// choices listed in the descriptor.
void AddJointInteger(EntityType* type, const JointIntegerRow& row) {
  const Str setter = JointSetterName(row.getterName);
  type->AddIntegerProperty(row.name, row.getter, row.getterName, row.setter, setter.CStr(), row.descriptor, "int");
}

// Registers what both types share. D6Joint gets these through its parent type, so they must not be
// added to it a second time.
void AddJointProperties(EntityType* type) {
  type->AddTruthProperty("enableJointMotors", GetEnableJointMotorsThunk, "Joint::GetEnableJointMotors",
                         SetEnableJointMotorsThunk, "Joint::SetEnableJointMotors",
                         "category=Joint|caption=Enable joint motors|control=truth", "bool");
  type->AddTruthProperty("breakable", GetIsBreakableThunk, "Joint::GetIsBreakable", SetIsBreakableThunk,
                         "Joint::SetIsBreakable", "category=Joint|caption=Breakable|control=truth", "bool");
  // The limits of 1 and 1000 belong to the descriptor. SetMaxForce does not clamp, so a script can
  // store a value outside them. The same is true of the torque.
  type->AddNumberProperty("maxForceBeforeBreak", GetMaxForceThunk, "Joint::GetMaxForce", SetMaxForceThunk,
                          "Joint::SetMaxForce", "category=Joint|caption=Max linear force|control=slider|min=1|max=1000",
                          "float");
  type->AddNumberProperty("maxTorqueBeforeBreak", GetMaxTorqueThunk, "Joint::GetMaxTorque", SetMaxTorqueThunk,
                          "Joint::SetMaxTorque",
                          "category=Joint|caption=Max rotational force|control=slider|min=1|max=1000", "float");
  type->AddTruthProperty("actorCollisionEnabled", GetCollisionEnabledThunk, "Joint::GetCollisionEnabled",
                         SetCollisionEnabledThunk, "Joint::SetCollisionEnabled",
                         "category=Joint|caption=Actors can collide|control=truth", "bool");
  // Turns projection on as a whole; the distance and angle that follow are stored in any case but
  // reach the runtime joint only while this is on.
  type->AddTruthProperty("jointProjection", GetUseJointProjectionThunk, "Joint::GetUseJointProjection",
                         SetUseJointProjectionThunk, "Joint::SetUseJointProjection",
                         "category=Joint|caption=Enable joint projection|control=truth", "bool");
  type->AddNumberProperty("jointProjectionDist", GetJointProjectionDistThunk, "Joint::GetJointProjectionDist",
                          SetJointProjectionDistThunk, "Joint::SetJointProjectionDist",
                          "category=Joint|caption=Distance proj.|control=slider|min=0.0|max=0.05|step=0.0005",
                          "float");
  // Given in radians, although the limit angles are in degrees: the slider's upper end of 0.05 is
  // about 2.9 degrees.
  type->AddNumberProperty("jointProjectionAngle", GetJointProjectionAngleThunk, "Joint::GetJointProjectionAngle",
                          SetJointProjectionAngleThunk, "Joint::SetJointProjectionAngle",
                          "category=Joint|caption=Angular proj.|control=slider|min=0.0|max=0.05|step=0.0005",
                          "float");
  // The two frames are registered without a descriptor. CollectSavedPropertyIds takes the parent's
  // position and orientation out of the saved keys, while the child's frame is not removed there.
  type->AddVectorProperty("parentSpacePos", GetParentSpacePosThunk, "Joint::GetParentSpacePos",
                          SetParentSpacePosThunk, "Joint::SetParentSpacePos", nullptr, "ConstVectorRef");
  type->AddQuaternionProperty("parentSpaceOrient", GetParentSpaceOrientThunk, "Joint::GetParentSpaceOrient",
                              SetParentSpaceOrientThunk, "Joint::SetParentSpaceOrient", nullptr, "ConstQuatRef");
  type->AddVectorProperty("childSpacePos", GetChildSpacePosThunk, "Joint::GetChildSpacePos", SetChildSpacePosThunk,
                          "Joint::SetChildSpacePos", nullptr, "ConstVectorRef");
  type->AddQuaternionProperty("childSpaceOrient", GetChildSpaceOrientThunk, "Joint::GetChildSpaceOrient",
                              SetChildSpaceOrientThunk, "Joint::SetChildSpaceOrient", nullptr, "ConstQuatRef");
  // Neither a setter nor a setter name is given, so the two indices are read-only here; C++ code
  // sets them through SetChildIndex and SetParentIndex.
  type->AddIntegerProperty("childUserID", GetChildUserIdThunk, "Joint::GetChildUserID", nullptr, nullptr, nullptr,
                           "int");
  type->AddIntegerProperty("parentUserID", GetParentUserIdThunk, "Joint::GetParentUserID", nullptr, nullptr, nullptr,
                           "int");
  // Read-only as well. The owner matters when the joint breaks, because an embedded joint node
  // found there is told of it.
  type->AddEntityProperty("owner", GetJointOwnerThunk, "Joint::GetOwner", nullptr, nullptr, nullptr, "Entity*");
  // Enabling is offered as a message and not as a property, so the enabled state is not among the
  // properties registered here.
  type->AddMessageHandler("SetEnabled(b:truth)", SetJointEnabledMSG, nullptr, "Joint::SetEnabledMSG");
}

// Rows are added in groups: joint type, angular limits, their advanced settings, translation
// limits and motors. The categories in the descriptors follow the same grouping.
void AddD6JointProperties(EntityType* type) {
  using D = D6Joint;
  // These strings are named locals because the rows below hold only pointers into them. They have
  // to live until the row has been added, which a temporary inside an earlier statement would not.
  const Str swing1 = Str("category=Angular limits|subcategory=Swing around Y|caption=Movement|") + kMotionItems;
  const Str swing2 = Str("category=Angular limits|subcategory=Swing around Z|caption=Movement|") + kMotionItems;
  const Str twist = Str("category=Angular limits|subcategory=Twist around X|caption=Movement|") + kMotionItems;
  const Str x = Str("category=Translation limits|caption=Motion along X|") + kMotionItems;
  const Str y = Str("category=Translation limits|caption=Motion along Y|") + kMotionItems;
  const Str z = Str("category=Translation limits|caption=Motion along Z|") + kMotionItems;
  // The item numbers equal the JointType values. Hinge and fixed override the motions registered
  // below without changing them, so those properties keep showing the stored choice.
  AddJointInteger(type, {"jointType", "category=Joint|caption=Main joint type|control=dropdown|items=D6:0,Hinge:1,Fixed:2",
                         "D6Joint::GetMainJointType", GetMainJointTypeThunk, SetMainJointTypeThunk});
  AddJointInteger(type, {"swing1LimitType", swing1.CStr(), "D6Joint::GetSwing1MotionType", GetSwing1MotionTypeThunk,
                         SetSwing1MotionTypeThunk});
  // The range in the descriptor is the one SetLimitValue enforces. The getter name is only a
  // registered label: in C++ the value comes from GetLimit with the index, and no method of that
  // name exists in D6Joint.
  AddJointNumber(type, {"swing1MotionLimitValue",
                        "category=Angular limits|subcategory=Swing around Y|caption=Swing angle|control=slider|min=0|"
                        "max=180",
                        "D6Joint::GetSwing1LimitValue", GetLimitValueThunk<D::LIMIT_SWING1>,
                        SetLimitValueThunk<D::LIMIT_SWING1>});
  // Swing 2 repeats swing 1 for the Z axis. The two have separate motions and limits, so one can
  // be locked while the other is free.
  AddJointInteger(type, {"swing2LimitType", swing2.CStr(), "D6Joint::GetSwing2MotionType", GetSwing2MotionTypeThunk,
                         SetSwing2MotionTypeThunk});
  AddJointNumber(type, {"swing2MotionLimitValue",
                        "category=Angular limits|subcategory=Swing around Z|caption=Swing angle|control=slider|min=0|"
                        "max=180",
                        "D6Joint::GetSwing2LimitValue", GetLimitValueThunk<D::LIMIT_SWING2>,
                        SetLimitValueThunk<D::LIMIT_SWING2>});
  AddJointInteger(type, {"twistLimitType", twist.CStr(), "D6Joint::GetTwistMotionType", GetTwistMotionTypeThunk,
                         SetTwistMotionTypeThunk});
  // Low and high are two properties over one range, and each setter moves the other end when they
  // would cross.
  AddJointNumber(type, {"lowTwistMotionLimitValue",
                        "category=Angular limits|subcategory=Twist around X|caption=Low twist angle|control=slider|"
                        "min=-180|max=180|delta=0.2",
                        "D6Joint::GetLowTwistLimitValue", GetLimitValueThunk<D::LIMIT_LOW_TWIST>,
                        SetLimitValueThunk<D::LIMIT_LOW_TWIST>});
  AddJointNumber(type, {"highTwistMotionLimitValue",
                        "category=Angular limits|subcategory=Twist around X|caption=High twist angle|control=slider|"
                        "min=-180|max=180|delta=0.2",
                        "D6Joint::GetHighTwistLimitValue", GetLimitValueThunk<D::LIMIT_HIGH_TWIST>,
                        SetLimitValueThunk<D::LIMIT_HIGH_TWIST>});
  // Restitution, spring and damping for the four angular limits, twelve rows in all. Name, getter
  // label and template index have to agree within a row, since a wrong index would silently bind
  // the property to another limit. The values count only while the motion concerned is limited.
  const JointNumberRow advanced[] = {
      {"swing1MotionLimitRestitution",
       "category=Adv. angular limits|subcategory=Swing around Y|caption=Restitution|control=slider|min=0.0|max=1.0|"
       "step=0.05",
       "D6Joint::GetSwing1LimitRestitution", GetLimitRestitutionThunk<D::LIMIT_SWING1>,
       SetLimitRestitutionThunk<D::LIMIT_SWING1>},
      {"swing1MotionLimitSpring",
       "category=Adv. angular limits|subcategory=Swing around Y|caption=Spring force|control=spinner|delta=3.0",
       "D6Joint::GetSwing1LimitSpring", GetLimitSpringThunk<D::LIMIT_SWING1>, SetLimitSpringThunk<D::LIMIT_SWING1>},
      {"swing1MotionLimitDamping",
       "category=Adv. angular limits|subcategory=Swing around Y|caption=Spring damping|control=spinner|delta=1.0",
       "D6Joint::GetSwing1LimitDamping", GetLimitDampingThunk<D::LIMIT_SWING1>, SetLimitDampingThunk<D::LIMIT_SWING1>},
      {"swing2MotionLimitRestitution",
       "category=Adv. angular limits|subcategory=Swing around Z|caption=Restitution|control=slider|min=0.0|max=1.0|"
       "step=0.05",
       "D6Joint::GetSwing2LimitRestitution", GetLimitRestitutionThunk<D::LIMIT_SWING2>,
       SetLimitRestitutionThunk<D::LIMIT_SWING2>},
      {"swing2MotionLimitSpring",
       "category=Adv. angular limits|subcategory=Swing around Z|caption=Spring force|control=spinner|delta=3.0",
       "D6Joint::GetSwing2LimitSpring", GetLimitSpringThunk<D::LIMIT_SWING2>, SetLimitSpringThunk<D::LIMIT_SWING2>},
      {"swing2MotionLimitDamping",
       "category=Adv. angular limits|subcategory=Swing around Z|caption=Spring damping|control=spinner|delta=1.0",
       "D6Joint::GetSwing2LimitDamping", GetLimitDampingThunk<D::LIMIT_SWING2>, SetLimitDampingThunk<D::LIMIT_SWING2>},
      {"lowTwistMotionLimitRestitution",
       "category=Adv. angular limits|subcategory=Twist around X|caption=Low restitution|control=slider|min=0.0|"
       "max=1.0|step=0.05",
       "D6Joint::GetLowTwistLimitRestitution", GetLimitRestitutionThunk<D::LIMIT_LOW_TWIST>,
       SetLimitRestitutionThunk<D::LIMIT_LOW_TWIST>},
      {"lowTwistMotionLimitSpring",
       "category=Adv. angular limits|subcategory=Twist around X|caption=Low spring force|control=spinner|delta=3.0",
       "D6Joint::GetLowTwistLimitSpring", GetLimitSpringThunk<D::LIMIT_LOW_TWIST>,
       SetLimitSpringThunk<D::LIMIT_LOW_TWIST>},
      {"lowTwistMotionLimitDamping",
       "category=Adv. angular limits|subcategory=Twist around X|caption=Low spring damping|control=spinner|delta=1.0",
       "D6Joint::GetLowTwistLimitDamping", GetLimitDampingThunk<D::LIMIT_LOW_TWIST>,
       SetLimitDampingThunk<D::LIMIT_LOW_TWIST>},
      {"highTwistMotionLimitRestitution",
       "category=Adv. angular limits|subcategory=Twist around X|caption=High restitution|control=slider|min=0.0|"
       "max=1.0|step=0.05",
       "D6Joint::GetHighTwistLimitRestitution", GetLimitRestitutionThunk<D::LIMIT_HIGH_TWIST>,
       SetLimitRestitutionThunk<D::LIMIT_HIGH_TWIST>},
      {"highTwistMotionLimitSpring",
       "category=Adv. angular limits|subcategory=Twist around X|caption=High spring force|control=spinner|delta=3.0",
       "D6Joint::GetHighTwistLimitSpring", GetLimitSpringThunk<D::LIMIT_HIGH_TWIST>,
       SetLimitSpringThunk<D::LIMIT_HIGH_TWIST>},
      {"highTwistMotionLimitDamping",
       "category=Adv. angular limits|subcategory=Twist around X|caption=High spring damping|control=spinner|"
       "delta=1.0",
       "D6Joint::GetHighTwistLimitDamping", GetLimitDampingThunk<D::LIMIT_HIGH_TWIST>,
       SetLimitDampingThunk<D::LIMIT_HIGH_TWIST>},
  };
  // Each row is registered in table order, with its setter name derived on the way.
  for (const JointNumberRow& row : advanced) AddJointNumber(type, row);
  // The three axes have separate motions but share one distance limit, which is why the table
  // below has a single set of linear rows.
  AddJointInteger(type, {"xLimitType", x.CStr(), "D6Joint::GetXMotionType", GetLinearMotionThunk<D::AXIS_X>,
                         SetLinearMotionThunk<D::AXIS_X>});
  AddJointInteger(type, {"yLimitType", y.CStr(), "D6Joint::GetYMotionType", GetLinearMotionThunk<D::AXIS_Y>,
                         SetLinearMotionThunk<D::AXIS_Y>});
  AddJointInteger(type, {"zLimitType", z.CStr(), "D6Joint::GetZMotionType", GetLinearMotionThunk<D::AXIS_Z>,
                         SetLinearMotionThunk<D::AXIS_Z>});
  // The distance is passed on without conversion, unlike the angles, and negative values are
  // stored as 0. It has an effect as soon as at least one axis is limited.
  const JointNumberRow linear[] = {
      {"linearMotionLimitValue", "category=Translation limits|caption=Distance|control=spinner|step=0.01",
       "D6Joint::GetLinearLimitValue", GetLimitValueThunk<D::LIMIT_LINEAR>, SetLimitValueThunk<D::LIMIT_LINEAR>},
      {"linearMotionLimitRestitution",
       "category=Translation limits|caption=Restitution|control=slider|min=0.0|max=1.0|step=0.05",
       "D6Joint::GetLinearLimitRestitution", GetLimitRestitutionThunk<D::LIMIT_LINEAR>,
       SetLimitRestitutionThunk<D::LIMIT_LINEAR>},
      {"linearMotionLimitSpring", "category=Translation limits|caption=Spring force|control=spinner|delta=3.0",
       "D6Joint::GetLinearLimitSpring", GetLimitSpringThunk<D::LIMIT_LINEAR>, SetLimitSpringThunk<D::LIMIT_LINEAR>},
      {"linearMotionLimitDamping", "category=Translation limits|caption=Spring damping|control=spinner|delta=1.0",
       "D6Joint::GetLinearLimitDamping", GetLimitDampingThunk<D::LIMIT_LINEAR>, SetLimitDampingThunk<D::LIMIT_LINEAR>},
  };
  for (const JointNumberRow& row : linear) AddJointNumber(type, row);
  // Chooses which of the two targets below is used: the velocity with 0, the position with 1. The
  // power of each axis applies to either kind.
  AddJointInteger(type, {"movementMotorType",
                         "category=Joint motors|subcategory=Movement motor|caption=Motor type|control=dropdown|"
                         "items=Velocity:0,Position:1",
                         "D6Joint::GetMovementMotorType", GetMovementMotorTypeThunk, SetMovementMotorTypeThunk});
  // Added directly and not through a row, as the rows cover only floats and integers. The setter's
  // name therefore has to be written out.
  type->AddVectorProperty("movementMotorTargetPos", GetMovementMotorTargetPosThunk, "D6Joint::GetMovementMotorTargetPos",
                          SetMovementMotorTargetPosThunk, "D6Joint::SetMovementMotorTargetPos",
                          "category=Joint motors|subcategory=Movement motor|caption=Target position|control=string",
                          "ConstVectorRef");
  type->AddVectorProperty("movementMotorTargetVelocity", GetMovementMotorTargetVelocityThunk,
                          "D6Joint::GetMovementMotorTargetVelocity", SetMovementMotorTargetVelocityThunk,
                          "D6Joint::SetMovementMotorTargetVelocity",
                          "category=Joint motors|subcategory=Movement motor|caption=Target velocity|control=string",
                          "ConstVectorRef");
  // One power for each axis. An axis with power 0 gets no drive, so a motor can push along X alone
  // while Y and Z follow the joint's motions and limits.
  const JointNumberRow powers[] = {
      {"xMotorPower", "category=Joint motors|subcategory=Movement motor|caption=X Motor power|control=spinner|delta=0.1",
       "D6Joint::GetXMotorPower", GetMotorPowerThunk<D::AXIS_X>, SetMotorPowerThunk<D::AXIS_X>},
      {"yMotorPower", "category=Joint motors|subcategory=Movement motor|caption=Y Motor power|control=spinner|delta=0.1",
       "D6Joint::GetYMotorPower", GetMotorPowerThunk<D::AXIS_Y>, SetMotorPowerThunk<D::AXIS_Y>},
      {"zMotorPower", "category=Joint motors|subcategory=Movement motor|caption=Z Motor power|control=spinner|delta=0.1",
       "D6Joint::GetZMotorPower", GetMotorPowerThunk<D::AXIS_Z>, SetMotorPowerThunk<D::AXIS_Z>},
  };
  for (const JointNumberRow& row : powers) AddJointNumber(type, row);
  // Labelled Orientation here, but the number 1 is the same MOTOR_POSITION that the movement motor
  // uses.
  AddJointInteger(type, {"twistMotorType",
                         "category=Joint motors|subcategory=Orientation motors|caption=Twist motor type|"
                         "control=dropdown|items=Velocity:0,Orientation:1",
                         "D6Joint::GetTwistMotorType", GetTwistMotorTypeThunk, SetTwistMotorTypeThunk});
  // The target speed is used by the twist motor in velocity mode. The orient power drives the
  // swing, and it has no type of its own because that drive is always a position drive.
  const JointNumberRow orientation[] = {
      {"twistMotorPower",
       "category=Joint motors|subcategory=Orientation motors|caption=Twist motor power|control=spinner|delta=0.1",
       "D6Joint::GetTwistMotorPower", GetTwistMotorPowerThunk, SetTwistMotorPowerThunk},
      {"twistMotorTargetSpeed",
       "category=Joint motors|subcategory=Orientation motors|caption=Twist target speed|control=spinner|delta=0.1",
       "D6Joint::GetTwistMotorTargetSpeed", GetTwistMotorTargetSpeedThunk, SetTwistMotorTargetSpeedThunk},
      {"orientMotorPower",
       "category=Joint motors|subcategory=Orientation motors|caption=Orient motor power|control=spinner|delta=0.1",
       "D6Joint::GetOrientMotorPower", GetOrientMotorPowerThunk, SetOrientMotorPowerThunk},
  };
  for (const JointNumberRow& row : orientation) AddJointNumber(type, row);
  // Shared by the swing drive and by the twist motor in its orientation mode, so changing it can
  // affect both.
  type->AddQuaternionProperty("orientMotorTargetOrient", GetOrientMotorTargetOrientThunk,
                              "D6Joint::GetOrientMotorTargetOrient", SetOrientMotorTargetOrientThunk,
                              "D6Joint::SetOrientMotorTargetOrient",
                              "category=Joint motors|subcategory=Orientation motors|caption=Target orientation|"
                              "control=string",
                              "ConstQuatRef");
}

// Gives scripts names for the numbers that the integer properties take. The values come from the
// C++ enumerations, whereas the item lists in the descriptors repeat them as text and must be kept
// in step by hand.
void AddD6JointEnumerations(EntityType* type) {
  type->AddEnumValue("JOINT_TYPES", "JOINT___D6", JOINT_D6);
  type->AddEnumValue("JOINT_TYPES", "JOINT___HINGE", JOINT_HINGE);
  type->AddEnumValue("JOINT_TYPES", "JOINT___FIXED", JOINT_FIXED);
  // One set of motion names serves the three linear axes, both swings and the twist.
  type->AddEnumValue("MOTION_TYPES", "MOTION___LOCKED", MOTION_LOCKED);
  type->AddEnumValue("MOTION_TYPES", "MOTION___LIMITED", MOTION_LIMITED);
  type->AddEnumValue("MOTION_TYPES", "MOTION___FREE", MOTION_FREE);
  // Used for the movement motor and the twist motor alike.
  type->AddEnumValue("MOTOR_TYPES", "MOTOR___VELOCITY", MOTOR_VELOCITY);
  type->AddEnumValue("MOTOR_TYPES", "MOTOR___POSITION", MOTOR_POSITION);
}

}  // namespace

// A repeated call returns the existing type and registers nothing again. The test looks at
// D6Joint, the last of the two to be created.
EntityType* RegisterJointTypes() {
  if (D6Joint::s_type) return D6Joint::s_type;
  // The general entity type is the parent, so g_entityType has to be set up before this runs.
  EntityType* joint = new EntityType("Joint", g_entityType);
  Joint::s_type = joint;
  joint->SetFactory(JointFactory);
  AddJointProperties(joint);
  // The base type gets its factory and properties and is finalized before another type is derived
  // from it.
  joint->Finalize();

  EntityType* d6 = new EntityType("D6Joint", joint);
  D6Joint::s_type = d6;
  d6->SetFactory(D6JointFactory);
  AddD6JointProperties(d6);
  AddD6JointEnumerations(d6);
  d6->Finalize();
  // Only the derived type is returned; the base type can be reached through Joint::s_type.
  return d6;
}

// The derived type goes first because its parent is the base type. Clearing the pointers makes the
// casts answer null and lets RegisterJointTypes build both types again. A second call does
// nothing, as deleting a null pointer has no effect.
void UnregisterJointTypes() {
  delete D6Joint::s_type;
  D6Joint::s_type = nullptr;
  delete Joint::s_type;
  Joint::s_type = nullptr;
}

}  // namespace Physics
