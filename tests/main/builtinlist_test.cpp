// Every builtin function and value of the builtin module's tables, as the
// engine registers them (the module, then the scene graph's, the physics
// system's and the render options' builtins): each is registered and its
// typed declaration agrees with it, or the list says which subsystem it
// waits for.
#include <gtest/gtest.h>

#include <string>

#include "kernel/scenegraph/input/inputnodes.h"
#include "kernel/scenegraph/periphery/annotator.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/scenegraph/scenegraphbuiltins.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/scriptbuiltins.h"
#include "main/preferences.h"
#include "tests/support/logcapture.h"
#include "tests/support/scriptkit.h"

namespace {

// One builtin function and its expected state. The declaration object supplies the signature that
// the test looks up, so no name is repeated in the table.
struct BuiltinRow {
  const ScriptBuiltinBase* builtin;
  // The text is also the message printed when the row's expectation fails.
  const char* waitsFor;  // null: registered
};

// Reasons shared by the waiting rows. The console's three builtins are registered by
// RegisterConsoleBuiltins, which this test does not call, so they count as waiting here.
const char* const kGraphicsConsole = "the graphics console";
const char* const kPlatformCountry = "the platform's country code";
const char* const kSubtitleSlots = "the subtitle slots' disc error message";

// Five rows wait: three for the console, one for the country code and one for the disc error
// message. The other 111 must be found in the module. A new builtin needs a row here and a new
// total in the size check, or the count comparison at the end of the loop fails.
const BuiltinRow kBuiltinRows[] = {
    {&kSinBuiltin, nullptr},
    {&kCosBuiltin, nullptr},
    {&kTanBuiltin, nullptr},
    {&kFastSinBuiltin, nullptr},
    {&kFastCosBuiltin, nullptr},
    {&kAsinBuiltin, nullptr},
    {&kAcosBuiltin, nullptr},
    {&kAtanBuiltin, nullptr},
    {&kAbsBuiltin, nullptr},
    {&kFabsBuiltin, nullptr},
    {&kSqrtBuiltin, nullptr},
    {&kFloorBuiltin, nullptr},
    {&kCeilBuiltin, nullptr},
    {&kClampBuiltin, nullptr},
    {&kPowBuiltin, nullptr},
    {&kModBuiltin, nullptr},
    {&kMinNumberBuiltin, nullptr},
    {&kMaxNumberBuiltin, nullptr},
    {&kMinIntegerBuiltin, nullptr},
    {&kMaxIntegerBuiltin, nullptr},
    {&kCIntBuiltin, nullptr},
    {&kNumToIntBuiltin, nullptr},
    {&kCNumBuiltin, nullptr},
    {&kIntToNumBuiltin, nullptr},
    {&kStrToIntBuiltin, nullptr},
    {&kStrToNumBuiltin, nullptr},
    {&kNumToStrBuiltin, nullptr},
    {&kNumToStrFBuiltin, nullptr},
    {&kIntToStrBuiltin, nullptr},
    {&kIntToStrFBuiltin, nullptr},
    {&kFindRotationBuiltin, nullptr},
    {&kTestBitsBuiltin, nullptr},
    {&kSetBitBuiltin, nullptr},
    {&kGetBitBuiltin, nullptr},
    {&kRandSeedBuiltin, nullptr},
    {&kRandIntegerBuiltin, nullptr},
    {&kRandNumberBuiltin, nullptr},
    {&kGetTimeBuiltin, nullptr},
    {&kGetSystemTimeBuiltin, nullptr},
    {&kGetScriptUpdateDurationBuiltin, nullptr},
    {&kPrintBuiltin, nullptr},
    {&kForcePrintBuiltin, nullptr},
    {&kDebugStringBuiltin, nullptr},
    {&kGetDrawAnnotationPrimitivesBuiltin, nullptr},
    {&kIsKeyDownBuiltin, nullptr},
    {&kIsKeyPressedBuiltin, nullptr},
    {&kIsKeyReleasedBuiltin, nullptr},
    {&kDrawPointBuiltin, nullptr},
    {&kDrawLineBuiltin, nullptr},
    {&kDrawLine2dBuiltin, nullptr},
    {&kDrawSphereBuiltin, nullptr},
    {&kProfileBeginBuiltin, nullptr},
    {&kProfileEndBuiltin, nullptr},
    {&kQuadTreeQueryBuiltin, nullptr},
    {&kDcIsActiveBuiltin, kGraphicsConsole},
    {&kDcTextBoxBuiltin, kGraphicsConsole},
    {&kDcPrintBuiltin, kGraphicsConsole},
    {&kGetConfigStringBuiltin, nullptr},
    {&kGetConfigTruthBuiltin, nullptr},
    {&kGetConfigStringDefaultBuiltin, nullptr},
    {&kGetConfigTruthDefaultBuiltin, nullptr},
    {&kGetConfigNumberBuiltin, nullptr},
    {&kGetConfigIntegerBuiltin, nullptr},
    {&kSetCurrentCountryCodeBuiltin, nullptr},
    {&kGetCurrentCountryCodeBuiltin, kPlatformCountry},
    {&kSetDiscErrorMessageBuiltin, kSubtitleSlots},
    {&kGetSystemLanguageBuiltin, nullptr},
    {&kGetPlatformIdBuiltin, nullptr},
    {&kGetFrameNumberBuiltin, nullptr},
    {&kStartCleanupDashboardBuiltin, nullptr},
    {&kSetScreenResolutionBuiltin, nullptr},
    {&kGetScreenSizeBuiltin, nullptr},
    {&kGetScreenResolutionBuiltin, nullptr},
    {&kGetWindowSizeBuiltin, nullptr},
    {&kDisableCurrentLoadScreenBuiltin, nullptr},
    {&kGetEditorActiveBuiltin, nullptr},
    {&kDumpTableCreateBuiltin, nullptr},
    {&kDumpTableCreateFromFileBuiltin, nullptr},
    {&kDumpTableAddIntegerColumnBuiltin, nullptr},
    {&kDumpTableAddNumberColumnBuiltin, nullptr},
    {&kDumpTableAddStringColumnBuiltin, nullptr},
    {&kDumpTableSetNumRowsBuiltin, nullptr},
    {&kDumpTableSetIntegerValueBuiltin, nullptr},
    {&kDumpTableSetNumberValueBuiltin, nullptr},
    {&kDumpTableSetStringValueBuiltin, nullptr},
    {&kDumpTableWriteToFileBuiltin, nullptr},
    {&kDumpTableCloseBuiltin, nullptr},
    {&kCreateLogFileBuiltin, nullptr},
    {&kCloseLogFileBuiltin, nullptr},
    {&kWriteToLogFileBuiltin, nullptr},
    {&kEditorReloadAllAssetsBuiltin, nullptr},
    {&kEditorSelectNodeBuiltin, nullptr},
    {&kPrintNodePropertiesBuiltin, nullptr},
    {&kCreateNewTabPanelBuiltin, nullptr},
    {&kEditorHelperRegisterTypeBuiltin, nullptr},
    {&kRefreshSceneTreeBuiltin, nullptr},
    {&kCreateEditorActionBuiltin, nullptr},
    {&kCreateHotkeyBindingBuiltin, nullptr},
    {&kEditorNumSelectedNodesBuiltin, nullptr},
    {&kEditorGetSelectedNodeBuiltin, nullptr},
    {&kGetMessageIdBuiltin, nullptr},
    {&kGetEnumMemberNameFromValueBuiltin, nullptr},
    {&kGetEnumMemberNameFromValueFormattedBuiltin, nullptr},
    {&kCrc32Builtin, nullptr},
    {&kCreateNodeAtSiblingPosBuiltin, nullptr},
    {&kCreateNodeBuiltin, nullptr},
    {&kCloneNodeBuiltin, nullptr},
    {&kDeleteNodeBuiltin, nullptr},
    {&kReparentNodeBuiltin, nullptr},
    {&kQuitGameBuiltin, nullptr},
    {&kReturnToArcadeX360Builtin, nullptr},
    {&kEnableBlockingModeBuiltin, nullptr},
    {&kIsLowViolenceBuiltin, nullptr},
    {&kGetAssetBuiltin, nullptr},
    {&kGetNetworkManagerBuiltin, nullptr},
    {&kGetGameControllerInfoListBuiltin, nullptr},
};

// Values are looked up by the id of their name, so unlike a function row this one carries the name
// beside the declaration.
struct BuiltinValueRow {
  const char* name;
  const ScriptBuiltinValueBase* value;
  const char* waitsFor;
};

// No row waits at present, so all 19 values have to be found and readable. The column stays so
// that a value can be listed before its subsystem registers it.
const BuiltinValueRow kBuiltinValueRows[] = {
    {"gametime", &kGameTimeValue, nullptr},
    {"realtime", &kRealTimeValue, nullptr},
    {"timepassed", &kTimePassedValue, nullptr},
    {"realtimepassed", &kRealTimePassedValue, nullptr},
    {"millisecondsSinceFrameStart", &kMillisecondsSinceFrameStartValue, nullptr},
    {"pi", &kPiValue, nullptr},
    {"in_vector", &kInVectorValue, nullptr},
    {"out_vector", &kOutVectorValue, nullptr},
    {"right_vector", &kRightVectorValue, nullptr},
    {"left_vector", &kLeftVectorValue, nullptr},
    {"up_vector", &kUpVectorValue, nullptr},
    {"down_vector", &kDownVectorValue, nullptr},
    {"zero_vector", &kZeroVectorValue, nullptr},
    {"physicsTimePassed", &kPhysicsTimePassedValue, nullptr},
    {"physicsRemainingTime", &kPhysicsRemainingTimeValue, nullptr},
    {"physicsNumTimesteps", &kPhysicsNumTimestepsValue, nullptr},
    {"scene", &kSceneValue, nullptr},
    {"annotate", &kAnnotateValue, nullptr},
    {"platform", &kPlatformValue, nullptr},
};

// The tables are checked in both directions. Each row is looked up in the module, which catches a
// missing registration; then the module's own counts are compared with the rows found, which
// catches a registration that has no row.
TEST(BuiltinListTest, EveryBuiltinIsRegisteredOrWaitsForItsSubsystem) {
  // Declared first so that it lives until after the module is destroyed at the end of the test.
  ScriptKit kit;
  // The later calls add to this same module, so it has to exist before them. Leaving one of them
  // out would make the rows of that subsystem fail as not found.
  BuiltinModule* module = RegisterBuiltinModule();
  RegisterSceneGraphBuiltins(module);
  Physics::RegisterPhysicsBuiltins(module);
  RegisterRenderOptionBuiltins(module);
  RegisterInputNodeBuiltins(module);
  RegisterAnnotatorBuiltins(module);

  // 117 registrations: "editor_reloadallassets" is registered twice.
  ASSERT_EQ(sizeof(kBuiltinRows) / sizeof(kBuiltinRows[0]), 116u);
  // Counts the rows found rather than the rows expected, so the total below is compared with what
  // the module really answered.
  int registered = 0;
  for (const BuiltinRow& row : kBuiltinRows) {
    // Names the row in each failure message inside the loop; without it a failed comparison would
    // show just two truth values.
    SCOPED_TRACE(row.builtin->GetSignature());
    const bool found = module->FindBuiltin(row.builtin->GetSignature()) != nullptr;
    // The comparison works both ways: a builtin that is missing fails, and so does a waiting one
    // that has become registered. The second case means that the row's reason has to be replaced
    // with null.
    EXPECT_EQ(found, row.waitsFor == nullptr) << (row.waitsFor ? row.waitsFor : "");
    // A registered builtin's typed declaration agrees with its signature.
    LogCapture capture;
    // Resolve has to succeed for exactly the rows that were found. The capture is made anew for
    // each row, so a failure prints what was logged for that declaration alone.
    EXPECT_EQ(row.builtin->Resolve() != nullptr, found) << capture.Text();
    registered += found ? 1 : 0;
  }
  // The two registrations of "editor_reloadallassets" are one declaration.
  EXPECT_EQ(module->GetBuiltinCount(), registered + 1);

  // Checked before the loop, so that a row dropped from the table by mistake is noticed even when
  // the remaining rows all pass.
  ASSERT_EQ(sizeof(kBuiltinValueRows) / sizeof(kBuiltinValueRows[0]), 19u);
  int values = 0;
  for (const BuiltinValueRow& row : kBuiltinValueRows) {
    SCOPED_TRACE(row.name);
    // The module keys its values by property id, so the name is turned into one first. A misspelt
    // name in the table shows up as a value that is not found.
    const bool found = module->FindValue(GetPropertyId(row.name)) != nullptr;
    EXPECT_EQ(found, row.waitsFor == nullptr) << (row.waitsFor ? row.waitsFor : "");
    // Room for the largest value, since the rows differ in type: a vector needs more than a single
    // number. The cells are zeroed for each row.
    ValueCell out[kMaxValueCells] = {};
    LogCapture capture;
    // Read reports whether the value could be read through its typed declaration, which must agree
    // with the lookup by name.
    EXPECT_EQ(row.value->Read(out), found) << capture.Text();
    values += found ? 1 : 0;
  }
  // No value is registered twice, so here the count has no extra one: 19 rows found, 19 values in
  // the module.
  EXPECT_EQ(module->GetValueCount(), values);
  // The module is process-wide; destroying it keeps these registrations from reaching later tests.
  DestroyBuiltinModule();
}

}  // namespace
