// CullingGroup (module 152): a region of the level, the union of the
// culling boxes anywhere below it, and the visibility groups shown from
// there. In the editor it draws its boxes as wire frames.
#include "game/levels/cullinggroup_qrx.h"

#include "game/gamemodules.h"
#include "game/levels/cullingbox.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace cullinggroup {

// Draws a culling group's boxes on request. The annotate message reaches Root, which calls
// StopModeAnnotateGroup; that lets FindBoxes collect the enabled boxes below the group and hands
// the position, orientation and size of each to AnnotateBox. The filter-exposed-properties event
// takes the same path by sending the group its own annotate message. The visibility group list has
// no part in the drawing: CullingVisibilityGroup searches it to learn which culling groups show
// it.
const CullingGroup::Property<ScriptList<EntityRef>> kVisibilityGroupList{
    "m_eVisibilityGroupList:list(entity)", nullptr, "control=list|inner=(control=entityref)|caption=Visible groups", 3};

}  // namespace cullinggroup

namespace cullinggroupmodule {

using namespace cullinggroup;
using M = CullingGroup;

// Used just for the drawing the group asks of itself; other senders of the annotate message pass
// their own colour. It differs from the one CullingVisibilityGroup outlines with.
const Vector kSelectedGroupColour(1.0f, 0.0f, 0.7f);

struct Functions : M::Functions<Functions> {
  void AnnotateBox(Vector v, Quat q, float w, float h, float d, float nTime, Vector vColor) {
    cullingbox::AnnotateBoxEdges(*this, v, q, w, h, d, nTime, vColor);
  }
  void FindBoxes(EntityRef e, ScriptList<EntityRef> eBoxesList);
  void StopModeAnnotateGroup(EntityRef eGroup, float nTime, Vector vColor);
};
// The types and their order in these strings mirror the C++ signatures, so a changed parameter has
// to be changed in both places.
constexpr ScriptFunctionRef<&Functions::AnnotateBox> kAnnotateBox{
    "AnnotateBox(v:vector,q:quaternion,w:number,h:number,d:number,nTime:number,vColor:vector)"};
constexpr ScriptFunctionRef<&Functions::FindBoxes> kFindBoxes{"FindBoxes(e:entity,eBoxesList:list(entity))"};
constexpr ScriptFunctionRef<&Functions::StopModeAnnotateGroup> kStopModeAnnotateGroup{
    "StopModeAnnotateGroup(eGroup:entity,nTime:number,vColor:vector)"};

// Depth first; a disabled subtree gives no boxes, a box below a box is found too.
void Functions::FindBoxes(EntityRef e, ScriptList<EntityRef> eBoxesList) {
  bool isBox = false;
  HANDLER_ASK(isBox, e, kHasScriptMessage, "CullingBox");
  // A disabled node does not end the walk. Its children are still visited, and this test, made on
  // each box, is what keeps them out.
  if (isBox && PropertyOf(e, kGlobalEnabledProperty).Get()) eBoxesList.PushBack(e);
  for (EntityRef echild = PropertyOf(e, kFirstLogicalChildProperty).Get(); echild.Get();
       echild = PropertyOf(echild, kNextLogicalSiblingProperty).Get())
    HANDLER_CALL(kFindBoxes, echild, eBoxesList);
}

const ScriptLocalDecl kStopModeAnnotateGroupLocals[] = {{"eboxeslist", "list(entity)"}, {"i", "integer"}};
const ScriptLocalDecl kAnnotateBoxLocals[] = {{"p1", "vector"}, {"p2", "vector"}, {"p3", "vector"}, {"p4", "vector"},
                                              {"p5", "vector"}, {"p6", "vector"}, {"p7", "vector"}, {"p8", "vector"}};
const ScriptLocalDecl kFindBoxesLocals[] = {{"echild", "entity"}};

// Box sizes are looked up by name and type, so these strings must match the properties the box
// declares.
const ScriptNamedProperty<float> kWidthOf{"width:number"};
const ScriptNamedProperty<float> kHeightOf{"height:number"};
const ScriptNamedProperty<float> kDepthOf{"depth:number"};

void Functions::StopModeAnnotateGroup(EntityRef eGroup, float nTime, Vector vColor) {
  ScriptFunctionLocal<ScriptList<EntityRef>> eboxeslist;
  // FindBoxes appends and never clears, so each call gets a list of its own. With no enabled box
  // the loop below draws nothing.
  HANDLER_CALL(kFindBoxes, eGroup, eboxeslist.Get());
  const ScriptList<EntityRef> boxes = eboxeslist.Get();
  for (int32_t i = 0; i < boxes.Size(); ++i) {
    const EntityRef box = boxes[i].Get();
    HANDLER_CALL(kAnnotateBox, PropertyOf(box, kWorldPosProperty).Get(), PropertyOf(box, kWorldOrientProperty).Get(),
                 PropertyOf(box, kWidthOf).Get(), PropertyOf(box, kHeightOf).Get(), PropertyOf(box, kDepthOf).Get(), nTime,
                 vColor);
  }
}

struct Root : M::Block<Root> {
  // The body does nothing but wait; the work is done in the message handlers.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The property list is ignored; the event serves only as the cue to draw.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) {
    HANDLER_SEND(EntityRef(Self()), kAnnotateGroup, 0.0f, kSelectedGroupColour);
  }
  void OnAnnotateGroup(float nTime, Vector vColor) { HANDLER_CALL(kStopModeAnnotateGroup, EntityRef(Self()), nTime, vColor); }
};

}  // namespace cullinggroupmodule

Script* RegisterCullingGroupScript(int moduleIndex) {
  using namespace cullinggroupmodule;
  // The private functions are for the module's own use; other scripts ask for the drawing through
  // the annotate message.
  return RegisterScriptModule<CullingGroup>(
      ScriptModuleHeader("CullingGroup", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                                                   // 0
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),               // 1
          On<&Root::OnAnnotateGroup>(kAnnotateGroup),                                          // 2
          Function(kStopModeAnnotateGroup, kStopModeAnnotateGroupLocals, kAccessPrivate),      // 3
          Function(kAnnotateBox, kAnnotateBoxLocals, kAccessPrivate),                          // 4
          Function(kFindBoxes, kFindBoxesLocals, kAccessPrivate),                              // 5
      });
}
