#pragma once
// AnimationPanel (module 273) and its project variant AnimationPanelVG
// (381): the animation editor's panel of buttons that build animation graph
// pieces next to the editor's selection, check a class's transitions and
// states, dump the scene's animation slots and reach the visualisation's
// save and debug requests; the variant creates the project's script
// variants and previews the selected slot, state, transition or event on a
// stage of its own.
#include "game/devtools/animationnodecreator.h"

// A preview page: one animation state played on a preview character through
// a layer and a blend source of its own, with the root motion of its last
// update and the state's events by trigger kind.
struct MicroPage : ScriptStruct<MicroPage> {
  static constexpr const char* kTypeName = "MicroPage";
  SCRIPT_FIELD(EntityRef, eState);
  SCRIPT_FIELD(EntityRef, eCharacter);
  SCRIPT_FIELD(EntityRef, eLayer);
  SCRIPT_FIELD(EntityRef, eBlendSource);
  SCRIPT_FIELD(float, nPlayPos);
  SCRIPT_FIELD(float, nPlayTime);
  SCRIPT_FIELD(Vector, vLinearMoved);
  SCRIPT_FIELD(float, nAngularMoved);
  SCRIPT_FIELD(ScriptList<EntityRef>, ePlayPosEventList);
  SCRIPT_FIELD(ScriptList<EntityRef>, ePlayTimeEventList);
  SCRIPT_FIELD(ScriptList<EntityRef>, eEnterStateEventList);
  SCRIPT_FIELD(ScriptList<EntityRef>, eLeaveStateEventList);
};
// A preview character on the stage: its ruler with slider and readout, its
// title, the character copy and its floor, and the root motion it has made.
struct PreviewCharacter : ScriptStruct<PreviewCharacter> {
  static constexpr const char* kTypeName = "PreviewCharacter";
  SCRIPT_FIELD(EntityRef, eTitleText);
  SCRIPT_FIELD(EntityRef, eCharacter);
  SCRIPT_FIELD(EntityRef, eTimeRuler);
  SCRIPT_FIELD(EntityRef, eTimeSlider);
  SCRIPT_FIELD(EntityRef, eTimeText);
  SCRIPT_FIELD(EntityRef, eFloor);
  SCRIPT_FIELD(Vector, vVirtualPos);
  SCRIPT_FIELD(float, nVirtualHeading);
};

struct AnimationPanel : ScriptModule<AnimationPanel> {};
struct AnimationPanelVG : ScriptModule<AnimationPanelVG, AnimationPanel> {};

namespace animationpanel {

// The panel's side of the shared creator code.
struct PanelTag {
  using Module = AnimationPanel;
  static constexpr bool kProjectNames = false;
  static constexpr bool kIsPanel = true;
  static constexpr const char* kConvertScriptNameSignature = "ConvertScriptName(sIn:string):string";
  static constexpr const char* kActionMessage = "command_activateme";
  static constexpr const char* kActionName = "Animation";
  static constexpr const char* kActionCaption = "Show animation panel";
  static constexpr const char* kHotkey = "A";
  static constexpr const char* kLogName = "AnimationPanel";
};
using Refs = animationnodecreator::CreatorRefs<PanelTag>;

// The root block: its 33 cells and the handlers of both types.
struct PanelRoot : animationnodecreator::CreatorHandlers<PanelRoot, PanelTag> {
  ANIMATION_PANEL_ROOT_CELLS;
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
};

}  // namespace animationpanel
