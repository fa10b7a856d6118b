#include "tests/support/gamedoubles.h"

#include <cstdio>
#include <initializer_list>
#include <string>

#include "kernel/collision/physx/physx_joint.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatype.h"
#include "game/common/enginemessages.h"
#include "game/levels/worldlib_qrx.h"
#include "tests/support/gamekit.h"

namespace worldlibdouble {

// The written library's variables at the same cells and kinds (the readers
// of worldlib_qrx.h address them by cell, as scripts do).
using Holder = WorldLibDouble::Property<EntityRef>;
// Readers go by cell and not by name, so even a holder with a placeholder name has to keep its
// place and its entity type.
const Holder kPhysicsWorld{"g_ePhysicsWorld:entity", nullptr, nullptr, 3};
const Holder kAIWorld{"g_eAIWorld:entity", nullptr, nullptr, 3};
const Holder kCombatOrchestrator{"g_eCombatOrchestrator:entity", nullptr, nullptr, 3};
const Holder kHolder3{"worldLibDoubleHolder3:entity", nullptr, nullptr, 3};
const Holder kHolder4{"worldLibDoubleHolder4:entity", nullptr, nullptr, 3};
const Holder kHolder5{"worldLibDoubleHolder5:entity", nullptr, nullptr, 3};
const Holder kHolder6{"worldLibDoubleHolder6:entity", nullptr, nullptr, 3};
// This cell holds an entity reference like the holders above it, not a number, despite the word
// height in its name.
const Holder kKillHeight{"worldLibDoubleKillHeight:entity", nullptr, nullptr, 3};
const WorldLibDouble::Property<float> kGameClock{"worldLibDoubleGameClock:number", "0", nullptr, 3};
// Frames counted since the last whole game second; tests set it.
const WorldLibDouble::Property<int32_t> kGameFramesThisSecond{"g_iGameFramesThisSecond:integer", "0", nullptr, 3};
const WorldLibDouble::Property<float> kRealClock{"worldLibDoubleRealClock:number", "0", nullptr, 3};
const WorldLibDouble::Property<float> kNumber11{"worldLibDoubleNumber11:number", "0", nullptr, 3};
const WorldLibDouble::Property<float> kNumber12{"worldLibDoubleNumber12:number", "0", nullptr, 3};
// How groups 20 to 31 are divided among ragdolls (COLLISION_GROUP_TYPES ends at 19).
const WorldLibDouble::Property<int32_t> kFirstNonDynamicGroup{"worldLibDoubleFirstNonDynamicGroup:integer", "20", nullptr, 3};
// The defaults split the range into three runs of four: 20 to 23, 24 to 27 and 28 to 31. Each run
// starts at one of these values and ends just before the next; the count of 32 is one past the
// last group.
const WorldLibDouble::Property<int32_t> kFirstDynamicGroup{"worldLibDoubleFirstDynamicGroup:integer", "24", nullptr, 3};
const WorldLibDouble::Property<int32_t> kFirstPairedGroup{"worldLibDoubleFirstPairedGroup:integer", "28", nullptr, 3};
const WorldLibDouble::Property<int32_t> kCollisionGroupCount{"worldLibDoubleCollisionGroupCount:integer", "32", nullptr, 3};

// The list is built on first use, so it does not depend on the order in which globals are
// initialised. RegisterWorldLibDouble empties it.
std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}
// Returned by reference so that a test can assign the answer TestIsLowViolence gives. Registration
// sets it back to false, so assign it afterwards.
bool& LowViolence() {
  static bool lowViolence = false;
  return lowViolence;
}
// Volume for one unit of contact force; while it is 0, every contact gives volume 0.
float& VolumePerForce() {
  static float perForce = 0.0f;
  return perForce;
}

// The functions scripts can call on the double. Two of them only write their arguments to Calls(),
// and the other two answer from values the test sets, so no time scale or collision group really
// changes here.
struct WorldFunctions : WorldLibDouble::Functions<WorldFunctions> {
  void SetTimeMultiplier(float nTimeMultiplier) {
    char text[64];
    std::snprintf(text, sizeof(text), "SetTimeMultiplier(%g)", nTimeMultiplier);
    Calls().push_back(text);
  }
  void TestIsLowViolence(ScriptReply<bool> out) { out = LowViolence(); }
  void SetCollisionGroupForNode(EntityRef eNode, int32_t iGroup) {
    // An empty reference and an entity without a name both come out as "null", which also keeps a
    // null pointer out of the string below.
    const char* name = eNode.Get() && eNode.Get()->GetName() ? eNode.Get()->GetName() : "null";
    Calls().push_back(std::string("SetCollisionGroupForNode(") + name + "," + std::to_string(iGroup) + ")");
  }
  void GetVolumeBasedOnContactForce(ScriptReply<float> out, PhysicsContactInfo contact) {
    // Only the length of the force counts, not its direction: a force of (3, 0, 4) with a factor
    // of 0.5 gives 5 * 0.5 = 2.5.
    out = Vector(contact.motiondirorcontactforce()).Length() * VolumePerForce();
  }
};
// Each binding ties a method to the signature scripts see, and the two must agree in type and
// order: entity goes with EntityRef, integer with int32_t, number with float. A reply is the first
// parameter in C++ but stands after the colon in the signature.
constexpr ScriptFunctionRef<&WorldFunctions::SetTimeMultiplier> kSetTimeMultiplier{"SetTimeMultiplier(nTimeMultiplier:number)"};
constexpr ScriptFunctionRef<&WorldFunctions::TestIsLowViolence> kTestIsLowViolence{"TestIsLowViolence():truth"};
constexpr ScriptFunctionRef<&WorldFunctions::SetCollisionGroupForNode> kSetCollisionGroupForNode{
    "SetCollisionGroupForNode(eNode:entity,iGroup:integer)"};
constexpr ScriptFunctionRef<&WorldFunctions::GetVolumeBasedOnContactForce> kGetVolumeBasedOnContactForce{
    "GetVolumeBasedOnContactForce(contactInfo:physicscontactinfo):number"};

}  // namespace worldlibdouble

Script* RegisterWorldLibDouble(int moduleIndex) {
  using namespace worldlibdouble;
  // State left by an earlier test is dropped before the module is registered, so a test has to set
  // its violence flag and volume factor after this call.
  Calls().clear();
  LowViolence() = false;
  VolumePerForce() = 0.0f;
  return RegisterScriptModule<WorldLibDouble>(ScriptModuleHeader("WorldLib", moduleIndex).Base("Node").Library(),
                                              {Function(kSetTimeMultiplier), Function(kTestIsLowViolence),
                                               Function(kSetCollisionGroupForNode), Function(kGetVolumeBasedOnContactForce),
                                               RootBlock<SharedRoot<WorldLibDouble>>()});
}

// The clocks of whichever WorldLib is registered, the written library or
// this double (both keep them at the same cells); 0 without one.
float WorldLibGameClock() { return WorldLibGameTime(); }
float WorldLibRealClock() { return WorldLibLevelClock(); }

void AdvanceWorldLibClocks(float gameSeconds, float realSeconds) {
  // Without a library entity there are no variables to write, so the call does nothing.
  if (!GetLibraryEntityByModuleIndex(kWorldLibModuleIndex)) return;
  // Both steps are added to the present values and may differ: clocks at 10 and 12, advanced by
  // 0.5 and 1, end at 10.5 and 13.
  WorldLibVariable(worldlib::kGameTimeSinceStart) = WorldLibGameClock() + gameSeconds;
  WorldLibVariable(worldlib::kRealTimeSinceStart) = WorldLibRealClock() + realSeconds;
}

namespace {

// A character node reduced to the state its script properties expose. Nothing here acts on the
// blend weight or the movement type; they keep what was last written, so a test can read back what
// game code set.
class CharacterNodeDouble : public PivotNode {
public:
  explicit CharacterNodeDouble(EntityType* type) : PivotNode(type) {}
  EntityRef m_body;
  float m_ragdollBlendWeight = 0.0f;
  int32_t m_movementType = 0;
};
EntityType* g_characterNodeType = nullptr;
// A name's position in this list is its bone index. Positions, orientations and parents sit in
// separate lists with the same indexing, but their lengths are not tied together; each handler
// checks its own list and falls back when the index lies beyond it.
std::vector<std::string> g_boneNames;

void GetBoneIndexDouble(void*, ValueCell* cells) {
  const char* name = GetCellText(cells + 1);
  int32_t index = -1;
  // The loop does not stop at a match, so the last of several equal names wins: in {"a", "b",
  // "a"}, "a" gives 2. A null or unknown name leaves -1.
  for (size_t i = 0; name && i < g_boneNames.size(); ++i) {
    if (g_boneNames[i] == name) index = static_cast<int32_t>(i);
  }
  SetCellInt(cells, index);
}

// The animated model-space position of a bone (zero for an unknown index).
std::vector<Vector> g_bonePositions;
void GetBoneAnimModelPosDouble(void*, ValueCell* cells) {
  // The vector reply takes cells 0 to 2, so the bone index follows in cell 3. It is read before
  // the reply is written.
  const int32_t index = GetCellInt(cells + 3);
  const Vector at = index >= 0 && index < static_cast<int32_t>(g_bonePositions.size()) ? g_bonePositions[static_cast<size_t>(index)]
                                                                                         : Vector(0.0f, 0.0f, 0.0f);
  SetCellVector(cells, at);
}
// The count follows the name list alone; setting only positions or parents leaves it at 0.
uint32_t GetNumBonesDouble(void*) { return static_cast<uint32_t>(g_boneNames.size()); }
// Orientations and parents by bone index (identity and -1 beyond them).
std::vector<Quat> g_boneOrients;
std::vector<int32_t> g_boneParents;
void GetBoneAnimModelOrientDouble(void*, ValueCell* cells) {
  // A quaternion reply fills four cells, which moves the index argument to cell 4, one further
  // than for a vector.
  const int32_t index = GetCellInt(cells + 4);
  SetCellQuat(cells, index >= 0 && index < static_cast<int32_t>(g_boneOrients.size()) ? g_boneOrients[static_cast<size_t>(index)]
                                                                                     : Quat(0.0f, 0.0f, 0.0f, 1.0f));
}
void GetParentBoneIndexDouble(void*, ValueCell* cells) {
  // The integer reply takes one cell, so the argument is in cell 1. A root bone can be given the
  // parent -1, the same answer an index outside the list gets.
  const int32_t index = GetCellInt(cells + 1);
  SetCellInt(cells, index >= 0 && index < static_cast<int32_t>(g_boneParents.size()) ? g_boneParents[static_cast<size_t>(index)] : -1);
}
std::string TransferText(const char* what, ValueCell* cells) {
  char text[64];
  // These messages have no reply, so the transition time is already in cell 0. A quarter of a
  // second gives "TransferToRagdollControl(0.25)".
  std::snprintf(text, sizeof(text), "%s(%g)", what, GetCellFloat(cells));
  return text;
}
void TransferToRagdollDouble(void*, ValueCell* cells) {
  // Only the request is logged. The blend weight stays as it was, so a test that needs it to
  // change must set it itself.
  CharacterNodeDoubleTransfers().push_back(TransferText("TransferToRagdollControl", cells));
}
void TransferToAnimationDouble(void*, ValueCell* cells) {
  CharacterNodeDoubleTransfers().push_back(TransferText("TransferToAnimationControl", cells));
}
// The cast does no check, so these accessors may only be registered on a type whose factory makes
// a CharacterNodeDouble.
CharacterNodeDouble* AsCharacterDouble(void* node) { return static_cast<CharacterNodeDouble*>(node); }
float GetBlendWeight(void* node) { return AsCharacterDouble(node)->m_ragdollBlendWeight; }
void SetBlendWeight(void* node, float weight) { AsCharacterDouble(node)->m_ragdollBlendWeight = weight; }
// Integer properties travel as unsigned values. Casting on the way out and back again leaves a
// negative movement type such as -1 unchanged.
uint32_t GetMovementType(void* node) { return static_cast<uint32_t>(AsCharacterDouble(node)->m_movementType); }
void SetMovementType(void* node, uint32_t type) { AsCharacterDouble(node)->m_movementType = static_cast<int32_t>(type); }

Entity* CharacterNodeFactory(int, EntityType* type) { return new CharacterNodeDouble(type); }
Entity* GetBody(void* node) { return static_cast<CharacterNodeDouble*>(node)->m_body.Get(); }
void SetBody(void* node, Entity* body) { static_cast<CharacterNodeDouble*>(node)->m_body = EntityRef(body); }

}  // namespace

EntityType* RegisterCharacterNodeDouble() {
  // A repeated call returns the existing type and leaves the bone lists and the transfer log
  // alone. The first call reads PivotNode::s_type as the parent, so that type has to be registered
  // earlier.
  if (g_characterNodeType) return g_characterNodeType;
  g_characterNodeType = new EntityType("Character", PivotNode::s_type);
  g_characterNodeType->SetFactory(CharacterNodeFactory);
  g_characterNodeType->AddEntityProperty("physics", GetBody, "CharacterNodeDouble::GetBody", SetBody,
                                         "CharacterNodeDouble::SetBody", nullptr, "Entity*");
  g_characterNodeType->AddMessageHandler("GetBoneIndex(string):integer", GetBoneIndexDouble, nullptr,
                                          "CharacterNodeDouble::GetBoneIndex");
  g_characterNodeType->AddMessageHandler("GetBoneAnimModelPos(integer):vector", GetBoneAnimModelPosDouble, nullptr,
                                          "CharacterNodeDouble::GetBoneAnimModelPos");
  // The controlled pose shares its handler with the animated one, so both messages give the same
  // position for a bone.
  g_characterNodeType->AddMessageHandler("GetBoneControlledModelPos(integer):vector", GetBoneAnimModelPosDouble, nullptr,
                                          "CharacterNodeDouble::GetBoneControlledModelPos");
  // No setter is given, so the bone count can only be changed through SetCharacterNodeDoubleBones.
  g_characterNodeType->AddIntegerProperty("numBones", GetNumBonesDouble, "CharacterNodeDouble::GetNumBones", nullptr,
                                          nullptr, "control=string", "int");
  // This property and "physics" use the same getter and setter, so writing a body through one of
  // them changes what the other returns.
  g_characterNodeType->AddEntityProperty("articulatedBody", GetBody, "CharacterNodeDouble::GetBody", SetBody,
                                         "CharacterNodeDouble::SetBody", nullptr, "Entity*");
  g_characterNodeType->AddNumberProperty("ragdollBlendWeight", GetBlendWeight, "CharacterNodeDouble::GetBlendWeight",
                                         SetBlendWeight, "CharacterNodeDouble::SetBlendWeight", nullptr, "float");
  g_characterNodeType->AddIntegerProperty("movementType", GetMovementType, "CharacterNodeDouble::GetMovementType",
                                          SetMovementType, "CharacterNodeDouble::SetMovementType", nullptr, "int");
  g_characterNodeType->AddMessageHandler("GetBoneAnimModelOrient(integer):quaternion", GetBoneAnimModelOrientDouble,
                                          nullptr, "CharacterNodeDouble::GetBoneAnimModelOrient");
  g_characterNodeType->AddMessageHandler("GetParentBoneIndex(integer):integer", GetParentBoneIndexDouble, nullptr,
                                          "CharacterNodeDouble::GetParentBoneIndex");
  g_characterNodeType->AddMessageHandler("TransferToRagdollControl(transitiontime:number)", TransferToRagdollDouble,
                                          nullptr, "CharacterNodeDouble::TransferToRagdollControl");
  g_characterNodeType->AddMessageHandler("TransferToAnimationControl(transitiontime:number)", TransferToAnimationDouble,
                                          nullptr, "CharacterNodeDouble::TransferToAnimationControl");
  g_characterNodeType->Finalize();
  return g_characterNodeType;
}

void UnregisterCharacterNodeDouble() {
  delete g_characterNodeType;
  g_characterNodeType = nullptr;
  // The bone lists belong to the process, not to a node or type. Without clearing them here, the
  // next test would start with this one's skeleton.
  g_boneNames.clear();
  g_bonePositions.clear();
  g_boneOrients.clear();
  g_boneParents.clear();
  CharacterNodeDoubleTransfers().clear();
}

// Each setter replaces its whole list for all character doubles at once, and can be called before
// or after registration, since registering does not touch the lists.
void SetCharacterNodeDoubleBones(const std::vector<std::string>& names) { g_boneNames = names; }
void SetCharacterNodeDoubleBonePositions(const std::vector<Vector>& positions) { g_bonePositions = positions; }
void SetCharacterNodeDoubleBoneOrients(const std::vector<Quat>& orients) { g_boneOrients = orients; }
void SetCharacterNodeDoubleBoneParents(const std::vector<int32_t>& parents) { g_boneParents = parents; }
std::vector<std::string>& CharacterNodeDoubleTransfers() {
  static std::vector<std::string> transfers;
  return transfers;
}

namespace {

EntityType* g_collisionCharacterType = nullptr;
Entity* CollisionCharacterFactory(int, EntityType* type) {
  CollisionNode* node = new CollisionNode(type);
  node->SetNodeCollisionMask(1);
  // The box is 0.5 wide and deep and 1.8 high. It starts at y = 0, so the node's origin lies at
  // the feet and not in the middle.
  node->SetModelSpaceAABB(AABB(Vector4(-0.25f, 0.0f, -0.25f, 0.0f), Vector4(0.25f, 1.8f, 0.25f, 0.0f)));
  return node;
}

}  // namespace

EntityType* RegisterCollisionCharacterNodeDouble() {
  if (g_collisionCharacterType) return g_collisionCharacterType;
  // This type carries the same script name as the other character double but derives from the
  // collision node, so its nodes have a mask, a box and an articulated body. The parent is
  // registered as part of the call.
  g_collisionCharacterType = new EntityType("Character", RegisterCollisionNodeType());
  g_collisionCharacterType->SetFactory(CollisionCharacterFactory);
  g_collisionCharacterType->Finalize();
  return g_collisionCharacterType;
}

void UnregisterCollisionCharacterNodeDouble() {
  delete g_collisionCharacterType;
  g_collisionCharacterType = nullptr;
}

void SetCollisionCharacterBody(Entity* character, Entity* body) {
  // An entity that the cast does not accept as a collision node is passed over without an error.
  if (CollisionNode* node = CastToCollisionNode(character)) node->SetArticulatedBody(body);
}

namespace {

// The recording D6 joint: the motor properties of a real D6Joint, each write
// recorded before it reaches the joint.
EntityType* g_recordingJointType = nullptr;
// The void pointer is first read as an Entity and only then cast down to the joint, so that the
// compiler can adjust the address between base and derived class. There is no runtime check of the
// type.
Physics::D6Joint* AsD6(void* joint) { return static_cast<Physics::D6Joint*>(static_cast<Entity*>(joint)); }
void RecordMotorCall(void* joint, const std::string& what) {
  const char* name = AsD6(joint)->GetName();
  // A line starts with the joint's name, or "joint" if it has none: "elbow twistMotorPower 2.5".
  // This lets a test tell several joints apart in the one shared log.
  RecordedJointMotorCalls().push_back(std::string(name ? name : "joint") + " " + what);
}
std::string MotorNumber(float v) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", v);
  return text;
}
uint8_t GetMotorsOn(void* j) { return AsD6(j)->GetEnableJointMotors() ? 1 : 0; }
void SetMotorsOn(void* j, uint8_t on) {
  // The log shows the value asked for, taken before the joint sees it, so it does not tell what
  // the joint made of it; the getter reads that from the joint.
  RecordMotorCall(j, std::string("enableJointMotors ") + (on ? "true" : "false"));
  AsD6(j)->SetEnableJointMotors(on != 0);
}
uint32_t GetTwistType(void* j) { return static_cast<uint32_t>(AsD6(j)->GetTwistMotorType()); }
void SetTwistType(void* j, uint32_t type) {
  RecordMotorCall(j, "twistMotorType " + std::to_string(type));
  AsD6(j)->SetTwistMotorType(static_cast<int32_t>(type));
}
float GetTwistPower(void* j) { return AsD6(j)->GetTwistMotorPower(); }
void SetTwistPower(void* j, float power) {
  RecordMotorCall(j, "twistMotorPower " + MotorNumber(power));
  AsD6(j)->SetTwistMotorPower(power);
}
float GetOrientPower(void* j) { return AsD6(j)->GetOrientMotorPower(); }
void SetOrientPower(void* j, float power) {
  RecordMotorCall(j, "orientMotorPower " + MotorNumber(power));
  AsD6(j)->SetOrientMotorPower(power);
}
Quat GetOrientTarget(void* j) { return AsD6(j)->GetOrientMotorTargetOrient(); }
void SetOrientTarget(void* j, const Quat& q) {
  // The components are written in the order x, y, z, w with spaces between them, so the identity
  // ends in "0 0 0 1".
  RecordMotorCall(j, "orientMotorTargetOrient " + MotorNumber(q.x) + " " + MotorNumber(q.y) + " " + MotorNumber(q.z) + " " + MotorNumber(q.w));
  AsD6(j)->SetOrientMotorTargetOrient(q);
}

}  // namespace

EntityType* RegisterRecordingD6JointDouble() {
  if (g_recordingJointType) return g_recordingJointType;
  // The real joint type must be registered first, because it becomes the parent. Without it the
  // result is null, nothing is stored and the log keeps its lines, so a later call can still
  // succeed.
  if (!Physics::D6Joint::s_type) return nullptr;
  RecordedJointMotorCalls().clear();
  // Unlike the character doubles, this type gets no factory of its own here. Its accessors cast to
  // D6Joint, so it may only be used for entities that really are such joints.
  EntityType* type = new EntityType("RecordingD6Joint", Physics::D6Joint::s_type);
  type->AddTruthProperty("enableJointMotors", GetMotorsOn, "RecordingD6Joint::GetMotorsOn", SetMotorsOn,
                         "RecordingD6Joint::SetMotorsOn", nullptr, "bool");
  type->AddIntegerProperty("twistMotorType", GetTwistType, "RecordingD6Joint::GetTwistType", SetTwistType,
                           "RecordingD6Joint::SetTwistType", nullptr, "int");
  type->AddNumberProperty("twistMotorPower", GetTwistPower, "RecordingD6Joint::GetTwistPower", SetTwistPower,
                          "RecordingD6Joint::SetTwistPower", nullptr, "float");
  type->AddNumberProperty("orientMotorPower", GetOrientPower, "RecordingD6Joint::GetOrientPower", SetOrientPower,
                          "RecordingD6Joint::SetOrientPower", nullptr, "float");
  type->AddQuaternionProperty("orientMotorTargetOrient", GetOrientTarget, "RecordingD6Joint::GetOrientTarget",
                              SetOrientTarget, "RecordingD6Joint::SetOrientTarget", nullptr, "ConstQuatRef");
  type->Finalize();
  g_recordingJointType = type;
  return type;
}

void UnregisterRecordingD6JointDouble() {
  delete g_recordingJointType;
  g_recordingJointType = nullptr;
  RecordedJointMotorCalls().clear();
}

std::vector<std::string>& RecordedJointMotorCalls() {
  static std::vector<std::string> calls;
  return calls;
}

namespace {

class BoneAttacherDouble : public PivotNode {
public:
  explicit BoneAttacherDouble(EntityType* type) : PivotNode(type) {}
  // Starts at -1, the value GetBoneIndexDouble also gives for a name it does not know. The
  // property only stores the index; the attacher does not follow the bone.
  int32_t m_bone = -1;
};
EntityType* g_boneAttacherType = nullptr;

Entity* BoneAttacherFactory(int, EntityType* type) { return new BoneAttacherDouble(type); }
uint32_t GetBone(void* node) { return static_cast<uint32_t>(static_cast<BoneAttacherDouble*>(node)->m_bone); }
void SetBone(void* node, uint32_t bone) { static_cast<BoneAttacherDouble*>(node)->m_bone = static_cast<int32_t>(bone); }

}  // namespace

EntityType* RegisterBoneAttacherDouble() {
  if (g_boneAttacherType) return g_boneAttacherType;
  g_boneAttacherType = new EntityType("BoneAttacher", PivotNode::s_type);
  g_boneAttacherType->SetFactory(BoneAttacherFactory);
  g_boneAttacherType->AddIntegerProperty("attachedBone", GetBone, "BoneAttacherDouble::GetBone", SetBone,
                                         "BoneAttacherDouble::SetBone", nullptr, "int");
  g_boneAttacherType->Finalize();
  return g_boneAttacherType;
}

void UnregisterBoneAttacherDouble() {
  delete g_boneAttacherType;
  g_boneAttacherType = nullptr;
}

namespace {

EntityType* g_physicsWorldType = nullptr;
Entity* PhysicsWorldFactory(int, EntityType* type) { return new Node(type); }
void BeginClothSimulationDouble(void*, ValueCell*) { ++PhysicsWorldDoubleClothStarts(); }

}  // namespace

int& PhysicsWorldDoubleClothStarts() {
  // The counter outlives the type: unregistering leaves it alone, so it can still be read after
  // the teardown.
  static int starts = 0;
  return starts;
}

EntityType* RegisterPhysicsWorldDouble() {
  if (g_physicsWorldType) return g_physicsWorldType;
  // Set to zero only when the type is newly built. A second call while it is registered returns
  // above and keeps the count.
  PhysicsWorldDoubleClothStarts() = 0;
  g_physicsWorldType = new EntityType("PhysicsWorld", Node::s_type);
  g_physicsWorldType->SetFactory(PhysicsWorldFactory);
  g_physicsWorldType->AddMessageHandler("BeginClothSimulation", BeginClothSimulationDouble, nullptr,
                                        "PhysicsWorldDouble::BeginClothSimulation");
  g_physicsWorldType->Finalize();
  return g_physicsWorldType;
}

void UnregisterPhysicsWorldDouble() {
  delete g_physicsWorldType;
  g_physicsWorldType = nullptr;
}

namespace {

std::string ListenerNumbers(std::initializer_list<float> values) {
  std::string text;
  for (float v : values) {
    char number[32];
    std::snprintf(number, sizeof(number), "%g", static_cast<double>(v));
    // The empty text marks the first value, which gets the opening bracket; later ones get a
    // comma. The values 1, 2.5 and 3 become "(1,2.5,3)".
    text += (text.empty() ? "(" : ",") + std::string(number);
  }
  return text + ")";
}
EntityType* g_soundSystemType = nullptr;
Entity* SoundSystemFactory(int, EntityType* type) { return new Node(type); }
void SetListenerDouble(void*, ValueCell* cells) {
  // The arguments lie in signature order without gaps: the index in cell 0, the position in 1 to
  // 3, the orientation in 4 to 7 and the pan in 8 to 10. Listener 0 at (1, 2, 3) with no rotation
  // logs "listener 0 (1,2,3) (0,0,0,1)" and then the pan.
  const int32_t index = GetCellInt(&cells[0]);
  const Vector position(GetCellFloat(&cells[1]), GetCellFloat(&cells[2]), GetCellFloat(&cells[3]));
  const Quat orient(GetCellFloat(&cells[4]), GetCellFloat(&cells[5]), GetCellFloat(&cells[6]), GetCellFloat(&cells[7]));
  const Vector pan(GetCellFloat(&cells[8]), GetCellFloat(&cells[9]), GetCellFloat(&cells[10]));
  SoundListenerLog().push_back("listener " + std::to_string(index) + " " + ListenerNumbers({position.x, position.y, position.z}) +
                               " " + ListenerNumbers({orient.x, orient.y, orient.z, orient.w}) + " " +
                               ListenerNumbers({pan.x, pan.y, pan.z}));
}

// The older form: position, rotation and index, the pan at the position.
void SetListenerOlderDouble(void*, ValueCell* cells) {
  // Here the index comes last, so everything moves down by one cell: the position in 0 to 2, the
  // orientation in 3 to 6 and the index in 7. The line has the same form as in SetListenerDouble,
  // so a test can compare the log whichever message was sent.
  const Vector position(GetCellFloat(&cells[0]), GetCellFloat(&cells[1]), GetCellFloat(&cells[2]));
  const Quat orient(GetCellFloat(&cells[3]), GetCellFloat(&cells[4]), GetCellFloat(&cells[5]), GetCellFloat(&cells[6]));
  SoundListenerLog().push_back("listener " + std::to_string(GetCellInt(&cells[7])) + " " +
                               ListenerNumbers({position.x, position.y, position.z}) + " " +
                               ListenerNumbers({orient.x, orient.y, orient.z, orient.w}) + " " +
                               ListenerNumbers({position.x, position.y, position.z}));
}

}  // namespace

std::vector<std::string>& SoundListenerLog() {
  static std::vector<std::string> log;
  return log;
}

EntityType* RegisterSoundSystemNodeDouble() {
  // Cleared before the early return, so every call starts a new log, even when the type already
  // exists. The joint and physics world doubles reset their records only when they build their
  // type.
  SoundListenerLog().clear();
  if (g_soundSystemType) return g_soundSystemType;
  g_soundSystemType = new EntityType("SoundSystemNode", Node::s_type);
  g_soundSystemType->SetFactory(SoundSystemFactory);
  g_soundSystemType->AddMessageHandler("setListener(integer,vector,quaternion,vector)", SetListenerDouble, nullptr,
                                       "SoundSystemNodeDouble::SetListener");
  g_soundSystemType->AddMessageHandler("set_listener(vector,quaternion,integer)", SetListenerOlderDouble, nullptr,
                                       "SoundSystemNodeDouble::SetListenerOlder");
  g_soundSystemType->Finalize();
  return g_soundSystemType;
}

void UnregisterSoundSystemNodeDouble() {
  delete g_soundSystemType;
  g_soundSystemType = nullptr;
}


// --- The use trigger's neighbours: the written LockpickCtrl and the
// ViewportRenderHandler double.

namespace {

struct ViewportRenderHandlerDouble : ScriptModule<ViewportRenderHandlerDouble> {};
struct ViewportRenderHandlerDoubleRoot : ViewportRenderHandlerDouble::Block<ViewportRenderHandlerDoubleRoot> {
  // Both listener messages end here and are dropped. The handler exists so that the module accepts
  // them; the log is filled by the delivery watch in MakeUseTriggerNeighbours.
  void OnListener(EntityRef) {}
};
constexpr ScriptMessage<void(EntityRef)> kDoubleAddViewportRenderListener{"command_add_viewport_render_listener(eListener:entity)"};
constexpr ScriptMessage<void(EntityRef)> kDoubleRemoveViewportRenderListener{
    "command_remove_viewport_render_listener(eListener:entity)"};

}  // namespace

std::vector<std::string>& UseTriggerNeighbourLog() {
  static std::vector<std::string> log;
  return log;
}

// Call this before MakeUseTriggerNeighbours, which makes a ViewportRenderHandler by its script
// name and gets this double only if the override is in place.
void UseUseTriggerNeighbourDoubles(GameModuleKit& kit) {
  UseTriggerNeighbourLog().clear();
  kit.OverrideWithStrictDouble(
      kViewportRenderHandlerModuleIndex,
      [](int i) {
        using B = ViewportRenderHandlerDoubleRoot;
        // Registration sits in a function because the kit supplies the module index. The add and
        // remove messages are bound to the same method, as neither changes any state.
        return RegisterScriptModule<ViewportRenderHandlerDouble>(
            ScriptModuleHeader("ViewportRenderHandler", i).Base("Node"),
            {RootBlock<B>(), On<&B::OnListener>(kDoubleAddViewportRenderListener),
             On<&B::OnListener>(kDoubleRemoveViewportRenderListener)});
      },
      "the levels issue (ViewportRenderHandler)");
}

void MakeUseTriggerNeighbours(GameModuleKit& kit) {
  Entity* lockpick = kit.Make("LockpickCtrl", "lockpick");
  Entity* viewports = kit.Make("ViewportRenderHandler", "viewports");
  // Scripts find these two entities through library variables, so making them is not enough: the
  // lockpick goes into library 23 and the viewport handler into WorldLib. Both libraries must
  // exist by now.
  kit.Kit().SetPropertyValue(kit.Library(23), "g_eLockpickCtrl", EntityRef(lockpick));
  kit.Kit().SetPropertyValue(kit.Library(kWorldLibModuleIndex), "g_eViewportRenderHandler", EntityRef(viewports));
  // Watching starts last, so messages delivered while the two entities were being made are not in
  // the log. From here on, each delivery to either type adds a line with its target, message and
  // arguments. The log is not cleared here but in UseUseTriggerNeighbourDoubles.
  kit.Kit().WatchDeliveries({"LockpickCtrl", "ViewportRenderHandler"}, [](const ScriptDelivery& delivery) {
    UseTriggerNeighbourLog().push_back(ScriptKit::DescribeDelivery(delivery.target, delivery.messageId, delivery.cells));
  });
}
