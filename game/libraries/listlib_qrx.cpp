// ListLib: lists that game scripts keep in their own properties. Entity
// registries clear a slot instead of removing it, so that every registered
// entity keeps its index; growth appends until a given index exists.
#include "game/libraries/listlib_qrx.h"

#include <string>

#include "kernel/script/builtin/formatscriptstring.h"
#include "kernel/script/entity/entity.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

namespace listlib {

// Whether a list may grow until index exists; an index at or past the
// limit is refused with one line, so a wild id from data costs nothing.
bool IndexWithinGrowthLimit(int32_t index) {
  // The last index allowed is 65535, which makes a list of 65536 entries; 65536 itself is refused.
  // Negative values pass this test, so callers have to deal with them first.
  if (index < kGrowthIndexLimit) return true;
  FormLogLine("ListLib: index %d is past the %d entries a list grows to\n", index, kGrowthIndexLimit);
  return false;
}

// Appends value until index minSize exists; a longer list stays as it is.
// Growing stops at the first append that fails (the list is full or memory
// ran out): the list keeps what it holds.
template <typename E, typename V>
void GrowListToIndex(ScriptList<E> list, int32_t minSize, const V& value) {
  // The size test comes first so that a list already long enough never logs a refusal. It also
  // ends the call for a negative minSize, since no size is below 0.
  if (list.Size() > minSize || !IndexWithinGrowthLimit(minSize)) return;
  // minSize is an index, so the loop runs up to and including it: a list of 2 with minSize 4 gets
  // appends at sizes 2, 3 and 4 and ends with 5 entries.
  for (int32_t size = list.Size(); size <= minSize; ++size) {
    list.PushBack(value);
    // The size is the only sign of a failed append that is looked at here; without this test the
    // loop would go on trying for every remaining index.
    if (list.Size() != size + 1) return;
  }
}

// One registry entry of the drop-down text: "name:index,".
std::string FormatDropdownEntry(const char* name, int32_t index) {
  // The formatted text is a heap block owned by this function. It is copied into the string before
  // FreeMem releases it, and a null result becomes an empty entry. Name "Door" with index 3 gives
  // "Door:3,".
  char* text = FormatScriptString(2, "%0:%1,", g_stringType, name, g_integerType, index);
  std::string entry = text ? text : "";
  if (text) FreeMem(text);
  return entry;
}

// Puts e into slot i and replaces whatever the slot held. With i = 5 on a list of 2, the list
// grows to 6 entries: slots 2 to 4 are empty and slot 5 holds e.
void ListFunctions::EntityListRegisterEntity(ScriptReply<bool> out, ScriptList<EntityRef> list, int32_t i,
                                             EntityRef e) {
  // A negative index registers nothing, and says so.
  if (i < 0) {
    out = false;
    return;
  }
  // Has to run before the bounds test, which then sees the size that growth really reached.
  HANDLER_CALL(kEntityListExpand, list, i);
  // An index the list could not grow to registers nothing either.
  if (i >= list.Size()) {
    out = false;
    return;
  }
  list[i] = e;
  out = true;
}

// Clears the slot without moving its neighbours; an index outside the list is ignored.
void ListFunctions::EntityListUnregisterEntityByIndex(ScriptList<EntityRef> list, int32_t i) {
  if (i >= 0 && i < list.Size()) list[i] = EntityRef();
}

// Goes through the whole list instead of stopping at the first match, so an entity registered in
// several slots leaves all of them.
void ListFunctions::EntityListUnregisterEntity(ScriptList<EntityRef> list, EntityRef e) {
  for (int32_t i = 0; i < list.Size(); ++i) {
    if (list[i].Get().Get() == e.Get()) list[i] = EntityRef();
  }
}

// An index outside the list answers the same empty reference as a cleared slot, so the caller
// cannot tell the two apart.
void ListFunctions::EntityListGetEntity(ScriptReply<EntityRef> out, ScriptList<EntityRef> list, int32_t i) {
  out = i >= 0 && i < list.Size() ? list[i].Get() : EntityRef();
}

// Takes the lowest empty slot, else appends one: {A, empty, B} answers 1, while {A, B} grows and
// answers 2. The slot is not reserved, so a second call before anything is stored there answers
// the same index.
void ListFunctions::EntityListGetUnusedIndex(ScriptReply<int32_t> out, ScriptList<EntityRef> list) {
  for (int32_t i = 0; i < list.Size(); ++i) {
    if (!list[i].Get().Get()) {
      out = i;
      return;
    }
  }
  list.PushBack(EntityRef());
  out = list.Size() - 1;
}

// Skips empty slots but writes the real slot index, so a choice in the drop-down leads straight
// back to the list: {Door, empty, Lamp} gives "Door:0,Lamp:2".
void ListFunctions::EntityListGetDropdownString(ScriptReply<ScriptText> out, ScriptList<EntityRef> list) {
  std::string text;
  for (int32_t i = 0; i < list.Size(); ++i) {
    Entity* entity = list[i].Get().Get();
    if (!entity) continue;
    text += FormatDropdownEntry(entity->GetName() ? entity->GetName() : "", i);
  }
  // The trailing comma goes.
  if (!text.empty()) text.pop_back();
  out = ScriptText(text.c_str());
}

// Moves e to slot i if that slot can exist, else to a free one, and answers the slot used. With i
// = -1 the first registration is refused and the search for an unused index decides.
void ListFunctions::EntityListStopmodeRegistration(ScriptReply<int32_t> out, ScriptList<EntityRef> list, int32_t i,
                                                   EntityRef e) {
  // Removing e first keeps it from standing in two slots when its index changed. The slot it
  // leaves counts as free in the search below.
  HANDLER_CALL(kEntityListUnregisterEntity, list, e);
  bool registered = false;
  HANDLER_CALL_FOR(registered, kEntityListRegisterEntity, list, i, e);
  if (registered) {
    out = i;
    return;
  }
  int32_t unused = 0;
  HANDLER_CALL_FOR(unused, kEntityListGetUnusedIndex, list);
  HANDLER_CALL(kEntityListRegisterEntity, list, unused, e);
  out = unused;
}

void ListFunctions::EntityListExpand(ScriptList<EntityRef> list, int32_t minSize) {
  GrowListToIndex(list, minSize, EntityRef());
}

// The filler has to be a list value, so an empty function-local list is made and passed for each
// append.
void ListFunctions::EntityListListExpand(ScriptList<ScriptList<EntityRef>> list, int32_t minSize) {
  ScriptFunctionLocal<ScriptList<EntityRef>> empty;
  GrowListToIndex(list, minSize, empty.Get());
}

void ListFunctions::TruthListExpand(ScriptList<bool> list, int32_t minSize) { GrowListToIndex(list, minSize, false); }

void ListFunctions::NumberListExpand(ScriptList<float> list, int32_t minSize) {
  GrowListToIndex(list, minSize, 0.0f);
}

// Also builds the rows in VectorListListExpand and the result list in VectorListListDataAverage,
// so a change to its filler reaches both.
void ListFunctions::VectorListExpand(ScriptList<Vector> list, int32_t minSize) {
  GrowListToIndex(list, minSize, Vector());
}

void ListFunctions::IntegerListListExpand(ScriptList<ScriptList<int32_t>> list, int32_t minSize) {
  ScriptFunctionLocal<ScriptList<int32_t>> empty;
  GrowListToIndex(list, minSize, empty.Get());
}

// Row 2 and column 3 on an empty list make three rows of four vectors. Rows that already exist
// keep their length, even if they are shorter than column asks for.
void ListFunctions::VectorListListExpand(ScriptList<ScriptList<Vector>> list, int32_t row, int32_t column) {
  if (list.Size() > row || !IndexWithinGrowthLimit(row)) return;
  for (int32_t size = list.Size(); size <= row; ++size) {
    // Each new row gets a local list of its own, grown before it is appended; a negative column
    // leaves the row empty.
    ScriptFunctionLocal<ScriptList<Vector>> emptyRow;
    HANDLER_CALL(kVectorListExpand, emptyRow.Get(), column);
    list.PushBack(emptyRow.Get());
    if (list.Size() != size + 1) return;
  }
}

// Only appended entries get value; those already in the list are not overwritten.
void ListFunctions::IntegerListExpand(ScriptList<int32_t> list, int32_t minSize, int32_t value) {
  GrowListToIndex(list, minSize, value);
}

// count is used as an index too, so a new row holds count + 1 entries: count 3, minSize 1 and
// value 7 on an empty list give two rows of four sevens.
void ListFunctions::ValuedIntegerListListExpand(ScriptList<ScriptList<int32_t>> list, int32_t count, int32_t minSize,
                                                int32_t value) {
  // Leaves before the row is built, since a list that is long enough has no use for it.
  if (list.Size() > minSize) return;
  ScriptFunctionLocal<ScriptList<int32_t>> row;
  GrowListToIndex(row.Get(), count, value);
  GrowListToIndex(list, minSize, row.Get());
}

// Removes one entry and closes the gap, so later entries move down by one. Find answers a negative
// index when e is absent, and then nothing changes.
void ListFunctions::EntityListErase(ScriptList<EntityRef> list, EntityRef e) {
  const int32_t i = list.Find(e);
  if (i >= 0) list.Erase(i);
}

void ListFunctions::NumberListDataAverage(ScriptReply<float> out, ScriptList<float> list) {
  const int32_t count = list.Size();
  // Nothing to average: 0 rather than 0 / 0.
  if (count == 0) {
    out = 0.0f;
    return;
  }
  float sum = 0.0f;
  for (int32_t i = 0; i < count; ++i) sum += list[i].Get();
  out = sum / static_cast<float>(count);
}

void ListFunctions::VectorListDataAverage(ScriptReply<Vector> out, ScriptList<Vector> list) {
  const int32_t count = list.Size();
  Vector sum;
  for (int32_t i = 0; i < count; ++i) sum = sum + list[i].Get();
  // An empty list gets the factor 0 and so a zero vector, without a division by zero.
  const float r = count == 0 ? 0.0f : 1.0f / static_cast<float>(count);
  out = Vector(sum.x * r, sum.y * r, sum.z * r);
}

// Averages column by column. The first row sets the number of columns, and each sum is divided by
// the number of all rows, also where a row is too short to add to it: rows {a, b} and {c} give {(a
// + c) / 2, b / 2}.
void ListFunctions::VectorListListDataAverage(ScriptReply<ScriptList<Vector>> out,
                                              ScriptList<ScriptList<Vector>> rows) {
  ScriptFunctionLocal<ScriptList<Vector>> result;
  const int32_t rowCount = rows.Size();
  const int32_t columns = rowCount > 0 ? rows[0].Get().Size() : 0;
  // The expander takes a last index, hence columns - 1. Without rows this is -1, nothing grows and
  // the reply is an empty list. The entries must exist before the loop reads and writes them by
  // index.
  HANDLER_CALL(kVectorListExpand, result.Get(), columns - 1);
  const float r = rowCount == 0 ? 0.0f : 1.0f / static_cast<float>(rowCount);
  for (int32_t j = 0; j < columns; ++j) {
    Vector sum = result.Get()[j];
    // A row shorter than the first adds nothing to the columns it lacks.
    for (int32_t i = 0; i < rowCount; ++i) {
      const ScriptList<Vector> row = rows[i];
      if (j < row.Size()) sum = sum + row[j].Get();
    }
    result.Get()[j] = Vector(sum.x * r, sum.y * r, sum.z * r);
  }
  out = result.Get();
}

// Moves a window of samples on by one: {a, b, c} with d becomes {b, c, d}. The length never
// changes here, so the caller sets the window size beforehand, for example with VectorListExpand.
void ListFunctions::VectorListFIFO(ScriptList<Vector> list, Vector v) {
  // An empty window has no oldest sample to drop and keeps its length.
  if (list.Size() == 0) return;
  list.Erase(0);
  list.PushBack(v);
}

// The same window step with a whole row as the sample; VectorListListDataAverage can then average
// the rows.
void ListFunctions::VectorListListFIFO(ScriptList<ScriptList<Vector>> list, ScriptList<Vector> v) {
  if (list.Size() == 0) return;
  list.Erase(0);
  list.PushBack(v);
}

void ListFunctions::listmin(ScriptReply<int32_t> out, ScriptList<float> numbers) {
  int32_t best = -1;
  for (int32_t i = 0; i < numbers.Size(); ++i) {
    // best < 0 takes the first entry and keeps numbers[-1] from being read. The strict comparison
    // keeps the earliest of equal values: {3, 1, 1} answers 1.
    if (best < 0 || numbers[i].Get() < numbers[best].Get()) best = i;
  }
  out = best;
}

void ListFunctions::listmax(ScriptReply<int32_t> out, ScriptList<float> numbers) {
  int32_t best = -1;
  for (int32_t i = 0; i < numbers.Size(); ++i) {
    // Ties go to the earliest entry as in listmin: {2, 5, 5} answers 1.
    if (best < 0 || numbers[i].Get() > numbers[best].Get()) best = i;
  }
  out = best;
}

// Steps over entries that are smaller or equal, so in {1, 3, 3, 7} the value 3 answers 3, the
// place after its equals. If no entry is bigger the answer is the list's size, which is no valid
// index.
void ListFunctions::FindFirstBiggerInteger(ScriptReply<int32_t> out, ScriptList<int32_t> list, int32_t value) {
  const int32_t size = list.Size();
  int32_t j = 0;
  while (j < size && list[j].Get() <= value) ++j;
  out = j;
}

// Insertion sort into a fresh list. {3, 1, 2} grows as {3}, {1, 3}, {1, 2, 3}; the cost rises with
// the square of the length, so it suits short lists.
void ListFunctions::SortIntegerList(ScriptReply<ScriptList<int32_t>> out, ScriptList<int32_t> list) {
  ScriptFunctionLocal<ScriptList<int32_t>> sorted;
  for (int32_t i = 0; i < list.Size(); ++i) {
    const int32_t value = list[i];
    int32_t at = 0;
    HANDLER_CALL_FOR(at, kFindFirstBiggerInteger, sorted.Get(), value);
    // A position equal to the size means that no entry is bigger, and the value goes to the end
    // through PushBack.
    if (at < sorted.Get().Size()) {
      sorted.Get().Insert(at, value);
    } else {
      sorted.Get().PushBack(value);
    }
  }
  out = sorted.Get();
}

void ListFunctions::EntitySetAdd(ScriptList<EntityRef> set, EntityRef e) {
  if (set.Find(e) < 0) set.PushBack(e);
}

// Names and types of the script-side locals, handed over at registration; the C++ bodies above do
// not read these tables. This one is declared extern in the header with two entries, so its size
// must match there.
const ScriptLocalDecl kEntityListListExpandLocals[2] = {{"iexpand", "integer"}, {"eemptylist", "list(entity)"}};
// Shared by all the flat expanders, so an edit here changes the registration of five functions.
const ScriptLocalDecl kExpandLocals[] = {{"iexpand", "integer"}};
const ScriptLocalDecl kIndexLocals[] = {{"i", "integer"}};
const ScriptLocalDecl kDropdownStringLocals[] = {{"_sreturn", "string"}, {"i", "integer"}};
const ScriptLocalDecl kStopmodeRegistrationLocals[] = {{"inewindex", "integer"}};
const ScriptLocalDecl kIntegerListListExpandLocals[] = {{"iexpand", "integer"}, {"iemptylist", "list(integer)"}};
const ScriptLocalDecl kVectorListListExpandLocals[] = {{"iexpand", "integer"}, {"vemptylist", "list(vector)"}};
const ScriptLocalDecl kValuedIntegerListListExpandLocals[] = {
    {"dummyempty", "list(integer)"}, {"i", "integer"}, {"iexpand", "integer"}};
const ScriptLocalDecl kNumberListDataAverageLocals[] = {{"i", "integer"}, {"nresult", "number"}};
const ScriptLocalDecl kVectorListDataAverageLocals[] = {{"i", "integer"}, {"vresult", "vector"}};
const ScriptLocalDecl kVectorListListDataAverageLocals[] = {{"i", "integer"}, {"j", "integer"}, {"vresult", "list(vector)"}};
const ScriptLocalDecl kListMinLocals[] = {{"i", "integer"}, {"nminnumber", "number"}, {"iminindex", "integer"}};
const ScriptLocalDecl kListMaxLocals[] = {{"i", "integer"}, {"nmaxnumber", "number"}, {"imaxindex", "integer"}};
const ScriptLocalDecl kFindFirstBiggerIntegerLocals[] = {{"j", "integer"}};
const ScriptLocalDecl kSortIntegerListLocals[] = {{"iretval", "list(integer)"}, {"i", "integer"}, {"iindex", "integer"}};

}  // namespace listlib

// The position in this table is the number noted beside each member in the header. An entry
// inserted in the middle shifts all those after it, so add with care and keep both places in step.
Script* RegisterListLibScript(int moduleIndex) {
  using namespace listlib;
  return RegisterScriptModule<ListLib>(
      ScriptModuleHeader("ListLib", moduleIndex).Base("Node").Library(),
      {
          Function(kEntityListRegisterEntity),                                         // 0
          Function(kEntityListUnregisterEntityByIndex),                                // 1
          Function(kEntityListUnregisterEntity, kIndexLocals),                         // 2
          Function(kEntityListGetEntity),                                              // 3
          Function(kEntityListGetUnusedIndex, kIndexLocals),                           // 4
          Function(kEntityListGetDropdownString, kDropdownStringLocals),               // 5
          Function(kEntityListStopmodeRegistration, kStopmodeRegistrationLocals),      // 6
          Function(kEntityListExpand, kExpandLocals),                                  // 7
          Function(kEntityListListExpand, kEntityListListExpandLocals),                // 8
          Function(kTruthListExpand, kExpandLocals),                                   // 9
          Function(kNumberListExpand, kExpandLocals),                                  // 10
          Function(kVectorListExpand, kExpandLocals),                                  // 11
          Function(kIntegerListListExpand, kIntegerListListExpandLocals),              // 12
          Function(kVectorListListExpand, kVectorListListExpandLocals),                // 13
          Function(kIntegerListExpand, kExpandLocals),                                 // 14
          Function(kValuedIntegerListListExpand, kValuedIntegerListListExpandLocals),  // 15
          Function(kEntityListErase, kIndexLocals),                                    // 16
          Function(kNumberListDataAverage, kNumberListDataAverageLocals),              // 17
          Function(kVectorListDataAverage, kVectorListDataAverageLocals),              // 18
          Function(kVectorListListDataAverage, kVectorListListDataAverageLocals),      // 19
          Function(kVectorListFIFO),                                                   // 20
          Function(kVectorListListFIFO),                                               // 21
          Function(klistmin, kListMinLocals),                                          // 22
          Function(klistmax, kListMaxLocals),                                          // 23
          Function(kFindFirstBiggerInteger, kFindFirstBiggerIntegerLocals),            // 24
          Function(kSortIntegerList, kSortIntegerListLocals),                          // 25
          Function(kEntitySetAdd),                                                     // 26
          RootBlock<SharedRoot<ListLib>>(),                                            // 27
      });
}
