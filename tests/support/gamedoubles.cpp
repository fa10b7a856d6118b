#include "tests/support/gamedoubles.h"

#include <cstdio>

#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatype.h"

namespace worldlibdouble {

using Holder = WorldLibDouble::Property<EntityRef>;
const Holder kPhysicsWorld{"g_ePhysicsWorld:entity", nullptr, nullptr, 3};
const Holder kAIWorld{"g_eAIWorld:entity", nullptr, nullptr, 3};
const Holder kCombatOrchestrator{"g_eCombatOrchestrator:entity", nullptr, nullptr, 3};
const Holder kHolder3{"worldLibDoubleHolder3:entity", nullptr, nullptr, 3};
const Holder kHolder4{"worldLibDoubleHolder4:entity", nullptr, nullptr, 3};
const Holder kHolder5{"worldLibDoubleHolder5:entity", nullptr, nullptr, 3};
const Holder kHolder6{"worldLibDoubleHolder6:entity", nullptr, nullptr, 3};
const Holder kKillHeight{"worldLibDoubleKillHeight:entity", nullptr, nullptr, 3};
const WorldLibDouble::Property<float> kGameClock{"worldLibDoubleGameClock:number", "0", nullptr, 3};
const WorldLibDouble::Property<float> kNumber9{"worldLibDoubleNumber9:number", "0", nullptr, 3};
const WorldLibDouble::Property<float> kRealClock{"worldLibDoubleRealClock:number", "0", nullptr, 3};
const WorldLibDouble::Property<float> kNumber11{"worldLibDoubleNumber11:number", "0", nullptr, 3};
const WorldLibDouble::Property<float> kNumber12{"worldLibDoubleNumber12:number", "0", nullptr, 3};
// How groups 20 to 31 are divided among ragdolls (COLLISION_GROUP_TYPES ends at 19).
const WorldLibDouble::Property<int32_t> kFirstNonDynamicGroup{"worldLibDoubleFirstNonDynamicGroup:integer", "20", nullptr, 3};
const WorldLibDouble::Property<int32_t> kFirstDynamicGroup{"worldLibDoubleFirstDynamicGroup:integer", "24", nullptr, 3};
const WorldLibDouble::Property<int32_t> kFirstPairedGroup{"worldLibDoubleFirstPairedGroup:integer", "28", nullptr, 3};
const WorldLibDouble::Property<int32_t> kCollisionGroupCount{"worldLibDoubleCollisionGroupCount:integer", "32", nullptr, 3};

std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}
bool& LowViolence() {
  static bool lowViolence = false;
  return lowViolence;
}

struct WorldFunctions : WorldLibDouble::Functions<WorldFunctions> {
  void SetTimeMultiplier(float nMultiplier) {
    char text[64];
    std::snprintf(text, sizeof(text), "SetTimeMultiplier(%g)", nMultiplier);
    Calls().push_back(text);
  }
  void TestIsLowViolence(ScriptReply<bool> out) { out = LowViolence(); }
  void SetCollisionGroupForNode(EntityRef eNode, int32_t iGroup) {
    const char* name = eNode.Get() && eNode.Get()->GetName() ? eNode.Get()->GetName() : "null";
    Calls().push_back(std::string("SetCollisionGroupForNode(") + name + "," + std::to_string(iGroup) + ")");
  }
};
constexpr ScriptFunctionRef<&WorldFunctions::SetTimeMultiplier> kSetTimeMultiplier{"SetTimeMultiplier(nMultiplier:number)"};
constexpr ScriptFunctionRef<&WorldFunctions::TestIsLowViolence> kTestIsLowViolence{"TestIsLowViolence():truth"};
constexpr ScriptFunctionRef<&WorldFunctions::SetCollisionGroupForNode> kSetCollisionGroupForNode{
    "SetCollisionGroupForNode(eNode:entity,iGroup:integer)"};

}  // namespace worldlibdouble

Script* RegisterWorldLibDouble(int moduleIndex) {
  using namespace worldlibdouble;
  Calls().clear();
  LowViolence() = false;
  return RegisterScriptModule<WorldLibDouble>(ScriptModuleHeader("WorldLib", moduleIndex).Base("Node").Library(),
                                              {Function(kSetTimeMultiplier), Function(kTestIsLowViolence),
                                               Function(kSetCollisionGroupForNode),
                                               RootBlock<SharedRoot<WorldLibDouble>>()});
}

namespace {
template <typename T>
PropertyRef<T> WorldLibProperty(const WorldLibDouble::Property<T>& decl) {
  return PropertyRef<T>(WorldLibDouble::GetLibraryEntity(), decl.GetModule(), decl.GetIndex());
}
}  // namespace

float WorldLibGameClock() { return WorldLibProperty(worldlibdouble::kGameClock).Get(); }
float WorldLibRealClock() { return WorldLibProperty(worldlibdouble::kRealClock).Get(); }

void AdvanceWorldLibClocks(float gameSeconds, float realSeconds) {
  WorldLibProperty(worldlibdouble::kGameClock) = WorldLibGameClock() + gameSeconds;
  WorldLibProperty(worldlibdouble::kRealClock) = WorldLibRealClock() + realSeconds;
}

namespace {

class CharacterNodeDouble : public PivotNode {
public:
  explicit CharacterNodeDouble(EntityType* type) : PivotNode(type) {}
  EntityRef m_body;
};
EntityType* g_characterNodeType = nullptr;
std::vector<std::string> g_boneNames;

void GetBoneIndexDouble(void*, ValueCell* cells) {
  const char* name = GetCellText(cells + 1);
  int32_t index = -1;
  for (size_t i = 0; name && i < g_boneNames.size(); ++i) {
    if (g_boneNames[i] == name) index = static_cast<int32_t>(i);
  }
  SetCellInt(cells, index);
}

// The animated model-space position of a bone (zero for an unknown index).
std::vector<Vector> g_bonePositions;
void GetBoneAnimModelPosDouble(void*, ValueCell* cells) {
  const int32_t index = GetCellInt(cells + 3);
  const Vector at = index >= 0 && index < static_cast<int32_t>(g_bonePositions.size()) ? g_bonePositions[static_cast<size_t>(index)]
                                                                                         : Vector(0.0f, 0.0f, 0.0f);
  SetCellVector(cells, at);
}
uint32_t GetNumBonesDouble(void*) { return static_cast<uint32_t>(g_boneNames.size()); }

Entity* CharacterNodeFactory(int, EntityType* type) { return new CharacterNodeDouble(type); }
Entity* GetBody(void* node) { return static_cast<CharacterNodeDouble*>(node)->m_body.Get(); }
void SetBody(void* node, Entity* body) { static_cast<CharacterNodeDouble*>(node)->m_body = EntityRef(body); }

}  // namespace

EntityType* RegisterCharacterNodeDouble() {
  if (g_characterNodeType) return g_characterNodeType;
  g_characterNodeType = new EntityType("Character", PivotNode::s_type);
  g_characterNodeType->SetFactory(CharacterNodeFactory);
  g_characterNodeType->AddEntityProperty("physics", GetBody, "CharacterNodeDouble::GetBody", SetBody,
                                         "CharacterNodeDouble::SetBody", nullptr, "Entity*");
  g_characterNodeType->AddMessageHandler("GetBoneIndex(string):integer", GetBoneIndexDouble, nullptr,
                                          "CharacterNodeDouble::GetBoneIndex");
  g_characterNodeType->AddMessageHandler("GetBoneAnimModelPos(integer):vector", GetBoneAnimModelPosDouble, nullptr,
                                          "CharacterNodeDouble::GetBoneAnimModelPos");
  g_characterNodeType->AddIntegerProperty("numBones", GetNumBonesDouble, "CharacterNodeDouble::GetNumBones", nullptr,
                                          nullptr, "control=string", "int");
  g_characterNodeType->Finalize();
  return g_characterNodeType;
}

void UnregisterCharacterNodeDouble() {
  delete g_characterNodeType;
  g_characterNodeType = nullptr;
  g_boneNames.clear();
  g_bonePositions.clear();
}

void SetCharacterNodeDoubleBones(const std::vector<std::string>& names) { g_boneNames = names; }
void SetCharacterNodeDoubleBonePositions(const std::vector<Vector>& positions) { g_bonePositions = positions; }

namespace {

class BoneAttacherDouble : public PivotNode {
public:
  explicit BoneAttacherDouble(EntityType* type) : PivotNode(type) {}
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
  static int starts = 0;
  return starts;
}

EntityType* RegisterPhysicsWorldDouble() {
  if (g_physicsWorldType) return g_physicsWorldType;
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
