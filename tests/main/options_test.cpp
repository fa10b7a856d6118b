// The option entities: registration against their tables, defaults, the
// property listings, setters with clamps and colours, render configuration.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/registries.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"
#include "libs/multithreading/thread.h"
#include "libs/toolbox/configsystem.h"
#include "libs/toolbox/logchannelsystem.h"
#include "main/preferences.h"
#include "tests/support/testscriptruntime.h"

namespace {

class OptionsTest : public ::testing::Test {
protected:
  void SetUp() override {
    OpenTestScriptRuntime(&m_types, &m_registry);
    RegisterOptionTypes();
  }
  void TearDown() override {
    UnregisterOptionTypes();
    CloseTestScriptRuntime(&m_types, &m_registry);
  }

  static Preferences* Options(OptionClassId id) { return GetOptionInstance(id); }
  static void Set(Entity* entity, const char* name, const ValueCell* value) {
    entity->SetProperty(GetPropertyId(name), value);
  }
  static void Get(Entity* entity, const char* name, ValueCell* out) { entity->GetProperty(GetPropertyId(name), out); }
  static std::string Descriptor(OptionClassId id, const char* name) {
    const char* text = GetOptionType(id)->GetPropertyEditorDescriptor(GetPropertyId(name));
    return text ? text : "<none>";
  }

  DataTypeRegistry* m_types = nullptr;
  EntityRegistry* m_registry = nullptr;
};

TEST_F(OptionsTest, EveryPropertyIsRegisteredWithItsDescriptorAndDefault) {
  const int counts[OPTIONS_CLASS_COUNT] = {10, 3, 13, 33, 7, 10, 14, 1, 10, 10, 2, 4, 13};
  for (int id = 0; id < OPTIONS_CLASS_COUNT; ++id) {
    const OptionClass& table = GetOptionClass(static_cast<OptionClassId>(id));
    SCOPED_TRACE(table.m_className);
    EntityType* type = GetOptionType(static_cast<OptionClassId>(id));
    ASSERT_NE(nullptr, type);
    EXPECT_STREQ("EditorPreferences", type->GetParent()->GetName().CStr());
    EXPECT_EQ(counts[id], table.m_propertyCount);
    Preferences* options = Options(static_cast<OptionClassId>(id));
    ASSERT_NE(nullptr, options);
    EXPECT_STREQ(table.m_entityName, options->GetName());
    EXPECT_EQ(type, options->GetType());
    for (int slot = 0; slot < table.m_propertyCount; ++slot) {
      const OptionProperty& row = table.m_properties[slot];
      SCOPED_TRACE(row.m_name);
      const int32_t propertyId = GetPropertyId(row.m_name);
      ASSERT_TRUE(type->HasProperty(propertyId));
      const PropertyType* property = FindPropertyType(static_cast<uint32_t>(propertyId));
      Str lower(row.m_name);
      EXPECT_STREQ(lower.ToLower().CStr(), property->GetName().CStr());
      const char* descriptor = type->GetPropertyEditorDescriptor(propertyId);
      if (id != OPTIONS_LOCALIZATION) {
        // A row without descriptor registers the empty one.
        EXPECT_STREQ(row.m_descriptor ? row.m_descriptor : "", descriptor);
      }
      ValueCell value[kMaxValueCells] = {};
      options->GetProperty(propertyId, value);
      switch (row.m_kind) {
        case OPTION_TRUTH: EXPECT_EQ(row.m_default[0] != 0.0f, GetCellTruth(value)); break;
        case OPTION_INTEGER: EXPECT_EQ(static_cast<int32_t>(row.m_default[0]), GetCellInt(value)); break;
        case OPTION_NUMBER: EXPECT_FLOAT_EQ(row.m_default[0], GetCellFloat(value)); break;
        case OPTION_STRING: EXPECT_STREQ(row.m_text ? row.m_text : "", GetCellText(value)); break;
        case OPTION_COLOR:
          for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(row.m_default[c], GetCellFloat(value + c));
          break;
        case OPTION_ENTITY: EXPECT_EQ(nullptr, GetCellPointer(value)); break;
        case OPTION_LIST: EXPECT_EQ(0, ListType::GetStorage(value)->Count()); break;
      }
    }
  }
}

TEST_F(OptionsTest, TextsAreVerbatim) {
  EXPECT_NE(nullptr, FindDataTypeByName("LocalicationOptions"));
  EXPECT_EQ("control=dropdown|items=English:0,French:1,Italian:2,German:3,Spanish:4,Danish:5|caption=Languages",
            Descriptor(OPTIONS_LOCALIZATION, "languageID"));
  EXPECT_EQ("control=dropdown|items=None:0,By class:1,By config string:2,|caption=Grouping|category=Nope properties "
            "window",
            Descriptor(OPTIONS_EDITOR_MODE, "nodePropertyOptions_Grouping"));
  EXPECT_EQ("control=spinner|min=100.0|max=100.0|clamp=false|caption=Easy Place Offset|category=Easy Place",
            Descriptor(OPTIONS_VIEWPORT, "viewportOptions_easyPlaceOffset"));
  EXPECT_EQ("", Descriptor(OPTIONS_RENDER, "renderOptions_aiDebugRenderingFlags"));
  EXPECT_EQ("", Descriptor(OPTIONS_ALIGN_NODE, "alignNode_posX"));
  EXPECT_EQ("", Descriptor(OPTIONS_EDITOR_MODE, "annotationsPanelOptions_CustomName"));
  EXPECT_EQ("control=dropdown|caption=Reflections|items=NONE:0,CUBE:2,PLANAR:1|category=DeferredRendering",
            Descriptor(OPTIONS_RENDER, "renderOptions_reflections"));
  const uint32_t refresh = static_cast<uint32_t>(GetMessageId("RefreshEditorLocalization"));
  EXPECT_STREQ("control=button|text=Reload assets", GetOptionType(OPTIONS_LOCALIZATION)->GetMessageEditorDescriptor(refresh));
  // Descriptor flags of the rows that name them.
  const PropertyDescriptor* mode =
      GetOptionType(OPTIONS_CAMERA)->FindPropertyDescriptor(GetPropertyId("cameraOptions_cameraMode"));
  EXPECT_EQ(0u, mode->m_flags & 0x10);
  const PropertyDescriptor* target =
      GetOptionType(OPTIONS_ALIGN_NODE)->FindPropertyDescriptor(GetPropertyId("alignNode_target"));
  EXPECT_TRUE(target->IsHidden());
  Preferences* toolbar = Options(OPTIONS_TOOLBAR);
  const float* selected = toolbar->GetColor(toolbar->FindSlot("toolbar_buttonColorSelected"));
  EXPECT_FLOAT_EQ(206 / 255.0f, selected[1]);
  EXPECT_STREQ("C:\\VelmarMovieDump", Options(OPTIONS_GENERAL_EDITOR)->GetText(
                                          Options(OPTIONS_GENERAL_EDITOR)->FindSlot("generalEditorOptions_aviDumpPath")));
}

TEST_F(OptionsTest, SettersClampStoreColoursAndTexts) {
  SetCursorScaleFactor(5.0f);
  EXPECT_FLOAT_EQ(3.0f, GetCursorScaleFactor());
  SetCursorScaleFactor(0.1f);
  EXPECT_FLOAT_EQ(0.4f, GetCursorScaleFactor());
  ValueCell value[kMaxValueCells] = {};
  SetCellFloat(value, 7.0f);
  Set(Options(OPTIONS_VIEWPORT), "viewportOptions_cursorScaleFactor", value);
  EXPECT_FLOAT_EQ(3.0f, GetCursorScaleFactor());

  Preferences* snap = Options(OPTIONS_SNAP);
  SetCellFloat(value, 0.5f);
  SetCellFloat(value + 1, 0.5f);
  SetCellFloat(value + 2, 0.5f);
  Set(snap, "snapping_mainGridColor", value);
  const float* color = snap->GetColor(snap->FindSlot("snapping_mainGridColor"));
  EXPECT_FLOAT_EQ(0.5f, color[0]);
  EXPECT_FLOAT_EQ(0.5f, color[1]);
  EXPECT_FLOAT_EQ(0.5f, color[2]);
  EXPECT_FLOAT_EQ(1.0f, color[3]);

  Preferences* tab = Options(OPTIONS_EDITOR_TAB_WINDOW);
  SetCellText(value, "");
  Set(tab, "editorTabWindowOptions_activeTab", value);
  ValueCell out[kMaxValueCells] = {};
  Get(tab, "editorTabWindowOptions_activeTab", out);
  EXPECT_STREQ("", GetCellText(out));
  SetCellText(value, "Assets");
  Set(tab, "editorTabWindowOptions_activeTab", value);
  Get(tab, "editorTabWindowOptions_activeTab", out);
  EXPECT_STREQ("Assets", GetCellText(out));

  // The AI truths are bits of one word.
  Preferences* render = Options(OPTIONS_RENDER);
  SetCellTruth(value, true);
  Set(render, "renderOptions_showAiRayCasts", value);
  Set(render, "renderOptions_showAiMesh", value);
  Get(render, "renderOptions_aiDebugRenderingFlags", out);
  EXPECT_EQ(5, GetCellInt(out));
  SetCellInt(value, 0);
  Set(render, "renderOptions_aiDebugRenderingFlags", value);
  for (const char* name : {"renderOptions_showAiGraph", "renderOptions_showAiMesh", "renderOptions_showAiPathDataGeneration",
                           "renderOptions_showAiRayCasts", "renderOptions_showAiPathObjectInfo"}) {
    Get(render, name, out);
    EXPECT_FALSE(GetCellTruth(out)) << name;
  }
}

bool Listed(Entity* entity, PropertyInstanceList& list, const char* name) {
  return FindPropertyInstance(GetPropertyId(name), entity, list) != nullptr;
}

TEST_F(OptionsTest, ListingsShowOnlyTheOptionsAndFollowTheirSwitches) {
  Preferences* editor = Options(OPTIONS_GENERAL_EDITOR);
  PropertyInstanceList list;
  editor->CollectPropertyInstances(list);
  EXPECT_EQ(GetOptionClass(OPTIONS_GENERAL_EDITOR).m_propertyCount, list.Count());
  EXPECT_FALSE(Listed(editor, list, "name"));
  ValueCell* volume = FindPropertyInstance(GetPropertyId("generalEditorOptions_masterVolume"), editor, list);
  ASSERT_NE(nullptr, volume);
  EXPECT_FALSE(GetCellTruth(volume + PI_READONLY));
  DeletePropertyInstances(list);
  ValueCell value[kMaxValueCells] = {};
  SetCellTruth(value, true);
  Set(editor, "generalEditorOptions_isMuted", value);
  editor->CollectPropertyInstances(list);
  volume = FindPropertyInstance(GetPropertyId("generalEditorOptions_masterVolume"), editor, list);
  EXPECT_TRUE(GetCellTruth(volume + PI_READONLY));
  DeletePropertyInstances(list);
  const PropertyDescriptor* selected =
      GetOptionType(OPTIONS_GENERAL_EDITOR)->FindPropertyDescriptor(GetPropertyId("generalEditorOptions_selectedNodes"));
  EXPECT_TRUE(editor->IsPropertyEnabled(selected));
  SetCellTruth(value, false);
  Set(editor, "generalEditorOptions_undoSelection", value);
  EXPECT_FALSE(editor->IsPropertyEnabled(selected));

  Preferences* toolbar = Options(OPTIONS_TOOLBAR);
  toolbar->CollectPropertyInstances(list);
  EXPECT_FALSE(PropertyInstance(FindPropertyInstance(GetPropertyId("toolbar_borderColorHover"), toolbar, list)).IsEnabled());
  EXPECT_TRUE(PropertyInstance(FindPropertyInstance(GetPropertyId("toolbar_hoverBlendFactor"), toolbar, list)).IsEnabled());
  DeletePropertyInstances(list);
  Set(toolbar, "toolbar_useSystemColors", value);
  toolbar->CollectPropertyInstances(list);
  EXPECT_TRUE(PropertyInstance(FindPropertyInstance(GetPropertyId("toolbar_borderColorHover"), toolbar, list)).IsEnabled());
  EXPECT_FALSE(PropertyInstance(FindPropertyInstance(GetPropertyId("toolbar_hoverBlendFactor"), toolbar, list)).IsEnabled());
  DeletePropertyInstances(list);

  Preferences* render = Options(OPTIONS_RENDER);
  render->CollectPropertyInstances(list);
  EXPECT_FALSE(Listed(render, list, "renderOptions_primaryColorForLightAnnotations"));
  EXPECT_FALSE(Listed(render, list, "renderOptions_secondaryColorForLightAnnotations"));
  DeletePropertyInstances(list);
  Set(render, "renderOptions_useLightColorForLightAnnotations", value);
  render->CollectPropertyInstances(list);
  EXPECT_TRUE(Listed(render, list, "renderOptions_primaryColorForLightAnnotations"));
  DeletePropertyInstances(list);

  for (OptionClassId id : {OPTIONS_EDITOR_TAB_WINDOW, OPTIONS_ENTITY_TABLE}) {
    Preferences* options = Options(id);
    options->CollectPropertyInstances(list);
    const char* name = id == OPTIONS_ENTITY_TABLE ? "entityTable_currentProfile" : "editorTabWindowOptions_activeTab";
    EXPECT_TRUE(GetCellTruth(FindPropertyInstance(GetPropertyId(name), options, list) + PI_READONLY));
    DeletePropertyInstances(list);
  }
}

TEST_F(OptionsTest, RenderConfigurationReachesTheProperties) {
  Preferences* render = Options(OPTIONS_RENDER);
  auto word = [&](const char* name) { return render->GetWord(render->FindSlot(name)); };
  auto truth = [&](const char* name) { return render->GetTruth(render->FindSlot(name)); };
  ConfigSystem config;
  config.Set("renderOption_reflections", "CUBE");
  config.Set("renderOption_shaderQuality", "medium");
  config.Set("renderOption_shadowFilterQuality", "high");
  config.Set("renderOption_renderShadows", "false");
  config.Set("renderOption_renderAntialiasing", "0");
  ApplyRenderConfiguration(config);
  EXPECT_EQ(1u, word("renderOptions_reflections"));
  EXPECT_EQ(1u, word("renderOptions_shaderQuality"));
  EXPECT_EQ(2u, word("renderOptions_shadowFilterQuality"));
  EXPECT_FALSE(truth("renderOptions_renderShadows"));
  EXPECT_FALSE(truth("renderOptions_renderAntialiasing"));
  EXPECT_TRUE(truth("renderOptions_renderGrass"));
  config.Set("renderOption_reflections", "cube");
  config.Set("renderOption_shaderQuality", "low");
  config.Set("renderOption_renderGrass", "false");
  ApplyRenderConfiguration(config);
  EXPECT_EQ(2u, word("renderOptions_reflections"));
  EXPECT_EQ(0u, word("renderOptions_shaderQuality"));
  EXPECT_FALSE(truth("renderOptions_renderGrass"));
  config.Set("renderOption_reflections", "none");
  ApplyRenderConfiguration(config);
  EXPECT_EQ(0u, word("renderOptions_reflections"));
}

std::vector<std::string> Names(const LogChannelList& list) {
  std::vector<std::string> names;
  for (const LogChannelName& name : list) names.emplace_back(name.CStr());
  return names;
}

std::vector<std::string> ScriptTexts(const ValueCell* list) {
  std::vector<std::string> texts;
  const ListStorage* storage = ListType::GetStorage(list);
  for (int i = 0; storage && i < storage->Count(); ++i) texts.emplace_back(GetCellText(&(*storage)[i]));
  return texts;
}

// A script list of strings the test owns (destroyed with the object).
struct ScriptStringList {
  explicit ScriptStringList(const std::vector<const char*>& texts) {
    m_type = ResolveDataType("list(string)");
    ClearCell(&m_cell);
    m_type->InitValue(&m_cell);
    ListStorage* storage = ListType::GetStorage(&m_cell);
    for (const char* text : texts) {
      ValueCell copy;
      SetCellText(&copy, nullptr);
      const ValueCell source = reinterpret_cast<ValueCell>(text);
      g_stringType->CopyValue(&source, &copy);
      const int at = storage->Count();
      EXPECT_TRUE(storage->Resize(at + 1));
      (*storage)[at] = copy;
    }
  }
  ~ScriptStringList() { m_type->DestroyValue(&m_cell); }
  DataType* m_type;
  ValueCell m_cell;
};

TEST_F(OptionsTest, LogChannelListsLiveInTheEngineOptionsWithChangeFlags) {
  GeneralEngineOptions* options = GetGeneralEngineOptions();
  ASSERT_NE(nullptr, options);
  EXPECT_FALSE(options->HasChangedLogChannels());
  LogChannelList channels(kLogMemoryCategory, ALLOCATOR_DEFAULT);
  channels.PushBack(LogChannelName("render"));
  channels.PushBack(LogChannelName("sound"));
  ASSERT_TRUE(options->SetLogChannels(channels));
  EXPECT_TRUE(options->HasChangedLogChannels());
  // The script property holds the same texts.
  ValueCell value[kMaxValueCells] = {};
  Get(options, "generalEngineOptions_logChannels", value);
  EXPECT_EQ(ScriptTexts(value), (std::vector<std::string>{"render", "sound"}));
  LogChannelList out(kLogMemoryCategory, ALLOCATOR_DEFAULT);
  ASSERT_TRUE(options->GetLogChannels(out));
  EXPECT_EQ(Names(out), (std::vector<std::string>{"render", "sound"}));
  EXPECT_FALSE(options->HasChangedLogChannels()) << "reading cleared the flag";
  // A script assignment of the subscribed list sets its flag and its names.
  ScriptStringList subscribed({"sound"});
  Set(options, "generalEngineOptions_subscribedLogChannels", &subscribed.m_cell);
  EXPECT_TRUE(options->HasChangedLogChannels());
  ASSERT_TRUE(options->GetSubscribedLogChannels(out));
  EXPECT_EQ(Names(out), std::vector<std::string>{"sound"});
  EXPECT_FALSE(options->HasChangedLogChannels());
  // The copy handed out is the caller's: changing it changes nothing here.
  out.PushBack(LogChannelName("ai"));
  ASSERT_TRUE(options->GetSubscribedLogChannels(out));
  EXPECT_EQ(Names(out), std::vector<std::string>{"sound"});
}

TEST_F(OptionsTest, TheLogChannelSystemReadsAndWritesTheEngineOptions) {
  LogChannelSystem* system = LogChannelSystem::GetInstance();
  GeneralEngineOptions* options = GetGeneralEngineOptions();
  ASSERT_EQ(static_cast<LogChannelListOwner*>(options), system->GetChannelListOwner());
  RegisterMainThread();
  system->SubscribeChannel("Network");
  ValueCell value[kMaxValueCells] = {};
  Get(options, "generalEngineOptions_logChannels", value);
  EXPECT_EQ(ScriptTexts(value), std::vector<std::string>{"network"});
  Get(options, "generalEngineOptions_subscribedLogChannels", value);
  EXPECT_EQ(ScriptTexts(value), std::vector<std::string>{"network"});
  // The editor unsubscribes it and adds another channel through the
  // properties; the filter follows on its next use.
  ScriptStringList known({"network", "ai"});
  ScriptStringList subscribed({"ai"});
  Set(options, "generalEngineOptions_logChannels", &known.m_cell);
  Set(options, "generalEngineOptions_subscribedLogChannels", &subscribed.m_cell);
  std::vector<std::pair<std::string, bool>> entries;
  for (const auto& node : system->GetFilter()) entries.emplace_back(node.GetKey().CStr(), node.GetValue());
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, bool>>{{"ai", true}, {"network", false}}));
  EXPECT_FALSE(options->HasChangedLogChannels());
  // With the options gone, no channel is known.
  UnregisterOptionTypes();
  EXPECT_EQ(nullptr, system->GetChannelListOwner());
  EXPECT_EQ(0, system->GetFilter().GetCount());
  RegisterOptionTypes();
}

// Lines logged on other threads copy the lists out while the main thread
// keeps replacing them through the property: each rebuild sees one whole
// list (under the sanitizers a torn or freed list is reported).
TEST_F(OptionsTest, LoggingThreadsReadTheChannelListsWhileScriptsReplaceThem) {
  LogChannelSystem* system = LogChannelSystem::GetInstance();
  GeneralEngineOptions* options = GetGeneralEngineOptions();
  ScriptStringList first({"a", "b"});
  ScriptStringList second({"c", "d", "e"});
  system->SetIgnoreLogChannels(false);  // lines take the filter path
  std::atomic<bool> stop(false);
  std::atomic<int> torn(0);
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&]() {
      LogChannelList out(kLogMemoryCategory, ALLOCATOR_DEFAULT);
      while (!stop.load()) {
        if (!options->GetLogChannels(out)) continue;
        const std::vector<std::string> names = Names(out);
        if (names != std::vector<std::string>{"a", "b"} && names != std::vector<std::string>{"c", "d", "e"} &&
            !names.empty()) {
          ++torn;
        }
        system->Filter("[a] line\n");
      }
    });
  }
  for (int i = 0; i < 300; ++i) Set(options, "generalEngineOptions_logChannels", i % 2 ? &second.m_cell : &first.m_cell);
  stop.store(true);
  for (std::thread& reader : readers) reader.join();
  system->SetIgnoreLogChannels(true);
  EXPECT_EQ(0, torn.load());
}

}  // namespace
