#pragma once
// Option entities: one singleton entity per option set, each of a script
// type derived from "EditorPreferences", whose settings are properties with
// defaults and editor descriptors. The sets are described by tables (one row
// per property); a row's slot is its position in its table, and the accessor
// thunks registered for a property read and write that slot of the entity.
// Option entities are never saved and live until the process ends.
#include <cstdint>

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityref.h"
#include "kernel/script/entity/propertyinstance.h"
#include "libs/multithreading/criticalsection.h"
#include "libs/toolbox/logchannelsystem.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class EntityType;
class Preferences;

enum OptionKind {
  OPTION_TRUTH,    // "bool"
  OPTION_INTEGER,  // "int"
  OPTION_NUMBER,   // "float"
  OPTION_STRING,   // "const char*": a heap copy, none for the empty text
  OPTION_COLOR,    // a vector property; the colour keeps alpha 1
  OPTION_ENTITY,   // an entity reference that reads null once the entity dies
  OPTION_LIST      // a script list of the type named by the row's text
};

const int kMaxOptionSlots = 40;

struct OptionProperty {
  const char* m_name;
  OptionKind m_kind;
  const char* m_getterName;
  const char* m_setterName;
  const char* m_descriptor;  // null: registered without one
  float m_default[3];        // truth, integer, number: [0]; colour: r, g, b
  const char* m_text;        // string default, or the list's type name
  float m_clampMin;          // numbers are clamped when min < max
  float m_clampMax;
  uint32_t m_flagsSet;       // descriptor flags set / cleared at registration
  uint32_t m_flagsClear;
  int m_wordSlot;            // -1, or the integer slot a truth is one bit of
  uint32_t m_bit;
};

struct OptionMessage {
  const char* m_signature;
  const char* m_descriptor;
  const char* m_handlerName;
};

enum OptionClassId {
  OPTIONS_DEBUG_MONITOR,
  OPTIONS_GENERAL_ENGINE,
  OPTIONS_GENERAL_EDITOR,
  OPTIONS_RENDER,
  OPTIONS_CAMERA,
  OPTIONS_SNAP,
  OPTIONS_EDITOR_MODE,
  OPTIONS_EDITOR_TAB_WINDOW,
  OPTIONS_VIEWPORT,
  OPTIONS_TOOLBAR,
  OPTIONS_LOCALIZATION,
  OPTIONS_ENTITY_TABLE,
  OPTIONS_ALIGN_NODE,
  OPTIONS_CLASS_COUNT  // thirteen, in the order the engine creates them
};

struct OptionClass {
  const char* m_className;
  const char* m_typeName;
  const char* m_entityName;
  const OptionProperty* m_properties;
  int m_propertyCount;
  const OptionMessage* m_messages;
  int m_messageCount;
  // Adjusts the property listing after Preferences made it (null: none).
  void (*m_adjustInstances)(Preferences* options, PropertyInstanceList& list);
};

// The table of a class.
const OptionClass& GetOptionClass(OptionClassId id);

class Preferences : public Entity {
public:
  Preferences(EntityType* type, OptionClassId id);
  ~Preferences() override;

  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(Preferences)); }
  // The entity's properties without those declared on Entity itself, then
  // the class's own adjustments.
  void CollectPropertyInstances(vec<ValueCell*>& list) override;
  bool IsPropertyEnabled(const PropertyDescriptor* descriptor) const override;

  OptionClassId GetClassId() const { return m_classId; }
  // Slot of a property name of this class, -1 when none.
  int FindSlot(const char* name) const;

  bool GetTruth(int slot) const;
  void SetTruth(int slot, bool value);
  uint32_t GetWord(int slot) const { return m_words[slot]; }
  void SetWord(int slot, uint32_t value) { m_words[slot] = value; }
  float GetNumber(int slot) const { return m_numbers[slot]; }
  void SetNumber(int slot, float value);
  // "" when none is stored.
  const char* GetText(int slot) const { return m_texts[slot] ? m_texts[slot] : ""; }
  void SetText(int slot, const char* text);
  // r, g, b, a.
  const float* GetColor(int slot) const { return m_colors[slot]; }
  void SetColor(int slot, float r, float g, float b);
  Entity* GetEntity(int slot) const { return m_entities[slot].Get(); }
  void SetEntity(int slot, Entity* entity) { m_entities[slot].Set(entity); }
  ValueCell* GetList(int slot) { return &m_lists[slot]; }
  // Stores a copy of the list (the script setter and engine code).
  virtual void SetList(int slot, const ValueCell* list);

private:
  const OptionProperty& Row(int slot) const;

  OptionClassId m_classId;
  Str m_unused;
  uint32_t m_words[kMaxOptionSlots];
  float m_numbers[kMaxOptionSlots];
  char* m_texts[kMaxOptionSlots];
  float m_colors[kMaxOptionSlots][4];
  EntityRef m_entities[kMaxOptionSlots];
  ValueCell m_lists[kMaxOptionSlots];
};

// The general engine options own the log channel lists: the known channels
// ("generalEngineOptions_logChannels") and the subscribed ones
// ("generalEngineOptions_subscribedLogChannels"). Each list is kept twice:
// as the script list of its property, which the editor and scripts read and
// set on the main thread, and as a list of names that the log channel
// system copies out on whichever thread logs. Every assignment of a list
// property rebuilds its names and sets its change flag under one lock; the
// logging threads never touch the script lists. While it exists the entity
// is the log channel system's list owner.
class GeneralEngineOptions : public Preferences, public LogChannelListOwner {
public:
  explicit GeneralEngineOptions(EntityType* type);
  ~GeneralEngineOptions() override;

  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(GeneralEngineOptions)); }
  void SetList(int slot, const ValueCell* list) override;

  bool GetLogChannels(LogChannelList& out) override { return CopyOut(0, out); }
  bool GetSubscribedLogChannels(LogChannelList& out) override { return CopyOut(1, out); }
  bool SetLogChannels(const LogChannelList& channels) override { return Replace(0, channels); }
  bool SetSubscribedLogChannels(const LogChannelList& channels) override { return Replace(1, channels); }
  bool HasChangedLogChannels() override;

private:
  // 0 the known channels, 1 the subscribed ones; -1 for another slot.
  int ChannelListOf(int slot) const;
  bool CopyOut(int which, LogChannelList& out);
  bool Replace(int which, const LogChannelList& channels);
  // Stores a script list and its names; false (nothing stored) when the
  // names could not be made.
  bool StoreChannelList(int which, const ValueCell* list);

  int m_channelSlots[2];
  CriticalSection m_channelLock;  // guards the two name lists and flags
  LogChannelList* m_channelNames[2];
  bool m_channelsChanged[2];
};

// Registers "EditorPreferences" and the thirteen option types (once).
void RegisterOptionTypes();
// Deletes the instances and the types (process end and tests).
void UnregisterOptionTypes();
EntityType* GetOptionType(OptionClassId id);
// The instance, created through the type on first use (null before the
// types are registered).
Preferences* GetOptionInstance(OptionClassId id);
// Creates every option entity in the engine's order.
void CreateOptionEntities();

// --- Render options.
// Reads the "renderOption_" keys of the configuration into the
// "renderOptions_" properties.
class ConfigSystem;
void ApplyRenderConfiguration(const ConfigSystem& config);

// The render options entity as the renderer's render-options source (also
// what material sheets read for their reflections).
class RenderOptionsSource;
RenderOptionsSource* GetPreferencesRenderOptions();

// Adds "getdrawannotationprimitives:truth" to the builtin module: the render
// options' draw-annotation switch, false without a scene root.
class BuiltinModule;
void RegisterRenderOptionBuiltins(BuiltinModule* module);

// --- Viewport options.
float GetCursorScaleFactor();
void SetCursorScaleFactor(float value);

// --- General engine options.
GeneralEngineOptions* GetGeneralEngineOptions();
