// CullingCtrl (module 143): the level's one culling controller. Visibility
// groups register with it; from a viewer position it finds the culling
// boxes around the viewer (the physics world's trigger overlap, then an
// exact inside test), the culling groups of those boxes and the visibility
// groups they name: those are unculled, every other registered group
// culled. At run time the pass runs once a frame from the playing hero's
// camera (per viewport in co-op, relayed by the viewport render handler) and
// switches nothing; in the editor's stop mode the same split switches the
// groups found in the scene.
#include "game/levels/cullingctrl_qrx.h"

#include <cmath>

#include "game/gameflow/playerctrl_qrx.h"
#include "game/gameflow/playerlib_qrx.h"
#include "game/gameflow/playermanager_qrx.h"
#include "game/levels/cullinggroup_qrx.h"
#include "game/levels/viewportrenderhandler_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace cullingctrl {

using M = CullingCtrl;

// Decides which visibility groups are wanted at a point by passing entity lists along a chain:
// boxes are narrowed to those containing the point, turned into their culling groups, and the
// visibility groups these name are moved from a culled list to an unculled one. Culling runs the
// chain on the registered groups for a viewport message; OnStopModeCulling runs it on two lists
// that a stop-mode refresh must have filled first. The helpers edit the lists they are handed and
// return nothing, so each step relies on the one before.
const M::Property<ScriptList<EntityRef>> kVisibilityGroupList{"m_eVisibilityGroupList:list(entity)", nullptr, nullptr, 3};
const M::Property<bool> kStopmodeRefreshButton{
    "tStopmodeRefreshButton:truth", nullptr, "control=button|name=Stopmode Refresh|msg=stopmode_refresh_culling|caption= ", 3};
const M::Property<ScriptList<EntityRef>> kStopModeCullingBoxList{"m_eStopModeCullingBoxList:list(entity)", nullptr, nullptr, 3};
const M::Property<ScriptList<EntityRef>> kStopModeVisibilityGroupList{"m_eStopModeVisibilityGroupList:list(entity)", nullptr,
                                                                      nullptr, 3};

// Empty until something assigns it; ApplyCulling tests it first because calling an empty
// std::function throws. The culled list is passed before the unculled one.
std::function<void(Entity*, ScriptList<EntityRef>, ScriptList<EntityRef>)> g_testSeamApplyCulling;

}  // namespace cullingctrl

namespace cullingctrlmodule {

using namespace cullingctrl;
using namespace viewportrenderhandler;
using Entities = ScriptList<EntityRef>;

// The overlap query, its radius and COLLISION_TYPE___TRIGGER.
constexpr ScriptMessage<Entities(Vector, float, int32_t)> kCheckSphereOverlap{
    "checksphereoverlap(position:vector,radius:number,pivotSheetMask:integer):list(entity)"};
// Only gathers candidates: a box half a unit away from the viewer overlaps the sphere, and
// InsideTest then drops it because the viewer's own point is not in it.
const float kViewerRadius = 1.0f;
// GAME_MODE___MAINMENU.
const int32_t kGameModeMainMenu = 4;

const ScriptNamedProperty<EntityRef> kNodeOwnerOf{"cNodeOwner:entity"};
const ScriptNamedProperty<float> kWidthOf{"width:number"};
const ScriptNamedProperty<float> kHeightOf{"height:number"};
const ScriptNamedProperty<float> kDepthOf{"depth:number"};

// The answer starts as false, so an entity that does not reply counts as not having the script.
bool HasScript(const ScriptModuleContext<CullingCtrl>& c, const EntityRef& e, const char* name) {
  bool has = false;
  c.Ask(has, e, kHasScriptMessage, ScriptText(name));
  return has;
}

struct Functions : M::Functions<Functions> {
  // The playable id is used directly as an index into the player manager's controller list. An id
  // outside the list, such as 1 with a single controller, gives a null camera, on which
  // OnViewportRenderBegin runs no pass.
  void GetCameraFromPlayable(ScriptReply<EntityRef> out, int32_t iPlayable) {
    out = EntityRef();
    const Entities controls = PropertyOf(playerlib::PlayerManagerEntity(), playermanager::kPlayerCtrlList).Get();
    if (iPlayable < 0 || iPlayable >= controls.Size()) return;
    EntityRef camera;
    HANDLER_ASK(camera, controls[iPlayable].Get(), playerctrl::kGetCamera);
    out = camera;
  }
  // The box as centred on its pivot with its full edge lengths along its
  // local axes; a point on a face is inside, a NaN coordinate outside.
  void InsideTest(ScriptReply<bool> out, Vector vWorldPos, EntityRef eCullingBox) {
    out = false;
    // An entity without the script fails before its size is read, so InsideFilter removes other
    // triggers along with the boxes that do not contain the point.
    if (!HasScript(*this, eCullingBox, "CullingBox")) return;
    Vector vlocalpos;
    // In the box's own space its rotation drops out, so three axis comparisons are enough. With a
    // width of 4, a local x of 2 gives 4 >= 4 and passes, while -2.1 gives 4.2 and fails.
    HANDLER_ASK(vlocalpos, eCullingBox, kConvertFromWorldSpaceMessage, vWorldPos);
    out = PropertyOf(eCullingBox, kWidthOf).Get() >= std::fabs(2.0f * vlocalpos.x) &&
          PropertyOf(eCullingBox, kHeightOf).Get() >= std::fabs(2.0f * vlocalpos.y) &&
          PropertyOf(eCullingBox, kDepthOf).Get() >= std::fabs(2.0f * vlocalpos.z);
  }
  void InsideFilter(Vector vWorldPos, Entities eCullingBoxList);
  // Moves groups from the culled list to the unculled one, so the caller passes in every candidate
  // as culled. Culled [A, B, C] with active groups naming [B] and [B, C] ends as culled [A] and
  // unculled [B, C].
  void CullUncullSplit(Entities eCulledVisibilityGroupsList, Entities eUnculledVisibilityGroupsList,
                       Entities eActiveCullingGroupsList) {
    for (int32_t i = 0; i < eActiveCullingGroupsList.Size(); ++i) {
      const Entities named = PropertyOf(eActiveCullingGroupsList[i].Get(), cullinggroup::kVisibilityGroupList).Get();
      for (int32_t j = 0; j < named.Size(); ++j) {
        const int32_t iindex = eCulledVisibilityGroupsList.Find(named[j].Get());
        // Either the group is not among the candidates or an earlier naming has already moved it;
        // with distinct candidates this keeps a group from being listed as unculled twice.
        if (iindex < 0) continue;
        eUnculledVisibilityGroupsList.PushBack(eCulledVisibilityGroupsList[iindex].Get());
        eCulledVisibilityGroupsList.Erase(iindex);
      }
    }
  }
  // Each box's group once, in the order first met; a box without a group
  // lists a null group.
  void GetCullingGroups(Entities eCullingBoxList, Entities eCullingGroupList) {
    for (int32_t i = 0; i < eCullingBoxList.Size(); ++i) {
      const EntityRef group = PropertyOf(eCullingBoxList[i].Get(), cullingbox::kCullingGroup).Get();
      if (eCullingGroupList.Find(group) < 0) eCullingGroupList.PushBack(group);
    }
  }
  // The run-time pass ends here and leaves the scene as it is.
  void ApplyCulling(Entities eCulledVisibilityGroupsList, Entities eUnculledVisibilityGroupsList) {
    if (g_testSeamApplyCulling) g_testSeamApplyCulling(Self(), eCulledVisibilityGroupsList, eUnculledVisibilityGroupsList);
  }
  void Culling(Vector vWorldPos);
  // Culled off first, then unculled on: a group in both ends on.
  void StopModeApplyCulling(Entities eCulledVisibilityGroupsList, Entities eUnculledVisibilityGroupsList) {
    for (int32_t i = 0; i < eCulledVisibilityGroupsList.Size(); ++i)
      PropertyOf(eCulledVisibilityGroupsList[i].Get(), kEnabledProperty) = false;
    for (int32_t i = 0; i < eUnculledVisibilityGroupsList.Size(); ++i)
      PropertyOf(eUnculledVisibilityGroupsList[i].Get(), kEnabledProperty) = true;
  }
  void StopModeFindAllCullingBoxes(EntityRef e, Entities eList);
  void StopModeFindAllVisibilityGroups(EntityRef e, Entities eList);
  // Asks each box to climb its parents now, where GetCullingGroups reads the stored property, so a
  // box moved in the stopped editor counts for its present group. Groups are listed once, and
  // boxes without one add a single null between them.
  void StopModeGetCullingGroups(Entities eCullingBoxList, Entities eCullingGroupList) {
    for (int32_t i = 0; i < eCullingBoxList.Size(); ++i) {
      EntityRef ecullinggroup;
      HANDLER_ASK(ecullinggroup, eCullingBoxList[i].Get(), cullingbox::kFindCullingGroup);
      if (eCullingGroupList.Find(ecullinggroup) < 0) eCullingGroupList.PushBack(ecullinggroup);
    }
  }
};

// These references take the addresses of Functions members and so follow the struct. InsideFilter,
// Culling and the two scene walks call through them, which is why their bodies come after this
// block. The strings repeat the parameters of the methods, so a changed signature has to be
// changed in both places.
constexpr ScriptFunctionRef<&Functions::GetCameraFromPlayable> kGetCameraFromPlayable{
    "GetCameraFromPlayable(iPlayable:integer):entity"};
constexpr ScriptFunctionRef<&Functions::InsideTest> kInsideTest{"InsideTest(vWorldPos:vector,eCullingBox:entity):truth"};
constexpr ScriptFunctionRef<&Functions::InsideFilter> kInsideFilter{"InsideFilter(vWorldPos:vector,eCullingBoxList:list(entity))"};
constexpr ScriptFunctionRef<&Functions::CullUncullSplit> kCullUncullSplit{
    "CullUncullSplit(eCulledVisibilityGroupsList:list(entity),eUnculledVisibilityGroupsList:list(entity),"
    "eActiveCullingGroupsList:list(entity))"};
constexpr ScriptFunctionRef<&Functions::GetCullingGroups> kGetCullingGroups{
    "GetCullingGroups(eCullingBoxList:list(entity),eCullingGroupList:list(entity))"};
constexpr ScriptFunctionRef<&Functions::ApplyCulling> kApplyCulling{
    "ApplyCulling(eCulledVisibilityGroupsList:list(entity),eUnculledVisibilityGroupsList:list(entity))"};
constexpr ScriptFunctionRef<&Functions::Culling> kCulling{"Culling(vWorldPos:vector)"};
constexpr ScriptFunctionRef<&Functions::StopModeApplyCulling> kStopModeApplyCulling{
    "StopModeApplyCulling(eCulledVisibilityGroupsList:list(entity),eUnculledVisibilityGroupsList:list(entity))"};
constexpr ScriptFunctionRef<&Functions::StopModeFindAllCullingBoxes> kStopModeFindAllCullingBoxes{
    "StopModeFindAllCullingBoxes(e:entity,eList:list(entity))"};
constexpr ScriptFunctionRef<&Functions::StopModeFindAllVisibilityGroups> kStopModeFindAllVisibilityGroups{
    "StopModeFindAllVisibilityGroups(e:entity,eList:list(entity))"};
constexpr ScriptFunctionRef<&Functions::StopModeGetCullingGroups> kStopModeGetCullingGroups{
    "StopModeGetCullingGroups(eCullingBoxList:list(entity),eCullingGroupList:list(entity))"};

// The kept boxes stay in their order.
void Functions::InsideFilter(Vector vWorldPos, Entities eCullingBoxList) {
  int32_t i = 0;
  while (i < eCullingBoxList.Size()) {
    bool inside = false;
    HANDLER_CALL_FOR(inside, kInsideTest, vWorldPos, eCullingBoxList[i].Get());
    if (inside) {
      ++i;
    } else {
      // The next box slides into place i, so i must not advance here. With [A, B, C] and B
      // outside, B is erased at 1 and C is tested at 1 in the next turn; advancing would skip it.
      eCullingBoxList.Erase(i);
    }
  }
}

// One run-time pass for one viewer point. The order matters: the overlap results must be replaced
// by their owners before the inside test, which looks for the script on them, and the groups must
// be gathered before the split.
void Functions::Culling(Vector vWorldPos) {
  ScriptFunctionLocal<Entities> eactivecullingboxeslist;
  ScriptFunctionLocal<Entities> eactivecullinggroupslist;
  ScriptFunctionLocal<Entities> eculledvisibilitygroupslist;
  ScriptFunctionLocal<Entities> eunculledvisibilitygroupslist;
  const EntityRef world = WorldLibPhysicsSimulation();
  bool isWorld = false;
  // Without a physics world the query is skipped and no box becomes active, so every registered
  // group ends in the culled list.
  HANDLER_ASK(isWorld, world, kIsOfTypeMessage, "PhysicsWorld");
  if (isWorld) HANDLER_ASK(eactivecullingboxeslist, world, kCheckSphereOverlap, vWorldPos, kViewerRadius, worldlib::kCollisionTypeTrigger);
  const Entities boxes = eactivecullingboxeslist.Get();
  // Replaces each entry in place; boxes is const, but its entries can still be assigned. Two
  // triggers with one owner give that box twice, which adds nothing further because
  // GetCullingGroups lists a group once.
  for (int32_t i = 0; i < boxes.Size(); ++i) boxes[i] = PropertyOf(boxes[i].Get(), kNodeOwnerOf).Get();
  HANDLER_CALL(kInsideFilter, vWorldPos, boxes);
  HANDLER_CALL(kGetCullingGroups, boxes, eactivecullinggroupslist.Get());
  eculledvisibilitygroupslist = Property(kVisibilityGroupList).Get();
  HANDLER_CALL(kCullUncullSplit, eculledvisibilitygroupslist.Get(), eunculledvisibilitygroupslist.Get(),
               eactivecullinggroupslist.Get());
  HANDLER_CALL(kApplyCulling, eculledvisibilitygroupslist.Get(), eunculledvisibilitygroupslist.Get());
}

// Both walks go depth first over the scene, disabled nodes included.
void Functions::StopModeFindAllCullingBoxes(EntityRef e, Entities eList) {
  // Tests the node before its children, so a box is listed ahead of those below it. The walk goes
  // on beneath a match and does not check whether the entry is already in eList.
  if (HasScript(*this, e, "CullingBox")) eList.PushBack(e);
  for (EntityRef echild = PropertyOf(e, kFirstLogicalChildProperty).Get(); echild.Get();
       echild = PropertyOf(echild, kNextLogicalSiblingProperty).Get())
    HANDLER_CALL(kStopModeFindAllCullingBoxes, echild, eList);
}

void Functions::StopModeFindAllVisibilityGroups(EntityRef e, Entities eList) {
  if (HasScript(*this, e, "CullingVisibilityGroup")) eList.PushBack(e);
  for (EntityRef echild = PropertyOf(e, kFirstLogicalChildProperty).Get(); echild.Get();
       echild = PropertyOf(echild, kNextLogicalSiblingProperty).Get())
    HANDLER_CALL(kStopModeFindAllVisibilityGroups, echild, eList);
}

// Sends this controller its own viewport message once a frame: index 0 in kGameModeKorvane and the
// main menu, 1 in kGameModeBrannock. Any other mode sends nothing from here, which leaves the pass
// to messages relayed by the viewport render handler.
struct StateMain : M::Block<StateMain> {
  SCRIPT_LOCAL(int32_t, igamemode);
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_WAIT_FRAME();
    while (true) {
      SCRIPT_CALL_FOR(igamemode, projectlib::kGetGameMode);
      if (igamemode == kGameModeKorvane || igamemode == kGameModeMainMenu) {
        SCRIPT_SEND(EntityRef(Self()), kCommandViewportRenderBegin, 0);
      } else if (igamemode == kGameModeBrannock) {
        SCRIPT_SEND(EntityRef(Self()), kCommandViewportRenderBegin, 1);
      }
      // Stands outside the mode test so that modes with nothing to send also give up the frame;
      // without it the loop would not pause for them.
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(EntityRef, ecamera);
  SCRIPT_LOCAL(int32_t, iindex);
  SCRIPT_LOCAL(Entities, eactivecullingboxeslist);
  SCRIPT_LOCAL(Entities, eactivecullinggroupslist);
  SCRIPT_LOCAL(Entities, eculledvisibilitygroupslist);
  SCRIPT_LOCAL(Entities, eunculledvisibilitygroupslist);
  SCRIPT_LOCAL(int32_t, i);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    // A later controller would overwrite the entry of an earlier one; without a library entity
    // nothing is published.
    if (Entity* library = CullingLib::GetLibraryEntity()) PropertyOf(library, cullinglib::kCullingCtrl) = EntityRef(Self());
  }
  void OnInitializeExternal() {
    // Relayed viewport messages arrive at OnViewportRenderBegin, the same handler that StateMain's
    // sends reach. OnDeinitialize undoes this registration.
    HANDLER_SEND(WorldLibVariable(worldlib::kViewportRenderHandler).Get(), kAddViewportRenderListener, EntityRef(Self()));
    HANDLER_ENTER_STATE(StateMain);
  }
  void OnDeinitialize() {
    HANDLER_SEND(WorldLibVariable(worldlib::kViewportRenderHandler).Get(), kRemoveViewportRenderListener, EntityRef(Self()));
  }
  // The viewport index is the playable id of the hero it shows.
  void OnViewportRenderBegin(int32_t iViewport) {
    HANDLER_CALL_FOR(ecamera, kGetCameraFromPlayable, iViewport);
    if (ecamera.Get().Get()) HANDLER_CALL(kCulling, PropertyOf(ecamera.Get(), kWorldPosProperty).Get());
  }
  void OnRegisterVisibilityGroup(EntityRef eVisibilityGroup) {
    // Keeps the entries distinct. The split removes one match per naming, so a group held twice
    // could end in both lists.
    if (Property(kVisibilityGroupList).Find(eVisibilityGroup) < 0) Property(kVisibilityGroupList).PushBack(eVisibilityGroup);
  }
  void OnUnregisterVisibilityGroup(EntityRef eVisibilityGroup) {
    iindex = Property(kVisibilityGroupList).Find(eVisibilityGroup);
    if (iindex >= 0) Property(kVisibilityGroupList).Erase(iindex);
  }
  // Appends to the lists as they stand: a second press lists everything twice.
  void OnStopModeRefreshCulling() {
    // The stop-mode handlers below work from the two lists filled here, so while these are empty a
    // stop-mode pass has nothing to switch.
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    HANDLER_CALL(kStopModeFindAllCullingBoxes, scene, Property(kStopModeCullingBoxList).Get());
    HANDLER_CALL(kStopModeFindAllVisibilityGroups, scene, Property(kStopModeVisibilityGroupList).Get());
  }
  void OnStopModeCulling(Vector vWorldPos) {
    eactivecullingboxeslist = Property(kStopModeCullingBoxList).Get();
    HANDLER_CALL(kInsideFilter, vWorldPos, eactivecullingboxeslist.Get());
    // This list belongs to Root and lasts between messages, unlike the locals in Culling. Left
    // uncleared, groups active at an earlier viewer position would still uncull what they name.
    eactivecullinggroupslist.Get().Clear();
    HANDLER_CALL(kStopModeGetCullingGroups, eactivecullingboxeslist.Get(), eactivecullinggroupslist.Get());
    eculledvisibilitygroupslist = Property(kStopModeVisibilityGroupList).Get();
    // Leftovers would defeat the pass: a group unculled last time and culled now would be in both
    // lists, and StopModeApplyCulling switches the unculled list on last.
    eunculledvisibilitygroupslist.Get().Clear();
    HANDLER_CALL(kCullUncullSplit, eculledvisibilitygroupslist.Get(), eunculledvisibilitygroupslist.Get(),
                 eactivecullinggroupslist.Get());
    HANDLER_CALL(kStopModeApplyCulling, eculledvisibilitygroupslist.Get(), eunculledvisibilitygroupslist.Get());
  }
  void OnStopModeShowAll() {
    // Goes through the groups the refresh found, whatever the last pass decided; a group listed
    // twice is simply enabled twice.
    const Entities groups = Property(kStopModeVisibilityGroupList).Get();
    for (i = 0; i < groups.Size(); i += 1) PropertyOf(groups[i].Get(), kEnabledProperty) = true;
  }
};

const ScriptLocalDecl kInsideTestLocals[] = {{"vlocalpos", "vector"}};
// Shared by InsideFilter, GetCullingGroups and StopModeApplyCulling, so an entry added for one of
// them would be declared for the other two as well.
const ScriptLocalDecl kLoopLocals[] = {{"i", "integer"}};
const ScriptLocalDecl kSplitLocals[] = {{"i", "integer"}, {"j", "integer"}, {"iindex", "integer"}};
const ScriptLocalDecl kCullingLocals[] = {{"eactivecullingboxeslist", "list(entity)"},
                                          {"i", "integer"},
                                          {"eactivecullinggroupslist", "list(entity)"},
                                          {"eculledvisibilitygroupslist", "list(entity)"},
                                          {"eunculledvisibilitygroupslist", "list(entity)"}};
const ScriptLocalDecl kWalkLocals[] = {{"echild", "entity"}};
const ScriptLocalDecl kStopModeGroupsLocals[] = {{"i", "integer"}, {"ecullinggroup", "entity"}};

}  // namespace cullingctrlmodule

// The functions and StateMain are registered with private access, which leaves the messages as the
// way in for other entities. The trailing numbers give each block's place in the list, and
// inserting one shifts those after it.
Script* RegisterCullingCtrlScript(int moduleIndex) {
  using namespace cullingctrlmodule;
  return RegisterScriptModule<CullingCtrl>(
      ScriptModuleHeader("CullingCtrl", moduleIndex).Base("Node").SecondFlag(),
      {
          RootBlock<Root>(),                                                                   // 0
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),                               // 1
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),                         // 2
          On<&Root::OnDeinitialize>(kDeinitializeMessage),                                     // 3
          On<&Root::OnViewportRenderBegin>(kCommandViewportRenderBegin),                       // 4
          StateBlock<StateMain>("StateMain", kAccessPrivate),                                  // 5
          Function(kGetCameraFromPlayable, kAccessPrivate),                                    // 6
          On<&Root::OnRegisterVisibilityGroup>(kRegisterVisibilityGroup),                      // 7
          On<&Root::OnUnregisterVisibilityGroup>(kUnregisterVisibilityGroup),                  // 8
          Function(kInsideTest, kInsideTestLocals, kAccessPrivate),                            // 9
          Function(kInsideFilter, kLoopLocals, kAccessPrivate),                                // 10
          Function(kCullUncullSplit, kSplitLocals, kAccessPrivate),                            // 11
          Function(kGetCullingGroups, kLoopLocals, kAccessPrivate),                            // 12
          Function(kApplyCulling, kAccessPrivate),                                             // 13
          Function(kCulling, kCullingLocals, kAccessPrivate),                                  // 14
          On<&Root::OnStopModeRefreshCulling>(kStopModeRefreshCulling),                        // 15
          On<&Root::OnStopModeCulling>(kStopModeCulling),                                      // 16
          On<&Root::OnStopModeShowAll>(kStopModeShowAll),                                      // 17
          Function(kStopModeApplyCulling, kLoopLocals, kAccessPrivate),                        // 18
          Function(kStopModeFindAllCullingBoxes, kWalkLocals, kAccessPrivate),                 // 19
          Function(kStopModeFindAllVisibilityGroups, kWalkLocals, kAccessPrivate),             // 20
          Function(kStopModeGetCullingGroups, kStopModeGroupsLocals, kAccessPrivate),          // 21
      });
}
