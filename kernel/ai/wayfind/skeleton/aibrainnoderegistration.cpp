// The registered script type "AIBrainNode": its enumerations, properties,
// the "AIAgentInfo" struct, its messages, and the editor property groups
// that follow the behaviour and the avoidance type.
#include "kernel/ai/wayfind/skeleton/aibrainnode.h"

#include <cstring>

#include "kernel/ai/wayfind/skeleton/aifaketarget.h"
#include "kernel/ai/wayfind/skeleton/aiworldnode.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/interface/structtype.h"

namespace {

// A cast from void* moves no address, so n must be the address of the AIBrainNode itself.
// CreateBrainNodeEntity hands in an Entity*, which works only while the Entity part sits at the
// very start of the node.
AIBrainNode* BrainNodeOf(void* n) { return static_cast<AIBrainNode*>(n); }

// ---- plain member accessors
template <float WayfindNPCNode::*M>
float BrainFloat(void* n) {
  // The member is a template argument, so each property gets a plain function of its own that fits
  // the getter signature and needs no extra data to know its field.
  return BrainNodeOf(n)->*M;
}
// Stores the value as it comes, with no clamp and no side effect. A property whose change must do
// more, such as the agent type or the vehicle aggression, has its own thunk that calls the node's
// setter instead.
template <float WayfindNPCNode::*M>
void SetBrainFloat(void* n, float v) {
  BrainNodeOf(n)->*M = v;
}
template <Vector WayfindNPCNode::*M>
Vector BrainVector(void* n) {
  return BrainNodeOf(n)->*M;
}
template <Vector WayfindNPCNode::*M>
void SetBrainVector(void* n, const Vector& v) {
  BrainNodeOf(n)->*M = v;
}
// Serves the truth outputs only (arrived, hidden, in danger). They are registered with a null
// setter, which is why there is no matching byte setter here.
template <uint8_t WayfindNPCNode::*M>
uint8_t BrainByte(void* n) {
  return BrainNodeOf(n)->*M;
}
// The node holds its targets as EntityRef members, so the getter unwraps the reference and the
// setter below goes through Set rather than overwriting the member.
template <EntityRef WayfindNPCNode::*M>
Entity* BrainRef(void* n) {
  return (BrainNodeOf(n)->*M).Get();
}
template <EntityRef WayfindNPCNode::*M>
void SetBrainRef(void* n, Entity* e) {
  (BrainNodeOf(n)->*M).Set(e);
}
// Bit is a mask, not a bit number. With a flags word of 9, the masks 1 (path) and 8 (vision
// acuteness) read 1, and mask 2 (dynamic avoidance) reads 0.
template <uint32_t Bit>
uint8_t GetDebugBit(void* n) {
  return BrainNodeOf(n)->GetDebugFlag(Bit) ? 1 : 0;
}
// Any nonzero byte from the script side counts as on, and only the bit named by the template
// argument is passed on to be changed.
template <uint32_t Bit>
void SetDebugBit(void* n, uint8_t v) {
  BrainNodeOf(n)->SetDebugFlag(Bit, v != 0);
}

const char* GetWayfindNameThunk(void* n) { return BrainNodeOf(n)->GetWayfindName(); }
Vector GetVelocityThunk(void* n) { return BrainNodeOf(n)->GetAILinearVelocity(); }
void SetVelocityThunk(void* n, const Vector& v) { BrainNodeOf(n)->SetAILinearVelocity(v); }
Entity* GetVolumeThunk(void* n) { return BrainNodeOf(n)->GetAIPhysicsVolume(); }
void SetVolumeThunk(void* n, Entity* e) { BrainNodeOf(n)->SetAIPhysicsVolume(e); }
// Integer properties travel as uint32_t while the node stores int32_t; the casts here and in the
// thunks below keep the bits, so a negative value survives the trip both ways.
uint32_t GetFactionThunk(void* n) { return static_cast<uint32_t>(BrainNodeOf(n)->m_agentFaction); }
// There is no range check and no reset. CollectAgents reads the field on every query, so a new
// faction counts from the next query on. A value outside the enumeration, such as 3, is treated as
// hostile by the enemy filters of a character with faction 0.
void SetFactionThunk(void* n, uint32_t v) { BrainNodeOf(n)->m_agentFaction = static_cast<int32_t>(v); }
uint32_t GetAgentTypeThunk(void* n) { return static_cast<uint32_t>(BrainNodeOf(n)->m_agentType); }
// Goes through the node's setter because a new type also has to reset the behaviour state; writing
// the field directly would leave the old behaviour's results in place.
void SetAgentTypeThunk(void* n, uint32_t v) { BrainNodeOf(n)->SetAgentType(static_cast<int32_t>(v)); }
// The state is static, so the node argument is ignored: setting this property on one brain node
// changes what every brain node reads.
uint32_t GetDebugRenderThunk(void*) { return static_cast<uint32_t>(AIBrainNode::GetDebugRenderState()); }
void SetDebugRenderThunk(void*, uint32_t v) { AIBrainNode::SetDebugRenderState(static_cast<int32_t>(v)); }
float GetGotoDistLeftThunk(void* n) { return BrainNodeOf(n)->GetGotoDistLeft(); }
// Together with IgnoresThunk this backs properties that exist by name only: they read 1 whatever
// was written, and a write changes nothing.
float ReadsOneThunk(void*) { return 1.0f; }
void IgnoresThunk(void*, float) {}
uint32_t GetConstraintThunk(void* n) { return static_cast<uint32_t>(BrainNodeOf(n)->GetPathfindingConstraint()); }
void SetConstraintThunk(void* n, uint32_t v) { BrainNodeOf(n)->SetPathFindingConstraint(static_cast<int32_t>(v)); }
uint32_t GetAvoidanceTypeThunk(void* n) { return static_cast<uint32_t>(BrainNodeOf(n)->m_dynamicAvoidanceType); }
void SetAvoidanceTypeThunk(void* n, uint32_t v) { BrainNodeOf(n)->SetDynamicAvoidanceType(static_cast<int32_t>(v)); }
// The setter clamps the value to 0 to 1, so a script that writes 1.5 reads back 1. This is the one
// avoidance number that does not use the plain member setter.
void SetAggressionThunk(void* n, float v) { BrainNodeOf(n)->SetVehicleDynamicAvoidanceAggression(v); }
uint8_t GetIsReferenceThunk(void* n) { return BrainNodeOf(n)->GetIsReferencePoint() ? 1 : 0; }
// Writing this may take or give back a reference channel at once. A channel is taken only if the
// node is enabled, has a physics volume and holds none yet, but the flag is stored in any case, so
// the property can read true while referenceChannel still reads -1.
void SetIsReferenceThunk(void* n, uint8_t v) { BrainNodeOf(n)->SetIsReferencePoint(v != 0); }
// A node without a channel holds -1, which leaves here as 4294967295 and is -1 again once it is
// read as a signed integer.
uint32_t GetChannelThunk(void* n) { return static_cast<uint32_t>(BrainNodeOf(n)->GetReferenceChannel()); }
uint32_t GetDebugFlagsThunk(void* n) { return static_cast<uint32_t>(BrainNodeOf(n)->GetBrainDebugRenderingFlags()); }
// Replaces the whole word, so it also overwrites the bits behind the single show properties;
// writing 0 switches all of them off together.
void SetDebugFlagsThunk(void* n, uint32_t v) { BrainNodeOf(n)->SetBrainDebugRenderingFlags(static_cast<int32_t>(v)); }

// ---- messages: result cells first, then the arguments
void ActivateMSG(void* n, ValueCell*) { BrainNodeOf(n)->AddAIEntityToWorld(); }
void DeactivateMSG(void* n, ValueCell*) { BrainNodeOf(n)->RemoveAIEntityFromWorld(); }
// This message has no result, so its argument is already in cell 0. In the handlers that return
// something, cell 0 is the result and the arguments start at cell 1.
void AddDangerousEntityMSG(void* n, ValueCell* a) { BrainNodeOf(n)->AddDangerousEntity(GetCellEntity(a)); }
void RemoveDangerousEntityMSG(void* n, ValueCell* a) { BrainNodeOf(n)->RemoveDangerousEntity(GetCellEntity(a)); }
void ClearDangerousEntitiesMSG(void* n, ValueCell*) { BrainNodeOf(n)->ClearDangerousEntities(); }
// The truth returned here only says whether the request was taken up. The answer itself arrives
// later, through the IsPosReachableResult message, so a script must not read this result as
// reachable.
void IsPosReachableMSG(void* n, ValueCell* a) { SetCellTruth(a, BrainNodeOf(n)->IsPosReachable(GetCellVector(a + 1))); }
void IsAvoidingObstalceMSG(void* n, ValueCell* a) { SetCellTruth(a, BrainNodeOf(n)->IsAvoidingObstacle()); }
void GetObstacleAvoidanceDirectionMSG(void* n, ValueCell* a) {
  SetCellVector(a, BrainNodeOf(n)->GetObstacleAvoidanceDirection());
}
void IsTargetSeenMSG(void* n, ValueCell* a) { SetCellTruth(a, BrainNodeOf(n)->IsTargetSeen(GetCellEntity(a + 1))); }
void IsTargetHostileMSG(void* n, ValueCell* a) { SetCellTruth(a, BrainNodeOf(n)->IsTargetHostile(GetCellEntity(a + 1))); }
// The cell receives a null pointer when there is no nearest character, and also when this node is
// disabled or its entity is not in a world.
void GetNearestAIAgentMSG(void* n, ValueCell* a) { SetCellPointer(a, BrainNodeOf(n)->GetNearestAIAgent()); }
// The result is -1 when the node is disabled or its entity is not in a world, so scripts must test
// for it before using the number as a vertex.
void GetNearestReachableVertexMSG(void* n, ValueCell* a) { SetCellInt(a, BrainNodeOf(n)->GetNearestReachableVertex()); }

// Looks the type up by name in the current registry on each call and checks its kind before the
// cast. Null means no registry, an unknown name or a type that is not a list, and the callers that
// use the result stop on it.
ListType* ResolveBrainList(const char* name) {
  DataTypeRegistry* registry = DataTypeRegistry::GetCurrent();
  DataType* found = registry ? registry->ResolveDataType(name) : nullptr;
  return found && found->GetKind() == DATATYPE_LIST ? static_cast<ListType*>(found) : nullptr;
}

// The path in the list, resized to exactly its points; an empty path
// leaves the list as it was.
void GetCurrentPathMSG(void* n, ValueCell* a) {
  // The result is set to false first, so each early return below reports failure without having to
  // write it again.
  SetCellTruth(a, false);
  ListType* listType = ResolveBrainList("list(vector)");
  vec<Vector> points;
  // The path is asked for last, once the type and the list's storage are known to be there.
  // Nothing has touched the list up to this point, which is what keeps it unchanged on failure.
  if (!listType || !ListType::GetStorage(a + 1) || !BrainNodeOf(n)->GetCurrentPath(points)) return;
  // The operator takes a frame of cells: the new count in cell 0 and the list in cell 1. The
  // copied cell must refer to the caller's list, since the size is read back through a + 1 below.
  ValueCell resize[2] = {0, a[1]};
  SetCellInt(&resize[0], points.Count());
  listType->ExecuteOperator(ListType::OP_RESIZE, resize);
  // The elements are written by index, so the size must match first. If the resize did not take
  // effect the loop would run past the list's end; the result then stays false.
  if (listType->GetSize(a + 1) != points.Count()) return;
  // Old entries are overwritten, not appended to. A list of 5 entries given a path of 3 points is
  // cut to 3, and elements 0 to 2 receive the points in path order.
  for (int i = 0; i < points.Count(); ++i) SetCellVector(listType->GetElement(a + 1, i), points[i]);
  SetCellTruth(a, true);
}

// Turns one info into a script struct value in the given cell. The field numbers 0 to 6 follow the
// order of the fields in the AIAgentInfo signature in RegisterMessages, so a field added or moved
// there must be changed here too.
void WriteAgentInfo(const AIBrainNode::AgentInfo& info, ValueCell* cell) {
  StructType* type = AIBrainNode::s_agentInfoType;
  type->InitValue(cell);
  // Without an entry there are no field cells to write to. The cell has been through InitValue all
  // the same, and AppendAgents still destroys it.
  if (!StructType::GetEntry(cell)) return;
  // The cast to Entity* comes before the pointer loses its type in the cell, so that readers who
  // take it out as an Entity* get the right address. The fake target below needs the same.
  SetCellPointer(type->GetFieldCells(cell, 0), static_cast<Entity*>(info.agent));
  SetCellInt(type->GetFieldCells(cell, 1), info.faction);
  SetCellFloat(type->GetFieldCells(cell, 2), info.dist);
  SetCellTruth(type->GetFieldCells(cell, 3), info.isVisible);
  SetCellTruth(type->GetFieldCells(cell, 4), info.isSeen);
  SetCellTruth(type->GetFieldCells(cell, 5), info.seesMe);
  // Null when the character was perceived directly or not at all; set only when one of its fake
  // targets was what gave it away.
  SetCellPointer(type->GetFieldCells(cell, 6), static_cast<Entity*>(info.fakeTarget));
}

// Appends to the list argument; entries already there stay.
void AppendAgents(AIBrainNode* node, AIBrainNode::AgentListKind kind, float nearDistance, ValueCell* list) {
  ListType* listType = ResolveBrainList("list(AIAgentInfo)");
  // The struct type is null before RegisterMessages has run and again after
  // UnregisterAIBrainNodeType, and WriteAgentInfo uses it without a test of its own, so it has to
  // be checked here.
  if (!listType || !AIBrainNode::s_agentInfoType || !ListType::GetStorage(list)) return;
  vec<AIBrainNode::AgentInfo> infos;
  // The whole query runs into a local vector before the script list is touched. When the node is
  // disabled or has no entity in a world it yields nothing, and the list simply stays as it was.
  node->CollectAgents(kind, nearDistance, infos);
  for (const AIBrainNode::AgentInfo& info : infos) {
    // Same frame layout as for the resize: the operand in cell 0, the list in cell 1. The frame is
    // built anew for each agent, so no state is carried over from the previous one.
    ValueCell frame[2] = {0, *list};
    WriteAgentInfo(info, &frame[0]);
    listType->ExecuteOperator(ListType::OP_PUSHBACK, frame);
    // Pairs with the InitValue in WriteAgentInfo. Each pass sets up its own struct value in the
    // frame, so each pass must also end it, after the push has read it.
    AIBrainNode::s_agentInfoType->DestroyValue(&frame[0]);
  }
}

// One handler per list kind, with the kind fixed at compile time. The distance of 0 is only a
// filler, since CollectAgents looks at it for LIST_NEARBY alone.
template <AIBrainNode::AgentListKind K>
void AgentListMSG(void* n, ValueCell* a) {
  AppendAgents(BrainNodeOf(n), K, 0.0f, a);
}
// The message has no result, so the distance is cell 0 and the list is cell 1. The test is
// strictly less than: with a distance of 10, a character at 9.9 is listed and one at exactly 10 is
// not. Characters that are neither seen nor visible are listed too, with those flags false.
void GetNearbyAIAgentsMSG(void* n, ValueCell* a) {
  AppendAgents(BrainNodeOf(n), AIBrainNode::LIST_NEARBY, GetCellFloat(a), a + 1);
}

Entity* AIBrainNodeFactory(int, EntityType* type) { return new AIBrainNode(type); }
// Entity* turns into void* and then into AIBrainNode* with no type test, so this may be called for
// brain nodes only. It is registered together with the brain node type for that reason.
void CreateBrainNodeEntity(Entity* node) { BrainNodeOf(node)->CreateAIEntity(); }

// ---- editor groups
const char* const kFollowGroup[] = {"followtarget", "followdist", "followangle", "followcurrentdist",
                                    "followhasarrived"};
// The behaviour groups use the lower-case keys of kBrainMapKeys, so a name changed in one place
// must be changed in the other for MappedBrainId to find it in the map.
const char* const kFleeGroup[] = {"fleetarget", "fleeisindanger", "fleehasarrived"};
const char* const kGotoGroup[] = {"gotopos", "gotodistanceleft"};
const char* const kHideGroup[] = {"hidetarget", "hideishidden", "hidehasarrived"};
// The avoidance names are not among the map keys. MappedBrainId therefore falls through to
// GetPropertyId for them, and they must be spelled as they are in RegisterAvoidanceProperties.
const char* const kBipedGroup[] = {
    "bipedDynamicAvoidanceLookAheadDistance", "bipedDynamicAvoidanceLookAheadWidth",
    "bipedDynamicAvoidancePassingDistance", "bipedDynamicAvoidanceMaxDegreeRotationPerSec",
    "bipedDynamicAvoidanceUpdateFrequencyInSeconds"};
// The spelling of vehicleDynamicAvoidanceAggresion is the one the property is registered under;
// both must stay the same or the entry would no longer be found and disabled.
const char* const kVehicleGroup[] = {
    "vehicleDynamicAvoidanceMaxEntityDistance", "vehicleDynamicAvoidanceMinAvoidanceTime",
    "vehicleDynamicAvoidanceAggresion", "vehicleDynamicAvoidanceTooLateCutoffTime",
    "vehicleDynamicAvoidanceTooSoonCutoffTime"};

// The keys of the lower-case name map, filled after the properties.
const char* const kBrainMapKeys[] = {
    "aivelocity",          "physicsvolume",       "agentfaction",        "agenttype",
    "debugRendering",      "followtarget",        "followdist",          "followangle",
    "followcurrentdist",   "followhasarrived",    "fleetarget",          "fleeisindanger",
    "fleehasarrived",      "gotopos",             "gotodistanceleft",    "hidetarget",
    "hideishidden",        "hidehasarrived",      "subgoalmindist",      "endgoalmindist",
    "endgoalmaxdist",      "subgoalslowdowndist", "endgoalslowdowndist", "maxdeltaangleperframe",
    "maxspeed",            "pathfindingconstraint", "eyepos",            "headdir",
    "maxvisibilityhalfangledeg", "maxvisibilitydistance"};
// Derived from the key table, so the id array below grows with it and the two stay parallel.
const int kBrainMapKeyCount = static_cast<int>(sizeof(kBrainMapKeys) / sizeof(kBrainMapKeys[0]));
// Entry i holds the id of key i. The array starts out as zeros and holds real ids only after
// RegisterAIBrainNodeType has filled it, so MappedBrainId must not be relied on before that.
int32_t g_brainNameMap[kBrainMapKeyCount];

// Compares exactly, including case: "gotopos" matches key 13 and gives g_brainNameMap[13], while
// "gotoPos" matches no key and is looked up with GetPropertyId.
int32_t MappedBrainId(const char* key) {
  for (int i = 0; i < kBrainMapKeyCount; ++i) {
    if (std::strcmp(kBrainMapKeys[i], key) == 0) return g_brainNameMap[i];
  }
  return GetPropertyId(key);
}

// Taking the array by reference lets the compiler deduce N, so the loop covers the whole group
// without a separate count, for instance 5 names for kFollowGroup.
template <int N>
void DisableGroup(const char* const (&names)[N], Entity* node, vec<ValueCell*>& list) {
  for (const char* name : names) {
    const int32_t id = MappedBrainId(name);
    // An id of -1 means that the name is not known as a property; it is skipped so that the rest
    // of the group is still handled.
    if (id != -1) DisablePropertyInstances(id, node, list);
  }
}

}  // namespace

void AIBrainNode::CollectPropertyInstances(vec<ValueCell*>& list) {
  // The base class has to fill the list first, because everything after this line works by
  // disabling entries that are already in it.
  WayfindNPCNode::CollectPropertyInstances(list);
  // This property is disabled for every brain node, whatever its behaviour or avoidance type.
  const int32_t cacheId = GetPropertyId("includeInAIVisibilityCache");
  if (cacheId != -1) DisablePropertyInstances(cacheId, this, list);
  const bool keepGoto = m_agentType == GOTOAGENT, keepFollow = m_agentType == FOLLOWAGENT;
  const bool keepFlee = m_agentType == FLEEAGENT, keepHide = m_agentType == HIDEAGENT;
  // Only a known agent type hides groups; any other value leaves all four enabled. With GOTOAGENT
  // the follow, flee and hide groups are disabled and the goto group stays. Idle and wander have
  // no group of their own, so all four go.
  if (m_agentType >= IDLEAGENT && m_agentType <= HIDEAGENT) {
    if (!keepGoto) DisableGroup(kGotoGroup, this, list);
    if (!keepFollow) DisableGroup(kFollowGroup, this, list);
    if (!keepFlee) DisableGroup(kFleeGroup, this, list);
    if (!keepHide) DisableGroup(kHideGroup, this, list);
  }
  // Two separate tests rather than an else, so a type that is neither biped nor vehicle keeps both
  // groups enabled.
  if (m_dynamicAvoidanceType == AVOIDANCE_BIPED) DisableGroup(kVehicleGroup, this, list);
  if (m_dynamicAvoidanceType == AVOIDANCE_VEHICLE) DisableGroup(kBipedGroup, this, list);
}

namespace {

// Fixes the value type to "float" for the number properties. A caller passes null for both set and
// setName to make a value read-only, as followCurrentDist and gotoDistanceLeft do.
void AddBrainNumber(EntityType* type, const char* name, NumberGetter get, const char* getName, NumberSetter set,
               const char* setName, const char* descriptor) {
  type->AddNumberProperty(name, get, getName, set, setName, descriptor, "float");
}

// Registers a property that reads 1 and drops writes, and keeps it out of sight. Registration can
// return null, hence the test before SetHidden.
void AddBrainHiddenNumber(EntityType* type, const char* name, const char* getName, const char* setName) {
  PropertyDescriptor* d = type->AddNumberProperty(name, ReadsOneThunk, getName, IgnoresThunk, setName, "", "float");
  if (d) d->SetHidden(true);
}

// The mask picks the getter and setter at compile time, so the five show properties share one
// flags word and differ only in the template argument.
template <uint32_t Bit>
void AddDebugBit(EntityType* type, const char* name, const char* getName, const char* setName,
                 const char* descriptor) {
  PropertyDescriptor* d =
      type->AddTruthProperty(name, GetDebugBit<Bit>, getName, SetDebugBit<Bit>, setName, descriptor, "bool");
  if (d) d->SetHidden(true);
}

void RegisterBrainEnumerations(EntityType* type) {
  // The position in each array is the value scripts get, so the order must match the constants the
  // code compares with, such as GOTOAGENT in CollectPropertyInstances. The loops below use literal
  // counts: a new name also needs its count raised.
  static const char* const kAgentTypes[] = {"IDLEAGENT", "GOTOAGENT", "FOLLOWAGENT",
                                            "WANDERAGENT", "FLEEAGENT", "HIDEAGENT"};
  static const char* const kFactions[] = {"ALLYFACTION", "ENEMYFACTION", "NEUTRALFACTION"};
  static const char* const kConstraints[] = {"SHORTESTPATH", "STEALTH"};
  for (int i = 0; i < 6; ++i) type->AddEnumValue("AIAGENTTYPE", kAgentTypes[i], i);
  for (int i = 0; i < 3; ++i) type->AddEnumValue("AIAGENTFACTION", kFactions[i], i);
  for (int i = 0; i < 2; ++i) type->AddEnumValue("AIPATHFINDINGCONSTRAINTS", kConstraints[i], i);
}

// Settings are registered with a setter. What the behaviour reports back (current distance,
// arrived, hidden, in danger, distance left) gets a null setter, so scripts and the editor can
// read it but not overwrite it.
void RegisterBehaviourProperties(EntityType* type) {
  const char* agentCategory = "control=string|category=Agent Type Settings";
  const char* truthCategory = "control=truth|category=Agent Type Settings";
  type->AddStringProperty("wayfindName", GetWayfindNameThunk, "AIBrainNode::GetWayfindName", nullptr, nullptr,
                          "control=string", "const char*");
  type->AddVectorProperty("aiVelocity", GetVelocityThunk, "AIBrainNode::GetAILinearVelocity", SetVelocityThunk,
                          "AIBrainNode::SetAILinearVelocity", "control=string", "ConstVectorRef");
  type->AddEntityPropertyOf(RegisterCollisionNodeType(), "physicsVolume", GetVolumeThunk,
                            "AIBrainNode::GetAIPhysicsVolume", SetVolumeThunk, "AIBrainNode::SetAIPhysicsVolume",
                            "control=entityref|mode=Rel|caption=Physics Volume", "CollisionNode*");
  // The item numbers are the stored values and must agree with the AIAGENTFACTION enumeration;
  // here the editor shows value 0 as Player while scripts know it as ALLYFACTION.
  type->AddIntegerProperty("agentFaction", GetFactionThunk, "AIBrainNode::GetAIAgentFaction", SetFactionThunk,
                           "AIBrainNode::SetAIAgentFaction", "control=dropdown|items=Player:0,Enemy:1,Neutral:2", "int");
  // The numbers in the item list repeat the AIAGENTTYPE values, for example Flee:4 and FLEEAGENT
  // at index 4. A new behaviour has to be added to both, and to the range test in
  // CollectPropertyInstances.
  type->AddIntegerProperty("agentType", GetAgentTypeThunk, "AIBrainNode::GetAgentType", SetAgentTypeThunk,
                           "AIBrainNode::SetAgentType",
                           "control=dropdown|items=Idle:0,Goto:1,Follow:2,Wander:3,Flee:4,Hide:5", "int");
  PropertyDescriptor* debug = type->AddIntegerProperty(
      "debugRendering", GetDebugRenderThunk, "AIBrainNode::GetDebugRenderState", SetDebugRenderThunk,
      "AIBrainNode::SetDebugRenderState",
      "control=dropdown|items=None:0,Visible Objects:1,Visible Agents:2,Visible Enemies:3,Seen Agents:4,Seen "
      "Enemies:5,Nearest Agent:6,Nearest Visible Agent:7,Nearest Visible Enemy:8,Nearest Seen Agent:9,Nearest Seen "
      "Enemy:10,Nearest Reachable Vertex:11",
      "int");
  if (debug) debug->SetHidden(true);
  type->AddEntityProperty("followTarget", BrainRef<&WayfindNPCNode::m_followTarget>, "AIBrainNode::GetFollowTarget",
                          SetBrainRef<&WayfindNPCNode::m_followTarget>, "AIBrainNode::SetFollowTarget",
                          "control=entityref|mode=Abs|caption=Follow Target|category=Agent Type Settings", "Entity*");
  AddBrainNumber(type, "followDist", BrainFloat<&WayfindNPCNode::m_followDist>, "AIBrainNode::GetFollowDist",
            SetBrainFloat<&WayfindNPCNode::m_followDist>, "AIBrainNode::SetFollowDist", agentCategory);
  AddBrainNumber(type, "followAngle", BrainFloat<&WayfindNPCNode::m_followAngle>, "AIBrainNode::GetFollowAngle",
            SetBrainFloat<&WayfindNPCNode::m_followAngle>, "AIBrainNode::SetFollowAngle", agentCategory);
  AddBrainNumber(type, "followCurrentDist", BrainFloat<&WayfindNPCNode::m_followCurrentDist>,
            "AIBrainNode::GetFollowCurrentDist", nullptr, nullptr, agentCategory);
  type->AddTruthProperty("followHasArrived", BrainByte<&WayfindNPCNode::m_followHasArrived>,
                         "AIBrainNode::GetFollowHasArrived", nullptr, nullptr, truthCategory, "bool");
  type->AddEntityProperty("fleeTarget", BrainRef<&WayfindNPCNode::m_fleeTarget>, "AIBrainNode::GetFleeTarget",
                          SetBrainRef<&WayfindNPCNode::m_fleeTarget>, "AIBrainNode::SetFleeTarget",
                          "control=entityref|mode=Abs|caption=Flee Target|category=Agent Type Settings", "Entity*");
  type->AddTruthProperty("fleeIsInDanger", BrainByte<&WayfindNPCNode::m_fleeIsInDanger>,
                         "AIBrainNode::GetFleeIsInDanger", nullptr, nullptr, truthCategory, "bool");
  type->AddTruthProperty("fleeHasArrived", BrainByte<&WayfindNPCNode::m_fleeHasArrived>,
                         "AIBrainNode::GetFleeHasArrived", nullptr, nullptr, truthCategory, "bool");
  type->AddVectorProperty("gotoPos", BrainVector<&WayfindNPCNode::m_gotoPos>, "AIBrainNode::GetGotoPos",
                          SetBrainVector<&WayfindNPCNode::m_gotoPos>, "AIBrainNode::SetGotoPos", agentCategory,
                          "ConstVectorRef");
  AddBrainNumber(type, "gotoDistanceLeft", GetGotoDistLeftThunk, "AIBrainNode::GetGotoDistLeft", nullptr, nullptr,
            agentCategory);
  type->AddEntityProperty("hideTarget", BrainRef<&WayfindNPCNode::m_hideTarget>, "AIBrainNode::GetHideTarget",
                          SetBrainRef<&WayfindNPCNode::m_hideTarget>, "AIBrainNode::SetHideTarget",
                          "control=entityref|mode=Abs|caption=Hide Target|category=Agent Type Settings", "Entity*");
  type->AddTruthProperty("hideIsHidden", BrainByte<&WayfindNPCNode::m_hideIsHidden>, "AIBrainNode::GetHideIsHidden",
                         nullptr, nullptr, truthCategory, "bool");
  type->AddTruthProperty("hideHasArrived", BrainByte<&WayfindNPCNode::m_hideHasArrived>,
                         "AIBrainNode::GetHideHasArrived", nullptr, nullptr, truthCategory, "bool");
}

void RegisterPathProperties(EntityType* type) {
  const char* pathCategory = "control=string|category=Pathfinding Settings";
  AddBrainNumber(type, "subGoalMinDist", BrainFloat<&WayfindNPCNode::m_subGoalMinDist>, "AIBrainNode::GetSubGoalMinDist",
            SetBrainFloat<&WayfindNPCNode::m_subGoalMinDist>, "AIBrainNode::SetSubGoalMinDist", pathCategory);
  AddBrainNumber(type, "endGoalMinDist", BrainFloat<&WayfindNPCNode::m_endGoalMinDist>, "AIBrainNode::GetEndGoalMinDist",
            SetBrainFloat<&WayfindNPCNode::m_endGoalMinDist>, "AIBrainNode::SetEndGoalMinDist", pathCategory);
  AddBrainNumber(type, "endGoalMaxDist", BrainFloat<&WayfindNPCNode::m_endGoalMaxDist>, "AIBrainNode::GetEndGoalMaxDist",
            SetBrainFloat<&WayfindNPCNode::m_endGoalMaxDist>, "AIBrainNode::SetEndGoalMaxDist", pathCategory);
  // The three hidden numbers hold no state on the node. They keep their names registered, and
  // those names are also among the keys of the name map.
  AddBrainHiddenNumber(type, "subGoalSlowDownDist", "AIBrainNode::GetSubGoalSlowDownDist",
                  "AIBrainNode::SetSubGoalSlowDownDist");
  AddBrainHiddenNumber(type, "endGoalSlowDownDist", "AIBrainNode::GetEndGoalSlowDownDist",
                  "AIBrainNode::SetEndGoalSlowDownDist");
  AddBrainHiddenNumber(type, "maxDeltaAnglePerFrame", "AIBrainNode::GetMaxDeltaAnglePerFrame",
                  "AIBrainNode::SetMaxDeltaAnglePerFrame");
  AddBrainNumber(type, "maxSpeed", BrainFloat<&WayfindNPCNode::m_maxSpeed>, "AIBrainNode::GetAIAgentMaxSpeed",
            SetBrainFloat<&WayfindNPCNode::m_maxSpeed>, "AIBrainNode::SetAIAgentMaxSpeed", pathCategory);
  // The value is kept by the entity's brain, not by the node: it reads 0 without an entity, and a
  // write made then is lost instead of being applied later.
  type->AddIntegerProperty("pathFindingConstraint", GetConstraintThunk, "AIBrainNode::GetPathfindingConstraint",
                           SetConstraintThunk, "AIBrainNode::SetPathFindingConstraint",
                           "control=dropdown|items=Shortest Path:0,Stealth:1|category=Pathfinding Settings", "int");
  // The limits of 10 and 100 are part of the editor descriptor only. The setter is the plain
  // member one, so a script can store a value outside them.
  AddBrainNumber(type, "pathSearchRadius", BrainFloat<&WayfindNPCNode::m_pathSearchRadius>,
            "AIBrainNode::GetFlatDataModeSearchRadius", SetBrainFloat<&WayfindNPCNode::m_pathSearchRadius>,
            "AIBrainNode::SetFlatDataModeSearchRadius",
            "control=slider|min=10.0|max=100.0|category=Pathfinding Settings");
}

// One row per avoidance number. Only the caption differs between their descriptors, so the row
// holds just that and the loop in RegisterAvoidanceProperties builds the rest.
struct BrainAvoidanceRow {
  const char* name;
  NumberGetter get;
  const char* getName;
  NumberSetter set;
  const char* setName;
  const char* caption;
};

void RegisterAvoidanceProperties(EntityType* type) {
  // Changing this property does more than store a number: the node's setter swaps the middleware
  // entity for a new one, and the choice decides which of the two groups below stays enabled in
  // the editor.
  type->AddIntegerProperty("dynamicAvoidanceType", GetAvoidanceTypeThunk, "AIBrainNode::GetDynamicAvoidanceType",
                           SetAvoidanceTypeThunk, "AIBrainNode::SetDynamicAvoidanceType",
                           "control=dropdown|items=Biped:0,Vehicle:1|caption=Dynamic Avoidance Type|category=Dynamic "
                           "Obstacle Avoidance",
                           "int");
  typedef WayfindNPCNode N;
  static const BrainAvoidanceRow kRows[] = {
      {"bipedDynamicAvoidanceLookAheadDistance", BrainFloat<&N::m_bipedLookAheadDistance>,
       "AIBrainNode::GetDynamicAvoidanceLookAheadDistance", SetBrainFloat<&N::m_bipedLookAheadDistance>,
       "AIBrainNode::SetDynamicAvoidanceLookAheadDistance", "Look Ahead Distance"},
      {"bipedDynamicAvoidanceLookAheadWidth", BrainFloat<&N::m_bipedLookAheadWidth>,
       "AIBrainNode::GetDynamicAvoidanceLookAheadWidth", SetBrainFloat<&N::m_bipedLookAheadWidth>,
       "AIBrainNode::SetDynamicAvoidanceLookAheadWidth", "Look Ahead Width"},
      {"bipedDynamicAvoidancePassingDistance", BrainFloat<&N::m_bipedPassingDistance>,
       "AIBrainNode::GetDynamicAvoidancePassingDistance", SetBrainFloat<&N::m_bipedPassingDistance>,
       "AIBrainNode::SetDynamicAvoidancePassingDistance", "Passing Distance"},
      {"bipedDynamicAvoidanceMaxDegreeRotationPerSec", BrainFloat<&N::m_bipedMaxDegreeRotationPerSec>,
       "AIBrainNode::GetDynamicAvoidanceMaxDegreeRotationPerSec", SetBrainFloat<&N::m_bipedMaxDegreeRotationPerSec>,
       "AIBrainNode::SetDynamicAvoidanceMaxDegreeRotationPerSec", "Max Rotation/Sec (degrees)"},
      {"bipedDynamicAvoidanceUpdateFrequencyInSeconds", BrainFloat<&N::m_bipedUpdateFrequencyInSeconds>,
       "AIBrainNode::GetDynamicAvoidanceUpdateFrequencyInSeconds", SetBrainFloat<&N::m_bipedUpdateFrequencyInSeconds>,
       "AIBrainNode::SetDynamicAvoidanceUpdateFrequencyInSeconds", "Update Frequency In Seconds"},
      {"vehicleDynamicAvoidanceMaxEntityDistance", BrainFloat<&N::m_vehicleMaxEntityDistance>,
       "AIBrainNode::GetVehicleDynamicAvoidanceMaxEntityDistance", SetBrainFloat<&N::m_vehicleMaxEntityDistance>,
       "AIBrainNode::SetVehicleDynamicAvoidanceMaxEntityDistance", "Avoidance Radius"},
      {"vehicleDynamicAvoidanceMinAvoidanceTime", BrainFloat<&N::m_vehicleMinAvoidanceTime>,
       "AIBrainNode::GetVehicleDynamicAvoidanceMinAvoidanceTime", SetBrainFloat<&N::m_vehicleMinAvoidanceTime>,
       "AIBrainNode::SetVehicleDynamicAvoidanceMinAvoidanceTime", "Min Avoidance Duration"},
      {"vehicleDynamicAvoidanceAggresion", BrainFloat<&N::m_vehicleAggression>,
       "AIBrainNode::GetVehicleDynamicAvoidanceAggression", SetAggressionThunk,
       "AIBrainNode::SetVehicleDynamicAvoidanceAggression", "Aggression"},
      {"vehicleDynamicAvoidanceTooLateCutoffTime", BrainFloat<&N::m_vehicleTooLateCutoffTime>,
       "AIBrainNode::GetVehicleDynamicAvoidanceTooLateCutoffTime", SetBrainFloat<&N::m_vehicleTooLateCutoffTime>,
       "AIBrainNode::SetVehicleDynamicAvoidanceTooLateCutoffTime", "Too late to react cutoff (sec)"},
      {"vehicleDynamicAvoidanceTooSoonCutoffTime", BrainFloat<&N::m_vehicleTooSoonCutoffTime>,
       "AIBrainNode::GetVehicleDynamicAvoidanceTooSoonCutoffTime", SetBrainFloat<&N::m_vehicleTooSoonCutoffTime>,
       "AIBrainNode::SetVehicleDynamicAvoidanceTooSoonCutoffTime", "Too early to react cutoff (sec)"},
  };
  for (const BrainAvoidanceRow& row : kRows) {
    // For the caption "Passing Distance" this yields "control=string|caption=Passing
    // Distance|category=Dynamic Obstacle Avoidance". The text lives only for this pass of the
    // loop.
    Str descriptor("control=string|caption=");
    descriptor += row.caption;
    descriptor += "|category=Dynamic Obstacle Avoidance";
    AddBrainNumber(type, row.name, row.get, row.getName, row.set, row.setName, descriptor.CStr());
  }
}

void RegisterVisionAndDebugProperties(EntityType* type) {
  typedef WayfindNPCNode N;
  type->AddVectorProperty("eyePos", BrainVector<&N::m_eyePos>, "AIBrainNode::GetEyePos", SetBrainVector<&N::m_eyePos>,
                          "AIBrainNode::SetEyePos", "control=string", "ConstVectorRef");
  type->AddVectorProperty("headDir", BrainVector<&N::m_headDir>, "AIBrainNode::GetHeadDirection",
                          SetBrainVector<&N::m_headDir>, "AIBrainNode::SetHeadDirection", "control=string",
                          "ConstVectorRef");
  AddBrainNumber(type, "maxVisibilityHalfAngleDeg", BrainFloat<&N::m_maxVisibilityHalfAngleDeg>,
            "AIBrainNode::GetMaxVisibilityAngleDeg", SetBrainFloat<&N::m_maxVisibilityHalfAngleDeg>,
            "AIBrainNode::SetMaxVisibilityAngleDeg", "control=string");
  AddBrainNumber(type, "maxVisibilityDistance", BrainFloat<&N::m_maxVisibilityDistance>,
            "AIBrainNode::GetMaxVisibilityDistance", SetBrainFloat<&N::m_maxVisibilityDistance>,
            "AIBrainNode::SetMaxVisibilityDistance", "control=string");
  type->AddTruthProperty("isReferencePoint", GetIsReferenceThunk, "AIBrainNode::GetIsReferencePoint",
                         SetIsReferenceThunk, "AIBrainNode::SetIsReferencePoint",
                         "control=truth|category=AI Reference Position", "bool");
  // Given in metres: the channel callback multiplies it by the middleware's length of one metre.
  // The callback reads the member each time it is called, so a new radius needs no new
  // registration of the channel.
  AddBrainNumber(type, "referenceRadius", BrainFloat<&N::m_referenceRadius>, "AIBrainNode::GetReferenceRadius",
            SetBrainFloat<&N::m_referenceRadius>, "AIBrainNode::SetReferenceRadius",
            "control=slider|category=AI Reference Position");
  // Read-only, because a channel number is valid only together with its holder table entry and
  // callback, which AcquireReferenceChannel and ReleaseReferenceChannel change as one.
  type->AddIntegerProperty("referenceChannel", GetChannelThunk, "AIBrainNode::GetReferenceChannel", nullptr, nullptr,
                           "control=static|category=AI Reference Position", "int");
  AddDebugBit<AIBrainNode::DEBUG_SHOW_PATH>(type, "showPath", "AIBrainNode::GetBrainDebugShowPath",
                                            "AIBrainNode::SetBrainDebugShowPath",
                                            "control=truth|caption=Path|category=AI Debug Rendering");
  AddDebugBit<AIBrainNode::DEBUG_SHOW_VELOCITY_VECTOR>(
      type, "showVelocityVector", "AIBrainNode::GetBrainDebugShowVelocityVector",
      "AIBrainNode::SetBrainDebugShowVelocityVector", "control=truth|caption=Velocity|category=AI Debug Rendering");
  AddDebugBit<AIBrainNode::DEBUG_SHOW_DYNAMIC_AVOIDANCE>(
      type, "showDynamicAvoidance", "AIBrainNode::GetBrainDebugShowDynamicAvoidance",
      "AIBrainNode::SetBrainDebugShowDynamicAvoidance",
      "control=truth|caption=Dynamic Avoidance|category=AI Debug Rendering");
  AddDebugBit<AIBrainNode::DEBUG_SHOW_VISION_ACUTENESS>(
      type, "showVisionAcuteness", "AIBrainNode::GetBrainDebugShowVisionAcuteness",
      "AIBrainNode::SetBrainDebugShowVisionAcuteness", "control=truth|caption=Vision|category=AI Debug Rendering");
  AddDebugBit<AIBrainNode::DEBUG_SHOW_VISIBILITY_INFO>(
      type, "showVisibilityInfo", "AIBrainNode::GetBrainDebugShowVisibilityInfo",
      "AIBrainNode::SetBrainDebugShowVisibilityInfo",
      "control=truth|caption=Visibility Info|category=AI Debug Rendering");
  // The same word that the show properties above pick apart, offered whole: 33 means path (1) plus
  // velocity vector (32).
  PropertyDescriptor* flags = type->AddIntegerProperty(
      "brainDebugRenderingFlags", GetDebugFlagsThunk, "AIBrainNode::GetBrainDebugRenderingFlags", SetDebugFlagsThunk,
      "AIBrainNode::SetBrainDebugRenderingFlags", "", "int");
  if (flags) flags->SetHidden(true);
}

// The signature text decides the cell layout its function must expect: with a result type after
// the last colon, cell 0 is the result; without one, cell 0 is the first argument.
struct BrainHandler {
  const char* signature;
  MessageHandlerFunction function;
  const char* name;
};

void AddBrainHandlers(EntityType* type, const BrainHandler* handlers, int count) {
  for (int i = 0; i < count; ++i) type->AddMessageHandler(handlers[i].signature, handlers[i].function, nullptr,
                                                          handlers[i].name);
}

void RegisterMessages(EntityType* type) {
  static const BrainHandler kFirst[] = {
      {"Activate", ActivateMSG, "AIBrainNode::ActivateMSG"},
      {"Deactivate", DeactivateMSG, "AIBrainNode::DeactivateMSG"},
      {"AddDangerousEntity(entity)", AddDangerousEntityMSG, "AIBrainNode::AddDangerousEntityMSG"},
      {"RemoveDangerousEntity(entity)", RemoveDangerousEntityMSG, "AIBrainNode::RemoveDangerousEntityMSG"},
      {"ClearDangerousEntities", ClearDangerousEntitiesMSG, "AIBrainNode::ClearDangerousEntitiesMSG"},
      {"IsPosReachable(pos:vector):truth", IsPosReachableMSG, "AIBrainNode::IsPosReachableMSG"},
  };
  // The count is written out, so a row added to a table takes effect only when the number in its
  // call is raised as well. The same holds for the other two tables.
  AddBrainHandlers(type, kFirst, 6);
  // A message the node sends rather than handles, so it is declared without a function. The id is
  // kept for SendIsPosReachableResult.
  AIBrainNode::s_isPosReachableResultId = type->AddMessage("IsPosReachableResult(truth)");
  static const BrainHandler kSecond[] = {
      {"GetCurrentPath(pathPoints:list(vector)):truth", GetCurrentPathMSG, "AIBrainNode::GetCurrentPathMSG"},
      {"IsAvoidingObstacle:truth", IsAvoidingObstalceMSG, "AIBrainNode::IsAvoidingObstalceMSG"},
      {"GetObstacleAvoidanceDirection:vector", GetObstacleAvoidanceDirectionMSG,
       "AIBrainNode::GetObstacleAvoidanceDirectionMSG"},
      {"IsTargetSeen(target:entity,seenfaketarget:entity):truth", IsTargetSeenMSG, "AIBrainNode::IsTargetSeenMSG"},
      {"IsTargetHostile(entity):truth", IsTargetHostileMSG, "AIBrainNode::IsTargetHostileMSG"},
      {"GetNearestAIAgent:entity", GetNearestAIAgentMSG, "AIBrainNode::GetNearestAIAgentMSG"},
      {"GetNearestReachableVertex:integer", GetNearestReachableVertexMSG,
       "AIBrainNode::GetNearestReachableVertexMSG"},
  };
  AddBrainHandlers(type, kSecond, 7);
  // The struct must be registered before the list type and the signatures below that name it. Its
  // field order is what WriteAgentInfo relies on by index.
  AIBrainNode::s_agentInfoType = type->AddStructType(
      "AIAgentInfo(aiagent:entity,faction:integer,dist:number,isvisible:truth,isseen:truth,seesme:truth,"
      "faketarget:entity)");
  // The returned type is not needed here; the call resolves the list type before the signatures in
  // kLists refer to it. AppendAgents looks it up again for itself.
  ResolveBrainList("list(AIAgentInfo)");
  static const BrainHandler kLists[] = {
      {"GetAllAIAgents(agents:list(AIAgentInfo))", AgentListMSG<AIBrainNode::LIST_ALL>,
       "AIBrainNode::GetAllAIAgentsMSG"},
      {"GetVisibleAIAgents(agents:list(AIAgentInfo))", AgentListMSG<AIBrainNode::LIST_VISIBLE>,
       "AIBrainNode::GetVisibleAIAgentsMSG"},
      {"GetVisibleAIEnemies(agents:list(AIAgentInfo))", AgentListMSG<AIBrainNode::LIST_VISIBLE_ENEMIES>,
       "AIBrainNode::GetVisibleAIEnemiesMSG"},
      {"GetVisibleAIAllies(agents:list(AIAgentInfo))", AgentListMSG<AIBrainNode::LIST_VISIBLE_ALLIES>,
       "AIBrainNode::GetVisibleAIAlliesMSG"},
      {"GetSeenAIEnemies(agents:list(AIAgentInfo))", AgentListMSG<AIBrainNode::LIST_SEEN_ENEMIES>,
       "AIBrainNode::GetSeenAIEnemiesMSG"},
      {"GetSeenAIAllies(agents:list(AIAgentInfo))", AgentListMSG<AIBrainNode::LIST_SEEN_ALLIES>,
       "AIBrainNode::GetSeenAIAlliesMSG"},
      {"GetNearbyAIAgents(number,agents:list(AIAgentInfo))", GetNearbyAIAgentsMSG,
       "AIBrainNode::GetNearbyAIAgentsMSG"},
  };
  AddBrainHandlers(type, kLists, 7);
}

}  // namespace

EntityType* RegisterAIBrainNodeType() {
  if (AIBrainNode::s_type) return AIBrainNode::s_type;
  // This empties the holder table and makes all 16 channels free, so it may run only while no
  // brain node holds one. The guard above keeps a repeated registration from doing that to live
  // nodes.
  AIBrainNode::InitReferenceChannels();
  EntityType* type = new EntityType("AIBrainNode", RegisterNodeType());
  AIBrainNode::s_type = type;
  WayfindNPCNode::s_brainType = type;
  type->SetFactory(AIBrainNodeFactory);
  RegisterBrainEnumerations(type);
  RegisterBehaviourProperties(type);
  RegisterPathProperties(type);
  RegisterAvoidanceProperties(type);
  RegisterVisionAndDebugProperties(type);
  // The ids exist only once the properties are registered, so this has to stay after the four
  // calls above.
  for (int i = 0; i < kBrainMapKeyCount; ++i) g_brainNameMap[i] = GetPropertyId(kBrainMapKeys[i]);
  RegisterMessages(type);
  type->Finalize();
  // Comes last, so that the kind is announced with a type whose properties and messages are
  // complete.
  SetAINodeKind(AI_NODE_BRAIN, type, CreateBrainNodeEntity);
  return type;
}

void UnregisterAIBrainNodeType() {
  // Withdrawn first, so that nothing can reach the type or the create function through the node
  // kind while the type is being taken down.
  SetAINodeKind(AI_NODE_BRAIN, nullptr, nullptr);
  AIBrainNode::s_agentInfoType = nullptr;
  AIBrainNode::s_isPosReachableResultId = static_cast<uint32_t>(-1);
  WayfindNPCNode::s_brainType = nullptr;
  delete AIBrainNode::s_type;
  // Clearing the pointer is what lets the type be registered again: RegisterAIBrainNodeType
  // returns s_type whenever it is set, and would otherwise hand out the deleted type.
  AIBrainNode::s_type = nullptr;
}
