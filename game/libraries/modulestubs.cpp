// The game modules whose code is not written yet: each registers as an
// empty script type with the shared root, at its module index, with its
// name, native base, parent script and library flag, so that indices,
// type tests and library slots hold for the modules that are written.
// A module's row goes when its module file arrives.
#include <utility>

#include "game/gamemodules.h"
#include "game/libraries/scriptresource.h"

namespace modulestubs {

struct ModuleStubRow {
  int index;
  const char* name;
  const char* nativeBase;
  const char* parent;  // null: none
  bool library;
};

const ModuleStubRow kModuleStubRows[] = {
    {97, "LocalizationTool", "Node", nullptr, false},
};
const int kModuleStubRowCount = static_cast<int>(sizeof(kModuleStubRows) / sizeof(kModuleStubRows[0]));

// One module tag per index, so every stub is a module of its own.
template <int I>
struct StubModule : ScriptModule<StubModule<I>> {};

template <int I>
Script* RegisterStubModuleAt(const ModuleStubRow& row) {
  ScriptModuleHeader header(row.name, row.index);
  header.Base(row.nativeBase);
  if (row.parent) header.Parent(row.parent);
  if (row.library) header.Library();
  // A variant inherits its parent's root (and whatever else the parent has).
  if (row.parent) return RegisterScriptModule<StubModule<I>>(header, {});
  return RegisterScriptModule<StubModule<I>>(header, {RootBlock<SharedRoot<StubModule<I>>>()});
}

typedef Script* (*StubRegistration)(const ModuleStubRow& row);

template <int... I>
const StubRegistration* StubRegistrations(std::integer_sequence<int, I...>) {
  static const StubRegistration table[] = {&RegisterStubModuleAt<I>...};
  return table;
}

const ModuleStubRow* FindStubRow(int moduleIndex) {
  for (int i = 0; i < kModuleStubRowCount; ++i) {
    if (kModuleStubRows[i].index == moduleIndex) return &kModuleStubRows[i];
  }
  return nullptr;
}

}  // namespace modulestubs

bool HasModuleStub(int moduleIndex) { return modulestubs::FindStubRow(moduleIndex) != nullptr; }

Script* RegisterModuleStub(int moduleIndex) {
  using namespace modulestubs;
  const ModuleStubRow* row = FindStubRow(moduleIndex);
  if (!row || moduleIndex < 0 || moduleIndex >= kBakedModuleCount) return nullptr;
  return StubRegistrations(std::make_integer_sequence<int, kBakedModuleCount>())[moduleIndex](*row);
}
