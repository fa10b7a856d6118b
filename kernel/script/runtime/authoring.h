#pragma once
// The authoring form of game script modules. README.md in this folder is the
// guide; in short:
//
//   struct Sentry : ScriptModule<Sentry> {};                      // the module
//   const Sentry::Property<float> kHealth{"health:number", "100", "control=slider"};
//   constexpr ScriptMessage<void(int32_t)> kAlert{"Alert(level:integer)"};
//
//   struct Patrol : Sentry::Block<Patrol> {                       // a state
//     SCRIPT_ARG(float, speed);
//     SCRIPT_LOCAL(int32_t, laps);
//     int Body();                                                  // the coroutine
//     void OnExit();                                               // exit code
//     void OnAlert(int32_t level);                                 // a handler of kAlert
//   };
//
//   Script* RegisterSentryScript(int moduleIndex) {
//     return RegisterScriptModule<Sentry>(ScriptModuleHeader("Sentry", moduleIndex).Base("Entity"),
//                                         {RootBlock<Root>(), StateBlock<Patrol>("Patrol"),
//                                          On<&Patrol::OnAlert>(kAlert)});
//   }
//
// Every local, argument, property and element is an accessor that finds its
// cells at each use, so no address into the data stack survives a call.
// Waits, sends, calls and state changes are single statements that store
// their resume label and make their check point; handlers and functions skip
// their remaining statements once a transfer is pending. Properties list
// themselves in their module in declaration order; registration compares
// every property's and handler's C++ kinds with the registered signature.
#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include "kernel/script/interface/datatype.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/scriptbuiltins.h"
#include "kernel/script/runtime/scriptmessages.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "kernel/script/runtime/task.h"

class Entity;

// --- Layouts: the named cells of a block, collected at registration for the
// member's parameter list. A block with a result (SCRIPT_RESULT) finds its
// result cells right below its arguments: its caller pushed them there.
enum LayoutKind { LAYOUT_ARG = 0, LAYOUT_LOCAL = 1, LAYOUT_RESULT = 2 };

class LayoutCollector {
public:
  virtual ~LayoutCollector() {}
  virtual void Add(int kind, const char* name, DataType* type) = 0;
};

// Where a block's accessors find their cells.
enum BlockContextKind { CONTEXT_BODY, CONTEXT_HANDLER, CONTEXT_LAYOUT };

// Resume labels are of their own type, so that a wait or check point inside
// a C++ switch of the body does not compile (its case label would belong to
// the inner switch, and the resume would never reach it).
enum class ScriptLabel : int32_t {};

// Task wake-up and one pass of another entity's task (see ScriptContext).
void WakeEntityTask(Entity* entity);
void RunEntityScriptTask(Entity* entity);

// --- What blocks, handlers and functions share: the task, the entity the
// code runs for, and the statements that send, ask and call.
class ScriptContext {
public:
  ScriptContext(Task* task, Entity* self) : m_task(task), m_self(self) {}
  ScriptContext(const ScriptContext&) = delete;
  ScriptContext& operator=(const ScriptContext&) = delete;

  Task* GetTask() const { return m_task; }
  // The entity the code runs for (a library function: the library's entity).
  Entity* Self() const { return m_self; }
  // True once a transfer is pending that the code must leave for.
  bool Abandoned() const { return m_task && m_task->HasPendingTransfer() && !m_task->IsLeaving(); }

  template <typename R, typename... P, typename T, typename... A>
  bool Send(const T& target, const ScriptMessage<R(P...)>& message, const A&... args) const {
    return SendScriptMessage(m_self, ScriptTarget(target), message, args...);
  }
  template <typename Out, typename R, typename... P, typename T, typename... A>
  bool Ask(Out&& out, const T& target, const ScriptMessage<R(P...)>& message, const A&... args) const {
    return AskScriptMessage(out, m_self, ScriptTarget(target), message, args...);
  }

  // Wake-up: cancels the current wait of the task of the entity the code
  // runs for, so its state body runs at the next run of the task (a handler
  // that buffered work for the state uses it). Nothing without a task.
  void WakeTask() const { WakeEntityTask(m_self); }
  // Runs another entity's task for one pass, synchronously
  // (Entity::RunScriptTask): only when the entity is enabled and its task is
  // done waiting; a null or deleted entity does nothing.
  template <typename T>
  void RunTask(const T& target) const {
    RunEntityScriptTask(ScriptTarget(target));
  }

protected:
  Task* m_task;
  Entity* m_self;
};

// --- Script properties. A property is declared once, in its module, in the
// order of the module's property table:
//   const Sentry::Property<float> kHealth{"health:number", "100", "control=slider|min=0"};
// Arguments: the signature, the default text (null: the type's initial
// value), the editor descriptor (null: none) and the compiler's flags.
// A property whose name is not known is declared by its id instead:
//   const ProjectLib::Property<int32_t> kCount{ScriptPropertyId{0x311AAB91}, "28", nullptr, 3};
// and registered as a nameless record of that id and the C++ kind's type.
struct ScriptPropertyId {
  uint32_t id;
};

class PropertyDeclBase {
public:
  // Null for a property declared by id.
  const char* GetSignature() const { return m_signature; }
  const char* GetDefaultText() const { return m_defaultText; }
  const char* GetDescriptor() const { return m_descriptor; }
  int GetFlags() const { return m_flags; }
  // The position in the module's own property list (a module that inherits
  // properties has its own after them).
  int GetIndex() const { return m_index; }
  uint32_t GetId() const { return m_id; }
  // The module the property belongs to.
  const void* GetModule() const { return m_module; }
  const PropertyDeclBase* GetNext() const { return m_next; }
  // The data type of the declared C++ kind.
  DataType* GetKindType() const { return m_kindType(); }

protected:
  PropertyDeclBase(const void* module, int index, const char* signature, const char* defaultText,
                   const char* descriptor, int flags, DataType* (*kindType)());
  PropertyDeclBase(const void* module, int index, ScriptPropertyId id, const char* defaultText,
                   const char* descriptor, int flags, DataType* (*kindType)());

private:
  friend struct PropertyListLink;
  const char* m_signature;
  const char* m_defaultText;
  const char* m_descriptor;
  int m_flags;
  int m_index;
  uint32_t m_id;
  const void* m_module;
  DataType* (*m_kindType)();
  const PropertyDeclBase* m_next;
};

// The list of a module's properties (zero-initialised statics, so the order
// in which modules start up does not matter).
struct PropertyList {
  const PropertyDeclBase* first;
  const PropertyDeclBase* last;
  int count;
};
struct PropertyListLink {
  // Appends decl; returns its index.
  static int Append(PropertyList& list, PropertyDeclBase* decl);
};

// The cells of property index of entity's script data, when the entity's
// script was registered from module; else null.
ValueCell* FindScriptPropertyCells(Entity* entity, const void* module, int index);

// The cells of the script property of entity's script data that starts at
// cell offset cell, when that property is of kind type; else null (also for
// an entity without script data).
ValueCell* FindScriptCellsAt(Entity* entity, int cell, DataType* type);

// A property of another script type, reached by its cell position as
// generated code reaches it: reads nothing and writes nothing unless the
// entity's script has a property of that kind starting at that cell.
template <typename T>
class CellPropertyRef : public ScriptValueRef<CellPropertyRef<T>, T> {
public:
  CellPropertyRef(Entity* entity, int cell) : m_entity(entity), m_cell(cell) {}
  CellPropertyRef(const CellPropertyRef&) = default;
  SCRIPT_REF_ASSIGNMENT(CellPropertyRef, T)
  T Load() const {
    const ValueCell* cells = FindScriptCellsAt(m_entity, m_cell, CellTraits<T>::Type());
    return cells ? CellTraits<T>::Read(cells) : T();
  }
  void Store(const T& value) const {
    if (ValueCell* cells = FindScriptCellsAt(m_entity, m_cell, CellTraits<T>::Type())) AssignScriptValue<T>(cells, value);
  }
  // Whether the entity's script has a cell of this kind there (Load answers
  // the kind's default otherwise).
  bool Exists() const { return FindScriptCellsAt(m_entity, m_cell, CellTraits<T>::Type()) != nullptr; }

private:
  Entity* m_entity;
  int m_cell;
};

template <typename T>
class PropertyRef : public ScriptValueRef<PropertyRef<T>, T> {
public:
  PropertyRef(Entity* entity, const void* module, int index) : m_entity(entity), m_module(module), m_index(index) {}
  PropertyRef(const PropertyRef&) = default;
  SCRIPT_REF_ASSIGNMENT(PropertyRef, T)
  T Load() const {
    const ValueCell* cells = FindScriptPropertyCells(m_entity, m_module, m_index);
    return cells ? CellTraits<T>::Read(cells) : T();
  }
  void Store(const T& value) const {
    if (ValueCell* cells = FindScriptPropertyCells(m_entity, m_module, m_index)) AssignScriptValue<T>(cells, value);
  }

private:
  Entity* m_entity;
  const void* m_module;
  int m_index;
};

// Properties of any entity by name (native or script): read and written by
// global id through the entity's type, as the game reads another entity's
// "worldPos" or sets a property "by property name". The declared kind is
// compared with the registered one once per registry; a property that is not
// registered, or of another kind, reads as nothing and ignores writes (with
// one log line).
//   const ScriptNamedProperty<Vector> kWorldPos{"worldPos:vector"};
class NamedPropertyBase {
public:
  constexpr NamedPropertyBase(const char* signature, DataType* (*kindType)())
      : m_signature(signature), m_id(ScriptSignatureId(signature)), m_kindType(kindType), m_generation(0), m_usable(false) {}
  const char* GetSignature() const { return m_signature; }
  uint32_t GetId() const { return m_id; }
  // Whether the registered property has the declared kind.
  bool IsUsable() const;

private:
  const char* m_signature;
  uint32_t m_id;
  DataType* (*m_kindType)();
  mutable uint32_t m_generation;
  mutable bool m_usable;
};

template <typename T>
class ScriptNamedProperty : public NamedPropertyBase {
public:
  constexpr explicit ScriptNamedProperty(const char* signature) : NamedPropertyBase(signature, &CellTraits<T>::Type) {}
};

// Reads and writes by id through Entity::GetProperty / SetProperty.
void ReadPropertyById(Entity* entity, uint32_t id, ValueCell* out);
void WritePropertyById(Entity* entity, uint32_t id, const ValueCell* in);

template <typename T>
class NamedPropertyRef : public ScriptValueRef<NamedPropertyRef<T>, T> {
public:
  NamedPropertyRef(Entity* entity, uint32_t id, bool usable) : m_entity(entity), m_id(id), m_usable(usable) {}
  NamedPropertyRef(const NamedPropertyRef&) = default;
  SCRIPT_REF_ASSIGNMENT(NamedPropertyRef, T)
  T Load() const {
    ValueCell cells[kMaxValueCells] = {};
    if (!m_usable || !m_entity) return T();
    ReadPropertyById(m_entity, m_id, cells);
    return CellTraits<T>::Read(cells);
  }
  void Store(const T& value) const {
    if (!m_usable || !m_entity) return;
    ValueCell cells[kMaxValueCells] = {};
    CellTraits<T>::Write(cells, value);
    WritePropertyById(m_entity, m_id, cells);
  }

private:
  Entity* m_entity;
  uint32_t m_id;
  bool m_usable;
};

// A heap-valued local of a plain function's C++ body (a list, a text, a
// struct): an owned value that starts as its type's initial value (an empty
// list) and is destroyed when the body returns. It takes results and
// assignments like any accessor.
template <typename T>
class ScriptFunctionLocal : public ScriptValueRef<ScriptFunctionLocal<T>, T> {
  static_assert(CellTraits<T>::kHeap, "plain locals of value kinds are C++ variables");

public:
  ScriptFunctionLocal() : m_cell(0) {
    if (DataType* type = CellTraits<T>::Type()) type->InitValue(&m_cell);
  }
  ~ScriptFunctionLocal() {
    if (DataType* type = CellTraits<T>::Type()) type->DestroyValue(&m_cell);
  }
  ScriptFunctionLocal(const ScriptFunctionLocal&) = delete;
  SCRIPT_REF_ASSIGNMENT(ScriptFunctionLocal, T)
  T Load() const { return CellTraits<T>::Read(&m_cell); }
  void Store(const T& value) const { AssignScriptValue<T>(&m_cell, value); }

private:
  mutable ValueCell m_cell;
};

// --- Modules. A module is a tag type:
//   struct Sentry : ScriptModule<Sentry> {};
// Its blocks derive from Sentry::Block<D>, its functions from
// Sentry::Functions<D>, its properties are Sentry::Property<T>.
template <typename D, typename M>
class ScriptBlock;
template <typename D, typename M>
class ScriptFunctions;
template <typename M, typename T>
class ModuleProperty;

// The registered script of a module: the last registration, null when the
// module is not registered (or its script is gone).
Script* FindModuleScript(const void* module, int moduleIndex);

// What a module's registration keeps, one set per module tag M.
template <typename M>
struct ScriptModuleData {
  static char s_anchor;
  static PropertyList s_properties;
  static int s_moduleIndex;
};
template <typename M>
char ScriptModuleData<M>::s_anchor = 0;
template <typename M>
PropertyList ScriptModuleData<M>::s_properties = {nullptr, nullptr, 0};
template <typename M>
int ScriptModuleData<M>::s_moduleIndex = -1;

// A module whose script has a parent script names the parent's module as P:
//   struct TriggerActionDelay : ScriptModule<TriggerActionDelay, TriggerActionBase> {};
// Its code then reads the parent's properties with the parent's declarations
// and enters the parent's states; its header names the parent script
// (.Parent("TriggerActionBase")), and registration checks that they agree.
template <typename M, typename P = void>
class ScriptModule {
public:
  typedef P ParentModule;
  template <typename D>
  using Block = ScriptBlock<D, M>;
  template <typename D>
  using Functions = ScriptFunctions<D, M>;
  template <typename T>
  using Property = ModuleProperty<M, T>;

  // The module's identity (the address of a static).
  static const void* Anchor() { return &ScriptModuleData<M>::s_anchor; }
  static PropertyList& Properties() { return ScriptModuleData<M>::s_properties; }
  static Script* GetScript() { return FindModuleScript(Anchor(), ScriptModuleData<M>::s_moduleIndex); }
  static void SetModuleIndex(int index) { ScriptModuleData<M>::s_moduleIndex = index; }
  // The library entity when the module is a library, else null.
  static Entity* GetLibraryEntity() {
    Script* script = GetScript();
    return script && script->IsLibrary() ? GetLibraryEntityByModuleIndex(script->GetModuleIndex()) : nullptr;
  }
  // The anchor of the parent module (null without one).
  static const void* ParentAnchor() {
    if constexpr (std::is_void<P>::value) {
      return nullptr;
    } else {
      return ScriptModule<P>::Anchor();
    }
  }
};

// Whether module N is module M or one of M's ancestors.
template <typename N, typename M>
struct ModuleIsOrAncestor {
  static constexpr bool Check() {
    if constexpr (std::is_void<M>::value) {
      return false;
    } else if constexpr (std::is_same<N, M>::value) {
      return true;
    } else {
      return ModuleIsOrAncestor<N, typename M::ParentModule>::kValue;
    }
  }
  static constexpr bool kValue = Check();
};

template <typename M, typename T>
class ModuleProperty : public PropertyDeclBase {
  static_assert(IsScriptKind<T>::value, "a property must be of a script value kind");

public:
  ModuleProperty(const char* signature, const char* defaultText, const char* descriptor, int flags = 0)
      : PropertyDeclBase(ScriptModule<M>::Anchor(), -1, signature, defaultText, descriptor, flags,
                         &CellTraits<T>::Type) {
    PropertyListLink::Append(ScriptModule<M>::Properties(), this);
  }
  ModuleProperty(ScriptPropertyId id, const char* defaultText, const char* descriptor, int flags = 0)
      : PropertyDeclBase(ScriptModule<M>::Anchor(), -1, id, defaultText, descriptor, flags, &CellTraits<T>::Type) {
    PropertyListLink::Append(ScriptModule<M>::Properties(), this);
  }
  ModuleProperty(const ModuleProperty&) = delete;
  ModuleProperty& operator=(const ModuleProperty&) = delete;
};

template <auto Function>
class ScriptFunctionRef;
template <auto F, typename Out, typename... A>
void CallScriptFunction(Task* task, Entity* self, Out&& out, const A&... args);
template <auto F, typename Out, typename... A>
void CallScriptFunctionBody(Task* task, Entity* self, Out&& out, const A&... args);

// The body that the function member entry of owner's script has on self's
// script: the override at the member's index when self's script inherits
// from owner's and gives it one; else entry.
ScriptFunction FunctionBodyOf(Entity* self, Script* owner, ScriptFunction entry);

// --- Property access and calls shared by blocks and functions of module M.
// A function of a library module that is not written yet, reached by its
// member name (the signature's name before '('), as its callers know it:
//   const ScriptLibraryMember<float(EntityRef, int32_t)> kGetValue{20, "GetValue(e:entity,i:integer):number"};
//   HANDLER_CALL_FOR(value, kGetValue, ctrl, 4);
// A library without that member leaves the out as it was. When the library
// is written, its ScriptFunctionRef takes the declaration's place.
class ScriptLibraryMemberBase {
public:
  constexpr ScriptLibraryMemberBase(int moduleIndex, const char* signature)
      : m_moduleIndex(moduleIndex), m_signature(signature) {}
  const char* GetSignature() const { return m_signature; }
  // The member's function and the library entity; false when there is none.
  bool Resolve(ScriptFunction* function, Entity** library) const;

private:
  int m_moduleIndex;
  const char* m_signature;
};

template <typename Signature>
class ScriptLibraryMember;

template <typename R, typename... P>
class ScriptLibraryMember<R(P...)> : public ScriptLibraryMemberBase {
public:
  constexpr ScriptLibraryMember(int moduleIndex, const char* signature)
      : ScriptLibraryMemberBase(moduleIndex, signature) {}
};

template <typename R, typename... P, typename Out, typename... A>
void CallScriptLibraryMember(Task* task, const ScriptLibraryMember<R(P...)>& member, Out&& out, const A&... args) {
  constexpr bool kKeep = !std::is_same<typename std::decay<Out>::type, ScriptDiscard>::value;
  static_assert(!kKeep || !std::is_void<R>::value, "this function has no result to keep: call it");
  CheckScriptArguments(ScriptKindList<P...>(), ScriptKindList<A...>());
  ScriptFunction function = nullptr;
  Entity* library = nullptr;
  if (!member.Resolve(&function, &library)) return;
  ValueCell cells[ResultCells<R>::kValue + CellCount<P...>::kValue + 1] = {};
  if constexpr (kKeep && !ResultIsHeap<R>::kValue) CellTraits<R>::Write(cells, CurrentScriptValue<R>(out));
  WriteScriptArgs(cells + ResultCells<R>::kValue, ScriptKindList<P...>(), args...);
  Task::CallFunction(task, function, cells, library, nullptr);
  if constexpr (!std::is_void<R>::value) {
    if constexpr (kKeep) {
      if (!(task && task->HasPendingTransfer() && !task->IsLeaving())) StoreScriptResult<R>(out, cells);
    }
    // A heap result (a text, a list) is the caller's copy to free.
    if constexpr (ResultIsHeap<R>::kValue) {
      if (cells[0] != 0) CellTraits<R>::Type()->DestroyValue(cells);
    }
  }
}

template <typename M>
class ScriptModuleContext : public ScriptContext {
public:
  using ScriptContext::ScriptContext;

  // Plain functions (a library's run with the library's entity as self).
  template <typename Out, auto F, typename... A>
  void CallFor(Out&& out, const ScriptFunctionRef<F>&, const A&... args) const {
    CallScriptFunction<F>(this->m_task, this->m_self, out, args...);
  }
  template <auto F, typename... A>
  void Call(const ScriptFunctionRef<F>&, const A&... args) const {
    CallScriptFunction<F>(this->m_task, this->m_self, ScriptDiscard(), args...);
  }
  // This very body of the function, not the receiver's override of it (an
  // override that runs its parent's body first).
  template <typename Out, auto F, typename... A>
  void CallBodyFor(Out&& out, const ScriptFunctionRef<F>&, const A&... args) const {
    CallScriptFunctionBody<F>(this->m_task, this->m_self, out, args...);
  }
  template <auto F, typename... A>
  void CallBody(const ScriptFunctionRef<F>&, const A&... args) const {
    CallScriptFunctionBody<F>(this->m_task, this->m_self, ScriptDiscard(), args...);
  }
  // Builtins.
  template <typename Out, typename R, typename... P, typename... A>
  void CallFor(Out&& out, const ScriptBuiltin<R(P...)>& builtin, const A&... args) const {
    CallScriptBuiltin(builtin, out, args...);
  }
  template <typename R, typename... P, typename... A>
  void Call(const ScriptBuiltin<R(P...)>& builtin, const A&... args) const {
    CallScriptBuiltin(builtin, ScriptDiscard(), args...);
  }
  // Functions of libraries not written yet.
  template <typename Out, typename R, typename... P, typename... A>
  void CallFor(Out&& out, const ScriptLibraryMember<R(P...)>& member, const A&... args) const {
    CallScriptLibraryMember(this->m_task, member, out, args...);
  }
  template <typename R, typename... P, typename... A>
  void Call(const ScriptLibraryMember<R(P...)>& member, const A&... args) const {
    CallScriptLibraryMember(this->m_task, member, ScriptDiscard(), args...);
  }

  // The handler the parent script registers for the message, run on the
  // entity the code runs for: a handler that gives an inherited handler a
  // body of its own runs the parent's with it (nothing happens, and an ask's
  // out keeps its value, when the parent does not handle the message).
  // A module without a parent script has no parent handler: nothing happens.
  template <typename R, typename... P, typename... A>
  bool SendParent(const ScriptMessage<R(P...)>& message, const A&... args) const {
    Script* parent = ParentScript();
    return parent && SendScriptMessageVia(parent, this->m_self, this->m_self, message, args...);
  }
  template <typename Out, typename R, typename... P, typename... A>
  bool AskParent(Out&& out, const ScriptMessage<R(P...)>& message, const A&... args) const {
    Script* parent = ParentScript();
    return parent && AskScriptMessageVia(parent, out, this->m_self, this->m_self, message, args...);
  }
  // The parent script of this module's script (null without one).
  static Script* ParentScript() {
    Script* script = ScriptModule<M>::GetScript();
    return script ? script->GetParentScript() : nullptr;
  }

  // A property of this module, or of a module it inherits from, on the
  // entity the code runs for.
  template <typename N, typename T, typename = typename std::enable_if<ModuleIsOrAncestor<N, M>::kValue>::type>
  PropertyRef<T> Property(const ModuleProperty<N, T>& decl) const {
    return PropertyRef<T>(m_self, decl.GetModule(), decl.GetIndex());
  }
  // A property of any module, by index, on another entity whose script is
  // that module's or derives from it; an entity of another script reads as
  // nothing.
  template <typename N, typename T>
  PropertyRef<T> PropertyOf(Entity* entity, const ModuleProperty<N, T>& decl) const {
    return PropertyRef<T>(entity, decl.GetModule(), decl.GetIndex());
  }
  template <typename N, typename T, typename E>
  PropertyRef<T> PropertyOf(const E& entity, const ModuleProperty<N, T>& decl) const {
    return PropertyRef<T>(ScriptTarget(entity), decl.GetModule(), decl.GetIndex());
  }
  // Any entity's property by name (global id).
  template <typename T, typename E>
  NamedPropertyRef<T> PropertyOf(const E& entity, const ScriptNamedProperty<T>& decl) const {
    return NamedPropertyRef<T>(ScriptTarget(entity), decl.GetId(), decl.IsUsable());
  }
  // Another script type's property by its cell position (Kind: its kind).
  template <typename Kind, typename E>
  CellPropertyRef<Kind> PropertyAtCell(const E& entity, int cell) const {
    return CellPropertyRef<Kind>(ScriptTarget(entity), cell);
  }
  // A script property written "by property name": through the entity's
  // type, as any native caller would.
  template <typename N, typename T, typename E>
  NamedPropertyRef<T> ByName(const E& entity, const ModuleProperty<N, T>& decl) const {
    return NamedPropertyRef<T>(ScriptTarget(entity), decl.GetId(), true);
  }
};

// --- Blocks.
class BlockFrameBase;

// The context the next block constructed takes (set by the runtime entries
// right before they construct a block; blocks are default-constructible).
struct BlockContext {
  BlockContextKind kind;
  Task* task;
  LayoutCollector* collector;
  int memberIndex;
};
extern BlockContext g_nextBlockContext;
inline void SetNextBlockContext(const BlockContext& context) { g_nextBlockContext = context; }

class BlockFrameBase {
public:
  // Inline: every handler and body run constructs one.
  BlockFrameBase()
      : m_frameTask(nullptr),
        m_frameSelf(nullptr),
        m_collector(nullptr),
        m_argumentBase(0),
        m_localsBase(0),
        m_argumentCells(0),
        m_localCells(0),
        m_resultCells(0),
        m_localsPushed(false),
        m_latentResultRefused(false) {
    const BlockContext& context = g_nextBlockContext;
    m_frameTask = context.task;
    m_collector = context.collector;
    if (context.kind == CONTEXT_BODY) {
      const TaskFrame* frame = m_frameTask->GetCurrentFrame();
      m_frameSelf = frame->m_self;
      m_argumentBase = frame->m_argumentBase;
      m_localsBase = frame->m_localsBase;
    } else if (context.kind == CONTEXT_HANDLER) {
      m_frameSelf = GetCurrentSelf();
      m_argumentBase = GetCurrentArgumentBase();
      m_localsBase = GetCurrentLocalsBase();
      m_localsPushed = true;
    }
  }
  BlockFrameBase(const BlockFrameBase&) = delete;
  BlockFrameBase& operator=(const BlockFrameBase&) = delete;

  // Accessor support (called by BlockVar): the offset of the next cells of
  // that kind; registration also collects the name and type.
  int TakeCells(int kind, int cells, DataType* type, const char* name) {
    if (m_collector) m_collector->Add(kind, name, type);
    int* count = kind == LAYOUT_ARG ? &m_argumentCells : kind == LAYOUT_LOCAL ? &m_localCells : &m_resultCells;
    const int offset = *count;
    *count += cells;
    return offset;
  }
  ValueCell* CellAt(int kind, int offset) const {
    if (!m_frameTask) return nullptr;
    const int base = kind == LAYOUT_ARG ? m_argumentBase : kind == LAYOUT_LOCAL ? m_localsBase : m_argumentBase - m_resultCells;
    return m_frameTask->GetCells() + base + offset;
  }

protected:
  // The registered member of the block (asked only when the block starts
  // or leaves).
  typedef const ScriptMember* (*MemberLookup)();
  // Label 0: reserves and initialises the locals. A stored label: the
  // resume check point (kResumeLeave, kResumeReturn or the label).
  ScriptLabel Resume(MemberLookup member);
  void StoreLabel(int label);
  bool NeedsCheckPoint() const { return m_frameTask->HasPendingTransfer() && !m_frameTask->IsLeaving(); }
  int CheckPoint(int label) { return m_frameTask->YieldPoint(label); }
  // A label no statement of the body stored: logged, and the block leaves.
  void ReportUnknownLabel(const ScriptMember* member) const;
  // Destroys the heap-valued arguments and locals, drops the locals and pops
  // the frame.
  void DropFrame(const ScriptMember* member);
  bool StartExitCode();
  void EndExitCode() { m_frameTask->SetLeaving(false); }
  // Transfers: cells (owning copies of heap values) are pushed, staged and
  // dropped again.
  bool RequestTransfer(bool replace, int block, ScriptCoroutine body, int newBlock, int cells, const ValueCell* values,
                       DataType* const* types);
  Entity* FrameSelf() const { return m_frameSelf; }
  // Whether a live frame of block is on the task (logs when not).
  bool HasLiveFrame(int block, const ScriptMember* member) const;
  // The result cells of a latent call (SCRIPT_CALL_LATENT_FOR): pushed above
  // this block's locals with the out's value before the call, and counted
  // with the frame's cells, so that leaving the block drops them too; taken
  // back (read into the out and dropped) where the body continues. A call
  // whose cells could not be pushed takes nothing back.
  void PushLatentResult(const ValueCell* initial, int cells);
  bool TakeLatentResult(ValueCell* out, int cells);

  Task* m_frameTask;
  Entity* m_frameSelf;
  LayoutCollector* m_collector;
  int m_argumentBase;
  int m_localsBase;
  int m_argumentCells;
  int m_localCells;
  int m_resultCells;
  bool m_localsPushed;
  bool m_latentResultRefused;

public:
  static constexpr ScriptLabel kResumeReturn = static_cast<ScriptLabel>(-1000);
  static constexpr ScriptLabel kResumeLeave = static_cast<ScriptLabel>(-1001);
};

// A named, typed cell of a block (argument or local).
template <typename T, int Kind>
class BlockVar : public ScriptValueRef<BlockVar<T, Kind>, T> {
  static_assert(IsScriptKind<T>::value, "block arguments and locals must be of a script value kind");

public:
  BlockVar(BlockFrameBase& frame, const char* name)
      : m_frame(&frame), m_offset(frame.TakeCells(Kind, CellTraits<T>::kCells, CellTraits<T>::Type(), name)) {}
  BlockVar(const BlockVar&) = delete;
  SCRIPT_REF_ASSIGNMENT(BlockVar, T)
  T Load() const {
    const ValueCell* cells = m_frame->CellAt(Kind, m_offset);
    return cells ? CellTraits<T>::Read(cells) : T();
  }
  void Store(const T& value) const {
    if (ValueCell* cells = m_frame->CellAt(Kind, m_offset)) AssignScriptValue<T>(cells, value);
  }

private:
  BlockFrameBase* m_frame;
  int m_offset;
};

#define SCRIPT_ARG(T, name) BlockVar<T, LAYOUT_ARG> name{*this, #name}
#define SCRIPT_LOCAL(T, name) BlockVar<T, LAYOUT_LOCAL> name{*this, #name}
// A local whose script name is not its C++ name (a block that declares the
// same script name twice: SCRIPT_LOCAL_NAMED(int32_t, i2, "i")).
#define SCRIPT_LOCAL_NAMED(T, name, scriptName) BlockVar<T, LAYOUT_LOCAL> name{*this, scriptName}
// The result of a latent block (a value kind), written through the accessor
// result; SCRIPT_RETURN(value) sets it and leaves the block. Registered as
// the member's "<return>" parameter. Only SCRIPT_CALL_LATENT_FOR starts
// such a block: its caller keeps the cells the result is written to.
#define SCRIPT_RESULT(T)                                                                         \
  static_assert(!CellTraits<T>::kHeap, "a latent block's result is of a value kind");            \
  typedef T Result;                                                                              \
  BlockVar<T, LAYOUT_RESULT> result { *this, "<return>" }

// Ends a handler on every path: the nesting count goes down exactly once.
class HandlerScope {
public:
  explicit HandlerScope(Task* task) : m_task(task) {}
  ~HandlerScope() { m_task->LeaveHandler(); }
  HandlerScope(const HandlerScope&) = delete;
  HandlerScope& operator=(const HandlerScope&) = delete;

private:
  Task* m_task;
};

// --- Reading parameters out of an argument block.
template <std::size_t I, typename... P>
struct ScriptParamOffset;
template <typename P0, typename... P>
struct ScriptParamOffset<0, P0, P...> {
  static const int kValue = 0;
};
template <std::size_t I, typename P0, typename... P>
struct ScriptParamOffset<I, P0, P...> {
  static const int kValue = CellTraits<P0>::kCells + ScriptParamOffset<I - 1, P...>::kValue;
};

// The shape of a member function used as a handler or plain function:
// an optional leading ScriptReply<R>, then the parameter kinds.
template <typename... X>
struct ScriptCallShape {
  typedef void Result;
  typedef ScriptKindList<X...> Params;
};
template <typename R, typename... X>
struct ScriptCallShape<ScriptReply<R>, X...> {
  typedef R Result;
  typedef ScriptKindList<X...> Params;
};

template <typename F>
struct ScriptMemberTraits;
template <typename C, typename... X>
struct ScriptMemberTraits<void (C::*)(X...)> {
  typedef C Class;
  typedef ScriptCallShape<typename std::decay<X>::type...> Shape;
  typedef typename Shape::Result Result;
  typedef typename Shape::Params Params;
};
template <typename C, typename... X>
struct ScriptMemberTraits<void (C::*)(X...) const> : ScriptMemberTraits<void (C::*)(X...)> {};

template <typename... P>
constexpr int ParamCountOf(ScriptKindList<P...>) {
  return static_cast<int>(sizeof...(P));
}

template <typename List>
struct KindListCells;
template <typename... P>
struct KindListCells<ScriptKindList<P...>> {
  static const int kValue = CellCount<P...>::kValue;
};


template <typename C, typename F, typename R, typename... P, std::size_t... I>
void InvokeScriptMember(C& object, F function, ValueCell* args, ScriptKindList<P...>, std::index_sequence<I...>) {
  ValueCell* params = args + ResultCells<R>::kValue;
  (void)params;
  if constexpr (std::is_void<R>::value) {
    (object.*function)(CellTraits<P>::Read(params + ScriptParamOffset<I, P...>::kValue)...);
  } else {
    (object.*function)(ScriptReply<R>(args), CellTraits<P>::Read(params + ScriptParamOffset<I, P...>::kValue)...);
  }
}

template <typename F, F Function, typename C, typename R, typename... P>
void InvokeScriptMemberWith(C& object, ValueCell* args, ScriptKindList<P...> params) {
  InvokeScriptMember<C, F, R>(object, Function, args, params, std::index_sequence_for<P...>());
}

// --- Plain functions. Declare them as member functions of a functions
// struct of the module, with the result (if any) as a leading ScriptReply:
//   struct MathFns : MathLib::Functions<MathFns> {
//     void Lerp(ScriptReply<float> out, float a, float b, float t) { out = a + (b - a) * t; }
//   };
//   constexpr ScriptFunctionRef<&MathFns::Lerp> kLerp{"Lerp(a:number,b:number,t:number):number"};
// A function of a library module runs with the library's entity as self.
template <auto Function>
class ScriptFunctionRef {
public:
  typedef ScriptMemberTraits<decltype(Function)> Traits;
  typedef typename Traits::Class Class;
  typedef typename Traits::Result Result;
  typedef typename Traits::Params Params;

  constexpr explicit ScriptFunctionRef(const char* signature) : m_signature(signature) {}
  constexpr const char* GetSignature() const { return m_signature; }

  static void Entry(Task* task, ValueCell* args);
  static void CollectKinds(DataType** out) { Collect(out, Params()); }

private:
  template <typename... P>
  static void Collect(DataType** out, ScriptKindList<P...>) {
    CollectScriptKinds<Result, P...>(out);
  }
  const char* m_signature;
};

template <typename D, typename M>
class ScriptFunctions : public ScriptModuleContext<M> {
public:
  typedef M Module;
  ScriptFunctions() : ScriptModuleContext<M>(s_nextTask, GetCurrentSelf()) {}

  static Task* s_nextTask;
};
template <typename D, typename M>
Task* ScriptFunctions<D, M>::s_nextTask = nullptr;

template <auto Function>
void ScriptFunctionRef<Function>::Entry(Task* task, ValueCell* args) {
  Class::s_nextTask = task;
  Class object;
  InvokeScriptMemberWith<decltype(Function), Function, Class, Result>(object, args, Params());
}

// Calls a plain function: the function of a library module with the
// library's entity as self, any other with the caller's self through the
// member table of self's script (dispatch false: this very body).
template <auto F, bool Dispatch, typename Out, typename... A>
void CallScriptFunctionVia(Task* task, Entity* self, Out&& out, const A&... args) {
  typedef ScriptFunctionRef<F> Ref;
  typedef typename Ref::Result R;
  typedef typename Ref::Class::Module Module;
  constexpr bool kKeep = !std::is_same<typename std::decay<Out>::type, ScriptDiscard>::value;
  static_assert(!kKeep || !std::is_void<R>::value, "this function has no result to keep: call it");
  CheckScriptArguments(typename Ref::Params(), ScriptKindList<A...>());
  ValueCell cells[ResultCells<R>::kValue + KindListCells<typename Ref::Params>::kValue + 1] = {};
  if constexpr (kKeep && !ResultIsHeap<R>::kValue) CellTraits<R>::Write(cells, CurrentScriptValue<R>(out));
  WriteScriptArgs(cells + ResultCells<R>::kValue, typename Ref::Params(), args...);
  Entity* library = ScriptModule<Module>::GetLibraryEntity();
  Script* owner = ScriptModule<Module>::GetScript();
  // Members are called through the receiving entity's member table: a
  // script that inherits the function may give it a body of its own.
  ScriptFunction body = library || !Dispatch ? &Ref::Entry : FunctionBodyOf(self, owner, &Ref::Entry);
  Task::CallFunction(task, body, cells, library ? library : self, owner);
  if constexpr (!std::is_void<R>::value) {
    // A call that left a transfer pending gives no result: the caller leaves
    // at once, and its out keeps what it held.
    const bool leaving = task && task->HasPendingTransfer() && !task->IsLeaving();
    if constexpr (kKeep) {
      if (!leaving) StoreScriptResult<R>(out, cells);
    }
    if constexpr (ResultIsHeap<R>::kValue) {
      if (cells[0] != 0) CellTraits<R>::Type()->DestroyValue(cells);
    }
  }
}

template <auto F, typename Out, typename... A>
void CallScriptFunction(Task* task, Entity* self, Out&& out, const A&... args) {
  CallScriptFunctionVia<F, true>(task, self, out, args...);
}
template <auto F, typename Out, typename... A>
void CallScriptFunctionBody(Task* task, Entity* self, Out&& out, const A&... args) {
  CallScriptFunctionVia<F, false>(task, self, out, args...);
}

// The kind of a state argument as written: C++ number literals stand for
// number and integer.
template <typename A, typename K = ScriptArgKind<A>>
using ScriptLiteralKind = typename std::conditional<
    std::is_floating_point<K>::value, float,
    typename std::conditional<std::is_integral<K>::value && !std::is_same<K, bool>::value,
                              typename std::conditional<(sizeof(K) > 4), int64_t, int32_t>::type, K>::type>::type;

// The member of a module's registered script at memberIndex, or null.
const ScriptMember* FindModuleMember(Script* script, int memberIndex);

// Calls the function member named name of the library module at
// moduleIndex with one integer, for libraries whose member order is not
// known to the caller, and gives its one-word result; 0 when the library
// has no such member. A call that leaves a transfer pending gives what the
// result cell held.
int32_t CallLibraryMemberByName(Task* task, int moduleIndex, const char* name, int32_t argument);

template <typename D, typename M>
class ScriptBlock : public BlockFrameBase, public ScriptModuleContext<M> {
public:
  typedef M Module;
  // The result kind of the block (SCRIPT_RESULT declares one).
  typedef void Result;
  ScriptBlock() : BlockFrameBase(), ScriptModuleContext<M>(m_frameTask, m_frameSelf) {}

  // The coroutine the task calls.
  static int Coroutine(Task* task) {
    SetNextBlockContext(BlockContext{CONTEXT_BODY, task, nullptr, s_memberIndex});
    D block;
    return block.Body();
  }
  // A handler declared in this block: runs with the block's arguments and
  // locals and always leaves through HandlerScope.
  template <auto Handle>
  static void Handler(Task* task, ValueCell* args) {
    HandlerScope scope(task);
    SetNextBlockContext(BlockContext{CONTEXT_HANDLER, task, nullptr, s_memberIndex});
    D block;
    typedef ScriptMemberTraits<decltype(Handle)> Traits;
    InvokeScriptMemberWith<decltype(Handle), Handle, D, typename Traits::Result>(block, args, typename Traits::Params());
  }
  static void CollectLayout(LayoutCollector* collector) {
    SetNextBlockContext(BlockContext{CONTEXT_LAYOUT, nullptr, collector, -1});
    D block;
  }
  static void Bind(int memberIndex) { s_memberIndex = memberIndex; }
  static constexpr int kWaitingLabel = 1;
  static int GetMemberIndex() { return s_memberIndex; }
  static const ScriptMember* Member() { return FindModuleMember(ScriptModule<M>::GetScript(), s_memberIndex); }

  // A block without code of its own waits until a transfer ends it (so a
  // root block without code keeps the states its handlers enter).
  int Body() {
    const ScriptLabel label = BlockFrameBase::Resume(&Member);
    if (label == kResumeReturn) return 0;
    if (label == kResumeLeave) return LeaveBlock();
    StoreLabel(kWaitingLabel);
    this->GetTask()->Sleep(-1.0f, false);
    return 0;
  }
  // Exit code; a block declares its own OnExit to have some.
  void OnExit() {}

  // --- Statements (the macros below wrap them with labels and check points).
  // State change: leave the states above the root block and start S.
  template <typename S, typename... A>
  bool EnterState(const A&... args) {
    static_assert(std::is_void<typename S::Result>::value, "a block with a result is started with SCRIPT_CALL_LATENT_FOR");
    Script* script = ScriptModule<M>::GetScript();
    return Transfer<S>(false, script ? script->GetRootBlock() : 0, args...);
  }
  // State change below the top: leave the blocks above block K (an active
  // block other than the root, which stays) and start S above it. Refused,
  // with a log line, when K is not active on the task.
  template <typename K, typename S, typename... A>
  bool EnterStateAbove(const A&... args) {
    static_assert(std::is_void<typename S::Result>::value, "a block with a result is started with SCRIPT_CALL_LATENT_FOR");
    if (!HasLiveFrame(K::GetMemberIndex(), K::Member())) return false;
    return Transfer<S>(false, K::GetMemberIndex(), args...);
  }
  // Start latent block B above this block; this block resumes when B ends.
  template <typename B, typename... A>
  bool CallLatent(const A&... args) {
    static_assert(std::is_void<typename B::Result>::value, "a block with a result is started with SCRIPT_CALL_LATENT_FOR");
    return Transfer<B>(false, s_memberIndex, args...);
  }
  // Start latent block B, which has a result, above this block: its result
  // cells start with out's value (a block that ends without writing them
  // leaves out as it was). Written CallLatentFor<B>(out)(args...).
  template <typename B, typename Out>
  auto CallLatentFor(Out& out) {
    typedef typename B::Result R;
    static_assert(!std::is_void<R>::value, "this block has no result to keep: call it with SCRIPT_CALL_LATENT");
    ValueCell initial[CellTraits<R>::kCells] = {};
    CellTraits<R>::Write(initial, CurrentScriptValue<R>(out));
    PushLatentResult(initial, CellTraits<R>::kCells);
    return [this](const auto&... args) {
      if (!m_latentResultRefused) Transfer<B>(false, s_memberIndex, args...);
    };
  }
  // Where the body continues after the latent call: the result into out.
  template <typename B, typename Out>
  void TakeLatentResultInto(Out& out) {
    typedef typename B::Result R;
    ValueCell cells[CellTraits<R>::kCells] = {};
    if (TakeLatentResult(cells, CellTraits<R>::kCells)) StoreScriptResult<R>(out, cells);
  }
  // Leave block L and every block above it, then start S.
  template <typename L, typename S, typename... A>
  bool ReplaceBlock(const A&... args) {
    static_assert(std::is_void<typename S::Result>::value, "a block with a result is started with SCRIPT_CALL_LATENT_FOR");
    return Transfer<S>(true, L::GetMemberIndex(), args...);
  }
  // Leave block L and every block above it; the block below L continues.
  template <typename L>
  bool EndBlock() {
    return RequestTransfer(true, L::GetMemberIndex(), nullptr, -1, 0, nullptr, nullptr);
  }

  // For the macros.
  ScriptLabel Resume() { return BlockFrameBase::Resume(&Member); }
  void ReportUnknownLabel() const { BlockFrameBase::ReportUnknownLabel(Member()); }
  using BlockFrameBase::CheckPoint;
  using BlockFrameBase::NeedsCheckPoint;
  using BlockFrameBase::StoreLabel;

  // The exit sequence: exit code unless aborting, then the locals and frame go.
  int LeaveBlock() {
    if (StartExitCode()) {
      static_cast<D*>(this)->OnExit();
      EndExitCode();
    }
    DropFrame(Member());
    return 0;
  }

private:
  template <typename S, typename... A>
  bool Transfer(bool replace, int block, const A&... args) {
    static_assert(ModuleIsOrAncestor<typename S::Module, M>::kValue,
                  "states belong to the module that enters them or to a module it inherits from");
    const int count = CellCount<ScriptLiteralKind<A>...>::kValue;
    ValueCell cells[count + 1] = {};
    DataType* types[count + 1] = {};
    if (!StageStateArguments(S::Member(), cells, types, args...)) return false;
    // The entity's own script may give the state a body of its own.
    ScriptCoroutine body = MemberBodyOf(FrameSelf(), S::GetMemberIndex(), &S::Coroutine);
    return RequestTransfer(replace, block, body, S::GetMemberIndex(), count, cells, types);
  }

  static int s_memberIndex;
};
template <typename D, typename M>
int ScriptBlock<D, M>::s_memberIndex = -1;

// The body of block memberIndex in the script of entity (a module that
// inherits the block may give it a body of its own); fallback when the
// entity's script has none there.
ScriptCoroutine MemberBodyOf(Entity* entity, int memberIndex, ScriptCoroutine fallback);

// Converts state arguments to the kinds the state's registered arguments
// have (numbers convert, heap values are copied: the new block owns them).
// False, with a log line, when the count or a kind does not fit; nothing is
// left owned then.
bool StageStateArgument(const ScriptMember* state, int index, int* offset, DataType* kind, const ValueCell* value,
                        ValueCell* cells, DataType** types, int capacity);
void ReleaseStagedArguments(ValueCell* cells, DataType* const* types, int count);
bool CheckStateArgumentCount(const ScriptMember* state, int count, int cells);

template <typename... A>
bool StageStateArguments(const ScriptMember* state, ValueCell* cells, DataType** types, const A&... args) {
  const int capacity = CellCount<ScriptLiteralKind<A>...>::kValue;
  if (!CheckStateArgumentCount(state, static_cast<int>(sizeof...(A)), capacity)) return false;
  int offset = 0;
  int index = 0;
  bool ok = true;
  auto stage = [&](const auto& arg) {
    typedef ScriptLiteralKind<decltype(arg)> Kind;
    if (!ok) return;
    ValueCell value[kMaxValueCells] = {};
    CellTraits<Kind>::Write(value, ToScriptKind<Kind>(arg));
    ok = StageStateArgument(state, index++, &offset, CellTraits<Kind>::Type(), value, cells, types, capacity);
  };
  (stage(args), ...);
  (void)stage;
  if (!ok) ReleaseStagedArguments(cells, types, capacity);
  return ok;
}

// --- Body and handler statements.
//
// A coroutine body is a member function "int Body()" of its block, written
// between SCRIPT_BEGIN and SCRIPT_END. Resume labels are source lines: one
// statement per line. C++ locals do not survive a wait: use SCRIPT_LOCAL.
// Waits and other statements with check points may not sit inside a C++
// switch (they do not compile there).
#define SCRIPT_LABEL_(n) static_cast<ScriptLabel>(n)

#define SCRIPT_BEGIN                             \
  switch (Resume()) {                            \
    case BlockFrameBase::kResumeReturn:          \
      return 0;                                  \
    case BlockFrameBase::kResumeLeave:           \
      goto script_leave_;                        \
    default:                                     \
      ReportUnknownLabel();                      \
      goto script_leave_;                        \
    case SCRIPT_LABEL_(0):

// Falls into the exit sequence when the body reaches its end.
#define SCRIPT_END \
  }                \
  script_leave_:   \
  return LeaveBlock()

// The check point after an operation that can request a transfer: -1 leaves
// the block (exit sequence), 1 returns (a block was pushed above; the body
// continues here when it is gone), 0 goes on.
#define SCRIPT_CHECK_POINT_(label)                 \
  [[fallthrough]];                                 \
  case SCRIPT_LABEL_(label):                       \
    if (NeedsCheckPoint()) {                       \
      const int script_yield_ = CheckPoint(label); \
      if (script_yield_ < 0) goto script_leave_;   \
      if (script_yield_ > 0) return 0;             \
    }

#define SCRIPT_WAIT_ON_(seconds, realTime)       \
  do {                                           \
    StoreLabel(__LINE__);                        \
    GetTask()->Sleep((seconds), (realTime));     \
    return 0;                                    \
    case SCRIPT_LABEL_(__LINE__):;               \
  } while (0)

// Sleeps on the task's clock (the game clock unless the entity runs on real
// time); a negative time sleeps until a transfer ends the wait.
#define SCRIPT_WAIT(seconds) SCRIPT_WAIT_ON_(seconds, false)
// Sleeps on the real clock.
#define SCRIPT_WAIT_REAL(seconds) SCRIPT_WAIT_ON_(seconds, true)
// Waits until the task clock's frame counter has advanced.
#define SCRIPT_WAIT_FRAME()           \
  do {                                \
    StoreLabel(__LINE__);             \
    GetTask()->WaitOneFrame();        \
    return 0;                         \
    case SCRIPT_LABEL_(__LINE__):;    \
  } while (0)

// Runs a statement that may request a transfer, then the check point.
#define SCRIPT_DO(...)            \
  do {                            \
    __VA_ARGS__;                  \
    SCRIPT_CHECK_POINT_(__LINE__) \
  } while (0)

#define SCRIPT_SEND(target, ...) SCRIPT_DO(this->Send((target), __VA_ARGS__))
// out = the result of a message.
#define SCRIPT_ASK(out, target, ...) SCRIPT_DO(this->Ask((out), (target), __VA_ARGS__))
// The parent script's handler of the message, on this entity.
#define SCRIPT_SEND_PARENT(...) SCRIPT_DO(this->SendParent(__VA_ARGS__))
#define SCRIPT_ASK_PARENT(out, ...) SCRIPT_DO(this->AskParent((out), __VA_ARGS__))
#define SCRIPT_CALL(...) SCRIPT_DO(this->Call(__VA_ARGS__))
#define SCRIPT_CALL_FOR(out, ...) SCRIPT_DO(this->CallFor((out), __VA_ARGS__))
// This very body of a function, not the receiver's override of it.
#define SCRIPT_CALL_BODY(...) SCRIPT_DO(this->CallBody(__VA_ARGS__))
#define SCRIPT_CALL_BODY_FOR(out, ...) SCRIPT_DO(this->CallBodyFor((out), __VA_ARGS__))
#define SCRIPT_ENTER_STATE(S, ...) SCRIPT_DO(this->template EnterState<S>(__VA_ARGS__))
// Keeps the active block K and the blocks below it, leaves those above, and
// starts S above K.
#define SCRIPT_ENTER_STATE_ABOVE(K, S, ...) SCRIPT_DO((this->template EnterStateAbove<K, S>(__VA_ARGS__)))
#define SCRIPT_CALL_LATENT(B, ...) SCRIPT_DO(this->template CallLatent<B>(__VA_ARGS__))
// Runs latent block B, which has a result, and continues here when B ends
// with its result in out (a local: the body waits for B). B's arguments
// follow.
#define SCRIPT_CALL_LATENT_FOR(out, B, ...)                 \
  do {                                                      \
    this->template CallLatentFor<B>(out)(__VA_ARGS__);      \
    SCRIPT_CHECK_POINT_(__LINE__)                           \
    this->template TakeLatentResultInto<B>(out);            \
  } while (0)
// In a block with a result: sets it and leaves the block.
#define SCRIPT_RETURN(value) \
  do {                       \
    result = (value);        \
    goto script_leave_;      \
  } while (0)
#define SCRIPT_REPLACE_BLOCK(L, S, ...) SCRIPT_DO((this->template ReplaceBlock<L, S>(__VA_ARGS__)))
#define SCRIPT_END_BLOCK(L) SCRIPT_DO(this->template EndBlock<L>())
// One pass of another entity's task (it may send this entity messages that
// request a transfer: the statement makes a check point).
#define SCRIPT_RUN_TASK(target) SCRIPT_DO(this->RunTask(target))

// In handlers and plain functions (functions returning void): once a
// transfer is pending, the rest of the code is skipped.
#define HANDLER_DO(statement)     \
  do {                            \
    statement;                    \
    if (this->Abandoned()) return; \
  } while (0)

#define HANDLER_SEND(target, ...) HANDLER_DO(this->Send((target), __VA_ARGS__))
#define HANDLER_ASK(out, target, ...) HANDLER_DO(this->Ask((out), (target), __VA_ARGS__))
#define HANDLER_SEND_PARENT(...) HANDLER_DO(this->SendParent(__VA_ARGS__))
#define HANDLER_ASK_PARENT(out, ...) HANDLER_DO(this->AskParent((out), __VA_ARGS__))
#define HANDLER_CALL(...) HANDLER_DO(this->Call(__VA_ARGS__))
#define HANDLER_CALL_FOR(out, ...) HANDLER_DO(this->CallFor((out), __VA_ARGS__))
#define HANDLER_CALL_BODY(...) HANDLER_DO(this->CallBody(__VA_ARGS__))
#define HANDLER_CALL_BODY_FOR(out, ...) HANDLER_DO(this->CallBodyFor((out), __VA_ARGS__))
#define HANDLER_ENTER_STATE(S, ...) HANDLER_DO(this->template EnterState<S>(__VA_ARGS__))
#define HANDLER_ENTER_STATE_ABOVE(K, S, ...) HANDLER_DO((this->template EnterStateAbove<K, S>(__VA_ARGS__)))
#define HANDLER_CALL_LATENT(B, ...) HANDLER_DO(this->template CallLatent<B>(__VA_ARGS__))
#define HANDLER_REPLACE_BLOCK(L, S, ...) HANDLER_DO((this->template ReplaceBlock<L, S>(__VA_ARGS__)))
#define HANDLER_END_BLOCK(L) HANDLER_DO(this->template EndBlock<L>())
#define HANDLER_RUN_TASK(target) HANDLER_DO(this->RunTask(target))
// Cancels the wait of this entity's own task: its state body runs at the
// next run of the task instead of sleeping on.
#define HANDLER_WAKE_TASK() \
  do {                      \
    this->WakeTask();       \
  } while (0)

// --- Registration.
enum ScriptMemberKind { MEMBER_ROOT, MEMBER_STATE, MEMBER_HANDLER, MEMBER_FUNCTION };

// A declared local of a plain function, as its descriptor list names it
// (the function's C++ body keeps its own locals; names may repeat).
struct ScriptLocalDecl {
  const char* name;
  const char* typeName;  // resolved at registration
};

struct ScriptMemberEntry {
  ScriptMemberKind kind;
  const char* name;       // states; handlers and functions: their signature
  int access;
  ScriptCoroutine body;   // blocks
  ScriptHandler handler;  // handlers
  ScriptFunction function;  // plain functions
  int (*blockIndex)();      // blocks: the bound member index; handlers: their block's
  void (*collectLayout)(LayoutCollector* collector);  // blocks
  void (*bind)(int memberIndex);                       // blocks
  ScriptKindsCollector kinds;  // handlers and functions: result and parameter kinds
  int paramCount;
  const void* module;       // the module of the block or function
  const ScriptLocalDecl* locals = nullptr;  // plain functions
  int localCount = 0;
  bool isOverride = false;  // gives an inherited member a body of its own
};

// The root block: the first block a new task runs ("_root"), at whatever
// member index its place in the table gives. A module without one gets a
// root that waits, as member 0.
template <typename D>
ScriptMemberEntry RootBlock() {
  return ScriptMemberEntry{MEMBER_ROOT, "_root", kAccessPublic, &D::Coroutine, nullptr, nullptr,
                           &D::GetMemberIndex, &D::CollectLayout, &D::Bind, nullptr, 0,
                           ScriptModule<typename D::Module>::Anchor()};
}
// A state or latent block.
template <typename D>
ScriptMemberEntry StateBlock(const char* name, int access = kAccessPublic) {
  return ScriptMemberEntry{MEMBER_STATE, name, access, &D::Coroutine, nullptr, nullptr,
                           &D::GetMemberIndex, &D::CollectLayout, &D::Bind, nullptr, 0,
                           ScriptModule<typename D::Module>::Anchor()};
}
// A handler of message, declared in the block whose member function Handle
// is. Its parameters must be the message's kinds (with a leading
// ScriptReply<R> for a message with result R).
template <auto Handle, typename R, typename... P>
ScriptMemberEntry On(const ScriptMessage<R(P...)>& message) {
  typedef ScriptMemberTraits<decltype(Handle)> Traits;
  typedef typename Traits::Class D;
  static_assert(std::is_same<typename Traits::Result, R>::value &&
                    std::is_same<typename Traits::Params, ScriptKindList<P...>>::value,
                "the handler's parameters disagree with its message (a result comes first, as ScriptReply<R>)");
  return ScriptMemberEntry{MEMBER_HANDLER, message.GetSignature(), kAccessPublic, nullptr,
                           &D::template Handler<Handle>, nullptr, &D::GetMemberIndex, nullptr, nullptr,
                           &ScriptMessage<R(P...)>::CollectKinds, static_cast<int>(sizeof...(P)),
                           ScriptModule<typename D::Module>::Anchor()};
}
// A plain function.
template <auto F>
ScriptMemberEntry Function(const ScriptFunctionRef<F>& function, int access = kAccessPublic) {
  typedef ScriptFunctionRef<F> Ref;
  return ScriptMemberEntry{MEMBER_FUNCTION, function.GetSignature(), access, nullptr, nullptr, &Ref::Entry,
                           nullptr, nullptr, nullptr, &Ref::CollectKinds, ParamCountOf(typename Ref::Params()),
                           ScriptModule<typename Ref::Class::Module>::Anchor()};
}
// A plain function with its declared locals (listed after the parameters).
template <auto F, int N>
ScriptMemberEntry Function(const ScriptFunctionRef<F>& function, const ScriptLocalDecl (&locals)[N],
                           int access = kAccessPublic) {
  ScriptMemberEntry entry = Function(function, access);
  entry.locals = locals;
  entry.localCount = N;
  return entry;
}
// An entry that gives the inherited member at its place a body of its own:
// the root block, the state of its name, the handler of its message in the
// same block, the function of its name. It replaces that member at its
// index (the parent's code reaches the new body there too); a block keeps
// the inherited block's arguments and locals first, a function its
// parameters and result.
//   Override(On<&Child::OnInitializeLocal>(kInitializeLocalMessage))
inline ScriptMemberEntry Override(ScriptMemberEntry entry) {
  entry.isOverride = true;
  return entry;
}

struct ScriptEnumEntry {
  const char* enumeration;
  const char* value;
  int number;
};

// What the script is constructed with, by name:
//   ScriptModuleHeader("PublicLib", 2).Base("Node").Library()
class ScriptModuleHeader {
public:
  ScriptModuleHeader(const char* name, int moduleIndex)
      : m_name(name), m_moduleIndex(moduleIndex), m_nativeBase(nullptr), m_parent(nullptr), m_library(false),
        m_secondFlag(false) {}
  ScriptModuleHeader& Base(const char* nativeBase) {
    m_nativeBase = nativeBase;
    return *this;
  }
  ScriptModuleHeader& Parent(const char* parentScript) {
    m_parent = parentScript;
    return *this;
  }
  ScriptModuleHeader& Library() {
    m_library = true;
    return *this;
  }
  // The construction's second flag (stored by the runtime, not read).
  ScriptModuleHeader& SecondFlag() {
    m_secondFlag = true;
    return *this;
  }
  const char* GetName() const { return m_name; }
  int GetModuleIndex() const { return m_moduleIndex; }
  const char* GetNativeBase() const { return m_nativeBase; }
  const char* GetParent() const { return m_parent; }
  bool IsLibrary() const { return m_library; }
  bool HasSecondFlag() const { return m_secondFlag; }

private:
  const char* m_name;
  int m_moduleIndex;
  const char* m_nativeBase;
  const char* m_parent;
  bool m_library;
  bool m_secondFlag;
};

// The parts RegisterScriptModule hands to the runtime.
struct ScriptModuleParts {
  const void* module;
  const PropertyDeclBase* firstProperty;
  const ScriptMemberEntry* members;
  int memberCount;
  const ScriptEnumEntry* enumerations;
  int enumerationCount;
  ScriptMemberEntry defaultRoot;
  void (*setModuleIndex)(int index);
  const void* parentModule = nullptr;  // the C++ parent module's anchor, null for none
};

// Runs the eight registration steps; a module with a parent script gets the
// parent's properties and members first (see Override). Null, with a log
// line naming the module, when the table is malformed (a root block not
// first, a handler whose block is not a member, arguments after locals), a
// property's or handler's kinds disagree with its registered signature, a
// property id repeats (in the module or among the inherited ones), or the
// inheritance does not hold (a parent not registered, or not the C++
// parent; a native base that does not derive from the parent's; an override
// of a member the parent does not have, or that changes its shape; an
// inherited member repeated without Override); nothing is registered then.
Script* RegisterScriptModuleParts(const ScriptModuleHeader& header, const ScriptModuleParts& parts);

template <typename M>
struct DefaultRootOf : ScriptBlock<DefaultRootOf<M>, M> {};

// Registers module M with memberCount member entries at members (a family
// of modules that shares most of its rows builds its table in code).
template <typename M>
Script* RegisterScriptModule(const ScriptModuleHeader& header, const ScriptMemberEntry* members, int memberCount,
                             std::initializer_list<ScriptEnumEntry> enumerations = {}) {
  ScriptModuleParts parts{ScriptModule<M>::Anchor(),
                          ScriptModule<M>::Properties().first,
                          members,
                          memberCount,
                          enumerations.begin(),
                          static_cast<int>(enumerations.size()),
                          RootBlock<DefaultRootOf<M>>(),
                          &ScriptModule<M>::SetModuleIndex,
                          M::ParentAnchor()};
  return RegisterScriptModuleParts(header, parts);
}
// The usual form: the member table written out in the registration.
template <typename M>
Script* RegisterScriptModule(const ScriptModuleHeader& header, std::initializer_list<ScriptMemberEntry> members,
                             std::initializer_list<ScriptEnumEntry> enumerations = {}) {
  return RegisterScriptModule<M>(header, members.begin(), static_cast<int>(members.size()), enumerations);
}
