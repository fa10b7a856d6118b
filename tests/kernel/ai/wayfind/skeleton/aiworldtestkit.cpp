/*
 * Builds the worlds, characters and walls that the AI scene tests run on. World definitions are
 * composed as XML text, parsed and rewritten as big file bytes, stored under a temporary data root
 * and then loaded through an asset when a world node starts play. A test brain node takes its
 * entity from the current world node and records what it is told. The fixture registers types and
 * engine classes before it initialises the middleware, and deletes its nodes before terminating
 * it. Types, middleware and file roots are process-wide state, so setup and teardown must stay
 * matched.
 */
#include "tests/kernel/ai/wayfind/skeleton/aiworldtestkit.h"

#include <fstream>

#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/data/xmltextparser.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/skeleton/airegistration.h"
#include "kernel/ai/wayfind/skeleton/wayfindentities.h"
#include "kernel/ai/wayfind/skeleton/wayfindskel.h"
#include "kernel/assets/ai/aiasset.h"
#include "kernel/collision/physx/physx_actor.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/win32/filesystem.h"
#include "tests/support/fakephysicsscene.h"
#include "tests/support/fakerigidbody.h"
#include "tests/support/hierdatabasewriter.h"
#include "tests/support/ksbigfilewriter.h"

// Gives the entity back through whichever world node is current, which also clears the entity's
// pointer to this node. With no current world node there is nothing to hand it to.
TestBrainNode::~TestBrainNode() {
  AIWorldNode* world = GetCurrentAIWorldNode();
  if (m_aiEntity && world) world->ReleaseAIEntity(m_aiEntity);
}

// Null is recorded too: the last entry tells a test that the node was informed when its entity
// went away.
void TestBrainNode::SetAIEntity(WayfindNPCEntity* entity) {
  m_aiEntity = entity;
  toldEntities.push_back(entity);
}

// Takes at most one entity however often activation serves the node. A failed attempt leaves
// acquired null, so a later call tries again.
void TestBrainNode::CreateAIEntity() {
  AIWorldNode* world = GetCurrentAIWorldNode();
  if (!acquired && world) acquired = world->AcquireAIEntity(this);
}

namespace {

Entity* TestBrainNodeFactory(int, EntityType* type) { return new TestBrainNode(type); }

// The cast holds because RegisterTestBrainNodeType pairs this function with the TestBrainNode type
// itself.
void ServeTestBrain(Entity* node) { static_cast<TestBrainNode*>(node)->CreateAIEntity(); }

// Converts a parsed element and its children recursively. An element without children becomes a
// leaf of key and value, so <Tpf>10</Tpf> gives Leaf("Tpf", "10"); one with children becomes a
// branch that keeps its name but not its value. A name on a childless element is therefore
// dropped. Null texts become empty ones.
KsBigFileWriter::Node CookNode(const Nav::CData& data) {
  const char* key = data.GetKey() ? data.GetKey() : "";
  if (data.GetChildCount() == 0) return KsBigFileWriter::Leaf(key, data.GetValue() ? data.GetValue() : "");
  std::vector<KsBigFileWriter::Node> children;
  for (uint32_t i = 0; i < data.GetChildCount(); ++i) children.push_back(CookNode(*data.GetChild(i)));
  return KsBigFileWriter::Branch(data.GetName() ? data.GetName() : "", key, children);
}

// A pool of two traversals whose work runs in the task "Trav", which the world's TimeMgt must
// declare. The keys add what the particular class needs, such as its distance.
std::string NpcTraversalPool(const std::string& name, const std::string& className, const std::string& keys) {
  return "<Traversal Name=\"" + name + "\"><Class>" + className +
         "</Class><InstanceCount>2</InstanceCount><AperiodicTask>Trav</AperiodicTask><TraversalAstarMemory>64"
         "</TraversalAstarMemory><HandleStrategy><Class>CHierarchicalSimpleHandleStrategy</Class></HandleStrategy>" +
         keys + "</Traversal>";
}

std::string NpcTask(const std::string& name) {
  return "<Aperiodic Name=\"" + name + "\"><Priority>1</Priority><MaxCall>4</MaxCall></Aperiodic>";
}

// The brain of every character: two path finders, the reachability goto
// agent last; the brain names its components, the world lists them.
const char kNpcBrain[] =
    "<Brain Name=\"npc\"><Class>WayfindNPCBrain</Class><Service>path</Service><Service>reach</Service>"
    "<Agent>goto</Agent><Agent>follow</Agent><Agent>wander</Agent><Agent>flee</Agent><Agent>hide</Agent>"
    "<Agent>reachgoto</Agent></Brain>";
// Both path finders get the same keys. Their names must stay those listed as services in the brain
// above.
std::string NpcPathFinders(const std::string& keys) {
  return "<Service Name=\"path\"><Class>CHierarchicalPathFinder</Class>" + keys +
         "</Service>"
         "<Service Name=\"reach\"><Class>CHierarchicalPathFinder</Class>" +
         keys + "</Service>";
}
// The parts refer to each other by name: the agent names appear in the brain, Search and Check are
// tasks in TimeMgt, and the flee and hide configurations are traversal pools of the Hier service.
// Renaming one means renaming it in all these places.
const char kNpcAgents[] =
    "<Agents><Agent Name=\"goto\"><Class>CHierarchicalGotoAgent</Class><Speed>2</Speed></Agent>"
    "<Agent Name=\"follow\"><Class>CHierarchicalFollowAgent</Class></Agent>"
    "<Agent Name=\"wander\"><Class>CHierarchicalWanderAgent</Class><AperiodicTask>Search</AperiodicTask></Agent>"
    "<Agent Name=\"flee\"><Class>CHierarchicalFleeAgent</Class><TraversalConfig>flee</TraversalConfig>"
    "<AperiodicTask>Search</AperiodicTask><CheckSafetyTask>Check</CheckSafetyTask>"
    "<MaxDangerousEntities>1</MaxDangerousEntities></Agent>"
    "<Agent Name=\"hide\"><Class>CHierarchicalHideAgent</Class><TraversalConfig>hide</TraversalConfig>"
    "<AperiodicTask>Search</AperiodicTask><CheckIfHiddenTask>Check</CheckIfHiddenTask>"
    "<MaxDangerousEntities>1</MaxDangerousEntities><MaxDangerousPoints>1</MaxDangerousPoints></Agent>"
    "<Agent Name=\"reachgoto\"><Class>CHierarchicalGotoAgent</Class><Speed>2</Speed></Agent></Agents>";

}  // namespace

// The parts are pasted in as raw XML, so they must be well-formed fragments for the section they
// land in. A service added through parts.services becomes global only if parts.globalServices
// names it too.
std::string NpcBrainWorldXml(const NpcWorldParts& parts) {
  return "<World><OneMeter>1</OneMeter><Tpf>" + parts.tpf +
         "</Tpf><MaxEntity>64</MaxEntity>"
         "<TimeMgt>" +
         NpcTask("Search") + NpcTask("Check") + NpcTask("Trav") + parts.tasks +
         "</TimeMgt>"
         "<Services><Service Name=\"Hier\"><Class>CHierarchicalGraphManager</Class>" +
         NpcTraversalPool("hide", "CHierarchicalHidingTraversal", "<MaxDistance>5</MaxDistance>") +
         NpcTraversalPool("flee", "CHierarchicalFleeingTraversal", "<MaxDistance>5</MaxDistance>") +
         NpcTraversalPool("wander", "CHierarchicalWanderTraversal", "<WanderDistance>3</WanderDistance>") +
         "<Databases><Database Name=\"db\"><Path>hier.bin</Path></Database></Databases></Service>"
         "<Service Name=\"Locks\"><Class>CPointLockManager</Class></Service>" +
         NpcPathFinders(parts.pathFinderKeys) + parts.services + "</Services>" + kNpcAgents +
         "<GlobalServices><Service>Locks</Service><Service>Hier</Service>" + parts.globalServices +
         "</GlobalServices>"
         "<Entities><Entity Name=\"AICharacter\"><Class>WayfindNPCEntity</Class><ActionClass>WayfindNPCAction"
         "</ActionClass><Brain>npc</Brain>" +
         parts.characterKeys + "</Entity>" + parts.entities +
         "</Entities>"
         "<Brains>" +
         std::string(kNpcBrain) + "</Brains></World>";
}

// The two types are registered before the physics system exists, and the fake scene is made before
// the system; the destructor undoes this in reverse.
AIWallScene::AIWallScene() {
  Physics::RegisterActorType();
  FakeRigidBody::RegisterType();
  m_scene.reset(new FakePhysicsScene());
  m_system.reset(Physics::PhysicsSystem::Create(false, false));
}

AIWallScene::~AIWallScene() {
  // The bodies go first, while the system, the scene and their own types are all still there.
  for (Entity* body : m_bodies) DeleteEntity(body);
  m_system.reset();
  m_scene.reset();
  FakeRigidBody::UnregisterType();
  Physics::UnregisterActorType();
}

// Makes a static box at the node's position, or returns null when no physics system could be
// created. The scene owns the body and deletes it in its destructor, so callers must not.
FakeRigidBody* AIWallScene::MakeWall(CollisionNode* node, const Vector& halfExtents) {
  if (!m_system) return nullptr;
  m_scene->AddCollisionNode(node, &m_link);
  Physics::Actor* actor = m_system->CreatePhysicsActor(Physics::kRigidScene, Physics::PHYSICS_TYPE_RIGIDBODY,
                                                       Physics::MOVEMENT_TYPE_STATIC, node);
  FakeRigidBody* body = static_cast<FakeRigidBody*>(actor);
  m_bodies.push_back(body);
  // Size and matrix have to be set before CreatePhysXActor, so that the actor is created with
  // them.
  body->m_halfExtents = NxVec3(halfExtents.x, halfExtents.y, halfExtents.z);
  Matrix44 matrix;
  // Only the node's position is carried over, not its rotation.
  matrix.SetTranslation(node->GetWorldPos());
  body->SetWorldMatrix(matrix);
  body->CreatePhysXActor();
  m_walls.push_back({node, body});
  return body;
}

// Moves the walls to where their nodes are now. Tests call it after moving a node, since MakeWall
// reads the position only once. The PhysX actor is moved directly and the body's own matrix stays
// as it was.
void AIWallScene::FollowNodes() {
  for (const auto& wall : m_walls) {
    const Vector at = wall.first->GetWorldPos();
    if (NxActor* actor = wall.second->GetPhysXActor()) actor->setGlobalPosition(NxVec3(at.x, at.y, at.z));
  }
}

// Needs Node::s_type, so the scene graph types must be registered first. The type is finalized
// before the global brain type and the kind table point to it. The caller owns the result and ends
// it with UnregisterTestBrainNodeType.
EntityType* RegisterTestBrainNodeType() {
  EntityType* type = new EntityType("TestBrainNode", Node::s_type);
  type->SetFactory(TestBrainNodeFactory);
  type->Finalize();
  WayfindNPCNode::s_brainType = type;
  SetAINodeKind(AI_NODE_BRAIN, type, ServeTestBrain);
  return type;
}

void UnregisterTestBrainNodeType(EntityType* type) {
  // Both global references are cleared before the delete, or they would point to a freed type.
  SetAINodeKind(AI_NODE_BRAIN, nullptr, nullptr);
  WayfindNPCNode::s_brainType = nullptr;
  delete type;
}

const char kAICharacterXml[] =
    "<Entity Name=\"AICharacter\"><Class>WayfindNPCEntity</Class><ActionClass>WayfindNPCAction</ActionClass>"
    "</Entity>";

// Returns an empty string when the text does not parse or yields no root key; WritePathData turns
// that into a test failure.
std::string CookWorldXml(const std::string& xml) {
  Nav::CData root;
  Nav::CXmlTextParser parser;
  if (!parser.Parse(xml.data(), static_cast<uint32_t>(xml.size()), &root) || !root.GetKey()) return "";
  return KsBigFileWriter::Write(CookNode(root));
}

// A minimal world with one graph service. An empty database list leaves an empty Databases
// element, while empty brains leave out the Brains section altogether.
std::string AIWorldXml(const std::string& entities, const std::string& brains,
                       const std::vector<std::string>& databases) {
  std::string paths;
  for (const std::string& path : databases) paths += "<Database><Path>" + path + "</Path></Database>";
  return "<World><OneMeter>1</OneMeter><Tpf>10</Tpf><MaxEntity>64</MaxEntity>"
         "<Services><Service Name=\"Hier\"><Class>CHierarchicalGraphManager</Class>"
         "<Databases>" + paths + "</Databases></Service></Services>"
         "<GlobalServices><Service>Hier</Service></GlobalServices>"
         "<Entities>" +
         entities + "</Entities>" + (brains.empty() ? "" : "<Brains>" + brains + "</Brains>") + "</World>";
}

void AISceneTest::SetUp() {
  m_kit.reset(new ScriptKit());
  m_dir.reset(new ScopedTempDir());
  // The data root points into the temporary directory, so a path such as /levels/ai.aipathdata
  // resolves to the file WriteDataFile put there.
  InitDirectoryRoots(m_dir->Path().c_str(), nullptr, nullptr, nullptr);
  m_assets.reset(new AssetKit());
  ASSERT_NE(nullptr, AIAsset::Register());
  RegisterSceneGraphTypes();
  RegisterAINodeTypes();
  if (m_testBrain) m_brainType = RegisterTestBrainNodeType();
  HierStreamHost::Reset();
  HierStreamHost::s_completeInCall = true;
  // Served from memory under the path that the world definitions name as their database.
  HierStreamHost::Files()["hier.bin"] = WriteHierDatabase(MakeHierSquare(2, 1.3f));
  Wayfind::CParamBlock block;
  // The defaults are filled in first and the stream host is installed over them; the other way
  // round, the defaults could replace its entries. Both must be done before Initialise takes the
  // block.
  WayfindSkel::FillParamBlock(block);
  HierStreamHost::Install(block);
  RegisterWayfindEngineClasses();
  InstallAIMiddlewareWorlds();
  ASSERT_TRUE(Wayfind::Initialise(block));
}

void AISceneTest::TearDown() {
  // Last made goes first, so a brain node made after its world node is deleted while that node is
  // still current and can take the entity back. The nodes also have to go before Terminate, as
  // their worlds belong to the middleware.
  for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) m_kit->DeleteEntity(it->Get());
  m_made.clear();
  Wayfind::Terminate();
  SetAIMiddlewareWorlds(nullptr);
  HierStreamHost::Reset();
  ShutdownScripts();
  m_assets->Manager().DeleteAllAssets();
  AIAsset::Unregister();
  m_assets.reset();
  // Null when the fixture was set up without the test brain, in which case there is no type to
  // remove.
  if (m_brainType) UnregisterTestBrainNodeType(m_brainType);
  m_brainType = nullptr;
  UnregisterAINodeTypes();
  UnregisterSceneGraphTypes();
  // The file roots are reset before the directory they point into is removed.
  ResetFileSystem();
  m_dir.reset();
  m_kit.reset();
}

Entity* AISceneTest::Made(Entity* entity) {
  m_made.push_back(EntityRef(entity));
  return entity;
}

AIWorldNode* AISceneTest::MakeWorldNode() {
  return static_cast<AIWorldNode*>(Made(m_kit->CreateNativeEntity("AIWorldNode")));
}

TestBrainNode* AISceneTest::MakeBrain() {
  return static_cast<TestBrainNode*>(Made(m_kit->CreateNativeEntity("TestBrainNode")));
}

CollisionNode* AISceneTest::MakeCollisionNode(const Vector& position) {
  CollisionNode* node = static_cast<CollisionNode*>(Made(m_kit->CreateNativeEntity("CollisionNode")));
  node->GetTransform().SetWorldPosition(position);
  // Brings the world transform up to date at once, so that GetWorldPos, which MakeWall reads,
  // gives the new position.
  node->UpdateWorldTransform();
  return node;
}

void AISceneTest::WritePathData(const std::string& path, const std::string& worldXml) {
  const std::string bytes = CookWorldXml(worldXml);
  // A fatal assertion ends only this function: the test fails, but its caller carries on without
  // the file having been written.
  ASSERT_FALSE(bytes.empty());
  WriteDataFile(path, bytes);
}

AIWorldNode* AISceneTest::PlayWorldNode(const std::string& path, const std::string& worldXml) {
  WritePathData(path, worldXml);
  AIWorldNode* node = MakeWorldNode();
  node->SetAIWorldAssetName(path.c_str());
  MemoryStreamBuffer unused;
  // The bytes must be loaded before play starts, because OnScenePlay makes the world from them.
  // The null check keeps a missing asset a plain test failure at this point.
  EXPECT_TRUE(node->GetAsset() && node->GetAsset()->LoadSource(unused));
  node->OnScenePlay();
  return node;
}

void AISceneTest::WriteDataFile(const std::string& path, const std::string& bytes) {
  // The path must begin with a slash. For /levels/ai.aipathdata the text up to the last slash ends
  // in /data/levels, and that directory is created first.
  const std::string host = m_dir->Path() + "/data" + path;
  CreateDirectoryTree(host.substr(0, host.rfind('/')).c_str(), true);
  // Binary mode keeps Windows from expanding newline bytes inside the cooked data.
  std::ofstream out(host, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Counts entities across all worlds, not just the current one, and gives 0 when the list does not
// exist.
int AISceneTest::GlobalEntityCount() const {
  Nav::CVarList<Nav::CEntity*>* all = Nav::GetGlobalEntityList();
  return all ? static_cast<int>(all->GetCount()) : 0;
}
