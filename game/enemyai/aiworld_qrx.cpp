// AIWorld (module 232); see aiworld_qrx.h.
#include "game/enemyai/aiworld_qrx.h"

#include "game/common/stublibraries.h"
#include "game/levels/worldlib_qrx.h"

namespace aiworld {

// Decides whether a straight walk between two characters leaves the mesh by tracing a line and
// comparing where it ended with where it was meant to end. Initialisation publishes the node, sets
// its mask and caches the squared radius, so it has to run before a question is answered. Both
// question handlers put their start point into vfrom and then share StopsShort; they differ in the
// positions they use and in the trace radius.
const AIWorld::Property<float> kEntityRadiusSqr{"m_nEntityRadiusSqr:number", "0.000000", nullptr, 3};

namespace {

const ScriptNamedProperty<float> kEntityRadius{"entityRadius:number"};
const ScriptNamedProperty<int32_t> kNodeCollisionMask{"collisionMask:integer"};
const ScriptNamedProperty<EntityRef> kRootPhysics{"m_eCharacterPhysics:entity"};
const ScriptNamedProperty<Vector> kRootBreadcrumb{"m_vBreadcrumbPosition:vector"};

struct Root : AIWorld::Block<Root> {
  SCRIPT_LOCAL(Vector, vfrom);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  EntityRef Me() const { return EntityRef(Self()); }
  // A null character or null physics entity yields the world origin, so the trace still runs, only
  // from or to that point.
  Vector PhysicsPos(const EntityRef& character) const {
    const EntityRef physics = character.Get() ? PropertyOf(character, kRootPhysics).Get() : EntityRef();
    return physics.Get() ? PropertyOf(physics, kWorldPosProperty).Get() : Vector(0.0f, 0.0f, 0.0f);
  }
  Vector Breadcrumb(const EntityRef& character) const {
    return character.Get() ? PropertyOf(character, kRootBreadcrumb).Get() : Vector(0.0f, 0.0f, 0.0f);
  }
  // Whether a line from vfrom stops farther than one entity radius short of to.
  void StopsShort(ScriptReply<bool>& out, const Vector& to, float radius) {
    // Starting from the goal means that an ask which leaves hit untouched gives distance zero,
    // which reads as no crossing.
    Vector hit = to;
    HANDLER_ASK(hit, Me(), kTraceLine, vfrom.Get(), to, radius);
    // Both sides are squared, which saves a root. With an entity radius of 0.5 the limit is 0.25:
    // a trace ending 0.4 short gives 0.16 and false, one ending 0.6 short gives 0.36 and true.
    out = (hit - to).LengthSquared() > Property(kEntityRadiusSqr).Get();
  }

  void OnInitializeLocal() {
    WorldLibAIWorldCell() = Me();
    PropertyOf(Me(), kNodeCollisionMask) = kCollisionMask;
    const float radius = PropertyOf(Me(), kEntityRadius).Get();
    Property(kEntityRadiusSqr) = radius * radius;
  }
  void OnDeinitialize() {
    // The cell is cleared only while it still names this node, so another AI world that has
    // published itself since stays in place.
    if (WorldLibAIWorldCell().Get().Get() == Self()) WorldLibAIWorldCell() = EntityRef();
  }
  void OnCrossing(ScriptReply<bool> out, EntityRef eFromCharacterRoot, EntityRef eToCharacterRoot) {
    vfrom = PhysicsPos(eFromCharacterRoot);
    bool inside = true;
    HANDLER_ASK(inside, Me(), kIsInsideMesh, vfrom.Get());
    // A start point off the mesh is no use for the trace, so the character's breadcrumb position
    // replaces it.
    if (!inside) vfrom = Breadcrumb(eFromCharacterRoot);
    const float radius = PropertyOf(Me(), kEntityRadius).Get();
    StopsShort(out, PhysicsPos(eToCharacterRoot), radius);
  }
  void OnCrossingUsingBreadcrumb(ScriptReply<bool> out, EntityRef eFromCharacterRoot, EntityRef eToCharacterRoot) {
    vfrom = Breadcrumb(eFromCharacterRoot);
    StopsShort(out, Breadcrumb(eToCharacterRoot), kBreadcrumbTraceRadius);
  }
};

}  // namespace
}  // namespace aiworld

Script* RegisterAIWorldScript(int moduleIndex) {
  using namespace aiworld;
  using R = Root;
  return RegisterScriptModule<AIWorld>(
      ScriptModuleHeader("AIWorld", moduleIndex).Base("AIWorldNode"),
      {
          RootBlock<R>(),                                                                            // 0
          On<&R::OnInitializeLocal>(kInitializeLocalMessage),                                        // 1
          On<&R::OnDeinitialize>(kDeinitializeMessage),                                              // 2
          On<&R::OnCrossing>(kIsTraceLineBetweenCharactersCrossingAIMesh),                           // 3
          On<&R::OnCrossingUsingBreadcrumb>(kIsTraceLineBetweenCharactersCrossingAIMeshUsingBreadcrumb),  // 4
      });
}
