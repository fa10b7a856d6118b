// The option sets: every property with its default, its native accessor names
// and its editor descriptor, in registration order.
#include "main/preferences.h"

#include "kernel/script/interface/registries.h"

namespace {

// The row helpers below all end here, so this is the one place that depends on the field order of
// OptionProperty. The initialiser is positional: a field added to that struct or moved in it must
// be matched here. The parameters are in another order than the fields, with the defaults ahead of
// the accessor names.
constexpr OptionProperty Row(const char* name, OptionKind kind, float a, float b, float c, const char* text,
                             const char* getter, const char* setter, const char* descriptor) {
  // A default is up to three numbers or one text, and both places exist in every row. The values
  // at the end are the neutral ones for what Flags, Clamp and Bit may fill in afterwards: limits
  // of 0 and 0, no flags to set or clear, word slot -1 for a row tied to no other row, and an
  // empty bit mask.
  return OptionProperty{name, kind, getter, setter, descriptor, {a, b, c}, text, 0.0f, 0.0f, 0u, 0u, -1, 0u};
}
// A truth value is kept as the number 1 or 0 in the first default, so it shares the float storage
// of the numeric kinds and needs no field of its own.
constexpr OptionProperty T(const char* name, bool value, const char* getter, const char* setter,
                           const char* descriptor) {
  return Row(name, OPTION_TRUTH, value ? 1.0f : 0.0f, 0, 0, nullptr, getter, setter, descriptor);
}
// The integer default travels as a float. That is exact up to 16777216, 2 to the power of 24, and
// a larger one could be rounded. The largest integer default in these tables is 10.
constexpr OptionProperty I(const char* name, int value, const char* getter, const char* setter,
                           const char* descriptor) {
  return Row(name, OPTION_INTEGER, static_cast<float>(value), 0, 0, nullptr, getter, setter, descriptor);
}
// The value goes in as the first default and the other two stay 0. The limits that a descriptor
// names are only text here; Clamp is what puts limits into the row as numbers.
constexpr OptionProperty N(const char* name, float value, const char* getter, const char* setter,
                           const char* descriptor) {
  return Row(name, OPTION_NUMBER, value, 0, 0, nullptr, getter, setter, descriptor);
}
// The default goes into the text field and the numbers stay 0. A null value is allowed and gives a
// row without a default text, as the startup scene has.
constexpr OptionProperty S(const char* name, const char* value, const char* getter, const char* setter,
                           const char* descriptor) {
  return Row(name, OPTION_STRING, 0, 0, 0, value, getter, setter, descriptor);
}
// The one kind that uses all three default numbers, in the order red, green, blue and on a scale
// from 0 to 1. The highlight of the AI editor mode, for example, is stored as 0, 0.2 and 0.4.
constexpr OptionProperty C(const char* name, float r, float g, float b, const char* getter, const char* setter,
                           const char* descriptor) {
  return Row(name, OPTION_COLOR, r, g, b, nullptr, getter, setter, descriptor);
}
// For a list the text field holds the list's type, such as list(string), and not a default value,
// so code that reads the text must look at the kind first. There is no descriptor parameter: the
// row gets a null one.
constexpr OptionProperty L(const char* name, const char* listType, const char* getter, const char* setter) {
  return Row(name, OPTION_LIST, 0, 0, 0, listType, getter, setter, nullptr);
}
// An entity reference has no default to give: the numbers are 0, and the text and the descriptor
// are null.
constexpr OptionProperty E(const char* name, const char* getter, const char* setter) {
  return Row(name, OPTION_ENTITY, 0, 0, 0, nullptr, getter, setter, nullptr);
}
// Takes the row by value and returns the changed copy, so that it can be wrapped around a row
// inside a constant table. The masks replace those already there: a second Flags around the same
// row would discard the first and not add to it. The set mask comes before the clear mask, so (0,
// 0x10) fills only the clear mask and (0x01, 0) only the set mask.
constexpr OptionProperty Flags(OptionProperty row, uint32_t set, uint32_t clear) {
  row.m_flagsSet = set;
  row.m_flagsClear = clear;
  return row;
}
// Writes limits into the row as numbers, without looking at the default or at the descriptor. The
// descriptor's own min and max are separate text, so a row that has both needs them kept equal by
// hand.
constexpr OptionProperty Clamp(OptionProperty row, float low, float high) {
  row.m_clampMin = low;
  row.m_clampMax = high;
  return row;
}
// Ties a truth row to one bit of an integer row, named by its slot. The last argument is the mask
// with the bit already shifted into place and not the bit's position: the path data generation row
// passes 1u << 3, which is 8. Each row sharing a word needs a mask of its own, or two switches
// would stand for the same bit.
constexpr OptionProperty Bit(OptionProperty row, int wordSlot, uint32_t bit) {
  row.m_wordSlot = wordSlot;
  row.m_bit = bit;
  return row;
}

// Counts a table's rows at compile time, as an int. It needs the array itself: with a pointer it
// would divide the pointer's size by the row's and give a wrong count.
#define COUNT(table) static_cast<int>(sizeof(table) / sizeof(table[0]))

// A descriptor is a text of key=value pairs parted by bars. The items of a dropdown are
// label:value pairs, and the row's default is one of the values: speed index 4 is 1x, and since
// each step doubles the speed, 0 is 1/16x and 8 is 16x. Literals split over two lines are joined
// with nothing between them, so the blank that ends the first half of the camera mode's caption is
// needed.
const OptionProperty kCamera[] = {
    I("cameraOptions_cameraSpeedIndex", 4, "CameraOptions::GetCameraSpeedIndex", "CameraOptions::SetCameraSpeedIndex",
      "control=dropdown|items=1/16x:0,1/8x:1,1/4x:2,1/2x:3,1x:4,2x:5,4x:6,8x:7,16x:8|caption=Camera speed|category=Camera"),
    N("cameraOptions_cameraSpeedFactor", 2.0f, "CameraOptions::GetCameraSpeedFactor",
      "CameraOptions::SetCameraSpeedFactor",
      "control=spinner|min=0.0|max=10.0|clamp=true|caption=Speed factor|category=Camera"),
    Flags(I("cameraOptions_cameraMode", 0, "CameraOptions::GetCameraMode", "CameraOptions::SetCameraMode",
            "control=dropdown|items=Fly mode:0,Orbit mode:1,Helicopter mode:2,First person mode:3|caption=Camera "
            "mode|category=Camera"),
          0, 0x10),
    T("cameraOptions_useEditorCameraInPlayMode", false, "CameraOptions::GetUseEditorCameraInPlayMode",
      "CameraOptions::SetUseEditorCameraInPlayMode", "control=truth|caption=Override game camera|category=Camera"),
    T("cameraOptions_autoZoomToExtents", true, "CameraOptions::GetAutoZoomToExtents",
      "CameraOptions::SetAutoZoomToExtents", "control=truth|caption=Auto zoom to extents|category=Camera"),
    I("cameraOptions_defaultBaseOffset", 6, "CameraOptions::GetDefaultBaseOffset",
      "CameraOptions::SetDefaultBaseOffset",
      "control=slider|min=0.0|max=20.0|caption=Default base offset|category=Camera"),
    N("cameraOptions_firstpersonOffset", 2.0f, "CameraOptions::GetFirstPersonOffset",
      "CameraOptions::SetFirstPersonOffset",
      "control=slider|min=0.0|max=20.0|caption=Offset from Ground|category=Camera"),
};

// The cell size is held as an index: the size is 0.25 doubled that many times, so the default 5
// means 0.25 * 32 = 8 and the last item, 10, means 256. The grid size is the number itself. The
// accessor names do not always mirror the property, as snapping_snapToPivot with GetPivotSnap
// shows, so they cannot be derived from it; being strings, they are not checked by the compiler
// either.
const OptionProperty kSnap[] = {
    Flags(T("snapping_enabled", false, "SnapOptions::GetSnappingEnabled", "SnapOptions::SetSnappingEnabled",
            "control=truth|caption=Snapping enabled|category=Snapping"),
          0, 0x10),
    N("snapping_snapThreshold", 1.0f, "SnapOptions::GetSnapThreshold", "SnapOptions::SetSnapThreshold",
      "control=spinner|min=0.0|max=1000.0|clamp=true|caption=Snapping threshold|category=Snapping"),
    T("snapping_snapToPivot", false, "SnapOptions::GetPivotSnap", "SnapOptions::SetPivotSnap",
      "control=truth|caption=Snap pivot|category=Snapping|subcategory=Source"),
    T("snapping_sourceBBoxSnap", false, "SnapOptions::GetSourceBBoxSnap", "SnapOptions::SetSourceBBoxSnap",
      "control=truth|caption=Snap source BBox|category=Snapping|subcategory=Source"),
    T("snapping_snapToGrid", false, "SnapOptions::GetSnapToGrid", "SnapOptions::SetSnapToGrid",
      "control=truth|caption=Snap to active grid|category=Snapping|subcategory=Target"),
    T("snapping_targetBBoxSnap", false, "SnapOptions::GetSnapToTargetBBox", "SnapOptions::SetSnapToTargetBBox",
      "control=truth|caption=Snap to target BBox|category=Snapping|subcategory=Target"),
    N("snapping_snapAngle", 45.0f, "SnapOptions::GetSnapAngle", "SnapOptions::SetSnapAngle",
      "control=spinner|min=0.0|max=360.0|delta=0.1|clamp=true|caption=Snap to angle|category=Snapping"),
    I("snapping_mainGridSize", 10, "SnapOptions::GetMainGridSize", "SnapOptions::SetMainGridSize",
      "control=slider|min=10|max=100|delta=10|caption=Grid size|category=Main Grid"),
    I("snapping_mainGridCellSizeIndex", 5, "SnapOptions::GetMainGridCellSizeIndex",
      "SnapOptions::SetMainGridCellSizeIndex",
      "control=dropdown|caption=Grid cell size|items=size 0.25:0,size 0.5:1,size 1:2,size 2:3,size 4:4,size 8:5,size "
      "16:6,size 32:7,size 64:8,size 128:9,size 256:10|category=Main Grid"),
    C("snapping_mainGridColor", 1, 1, 1, "SnapOptions::GetMainGridColorAsVector",
      "SnapOptions::SetMainGridColorAsVector", "control=colorrgb|caption=Grid color|category=Main Grid"),
};

// The pivot scale factor is the only row in these tables wrapped in Clamp. Its limits, 0.4 and
// 3.0, stand in the descriptor as well, and a change to one place needs the same change in the
// other. Of the dropdown defaults, 1 means Bounding box for the selection highlight and Smart
// selection for the selection mode.
const OptionProperty kViewport[] = {
    T("viewportOptions_showGrid", true, "ViewportOptions::GetShowGrid", "ViewportOptions::SetShowGrid",
      "control=truth|caption=Show grid|category=Main View"),
    T("viewportOptions_showHelpers", true, "ViewportOptions::GetShowHelpers", "ViewportOptions::SetShowHelpers",
      "control=truth|caption=Show helper models|category=Main View"),
    I("viewportOptions_selectionHighlightMode", 1, "ViewportOptions::GetSelectionHighlightMode",
      "ViewportOptions::SetSelectionHighlightMode",
      "control=dropdown|caption=Selection highlight|items=No highlight:0,Bounding box:1,Mesh:2,Model:3|category=Main "
      "View"),
    I("viewportOptions_selectionMode", 1, "ViewportOptions::GetSelectionMode", "ViewportOptions::SetSelectionMode",
      "control=dropdown|caption=Selection mode|items=Detail selection:0,Smart selection:1|category=Main View"),
    T("viewportOptions_alignToNormal", false, "ViewportOptions::GetAlignToNormal", "ViewportOptions::SetAlignToNormal",
      "control=truth|caption=Align To Normal|category=Easy Place"),
    T("viewportOptions_enableEasyPlaceOffset", false, "ViewportOptions::GetEnableEasyPlaceOffset",
      "ViewportOptions::SetEnableEasyPlaceOffset",
      "control=truth|caption=Enable Easy Place Offset|category=Easy Place"),
    N("viewportOptions_easyPlaceOffset", 0.0f, "ViewportOptions::GetEasyPlaceOffset",
      "ViewportOptions::SetEasyPlaceOffset",
      "control=spinner|min=100.0|max=100.0|clamp=false|caption=Easy Place Offset|category=Easy Place"),
    N("viewportOptions_easyPlaceRotation", 5.0f, "ViewportOptions::GetEasyPlaceRotation",
      "ViewportOptions::SetEasyPlaceRotation",
      "control=spinner|min=-360.0|max=360.0|clamp=false|caption=Easy Place Rotation Delta|category=Easy Place"),
    C("viewportOptions_cursorHighlightColor", 1, 1, 0, "ViewportOptions::GetCursorHighlightColorAsVector",
      "ViewportOptions::SetCursorHighlightColorAsVector",
      "control=colorrgb|caption=Pivot highlight color|category=Pivot"),
    Clamp(N("viewportOptions_cursorScaleFactor", 1.0f, "ViewportOptions::GetCursorScaleFactor",
            "ViewportOptions::SetCursorScaleFactor",
            "control=slider|min=0.4|max=3.0|delta=0.2|clamp=true|caption=Pivot scale factor|category=Pivot"),
          0.4f, 3.0f),
};

// The property names have several prefixes, yet the rows form one set: their accessors all belong
// to EditorModeOptions. A lookup therefore needs the full name of the row and cannot build it from
// the class name. The annotations panel rows have a null descriptor, so they describe no editor
// control, but they have accessors like the others. The four highlight colours share one caption
// and category, and only the subcategory tells their controls apart.
const OptionProperty kEditorMode[] = {
    T("editorModeOptions_windowHighlightEnabled", true, "EditorModeOptions::GetWindowHighlightEnabled",
      "EditorModeOptions::SetWindowHighlightEnabled",
      "control=truth|caption=Enable window highlighting|category=Window Border Settings"),
    I("editorModeOptions_windowHighlightSize", 2, "EditorModeOptions::GetWindowHighlightSize",
      "EditorModeOptions::SetWindowHighlightSize",
      "control=slider|min=1|max=5|clamp=true|caption=Window highlight size|category=Window Border Settings"),
    I("nodePropertyOptions_Grouping", 0, "EditorModeOptions::GetNodePropertiesGrouping",
      "EditorModeOptions::SetNodePropertiesGrouping",
      "control=dropdown|items=None:0,By class:1,By config string:2,|caption=Grouping|category=Nope properties window"),
    T("consolePanelOptions_ClearOnStart", false, "EditorModeOptions::GetConsolePanelClearOnStart",
      "EditorModeOptions::SetConsolePanelClearOnStart", "control=truth|caption=Clear on Start|category=Console Panel"),
    T("consolePanelOptions_ClearOnStop", false, "EditorModeOptions::GetConsolePanelClearOnStop",
      "EditorModeOptions::SetConsolePanelClearOnStop", "control=truth|caption=Clear on Stop|category=Console Panel"),
    S("annotationsPanelOptions_CustomName", nullptr, "EditorModeOptions::GetAnnotationsPanelCustomName",
      "EditorModeOptions::SetAnnotationsPanelCustomName", nullptr),
    I("annotationsPanelOptions_RevealFlagsSelected", 0, "EditorModeOptions::GetAnnotationsPanelRevealFlagsSelected",
      "EditorModeOptions::SetAnnotationsPanelRevealFlagsSelected", nullptr),
    I("annotationsPanelOptions_RevealFlagsSiblings", 0, "EditorModeOptions::GetAnnotationsPanelRevealFlagsSiblings",
      "EditorModeOptions::SetAnnotationsPanelRevealFlagsSiblings", nullptr),
    I("annotationsPanelOptions_RevealFlagsNearby", 0, "EditorModeOptions::GetAnnotationsPanelRevealFlagsNearby",
      "EditorModeOptions::SetAnnotationsPanelRevealFlagsNearby", nullptr),
    I("annotationsPanelOptions_RevealFlagsAll", 0, "EditorModeOptions::GetAnnotationsPanelRevealFlagsAll",
      "EditorModeOptions::SetAnnotationsPanelRevealFlagsAll", nullptr),
    C("physicsEditorModeOptions_windowHighlightColor", 1, 1, 0,
      "EditorModeOptions::GetPhysicsWindowHighlightColorAsVector",
      "EditorModeOptions::SetPhysicsWindowHighlightColorAsVector",
      "control=colorrgb|caption=Window highlight color|category=Window Border Settings|subcategory=Physics Editor "
      "Mode Indication"),
    C("terrainEditorModeOptions_windowHighlightColor", 0, 1, 0,
      "EditorModeOptions::GetTerrainWindowHighlightColorAsVector",
      "EditorModeOptions::SetTerrainWindowHighlightColorAsVector",
      "control=colorrgb|caption=Window highlight color|category=Window Border Settings|subcategory=Terrain Editor "
      "Mode Indication"),
    C("aiEditorModeOptions_windowHighlightColor", 0, 0.2f, 0.4f, "EditorModeOptions::GetAIWindowHighlightColorAsVector",
      "EditorModeOptions::SetAIWindowHighlightColorAsVector",
      "control=colorrgb|caption=Window highlight color|category=Window Border Settings|subcategory=AI Editor Mode "
      "Indication"),
    C("generalEditorModeOptions_playModeWindowHighlightColor", 1, 0, 0,
      "EditorModeOptions::GetPlayModeWindowHighlightColorAsVector",
      "EditorModeOptions::SetPlayModeWindowHighlightColorAsVector",
      "control=colorrgb|caption=Window highlight color|category=Window Border Settings|subcategory=Play Mode "
      "Indication"),
};

// The default is the tab's name and not an index. AdjustEditorTabWindow finds this row by its name
// to make it read-only, so a renamed row must be renamed there too.
const OptionProperty kEditorTabWindow[] = {
    S("editorTabWindowOptions_activeTab", "Scene", "EditorTabWindowOptions::GetActiveTab",
      "EditorTabWindowOptions::SetActiveTab",
      "control=string|caption=Active tab on startup|category=Editor Tab Window Settings"),
};

// The executable paths of the production build and the development
// console's address: this build names none.
const OptionProperty kDebugMonitor[] = {
    I("debugMonitorOptions_selectedPlatform", 0, "DebugMonitorOptions::GetSelectedPlatform",
      "DebugMonitorOptions::SetSelectedPlatform",
      "control=string|caption=Selected platform|category=Debug Monitor Settings"),
    T("debugMonitorOptions_useEditorScene", true, "DebugMonitorOptions::GetUseEditorScene",
      "DebugMonitorOptions::SetUseEditorScene", "control=truth|caption=Use editor scene|category=Debug Monitor Settings"),
    T("debugMonitorOptions_generateData", true, "DebugMonitorOptions::GetGenerateData",
      "DebugMonitorOptions::SetGenerateData", "control=truth|caption=Generate data|category=Debug Monitor Settings"),
    T("debugMonitorOptions_overrideGameCamera", false, "DebugMonitorOptions::GetOverrideGameCamera",
      "DebugMonitorOptions::SetOverrideGameCamera",
      "control=truth|caption=Override game camera|category=Debug Monitor Settings"),
    T("debugMonitorOptions_showLog", false, "DebugMonitorOptions::GetShowLog", "DebugMonitorOptions::SetShowLog",
      "control=truth|caption=Show log|category=Debug Monitor Settings"),
    T("debugMonitorOptions_playMode", false, "DebugMonitorOptions::GetPlayMode", "DebugMonitorOptions::SetPlayMode",
      "control=truth|caption=Play mode|category=Debug Monitor Settings"),
    S("debugMonitorOptions_xexFilename", nullptr, "DebugMonitorOptions::GetXexFilename",
      "DebugMonitorOptions::SetXexFilename",
      "control=string|caption=X360 executable filename|category=Debug Monitor Settings"),
    S("debugMonitorOptions_ps3SelfFilename", nullptr, "DebugMonitorOptions::GetPS3SelfFilename",
      "DebugMonitorOptions::SetPS3SelfFilename",
      "control=string|caption=PS3 self filename|category=Debug Monitor Settings"),
    S("debugMonitorOptions_ps3Target", nullptr, "DebugMonitorOptions::GetPS3Target",
      "DebugMonitorOptions::SetPS3Target", "control=string|caption=PS3 target ip|category=Debug Monitor Settings"),
    T("debugMonitorOptions_ps3TargetIsDevelopKit", false, "DebugMonitorOptions::GetPS3TargetIsDevelopKit",
      "DebugMonitorOptions::SetPS3TargetIsDevelopKit",
      "control=truth|caption=PS3 target is develop kit|category=Debug Monitor Settings"),
};

// The colour controls come in two groups that AdjustToolbar plays against each other:
// toolbar_useSystemColors decides whether the four fixed colours or the two blend factors are
// disabled. It is on by default, so the fixed colours start out disabled. Colours are written as
// bytes over 255, so 206 / 255.0f is about 0.808. The .0f must stay: 206 / 255 in integers is 0.
const OptionProperty kToolbar[] = {
    I("toolbar_paddingX", 2, "ToolbarOptions::GetToolbarPaddingX", "ToolbarOptions::SetToolbarPaddingX",
      "control=slider|min=0|max=10|delta=1|caption=Horiz. button space|category=Toolbar Settings"),
    I("toolbar_paddingY", 2, "ToolbarOptions::GetToolbarPaddingY", "ToolbarOptions::SetToolbarPaddingY",
      "control=slider|min=0|max=10|delta=1|caption=Vert. button space|category=Toolbar Settings"),
    T("toolbar_useFlatButtons", true, "ToolbarOptions::GetUseFlatButtons", "ToolbarOptions::SetUseFlatButtons",
      "control=truth|caption=Use flat buttons|category=Toolbar Settings"),
    T("toolbar_useSystemColors", true, "ToolbarOptions::GetUseSystemColors", "ToolbarOptions::SetUseSystemColors",
      "control=truth|caption=Use system-based colors|category=Button colors"),
    N("toolbar_selectedBlendFactor", 0.8f, "ToolbarOptions::GetSelectedColorBlendFactor",
      "ToolbarOptions::SetSelectedColorBlendFactor",
      "control=slider|min=0.0|max=1.0|delta=0.01|clamp=true|caption=Selected color factor|category=Button colors"),
    N("toolbar_hoverBlendFactor", 0.4f, "ToolbarOptions::GetHoverColorBlendFactor",
      "ToolbarOptions::SetHoverColorBlendFactor",
      "control=slider|min=0.0|max=1.0|delta=0.01|clamp=true|caption=Mouse-over color factor|category=Button colors"),
    C("toolbar_buttonColorSelected", 255 / 255.0f, 206 / 255.0f, 33 / 255.0f,
      "ToolbarOptions::GetButtonColorSelectedAsVector", "ToolbarOptions::SetButtonColorSelectedAsVector",
      "control=colorrgb|caption=Selected button color|category=Button colors"),
    C("toolbar_borderColorSelected", 127 / 255.0f, 103 / 255.0f, 16 / 255.0f,
      "ToolbarOptions::GetBorderColorSelectedAsVector", "ToolbarOptions::SetBorderColorSelectedAsVector",
      "control=colorrgb|caption=Selected border color|category=Button colors"),
    C("toolbar_buttonColorHover", 240 / 255.0f, 227 / 255.0f, 186 / 255.0f,
      "ToolbarOptions::GetButtonColorHoverAsVector", "ToolbarOptions::SetButtonColorHoverAsVector",
      "control=colorrgb|caption=Mouse-over button color|category=Button colors"),
    C("toolbar_borderColorHover", 145 / 255.0f, 135 / 255.0f, 113 / 255.0f,
      "ToolbarOptions::GetBorderColorHoverAsVector", "ToolbarOptions::SetBorderColorHoverAsVector",
      "control=colorrgb|caption=Mouse-over border color|category=Button colors"),
};

// The numbers after the labels are the stored values, so an added language or platform needs a new
// number and must not shift the existing ones. Languages 0 to 4 match the indices of the start-up
// message boxes in main/fatalbox.h. Danish, 5, is not among those, and the boxes give English for
// an index without texts of its own.
const OptionProperty kLocalization[] = {
    I("languageID", 0, "LocalizationOptions::GetLanguageID", "LocalizationOptions::SetLanguageID",
      "control=dropdown|items=English:0,French:1,Italian:2,German:3,Spanish:4,Danish:5|caption=Languages"),
    I("platformID", 0, "LocalizationOptions::GetPlatformID", "LocalizationOptions::SetPlatformID",
      "control=dropdown|items=Editor:0,PC:1,X360:2,PS3:3|caption=Platform"),
};
// A message is an action and not a stored value: it has a name, a button described like a
// property's control, and the name of a native function, but no default and no getter or setter.
// This is the only option set with messages; the other class rows pass a null table and a count of
// 0.
const OptionMessage kLocalizationMessages[] = {
    {"RefreshEditorLocalization", "control=button|text=Reload assets",
     "LocalizationOptions::RefreshEditorLocalizationMSG"},
};

// The three switches start on. The profile starts without a text, and AdjustEntityTable makes it
// read-only under the name given here.
const OptionProperty kEntityTable[] = {
    T("entityTable_showSharedProperties", true, "EntityTableOptions::GetShowSharedProperties",
      "EntityTableOptions::SetShowSharedProperties",
      "control=truth|caption=Show shared properties|category=Entity table window settings"),
    T("entityTable_followSelection", true, "EntityTableOptions::GetFollowSelection",
      "EntityTableOptions::SetFollowSelection",
      "control=truth|caption=Follow editor selection|category=Entity table window settings"),
    T("entityTable_freezeOrder", true, "EntityTableOptions::GetFreezeOrder", "EntityTableOptions::SetFreezeOrder",
      "control=truth|caption=Freeze sort order|category=Entity table window settings"),
    S("entityTable_currentProfile", nullptr, "EntityTableOptions::GetCurrentProfile",
      "EntityTableOptions::SetCurrentProfile",
      "control=string|caption=Current profile|category=Entity table window settings"),
};

// The frame rate is stored as an index and not as a rate: 0 is real time and 5 is 25 fps. The
// rates follow no formula, so code that needs the number must keep a table in this same order. The
// two channel lists state their type only; no channel is named here as a default.
const OptionProperty kGeneralEngine[] = {
    I("generalEngineOptions_frameRateIndex", 0, "GeneralEngineOptions::GetFrameRateIndex",
      "GeneralEngineOptions::SetFrameRateIndex",
      "control=dropdown|items=Real-time:0,1 fps:1,5 fps:2,10 fps:3,15 fps:4,25 fps:5,29.97 fps:6,50 fps:7,59.94 "
      "fps:8,100 fps:9|caption=Frame rate|category=Timing"),
    L("generalEngineOptions_logChannels", "list(string)", "GeneralEngineOptions::GetLogChannelsAsProperty",
      "GeneralEngineOptions::SetLogChannelsAsProperty"),
    L("generalEngineOptions_subscribedLogChannels", "list(string)",
      "GeneralEngineOptions::GetSubscribedLogChannelsAsProperty",
      "GeneralEngineOptions::SetSubscribedLogChannelsAsProperty"),
};

// Other code asks for some of these rows by their full name: UseEditorMouseInPlayMode in
// main/inputsteps.cpp reads the editor mouse switch, and AdjustGeneralEditor reads the mute switch
// and marks the master volume. A renamed row must be renamed there too, since the compiler cannot
// see the link. The backslashes in the two default paths are doubled for the C++ literal only; the
// stored text has single ones.
const OptionProperty kGeneralEditor[] = {
    S("generalEditorOptions_startupScene", nullptr, "GeneralEditorOptions::GetStartupScene",
      "GeneralEditorOptions::SetStartupScene",
      "control=asset_notreloadable|type=*.scene|caption=Startup Scene|category=General Editor Settings"),
    S("generalEditorOptions_defaultMockupBoxTexture", "/textures/gray.bmp",
      "GeneralEditorOptions::GetDefaultMockupBoxTexture", "GeneralEditorOptions::SetDefaultMockupBoxTexture",
      "control=asset|caption=Default MockupBox texture|category=General Editor Settings"),
    S("generalEditorOptions_defaultTextBoxFont", nullptr, "GeneralEditorOptions::GetDefaultTextBoxFont",
      "GeneralEditorOptions::SetDefaultTextBoxFont",
      "control=asset|caption=Default Textbox font|category=General Editor Settings"),
    S("generalEditorOptions_aviDumpPath", "C:\\VelmarMovieDump", "GeneralEditorOptions::GetAviDumpPath",
      "GeneralEditorOptions::SetAviDumpPath", "control=string|caption=AVI Dump path|category=General Editor Settings"),
    S("generalEditorOptions_screenShotPath", "C:\\ScreenShots", "GeneralEditorOptions::GetScreenShotPath",
      "GeneralEditorOptions::SetScreenShotPath",
      "control=string|caption=Screenshot path|category=General Editor Settings"),
    T("generalEditorOptions_useEditorKeyboardInPlayMode", true, "GeneralEditorOptions::GetUseEditorKeyboardInPlayMode",
      "GeneralEditorOptions::SetUseEditorKeyboardInPlayMode",
      "control=truth|caption=Use editor keyboard in PLAY mode|category=General Editor Settings"),
    T("generalEditorOptions_useEditorMouseInPlayMode", true, "GeneralEditorOptions::GetUseEditorMouseInPlayMode",
      "GeneralEditorOptions::SetUseEditorMouseInPlayMode",
      "control=truth|caption=Use editor mouse in PLAY mode|category=General Editor Settings"),
    T("generalEditorOptions_showUseEditorMouseInPlayModeText", true,
      "GeneralEditorOptions::GetShowUseEditorMouseInPlayModeText",
      "GeneralEditorOptions::SetShowUseEditorMouseInPlayModeText",
      "control=truth|caption=Show editor mouse disabled text|category=General Editor Settings"),
    N("generalEditorOptions_masterVolume", 1.0f, "GeneralEditorOptions::GetMasterVolume",
      "GeneralEditorOptions::SetMasterVolume",
      "control=slider|min=0|max=1|delta=0.01|clamp=true|caption=Master volume|category=General Editor "
      "Settings|subcategory=Sound settings"),
    T("generalEditorOptions_isMuted", false, "GeneralEditorOptions::GetIsMuted", "GeneralEditorOptions::SetIsMuted",
      "control=truth|caption=Mute|category=General Editor Settings|subcategory=Sound settings"),
    T("generalEditorOptions_undoSelection", true, "GeneralEditorOptions::GetUndoSelection",
      "GeneralEditorOptions::SetUndoSelection",
      "control=truth|caption=Undo Selection Change|category=General Editor Settings|subcategory=Undo Settings"),
    Flags(T("generalEditorOptions_autoNumbering", true, "GeneralEditorOptions::GetAutoNumbering",
            "GeneralEditorOptions::SetAutoNumbering",
            "control=truth|caption=Auto numbering|category=General Editor Settings"),
          0, 0x10),
    Flags(L("generalEditorOptions_selectedNodes", "list(entity)", "GeneralEditorOptions::GetSelectionAsProperty",
            "GeneralEditorOptions::SetSelectionAsProperty"),
          0x01, 0),
};

// No row of this set has a descriptor, so the table itself describes no editor controls. The last
// four rows, which hold the target entity and the three lists, carry 0x01 in their set mask, as
// the list of selected nodes in the general editor options does; the plain switches and numbers
// carry no flags. The element type of each list is only text here, so a misspelt one would still
// compile.
const OptionProperty kAlignNode[] = {
    T("alignNode_posX", false, "AlignNodeOptions::GetAlignXPosition", "AlignNodeOptions::SetAlignXPosition", nullptr),
    T("alignNode_posY", false, "AlignNodeOptions::GetAlignYPosition", "AlignNodeOptions::SetAlignYPosition", nullptr),
    T("alignNode_posZ", false, "AlignNodeOptions::GetAlignZPosition", "AlignNodeOptions::SetAlignZPosition", nullptr),
    T("alignNode_orientX", false, "AlignNodeOptions::GetAlignXOrientation", "AlignNodeOptions::SetAlignXOrientation",
      nullptr),
    T("alignNode_orientY", false, "AlignNodeOptions::GetAlignYOrientation", "AlignNodeOptions::SetAlignYOrientation",
      nullptr),
    T("alignNode_orientZ", false, "AlignNodeOptions::GetAlignZOrientation", "AlignNodeOptions::SetAlignZOrientation",
      nullptr),
    N("alignNode_valueX", 0.0f, "AlignNodeOptions::GetValueX", "AlignNodeOptions::SetValueX", nullptr),
    N("alignNode_valueY", 0.0f, "AlignNodeOptions::GetValueY", "AlignNodeOptions::SetValueY", nullptr),
    N("alignNode_valueZ", 0.0f, "AlignNodeOptions::GetValueZ", "AlignNodeOptions::SetValueZ", nullptr),
    Flags(E("alignNode_target", "AlignNodeOptions::GetAlignTarget", "AlignNodeOptions::SetAlignTarget"), 0x01, 0),
    Flags(L("alignNode_sourceNodes", "list(entity)", "AlignNodeOptions::GetSourceNodesAsProperty",
            "AlignNodeOptions::SetSourceNodesAsProperty"),
          0x01, 0),
    Flags(L("alignNode_originalPositions", "list(vector)", "AlignNodeOptions::GetOriginalPositionsAsProperty",
            "AlignNodeOptions::SetOriginalPositionsAsProperty"),
          0x01, 0),
    Flags(L("alignNode_originalOrientations", "list(quaternion)",
            "AlignNodeOptions::GetOriginalOrientationsAsProperty",
            "AlignNodeOptions::SetOriginalOrientationsAsProperty"),
          0x01, 0),
};

// Gives two arguments, the getter's and the setter's name, by joining literals: R("Glass") becomes
// "RenderOptions::GetGlass", "RenderOptions::SetGlass". That is why the rows below seem to be one
// argument short, and why the suffix must be a literal and not a variable. The macro is undefined
// right after the table, so the one-letter name cannot hit later code.
#define R(suffix) "RenderOptions::Get" suffix, "RenderOptions::Set" suffix
// Slot of "renderOptions_aiDebugRenderingFlags" in the table below.
const int kAiFlagsSlot = 22;
// Slots count the rows from 0, and the AI flags word is the twenty-third row, slot 22. A row added
// or removed above it must be matched in kAiFlagsSlot, or the five AI switches would be tied to
// the wrong property; nothing checks this at compile time. Their bits do not follow the row order:
// mesh is 1, graph 2, ray casts 4, path data generation 8 and path object info 16, so a word of 6
// stands for graph and ray casts. Reflections are also out of order: the default 1 is PLANAR, the
// last item.
const OptionProperty kRender[] = {
    T("renderOptions_drawAnnotation", true, R("DrawAnnotation"),
      "control=truth|caption=Draw Annotations|category=Annotation Primitives"),
    T("renderOptions_useLightColorForLightAnnotations", true, R("UseLightColorForLightAnnotations"),
      "control=truth|caption=Use Light Color|category=Light Annotations"),
    C("renderOptions_primaryColorForLightAnnotations", 1, 1, 1, R("PrimaryColorForLightAnnotationsAsVector"),
      "control=colorrgb|caption=Primary Color|category=Light Annotations"),
    C("renderOptions_secondaryColorForLightAnnotations", 0, 1, 1, R("SecondaryColorForLightAnnotationsAsVector"),
      "control=colorrgb|caption=Secondary Color|category=Light Annotations"),
    T("renderOptions_showHUD", false, R("ShowHUD"), "control=truth|caption=Show HUD|category=EditorRendering"),
    T("renderOptions_drawGizmoInPlay", false, R("DrawGizmoInPlay"),
      "control=truth|caption=Draw Gizmo in PLAY|category=EditorRendering"),
    I("renderOptions_renderPipe", 0, R("RenderPipe"),
      "control=dropdown|caption=Render pipe|items=Deferred:0,Simple:1|category=EditorRendering"),
    T("renderOptions_sprites3D", true, R("Sprites3D"), "control=truth|caption=3D Sprites|category=EditorRendering"),
    T("renderOptions_occlusionCulling", true, R("OcclusionCulling"),
      "control=truth|caption=Occlusion Culling|category=EditorRendering"),
    T("renderOptions_renderOccluders", false, R("RenderOccluders"),
      "control=truth|caption=Render Occluders|category=EditorRendering"),
    T("renderOptions_particleSystems", true, R("ParticleSystems"),
      "control=truth|caption=Particle Systems|category=EditorRendering"),
    T("renderOptions_glass", true, R("Glass"), "control=truth|caption=Glass|category=EditorRendering"),
    T("renderOptions_water", true, R("Water"), "control=truth|caption=Water|category=EditorRendering"),
    T("renderOptions_overrideLights", false, R("OverrideLights"),
      "control=truth|caption=Override Lights|category=EditorRendering"),
    T("renderOptions_useLightOcclusion", true, R("UseLightOcclusion"),
      "control=truth|caption=Use Light Occlusion|category=EditorRendering"),
    T("renderOptions_renderDetailZPass", false, R("RenderDetailZPass"),
      "control=truth|caption=Render Detail Z Pass|category=EditorRendering"),
    T("renderOptions_showSafeArea", false, R("ShowSafeArea"),
      "control=truth|caption=Show Safe Area|category=EditorRendering"),
    Bit(T("renderOptions_showAiGraph", false, R("AiDebugShowGraph"),
          "control=truth|caption=Graph|category=AI Debug Rendering|subcategory=PathData Visualization"),
        kAiFlagsSlot, 1u << 1),
    Bit(T("renderOptions_showAiMesh", false, R("AiDebugShowMesh"),
          "control=truth|caption=AIMesh|category=AI Debug Rendering|subcategory=PathData Visualization"),
        kAiFlagsSlot, 1u << 0),
    Bit(T("renderOptions_showAiPathDataGeneration", false, R("AiDebugShowPathDataGeneration"),
          "control=truth|caption=Show PathData Generation|category=AI Debug Rendering|subcategory=PathData "
          "Visualization"),
        kAiFlagsSlot, 1u << 3),
    Bit(T("renderOptions_showAiRayCasts", false, R("AiDebugShowRayCasts"),
          "control=truth|caption=Raycasts|category=AI Debug Rendering|subcategory=Runtime Visualization"),
        kAiFlagsSlot, 1u << 2),
    Bit(T("renderOptions_showAiPathObjectInfo", false, R("AiDebugShowPathObjectLinkedEdges"),
          "control=truth|caption=PathObject Info|category=AI Debug Rendering|subcategory=Runtime Visualization"),
        kAiFlagsSlot, 1u << 4),
    I("renderOptions_aiDebugRenderingFlags", 0, R("AiDebugRenderingFlags"), ""),
    T("renderOptions_showOverlappingLights", false, R("ShowOverlappingLights"),
      "control=truth|caption=Show Overlapping Lights|category=Overlapping Lights Visualization"),
    N("renderOptions_showOverlappingLightsCullDistance", 0.0f, R("ShowOverlappingLightsCullDistance"),
      "control=spinner|caption=Cull Distance|category=Overlapping Lights Visualization"),
    I("renderOptions_reflections", 1, R("Reflections"),
      "control=dropdown|caption=Reflections|items=NONE:0,CUBE:2,PLANAR:1|category=DeferredRendering"),
    T("renderOptions_refractions", true, R("Refractions"),
      "control=truth|caption=Refractions|category=DeferredRendering"),
    T("renderOptions_renderDetailMeshes", true, R("RenderDetailMeshes"),
      "control=truth|caption=Render Detail Meshes|category=DeferredRendering"),
    T("renderOptions_renderGrass", true, R("RenderGrass"),
      "control=truth|caption=Render Grass|category=DeferredRendering"),
    T("renderOptions_renderShadows", true, R("RenderShadows"),
      "control=truth|caption=Render shadows|category=DeferredRendering"),
    I("renderOptions_shaderQuality", 2, R("ShaderQuality"),
      "control=dropdown|caption=Shader Quality|items=LOW:0,HIGH:2|category=DeferredRendering"),
    I("renderOptions_shadowFilterQuality", 1, R("ShadowFilterQuality"),
      "control=dropdown|caption=Shadow Filter|items=LOW:0,MEDIUM:1,HIGH:2|category=DeferredRendering"),
    T("renderOptions_renderAntialiasing", true, R("RenderAntialiasing"),
      "control=truth|caption=Render antialiasing|category=DeferredRendering"),
};
#undef R

// Turns the name into a property id, looks for that property's instance of these options in the
// list, and marks it there. The option's value and its table row are not touched, so the effect is
// limited to the list passed in.
void MarkReadOnly(Preferences* options, PropertyInstanceList& list, const char* name) {
  // Null when the list holds no such instance, for example because it was removed from it; the
  // call then changes nothing and reports nothing.
  ValueCell* instance = FindPropertyInstance(GetPropertyId(name), options, list);
  // The instance is addressed as a run of cells, with PI_READONLY as the offset of the flag's
  // cell. The flag is written in place, so the list keeps its length and order.
  if (instance) SetCellTruth(instance + PI_READONLY, true);
}

// Makes the active tab read-only whatever its value. Like the other adjust functions it is reached
// through the last field of its class row and works on a list of property instances for one
// options object.
void AdjustEditorTabWindow(Preferences* options, PropertyInstanceList& list) {
  MarkReadOnly(options, list, "editorTabWindowOptions_activeTab");
}

// Also unconditional: the current profile is read-only whether or not one is set.
void AdjustEntityTable(Preferences* options, PropertyInstanceList& list) {
  MarkReadOnly(options, list, "entityTable_currentProfile");
}

// Leaves exactly one of the two colour groups usable, depending on the switch at the time of the
// call. It only disables and never enables again, so after the switch has changed it needs a fresh
// list: run twice on the same one, with the switch turned in between, it would leave both groups
// disabled.
void AdjustToolbar(Preferences* options, PropertyInstanceList& list) {
  // These names must match the rows of kToolbar letter for letter. A fifth colour row would have
  // to be added here as well, or it would stay enabled while the system colours are in use.
  static const char* const kColors[] = {"toolbar_buttonColorSelected", "toolbar_borderColorSelected",
                                        "toolbar_buttonColorHover", "toolbar_borderColorHover"};
  // The counterpart for the other state of the switch; a name belongs in one of the two arrays,
  // not in both.
  static const char* const kFactors[] = {"toolbar_selectedBlendFactor", "toolbar_hoverBlendFactor"};
  // The switch is found by name, so this goes on working when the toolbar rows are reordered.
  if (options->GetTruth(options->FindSlot("toolbar_useSystemColors"))) {
    // System colours in use: the four fixed colours are disabled and the blend factors are left as
    // they are.
    for (const char* name : kColors) DisablePropertyInstances(GetPropertyId(name), options, list);
  } else {
    // Fixed colours in use: now the two blend factors are disabled instead.
    for (const char* name : kFactors) DisablePropertyInstances(GetPropertyId(name), options, list);
  }
}

// While the sound is muted, the master volume can be seen but not edited through the list. Its
// stored value is not changed, so the volume set before is still there once the mute switch is
// off.
void AdjustGeneralEditor(Preferences* options, PropertyInstanceList& list) {
  // There is no branch for the other case: an unmuted list is left as it came, and a read-only
  // mark made earlier is not taken back.
  if (options->GetTruth(options->FindSlot("generalEditorOptions_isMuted")))
    MarkReadOnly(options, list, "generalEditorOptions_masterVolume");
}

// Hides the two annotation colours while the lights' own colour is used for the annotations.
// Unlike AdjustToolbar, which disables its rows and leaves them in the list, this removes them.
// The switch is on by default, so by default neither colour is in the adjusted list.
void AdjustRender(Preferences* options, PropertyInstanceList& list) {
  // With the switch off, both colours are needed and the list stays as it is.
  if (!options->GetTruth(options->FindSlot("renderOptions_useLightColorForLightAnnotations"))) return;
  // Only the instances leave the list. The colours keep their values in the options, so a list
  // made after the switch is turned off can offer them again unchanged.
  RemovePropertyInstances(GetPropertyId("renderOptions_primaryColorForLightAnnotations"), options, list);
  RemovePropertyInstances(GetPropertyId("renderOptions_secondaryColorForLightAnnotations"), options, list);
}

// The array is indexed by OptionClassId, and nothing but the order ties a row to its id, so a new
// row must stand where its id stands in the enum. A row too many does not compile, but an id
// without a row does: the last entry would then be all null and zero. A row gives its names and
// title, the property table with its count, the message table with its count, and the adjust
// function or null. Each count must be taken from the table beside it.
const OptionClass kClasses[OPTIONS_CLASS_COUNT] = {
    {"DebugMonitorOptions", "DebugMonitorOptions", "Game Console Monitor Settings", kDebugMonitor,
     COUNT(kDebugMonitor), nullptr, 0, nullptr},
    {"GeneralEngineOptions", "GeneralEngineOptions", "General Engine Options", kGeneralEngine, COUNT(kGeneralEngine),
     nullptr, 0, nullptr},
    {"GeneralEditorOptions", "GeneralEditorOptions", "General Editor Settings", kGeneralEditor,
     COUNT(kGeneralEditor), nullptr, 0, AdjustGeneralEditor},
    {"RenderOptions", "RenderOptions", "Rendering", kRender, COUNT(kRender), nullptr, 0, AdjustRender},
    {"CameraOptions", "CameraOptions", "Camera", kCamera, COUNT(kCamera), nullptr, 0, nullptr},
    {"SnapOptions", "SnapOptions", "Snapping", kSnap, COUNT(kSnap), nullptr, 0, nullptr},
    {"EditorModeOptions", "EditorModeOptions", "Editor mode", kEditorMode, COUNT(kEditorMode), nullptr, 0, nullptr},
    {"EditorTabWindowOptions", "EditorTabWindowOptions", "Editor Tab Window", kEditorTabWindow,
     COUNT(kEditorTabWindow), nullptr, 0, AdjustEditorTabWindow},
    {"ViewportOptions", "ViewportOptions", "Main View", kViewport, COUNT(kViewport), nullptr, 0, nullptr},
    {"ToolbarOptions", "ToolbarOptions", "Toolbar", kToolbar, COUNT(kToolbar), nullptr, 0, AdjustToolbar},
    {"LocalizationOptions", "LocalicationOptions", "Localization options", kLocalization, COUNT(kLocalization),
     kLocalizationMessages, COUNT(kLocalizationMessages), nullptr},
    {"EntityTableOptions", "EntityTableOptions", "Entity Table Window", kEntityTable, COUNT(kEntityTable), nullptr, 0,
     AdjustEntityTable},
    {"AlignNodeOptions", "AlignNodeOptions", "Align Node", kAlignNode, COUNT(kAlignNode), nullptr, 0, nullptr},
};

// The render table is the longest, with 33 rows against 14 in the next longest, the editor mode
// table, so this one check covers the others too. A table that outgrows it needs a check of its
// own.
static_assert(sizeof(kRender) / sizeof(kRender[0]) <= kMaxOptionSlots, "render options exceed the slots");

}  // namespace

// Gives a reference into the constant table, which lives as long as the process, so the caller
// owns and frees nothing. The id is used as the index as it stands: it must be at least 0 and
// below OPTIONS_CLASS_COUNT, and the count itself is not a class.
const OptionClass& GetOptionClass(OptionClassId id) { return kClasses[id]; }
