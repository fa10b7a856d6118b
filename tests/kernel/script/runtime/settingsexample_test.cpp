// The guide's worked example: the settings state's table, its nested lists
// through the property stream, the controlling script's messages on it and
// the input library's functions, which run with the library as self.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/authoring.h"
#include "tests/kernel/script/runtime/settingsexample_qrx.h"
#include "tests/support/scriptkit.h"

namespace {

using settingsexample::CameraLists;
using settingsexample::InputMaps;

// The settings state's property table as the game's table gives it.
struct SettingsRow {
  // The bare name without the type suffix, which is what GetPropertyId takes in the table test.
  const char* name;
  const char* type;
  // Null means no default text at all, which the test keeps apart from an empty text.
  const char* defaultText;
  // Null stands for a property without a descriptor; the test then expects an empty text.
  const char* descriptor;
};
// Compared by index, so a property added to SettingsState needs its row at the same position here.
const SettingsRow kSettingsRows[] = {
    {"_tDebugPrint", "truth", nullptr,
     "control=button|name=Print Settings|msg=commmand_debug_print|caption=-|category=Debug"},
    {"m_nScreenBrightness", "number", "0.500000", nullptr},
    {"m_nContrast", "number", "0.500000", nullptr},
    {"m_nGamma", "number", "0.500000", nullptr},
    {"m_nSaturation", "number", "0.500000", nullptr},
    {"m_iSpeakerType", "integer", "1", nullptr},
    {"m_nMasterVolume", "number", "1.000000", nullptr},
    {"m_nSoundEffectsVolume", "number", "1.000000", nullptr},
    {"m_nVoiceoverVolume", "number", "1.000000", nullptr},
    {"m_nMusicVolume", "number", "1.000000", nullptr},
    {"m_tSubtitles", "truth", "false", nullptr},
    {"m_tkeyboardonly", "truth", "false", nullptr},
    {"m_iMouseSensitivity", "integer", "5", nullptr},
    {"m_nModifiedSensitivity", "number", "0.000000", nullptr},
    {"m_iKeyboardCameraSensitivity", "integer", "5", nullptr},
    {"m_nModifiedKeyboardCameraSensitivity", "number", "0.000000", nullptr},
    {"m_sPlayer1ControlProductName", "string", "", nullptr},
    {"m_sPlayer2ControlProductName", "string", "", nullptr},
    {"m_iInputMapsList", "list(list(list(list(integer))))", nullptr, nullptr},
    {"m_iSettingsModified", "integer", nullptr, nullptr},
    {"m_iHorizontalCamListList", "list(list(integer))", nullptr, nullptr},
    {"m_iVerticalCamListList", "list(list(integer))", nullptr, nullptr},
};

// An input control with two players: player 0 on GAMEPAD_1 (save device
// 4), player 1 on GAMEPAD_0 (save device 3).
struct FakeInputCtrl : ScriptModule<FakeInputCtrl> {};
// Declared with the same name and type as kPlayerMetaDevice in the example header, since the
// library finds the table on this entity by name. The position in the list is the player.
const FakeInputCtrl::Property<ScriptList<int32_t>> kFakePlayerMeta{"m_iPlayerMetaDevice:list(integer)", "[1, 0]",
                                                                   nullptr};
// Parallel to the table above: player 0 has save device 4 and player 1 has save device 3.
const FakeInputCtrl::Property<ScriptList<int32_t>> kFakeGamepadSave{"m_iGamepadSaveDevice:list(integer)", "[4, 3]",
                                                                    nullptr};
// A sound control that takes the master volume factor.
struct FakeSoundCtrl : ScriptModule<FakeSoundCtrl> {};
const FakeSoundCtrl::Property<float> kFakeFactor{"fakeFactor:number", nullptr, nullptr};
// A block with a handler and no body; it records the factor from the last volume message so that a
// test can read it back.
struct FakeSoundRoot : FakeSoundCtrl::Block<FakeSoundRoot> {
  void OnMasterVolume(float factor) { Property(kFakeFactor) = factor; }
};

class SettingsExampleTest : public ::testing::Test {
protected:
  // Modules are registered first, then the library entities are created, then the ordinary ones,
  // and the links come last because they need the entities.
  void SetUp() override {
    // Comes first because initialize_local asks for the platform through a builtin call.
    module = RegisterBuiltinModule();
    // Module index 0 is used again below to fetch the library entity, so the two numbers must
    // agree.
    ASSERT_NE(RegisterInputLibExample(0), nullptr);
    settingsScript = RegisterSettingsStateExample(1);
    ASSERT_NE(settingsScript, nullptr);
    ASSERT_NE(RegisterSettingsControlExample(2), nullptr);
    // Only the type is registered. No entity of it is made here, so the library starts without an
    // input control and tests can check that case.
    ASSERT_NE(RegisterScriptModule<FakeInputCtrl>(ScriptModuleHeader("FakeInputCtrl", 3).Base("Entity"), {}), nullptr);
    ASSERT_NE(RegisterScriptModule<FakeSoundCtrl>(
                  ScriptModuleHeader("FakeSoundCtrl", 4).Base("Entity"),
                  {RootBlock<FakeSoundRoot>(), On<&FakeSoundRoot::OnMasterVolume>(settingsexample::kSetMasterVolume)}),
              nullptr);
    kit.CreateLibraryEntities();
    library = GetLibraryEntityByModuleIndex(0);
    ASSERT_NE(library, nullptr);
    settings = kit.CreateEntity("SettingsState");
    control = kit.CreateEntity("SettingsControl");
    sound = kit.CreateEntity("FakeSoundCtrl");
    // Without these two links the control's handlers would have no settings to write to and no
    // sound control to notify.
    kit.SetPropertyValue<Entity*>(control, "m_eSettingsState", settings);
    kit.SetPropertyValue<Entity*>(control, "m_eSoundCtrl", sound);
  }
  // Undoes the registration from SetUp. GoogleTest calls this before the fixture's members, the
  // kit among them, are destroyed.
  void TearDown() override { DestroyBuiltinModule(); }
  bool Dirty() {
    const ScriptList<bool> dirty = kit.Property<ScriptList<bool>>(control, "_tIsDirtyList");
    // The size test covers a list that the control's body has not resized yet; that counts as not
    // dirty.
    return dirty.Size() > 0 && dirty[0].Get();
  }
  // Writing into the returned list is enough: a ScriptList copy shares its storage with the
  // property, so nothing has to be stored back.
  void ClearDirty() { kit.Property<ScriptList<bool>>(control, "_tIsDirtyList")[0] = false; }

  ScriptKit kit;
  BuiltinModule* module = nullptr;
  Script* settingsScript = nullptr;
  Entity* library = nullptr;
  Entity* settings = nullptr;
  Entity* control = nullptr;
  Entity* sound = nullptr;
};

TEST_F(SettingsExampleTest, ThePropertyTableIsRegisteredRowByRow) {
  // Has to be an ASSERT, because the loop uses the script's count to index the 22 rows.
  ASSERT_EQ(settingsScript->GetPropertyCount(), static_cast<int>(sizeof(kSettingsRows) / sizeof(kSettingsRows[0])));
  for (int i = 0; i < settingsScript->GetPropertyCount(); ++i) {
    const SettingsRow& row = kSettingsRows[i];
    SCOPED_TRACE(row.name);
    const ScriptProperty& property = settingsScript->GetProperty(i);
    EXPECT_EQ(property.GetId(), static_cast<uint32_t>(GetPropertyId(row.name)));
    ASSERT_NE(property.GetValueType(), nullptr);
    EXPECT_STREQ(property.GetValueType()->GetName().CStr(), row.type);
    // EXPECT_STREQ treats two null pointers as equal but null and "" as different, so a missing
    // default and an empty one are told apart.
    EXPECT_STREQ(property.m_defaultText, row.defaultText);
    EXPECT_STREQ(property.m_editorDescriptor, row.descriptor ? row.descriptor : "");
  }
  // These values come from the default texts alone, as initialize_local has not been sent. For the
  // same reason the input map list is still empty.
  EXPECT_FLOAT_EQ(kit.Property<float>(settings, "m_nScreenBrightness"), 0.5f);
  EXPECT_EQ(kit.Property<int32_t>(settings, "m_iMouseSensitivity"), 5);
  EXPECT_EQ(kit.Property<InputMaps>(settings, "m_iInputMapsList").Size(), 0);
}

TEST_F(SettingsExampleTest, InitializeLocalSizesTheListsForSixSaveDevicesAndTakesTheDefaults) {
  // Both values differ from their defaults, so the test can see which one the reset overwrites and
  // which one it leaves.
  kit.SetPropertyValue(settings, "m_nScreenBrightness", 0.9f);
  kit.SetPropertyValue(settings, "m_nSaturation", 0.25f);
  ASSERT_TRUE(kit.Send(settings, "initialize_local"));
  EXPECT_EQ(kit.Property<Entity*>(library, "_eDefaultInputMapState"), settings);
  for (const char* name : {"m_iHorizontalCamListList", "m_iVerticalCamListList"}) {
    SCOPED_TRACE(name);
    const CameraLists lists = kit.Property<CameraLists>(settings, name);
    // Six is the library's default device count. The ASSERT also guards the indexing in the loop
    // below.
    ASSERT_EQ(lists.Size(), 6);
    for (int device = 0; device < 6; ++device) {
      ASSERT_EQ(lists[device].Get().Size(), 2);
      EXPECT_EQ(lists[device][0], 0);
      EXPECT_EQ(lists[device][1], 0);
    }
  }
  ASSERT_EQ(kit.Property<InputMaps>(settings, "m_iInputMapsList").Size(), 6);
  // Index 5 is the last device, which shows that the sizing loop reached the end.
  EXPECT_EQ(kit.Property<InputMaps>(settings, "m_iInputMapsList")[5].Get().Size(), 2);
  // The defaults came back, but for the saturation.
  EXPECT_FLOAT_EQ(kit.Property<float>(settings, "m_nScreenBrightness"), 0.5f);
  EXPECT_FLOAT_EQ(kit.Property<float>(settings, "m_nSaturation"), 0.25f);
  // OnInitializeLocal sends this message to its own entity, so it is counted though the test did
  // not send it.
  EXPECT_EQ(kit.CountReceived(settings, "command_set_default_settings"), 1);
}

TEST_F(SettingsExampleTest, NestedInputMapsRoundTripThroughThePropertyStream) {
  ASSERT_TRUE(kit.Send(settings, "initialize_local"));
  // This copy shares storage with the property, so the edits below reach the settings entity
  // without a SetPropertyValue.
  InputMaps maps = kit.Property<InputMaps>(settings, "m_iInputMapsList");
  // The shape is uneven on purpose: device 5, player 1 gets three maps and only the third has
  // entries, while device 0, player 0 gets one map with one entry. The stream must therefore carry
  // a length for each list.
  maps[5][1].Resize(3);
  maps[5][1][2].Resize(4);
  maps[5][1][2][3] = 42;
  maps[0][0].Resize(1);
  maps[0][0][0].PushBack(7);

  const int32_t id = GetPropertyId("m_iInputMapsList");
  ValueCell cell[kMaxValueCells] = {};
  settings->GetProperty(id, cell);
  DataType* type = FindPropertyType(static_cast<uint32_t>(id))->GetValueType();
  // Counting comes first because the buffer has to be large enough before anything is written. The
  // write and the read must then both report this same number of words.
  std::vector<StreamWord> stream(static_cast<size_t>(type->CountStreamCells(cell, settings, id, nullptr)));
  ASSERT_EQ(type->WriteToStream(cell, stream.data(), settings, id, nullptr), static_cast<int32_t>(stream.size()));

  Entity* copy = kit.CreateEntity("SettingsState");
  ValueCell read[kMaxValueCells] = {};
  ASSERT_EQ(type->ReadFromStream(stream.data(), read, copy, id, nullptr, nullptr), static_cast<int32_t>(stream.size()));
  copy->SetProperty(id, read);
  // The cell filled by ReadFromStream holds a value of its own, which the test releases once the
  // entity has been given it.
  type->DestroyValue(read);

  const InputMaps back = kit.Property<InputMaps>(copy, "m_iInputMapsList");
  // Sizes are checked from the outside in, each by an ASSERT, because the next line indexes what
  // the previous one has confirmed.
  ASSERT_EQ(back.Size(), 6);
  ASSERT_EQ(back[5].Get().Size(), 2);
  ASSERT_EQ(back[5][1].Get().Size(), 3);
  ASSERT_EQ(back[5][1][2].Get().Size(), 4);
  EXPECT_EQ(back[5][1][2][3], 42);
  // Resize(4) created four entries and only the last was assigned, so the first must come back as
  // 0.
  EXPECT_EQ(back[5][1][2][0], 0);
  EXPECT_EQ(back[0][0][0][0], 7);
  // A copy, not the same lists.
  EXPECT_NE(back.GetStorage(), maps.GetStorage());
  kit.DeleteEntity(copy);
}

TEST_F(SettingsExampleTest, TheControlStoresSettingsOnTheSettingsState) {
  ASSERT_TRUE(kit.Send(settings, "initialize_local"));
  // Messages are addressed by name and types; the parameter names in the header's texts, such as
  // nVal, are left out.
  ASSERT_TRUE(kit.SendValues(control, "command_set_brightness(number)", 0.75f));
  EXPECT_FLOAT_EQ(kit.Property<float>(settings, "m_nScreenBrightness"), 0.75f);
  EXPECT_TRUE(Dirty());
  // Cell 0 receives the result. This message has no arguments, so one cell is enough.
  ValueCell answer[1] = {};
  ASSERT_TRUE(kit.Send(control, "command_get_brightness:number", answer));
  EXPECT_FLOAT_EQ(GetCellFloat(answer), 0.75f);
  // By property name.
  ASSERT_TRUE(kit.SendValues(control, "command_set_contrast(number)", 0.125f));
  EXPECT_FLOAT_EQ(kit.Property<float>(settings, "m_nContrast"), 0.125f);

  // The master volume: an unchanged value does not mark dirty, but the sound
  // control is told either way, with the factor 1.
  ClearDirty();
  // 1.0 is what the defaults stored, so the handler's comparison finds no change.
  ASSERT_TRUE(kit.SendValues(control, "command_set_master_volume(number)", 1.0f));
  EXPECT_FALSE(Dirty());
  EXPECT_FLOAT_EQ(kit.Property<float>(sound, "fakeFactor"), 1.0f);
  EXPECT_EQ(kit.CountReceived(sound, "command_set_master_volume(number)"), 1);

  // Product names: "-1" is stored as the empty text.
  ASSERT_TRUE(kit.SendValues(control, "command_set_player_1_control_product_name__PC_ONLY(string)", "Pad One"));
  EXPECT_EQ(kit.TextProperty(settings, "m_sPlayer1ControlProductName"), "Pad One");
  ValueCell name[1] = {};
  ASSERT_TRUE(kit.Send(control, "command_get_player_1_control_product_name__PC_ONLY:string", name));
  EXPECT_STREQ(GetCellText(name), "Pad One");
  // The string placed in the cell belongs to the caller and has to be destroyed through its type.
  g_stringType->DestroyValue(name);
  ASSERT_TRUE(kit.SendValues(control, "command_set_player_1_control_product_name__PC_ONLY(string)", "-1"));
  EXPECT_EQ(kit.TextProperty(settings, "m_sPlayer1ControlProductName"), "");

  // Keyboard only: 2 is ignored, 1 switches it on.
  ClearDirty();
  ASSERT_TRUE(kit.SendValues(control, "command_set_keyboard_only_id(integer)", int32_t{2}));
  EXPECT_FALSE(kit.Property<bool>(settings, "m_tkeyboardonly"));
  ASSERT_TRUE(kit.SendValues(control, "command_set_keyboard_only_id(integer)", int32_t{1}));
  EXPECT_TRUE(kit.Property<bool>(settings, "m_tkeyboardonly"));
  // The mark was cleared before the ignored id 2, so it can only come from id 1.
  EXPECT_TRUE(Dirty());
}

TEST_F(SettingsExampleTest, LibraryFunctionsRunWithTheLibraryAsSelf) {
  ASSERT_TRUE(kit.Send(settings, "initialize_local"));
  // PC (2) is save device 1, slot 0.
  ASSERT_TRUE(kit.SendValues(control, "command_set_horizontal_cam(integer,integer)", int32_t{2}, int32_t{1}));
  EXPECT_EQ(kit.Property<CameraLists>(settings, "m_iHorizontalCamListList")[1][0], 1);
  ValueCell answer[2] = {};
  // Cell 0 is for the result and the arguments start at cell 1; here that is meta device 2.
  SetCellInt(&answer[1], 2);
  ASSERT_TRUE(kit.Send(control, "command_get_horizontal_cam(integer):integer", answer));
  EXPECT_EQ(GetCellInt(answer), 1);
  // A gamepad needs the input control the library keeps: without one it has
  // no save device, and the getter answers 0.
  ASSERT_TRUE(kit.SendValues(control, "command_set_horizontal_cam(integer,integer)", int32_t{0}, int32_t{1}));
  // A 9 is put in the result cell so that the 0 expected below proves the handler wrote an answer.
  SetCellInt(&answer[0], 9);
  SetCellInt(&answer[1], 0);
  ASSERT_TRUE(kit.Send(control, "command_get_horizontal_cam(integer):integer", answer));
  EXPECT_EQ(GetCellInt(answer), 0);
  // The function reads "_eInputCtrl" from the library's own data, though the
  // control calls it: GAMEPAD_0 is player 1's pad, save device 3, slot 0.
  Entity* input = kit.CreateEntity("FakeInputCtrl");
  kit.SetPropertyValue<Entity*>(library, "_eInputCtrl", input);
  ASSERT_TRUE(kit.SendValues(control, "command_set_horizontal_cam(integer,integer)", int32_t{0}, int32_t{1}));
  // Meta device 0 is at index 1 of [1, 0], and index 1 of [4, 3] is save device 3.
  // GetSavePlayerNumber turns the same 0 into slot 0, hence [3][0].
  EXPECT_EQ(kit.Property<CameraLists>(settings, "m_iHorizontalCamListList")[3][0], 1);
  // An input map held for save device 3, player 0.
  kit.Property<InputMaps>(settings, "m_iInputMapsList")[3][0].Resize(1);
  ValueCell has[3] = {};
  // Device 3 goes into the first argument cell; the player in has[2] is still 0 from the
  // initializer.
  SetCellInt(&has[1], 3);
  ASSERT_TRUE(kit.Send(control, "command_has_any_input_map(integer,integer):truth", has));
  EXPECT_TRUE(GetCellTruth(has));
  // Player 1 of the same device has no map. The result cell still holds true from the last call,
  // so the handler has to overwrite it with false.
  SetCellInt(&has[2], 1);
  ASSERT_TRUE(kit.Send(control, "command_has_any_input_map(integer,integer):truth", has));
  EXPECT_FALSE(GetCellTruth(has));
}

}  // namespace
