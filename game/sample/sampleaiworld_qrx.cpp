// SampleAIWorld: the group of the sample AI level. From the scene's start it logs, every second of game time, each
// of its four characters "ai goto", "ai follower", "ai wanderer" and "ai hider" (AI brain nodes moved by
// WayfindCharacter): where the body its brain moves stands, its aiVelocity and what its behaviour reports, as
// "[Sample] AI <name>: position (x, y, z), aiVelocity (x, y, z), gotoDistanceLeft d, followCurrentDist d,
// followHasArrived 0|1, hideIsHidden 0|1, hideHasArrived 0|1". Once, at the start, it logs its AI world and the enemy
// groups: "[Sample] AI world <name>: entity radius squared r, <n> enemy groups".
#include "game/enemyai/ailib_qrx.h"
#include "game/enemyai/aiworld_qrx.h"
#include "game/gamemodules.h"

namespace sampleaiworld {

struct SampleAIWorld : ScriptModule<SampleAIWorld> {};

const char* const kCharacters[] = {"ai goto", "ai follower", "ai wanderer", "ai hider"};

constexpr ScriptMessage<EntityRef(int32_t)> kGetGroupEntity{"command_get_group_entity(iGroupId:integer):entity"};
// More groups than any level holds: the count stops there.
const int32_t kMaxGroups = 1000;

struct Watch : SampleAIWorld::Block<Watch> {
  // The AI world below the level and the group manager AILib holds.
  void LogWorld() {
    EntityRef world;
    HANDLER_ASK(world, Self(), kFindNodeMessage, "ai world");
    if (!world.Get()) return;
    int32_t groups = 0;
    for (; groups < kMaxGroups; ++groups) {
      EntityRef folder;
      HANDLER_ASK(folder, AILibGroupManager(), kGetGroupEntity, groups);
      if (!folder.Get()) break;
    }
    FormLogLine("[Sample] AI world %s: entity radius squared %.3f, %d enemy groups\n",
                PropertyOf(world, kNameProperty).Get().CStr(), PropertyOf(world, aiworld::kEntityRadiusSqr).Get(), groups);
  }
  void LogCharacter(const char* name) {
    EntityRef npc;
    HANDLER_ASK(npc, Self(), kFindNodeMessage, name);
    if (!npc.Get()) return;
    const EntityRef body = PropertyOf(npc, kPhysicsVolumeProperty);
    const Vector at = body.Get() ? PropertyOf(body, kWorldPosProperty).Get() : Vector(0, 0, 0);
    const Vector v = PropertyOf(npc, kAIVelocityProperty);
    FormLogLine("[Sample] AI %s: position (%.3f, %.3f, %.3f), aiVelocity (%.3f, %.3f, %.3f), gotoDistanceLeft %.3f, "
                "followCurrentDist %.3f, followHasArrived %d, hideIsHidden %d, hideHasArrived %d\n",
                name, at.x, at.y, at.z, v.x, v.y, v.z, PropertyOf(npc, kGotoDistanceLeftProperty).Get(),
                PropertyOf(npc, kFollowCurrentDistProperty).Get(), PropertyOf(npc, kFollowHasArrivedProperty).Get() ? 1 : 0,
                PropertyOf(npc, kHideIsHiddenProperty).Get() ? 1 : 0,
                PropertyOf(npc, kHideHasArrivedProperty).Get() ? 1 : 0);
  }
  int Body() {
    SCRIPT_BEGIN;
    LogWorld();
    while (true) {
      SCRIPT_WAIT(1.0f);
      for (const char* name : kCharacters) LogCharacter(name);
    }
    SCRIPT_END;
  }
};

struct Root : SampleAIWorld::Block<Root> {
  void OnStart() { HANDLER_ENTER_STATE(Watch); }
};

}  // namespace sampleaiworld

Script* RegisterSampleAIWorldScript(int moduleIndex) {
  using namespace sampleaiworld;
  return RegisterScriptModule<SampleAIWorld>(ScriptModuleHeader("SampleAIWorld", moduleIndex).Base("Group"),
                                             {RootBlock<Root>(), On<&Root::OnStart>(kStartMessage),
                                              StateBlock<Watch>("Watch", kAccessPrivate)});
}
