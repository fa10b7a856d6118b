/*
 * Registers a script type that answers two AI world queries from properties, so a test decides the
 * replies. The inside query records the point it was asked about and then returns the stored flag.
 * The trace query returns the stored hit point whatever ray it is given.
 */
#include "tests/support/meshworld.h"

#include "game/enemyai/aiworld_qrx.h"
#include "kernel/script/runtime/authoring.h"
#include "kernel/script/runtime/script.h"

namespace characterrootdoubles {

namespace {

struct MeshWorldD : ScriptModule<MeshWorldD, AIWorld> {};
const MeshWorldD::Property<bool> kMeshInside{"meshWorldInside:truth", "true", nullptr, 3};
const MeshWorldD::Property<Vector> kMeshHit{"meshWorldHit:vector", nullptr, nullptr, 3};
const MeshWorldD::Property<Vector> kMeshAsked{"meshWorldAsked:vector", nullptr, nullptr, 3};

struct MeshWorldRoot : MeshWorldD::Block<MeshWorldRoot> {
  SCRIPT_LOCAL(Vector, vfrom);  // the written root's local, first
  int Body() {
    // The loop goes back to waiting whenever the wait returns, so the body does nothing itself and
    // the handlers do the work.
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnIsInsideMesh(ScriptReply<bool> out, Vector at) {
    Property(kMeshAsked) = at;
    out = Property(kMeshInside).Get();
  }
  void OnTraceLine(ScriptReply<Vector> out, Vector, Vector, float) { out = Property(kMeshHit).Get(); }
};

}  // namespace

Script* RegisterMeshWorld(int moduleIndex) {
  using B = MeshWorldRoot;
  return RegisterScriptModule<MeshWorldD>(
      ScriptModuleHeader("MeshWorld", moduleIndex).Base("AIWorldNode").Parent("AIWorld"),
      {Override(RootBlock<B>()), On<&B::OnIsInsideMesh>(aiworld::kIsInsideMesh), On<&B::OnTraceLine>(aiworld::kTraceLine)});
}

}  // namespace characterrootdoubles
