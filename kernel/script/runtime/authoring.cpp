#include "kernel/script/runtime/authoring.h"

#include <cstring>

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/script/interface/registries.h"
#include "libs/toolbox/logsink.h"

DataType* CellTraits<Entity*>::Type() { return g_entityType; }

void AssignText(ValueCell* cell, const char* text) {
  if (GetCellText(cell) == text) return;
  g_stringType->DestroyValue(cell);
  ValueCell source;
  SetCellText(&source, text);
  g_stringType->CopyValue(&source, cell);
}

// --- Block frames.

BlockFrameBase::BlockFrameBase(const BlockContext& context)
    : m_task(context.task),
      m_self(nullptr),
      m_collector(context.collector),
      m_argumentBase(0),
      m_localsBase(0),
      m_argumentCells(0),
      m_localCells(0),
      m_localsPushed(false),
      m_heapCount(0) {
  if (context.kind == CONTEXT_BODY) {
    const TaskFrame* frame = m_task->GetCurrentFrame();
    m_self = frame->m_self;
    m_argumentBase = frame->m_argumentBase;
    m_localsBase = frame->m_localsBase;
  } else if (context.kind == CONTEXT_HANDLER) {
    m_self = GetCurrentSelf();
    m_argumentBase = GetCurrentArgumentBase();
    m_localsBase = GetCurrentLocalsBase();
    m_localsPushed = true;
  }
}

int BlockFrameBase::TakeCells(int kind, int cells, DataType* type, const char* name) {
  if (m_collector) m_collector->Add(kind, name, type);
  if (kind == LAYOUT_ARG) {
    const int offset = m_argumentCells;
    m_argumentCells += cells;
    return offset;
  }
  const int offset = m_localCells;
  m_localCells += cells;
  if (type && type->HoldsHeapValues()) {
    if (m_heapCount < kMaxHeapLocals) {
      m_heapOffsets[m_heapCount] = offset;
      m_heapTypes[m_heapCount] = type;
      ++m_heapCount;
    } else {
      FormLogLine("[Script] More than %d heap-valued locals in one block: '%s' is not destroyed\n",
                  kMaxHeapLocals, name);
    }
  }
  return offset;
}

int BlockFrameBase::Resume() {
  const TaskFrame* frame = m_task->GetCurrentFrame();
  const int label = frame->m_resumeLabel;
  if (label == 0) {
    if (!m_task->PushCells(m_localCells)) return kResumeLeave;
    m_localsPushed = true;
    for (int i = 0; i < m_heapCount; ++i) m_heapTypes[i]->InitValue(CellAt(LAYOUT_LOCAL, m_heapOffsets[i]));
    return 0;
  }
  m_localsPushed = true;
  if (NeedsCheckPoint()) {
    const int result = m_task->YieldPoint(label);
    if (result < 0) return kResumeLeave;
    if (result > 0) return kResumeReturn;
  }
  return label;
}

void BlockFrameBase::StoreLabel(int label) {
  TaskFrame* frame = m_task->GetCurrentFrame();
  if (frame) frame->m_resumeLabel = label;
}

bool BlockFrameBase::StartExitCode() {
  if (m_task->IsAborting() || !m_localsPushed) return false;
  m_task->SetLeaving(true);
  return true;
}

void BlockFrameBase::DropFrame() {
  if (m_localsPushed) {
    for (int i = 0; i < m_heapCount; ++i) m_heapTypes[i]->DestroyValue(CellAt(LAYOUT_LOCAL, m_heapOffsets[i]));
    m_task->DropCells(m_localCells);
  }
  m_task->PopFrame();
}

bool BlockFrameBase::RequestTransfer(bool replace, int block, ScriptCoroutine body, int newBlock, Script* script,
                                     int expectedCells, int cells, const ValueCell* values) {
  if (body && cells != expectedCells) {
    FormLogLine("[Script] A block taking %d argument cells was given %d: no transfer\n", expectedCells, cells);
    return false;
  }
  if (!m_task->PushCells(cells)) return false;
  ValueCell* top = m_task->GetCells() + m_task->GetStackTop() - cells;
  for (int i = 0; i < cells; ++i) top[i] = values[i];
  const bool requested = replace ? m_task->ReplaceBlock(block, body, newBlock, m_self, script, cells)
                                 : m_task->EnterBlockAbove(block, body, newBlock, m_self, script, cells);
  m_task->DropCells(cells);
  return requested;
}

// --- Message frames.

int MessageFrame::TakeCells(int kind, int cells, DataType* type, const char* name) {
  if (m_collector) m_collector->Add(kind, name, type);
  if (kind == LAYOUT_RESULT && m_cells != 0) {
    FormLogLine("[Script] Result '%s' declared after parameters: it must come first\n", name);
  }
  const int offset = m_cells;
  m_cells += cells;
  return offset;
}

// --- Properties and messages.

void ReadScriptProperty(Entity* entity, int index, ValueCell* out) {
  if (entity) entity->GetScriptProperty(index, out);
}

void WriteScriptProperty(Entity* entity, int index, const ValueCell* in) {
  if (entity) entity->SetScriptProperty(index, in);
}

uint32_t ScriptMessageId(const char* signature) {
  const Str bare = StripParameterNames(signature);
  return Crc32NoCaseToColon(bare.CStr());
}

namespace {
ScriptMessageObserver g_messageObserver = nullptr;
void* g_messageObserverContext = nullptr;
}  // namespace

bool DeliverScriptMessage(Entity* sender, Entity* target, uint32_t messageId, ValueCell* cells) {
  if (!target || messageId == kNoMessage || !target->GetType()) return false;
  const bool handled = target->GetType()->DispatchMessage(target, messageId, cells);
  if (g_messageObserver) g_messageObserver(g_messageObserverContext, sender, target, messageId, handled);
  return handled;
}

void SetScriptMessageObserver(ScriptMessageObserver observer, void* context) {
  g_messageObserver = observer;
  g_messageObserverContext = context;
}

// --- Registration.

namespace {

// Appends a member's parameters and locals in declaration order, the result
// last as "<return>", and counts the block's argument cells.
class MemberParamCollector : public LayoutCollector {
public:
  explicit MemberParamCollector(ScriptMember* member) : m_member(member), m_resultType(nullptr), m_argumentCells(0) {}
  void Add(int kind, const char* name, DataType* type) override {
    if (kind == LAYOUT_RESULT) {
      m_resultType = type;
      return;
    }
    if (kind == LAYOUT_ARG && type) m_argumentCells += type->GetCellCount();
    m_member->AddParam(name, type);
  }
  void Finish() {
    if (m_resultType) m_member->AddParam("<return>", m_resultType);
  }
  int GetArgumentCells() const { return m_argumentCells; }

private:
  ScriptMember* m_member;
  DataType* m_resultType;
  int m_argumentCells;
};

// The member name of a handler: its signature's name.
Str HandlerName(const char* signature) {
  const char* open = std::strchr(signature, '(');
  return open ? Str(signature, static_cast<int32_t>(open - signature)) : Str(signature);
}

}  // namespace

Script* RegisterScriptModule(const ScriptModuleSpec& spec) {
  const ScriptMemberSpec* members = spec.members.data();
  const int memberCount = static_cast<int>(spec.members.size());
  if (memberCount == 0 || !members[0].body || std::strcmp(members[0].name, "_root") != 0) {
    FormLogLine("[Script] '%s': the root block must be the first member\n", spec.name);
    return nullptr;
  }
  // Handlers name their block by its body; blocks are members of this table.
  vec<int> parents;
  for (int i = 0; i < memberCount; ++i) {
    int parent = -1;
    if (members[i].handler) {
      for (int j = 0; j < memberCount && parent < 0; ++j) {
        if (members[j].body && members[j].body == members[i].parentBody) parent = j;
      }
      if (parent < 0) {
        FormLogLine("[Script] '%s': the block of handler '%s' is not a member\n", spec.name, members[i].name);
        return nullptr;
      }
    }
    parents.PushBack(parent);
  }

  // 1, 2
  Script* script = new Script(spec.name, spec.moduleIndex, spec.nativeBase, spec.parentScript, spec.isLibrary,
                              spec.flag2);
  script->SetRootBlock(0);
  // 3
  int index = 0;
  for (const PropertyDeclBase* property : spec.properties) {
    int id = RegisterPropertySignature(property->GetSignature());
    if (id == -1) id = static_cast<int>(Crc32NoCaseToColon(property->GetSignature()));
    script->AddProperty(property->GetFlags(), static_cast<uint32_t>(id), property->GetDefaultText(),
                        property->GetDescriptor());
    property->SetIndex(index++);
  }
  // 4
  for (const ScriptEnumSpec& value : spec.enumerations) RegisterEnumValue(value.enumeration, value.value, value.number);
  // 5
  vec<ScriptMember*> added;
  for (int i = 0; i < memberCount; ++i) {
    const ScriptMemberSpec& m = members[i];
    uint32_t messageId = kNoMessage;
    Str name(m.name);
    if (m.handler) {
      const int registered = RegisterMessageSignature(m.signature);
      messageId = registered != -1 ? static_cast<uint32_t>(registered) : ScriptMessageId(m.signature);
      name = HandlerName(m.signature);
    }
    ScriptMember* member =
        script->AddMember(name.CStr(), m.access, parents[i], messageId, m.handler, m.body, m.function, spec.moduleIndex);
    if (!member) return nullptr;
    added.PushBack(member);
  }
  // 6
  for (int i = 0; i < memberCount; ++i) {
    MemberParamCollector collector(added[i]);
    if (members[i].collectLayout) members[i].collectLayout(&collector);
    collector.Finish();
    if (members[i].bind) members[i].bind(script, i, collector.GetArgumentCells());
  }
  // 7, 8
  script->Finalize();
  script->BuildMessageTable();
  return script;
}
