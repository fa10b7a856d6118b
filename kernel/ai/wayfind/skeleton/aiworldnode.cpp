/*
 * Ties a scene node to a navigation world and lends that world's entities to the nodes that need
 * one. Activation makes the node current, publishes its ray masks and the scene bridge, fills the
 * entity pool, then walks the registry and serves each node through its collision obstacle or its
 * kind's maker. The current node, registry, kind table and bridge are shared by all world nodes,
 * so becoming current goes through MakeCurrent, which keeps them in step. Path queries run from
 * the world through the graph manager to the first database's meshes, and give a neutral answer
 * when a link is missing.
 */
#include "kernel/ai/wayfind/skeleton/aiworldnode.h"

#include <cstdio>

#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalgraphmanager.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/navmesh/multimeshes.h"
#include "kernel/ai/wayfind/perception/entityinfomanager.h"
#include "kernel/ai/wayfind/perception/entityprofile.h"
#include "kernel/ai/wayfind/skeleton/wayfindentities.h"
#include "kernel/ai/wayfind/skeleton/wayfindnpc.h"
#include "kernel/ai/wayfind/skeleton/wayfindskel.h"
#include "kernel/assets/assetmanager.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/frameclock.h"
#include "kernel/script/entity/entityregistry.h"
#include "libs/toolbox/logsink.h"

// Null until the type is registered; until then CastToAIWorldNode gives null for every entity.
EntityType* AIWorldNode::s_type = nullptr;

namespace {

// Not owned. The destructor of the node it points to sets it back to null, so it does not outlive
// that node.
AIWorldNode* g_currentWorldNode = nullptr;

// Built on the first call, so a node can register however early it is created. The entries are
// references, and a node that has gone reads as null in Activate.
vec<EntityRef>& AINodeRegistry() {
  static vec<EntityRef> registry(AIWorldNode::kMemoryCategory, ALLOCATOR_DEFAULT);
  return registry;
}

struct AINodeKindEntry {
  EntityType* type;
  AINodeEntityMaker maker;
};
// Zeroed at start: a kind whose type was never installed is skipped by the lookups.
AINodeKindEntry g_aiNodeKinds[AI_NODE_KIND_COUNT] = {};

// The current AI world node's collision masks reach the ray tests.
void PublishRayCastMasks(const AIWorldNode* node) {
  // Without a node both masks become -1, every bit set, so the values of a destroyed node do not
  // linger.
  if (node) WayfindSkel::SetRayCastMasks(node->GetCollisionMask(), node->GetNodeCollisionMask());
  else WayfindSkel::SetRayCastMasks(-1, -1);
}

// Gives one registered node its middleware entity.
void ServeRegisteredNode(Entity* node) {
  // Collision nodes are handled before the kind table and never reach it; they make their own
  // obstacle instead of taking an entity from a maker.
  if (CollisionNode* collision = CastToCollisionNode(node)) {
    collision->CreateAIObstacle();
    return;
  }
  // The first kind in enum order that matches ends the search, even when it has no maker.
  for (const AINodeKindEntry& kind : g_aiNodeKinds) {
    if (kind.type && node->GetType() && node->GetType()->IsOfType(kind.type)) {
      if (kind.maker) kind.maker(node);
      return;
    }
  }
}

// Null, an entity without a class record and an entity of another class all give null. The record
// test has to come before the static_cast, which checks nothing itself.
WayfindBaseEntity* AsBaseEntity(AIEntity* entity) {
  Nav::CEntity* nav = reinterpret_cast<Nav::CEntity*>(entity);
  if (!nav || !nav->GetClass() || !nav->GetClass()->IsA(&Nav::g_WayfindBaseEntityRecord)) return nullptr;
  return static_cast<WayfindBaseEntity*>(nav);
}

// AIEntity is only an opaque name for a Nav::CEntity pointer on the scene graph's side. The two
// casts must stay exact opposites, and null passes through both.
Nav::CEntity* AsNavEntity(AIEntity* entity) { return reinterpret_cast<Nav::CEntity*>(entity); }
AIEntity* AsAIEntity(Nav::CEntity* entity) { return reinterpret_cast<AIEntity*>(entity); }

// The scene graph's way to the middleware while a world node with a world
// is current: collision nodes make their AI entities from the current
// world's definition and ask their perception queries here.
class SkeletonSceneAIWorld : public SceneAIWorld {
public:
  // The entity is named after its class and the size of the global entity list: class "Box" with
  // 12 entities listed gives "Box12". Without a current world or a matching definition the result
  // is null.
  AIEntity* CreateEntity(const char* className, Entity* node) override {
    Nav::CWorld* world = Nav::GetCurrentWorld();
    Nav::CEntityDefinition* definition = world ? Wayfind::GetEntityDefinition(world, className) : nullptr;
    if (!definition) return nullptr;
    Nav::CVarList<Nav::CEntity*>* all = Nav::GetGlobalEntityList();
    const Str name = fstr("%s%d", className, all ? static_cast<int>(all->GetCount()) : 0);
    Nav::CEntity* entity = Wayfind::CreateEntity(name.CStr(), definition, 0, node);
    // The definition is only needed for the creation, so it is given back here whether or not an
    // entity came out.
    Wayfind::DestroyData(definition);
    return AsAIEntity(entity);
  }
  void DestroyEntity(AIEntity* entity) override { Wayfind::DestroyEntity(AsNavEntity(entity)); }
  bool AddToWorld(AIEntity* entity) override {
    return Wayfind::AddEntityToWorld(Nav::GetCurrentWorld(), AsNavEntity(entity));
  }
  // Uses the entity's own world, not the current one, so removal still works after another world
  // node has become current.
  void RemoveFromWorld(AIEntity* entity) override {
    Nav::CEntity* nav = AsNavEntity(entity);
    if (nav && nav->GetWorld()) Wayfind::RemoveEntityFromWorld(nav->GetWorld(), nav);
  }
  bool IsInWorld(AIEntity* entity) const override { return entity && AsNavEntity(entity)->IsInWorld(); }
  Entity* GetNode(AIEntity* entity) const override {
    return entity ? static_cast<Entity*>(AsNavEntity(entity)->GetUserData()) : nullptr;
  }
  void AddObstacleNode(Entity* node) override { RegisterAINode(node); }
  // Appends to out without clearing it. A missing world, manager, profile or list leaves out as it
  // was.
  void GetProfileEntities(const char* profile, vec<AIEntity*>& out) const override {
    Nav::CWorld* world = Nav::GetCurrentWorld();
    Nav::CEntityInfoManager* manager =
        world ? static_cast<Nav::CEntityInfoManager*>(world->GetService(&Nav::g_CEntityInfoManagerRecord)) : nullptr;
    Nav::CEntityProfile* found = manager ? manager->GetProfile(profile) : nullptr;
    const Nav::CVarList<Nav::CEntity*>* entities = found ? found->GetEntities() : nullptr;
    if (!entities) return;
    for (Nav::CVarList<Nav::CEntity*>::CIterator it = entities->Begin(); !it.IsEnd(); ++it)
      out.PushBack(AsAIEntity(*it));
  }
  bool IsVisible(AIEntity* from, AIEntity* to) const override {
    WayfindBaseEntity* base = AsBaseEntity(from);
    return base && base->IsVisible(AsNavEntity(to));
  }
  // -1 means that from is no WayfindBaseEntity, so callers must test for a negative value before
  // comparing distances.
  float GetDistance(AIEntity* from, AIEntity* to) const override {
    WayfindBaseEntity* base = AsBaseEntity(from);
    return base ? base->GetDistance(AsNavEntity(to)) : -1.0f;
  }
  // Only a collision node leads back to an AIEntity; when the nearest visible node is of another
  // sort the result is null.
  AIEntity* GetNearest(AIEntity* from) const override {
    WayfindBaseEntity* base = AsBaseEntity(from);
    Entity* node = base ? base->GetNearestVisibleEntityNode() : nullptr;
    CollisionNode* collision = CastToCollisionNode(node);
    return collision ? collision->GetAIEntity() : nullptr;
  }
};

SkeletonSceneAIWorld g_sceneAIWorld;

// The scene graph reaches the middleware exactly while a current world node
// has a world.
void PublishSceneAIWorld() {
  // Can be called at any time, since it acts only on a change. When no world is live it withdraws
  // its own bridge only, leaving one that somebody else installed.
  const bool live = g_currentWorldNode && g_currentWorldNode->GetWorld();
  if (live && GetSceneAIWorld() != &g_sceneAIWorld) SetSceneAIWorld(&g_sceneAIWorld);
  if (!live && GetSceneAIWorld() == &g_sceneAIWorld) SetSceneAIWorld(nullptr);
}

}  // namespace

// ---------------------------------------------------------------- registry

AIWorldNode* GetCurrentAIWorldNode() { return g_currentWorldNode; }

// Adds an entry without looking for an earlier one, so a node should register once; each entry is
// served separately on activation.
void RegisterAINode(Entity* node) {
  if (node) AINodeRegistry().PushBack(EntityRef(node));
}

int GetAINodeRegistryCount() { return AINodeRegistry().Count(); }

// A later call for the same kind replaces the earlier type and maker; a null type switches the
// kind off.
void SetAINodeKind(AINodeKind kind, EntityType* type, AINodeEntityMaker maker) {
  if (kind < 0 || kind >= AI_NODE_KIND_COUNT) return;
  g_aiNodeKinds[kind].type = type;
  g_aiNodeKinds[kind].maker = maker;
}

bool IsAINodeOfKind(Entity* entity, AINodeKind kind) {
  if (!entity || kind < 0 || kind >= AI_NODE_KIND_COUNT) return false;
  EntityType* type = g_aiNodeKinds[kind].type;
  return type && entity->GetType() && entity->GetType()->IsOfType(type);
}

// Decides by the script type and its bases, not by the C++ class, so it also accepts script types
// derived from AIWorldNode.
AIWorldNode* CastToAIWorldNode(Entity* entity) {
  if (!entity || !AIWorldNode::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(AIWorldNode::s_type) ? static_cast<AIWorldNode*>(entity) : nullptr;
}

// ---------------------------------------------------------------- node

AIWorldNode::AIWorldNode(EntityType* type)
    : Node(type),
      m_collisionMask(1),
      m_nodeCollisionMask(0),
      m_useCollisionMasksForMapBuilder(0),
      m_groundSlopeMax(50.0f),
      m_groundSlopeMin(25.0f),
      m_holeMax(2.0f),
      m_entityHeight(2.0f),
      m_entityRadius(0.35f),
      m_pitch(0.35f),
      m_stepMax(0.3f),
      m_stepLength(0.3f),
      m_graphAccuracy(0.5f),
      m_nbSectors(128),
      m_distEdgeMax(4.0f),
      m_asset(this),
      m_staticPathObjects(kListMemoryCategory, ALLOCATOR_DEFRAGMENTING),
      m_entityPool(kMemoryCategory, ALLOCATOR_DEFAULT) {}

AIWorldNode::~AIWorldNode() {
  // The pooled entities go first, while the asset still holds its world.
  DestroyEntityPool();
  if (g_currentWorldNode == this) {
    // Must be cleared before PublishSceneAIWorld, which reads it to decide whether the bridge
    // stays. The bridge is thus withdrawn before the world is released below.
    g_currentWorldNode = nullptr;
    PublishRayCastMasks(nullptr);
    PublishSceneAIWorld();
  }
  if (AIAsset* asset = m_asset.Get()) {
    // Another node may have become the asset's owner since; its claim is left alone.
    if (asset->GetWorldNode() == this) asset->SetOwnerNode(nullptr);
    asset->ReleaseWorld();
  }
  // The registry is shared, so this drops the nodes served by other world nodes too; they must
  // register again to be served by a later activation.
  AINodeRegistry().Clear();
  m_staticPathObjects.FreeStorage();
  m_asset.Release();
}

void AIWorldNode::Update() {
  AIAsset* asset = m_asset.Get();
  if (!asset || !asset->GetWorld()) return;
  // The step comes before the report, so failures counted during it are logged in the same frame.
  asset->UpdateWorld();
  ReportFailedSectors();
}

void AIWorldNode::ReportFailedSectors() {
  Nav::CWorld* world = GetWorld();
  Nav::CWorldService* service = world ? world->GetService(&Nav::g_CHierarchicalGraphManagerRecord) : nullptr;
  auto* manager = static_cast<Nav::CHierarchicalGraphManager*>(service);
  if (!manager) return;
  // A cheap sum runs each frame, and the full scan only when it exceeds the number already
  // reported. With 3 failed and 3 reported nothing more happens; a fourth failure starts the scan,
  // which logs just the new one.
  uint32_t failed = 0;
  for (uint32_t c = 0; c < manager->GetContextCount(); ++c)
    if (const Nav::CHierarchicalGraphManagerContext* database = manager->GetContextAt(c))
      failed += database->GetFailedSectorCount();
  if (failed <= static_cast<uint32_t>(m_reportedSectors.Count())) return;
  for (uint32_t c = 0; c < manager->GetContextCount(); ++c) {
    const Nav::CHierarchicalGraphManagerContext* database = manager->GetContextAt(c);
    for (uint32_t i = 0; database && i < database->GetSectorCount(); ++i) {
      if (!database->IsRecordFailed(i)) continue;
      // Database 1, record 5 gives 0x0000000100000005, so equal record indices in different
      // databases stay apart.
      const uint64_t key = (static_cast<uint64_t>(c) << 32) | i;
      bool reported = false;
      for (int k = 0; k < m_reportedSectors.Count() && !reported; ++k) reported = m_reportedSectors[k] == key;
      if (reported) continue;
      m_reportedSectors.PushBack(key);
      const Nav::CSectorRecord* record = database->GetRecord(i);
      // Level 0 records live in the concrete pool, higher levels in the abstract one. Slot 0
      // stands for its pool, so the log shows the sector's size beside the room a slot offers; an
      // empty pool shows 0.
      const Nav::CBasePool* pool = record->level == 0 ? static_cast<const Nav::CBasePool*>(database->GetConcretePool())
                                                      : static_cast<const Nav::CBasePool*>(database->GetAbstractPool());
      const Nav::CBaseSlot* slot = pool && pool->GetSlotCount() > 0 ? pool->GetSlot(0) : nullptr;
      FormLogLine("[AI] Path data %s: sector %u (level %u, %u bytes) could not be loaded; its slots hold %u bytes",
                  database->GetName(), record->id, record->level, record->dataSize, slot ? slot->GetCapacity() : 0u);
    }
  }
}

void AIWorldNode::OnScenePlay() {
  // The world has to exist before Activate, which stops early when there is no current world.
  if (AIAsset* asset = m_asset.Get()) asset->CreateWorld();
  Activate();
}

Nav::CWorld* AIWorldNode::GetWorld() const {
  AIAsset* asset = m_asset.Get();
  return asset ? static_cast<Nav::CWorld*>(asset->GetWorld()) : nullptr;
}

bool AIWorldNode::IsPathDataValid() const { return GetWorld() != nullptr; }

// The node is set first because the publishing calls depend on it. An asset that has no world
// makes the current world null, and that is what stops Activate afterwards.
void AIWorldNode::MakeCurrent() {
  g_currentWorldNode = this;
  PublishRayCastMasks(this);
  if (m_asset.Get()) Wayfind::SetCurrentWorld(GetWorld());
  PublishSceneAIWorld();
}

void AIWorldNode::Activate() {
  MakeCurrent();
  if (!Nav::GetCurrentWorld()) return;
  // The pool is filled before the registry walk, so makers that call AcquireAIEntity find entities
  // in it.
  CreateEntityPool();
  // Makers may register further nodes: walk the entries there are now.
  const int count = AINodeRegistry().Count();
  // The first bound leaves out entries added by makers: with 5 entries and one added, the loop
  // still ends after 5. The second keeps the index valid should the registry shrink meanwhile.
  for (int i = 0; i < count && i < AINodeRegistry().Count(); ++i) {
    Entity* node = AINodeRegistry()[i].Get();
    if (node) ServeRegisteredNode(node);
  }
}

void AIWorldNode::CreateEntityPool() {
  Nav::CWorld* world = Nav::GetCurrentWorld();
  // Repeated activation is harmless while entities remain: a partly lent pool is not topped up.
  if (!world || m_entityPool.Count() != 0) return;
  Nav::CEntityDefinition* definition = Wayfind::GetEntityDefinition(world, "AICharacter");
  if (!definition) {
    FormLogLine("AI type: AICharacter not defined in world definiton, cannot create ai entity");
    return;
  }
  for (int i = 0; i < kEntityPoolSize; ++i) {
    Nav::CVarList<Nav::CEntity*>* all = Nav::GetGlobalEntityList();
    // Large enough: 11 characters of text, at most 11 for a 32-bit int and the terminator make 23.
    char name[32];
    std::snprintf(name, sizeof(name), "AICharacter%d", all ? static_cast<int>(all->GetCount()) : 0);
    // No node is passed yet; AcquireAIEntity ties one to the entity when it is lent.
    Nav::CEntity* entity = Wayfind::CreateEntity(name, reinterpret_cast<Nav::CData*>(definition),
                                                 static_cast<int32_t>(Nav::GetServiceBitMask()), nullptr);
    // A failed creation leaves no hole in the pool for a brain node to get.
    if (entity) m_entityPool.PushBack(entity);
    else FormLogLine("AI type: AICharacter could not be created as %s", name);
  }
  // Released once after the loop, because every creation above uses the same definition.
  Wayfind::DestroyData(reinterpret_cast<Nav::CData*>(definition));
}

// Works from the back so that each Resize drops exactly the entity just destroyed. Entities on
// loan are not in the pool and are not touched.
void AIWorldNode::DestroyEntityPool() {
  while (m_entityPool.Count() > 0) {
    Wayfind::DestroyEntity(m_entityPool[m_entityPool.Count() - 1]);
    m_entityPool.Resize(m_entityPool.Count() - 1);
  }
}

Nav::CEntity* AIWorldNode::AcquireAIEntity(Entity* node) {
  if (m_entityPool.Count() == 0) {
    FormLogLine("No more entities available");
    return nullptr;
  }
  // Last in, first out: the entity released most recently is the next one lent. The caller must
  // return it through ReleaseAIEntity, since DestroyEntityPool no longer sees it.
  Nav::CEntity* entity = m_entityPool[m_entityPool.Count() - 1];
  m_entityPool.Resize(m_entityPool.Count() - 1);
  // Set before the entity enters the world, so it already knows its node by then.
  entity->SetUserData(node);
  Wayfind::AddEntityToWorld(GetWorld(), entity);
  return entity;
}

void AIWorldNode::ReleaseAIEntity(Nav::CEntity* entity) {
  if (!entity) return;
  // Given back twice, an entity would be handed out twice.
  for (int i = 0; i < m_entityPool.Count(); ++i)
    if (m_entityPool[i] == entity) return;
  // IsInEngineWorld belongs to WayfindBaseEntity, hence the class test before the cast. An entity
  // that is not in the world skips the removal.
  if (entity->GetClass() && entity->GetClass()->IsA(&Nav::g_WayfindBaseEntityRecord)) {
    WayfindBaseEntity* base = static_cast<WayfindBaseEntity*>(entity);
    if (base->IsInEngineWorld()) Wayfind::RemoveEntityFromWorld(GetWorld(), entity);
  }
  if (entity->GetClass() && entity->GetClass()->IsA(&Nav::g_WayfindNPCEntityRecord)) {
    // A reachability request does not follow the entity back to the pool.
    WayfindNPCEntity* npc = static_cast<WayfindNPCEntity*>(entity);
    // The pending flag and the brain's test are both reset before ClearBrainNode, because the node
    // can only be reached through the entity until then.
    if (WayfindNPCNode* node = npc->GetBrainNode()) node->m_reachQueryPending = 0;
    Nav::CBrain* brain = npc->GetBrain();
    // Compares for the exact record, not with IsA, so a brain of a derived class is not cast here.
    if (brain && brain->GetClass() == &Nav::g_WayfindNPCBrainRecord)
      static_cast<WayfindNPCBrain*>(brain)->CancelReachabilityTest();
    npc->ClearBrainNode();
  }
  entity->SetUserData(nullptr);
  m_entityPool.PushBack(entity);
}

void AIWorldNode::SetStaticPathObjectsAsProperty(const ListStorage* list) {
  // GetStaticPathObjectsAsProperty hands out this very list, so a caller may pass it straight
  // back; that case needs no copy. If Resize fails, nothing is copied.
  if (!list || list == &m_staticPathObjects) return;
  if (!m_staticPathObjects.Resize(list->Count())) return;
  for (int i = 0; i < list->Count(); ++i) m_staticPathObjects[i] = (*list)[i];
}

Entity* AIWorldNode::GetStaticPathObject(int32_t id) const {
  // With 3 entries, ids 1 to 3 read cells 0 to 2, while 0 and 4 are logged and give null.
  if (id >= 1 && id <= m_staticPathObjects.Count()) return GetCellEntity(&m_staticPathObjects[id - 1]);
  FormLogLine("StaticPathObject with ID %d was not found", id);
  return nullptr;
}

// ---------------------------------------------------------------- path-data queries

Nav::CMultipleMeshesWrapper* AIWorldNode::GetMeshes() const {
  Nav::CWorld* world = GetWorld();
  Nav::CWorldService* service = world ? world->GetService(&Nav::g_CHierarchicalGraphManagerRecord) : nullptr;
  Nav::CHierarchicalGraphManager* manager = static_cast<Nav::CHierarchicalGraphManager*>(service);
  // The count is tested first, so index 0 is only asked for when a database exists.
  if (!manager || manager->GetContextCount() == 0) return nullptr;
  Nav::CHierarchicalGraphManagerContext* database = manager->GetContextAt(0);
  return database ? database->GetMultipleMeshesWrapper() : nullptr;
}

// The points are converted to the middleware's frame first. Without meshes the answer is false, so
// callers treat the way as blocked.
bool AIWorldNode::CanGo(const Vector& from, const Vector& to, float number) const {
  Nav::CMultipleMeshesWrapper* meshes = GetMeshes();
  if (!meshes) return false;
  return meshes->CanGo(WayfindSkel::ToMiddlewarePoint(from), WayfindSkel::ToMiddlewarePoint(to), number);
}

Vector AIWorldNode::TraceLine(const Vector& from, const Vector& to, float number) const {
  Nav::CMultipleMeshesWrapper* meshes = GetMeshes();
  // Returning the start point means no progress along the line, in keeping with CanGo's false.
  if (!meshes) return from;
  Nav::CVector result(0.0f, 0.0f, 0.0f);
  meshes->TraceLine(WayfindSkel::ToMiddlewarePoint(from), WayfindSkel::ToMiddlewarePoint(to), number, result);
  return WayfindSkel::ToEnginePoint(result);
}

bool AIWorldNode::IsInsideMesh(const Vector& point) const {
  Nav::CMultipleMeshesWrapper* meshes = GetMeshes();
  return meshes && meshes->IsInsideMesh(WayfindSkel::ToMiddlewarePoint(point));
}

// ---------------------------------------------------------------- properties

const char* AIWorldNode::GetAIWorldAssetName() const {
  AIAsset* asset = m_asset.Get();
  return asset ? asset->GetAssetName() : "";
}

void AIWorldNode::SetAIWorldAssetName(const char* name) {
  if (!name || !name[0]) return;
  AssetManager* assets = AssetManager::GetInstance();
  if (!assets) return;
  // The old world is destroyed and its asset disowned before the reference changes, as afterwards
  // this node could no longer reach them.
  if (AIAsset* old = m_asset.Get()) {
    old->DestroyWorld();
    if (old->GetWorldNode() == this) old->SetOwnerNode(nullptr);
  }
  m_asset.Assign(static_cast<AIAsset*>(assets->LoadSingleAsset(AIAsset::s_type, name, true)));
  if (AIAsset* asset = m_asset.Get()) asset->SetOwnerNode(this);
}

// Stored in any case, but only the current node passes it on; another node's mask takes effect
// when MakeCurrent runs for it.
void AIWorldNode::SetCollisionMask(int32_t mask) {
  m_collisionMask = mask;
  if (g_currentWorldNode == this) PublishRayCastMasks(this);
}

void AIWorldNode::SetNodeCollisionMask(int32_t mask) {
  m_nodeCollisionMask = mask;
  if (g_currentWorldNode == this) PublishRayCastMasks(this);
}

// ---------------------------------------------------------------- shutdown

namespace WayfindSkel {

// Walks all world nodes, not just the current one, because each may hold an asset with its own
// world. The worlds are released before Terminate ends the kernel they live in; without an entity
// registry only Terminate runs.
void ShutdownAI() {
  if (EntityRegistry* registry = EntityRegistry::GetInstance()) {
    vec<Entity*> nodes(AIWorldNode::kMemoryCategory, ALLOCATOR_DEFAULT);
    if (AIWorldNode::s_type) registry->CollectEntitiesOfNativeType(AIWorldNode::s_type, nodes);
    for (int i = 0; i < nodes.Count(); ++i) {
      AIAsset* asset = static_cast<AIWorldNode*>(nodes[i])->GetAsset();
      if (asset) asset->ReleaseWorld();
    }
  }
  Wayfind::Terminate();
}

}  // namespace WayfindSkel
