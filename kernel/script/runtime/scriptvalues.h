#pragma once
// Script values in C++: the value kinds a module names, how each lives in
// cells, and the accessors through which module code reads and writes cells.
//
// Kinds: float (number), int32_t (integer), int64_t (biginteger), bool
// (truth), Vector, Quat, ScriptColor, ScriptText (string), NetParticipant,
// EntityRef (entity), EntityOf<Tag> (a named entity or asset type),
// ScriptList<T> and ScriptDict<T> of any kind (nested to any depth) and the
// struct views declared with ScriptStruct (below).
//
// Heap kinds (strings, lists, dicts, structs) are handled as views: reading
// one gives the value the cell refers to, not a copy (a list view reaches
// the list through its storage record, which never moves, so a view stays
// good while the list lives); assigning one to a local, property, element or
// field stores a copy. Entity values read from cells come back as EntityRef,
// which reads null once the entity is gone.
//
// Accessors (locals, arguments, properties, list elements, dict entries,
// struct fields, replies) find their cells afresh at every use; none keeps a
// cell address. They convert to their kind, take assignments of it, and
// forward the kind's own operations: arithmetic for numbers, element access,
// size, resize, push and find for lists, keys for dicts, fields for structs.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "kernel/script/entity/entityref.h"
#include "kernel/script/interface/datatype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/dicttype.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/structtype.h"
#include "libs/toolbox/quat.h"
#include "libs/toolbox/vector.h"

class Entity;

// --- Scalar kinds without a C++ counterpart.

// A string value: a text the cell refers to (null for the empty text). A
// text literal is a ScriptText.
struct ScriptText {
  ScriptText() : text(nullptr) {}
  ScriptText(const char* value) : text(value) {}  // NOLINT: literals are texts
  const char* CStr() const { return text ? text : ""; }
  bool IsEmpty() const { return !text || !text[0]; }
  const char* text;
};
// Texts compare by their characters; null equals the empty text.
inline bool operator==(ScriptText a, ScriptText b) { return std::strcmp(a.CStr(), b.CStr()) == 0; }
inline bool operator!=(ScriptText a, ScriptText b) { return !(a == b); }

// A color: one cell, 0xAARRGGBB.
struct ScriptColor {
  uint32_t argb;
};

// A participant of a networked game; -1 is none.
struct NetParticipant {
  NetParticipant() : id(-1) {}
  explicit NetParticipant(int32_t value) : id(value) {}
  bool operator==(NetParticipant other) const { return id == other.id; }
  bool operator!=(NetParticipant other) const { return id != other.id; }
  int32_t id;
};

// --- Data types looked up by name, once per data-type registry.
struct ScriptTypeCache {
  uint32_t generation = 0;
  DataType* type = nullptr;
};
// The type registered (or resolvable) under name; null when there is none.
DataType* ResolveCachedType(ScriptTypeCache& cache, const char* name);
// "list(<element>)" or "dict(<element>)" of a resolved element type.
DataType* ResolveCachedContainerType(ScriptTypeCache& cache, const char* outer, DataType* element);
// The same, answered inline while the cache is of the registry's
// generation; the element type is asked for (elementType()) only when not.
inline DataType* CachedContainerType(ScriptTypeCache& cache, const char* outer, DataType* (*elementType)()) {
  if (cache.generation == DataTypeRegistry::GetGeneration() && cache.type) return cache.type;
  return ResolveCachedContainerType(cache, outer, elementType());
}

// An entity reference of a named entity or asset type: Tag has
// `static constexpr const char* kTypeName`, the registered type's name
// ("PivotNode", "Texture"). In cells it is an entity cell of that type.
template <typename Tag>
class EntityOf : public EntityRef {
public:
  EntityOf() {}
  explicit EntityOf(Entity* entity) : EntityRef(entity) {}
  explicit EntityOf(const EntityRef& ref) : EntityRef(ref) {}
  static DataType* Type() {
    static ScriptTypeCache s_cache;
    return ResolveCachedType(s_cache, Tag::kTypeName);
  }
};

template <typename T>
class ScriptList;
template <typename T>
class ScriptDict;
class ScriptStructBase;

// --- How each kind lives in cells. Read gives the kind (a view for heap
// kinds); Write stores it raw (for frames that own nothing: message
// arguments, staged cells). AssignScriptValue stores an owned copy.
template <typename T, typename Enable = void>
struct CellTraits;

template <>
struct CellTraits<float> {
  static const int kCells = 1;
  static const bool kHeap = false;
  static DataType* Type() { return g_numberType; }
  static float Read(const ValueCell* c) { return GetCellFloat(c); }
  static void Write(ValueCell* c, float v) { SetCellFloat(c, v); }
};
template <>
struct CellTraits<int32_t> {
  static const int kCells = 1;
  static const bool kHeap = false;
  static DataType* Type() { return g_integerType; }
  static int32_t Read(const ValueCell* c) { return GetCellInt(c); }
  static void Write(ValueCell* c, int32_t v) { SetCellInt(c, v); }
};
template <>
struct CellTraits<bool> {
  static const int kCells = 1;
  static const bool kHeap = false;
  static DataType* Type() { return g_truthType; }
  static bool Read(const ValueCell* c) { return GetCellTruth(c); }
  static void Write(ValueCell* c, bool v) { SetCellTruth(c, v); }
};
template <>
struct CellTraits<int64_t> {
  static const int kCells = 2;
  static const bool kHeap = false;
  static DataType* Type() { return g_bigIntegerType; }
  static int64_t Read(const ValueCell* c) { return GetCellInt64(c); }
  static void Write(ValueCell* c, int64_t v) { SetCellInt64(c, v); }
};
template <>
struct CellTraits<Vector> {
  static const int kCells = 3;
  static const bool kHeap = false;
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
  static const bool kHeap = false;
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
  static const bool kHeap = false;
  static DataType* Type() { return g_colorType; }
  static ScriptColor Read(const ValueCell* c) { return ScriptColor{GetCellWord(c)}; }
  static void Write(ValueCell* c, ScriptColor v) { SetCellWord(c, v.argb); }
};
template <>
struct CellTraits<NetParticipant> {
  static const int kCells = 1;
  static const bool kHeap = false;
  static DataType* Type() { return g_netParticipantType; }
  static NetParticipant Read(const ValueCell* c) { return NetParticipant(GetCellInt(c)); }
  static void Write(ValueCell* c, NetParticipant v) { SetCellInt(c, v.id); }
};
template <>
struct CellTraits<EntityRef> {
  static const int kCells = 1;
  static const bool kHeap = false;
  static DataType* Type();
  static EntityRef Read(const ValueCell* c) { return EntityRef(static_cast<Entity*>(GetCellPointer(c))); }
  static void Write(ValueCell* c, const EntityRef& v) { SetCellPointer(c, v.Get()); }
};
template <typename Tag>
struct CellTraits<EntityOf<Tag>> {
  static const int kCells = 1;
  static const bool kHeap = false;
  static DataType* Type() { return EntityOf<Tag>::Type(); }
  static EntityOf<Tag> Read(const ValueCell* c) { return EntityOf<Tag>(static_cast<Entity*>(GetCellPointer(c))); }
  static void Write(ValueCell* c, const EntityOf<Tag>& v) { SetCellPointer(c, v.Get()); }
};
template <>
struct CellTraits<ScriptText> {
  static const int kCells = 1;
  static const bool kHeap = true;
  static DataType* Type() { return g_stringType; }
  static ScriptText Read(const ValueCell* c) { return ScriptText(GetCellText(c)); }
  static void Write(ValueCell* c, ScriptText v) { SetCellText(c, v.text); }
};
template <typename E>
struct CellTraits<ScriptList<E>> {
  static const int kCells = 1;
  static const bool kHeap = true;
  static DataType* Type() {
    static ScriptTypeCache s_cache;
    return CachedContainerType(s_cache, "list", &CellTraits<E>::Type);
  }
  static ScriptList<E> Read(const ValueCell* c) { return ScriptList<E>(ListType::GetStorage(c)); }
  static void Write(ValueCell* c, const ScriptList<E>& v) { SetCellPointer(c, v.GetStorage()); }
};
template <typename E>
struct CellTraits<ScriptDict<E>> {
  static const int kCells = 1;
  static const bool kHeap = true;
  static DataType* Type() {
    static ScriptTypeCache s_cache;
    return CachedContainerType(s_cache, "dict", &CellTraits<E>::Type);
  }
  static ScriptDict<E> Read(const ValueCell* c) { return ScriptDict<E>(DictType::GetMap(c)); }
  static void Write(ValueCell* c, const ScriptDict<E>& v) { SetCellPointer(c, v.GetMap()); }
};
template <typename S>
struct CellTraits<S, typename std::enable_if<std::is_base_of<ScriptStructBase, S>::value>::type> {
  static const int kCells = 1;
  static const bool kHeap = true;
  static DataType* Type() { return S::Type(); }
  static S Read(const ValueCell* c) {
    S view;
    view.SetEntry(StructType::GetEntry(c));
    return view;
  }
  static void Write(ValueCell* c, const S& v) { SetCellPointer(c, v.GetEntry()); }
};

// True for the C++ types that are script value kinds.
template <typename T, typename = void>
struct IsScriptKind : std::false_type {};
template <typename T>
struct IsScriptKind<T, decltype(void(CellTraits<T>::kCells))> : std::true_type {};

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

// Stores an owned copy of value in cell, destroying what the cell held. The
// copy is made first: value may be part of what the cell owns.
template <typename T>
void AssignScriptValue(ValueCell* cell, const T& value) {
  if constexpr (!CellTraits<T>::kHeap) {
    CellTraits<T>::Write(cell, value);
  } else {
    ValueCell source = 0;
    CellTraits<T>::Write(&source, value);
    if (source == *cell) return;
    DataType* type = CellTraits<T>::Type();
    if (!type) return;
    ValueCell copy = 0;
    if (source != 0) type->CopyValue(&source, &copy);
    type->DestroyValue(cell);
    *cell = copy;
  }
}

// --- Accessors.
//
// An accessor class D derives from ScriptValueRef<D, T> and provides
// `T Load() const` and `void Store(const T&) const`; it gets Get, the
// conversion to T, Set and the operations of its kind. Assignment operators
// are declared by each accessor (SCRIPT_REF_ASSIGNMENT), since C++ hides
// inherited ones.

template <typename T>
struct ScriptValueOf;  // the kind an argument stands for (below)

template <typename D, typename T, typename Enable = void>
class ScriptKindOps {};

template <typename D, typename T>
class ScriptValueRef : public ScriptKindOps<D, T> {
public:
  typedef T ValueType;
  T Get() const { return static_cast<const D*>(this)->Load(); }
  operator T() const { return Get(); }  // NOLINT: accessors read as their kind
  void Set(const T& value) const { static_cast<const D*>(this)->Store(value); }
};

// Converts what module code assigns or passes to kind T (numbers widen and
// narrow as in C++, pointers to entities become references, accessors give
// their value).
template <typename T, typename A>
T ToScriptKind(const A& value);

#define SCRIPT_REF_ASSIGNMENT(D, T)                  \
  D& operator=(const D& other) {                     \
    this->Set(other.Get());                          \
    return *this;                                    \
  }                                                  \
  template <typename A>                              \
  D& operator=(const A& value) {                     \
    this->Set(ToScriptKind<T>(value));               \
    return *this;                                    \
  }

// Numbers: arithmetic assignments.
template <typename D, typename T>
class ScriptKindOps<D, T, typename std::enable_if<std::is_arithmetic<T>::value && !std::is_same<T, bool>::value>::type> {
public:
  D& operator+=(T value) { return Update(Self().Get() + value); }
  D& operator-=(T value) { return Update(Self().Get() - value); }
  D& operator*=(T value) { return Update(Self().Get() * value); }
  D& operator++() { return Update(Self().Get() + 1); }
  D& operator--() { return Update(Self().Get() - 1); }

private:
  D& Self() { return *static_cast<D*>(this); }
  D& Update(T value) {
    Self().Set(value);
    return Self();
  }
};

// Entities: tested like pointers.
template <typename D, typename T>
class ScriptKindOps<D, T, typename std::enable_if<std::is_base_of<EntityRef, T>::value>::type> {
public:
  Entity* GetEntity() const { return static_cast<const D*>(this)->Get().Get(); }
  explicit operator bool() const { return GetEntity() != nullptr; }
};

// Vectors and quaternions: their components through ->.
template <typename D, typename T>
class ScriptKindOps<D, T, typename std::enable_if<std::is_same<T, Vector>::value || std::is_same<T, Quat>::value>::type> {
public:
  struct Arrow {
    T value;
    const T* operator->() const { return &value; }
  };
  Arrow operator->() const { return Arrow{static_cast<const D*>(this)->Get()}; }
};

// Texts.
template <typename D>
class ScriptKindOps<D, ScriptText, void> {
public:
  const char* CStr() const { return static_cast<const D*>(this)->Get().CStr(); }
  bool IsEmpty() const { return static_cast<const D*>(this)->Get().IsEmpty(); }
};

// --- Lists.

// One element of a list, reached through the list's "[](integer)" and
// "[](integer,T)" operators.
template <typename E>
class ScriptListElement : public ScriptValueRef<ScriptListElement<E>, E> {
public:
  ScriptListElement(ListStorage* storage, int32_t index) : m_storage(storage), m_index(index) {}
  ScriptListElement(const ScriptListElement&) = default;
  SCRIPT_REF_ASSIGNMENT(ScriptListElement, E)
  E Load() const;
  void Store(const E& value) const;

private:
  ListStorage* m_storage;
  int32_t m_index;
};

// "push_back" of a one-cell element onto a list's record by the list's
// type (null: nothing happens): the list type's own append, another type's
// operator.
void PushBackCellOfType(const DataType* type, ListStorage* storage, ValueCell cell);

// A view of a list value. Every operation is the list type's own operator;
// on a null list (no value) reads give nothing and writes do nothing.
template <typename E>
class ScriptList {
public:
  ScriptList() : m_storage(nullptr) {}
  explicit ScriptList(ListStorage* storage) : m_storage(storage) {}
  static DataType* Type() { return CellTraits<ScriptList<E>>::Type(); }
  ListStorage* GetStorage() const { return m_storage; }
  bool IsNull() const { return m_storage == nullptr; }

  int32_t Size() const {
    ValueCell frame[2] = {0, Cell()};
    Execute(ListType::OP_SIZE, frame);
    return GetCellInt(&frame[0]);
  }
  ScriptListElement<E> operator[](int32_t index) const { return ScriptListElement<E>(m_storage, index); }
  // New elements take their type's initial value (a nested list is empty).
  void Resize(int32_t count) const {
    ValueCell frame[2] = {0, Cell()};
    SetCellInt(&frame[0], count);
    Execute(ListType::OP_RESIZE, frame);
  }
  // Scripts build their lists one push at a time: the list type's own
  // append, without the operator's dispatch. A plain one-cell element
  // (number, integer, truth, colour, participant, entity) is its raw cell,
  // as the list type stores it: while the block behind the handle has room
  // it goes straight in, with no look-up of the type; growing, and every
  // other element, go through the type out of line.
  template <typename A>
  void PushBack(const A& value) const {
    if constexpr (CellTraits<E>::kCells == 1) {
      ValueCell cell = 0;
      CellTraits<E>::Write(&cell, ToScriptKind<E>(value));
      if (!m_storage) return;
      if constexpr (!CellTraits<E>::kHeap) {
        if (__builtin_expect(m_storage->AppendOneWithinBlock(cell), 1)) return;
      }
      PushBackCellOfType(Type(), m_storage, cell);
    } else {
      ValueCell frame[CellTraits<E>::kCells + 1] = {};
      CellTraits<E>::Write(frame, ToScriptKind<E>(value));
      frame[CellTraits<E>::kCells] = Cell();
      DataType* type = Type();
      if (!m_storage || !type) return;
      if (type->GetKind() == DATATYPE_LIST) {
        static_cast<const ListType*>(type)->PushBack(frame);
      } else {
        type->ExecuteOperator(ListType::OP_PUSHBACK, frame);
      }
    }
  }
  // The first index holding an equal element, -1 when none.
  template <typename A>
  int32_t Find(const A& value) const {
    ValueCell frame[CellTraits<E>::kCells + 2] = {};
    CellTraits<E>::Write(frame + 1, ToScriptKind<E>(value));
    frame[CellTraits<E>::kCells + 1] = Cell();
    SetCellInt(&frame[0], -1);
    Execute(ListType::OP_INDEX, frame);
    return GetCellInt(&frame[0]);
  }
  template <typename A>
  int32_t Count(const A& value) const {
    ValueCell frame[CellTraits<E>::kCells + 2] = {};
    CellTraits<E>::Write(frame + 1, ToScriptKind<E>(value));
    frame[CellTraits<E>::kCells + 1] = Cell();
    Execute(ListType::OP_COUNTOF, frame);
    return GetCellInt(&frame[0]);
  }
  // Only 0 <= index < size inserts.
  template <typename A>
  void Insert(int32_t index, const A& value) const {
    ValueCell frame[CellTraits<E>::kCells + 2] = {};
    SetCellInt(&frame[0], index);
    CellTraits<E>::Write(frame + 1, ToScriptKind<E>(value));
    frame[CellTraits<E>::kCells + 1] = Cell();
    Execute(ListType::OP_INSERT, frame);
  }
  void Erase(int32_t index) const {
    ValueCell frame[2] = {0, Cell()};
    SetCellInt(&frame[0], index);
    Execute(ListType::OP_ERASE, frame);
  }
  void Clear() const {
    ValueCell frame[1] = {Cell()};
    Execute(ListType::OP_CLEAR, frame);
  }
  // The runtime's "!=(%s)": a different size, or an element that differs
  // (structs field by field).
  bool NotEqual(const ScriptList<E>& other) const {
    DataType* type = Type();
    if (!type) return false;
    ValueCell frame[3] = {0, reinterpret_cast<ValueCell>(other.m_storage), Cell()};
    type->ExecuteOperator(ListType::OP_NOTEQUAL, frame);
    return GetCellTruth(&frame[0]);
  }

  // For the element accessor.
  void Execute(int op, ValueCell* frame) const {
    DataType* type = Type();
    if (m_storage && type) type->ExecuteOperator(op, frame);
  }

private:
  ValueCell Cell() const { return reinterpret_cast<ValueCell>(m_storage); }

  ListStorage* m_storage;
};

template <typename E>
E ScriptListElement<E>::Load() const {
  ValueCell frame[CellTraits<E>::kCells + 2] = {};
  SetCellInt(&frame[CellTraits<E>::kCells], m_index);
  frame[CellTraits<E>::kCells + 1] = reinterpret_cast<ValueCell>(m_storage);
  ScriptList<E>(m_storage).Execute(ListType::OP_GET, frame);
  return CellTraits<E>::Read(frame);
}

template <typename E>
void ScriptListElement<E>::Store(const E& value) const {
  ValueCell frame[CellTraits<E>::kCells + 2] = {};
  SetCellInt(&frame[0], m_index);
  CellTraits<E>::Write(frame + 1, value);
  frame[CellTraits<E>::kCells + 1] = reinterpret_cast<ValueCell>(m_storage);
  ScriptList<E>(m_storage).Execute(ListType::OP_SET, frame);
}

// Accessors of lists forward the list's operations.
template <typename D, typename E>
class ScriptKindOps<D, ScriptList<E>, void> {
public:
  int32_t Size() const { return View().Size(); }
  ScriptListElement<E> operator[](int32_t index) const { return View()[index]; }
  void Resize(int32_t count) const { View().Resize(count); }
  template <typename A>
  void PushBack(const A& value) const {
    View().PushBack(value);
  }
  template <typename A>
  int32_t Find(const A& value) const {
    return View().Find(value);
  }
  template <typename A>
  int32_t Count(const A& value) const {
    return View().Count(value);
  }
  template <typename A>
  void Insert(int32_t index, const A& value) const {
    View().Insert(index, value);
  }
  void Erase(int32_t index) const { View().Erase(index); }
  void Clear() const { View().Clear(); }

private:
  ScriptList<E> View() const { return static_cast<const D*>(this)->Get(); }
};

// --- Dicts.

// One entry of a dict, by key: reads through "[](string)" (a missing key
// reads as nothing), writes through "[](string,T)" (a missing key is not
// added; Insert adds it).
template <typename E>
class ScriptDictEntry : public ScriptValueRef<ScriptDictEntry<E>, E> {
public:
  ScriptDictEntry(DictMap* map, const char* key) : m_map(map), m_key(key) {}
  ScriptDictEntry(const ScriptDictEntry&) = default;
  SCRIPT_REF_ASSIGNMENT(ScriptDictEntry, E)
  E Load() const;
  void Store(const E& value) const;

private:
  DictMap* m_map;
  const char* m_key;
};

template <typename E>
class ScriptDict {
public:
  ScriptDict() : m_map(nullptr) {}
  explicit ScriptDict(DictMap* map) : m_map(map) {}
  static DataType* Type() { return CellTraits<ScriptDict<E>>::Type(); }
  DictMap* GetMap() const { return m_map; }
  bool IsNull() const { return m_map == nullptr; }

  int32_t Size() const {
    ValueCell frame[2] = {0, Cell()};
    Execute(DictType::OP_SIZE, frame);
    return GetCellInt(&frame[0]);
  }
  bool HasKey(ScriptText key) const {
    ValueCell frame[3] = {0, 0, Cell()};
    SetCellText(&frame[1], key.text);
    Execute(DictType::OP_HASKEY, frame);
    return GetCellTruth(&frame[0]);
  }
  ScriptDictEntry<E> operator[](const char* key) const { return ScriptDictEntry<E>(m_map, key); }
  // Adds the key when missing; stores a copy of value under it.
  template <typename A>
  void Insert(ScriptText key, const A& value) const {
    ValueCell frame[CellTraits<E>::kCells + 2] = {};
    SetCellText(&frame[0], key.text);
    CellTraits<E>::Write(frame + 1, ToScriptKind<E>(value));
    frame[CellTraits<E>::kCells + 1] = Cell();
    Execute(DictType::OP_INSERT, frame);
  }
  void Erase(ScriptText key) const {
    ValueCell frame[2] = {0, Cell()};
    SetCellText(&frame[0], key.text);
    Execute(DictType::OP_ERASE, frame);
  }

  void Execute(int op, ValueCell* frame) const {
    DataType* type = Type();
    if (m_map && type) type->ExecuteOperator(op, frame);
  }

private:
  ValueCell Cell() const { return reinterpret_cast<ValueCell>(m_map); }

  DictMap* m_map;
};

template <typename E>
E ScriptDictEntry<E>::Load() const {
  ValueCell frame[CellTraits<E>::kCells + 2] = {};
  SetCellText(&frame[CellTraits<E>::kCells], m_key);
  frame[CellTraits<E>::kCells + 1] = reinterpret_cast<ValueCell>(m_map);
  ScriptDict<E>(m_map).Execute(DictType::OP_GET, frame);
  return CellTraits<E>::Read(frame);
}

template <typename E>
void ScriptDictEntry<E>::Store(const E& value) const {
  ValueCell frame[CellTraits<E>::kCells + 2] = {};
  SetCellText(&frame[0], m_key);
  CellTraits<E>::Write(frame + 1, value);
  frame[CellTraits<E>::kCells + 1] = reinterpret_cast<ValueCell>(m_map);
  ScriptDict<E>(m_map).Execute(DictType::OP_SET, frame);
}

template <typename D, typename E>
class ScriptKindOps<D, ScriptDict<E>, void> {
public:
  int32_t Size() const { return View().Size(); }
  bool HasKey(ScriptText key) const { return View().HasKey(key); }
  ScriptDictEntry<E> operator[](const char* key) const { return View()[key]; }
  template <typename A>
  void Insert(ScriptText key, const A& value) const {
    View().Insert(key, value);
  }
  void Erase(ScriptText key) const { View().Erase(key); }

private:
  ScriptDict<E> View() const { return static_cast<const D*>(this)->Get(); }
};

// --- Structs. A struct kind is a view class:
//
//   struct GameControllerInfo : ScriptStruct<GameControllerInfo> {
//     static constexpr const char* kTypeName = "GameControllerInfo";
//     SCRIPT_FIELD(ScriptText, productName);
//     SCRIPT_FIELD(bool, present);
//   };
//
// Fields are found by name in the registered struct type once per registry
// (a field whose type is not the declared kind reads as nothing, with a log
// line), and reached through the value's handle at every use.
class ScriptStructBase {
public:
  ScriptStructBase() : m_entry(nullptr) {}
  IndirectionEntry* GetEntry() const { return m_entry; }
  void SetEntry(IndirectionEntry* entry) { m_entry = entry; }
  bool IsNull() const { return m_entry == nullptr; }

protected:
  struct FieldSlot {
    uint32_t generation = 0;
    int index = -1;
  };
  // The field's cells in this value, or null.
  ValueCell* FieldCells(DataType* structType, const char* name, DataType* kind, FieldSlot* slot) const;

private:
  IndirectionEntry* m_entry;
};

// A field of a struct value.
template <typename T>
class ScriptFieldRef : public ScriptValueRef<ScriptFieldRef<T>, T> {
public:
  explicit ScriptFieldRef(ValueCell* cells) : m_cells(cells) {}
  ScriptFieldRef(const ScriptFieldRef&) = default;
  SCRIPT_REF_ASSIGNMENT(ScriptFieldRef, T)
  T Load() const { return m_cells ? CellTraits<T>::Read(m_cells) : T(); }
  void Store(const T& value) const {
    if (m_cells) AssignScriptValue<T>(m_cells, value);
  }

private:
  // Valid for the statement that made the accessor (the defragmenter moves
  // struct blocks only between frames).
  ValueCell* m_cells;
};

template <typename Tag>
class ScriptStruct : public ScriptStructBase {
public:
  static DataType* Type() {
    static ScriptTypeCache s_cache;
    return ResolveCachedType(s_cache, Tag::kTypeName);
  }

protected:
  template <typename T>
  ScriptFieldRef<T> Field(const char* name, FieldSlot* slot) const {
    return ScriptFieldRef<T>(FieldCells(Type(), name, CellTraits<T>::Type(), slot));
  }
};

#define SCRIPT_FIELD(T, name)                   \
  ScriptFieldRef<T> name() const {              \
    static FieldSlot s_##name##Slot;            \
    return this->template Field<T>(#name, &s_##name##Slot); \
  }

// Accessors of structs: `accessor->field()`.
template <typename D, typename S>
class ScriptKindOps<D, S, typename std::enable_if<std::is_base_of<ScriptStructBase, S>::value>::type> {
public:
  struct Arrow {
    S view;
    const S* operator->() const { return &view; }
  };
  Arrow operator->() const { return Arrow{static_cast<const D*>(this)->Get()}; }
};

// --- Conversions of arguments and assigned values.

// The kind an argument stands for: accessors give their ValueType, texts
// ScriptText, pointers to entities EntityRef; other types stand for
// themselves.
template <typename T, typename = void>
struct ScriptArgKindOf {
  typedef T Type;
};
template <typename T>
struct ScriptArgKindOf<T, typename std::enable_if<!std::is_same<typename T::ValueType, void>::value>::type> {
  typedef typename T::ValueType Type;
};
template <>
struct ScriptArgKindOf<const char*> {
  typedef ScriptText Type;
};
template <>
struct ScriptArgKindOf<char*> {
  typedef ScriptText Type;
};
template <std::size_t N>
struct ScriptArgKindOf<char[N]> {
  typedef ScriptText Type;
};
template <typename T>
struct ScriptArgKindOf<T*, typename std::enable_if<std::is_base_of<Entity, T>::value>::type> {
  typedef EntityRef Type;
};
template <>
struct ScriptArgKindOf<std::nullptr_t> {
  typedef std::nullptr_t Type;
};

template <typename A>
using ScriptArgKind = typename ScriptArgKindOf<typename std::remove_cv<typename std::remove_reference<A>::type>::type>::Type;

// Whether a value of kind V may be passed where kind P is declared: the same
// kind; a number from any arithmetic value but truth; an integer or
// biginteger from integer values and enumerators; an entity from any entity
// reference or null; a text from null.
template <typename P, typename V>
struct ScriptArgConverts {
  static const bool kValue =
      std::is_same<P, V>::value ||
      (std::is_same<P, float>::value && std::is_arithmetic<V>::value && !std::is_same<V, bool>::value) ||
      ((std::is_same<P, int32_t>::value || std::is_same<P, int64_t>::value) &&
       (std::is_integral<V>::value || std::is_enum<V>::value) && !std::is_same<V, bool>::value) ||
      (std::is_base_of<EntityRef, P>::value && (std::is_base_of<EntityRef, V>::value || std::is_same<V, std::nullptr_t>::value)) ||
      (std::is_same<P, ScriptText>::value && std::is_same<V, std::nullptr_t>::value);
};

namespace scriptvalues_detail {
template <typename A>
const A& Unwrap(const A& value, std::false_type) {
  return value;
}
template <typename A>
typename A::ValueType Unwrap(const A& value, std::true_type) {
  return value.Get();
}
template <typename A, typename = void>
struct IsAccessor : std::false_type {};
template <typename A>
struct IsAccessor<A, typename std::enable_if<!std::is_same<typename A::ValueType, void>::value>::type> : std::true_type {};
}  // namespace scriptvalues_detail

template <typename T, typename A>
T ToScriptKind(const A& value) {
  auto&& plain = scriptvalues_detail::Unwrap(value, scriptvalues_detail::IsAccessor<A>());
  typedef typename std::decay<decltype(plain)>::type Plain;
  if constexpr (std::is_base_of<EntityRef, T>::value) {
    if constexpr (std::is_same<Plain, std::nullptr_t>::value) {
      return T();
    } else if constexpr (std::is_pointer<Plain>::value) {
      return T(static_cast<Entity*>(plain));
    } else {
      return T(static_cast<const EntityRef&>(plain).Get());
    }
  } else if constexpr (std::is_same<T, ScriptText>::value && std::is_same<Plain, std::nullptr_t>::value) {
    return ScriptText();
  } else {
    return static_cast<T>(plain);
  }
}
