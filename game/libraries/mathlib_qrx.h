/*
 * Declares the script-facing surface of a math library: a module tag, one answer struct, a block
 * of constants, and a set of functions with one call reference for each. A caller picks a
 * reference, whose text spells the script signature and whose template argument names the C++
 * member that does the work; arguments go in by value and the answer comes back through the
 * leading ScriptReply parameter. The constants are read on the library's entity instead of being
 * called. Order is part of the contract: a member's index is its position, so inserting or moving
 * one shifts the indices after it.
 */
#pragma once
// MathLib: the math library of the game scripts (scalars and angles,
// vectors, lines and headings, quaternions, spaces and extrapolation). Other
// modules call its members through these references, with the MathLib
// entity as self; the member index of each is its place in the list below.
#include "game/gamemodules.h"

// An empty tag type. Passing itself to ScriptModule is what gives the Property and Functions
// templates used below, so the constants and MathFunctions name MathLib in their own types.
struct MathLib : ScriptModule<MathLib> {};

// The struct that ToAngleAxis answers.
struct AngleAxisStruct : ScriptStruct<AngleAxisStruct> {
  // The signature text of ToAngleAxis ends in this same name, so a rename here has to be made in
  // kToAngleAxis too.
  static constexpr const char* kTypeName = "AngleAxisStruct";
  // Angle and axis travel in one struct because a ScriptReply carries a single value. ToAngleAxis
  // is the one function here that replies with a struct.
  SCRIPT_FIELD(float, nAngle);
  SCRIPT_FIELD(Vector, vAxis);
};

namespace mathlib {

// The library's properties in declaration order (read on MathLib's entity,
// MathLib::GetLibraryEntity(), with PropertyOf). The three axes and the two
// angle factors carry the names whose hashes are their ids (X_AXIS, Y_AXIS,
// Z_AXIS, RadToDeg, DegToRad); the others are known by id only.
extern const MathLib::Property<Vector> kXAxis;             // 0
// These are declarations without values. Code that includes the header can read the constants at
// run time but cannot use them in constant expressions or static_assert.
extern const MathLib::Property<Vector> kYAxis;             // 1
extern const MathLib::Property<Vector> kZAxis;             // 2
// The one quaternion among the constants. Its neighbours before it are vectors and those after it
// are floats, so a read has to name the matching type.
extern const MathLib::Property<Quat> kIdentity;            // 3  0x058A6F7D
// From here to the end of the block the constants are plain floats. The type no longer tells them
// apart, so picking the wrong one compiles.
extern const MathLib::Property<float> kTwoPi;              // 4  0x000A9248
extern const MathLib::Property<float> kThreeHalfPi;        // 5  0x664BF7DB
extern const MathLib::Property<float> kThreeQuarterPi;     // 6  0x664BF7BB
extern const MathLib::Property<float> kHalfPi;             // 7  0x24B7B7E5
extern const MathLib::Property<float> kQuarterPi;          // 8  0x24B7B785
extern const MathLib::Property<float> kEighthPi;           // 9  0x24B7B7B5
extern const MathLib::Property<float> kTwelfthPi;          // 10 0x3C90E574
extern const MathLib::Property<float> kTwentyFourthPi;     // 11 0x3C902514
extern const MathLib::Property<float> kInvPi;              // 12 0x5EF50A62
extern const MathLib::Property<float> kInvTwoPi;           // 13 0xB1136945
// The suffix Factor keeps this apart from kRadToDeg further down, which is the reference to the
// conversion function. Both live in this namespace and could not share a name.
extern const MathLib::Property<float> kRadToDegFactor;     // 14
// A number read from the library entity, whereas kDegToRad below is a call that takes the degrees
// as its argument.
extern const MathLib::Property<float> kDegToRadFactor;     // 15

// Every member follows one convention: it returns void, writes its answer to out, and takes the
// script parameters in the order of the signature text. The out parameter does not appear among
// the parameters of that text; its type is what follows the last colon. For vclamp,
// ScriptReply<Vector> pairs with the closing vector, and the other three parameters pair with v,
// nMin and nMax.
struct MathFunctions : MathLib::Functions<MathFunctions> {
  // The limits are two numbers, not two vectors, so one range serves the whole vector.
  void vclamp(ScriptReply<Vector> out, Vector v, float nMin, float nMax);                       // 0
  void CalcAngleVector(ScriptReply<float> out, Vector v1, Vector v2);                             // 1
  // Takes the same two vectors as the unsigned form, so exchanging the two references compiles. A
  // signed result makes the order of v1 and v2 part of the meaning.
  void CalcSignedAngleVector(ScriptReply<float> out, Vector v1, Vector v2);                       // 2
  void CalcSignedAngleNumber(ScriptReply<float> out, float nAngle1, float nAngle2);               // 3
  void NormalizeAngle(ScriptReply<float> out, float nAngle);                                      // 4
  void CalcDistVector(ScriptReply<float> out, Vector v1, Vector v2);                              // 5
  // Answers a number where ProjectPointOnLine answers a vector for the same three arguments. The
  // first two describe the line as a point and a direction; the point being asked about comes
  // last.
  void ParameterPointOnLine(ScriptReply<float> out, Vector point, Vector direction, Vector p);    // 6
  void ProjectPointOnLine(ScriptReply<Vector> out, Vector point, Vector direction, Vector p);     // 7
  // The line is given by two points here, not by the point and direction that ProjectPointOnLine
  // takes.
  void ClosestPointToLineSegment(ScriptReply<Vector> out, Vector a, Vector b, Vector p);          // 8
  // The second argument is a direction, not a second point. This form and the one above both take
  // three vectors, so passing an end point here compiles and shows up only in the result.
  void ClosestPointToLineSegment_alt(ScriptReply<Vector> out, Vector a, Vector d, Vector p);      // 9
  // s is nSpatialDistance in the signature: one number added after the arguments of the two-point
  // form.
  void ClosestPointToLineSegmentSpatial(ScriptReply<Vector> out, Vector a, Vector b, Vector p, float s);  // 10
  void OrientSubtraction(ScriptReply<Quat> out, Quat q1, Quat q2);                                // 11
  void ToAngleAxis(ScriptReply<AngleAxisStruct> out, Quat q);                                     // 12
  // The exponent is a float, so a fractional power can be passed as well as a whole one.
  void OrientPower(ScriptReply<Quat> out, Quat q, float n);                                       // 13
  // This and the next two members share one shape, a single vector in and a quaternion out. The
  // function name alone says which axis is meant, so the compiler cannot catch a mix-up.
  void GetQuaternionForZAxis(ScriptReply<Quat> out, Vector axis);                                 // 14
  void GetQuaternionForYAxis(ScriptReply<Quat> out, Vector axis);                                 // 15
  void GetQuaternionForVector(ScriptReply<Quat> out, Vector axis);                                // 16
  // The angle is in radians. A caller that holds degrees converts first, for instance with
  // DegToRad.
  void RotateVector(ScriptReply<Vector> out, Vector v, Vector axis, float radians);              // 17
  // Four vectors in a row, so the order rests on the caller: q is a point on the plane, n the
  // plane's normal, p a point on the line and d the line's direction. The letter q means a
  // quaternion in other members but not here.
  void VectorPlaneIntersection(ScriptReply<Vector> out, Vector q, Vector n, Vector p, Vector d);  // 18
  // The space comes first, as position and orientation, and the world position last.
  // WorldSpaceToAnySpace takes the same three values with the world position in front.
  void AnySpaceFromWorldSpace(ScriptReply<Vector> out, Vector pos, Quat orient, Vector world);    // 19
  // The space's position is a parameter even though a direction is converted, which keeps the
  // argument list parallel to the position form above.
  void AnySpaceDirectionFromWorldSpace(ScriptReply<Vector> out, Vector pos, Quat orient, Vector dir);  // 20
  void WorldSpaceToAnySpace(ScriptReply<Vector> out, Vector world, Vector pos, Quat orient);      // 21
  void WorldDirectionToAnySpace(ScriptReply<Vector> out, Vector dir, Vector pos, Quat orient);    // 22
  // The opposite way round from AnySpaceFromWorldSpace: local is a position within the space. The
  // argument types match that member exactly, so only the name tells the two directions apart.
  void AnySpaceToWorldSpace(ScriptReply<Vector> out, Vector pos, Quat orient, Vector local);      // 23
  void AnySpaceToWorldDirection(ScriptReply<Vector> out, Vector pos, Quat orient, Vector local);  // 24
  // The polar form is returned in an ordinary Vector, so its type does not tell it from a
  // Cartesian one. The caller has to keep track of which kind it holds before passing it to
  // FromPolarXZ.
  void ToPolarXZ(ScriptReply<Vector> out, Vector v);                                              // 25
  void FromPolarXZ(ScriptReply<Vector> out, Vector v);                                            // 26
  void ToHeading(ScriptReply<float> out, Vector v);                                               // 27
  void ToDirection(ScriptReply<Vector> out, float heading);                                       // 28
  void OrientToPitch(ScriptReply<float> out, Quat q);                                             // 29
  void OrientToHeading(ScriptReply<float> out, Quat q);                                           // 30
  void OrientToRoll(ScriptReply<float> out, Quat q);                                              // 31
  void SignNum(ScriptReply<float> out, float n);                                                  // 32
  void SignInt(ScriptReply<int32_t> out, int32_t i);                                              // 33
  void MinInt(ScriptReply<int32_t> out, int32_t a, int32_t b);                                    // 34
  void MinNum(ScriptReply<float> out, float a, float b);                                          // 35
  void sqr(ScriptReply<float> out, float n);                                                      // 36
  void MapToInterval(ScriptReply<float> out, float x, float s, float e);                          // 37
  // The order is value, input start, input end, output start, output end. The NoClamp form takes
  // the same list, so a caller can change from one to the other without touching the arguments.
  void MapIntervalToInterval(ScriptReply<float> out, float n, float is, float ie, float os, float oe);  // 38
  void MapIntervalToIntervalNoClamp(ScriptReply<float> out, float n, float is, float ie, float os, float oe);  // 39
  // The C library's fmod takes a value and a divisor; this one takes a value and the two ends of a
  // range. Inside MathFunctions this name hides the global one, so a member body that wants the C
  // function has to qualify it.
  void fmod(ScriptReply<float> out, float n, float nMin, float nMax);                             // 40
  void InterpolateNumber(ScriptReply<float> out, float n1, float n2, float f);                    // 41
  void InterpolateVector(ScriptReply<Vector> out, Vector v1, Vector v2, float f);                 // 42
  // Two samples, then their two times, then the time wanted. In this number form that is five
  // floats in a row, so swapped arguments compile.
  void ExtrapolationNumber(ScriptReply<float> out, float s1, float s2, float t1, float t2, float t);  // 43
  void ExtrapolationVector(ScriptReply<Vector> out, Vector s1, Vector s2, float t1, float t2, float t);  // 44
  // Each sample is a whole list with one time: t1 belongs to all of l1 and t2 to all of l2. There
  // are no times for single elements.
  void ExtrapolationVectorList(ScriptReply<ScriptList<Vector>> out, ScriptList<Vector> l1, ScriptList<Vector> l2,
                               float t1, float t2, float t);  // 45
  void ExtrapolationQuaternion(ScriptReply<Quat> out, Quat q1, Quat q2, float t1, float t2, float t);  // 46
  void QuatDot(ScriptReply<float> out, Quat q1, Quat q2);                                         // 47
  void QuatAdd(ScriptReply<Quat> out, Quat q1, Quat q2);                                          // 48
  void QuatSub(ScriptReply<Quat> out, Quat q1, Quat q2);                                          // 49
  void QuatProductReal(ScriptReply<Quat> out, Quat q1, float n);                                  // 50
  // Replies with an integer, the kind of value that the WithIndex members below take as
  // iSelectionIndex. A caller with several histories over one list of times can look the index up
  // once and reuse it.
  void NetworkExtrapolationDataSelectionIndex(ScriptReply<int32_t> out, ScriptList<float> times, float t);  // 51
  // The history is split into a list of values and a list of times, so a caller that adds or
  // removes a sample has to keep the two in step.
  void NetworkExtrapolationVector(ScriptReply<Vector> out, ScriptList<Vector> values, ScriptList<float> times,
                                  float t);  // 52
  // The arguments of the form above, followed by i, which the signature calls iSelectionIndex.
  void NetworkExtrapolationVectorWithIndex(ScriptReply<Vector> out, ScriptList<Vector> values,
                                           ScriptList<float> times, float t, int32_t i);  // 53
  // values is a list of lists here while times stays a flat list of numbers, so one time stands
  // for a whole inner list.
  void NetworkExtrapolationVectorList(ScriptReply<ScriptList<Vector>> out, ScriptList<ScriptList<Vector>> values,
                                      ScriptList<float> times, float t);  // 54
  void NetworkExtrapolationQuaternion(ScriptReply<Quat> out, ScriptList<Quat> values, ScriptList<float> times,
                                      float t);  // 55
  void NetworkExtrapolationQuaternionWithIndex(ScriptReply<Quat> out, ScriptList<Quat> values,
                                               ScriptList<float> times, float t, int32_t i);  // 56
  // Nested in the same way as NetworkExtrapolationVectorList, with quaternions in the inner lists.
  void NetworkExtrapolationQuaternionList(ScriptReply<ScriptList<Quat>> out, ScriptList<ScriptList<Quat>> values,
                                          ScriptList<float> times, float t);  // 57
  void LinearDampNumber(ScriptReply<float> out, float cur, float pref, float delta);              // 58
  // inc and dec are two separate step sizes where LinearDampNumber has a single delta. The script
  // names are nIncDeltaVal and nDecDeltaVal, in that order.
  void LinearDampNumber2(ScriptReply<float> out, float cur, float pref, float inc, float dec);    // 59
  // As plain numbers 3.1 and -3.1 radians are 6.2 apart, while as directions they are about 0.083
  // apart, which is why an angle needs a form of its own.
  void LinearDampSignedAngle(ScriptReply<float> out, float cur, float pref, float delta);         // 60
  void LinearDampVector(ScriptReply<Vector> out, Vector cur, Vector pref, float delta);           // 61
  // The last argument is nFactor, not the nDeltaVal that LinearDampVector has in the same place.
  // Both are floats, so a step size passed here compiles.
  void DistDampVector(ScriptReply<Vector> out, Vector cur, Vector pref, float f);                 // 62
  // In the signature's terms x is the target's distance, h its height, v the projectile's velocity
  // and g gravity. CanProjectileReach takes the same four values and replies with a truth value.
  void CalcProjectileAngle(ScriptReply<float> out, float x, float h, float v, float g);           // 63
  void CanProjectileReach(ScriptReply<bool> out, float x, float h, float v, float g);             // 64
  void DegToRad(ScriptReply<float> out, float degrees);                                           // 65
  void RadToDeg(ScriptReply<float> out, float radians);                                           // 66
  // The argument is in radians: the signature calls it nRadianAngle.
  void TransformAngle(ScriptReply<float> out, float angle);                                       // 67
  void ClosestPointOnLine(ScriptReply<Vector> out, Vector a, Vector b, Vector p);                 // 68
  // The one member that takes an entity; the others work on plain values and lists.
  void GetRotationVector(ScriptReply<Vector> out, EntityRef e, Vector target);                    // 69
  void NoY(ScriptReply<Vector> out, Vector v);                                                    // 70
  void World(ScriptReply<Vector> out, Vector pos, Quat orient, Vector local);                     // 71
  // Leaves out the position that AnySpaceToWorldDirection takes, so it suits a caller that has
  // just an orientation.
  void WorldDir(ScriptReply<Vector> out, Quat orient, Vector local);                              // 72
  // type is a bare integer, iIntervalType in the signature, so the compiler does not check which
  // kinds are valid.
  void InsideInterval(ScriptReply<bool> out, float x, float lo, float hi, int32_t type);          // 73
  void CompareQuaternions(ScriptReply<bool> out, Quat a, Quat b, float epsilon);                  // 74
  // q is a number here, nInitPower in the signature, not a quaternion. InversePowerSmooth takes p
  // and q in the same places, so one pair of settings can be passed unchanged to both.
  void PowerSmooth(ScriptReply<float> out, float x, float p, float q);                            // 75
  void InversePowerSmooth(ScriptReply<float> out, float y, float p, float q);                     // 76
  void ProjectVector(ScriptReply<Vector> out, Vector v, Vector n);                                // 77
  void ProjectHorizontalVector(ScriptReply<Vector> out, Vector v, Vector n);                      // 78
};

using F = MathFunctions;
// A reference ties a member pointer to its script signature: the name, the parameters as
// name:type, then the reply type. vector stands for Vector, number for float, integer for int32_t,
// quaternion for Quat and truth for bool. The text and the C++ declaration have to be changed
// together.
constexpr ScriptFunctionRef<&F::vclamp> kvclamp{"vclamp(v:vector,nMin:number,nMax:number):vector"};
constexpr ScriptFunctionRef<&F::CalcAngleVector> kCalcAngleVector{"CalcAngleVector(v1:vector,v2:vector):number"};
constexpr ScriptFunctionRef<&F::CalcSignedAngleVector> kCalcSignedAngleVector{"CalcSignedAngleVector(v1:vector,v2:vector):number"};
constexpr ScriptFunctionRef<&F::CalcSignedAngleNumber> kCalcSignedAngleNumber{"CalcSignedAngleNumber(nAngle1:number,nAngle2:number):number"};
constexpr ScriptFunctionRef<&F::NormalizeAngle> kNormalizeAngle{"NormalizeAngle(nAngle:number):number"};
constexpr ScriptFunctionRef<&F::CalcDistVector> kCalcDistVector{"CalcDistVector(v1:vector,v2:vector):number"};
constexpr ScriptFunctionRef<&F::ParameterPointOnLine> kParameterPointOnLine{"ParameterPointOnLine(vLinePoint:vector,vLineDirection:vector,vPoint:vector):number"};
constexpr ScriptFunctionRef<&F::ProjectPointOnLine> kProjectPointOnLine{"ProjectPointOnLine(vLinePoint:vector,vLineDirection:vector,vPoint:vector):vector"};
constexpr ScriptFunctionRef<&F::ClosestPointToLineSegment> kClosestPointToLineSegment{"ClosestPointToLineSegment(vLinePoint1:vector,vLinePoint2:vector,vPoint:vector):vector"};
constexpr ScriptFunctionRef<&F::ClosestPointToLineSegment_alt> kClosestPointToLineSegment_alt{"ClosestPointToLineSegment_alt(vLinePoint1:vector,vDirection:vector,vPoint:vector):vector"};
constexpr ScriptFunctionRef<&F::ClosestPointToLineSegmentSpatial> kClosestPointToLineSegmentSpatial{"ClosestPointToLineSegmentSpatial(vLinePoint1:vector,vLinePoint2:vector,vPoint:vector,nSpatialDistance:number):vector"};
constexpr ScriptFunctionRef<&F::OrientSubtraction> kOrientSubtraction{"OrientSubtraction(q1:quaternion,q2:quaternion):quaternion"};
constexpr ScriptFunctionRef<&F::ToAngleAxis> kToAngleAxis{"ToAngleAxis(q:quaternion):AngleAxisStruct"};
constexpr ScriptFunctionRef<&F::OrientPower> kOrientPower{"OrientPower(q:quaternion,n:number):quaternion"};
constexpr ScriptFunctionRef<&F::GetQuaternionForZAxis> kGetQuaternionForZAxis{"GetQuaternionForZAxis(vAxis:vector):quaternion"};
constexpr ScriptFunctionRef<&F::GetQuaternionForYAxis> kGetQuaternionForYAxis{"GetQuaternionForYAxis(vAxis:vector):quaternion"};
constexpr ScriptFunctionRef<&F::GetQuaternionForVector> kGetQuaternionForVector{"GetQuaternionForVector(vAxis:vector):quaternion"};
constexpr ScriptFunctionRef<&F::RotateVector> kRotateVector{"RotateVector(vOriginal:vector,vAxis:vector,nRadians:number):vector"};
constexpr ScriptFunctionRef<&F::VectorPlaneIntersection> kVectorPlaneIntersection{"VectorPlaneIntersection(vPointOnPlane:vector,vPlaneNormal:vector,vPointOnLine:vector,vLineDir:vector):vector"};
constexpr ScriptFunctionRef<&F::AnySpaceFromWorldSpace> kAnySpaceFromWorldSpace{"AnySpaceFromWorldSpace(vSpacePos:vector,qSpaceOrient:quaternion,vWorldPos:vector):vector"};
constexpr ScriptFunctionRef<&F::AnySpaceDirectionFromWorldSpace> kAnySpaceDirectionFromWorldSpace{"AnySpaceDirectionFromWorldSpace(vSpacePos:vector,qSpaceOrient:quaternion,vWorldDir:vector):vector"};
constexpr ScriptFunctionRef<&F::WorldSpaceToAnySpace> kWorldSpaceToAnySpace{"WorldSpaceToAnySpace(vWorldPos:vector,vSpacePos:vector,qSpaceOrient:quaternion):vector"};
constexpr ScriptFunctionRef<&F::WorldDirectionToAnySpace> kWorldDirectionToAnySpace{"WorldDirectionToAnySpace(vWorldDir:vector,vSpacePos:vector,qSpaceOrient:quaternion):vector"};
constexpr ScriptFunctionRef<&F::AnySpaceToWorldSpace> kAnySpaceToWorldSpace{"AnySpaceToWorldSpace(vSpacePos:vector,qSpaceOrient:quaternion,vLocalPos:vector):vector"};
constexpr ScriptFunctionRef<&F::AnySpaceToWorldDirection> kAnySpaceToWorldDirection{"AnySpaceToWorldDirection(vSpacePos:vector,qSpaceOrient:quaternion,vLocalDir:vector):vector"};
constexpr ScriptFunctionRef<&F::ToPolarXZ> kToPolarXZ{"ToPolarXZ(v:vector):vector"};
constexpr ScriptFunctionRef<&F::FromPolarXZ> kFromPolarXZ{"FromPolarXZ(v:vector):vector"};
constexpr ScriptFunctionRef<&F::ToHeading> kToHeading{"ToHeading(indir:vector):number"};
constexpr ScriptFunctionRef<&F::ToDirection> kToDirection{"ToDirection(heading:number):vector"};
constexpr ScriptFunctionRef<&F::OrientToPitch> kOrientToPitch{"OrientToPitch(q:quaternion):number"};
constexpr ScriptFunctionRef<&F::OrientToHeading> kOrientToHeading{"OrientToHeading(q:quaternion):number"};
constexpr ScriptFunctionRef<&F::OrientToRoll> kOrientToRoll{"OrientToRoll(q:quaternion):number"};
constexpr ScriptFunctionRef<&F::SignNum> kSignNum{"SignNum(n:number):number"};
constexpr ScriptFunctionRef<&F::SignInt> kSignInt{"SignInt(i:integer):integer"};
constexpr ScriptFunctionRef<&F::MinInt> kMinInt{"MinInt(a:integer,b:integer):integer"};
constexpr ScriptFunctionRef<&F::MinNum> kMinNum{"MinNum(a:number,b:number):number"};
constexpr ScriptFunctionRef<&F::sqr> ksqr{"sqr(n:number):number"};
constexpr ScriptFunctionRef<&F::MapToInterval> kMapToInterval{"MapToInterval(nTmp:number,nIntervalStart:number,nIntervalEnd:number):number"};
constexpr ScriptFunctionRef<&F::MapIntervalToInterval> kMapIntervalToInterval{"MapIntervalToInterval(n:number,nInputIntervalStart:number,nInputIntervalEnd:number,nOutputIntervalStart:number,nOutputIntervalEnd:number):number"};
constexpr ScriptFunctionRef<&F::MapIntervalToIntervalNoClamp> kMapIntervalToIntervalNoClamp{"MapIntervalToIntervalNoClamp(n:number,nInputIntervalStart:number,nInputIntervalEnd:number,nOutputIntervalStart:number,nOutputIntervalEnd:number):number"};
constexpr ScriptFunctionRef<&F::fmod> kfmod{"fmod(n:number,nMin:number,nMax:number):number"};
constexpr ScriptFunctionRef<&F::InterpolateNumber> kInterpolateNumber{"InterpolateNumber(n1:number,n2:number,nFactor:number):number"};
constexpr ScriptFunctionRef<&F::InterpolateVector> kInterpolateVector{"InterpolateVector(v1:vector,v2:vector,nFactor:number):vector"};
constexpr ScriptFunctionRef<&F::ExtrapolationNumber> kExtrapolationNumber{"ExtrapolationNumber(vSample1:number,vSample2:number,nSampleTime1:number,nSampleTime2:number,nDesiredTime:number):number"};
constexpr ScriptFunctionRef<&F::ExtrapolationVector> kExtrapolationVector{"ExtrapolationVector(vSample1:vector,vSample2:vector,nSampleTime1:number,nSampleTime2:number,nDesiredTime:number):vector"};
// List types are written list(element) and can nest: the list(list(vector)) further down is a
// ScriptList<ScriptList<Vector>> in C++.
constexpr ScriptFunctionRef<&F::ExtrapolationVectorList> kExtrapolationVectorList{"ExtrapolationVectorList(vSample1:list(vector),vSample2:list(vector),nSampleTime1:number,nSampleTime2:number,nDesiredTime:number):list(vector)"};
constexpr ScriptFunctionRef<&F::ExtrapolationQuaternion> kExtrapolationQuaternion{"ExtrapolationQuaternion(vSample1:quaternion,vSample2:quaternion,nSampleTime1:number,nSampleTime2:number,nDesiredTime:number):quaternion"};
constexpr ScriptFunctionRef<&F::QuatDot> kQuatDot{"QuatDot(q1:quaternion,q2:quaternion):number"};
constexpr ScriptFunctionRef<&F::QuatAdd> kQuatAdd{"QuatAdd(q1:quaternion,q2:quaternion):quaternion"};
constexpr ScriptFunctionRef<&F::QuatSub> kQuatSub{"QuatSub(q1:quaternion,q2:quaternion):quaternion"};
constexpr ScriptFunctionRef<&F::QuatProductReal> kQuatProductReal{"QuatProductReal(q1:quaternion,n:number):quaternion"};
constexpr ScriptFunctionRef<&F::NetworkExtrapolationDataSelectionIndex> kNetworkExtrapolationDataSelectionIndex{"NetworkExtrapolationDataSelectionIndex(nTimeHistoryList:list(number),nDesiredTime:number):integer"};
constexpr ScriptFunctionRef<&F::NetworkExtrapolationVector> kNetworkExtrapolationVector{"NetworkExtrapolationVector(vHistoryList:list(vector),nTimeHistoryList:list(number),nDesiredTime:number):vector"};
constexpr ScriptFunctionRef<&F::NetworkExtrapolationVectorWithIndex> kNetworkExtrapolationVectorWithIndex{"NetworkExtrapolationVectorWithIndex(vHistoryList:list(vector),nTimeHistoryList:list(number),nDesiredTime:number,iSelectionIndex:integer):vector"};
constexpr ScriptFunctionRef<&F::NetworkExtrapolationVectorList> kNetworkExtrapolationVectorList{"NetworkExtrapolationVectorList(vHistoryListList:list(list(vector)),nTimeHistoryList:list(number),nDesiredTime:number):list(vector)"};
constexpr ScriptFunctionRef<&F::NetworkExtrapolationQuaternion> kNetworkExtrapolationQuaternion{"NetworkExtrapolationQuaternion(qHistoryList:list(quaternion),nTimeHistoryList:list(number),nDesiredTime:number):quaternion"};
constexpr ScriptFunctionRef<&F::NetworkExtrapolationQuaternionWithIndex> kNetworkExtrapolationQuaternionWithIndex{"NetworkExtrapolationQuaternionWithIndex(qHistoryList:list(quaternion),nTimeHistoryList:list(number),nDesiredTime:number,iSelectionIndex:integer):quaternion"};
constexpr ScriptFunctionRef<&F::NetworkExtrapolationQuaternionList> kNetworkExtrapolationQuaternionList{"NetworkExtrapolationQuaternionList(qHistoryListList:list(list(quaternion)),nTimeHistoryList:list(number),nDesiredTime:number):list(quaternion)"};
constexpr ScriptFunctionRef<&F::LinearDampNumber> kLinearDampNumber{"LinearDampNumber(nCurVal:number,nPrefVal:number,nDeltaVal:number):number"};
constexpr ScriptFunctionRef<&F::LinearDampNumber2> kLinearDampNumber2{"LinearDampNumber2(nCurVal:number,nPrefVal:number,nIncDeltaVal:number,nDecDeltaVal:number):number"};
constexpr ScriptFunctionRef<&F::LinearDampSignedAngle> kLinearDampSignedAngle{"LinearDampSignedAngle(nCurVal:number,nPrefVal:number,nDeltaVal:number):number"};
constexpr ScriptFunctionRef<&F::LinearDampVector> kLinearDampVector{"LinearDampVector(vCurVal:vector,vPrefVal:vector,nDeltaVal:number):vector"};
constexpr ScriptFunctionRef<&F::DistDampVector> kDistDampVector{"DistDampVector(vCurVal:vector,vPrefVal:vector,nFactor:number):vector"};
constexpr ScriptFunctionRef<&F::CalcProjectileAngle> kCalcProjectileAngle{"CalcProjectileAngle(nTargetDist:number,nTargetHeight:number,nProjectileVel:number,nGravity:number):number"};
constexpr ScriptFunctionRef<&F::CanProjectileReach> kCanProjectileReach{"CanProjectileReach(nTargetDist:number,nTargetHeight:number,nProjectileVel:number,nGravity:number):truth"};
constexpr ScriptFunctionRef<&F::DegToRad> kDegToRad{"DegToRad(Degrees:number):number"};
constexpr ScriptFunctionRef<&F::RadToDeg> kRadToDeg{"RadToDeg(Radians:number):number"};
constexpr ScriptFunctionRef<&F::TransformAngle> kTransformAngle{"TransformAngle(nRadianAngle:number):number"};
constexpr ScriptFunctionRef<&F::ClosestPointOnLine> kClosestPointOnLine{"ClosestPointOnLine(vP1:vector,vP2:vector,vPoint:vector):vector"};
constexpr ScriptFunctionRef<&F::GetRotationVector> kGetRotationVector{"GetRotationVector(eCharacter:entity,vTarget:vector):vector"};
constexpr ScriptFunctionRef<&F::NoY> kNoY{"NoY(v:vector):vector"};
constexpr ScriptFunctionRef<&F::World> kWorld{"World(vWorldPos:vector,qWorldOrient:quaternion,vPos:vector):vector"};
constexpr ScriptFunctionRef<&F::WorldDir> kWorldDir{"WorldDir(qWorldOrient:quaternion,vDir:vector):vector"};
constexpr ScriptFunctionRef<&F::InsideInterval> kInsideInterval{"InsideInterval(nNum:number,nMin:number,nMax:number,iIntervalType:integer):truth"};
constexpr ScriptFunctionRef<&F::CompareQuaternions> kCompareQuaternions{"CompareQuaternions(Quat1:quaternion,Quat2:quaternion,nEpsilon:number):truth"};
constexpr ScriptFunctionRef<&F::PowerSmooth> kPowerSmooth{"PowerSmooth(nValue:number,nPower:number,nInitPower:number):number"};
constexpr ScriptFunctionRef<&F::InversePowerSmooth> kInversePowerSmooth{"InversePowerSmooth(nValue:number,nPower:number,nInitPower:number):number"};
constexpr ScriptFunctionRef<&F::ProjectVector> kProjectVector{"ProjectVector(v:vector,n:vector):vector"};
constexpr ScriptFunctionRef<&F::ProjectHorizontalVector> kProjectHorizontalVector{"ProjectHorizontalVector(v:vector,n:vector):vector"};
}  // namespace mathlib
