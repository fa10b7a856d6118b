#pragma once
// The authoring layer: the form in which game script modules are written.
// See README.md in this folder for the guide; in short:
//
//   struct Patrol : ScriptBlock<Patrol> {         // a state (or the root block)
//     using ScriptBlock::ScriptBlock;
//     SCRIPT_ARG(float, speed);                    // block arguments
//     SCRIPT_LOCAL(int32_t, laps);                 // locals on the task's data stack
//     int Body();                                  // the coroutine
//     void OnExit();                               // exit code (optional)
//     void OnHit(HitMessage& message);             // a handler declared in this state
//   };
//
//   int Patrol::Body() {
//     SCRIPT_BEGIN;
//     laps = 0;
//     while (laps < 3) {
//       SCRIPT_WAIT(1.0f);
//       laps = laps + 1;
//     }
//     SCRIPT_ENTER_STATE(Idle);
//     SCRIPT_END;
//   }
//
// Every local, argument, message parameter and property is a named, typed
// accessor that computes its cell address at each use, so no address into the
// data stack survives a call. Waits, sends, calls and state changes are single
// statements that store their resume label and make their check point.
// Handlers leave through a scope guard that always decrements the task's
// handler nesting count, and skip their remaining statements once a transfer
// is pending. Registration is a table (ScriptModuleSpec) next to the code.
#include <cstdint>
#include <type_traits>
#include <vector>

#include "kernel/script/interface/datatype.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/task.h"
#include "libs/toolbox/quat.h"
#include "libs/toolbox/vector.h"

class Entity;

// --- Value kinds a module can name, and how each lives in cells.

// A string value: reads give the text (null for empty), writes copy it.
struct ScriptText {
  const char* text;
};
// A color, one cell.
struct ScriptColor {
  uint32_t argb;
};

template <typename T>
struct CellTraits;

template <>
struct CellTraits<float> {
  static const int kCells = 1;
  static DataType* Type() { return g_numberType; }
  static float Read(const ValueCell* c) { return GetCellFloat(c); }
  static void Write(ValueCell* c, float v) { SetCellFloat(c, v); }
};
template <>
struct CellTraits<int32_t> {
  static const int kCells = 1;
  static DataType* Type() { return g_integerType; }
  static int32_t Read(const ValueCell* c) { return GetCellInt(c); }
  static void Write(ValueCell* c, int32_t v) { SetCellInt(c, v); }
};
template <>
struct CellTraits<bool> {
  static const int kCells = 1;
  static DataType* Type() { return g_truthType; }
  static bool Read(const ValueCell* c) { return GetCellTruth(c); }
  static void Write(ValueCell* c, bool v) { SetCellTruth(c, v); }
};
template <>
struct CellTraits<int64_t> {
  static const int kCells = 2;
  static DataType* Type() { return g_bigIntegerType; }
  static int64_t Read(const ValueCell* c) { return GetCellInt64(c); }
  static void Write(ValueCell* c, int64_t v) { SetCellInt64(c, v); }
};
template <>
struct CellTraits<Vector> {
  static const int kCells = 3;
  static DataType* Type() { return g_vectorType; }
  static Vector Read(const ValueCell* c) { return Vector(GetCellFloat(c), GetCellFloat(c + 1), GetCellFloat(c + 2)); }
  static void Write(ValueCell* c, const Vector& v) {
    SetCellFloat(c, v.x);
    SetCellFloat(c + 1, v.y);
    SetCellFloat(c + 2, v.z);
  }
};
template <>
struct CellTraits<Quat> {
  static const int kCells = 4;
  static DataType* Type() { return g_quaternionType; }
  static Quat Read(const ValueCell* c) {
    return Quat(GetCellFloat(c), GetCellFloat(c + 1), GetCellFloat(c + 2), GetCellFloat(c + 3));
  }
  static void Write(ValueCell* c, const Quat& q) {
    SetCellFloat(c, q.x);
    SetCellFloat(c + 1, q.y);
    SetCellFloat(c + 2, q.z);
    SetCellFloat(c + 3, q.w);
  }
};
template <>
struct CellTraits<ScriptColor> {
  static const int kCells = 1;
  static DataType* Type() { return g_colorType; }
  static ScriptColor Read(const ValueCell* c) { return ScriptColor{GetCellWord(c)}; }
  static void Write(ValueCell* c, ScriptColor v) { SetCellWord(c, v.argb); }
};
template <>
struct CellTraits<Entity*> {
  static const int kCells = 1;
  static DataType* Type();
  static Entity* Read(const ValueCell* c) { return static_cast<Entity*>(GetCellPointer(c)); }
  static void Write(ValueCell* c, Entity* v) { SetCellPointer(c, v); }
};
// Strings hold heap values: a write replaces the old value with a copy.
template <>
struct CellTraits<ScriptText> {
  static const int kCells = 1;
  static DataType* Type() { return g_stringType; }
  static ScriptText Read(const ValueCell* c) { return ScriptText{GetCellText(c)}; }
  // Writes into a cell that owns nothing (a message frame being built).
  static void Write(ValueCell* c, ScriptText v) { SetCellText(c, v.text); }
};

// True for kinds whose cells own heap storage.
template <typename T>
struct HoldsHeapValue : std::false_type {};
template <>
struct HoldsHeapValue<ScriptText> : std::true_type {};

// A string literal passed where a script value is expected is a text.
inline ScriptText AsScriptValue(const char* text) { return ScriptText{text}; }
template <typename T>
inline T AsScriptValue(const T& value) {
  return value;
}

template <typename... A>
struct CellCount;
template <>
struct CellCount<> {
  static const int kValue = 0;
};
template <typename T, typename... A>
struct CellCount<T, A...> {
  static const int kValue = CellTraits<T>::kCells + CellCount<A...>::kValue;
};

inline void WriteCells(ValueCell*) {}
template <typename T, typename... A>
void WriteCells(ValueCell* cells, const T& value, const A&... rest) {
  CellTraits<T>::Write(cells, value);
  WriteCells(cells + CellTraits<T>::kCells, rest...);
}

// Replaces the heap value in a cell owned by a local, property or result.
void AssignText(ValueCell* cell, const char* text);

// --- Layouts: the named cells of a block, message or function, collected
// once at registration for the member's parameter list.
class LayoutCollector {
public:
  virtual ~LayoutCollector() {}
  // kind: 0 block argument, 1 block local, 2 message or function parameter,
  // 3 result.
  virtual void Add(int kind, const char* name, DataType* type) = 0;
};

enum LayoutKind { LAYOUT_ARG = 0, LAYOUT_LOCAL = 1, LAYOUT_PARAM = 2, LAYOUT_RESULT = 3 };

// Where a block's accessors find their cells.
enum BlockContextKind { CONTEXT_BODY, CONTEXT_HANDLER, CONTEXT_LAYOUT };

struct BlockContext {
  BlockContextKind kind;
  Task* task;
  LayoutCollector* collector;
};

// The part of a block frame that does not depend on the derived type.
class BlockFrameBase {
public:
  static constexpr int kMaxHeapLocals = 16;
  // Labels Resume returns besides the stored ones.
  static constexpr int kResumeReturn = -1000;
  static constexpr int kResumeLeave = -1001;

  explicit BlockFrameBase(const BlockContext& context);

  BlockFrameBase(const BlockFrameBase&) = delete;
  BlockFrameBase& operator=(const BlockFrameBase&) = delete;

  Task* GetTask() const { return m_task; }
  // The entity the block runs for.
  Entity* Self() const { return m_self; }

  // Accessor support (called by Var).
  int TakeCells(int kind, int cells, DataType* type, const char* name);
  ValueCell* CellAt(int kind, int offset) const {
    return m_task->GetCells() + (kind == LAYOUT_ARG ? m_argumentBase : m_localsBase) + offset;
  }
  int GetLocalCells() const { return m_localCells; }
  int GetArgumentCells() const { return m_argumentCells; }

protected:
  // Label 0: reserves and initialises the locals and returns 0. A stored
  // label: the resume check point (kResumeLeave, kResumeReturn or the label).
  int Resume();
  // Before a wait: stores the label.
  void StoreLabel(int label);
  bool NeedsCheckPoint() const { return m_task->HasPendingTransfer() && !m_task->IsLeaving(); }
  // The check point after a send, call or transfer request.
  int CheckPoint(int label) { return m_task->YieldPoint(label); }
  // Destroys the heap locals, drops the locals and pops the frame.
  void DropFrame();
  bool StartExitCode();
  void EndExitCode() { m_task->SetLeaving(false); }

  // Transfers: the values are pushed, staged and dropped again.
  bool RequestTransfer(bool replace, int block, ScriptCoroutine body, int newBlock, Script* script,
                       int expectedCells, int cells, const ValueCell* values);

  Task* m_task;
  Entity* m_self;
  LayoutCollector* m_collector;
  int m_argumentBase;
  int m_localsBase;
  int m_argumentCells;
  int m_localCells;
  bool m_localsPushed;
  int m_heapCount;
  int m_heapOffsets[kMaxHeapLocals];
  DataType* m_heapTypes[kMaxHeapLocals];
};

// A named, typed cell of a block (argument or local). Each read and write
// computes the address anew from the task's data stack.
template <typename T, int Kind>
class BlockVar {
public:
  BlockVar(BlockFrameBase& frame, const char* name)
      : m_frame(&frame), m_offset(frame.TakeCells(Kind, CellTraits<T>::kCells, CellTraits<T>::Type(), name)) {}
  BlockVar(const BlockVar&) = delete;

  T Get() const { return CellTraits<T>::Read(m_frame->CellAt(Kind, m_offset)); }
  operator T() const { return Get(); }
  BlockVar& operator=(const T& value) {
    Set(value);
    return *this;
  }
  BlockVar& operator=(const BlockVar& other) {
    Set(other.Get());
    return *this;
  }
  void Set(const T& value) {
    ValueCell* cell = m_frame->CellAt(Kind, m_offset);
    if constexpr (HoldsHeapValue<T>::value) {
      AssignText(cell, value.text);
    } else {
      CellTraits<T>::Write(cell, value);
    }
  }

private:
  BlockFrameBase* m_frame;
  int m_offset;
};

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

// --- Message and function frames: the result cells first, then the
// parameters, over the caller's argument block.
class MessageFrame {
public:
  // args null: layout mode (registration).
  MessageFrame(ValueCell* args, LayoutCollector* collector) : m_args(args), m_collector(collector), m_cells(0) {}
  MessageFrame(const MessageFrame&) = delete;
  MessageFrame& operator=(const MessageFrame&) = delete;

  int TakeCells(int kind, int cells, DataType* type, const char* name);
  ValueCell* CellAt(int offset) const { return m_args + offset; }
  int GetCellCount() const { return m_cells; }

private:
  ValueCell* m_args;
  LayoutCollector* m_collector;
  int m_cells;
};

template <typename T, int Kind>
class MessageVar {
public:
  MessageVar(MessageFrame& frame, const char* name)
      : m_frame(&frame), m_offset(frame.TakeCells(Kind, CellTraits<T>::kCells, CellTraits<T>::Type(), name)) {}
  MessageVar(const MessageVar&) = delete;

  T Get() const { return CellTraits<T>::Read(m_frame->CellAt(m_offset)); }
  operator T() const { return Get(); }
  MessageVar& operator=(const T& value) {
    ValueCell* cell = m_frame->CellAt(m_offset);
    if constexpr (HoldsHeapValue<T>::value) {
      AssignText(cell, value.text);
    } else {
      CellTraits<T>::Write(cell, value);
    }
    return *this;
  }

private:
  MessageFrame* m_frame;
  int m_offset;
};

#define SCRIPT_ARG(T, name) BlockVar<T, LAYOUT_ARG> name{*this, #name}
#define SCRIPT_LOCAL(T, name) BlockVar<T, LAYOUT_LOCAL> name{*this, #name}
#define SCRIPT_PARAM(T, name) MessageVar<T, LAYOUT_PARAM> name{*this, #name}
// The result must be declared before the parameters.
#define SCRIPT_RESULT(T, name) MessageVar<T, LAYOUT_RESULT> name{*this, #name}

// A message's parameters (and result). Declare as
//   struct Hit : ScriptMessage { using ScriptMessage::ScriptMessage; SCRIPT_PARAM(float, damage); };
class ScriptMessage : public MessageFrame {
public:
  using MessageFrame::MessageFrame;
};
// A message without parameters.
struct NoParams : ScriptMessage {
  using ScriptMessage::ScriptMessage;
};

// --- Script properties: declared once, listed in the registration table
// (which gives them their index) and read and written by name.
class PropertyDeclBase {
public:
  // signature "name:type"; defaultText null for the type's initial value;
  // descriptor null for none. flags as the script compiler passes them.
  PropertyDeclBase(const char* signature, const char* defaultText, const char* descriptor, int flags = 0)
      : m_signature(signature), m_defaultText(defaultText), m_descriptor(descriptor), m_flags(flags), m_index(-1) {}
  const char* GetSignature() const { return m_signature; }
  const char* GetDefaultText() const { return m_defaultText; }
  const char* GetDescriptor() const { return m_descriptor; }
  int GetFlags() const { return m_flags; }
  int GetIndex() const { return m_index; }
  void SetIndex(int index) const { m_index = index; }

private:
  const char* m_signature;
  const char* m_defaultText;
  const char* m_descriptor;
  int m_flags;
  mutable int m_index;
};

template <typename T>
class ScriptPropertyDecl : public PropertyDeclBase {
public:
  using PropertyDeclBase::PropertyDeclBase;
};

// Reads and writes property cells of one entity's script data.
void ReadScriptProperty(Entity* entity, int index, ValueCell* out);
void WriteScriptProperty(Entity* entity, int index, const ValueCell* in);

template <typename T>
class PropertyRef {
public:
  PropertyRef(Entity* entity, const ScriptPropertyDecl<T>& decl) : m_entity(entity), m_index(decl.GetIndex()) {}
  T Get() const {
    ValueCell cells[kMaxValueCells] = {};
    ReadScriptProperty(m_entity, m_index, cells);
    return CellTraits<T>::Read(cells);
  }
  operator T() const { return Get(); }
  PropertyRef& operator=(const T& value) {
    ValueCell cells[kMaxValueCells] = {};
    CellTraits<T>::Write(cells, value);
    WriteScriptProperty(m_entity, m_index, cells);
    return *this;
  }

private:
  Entity* m_entity;
  int m_index;
};

// Message ids by signature ("Hit(damage:number)"; parameter names are ignored).
uint32_t ScriptMessageId(const char* signature);

// Delivers a message from sender's script to target (script handlers first,
// then native ones); returns whether a handler took it.
bool DeliverScriptMessage(Entity* sender, Entity* target, uint32_t messageId, ValueCell* cells);

// Sees every message DeliverScriptMessage delivers (test kits record them).
// Null removes the observer.
typedef void (*ScriptMessageObserver)(void* context, Entity* sender, Entity* target, uint32_t messageId,
                                      bool handled);
void SetScriptMessageObserver(ScriptMessageObserver observer, void* context);

// --- Blocks: the root block, states and latent functions.
template <typename D>
class ScriptBlock : public BlockFrameBase {
public:
  explicit ScriptBlock(const BlockContext& context) : BlockFrameBase(context) {}

  // The coroutine the task calls.
  static int Coroutine(Task* task) {
    D block(BlockContext{CONTEXT_BODY, task, nullptr});
    return block.Body();
  }
  // A handler declared in this block: runs with this block's arguments and
  // locals, and always leaves through HandlerScope.
  template <typename M, void (D::*Handle)(M&)>
  static void Handler(Task* task, ValueCell* args) {
    HandlerScope scope(task);
    D block(BlockContext{CONTEXT_HANDLER, task, nullptr});
    M message(args, nullptr);
    (block.*Handle)(message);
  }
  static void CollectLayout(LayoutCollector* collector) { D block(BlockContext{CONTEXT_LAYOUT, nullptr, collector}); }

  // Set by the registration.
  static void Bind(Script* script, int memberIndex, int argumentCells) {
    s_script = script;
    s_memberIndex = memberIndex;
    s_argumentCells = argumentCells;
  }
  static Script* GetScript() { return s_script; }
  static int GetMemberIndex() { return s_memberIndex; }
  static int GetArgumentCellCount() { return s_argumentCells; }

  // Exit code; a block declares its own OnExit to have some.
  void OnExit() {}

  // --- Statements (the macros below wrap them with labels and check points).
  template <typename... A>
  void Send(Entity* target, uint32_t messageId, const A&... values) {
    SendValues(target, messageId, AsScriptValue(values)...);
  }
  template <typename R, typename Out, typename... A>
  void Ask(Out& out, Entity* target, uint32_t messageId, const A&... values) {
    AskValues<R>(out, target, messageId, AsScriptValue(values)...);
  }
  template <typename F, typename... A>
  void Call(const A&... values) {
    CallValues<F>(AsScriptValue(values)...);
  }
  template <typename F, typename Out, typename... A>
  void CallFor(Out& out, const A&... values) {
    CallForValues<F>(out, AsScriptValue(values)...);
  }
  // State change: leave the states above the root block and start S.
  template <typename S, typename... A>
  bool EnterState(const A&... values) {
    return Transfer<S>(false, s_script ? s_script->GetRootBlock() : 0, AsScriptValue(values)...);
  }
  // Start latent block B above this block; this block resumes when B ends.
  template <typename B, typename... A>
  bool CallLatent(const A&... values) {
    return Transfer<B>(false, s_memberIndex, AsScriptValue(values)...);
  }
  // Leave block L and every block above it, then start S.
  template <typename L, typename S, typename... A>
  bool ReplaceBlock(const A&... values) {
    return Transfer<S>(true, L::GetMemberIndex(), AsScriptValue(values)...);
  }
  // Leave block L and every block above it; the block below L continues.
  template <typename L>
  bool EndBlock() {
    return RequestTransfer(true, L::GetMemberIndex(), nullptr, -1, s_script, 0, 0, nullptr);
  }

  template <typename T>
  PropertyRef<T> Property(const ScriptPropertyDecl<T>& decl) const {
    return PropertyRef<T>(m_self, decl);
  }
  template <typename T>
  PropertyRef<T> PropertyOf(Entity* entity, const ScriptPropertyDecl<T>& decl) const {
    return PropertyRef<T>(entity, decl);
  }

  using BlockFrameBase::CheckPoint;
  using BlockFrameBase::NeedsCheckPoint;
  using BlockFrameBase::Resume;
  using BlockFrameBase::StoreLabel;

  // The exit sequence: exit code unless aborting, then the locals and frame go.
  int LeaveBlock() {
    if (StartExitCode()) {
      static_cast<D*>(this)->OnExit();
      EndExitCode();
    }
    DropFrame();
    return 0;
  }

private:
  template <typename... A>
  void SendValues(Entity* target, uint32_t messageId, const A&... values) {
    ValueCell cells[CellCount<A...>::kValue + 1] = {};
    WriteCells(cells, values...);
    DeliverScriptMessage(m_self, target, messageId, cells);
  }
  template <typename R, typename Out, typename... A>
  void AskValues(Out& out, Entity* target, uint32_t messageId, const A&... values) {
    ValueCell cells[CellTraits<R>::kCells + CellCount<A...>::kValue] = {};
    WriteCells(cells + CellTraits<R>::kCells, values...);
    DeliverScriptMessage(m_self, target, messageId, cells);
    out = CellTraits<R>::Read(cells);
  }
  template <typename F, typename... A>
  void CallValues(const A&... values) {
    ValueCell cells[F::kResultCells + CellCount<A...>::kValue + 1] = {};
    WriteCells(cells + F::kResultCells, values...);
    Task::CallFunction(m_task, &F::Entry, cells, m_self, F::GetScript());
  }
  template <typename F, typename Out, typename... A>
  void CallForValues(Out& out, const A&... values) {
    ValueCell cells[F::kResultCells + CellCount<A...>::kValue + 1] = {};
    WriteCells(cells + F::kResultCells, values...);
    Task::CallFunction(m_task, &F::Entry, cells, m_self, F::GetScript());
    out = CellTraits<typename F::ResultType>::Read(cells);
  }
  template <typename S, typename... A>
  bool Transfer(bool replace, int block, const A&... values) {
    ValueCell cells[CellCount<A...>::kValue + 1] = {};
    WriteCells(cells, values...);
    return RequestTransfer(replace, block, &S::Coroutine, S::GetMemberIndex(), S::GetScript(),
                           S::GetArgumentCellCount(), CellCount<A...>::kValue, cells);
  }

  static Script* s_script;
  static int s_memberIndex;
  static int s_argumentCells;
};

template <typename D>
Script* ScriptBlock<D>::s_script = nullptr;
template <typename D>
int ScriptBlock<D>::s_memberIndex = -1;
template <typename D>
int ScriptBlock<D>::s_argumentCells = 0;

// --- Plain functions. Declare as
//   struct Add : ScriptFunctionOf<Add, float> {
//     using ScriptFunctionOf::ScriptFunctionOf;
//     SCRIPT_RESULT(float, sum); SCRIPT_PARAM(float, a); SCRIPT_PARAM(float, b);
//     void Run() { sum = a + b; }
//   };
// R is the result type, void for none.
template <typename D, typename R = void>
class ScriptFunctionOf : public MessageFrame {
public:
  typedef R ResultType;
  static const int kResultCells = std::is_void<R>::value ? 0 : CellTraits<typename std::conditional<
                                                                   std::is_void<R>::value, int32_t, R>::type>::kCells;

  ScriptFunctionOf(ValueCell* args, LayoutCollector* collector)
      : MessageFrame(args, collector), m_self(collector ? nullptr : GetCurrentSelf()) {}

  static void Entry(Task* task, ValueCell* args) {
    D function(args, nullptr);
    function.m_task = task;
    function.Run();
  }
  static void CollectLayout(LayoutCollector* collector) { D function(nullptr, collector); }
  static void Bind(Script* script, int /*memberIndex*/, int /*argumentCells*/) { s_script = script; }
  static Script* GetScript() { return s_script; }

  Entity* Self() const { return m_self; }
  Task* GetTask() const { return m_task; }
  template <typename T>
  PropertyRef<T> Property(const ScriptPropertyDecl<T>& decl) const {
    return PropertyRef<T>(m_self, decl);
  }

private:
  Entity* m_self;
  Task* m_task = nullptr;
  static Script* s_script;
};

template <typename D, typename R>
Script* ScriptFunctionOf<D, R>::s_script = nullptr;

// --- Body and handler statements.
//
// A coroutine body is a member function "int Body()" of its block, written
// between SCRIPT_BEGIN and SCRIPT_END. Resume labels are source lines, so put
// one statement per line. C++ locals do not survive a wait: use SCRIPT_LOCAL.
#define SCRIPT_BEGIN                                              \
  switch (Resume()) {                                             \
    case BlockFrameBase::kResumeReturn:                           \
      return 0;                                                   \
    case BlockFrameBase::kResumeLeave:                            \
      goto script_leave_;                                         \
    case 0:

// Falls into the exit sequence when the body reaches its end.
#define SCRIPT_END                \
  }                               \
  script_leave_:                  \
  return LeaveBlock()

// The check point after an operation that can request a transfer: -1 leaves
// the block (exit sequence), 1 returns (a block was pushed above; the body
// continues here when it is gone), 0 goes on.
#define SCRIPT_CHECK_POINT_(label)                 \
  [[fallthrough]];                                 \
  case label:                                      \
    if (NeedsCheckPoint()) {                       \
      const int script_yield_ = CheckPoint(label); \
      if (script_yield_ < 0) goto script_leave_;   \
      if (script_yield_ > 0) return 0;             \
    }

#define SCRIPT_WAIT_ON_(seconds, realTime)          \
  do {                                              \
    StoreLabel(__LINE__);                           \
    GetTask()->Sleep((seconds), (realTime));        \
    return 0;                                       \
    case __LINE__:;                                 \
  } while (0)

// Sleeps on the task's clock (the game clock unless the entity runs on real
// time); a negative time sleeps until a transfer ends the wait.
#define SCRIPT_WAIT(seconds) SCRIPT_WAIT_ON_(seconds, false)
// Sleeps on the real clock.
#define SCRIPT_WAIT_REAL(seconds) SCRIPT_WAIT_ON_(seconds, true)
// Waits until the task clock's frame counter has advanced.
#define SCRIPT_WAIT_FRAME()       \
  do {                            \
    StoreLabel(__LINE__);         \
    GetTask()->WaitOneFrame();    \
    return 0;                     \
    case __LINE__:;               \
  } while (0)

// Runs a statement that may request a transfer, then the check point.
#define SCRIPT_DO(statement)           \
  do {                                 \
    statement;                         \
    SCRIPT_CHECK_POINT_(__LINE__)      \
  } while (0)

#define SCRIPT_SEND(target, ...) SCRIPT_DO(Send((target), __VA_ARGS__))
// out = the result (of type R) of a message.
#define SCRIPT_ASK(R, out, target, ...) SCRIPT_DO(this->template Ask<R>((out), (target), __VA_ARGS__))
#define SCRIPT_CALL(F, ...) SCRIPT_DO(this->template Call<F>(__VA_ARGS__))
#define SCRIPT_CALL_FOR(out, F, ...) SCRIPT_DO(this->template CallFor<F>((out), ##__VA_ARGS__))
#define SCRIPT_ENTER_STATE(S, ...) SCRIPT_DO(this->template EnterState<S>(__VA_ARGS__))
#define SCRIPT_CALL_LATENT(B, ...) SCRIPT_DO(this->template CallLatent<B>(__VA_ARGS__))
#define SCRIPT_REPLACE_BLOCK(L, S, ...) SCRIPT_DO((this->template ReplaceBlock<L, S>(__VA_ARGS__)))
#define SCRIPT_END_BLOCK(L) SCRIPT_DO(this->template EndBlock<L>())

// In handlers (functions returning void): once a transfer is pending, the
// handler skips its remaining statements.
#define HANDLER_DO(statement)                                                \
  do {                                                                       \
    statement;                                                               \
    if (GetTask()->HasPendingTransfer() && !GetTask()->IsLeaving()) return; \
  } while (0)

#define HANDLER_SEND(target, ...) HANDLER_DO(Send((target), __VA_ARGS__))
#define HANDLER_ASK(R, out, target, ...) HANDLER_DO(this->template Ask<R>((out), (target), __VA_ARGS__))
#define HANDLER_CALL(F, ...) HANDLER_DO(this->template Call<F>(__VA_ARGS__))
#define HANDLER_CALL_FOR(out, F, ...) HANDLER_DO(this->template CallFor<F>((out), ##__VA_ARGS__))
#define HANDLER_ENTER_STATE(S, ...) HANDLER_DO(this->template EnterState<S>(__VA_ARGS__))
#define HANDLER_REPLACE_BLOCK(L, S, ...) HANDLER_DO((this->template ReplaceBlock<L, S>(__VA_ARGS__)))
#define HANDLER_END_BLOCK(L) HANDLER_DO(this->template EndBlock<L>())

// --- Registration as a table.
struct ScriptMemberSpec {
  const char* name;
  int access;
  ScriptCoroutine body;        // blocks
  ScriptHandler handler;       // handlers
  ScriptFunction function;     // plain functions
  ScriptCoroutine parentBody;  // handlers: the body of the block they are declared in
  const char* signature;       // handlers: the message signature
  void (*collectLayout)(LayoutCollector* collector);
  void (*bind)(Script* script, int memberIndex, int argumentCells);
};

// The root block: always the first member, "_root".
template <typename D>
ScriptMemberSpec RootBlock() {
  return ScriptMemberSpec{"_root", kAccessPublic, &D::Coroutine, nullptr, nullptr, nullptr, nullptr,
                          &D::CollectLayout, &D::Bind};
}
// A state or latent function.
template <typename D>
ScriptMemberSpec StateBlock(const char* name, int access = kAccessPublic) {
  return ScriptMemberSpec{name, access, &D::Coroutine, nullptr, nullptr, nullptr, nullptr, &D::CollectLayout, &D::Bind};
}
template <typename M>
void CollectMessageLayout(LayoutCollector* collector) {
  M message(nullptr, collector);
}
// A handler of signature declared in block D (member function D::*Handle).
template <typename D, typename M, void (D::*Handle)(M&)>
ScriptMemberSpec MessageHandler(const char* signature) {
  return ScriptMemberSpec{signature, kAccessPublic, nullptr, &D::template Handler<M, Handle>, nullptr,
                          &D::Coroutine, signature, &CollectMessageLayout<M>, nullptr};
}
template <typename F>
ScriptMemberSpec PlainFunction(const char* name, int access = kAccessPublic) {
  return ScriptMemberSpec{name, access, nullptr, nullptr, &F::Entry, nullptr, nullptr, &F::CollectLayout, &F::Bind};
}

struct ScriptEnumSpec {
  const char* enumeration;
  const char* value;
  int number;
};

struct ScriptModuleSpec {
  const char* name;
  int moduleIndex;
  const char* nativeBase;
  const char* parentScript;  // null for none
  bool isLibrary;
  bool flag2;
  // Held by value, so a table may be built in one function and registered
  // in another.
  std::vector<const PropertyDeclBase*> properties;
  std::vector<ScriptEnumSpec> enumerations;
  std::vector<ScriptMemberSpec> members;
};

// Runs the eight registration steps for the module; null (with a log line)
// when the table is malformed (no root block first, a handler whose block is
// not in the table).
Script* RegisterScriptModule(const ScriptModuleSpec& spec);
