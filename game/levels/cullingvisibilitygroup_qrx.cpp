// CullingVisibilityGroup (module 160): the part of a level the culling
// switches. It is registered with the culling controller for its life; in
// the editor's stop mode it labels itself, and its button outlines for a
// second the enabled boxes of every culling group that shows it.
#include "game/gamemodules.h"
#include "game/levels/cullingbox.h"
#include "game/levels/cullingctrl_qrx.h"
#include "game/levels/cullinggroup_qrx.h"
#include "game/libraries/stringlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

// Keeps a visibility group known to the culling controller and gives the level designer two aids
// in the editor. Registration and its withdrawal both ask the library for the controller at the
// moment of sending, so registering reaches one only if the library already holds it. The button
// starts a chain: collect the culling groups of the scene, keep those whose list holds this
// entity, collect the enabled boxes of each and draw their edges. Both tree walks append to a list
// their caller owns. The label is independent of that chain and is sent again at each stop mode
// update.
struct CullingVisibilityGroup : ScriptModule<CullingVisibilityGroup> {};

namespace cullingvisibilitygroup {

using M = CullingVisibilityGroup;
using Entities = ScriptList<EntityRef>;

// The button works through the msg entry, whose text has to equal the name of kButtonShowMyGroups
// below; OnShowMyGroups is registered for that message. The property's value is not read in this
// module.
const M::Property<bool> kShowCullingGroupsButton{
    "tShowCullingGroupsButton:truth", nullptr, "control=button|name=Show Culling Groups|msg=button_show_my_groups|caption= ", 3};

constexpr ScriptMessage<void()> kButtonShowMyGroups{"button_show_my_groups"};
// The message has no parameter for text scale or width, which is why those two are written as
// properties of the annotator.
constexpr ScriptMessage<void(ScriptText, Vector, Quat, ScriptText, float, Vector)> kAnnotateText{
    "Text(channel:string,pos:vector,orient:quaternion,text:string,duration:number,color:vector)"};
const ScriptNamedProperty<float> kTextScaleOf{"textScale:number"};
const ScriptNamedProperty<float> kTextWidthOf{"textWidth:number"};
// Read from the box entity by name, so the strings must match the box's own properties.
const ScriptNamedProperty<float> kWidthOf{"width:number"};
const ScriptNamedProperty<float> kHeightOf{"height:number"};
const ScriptNamedProperty<float> kDepthOf{"depth:number"};

const char* const kLabelChannel = "Culling";
// Added to the world position without being turned by the entity's orientation: a group at (10, 2,
// 5) has its label at (10, 3.5, 5) however it is rotated.
const Vector kLabelOffset(0.0f, 1.5f, 0.0f);
const Vector kLabelColour(1.0f, 1.0f, 1.0f);
const float kLabelTextScale = 0.3f;
const Vector kShownGroupColour(1.0f, 0.5f, 0.5f);
// A press of the button draws the outlines once, so they need a duration of their own; the label
// can pass 0 because the next update sends it again.
const float kShownGroupSeconds = 1.0f;

// Wraps the ask so that the walks can use it inside a condition. As a free function it needs the
// calling block's context, which they pass as *this.
bool HasScript(const ScriptModuleContext<M>& c, const EntityRef& e, const char* name) {
  bool has = false;
  c.Ask(has, e, kHasScriptMessage, ScriptText(name));
  return has;
}

struct Functions : M::Functions<Functions> {
  void StopModeAnnotateMyGroups();
  void StopModeFindAllCullingGroups(EntityRef e, Entities eList);
  void StopModeAnnotateGroup(EntityRef eGroup, Vector vColor);
  // The duration is fixed here, so unlike the function of the same name in CullingGroup this one
  // takes no time parameter.
  void AnnotateBox(Vector v, Quat q, float w, float h, float d, Vector vColor) {
    cullingbox::AnnotateBoxEdges(*this, v, q, w, h, d, kShownGroupSeconds, vColor);
  }
  void FindBoxes(EntityRef e, Entities eBoxesList);
};
constexpr ScriptFunctionRef<&Functions::StopModeAnnotateMyGroups> kStopModeAnnotateMyGroups{"StopModeAnnotateMyGroups()"};
constexpr ScriptFunctionRef<&Functions::StopModeFindAllCullingGroups> kStopModeFindAllCullingGroups{
    "StopModeFindAllCullingGroups(e:entity,eList:list(entity))"};
constexpr ScriptFunctionRef<&Functions::StopModeAnnotateGroup> kStopModeAnnotateGroup{
    "StopModeAnnotateGroup(eGroup:entity,vColor:vector)"};
constexpr ScriptFunctionRef<&Functions::AnnotateBox> kAnnotateBox{
    "AnnotateBox(v:vector,q:quaternion,w:number,h:number,d:number,vColor:vector)"};
constexpr ScriptFunctionRef<&Functions::FindBoxes> kFindBoxes{"FindBoxes(e:entity,eBoxesList:list(entity))"};

// Every culling group of the scene that lists this one, once each.
void Functions::StopModeAnnotateMyGroups() {
  ScriptFunctionLocal<Entities> ecullinggroupslist;
  // The walk starts at the scene itself, so culling groups are found wherever they stand in
  // relation to this entity.
  HANDLER_CALL(kStopModeFindAllCullingGroups, BuiltinValueOf(kSceneValue), ecullinggroupslist.Get());
  const Entities groups = ecullinggroupslist.Get();
  const EntityRef self(Self());
  for (int32_t i = 0; i < groups.Size(); ++i) {
    const EntityRef group = groups[i].Get();
    // Find gives an index, so 0 is a hit: a list that starts with this entity must pass. Asking
    // for the index instead of looping over the list also means a culling group that names this
    // entity twice is outlined once.
    if (PropertyOf(group, cullinggroup::kVisibilityGroupList).Get().Find(self) >= 0)
      HANDLER_CALL(kStopModeAnnotateGroup, group, kShownGroupColour);
  }
}

// Depth first, disabled groups included.
void Functions::StopModeFindAllCullingGroups(EntityRef e, Entities eList) {
  // The walk goes on below a culling group, so one nested in another is listed too, after the
  // outer one.
  if (HasScript(*this, e, "CullingGroup")) eList.PushBack(e);
  for (EntityRef echild = PropertyOf(e, kFirstLogicalChildProperty).Get(); echild.Get();
       echild = PropertyOf(echild, kNextLogicalSiblingProperty).Get())
    HANDLER_CALL(kStopModeFindAllCullingGroups, echild, eList);
}

// Boxes below a nested culling group count for the outer one as well, because FindBoxes does not
// stop at groups.
void Functions::StopModeAnnotateGroup(EntityRef eGroup, Vector vColor) {
  ScriptFunctionLocal<Entities> eboxeslist;
  HANDLER_CALL(kFindBoxes, eGroup, eboxeslist.Get());
  const Entities boxes = eboxeslist.Get();
  for (int32_t i = 0; i < boxes.Size(); ++i) {
    const EntityRef box = boxes[i].Get();
    // World position and orientation are used, so the outline stands where the box does whatever
    // its parents' transforms are.
    HANDLER_CALL(kAnnotateBox, PropertyOf(box, kWorldPosProperty).Get(), PropertyOf(box, kWorldOrientProperty).Get(),
                 PropertyOf(box, kWidthOf).Get(), PropertyOf(box, kHeightOf).Get(), PropertyOf(box, kDepthOf).Get(), vColor);
  }
}

// Depth first; a disabled subtree gives no boxes, a box below a box is found too.
void Functions::FindBoxes(EntityRef e, Entities eBoxesList) {
  // The script test comes first, so the enabled property is read from boxes only. The children are
  // visited in either case.
  if (HasScript(*this, e, "CullingBox") && PropertyOf(e, kGlobalEnabledProperty).Get()) eBoxesList.PushBack(e);
  for (EntityRef echild = PropertyOf(e, kFirstLogicalChildProperty).Get(); echild.Get();
       echild = PropertyOf(echild, kNextLogicalSiblingProperty).Get())
    HANDLER_CALL(kFindBoxes, echild, eBoxesList);
}

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(EntityRef, ecam);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The controller is looked up at each send and not kept, so the message goes to whichever one
  // the library holds at that moment.
  void OnInitializeExternal() { HANDLER_SEND(cullinglib::CullingCtrlEntity(), cullingctrl::kRegisterVisibilityGroup, EntityRef(Self())); }
  // Names the same entity as the registration did, so the two messages form a pair; a change to
  // one needs the same change in the other.
  void OnDeinitialize() { HANDLER_SEND(cullinglib::CullingCtrlEntity(), cullingctrl::kUnregisterVisibilityGroup, EntityRef(Self())); }
  // The label faces the way the editor's camera looks.
  void OnStopModeUpdate() {
    HANDLER_ASK(ecam, BuiltinValueOf(kSceneValue), kGetCurrentCameraMessage);
    const EntityRef annotator = BuiltinValueOf(kAnnotateValue);
    // The label is drawn by the annotator and the writes at the end go to its properties, so
    // without one the update stops before the name is built.
    if (!annotator.Get()) return;
    const EntityRef self(Self());
    ScriptFunctionLocal<ScriptText> name;
    HANDLER_CALL_FOR(name, stringlib::kDebugNodeName, self);
    HANDLER_SEND(annotator, kAnnotateText, ScriptText(kLabelChannel), PropertyOf(self, kWorldPosProperty).Get() + kLabelOffset,
                 PropertyOf(ecam.Get(), kWorldOrientProperty).Get(), name.Get(), 0.0f, kLabelColour);
    // Scale and width belong to the annotator, not to this group, so they are set at every update
    // and not once at the start.
    PropertyOf(annotator, kTextScaleOf) = kLabelTextScale;
    PropertyOf(annotator, kTextWidthOf) = 0.0f;
  }
  void OnShowMyGroups() { HANDLER_CALL(kStopModeAnnotateMyGroups); }
};

const ScriptLocalDecl kAnnotateMyGroupsLocals[] = {{"ecullinggroupslist", "list(entity)"}, {"i", "integer"}};
// Shared by the two walks, since each has echild as its one script local. A local added to either
// walk calls for a table of its own.
const ScriptLocalDecl kWalkLocals[] = {{"echild", "entity"}};
const ScriptLocalDecl kAnnotateGroupLocals[] = {{"eboxeslist", "list(entity)"}, {"i", "integer"}};
const ScriptLocalDecl kAnnotateBoxLocals[] = {{"p1", "vector"}, {"p2", "vector"}, {"p3", "vector"}, {"p4", "vector"},
                                              {"p5", "vector"}, {"p6", "vector"}, {"p7", "vector"}, {"p8", "vector"}};

}  // namespace cullingvisibilitygroup

Script* RegisterCullingVisibilityGroupScript(int moduleIndex) {
  using namespace cullingvisibilitygroup;
  // Each handler is tied to its message here, and each function to its table of locals; a new
  // handler needs an entry in this list to be reached.
  return RegisterScriptModule<CullingVisibilityGroup>(
      ScriptModuleHeader("CullingVisibilityGroup", moduleIndex).Base("PivotNode"),
      {
          RootBlock<Root>(),                                                                       // 0
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),                             // 1
          On<&Root::OnDeinitialize>(kDeinitializeMessage),                                         // 2
          On<&Root::OnStopModeUpdate>(kStopModeUpdateMessage),                                     // 3
          On<&Root::OnShowMyGroups>(kButtonShowMyGroups),                                          // 4
          Function(kStopModeAnnotateMyGroups, kAnnotateMyGroupsLocals, kAccessPrivate),            // 5
          Function(kStopModeFindAllCullingGroups, kWalkLocals, kAccessPrivate),                    // 6
          Function(kStopModeAnnotateGroup, kAnnotateGroupLocals, kAccessPrivate),                  // 7
          Function(kAnnotateBox, kAnnotateBoxLocals, kAccessPrivate),                              // 8
          Function(kFindBoxes, kWalkLocals, kAccessPrivate),                                       // 9
      });
}
