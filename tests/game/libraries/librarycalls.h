#pragma once
// Calls of library members by member index, as generated code makes them:
// an argument block of cells (result first), the library entity as self.
#include <type_traits>
#include <vector>

#include "game/libraries/scriptresource.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/runtime/authoring.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/task.h"

template <typename T>
struct LibArgCells {
  static const int kValue = CellTraits<T>::kCells;
};
template <>
struct LibArgCells<void> {
  static const int kValue = 0;
};

inline int WriteLibArgs(ValueCell*) { return 0; }
template <typename A, typename... Rest>
int WriteLibArgs(ValueCell* cells, const A& first, const Rest&... rest) {
  CellTraits<A>::Write(cells, first);
  return CellTraits<A>::kCells + WriteLibArgs(cells + CellTraits<A>::kCells, rest...);
}

// Writes the arguments after R's result cells and calls member of the
// library at module index lib; false when there is no such member. task may
// be null (no task runs).
template <typename R, typename... A>
bool CallLibraryMemberOn(Task* task, ValueCell* cells, int lib, int member, const A&... args) {
  Script* script = GetScriptHandle(lib);
  if (!script || member < 0 || member >= script->GetMemberCount()) return false;
  WriteLibArgs(cells + LibArgCells<R>::kValue, args...);
  Task::CallFunction(task, script->GetMember(member)->GetFunction(), cells, GetLibraryEntitySlot(lib), script);
  return true;
}
template <typename R, typename... A>
bool CallLibraryMember(ValueCell* cells, int lib, int member, const A&... args) {
  return CallLibraryMemberOn<R>(nullptr, cells, lib, member, args...);
}

// Calls member of self's script with self as self (a module's private
// function, as its own code calls it) and reads R's result; the arguments
// follow the result cells.
template <typename R, typename... A>
R CallScriptMember(Entity* self, int member, const A&... args) {
  Script* script = self->GetType()->GetScript();
  ValueCell cells[32] = {};
  WriteLibArgs(cells + LibArgCells<R>::kValue, args...);
  Task::CallFunction(nullptr, script->GetMember(member)->GetFunction(), cells, self, script);
  if constexpr (!std::is_void<R>::value) return CellTraits<R>::Read(cells);
}

// An owned list value built from elements (destroyed with the holder).
template <typename E>
class OwnedList {
public:
  OwnedList() = default;
  explicit OwnedList(const std::vector<E>& elements) {
    for (const E& e : elements) m_list.Get().PushBack(e);
  }
  ScriptList<E> Get() const { return m_list.Get(); }
  std::vector<E> Elements() const {
    std::vector<E> out;
    for (int32_t i = 0; i < Get().Size(); ++i) out.push_back(Get()[i]);
    return out;
  }

private:
  ScriptFunctionLocal<ScriptList<E>> m_list;
};
