// waypoint (module 135); see waypoint_qrx.h.
#include "game/enemyai/waypoint_qrx.h"

#include <string>

#include "game/common/enginemessages.h"
#include "game/enemyai/waypointcontroller_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/libraries/stringlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace waypoint {

// Answers for a single point of a path from links that its controller writes onto it. An edit in
// the property panel makes it refresh its name, asks the controller for physics and height set-up,
// and redraws the links nearby. Activation and the forward drawing travel from waypoint to
// waypoint as messages along the common link and the two branch slots, so their stop conditions
// decide how far they spread. Every sight test goes back to the controller, which must be the
// logical parent.
const Waypoint::Property<EntityRef> kParentController{"m_eParentController:entity", nullptr, nullptr, 3};
// The msg part of the control string is the name of the message the button sends; it must match
// the text of kAddNext in the header, or OnAddNext is not reached.
const Waypoint::Property<bool> kAddNextButton{"m_tdummy01:truth", nullptr,
    "control=button|msg=command_add_next|caption=Add Next Waypoint|name=Add Next", 3};
const Waypoint::Property<bool> kForAll{"m_tForAll:truth", "true", "control=truth|caption=Is for All|category=This Waypoint", 3};
// The value doubles as an index into kNextExclusiveList: 0 and 1 are the two slots, and -1 means
// no single character.
const Waypoint::Property<int32_t> kExclusiveToCharacter{"m_iexclusivetocharacter:integer", nullptr,
    "control=autodropdown|items=CHARACTER_TYPES|caption=Exclussive to Character|category=This Waypoint", 3};
const Waypoint::Property<EntityRef> kForceNext{"m_eForceNext:entity", nullptr,
    "control=entityref|caption=Force Next waypoint|category=This Waypoint", 3};
const Waypoint::Property<EntityRef> kNextAll{"m_eNextAll:entity", nullptr, nullptr, 3};
const Waypoint::Property<EntityRef> kPreviousAll{"m_ePreviousAll:entity", nullptr, nullptr, 3};
// Either empty or two slots long, indexed by character type. A slot may hold null, so readers test
// each element.
const Waypoint::Property<ScriptList<EntityRef>> kNextExclusiveList{"m_eNextExclusiveList:list(entity)", nullptr, nullptr, 3};
// The waypoint directly before this one in sibling order, whatever its character type;
// kPreviousAll instead names the last waypoint before it that is for everyone.
const Waypoint::Property<EntityRef> kPreviousWaypoint{"m_ePreviousWaypoint:entity", nullptr, nullptr, 3};
const Waypoint::Property<bool> kActive{"m_tActive:truth", "true", "control=truth|caption=Waypoint Active|category=This Waypoint", 3};
// A waypoint with this set still becomes active itself, but OnActivateRecursive does not pass the
// activation on from it.
const Waypoint::Property<bool> kLastInActive{"m_tLastInActive:truth", "false",
    "control=truth|caption=Activator Stopper|category=This Waypoint", 3};
const Waypoint::Property<bool> kFlyingWaypoint{"m_tFlyingWaypoint:truth", "false",
    "control=truth|caption=Is Flying Waypoint|category=This Waypoint", 3};
const Waypoint::Property<int32_t> kWaypointId{"m_iWaypointId:integer", nullptr, nullptr, 3};
const Waypoint::Property<bool> kRecalcButton{"_tdummy:truth", nullptr,
    "control=button|caption=Recalc Waypoints|name=Recalc Waypoints|category=Calculate|msg=command_force_recalc", 0};
const Waypoint::Property<bool> kActivateButton{"_tdummy02:truth", nullptr,
    "control=button|caption=Runtime Activate|name=Activate|category=Degbug|msg=command_activate_recursive", 0};

namespace {

using waypointcontroller::kAddNextWaypointStopMode;
using waypointcontroller::kAdjustWaypointHeight;
using waypointcontroller::kCanSee;
using waypointcontroller::kSetPhysicsCollissionTypeAndGroup;

// Replaces all three link colours while the waypoint is inactive, so an inactive stretch looks the
// same for every character type.
const Vector kInactiveColour(0.6f, 0.4f, 0.2f);
const float kUpArrowLength = 2.0f;

struct Root : Waypoint::Block<Root> {
  SCRIPT_LOCAL(ScriptText, s);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(EntityRef, e);
  SCRIPT_LOCAL(int32_t, _forinlistvarindex0_);
  SCRIPT_LOCAL(Vector, vcolorkrv);
  SCRIPT_LOCAL(Vector, vcolorbrn);
  SCRIPT_LOCAL(Vector, vcolorforall);
  SCRIPT_LOCAL(Vector, vcolor);
  // The script-side names repeat, which C++ members cannot do, hence the numbered C++ names. These
  // cells belong to the block and keep their value between calls, so each handler sets them before
  // use.
  SCRIPT_LOCAL_NAMED(int32_t, i2, "i");
  SCRIPT_LOCAL_NAMED(EntityRef, e2, "e");
  SCRIPT_LOCAL_NAMED(int32_t, forindex2, "_forinlistvarindex0_");

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }

  EntityRef Me() const { return EntityRef(Self()); }
  // Taken from the node tree on each call, so the waypoint has to be a direct logical child of its
  // controller.
  EntityRef Controller() const { return PropertyOf(Me(), kLogicalParentProperty).Get(); }
  Vector PosOf(const EntityRef& n) const { return n.Get() ? PropertyOf(n, kWorldPosProperty).Get() : Vector(0, 0, 0); }
  int32_t NextCount() const { return Property(kNextExclusiveList).Size(); }
  // Null past the end of the list, so slots 0 and 1 can be asked for even when the list is empty.
  // A negative index is not caught here; the caller has to exclude it.
  EntityRef NextFor(int32_t k) const { return k < NextCount() ? Property(kNextExclusiveList)[k].Get() : EntityRef(); }

  // Builds the name from the settings in a fixed order. For example, id 4, active, for everyone
  // and flying gives "Waypoint 4_Flying".
  void OnSetName() {
    std::string name = "Waypoint " + std::to_string(Property(kWaypointId).Get());
    if (!Property(kActive).Get()) name += " - Not Activated From Start";
    if (!Property(kForAll).Get()) {
      ScriptFunctionLocal<ScriptText> type;
      HANDLER_CALL_FOR(type, kGetEnumMemberNameFromValueFormattedBuiltin, "CHARACTER_TYPES",
                       Property(kExclusiveToCharacter).Get());
      name += "_";
      name += type.Get().CStr();
    }
    if (Property(kFlyingWaypoint).Get()) name += "_Flying";
    if (Property(kForceNext).Get().Get()) {
      ScriptFunctionLocal<ScriptText> debugName;
      HANDLER_CALL_FOR(debugName, stringlib::kDebugNodeName, Property(kForceNext).Get());
      name += " --> ";
      name += debugName.Get().CStr();
    }
    s = ScriptText(name.c_str());
    // An unchanged name ends the handler here, so the property is not written and the name hack is
    // not called on every refresh of the panel.
    if (s.Get() == PropertyOf(Me(), kAutoNameProperty).Get()) return;
    PropertyOf(Me(), kAutoNameProperty) = s.Get();
    HANDLER_CALL(stringlib::kAutoNameHack, Me());
  }

  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
    // The controller's linking reads the character type even of a waypoint that is for everyone.
    // The value -1 keeps such a waypoint out of the branch slots.
    if (Property(kForAll).Get()) Property(kExclusiveToCharacter) = -1;
    Property(kParentController) = Controller();
    HANDLER_SEND(Me(), kSetName);
    HANDLER_SEND(Controller(), kSetPhysicsCollissionTypeAndGroup, Me());
    HANDLER_SEND(Controller(), kAdjustWaypointHeight, Me());
    for (int32_t k = 0; k < p.Size(); ++k) {
      if (p[k]->propertyname().Get() == ScriptText("m_iexclusivetocharacter") && Property(kForAll).Get()) {
        p[k]->readonly() = true;
      }
    }
    // Picks the waypoint whose outgoing arrow points here, so that arrow is redrawn along with
    // this waypoint's own. For a waypoint for everyone that is the previous one of the common
    // chain.
    const EntityRef previous = Property(kForAll).Get() ? Property(kPreviousAll).Get() : Property(kPreviousWaypoint).Get();
    if (previous.Get()) HANDLER_SEND(previous, kShowDebug, 0.0f);
    HANDLER_SEND(Me(), kForwardDisplay, 4);
  }

  // Both namespaces have a kForceRecalc; the one sent here is the controller's, which relinks the
  // whole path.
  void OnForceRecalc() { HANDLER_SEND(Controller(), waypointcontroller::kForceRecalc); }

  // Drops the links in both directions, unlike OnDeleteSelf, which leaves the previous links
  // alone.
  void OnDeinitialize() {
    Property(kNextExclusiveList).Clear();
    Property(kNextAll) = EntityRef();
    Property(kPreviousAll) = EntityRef();
    Property(kPreviousWaypoint) = EntityRef();
  }

  // Clears only the outgoing links; the node itself stays. The controller sends this while
  // relinking and then writes both previous links itself.
  void OnDeleteSelf() {
    Property(kNextExclusiveList).Clear();
    Property(kNextAll) = EntityRef();
  }

  void OnAddNext() {
    EntityRef created;
    HANDLER_ASK(created, Controller(), kAddNextWaypointStopMode, Me());
  }

  // A branch link wins over the common one. With slot 0 filled and slot 1 null, type 0 gets the
  // branch and type 1 falls through to kNextAll. A waypoint exclusive to type 1 answers null to
  // type 0.
  void OnGetFollow(ScriptReply<EntityRef> out, int32_t iChatacterType) {
    if (!Property(kForAll).Get() && iChatacterType != Property(kExclusiveToCharacter).Get()) {
      out = EntityRef();
      return;
    }
    // The lower bound matters because NextFor checks only the upper one; type -1 therefore goes on
    // to the common link.
    if (iChatacterType >= 0 && iChatacterType < NextCount() && NextFor(iChatacterType).Get()) {
      out = NextFor(iChatacterType);
      return;
    }
    out = Property(kNextAll).Get();
  }

  // Appends to the caller's list without clearing it: the common successor first, then the
  // branches in type order, leaving out null links.
  void OnGetNextWaypoints(ScriptList<EntityRef> NextWaypointsListReturn) {
    if (Property(kNextAll).Get().Get()) NextWaypointsListReturn.PushBack(Property(kNextAll).Get());
    for (_forinlistvarindex0_ = 0; _forinlistvarindex0_ < NextCount(); _forinlistvarindex0_ += 1) {
      e = NextFor(_forinlistvarindex0_);
      if (e.Get().Get()) NextWaypointsListReturn.PushBack(e.Get());
    }
  }

  void OnActivateRecursive() {
    // An active waypoint ends the spread, so inactive ones behind it are not reached through it.
    // Since kActive is set before anything is sent, a ring of links also ends here.
    if (Property(kActive).Get()) return;
    Property(kActive) = true;
    if (Property(kLastInActive).Get()) return;
    if (Property(kNextAll).Get().Get()) HANDLER_SEND(Property(kNextAll).Get(), kActivateRecursive);
    for (forindex2 = 0; forindex2 < NextCount(); forindex2 += 1) {
      e2 = NextFor(forindex2);
      if (e2.Get().Get()) HANDLER_SEND(e2.Get(), kActivateRecursive);
    }
  }

  // The count falls by one per link and the waypoint that receives 0 still draws itself. Starting
  // with 4 therefore draws this waypoint and up to four links ahead on each branch, and the count
  // also ends a ring.
  void OnForwardDisplay(int32_t iSteps) {
    HANDLER_SEND(Me(), kShowDebug, 0.0f);
    if (iSteps < 1) return;
    if (Property(kNextAll).Get().Get()) HANDLER_SEND(Property(kNextAll).Get(), kForwardDisplay, iSteps - 1);
    for (i2 = 0; i2 < NextCount(); i2 += 1) {
      e2 = NextFor(i2);
      if (e2.Get().Get()) HANDLER_SEND(e2.Get(), kForwardDisplay, iSteps - 1);
    }
  }

  // An arrow to target in colour when the target is elsewhere and the
  // controller sees it from here.
  void ArrowIfSeen(const EntityRef& target, const Vector& colour, float seconds, bool needsDistinct) {
    const Vector own = PosOf(Me());
    const Vector to = PosOf(target);
    // Two waypoints at exactly the same position would give an arrow without length, so the sight
    // question is skipped too.
    if (needsDistinct && to.x == own.x && to.y == own.y && to.z == own.z) return;
    bool seen = false;
    HANDLER_ASK(seen, Controller(), kCanSee, own, to);
    if (!seen) return;
    HANDLER_SEND(BuiltinValueOf(kAnnotateValue), kSolidArrowMessage, kDebugChannel, own, to, kArrowDiameter, seconds, colour);
  }

  void OnShowDebug(float nDisplayForSeconds) {
    if (Property(kForAll).Get()) Property(kExclusiveToCharacter) = -1;
    const EntityRef lib(ProjectLib::GetLibraryEntity());
    vcolorkrv = PropertyOf(lib, projectlib::kAnnotationRed).Get();
    vcolorbrn = PropertyOf(lib, projectlib::kAnnotationBlue).Get();
    vcolorforall = PropertyOf(lib, projectlib::kAnnotationGreen).Get();
    if (!Property(kActive).Get()) {
      vcolorkrv = kInactiveColour;
      vcolorbrn = kInactiveColour;
      vcolorforall = kInactiveColour;
    }
    vcolor = vcolorforall.Get();
    // Types 0 and 1 colour the upright arrow like their branch links; any other value, including
    // -1, keeps the common colour.
    if (Property(kExclusiveToCharacter).Get() == 0) vcolor = vcolorkrv.Get();
    if (Property(kExclusiveToCharacter).Get() == 1) vcolor = vcolorbrn.Get();
    const Vector own = PosOf(Me());
    HANDLER_SEND(BuiltinValueOf(kAnnotateValue), kSolidArrowMessage, kDebugChannel, own,
                 own + Vector(0.0f, kUpArrowLength, 0.0f), kArrowDiameter, nDisplayForSeconds, vcolor.Get());
    if (Property(kNextAll).Get().Get()) {
      ArrowIfSeen(Property(kNextAll).Get(), vcolorforall.Get(), nDisplayForSeconds, true);
      // ArrowIfSeen is a plain method, so a return inside it does not leave this handler. The test
      // here does.
      if (Abandoned()) return;
    }
    if (NextCount() > 0) {
      for (i = 0; i < 2; i += 1) {
        e = NextFor(i);
        if (!e.Get().Get()) continue;
        ArrowIfSeen(e.Get(), i == 0 ? vcolorkrv.Get() : vcolorbrn.Get(), nDisplayForSeconds, true);
        if (Abandoned()) return;
      }
    }
    // The forced target is drawn once for each filled branch slot, in that slot's colour. With
    // both slots empty the sight question is asked but no arrow follows.
    if (Property(kForceNext).Get().Get()) {
      bool seen = false;
      HANDLER_ASK(seen, Controller(), kCanSee, own, PosOf(Property(kForceNext).Get()));
      if (!seen) return;
      const Vector to = PosOf(Property(kForceNext).Get());
      if (NextFor(0).Get()) {
        HANDLER_SEND(BuiltinValueOf(kAnnotateValue), kSolidArrowMessage, kDebugChannel, own, to, kArrowDiameter,
                     nDisplayForSeconds, vcolorkrv.Get());
      }
      if (NextFor(1).Get()) {
        HANDLER_SEND(BuiltinValueOf(kAnnotateValue), kSolidArrowMessage, kDebugChannel, own, to, kArrowDiameter,
                     nDisplayForSeconds, vcolorbrn.Get());
      }
    }
  }
};

}  // namespace
}  // namespace waypoint

// Ties each message to its handler. The button strings above rely on these entries, because a
// button only names the message it sends.
Script* RegisterWaypointScript(int moduleIndex) {
  using namespace waypoint;
  using R = Root;
  return RegisterScriptModule<Waypoint>(
      ScriptModuleHeader("waypoint", moduleIndex).Base("CollisionBoxNode"),
      {
          RootBlock<R>(),                                                        // 0
          On<&R::OnSetName>(kSetName),                                           // 1
          On<&R::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),    // 2
          On<&R::OnForceRecalc>(kForceRecalc),                                   // 3
          On<&R::OnDeinitialize>(kDeinitializeMessage),                          // 4
          On<&R::OnAddNext>(kAddNext),                                           // 5
          On<&R::OnForwardDisplay>(kForwardDisplay),                             // 6
          On<&R::OnShowDebug>(kShowDebug),                                       // 7
          On<&R::OnDeleteSelf>(kDeleteSelf),                                     // 8
          On<&R::OnGetFollow>(kGetFollow),                                       // 9
          On<&R::OnGetNextWaypoints>(kGetNextWaypoints),                         // 10
          On<&R::OnActivateRecursive>(kActivateRecursive),                       // 11
      });
}
