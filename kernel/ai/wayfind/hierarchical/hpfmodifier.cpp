/*
 * Builds a path finder's modifiers from its data tree and supplies defaults for the families the
 * data leaves without an active member. Each family holds instances of one interface, one of them
 * active. CHpfModifiers::ReadParam offers a key to the families in turn; a key naming an interface
 * creates an instance through the factory of its class record, while a "Modifiers_" list sends its
 * children back through the path finder's ReadParam and then picks the active member. Complete
 * belongs after all reading, because it fills only families that still have no active member. A
 * family owns an instance once Append has accepted it.
 */
#include "kernel/ai/wayfind/hierarchical/hpfmodifier.h"

#include <cstring>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/kernel/points.h"
#include "kernel/ai/wayfind/pathfinding/constraints.h"

namespace Nav {

// Keeps its own copy of the name, so the caller's string need not outlive the call. A null name
// becomes an empty string; a failed allocation leaves m_name null.
CHpfModifier::CHpfModifier(CHierarchicalPathFinder* pathFinder, const char* name)
    : m_pathFinder(pathFinder), m_name(nullptr) {
  const size_t length = name ? std::strlen(name) : 0;
  m_name = static_cast<char*>(Allocate(static_cast<uint32_t>(length + 1)));
  if (!m_name) return;
  if (length) std::memcpy(m_name, name, length);
  m_name[length] = 0;
}

CHpfModifier::~CHpfModifier() { Free(m_name); }

// The fallback for parameters: a key starting with an underscore is accepted and ignored, while
// any other key, or a missing one, is refused and makes Init fail.
bool CHpfModifier::ReadParam(const CData* node) {
  const char* key = node ? node->GetKey() : nullptr;
  return key && key[0] == '_';
}

// A null node is valid and leaves the instance as constructed; CompleteHpfFamily relies on this
// for its defaults. Otherwise one refused child fails the whole instance.
bool CHpfModifier::Init(const CData* node) {
  if (!node) return true;
  for (uint32_t i = 0; i < node->GetChildCount(); ++i) {
    const CData* child = node->GetChild(i);
    // The class name was already used to create this instance, so it is not a parameter.
    if (KeysEqual(child->GetKey(), "Class")) continue;
    if (!ReadParam(child)) return false;
  }
  return true;
}

// The basic cost is the constraint's own; without a constraint it returns false and leaves cost
// unwritten.
bool IGoto::GetCost(CEntity* entity, const CPointWrapper& from, const CPointWrapper& to, IConstraint* constraint,
                    float* cost) {
  return constraint && constraint->GetPointWrapperCost(entity, from, to, cost);
}

namespace {

const char kHpfModifierListPrefix[] = "Modifiers_";
// sizeof counts the terminating zero, so the length is 11 - 1 = 10.
const uint32_t kHpfModifierListPrefixLength = sizeof(kHpfModifierListPrefix) - 1;

// The key begins with "Modifiers_" (any case).
bool IsHpfModifierListKey(const char* key) {
  for (uint32_t i = 0; i < kHpfModifierListPrefixLength; ++i) {
    const char a = key[i], b = kHpfModifierListPrefix[i];
    // A key shorter than the prefix ends here, before anything past its terminator is read.
    if (!a) return false;
    // Setting bit 0x20 folds the case of letters: 'M' (0x4D) becomes 0x6D, the same as 'm'.
    if (a != b && (a | 0x20) != (b | 0x20)) return false;
  }
  return true;
}

// Makes an instance of the record's class for an interface node (value or
// name: the instance name, child "Class": the class) and appends it.
template <class Interface, class Record>
bool CreateHpfModifierInstance(CHierarchicalPathFinder* pathFinder, CData* node,
                               CHpfModifierFamily<Interface>& family) {
  // XML gives the instance name as the node's text; a cooked big file,
  // whose branches carry no text, as the branch's name.
  const char* instanceName = node->GetValue() ? node->GetValue() : node->GetName();
  const char* className = node->GetChildValue("Class");
  // Both names are required: the class selects the factory, and a list's "default" entry finds the
  // instance by its name.
  if (!instanceName || !instanceName[0] || !className) return false;
  const Record* record = FindClass<Record>(className);
  // A record without a factory describes a class that cannot be instantiated from data.
  if (!record || !record->GetFactory()) return false;
  Interface* instance = record->GetFactory()(pathFinder, instanceName);
  if (!instance) return false;
  // A refused instance is not kept: it would be owned by no one.
  if (!instance->Init(node) || !family.Append(instance)) {
    delete instance;
    return false;
  }
  return true;
}

// The first item whose name equals the default name (any case).
template <class Interface>
Interface* FindHpfModifierByName(CHpfModifierFamily<Interface>& family, const char* name) {
  for (uint32_t i = 0; i < family.GetCount(); ++i) {
    Interface* item = family.GetItem(i);
    if (item->GetName() && KeysEqual(item->GetName(), name)) return item;
  }
  return nullptr;
}

// A "Modifiers_<I...>" node: its children through the path finder's own
// ReadParam, "default" remembered; then the active member.
template <class Interface>
bool ReadHpfModifierList(CHierarchicalPathFinder* pathFinder, CData* node, CHpfModifierFamily<Interface>& family) {
  // Room for all children is enough, as a child naming this interface adds one instance and a
  // "default" child adds none.
  if (!family.Reserve(node->GetChildCount())) return false;
  const char* defaultName = nullptr;
  for (uint32_t i = 0; i < node->GetChildCount(); ++i) {
    CData* child = node->GetChild(i);
    if (KeysEqual(child->GetKey(), "default")) {
      // Only remembered here, because the instance it names may come later in the list.
      defaultName = child->GetValue();
      continue;
    }
    if (!pathFinder->ReadParam(child)) return false;
  }
  Interface* named = defaultName ? FindHpfModifierByName(family, defaultName) : nullptr;
  if (named) family.SetActive(named);
  // Covers a missing or unknown default name. With items "a" and "b", the default "B" activates
  // "b"; the default "c" activates "a", unless a member was already active.
  if (!family.GetActive() && family.GetCount() > 0) family.SetActive(family.GetItem(0));
  return true;
}

// 1: the key was this family's and accepted, -1 refused, 0 not its key.
template <class Interface, class Record>
int ReadHpfFamilyKey(CHierarchicalPathFinder* pathFinder, CData* node, CHpfModifierFamily<Interface>& family,
                     const char* interfaceName) {
  const char* key = node->GetKey();
  if (KeysEqual(key, interfaceName))
    return CreateHpfModifierInstance<Interface, Record>(pathFinder, node, family) ? 1 : -1;
  // The prefix test must come first, as it proves that the key is long enough to skip 10
  // characters. "Modifiers_IGoto" then leaves "IGoto" to compare.
  if (!IsHpfModifierListKey(key) || !KeysEqual(key + kHpfModifierListPrefixLength, interfaceName)) return 0;
  return ReadHpfModifierList(pathFinder, node, family) ? 1 : -1;
}

// The completion step of one family.
template <class Interface, class Record>
bool CompleteHpfFamily(CHierarchicalPathFinder* pathFinder, CHpfModifierFamily<Interface>& family,
                       const char* defaultClass) {
  // A choice made by the data stands; the default class matters only when nothing is active.
  if (family.GetActive()) return true;
  const Record* record = FindClass<Record>(defaultClass);
  for (uint32_t i = 0; i < family.GetCount(); ++i) {
    Interface* item = family.GetItem(i);
    // An instance from the data that is of the default class, or derived from it, is preferred to
    // a new one, so its parameters are kept.
    if (record && IsKindOf<Record>(item->GetClass(), record)) {
      family.SetActive(item);
      return true;
    }
  }
  // Reached when the family is empty or holds only other kinds. In both cases a fresh default is
  // added and made active.
  if (!record || !record->GetFactory()) return false;
  Interface* instance = record->GetFactory()(pathFinder, "default");
  if (!instance) return false;
  // As with instances read from data, ownership passes only with a successful Append, so a failure
  // must delete the instance here.
  if (!instance->Init(nullptr) || !family.Append(instance)) {
    delete instance;
    return false;
  }
  family.SetActive(instance);
  return true;
}

}  // namespace

// The first family that recognises the key ends the search, even when it refuses the content,
// since only 0 lets the next one try.
CHpfModifiers::ReadAnswer CHpfModifiers::ReadParam(CHierarchicalPathFinder* pathFinder, CData* node) {
  if (!node || !node->GetKey()) return kNotAModifierKey;
  int answer = ReadHpfFamilyKey<IRefineGoal, CRefineGoalClass>(pathFinder, node, refineGoal, "IRefineGoal");
  if (!answer)
    answer = ReadHpfFamilyKey<IDetectGoalReached, CDetectGoalReachedClass>(pathFinder, node, detectGoalReached,
                                                                            "IDetectGoalReached");
  if (!answer)
    answer = ReadHpfFamilyKey<IDetectGoalChanged, CDetectGoalChangedClass>(pathFinder, node, detectGoalChanged,
                                                                            "IDetectGoalChanged");
  if (!answer)
    answer = ReadHpfFamilyKey<ICanGo, CCanGoClass>(pathFinder, node, canGo, "ICanGo");
  if (!answer)
    answer = ReadHpfFamilyKey<IDetectAccident, CDetectAccidentClass>(pathFinder, node, detectAccident,
                                                                      "IDetectAccident");
  if (!answer)
    answer = ReadHpfFamilyKey<ISelectPathNodeCandidate, CSelectPathNodeCandidateClass>(
        pathFinder, node, selectPathNodeCandidate, "ISelectPathNodeCandidate");
  if (!answer)
    answer = ReadHpfFamilyKey<IDetectPathNodeReached, CDetectPathNodeReachedClass>(
        pathFinder, node, detectPathNodeReached, "IDetectPathNodeReached");
  if (!answer)
    answer = ReadHpfFamilyKey<IComputeTargetPoint, CComputeTargetPointClass>(pathFinder, node, computeTargetPoint,
                                                                              "IComputeTargetPoint");
  if (!answer) answer = ReadHpfFamilyKey<IGoto, CGotoClass>(pathFinder, node, gotoFamily, "IGoto");
  if (!answer) answer = ReadHpfFamilyKey<ISteering, CSteeringClass>(pathFinder, node, steering, "ISteering");
  if (!answer)
    answer = ReadHpfFamilyKey<IFindNodesFromPositions, CFindNodesFromPositionsClass>(
        pathFinder, node, findNodesFromPositions, "IFindNodesFromPositions");
  // Keeps a key that belongs to no family apart from one that was recognised but refused, so the
  // caller can tell a foreign key from bad data.
  return answer == 0 ? kNotAModifierKey : (answer > 0 ? kAccepted : kRejected);
}

// Stops at the first family that cannot be completed and returns false; the families before it
// keep their active members, and a second call would pass over them.
bool CHpfModifiers::Complete(CHierarchicalPathFinder* pathFinder) {
  // The completion's own order (ISteering before IGoto, IGoto before
  // IComputeTargetPoint), not the storage order.
  return CompleteHpfFamily<IRefineGoal, CRefineGoalClass>(pathFinder, refineGoal, "CRefineGoal_Trivial") &&
         CompleteHpfFamily<IDetectGoalReached, CDetectGoalReachedClass>(pathFinder, detectGoalReached,
                                                                         "CDetectGoalReached_Distance2D5") &&
         CompleteHpfFamily<IDetectGoalChanged, CDetectGoalChangedClass>(pathFinder, detectGoalChanged,
                                                                         "CDetectGoalChanged_Distance3D") &&
         CompleteHpfFamily<IDetectAccident, CDetectAccidentClass>(pathFinder, detectAccident,
                                                                   "CDetectAccident_PredictMove") &&
         CompleteHpfFamily<ISelectPathNodeCandidate, CSelectPathNodeCandidateClass>(
             pathFinder, selectPathNodeCandidate, "CSelectPathNodeCandidate_NextPathNode") &&
         CompleteHpfFamily<IDetectPathNodeReached, CDetectPathNodeReachedClass>(
             pathFinder, detectPathNodeReached, "CDetectPathNodeReached_Distance2D5") &&
         CompleteHpfFamily<ICanGo, CCanGoClass>(pathFinder, canGo, "CCanGo_AiMesh") &&
         CompleteHpfFamily<ISteering, CSteeringClass>(pathFinder, steering, "CSteering_SimpleBiped") &&
         CompleteHpfFamily<IGoto, CGotoClass>(pathFinder, gotoFamily, "CGoto_GapDynamicAvoidance_v2") &&
         CompleteHpfFamily<IComputeTargetPoint, CComputeTargetPointClass>(pathFinder, computeTargetPoint,
                                                                           "CComputeTargetPoint_Queue") &&
         CompleteHpfFamily<IFindNodesFromPositions, CFindNodesFromPositionsClass>(
             pathFinder, findNodesFromPositions, "CFindNodesFromPositions_NearestReachable");
}

void CHpfModifiers::ResetAll() {
  refineGoal.ResetAll();
  detectGoalReached.ResetAll();
  detectGoalChanged.ResetAll();
  detectAccident.ResetAll();
  selectPathNodeCandidate.ResetAll();
  detectPathNodeReached.ResetAll();
  canGo.ResetAll();
  steering.ResetAll();
  gotoFamily.ResetAll();
  computeTargetPoint.ResetAll();
  findNodesFromPositions.ResetAll();
}

// Target point, goto and steering go in the reverse of the order in which Complete fills them, so
// a later one is deleted before those completed ahead of it.
void CHpfModifiers::DeleteAll() {
  refineGoal.DeleteAll();
  detectGoalReached.DeleteAll();
  detectGoalChanged.DeleteAll();
  detectAccident.DeleteAll();
  selectPathNodeCandidate.DeleteAll();
  detectPathNodeReached.DeleteAll();
  canGo.DeleteAll();
  computeTargetPoint.DeleteAll();
  gotoFamily.DeleteAll();
  steering.DeleteAll();
  findNodesFromPositions.DeleteAll();
}

}  // namespace Nav
