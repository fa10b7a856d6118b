/*
 * Turns the option tables into script types and holds the one entity of each type. Registration
 * walks a table and binds each row to accessor thunks for its slot number; the thunks lead to the
 * Preferences setters and getters, which index per-slot arrays. The types must be registered
 * before an instance can be made; after that GetOptionInstance creates an entity on first use, and
 * the constructor records it in a global array. Configuration loading, the renderer's options
 * source, the cursor scale and the builtin all go through that array. The general engine options
 * add a locked copy of their channel lists for logging threads.
 */
#include "main/preferences.h"

#include <cstring>
#include <utility>

#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/registries.h"
#include "libs/memory/allocatorids.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/configsystem.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/strutils.h"
#include "libs/toolbox/vector.h"

namespace {

const int kOptionTextCategory = 77;
// The position in this array is the number that the language dropdown stores, so a new language
// belongs at the end; inserting one earlier would change the meaning of stored values.
const char* const kLanguageNames[] = {"English", "French", "Italian", "German", "Spanish", "Danish"};

EntityType* g_preferencesType = nullptr;
EntityType* g_optionTypes[OPTIONS_CLASS_COUNT] = {};
// Written by the Preferences constructor and cleared by its destructor, so an entry is null
// whenever no entity of that class exists.
Preferences* g_optionInstances[OPTIONS_CLASS_COUNT] = {};

// The void pointer is first read as an Entity pointer and only then cast down, so that the
// compiler can apply any offset between the two classes.
Preferences* AsPreferences(void* object) { return static_cast<Preferences*>(static_cast<Entity*>(object)); }

// Only meaningful for list rows: there the text names the list type, while in a string row the
// same field is the default text.
DataType* ListTypeOf(const OptionProperty& row) { return row.m_text ? ResolveDataType(row.m_text) : nullptr; }

// --- Accessor thunks, one per slot.
template <int I>
uint8_t GetTruthSlot(void* e) { return AsPreferences(e)->GetTruth(I) ? 1 : 0; }
template <int I>
void SetTruthSlot(void* e, uint8_t v) { AsPreferences(e)->SetTruth(I, v != 0); }
template <int I>
uint32_t GetWordSlot(void* e) { return AsPreferences(e)->GetWord(I); }
template <int I>
void SetWordSlot(void* e, uint32_t v) { AsPreferences(e)->SetWord(I, v); }
template <int I>
float GetNumberSlot(void* e) { return AsPreferences(e)->GetNumber(I); }
template <int I>
void SetNumberSlot(void* e, float v) { AsPreferences(e)->SetNumber(I, v); }
template <int I>
const char* GetTextSlot(void* e) { return AsPreferences(e)->GetText(I); }
template <int I>
void SetTextSlot(void* e, const char* v) { AsPreferences(e)->SetText(I, v); }
// Scripts see three components; the stored alpha is left out here and put back to 1 by SetColor.
template <int I>
Vector GetColorSlot(void* e) {
  const float* c = AsPreferences(e)->GetColor(I);
  return Vector(c[0], c[1], c[2]);
}
template <int I>
void SetColorSlot(void* e, const Vector& v) { AsPreferences(e)->SetColor(I, v.x, v.y, v.z); }
template <int I>
Entity* GetEntitySlot(void* e) { return AsPreferences(e)->GetEntity(I); }
template <int I>
void SetEntitySlot(void* e, Entity* v) { AsPreferences(e)->SetEntity(I, v); }
// Hands out the storage behind the slot's own cell, which stays the property of the entity.
template <int I>
ListStorage* GetListSlot(void* e) { return ListType::GetStorage(AsPreferences(e)->GetList(I)); }
// Wraps the caller's storage in a temporary cell that is never destroyed here, since SetList
// stores its own copy. SetList is virtual, so a script assignment to a channel list also reaches
// GeneralEngineOptions and rebuilds its names.
template <int I>
void SetListSlot(void* e, ListStorage* v) {
  ValueCell cell;
  SetCellPointer(&cell, v);
  AsPreferences(e)->SetList(I, &cell);
}

// Both arrays are indexed by OptionKind, so a new kind needs larger arrays and a pair of accessors
// in MakeThunks.
struct SlotThunks {
  MemberFunctionPointer m_get[7];
  MemberFunctionPointer m_set[7];
};

// An accessor receives the entity and perhaps a value, but no slot number. The slot is therefore
// compiled in as a template argument, with a getter and a setter for each of the seven kinds.
template <int I>
SlotThunks MakeThunks() {
  SlotThunks t;
  t.m_get[OPTION_TRUTH] = MakeAccessor(&GetTruthSlot<I>);
  t.m_set[OPTION_TRUTH] = MakeAccessor(&SetTruthSlot<I>);
  t.m_get[OPTION_INTEGER] = MakeAccessor(&GetWordSlot<I>);
  t.m_set[OPTION_INTEGER] = MakeAccessor(&SetWordSlot<I>);
  t.m_get[OPTION_NUMBER] = MakeAccessor(&GetNumberSlot<I>);
  t.m_set[OPTION_NUMBER] = MakeAccessor(&SetNumberSlot<I>);
  t.m_get[OPTION_STRING] = MakeAccessor(&GetTextSlot<I>);
  t.m_set[OPTION_STRING] = MakeAccessor(&SetTextSlot<I>);
  t.m_get[OPTION_COLOR] = MakeAccessor(&GetColorSlot<I>);
  t.m_set[OPTION_COLOR] = MakeAccessor(&SetColorSlot<I>);
  t.m_get[OPTION_ENTITY] = MakeAccessor(&GetEntitySlot<I>);
  t.m_set[OPTION_ENTITY] = MakeAccessor(&SetEntitySlot<I>);
  t.m_get[OPTION_LIST] = MakeAccessor(&GetListSlot<I>);
  t.m_set[OPTION_LIST] = MakeAccessor(&SetListSlot<I>);
  return t;
}

// Expands to one SlotThunks entry per slot number, built once on the first call. With 40 slots and
// 14 accessors each, that makes 560 small functions.
template <size_t... I>
const SlotThunks* ThunkTable(std::index_sequence<I...>) {
  static const SlotThunks table[] = {MakeThunks<static_cast<int>(I)>()...};
  return table;
}

// The slot is not checked, so an option table may have at most kMaxOptionSlots rows. The arrays in
// Preferences set the same limit.
const SlotThunks& Thunks(int slot) { return ThunkTable(std::make_index_sequence<kMaxOptionSlots>())[slot]; }

// A null result, as for a list row without a type name, makes registration log the row and leave
// it out.
DataType* ValueTypeOf(const OptionProperty& row) {
  switch (row.m_kind) {
    case OPTION_TRUTH: return g_truthType;
    case OPTION_INTEGER: return g_integerType;
    case OPTION_NUMBER: return g_numberType;
    case OPTION_STRING: return g_stringType;
    case OPTION_COLOR: return g_vectorType;
    case OPTION_ENTITY: return g_entityType;
    case OPTION_LIST: return ListTypeOf(row);
  }
  return nullptr;
}

// Builds
// "control=dropdown|items=English:0,French:1,Italian:2,German:3,Spanish:4,Danish:5|caption=Languages".
// The comma is put before each item but the first, so none trails.
Str LanguageDescriptor() {
  Str text("control=dropdown|items=");
  char item[32];
  for (int i = 0; i < static_cast<int>(sizeof(kLanguageNames) / sizeof(kLanguageNames[0])); ++i) {
    std::snprintf(item, sizeof(item), "%s%s:%d", i ? "," : "", kLanguageNames[i], i);
    text += item;
  }
  text += "|caption=Languages";
  return text;
}

void RefreshEditorLocalizationMSG(void*, ValueCell*) {}

// One factory serves all option types, so the class is found by asking which registered type the
// requested one belongs to. The general engine options need their own C++ class; the others differ
// only in their table.
Entity* CreateOptions(int, EntityType* type) {
  for (int id = 0; id < OPTIONS_CLASS_COUNT; ++id) {
    if (!g_optionTypes[id] || !type->IsOfType(g_optionTypes[id])) continue;
    if (id == OPTIONS_GENERAL_ENGINE) return new GeneralEngineOptions(type);
    return new Preferences(type, static_cast<OptionClassId>(id));
  }
  return nullptr;
}

EntityType* RegisterOptionClass(OptionClassId id) {
  const OptionClass& options = GetOptionClass(id);
  EntityType* type = new EntityType(options.m_typeName, g_preferencesType);
  // Stored before any instance can be asked for, because CreateOptions finds the class through
  // this array.
  g_optionTypes[id] = type;
  type->SetFactory(CreateOptions);
  const Str languages = LanguageDescriptor();
  for (int slot = 0; slot < options.m_propertyCount; ++slot) {
    const OptionProperty& row = options.m_properties[slot];
    const char* descriptor = row.m_descriptor;
    // The language row takes its descriptor from the name array instead of the table, so the
    // dropdown follows kLanguageNames.
    if (id == OPTIONS_LOCALIZATION && std::strcmp(row.m_name, "languageID") == 0) descriptor = languages.CStr();
    DataType* valueType = ValueTypeOf(row);
    if (!valueType) {
      FormLogLine("Options %s: no type for %s\n", options.m_className, row.m_name);
      // A skipped row still uses up its slot number, so the rows after it keep matching their
      // thunks.
      continue;
    }
    PropertyDescriptor* property = type->AddProperty(valueType, row.m_name, Thunks(slot).m_get[row.m_kind],
                                                     Thunks(slot).m_set[row.m_kind], descriptor, nullptr);
    if (!property) continue;
    // Clearing comes last and wins when a bit is in both masks: flags 1 with set 2 and clear 1 end
    // as 2.
    property->m_flags = (property->m_flags | row.m_flagsSet) & ~row.m_flagsClear;
  }
  for (int m = 0; m < options.m_messageCount; ++m)
    type->AddMessageHandler(options.m_messages[m].m_signature, RefreshEditorLocalizationMSG,
                            options.m_messages[m].m_descriptor, options.m_messages[m].m_handlerName);
  type->Finalize();
  return type;
}

}  // namespace

// ---------------------------------------------------------------- Preferences

Preferences::Preferences(EntityType* type, OptionClassId id) : Entity(type), m_classId(id) {
  const OptionClass& options = GetOptionClass(id);
  // Covers all slots and not just the table's rows, because the destructor looks at the text
  // pointer of each one.
  for (int slot = 0; slot < kMaxOptionSlots; ++slot) {
    m_words[slot] = 0;
    m_numbers[slot] = 0.0f;
    m_texts[slot] = nullptr;
    m_colors[slot][0] = m_colors[slot][1] = m_colors[slot][2] = 0.0f;
    m_colors[slot][3] = 1.0f;
    ClearCell(&m_lists[slot]);
  }
  // Rows are applied in table order. An integer row assigns its whole word, so a truth packed into
  // that word keeps its default only when its row comes after the integer's.
  for (int slot = 0; slot < options.m_propertyCount; ++slot) {
    const OptionProperty& row = options.m_properties[slot];
    switch (row.m_kind) {
      case OPTION_TRUTH: SetTruth(slot, row.m_default[0] != 0.0f); break;
      // Goes through a signed integer because converting a negative float straight to unsigned is
      // undefined. A default of -1 becomes 0xFFFFFFFF, which reads back as -1 when cast to int.
      case OPTION_INTEGER: m_words[slot] = static_cast<uint32_t>(static_cast<int32_t>(row.m_default[0])); break;
      // Stored without the clamping that SetNumber does, so the table's default is taken exactly
      // as written.
      case OPTION_NUMBER: m_numbers[slot] = row.m_default[0]; break;
      case OPTION_STRING: SetText(slot, row.m_text); break;
      case OPTION_COLOR: SetColor(slot, row.m_default[0], row.m_default[1], row.m_default[2]); break;
      case OPTION_LIST:
        // If the type cannot be resolved the cell stays cleared, and the destructor skips it by
        // the same test.
        if (DataType* listType = ListTypeOf(row)) listType->InitValue(&m_lists[slot]);
        break;
      case OPTION_ENTITY: break;
    }
  }
  SetName(options.m_entityName);
  // This is how GetOptionInstance gets hold of the entity; a second instance of the same class
  // would take the first one's place.
  g_optionInstances[id] = this;
}

Preferences::~Preferences() {
  const OptionClass& options = GetOptionClass(m_classId);
  for (int slot = 0; slot < kMaxOptionSlots; ++slot) {
    if (m_texts[slot]) FreeMem(m_texts[slot]);
    // The list type is resolved again here, so the script types must still exist when an option
    // entity is destroyed.
    if (slot < options.m_propertyCount && options.m_properties[slot].m_kind == OPTION_LIST)
      if (DataType* listType = ListTypeOf(options.m_properties[slot])) listType->DestroyValue(&m_lists[slot]);
  }
  // Leaves the entry alone if a newer instance has replaced this one.
  if (g_optionInstances[m_classId] == this) g_optionInstances[m_classId] = nullptr;
  if (m_classId == OPTIONS_CAMERA) NoteCameraOptionsChanged();
}

const OptionProperty& Preferences::Row(int slot) const { return GetOptionClass(m_classId).m_properties[slot]; }

// Compares the exact name, case included. GetTruth and SetTruth accept the -1 of an unknown name,
// reading false and ignoring the write; the other accessors index their arrays directly and need a
// real slot.
int Preferences::FindSlot(const char* name) const {
  const OptionClass& options = GetOptionClass(m_classId);
  for (int slot = 0; slot < options.m_propertyCount; ++slot)
    if (std::strcmp(options.m_properties[slot].m_name, name) == 0) return slot;
  return -1;
}

// A truth either has a word of its own or is one bit of an integer option. With word slot 5 and
// bit 4, a word of 6 reads true, and setting the truth to false leaves 2, so the neighbouring bits
// survive.
bool Preferences::GetTruth(int slot) const {
  if (slot < 0) return false;
  const OptionProperty& row = Row(slot);
  if (row.m_wordSlot >= 0) return (m_words[row.m_wordSlot] & row.m_bit) != 0;
  return m_words[slot] != 0;
}

void Preferences::SetTruth(int slot, bool value) {
  if (slot < 0) return;
  const OptionProperty& row = Row(slot);
  if (row.m_wordSlot < 0) {
    m_words[slot] = value ? 1u : 0u;
  } else if (value) {
    m_words[row.m_wordSlot] |= row.m_bit;
  } else {
    m_words[row.m_wordSlot] &= ~row.m_bit;
  }
  // Announced on each write to a camera truth, even when the value stays the same.
  if (m_classId == OPTIONS_CAMERA) NoteCameraOptionsChanged();
}

void Preferences::SetNumber(int slot, float value) {
  const OptionProperty& row = Row(slot);
  // A row with equal limits, such as 0 and 0, is not clamped. With limits 0.5 and 4, a value of 9
  // is stored as 4 and 0.1 as 0.5.
  if (row.m_clampMin < row.m_clampMax) value = value < row.m_clampMin ? row.m_clampMin : (value > row.m_clampMax ? row.m_clampMax : value);
  m_numbers[slot] = value;
}

void Preferences::SetText(int slot, const char* text) {
  // The copy is made before the old text is freed, so the argument may be the very pointer that
  // GetText returned. Null and empty text both store null.
  char* copy = text && text[0] ? StrDup(text, kOptionTextCategory, ALLOCATOR_DEFAULT) : nullptr;
  if (m_texts[slot]) FreeMem(m_texts[slot]);
  m_texts[slot] = copy;
}

void Preferences::SetColor(int slot, float r, float g, float b) {
  m_colors[slot][0] = r;
  m_colors[slot][1] = g;
  m_colors[slot][2] = b;
  m_colors[slot][3] = 1.0f;
}

void Preferences::SetList(int slot, const ValueCell* list) {
  DataType* listType = ListTypeOf(Row(slot));
  if (!listType) return;
  ValueCell copy;
  ClearCell(&copy);
  // The new copy is complete before the old list is destroyed, which keeps an assignment of the
  // slot's own list to itself working.
  listType->CopyValue(list, &copy);
  listType->DestroyValue(&m_lists[slot]);
  m_lists[slot] = copy;
}

void Preferences::CollectPropertyInstances(vec<ValueCell*>& list) {
  Entity::CollectPropertyInstances(list);
  RemoveTypePropertyInstances(g_entityType, list, true);
  const OptionClass& options = GetOptionClass(m_classId);
  if (options.m_adjustInstances) options.m_adjustInstances(this, list);
}

// Everything is enabled except the selected-nodes property of the general editor options, which
// follows the undo-selection truth. Should that truth be absent from the table, FindSlot gives -1
// and the property reads as disabled.
bool Preferences::IsPropertyEnabled(const PropertyDescriptor* descriptor) const {
  if (m_classId != OPTIONS_GENERAL_EDITOR || !descriptor) return true;
  if (descriptor->m_globalId != GetPropertyId("generalEditorOptions_selectedNodes")) return true;
  return GetTruth(FindSlot("generalEditorOptions_undoSelection"));
}

// ---------------------------------------------------------------- types and instances

void RegisterOptionTypes() {
  // Repeated calls do nothing, and neither does a call made before the base entity type exists.
  if (g_preferencesType || !g_entityType) return;
  // The common parent has to come first, since each option type is derived from it.
  g_preferencesType = new EntityType("EditorPreferences", g_entityType);
  g_preferencesType->Finalize();
  for (int id = 0; id < OPTIONS_CLASS_COUNT; ++id) RegisterOptionClass(static_cast<OptionClassId>(id));
}

void UnregisterOptionTypes() {
  // Instances go before their types, and the option types before the parent they derive from.
  for (int id = 0; id < OPTIONS_CLASS_COUNT; ++id) DeleteEntity(g_optionInstances[id]);
  for (int id = OPTIONS_CLASS_COUNT - 1; id >= 0; --id) {
    delete g_optionTypes[id];
    g_optionTypes[id] = nullptr;
  }
  delete g_preferencesType;
  g_preferencesType = nullptr;
}

EntityType* GetOptionType(OptionClassId id) { return g_optionTypes[id]; }

Preferences* GetOptionInstance(OptionClassId id) {
  // The result of CreateInstance is not needed: the constructor has by then entered the new entity
  // in the array. Without a registered type nothing is created and null is returned.
  if (!g_optionInstances[id] && g_optionTypes[id]) g_optionTypes[id]->CreateInstance(0);
  return g_optionInstances[id];
}

void CreateOptionEntities() {
  for (int id = 0; id < OPTIONS_CLASS_COUNT; ++id) GetOptionInstance(static_cast<OptionClassId>(id));
}

// ---------------------------------------------------------------- render options

void ApplyRenderConfiguration(const ConfigSystem& config) {
  Preferences* options = GetOptionInstance(OPTIONS_RENDER);
  if (!options) return;
  // Pairs of configuration key and property name. The two differ by one letter, "renderOption_"
  // against "renderOptions_", so they are written out in full. A key missing from the
  // configuration leaves its property as it was.
  static const char* const kTruths[][2] = {
      {"renderOption_renderShadows", "renderOptions_renderShadows"},
      {"renderOption_renderGrass", "renderOptions_renderGrass"},
      {"renderOption_renderDetailMeshes", "renderOptions_renderDetailMeshes"},
      {"renderOption_renderAntialiasing", "renderOptions_renderAntialiasing"},
  };
  for (const auto& pair : kTruths)
    if (config.HasKey(pair[0])) options->SetTruth(options->FindSlot(pair[1]), config.GetBool(pair[0]));
  struct Choice {
    const char* m_key;
    const char* m_property;
    const char* m_texts[3];
    uint32_t m_values[3];
  };
  // Texts and values correspond by position, and a null text ends a row with fewer than three
  // choices. The values need not be consecutive: "cube" stands for 2.
  static const Choice kChoices[] = {
      {"renderOption_reflections", "renderOptions_reflections", {"none", "cube", nullptr}, {0, 2, 0}},
      {"renderOption_shaderQuality", "renderOptions_shaderQuality", {"low", "medium", nullptr}, {0, 1, 0}},
      {"renderOption_shadowFilterQuality", "renderOptions_shadowFilterQuality", {"low", "medium", "high"}, {0, 1, 2}},
  };
  // A text that matches none of the choices, such as "high" for the shader quality, changes
  // nothing.
  for (const Choice& choice : kChoices) {
    if (!config.HasKey(choice.m_key)) continue;
    const ConfigSystem::ConfigStr text = config.GetString(choice.m_key);
    for (int i = 0; i < 3 && choice.m_texts[i]; ++i)
      if (std::strcmp(text.CStr(), choice.m_texts[i]) == 0) options->SetWord(options->FindSlot(choice.m_property), choice.m_values[i]);
  }
}

namespace {

// Keeps no state: each query finds the entity and the slot by name again, so a changed option
// shows at the next call. The fallback is used when there is no entity or the table has no such
// name.
class PreferencesRenderOptions : public RenderOptionsSource {
public:
  int GetRenderPipe() const override { return static_cast<int>(Word("renderOptions_renderPipe", 0)); }
  bool GetShowSafeArea() const override {
    Preferences* render = GetOptionInstance(OPTIONS_RENDER);
    const int slot = render ? render->FindSlot("renderOptions_showSafeArea") : -1;
    return slot >= 0 && render->GetTruth(slot);
  }
  int GetReflections() const override { return static_cast<int>(Word("renderOptions_reflections", 1)); }
  bool GetOverrideLights() const override { return Truth("renderOptions_overrideLights", false); }
  bool GetUseLightOcclusion() const override { return Truth("renderOptions_useLightOcclusion", true); }
  bool GetRenderShadows() const override { return Truth("renderOptions_renderShadows", true); }
  bool GetTruth(const char* key, bool fallback) const override { return Truth(key, fallback); }
  int GetWord(const char* key, int fallback) const override {
    // The fallback passes through unsigned and back, so a negative one such as -1 comes out
    // unchanged.
    return static_cast<int>(Word(key, static_cast<uint32_t>(fallback)));
  }

private:
  static uint32_t Word(const char* name, uint32_t fallback) {
    Preferences* render = GetOptionInstance(OPTIONS_RENDER);
    const int slot = render ? render->FindSlot(name) : -1;
    return slot >= 0 ? render->GetWord(slot) : fallback;
  }
  static bool Truth(const char* name, bool fallback) {
    Preferences* render = GetOptionInstance(OPTIONS_RENDER);
    const int slot = render ? render->FindSlot(name) : -1;
    return slot >= 0 ? render->GetTruth(slot) : fallback;
  }
};

PreferencesRenderOptions g_preferencesRenderOptions;

}  // namespace

RenderOptionsSource* GetPreferencesRenderOptions() { return &g_preferencesRenderOptions; }

// ---------------------------------------------------------------- viewport options

float GetCursorScaleFactor() {
  Preferences* options = GetOptionInstance(OPTIONS_VIEWPORT);
  // Without registered option types the factor is 1, which leaves the cursor at its normal scale.
  return options ? options->GetNumber(options->FindSlot("viewportOptions_cursorScaleFactor")) : 1.0f;
}

// Uses SetNumber, so the limits in the property's row apply; without the entity the value is
// dropped.
void SetCursorScaleFactor(float value) {
  if (Preferences* options = GetOptionInstance(OPTIONS_VIEWPORT))
    options->SetNumber(options->FindSlot("viewportOptions_cursorScaleFactor"), value);
}

// ---------------------------------------------------------------- general engine options

namespace {

// Memory category of the names the log channel system copies out.
const int kChannelNameCategory = 115;
// The order fixes the index called "which" in the slots, name lists and change flags of
// GeneralEngineOptions.
const char* const kChannelProperties[2] = {"generalEngineOptions_logChannels",
                                           "generalEngineOptions_subscribedLogChannels"};

// The texts of a script list of strings as names; false when memory ran out.
bool NamesOf(const ValueCell* list, LogChannelList& names) {
  // A list without storage counts as empty and succeeds.
  const ListStorage* storage = ListType::GetStorage(list);
  for (int i = 0; storage && i < storage->Count(); ++i) {
    const char* text = GetCellText(&(*storage)[i]);
    // A null text is kept as an empty name, so names and script list stay equal in length and
    // order.
    if (!names.PushBack(LogChannelName(text ? text : ""))) return false;
  }
  return true;
}

}  // namespace

// The base constructor initialises the script lists without calling SetList, so both name lists
// start out empty here and unflagged.
GeneralEngineOptions::GeneralEngineOptions(EntityType* type) : Preferences(type, OPTIONS_GENERAL_ENGINE) {
  for (int which = 0; which < 2; ++which) {
    m_channelSlots[which] = FindSlot(kChannelProperties[which]);
    m_channelNames[which] = new LogChannelList(kChannelNameCategory, ALLOCATOR_DEFAULT);
    m_channelsChanged[which] = false;
  }
  // Comes last because logging threads may ask for the lists as soon as the owner is set.
  if (LogChannelSystem* channels = LogChannelSystem::GetInstance()) channels->SetChannelListOwner(this);
}

GeneralEngineOptions::~GeneralEngineOptions() {
  // Removing the owner waits for a filter rebuild in progress on another
  // thread; after it no thread reaches these lists.
  LogChannelSystem* channels = LogChannelSystem::GetInstance();
  if (channels && channels->GetChannelListOwner() == this) channels->SetChannelListOwner(nullptr);
  for (LogChannelList* names : m_channelNames) delete names;
}

// The test for a negative slot matters: a channel property missing from the table is remembered as
// -1 and must not match.
int GeneralEngineOptions::ChannelListOf(int slot) const {
  for (int which = 0; which < 2; ++which)
    if (slot >= 0 && slot == m_channelSlots[which]) return which;
  return -1;
}

// Only the two channel lists take the detour through StoreChannelList. If making the names fails,
// the property keeps its old list and its old names.
void GeneralEngineOptions::SetList(int slot, const ValueCell* list) {
  const int which = ChannelListOf(slot);
  if (which < 0) {
    Preferences::SetList(slot, list);
    return;
  }
  if (!StoreChannelList(which, list)) FormLogLine("GeneralEngineOptions: %s kept: out of memory\n", kChannelProperties[which]);
}

bool GeneralEngineOptions::StoreChannelList(int which, const ValueCell* list) {
  // The names are made before anything changes and swapped in under the
  // lock, so a logging thread sees either the old list or the new one.
  LogChannelList* names = new LogChannelList(kChannelNameCategory, ALLOCATOR_DEFAULT);
  if (!NamesOf(list, *names)) {
    delete names;
    return false;
  }
  // Done outside the lock, which guards only the names and flags; the script list belongs to the
  // main thread.
  Preferences::SetList(m_channelSlots[which], list);
  LogChannelList* previous;
  {
    CriticalSectionLock hold(m_channelLock);
    previous = m_channelNames[which];
    m_channelNames[which] = names;
    m_channelsChanged[which] = true;
  }
  // CopyOut copies under the same lock and keeps no pointer, so after the swap nobody can still be
  // reading the old list. Freeing it here keeps the lock short.
  delete previous;
  return true;
}

// Builds a temporary script list from the names and stores it the way a script assignment would,
// change flag included. On failure the property keeps its former list.
bool GeneralEngineOptions::Replace(int which, const LogChannelList& channels) {
  DataType* listType = ResolveDataType("list(string)");
  if (!listType || m_channelSlots[which] < 0) return false;
  ValueCell list;
  ClearCell(&list);
  listType->InitValue(&list);
  ListStorage* storage = ListType::GetStorage(&list);
  bool complete = storage != nullptr;
  for (int i = 0; complete && i < channels.Count(); ++i) {
    ValueCell text;
    SetCellText(&text, nullptr);
    // Dresses the channel's characters up as a string cell, so that the string type can make its
    // own copy of them.
    const ValueCell source = reinterpret_cast<ValueCell>(channels[i].CStr());
    g_stringType->CopyValue(&source, &text);
    const int at = storage->Count();
    complete = storage->Resize(at + 1);
    if (complete) {
      (*storage)[at] = text;
    } else {
      // The list did not grow, so the copied text has no owner yet and must be released here.
      // Texts already placed go with the list below.
      g_stringType->DestroyValue(&text);
    }
  }
  complete = complete && StoreChannelList(which, &list);
  // Needed on success as well, because StoreChannelList keeps a copy and not this list.
  listType->DestroyValue(&list);
  return complete;
}

// Copying and clearing the flag share one lock, so an assignment cannot slip in between and go
// unnoticed. When the copy fails the flag stays set and a later call can try again.
bool GeneralEngineOptions::CopyOut(int which, LogChannelList& out) {
  CriticalSectionLock hold(m_channelLock);
  if (!out.Assign(*m_channelNames[which])) return false;
  m_channelsChanged[which] = false;
  return true;
}

// Only looks at the flags; each is cleared by a successful copy of its own list.
bool GeneralEngineOptions::HasChangedLogChannels() {
  CriticalSectionLock hold(m_channelLock);
  return m_channelsChanged[0] || m_channelsChanged[1];
}

GeneralEngineOptions* GetGeneralEngineOptions() {
  // The cast holds because CreateOptions makes a GeneralEngineOptions for exactly this id; null
  // stays null.
  return static_cast<GeneralEngineOptions*>(GetOptionInstance(OPTIONS_GENERAL_ENGINE));
}

// ---------------------------------------------------------------- builtins

namespace {

// Slot of "renderOptions_drawAnnotation" in the render options' table.
const int kDrawAnnotationSlot = 0;

void getdrawannotationprimitives_handler(BuiltinModule*, ValueCell* args) {
  // Without a current scene the options entity is not even looked up, so the call does not create
  // it.
  Preferences* render = GetCurrentSceneNode() ? GetOptionInstance(OPTIONS_RENDER) : nullptr;
  // The slot is a fixed number and not a name lookup, so the draw-annotation row has to stay first
  // in the render table. The answer goes into the first argument cell.
  SetCellTruth(&args[0], render && render->GetTruth(kDrawAnnotationSlot));
}

}  // namespace

void RegisterRenderOptionBuiltins(BuiltinModule* module) {
  if (!module) return;
  module->AddBuiltin("getdrawannotationprimitives:truth", getdrawannotationprimitives_handler,
                     "preferences::getdrawannotationprimitives_handler");
}
