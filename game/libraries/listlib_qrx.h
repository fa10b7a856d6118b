/*
 * Gives game scripts one set of list operations, each written once as a C++ member and called
 * through a reference that carries its script signature. The members hold no data of their own:
 * callers pass in the list, and the library edits it in place or writes an answer to the reply.
 * Larger operations are built from smaller ones, so registering an entity first grows the list,
 * and the sort asks the search for each insert position. Growth goes by index and under a shared
 * limit, so a caller that needs an entry checks the size again after asking for it.
 */
#pragma once
// ListLib: the list library of the game scripts (entity registries whose
// slots keep their index, lists grown to a minimum size, sample windows,
// averages, searches and a sort). Other modules call its members through
// these references, with the ListLib entity as self.
#include "game/gamemodules.h"

// An empty type that only names the module: it is the template argument that ties the functions,
// the references and the registration to one another.
struct ListLib : ScriptModule<ListLib> {};

namespace listlib {

// Lists grown to an index (registries by id, tables by row) hold at most this
// many entries: a larger index is refused with a log line instead of growing.
constexpr int32_t kGrowthIndexLimit = 65536;

// The bodies behind the script functions. A member that answers takes its ScriptReply first, ahead
// of the script arguments, and one without a reply only changes its list. A list parameter reaches
// the caller's own list, which is why EntityListRegisterEntity can grow it through a sibling call
// and then see the new size.
struct ListFunctions : ListLib::Functions<ListFunctions> {
  void EntityListRegisterEntity(ScriptReply<bool> out, ScriptList<EntityRef> list, int32_t i, EntityRef e);  // 0
  // Takes the slot number, where the next member takes the entity and looks for its slots itself.
  void EntityListUnregisterEntityByIndex(ScriptList<EntityRef> list, int32_t i);                          // 1
  void EntityListUnregisterEntity(ScriptList<EntityRef> list, EntityRef e);                               // 2
  void EntityListGetEntity(ScriptReply<EntityRef> out, ScriptList<EntityRef> list, int32_t i);            // 3
  // Not a pure query: when no slot is free it appends one, so the list may be longer afterwards.
  void EntityListGetUnusedIndex(ScriptReply<int32_t> out, ScriptList<EntityRef> list);                    // 4
  void EntityListGetDropdownString(ScriptReply<ScriptText> out, ScriptList<EntityRef> list);              // 5
  // The answer is the index the entity went to, which can differ from the index asked for; the
  // caller has to store the answer.
  void EntityListStopmodeRegistration(ScriptReply<int32_t> out, ScriptList<EntityRef> list, int32_t i,
                                      EntityRef e);                                                       // 6
  // In this and the other expanders minSize is the last index that must exist, not a length: 0
  // asks for one entry.
  void EntityListExpand(ScriptList<EntityRef> list, int32_t minSize);                                     // 7
  void EntityListListExpand(ScriptList<ScriptList<EntityRef>> list, int32_t minSize);                     // 8
  void TruthListExpand(ScriptList<bool> list, int32_t minSize);                                           // 9
  void NumberListExpand(ScriptList<float> list, int32_t minSize);                                         // 10
  void VectorListExpand(ScriptList<Vector> list, int32_t minSize);                                        // 11
  void IntegerListListExpand(ScriptList<ScriptList<int32_t>> list, int32_t minSize);                      // 12
  // Both numbers are last indexes, the first for the outer list and the second for the rows that
  // get added.
  void VectorListListExpand(ScriptList<ScriptList<Vector>> list, int32_t row, int32_t column);            // 13
  // The one flat expander whose filler is chosen by the caller; the others use an empty reference,
  // false, zero or a default vector.
  void IntegerListExpand(ScriptList<int32_t> list, int32_t minSize, int32_t value);                       // 14
  void ValuedIntegerListListExpand(ScriptList<ScriptList<int32_t>> list, int32_t count, int32_t minSize,
                                   int32_t value);                                                        // 15
  // Shortens the list, so it suits plain collections and sets, not registries in which others
  // remember an index.
  void EntityListErase(ScriptList<EntityRef> list, EntityRef e);                                          // 16
  void NumberListDataAverage(ScriptReply<float> out, ScriptList<float> list);                             // 17
  void VectorListDataAverage(ScriptReply<Vector> out, ScriptList<Vector> list);                           // 18
  // Takes rows as samples and columns as channels, and answers one average for each column.
  void VectorListListDataAverage(ScriptReply<ScriptList<Vector>> out, ScriptList<ScriptList<Vector>> rows);  // 19
  void VectorListFIFO(ScriptList<Vector> list, Vector v);                                                 // 20
  void VectorListListFIFO(ScriptList<ScriptList<Vector>> list, ScriptList<Vector> v);                     // 21
  // This and listmax answer a position, not the number found there; -1 means the list was empty.
  void listmin(ScriptReply<int32_t> out, ScriptList<float> numbers);                                      // 22
  void listmax(ScriptReply<int32_t> out, ScriptList<float> numbers);                                      // 23
  // Expects ascending input when the answer is used as an insert position, as SortIntegerList
  // does.
  void FindFirstBiggerInteger(ScriptReply<int32_t> out, ScriptList<int32_t> list, int32_t value);         // 24
  // Answers a new list and leaves the one passed in unsorted.
  void SortIntegerList(ScriptReply<ScriptList<int32_t>> out, ScriptList<int32_t> list);                   // 25
  // Uniqueness holds only as long as entries are added through this member; nothing in the list
  // itself enforces it.
  void EntitySetAdd(ScriptList<EntityRef> set, EntityRef e);                                              // 26
};

using L = ListFunctions;
// Each reference binds a member to its signature text. The script arguments stand in the C++ order
// without the reply, whose type follows the last colon: ScriptReply<bool> here becomes truth,
// ScriptList<EntityRef> becomes list(entity). Change a member's parameters and its text together.
constexpr ScriptFunctionRef<&L::EntityListRegisterEntity> kEntityListRegisterEntity{"EntityListRegisterEntity(entityList:list(entity),iIndex:integer,e:entity):truth"};
constexpr ScriptFunctionRef<&L::EntityListUnregisterEntityByIndex> kEntityListUnregisterEntityByIndex{"EntityListUnregisterEntityByIndex(entityList:list(entity),iIndex:integer)"};
constexpr ScriptFunctionRef<&L::EntityListUnregisterEntity> kEntityListUnregisterEntity{"EntityListUnregisterEntity(entityList:list(entity),e:entity)"};
constexpr ScriptFunctionRef<&L::EntityListGetEntity> kEntityListGetEntity{"EntityListGetEntity(entityList:list(entity),iIndex:integer):entity"};
constexpr ScriptFunctionRef<&L::EntityListGetUnusedIndex> kEntityListGetUnusedIndex{"EntityListGetUnusedIndex(entityList:list(entity)):integer"};
constexpr ScriptFunctionRef<&L::EntityListGetDropdownString> kEntityListGetDropdownString{"EntityListGetDropdownString(entityList:list(entity)):string"};
constexpr ScriptFunctionRef<&L::EntityListStopmodeRegistration> kEntityListStopmodeRegistration{"EntityListStopmodeRegistration(eEntityList:list(entity),iIndex:integer,e:entity):integer"};
constexpr ScriptFunctionRef<&L::EntityListExpand> kEntityListExpand{"EntityListExpand(eEntityList:list(entity),iMinSize:integer)"};
constexpr ScriptFunctionRef<&L::EntityListListExpand> kEntityListListExpand{"EntityListListExpand(eListList:list(list(entity)),iMinSize:integer)"};
// The parameter name says entity, but the type decides: this list holds truth values, as the C++
// side does with bool.
constexpr ScriptFunctionRef<&L::TruthListExpand> kTruthListExpand{"TruthListExpand(eEntityList:list(truth),iMinSize:integer)"};
constexpr ScriptFunctionRef<&L::NumberListExpand> kNumberListExpand{"NumberListExpand(eEntityList:list(number),iMinSize:integer)"};
constexpr ScriptFunctionRef<&L::VectorListExpand> kVectorListExpand{"VectorListExpand(eEntityList:list(vector),iMinSize:integer)"};
constexpr ScriptFunctionRef<&L::IntegerListListExpand> kIntegerListListExpand{"IntegerListListExpand(intList:list(list(integer)),iMinSize:integer)"};
constexpr ScriptFunctionRef<&L::VectorListListExpand> kVectorListListExpand{"VectorListListExpand(vList:list(list(vector)),iRow:integer,iColumn:integer)"};
constexpr ScriptFunctionRef<&L::IntegerListExpand> kIntegerListExpand{"IntegerListExpand(iList:list(integer),iMinSize:integer,iValue:integer)"};
// The argument order is row index, outer index, value, and both indexes are integers, so swapped
// arguments would still compile.
constexpr ScriptFunctionRef<&L::ValuedIntegerListListExpand> kValuedIntegerListListExpand{"ValuedIntegerListListExpand(iButtonList:list(list(integer)),iCount:integer,iMinSize:integer,iValue:integer)"};
constexpr ScriptFunctionRef<&L::EntityListErase> kEntityListErase{"EntityListErase(eList:list(entity),e:entity)"};
constexpr ScriptFunctionRef<&L::NumberListDataAverage> kNumberListDataAverage{"NumberListDataAverage(nList:list(number)):number"};
constexpr ScriptFunctionRef<&L::VectorListDataAverage> kVectorListDataAverage{"VectorListDataAverage(vList:list(vector)):vector"};
constexpr ScriptFunctionRef<&L::VectorListListDataAverage> kVectorListListDataAverage{"VectorListListDataAverage(vList:list(list(vector))):list(vector)"};
constexpr ScriptFunctionRef<&L::VectorListFIFO> kVectorListFIFO{"VectorListFIFO(vList:list(vector),vNew:vector)"};
constexpr ScriptFunctionRef<&L::VectorListListFIFO> kVectorListListFIFO{"VectorListListFIFO(vList:list(list(vector)),vNew:list(vector))"};
constexpr ScriptFunctionRef<&L::listmin> klistmin{"listmin(numbers:list(number)):integer"};
constexpr ScriptFunctionRef<&L::listmax> klistmax{"listmax(numbers:list(number)):integer"};
constexpr ScriptFunctionRef<&L::FindFirstBiggerInteger> kFindFirstBiggerInteger{"FindFirstBiggerInteger(nList:list(integer),iVal:integer):integer"};
constexpr ScriptFunctionRef<&L::SortIntegerList> kSortIntegerList{"SortIntegerList(iList:list(integer)):list(integer)"};
constexpr ScriptFunctionRef<&L::EntitySetAdd> kEntitySetAdd{"EntitySetAdd(eSet:list(entity),eNew:entity)"};
// EntityListListExpand's locals, for every type that registers its body.
extern const ScriptLocalDecl kEntityListListExpandLocals[2];

}  // namespace listlib
