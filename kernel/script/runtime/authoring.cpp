/*
 * Ties script modules written in C++ to the script runtime. Registration checks a module's
 * properties and members against their signatures and its parent script, then builds a Script from
 * them, inherited parts first. At run time, blocks resume on a task's cell stack from a stored
 * label, and their arguments and locals live and die with their frame. Messages go through
 * delivery calls that an optional tap and observer can watch. Lookups by name or id, such as
 * struct fields and builtins, are kept with a registry generation and done again when that number
 * changes.
 */
#include "kernel/script/runtime/authoring.h"

#include <cstdio>
#include <cstring>

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/scriptdeliverytap.h"
#include "libs/toolbox/logsink.h"

// --- Types by name.

DataType* CellTraits<EntityRef>::Type() { return g_entityType; }

// A cached pointer counts only while the registry's generation is the one it was looked up in. A
// null result is not kept as an answer: a name that fails to resolve is looked up again on the
// next call.
DataType* ResolveCachedType(ScriptTypeCache& cache, const char* name) {
  const uint32_t generation = DataTypeRegistry::GetGeneration();
  if (cache.generation != generation || !cache.type) {
    cache.type = ResolveDataType(name);
    cache.generation = generation;
  }
  return cache.type;
}

// Builds the type's name from outer and the element's own name, so list with integer asks for
// list(integer). The cache records neither outer nor element, so one cache must serve a single
// pair of them.
DataType* ResolveCachedContainerType(ScriptTypeCache& cache, const char* outer, DataType* element) {
  const uint32_t generation = DataTypeRegistry::GetGeneration();
  if (cache.generation == generation && cache.type) return cache.type;
  cache.type = nullptr;
  cache.generation = generation;
  if (!element) return nullptr;
  Str name(outer);
  name += "(";
  name += element->GetName();
  name += ")";
  cache.type = ResolveDataType(name.CStr());
  return cache.type;
}

void PushBackCellOfType(const DataType* type, ListStorage* storage, ValueCell cell) {
  if (!type || !storage) return;
  if (type->GetKind() == DATATYPE_LIST) {
    static_cast<const ListType*>(type)->PushBackCell(storage, cell);
    return;
  }
  // Types of another kind take the value through their own operator: cell 0 of the frame carries
  // the value, cell 1 the address of the storage.
  ValueCell frame[2] = {cell, 0};
  SetCellPointer(&frame[1], storage);
  type->ExecuteOperator(ListType::OP_PUSHBACK, frame);
}

// The slot remembers the field index for one generation, -1 included, so a missing or wrongly
// typed field is logged once and then quietly gives null. The slot does not record the name, kind
// or struct type, so it must not be shared between different fields or types.
ValueCell* ScriptStructBase::FieldCells(DataType* structType, const char* name, DataType* kind,
                                        FieldSlot* slot) const {
  if (!m_entry || !structType || structType->GetKind() != DATATYPE_STRUCT) return nullptr;
  const StructType* type = static_cast<const StructType*>(structType);
  const uint32_t generation = DataTypeRegistry::GetGeneration();
  if (slot->generation != generation) {
    slot->generation = generation;
    slot->index = type->FindField(name);
    if (slot->index >= 0 && type->GetField(slot->index).m_type != kind) {
      FormLogLine("[Script] Field '%s' of '%s' is %s, not the %s it is read as\n", name,
                  type->GetStructName().CStr(), type->GetField(slot->index).m_type->GetName().CStr(),
                  kind ? kind->GetName().CStr() : "?");
      slot->index = -1;
    } else if (slot->index < 0) {
      FormLogLine("[Script] '%s' has no field '%s'\n", type->GetStructName().CStr(), name);
    }
  }
  if (slot->index < 0) return nullptr;
  // GetFieldCells expects a struct cell, so the entry's address is wrapped in a local one. The
  // block is found through the entry on each call because it may have moved since the last.
  ValueCell cell = reinterpret_cast<ValueCell>(m_entry);
  return type->GetFieldCells(&cell, slot->index);
}

// --- Messages.

namespace {
ScriptMessageObserver g_messageObserver = nullptr;
void* g_messageObserverContext = nullptr;
ScriptDeliveryTap g_deliveryTap = nullptr;
void* g_deliveryTapContext = nullptr;
}  // namespace

bool DeliverScriptMessage(Entity* sender, Entity* target, uint32_t messageId, ValueCell* cells) {
  if (!target || messageId == kNoMessage || !target->GetType()) return false;
  // The tap runs before dispatch and sees the cells as the sender filled them; the observer runs
  // after it and learns whether the message was handled. A call turned down above reaches neither.
  if (g_deliveryTap) g_deliveryTap(g_deliveryTapContext, ScriptDelivery{sender, target, messageId, cells});
  const bool handled = target->GetType()->DispatchMessage(target, messageId, cells);
  if (g_messageObserver) g_messageObserver(g_messageObserverContext, sender, target, messageId, handled);
  return handled;
}

bool DeliverScriptMessageVia(Script* parentType, Entity* sender, Entity* target, uint32_t messageId,
                             ValueCell* cells) {
  // Without a parent type this is the plain delivery. With one, the message goes straight to the
  // target's script together with parentType, past the entity type's own dispatch, so a target
  // without a script refuses it.
  if (!parentType) return DeliverScriptMessage(sender, target, messageId, cells);
  Script* script = target && target->GetType() ? target->GetType()->GetScript() : nullptr;
  if (!script || messageId == kNoMessage) return false;
  if (g_deliveryTap) g_deliveryTap(g_deliveryTapContext, ScriptDelivery{sender, target, messageId, cells});
  const bool handled = script->HandleMessage(target, messageId, cells, parentType);
  if (g_messageObserver) g_messageObserver(g_messageObserverContext, sender, target, messageId, handled);
  return handled;
}

// There is one observer at a time: setting another replaces it, and null switches the reports off.
// The context is handed back as given, so it has to stay valid for as long as the observer uses
// it.
void SetScriptMessageObserver(ScriptMessageObserver observer, void* context) {
  g_messageObserver = observer;
  g_messageObserverContext = context;
}

void SetScriptDeliveryTap(ScriptDeliveryTap tap, void* context) {
  g_deliveryTap = tap;
  g_deliveryTapContext = context;
}

// --- Properties.

PropertyDeclBase::PropertyDeclBase(const void* module, int index, const char* signature, const char* defaultText,
                                   const char* descriptor, int flags, DataType* (*kindType)())
    : m_signature(signature),
      m_defaultText(defaultText),
      m_descriptor(descriptor),
      m_flags(flags),
      m_index(index),
      m_id(ScriptSignatureId(signature)),
      m_module(module),
      m_kindType(kindType),
      m_next(nullptr) {}

// A property known by id alone has a null signature, which makes CheckProperties register it by id
// with its C++ kind and makes log lines show the id in hexadecimal.
PropertyDeclBase::PropertyDeclBase(const void* module, int index, ScriptPropertyId id, const char* defaultText,
                                   const char* descriptor, int flags, DataType* (*kindType)())
    : m_signature(nullptr),
      m_defaultText(defaultText),
      m_descriptor(descriptor),
      m_flags(flags),
      m_index(index),
      m_id(id.id),
      m_module(module),
      m_kindType(kindType),
      m_next(nullptr) {}

// Links declarations in the order they are appended and numbers them from 0: the first becomes
// both ends of the list, the second gets index 1 and hangs behind it. FindScriptPropertyCells
// depends on that numbering matching the order in which registration adds the properties.
int PropertyListLink::Append(PropertyList& list, PropertyDeclBase* decl) {
  decl->m_index = list.count++;
  if (list.last) {
    const_cast<PropertyDeclBase*>(list.last)->m_next = decl;
  } else {
    list.first = decl;
  }
  list.last = decl;
  return decl->m_index;
}

ValueCell* FindScriptPropertyCells(Entity* entity, const void* module, int index) {
  if (!entity || !entity->GetType()) return nullptr;
  Script* script = entity->GetType()->GetScript();
  ValueCell* data = entity->GetScriptData();
  if (!script || !data) return nullptr;
  // The declaring module's script or one that inherits from it: inherited
  // properties keep their places, and the declaring module's own come after
  // those it inherits itself.
  const Script* declaring = script;
  while (declaring && declaring->GetAuthoringSource() != module) declaring = declaring->GetParentScript();
  if (!declaring || index < 0) return nullptr;
  const Script* parent = declaring->GetParentScript();
  // index counts only the module's own properties. With 3 properties inherited by the declaring
  // script, index 1 is place 4, and the same place holds in scripts further down.
  const int place = (parent ? parent->GetPropertyCount() : 0) + index;
  if (place >= declaring->GetPropertyCount()) return nullptr;
  return data + script->GetProperty(place).m_cellOffset;
}

ValueCell* FindScriptCellsAt(Entity* entity, int cell, DataType* type) {
  if (!entity || !entity->GetType() || !type) return nullptr;
  Script* script = entity->GetType()->GetScript();
  ValueCell* data = entity->GetScriptData();
  if (!script || !data) return nullptr;
  for (int i = 0; i < script->GetPropertyCount(); ++i) {
    const ScriptProperty& property = script->GetProperty(i);
    // The first property that starts exactly at the cell decides: a type mismatch gives null
    // without looking further, and a cell in the middle of a wider property matches nothing.
    if (property.m_cellOffset == cell) return property.GetValueType() == type ? data + cell : nullptr;
  }
  return nullptr;
}

bool NamedPropertyBase::IsUsable() const {
  const uint32_t generation = DataTypeRegistry::GetGeneration();
  if (m_generation == generation) return m_usable;
  m_generation = generation;
  const PropertyType* property = FindPropertyType(m_id);
  DataType* kind = m_kindType();
  m_usable = property && kind && property->GetValueType() == kind;
  if (!m_usable) {
    FormLogLine("[Script] Property '%s' is %s: it is not read or written\n", m_signature,
                property ? "registered with another kind" : "not registered");
  }
  return m_usable;
}

void ReadPropertyById(Entity* entity, uint32_t id, ValueCell* out) { entity->GetProperty(static_cast<int32_t>(id), out); }

void WritePropertyById(Entity* entity, uint32_t id, const ValueCell* in) {
  entity->SetProperty(static_cast<int32_t>(id), in);
}

// --- Modules.

Script* FindModuleScript(const void* module, int moduleIndex) {
  // An index can belong to a script from elsewhere; the authoring source, set when a module
  // registers, confirms that it is this module's.
  Script* script = GetScriptByModuleIndex(moduleIndex);
  return script && script->GetAuthoringSource() == module ? script : nullptr;
}

const ScriptMember* FindModuleMember(Script* script, int memberIndex) {
  if (!script || memberIndex < 0 || memberIndex >= script->GetMemberCount()) return nullptr;
  return script->GetMember(memberIndex);
}

bool ScriptLibraryMemberBase::Resolve(ScriptFunction* function, Entity** library) const {
  Entity* entity = GetLibraryEntityByModuleIndex(m_moduleIndex);
  Script* script = entity && entity->GetType() ? entity->GetType()->GetScript() : nullptr;
  const char* open = std::strchr(m_signature, '(');
  const size_t length = open ? static_cast<size_t>(open - m_signature) : std::strlen(m_signature);
  for (int i = 0; script && i < script->GetMemberCount(); ++i) {
    const ScriptMember* member = script->GetMember(i);
    const char* name = member->GetName().CStr();
    if (!member->GetFunction() || std::strncmp(name, m_signature, length) != 0) continue;
    // A matching prefix is not enough: with the signature Open(integer), a member OpenAll also
    // passes strncmp, and the character after the name tells them apart.
    if (name[length] != '\0' && name[length] != '(') continue;
    *function = member->GetFunction();
    *library = entity;
    return true;
  }
  return false;
}

ScriptFunction FunctionBodyOf(Entity* self, Script* owner, ScriptFunction entry) {
  Script* script = self && self->GetType() ? self->GetType()->GetScript() : nullptr;
  // Nothing can be overridden when the entity's script is the owner itself or does not descend
  // from it, so the entry is used as it is.
  if (!script || !owner || script == owner || !script->IsA(owner)) return entry;
  for (int i = 0; i < owner->GetMemberCount(); ++i) {
    if (owner->GetMember(i)->GetFunction() != entry) continue;
    // An inherited member keeps its index in every script below the owner.
    const ScriptFunction body = i < script->GetMemberCount() ? script->GetMember(i)->GetFunction() : nullptr;
    // The override is found by position: if entry is member 2 of the owner, member 2 of the
    // entity's script holds the body to run. A member there without a function falls back to
    // entry.
    return body ? body : entry;
  }
  return entry;
}

int32_t CallLibraryMemberByName(Task* task, int moduleIndex, const char* name, int32_t argument) {
  Entity* library = GetLibraryEntityByModuleIndex(moduleIndex);
  Script* script = library && library->GetType() ? library->GetType()->GetScript() : nullptr;
  for (int i = 0; script && i < script->GetMemberCount(); ++i) {
    const ScriptMember* member = script->GetMember(i);
    if (std::strcmp(member->GetName().CStr(), name) != 0) continue;
    // Cell 0 receives the result and cell 1 carries the argument. A member that cannot be found
    // gives 0, which the caller cannot tell from a member that returned 0.
    ValueCell cells[2] = {};
    SetCellInt(&cells[1], argument);
    Task::CallFunction(task, member->GetFunction(), cells, library, nullptr);
    return GetCellInt(cells);
  }
  return 0;
}

// --- Tasks of entities.

void WakeEntityTask(Entity* entity) {
  if (Task* task = entity ? GetTaskFromHandle(entity->GetTask()) : nullptr) task->CancelWait();
}

void RunEntityScriptTask(Entity* entity) {
  if (entity) entity->RunScriptTask();
}

// --- Block frames.

namespace {

// Walks a block member's arguments and locals with their cell offsets: the
// first argumentCells cells are arguments, the rest locals.
template <typename Visit>
void ForEachBlockCell(const ScriptMember* member, int argumentCells, Visit visit) {
  if (!member) return;
  int cells = 0;
  for (int i = 0; i < member->GetParamCount(); ++i) {
    const ScriptParam& param = member->GetParam(i);
    // Results and parameters without a type take no cells here, so they must not move the running
    // offset.
    if (!param.m_type || param.IsResult()) continue;
    const bool argument = cells < argumentCells;
    // Offsets start again at 0 for locals. With two argument cells and three one-cell parameters,
    // the visits are argument 0, argument 1 and local 0.
    visit(argument ? LAYOUT_ARG : LAYOUT_LOCAL, argument ? cells : cells - argumentCells, param.m_type);
    cells += param.m_type->GetCellCount();
  }
}

}  // namespace

BlockContext g_nextBlockContext = {CONTEXT_LAYOUT, nullptr, nullptr, -1};

// Prepares a block to run and tells it where to go on. Label 0 is a first start and sets up the
// locals; another label is a block picked up again, which may have to pass a yield point first.
// The two special results make the block leave or return without running on.
ScriptLabel BlockFrameBase::Resume(MemberLookup member) {
  const TaskFrame* frame = m_frameTask->GetCurrentFrame();
  const int label = frame->m_resumeLabel;
  if (label == 0) {
    // A block that an abort reaches before it started leaves without running.
    if (m_frameTask->IsAborting()) return kResumeLeave;
    // When the stack has no room the block leaves with m_localsPushed still false, and DropFrame
    // then touches the arguments only.
    if (!m_frameTask->PushCells(m_localCells)) return kResumeLeave;
    m_localsPushed = true;
    ForEachBlockCell(member(), m_argumentCells, [this](int kind, int offset, DataType* type) {
      // Types that hold heap values must be initialised before the block runs, because DropFrame
      // destroys those locals whether or not the code ever assigned them.
      if (kind == LAYOUT_LOCAL && type->HoldsHeapValues()) type->InitValue(CellAt(LAYOUT_LOCAL, offset));
    });
    return static_cast<ScriptLabel>(0);
  }
  // A stored label means that an earlier run pushed the locals, so the flag is set without pushing
  // again; StartExitCode and DropFrame rely on it.
  m_localsPushed = true;
  if (NeedsCheckPoint()) {
    // The yield point is asked before any code of the block runs on: a negative result leaves the
    // block, a positive one returns, and zero goes on at the label.
    const int result = m_frameTask->YieldPoint(label);
    if (result < 0) return kResumeLeave;
    if (result > 0) return kResumeReturn;
  }
  return static_cast<ScriptLabel>(label);
}

void BlockFrameBase::ReportUnknownLabel(const ScriptMember* member) const {
  const TaskFrame* frame = m_frameTask->GetCurrentFrame();
  FormLogLine("[Script] Block '%s' has no resume label %d: it is left\n", member ? member->GetName().CStr() : "?",
              frame ? frame->m_resumeLabel : 0);
}

// Resume reads this label when the block is entered again, so it has to be stored before the block
// gives up control.
void BlockFrameBase::StoreLabel(int label) {
  TaskFrame* frame = m_frameTask->GetCurrentFrame();
  if (frame) frame->m_resumeLabel = label;
}

bool BlockFrameBase::StartExitCode() {
  // Exit code may use the block's locals, so it is not run when they were never pushed; an
  // aborting task skips it as well.
  if (m_frameTask->IsAborting() || !m_localsPushed) return false;
  m_frameTask->SetLeaving(true);
  return true;
}

void BlockFrameBase::DropFrame(const ScriptMember* member) {
  // Arguments are the block's own: heap values among them are copies made
  // for it when the transfer was requested.
  ForEachBlockCell(member, m_argumentCells, [this](int kind, int offset, DataType* type) {
    if (!type->HoldsHeapValues()) return;
    if (kind == LAYOUT_LOCAL && !m_localsPushed) return;
    type->DestroyValue(CellAt(kind, offset));
  });
  // The cells go only after the values in them were destroyed, since CellAt still has to find
  // them; the frame itself goes last.
  if (m_localsPushed) m_frameTask->DropCells(m_localCells);
  m_frameTask->PopFrame();
}

// Reserves cells on top of the stack for the result of a block about to be called. When they
// cannot be had, the refusal is remembered so that TakeLatentResult reports it and leaves the
// stack alone.
void BlockFrameBase::PushLatentResult(const ValueCell* initial, int cells) {
  m_latentResultRefused = !m_frameTask->PushCells(cells);
  if (m_latentResultRefused) return;
  ValueCell* at = m_frameTask->GetCells() + m_frameTask->GetStackTop() - cells;
  for (int i = 0; i < cells; ++i) at[i] = initial[i];
  // The frame's drop count has to include these cells while they exist; TakeLatentResult takes the
  // same number off again, so both calls need equal values for cells.
  m_frameTask->GetCurrentFrame()->m_dropCount += cells;
}

bool BlockFrameBase::TakeLatentResult(ValueCell* out, int cells) {
  if (m_latentResultRefused) {
    m_latentResultRefused = false;
    return false;
  }
  // The called block's frame is gone: the result cells lie right above
  // this block's locals.
  const ValueCell* at = m_frameTask->GetCells() + m_localsBase + m_localCells;
  for (int i = 0; i < cells; ++i) out[i] = at[i];
  m_frameTask->DropCells(cells);
  m_frameTask->GetCurrentFrame()->m_dropCount -= cells;
  return true;
}

bool BlockFrameBase::HasLiveFrame(int block, const ScriptMember* member) const {
  for (int i = m_frameTask ? m_frameTask->GetFrameCount() - 1 : -1; i >= 0; --i) {
    const TaskFrame* frame = m_frameTask->GetFrame(i);
    if (frame->m_marker == kLiveFrameMarker && frame->m_block == block) return true;
  }
  FormLogLine("[Script] Block '%s' is not active: no state is entered above it\n",
              member ? member->GetName().CStr() : "?");
  return false;
}

// Hands the staged arguments to the task and passes their ownership on. A refused request, for
// lack of stack space or by the task, destroys the staged heap values here, so the caller must not
// release them again whatever the result.
bool BlockFrameBase::RequestTransfer(bool replace, int block, ScriptCoroutine body, int newBlock, int cells,
                                     const ValueCell* values, DataType* const* types) {
  if (!m_frameTask->PushCells(cells)) {
    ReleaseStagedArguments(const_cast<ValueCell*>(values), types, cells);
    return false;
  }
  ValueCell* top = m_frameTask->GetCells() + m_frameTask->GetStackTop() - cells;
  for (int i = 0; i < cells; ++i) top[i] = values[i];
  const bool requested =
      replace ? m_frameTask->ReplaceBlock(block, body, newBlock, m_frameSelf, nullptr, cells, types)
              : m_frameTask->EnterBlockAbove(block, body, newBlock, m_frameSelf, nullptr, cells, types);
  // The pushed copies serve only the request and come off in both outcomes. They are plain cell
  // copies, so dropping them destroys no heap value.
  m_frameTask->DropCells(cells);
  if (!requested) ReleaseStagedArguments(const_cast<ValueCell*>(values), types, cells);
  return requested;
}

ScriptCoroutine MemberBodyOf(Entity* entity, int memberIndex, ScriptCoroutine fallback) {
  Script* script = entity && entity->GetType() ? entity->GetType()->GetScript() : nullptr;
  if (!script || memberIndex < 0 || memberIndex >= script->GetMemberCount()) return fallback;
  ScriptCoroutine body = script->GetMember(memberIndex)->GetBody();
  return body ? body : fallback;
}

// --- State arguments.

namespace {

// The kinds a state argument converts between: equal types; integers to
// numbers and bigintegers; any entity reference to an entity type.
bool ConvertStateArgument(DataType* from, const ValueCell* value, DataType* to, ValueCell* out) {
  if (from == to) {
    if (to->HoldsHeapValues()) {
      // The copy gives the new block a value of its own. A null cell writes nothing, so the
      // staging cells have to be zero before they are filled.
      if (GetCellPointer(value)) to->CopyValue(value, out);
    } else {
      for (int i = 0; i < to->GetCellCount(); ++i) out[i] = value[i];
    }
    return true;
  }
  if (from == g_integerType && to == g_numberType) {
    // Whole numbers beyond 16777216 may be rounded by the float: 16777217 becomes 16777216.
    SetCellFloat(out, static_cast<float>(GetCellInt(value)));
    return true;
  }
  if (from == g_integerType && to == g_bigIntegerType) {
    SetCellInt64(out, GetCellInt(value));
    return true;
  }
  // from may be null for a value without a known type, which then matches none of the cases.
  // Between entity and asset kinds only the kind is compared; the reference is passed on without a
  // check of the entity's own type.
  const bool fromEntity = from && (from->GetKind() == DATATYPE_ENTITY || from->GetKind() == DATATYPE_ASSET);
  const bool toEntity = to->GetKind() == DATATYPE_ENTITY || to->GetKind() == DATATYPE_ASSET;
  if (fromEntity && toEntity) {
    out[0] = value[0];
    return true;
  }
  return false;
}

}  // namespace

bool CheckStateArgumentCount(const ScriptMember* state, int count, int cells) {
  if (!state) {
    FormLogLine("[Script] A state that is not registered cannot be entered\n");
    return false;
  }
  int arguments = 0;
  int argumentCells = 0;
  for (int i = 0; i < state->GetParamCount() && arguments < count; ++i) {
    if (!state->GetParam(i).m_type) continue;
    ++arguments;
    argumentCells += state->GetParam(i).m_type->GetCellCount();
  }
  (void)argumentCells;
  (void)cells;
  if (arguments != count) {
    FormLogLine("[Script] State '%s' was given %d arguments: no transfer\n", state->GetName().CStr(), count);
    return false;
  }
  return true;
}

bool StageStateArgument(const ScriptMember* state, int index, int* offset, DataType* kind, const ValueCell* value,
                        ValueCell* cells, DataType** types, int capacity) {
  const ScriptParam* param = index < state->GetParamCount() ? &state->GetParam(index) : nullptr;
  DataType* to = param ? param->m_type : nullptr;
  // The room is checked before the conversion writes: at offset 3, a two-cell type does not fit a
  // capacity of 4.
  if (!to || *offset + to->GetCellCount() > capacity || !ConvertStateArgument(kind, value, to, cells + *offset)) {
    FormLogLine("[Script] State '%s': argument %d (%s) does not fit '%s': no transfer\n", state->GetName().CStr(),
                index + 1, kind ? kind->GetName().CStr() : "?", param ? param->m_name.CStr() : "");
    return false;
  }
  // The type is noted at the value's first cell, so types runs parallel to cells and not to
  // arguments. ReleaseStagedArguments finds the values to destroy by these marks, which means the
  // array must start out null.
  if (to->HoldsHeapValues()) types[*offset] = to;
  *offset += to->GetCellCount();
  return true;
}

void ReleaseStagedArguments(ValueCell* cells, DataType* const* types, int count) {
  if (!types) return;
  for (int i = 0; i < count; ++i) {
    // A zero cell has nothing to destroy. Cells are not cleared afterwards, so a second call on
    // the same cells would destroy the values twice.
    if (types[i] && cells[i]) types[i]->DestroyValue(&cells[i]);
  }
}

// --- Registration.

namespace {
const int kMaxSignatureParams = 32;

// Appends a block's arguments and locals to its member, in declaration
// order, and its result last (Finish).
class MemberParamCollector : public LayoutCollector {
public:
  explicit MemberParamCollector(ScriptMember* member) : m_member(member) {}
  void Add(int kind, const char* name, DataType* type) override {
    if (kind == LAYOUT_RESULT) {
      m_result = type;
      return;
    }
    if (kind == LAYOUT_ARG) m_member->SetArgumentCount(m_member->GetArgumentCount() + 1);
    m_member->AddParam(name, type);
  }
  void Finish() {
    // The result has to come last whatever the order of declaration, because OverrideKeepsShape
    // looks for it only in the last parameter.
    if (m_result) m_member->AddParam("<return>", m_result);
  }

private:
  ScriptMember* m_member;
  DataType* m_result = nullptr;
};

// A block's arguments and locals: their types, how many are arguments, and
// its result's type (null without one).
class LayoutRecord : public LayoutCollector {
public:
  void Add(int kind, const char*, DataType* type) override {
    if (kind == LAYOUT_RESULT) {
      m_result = type;
      return;
    }
    if (kind == LAYOUT_ARG) ++m_arguments;
    m_types.PushBack(type);
  }
  vec<DataType*> m_types;
  int m_arguments = 0;
  DataType* m_result = nullptr;
};

// Only checks the order of a block's declarations and that it has at most
// one result.
class LayoutOrderCheck : public LayoutCollector {
public:
  void Add(int kind, const char*, DataType*) override {
    if (kind == LAYOUT_RESULT) ++m_results;
    if (kind == LAYOUT_LOCAL) m_sawLocal = true;
    // The frame splits its cells at one point, arguments below and locals above, so an argument
    // declared after a local would be counted on the wrong side.
    if (kind == LAYOUT_ARG && m_sawLocal) m_argumentAfterLocal = true;
  }
  bool m_sawLocal = false;
  bool m_argumentAfterLocal = false;
  int m_results = 0;
};

// The member name of a handler or function: its signature's name.
Str SignatureName(const char* signature) {
  // Stops at the first bracket or colon: Add(a:integer):integer and Add:integer both give Add.
  const char* end = signature;
  while (*end && *end != '(' && *end != ':') ++end;
  return Str(signature, static_cast<int32_t>(end - signature));
}

// The parameter names of a signature (the type where a parameter has no
// name).
void SignatureParamNames(const char* signature, vec<Str>& out) {
  const char* open = std::strchr(signature, '(');
  if (!open) return;
  // The parameter list ends at its matching bracket: a type such as
  // list(integer) has brackets of its own.
  const char* close = open + 1;
  for (int depth = 1; *close; ++close) {
    if (*close == '(') ++depth;
    if (*close == ')' && --depth == 0) break;
  }
  // Without a matching closing bracket no names are given, and the parameters are then registered
  // under empty names.
  if (!*close) return;
  const char* piece = open + 1;
  while (piece < close) {
    const char* end = piece;
    // A comma inside brackets belongs to a type and does not end the parameter. From
    // (a:list(integer),number) the pieces are a:list(integer) and number, and the names a and
    // number.
    for (int depth = 0; end < close && (depth > 0 || *end != ','); ++end) {
      if (*end == '(') ++depth;
      if (*end == ')') --depth;
    }
    const char* colon = piece;
    while (colon < end && *colon != ':') ++colon;
    Str name(piece, static_cast<int32_t>((colon < end ? colon : end) - piece));
    name.Trim();
    out.PushBack(name);
    piece = end + 1;
  }
}

}  // namespace

const char* TypeNameOf(const DataType* type) { return type ? type->GetName().CStr() : "nothing"; }

// Fills out[0] with the result type, null for none or nothing, and out[1] onwards with the
// parameter types, and returns the parameter count. The text Add(integer,number):integer gives 2.
// An unknown type or too small an array gives -1, with out partly filled.
int ResolveSignatureKinds(const char* signature, DataType** out, int capacity) {
  const Str stripped = StripParameterNames(signature);
  const char* text = stripped.CStr();
  const char* colon = std::strchr(text, ':');
  const char* keyEnd = colon ? colon : text + stripped.Length();
  auto resolve = [](const char* from, const char* to) -> DataType* {
    Str name(from, static_cast<int32_t>(to - from));
    name.Trim();
    return ResolveDataType(name.CStr());
  };
  const char* end = text + stripped.Length();
  out[0] = colon ? resolve(colon + 1, end) : nullptr;
  if (colon && !out[0]) return -1;
  if (out[0] == g_nothingType) out[0] = nullptr;
  const char* open = std::strchr(text, '(');
  // A bracket behind the colon belongs to the result type: Get:list(integer) has no parameters.
  if (!open || open > keyEnd) return 0;
  // The closing bracket is searched backwards from the colon, so that the outer one is found
  // before those of parameter types.
  const char* close = keyEnd;
  while (close > open && *close != ')') --close;
  int count = 0;
  for (const char* piece = open + 1; piece < close;) {
    const char* pieceEnd = piece;
    while (pieceEnd < close && *pieceEnd != ',') ++pieceEnd;
    // Slot 0 is taken by the result, so a capacity of 33 has room for 32 parameters.
    if (count + 1 >= capacity) return -1;
    out[++count] = resolve(piece, pieceEnd);
    if (!out[count]) return -1;
    piece = pieceEnd + 1;
  }
  return count;
}

bool ScriptKindsMatch(const char* owner, const char* signature, DataType* const* declared, int declaredCount,
                      DataType* const* kinds, int paramCount) {
  if (kinds[0] != declared[0]) {
    FormLogLine("[Script] '%s': the C++ result of '%s' is %s, the signature says %s\n", owner, signature,
                TypeNameOf(kinds[0]), TypeNameOf(declared[0]));
    return false;
  }
  if (declaredCount != paramCount) {
    FormLogLine("[Script] '%s': '%s' takes %d parameters in C++, %d in its signature\n", owner, signature, paramCount,
                declaredCount);
    return false;
  }
  for (int i = 1; i <= paramCount; ++i) {
    if (kinds[i] != declared[i]) {
      FormLogLine("[Script] '%s': parameter %d of '%s' is %s in C++, %s in its signature\n", owner, i, signature,
                  TypeNameOf(kinds[i]), TypeNameOf(declared[i]));
      return false;
    }
  }
  return true;
}

namespace {

// Compares the C++ kinds of a handler or function (result, then
// parameters) with a signature's record; logs the first disagreement.
bool KindsMatchSignature(const char* module, const char* signature, const MessageType& record,
                         const ScriptMemberEntry& entry) {
  DataType* kinds[kMaxSignatureParams + 1] = {};
  DataType* declared[kMaxSignatureParams + 1] = {};
  // The limit is tested before entry.kinds writes into the fixed arrays.
  if (entry.paramCount > kMaxSignatureParams || record.GetParameterCount() > kMaxSignatureParams) {
    FormLogLine("[Script] '%s': '%s' has more than %d parameters\n", module, signature, kMaxSignatureParams);
    return false;
  }
  entry.kinds(kinds);
  // A C++ function without a result has a null kind in slot 0, so the record's nothing type is
  // turned into null to compare equal, as ResolveSignatureKinds does for functions.
  declared[0] = record.GetResultType() == g_nothingType ? nullptr : record.GetResultType();
  for (int i = 0; i < record.GetParameterCount(); ++i) declared[i + 1] = record.GetEntry(i + 1).m_valueType;
  return ScriptKindsMatch(module, signature, declared, record.GetParameterCount(), kinds, entry.paramCount);
}

bool FunctionKindsMatch(const char* module, const ScriptMemberEntry& entry) {
  DataType* kinds[kMaxSignatureParams + 1] = {};
  DataType* declared[kMaxSignatureParams + 1] = {};
  const int count = ResolveSignatureKinds(entry.name, declared, kMaxSignatureParams + 1);
  if (count < 0 || entry.paramCount > kMaxSignatureParams) {
    FormLogLine("[Script] '%s': function signature '%s' names an unknown type\n", module, entry.name);
    return false;
  }
  entry.kinds(kinds);
  return ScriptKindsMatch(module, entry.name, declared, count, kinds, entry.paramCount);
}

// The registered record of a handler's message (registering it when new).
const MessageType* RegisteredMessage(const char* module, const char* signature) {
  const int id = RegisterMessageSignature(signature);
  const MessageType* record = id != -1 ? FindMessageType(static_cast<uint32_t>(id)) : nullptr;
  if (!record || !record->IsValid()) {
    FormLogLine("[Script] '%s': message '%s' does not register (an unknown type, or another signature has its id)\n",
                module, signature);
    return nullptr;
  }
  return record;
}

// A property as messages name it: its signature, or its id.
struct PropertyLabel {
  // m_text may point into the label's own buffer, so a label must outlive the use of its text and
  // must not be copied.
  explicit PropertyLabel(const PropertyDeclBase* property) {
    std::snprintf(m_idText, sizeof(m_idText), "0x%08X", property->GetId());
    m_text = property->GetSignature() ? property->GetSignature() : m_idText;
  }
  const char* m_text;
  char m_idText[16];
};

// Every property id once: not twice in the module, not one the module
// inherits.
bool CheckPropertyIds(const char* module, const PropertyDeclBase* first, const Script* parent) {
  for (const PropertyDeclBase* property = first; property; property = property->GetNext()) {
    const uint32_t id = property->GetId();
    for (int i = 0; parent && i < parent->GetPropertyCount(); ++i) {
      if (parent->GetProperty(i).GetId() != id) continue;
      FormLogLine("[Script] '%s': property '%s' has the id of property %d, which it inherits from '%s'\n", module,
                  PropertyLabel(property).m_text, i, parent->GetName().CStr());
      return false;
    }
    for (const PropertyDeclBase* earlier = first; earlier != property; earlier = earlier->GetNext()) {
      if (earlier->GetId() != id) continue;
      FormLogLine("[Script] '%s': property '%s' is declared twice\n", module, PropertyLabel(property).m_text);
      return false;
    }
  }
  return true;
}

bool CheckProperties(const char* module, const PropertyDeclBase* first) {
  for (const PropertyDeclBase* property = first; property; property = property->GetNext()) {
    DataType* kind = property->GetKindType();
    const char* signature = property->GetSignature();
    // With a signature, the text decides the type and the check below compares it with the C++
    // kind. By id alone, the C++ kind is what gets registered. Either way the registration is not
    // undone here when a later check turns the module down.
    const int id = signature ? RegisterPropertySignature(signature) : RegisterPropertyById(property->GetId(), kind);
    const PropertyType* record = id != -1 ? FindPropertyType(static_cast<uint32_t>(id)) : nullptr;
    const PropertyLabel label(property);
    signature = label.m_text;
    if (!record || !record->GetValueType()) {
      FormLogLine("[Script] '%s': property '%s' does not register (an unknown type, or another type has its id)\n",
                  module, signature);
      return false;
    }
    if (record->GetValueType() != kind) {
      FormLogLine("[Script] '%s': property '%s' is declared %s in C++, %s in its signature\n", module, signature,
                  TypeNameOf(kind), TypeNameOf(record->GetValueType()));
      return false;
    }
  }
  return true;
}

// The member index of the (first) root block, -1 when there is none.
int RootMemberIndex(const vec<const ScriptMemberEntry*>& members) {
  for (int i = 0; i < members.Count(); ++i) {
    if (members[i]->kind == MEMBER_ROOT) return i;
  }
  return -1;
}

// The declared locals of a function: every type must resolve.
bool CheckFunctionLocals(const char* module, const ScriptMemberEntry& entry) {
  for (int i = 0; i < entry.localCount; ++i) {
    // AddMemberParams resolves the same names again without checking them, so an unknown type has
    // to be stopped here.
    if (!ResolveDataType(entry.locals[i].typeName)) {
      FormLogLine("[Script] '%s': local '%s' of '%s' is of the unknown type '%s'\n", module, entry.locals[i].name,
                  entry.name, entry.locals[i].typeName);
      return false;
    }
  }
  return true;
}

// Checks the member table before anything is built: the root first,
// handlers in blocks of the table, arguments before locals, every kind
// matching its signature. Fills the parent block of every member.
bool CheckMembers(const char* module, const vec<const ScriptMemberEntry*>& members, vec<int>& parents) {
  for (int i = 0; i < members.Count(); ++i) {
    const ScriptMemberEntry& m = *members[i];
    if (m.kind == MEMBER_ROOT && RootMemberIndex(members) != i) {
      FormLogLine("[Script] '%s': a module has one root block\n", module);
      return false;
    }
    int parent = -1;
    if (m.kind == MEMBER_HANDLER) {
      for (int j = 0; j < members.Count() && parent < 0; ++j) {
        const bool block = members[j]->kind == MEMBER_ROOT || members[j]->kind == MEMBER_STATE;
        // This is the block's position in the entry table, not yet its member index; PlaceMembers
        // translates it once inherited members are counted in.
        if (block && members[j]->blockIndex == m.blockIndex) parent = j;
      }
      if (parent < 0) {
        FormLogLine("[Script] '%s': the block of handler '%s' is not a member\n", module, m.name);
        return false;
      }
      const MessageType* record = RegisteredMessage(module, m.name);
      if (!record || !KindsMatchSignature(module, m.name, *record, m)) return false;
    } else if (m.kind == MEMBER_FUNCTION) {
      if (!FunctionKindsMatch(module, m) || !CheckFunctionLocals(module, m)) return false;
    } else {
      LayoutOrderCheck order;
      m.collectLayout(&order);
      if (order.m_argumentAfterLocal) {
        FormLogLine("[Script] '%s': block '%s' declares an argument after a local\n", module, m.name);
        return false;
      }
      if (order.m_results > 1) {
        FormLogLine("[Script] '%s': block '%s' declares more than one result\n", module, m.name);
        return false;
      }
    }
    // One value goes in for each member, -1 for those that are not handlers, so the list can be
    // indexed like the entry table.
    parents.PushBack(parent);
  }
  return true;
}

// Step 6 for a member the module inherits: its parent's parameters.
void CopyMemberParams(ScriptMember* member, const ScriptMember& inherited) {
  for (int i = 0; i < inherited.GetParamCount(); ++i) {
    member->AddParam(inherited.GetParam(i).m_name.CStr(), inherited.GetParam(i).m_type);
  }
  member->SetArgumentCount(inherited.GetArgumentCount());
}

// Step 6 for one member of the table.
void AddMemberParams(ScriptMember* member, const ScriptMemberEntry& entry, int memberIndex) {
  if (entry.kind == MEMBER_ROOT || entry.kind == MEMBER_STATE) {
    MemberParamCollector collector(member);
    entry.collectLayout(&collector);
    collector.Finish();
    // The index passed is the final one in this script; for an override it is that of the
    // inherited member.
    entry.bind(memberIndex);
    return;
  }
  DataType* kinds[kMaxSignatureParams + 1] = {};
  entry.kinds(kinds);
  vec<Str> names;
  SignatureParamNames(entry.name, names);
  for (int i = 0; i < entry.paramCount; ++i) {
    member->AddParam(i < names.Count() ? names[i].CStr() : "", kinds[i + 1]);
  }
  for (int i = 0; i < entry.localCount; ++i) {
    member->AddParam(entry.locals[i].name, ResolveDataType(entry.locals[i].typeName));
  }
  if (kinds[0]) member->AddParam("<return>", kinds[0]);
}

// --- Inheritance: a module with a parent script gets the parent's
// properties and members first, at the parent's cells and member indices and
// owned by the parent's module; its table's overrides give inherited members
// bodies of their own, its other entries come after.

DataType* FindNativeBaseType(const char* name) {
  DataTypeRegistry* registry = DataTypeRegistry::GetCurrent();
  return registry && name ? registry->FindEntityOrAssetTypeByName(name) : nullptr;
}

bool BaseDerivesFrom(DataType* type, DataType* ancestor) {
  if (type == ancestor) return true;
  if (type->GetKind() != DATATYPE_ENTITY && type->GetKind() != DATATYPE_ASSET) return false;
  for (EntityType* t = static_cast<EntityType*>(type); t; t = t->GetParent()) {
    if (t == ancestor) return true;
  }
  return false;
}

// The parent script of the header (null without one); false, with a log
// line, when it is not registered, is the module's own index, is not the one
// the module's C++ parent names, or has a native base the module's does not
// derive from.
bool ResolveParent(const ScriptModuleHeader& header, const ScriptModuleParts& parts, Script** parent) {
  const char* module = header.GetName();
  *parent = nullptr;
  if (header.GetParent()) {
    *parent = FindScript(header.GetParent());
    if (!*parent) {
      FormLogLine("[Script] '%s': parent script '%s' is not registered\n", module, header.GetParent());
      return false;
    }
    if ((*parent)->GetModuleIndex() == header.GetModuleIndex()) {
      FormLogLine("[Script] '%s': parent script '%s' has the module's own index\n", module, header.GetParent());
      return false;
    }
  }
  // The C++ base module and the script named as parent must agree, because inherited properties
  // are later found by walking up the parent scripts and comparing their authoring source.
  if (parts.parentModule && (!*parent || (*parent)->GetAuthoringSource() != parts.parentModule)) {
    FormLogLine("[Script] '%s': its C++ module inherits from another module than the parent script '%s'\n", module,
                header.GetParent() ? header.GetParent() : "(none)");
    return false;
  }
  DataType* parentBase = *parent ? (*parent)->GetNativeBase() : nullptr;
  DataType* base = FindNativeBaseType(header.GetNativeBase());
  if (parentBase && base && !BaseDerivesFrom(base, parentBase)) {
    FormLogLine("[Script] '%s': its native base '%s' does not derive from '%s', the native base of parent '%s'\n",
                module, header.GetNativeBase(), parentBase->GetName().CStr(), header.GetParent());
    return false;
  }
  return true;
}

// The inherited member that entry (of the kind it has) stands for: the
// root, the state of its name, the handler of its message in block, the
// function of its name; -1 when the parent has none.
int FindInheritedMember(const Script* parent, const ScriptMemberEntry& entry, int block) {
  const int root = parent->GetRootBlock();
  // Handlers and functions are registered under the bare name of their signature, while blocks
  // keep their name whole.
  const Str name = entry.kind == MEMBER_HANDLER || entry.kind == MEMBER_FUNCTION ? SignatureName(entry.name)
                                                                                  : Str(entry.name);
  const uint32_t messageId = entry.kind == MEMBER_HANDLER ? ScriptSignatureId(entry.name) : kNoMessage;
  for (int i = 0; i < parent->GetMemberCount(); ++i) {
    const ScriptMember* m = parent->GetMember(i);
    switch (entry.kind) {
      case MEMBER_ROOT:
        if (i == root) return i;
        break;
      case MEMBER_STATE:
        if (i != root && m->GetBody() && m->GetName() == name) return i;
        break;
      case MEMBER_HANDLER:
        // The same message may be handled in several blocks, so the block's member index is part
        // of the match.
        if (m->GetHandler() && m->GetMessageId() == messageId && m->GetParentBlock() == block) return i;
        break;
      case MEMBER_FUNCTION:
        if (m->GetFunction() && m->GetName() == name) return i;
        break;
    }
  }
  return -1;
}

// An override keeps what the parent's code relies on: a block its
// arguments and, first, its locals; a function its parameters and result.
bool OverrideKeepsShape(const char* module, const ScriptMemberEntry& entry, const ScriptMember& target) {
  // Handlers need no test here: they are matched by message id, and CheckMembers has compared
  // their kinds with that message's record.
  bool keeps = true;
  if (entry.kind == MEMBER_ROOT || entry.kind == MEMBER_STATE) {
    LayoutRecord layout;
    entry.collectLayout(&layout);
    const int count = target.GetParamCount();
    const bool hasResult = count > 0 && target.GetParam(count - 1).IsResult();
    const int cells = count - (hasResult ? 1 : 0);
    // An override may declare further locals, but only behind the inherited ones. With one
    // argument and one local in the parent, one argument and three locals pass if the first two
    // types agree.
    keeps = layout.m_arguments == target.GetArgumentCount() && layout.m_types.Count() >= cells &&
            layout.m_result == (hasResult ? target.GetParam(count - 1).m_type : nullptr);
    for (int i = 0; keeps && i < cells; ++i) keeps = layout.m_types[i] == target.GetParam(i).m_type;
  } else if (entry.kind == MEMBER_FUNCTION) {
    DataType* kinds[kMaxSignatureParams + 1] = {};
    entry.kinds(kinds);
    const int count = target.GetParamCount();
    const bool hasResult = count > 0 && target.GetParam(count - 1).IsResult();
    keeps = kinds[0] == (hasResult ? target.GetParam(count - 1).m_type : nullptr) && entry.paramCount <= count;
    for (int i = 0; keeps && i < entry.paramCount; ++i) keeps = kinds[i + 1] == target.GetParam(i).m_type;
  }
  if (!keeps) {
    FormLogLine("[Script] '%s': the override '%s' does not keep the inherited member's %s\n", module, entry.name,
                entry.kind == MEMBER_FUNCTION ? "parameters and result" : "arguments and locals first");
  }
  return keeps;
}

// The member index of every table entry: an override takes the place of the
// inherited member it stands for, every other entry the next index after the
// inherited ones, in table order. blocks[i] is the entry of handler i's
// block. False, with a log line, for an override of a member the parent
// does not have, two overrides of one member, an override that changes the
// member's shape, or an entry that repeats an inherited member without
// being an override.
bool PlaceMembers(const char* module, const Script* parent, const vec<const ScriptMemberEntry*>& entries,
                  const vec<int>& blocks, vec<int>& places) {
  const int inherited = parent ? parent->GetMemberCount() : 0;
  int next = inherited;
  // With 4 inherited members, the entries new, override, new start as 4, -1 and 5; the override
  // gets its place below.
  for (int i = 0; i < entries.Count(); ++i) places.PushBack(entries[i]->isOverride ? -1 : next++);
  // Handlers last: their block's place decides which inherited handler they meet.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < entries.Count(); ++i) {
      const ScriptMemberEntry& entry = *entries[i];
      if ((entry.kind == MEMBER_HANDLER) != (pass == 1)) continue;
      // By the second pass the blocks have their final places, so an overridden state stands at
      // the inherited index and its handlers are looked up under that block.
      const int block = entry.kind == MEMBER_HANDLER ? places[blocks[i]] : -1;
      const int found = parent ? FindInheritedMember(parent, entry, block) : -1;
      if (!entry.isOverride) {
        if (found < 0) continue;
        FormLogLine("[Script] '%s': '%s' is a member of parent '%s' already: give it as an override\n", module,
                    entry.name, parent->GetName().CStr());
        return false;
      }
      if (found < 0) {
        FormLogLine("[Script] '%s': '%s' overrides a member that %s does not have\n", module, entry.name,
                    parent ? (Str("parent '") + parent->GetName() + "'").CStr() : "a script without parent");
        return false;
      }
      for (int j = 0; j < i; ++j) {
        // New members sit at or above the inherited count, so an equal place can come only from
        // another override.
        if (places[j] != found) continue;
        FormLogLine("[Script] '%s': '%s' is overridden twice\n", module, entry.name);
        return false;
      }
      if (!OverrideKeepsShape(module, entry, *parent->GetMember(found))) return false;
      places[i] = found;
    }
  }
  return true;
}

}  // namespace

// Checks the whole module first and creates the Script only when that has passed, so a module
// turned down by a check leaves no script behind. Null is returned for a failed check or a member
// that cannot be added.
Script* RegisterScriptModuleParts(const ScriptModuleHeader& header, const ScriptModuleParts& parts) {
  const char* module = header.GetName();
  Script* parent = nullptr;
  if (!ResolveParent(header, parts, &parent)) return nullptr;
  vec<const ScriptMemberEntry*> entries;
  bool hasRoot = false;
  for (int i = 0; i < parts.memberCount; ++i) hasRoot = hasRoot || parts.members[i].kind == MEMBER_ROOT;
  // A module without a root block waits in one; a child inherits its parent's.
  if (!hasRoot && !parent) entries.PushBack(&parts.defaultRoot);
  for (int i = 0; i < parts.memberCount; ++i) entries.PushBack(&parts.members[i]);
  for (int i = 0; i < entries.Count(); ++i) {
    if (entries[i]->module != parts.module) {
      FormLogLine("[Script] '%s': member '%s' belongs to another module\n", module, entries[i]->name);
      return nullptr;
    }
  }
  vec<int> blocks;
  vec<int> places;
  // PlaceMembers indexes the blocks that CheckMembers fills, so the order of these checks matters.
  if (!CheckPropertyIds(module, parts.firstProperty, parent) || !CheckProperties(module, parts.firstProperty) ||
      !CheckMembers(module, entries, blocks) || !PlaceMembers(module, parent, entries, blocks, places)) {
    return nullptr;
  }
  const int inherited = parent ? parent->GetMemberCount() : 0;
  // An override adds no member: 4 inherited members and 3 entries, one of them an override, make
  // 6.
  const int total = inherited + entries.Count() - [&] {
    int overrides = 0;
    for (int i = 0; i < entries.Count(); ++i) overrides += entries[i]->isOverride ? 1 : 0;
    return overrides;
  }();
  vec<int> entryAt;
  for (int i = 0; i < total; ++i) entryAt.PushBack(-1);
  // Turns places around, from entry to member index into member index to entry. Places 4, 2 and 5
  // give -1, -1, 1, -1, 0, 2, where -1 marks an inherited member taken over unchanged.
  for (int i = 0; i < entries.Count(); ++i) entryAt[places[i]] = i;

  // 1, 2 (a child without a native base of its own takes its parent's)
  const char* base = header.GetNativeBase();
  if (!base && parent && parent->GetNativeBase()) base = parent->GetNativeBase()->GetName().CStr();
  Script* script =
      new Script(module, header.GetModuleIndex(), base, header.GetParent(), header.IsLibrary(), header.HasSecondFlag());
  const int tableRoot = RootMemberIndex(entries);
  // tableRoot can be -1 only with a parent, because the default root was added otherwise; with a
  // parent the table's root is not consulted. An overriding root stands at the parent's root index
  // anyway.
  script->SetRootBlock(parent ? parent->GetRootBlock() : places[tableRoot]);
  // 3: the inherited properties, owned by the module that declared them.
  for (int i = 0; parent && i < parent->GetPropertyCount(); ++i) {
    const ScriptProperty& property = parent->GetProperty(i);
    script->AddProperty(property.m_flags, property.GetId(), property.m_defaultText, property.m_editorDescriptor,
                        property.m_owner->GetModuleIndex());
  }
  // Own properties go in after the inherited ones, which keeps inherited properties at the places
  // they have in the parent.
  for (const PropertyDeclBase* property = parts.firstProperty; property; property = property->GetNext()) {
    script->AddProperty(property->GetFlags(), property->GetId(), property->GetDefaultText(),
                        property->GetDescriptor());
  }
  // 4
  for (int i = 0; i < parts.enumerationCount; ++i) {
    const ScriptEnumEntry& value = parts.enumerations[i];
    RegisterEnumValue(value.enumeration, value.value, value.number);
  }
  // 5: by member index; an inherited member keeps its owner.
  vec<ScriptMember*> added;
  for (int place = 0; place < total; ++place) {
    ScriptMember* member = nullptr;
    if (entryAt[place] < 0) {
      const ScriptMember& m = *parent->GetMember(place);
      member = script->AddMember(m.GetName().CStr(), m.GetAccess(), m.GetParentBlock(), m.GetMessageId(),
                                 m.GetHandler(), m.GetBody(), m.GetFunction(), m.GetOwner()->GetModuleIndex());
    } else {
      const int e = entryAt[place];
      const ScriptMemberEntry& m = *entries[e];
      uint32_t messageId = kNoMessage;
      Str name(m.name);
      if (m.kind == MEMBER_HANDLER) messageId = ScriptSignatureId(m.name);
      if (m.kind == MEMBER_HANDLER || m.kind == MEMBER_FUNCTION) name = SignatureName(m.name);
      // AddMember is given the block's member index, so the entry position is translated through
      // places.
      const int parentBlock = m.kind == MEMBER_HANDLER ? places[blocks[e]] : -1;
      member = script->AddMember(name.CStr(), m.access, parentBlock, messageId, m.handler, m.body, m.function,
                                 header.GetModuleIndex());
    }
    if (!member) {
      // Nothing stays registered: the script leaves the table with itself.
      delete script;
      return nullptr;
    }
    added.PushBack(member);
  }
  // 6
  for (int place = 0; place < total; ++place) {
    // This runs as a second pass, when all members exist, so that entries are bound only for a
    // script that was not given up above.
    if (entryAt[place] < 0) {
      CopyMemberParams(added[place], *parent->GetMember(place));
    } else {
      AddMemberParams(added[place], *entries[entryAt[place]], place);
    }
  }
  // From here on FindModuleScript and the property lookup recognise the script as this module's.
  // The module is given its index only now, so a failed registration does not touch it.
  script->SetAuthoringSource(parts.module);
  parts.setModuleIndex(header.GetModuleIndex());
  // 7, 8
  script->Finalize();
  script->BuildMessageTable();
  return script;
}

// --- Builtins.

BuiltinHandler ScriptBuiltinBase::Resolve() const {
  const uint32_t generation = GetBuiltinModuleGeneration();
  if (m_generation == generation) return m_handler;
  // The generation is stored before the lookup, so a failure holds as well: it is logged once and
  // the builtin stays null until the generation changes.
  m_generation = generation;
  m_handler = nullptr;
  BuiltinModule* module = GetBuiltinModule();
  const BuiltinFunction* builtin = module ? module->FindBuiltin(m_signature) : nullptr;
  if (!builtin) {
    FormLogLine("[Script] Builtin '%s' is not registered: the call does nothing\n", m_signature);
    return nullptr;
  }
  DataType* kinds[kMaxSignatureParams + 1] = {};
  DataType* declared[kMaxSignatureParams + 1] = {};
  const int count = ResolveSignatureKinds(m_signature, declared, kMaxSignatureParams + 1);
  m_kinds(kinds);
  // m_handler is still null here, so a mismatch is remembered as a failure just like a missing
  // builtin.
  if (count < 0 || !ScriptKindsMatch("builtin", m_signature, declared, count, kinds, m_paramCount)) return nullptr;
  m_handler = builtin->handler;
  return m_handler;
}

bool ScriptBuiltinValueBase::Read(ValueCell* out) const {
  BuiltinModule* module = GetBuiltinModule();
  const uint32_t generation = GetBuiltinModuleGeneration();
  if (m_generation != generation) {
    m_generation = generation;
    const BuiltinValue* value = module ? module->FindValue(static_cast<int32_t>(m_id)) : nullptr;
    m_usable = value && value->type == m_kindType();
    if (!m_usable) FormLogLine("[Script] Builtin value '%s' is not registered with this kind\n", m_name);
  }
  // m_usable can be true only if a module was there when the value was found, so testing it first
  // guards the use of module.
  return m_usable && module->GetValue(static_cast<int32_t>(m_id), out);
}
