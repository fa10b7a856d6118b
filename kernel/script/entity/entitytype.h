#pragma once
// The script-visible type of an engine class: name, parent type, factory,
// native properties with their accessors, native message handlers, declared
// messages, enumeration values and struct types. Every engine class registers
// one at start-up, in this order:
//   1. construct it with its name and parent (inherits factory, deferred asset
//      loads and the parent's property descriptors),
//   2. SetFactory, 3. optionally SetClassSwitch,
//   4. properties through the Add...Property adders,
//   5. AddMessageHandler, 6. AddMessage, 7. AddEnumValue / AddStructType,
//   8. Finalize, which builds the property and handler maps.
// Properties added after Finalize are not found by id; handlers are (their
// map is rebuilt at each addition).
//
// Accessors and handlers are plain functions taking the entity (typed thunks
// that call the class's member functions), kept in MemberFunctionPointer with
// no adjustment. Their signatures per value type are the ones the data types
// cast to (datatype.h); the typedefs below name them.
#include <cstdint>

#include "kernel/script/interface/datatype.h"
#include "libs/toolbox/staticmap.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"
#include "libs/toolbox/vector.h"
#include "libs/toolbox/quat.h"

class Entity;
class EntityType;
class Script;
class StructType;

// Memory category of entity types, their maps and descriptors.
const int kEntityTypeMemoryCategory = 72;

typedef Entity* (*EntityFactoryFunction)(int argument, EntityType* type);

// Accessor thunks per value type; the first argument is the entity.
typedef uint32_t (*IntegerGetter)(void*);
typedef void (*IntegerSetter)(void*, uint32_t);
typedef int64_t (*BigIntegerGetter)(void*);
typedef void (*BigIntegerSetter)(void*, int64_t);
typedef float (*NumberGetter)(void*);
typedef void (*NumberSetter)(void*, float);
typedef const char* (*StringGetter)(void*);
typedef void (*StringSetter)(void*, const char*);
typedef uint8_t (*TruthGetter)(void*);
typedef void (*TruthSetter)(void*, uint8_t);
typedef Vector (*VectorGetter)(void*);
typedef void (*VectorSetter)(void*, const Vector&);
typedef Quat (*QuaternionGetter)(void*);
typedef void (*QuaternionSetter)(void*, const Quat&);
typedef void (*NetParticipantGetter)(void*, int32_t*);
typedef void (*NetParticipantSetter)(void*, int32_t);
typedef Entity* (*EntityGetter)(void*);
typedef void (*EntitySetter)(void*, Entity*);
// A native message handler: the entity and the argument block (result cells
// first, then the arguments, as the message's layout says).
typedef void (*MessageHandlerFunction)(void*, ValueCell*);

// Wraps a typed thunk (null gives the empty accessor).
template <typename F>
MemberFunctionPointer MakeAccessor(F function) {
  MemberFunctionPointer pointer;
  pointer.m_function = reinterpret_cast<MemberFunctionPointer::Function>(function);
  pointer.m_thisAdjustment = 0;
  pointer.m_virtualBaseOffset = 0;
  pointer.m_virtualBaseTableIndex = 0;
  return pointer;
}

// One registered native property; owned by the type that registered it.
struct PropertyDescriptor {
  enum {
    FLAG_HIDDEN = 1u << 0,      // not shown to editors, not saved
    FLAG_DEPRECATED = 1u << 1,  // not saved (an old key kept for loading)
    FLAG_NEW = 1u << 4          // set at construction
  };

  EntityType* m_owner;
  EntityType* m_filterType;  // entity values must be of this class, or null
  DataType* m_valueType;
  MemberFunctionPointer m_getter;
  MemberFunctionPointer m_setter;  // m_function null: read-only
  int32_t m_globalId;              // -1 when the registration conflicted
  int32_t m_index;                 // position in the owner's descriptor list
  uint32_t m_flags;
  CategoryStr<kEntityTypeMemoryCategory> m_editorDescriptor;

  bool HasSetter() const { return m_setter.m_function != nullptr; }
  bool IsHidden() const { return (m_flags & FLAG_HIDDEN) != 0; }
  bool IsDeprecated() const { return (m_flags & FLAG_DEPRECATED) != 0; }
  void SetHidden(bool hidden);
  // The note says what replaced the key; it is not kept.
  void SetDeprecated(const char* note);
};

// One entry of the global handler table, shared by every type that
// registered the same (message id, handler) pair.
struct MessageHandlerEntry {
  uint32_t m_messageId;
  MemberFunctionPointer m_handler;
  CategoryStr<kEntityTypeMemoryCategory> m_editorDescriptor;
};

class EntityType : public DataType {
public:
  // "Entity" takes nothing from anyone; "builtin" has no parent; every other
  // type inherits from parent (which may be null).
  EntityType(const char* name, EntityType* parent);
  ~EntityType() override;

  // Copies the parent's factory, link, deferred-asset-load switch and
  // property descriptors.
  void InheritFrom(EntityType* parent);

  void SetFactory(EntityFactoryFunction factory) { m_factory = factory; }
  EntityFactoryFunction GetFactory() const { return m_factory; }
  EntityType* GetParent() const { return m_parent; }
  Script* GetScript() const { return m_script; }
  void SetScript(Script* script) { m_script = script; }
  // A byte some class registrations set; not inherited.
  void SetClassSwitch(uint8_t value) { m_classSwitch = value; }
  uint8_t GetClassSwitch() const { return m_classSwitch; }
  void SetDeferAssetLoads(bool defer) { m_deferAssetLoads = defer ? 1 : 0; }
  bool GetDeferAssetLoads() const { return m_deferAssetLoads != 0; }

  // This type when it has no script, else the first type up the parent
  // chain without one.
  EntityType* GetNativeType();
  // True when this type is other or derives from it.
  bool IsOfType(const EntityType* other) const;

  // --- Registration. Name texts and C type texts are not kept.
  PropertyDescriptor* AddIntegerProperty(const char* name, IntegerGetter getter, const char* getterName,
                                         IntegerSetter setter, const char* setterName, const char* descriptor,
                                         const char* cType);
  PropertyDescriptor* AddBigIntegerProperty(const char* name, BigIntegerGetter getter, const char* getterName,
                                            BigIntegerSetter setter, const char* setterName, const char* descriptor,
                                            const char* cType);
  PropertyDescriptor* AddNumberProperty(const char* name, NumberGetter getter, const char* getterName,
                                        NumberSetter setter, const char* setterName, const char* descriptor,
                                        const char* cType);
  PropertyDescriptor* AddStringProperty(const char* name, StringGetter getter, const char* getterName,
                                        StringSetter setter, const char* setterName, const char* descriptor,
                                        const char* cType);
  PropertyDescriptor* AddTruthProperty(const char* name, TruthGetter getter, const char* getterName,
                                       TruthSetter setter, const char* setterName, const char* descriptor,
                                       const char* cType);
  PropertyDescriptor* AddVectorProperty(const char* name, VectorGetter getter, const char* getterName,
                                        VectorSetter setter, const char* setterName, const char* descriptor,
                                        const char* cType);
  PropertyDescriptor* AddQuaternionProperty(const char* name, QuaternionGetter getter, const char* getterName,
                                            QuaternionSetter setter, const char* setterName,
                                            const char* descriptor, const char* cType);
  PropertyDescriptor* AddNetParticipantProperty(const char* name, NetParticipantGetter getter,
                                                const char* getterName, NetParticipantSetter setter,
                                                const char* setterName, const char* descriptor, const char* cType);
  // Lists, dicts, structs and others: the accessors as valueType expects them.
  PropertyDescriptor* AddPropertyOfType(DataType* valueType, const char* name, MemberFunctionPointer getter,
                                        const char* getterName, MemberFunctionPointer setter,
                                        const char* setterName, const char* descriptor, const char* cType);
  // Entity-valued, no class restriction beyond Entity.
  PropertyDescriptor* AddEntityProperty(const char* name, EntityGetter getter, const char* getterName,
                                        EntitySetter setter, const char* setterName, const char* descriptor,
                                        const char* cType);
  // Entity-valued; assigned entities must be of filterType.
  PropertyDescriptor* AddEntityPropertyOf(EntityType* filterType, const char* name, EntityGetter getter,
                                          const char* getterName, EntitySetter setter, const char* setterName,
                                          const char* descriptor, const char* cType);
  // What every adder calls.
  PropertyDescriptor* AddProperty(DataType* valueType, const char* name, MemberFunctionPointer getter,
                                  MemberFunctionPointer setter, const char* descriptor, EntityType* filterType);

  // Returns the message id (-1 as u32 when the signature conflicted).
  uint32_t AddMessageHandler(const char* signature, MessageHandlerFunction handler, const char* descriptor,
                             const char* handlerName);
  uint32_t AddMessageHandler(const char* signature, MemberFunctionPointer handler, const char* descriptor,
                             const char* handlerName);
  // A message the class sends or its scripts may handle; returns its id.
  uint32_t AddMessage(const char* signature);
  // Registers the value (RegisterEnumValue) and lists the result.
  int AddEnumValue(const char* enumName, const char* valueName, int value);
  // Creates the struct type from "Name(field:type,...)" and lists its id.
  StructType* AddStructType(const char* declaration);

  void Finalize();

  // --- Queries by global property id unless stated.
  int GetPropertyCount() const;
  int GetNativePropertyCount() const { return m_descriptors.Count(); }
  int32_t GetPropertyIdByIndex(int index) const;
  DataType* GetPropertyTypeByIndex(int index) const;
  bool HasProperty(int32_t id) const;
  bool HasMessage(uint32_t id) const;
  bool IsPropertyReadOnly(int32_t id) const;
  bool IsPropertyHidden(int32_t id) const;
  bool IsPropertyDeprecated(int32_t id) const;
  // Null when neither the type nor its script declares the id.
  const char* GetPropertyEditorDescriptor(int32_t id) const;
  // Null when the id has no native handler.
  const char* GetMessageEditorDescriptor(uint32_t id) const;
  // The characters after the first "key=" in descriptor, up to '|' or the
  // end; false (out unchanged) when absent or the text is empty.
  static bool GetDescriptorValue(const char* descriptor, const char* key, Str& out);
  bool GetMessageDescriptorValue(uint32_t messageId, const char* key, Str& out) const;

  // The native descriptor of id (after Finalize), or null.
  const PropertyDescriptor* FindPropertyDescriptor(int32_t id) const;
  const PropertyDescriptor* GetDescriptor(int index) const { return m_descriptors[index]; }

  void GetProperty(Entity* entity, int32_t id, ValueCell* out) const;
  void SetProperty(Entity* entity, int32_t id, const ValueCell* value) const;
  bool SetNativePropertyByIndex(Entity* entity, int index, const ValueCell* value) const;
  void GetNativePropertyByIndex(Entity* entity, int index, ValueCell* out) const;
  // Script first, then the native handler; false when neither handled it.
  bool DispatchMessage(Entity* entity, uint32_t id, ValueCell* args) const;
  // True when descriptor has no filter, the value is null, or the value's
  // type is the filter class or derives from it; otherwise forms the
  // "WrongEntityType" warning.
  static bool CheckEntityFilter(const PropertyDescriptor* descriptor, const ValueCell* value);

  // The ids of the messages with a native handler, in the handler map's key
  // order.
  void CollectHandlerMessageIds(vec<uint32_t>& out) const {
    for (int i = 0; i < m_handlerMap.GetCount(); ++i) out.PushBack(m_handlerMap.GetKey(i));
  }
  const vec<uint32_t>& GetDeclaredMessageIds() const { return m_messageIds; }
  const vec<int>& GetEnumValueIndices() const { return m_enumValues; }
  const vec<uint32_t>& GetStructTypeIds() const { return m_structTypeIds; }

  // --- DataType: values are entity references, one cell each.
  void InitValue(ValueCell* value) const override;
  void CopyValue(const ValueCell* source, ValueCell* destination) const override;
  void GetViaAccessor(void* object, const MemberFunctionPointer& getter, ValueCell* value) const override;
  void SetViaAccessor(const ValueCell* value, void* object, const MemberFunctionPointer& setter) const override;
  bool Equals(const ValueCell* a, const ValueCell* b) const override;
  bool NotEqual(const ValueCell* a, const ValueCell* b) const override;
  // "==(entity)" 0 and "!=(entity)" 1, result truth.
  void FindOperator(const char* signature, int32_t* operatorIndex, const DataType** resultType,
                    int32_t* flag) const override;
  void ExecuteOperator(int32_t operatorIndex, ValueCell* frame) const override;
  bool IsValid(const ValueCell* value) const override;

  // --- DataType: the text and stream forms of entity references
  // (entityrefforms.cpp). Values are named by where they sit in the fragment
  // tree relative to the owner, never by session id, except in the plain
  // id forms (the Default operations and StreamToTextShort).
  int32_t SkipInStream(const StreamWord* cells) const override;
  int32_t SwapEndian(StreamWord* cells) const override;
  Str& ToText(Str& out, const ValueCell* value, int flags, bool withPath) const override;
  int32_t FromText(const char* text, ValueCell* value, Entity* owner, int32_t propertyId) const override;
  Str& ToTextFormatted(Str& out, const ValueCell* value, Entity* owner, int32_t propertyId,
                       int format) const override;
  Str& StreamToText(Str& out, const StreamWord* cells, int32_t* cellsUsed, int format) const override;
  int32_t TextToStream(void* context, const Str& text, StreamWord* cells) const override;
  int32_t WriteToStream(const ValueCell* value, StreamWord* cells, Entity* owner, int32_t propertyId,
                        Entity* scope) const override;
  int32_t ReadFromStream(const StreamWord* cells, ValueCell* value, Entity* owner, int32_t propertyId,
                         Entity* scope, void* fragment) const override;
  int32_t WriteToStreamDefault(const ValueCell* value, StreamWord* cells) const override;
  int32_t ReadFromStreamDefault(const StreamWord* cells, ValueCell* value) const override;
  Str& StreamToTextShort(Str& out, const StreamWord* cells, int32_t* cellsUsed, int flags) const override;
  bool ReadFromStreamResolving(const StreamWord* cells, ValueCell* value, int32_t* cellsUsed, Entity* owner,
                               int32_t propertyId) const override;
  int64_t CountStreamCells(const ValueCell* value, Entity* owner, int32_t propertyId, Entity* scope) const override;

  // Creates an entity of this type through the factory, with the registry's
  // deferred mode on meanwhile.
  virtual Entity* CreateInstance(int argument);

protected:
  // Types of another kind of entity (asset types, kind 14) name their kind.
  EntityType(const char* name, EntityType* parent, int kind);

private:
  void RebuildHandlerMap();
  // The native half of DispatchMessage (kept apart so the script half
  // saves nothing it does not use).
  bool DispatchNativeMessage(Entity* entity, uint32_t id, ValueCell* args) const;

  EntityFactoryFunction m_factory;
  EntityType* m_parent;
  Script* m_script;
  vec<uint32_t> m_messageIds;
  vec<int> m_enumValues;
  vec<uint32_t> m_structTypeIds;
  StaticMap<uint32_t, int32_t> m_handlerMap;
  StaticMap<int32_t, int32_t> m_propertyMap;
  vec<PropertyDescriptor*> m_descriptors;
  uint8_t m_classSwitch;
  uint8_t m_deferAssetLoads;
  // Own handlers by message id, kept between additions.
  AssocMap<uint32_t, int32_t> m_ownHandlers;
  bool m_finalized;
};

// The "Entity" type (null until RegisterEntityType) and the id of
// "StopmodeUpdate".
extern EntityType* g_entityType;
extern uint32_t g_stopmodeUpdateMessageId;

// Registers the "Entity" type with its properties and handlers (once; a
// second call returns the existing type).
EntityType* RegisterEntityType();
// Destroys the "Entity" type (process end and tests).
void UnregisterEntityType();

// --- The global enumeration value table.
// The index of the record; -1 when the value name is taken with another
// value (nothing is added).
int RegisterEnumValue(const char* enumName, const char* valueName, int value);
// The index of the value name (value stored), or -1.
int FindEnumValue(const char* valueName, int* value);
// The value name of the first record of enumName with value, or null.
const char* GetEnumValueName(const char* enumName, int value);
int GetEnumValueCount();
// Empties the table (process end and tests).
void ClearEnumValueTable();

// --- The global handler table.
int GetMessageHandlerCount();
const MessageHandlerEntry& GetMessageHandlerEntry(int index);
void ClearMessageHandlerTable();

// Compares two texts ignoring bit 0x20 of every character; null equals null only.
bool StrEqualsNoCase(const char* a, const char* b);
