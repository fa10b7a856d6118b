/*
 * Builds and tears down the world the network tests run in, and gives them helpers to make nodes,
 * wire callbacks and read results. SetUp creates the script kit and registers the types before it
 * makes the scene, its root and the network environment. TearDown deletes the managers while that
 * environment still exists, and unregisters the types only after the entities are gone. Watchers
 * share one journal, which JournalOf filters by name.
 */
#include "tests/kernel/network/networkscriptfixture.h"

#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/script.h"

namespace {
const int kNetWatcherModuleIndex = 9;
}

void NetworkScriptFixture::SetUp() {
  m_kit = new ScriptKit();
  RegisterSceneGraphTypes();
  RegisterNetworkManagerType();
  RegisterNetworkSessionType();
  ASSERT_NE(RegisterNetWatcherScript(kNetWatcherModuleIndex), nullptr);
  // The journal is shared between tests, so lines left by an earlier one are dropped here.
  NetWatcherJournal().clear();
  m_scene = new FakeScene();
  m_scene->m_hasTree = false;
  m_root = static_cast<Node*>(Node::s_type->CreateInstance(0));
  m_root->SetName("root");
  m_scene->m_root = m_root;
  m_env = new NetworkTestEnvironment();
}

void NetworkScriptFixture::TearDown() {
  for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) DeleteEntity(*it);
  m_made.clear();
  delete m_env;
  // Cleared first, so the scene does not keep a pointer to a deleted root.
  m_scene->m_root = nullptr;
  DeleteEntity(m_root);
  delete m_scene;
  ShutdownScripts();
  UnregisterNetworkManagerType();
  UnregisterNetworkSessionType();
  UnregisterSceneGraphTypes();
  delete m_kit;
}

Node* NetworkScriptFixture::MakeWatcher(const char* name, uint32_t localId, Node* parent) {
  DataType* type = ResolveDataType("NetWatcher(Node)");
  // Checked before the cast to EntityType; a type that does not resolve or is no entity gives
  // null.
  if (!type || type->GetKind() != DATATYPE_ENTITY) return nullptr;
  Node* node = static_cast<Node*>(static_cast<EntityType*>(type)->CreateInstance(0));
  node->SetName(name);
  if (localId) node->SetFragmentID(localId);
  node->SetParent(parent ? parent : m_root);
  return node;
}

Node* NetworkScriptFixture::MakePlainNode(uint32_t localId, Node* parent) {
  Node* node = static_cast<Node*>(Node::s_type->CreateInstance(0));
  if (localId) node->SetFragmentID(localId);
  node->SetParent(parent ? parent : m_root);
  return node;
}

NetworkManager* NetworkScriptFixture::MakeManager() {
  // The engine's platform stays stopped until a script starts the network.
  m_env->Platform().Stop();
  NetworkManager* manager = static_cast<NetworkManager*>(NetworkManager::s_type->CreateInstance(0));
  manager->SetClock(&m_clock);
  // TearDown deletes what is in this list, so a test must not delete the manager itself.
  m_made.push_back(manager);
  return manager;
}

uint32_t NetworkScriptFixture::MessageId(const char* signature) {
  return static_cast<uint32_t>(RegisterMessageSignature(signature));
}

uint32_t NetworkScriptFixture::PropertyId(const char* name) { return static_cast<uint32_t>(GetPropertyId(name)); }

void NetworkScriptFixture::RegisterCallback(Entity* target, const char* operation, Entity* receiver,
                                            const char* message) {
  // The receiver goes in at cell 0 and the message id at cell 2, in the argument order of the
  // signature; cell 3 stays zero. A refused send marks the test failed, prints the signature and
  // lets the test go on.
  ValueCell cells[4] = {};
  SetCellPointer(cells, receiver);
  SetCellWord(cells + 1, 0);
  SetCellWord(cells + 2, MessageId(message));
  const std::string signature = std::string(operation) + "(callbackEntity:entity,callbackMessage:biginteger)";
  EXPECT_TRUE(m_kit->Send(target, signature.c_str(), cells)) << signature;
}

std::vector<std::string> NetworkScriptFixture::JournalOf(const char* name) const {
  std::vector<std::string> lines;
  // The colon keeps names apart: for "a", the line "a:connected 0" gives "connected 0", while
  // "ab:connected 0" does not match.
  const std::string prefix = std::string(name) + ":";
  for (const std::string& line : NetWatcherJournal()) {
    if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line.substr(prefix.size()));
  }
  return lines;
}

void NetworkScriptFixture::SetLevel(Entity* entity, int32_t level) {
  ValueCell cell[1];
  SetCellInt(cell, level);
  entity->SetProperty(static_cast<int32_t>(PropertyId("level")), cell);
}

int32_t NetworkScriptFixture::Level(Entity* entity) const {
  ValueCell cell[kMaxValueCells] = {};
  entity->GetProperty(static_cast<int32_t>(PropertyId("level")), cell);
  return GetCellInt(cell);
}
