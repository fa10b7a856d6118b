// The option entities: registration against their tables, defaults, the
// property listings, setters with clamps and colours, render configuration.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "kernel/rendering/renderalgorithm/masterra.h"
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

// Gives each test a script runtime of its own with the option types registered in it, so a value
// one test writes into an option entity is not seen by the next. The static helpers reach an
// option entity by class id and its properties by name, which is the path scripts and the editor's
// property listings use.
class OptionsTest : public ::testing::Test {
protected:
  // The runtime has to be open before RegisterOptionTypes, which adds its types to it.
  void SetUp() override {
    OpenTestScriptRuntime(&m_types, &m_registry);
    RegisterOptionTypes();
  }
  // Reverse order of SetUp: the option types are taken out while the runtime they were registered
  // in still exists. A test that unregisters them itself has to register them again before it
  // ends.
  void TearDown() override {
    UnregisterOptionTypes();
    CloseTestScriptRuntime(&m_types, &m_registry);
  }

  static Preferences* Options(OptionClassId id) { return GetOptionInstance(id); }
  // Writes through the property id and so through the entity's setter, where clamping and bit
  // packing happen. Preferences::SetWord and SetTruth, used further down, address a slot directly
  // instead.
  static void Set(Entity* entity, const char* name, const ValueCell* value) {
    entity->SetProperty(GetPropertyId(name), value);
  }
  // The caller's buffer must hold as many cells as the property's type needs: a colour fills
  // three, a truth or a number one. Passing an array of kMaxValueCells fits whichever type is
  // read.
  static void Get(Entity* entity, const char* name, ValueCell* out) { entity->GetProperty(GetPropertyId(name), out); }
  static std::string Descriptor(OptionClassId id, const char* name) {
    const char* text = GetOptionType(id)->GetPropertyEditorDescriptor(GetPropertyId(name));
    return text ? text : "<none>";
  }

  // Both pointers are filled in by OpenTestScriptRuntime through their addresses and handed back
  // the same way to CloseTestScriptRuntime.
  DataTypeRegistry* m_types = nullptr;
  EntityRegistry* m_registry = nullptr;
};

// The option classes' property rows as the option tables give them: class,
// property, type, default, editor descriptor ("" where a row has none).
struct OptionFixtureRow {
  // Matched by content against OptionClass::m_className to pick out the rows of one class.
  const char* className;
  const char* name;
  const char* type;
  // How this text is read depends on the kind of the property: truths are compared with "true",
  // integers go through atoi and numbers through atof. For strings, colours, entities and lists it
  // is not parsed, so those rows may describe the default in words, as in "empty" or "(255, 206,
  // 33)/255, a 1".
  const char* defaultText;
  // Compared character for character with the registered text, so spacing, the order of the parts
  // and odd spellings all count.
  const char* descriptor;
};
// Within a class the rows must stand in slot order, because row n is compared with slot n of the
// engine's table. The order of the classes among themselves does not matter, since the rows are
// filtered by class name. A new option therefore needs its row here at the same position as in the
// engine's table, and a higher count in the test below.
const OptionFixtureRow kOptionFixtureRows[] = {
    {"CameraOptions", "cameraOptions_cameraSpeedIndex", "integer", "4", "control=dropdown|items=1/16x:0,1/8x:1,1/4x:2,1/2x:3,1x:4,2x:5,4x:6,8x:7,16x:8|caption=Camera speed|category=Camera"},
    {"CameraOptions", "cameraOptions_cameraSpeedFactor", "number", "2.0", "control=spinner|min=0.0|max=10.0|clamp=true|caption=Speed factor|category=Camera"},
    {"CameraOptions", "cameraOptions_cameraMode", "integer", "0", "control=dropdown|items=Fly mode:0,Orbit mode:1,Helicopter mode:2,First person mode:3|caption=Camera mode|category=Camera"},
    {"CameraOptions", "cameraOptions_useEditorCameraInPlayMode", "truth", "false", "control=truth|caption=Override game camera|category=Camera"},
    {"CameraOptions", "cameraOptions_autoZoomToExtents", "truth", "true", "control=truth|caption=Auto zoom to extents|category=Camera"},
    {"CameraOptions", "cameraOptions_defaultBaseOffset", "integer", "6", "control=slider|min=0.0|max=20.0|caption=Default base offset|category=Camera"},
    {"CameraOptions", "cameraOptions_firstpersonOffset", "number", "2.0", "control=slider|min=0.0|max=20.0|caption=Offset from Ground|category=Camera"},
    {"SnapOptions", "snapping_enabled", "truth", "false", "control=truth|caption=Snapping enabled|category=Snapping"},
    {"SnapOptions", "snapping_snapThreshold", "number", "1.0", "control=spinner|min=0.0|max=1000.0|clamp=true|caption=Snapping threshold|category=Snapping"},
    {"SnapOptions", "snapping_snapToPivot", "truth", "false", "control=truth|caption=Snap pivot|category=Snapping|subcategory=Source"},
    {"SnapOptions", "snapping_sourceBBoxSnap", "truth", "false", "control=truth|caption=Snap source BBox|category=Snapping|subcategory=Source"},
    {"SnapOptions", "snapping_snapToGrid", "truth", "false", "control=truth|caption=Snap to active grid|category=Snapping|subcategory=Target"},
    {"SnapOptions", "snapping_targetBBoxSnap", "truth", "false", "control=truth|caption=Snap to target BBox|category=Snapping|subcategory=Target"},
    {"SnapOptions", "snapping_snapAngle", "number", "45.0", "control=spinner|min=0.0|max=360.0|delta=0.1|clamp=true|caption=Snap to angle|category=Snapping"},
    {"SnapOptions", "snapping_mainGridSize", "integer", "10", "control=slider|min=10|max=100|delta=10|caption=Grid size|category=Main Grid"},
    {"SnapOptions", "snapping_mainGridCellSizeIndex", "integer", "5", "control=dropdown|caption=Grid cell size|items=size 0.25:0,size 0.5:1,size 1:2,size 2:3,size 4:4,size 8:5,size 16:6,size 32:7,size 64:8,size 128:9,size 256:10|category=Main Grid"},
    {"SnapOptions", "snapping_mainGridColor", "vector", "(1, 1, 1, 1)", "control=colorrgb|caption=Grid color|category=Main Grid"},
    {"ViewportOptions", "viewportOptions_showGrid", "truth", "true", "control=truth|caption=Show grid|category=Main View"},
    {"ViewportOptions", "viewportOptions_showHelpers", "truth", "true", "control=truth|caption=Show helper models|category=Main View"},
    {"ViewportOptions", "viewportOptions_selectionHighlightMode", "integer", "1", "control=dropdown|caption=Selection highlight|items=No highlight:0,Bounding box:1,Mesh:2,Model:3|category=Main View"},
    {"ViewportOptions", "viewportOptions_selectionMode", "integer", "1", "control=dropdown|caption=Selection mode|items=Detail selection:0,Smart selection:1|category=Main View"},
    {"ViewportOptions", "viewportOptions_alignToNormal", "truth", "false", "control=truth|caption=Align To Normal|category=Easy Place"},
    {"ViewportOptions", "viewportOptions_enableEasyPlaceOffset", "truth", "false", "control=truth|caption=Enable Easy Place Offset|category=Easy Place"},
    {"ViewportOptions", "viewportOptions_easyPlaceOffset", "number", "0.0", "control=spinner|min=100.0|max=100.0|clamp=false|caption=Easy Place Offset|category=Easy Place"},
    {"ViewportOptions", "viewportOptions_easyPlaceRotation", "number", "5.0", "control=spinner|min=-360.0|max=360.0|clamp=false|caption=Easy Place Rotation Delta|category=Easy Place"},
    {"ViewportOptions", "viewportOptions_cursorHighlightColor", "vector", "(1, 1, 0, 1)", "control=colorrgb|caption=Pivot highlight color|category=Pivot"},
    {"ViewportOptions", "viewportOptions_cursorScaleFactor", "number", "1.0", "control=slider|min=0.4|max=3.0|delta=0.2|clamp=true|caption=Pivot scale factor|category=Pivot"},
    {"EditorModeOptions", "editorModeOptions_windowHighlightEnabled", "truth", "true", "control=truth|caption=Enable window highlighting|category=Window Border Settings"},
    {"EditorModeOptions", "editorModeOptions_windowHighlightSize", "integer", "2", "control=slider|min=1|max=5|clamp=true|caption=Window highlight size|category=Window Border Settings"},
    {"EditorModeOptions", "nodePropertyOptions_Grouping", "integer", "0", "control=dropdown|items=None:0,By class:1,By config string:2,|caption=Grouping|category=Nope properties window"},
    {"EditorModeOptions", "consolePanelOptions_ClearOnStart", "truth", "false", "control=truth|caption=Clear on Start|category=Console Panel"},
    {"EditorModeOptions", "consolePanelOptions_ClearOnStop", "truth", "false", "control=truth|caption=Clear on Stop|category=Console Panel"},
    {"EditorModeOptions", "annotationsPanelOptions_CustomName", "string", "empty", ""},
    {"EditorModeOptions", "annotationsPanelOptions_RevealFlagsSelected", "integer", "0", ""},
    {"EditorModeOptions", "annotationsPanelOptions_RevealFlagsSiblings", "integer", "0", ""},
    {"EditorModeOptions", "annotationsPanelOptions_RevealFlagsNearby", "integer", "0", ""},
    {"EditorModeOptions", "annotationsPanelOptions_RevealFlagsAll", "integer", "0", ""},
    {"EditorModeOptions", "physicsEditorModeOptions_windowHighlightColor", "vector", "(1, 1, 0, 1)", "control=colorrgb|caption=Window highlight color|category=Window Border Settings|subcategory=Physics Editor Mode Indication"},
    {"EditorModeOptions", "terrainEditorModeOptions_windowHighlightColor", "vector", "(0, 1, 0, 1)", "control=colorrgb|caption=Window highlight color|category=Window Border Settings|subcategory=Terrain Editor Mode Indication"},
    {"EditorModeOptions", "aiEditorModeOptions_windowHighlightColor", "vector", "(0, 0.2, 0.4, 1)", "control=colorrgb|caption=Window highlight color|category=Window Border Settings|subcategory=AI Editor Mode Indication"},
    {"EditorModeOptions", "generalEditorModeOptions_playModeWindowHighlightColor", "vector", "(1, 0, 0, 1)", "control=colorrgb|caption=Window highlight color|category=Window Border Settings|subcategory=Play Mode Indication"},
    {"EditorTabWindowOptions", "editorTabWindowOptions_activeTab", "string", "\"Scene\"", "control=string|caption=Active tab on startup|category=Editor Tab Window Settings"},
    {"DebugMonitorOptions", "debugMonitorOptions_selectedPlatform", "integer", "0", "control=string|caption=Selected platform|category=Debug Monitor Settings"},
    {"DebugMonitorOptions", "debugMonitorOptions_useEditorScene", "truth", "true", "control=truth|caption=Use editor scene|category=Debug Monitor Settings"},
    {"DebugMonitorOptions", "debugMonitorOptions_generateData", "truth", "true", "control=truth|caption=Generate data|category=Debug Monitor Settings"},
    {"DebugMonitorOptions", "debugMonitorOptions_overrideGameCamera", "truth", "false", "control=truth|caption=Override game camera|category=Debug Monitor Settings"},
    {"DebugMonitorOptions", "debugMonitorOptions_showLog", "truth", "false", "control=truth|caption=Show log|category=Debug Monitor Settings"},
    {"DebugMonitorOptions", "debugMonitorOptions_playMode", "truth", "false", "control=truth|caption=Play mode|category=Debug Monitor Settings"},
    {"DebugMonitorOptions", "debugMonitorOptions_xexFilename", "string", "the path of the console executable of the project's production build", "control=string|caption=X360 executable filename|category=Debug Monitor Settings"},
    {"DebugMonitorOptions", "debugMonitorOptions_ps3SelfFilename", "string", "the path of the other console's executable of the same build", "control=string|caption=PS3 self filename|category=Debug Monitor Settings"},
    {"DebugMonitorOptions", "debugMonitorOptions_ps3Target", "string", "the network address of a development console", "control=string|caption=PS3 target ip|category=Debug Monitor Settings"},
    {"DebugMonitorOptions", "debugMonitorOptions_ps3TargetIsDevelopKit", "truth", "false", "control=truth|caption=PS3 target is develop kit|category=Debug Monitor Settings"},
    {"ToolbarOptions", "toolbar_paddingX", "integer", "2", "control=slider|min=0|max=10|delta=1|caption=Horiz. button space|category=Toolbar Settings"},
    {"ToolbarOptions", "toolbar_paddingY", "integer", "2", "control=slider|min=0|max=10|delta=1|caption=Vert. button space|category=Toolbar Settings"},
    {"ToolbarOptions", "toolbar_useFlatButtons", "truth", "true", "control=truth|caption=Use flat buttons|category=Toolbar Settings"},
    {"ToolbarOptions", "toolbar_useSystemColors", "truth", "true", "control=truth|caption=Use system-based colors|category=Button colors"},
    {"ToolbarOptions", "toolbar_selectedBlendFactor", "number", "0.8", "control=slider|min=0.0|max=1.0|delta=0.01|clamp=true|caption=Selected color factor|category=Button colors"},
    {"ToolbarOptions", "toolbar_hoverBlendFactor", "number", "0.4", "control=slider|min=0.0|max=1.0|delta=0.01|clamp=true|caption=Mouse-over color factor|category=Button colors"},
    {"ToolbarOptions", "toolbar_buttonColorSelected", "vector", "(255, 206, 33)/255, a 1", "control=colorrgb|caption=Selected button color|category=Button colors"},
    {"ToolbarOptions", "toolbar_borderColorSelected", "vector", "(127, 103, 16)/255, a 1", "control=colorrgb|caption=Selected border color|category=Button colors"},
    {"ToolbarOptions", "toolbar_buttonColorHover", "vector", "(240, 227, 186)/255, a 1", "control=colorrgb|caption=Mouse-over button color|category=Button colors"},
    {"ToolbarOptions", "toolbar_borderColorHover", "vector", "(145, 135, 113)/255, a 1", "control=colorrgb|caption=Mouse-over border color|category=Button colors"},
    {"LocalizationOptions", "languageID", "integer", "0", "control=dropdown|items=English:0,French:1,Italian:2,German:3,Spanish:4,Danish:5|caption=Languages"},
    {"LocalizationOptions", "platformID", "integer", "0", "control=dropdown|items=Editor:0,PC:1,X360:2,PS3:3|caption=Platform"},
    {"EntityTableOptions", "entityTable_showSharedProperties", "truth", "true", "control=truth|caption=Show shared properties|category=Entity table window settings"},
    {"EntityTableOptions", "entityTable_followSelection", "truth", "true", "control=truth|caption=Follow editor selection|category=Entity table window settings"},
    {"EntityTableOptions", "entityTable_freezeOrder", "truth", "true", "control=truth|caption=Freeze sort order|category=Entity table window settings"},
    {"EntityTableOptions", "entityTable_currentProfile", "string", "none", "control=string|caption=Current profile|category=Entity table window settings"},
    {"GeneralEngineOptions", "generalEngineOptions_frameRateIndex", "integer", "0", "control=dropdown|items=Real-time:0,1 fps:1,5 fps:2,10 fps:3,15 fps:4,25 fps:5,29.97 fps:6,50 fps:7,59.94 fps:8,100 fps:9|caption=Frame rate|category=Timing"},
    {"GeneralEngineOptions", "generalEngineOptions_logChannels", "list(string)", "empty", ""},
    {"GeneralEngineOptions", "generalEngineOptions_subscribedLogChannels", "list(string)", "empty", ""},
    {"GeneralEditorOptions", "generalEditorOptions_startupScene", "string", "empty", "control=asset_notreloadable|type=*.scene|caption=Startup Scene|category=General Editor Settings"},
    {"GeneralEditorOptions", "generalEditorOptions_defaultMockupBoxTexture", "string", "\"/textures/gray.bmp\"", "control=asset|caption=Default MockupBox texture|category=General Editor Settings"},
    {"GeneralEditorOptions", "generalEditorOptions_defaultTextBoxFont", "string", "empty", "control=asset|caption=Default Textbox font|category=General Editor Settings"},
    {"GeneralEditorOptions", "generalEditorOptions_aviDumpPath", "string", "\"C:\\VelmarMovieDump\"", "control=string|caption=AVI Dump path|category=General Editor Settings"},
    {"GeneralEditorOptions", "generalEditorOptions_screenShotPath", "string", "\"C:\\ScreenShots\"", "control=string|caption=Screenshot path|category=General Editor Settings"},
    {"GeneralEditorOptions", "generalEditorOptions_useEditorKeyboardInPlayMode", "truth", "true", "control=truth|caption=Use editor keyboard in PLAY mode|category=General Editor Settings"},
    {"GeneralEditorOptions", "generalEditorOptions_useEditorMouseInPlayMode", "truth", "true", "control=truth|caption=Use editor mouse in PLAY mode|category=General Editor Settings"},
    {"GeneralEditorOptions", "generalEditorOptions_showUseEditorMouseInPlayModeText", "truth", "true", "control=truth|caption=Show editor mouse disabled text|category=General Editor Settings"},
    {"GeneralEditorOptions", "generalEditorOptions_masterVolume", "number", "1.0", "control=slider|min=0|max=1|delta=0.01|clamp=true|caption=Master volume|category=General Editor Settings|subcategory=Sound settings"},
    {"GeneralEditorOptions", "generalEditorOptions_isMuted", "truth", "false", "control=truth|caption=Mute|category=General Editor Settings|subcategory=Sound settings"},
    {"GeneralEditorOptions", "generalEditorOptions_undoSelection", "truth", "true", "control=truth|caption=Undo Selection Change|category=General Editor Settings|subcategory=Undo Settings"},
    {"GeneralEditorOptions", "generalEditorOptions_autoNumbering", "truth", "true", "control=truth|caption=Auto numbering|category=General Editor Settings"},
    {"GeneralEditorOptions", "generalEditorOptions_selectedNodes", "list(entity)", "empty", ""},
    {"AlignNodeOptions", "alignNode_posX", "truth", "false", ""},
    {"AlignNodeOptions", "alignNode_posY", "truth", "false", ""},
    {"AlignNodeOptions", "alignNode_posZ", "truth", "false", ""},
    {"AlignNodeOptions", "alignNode_orientX", "truth", "false", ""},
    {"AlignNodeOptions", "alignNode_orientY", "truth", "false", ""},
    {"AlignNodeOptions", "alignNode_orientZ", "truth", "false", ""},
    {"AlignNodeOptions", "alignNode_valueX", "number", "0.0", ""},
    {"AlignNodeOptions", "alignNode_valueY", "number", "0.0", ""},
    {"AlignNodeOptions", "alignNode_valueZ", "number", "0.0", ""},
    {"AlignNodeOptions", "alignNode_target", "entity reference", "none", ""},
    {"AlignNodeOptions", "alignNode_sourceNodes", "list(entity)", "empty", ""},
    {"AlignNodeOptions", "alignNode_originalPositions", "list(vector)", "empty", ""},
    {"AlignNodeOptions", "alignNode_originalOrientations", "list(quaternion)", "empty", ""},
    {"RenderOptions", "renderOptions_drawAnnotation", "truth", "true", "control=truth|caption=Draw Annotations|category=Annotation Primitives"},
    {"RenderOptions", "renderOptions_useLightColorForLightAnnotations", "truth", "true", "control=truth|caption=Use Light Color|category=Light Annotations"},
    {"RenderOptions", "renderOptions_primaryColorForLightAnnotations", "vector", "(1, 1, 1, 1)", "control=colorrgb|caption=Primary Color|category=Light Annotations"},
    {"RenderOptions", "renderOptions_secondaryColorForLightAnnotations", "vector", "(0, 1, 1, 1)", "control=colorrgb|caption=Secondary Color|category=Light Annotations"},
    {"RenderOptions", "renderOptions_showHUD", "truth", "false", "control=truth|caption=Show HUD|category=EditorRendering"},
    {"RenderOptions", "renderOptions_drawGizmoInPlay", "truth", "false", "control=truth|caption=Draw Gizmo in PLAY|category=EditorRendering"},
    {"RenderOptions", "renderOptions_renderPipe", "integer", "0", "control=dropdown|caption=Render pipe|items=Deferred:0,Simple:1|category=EditorRendering"},
    {"RenderOptions", "renderOptions_sprites3D", "truth", "true", "control=truth|caption=3D Sprites|category=EditorRendering"},
    {"RenderOptions", "renderOptions_occlusionCulling", "truth", "true", "control=truth|caption=Occlusion Culling|category=EditorRendering"},
    {"RenderOptions", "renderOptions_renderOccluders", "truth", "false", "control=truth|caption=Render Occluders|category=EditorRendering"},
    {"RenderOptions", "renderOptions_particleSystems", "truth", "true", "control=truth|caption=Particle Systems|category=EditorRendering"},
    {"RenderOptions", "renderOptions_glass", "truth", "true", "control=truth|caption=Glass|category=EditorRendering"},
    {"RenderOptions", "renderOptions_water", "truth", "true", "control=truth|caption=Water|category=EditorRendering"},
    {"RenderOptions", "renderOptions_overrideLights", "truth", "false", "control=truth|caption=Override Lights|category=EditorRendering"},
    {"RenderOptions", "renderOptions_useLightOcclusion", "truth", "true", "control=truth|caption=Use Light Occlusion|category=EditorRendering"},
    {"RenderOptions", "renderOptions_renderDetailZPass", "truth", "false", "control=truth|caption=Render Detail Z Pass|category=EditorRendering"},
    {"RenderOptions", "renderOptions_showSafeArea", "truth", "false", "control=truth|caption=Show Safe Area|category=EditorRendering"},
    {"RenderOptions", "renderOptions_showAiGraph", "truth", "false", "control=truth|caption=Graph|category=AI Debug Rendering|subcategory=PathData Visualization"},
    {"RenderOptions", "renderOptions_showAiMesh", "truth", "false", "control=truth|caption=AIMesh|category=AI Debug Rendering|subcategory=PathData Visualization"},
    {"RenderOptions", "renderOptions_showAiPathDataGeneration", "truth", "false", "control=truth|caption=Show PathData Generation|category=AI Debug Rendering|subcategory=PathData Visualization"},
    {"RenderOptions", "renderOptions_showAiRayCasts", "truth", "false", "control=truth|caption=Raycasts|category=AI Debug Rendering|subcategory=Runtime Visualization"},
    {"RenderOptions", "renderOptions_showAiPathObjectInfo", "truth", "false", "control=truth|caption=PathObject Info|category=AI Debug Rendering|subcategory=Runtime Visualization"},
    {"RenderOptions", "renderOptions_aiDebugRenderingFlags", "integer", "0", ""},
    {"RenderOptions", "renderOptions_showOverlappingLights", "truth", "false", "control=truth|caption=Show Overlapping Lights|category=Overlapping Lights Visualization"},
    {"RenderOptions", "renderOptions_showOverlappingLightsCullDistance", "number", "0.0", "control=spinner|caption=Cull Distance|category=Overlapping Lights Visualization"},
    {"RenderOptions", "renderOptions_reflections", "integer", "1", "control=dropdown|caption=Reflections|items=NONE:0,CUBE:2,PLANAR:1|category=DeferredRendering"},
    {"RenderOptions", "renderOptions_refractions", "truth", "true", "control=truth|caption=Refractions|category=DeferredRendering"},
    {"RenderOptions", "renderOptions_renderDetailMeshes", "truth", "true", "control=truth|caption=Render Detail Meshes|category=DeferredRendering"},
    {"RenderOptions", "renderOptions_renderGrass", "truth", "true", "control=truth|caption=Render Grass|category=DeferredRendering"},
    {"RenderOptions", "renderOptions_renderShadows", "truth", "true", "control=truth|caption=Render shadows|category=DeferredRendering"},
    {"RenderOptions", "renderOptions_shaderQuality", "integer", "2", "control=dropdown|caption=Shader Quality|items=LOW:0,HIGH:2|category=DeferredRendering"},
    {"RenderOptions", "renderOptions_shadowFilterQuality", "integer", "1", "control=dropdown|caption=Shadow Filter|items=LOW:0,MEDIUM:1,HIGH:2|category=DeferredRendering"},
    {"RenderOptions", "renderOptions_renderAntialiasing", "truth", "true", "control=truth|caption=Render antialiasing|category=DeferredRendering"},
};

// The fixture rows of one class, in table order.
std::vector<const OptionFixtureRow*> OptionFixtureRowsOf(const char* className) {
  // The result holds pointers into the constant table above, so they stay valid for the whole run.
  // An unknown class name gives an empty vector, which the caller's size check then reports.
  std::vector<const OptionFixtureRow*> out;
  for (const OptionFixtureRow& row : kOptionFixtureRows) {
    // Wrapped in std::string to compare the characters; comparing the two const char pointers
    // would compare addresses.
    if (std::string(row.className) == className) out.push_back(&row);
  }
  return out;
}

// Walks the engine's option tables class by class and slot by slot, and holds three things against
// each other: the table row, the fixture row at the same position and what the script registry and
// the live entity report for that property. The two traces put the class and property name into a
// failure message, since the line number alone would not tell which of the 130 rows failed.
TEST_F(OptionsTest, EveryPropertyIsRegisteredWithItsDescriptorAndDefault) {
  // Indexed by OptionClassId, so the numbers must follow the order of that enum: the 33 belongs to
  // RenderOptions and the 1 to EditorTabWindowOptions. If a class is added without a number here,
  // its entry is zero and the comparison with m_propertyCount fails for a class that has
  // properties.
  const int counts[OPTIONS_CLASS_COUNT] = {10, 3, 13, 33, 7, 10, 14, 1, 10, 10, 2, 4, 13};
  for (int id = 0; id < OPTIONS_CLASS_COUNT; ++id) {
    const OptionClass& table = GetOptionClass(static_cast<OptionClassId>(id));
    SCOPED_TRACE(table.m_className);
    EntityType* type = GetOptionType(static_cast<OptionClassId>(id));
    // An assertion rather than an expectation, because the next line dereferences the type.
    ASSERT_NE(nullptr, type);
    // The option classes share this one parent type.
    EXPECT_STREQ("EditorPreferences", type->GetParent()->GetName().CStr());
    EXPECT_EQ(counts[id], table.m_propertyCount);
    Preferences* options = Options(static_cast<OptionClassId>(id));
    ASSERT_NE(nullptr, options);
    EXPECT_STREQ(table.m_entityName, options->GetName());
    EXPECT_EQ(type, options->GetType());
    const std::vector<const OptionFixtureRow*> fixture = OptionFixtureRowsOf(table.m_className);
    // Must stop the test on a mismatch: the loop below indexes the fixture with the table's slot
    // numbers and would run past its end if rows were missing.
    ASSERT_EQ(static_cast<size_t>(table.m_propertyCount), fixture.size());
    for (int slot = 0; slot < table.m_propertyCount; ++slot) {
      const OptionProperty& row = table.m_properties[slot];
      const OptionFixtureRow& expected = *fixture[slot];
      SCOPED_TRACE(row.m_name);
      EXPECT_STREQ(expected.name, row.m_name);
      const int32_t propertyId = GetPropertyId(row.m_name);
      // The property has to be known before it is looked up, since the result of FindPropertyType
      // is dereferenced without a further check.
      ASSERT_TRUE(type->HasProperty(propertyId));
      const PropertyType* property = FindPropertyType(static_cast<uint32_t>(propertyId));
      // The registry keeps property names in lower case, so "toolbar_paddingX" is stored as
      // "toolbar_paddingx". The id is still found from the mixed-case name, as the HasProperty
      // check above shows.
      Str lower(row.m_name);
      EXPECT_STREQ(lower.ToLower().CStr(), property->GetName().CStr());
      // A row without descriptor registers the empty one.
      EXPECT_STREQ(expected.descriptor, type->GetPropertyEditorDescriptor(propertyId));
      // Sized for the widest value and zeroed for each property, so nothing read for the previous
      // slot can pass for this one's default.
      ValueCell value[kMaxValueCells] = {};
      options->GetProperty(propertyId, value);
      // The engine's own row chooses how the cell is read, because a ValueCell carries no type;
      // reading it as another kind would misinterpret its bits.
      switch (row.m_kind) {
        case OPTION_TRUTH: EXPECT_EQ(std::string(expected.defaultText) == "true", GetCellTruth(value)); break;
        case OPTION_INTEGER: EXPECT_EQ(std::atoi(expected.defaultText), GetCellInt(value)); break;
        case OPTION_NUMBER: EXPECT_FLOAT_EQ(static_cast<float>(std::atof(expected.defaultText)), GetCellFloat(value)); break;
        // Compared with the engine's m_text, since the fixture describes some of these defaults in
        // words. A null m_text must read back as an empty string, not as null.
        case OPTION_STRING: EXPECT_STREQ(row.m_text ? row.m_text : "", GetCellText(value)); break;
        case OPTION_COLOR:
          // A script vector has three components, so alpha is not visible here; the setter test
          // checks it through GetColor.
          for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(row.m_default[c], GetCellFloat(value + c));
          break;
        case OPTION_ENTITY: EXPECT_EQ(nullptr, GetCellPointer(value)); break;
        case OPTION_LIST: EXPECT_EQ(0, ListType::GetStorage(value)->Count()); break;
      }
    }
  }
}

// Pins texts that are easily "tidied" by accident. The editor reads its controls out of the
// descriptors and other code finds types by name, so these strings are data, and a change of
// spelling or punctuation is a change of behaviour.
TEST_F(OptionsTest, TextsAreVerbatim) {
  // The data type is looked up under exactly this spelling, which differs from the class name in
  // the fixture rows.
  EXPECT_NE(nullptr, FindDataTypeByName("LocalicationOptions"));
  EXPECT_EQ("control=dropdown|items=English:0,French:1,Italian:2,German:3,Spanish:4,Danish:5|caption=Languages",
            Descriptor(OPTIONS_LOCALIZATION, "languageID"));
  // The comma after the last item, just before the bar, is part of the expected text.
  EXPECT_EQ("control=dropdown|items=None:0,By class:1,By config string:2,|caption=Grouping|category=Nope properties "
            "window",
            Descriptor(OPTIONS_EDITOR_MODE, "nodePropertyOptions_Grouping"));
  EXPECT_EQ("control=spinner|min=100.0|max=100.0|clamp=false|caption=Easy Place Offset|category=Easy Place",
            Descriptor(OPTIONS_VIEWPORT, "viewportOptions_easyPlaceOffset"));
  EXPECT_EQ("", Descriptor(OPTIONS_RENDER, "renderOptions_aiDebugRenderingFlags"));
  EXPECT_EQ("", Descriptor(OPTIONS_ALIGN_NODE, "alignNode_posX"));
  EXPECT_EQ("", Descriptor(OPTIONS_EDITOR_MODE, "annotationsPanelOptions_CustomName"));
  // The number behind each item is the value stored, not its position in the list: CUBE comes
  // second but stores 2, and PLANAR comes third but stores 1. The render configuration test relies
  // on the same numbers.
  EXPECT_EQ("control=dropdown|caption=Reflections|items=NONE:0,CUBE:2,PLANAR:1|category=DeferredRendering",
            Descriptor(OPTIONS_RENDER, "renderOptions_reflections"));
  // Messages have ids and descriptors of their own, apart from the properties; this one makes the
  // editor show a button.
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
  // GetColor returns the stored floats of the slot, in the range 0 to 1. Index 1 is green, so the
  // 206 of (255, 206, 33) must read as 206/255, about 0.808.
  const float* selected = toolbar->GetColor(toolbar->FindSlot("toolbar_buttonColorSelected"));
  EXPECT_FLOAT_EQ(206 / 255.0f, selected[1]);
  EXPECT_STREQ("C:\\VelmarMovieDump", Options(OPTIONS_GENERAL_EDITOR)->GetText(
                                          Options(OPTIONS_GENERAL_EDITOR)->FindSlot("generalEditorOptions_aviDumpPath")));
}

// Writes values through the setters and reads them back by another route where there is one, so
// that an error shared by a setter and its matching getter does not go unnoticed.
TEST_F(OptionsTest, SettersClampStoreColoursAndTexts) {
  // The limits are those in the property's descriptor, min=0.4 and max=3.0: 5.0 is cut to 3.0, and
  // 0.1 is raised to 0.4.
  SetCursorScaleFactor(5.0f);
  EXPECT_FLOAT_EQ(3.0f, GetCursorScaleFactor());
  SetCursorScaleFactor(0.1f);
  EXPECT_FLOAT_EQ(0.4f, GetCursorScaleFactor());
  ValueCell value[kMaxValueCells] = {};
  // The same clamp must hold on the script path: 7.0 written as a property arrives as 3.0. The
  // value before was 0.4, so a write that was dropped would also show.
  SetCellFloat(value, 7.0f);
  Set(Options(OPTIONS_VIEWPORT), "viewportOptions_cursorScaleFactor", value);
  EXPECT_FLOAT_EQ(3.0f, GetCursorScaleFactor());

  Preferences* snap = Options(OPTIONS_SNAP);
  // One component per cell, red, green and blue in that order. The first of these calls also
  // overwrites the 7.0 left over from the cursor scale.
  SetCellFloat(value, 0.5f);
  SetCellFloat(value + 1, 0.5f);
  SetCellFloat(value + 2, 0.5f);
  Set(snap, "snapping_mainGridColor", value);
  const float* color = snap->GetColor(snap->FindSlot("snapping_mainGridColor"));
  EXPECT_FLOAT_EQ(0.5f, color[0]);
  EXPECT_FLOAT_EQ(0.5f, color[1]);
  EXPECT_FLOAT_EQ(0.5f, color[2]);
  // No alpha was written into the value, yet the stored colour has to be opaque: the setter takes
  // three components from the script and leaves alpha at 1.
  EXPECT_FLOAT_EQ(1.0f, color[3]);

  Preferences* tab = Options(OPTIONS_EDITOR_TAB_WINDOW);
  // The empty string is a value like any other. It must replace the default "Scene" and read back
  // as empty, not fall back to the default.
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
  // One true cell serves both of the writes that follow.
  SetCellTruth(value, true);
  Set(render, "renderOptions_showAiRayCasts", value);
  Set(render, "renderOptions_showAiMesh", value);
  Get(render, "renderOptions_aiDebugRenderingFlags", out);
  // 5 is 4 + 1: the two switches own different bits, and setting the second must keep the bit of
  // the first. A setter that stored the whole word would leave 4 or 1 here.
  EXPECT_EQ(5, GetCellInt(out));
  // The other direction: writing the word as 0 has to turn off the switches that read from it,
  // including the two just set. The loop asks each switch through its own property.
  SetCellInt(value, 0);
  Set(render, "renderOptions_aiDebugRenderingFlags", value);
  for (const char* name : {"renderOptions_showAiGraph", "renderOptions_showAiMesh", "renderOptions_showAiPathDataGeneration",
                           "renderOptions_showAiRayCasts", "renderOptions_showAiPathObjectInfo"}) {
    Get(render, name, out);
    EXPECT_FALSE(GetCellTruth(out)) << name;
  }
}

// Tells whether a collected list contains the property at all. A property that is listed but
// disabled or read-only still counts as listed; those states are checked separately.
bool Listed(Entity* entity, PropertyInstanceList& list, const char* name) {
  return FindPropertyInstance(GetPropertyId(name), entity, list) != nullptr;
}

// A collected list is a snapshot of the entity's state at that moment, so after a switch is
// changed the list has to be deleted and collected again before the effect can be seen. The test
// covers the different ways a switch acts on other properties: making them read-only, disabling
// them or leaving them out of the list.
TEST_F(OptionsTest, ListingsShowOnlyTheOptionsAndFollowTheirSwitches) {
  Preferences* editor = Options(OPTIONS_GENERAL_EDITOR);
  PropertyInstanceList list;
  editor->CollectPropertyInstances(list);
  // The count equals the class's own options, 13 for this class, so nothing inherited from the
  // parent types is listed; the check for "name" gives one example.
  EXPECT_EQ(GetOptionClass(OPTIONS_GENERAL_EDITOR).m_propertyCount, list.Count());
  EXPECT_FALSE(Listed(editor, list, "name"));
  // Points to the property's instance in the list just collected, so it is looked up anew after
  // the list is deleted and collected again.
  ValueCell* volume = FindPropertyInstance(GetPropertyId("generalEditorOptions_masterVolume"), editor, list);
  ASSERT_NE(nullptr, volume);
  // An instance is a run of cells, and PI_READONLY is the offset of the cell that holds the
  // read-only flag.
  EXPECT_FALSE(GetCellTruth(volume + PI_READONLY));
  DeletePropertyInstances(list);
  ValueCell value[kMaxValueCells] = {};
  SetCellTruth(value, true);
  // Muting makes the master volume read-only, though it stays in the list.
  Set(editor, "generalEditorOptions_isMuted", value);
  editor->CollectPropertyInstances(list);
  volume = FindPropertyInstance(GetPropertyId("generalEditorOptions_masterVolume"), editor, list);
  EXPECT_TRUE(GetCellTruth(volume + PI_READONLY));
  DeletePropertyInstances(list);
  const PropertyDescriptor* selected =
      GetOptionType(OPTIONS_GENERAL_EDITOR)->FindPropertyDescriptor(GetPropertyId("generalEditorOptions_selectedNodes"));
  // IsPropertyEnabled asks the entity directly and needs no collected list. The selected nodes are
  // enabled as long as undoSelection is on, which is its default.
  EXPECT_TRUE(editor->IsPropertyEnabled(selected));
  // From here to the end of the test the shared value stays false: the writes to
  // toolbar_useSystemColors and renderOptions_useLightColorForLightAnnotations below depend on it.
  // Reusing the variable for something else in between would change what they switch.
  SetCellTruth(value, false);
  Set(editor, "generalEditorOptions_undoSelection", value);
  EXPECT_FALSE(editor->IsPropertyEnabled(selected));

  Preferences* toolbar = Options(OPTIONS_TOOLBAR);
  toolbar->CollectPropertyInstances(list);
  // With system colours on, the default, the explicit colours are disabled and the blend factors
  // enabled. After the switch goes off the two checks must come out the other way round.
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
  // Unlike the toolbar's colours, these are missing from the list and not just disabled while the
  // light's own colour is used, so Listed is the right question here and IsEnabled is not.
  EXPECT_FALSE(Listed(render, list, "renderOptions_primaryColorForLightAnnotations"));
  EXPECT_FALSE(Listed(render, list, "renderOptions_secondaryColorForLightAnnotations"));
  DeletePropertyInstances(list);
  Set(render, "renderOptions_useLightColorForLightAnnotations", value);
  render->CollectPropertyInstances(list);
  EXPECT_TRUE(Listed(render, list, "renderOptions_primaryColorForLightAnnotations"));
  DeletePropertyInstances(list);

  // For these two classes no switch is touched: the string is read-only already in the freshly
  // registered state.
  for (OptionClassId id : {OPTIONS_EDITOR_TAB_WINDOW, OPTIONS_ENTITY_TABLE}) {
    Preferences* options = Options(id);
    options->CollectPropertyInstances(list);
    const char* name = id == OPTIONS_ENTITY_TABLE ? "entityTable_currentProfile" : "editorTabWindowOptions_activeTab";
    EXPECT_TRUE(GetCellTruth(FindPropertyInstance(GetPropertyId(name), options, list) + PI_READONLY));
    DeletePropertyInstances(list);
  }
}

// "getdrawannotationprimitives" reads the render options' slot 0 and the
// annotator reads the option by key: both name "renderOptions_drawAnnotation".
TEST_F(OptionsTest, TheDrawAnnotationOptionIsTheFirstRenderSlot) {
  // The slot number is fixed by the table's order, so a new render option placed before this one
  // would break the reader that uses slot 0 directly.
  Preferences* render = Options(OPTIONS_RENDER);
  ASSERT_EQ(0, render->FindSlot("renderOptions_drawAnnotation"));
  RenderOptionsSource* source = GetPreferencesRenderOptions();
  // The fallback passed to GetTruth is the opposite of the expected value. If the source did not
  // find the key it would return the fallback, and the comparison would fail in both rounds
  // instead of passing by luck in one.
  for (bool on : {false, true}) {
    render->SetTruth(0, on);
    EXPECT_EQ(on, source->GetTruth("renderOptions_drawAnnotation", !on));
  }
}

// The renderer's render-options source reads the entity's current values.
TEST_F(OptionsTest, TheRenderOptionsSourceReadsTheEntity) {
  // Fetched once, before the writes below. The second group of checks uses the same pointer, so it
  // shows that the source reads the entity at each call and keeps no copy from the time it was
  // fetched.
  RenderOptionsSource* source = GetPreferencesRenderOptions();
  Preferences* render = Options(OPTIONS_RENDER);
  // 0 is the Deferred item of the render pipe's dropdown; the 1 written below is Simple.
  EXPECT_EQ(0, source->GetRenderPipe());
  EXPECT_FALSE(source->GetShowSafeArea());
  // GetWord returns an unsigned word while the source returns an int, hence the cast. The default
  // is taken from the entity here, and the later checks use fixed numbers.
  EXPECT_EQ(static_cast<int>(render->GetWord(render->FindSlot("renderOptions_reflections"))), source->GetReflections());
  render->SetWord(render->FindSlot("renderOptions_renderPipe"), 1);
  render->SetTruth(render->FindSlot("renderOptions_showSafeArea"), true);
  render->SetWord(render->FindSlot("renderOptions_reflections"), 2);
  EXPECT_EQ(1, source->GetRenderPipe());
  EXPECT_TRUE(source->GetShowSafeArea());
  EXPECT_EQ(2, source->GetReflections());
}

// The configuration keys start with "renderOption_", the properties with "renderOptions_".
// ApplyRenderConfiguration carries the values from one to the other, and the test reads the slots
// directly to see what arrived.
TEST_F(OptionsTest, RenderConfigurationReachesTheProperties) {
  Preferences* render = Options(OPTIONS_RENDER);
  auto word = [&](const char* name) { return render->GetWord(render->FindSlot(name)); };
  auto truth = [&](const char* name) { return render->GetTruth(render->FindSlot(name)); };
  ConfigSystem config;
  // Case matters for these words: upper-case "CUBE" leaves reflections at 1, which is also the
  // default, while lower-case "cube" in the second round gives 2.
  config.Set("renderOption_reflections", "CUBE");
  // "medium" becomes 1, a level the configuration can reach although the editor's dropdown offers
  // just LOW:0 and HIGH:2.
  config.Set("renderOption_shaderQuality", "medium");
  config.Set("renderOption_shadowFilterQuality", "high");
  // Truths are given once as "false" and once as "0"; both have to turn off an option that is on
  // by default.
  config.Set("renderOption_renderShadows", "false");
  config.Set("renderOption_renderAntialiasing", "0");
  ApplyRenderConfiguration(config);
  EXPECT_EQ(1u, word("renderOptions_reflections"));
  EXPECT_EQ(1u, word("renderOptions_shaderQuality"));
  EXPECT_EQ(2u, word("renderOptions_shadowFilterQuality"));
  EXPECT_FALSE(truth("renderOptions_renderShadows"));
  EXPECT_FALSE(truth("renderOptions_renderAntialiasing"));
  // No key for grass has been set so far, so its default must survive the first round.
  EXPECT_TRUE(truth("renderOptions_renderGrass"));
  // The same ConfigSystem is used again: setting a key a second time replaces its value, so shader
  // quality goes from 1 to 0, and the keys not repeated here are still present when the
  // configuration is applied again.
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

// Copies the names into std::string so that two lists compare by content, gtest can print them,
// and the result no longer depends on the list.
std::vector<std::string> Names(const LogChannelList& list) {
  std::vector<std::string> names;
  for (const LogChannelName& name : list) names.emplace_back(name.CStr());
  return names;
}

// Reads a list(string) value cell by cell. A list without storage gives an empty vector, the same
// as a list with no elements.
std::vector<std::string> ScriptTexts(const ValueCell* list) {
  std::vector<std::string> texts;
  const ListStorage* storage = ListType::GetStorage(list);
  for (int i = 0; storage && i < storage->Count(); ++i) texts.emplace_back(GetCellText(&(*storage)[i]));
  return texts;
}

// A script list of strings the test owns (destroyed with the object).
struct ScriptStringList {
  // Builds the value as the script runtime would: the list type initialises the cell, then the
  // storage grows by one element per text. With {"network", "ai"}, at is 0 and then 1.
  explicit ScriptStringList(const std::vector<const char*>& texts) {
    m_type = ResolveDataType("list(string)");
    // m_cell has no initial value of its own, so it is cleared before InitValue works on it.
    ClearCell(&m_cell);
    m_type->InitValue(&m_cell);
    ListStorage* storage = ListType::GetStorage(&m_cell);
    for (const char* text : texts) {
      ValueCell copy;
      // Gives the destination a defined state, since CopyValue would otherwise be handed an
      // uninitialised cell.
      SetCellText(&copy, nullptr);
      // A string cell holds the pointer to its text. This one merely borrows the literal and
      // serves as the source of the copy.
      const ValueCell source = reinterpret_cast<ValueCell>(text);
      // The string type makes the element, so that DestroyValue on the list later finds an element
      // of the kind it expects, and not a bare pointer to a literal.
      g_stringType->CopyValue(&source, &copy);
      const int at = storage->Count();
      // EXPECT instead of ASSERT, because gtest's ASSERT macros return from the function and
      // cannot be used in a constructor.
      EXPECT_TRUE(storage->Resize(at + 1));
      (*storage)[at] = copy;
    }
  }
  // The object must not be copied: a copy would hold the same cell, and both destructors would
  // destroy the one list.
  ~ScriptStringList() { m_type->DestroyValue(&m_cell); }
  DataType* m_type;
  // Tests pass its address to Set, so the object has to live until that call returns.
  ValueCell m_cell;
};

// Both lists, known and subscribed channels, share one changed flag. A write from C++ or from a
// script raises it, and reading a list through its C++ getter clears it; this is how the log
// system learns that it has to rebuild its filter.
TEST_F(OptionsTest, LogChannelListsLiveInTheEngineOptionsWithChangeFlags) {
  GeneralEngineOptions* options = GetGeneralEngineOptions();
  ASSERT_NE(nullptr, options);
  // The flag has to start out clear, or the check after SetLogChannels would prove nothing.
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
  // This write goes through the script property and not through a C++ setter, and must still raise
  // the flag.
  Set(options, "generalEngineOptions_subscribedLogChannels", &subscribed.m_cell);
  EXPECT_TRUE(options->HasChangedLogChannels());
  // out still holds "render" and "sound" from the read above, so the single name expected next
  // also shows that the getter replaces the contents and does not append to them.
  ASSERT_TRUE(options->GetSubscribedLogChannels(out));
  EXPECT_EQ(Names(out), std::vector<std::string>{"sound"});
  EXPECT_FALSE(options->HasChangedLogChannels());
  // The copy handed out is the caller's: changing it changes nothing here.
  out.PushBack(LogChannelName("ai"));
  // out now holds "sound" and "ai"; reading again has to bring back the stored list alone.
  ASSERT_TRUE(options->GetSubscribedLogChannels(out));
  EXPECT_EQ(Names(out), std::vector<std::string>{"sound"});
}

// Follows the channel lists in both directions: a subscription made in the log system must appear
// in the option properties, and lists written through the properties must reach the log system's
// filter.
TEST_F(OptionsTest, TheLogChannelSystemReadsAndWritesTheEngineOptions) {
  LogChannelSystem* system = LogChannelSystem::GetInstance();
  GeneralEngineOptions* options = GetGeneralEngineOptions();
  // The system knows the options through their LogChannelListOwner base. The cast makes both sides
  // the same pointer type, and registering the option types in SetUp is what put the owner in
  // place.
  ASSERT_EQ(static_cast<LogChannelListOwner*>(options), system->GetChannelListOwner());
  RegisterMainThread();
  // Channel names are folded to lower case, so "Network" is stored as "network". Subscribing to an
  // unknown channel also adds it to the known ones, which is why it is expected in both lists.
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
  // Asking for the filter is the use that brings it up to date. Its keys are the known channels
  // and the truth tells whether a channel is subscribed: "ai" is in both lists, "network" just in
  // the known one. The entries come out sorted by name, not in the order of the known list.
  for (const auto& node : system->GetFilter()) entries.emplace_back(node.GetKey().CStr(), node.GetValue());
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, bool>>{{"ai", true}, {"network", false}}));
  // Rebuilding the filter read the lists, and that cleared the flag.
  EXPECT_FALSE(options->HasChangedLogChannels());
  // With the options gone, no channel is known.
  UnregisterOptionTypes();
  // The options pointer belongs to the registration that was just undone, so it is not used from
  // here on.
  EXPECT_EQ(nullptr, system->GetChannelListOwner());
  EXPECT_EQ(0, system->GetFilter().GetCount());
  // TearDown unregisters the types again and expects to find them registered.
  RegisterOptionTypes();
}

// Lines logged on other threads copy the lists out while the main thread
// keeps replacing them through the property: each rebuild sees one whole
// list (under the sanitizers a torn or freed list is reported).
TEST_F(OptionsTest, LoggingThreadsReadTheChannelListsWhileScriptsReplaceThem) {
  LogChannelSystem* system = LogChannelSystem::GetInstance();
  GeneralEngineOptions* options = GetGeneralEngineOptions();
  // The two lists differ in length and share no name, so a mixture of both, or a part of one,
  // matches neither and is counted.
  ScriptStringList first({"a", "b"});
  ScriptStringList second({"c", "d", "e"});
  system->SetIgnoreLogChannels(false);  // lines take the filter path
  std::atomic<bool> stop(false);
  std::atomic<int> torn(0);
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    // The threads capture the locals of this test by reference, so they have to be joined before
    // it returns. The output list is declared inside, giving each thread its own.
    readers.emplace_back([&]() {
      LogChannelList out(kLogMemoryCategory, ALLOCATOR_DEFAULT);
      while (!stop.load()) {
        // A read that reports failure is tried again and not counted as torn.
        if (!options->GetLogChannels(out)) continue;
        const std::vector<std::string> names = Names(out);
        // An empty list is allowed too, because a reader may get its turn before the main thread
        // has made its first write.
        if (names != std::vector<std::string>{"a", "b"} && names != std::vector<std::string>{"c", "d", "e"} &&
            !names.empty()) {
          ++torn;
        }
        // Sends a line through the log system as well, so that its filter is consulted and rebuilt
        // on these threads while the lists change, besides the direct reads above.
        system->Filter("[a] line\n");
      }
    });
  }
  // Even rounds write the first list and odd rounds the second, so each of the 300 writes replaces
  // a list by a different one.
  for (int i = 0; i < 300; ++i) Set(options, "generalEngineOptions_logChannels", i % 2 ? &second.m_cell : &first.m_cell);
  stop.store(true);
  // A std::thread destroyed while still joinable ends the program, so the joins are not optional.
  // They also guarantee that the counter below has its final value.
  for (std::thread& reader : readers) reader.join();
  // The log system is a single shared instance, so the setting is switched back for the tests that
  // run later.
  system->SetIgnoreLogChannels(true);
  // The threads merely count, and the verdict falls here on the main thread, once they have
  // finished.
  EXPECT_EQ(0, torn.load());
}

}  // namespace
