// CharacterLodCtrl: keeps the enemies nearest to a player fully active.
// Registrations and removals are queued and served one a frame; every frame
// each managed enemy gets its level by its rank in distance.
#include "game/characterbody/characterlodctrl_qrx.h"

#include <cmath>

#include "game/characterbody/physicssimulation_qrx.h"
#include "game/characters/characterlib_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/common/stublibraries.h"
#include "game/gameflow/playerctrl_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"

namespace characterlodctrl {

using LC = CharacterLodCtrl;

// Ranks the managed enemies by squared distance to their nearest player character and sends each
// one a level of detail through characterroot::kSetLodLevel. Root's register and unregister
// handlers only append to the incoming and outgoing lists, and StateActive's loop moves entries
// from there into or out of the managed list. Deletion and scene deactivation edit the lists
// directly instead of going through the queues. Player characters arrive and leave by game events.
// OnInitializeExternal subscribes to those events and then enters StateActive, whose loop repeats
// queue, distances, sort and levels in that order.
const LC::Property<bool> kUseCharacterInFieldOfView{"tUseCharacterInFieldOfView:truth", "false",
                                                    "control=truth|caption=CharacterInFieldOfView|category=LODenablers", 3};
const LC::Property<bool> kUseCharacterWithinDist{"tUseCharacterWithinDist:truth", "false",
                                                 "control=truth|caption=CharacterWithinDist|category=LODenablers", 3};
const LC::Property<bool> kUseCharacterLineOfSight{"tUseCharacterLineOfSight:truth", "false",
                                                  "control=truth|caption=CharacterLineOfSight|category=LODenablers", 3};
const LC::Property<float> kWithinDist{ScriptPropertyId{0x52BD9E35u}, "30.000000", "control=slider|min=0.0|max=100.0", 3};  // nWithinDist
const LC::Property<float> kFieldOfViewAngle{ScriptPropertyId{0x412061F2u}, "60.000000", "control=string", 3};  // nFieldOfViewAngle
// Number of ranks that stay fully active: with 18, ranks 0 to 17 get kLodActive and rank 18
// onwards gets kLodDisabled.
const LC::Property<int32_t> kMaxEnemyCount{"_iMaxEnemyCount:integer", "18", "control=string", 3};
const LC::Property<ScriptList<EntityRef>> kEnemySpawnList{"_eEnemySpawnList:list(entity)", nullptr, nullptr, 3};
const LC::Property<ScriptList<EntityRef>> kEnemyCharacterList{"_eEnemyCharacterList:list(entity)", nullptr, nullptr, 3};
// Runs parallel to _eEnemyCharacterList: entry k is the squared distance of enemy k. Whatever
// adds, erases or clears in one list must do the same in the other, or the sort would rank enemies
// by someone else's distance.
const LC::Property<ScriptList<float>> kEnemyDistanceSqrList{ScriptPropertyId{0x5DF0B58Du}, nullptr, nullptr, 3};  // _nEnemyDistanceSqrList
const LC::Property<ScriptList<EntityRef>> kPlayerCharacterList{"_ePlayerCharacterList:list(entity)", nullptr, nullptr, 3};
// First in, first out: handlers push at the back and QueueStep takes from index 0.
const LC::Property<ScriptList<EntityRef>> kIncommingList{"_eIncommingList:list(entity)", nullptr, nullptr, 3};
const LC::Property<ScriptList<EntityRef>> kOutgoingList{"_eOutgoingList:list(entity)", nullptr, nullptr, 3};
const LC::Property<EntityRef> kReferenceNode{ScriptPropertyId{0x45045810u}, nullptr, "control=entityref", 3};  // _eReferenceNode
const LC::Property<bool> kShowDebug{"_tShowDebug:truth", nullptr, "control=truth", 3};

constexpr Msg<void(int32_t, EntityRef, int32_t, float, EntityRef)> kGameEvent{
    "command_game_event(iEventId:integer,eSender:entity,iData:integer,nData:number,eData:entity)"};
constexpr Msg<void(int32_t, EntityRef)> kRegisterGameEventListener{
    "command_register_gameevent_listener(iGameEvent:integer,eListener:entity)"};
constexpr Msg<ScriptList<PhysicsCastHitInfo>(Vector, Vector, int32_t, int32_t, int32_t)> kCastRayAllHitsSorted{
    "castray_allhits_sorted(from:vector,to:vector,pivotSheetMask:integer,nodeMask:integer,"
    "shapeGroupMask:integer):list(PhysicsCastHitInfo)"};
const int32_t kSceneActivated = 1;
const int32_t kSceneDeactivating = 2;
const int32_t kPlayerCtrlActivated = 300;
const int32_t kPlayerCtrlDeactivated = 301;
// The character root's facing heading.
const ScriptNamedProperty<float> kFaceHeadingOf{"m_nFaceHeading:number"};

// The world position of a pivot node or a physics actor; false for anything else.
template <typename C>
bool PositionOf(C& c, const EntityRef& e, Vector* at) {
  // On false the caller's vector is left untouched, so callers either preset it or skip the
  // entity. The second type question is asked only when the first one fails.
  bool placed = false;
  c.Ask(placed, e, kIsOfTypeMessage, "PivotNode");
  if (!placed) c.Ask(placed, e, kIsOfTypeMessage, "Actor");
  if (placed) *at = c.PropertyOf(e, kWorldPosProperty).Get();
  return placed;
}

// --- The selection tests (the frame loop does not use them).
struct Functions : LC::Functions<Functions> {
  float Distance(const EntityRef& a, const EntityRef& b) {
    Vector pa(0.0f, 0.0f, 0.0f);
    Vector pb(0.0f, 0.0f, 0.0f);
    PositionOf(*this, a, &pa);
    PositionOf(*this, b, &pb);
    return (pa - pb).Length();
  }
  void CharacterWithinDist(ScriptReply<bool> out, EntityRef eEnemy, EntityRef ePlayer) {
    // The comparison is strict, so an enemy at exactly the limit counts as outside.
    out = Property(kWithinDist) > Distance(eEnemy, ePlayer);
  }
  void CharacterWithInFieldOfView(ScriptReply<bool> out, EntityRef eEnemy, EntityRef ePlayer) {
    Vector enemy(0.0f, 0.0f, 0.0f);
    Vector player(0.0f, 0.0f, 0.0f);
    PositionOf(*this, eEnemy, &enemy);
    PositionOf(*this, ePlayer, &player);
    Vector vdirtoenemy = enemy - player;
    const float length = vdirtoenemy.Length();
    // Two characters at the same spot give length 0; the zero vector avoids dividing by it. The
    // dot product is then 0 and the angle 90 degrees, which fails the default limit of 60.
    vdirtoenemy = length > 0.0f ? vdirtoenemy / length : Vector(0.0f, 0.0f, 0.0f);
    Vector vplayerheading(0.0f, 0.0f, 0.0f);
    HANDLER_CALL_FOR(vplayerheading, mathlib::kToDirection, PropertyOf(ePlayer, kFaceHeadingOf).Get());
    // Rounding can push the dot product of two unit vectors slightly past 1 or -1, where acos
    // returns NaN; the clamp keeps the angle defined.
    const float cosine = std::fmax(-1.0f, std::fmin(1.0f, vdirtoenemy.Dot(vplayerheading)));
    float degrees = 0.0f;
    HANDLER_CALL_FOR(degrees, mathlib::kRadToDeg, std::acos(cosine));
    // The angle is measured from the facing direction to one side, so a limit of 60 accepts a cone
    // 120 degrees wide in total.
    out = degrees <= Property(kFieldOfViewAngle);
  }
  void CharacterLineOfSight(ScriptReply<bool> out, EntityRef eEnemy, EntityRef ePlayer) {
    Vector enemy(0.0f, 0.0f, 0.0f);
    Vector player(0.0f, 0.0f, 0.0f);
    PositionOf(*this, eEnemy, &enemy);
    PositionOf(*this, ePlayer, &player);
    // Both ends are raised by the same one unit on y, so the ray runs parallel to the line between
    // the two positions.
    const Vector up(0.0f, 1.0f, 0.0f);
    ScriptFunctionLocal<ScriptList<PhysicsCastHitInfo>> hits;
    HANDLER_ASK(hits, WorldLibPhysicsSimulation(), kCastRayAllHitsSorted, player + up, enemy + up, -1, -1, -1);
    // Sight is assumed until a hit disproves it, so a ray without hits gives true. Nodes that
    // answer to the characterphysics message are passed over; the first other node blocks the view
    // and ends the search.
    out = true;
    for (int32_t k = 0; k < hits.Get().Size(); ++k) {
      const EntityRef node = static_cast<PhysicsCastHitInfo>(hits.Get()[k]).node();
      bool capsule = false;
      HANDLER_ASK(capsule, node, kHasScriptMessage, "characterphysics");
      if (!capsule) {
        out = false;
        return;
      }
    }
  }
  void DoEnableCharacter(ScriptReply<bool> out, EntityRef eEnemy, EntityRef ePlayer) {
    // The switched-on tests are combined with a logical and, and a failed test skips those after
    // it, which leaves the ray cast for last. With all three switches off the answer is true.
    bool tenable = true;
    if (tenable && Property(kUseCharacterWithinDist)) HANDLER_CALL_FOR(tenable, kCharacterWithinDist, eEnemy, ePlayer);
    if (tenable && Property(kUseCharacterInFieldOfView)) HANDLER_CALL_FOR(tenable, kCharacterWithInFieldOfView, eEnemy, ePlayer);
    if (tenable && Property(kUseCharacterLineOfSight)) HANDLER_CALL_FOR(tenable, kCharacterLineOfSight, eEnemy, ePlayer);
    out = tenable;
  }
  static constexpr ScriptFunctionRef<&Functions::CharacterWithinDist> kCharacterWithinDist{
      "CharacterWithinDist(eEnemy:entity,ePlayer:entity):truth"};
  static constexpr ScriptFunctionRef<&Functions::CharacterWithInFieldOfView> kCharacterWithInFieldOfView{
      "CharacterWithInFieldOfView(eEnemy:entity,ePlayer:entity):truth"};
  static constexpr ScriptFunctionRef<&Functions::CharacterLineOfSight> kCharacterLineOfSight{
      "CharacterLineOfSight(eEnemy:entity,ePlayer:entity):truth"};
};
constexpr ScriptFunctionRef<&Functions::DoEnableCharacter> kDoEnableCharacter{
    "DoEnableCharacter(eEnemy:entity,ePlayer:entity):truth"};

// --- The frame loop.
struct StateActive : LC::Block<StateActive> {
  SCRIPT_LOCAL(EntityRef, eoutgoing);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(EntityRef, eincomming);
  // i, i2 and i3 are separate locals that share the script name "i"; the C++ members need
  // different names because they live in one struct.
  SCRIPT_LOCAL_NAMED(int32_t, i2, "i");
  SCRIPT_LOCAL_NAMED(int32_t, i3, "i");
  SCRIPT_LOCAL(float, nmindistsqr);
  SCRIPT_LOCAL(int32_t, j);
  SCRIPT_LOCAL(float, ndistsqr);
  SCRIPT_LOCAL(ScriptList<int32_t>, sortedindex);
  SCRIPT_LOCAL(bool, tinserted);
  SCRIPT_LOCAL(int32_t, isorted);
  SCRIPT_LOCAL(float, nsorteddist);
  SCRIPT_LOCAL(int32_t, iactivecount);
  SCRIPT_LOCAL(int32_t, inotactivecount);
  SCRIPT_LOCAL(EntityRef, eenemy);
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      // The queue is served before distances are taken, so an enemy admitted in this frame is
      // measured and ranked in the same frame.
      SCRIPT_DO(QueueStep());
      Distances();
      // Sort puts index 0 in its list without checking, so it must not run with no enemies. This
      // branch needs its own frame wait, because continue skips the one at the end of the loop.
      if (Property(kEnemyCharacterList).Size() == 0) {
        SCRIPT_WAIT_FRAME();
        continue;
      }
      Sort();
      SCRIPT_DO(Levels());
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // At most one change a frame, removals first.
  void QueueStep() {
    // An incoming entry is looked at only when no removal is queued. Two removals and three
    // registrations therefore take five frames.
    if (Property(kOutgoingList).Size() > 0) {
      eoutgoing = static_cast<EntityRef>(Property(kOutgoingList)[0]);
      Property(kOutgoingList).Erase(0);
      i = Property(kEnemyCharacterList).Find(eoutgoing.Get());
      // An entity that is not managed is dropped from the queue without a message, and it still
      // uses up this frame's step.
      if (i < 0) return;
      HANDLER_SEND(eoutgoing.Get(), characterroot::kSetLodLevel, kLodDeleted);
      // Both erasures use the index found above, which keeps enemies and distances paired.
      Property(kEnemyCharacterList).Erase(i);
      Property(kEnemyDistanceSqrList).Erase(i);
    } else if (Property(kIncommingList).Size() > 0) {
      eincomming = static_cast<EntityRef>(Property(kIncommingList)[0]);
      Property(kIncommingList).Erase(0);
      // A second registration of a managed enemy is ignored; otherwise it would be ranked twice
      // and take two of the active places.
      if (Property(kEnemyCharacterList).Find(eincomming.Get()) >= 0) return;
      Property(kEnemyCharacterList).PushBack(eincomming.Get());
      // Placeholder that keeps the two lists equally long; Distances runs next.
      Property(kEnemyDistanceSqrList).PushBack(0.0f);
    }
  }
  // An entry changes only when some player is nearer than 1000 m.
  void Distances() {
    for (i2 = 0; i2 < Property(kEnemyCharacterList).Size(); i2 += 1) {
      // 1000 squared, since squared distances are compared throughout and no square root is
      // needed.
      nmindistsqr = 1000000.0f;
      Vector enemy(0.0f, 0.0f, 0.0f);
      // An enemy without a readable position keeps the distance it had before.
      if (!PositionOf(*this, static_cast<EntityRef>(Property(kEnemyCharacterList)[i2]), &enemy)) continue;
      for (j = 0; j < Property(kPlayerCharacterList).Size(); j += 1) {
        Vector player(0.0f, 0.0f, 0.0f);
        if (!PositionOf(*this, static_cast<EntityRef>(Property(kPlayerCharacterList)[j]), &player)) continue;
        const Vector d = enemy - player;
        ndistsqr = d.Dot(d);
        if (ndistsqr < nmindistsqr) {
          nmindistsqr = ndistsqr;
          // Written at each improvement, so the last write is the minimum: players 30 and then 20
          // away store 900 and then 400.
          Property(kEnemyDistanceSqrList)[i2] = ndistsqr.Get();
        }
      }
    }
  }
  // A stable insertion sort of the indices by distance.
  void Sort() {
    {
      // Each frame starts from a new list, because indices left from the frame before would be
      // ranked again and might no longer exist.
      ScriptFunctionLocal<ScriptList<int32_t>> fresh;
      sortedindex = fresh.Get();
    }
    // Index 0 is a sorted list of one; the loop below inserts the others from index 1. Only the
    // indices are ordered, so the enemy and distance lists keep their own order.
    sortedindex.Get().PushBack(0);
    for (i3 = 1; i3 < Property(kEnemyCharacterList).Size(); i3 += 1) {
      const float distance = Property(kEnemyDistanceSqrList)[i3];
      tinserted = false;
      for (isorted = 0; isorted < sortedindex.Get().Size(); isorted += 1) {
        nsorteddist = Property(kEnemyDistanceSqrList)[static_cast<int32_t>(sortedindex.Get()[isorted])];
        // Only a strictly greater distance is displaced, so equal ones keep list order. Distances
        // 400, 100, 400 build 0, then 1 0, then 1 0 2.
        if (nsorteddist > distance) {
          sortedindex.Get().Insert(isorted, i3.Get());
          tinserted = true;
          break;
        }
      }
      // No entry is farther away, so this index goes last.
      if (!tinserted) sortedindex.Get().PushBack(i3.Get());
    }
  }
  void Levels() {
    iactivecount = 0;
    inotactivecount = 0;
    for (isorted = 0; isorted < sortedindex.Get().Size(); isorted += 1) {
      eenemy = static_cast<EntityRef>(Property(kEnemyCharacterList)[static_cast<int32_t>(sortedindex.Get()[isorted])]);
      // Here isorted is the rank, nearest first. The level is sent on every pass, even when it is
      // the same as in the frame before.
      if (isorted < Property(kMaxEnemyCount)) {
        HANDLER_SEND(eenemy.Get(), characterroot::kSetLodLevel, kLodActive);
        iactivecount += 1;
      } else {
        HANDLER_SEND(eenemy.Get(), characterroot::kSetLodLevel, kLodDisabled);
        inotactivecount += 1;
      }
    }
  }
};

struct Root : LC::Block<Root> {
  int Body() {
    // The root's own body does no work: handlers change the lists and StateActive does the
    // ranking.
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  EntityRef Me() const { return EntityRef(Self()); }
  void OnRegisterEnemySpawn(EntityRef eSpawn) { Property(kEnemySpawnList).PushBack(eSpawn); }
  // Takes effect only when QueueStep reaches the entry; duplicates are sorted out there.
  void OnRegisterEnemy(EntityRef eEnemyChar) { Property(kIncommingList).PushBack(eEnemyChar); }
  void OnUnregisterEnemy(EntityRef eEnemyChar) { Property(kOutgoingList).PushBack(eEnemyChar); }
  // A deleted enemy leaves every list it is in: managed, outgoing and
  // incoming alike, so no message reaches it once it is gone.
  void OnDelete(EntityRef eEnemyChar) {
    // Only the managed list has distances beside it, hence the true here and false for the two
    // queues.
    RemoveAll(Property(kEnemyCharacterList).Get(), eEnemyChar, true);
    RemoveAll(Property(kOutgoingList).Get(), eEnemyChar, false);
    RemoveAll(Property(kIncommingList).Get(), eEnemyChar, false);
  }
  void RemoveAll(const ScriptList<EntityRef>& list, const EntityRef& e, bool withDistance) {
    // Searches again after each erase, so an entity queued more than once is removed completely.
    // The index is used for the distance list before the next search changes it.
    for (int32_t at = list.Find(e); at >= 0; at = list.Find(e)) {
      list.Erase(at);
      if (withDistance) Property(kEnemyDistanceSqrList).Erase(at);
    }
  }
  void OnGameEvent(int32_t iEventId, EntityRef eSender, int32_t, float, EntityRef) {
    // Empties the lists at once and sends no kLodDeleted to the enemies, unlike a removal through
    // the queue.
    if (iEventId == kSceneDeactivating) {
      Property(kEnemySpawnList).Clear();
      Property(kEnemyCharacterList).Clear();
      Property(kEnemyDistanceSqrList).Clear();
      Property(kPlayerCharacterList).Clear();
      Property(kOutgoingList).Clear();
      Property(kIncommingList).Clear();
    } else if (iEventId == kPlayerCtrlActivated) {
      // The sender is the player control; what is stored is the character root it refers to at
      // this moment.
      Property(kPlayerCharacterList).PushBack(PropertyOf(eSender, playerctrl::kCharacterRoot).Get());
    } else if (iEventId == kPlayerCtrlDeactivated) {
      // The property is read again here, so the entry is found only if the control still refers to
      // the character stored on activation. Otherwise Find gives a negative index and nothing is
      // erased.
      const int32_t at = Property(kPlayerCharacterList).Find(PropertyOf(eSender, playerctrl::kCharacterRoot).Get());
      if (at >= 0) Property(kPlayerCharacterList).Erase(at);
    }
  }
  // Publishes this control in the character library's property, where other scripts can look it
  // up.
  void OnInitializeLocal() { PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kCharacterLodCtrl) = Me(); }
  void OnInitializeExternal() {
    const EntityRef events = GameEventLibGameEventCtrl();
    HANDLER_SEND(events, kRegisterGameEventListener, kSceneActivated, Me());
    HANDLER_SEND(events, kRegisterGameEventListener, kSceneDeactivating, Me());
    HANDLER_SEND(events, kRegisterGameEventListener, kPlayerCtrlActivated, Me());
    HANDLER_SEND(events, kRegisterGameEventListener, kPlayerCtrlDeactivated, Me());
    // The frame loop starts only after the listeners have been requested.
    HANDLER_ENTER_STATE(StateActive);
  }
};

}  // namespace characterlodctrl

Script* RegisterCharacterLodCtrlScript(int moduleIndex) {
  using namespace characterlodctrl;
  const int kPrivate = kAccessPrivate;
  using R = Root;
  return RegisterScriptModule<CharacterLodCtrl>(ScriptModuleHeader("CharacterLodCtrl", moduleIndex).Base("Node"), {
      RootBlock<R>(),
      On<&R::OnRegisterEnemySpawn>(kRegisterEnemySpawn),
      On<&R::OnRegisterEnemy>(kRegisterEnemy),
      On<&R::OnUnregisterEnemy>(kUnregisterEnemy),
      On<&R::OnDelete>(kDelete),
      On<&R::OnGameEvent>(kGameEvent),
      StateBlock<StateActive>("StateActive", kPrivate),
      Function(kDoEnableCharacter, kPrivate),
      Function(Functions::kCharacterWithinDist, kPrivate),
      Function(Functions::kCharacterWithInFieldOfView, kPrivate),
      Function(Functions::kCharacterLineOfSight, kPrivate),
      On<&R::OnInitializeLocal>(kInitializeLocalMessage),
      On<&R::OnInitializeExternal>(kInitializeExternalMessage),
  });
}
