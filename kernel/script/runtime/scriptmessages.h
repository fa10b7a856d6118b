#pragma once
// Typed messages: a message is declared once, with its signature and the C++
// kinds of its parameters and result,
//
//   constexpr ScriptMessage<float(int32_t)> kGetScore{"GetScore(level:integer):number"};
//
// and sends, asks and handler bindings name the declaration. The id is the
// signature's message id (parameter names stripped), computed at compile
// time. Arguments are checked against the declared kinds at compile time:
// their number, and their kinds (a literal 3 passed for a number arrives as
// 3.0; a text passed for a number does not compile). The declared kinds are
// compared with the registered signature when a handler is registered.
#include <cstdint>
#include <type_traits>

#include "kernel/script/runtime/scriptvalues.h"

class Entity;
class Script;

// --- Message ids at compile time: the case-blind name hash of the
// signature with its parameter names stripped, up to the first ':' after
// the first character (the rules of messageid.h).
namespace scriptsignature_detail {

constexpr uint32_t FeedHashByte(uint32_t reg, uint8_t byte) {
  uint32_t bits = byte & 0xDFu;
  for (int i = 0; i < 8; ++i) {
    const uint32_t top = reg >> 31;
    reg = (reg << 1) | (bits & 1u);
    bits >>= 1;
    if (top) reg ^= 0x04C11DB7u;
  }
  return reg;
}

// Hashes the characters fed to it until the first ':' after the first one.
struct SignatureHasher {
  uint32_t reg = 0;
  int fed = 0;
  bool stopped = false;
  constexpr void Feed(char c) {
    if (stopped) return;
    if (fed > 0 && c == ':') {
      stopped = true;
      return;
    }
    reg = FeedHashByte(reg, static_cast<uint8_t>(c));
    ++fed;
  }
  constexpr void FeedRange(const char* from, const char* to) {
    for (const char* p = from; p < to; ++p) Feed(*p);
  }
};

constexpr const char* FindFirst(const char* text, char c) {
  for (const char* p = text; *p; ++p) {
    if (*p == c) return p;
  }
  return nullptr;
}
constexpr const char* FindLast(const char* text, char c) {
  const char* found = nullptr;
  for (const char* p = text; *p; ++p) {
    if (*p == c) found = p;
  }
  return found;
}
constexpr const char* EndOf(const char* text) {
  while (*text) ++text;
  return text;
}

}  // namespace scriptsignature_detail

// The id of a message signature ("Hit(damage:number)" and "Hit(number)"
// give the same id). Equals Crc32NoCaseToColon(StripParameterNames(text)).
constexpr uint32_t ScriptSignatureId(const char* text) {
  using namespace scriptsignature_detail;
  if (!text || !*text) return 0;
  SignatureHasher hasher;
  const char* end = EndOf(text);
  const char* open = FindFirst(text, '(');
  // The parameter list closes at the ')' right before the last ':', else at
  // the last ')'.
  const char* lastColon = FindLast(text, ':');
  const char* close = (lastColon && lastColon > text && lastColon[-1] == ')') ? lastColon - 1 : FindLast(text, ')');
  if (!open || !close || close < open) {
    hasher.FeedRange(text, end);
    return hasher.reg;
  }
  hasher.FeedRange(text, open + 1);
  const char* piece = open + 1;
  while (piece < close) {
    const char* pieceEnd = piece;
    while (pieceEnd < close && *pieceEnd != ',') ++pieceEnd;
    const char* colon = piece;
    while (colon < pieceEnd && *colon != ':') ++colon;
    hasher.FeedRange(colon < pieceEnd ? colon + 1 : piece, pieceEnd);
    if (pieceEnd < close) hasher.Feed(',');
    piece = pieceEnd + 1;
  }
  hasher.FeedRange(close, end);
  return hasher.reg;
}

// The id of a signature known only at run time (tools and tests).
inline uint32_t ScriptMessageId(const char* signature) { return ScriptSignatureId(signature); }

// The data types a signature names: out[0] the result (null for none),
// out[1..] the parameters; the parameter count, or -1 when a type does not
// resolve or there are more than capacity - 1 parameters.
int ResolveSignatureKinds(const char* signature, DataType** out, int capacity);
// Compares declared kinds (from a signature) with C++ kinds; logs the first
// disagreement with owner and signature named.
bool ScriptKindsMatch(const char* owner, const char* signature, DataType* const* declared, int declaredCount,
                      DataType* const* kinds, int paramCount);
const char* TypeNameOf(const DataType* type);

// The number of cells a result of kind R takes (0 for void).
template <typename R>
struct ResultCells {
  static const int kValue = CellTraits<R>::kCells;
};
template <>
struct ResultCells<void> {
  static const int kValue = 0;
};
// Whether a result of kind R is a heap value (false for void).
template <typename R>
struct ResultIsHeap {
  static const bool kValue = CellTraits<R>::kHeap;
};
template <>
struct ResultIsHeap<void> {
  static const bool kValue = false;
};

// The data types of a message's result and parameters, for the checks at
// registration: out[0] the result (null for none), then each parameter.
typedef void (*ScriptKindsCollector)(DataType** out);

template <typename R, typename... P>
void CollectScriptKinds(DataType** out) {
  if constexpr (std::is_void<R>::value) {
    out[0] = nullptr;
  } else {
    out[0] = CellTraits<R>::Type();
  }
  DataType* params[] = {nullptr, CellTraits<P>::Type()...};
  for (std::size_t i = 1; i < sizeof(params) / sizeof(params[0]); ++i) out[i] = params[i];
}

template <typename Signature>
class ScriptMessage;

template <typename R, typename... P>
class ScriptMessage<R(P...)> {
  static_assert(std::is_void<R>::value || IsScriptKind<R>::value, "a message result must be a script value kind");
  static_assert((IsScriptKind<P>::value && ...), "message parameters must be script value kinds");

public:
  typedef R Result;
  static const int kResultCells = ResultCells<R>::kValue;
  static const int kCells = kResultCells + CellCount<P...>::kValue;
  static const int kParams = sizeof...(P);

  constexpr explicit ScriptMessage(const char* signature) : m_signature(signature), m_id(ScriptSignatureId(signature)) {}

  constexpr const char* GetSignature() const { return m_signature; }
  constexpr uint32_t GetId() const { return m_id; }
  static void CollectKinds(DataType** out) { CollectScriptKinds<R, P...>(out); }

private:
  const char* m_signature;
  uint32_t m_id;
};

// --- Argument checks at compile time.
template <typename... X>
struct ScriptKindList {};

template <typename Params, typename Args>
struct ScriptArgsConvert;
template <>
struct ScriptArgsConvert<ScriptKindList<>, ScriptKindList<>> {
  static const bool kValue = true;
};
template <typename P, typename... PR, typename A, typename... AR>
struct ScriptArgsConvert<ScriptKindList<P, PR...>, ScriptKindList<A, AR...>> {
  static const bool kValue =
      ScriptArgConverts<P, ScriptArgKind<A>>::kValue && ScriptArgsConvert<ScriptKindList<PR...>, ScriptKindList<AR...>>::kValue;
};

template <typename... P, typename... A>
constexpr bool CheckScriptArguments(ScriptKindList<P...>, ScriptKindList<A...>) {
  static_assert(sizeof...(P) == sizeof...(A), "wrong number of arguments for this message or call");
  if constexpr (sizeof...(P) == sizeof...(A)) {
    static_assert(ScriptArgsConvert<ScriptKindList<P...>, ScriptKindList<A...>>::kValue,
                  "an argument's kind does not convert to the kind the message or call declares");
  }
  return true;
}

// Writes converted arguments after one another (raw: the frame owns
// nothing).
inline void WriteScriptArgs(ValueCell*, ScriptKindList<>) {}
template <typename P, typename... PR, typename A, typename... AR>
void WriteScriptArgs(ValueCell* cells, ScriptKindList<P, PR...>, const A& value, const AR&... rest) {
  CellTraits<P>::Write(cells, ToScriptKind<P>(value));
  WriteScriptArgs(cells + CellTraits<P>::kCells, ScriptKindList<PR...>(), rest...);
}

// Delivers a message from sender's script to target (script handlers first,
// then native ones); returns whether a handler took it. Nothing happens for
// a null target.
bool DeliverScriptMessage(Entity* sender, Entity* target, uint32_t messageId, ValueCell* cells);
// With a parent script type (not null): to the handler parentType registers
// for the message, on target (Script::HandleMessage with a parent type);
// nothing happens unless target's script is parentType or derives from it.
bool DeliverScriptMessageVia(Script* parentType, Entity* sender, Entity* target, uint32_t messageId,
                             ValueCell* cells);

// Sees every message DeliverScriptMessage delivers (test kits record them).
// Null removes the observer.
typedef void (*ScriptMessageObserver)(void* context, Entity* sender, Entity* target, uint32_t messageId,
                                      bool handled);
void SetScriptMessageObserver(ScriptMessageObserver observer, void* context);

// The entity an argument names as a target (null for none).
inline Entity* ScriptTarget(Entity* entity) { return entity; }
inline Entity* ScriptTarget(const EntityRef& ref) { return ref.Get(); }
inline Entity* ScriptTarget(std::nullptr_t) { return nullptr; }
template <typename A, typename = typename std::enable_if<std::is_base_of<EntityRef, typename A::ValueType>::value>::type>
Entity* ScriptTarget(const A& accessor) {
  return accessor.Get().Get();
}

// The value an "out" of an ask holds before the message (the result cells
// start with it, so a message nobody handles leaves it unchanged).
template <typename R, typename Out>
R CurrentScriptValue(const Out& out) {
  return ToScriptKind<R>(out);
}

// Stores a result into out: accessors store an owned copy of heap values,
// plain C++ variables take non-heap values.
template <typename R, typename Out>
void StoreScriptResult(Out&& out, const ValueCell* cells) {
  typedef typename std::decay<Out>::type Plain;
  static_assert(!CellTraits<R>::kHeap || scriptvalues_detail::IsAccessor<Plain>::value,
                "a string, list, dict or struct result goes into a local, property, element or field");
  if constexpr (scriptvalues_detail::IsAccessor<Plain>::value) {
    out.Set(ToScriptKind<typename Plain::ValueType>(CellTraits<R>::Read(cells)));
  } else {
    out = CellTraits<R>::Read(cells);
  }
}

// Sends message m with arguments from sender's script (through parentType's
// handler when it is not null).
template <typename R, typename... P, typename... A>
bool SendScriptMessageVia(Script* parentType, Entity* sender, Entity* target, const ScriptMessage<R(P...)>& m,
                          const A&... args) {
  CheckScriptArguments(ScriptKindList<P...>(), ScriptKindList<A...>());
  ValueCell cells[ScriptMessage<R(P...)>::kCells + 1] = {};
  WriteScriptArgs(cells + ScriptMessage<R(P...)>::kResultCells, ScriptKindList<P...>(), args...);
  const bool handled = DeliverScriptMessageVia(parentType, sender, target, m.GetId(), cells);
  if constexpr (ResultIsHeap<R>::kValue) {
    // A result nobody asked for: the value the handler made goes.
    if (cells[0] != 0) CellTraits<R>::Type()->DestroyValue(cells);
  }
  return handled;
}

// Sends message m and stores its result in out. The result cells start
// with out's value (a heap result starts empty), so a message that is not
// handled, or sent to a null or deleted entity, leaves out as it was.
template <typename R, typename... P, typename Out, typename... A>
bool AskScriptMessageVia(Script* parentType, Out&& out, Entity* sender, Entity* target,
                         const ScriptMessage<R(P...)>& m, const A&... args) {
  static_assert(!std::is_void<R>::value, "this message has no result to ask for: send it");
  CheckScriptArguments(ScriptKindList<P...>(), ScriptKindList<A...>());
  ValueCell cells[ScriptMessage<R(P...)>::kCells + 1] = {};
  if constexpr (!CellTraits<R>::kHeap) CellTraits<R>::Write(cells, CurrentScriptValue<R>(out));
  WriteScriptArgs(cells + ScriptMessage<R(P...)>::kResultCells, ScriptKindList<P...>(), args...);
  const bool handled = DeliverScriptMessageVia(parentType, sender, target, m.GetId(), cells);
  if constexpr (CellTraits<R>::kHeap) {
    if (cells[0] == 0) return handled;
    StoreScriptResult<R>(out, cells);
    CellTraits<R>::Type()->DestroyValue(cells);
  } else {
    StoreScriptResult<R>(out, cells);
  }
  return handled;
}

template <typename R, typename... P, typename... A>
bool SendScriptMessage(Entity* sender, Entity* target, const ScriptMessage<R(P...)>& m, const A&... args) {
  return SendScriptMessageVia(nullptr, sender, target, m, args...);
}
template <typename R, typename... P, typename Out, typename... A>
bool AskScriptMessage(Out&& out, Entity* sender, Entity* target, const ScriptMessage<R(P...)>& m, const A&... args) {
  return AskScriptMessageVia(nullptr, out, sender, target, m, args...);
}

// The "out" of a call whose result is not kept.
struct ScriptDiscard {};

// The result cells of a handler or function: the handler writes its answer
// here (an owned copy for heap kinds).
template <typename R>
class ScriptReply : public ScriptValueRef<ScriptReply<R>, R> {
public:
  explicit ScriptReply(ValueCell* cells) : m_cells(cells) {}
  ScriptReply(const ScriptReply&) = default;
  SCRIPT_REF_ASSIGNMENT(ScriptReply, R)
  R Load() const { return CellTraits<R>::Read(m_cells); }
  void Store(const R& value) const { AssignScriptValue<R>(m_cells, value); }

private:
  ValueCell* m_cells;
};
