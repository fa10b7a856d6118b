// GroupManager (module 124): the enemy groups. An enemy whose character root
// sits in a "CharacterGroup(Folder)" joins that folder's group when it
// starts (command_add answers the group number) and leaves it when it is
// deleted; all groups are forgotten when the scene is deactivating. AILib
// holds the manager (g_eGroupManager).
#include "game/common/stublibraries.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/gamemodules.h"
#include "game/triggers/gameeventlib_qrx.h"

namespace groupmanager {

struct GroupManager : ScriptModule<GroupManager> {};

// The index into this list is the group number. Entry n belongs to the folder at entry n of
// kFolderList, so the two lists must grow and be cleared together.
const GroupManager::Property<ScriptList<ScriptList<EntityRef>>> kGroupList{"_GroupList:list(list(entity))", nullptr, nullptr, 0};
// Nothing here adds to this list. It is the starting value of a new group and the answer for a
// group number out of range, so it has to stay empty.
const GroupManager::Property<ScriptList<EntityRef>> kEmptyList{"_eEmptyList:list(entity)", nullptr, nullptr, 0};
const GroupManager::Property<ScriptList<EntityRef>> kFolderList{"_FolderList:list(entity)", nullptr, nullptr, 0};

template <typename S>
using Msg = ScriptMessage<S>;
constexpr Msg<ScriptList<EntityRef>(int32_t)> kGetGroup{"command_get_group(groupID:integer):list(entity)"};
constexpr Msg<EntityRef(int32_t)> kGetGroupEntity{"command_get_group_entity(iGroupId:integer):entity"};
constexpr Msg<void(EntityRef)> kDeleteGroupEntity{"command_delete_group_entity(eCharacter:entity)"};
constexpr Msg<int32_t(EntityRef)> kAdd{"command_add(eCharacterRoot:entity):integer"};
// Received from the game event controller, while the registration message below is sent to it.
constexpr Msg<void(int32_t, EntityRef, int32_t, float, EntityRef)> kGameEvent{
    "command_game_event(iEventId:integer,eSender:entity,iData:integer,nData:number,eData:entity)"};
constexpr Msg<void(int32_t, EntityRef)> kRegisterGameEventListener{
    "command_register_gameevent_listener(iGameEvent:integer,eListener:entity)"};

// These three belong to the character root and its definition, and are looked up there by the name
// and type in the text.
const ScriptNamedProperty<EntityRef> kRootCharacterDef{"m_eCharacterDef:entity"};
const ScriptNamedProperty<int32_t> kRootCharacterType{"_iCharacterType:integer"};
const ScriptNamedProperty<int32_t> kDefFaction{"m_iFaction:integer"};

const int32_t kGameEventSceneDeactivating = 2;
const int32_t kFactionEnemy = 1;
const int32_t kCharacterTypeUnderboss = 25;
// The answers of command_add that are no group.
const int32_t kNoGroup = -1;
// Answered for an underboss and for an enemy placed in a spawner folder. Like kNoGroup it is
// negative, so the range checks of the group queries turn it away.
const int32_t kBossOrSpawned = -2;
const char* const kGroupFolderType = "CharacterGroup(Folder)";
const char* const kSpawnerFolderType = "CharacterSpawner(Folder)";

struct Root : GroupManager::Block<Root> {
  SCRIPT_LOCAL(int32_t, groupnum);
  SCRIPT_LOCAL(int32_t, characternum);
  // Set by OnAdd and read by AddToFolderGroup, which therefore must not be called before the
  // folder has been stored here.
  SCRIPT_LOCAL(EntityRef, efolder);
  SCRIPT_LOCAL(bool, add);
  SCRIPT_LOCAL(int32_t, i);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  EntityRef Me() const { return EntityRef(Self()); }
  int32_t GroupCount() const { return Property(kGroupList).Size(); }

  void OnInitializeLocal() {
    if (Entity* library = AILib::GetLibraryEntity()) PropertyOf(EntityRef(library), ailib::kGroupManager) = Me();
  }
  void OnInitializeExternal() {
    HANDLER_SEND(GameEventLibGameEventCtrl(), kRegisterGameEventListener, kGameEventSceneDeactivating, Me());
  }
  // All three lists go at once, so folders and groups stay in step. Numbers handed out earlier
  // lose their meaning, since the next folder to get a member starts again at 0.
  void OnGameEvent(int32_t iEventId, EntityRef, int32_t, float, EntityRef) {
    if (iEventId != kGameEventSceneDeactivating) return;
    Property(kGroupList).Clear();
    Property(kEmptyList).Clear();
    Property(kFolderList).Clear();
  }
  // The checks run from the character outwards: root, faction and type, parent folder, folder
  // type. The first that fails decides the answer, and only a character in a group folder is
  // stored.
  void OnAdd(ScriptReply<int32_t> out, EntityRef eCharacterRoot) {
    if (!eCharacterRoot.Get()) {
      out = kNoGroup;
      return;
    }
    const EntityRef def = PropertyOf(eCharacterRoot, kRootCharacterDef).Get();
    // A root without a definition gets -1 here. That is not the enemy faction, so it is turned
    // away below without a separate test.
    const int32_t faction = def.Get() ? PropertyOf(def, kDefFaction).Get() : kNoGroup;
    const bool boss = PropertyOf(eCharacterRoot, kRootCharacterType).Get() == kCharacterTypeUnderboss;
    // The underboss test does not depend on the faction: an underboss of any faction answers
    // kBossOrSpawned, and its folder is never looked at.
    if (faction != kFactionEnemy || boss) {
      out = boss ? kBossOrSpawned : kNoGroup;
      return;
    }
    // Only the direct parent counts. A group folder further up the hierarchy is not found.
    efolder = PropertyOf(eCharacterRoot, kLogicalParentProperty).Get();
    if (!efolder.Get().Get()) {
      out = kNoGroup;
      return;
    }
    // Cleared before the ask so that no earlier value can be taken for the answer.
    add = false;
    HANDLER_ASK(add, efolder.Get(), kIsOfTypeMessage, kGroupFolderType);
    if (add) {
      out = AddToFolderGroup(eCharacterRoot);
      return;
    }
    // A spawner folder makes no group. It only changes the answer from -1 to -2, so the caller can
    // tell the two cases apart.
    bool spawned = false;
    HANDLER_ASK(spawned, efolder.Get(), kIsOfTypeMessage, kSpawnerFolderType);
    out = spawned ? kBossOrSpawned : kNoGroup;
  }
  // The folder's group, made on its first member.
  int32_t AddToFolderGroup(const EntityRef& character) {
    // Find gives a negative index for a folder not seen yet. With two folders known, a third is
    // appended to both lists, the count becomes 3 and its group number is 3 - 1 = 2.
    groupnum = Property(kFolderList).Find(efolder.Get());
    if (groupnum < 0) {
      Property(kFolderList).PushBack(efolder.Get());
      Property(kGroupList).PushBack(Property(kEmptyList).Get());
      groupnum = GroupCount() - 1;
    }
    // There is no search for the character first, so each command_add appends one entry, and
    // command_delete_group_entity takes one out.
    Property(kGroupList)[groupnum].PushBack(character);
    return groupnum;
  }
  // The range check also covers the negative answers of command_add, so a caller may pass its
  // stored number on without testing it and gets an empty list.
  void OnGetGroup(ScriptReply<ScriptList<EntityRef>> out, int32_t groupID) {
    if (groupID < 0 || groupID >= GroupCount()) {
      out = Property(kEmptyList).Get();
      return;
    }
    out = Property(kGroupList)[groupID].Get();
  }
  // Answers the folder, not a member. It stays available after the last member has left, because
  // deleting a character does not touch kFolderList.
  void OnGetGroupEntity(ScriptReply<EntityRef> out, int32_t iGroupId) {
    const bool inside = iGroupId >= 0 && iGroupId < Property(kFolderList).Size();
    out = inside ? Property(kFolderList)[iGroupId].Get() : EntityRef();
  }
  // The message carries no group number, so the groups are searched in order and the search ends
  // at the first one holding the character. A character in no group changes nothing.
  void OnDeleteGroupEntity(EntityRef eCharacter) {
    for (groupnum = 0; groupnum < GroupCount(); ++groupnum) {
      i = Property(kGroupList)[groupnum].Find(eCharacter);
      if (i < 0) continue;
      // Only the member is erased. An emptied group keeps its place, since removing it would shift
      // the numbers that members of later groups were given.
      Property(kGroupList)[groupnum].Erase(i);
      return;
    }
  }
};

}  // namespace groupmanager

// Ties each handler of Root to its message. A new handler needs an entry here as well as its
// message constant.
Script* RegisterGroupManagerScript(int moduleIndex) {
  using namespace groupmanager;
  using R = Root;
  return RegisterScriptModule<GroupManager>(ScriptModuleHeader("GroupManager", moduleIndex).Base("Node"),
                                            {
                                                RootBlock<R>(),                                       // 0
                                                On<&R::OnGetGroup>(kGetGroup),                        // 1
                                                On<&R::OnGetGroupEntity>(kGetGroupEntity),            // 2
                                                On<&R::OnDeleteGroupEntity>(kDeleteGroupEntity),      // 3
                                                On<&R::OnInitializeLocal>(kInitializeLocalMessage),   // 4
                                                On<&R::OnInitializeExternal>(kInitializeExternalMessage),  // 5
                                                On<&R::OnAdd>(kAdd),                                  // 6
                                                On<&R::OnGameEvent>(kGameEvent),                      // 7
                                            });
}
