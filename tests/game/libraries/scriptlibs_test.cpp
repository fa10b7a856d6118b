// MathLib, ListLib and StringLib: members called by index through the
// library entities, as generated code calls them, with their names, order
// and descriptors checked against the libraries' tables.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "game/libraries/scriptresource.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenegraphbuiltins.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/task.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/registrationcheck.h"
#include "tests/support/logcapture.h"
#include "tests/support/scriptkit.h"

namespace {

// The libraries' tables.
REGISTRATION_TABLE(2) {
  // The last number of a property row is the id the property is read by; the constants test below
  // reads MathLib's properties through the same kind of number. The default value stands beside it
  // as text, so 1.0 is expected as "1.000000".
  return {{"PublicLib", 2, "Node", nullptr, true, false},
          {{"", "integer", "72", nullptr, 3, 0xA00474A9u},
           {"", "integer", "4", nullptr, 3, 0x82B18F86u},
           {"", "number", "1.000000", nullptr, 3, 0x4A315E61u}},
          {{"_root", EXPECT_ROOT, 3, {}}}};
}
REGISTRATION_TABLE(7) {
  // The root block counts as a member and stands last, so a library with one function has two
  // members. The 7 that closes both rows repeats the number in the header.
  return {{"DatabaseLib", 7, "Node", nullptr, true, false},
          {},
          {
              {"GenerateDataBaseLayer", EXPECT_FUNCTION, 3, {"DataBaseLayerStruct:DataBaseLayer", "eCreateNodeList:list(Entity)", "elevelnodelist:list(Entity)", "ienumvaluelist:list(integer)", "j:integer", "i:integer", "ttypefound:truth", "enode:Entity", "enode:Entity", "<return>:list(integer)"}, -1, 0, 7},  // 0
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 7},  // 1
          }};
}
REGISTRATION_TABLE(4) {
  // The place of a function row is the index the tests call it by: Math<float>(3, ...) reaches
  // CalcSignedAngleNumber because that is row 3. Inserting or moving a row shifts the indices
  // after it, so the calls, the name list and the descriptor cases below have to move with it.
  return {{"MathLib", 4, "Node", nullptr, true, false},
          {
              {"x_axis", "vector", "1.000000 0.000000 0.000000", nullptr, 3},  // 0
              {"y_axis", "vector", "0.000000 1.000000 0.000000", nullptr, 3},  // 1
              {"z_axis", "vector", "0.000000 0.000000 1.000000", nullptr, 3},  // 2
              {"", "quaternion", "1.000000 0.000000 0.000000 0.000000", nullptr, 3, 0x058a6f7du},  // 3
              {"", "number", "6.283185", nullptr, 3, 0x000a9248u},  // 4
              {"", "number", "4.712389", nullptr, 3, 0x664bf7dbu},  // 5
              {"", "number", "2.356194", nullptr, 3, 0x664bf7bbu},  // 6
              {"", "number", "1.570796", nullptr, 3, 0x24b7b7e5u},  // 7
              {"", "number", "0.785398", nullptr, 3, 0x24b7b785u},  // 8
              {"", "number", "0.392699", nullptr, 3, 0x24b7b7b5u},  // 9
              {"", "number", "0.261799", nullptr, 3, 0x3c90e574u},  // 10
              {"", "number", "0.130900", nullptr, 3, 0x3c902514u},  // 11
              {"", "number", "0.318310", nullptr, 3, 0x5ef50a62u},  // 12
              {"", "number", "0.159155", nullptr, 3, 0xb1136945u},  // 13
              {"radtodeg", "number", "57.295780", nullptr, 3},  // 14
              {"degtorad", "number", "0.017453", nullptr, 3},  // 15
          },
          {
              {"vclamp", EXPECT_FUNCTION, 3, {"v:vector", "nMin:number", "nMax:number", "nlength:number", "<return>:vector"}, -1, 0, 4},  // 0
              {"CalcAngleVector", EXPECT_FUNCTION, 3, {"v1:vector", "v2:vector", "<return>:number"}, -1, 0, 4},  // 1
              {"CalcSignedAngleVector", EXPECT_FUNCTION, 3, {"v1:vector", "v2:vector", "<return>:number"}, -1, 0, 4},  // 2
              {"CalcSignedAngleNumber", EXPECT_FUNCTION, 3, {"nAngle1:number", "nAngle2:number", "ndelta:number", "<return>:number"}, -1, 0, 4},  // 3
              {"NormalizeAngle", EXPECT_FUNCTION, 3, {"nAngle:number", "<return>:number"}, -1, 0, 4},  // 4
              {"CalcDistVector", EXPECT_FUNCTION, 3, {"v1:vector", "v2:vector", "<return>:number"}, -1, 0, 4},  // 5
              {"ParameterPointOnLine", EXPECT_FUNCTION, 3, {"vLinePoint:vector", "vLineDirection:vector", "vPoint:vector", "<return>:number"}, -1, 0, 4},  // 6
              {"ProjectPointOnLine", EXPECT_FUNCTION, 3, {"vLinePoint:vector", "vLineDirection:vector", "vPoint:vector", "<return>:vector"}, -1, 0, 4},  // 7
              {"ClosestPointToLineSegment", EXPECT_FUNCTION, 3, {"vLinePoint1:vector", "vLinePoint2:vector", "vPoint:vector", "vdirection:vector", "nparm:number", "<return>:vector"}, -1, 0, 4},  // 8
              {"ClosestPointToLineSegment_alt", EXPECT_FUNCTION, 3, {"vLinePoint1:vector", "vDirection:vector", "vPoint:vector", "nparm:number", "<return>:vector"}, -1, 0, 4},  // 9
              {"ClosestPointToLineSegmentSpatial", EXPECT_FUNCTION, 3, {"vLinePoint1:vector", "vLinePoint2:vector", "vPoint:vector", "nSpatialDistance:number", "vdirection:vector", "nlength:number", "nparm:number", "<return>:vector"}, -1, 0, 4},  // 10
              {"OrientSubtraction", EXPECT_FUNCTION, 3, {"q1:quaternion", "q2:quaternion", "<return>:quaternion"}, -1, 0, 4},  // 11
              {"ToAngleAxis", EXPECT_FUNCTION, 3, {"q:quaternion", "result:AngleAxisStruct", "<return>:AngleAxisStruct"}, -1, 0, 4},  // 12
              {"OrientPower", EXPECT_FUNCTION, 3, {"q:quaternion", "n:number", "temp:AngleAxisStruct", "<return>:quaternion"}, -1, 0, 4},  // 13
              {"GetQuaternionForZAxis", EXPECT_FUNCTION, 3, {"vAxis:vector", "q:quaternion", "v:vector", "<return>:quaternion"}, -1, 0, 4},  // 14
              {"GetQuaternionForYAxis", EXPECT_FUNCTION, 3, {"vAxis:vector", "q:quaternion", "v:vector", "<return>:quaternion"}, -1, 0, 4},  // 15
              {"GetQuaternionForVector", EXPECT_FUNCTION, 3, {"vAxis:vector", "q:quaternion", "v:vector", "<return>:quaternion"}, -1, 0, 4},  // 16
              {"RotateVector", EXPECT_FUNCTION, 3, {"vOriginal:vector", "vAxis:vector", "nRadians:number", "<return>:vector"}, -1, 0, 4},  // 17
              {"VectorPlaneIntersection", EXPECT_FUNCTION, 3, {"vPointOnPlane:vector", "vPlaneNormal:vector", "vPointOnLine:vector", "vLineDir:vector", "t:number", "<return>:vector"}, -1, 0, 4},  // 18
              {"AnySpaceFromWorldSpace", EXPECT_FUNCTION, 3, {"vSpacePos:vector", "qSpaceOrient:quaternion", "vWorldPos:vector", "<return>:vector"}, -1, 0, 4},  // 19
              {"AnySpaceDirectionFromWorldSpace", EXPECT_FUNCTION, 3, {"vSpacePos:vector", "qSpaceOrient:quaternion", "vWorldDir:vector", "<return>:vector"}, -1, 0, 4},  // 20
              {"WorldSpaceToAnySpace", EXPECT_FUNCTION, 3, {"vWorldPos:vector", "vSpacePos:vector", "qSpaceOrient:quaternion", "<return>:vector"}, -1, 0, 4},  // 21
              {"WorldDirectionToAnySpace", EXPECT_FUNCTION, 3, {"vWorldDir:vector", "vSpacePos:vector", "qSpaceOrient:quaternion", "<return>:vector"}, -1, 0, 4},  // 22
              {"AnySpaceToWorldSpace", EXPECT_FUNCTION, 3, {"vSpacePos:vector", "qSpaceOrient:quaternion", "vLocalPos:vector", "<return>:vector"}, -1, 0, 4},  // 23
              {"AnySpaceToWorldDirection", EXPECT_FUNCTION, 3, {"vSpacePos:vector", "qSpaceOrient:quaternion", "vLocalDir:vector", "<return>:vector"}, -1, 0, 4},  // 24
              {"ToPolarXZ", EXPECT_FUNCTION, 3, {"v:vector", "nlength:number", "<return>:vector"}, -1, 0, 4},  // 25
              {"FromPolarXZ", EXPECT_FUNCTION, 3, {"v:vector", "<return>:vector"}, -1, 0, 4},  // 26
              {"ToHeading", EXPECT_FUNCTION, 3, {"indir:vector", "dir:vector", "<return>:number"}, -1, 0, 4},  // 27
              {"ToDirection", EXPECT_FUNCTION, 3, {"heading:number", "<return>:vector"}, -1, 0, 4},  // 28
              {"OrientToPitch", EXPECT_FUNCTION, 3, {"q:quaternion", "angleaxis:AngleAxisStruct", "<return>:number"}, -1, 0, 4},  // 29
              {"OrientToHeading", EXPECT_FUNCTION, 3, {"q:quaternion", "angleaxis:AngleAxisStruct", "<return>:number"}, -1, 0, 4},  // 30
              {"OrientToRoll", EXPECT_FUNCTION, 3, {"q:quaternion", "angleaxis:AngleAxisStruct", "<return>:number"}, -1, 0, 4},  // 31
              {"SignNum", EXPECT_FUNCTION, 3, {"n:number", "<return>:number"}, -1, 0, 4},  // 32
              {"SignInt", EXPECT_FUNCTION, 3, {"i:integer", "<return>:integer"}, -1, 0, 4},  // 33
              {"MinInt", EXPECT_FUNCTION, 3, {"a:integer", "b:integer", "<return>:integer"}, -1, 0, 4},  // 34
              {"MinNum", EXPECT_FUNCTION, 3, {"a:number", "b:number", "<return>:number"}, -1, 0, 4},  // 35
              {"sqr", EXPECT_FUNCTION, 3, {"n:number", "<return>:number"}, -1, 0, 4},  // 36
              {"MapToInterval", EXPECT_FUNCTION, 3, {"nTmp:number", "nIntervalStart:number", "nIntervalEnd:number", "n:number", "nrealstart:number", "nrealend:number", "<return>:number"}, -1, 0, 4},  // 37
              {"MapIntervalToInterval", EXPECT_FUNCTION, 3, {"n:number", "nInputIntervalStart:number", "nInputIntervalEnd:number", "nOutputIntervalStart:number", "nOutputIntervalEnd:number", "<return>:number"}, -1, 0, 4},  // 38
              {"MapIntervalToIntervalNoClamp", EXPECT_FUNCTION, 3, {"n:number", "nInputIntervalStart:number", "nInputIntervalEnd:number", "nOutputIntervalStart:number", "nOutputIntervalEnd:number", "<return>:number"}, -1, 0, 4},  // 39
              {"fmod", EXPECT_FUNCTION, 3, {"n:number", "nMin:number", "nMax:number", "nrange:number", "nfactor:number", "nfraction:number", "nmod:number", "<return>:number"}, -1, 0, 4},  // 40
              {"InterpolateNumber", EXPECT_FUNCTION, 3, {"n1:number", "n2:number", "nFactor:number", "<return>:number"}, -1, 0, 4},  // 41
              {"InterpolateVector", EXPECT_FUNCTION, 3, {"v1:vector", "v2:vector", "nFactor:number", "<return>:vector"}, -1, 0, 4},  // 42
              {"ExtrapolationNumber", EXPECT_FUNCTION, 3, {"vSample1:number", "vSample2:number", "nSampleTime1:number", "nSampleTime2:number", "nDesiredTime:number", "<return>:number"}, -1, 0, 4},  // 43
              {"ExtrapolationVector", EXPECT_FUNCTION, 3, {"vSample1:vector", "vSample2:vector", "nSampleTime1:number", "nSampleTime2:number", "nDesiredTime:number", "<return>:vector"}, -1, 0, 4},  // 44
              {"ExtrapolationVectorList", EXPECT_FUNCTION, 3, {"vSample1:list(vector)", "vSample2:list(vector)", "nSampleTime1:number", "nSampleTime2:number", "nDesiredTime:number", "vresult:list(vector)", "i:integer", "<return>:list(vector)"}, -1, 0, 4},  // 45
              {"ExtrapolationQuaternion", EXPECT_FUNCTION, 3, {"vSample1:quaternion", "vSample2:quaternion", "nSampleTime1:number", "nSampleTime2:number", "nDesiredTime:number", "vresult:quaternion", "ndesiredtimescale:number", "<return>:quaternion"}, -1, 0, 4},  // 46
              {"QuatDot", EXPECT_FUNCTION, 3, {"q1:quaternion", "q2:quaternion", "<return>:number"}, -1, 0, 4},  // 47
              {"QuatAdd", EXPECT_FUNCTION, 3, {"q1:quaternion", "q2:quaternion", "<return>:quaternion"}, -1, 0, 4},  // 48
              {"QuatSub", EXPECT_FUNCTION, 3, {"q1:quaternion", "q2:quaternion", "<return>:quaternion"}, -1, 0, 4},  // 49
              {"QuatProductReal", EXPECT_FUNCTION, 3, {"q1:quaternion", "n:number", "<return>:quaternion"}, -1, 0, 4},  // 50
              {"NetworkExtrapolationDataSelectionIndex", EXPECT_FUNCTION, 3, {"nTimeHistoryList:list(number)", "nDesiredTime:number", "i:integer", "<return>:integer"}, -1, 0, 4},  // 51
              {"NetworkExtrapolationVector", EXPECT_FUNCTION, 3, {"vHistoryList:list(vector)", "nTimeHistoryList:list(number)", "nDesiredTime:number", "iselectionindex:integer", "<return>:vector"}, -1, 0, 4},  // 52
              {"NetworkExtrapolationVectorWithIndex", EXPECT_FUNCTION, 3, {"vHistoryList:list(vector)", "nTimeHistoryList:list(number)", "nDesiredTime:number", "iSelectionIndex:integer", "<return>:vector"}, -1, 0, 4},  // 53
              {"NetworkExtrapolationVectorList", EXPECT_FUNCTION, 3, {"vHistoryListList:list(list(vector))", "nTimeHistoryList:list(number)", "nDesiredTime:number", "i:integer", "iselectionindex:integer", "vdataone:list(vector)", "vdatatwo:list(vector)", "vresultlist:list(vector)", "<return>:list(vector)"}, -1, 0, 4},  // 54
              {"NetworkExtrapolationQuaternion", EXPECT_FUNCTION, 3, {"qHistoryList:list(quaternion)", "nTimeHistoryList:list(number)", "nDesiredTime:number", "iselectionindex:integer", "<return>:quaternion"}, -1, 0, 4},  // 55
              {"NetworkExtrapolationQuaternionWithIndex", EXPECT_FUNCTION, 3, {"qHistoryList:list(quaternion)", "nTimeHistoryList:list(number)", "nDesiredTime:number", "iSelectionIndex:integer", "<return>:quaternion"}, -1, 0, 4},  // 56
              {"NetworkExtrapolationQuaternionList", EXPECT_FUNCTION, 3, {"qHistoryListList:list(list(quaternion))", "nTimeHistoryList:list(number)", "nDesiredTime:number", "i:integer", "iselectionindex:integer", "qdataone:list(quaternion)", "qdatatwo:list(quaternion)", "qresultlist:list(quaternion)", "<return>:list(quaternion)"}, -1, 0, 4},  // 57
              {"LinearDampNumber", EXPECT_FUNCTION, 3, {"nCurVal:number", "nPrefVal:number", "nDeltaVal:number", "ndist:number", "<return>:number"}, -1, 0, 4},  // 58
              {"LinearDampNumber2", EXPECT_FUNCTION, 3, {"nCurVal:number", "nPrefVal:number", "nIncDeltaVal:number", "nDecDeltaVal:number", "<return>:number"}, -1, 0, 4},  // 59
              {"LinearDampSignedAngle", EXPECT_FUNCTION, 3, {"nCurVal:number", "nPrefVal:number", "nDeltaVal:number", "ndist:number", "<return>:number"}, -1, 0, 4},  // 60
              {"LinearDampVector", EXPECT_FUNCTION, 3, {"vCurVal:vector", "vPrefVal:vector", "nDeltaVal:number", "vdist:vector", "ndist:number", "<return>:vector"}, -1, 0, 4},  // 61
              {"DistDampVector", EXPECT_FUNCTION, 3, {"vCurVal:vector", "vPrefVal:vector", "nFactor:number", "vdist:vector", "<return>:vector"}, -1, 0, 4},  // 62
              {"CalcProjectileAngle", EXPECT_FUNCTION, 3, {"nTargetDist:number", "nTargetHeight:number", "nProjectileVel:number", "nGravity:number", "nx2:number", "nv2:number", "nv4:number", "nt1:number", "nt2:number", "nt3:number", "nt4:number", "<return>:number"}, -1, 0, 4},  // 63
              {"CanProjectileReach", EXPECT_FUNCTION, 3, {"nTargetDist:number", "nTargetHeight:number", "nProjectileVel:number", "nGravity:number", "nx2:number", "nv2:number", "nv4:number", "nt1:number", "<return>:truth"}, -1, 0, 4},  // 64
              {"DegToRad", EXPECT_FUNCTION, 3, {"Degrees:number", "<return>:number"}, -1, 0, 4},  // 65
              {"RadToDeg", EXPECT_FUNCTION, 3, {"Radians:number", "<return>:number"}, -1, 0, 4},  // 66
              {"TransformAngle", EXPECT_FUNCTION, 3, {"nRadianAngle:number", "nresangle:number", "<return>:number"}, -1, 0, 4},  // 67
              {"ClosestPointOnLine", EXPECT_FUNCTION, 3, {"vP1:vector", "vP2:vector", "vPoint:vector", "vresult:vector", "nlength:number", "u:number", "<return>:vector"}, -1, 0, 4},  // 68
              {"GetRotationVector", EXPECT_FUNCTION, 3, {"eCharacter:Entity", "vTarget:vector", "vrotvec:vector", "vmytarget:vector", "vtmp:vector", "nangle:number", "<return>:vector"}, -1, 0, 4},  // 69
              {"NoY", EXPECT_FUNCTION, 3, {"v:vector", "<return>:vector"}, -1, 0, 4},  // 70
              {"World", EXPECT_FUNCTION, 3, {"vWorldPos:vector", "qWorldOrient:quaternion", "vPos:vector", "<return>:vector"}, -1, 0, 4},  // 71
              {"WorldDir", EXPECT_FUNCTION, 3, {"qWorldOrient:quaternion", "vDir:vector", "<return>:vector"}, -1, 0, 4},  // 72
              {"InsideInterval", EXPECT_FUNCTION, 3, {"nNum:number", "nMin:number", "nMax:number", "iIntervalType:integer", "<return>:truth"}, -1, 0, 4},  // 73
              {"CompareQuaternions", EXPECT_FUNCTION, 3, {"Quat1:quaternion", "Quat2:quaternion", "nEpsilon:number", "treturnval:truth", "<return>:truth"}, -1, 0, 4},  // 74
              {"PowerSmooth", EXPECT_FUNCTION, 3, {"nValue:number", "nPower:number", "nInitPower:number", "nretval:number", "nmyval:number", "<return>:number"}, -1, 0, 4},  // 75
              {"InversePowerSmooth", EXPECT_FUNCTION, 3, {"nValue:number", "nPower:number", "nInitPower:number", "nretval:number", "nmyval:number", "ninvpower:number", "ninvinitpower:number", "nval1:number", "nval2:number", "ntmp1:number", "ntmp2:number", "<return>:number"}, -1, 0, 4},  // 76
              {"ProjectVector", EXPECT_FUNCTION, 3, {"v:vector", "n:vector", "new_dir:vector", "<return>:vector"}, -1, 0, 4},  // 77
              {"ProjectHorizontalVector", EXPECT_FUNCTION, 3, {"v:vector", "n:vector", "temp:vector", "new_dir:vector", "<return>:vector"}, -1, 0, 4},  // 78
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 4},  // 79
          }};
}
REGISTRATION_TABLE(11) {
  // ListLib has no properties. A function without a "<return>" descriptor gives nothing back and
  // works on the list it is handed, as EntityListExpand does; the tests call those as Call<void>
  // and then look at the list itself.
  return {{"ListLib", 11, "Node", nullptr, true, false},
          {

          },
          {
              {"EntityListRegisterEntity", EXPECT_FUNCTION, 3, {"entityList:list(Entity)", "iIndex:integer", "e:Entity", "<return>:truth"}, -1, 0, 11},  // 0
              {"EntityListUnregisterEntityByIndex", EXPECT_FUNCTION, 3, {"entityList:list(Entity)", "iIndex:integer"}, -1, 0, 11},  // 1
              {"EntityListUnregisterEntity", EXPECT_FUNCTION, 3, {"entityList:list(Entity)", "e:Entity", "i:integer"}, -1, 0, 11},  // 2
              {"EntityListGetEntity", EXPECT_FUNCTION, 3, {"entityList:list(Entity)", "iIndex:integer", "<return>:Entity"}, -1, 0, 11},  // 3
              {"EntityListGetUnusedIndex", EXPECT_FUNCTION, 3, {"entityList:list(Entity)", "i:integer", "<return>:integer"}, -1, 0, 11},  // 4
              {"EntityListGetDropdownString", EXPECT_FUNCTION, 3, {"entityList:list(Entity)", "_sreturn:string", "i:integer", "<return>:string"}, -1, 0, 11},  // 5
              {"EntityListStopmodeRegistration", EXPECT_FUNCTION, 3, {"eEntityList:list(Entity)", "iIndex:integer", "e:Entity", "inewindex:integer", "<return>:integer"}, -1, 0, 11},  // 6
              {"EntityListExpand", EXPECT_FUNCTION, 3, {"eEntityList:list(Entity)", "iMinSize:integer", "iexpand:integer"}, -1, 0, 11},  // 7
              {"EntityListListExpand", EXPECT_FUNCTION, 3, {"eListList:list(list(Entity))", "iMinSize:integer", "iexpand:integer", "eemptylist:list(Entity)"}, -1, 0, 11},  // 8
              {"TruthListExpand", EXPECT_FUNCTION, 3, {"eEntityList:list(truth)", "iMinSize:integer", "iexpand:integer"}, -1, 0, 11},  // 9
              {"NumberListExpand", EXPECT_FUNCTION, 3, {"eEntityList:list(number)", "iMinSize:integer", "iexpand:integer"}, -1, 0, 11},  // 10
              {"VectorListExpand", EXPECT_FUNCTION, 3, {"eEntityList:list(vector)", "iMinSize:integer", "iexpand:integer"}, -1, 0, 11},  // 11
              {"IntegerListListExpand", EXPECT_FUNCTION, 3, {"intList:list(list(integer))", "iMinSize:integer", "iexpand:integer", "iemptylist:list(integer)"}, -1, 0, 11},  // 12
              {"VectorListListExpand", EXPECT_FUNCTION, 3, {"vList:list(list(vector))", "iRow:integer", "iColumn:integer", "iexpand:integer", "vemptylist:list(vector)"}, -1, 0, 11},  // 13
              {"IntegerListExpand", EXPECT_FUNCTION, 3, {"iList:list(integer)", "iMinSize:integer", "iValue:integer", "iexpand:integer"}, -1, 0, 11},  // 14
              {"ValuedIntegerListListExpand", EXPECT_FUNCTION, 3, {"iButtonList:list(list(integer))", "iCount:integer", "iMinSize:integer", "iValue:integer", "dummyempty:list(integer)", "i:integer", "iexpand:integer"}, -1, 0, 11},  // 15
              {"EntityListErase", EXPECT_FUNCTION, 3, {"eList:list(Entity)", "e:Entity", "i:integer"}, -1, 0, 11},  // 16
              {"NumberListDataAverage", EXPECT_FUNCTION, 3, {"nList:list(number)", "i:integer", "nresult:number", "<return>:number"}, -1, 0, 11},  // 17
              {"VectorListDataAverage", EXPECT_FUNCTION, 3, {"vList:list(vector)", "i:integer", "vresult:vector", "<return>:vector"}, -1, 0, 11},  // 18
              {"VectorListListDataAverage", EXPECT_FUNCTION, 3, {"vList:list(list(vector))", "i:integer", "j:integer", "vresult:list(vector)", "<return>:list(vector)"}, -1, 0, 11},  // 19
              {"VectorListFIFO", EXPECT_FUNCTION, 3, {"vList:list(vector)", "vNew:vector"}, -1, 0, 11},  // 20
              {"VectorListListFIFO", EXPECT_FUNCTION, 3, {"vList:list(list(vector))", "vNew:list(vector)"}, -1, 0, 11},  // 21
              {"listmin", EXPECT_FUNCTION, 3, {"numbers:list(number)", "i:integer", "nminnumber:number", "iminindex:integer", "<return>:integer"}, -1, 0, 11},  // 22
              {"listmax", EXPECT_FUNCTION, 3, {"numbers:list(number)", "i:integer", "nmaxnumber:number", "imaxindex:integer", "<return>:integer"}, -1, 0, 11},  // 23
              {"FindFirstBiggerInteger", EXPECT_FUNCTION, 3, {"nList:list(integer)", "iVal:integer", "j:integer", "<return>:integer"}, -1, 0, 11},  // 24
              {"SortIntegerList", EXPECT_FUNCTION, 3, {"iList:list(integer)", "iretval:list(integer)", "i:integer", "iindex:integer", "<return>:list(integer)"}, -1, 0, 11},  // 25
              {"EntitySetAdd", EXPECT_FUNCTION, 3, {"eSet:list(Entity)", "eNew:Entity"}, -1, 0, 11},  // 26
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 11},  // 27
          }};
}
REGISTRATION_TABLE(23) {
  // InitializeHierarchy at row 33 and RegisterMaterialSheet at row 41 are also called by number
  // from the registry id tests, so a row added above them has to change the constants there as
  // well.
  return {{"ProjectLib", 23, "Node", nullptr, true, false},
          {
              {"", "vector", "1.000000 0.000000 0.000000", nullptr, 3, 0x045f3dadu},  // 0
              {"", "vector", "0.000000 1.000000 0.000000", nullptr, 3, 0x07f62ed7u},  // 1
              {"", "vector", "1.000000 1.000000 0.000000", nullptr, 3, 0x60a44e05u},  // 2
              {"", "vector", "0.000000 0.000000 1.000000", nullptr, 3, 0x44a9537eu},  // 3
              {"", "vector", "1.000000 0.000000 1.000000", nullptr, 3, 0x9c838a02u},  // 4
              {"", "vector", "0.000000 1.000000 1.000000", nullptr, 3, 0xc4017baeu},  // 5
              {"", "vector", "1.000000 1.000000 1.000000", nullptr, 3, 0x79ce4bbfu},  // 6
              {"", "vector", "0.000000 0.000000 0.000000", nullptr, 3, 0x8ef91879u},  // 7
              {"g_elockpickctrl", "Entity", nullptr, nullptr, 3},  // 8
              {"g_eunderboss", "Entity", nullptr, nullptr, 3},  // 9
              {"", "integer", "28", nullptr, 3, 0x311aab91u},  // 10
              {"", "integer", "2", nullptr, 3, 0xc7587a55u},  // 11
              {"g_eabilitylistlist", "list(list(ABILITY))", nullptr, nullptr, 3},  // 12
              {"", "integer", nullptr, nullptr, 3, 0xf7c2c52bu},  // 13
              {"g_elockpickcamera", "Entity", nullptr, nullptr, 3},  // 14
              {"", "Entity", nullptr, nullptr, 3, 0xac98e7fbu},  // 15
              {"", "integer", "5", nullptr, 3, 0xa2dd0728u},  // 16
              {"", "list(Entity)", nullptr, nullptr, 3, 0x515a8b4du},  // 17
              {"", "integer", "100", nullptr, 3, 0xb5675f21u},  // 18
              {"g_inumachievements", "integer", "12", nullptr, 3},  // 19
              {"g_eachievementctrl", "Entity", nullptr, nullptr, 3},  // 20
              {"", "integer", "5", nullptr, 3, 0x1c307e3au},  // 21
              {"g_igamemode", "integer", "0", "control=autodropdown|items=GAME_MODES|caption=Game mode", 3},  // 22
              {"g_ioverridegamemode", "integer", nullptr, nullptr, 3},  // 23
              {"", "integer", "4", nullptr, 3, 0xc45471c8u},  // 24
              {"", "truth", "false", nullptr, 3, 0x9e0511cbu},  // 25
              {"", "list(Entity)", nullptr, nullptr, 3, 0xbb812d1du},  // 26
              {"", "Entity", nullptr, nullptr, 3, 0x4f1e7f51u},  // 27
          },
          {
              {"RegisterAbility", EXPECT_FUNCTION, 3, {"iPlayable:integer", "iAbility:integer", "eAbilityNode:Entity", "iEffectTextSlotIndex:integer", "eLogicButtonList:list(integer)", "iFoundIn:integer", "i:integer", "ability:ABILITY"}, -1, 0, 23},  // 0
              {"GetAbilityIndex", EXPECT_FUNCTION, 3, {"iPlayable:integer", "iAbility:integer", "i:integer", "<return>:integer"}, -1, 0, 23},  // 1
              {"GetScene", EXPECT_FUNCTION, 3, {"iIdMatch:integer", "i:integer", "<return>:Entity"}, -1, 0, 23},  // 2
              {"TextslotIndexFromSceneId", EXPECT_FUNCTION, 3, {"i:integer", "<return>:integer"}, -1, 0, 23},  // 3
              {"SetTextSlotParams", EXPECT_FUNCTION, 3, {"eTextBox:Entity", "iMetaDevice:integer", "edevicetextslot:Entity"}, -1, 0, 23},  // 4
              {"RecursiveSetTextSlotParams", EXPECT_FUNCTION, 3, {"eNode:Entity", "iMetaDevice:integer", "echild:Entity"}, -1, 0, 23},  // 5
              {"GetMetaDeviceTextSlot", EXPECT_FUNCTION, 3, {"iMetaDevice:integer", "<return>:Entity"}, -1, 0, 23},  // 6
              {"SetTextSlotParam", EXPECT_FUNCTION, 3, {"eTextBox:Entity", "iMetaDevice:integer", "iIndex:integer", "iLogicalButton:integer", "edevicetextslot:Entity", "idevicebutton:integer"}, -1, 0, 23},  // 7
              {"SetTextSlotParamFromDeviceName", EXPECT_FUNCTION, 3, {"eTextBox:Entity", "iMetaDevice:integer", "iIndex:integer", "edevicetextslot:Entity", "iplayer:integer"}, -1, 0, 23},  // 8
              {"SetTextBoxToAbilityButtons", EXPECT_FUNCTION, 3, {"eTextBox:Entity", "iPlayableCharacter:integer", "iAbilityIndex:integer", "tPluses:truth", "iplayerid:integer", "imetadevice:integer", "edevicetextslot:Entity", "i:integer", "iparm:integer", "ilogicbutton:integer", "idevicebutton:integer"}, -1, 0, 23},  // 9
              {"TextScaleToFit", EXPECT_FUNCTION, 3, {"eTextBox:Entity"}, -1, 0, 23},  // 10
              {"RecursiveSetViewportCamera", EXPECT_FUNCTION, 3, {"eNode:Entity", "eCamera:Entity", "echild:Entity"}, -1, 0, 23},  // 11
              {"GetGameMode", EXPECT_FUNCTION, 3, {"<return>:integer"}, -1, 0, 23},  // 12
              {"IsPlayableCharacterPlayer1", EXPECT_FUNCTION, 3, {"iPlayable:integer", "igamemode:integer", "<return>:truth"}, -1, 0, 23},  // 13
              {"GetSaveGameType", EXPECT_FUNCTION, 3, {"igamemode:integer", "<return>:integer"}, -1, 0, 23},  // 14
              {"TestDebugMoveToggle", EXPECT_FUNCTION, 3, {"iPlayerInputId:integer", "<return>:truth"}, -1, 0, 23},  // 15
              {"TestDebugCheckWaypoint", EXPECT_FUNCTION, 3, {"iKey:integer", "imetadeviceplayer1:integer", "imetadeviceplayer2:integer", "<return>:truth"}, -1, 0, 23},  // 16
              {"TestDebugAbilityUnlock", EXPECT_FUNCTION, 3, {"<return>:truth"}, -1, 0, 23},  // 17
              {"TestDebugUberDamageToggle", EXPECT_FUNCTION, 3, {"<return>:truth"}, -1, 0, 23},  // 18
              {"TestDebugInfoToggle", EXPECT_FUNCTION, 3, {"<return>:truth"}, -1, 0, 23},  // 19
              {"TestDebugLocalizationTool", EXPECT_FUNCTION, 3, {"<return>:truth"}, -1, 0, 23},  // 20
              {"TestDebugTextResFinder", EXPECT_FUNCTION, 3, {"<return>:truth"}, -1, 0, 23},  // 21
              {"TestDebugLevelComplete", EXPECT_FUNCTION, 3, {"<return>:truth"}, -1, 0, 23},  // 22
              {"TestDebugSoakToggle", EXPECT_FUNCTION, 3, {"<return>:truth"}, -1, 0, 23},  // 23
              {"TestDebugTeleportPlayer", EXPECT_FUNCTION, 3, {"<return>:truth"}, -1, 0, 23},  // 24
              {"TestDebugTeleportPartner", EXPECT_FUNCTION, 3, {"<return>:truth"}, -1, 0, 23},  // 25
              {"TestDebugToggleHud", EXPECT_FUNCTION, 3, {"<return>:truth"}, -1, 0, 23},  // 26
              {"TestDebugEarnAchievement", EXPECT_FUNCTION, 3, {"<return>:truth"}, -1, 0, 23},  // 27
              {"TestJumpToPhase", EXPECT_FUNCTION, 3, {"<return>:truth"}, -1, 0, 23},  // 28
              {"TestSimpleDebugTap", EXPECT_FUNCTION, 3, {"iDeviceButton:integer", "imetadeviceplayer1:integer", "imetadeviceplayer2:integer", "<return>:truth"}, -1, 0, 23},  // 29
              {"TestSimpleDebugHold", EXPECT_FUNCTION, 3, {"iDeviceButton:integer", "imetadeviceplayer1:integer", "imetadeviceplayer2:integer", "<return>:truth"}, -1, 0, 23},  // 30
              {"TestAdvancedDebugTap", EXPECT_FUNCTION, 3, {"iDeviceButton:integer", "imetadeviceplayer1:integer", "imetadeviceplayer2:integer", "<return>:truth"}, -1, 0, 23},  // 31
              {"TestSpecialDebugTap", EXPECT_FUNCTION, 3, {"iDeviceButton:integer", "imetadeviceplayer1:integer", "imetadeviceplayer2:integer", "<return>:truth"}, -1, 0, 23},  // 32
              {"InitializeHierarchy", EXPECT_FUNCTION, 3, {"eRoot:Entity"}, -1, 0, 23},  // 33
              {"DeinitializeHierarchy", EXPECT_FUNCTION, 3, {"eRoot:Entity"}, -1, 0, 23},  // 34
              {"RecursiveInitializeLocal", EXPECT_FUNCTION, 3, {"e:Entity", "echild:Entity"}, -1, 0, 23},  // 35
              {"RecursiveInitializeExternal", EXPECT_FUNCTION, 3, {"e:Entity", "echild:Entity"}, -1, 0, 23},  // 36
              {"RecursiveDeinitialize", EXPECT_FUNCTION, 3, {"e:Entity", "echild:Entity"}, -1, 0, 23},  // 37
              {"RecursiveStopModeInitializeExternal", EXPECT_FUNCTION, 3, {"e:Entity", "echild:Entity"}, -1, 0, 23},  // 38
              {"StopModeInitialize", EXPECT_FUNCTION, 3, {}, -1, 0, 23},  // 39
              {"GetMaterialSheet", EXPECT_FUNCTION, 3, {"iSheetId:integer", "<return>:Entity"}, -1, 0, 23},  // 40
              {"RegisterMaterialSheet", EXPECT_FUNCTION, 3, {"iId:integer", "eSheet:Entity"}, -1, 0, 23},  // 41
              {"UnregisterMaterialSheet", EXPECT_FUNCTION, 3, {"iId:integer"}, -1, 0, 23},  // 42
              {"GetBuildType", EXPECT_FUNCTION, 3, {"sbuildtype:string", "<return>:integer"}, -1, 0, 23},  // 43
              {"EnginePropertyExposed", EXPECT_FUNCTION, 3, {"s:string", "<return>:truth"}, -1, 0, 23},  // 44
              {"FindFirstParentProperty", EXPECT_FUNCTION, 3, {"eChild:Entity", "strProperty:string", "etempchild:Entity", "<return>:Entity"}, -1, 0, 23},  // 45
              {"FindFirstChildProperty", EXPECT_FUNCTION, 3, {"eParent:Entity", "strProperty:string", "etempchild:Entity", "<return>:Entity"}, -1, 0, 23},  // 46
              {"SetSubHierachyMovementType", EXPECT_FUNCTION, 3, {"eNode:Entity", "nValue:integer", "eactor:Entity", "etempnode:Entity"}, -1, 0, 23},  // 47
              {"GetActorFromNode", EXPECT_FUNCTION, 3, {"eNode:Entity", "ereturnactor:Entity", "emodelroot:Entity", "epivotid:Entity", "iactorindex:integer", "<return>:Entity"}, -1, 0, 23},  // 48
              {"SetRichPresenceInactive", EXPECT_FUNCTION, 3, {"i:integer"}, -1, 0, 23},  // 49
              {"SetRichPresenceData", EXPECT_FUNCTION, 3, {"igamemode:integer", "escene:Entity", "ilevel:integer", "isceneid:integer", "i:integer"}, -1, 0, 23},  // 50
              {"ConvertLevelToSceneID", EXPECT_FUNCTION, 3, {"iLevel:integer", "iretval:integer", "<return>:integer"}, -1, 0, 23},  // 51
              {"ConvertSceneIDToLevel", EXPECT_FUNCTION, 3, {"iSceneID:integer", "iretval:integer", "<return>:integer"}, -1, 0, 23},  // 52
              {"TempFolder", EXPECT_FUNCTION, 3, {"<return>:Entity"}, -1, 0, 23},  // 53
              {"CreateProxyNode", EXPECT_FUNCTION, 3, {"sTypeName:string", "eProxyFor:Entity", "e:Entity", "<return>:Entity"}, -1, 0, 23},  // 54
              {"IsInGame", EXPECT_FUNCTION, 3, {"<return>:truth"}, -1, 0, 23},  // 55
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 23},  // 56
          }};
}
REGISTRATION_TABLE(12) {
  // DebugNodeName and DebugShortNodeName have the same descriptors, and the order test below also
  // expects them to share one function. Giving one of them a body of its own breaks that
  // expectation even if its row here stays the same.
  return {{"StringLib", 12, "Node", nullptr, true, false},
          {{"", "truth", "true", nullptr, 3, 0xF4B2A0C2u}},
          {
              {"DebugNodeName", EXPECT_FUNCTION, 3, {"e:Entity", "<return>:string"}, -1, 0, 12},  // 0
              {"DebugShortNodeName", EXPECT_FUNCTION, 3, {"e:Entity", "<return>:string"}, -1, 0, 12},  // 1
              {"FormatNum", EXPECT_FUNCTION, 3, {"n:number", "s:string", "i:integer", "j:integer", "<return>:string"}, -1, 0, 12},  // 2
              {"DebugStripToLastSlash", EXPECT_FUNCTION, 3, {"s:string", "i:integer", "<return>:string"}, -1, 0, 12},  // 3
              {"DebugStripFromUnderscore", EXPECT_FUNCTION, 3, {"s:string", "i:integer", "<return>:string"}, -1, 0, 12},  // 4
              {"AutoNameHack", EXPECT_FUNCTION, 3, {"e:Entity", "sname:string", "sautoname:string"}, -1, 0, 12},  // 5
              {"DebugWowPct", EXPECT_FUNCTION, 3, {"n:number", "<return>:string"}, -1, 0, 12},  // 6
              {"GetModelNameFromModel", EXPECT_FUNCTION, 3, {"eModel:Entity", "sreturnstring:string", "ibackslashindex:integer", "<return>:string"}, -1, 0, 12},  // 7
              {"DebugNumDecs", EXPECT_FUNCTION, 3, {"nNumber:number", "iNumDecimals:integer", "nmantisse:number", "n:number", "s:string", "<return>:string"}, -1, 0, 12},  // 8
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 12},  // 9
          }};
}


// These indices are the numbers in the headers of the expected tables: 4 for MathLib, 11 for
// ListLib and 12 for StringLib. GetScriptHandle and GetLibraryEntitySlot are asked with the same
// numbers.
const int kMathLibIndex = 4;
const int kListLibIndex = 11;
const int kStringLibIndex = 12;
// The float nearest to pi. Several cases compare against it with a tolerance of 0, so a shorter
// literal such as 3.14159f would fail them.
const float kPi = 3.1415927f;

// Brings up the script runtime with its libraries for one test and takes it down again. Tests
// reach a library member through Math, Call, Text or ListResult, which all go through CallInto: it
// has the arguments and the result pass through one array of value cells, and the wrapper then
// turns the cells into a C++ value. Entities made on the way are noted in m_entities so that
// TearDown can delete them.
class ScriptLibsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The kit is created before any registration and deleted after the last teardown step, so
    // everything below happens within its lifetime.
    m_kit = new ScriptKit();
    RegisterSceneGraphTypes();
    // The module returned here is handed straight to RegisterSceneGraphBuiltins, so it has to
    // exist before the scene graph can add its builtins to it.
    BuiltinModule* builtins = RegisterBuiltinModule();
    RegisterSceneGraphBuiltins(builtins);
    // From here on the order runs from types to modules to entities: struct types such as
    // AngleAxisStruct appear in the descriptors of the baked modules, and the library entities are
    // instances of those modules.
    CreateScriptStructTypes();
    ResolveDataTypeHandles();
    RegisterBakedModules();
    TakeScriptHandles();
    // Creating and resolving are two steps. The tests read the entities through
    // GetLibraryEntitySlot and expect the slots to be filled once SetUp is done.
    CreateLibraryEntities();
    ResolveLibraryEntities();
  }
  void TearDown() override {
    // Deletes in reverse order of creation, and while the scripts are still up, because
    // ShutdownScripts follows only after the last test entity is gone.
    for (auto it = m_entities.rbegin(); it != m_entities.rend(); ++it) m_kit->DeleteEntity(*it);
    ShutdownScripts();
    // The registry is looked up again after the shutdown and both it and its folder may be null,
    // so a setup that made no engine folder passes through here without a delete.
    if (EntityRegistry* registry = EntityRegistry::GetInstance()) {
      if (Entity* folder = registry->GetEngineGeneratedFolder()) DeleteEntity(folder);
    }
    // The last steps mirror SetUp: builtins go before the scene graph types that were registered
    // ahead of them, and the kit goes at the very end.
    DestroyBuiltinModule();
    UnregisterSceneGraphTypes();
    delete m_kit;
  }

  // Calls member of the library at index lib with the argument values; the
  // result cells come back in cells (the caller owns heap results).
  template <typename R, typename... A>
  void CallInto(ValueCell* cells, int lib, int member, const A&... args) {
    // ASSERT_TRUE needs a function that returns void, which is why the result travels through the
    // cells argument. A failed assertion leaves CallInto only; the caller carries on and reads
    // whatever the cells hold, so the message names library and member to tell the failures apart.
    ASSERT_TRUE(CallLibraryMember<R>(cells, lib, member, args...)) << lib << "/" << member;
  }
  template <typename R, typename... A>
  R Call(int lib, int member, const A&... args) {
    // The cells start at zero, so after a call that did not go through a plain result reads as 0,
    // false or a null entity instead of leftover stack contents. The array has room for 32 cells,
    // shared by the arguments and the result.
    ValueCell cells[32] = {};
    CallInto<R>(cells, lib, member, args...);
    // With R void there is nothing to read and the branch is not compiled at all. Nothing is
    // destroyed here either, so results that live on the heap belong in Text or ListResult, which
    // release them.
    if constexpr (!std::is_void<R>::value) return CellTraits<R>::Read(cells);
  }
  template <typename R, typename... A>
  R Math(int member, const A&... args) {
    // Shorthand for a MathLib call; R still has to be named, since it cannot be deduced from the
    // arguments, and it must match the "<return>" type of the member's row.
    return Call<R>(kMathLibIndex, member, args...);
  }
  template <typename... A>
  std::string Text(int lib, int member, const A&... args) {
    // Same buffer as in Call, but kept in sight here because the text it ends up holding has to be
    // released by this function.
    ValueCell cells[32] = {};
    CallInto<ScriptText>(cells, lib, member, args...);
    // Copies the characters before the cell is destroyed, as the pointer belongs to the cell's
    // value. A null text becomes "", so a test through this helper cannot tell a null result from
    // an empty one.
    std::string text = GetCellText(cells) ? GetCellText(cells) : "";
    g_stringType->DestroyValue(cells);
    return text;
  }
  // Calls a member that returns a list and copies its elements into a std::vector, so the script
  // list can be released before the test looks at the values.
  template <typename E, typename... A>
  std::vector<E> ListResult(int lib, int member, const A&... args) {
    ValueCell cells[32] = {};
    CallInto<ScriptList<E>>(cells, lib, member, args...);
    std::vector<E> out;
    ScriptList<E> list = CellTraits<ScriptList<E>>::Read(cells);
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list[i]);
    // A first cell of 0 means no list came back, and then there is nothing to destroy. The
    // elements were copied above because the list may not be read after this line.
    if (cells[0]) CellTraits<ScriptList<E>>::Type()->DestroyValue(cells);
    return out;
  }
  // Makes a plain Node that TearDown will delete. A null name leaves the node without one, which
  // the auto-name cases rely on; a failed creation returns null and is not recorded.
  Entity* MakeNode(const char* name) {
    Entity* entity = m_kit->CreateNativeEntity("Node");
    if (entity) {
      m_entities.push_back(entity);
      if (name) entity->SetName(name);
    }
    return entity;
  }
  // The member names of the library in member order.
  static std::vector<std::string> MemberNames(int lib) {
    std::vector<std::string> names;
    Script* script = GetScriptHandle(lib);
    // Without a script the loop does not run and the result is an empty list, so a library that
    // failed to register shows up as a mismatch of names and not as a crash.
    for (int i = 0; script && i < script->GetMemberCount(); ++i) names.push_back(script->GetMember(i)->GetName().CStr());
    return names;
  }
  // name:type of every descriptor of a member, in order.
  static std::vector<std::string> Descriptors(int lib, int member) {
    std::vector<std::string> out;
    // Expects a registered library and a member index within it; neither is checked here.
    const ScriptMember* entry = GetScriptHandle(lib)->GetMember(member);
    // The parameter count of a member covers more than its parameters: locals and the result are
    // descriptors too. vclamp has three parameters but five descriptors, the last two being
    // nlength and "<return>".
    for (int i = 0; i < entry->GetParamCount(); ++i) {
      const DataType* type = entry->GetParam(i).m_type;
      // A descriptor without a type prints as "?", so the comparison fails with a readable entry
      // such as "n:?".
      out.push_back(std::string(entry->GetParam(i).m_name.CStr()) + ":" + (type ? type->GetName().CStr() : "?"));
    }
    return out;
  }

  // Owned by the fixture: made in SetUp, deleted in TearDown.
  ScriptKit* m_kit = nullptr;
  // Entities in order of creation. Anything a test creates directly through the kit has to be
  // pushed here by hand, as the pivot and model tests do.
  std::vector<Entity*> m_entities;
};

// Compares component by component and reports each one that is off, since EXPECT_NEAR does not
// stop the test. A tolerance of 0 demands equal values, though 0 and -0 still count as equal.
void ExpectVector(const Vector& expected, const Vector& actual, float tolerance, const char* what) {
  EXPECT_NEAR(expected.x, actual.x, tolerance) << what;
  EXPECT_NEAR(expected.y, actual.y, tolerance) << what;
  EXPECT_NEAR(expected.z, actual.z, tolerance) << what;
}
// Compares the four components, not the rotation they stand for: q and -q turn a vector the same
// way but fail here, so an expected quaternion has to have the right sign as well.
void ExpectQuat(const Quat& expected, const Quat& actual, float tolerance, const char* what) {
  EXPECT_NEAR(expected.x, actual.x, tolerance) << what;
  EXPECT_NEAR(expected.y, actual.y, tolerance) << what;
  EXPECT_NEAR(expected.z, actual.z, tolerance) << what;
  EXPECT_NEAR(expected.w, actual.w, tolerance) << what;
}

// --- Registration.

TEST_F(ScriptLibsTest, MembersStandInTheLibrariesOrder) {
  // Position in this list is the member index, counted from 0: "vclamp" is 0, "fmod" is 40 and
  // "_root" is 79. The numeric calls in the tests below depend on this order, so a failure here
  // explains odd results further down.
  const std::vector<std::string> math = {
      "vclamp", "CalcAngleVector", "CalcSignedAngleVector", "CalcSignedAngleNumber", "NormalizeAngle",
      "CalcDistVector", "ParameterPointOnLine", "ProjectPointOnLine", "ClosestPointToLineSegment",
      "ClosestPointToLineSegment_alt", "ClosestPointToLineSegmentSpatial", "OrientSubtraction", "ToAngleAxis",
      "OrientPower", "GetQuaternionForZAxis", "GetQuaternionForYAxis", "GetQuaternionForVector", "RotateVector",
      "VectorPlaneIntersection", "AnySpaceFromWorldSpace", "AnySpaceDirectionFromWorldSpace",
      "WorldSpaceToAnySpace", "WorldDirectionToAnySpace", "AnySpaceToWorldSpace", "AnySpaceToWorldDirection",
      "ToPolarXZ", "FromPolarXZ", "ToHeading", "ToDirection", "OrientToPitch", "OrientToHeading", "OrientToRoll",
      "SignNum", "SignInt", "MinInt", "MinNum", "sqr", "MapToInterval", "MapIntervalToInterval",
      "MapIntervalToIntervalNoClamp", "fmod", "InterpolateNumber", "InterpolateVector", "ExtrapolationNumber",
      "ExtrapolationVector", "ExtrapolationVectorList", "ExtrapolationQuaternion", "QuatDot", "QuatAdd", "QuatSub",
      "QuatProductReal", "NetworkExtrapolationDataSelectionIndex", "NetworkExtrapolationVector",
      "NetworkExtrapolationVectorWithIndex", "NetworkExtrapolationVectorList", "NetworkExtrapolationQuaternion",
      "NetworkExtrapolationQuaternionWithIndex", "NetworkExtrapolationQuaternionList", "LinearDampNumber",
      "LinearDampNumber2", "LinearDampSignedAngle", "LinearDampVector", "DistDampVector", "CalcProjectileAngle",
      "CanProjectileReach", "DegToRad", "RadToDeg", "TransformAngle", "ClosestPointOnLine", "GetRotationVector",
      "NoY", "World", "WorldDir", "InsideInterval", "CompareQuaternions", "PowerSmooth", "InversePowerSmooth",
      "ProjectVector", "ProjectHorizontalVector", "_root"};
  // Compares whole vectors, so a missing, additional or swapped member fails as well as a wrong
  // name.
  EXPECT_EQ(math, MemberNames(kMathLibIndex));
  // The tests below use 0 for registering, 14 for growing a list of integers and 25 for the sort,
  // all counted in this list.
  const std::vector<std::string> list = {
      "EntityListRegisterEntity", "EntityListUnregisterEntityByIndex", "EntityListUnregisterEntity",
      "EntityListGetEntity", "EntityListGetUnusedIndex", "EntityListGetDropdownString",
      "EntityListStopmodeRegistration", "EntityListExpand", "EntityListListExpand", "TruthListExpand",
      "NumberListExpand", "VectorListExpand", "IntegerListListExpand", "VectorListListExpand", "IntegerListExpand",
      "ValuedIntegerListListExpand", "EntityListErase", "NumberListDataAverage", "VectorListDataAverage",
      "VectorListListDataAverage", "VectorListFIFO", "VectorListListFIFO", "listmin", "listmax",
      "FindFirstBiggerInteger", "SortIntegerList", "EntitySetAdd", "_root"};
  EXPECT_EQ(list, MemberNames(kListLibIndex));
  // Ten names for StringLib with the root block at index 9; Text is called below with 0 to 4 and 6
  // to 8, and AutoNameHack at 5 returns nothing.
  const std::vector<std::string> text = {"DebugNodeName", "DebugShortNodeName", "FormatNum",
                                         "DebugStripToLastSlash", "DebugStripFromUnderscore", "AutoNameHack",
                                         "DebugWowPct", "GetModelNameFromModel", "DebugNumDecs", "_root"};
  EXPECT_EQ(text, MemberNames(kStringLibIndex));
  for (int lib : {kMathLibIndex, kListLibIndex, kStringLibIndex}) {
    Script* script = GetScriptHandle(lib);
    // Has to be an ASSERT, because the next line dereferences the handle.
    ASSERT_NE(nullptr, script);
    EXPECT_TRUE(script->IsLibrary());
    // A library is usable by index only with an entity in its slot; the script handle alone would
    // not show that SetUp created one.
    EXPECT_NE(nullptr, GetLibraryEntitySlot(lib)) << lib;
  }
  // Shared bodies are one function.
  EXPECT_EQ(GetScriptHandle(kStringLibIndex)->GetMember(0)->GetFunction(),
            GetScriptHandle(kStringLibIndex)->GetMember(1)->GetFunction());
}

// Samples members of different shapes in place of the full tables: plain numbers, a struct, lists,
// nested lists, a truth result and a function without a result. In fmod's row, for example, n,
// nMin and nMax are parameters, nrange to nmod are locals, and "<return>" closes the row.
TEST_F(ScriptLibsTest, DescriptorsListParametersLocalsThenTheResult) {
  struct Case {
    int lib;
    int member;
    // Written as name:type, the form Descriptors builds. The ListLib member 8 case has no
    // "<return>" entry because that function returns nothing.
    std::vector<std::string> descriptors;
  } cases[] = {
      {kMathLibIndex, 0, {"v:vector", "nMin:number", "nMax:number", "nlength:number", "<return>:vector"}},
      {kMathLibIndex, 12, {"q:quaternion", "result:AngleAxisStruct", "<return>:AngleAxisStruct"}},
      {kMathLibIndex, 40, {"n:number", "nMin:number", "nMax:number", "nrange:number", "nfactor:number",
                           "nfraction:number", "nmod:number", "<return>:number"}},
      {kMathLibIndex, 45, {"vSample1:list(vector)", "vSample2:list(vector)", "nSampleTime1:number",
                           "nSampleTime2:number", "nDesiredTime:number", "vresult:list(vector)", "i:integer",
                           "<return>:list(vector)"}},
      {kMathLibIndex, 73, {"nNum:number", "nMin:number", "nMax:number", "iIntervalType:integer", "<return>:truth"}},
      {kListLibIndex, 8, {"eListList:list(list(Entity))", "iMinSize:integer", "iexpand:integer",
                          "eemptylist:list(Entity)"}},
      {kListLibIndex, 25, {"iList:list(integer)", "iretval:list(integer)", "i:integer", "iindex:integer",
                           "<return>:list(integer)"}},
      {kStringLibIndex, 8, {"nNumber:number", "iNumDecimals:integer", "nmantisse:number", "n:number", "s:string",
                            "<return>:string"}},
  };
  // The message gives library and member, so a failing case reads for instance "4/40" for fmod.
  for (const Case& c : cases) EXPECT_EQ(c.descriptors, Descriptors(c.lib, c.member)) << c.lib << "/" << c.member;
}

// Constants are kept as text with six decimals and parsed to float, and the result is not always
// the float nearest to the mathematical value. "6.283185" becomes 0x40C90FDA, one step below the
// float nearest to two pi, which ends in DB. The exact bits matter because the angle cases are
// compared with values worked out from this constant.
TEST_F(ScriptLibsTest, MathConstantsAreTheirDefaultTextsAsFloats) {
  Entity* math = GetLibraryEntitySlot(kMathLibIndex);
  ASSERT_NE(nullptr, math);
  struct Case {
    uint32_t id;
    // Bits of 0 mean that only a value other than zero is demanded for that id.
    uint32_t bits;
  } cases[] = {{0x000A9248u, 0x40C90FDAu}, {0xB1136945u, 0x3E22F987u}, {0x24B7B7E5u, 0},
               {0xBEDE50F5u, 0}, {0x84791AAFu, 0}};
  for (const Case& c : cases) {
    ValueCell cells[kMaxValueCells] = {};
    // Property ids are passed as signed 32-bit values, so an id such as 0xB1136945 goes in as a
    // negative number with the same bits.
    math->GetProperty(static_cast<int32_t>(c.id), cells);
    if (c.bits) {
      // Compares the raw word and not the float, so a default that parses to a neighbouring float
      // is caught.
      EXPECT_EQ(c.bits, GetCellWord(cells)) << std::hex << c.id;
    } else {
      // The cells were zeroed for each case, so a property that writes nothing fails here too.
      EXPECT_NE(0.0f, GetCellFloat(cells)) << std::hex << c.id;
    }
  }
  // Read by id like the numbers above, though the table lists this row under its name. One buffer
  // serves both reads that follow, and the second one overwrites the vector.
  ValueCell axis[kMaxValueCells] = {};
  math->GetProperty(static_cast<int32_t>(0x9C4F27C3u), axis);
  ExpectVector(Vector(0, 1, 0), GetCellVector(axis), 0.0f, "Y_AXIS");
  math->GetProperty(static_cast<int32_t>(0x058A6F7Du), axis);
  // The cells hold x, y, z, w, while the default text is "1.000000 0.000000 0.000000 0.000000".
  // The leading 1 has to arrive in the fourth cell; taken in text order it would give a half turn
  // about x instead of the identity.
  EXPECT_EQ(1.0f, GetCellFloat(axis + 3));  // the text lists w first
}

// --- Scalars and angles (members 3, 4, 32-41, 43, 58-60, 63-67, 73, 75, 76).

TEST_F(ScriptLibsTest, ScalarAndAngleMembers) {
  // The calls run while the array is being built, before the first comparison. The edge values set
  // the rules: pi normalises to -pi, so that range is closed below and open above; the sign of 0
  // is -1; an interval of no width answers its start, as fmod(4, 3, 3) gives 3; equal sample times
  // answer the first sample. MapToInterval also takes a falling interval: 2.5 between 10 and 0 is
  // (2.5 - 10) / (0 - 10) = 0.75.
  struct Case {
    // The call as text, used as the failure message. For the unclamped members it helps to redo
    // the sum: InterpolateNumber(1, 3, 1.5) is 1 + 2 * 1.5 = 4, past the second value.
    const char* what;
    float actual;
    // Expected angles follow the library's constants. CalcSignedAngleNumber(0.1, 6.2) is 0.1 - 6.2
    // = -6.1, and adding 6.283185 brings it to about 0.183185. TransformAngle folds an angle
    // beyond half a turn back, so 4.712389 gives 6.283185 - 4.712389 = 1.570796. The projectile
    // case is half the arc sine of 98 / 400, the flatter of the two throws that reach the target.
    float expected;
    // A tolerance of 0 asks for the exact float and is used where the result is exact or its
    // rounding is part of what the case checks. Cases that go through trigonometry or powers get
    // 1e-6 or 1e-5.
    float tolerance;
  } cases[] = {
      {"CalcSignedAngleNumber(0.1, 6.2)", Math<float>(3, 0.1f, 6.2f), 0.18318548f, 1e-5f},
      {"CalcSignedAngleNumber(6.2, 0.1)", Math<float>(3, 6.2f, 0.1f), -0.18318548f, 1e-5f},
      {"CalcSignedAngleNumber(pi, 0)", Math<float>(3, kPi, 0.0f), -3.1415923f, 0.0f},
      {"CalcSignedAngleNumber(-pi, 0)", Math<float>(3, -kPi, 0.0f), 3.1415923f, 0.0f},
      {"NormalizeAngle(pi)", Math<float>(4, kPi), -kPi, 0.0f},
      {"NormalizeAngle(-pi)", Math<float>(4, -kPi), -kPi, 0.0f},
      {"NormalizeAngle(3pi/2)", Math<float>(4, 4.712389f), -1.5707963f, 1e-6f},
      {"SignNum(0)", Math<float>(32, 0.0f), -1.0f, 0.0f},
      {"SignInt(0)", static_cast<float>(Math<int32_t>(33, 0)), -1.0f, 0.0f},
      {"MinInt(3, -2)", static_cast<float>(Math<int32_t>(34, 3, -2)), -2.0f, 0.0f},
      {"MinNum(1, 2)", Math<float>(35, 1.0f, 2.0f), 1.0f, 0.0f},
      {"sqr(-3)", Math<float>(36, -3.0f), 9.0f, 0.0f},
      {"MapToInterval(2.5, 10, 0)", Math<float>(37, 2.5f, 10.0f, 0.0f), 0.75f, 0.0f},
      {"MapToInterval(15, 10, 0)", Math<float>(37, 15.0f, 10.0f, 0.0f), 0.0f, 0.0f},
      {"MapToInterval(3, 5, 5)", Math<float>(37, 3.0f, 5.0f, 5.0f), 0.0f, 0.0f},
      {"MapIntervalToInterval(20, 0, 10, 0, 1)", Math<float>(38, 20.0f, 0.0f, 10.0f, 0.0f, 1.0f), 1.0f, 0.0f},
      {"MapIntervalToInterval(4, 2, 2, 7, 9)", Math<float>(38, 4.0f, 2.0f, 2.0f, 7.0f, 9.0f), 7.0f, 0.0f},
      {"MapIntervalToIntervalNoClamp(20, 0, 10, 0, 1)", Math<float>(39, 20.0f, 0.0f, 10.0f, 0.0f, 1.0f), 2.0f, 0.0f},
      {"MapIntervalToIntervalNoClamp(4, 2, 2, 7, 9)", Math<float>(39, 4.0f, 2.0f, 2.0f, 7.0f, 9.0f), 7.0f, 0.0f},
      {"fmod(-1, 0, 10)", Math<float>(40, -1.0f, 0.0f, 10.0f), 9.0f, 0.0f},
      {"fmod(4, 3, 3)", Math<float>(40, 4.0f, 3.0f, 3.0f), 3.0f, 0.0f},
      {"InterpolateNumber(1, 3, 1.5)", Math<float>(41, 1.0f, 3.0f, 1.5f), 4.0f, 0.0f},
      {"ExtrapolationNumber(1, 2, 0, 0, 7)", Math<float>(43, 1.0f, 2.0f, 0.0f, 0.0f, 7.0f), 1.0f, 0.0f},
      {"ExtrapolationNumber(1, 2, 1, 2, 3)", Math<float>(43, 1.0f, 2.0f, 1.0f, 2.0f, 3.0f), 3.0f, 0.0f},
      {"ExtrapolationNumber(1, 2, 4, 4, 3)", Math<float>(43, 1.0f, 2.0f, 4.0f, 4.0f, 3.0f), 1.0f, 0.0f},
      {"LinearDampNumber(0, 1, 0.3)", Math<float>(58, 0.0f, 1.0f, 0.3f), 0.3f, 0.0f},
      {"LinearDampNumber(0.9, 1, 0.3)", Math<float>(58, 0.9f, 1.0f, 0.3f), 1.0f, 0.0f},
      {"LinearDampNumber2(1, 0, 0.5, 0.25)", Math<float>(59, 1.0f, 0.0f, 0.5f, 0.25f), 0.75f, 0.0f},
      {"LinearDampSignedAngle(3, -3, 0.1)", Math<float>(60, 3.0f, -3.0f, 0.1f), 3.1f, 1e-6f},
      {"CalcProjectileAngle(0, 1, 2, 3)", Math<float>(63, 0.0f, 1.0f, 2.0f, 3.0f), 0.0f, 0.0f},
      {"CalcProjectileAngle(10, 0, 20, 0)", Math<float>(63, 10.0f, 0.0f, 20.0f, 0.0f), 0.0f, 0.0f},
      {"CalcProjectileAngle(10, 0, 20, 9.8)", Math<float>(63, 10.0f, 0.0f, 20.0f, 9.8f),
       0.5f * std::asin(9.8f * 10.0f / 400.0f), 1e-5f},
      {"DegToRad(180)", Math<float>(65, 180.0f), kPi, 0.0f},
      {"RadToDeg(1)", Math<float>(66, 1.0f), 360.0f * 0.1591549962759018f, 0.0f},
      {"TransformAngle(3pi/2)", Math<float>(67, 4.712389f), 1.5707964f, 1e-6f},
      {"TransformAngle(pi)", Math<float>(67, kPi), kPi, 0.0f},
      {"PowerSmooth(0.5, 3, 1)", Math<float>(75, 0.5f, 3.0f, 1.0f), 0.5f, 0.0f},
      {"PowerSmooth(2, 3, 1)", Math<float>(75, 2.0f, 3.0f, 1.0f), 1.0f, 0.0f},
      {"PowerSmooth(-1, 3, 1)", Math<float>(75, -1.0f, 3.0f, 1.0f), 0.0f, 0.0f},
      {"InversePowerSmooth(PowerSmooth(0.3, 2, 1))", Math<float>(76, Math<float>(75, 0.3f, 2.0f, 1.0f), 2.0f, 1.0f),
       0.3f, 1e-6f},
      {"InversePowerSmooth(PowerSmooth(0.8, 3, 2))", Math<float>(76, Math<float>(75, 0.8f, 3.0f, 2.0f), 3.0f, 2.0f),
       0.8f, 1e-5f},
  };
  // Checked only after the calls have been made, and before the library constant is altered below,
  // so the angle cases see the default constants.
  for (const Case& c : cases) EXPECT_NEAR(c.expected, c.actual, c.tolerance) << c.what;
  // CalcSignedAngleNumber reads the library's constants, not literals.
  Entity* math = GetLibraryEntitySlot(kMathLibIndex);
  // One cell is enough for a number property.
  ValueCell halfTurn[1] = {};
  SetCellFloat(halfTurn, 1.0f);
  // Replaces the constant 6.283185 on the library entity by 1. It stays replaced for the rest of
  // this test, so angle cases that need the real value have to stand above this line.
  math->SetProperty(static_cast<int32_t>(0x000A9248u), halfTurn);
  // With the constant at 1 the same call gives 0.1 - 6.2 + 1 = -5.1 where it gave 0.183185 before.
  // The constant is added once and the result is not wrapped any further.
  EXPECT_NEAR(0.1f - 6.2f + 1.0f, Math<float>(3, 0.1f, 6.2f), 1e-5f);

  // What counts as inside depends on the type. Type 0 includes the lower bound and leaves out the
  // upper one, so 0 is in 0..5 and 5 is not. Type 1 includes the upper bound and does not look at
  // the lower, so even -100 is inside. Type 3 rejects 1, although it lies well within 0..5.
  struct Interval {
    float x, lo, hi;
    int32_t type;
    bool inside;
  } intervals[] = {{5, 0, 5, 0, false}, {0, 0, 5, 0, true}, {5, 0, 5, 1, true},
                   {-100, 0, 5, 1, true}, {1, 0, 5, 3, false}, {-1, 0, 5, 2, false}};
  for (const Interval& c : intervals) {
    // The message leads with the value and the type, because the bounds are 0 and 5 in all of
    // these cases.
    EXPECT_EQ(c.inside, Math<bool>(73, c.x, c.lo, c.hi, c.type)) << c.x << " " << c.type;
  }
  // Speed 1, gravity 1, distance 1 and height 0 give v^4 - g * (g * x^2 + 2 * h * v^2) = 1 - 1 =
  // 0. The target lies exactly at the limit of the range and counts as out of reach.
  EXPECT_FALSE(Math<bool>(64, 1.0f, 0.0f, 1.0f, 1.0f));  // D exactly 0
  // The same sum with speed 20, gravity 9.8 and distance 10 is 160000 - 9604, clearly above 0.
  EXPECT_TRUE(Math<bool>(64, 10.0f, 0.0f, 20.0f, 9.8f));
}

// --- Vectors, lines and headings.

TEST_F(ScriptLibsTest, VectorLineAndHeadingMembers) {
  // Pairs of a normal call and its degenerate case. vclamp scales (3, 4, 0) from length 5 to 2,
  // giving (1.2, 1.6, 0); with a minimum above the maximum the minimum wins, and a zero vector
  // stays zero as it has no direction to stretch. A line without direction, or with two equal
  // points, answers its first point, and a line parallel to the plane answers the point on the
  // line.
  struct Case {
    const char* what;
    // The segment members clamp to the ends, and member 9 takes a direction where member 8 takes
    // the second end: (1, 0, 0) with direction (10, 0, 0) ends at (11, 0, 0). The spatial form
    // keeps a distance from both ends, so with distance 1 a point above 0.5 answers 1 and one
    // above 9.5 answers 9.
    Vector actual;
    // In polar form x is the heading and y the length, and that length includes the height: (3, 4,
    // 0) gives 5, not 3. A vector as short as 0.00005 becomes zero. ProjectVector removes the part
    // along the normal only when the vector runs against it, so (1, -1, 0) becomes (1, 0, 0) and
    // (1, 1, 0) stays.
    Vector expected;
  } cases[] = {
      {"vclamp((3,4,0), 0, 2)", Math<Vector>(0, Vector(3, 4, 0), 0.0f, 2.0f), Vector(1.2f, 1.6f, 0)},
      {"vclamp((0.1,0,0), 5, 1)", Math<Vector>(0, Vector(0.1f, 0, 0), 5.0f, 1.0f), Vector(5, 0, 0)},
      {"vclamp(0, 1, 2)", Math<Vector>(0, Vector(), 1.0f, 2.0f), Vector()},
      {"ProjectPointOnLine", Math<Vector>(7, Vector(0, 0, 0), Vector(2, 0, 0), Vector(3, 5, 1)), Vector(3, 0, 0)},
      {"ProjectPointOnLine zero direction", Math<Vector>(7, Vector(1, 1, 1), Vector(), Vector(3, 5, 1)),
       Vector(1, 1, 1)},
      {"ClosestPointToLineSegment before", Math<Vector>(8, Vector(), Vector(10, 0, 0), Vector(-5, 3, 0)), Vector()},
      {"ClosestPointToLineSegment after", Math<Vector>(8, Vector(), Vector(10, 0, 0), Vector(15, 3, 0)),
       Vector(10, 0, 0)},
      {"ClosestPointToLineSegment inside", Math<Vector>(8, Vector(), Vector(10, 0, 0), Vector(4, 3, 0)),
       Vector(4, 0, 0)},
      {"ClosestPointToLineSegment_alt", Math<Vector>(9, Vector(1, 0, 0), Vector(10, 0, 0), Vector(20, 3, 0)),
       Vector(11, 0, 0)},
      {"ClosestPointToLineSegmentSpatial near A",
       Math<Vector>(10, Vector(), Vector(10, 0, 0), Vector(0.5f, 2, 0), 1.0f), Vector(1, 0, 0)},
      {"ClosestPointToLineSegmentSpatial near B",
       Math<Vector>(10, Vector(), Vector(10, 0, 0), Vector(9.5f, 2, 0), 1.0f), Vector(9, 0, 0)},
      {"ClosestPointOnLine", Math<Vector>(68, Vector(), Vector(2, 0, 0), Vector(5, 1, 0)), Vector(5, 0, 0)},
      {"ClosestPointOnLine coincident", Math<Vector>(68, Vector(1, 2, 3), Vector(1, 2, 3), Vector(5, 1, 0)),
       Vector(1, 2, 3)},
      {"VectorPlaneIntersection", Math<Vector>(18, Vector(0, 2, 0), Vector(0, 1, 0), Vector(1, 0, 1), Vector(0, 4, 0)),
       Vector(1, 2, 1)},
      {"VectorPlaneIntersection parallel",
       Math<Vector>(18, Vector(0, 2, 0), Vector(0, 1, 0), Vector(1, 0, 1), Vector(1, 0, 0)), Vector(1, 0, 1)},
      {"ProjectVector against", Math<Vector>(77, Vector(1, -1, 0), Vector(0, 1, 0)), Vector(1, 0, 0)},
      {"ProjectVector opposite", Math<Vector>(77, Vector(0, -1, 0), Vector(0, 1, 0)), Vector()},
      {"ProjectVector along", Math<Vector>(77, Vector(1, 1, 0), Vector(0, 1, 0)), Vector(1, 1, 0)},
      {"ProjectHorizontalVector up", Math<Vector>(78, Vector(0, 1, 0), Vector(1, 0, 0)), Vector(0, 1, 0)},
      {"ProjectHorizontalVector vertical normal", Math<Vector>(78, Vector(1, -1, 0), Vector(0, 1, 0)),
       Vector(1, 0, 0)},
      {"LinearDampVector step", Math<Vector>(61, Vector(), Vector(1, 0, 0), 0.25f), Vector(0.25f, 0, 0)},
      {"LinearDampVector arrive", Math<Vector>(61, Vector(), Vector(1, 0, 0), 2.0f), Vector(1, 0, 0)},
      {"InterpolateVector", Math<Vector>(42, Vector(0, 0, 0), Vector(2, 4, 6), 0.5f), Vector(1, 2, 3)},
      {"DistDampVector", Math<Vector>(62, Vector(0, 0, 0), Vector(2, 4, 6), 0.25f), Vector(0.5f, 1, 1.5f)},
      {"ToPolarXZ short", Math<Vector>(25, Vector(0, 0, 0.00005f)), Vector()},
      {"ToPolarXZ (3,4,0)", Math<Vector>(25, Vector(3, 4, 0)), Vector(1.5707964f, 5, 0)},
      {"FromPolarXZ", Math<Vector>(26, Vector(1.5707964f, 2, 0)), Vector(2, 0, 0)},
      {"ToDirection(pi/2)", Math<Vector>(28, 1.5707964f), Vector(1, 0, 0)},
      {"NoY", Math<Vector>(70, Vector(1, 2, 3)), Vector(1, 0, 3)},
  };
  // One tolerance serves the whole table; the cases are small numbers, where 1e-5 covers the
  // rounding of the square roots and sines.
  for (const Case& c : cases) ExpectVector(c.expected, c.actual, 1e-5f, c.what);

  // Headings are measured from +Z towards +X, so +X is pi / 2 and -X is -pi / 2. Height plays no
  // part, as (1, 5, 0) shows, and a vector straight up, which has no horizontal direction, answers
  // pi / 2.
  struct Heading {
    Vector v;
    float heading;
  } headings[] = {{Vector(0, 0, -1), kPi}, {Vector(0, 3, 0), 1.5707964f}, {Vector(1, 5, 0), 1.5707964f},
                  {Vector(-1, 0, 0), -1.5707964f}};
  // EXPECT_FLOAT_EQ allows four float steps, which scales with the value where a fixed tolerance
  // would not.
  for (const Heading& c : headings) EXPECT_FLOAT_EQ(c.heading, Math<float>(27, c.v)) << c.v.x << c.v.y << c.v.z;
  // Straight back is exactly +pi. The sign matters, since -pi would describe the same direction
  // but change the outcome of later comparisons.
  EXPECT_EQ(kPi, Math<float>(27, Vector(0, 0, -1)));

  // Vectors of different length in the same direction must give exactly 0: the lengths drop out,
  // and rounding must not push the cosine past 1, where the arc cosine is not a number.
  EXPECT_EQ(0.0f, Math<float>(1, Vector(2, 0, 0), Vector(1, 0, 0)));
  // The signed angle is positive going from +Z to +X, the same sense as the headings.
  EXPECT_FLOAT_EQ(1.5707964f, Math<float>(2, Vector(0, 0, 1), Vector(1, 0, 0)));
  // Swapping the two vectors turns the sign and keeps the size.
  EXPECT_FLOAT_EQ(-1.5707964f, Math<float>(2, Vector(1, 0, 0), Vector(0, 0, 1)));
  EXPECT_FLOAT_EQ(5.0f, Math<float>(5, Vector(3, 4, 0), Vector()));
  EXPECT_EQ(0.0f, Math<float>(6, Vector(), Vector(), Vector(1, 2, 3)));  // zero direction: parameter 0
}

// GetRotationVector takes an entity and a target in world space and answers a vector whose x is
// the heading to turn by. Without an entity there is nothing to turn, and the answer is the zero
// vector.
TEST_F(ScriptLibsTest, RotationVectorTurnsIntoTheEntitysSpace) {
  ExpectVector(Vector(), Math<Vector>(69, EntityRef(), Vector(1, 0, 0)), 0.0f, "no entity");
  // A plain node has no space of its own: the world direction is taken as local.
  Entity* node = MakeNode("plain");
  // The target (3, 7, 0) gives a turn of pi / 2 towards +X; its height of 7 does not show in the
  // result.
  ExpectVector(Vector(1.5707964f, 0, 0), Math<Vector>(69, EntityRef(node), Vector(3, 7, 0)), 1e-6f, "plain node");
  ExpectVector(Vector(-kPi / 2, 0, 0), Math<Vector>(69, EntityRef(node), Vector(-1, 0, 0)), 1e-6f, "to the left");
  // MakeNode creates the type "Node" only, so a pivot comes straight from the kit and has to be
  // recorded for TearDown by hand.
  Entity* pivot = m_kit->CreateNativeEntity("PivotNode");
  ASSERT_NE(nullptr, pivot);
  // Recorded after the null check, so m_entities holds no null pointer for TearDown to delete.
  m_entities.push_back(pivot);
  // A target on the pivot's +Z axis lies straight ahead and needs no turn.
  ExpectVector(Vector(0, 0, 0), Math<Vector>(69, EntityRef(pivot), Vector(0, 0, 5)), 1e-6f, "pivot ahead");
}

// --- Quaternions, spaces and extrapolation.

TEST_F(ScriptLibsTest, QuaternionMembers) {
  // A quarter turn about +Z carries +X to +Y, which fixes the direction of positive turns for
  // RotateVector.
  ExpectVector(Vector(0, 1, 0), Math<Vector>(17, Vector(1, 0, 0), Vector(0, 0, 1), kPi / 2), 1e-6f, "RotateVector");
  // An axis of length zero gives no turn: the vector comes back unchanged, to the bit.
  ExpectVector(Vector(1, 2, 3), Math<Vector>(17, Vector(1, 2, 3), Vector(), 1.0f), 0.0f, "zero axis");

  // OrientPower(q, 1) is conj(q): the turn about +Y by 1 radian becomes -1.
  const Quat turn(0.0f, std::sin(-0.5f), 0.0f, std::cos(-0.5f));
  // These quaternions are written with the sine of minus half the angle: a turn by 1 has sin(-0.5)
  // in y and cos(-0.5) in w. The conjugate negates x, y and z and keeps w, so raising to the power
  // 1 reverses the turn.
  ExpectQuat(turn.GetConjugate(), Math<Quat>(13, turn, 1.0f), 1e-6f, "OrientPower 1");
  // Power 0 has to come out as the identity, although the turn angle becomes zero and any axis
  // would do.
  ExpectQuat(Quat::Identity(), Math<Quat>(13, turn, 0.0f), 1e-6f, "OrientPower 0");

  // A turn of 0.5 about +Y: its angle-axis axis is -Y, so the heading is -0.5;
  // about -Y it is 0.5.
  const Quat half(0.0f, std::sin(-0.25f), 0.0f, std::cos(-0.25f));
  // Read back through the angle-axis form, which gives the angle for the stored axis; hence the
  // minus for a quaternion built as a turn of +0.5.
  EXPECT_NEAR(-0.5f, Math<float>(30, half), 1e-6f);
  EXPECT_NEAR(0.5f, Math<float>(30, half.GetConjugate()), 1e-6f);
  const Quat roll(0.0f, 0.0f, std::sin(-0.25f), std::cos(-0.25f));
  // The roll is taken about z with the same sign rule as the heading about y.
  EXPECT_NEAR(-0.5f, Math<float>(31, roll), 1e-6f);
  // Three half turns wrap to the other side.
  const Quat big(0.0f, std::sin(-1.5f), 0.0f, std::cos(-1.5f));
  // sin(-1.5) belongs to a turn by 3 radians, just under pi. The heading keeps its full size and
  // comes back as -3.
  EXPECT_NEAR(-3.0f, Math<float>(30, big), 1e-5f);

  // The sum is not brought back to unit length: two identities give w = 2. Callers that want a
  // rotation have to normalise the result themselves.
  ExpectQuat(Quat(0, 0, 0, 2), Math<Quat>(48, Quat::Identity(), Quat::Identity()), 0.0f, "QuatAdd");
  ExpectQuat(Quat(1, 1, 1, 1), Math<Quat>(49, Quat(2, 3, 4, 5), Quat(1, 2, 3, 4)), 0.0f, "QuatSub");
  ExpectQuat(Quat(2, 4, 6, 8), Math<Quat>(50, Quat(1, 2, 3, 4), 2.0f), 0.0f, "QuatProductReal");
  // 1 + 4 + 9 + 16 = 30, the plain four-component product without any normalising.
  EXPECT_EQ(30.0f, Math<float>(47, Quat(1, 2, 3, 4), Quat(1, 2, 3, 4)));
  // q and -q are the same rotation, but this member compares components, so they count as
  // different.
  EXPECT_FALSE(Math<bool>(74, Quat::Identity(), -Quat::Identity(), 0.01f));
  // z differs by 0.001, which is within the epsilon of 0.01 and counts as equal.
  EXPECT_TRUE(Math<bool>(74, Quat(0, 0, 0.001f, 1), Quat::Identity(), 0.01f));

  // OrientSubtraction: applying q2 and then the difference is applying q1.
  const Quat q1 = Math<Quat>(16, Vector(0.6f, 0, 0.8f));
  const Quat q2 = half;
  // The order matters: diff is q1 without q2, and swapping the arguments gives the opposite turn.
  const Quat diff = Math<Quat>(11, q1, q2);
  ExpectVector(Math<Vector>(17, Vector(1, 0, 0), Vector(0, 1, 0), 0.0f), Vector(1, 0, 0), 0.0f, "identity turn");
  // The vector has three different components, so a mix-up of axes cannot cancel out in the
  // comparison below.
  const Vector viaQ1 = Math<Vector>(72, q1, Vector(0.3f, 0.5f, 0.7f));
  // q2 is applied first and diff to its result; WorldDir at index 72 does the turning both times.
  const Vector viaBoth = Math<Vector>(72, diff, Math<Vector>(72, q2, Vector(0.3f, 0.5f, 0.7f)));
  ExpectVector(viaQ1, viaBoth, 1e-5f, "OrientSubtraction");

  // The built orientations carry the axis they were built for.
  const Quat forZ = Math<Quat>(14, Vector(0, 0, 1));
  // The orientation built for an axis must carry the local +Z onto that axis; comparing the turned
  // vector leaves the turn about the axis itself open.
  ExpectVector(Vector(0, 0, 1), Math<Vector>(72, forZ, Vector(0, 0, 1)), 1e-6f, "GetQuaternionForZAxis");
  const Quat forX = Math<Quat>(14, Vector(1, 0, 0));  // the fallback side
  ExpectVector(Vector(1, 0, 0), Math<Vector>(72, forX, Vector(0, 0, 1)), 1e-6f, "GetQuaternionForZAxis fallback");
  const Quat forY = Math<Quat>(15, Vector(0, 0, 1));
  // The Y form does the same for local +Y, which here has to land on +Z.
  ExpectVector(Vector(0, 0, 1), Math<Vector>(72, forY, Vector(0, 1, 0)), 1e-6f, "GetQuaternionForYAxis");

  // Spaces: there and back again for a unit orientation.
  const Vector position(1, 2, 3);
  // An arbitrary point away from the origin of the space, so that both the shift by position and
  // the turn by q1 take part.
  const Vector world(4, -1, 2);
  // The argument order differs between the members: 21 takes the world point first, while 19 takes
  // the space first and the point last.
  const Vector local = Math<Vector>(21, world, position, q1);
  // Going to local space and back only holds for a unit orientation, which q1 is; it may lose some
  // rounding, hence the tolerance.
  ExpectVector(world, Math<Vector>(23, position, q1, local), 1e-5f, "AnySpaceToWorldSpace");
  ExpectVector(world, Math<Vector>(71, position, q1, local), 1e-5f, "World");
  // The same conversion through the other argument order has to match to the bit, so both members
  // must compute it in the same way.
  ExpectVector(local, Math<Vector>(19, position, q1, world), 0.0f, "AnySpaceFromWorldSpace");
  const Vector localDir = Math<Vector>(22, world, position, q1);
  ExpectVector(localDir, Math<Vector>(20, position, q1, world), 0.0f, "AnySpaceDirectionFromWorldSpace");
  // The direction pair makes the same round trip as the points, through members 22 and 24.
  ExpectVector(world, Math<Vector>(24, position, q1, localDir), 1e-5f, "AnySpaceToWorldDirection");
  // Only the first factor is normalised: a double-length orientation doubles.
  ExpectVector(Math<Vector>(72, q1, Vector(1, 0, 0)) * 2.0f, Math<Vector>(72, q1 * 2.0f, Vector(1, 0, 0)), 1e-5f,
               "WorldDir scales");
}

// Extrapolation draws a line through two samples and reads it at the desired time. The test covers
// single values first, then the choice of two samples from a history, then histories of vectors
// and quaternions, and at the end lists with one value per entry.
TEST_F(ScriptLibsTest, ExtrapolationMembers) {
  // (2 - 0) / (1 - 0) is 2, so the step from (0, 0, 0) to (1, 0, 0) is taken twice.
  ExpectVector(Vector(2, 0, 0), Math<Vector>(44, Vector(), Vector(1, 0, 0), 0.0f, 1.0f, 2.0f), 0.0f, "forward");
  // Equal sample times would divide by zero; the first sample is the answer instead, both at time
  // 0 and at 3 below.
  ExpectVector(Vector(7, 7, 7), Math<Vector>(44, Vector(7, 7, 7), Vector(1, 0, 0), 0.0f, 0.0f, 2.0f), 0.0f, "t 0");
  ExpectVector(Vector(7, 7, 7), Math<Vector>(44, Vector(7, 7, 7), Vector(1, 0, 0), 3.0f, 3.0f, 2.0f), 0.0f, "t1=t2");

  const Quat a = Quat::Identity();
  const Quat b(0.0f, std::sin(0.5f), 0.0f, std::cos(0.5f));
  // The quaternion member follows the same rule for equal times and returns the first sample
  // unchanged.
  ExpectQuat(a, Math<Quat>(46, a, b, 1.0f, 1.0f, 2.0f), 0.0f, "ExtrapolationQuaternion equal times");
  // Time 1 between 0 and 2 is a factor of 0.5, so the result is the slerp halfway from a to b.
  ExpectQuat(Quat::Slerp(a, b, 0.5f), Math<Quat>(46, a, b, 0.0f, 2.0f, 1.0f), 1e-6f, "ExtrapolationQuaternion half");

  OwnedList<float> times({0.0f, 1.0f, 2.0f});
  const struct {
    float t;
    int32_t index;
  } selections[] = {{5, 1}, {-1, 0}, {1, 0}, {1.5f, 1}, {0, 0}};
  // The answer is the index of the first sample of the pair to use, so with three samples it is at
  // most 1. Time 5 takes the last pair, 1 and 2, and time -1 the first. A time equal to a sample
  // belongs to the earlier pair: 1 gives 0, while 1.5 gives 1.
  for (const auto& c : selections) EXPECT_EQ(c.index, Math<int32_t>(51, times.Get(), c.t)) << c.t;
  OwnedList<float> one({4.0f});
  // One sample makes no pair; the index is 0, which is still valid for the list.
  EXPECT_EQ(0, Math<int32_t>(51, one.Get(), 5.0f));

  OwnedList<Vector> values({Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 2, 0)});
  // Time 3 selects index 1, the samples (1, 0, 0) at 1 and (1, 2, 0) at 2. From the first it goes
  // on by (3 - 1) / (2 - 1) = 2 steps of (0, 2, 0), which gives (1, 4, 0).
  ExpectVector(Vector(1, 4, 0), Math<Vector>(52, values.Get(), times.Get(), 3.0f), 1e-6f, "history forward");
  // Member 53 is given the index, 0 here, instead of searching for it.
  ExpectVector(Vector(0.5f, 0, 0), Math<Vector>(53, values.Get(), times.Get(), 0.5f, 0), 1e-6f, "with index");
  // A history of one sample answers that sample; an empty one zero.
  OwnedList<Vector> single({Vector(3, 3, 3)});
  ExpectVector(Vector(3, 3, 3), Math<Vector>(52, single.Get(), one.Get(), 9.0f), 0.0f, "one sample");
  OwnedList<Vector> none;
  OwnedList<float> noTimes;
  // Both lists are empty, so there is no first sample to fall back on and the answer is the zero
  // vector.
  ExpectVector(Vector(), Math<Vector>(52, none.Get(), noTimes.Get(), 9.0f), 0.0f, "no samples");
  OwnedList<Quat> quats({a, b});
  OwnedList<float> twoTimes({0.0f, 2.0f});
  // Two samples at 0 and 2 read at time 1, so again a factor of 0.5.
  ExpectQuat(Quat::Slerp(a, b, 0.5f), Math<Quat>(55, quats.Get(), twoTimes.Get(), 1.0f), 1e-6f, "quaternion history");
  OwnedList<Quat> oneQuat({b});
  // The desired time 1 lies before the only sample, taken at 4, and the sample still comes back
  // unchanged.
  ExpectQuat(b, Math<Quat>(55, oneQuat.Get(), one.Get(), 1.0f), 0.0f, "one quaternion");

  OwnedList<Vector> first({Vector(0, 0, 0), Vector(0, 1, 0)});
  OwnedList<Vector> second({Vector(1, 0, 0), Vector(0, 2, 0)});
  // Entry i of the result uses entry i of both lists. At time 2 entry 0 goes from x = 0 over 1 to
  // 2, and entry 1 from y = 1 over 2 to 3.
  const std::vector<Vector> extrapolated = ListResult<Vector>(kMathLibIndex, 45, first.Get(), second.Get(), 0.0f,
                                                              1.0f, 2.0f);
  // Stops the test before the elements are read if the size is wrong.
  ASSERT_EQ(2u, extrapolated.size());
  ExpectVector(Vector(2, 0, 0), extrapolated[0], 0.0f, "list 0");
  ExpectVector(Vector(0, 3, 0), extrapolated[1], 0.0f, "list 1");

  // One row for each sample time, each holding a value for every entry: the row at time 0 is
  // first, the one at time 2 is second.
  OwnedList<ScriptList<Vector>> rows;
  rows.Get().PushBack(first.Get());
  rows.Get().PushBack(second.Get());
  // Time 4 with samples at 0 and 2 is a factor of 2, so the entries come out as above: 0 + 1 * 2 =
  // 2 and 1 + 1 * 2 = 3.
  const std::vector<Vector> fromRows = ListResult<Vector>(kMathLibIndex, 54, rows.Get(), twoTimes.Get(), 4.0f);
  ASSERT_EQ(2u, fromRows.size());
  ExpectVector(Vector(2, 0, 0), fromRows[0], 1e-6f, "rows 0");
  ExpectVector(Vector(0, 3, 0), fromRows[1], 1e-6f, "rows 1");
}

// --- ListLib.

TEST_F(ScriptLibsTest, EntityRegistriesKeepTheirIndices) {
  Entity* door = MakeNode("Door");
  Entity* lamp = MakeNode("Lamp");
  OwnedList<EntityRef> registry;
  // Registering at 3 in an empty list grows it to four slots. Slots 0 to 2 stay null, because the
  // index is an id and the entity must not end up anywhere else.
  EXPECT_TRUE(Call<bool>(kListLibIndex, 0, registry.Get(), 3, EntityRef(door)));
  ASSERT_EQ(4, registry.Get().Size());
  EXPECT_EQ(door, registry.Get()[3].Get().Get());
  // A negative index is refused with false, and the list keeps its size.
  EXPECT_FALSE(Call<bool>(kListLibIndex, 0, registry.Get(), -1, EntityRef(lamp)));
  EXPECT_EQ(4, registry.Get().Size());

  // Stop-mode registration at a negative index takes the first free slot.
  EXPECT_EQ(0, Call<int32_t>(kListLibIndex, 6, registry.Get(), -1, EntityRef(lamp)));
  EXPECT_EQ(lamp, registry.Get()[0].Get().Get());
  // Unregistering by entity empties the slot and does not close the gap; the door has to stay at
  // 3.
  Call<void>(kListLibIndex, 2, registry.Get(), EntityRef(lamp));
  EXPECT_TRUE(Call<bool>(kListLibIndex, 0, registry.Get(), 2, EntityRef(lamp)));
  // Each used slot is written as name:index and joined by commas, and empty slots are left out.
  // The indices are the real slots, so they can have gaps.
  EXPECT_EQ("Lamp:2,Door:3", Text(kListLibIndex, 5, registry.Get()));

  OwnedList<EntityRef> dropdown({EntityRef(door), EntityRef(), EntityRef(lamp)});
  // An empty slot in the middle leaves no double comma behind.
  EXPECT_EQ("Door:0,Lamp:2", Text(kListLibIndex, 5, dropdown.Get()));
  OwnedList<EntityRef> empties({EntityRef(), EntityRef()});
  EXPECT_EQ("", Text(kListLibIndex, 5, empties.Get()));

  OwnedList<EntityRef> twice({EntityRef(door), EntityRef(lamp), EntityRef(door)});
  // The door stands at 0 and 2, and both slots are emptied while the size stays 3.
  Call<void>(kListLibIndex, 2, twice.Get(), EntityRef(door));
  EXPECT_EQ(3, twice.Get().Size());
  EXPECT_EQ(nullptr, twice.Get()[0].Get().Get());
  EXPECT_EQ(nullptr, twice.Get()[2].Get().Get());
  // Slots 0 and 2 are free at this point; the lowest one is returned.
  EXPECT_EQ(0, Call<int32_t>(kListLibIndex, 4, twice.Get()));
  Call<void>(kListLibIndex, 1, twice.Get(), 1);
  // Index 7 is past the end of the list and the call has no effect.
  Call<void>(kListLibIndex, 1, twice.Get(), 7);
  EXPECT_EQ(nullptr, twice.Get()[1].Get().Get());

  OwnedList<EntityRef> full({EntityRef(door), EntityRef(lamp)});
  // With no free slot the list grows by one null entry and the new index is returned, so asking
  // for an index can change the list.
  EXPECT_EQ(2, Call<int32_t>(kListLibIndex, 4, full.Get()));
  ASSERT_EQ(3, full.Get().Size());
  EXPECT_EQ(nullptr, full.Get()[2].Get().Get());
  EXPECT_EQ(door, Call<EntityRef>(kListLibIndex, 3, full.Get(), 0).Get());
  // Reading outside the list, at -1 or at the size itself, answers a null entity and does not grow
  // anything.
  EXPECT_EQ(nullptr, Call<EntityRef>(kListLibIndex, 3, full.Get(), -1).Get());
  EXPECT_EQ(nullptr, Call<EntityRef>(kListLibIndex, 3, full.Get(), 3).Get());

  OwnedList<EntityRef> set;
  Call<void>(kListLibIndex, 26, set.Get(), EntityRef(door));
  // The second add finds the door already present, so the list behaves as a set.
  Call<void>(kListLibIndex, 26, set.Get(), EntityRef(door));
  EXPECT_EQ(1, set.Get().Size());
  OwnedList<EntityRef> copies({EntityRef(door), EntityRef(lamp), EntityRef(door)});
  // Erase differs from unregistering in two ways: it removes only the first match, and it closes
  // the gap. Door, lamp, door becomes lamp, door, so the indices after the removed entry move
  // down.
  Call<void>(kListLibIndex, 16, copies.Get(), EntityRef(door));
  ASSERT_EQ(2, copies.Get().Size());
  EXPECT_EQ(lamp, copies.Get()[0].Get().Get());
  EXPECT_EQ(door, copies.Get()[1].Get().Get());
}

// The size argument of the expand members is an index that must exist afterwards, not a count:
// asking for 2 makes a list of three. Existing elements keep their values, and a list that is long
// enough is left alone.
TEST_F(ScriptLibsTest, ListsGrowUntilTheirIndexExists) {
  OwnedList<float> numbers({5.0f});
  Call<void>(kListLibIndex, 10, numbers.Get(), 0);
  EXPECT_EQ(std::vector<float>({5.0f}), numbers.Elements());
  // Grows from one element to three; the added ones are 0.
  Call<void>(kListLibIndex, 10, numbers.Get(), 2);
  EXPECT_EQ(std::vector<float>({5.0f, 0.0f, 0.0f}), numbers.Elements());
  OwnedList<int32_t> integers;
  // An index of -1 asks for nothing, so the list stays empty.
  Call<void>(kListLibIndex, 14, integers.Get(), -1, 7);
  EXPECT_TRUE(integers.Elements().empty());
  // The integer form takes the value to fill with, here 7 for both new elements.
  Call<void>(kListLibIndex, 14, integers.Get(), 1, 7);
  EXPECT_EQ(std::vector<int32_t>({7, 7}), integers.Elements());
  OwnedList<bool> truths({true});
  Call<void>(kListLibIndex, 9, truths.Get(), 1);
  EXPECT_EQ(std::vector<bool>({true, false}), truths.Elements());

  OwnedList<ScriptList<int32_t>> buttons;
  // The arguments after the list are the column index 1, the row index 0 and the fill value 9.
  // That makes one row of two elements.
  Call<void>(kListLibIndex, 15, buttons.Get(), 1, 0, 9);
  ASSERT_EQ(1, buttons.Get().Size());
  ScriptList<int32_t> row = buttons.Get()[0];
  ASSERT_EQ(2, row.Size());
  EXPECT_EQ(9, static_cast<int32_t>(row[0]));
  EXPECT_EQ(9, static_cast<int32_t>(row[1]));

  OwnedList<ScriptList<EntityRef>> nested;
  // Grows the outer list only as far as index 2, which is three rows.
  Call<void>(kListLibIndex, 8, nested.Get(), 2);
  EXPECT_EQ(3, nested.Get().Size());
  OwnedList<ScriptList<int32_t>> intRows;
  Call<void>(kListLibIndex, 12, intRows.Get(), 0);
  EXPECT_EQ(1, intRows.Get().Size());

  OwnedList<ScriptList<Vector>> table;
  // Row 1 and column 2 have to exist afterwards: two rows, and at least three entries in row 1.
  Call<void>(kListLibIndex, 13, table.Get(), 1, 2);
  ASSERT_EQ(2, table.Get().Size());
  EXPECT_EQ(3, static_cast<ScriptList<Vector>>(table.Get()[1]).Size());
}

// An index from data (a class id, a character type, a sheet id) at or past
// the limit grows nothing and says so once; one below it still grows.
TEST_F(ScriptLibsTest, ListsRefuseToGrowPastTheLimitWithOneLine) {
  Entity* door = MakeNode("Door");
  // 65536 is the first index refused. 2147483647 is the largest int32_t, where adding 1 to get a
  // size would overflow, so the limit has to be tested on the index itself.
  for (const int32_t index : {65536, 1000000000, 2147483647}) {
    // A fresh capture for each index, so the count of lines below belongs to that index alone.
    LogCapture capture;
    OwnedList<EntityRef> registry({EntityRef(door)});
    // Refusing returns false, and the entity already in slot 0 stays in place.
    EXPECT_FALSE(Call<bool>(kListLibIndex, 0, registry.Get(), index, EntityRef(door))) << index;
    EXPECT_EQ(1, registry.Get().Size()) << index;
    Call<void>(kListLibIndex, 7, registry.Get(), index);
    OwnedList<float> numbers;
    Call<void>(kListLibIndex, 10, numbers.Get(), index);
    OwnedList<int32_t> integers;
    Call<void>(kListLibIndex, 14, integers.Get(), index, 3);
    OwnedList<ScriptList<int32_t>> rows;
    // The large number is the row index here, so no row is made at all and the valid column 1
    // causes no line of its own.
    Call<void>(kListLibIndex, 15, rows.Get(), 1, index, 3);
    OwnedList<ScriptList<Vector>> table;
    Call<void>(kListLibIndex, 13, table.Get(), index, 0);
    // Sizes are not negative, so a sum of 0 means that each of the four lists stayed empty.
    EXPECT_EQ(0, numbers.Get().Size() + integers.Get().Size() + rows.Get().Size() + table.Get().Size()) << index;
    const std::string line =
        "ListLib: index " + std::to_string(index) + " is past the 65536 entries a list grows to\n";
    // Six calls were refused: registering and the five expand members. One line each, also for the
    // two members that work on nested lists.
    EXPECT_EQ(std::vector<std::string>(6, line), capture.Lines()) << index;
  }
  LogCapture capture;
  OwnedList<int32_t> largest;
  // 65535 is the last index allowed and gives a list of exactly 65536 entries, filled to the end
  // and without a log line.
  Call<void>(kListLibIndex, 14, largest.Get(), 65535, 4);
  ASSERT_EQ(65536, largest.Get().Size());
  EXPECT_EQ(4, static_cast<int32_t>(largest.Get()[65535]));
  EXPECT_EQ(0u, capture.LineCount());
}

// Covers the members that read a list or move a window over it. Their empty cases are fixed too:
// an average over nothing is 0, a search for the smallest or largest answers -1, and a window
// without entries stays without entries.
TEST_F(ScriptLibsTest, WindowsAveragesSearchesAndTheSort) {
  OwnedList<Vector> window({Vector(1, 0, 0), Vector(2, 0, 0), Vector(3, 0, 0)});
  // The oldest value leaves at the front and the new one joins at the back: 1, 2, 3 becomes 2, 3,
  // 4.
  Call<void>(kListLibIndex, 20, window.Get(), Vector(4, 0, 0));
  ASSERT_EQ(3, window.Get().Size());
  EXPECT_EQ(2.0f, static_cast<Vector>(window.Get()[0]).x);
  EXPECT_EQ(4.0f, static_cast<Vector>(window.Get()[2]).x);
  OwnedList<Vector> emptyWindow;
  // The window's length is set by the list it starts with, so pushing into an empty one stores
  // nothing.
  Call<void>(kListLibIndex, 20, emptyWindow.Get(), Vector(4, 0, 0));
  EXPECT_EQ(0, emptyWindow.Get().Size());

  OwnedList<float> noNumbers;
  EXPECT_EQ(0.0f, Call<float>(kListLibIndex, 17, noNumbers.Get()));
  OwnedList<float> numbers({1.0f, 2.0f, 6.0f});
  EXPECT_EQ(3.0f, Call<float>(kListLibIndex, 17, numbers.Get()));
  // The window now holds 2, 3 and 4, whose average is 3.
  ExpectVector(Vector(3, 0, 0), Call<Vector>(kListLibIndex, 18, window.Get()), 1e-6f, "average");
  ExpectVector(Vector(), Call<Vector>(kListLibIndex, 18, emptyWindow.Get()), 0.0f, "empty average");

  OwnedList<Vector> rowA({Vector(1, 0, 0), Vector(0, 2, 0)});
  OwnedList<Vector> rowB({Vector(3, 0, 0)});  // short: adds nothing to column 1
  OwnedList<ScriptList<Vector>> rows;
  rows.Get().PushBack(rowA.Get());
  rows.Get().PushBack(rowB.Get());
  // Averages each column over the rows and divides by the number of rows, even where a row is too
  // short. Column 0 is (1 + 3) / 2 = 2; column 1 has only (0, 2, 0), which still becomes (0, 1,
  // 0).
  const std::vector<Vector> columns = ListResult<Vector>(kListLibIndex, 19, rows.Get());
  ASSERT_EQ(2u, columns.size());
  ExpectVector(Vector(2, 0, 0), columns[0], 0.0f, "column 0");
  ExpectVector(Vector(0, 1, 0), columns[1], 0.0f, "column 1");

  OwnedList<float> mins({3.0f, 1.0f, 1.0f});
  OwnedList<float> maxs({2.0f, 5.0f, 5.0f});
  // The value 1 stands at indices 1 and 2; of equal values the first wins, for the largest just
  // the same.
  EXPECT_EQ(1, Call<int32_t>(kListLibIndex, 22, mins.Get()));
  EXPECT_EQ(1, Call<int32_t>(kListLibIndex, 23, maxs.Get()));
  EXPECT_EQ(-1, Call<int32_t>(kListLibIndex, 22, noNumbers.Get()));
  EXPECT_EQ(-1, Call<int32_t>(kListLibIndex, 23, noNumbers.Get()));

  OwnedList<int32_t> sorted({1, 3, 3, 7});
  // Strictly bigger: both 3s are passed over and the 7 at index 3 is found.
  EXPECT_EQ(3, Call<int32_t>(kListLibIndex, 24, sorted.Get(), 3));
  // When nothing is bigger the answer is the size of the list, so it serves as an insert position
  // but not as an index to read from.
  EXPECT_EQ(4, Call<int32_t>(kListLibIndex, 24, sorted.Get(), 9));
  OwnedList<int32_t> input({3, 1, 2, 1});
  // Duplicates are kept: both 1s appear in the result.
  EXPECT_EQ(std::vector<int32_t>({1, 1, 2, 3}), ListResult<int32_t>(kListLibIndex, 25, input.Get()));
  // The sort returns a new list and must leave its input in the old order.
  EXPECT_EQ(std::vector<int32_t>({3, 1, 2, 1}), input.Elements());
}

// --- StringLib.

TEST_F(ScriptLibsTest, NumbersAsText) {
  // Numbers come out without trailing zeros or a needless point, so 100 is "100" and not
  // "100.000000".
  const struct {
    float n;
    const char* text;
  } formats[] = {{1.5f, "1.5"}, {-0.25f, "-0.25"}, {100.0f, "100"}, {0.0f, "0"}, {-7.0f, "-7"}, {0.1f, "0.1"}};
  for (const auto& c : formats) EXPECT_EQ(c.text, Text(kStringLibIndex, 2, c.n)) << c.n;
  // The count sets the digits after the point. With 0 the point itself stays, giving "2.", and
  // with -5 the number 3 comes out as "0.000000".
  const struct {
    float n;
    int32_t decimals;
    const char* text;
  } decimals[] = {{2.345f, 1, "2.3"}, {2.0f, 0, "2."}, {3.14159f, 2, "3.14"}, {3.14159f, 6, "3.141590"},
                  {3.0f, -5, "0.000000"}};
  for (const auto& c : decimals) EXPECT_EQ(c.text, Text(kStringLibIndex, 8, c.n, c.decimals)) << c.n;
  // A fraction is shown as a whole percentage: 0.256 is 25.6 percent and becomes "26", 0.001 is a
  // tenth of a percent and becomes "1", and exactly 0 is a dash. Converting 1e30 or NaN to an int
  // is undefined in C++, so the expected text sets the smallest int32_t for both.
  const struct {
    float n;
    const char* text;
  } percents[] = {{0.256f, "26"}, {-0.5f, "-50"}, {0.001f, "1"}, {0.0f, "-"}, {1.5f, "150"}, {1e30f, "-2147483648"}, {NAN, "-2147483648"}};
  for (const auto& c : percents) EXPECT_EQ(c.text, Text(kStringLibIndex, 6, c.n)) << c.n;
  EXPECT_EQ("", Text(kStringLibIndex, 0, EntityRef()));
  // A node that has a name still gives an empty text, the same as no node at all for the member
  // above.
  EXPECT_EQ("", Text(kStringLibIndex, 1, EntityRef(MakeNode("named"))));
}

// Both members cut at the last separator: one keeps what follows the last slash, the other what
// precedes the last underscore. Without a slash the first character is lost, so "abc" gives "bc",
// just as "/abc" gives "abc"; without an underscore nothing is left. Callers have to pass text
// that contains the separator to get a whole name back.
TEST_F(ScriptLibsTest, CutsOfPathsAndNames) {
  const struct {
    const char* in;
    // Expected after the last slash: "a/b/c.x" gives "c.x" with its extension, and "dir/" gives
    // nothing.
    const char* slash;
    // Expected before the last underscore: "abc_def_1" loses only "_1", and "_x" leaves nothing as
    // the underscore comes first.
    const char* underscore;
  } cases[] = {{"", "", ""},          {"abc", "bc", ""},      {"a/b/c.x", "c.x", ""}, {"/abc", "abc", ""},
               {"abc_def_1", "bc_def_1", "abc_def"}, {"a", "", ""}, {"ab_", "b_", "ab"}, {"dir/", "", ""},
               {"_x", "x", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.slash, Text(kStringLibIndex, 3, ScriptText(c.in))) << c.in;
    EXPECT_EQ(c.underscore, Text(kStringLibIndex, 4, ScriptText(c.in))) << c.in;
  }
}

// A script type that adds one string property, modelRes, to a Node, so that the test has an entity
// whose model path it can set.
struct ModelStandIn : ScriptModule<ModelStandIn> {};
const ModelStandIn::Property<ScriptText> kModelStandInRes{"modelRes:string", "", nullptr};

// The model name is the last part of the path in modelRes without its extension. The auto name,
// written in braces, replaces a node's name when that name is missing, stands in braces itself or
// starts with a tilde; a name typed by hand is kept.
TEST_F(ScriptLibsTest, ModelNamesAndAutoNames) {
  // Registered within this test and not in SetUp, so the other tests run without it. The number
  // 500 keeps clear of the library numbers in the tables above.
  ASSERT_NE(nullptr, RegisterScriptModule<ModelStandIn>(ScriptModuleHeader("ModelStandIn", 500).Base("Node"),
                                                        {RootBlock<DefaultRootOf<ModelStandIn>>()}));
  Entity* model = m_kit->CreateEntity("ModelStandIn", "Node");
  ASSERT_NE(nullptr, model);
  // Created through the kit and not by MakeNode, so it is recorded here for TearDown.
  m_entities.push_back(model);
  const struct {
    const char* res;
    const char* name;
  } models[] = {{"models/props/crate01.mdl", "crate01"}, {"a/b/c/name.ext", "name"}, {"dir/noext", "noext"}};
  for (const auto& c : models) {
    // The same entity is used for all paths; only its property changes between the calls.
    m_kit->SetPropertyValue(model, "modelRes", ScriptText(c.res));
    EXPECT_EQ(c.name, Text(kStringLibIndex, 7, EntityRef(model))) << c.res;
  }
  // A plain node has no modelRes property, and the answer is an empty text, as it is for a null
  // entity.
  EXPECT_EQ("", Text(kStringLibIndex, 7, EntityRef(MakeNode("plain"))));
  EXPECT_EQ("", Text(kStringLibIndex, 7, EntityRef()));

  // "{Old" has no closing brace and therefore counts as typed by hand. "{Old}" and "~tmp" both
  // turn into "{Light}", so a changed auto name can replace an earlier one.
  const struct {
    const char* name;
    const char* autoName;
    const char* after;
  } autos[] = {{"Lamp", "Light", "Lamp"}, {"{Old}", "Light", "{Light}"}, {"~tmp", "Light", "{Light}"},
               {nullptr, "Light", "{Light}"}, {"Lamp", "", "Lamp"}, {"{Old", "Light", "{Old"}};
  for (const auto& c : autos) {
    // A null name leaves the node unnamed, which is the case that expects "{Light}" from nothing.
    Entity* node = MakeNode(c.name);
    node->SetAutoName(c.autoName);
    Call<void>(kStringLibIndex, 5, EntityRef(node));
    // A missing name is compared as "". None of the expected names is empty, so a node left
    // without a name fails the case.
    EXPECT_STREQ(c.after, node->GetName() ? node->GetName() : "") << (c.name ? c.name : "(none)");
  }
}

}  // namespace
