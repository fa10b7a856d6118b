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
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/adapter/win32/filesystem.h"
#include "tests/support/hierdatabasewriter.h"
#include "tests/support/ksbigfilewriter.h"

TestBrainNode::~TestBrainNode() {
  AIWorldNode* world = GetCurrentAIWorldNode();
  if (m_aiEntity && world) world->ReleaseAIEntity(m_aiEntity);
}

void TestBrainNode::SetAIEntity(WayfindNPCEntity* entity) {
  m_aiEntity = entity;
  toldEntities.push_back(entity);
}

void TestBrainNode::CreateAIEntity() {
  AIWorldNode* world = GetCurrentAIWorldNode();
  if (!acquired && world) acquired = world->AcquireAIEntity(this);
}

namespace {

Entity* TestBrainNodeFactory(int, EntityType* type) { return new TestBrainNode(type); }

void ServeTestBrain(Entity* node) { static_cast<TestBrainNode*>(node)->CreateAIEntity(); }

KsBigFileWriter::Node CookNode(const Nav::CData& data) {
  const char* key = data.GetKey() ? data.GetKey() : "";
  if (data.GetChildCount() == 0) return KsBigFileWriter::Leaf(key, data.GetValue() ? data.GetValue() : "");
  std::vector<KsBigFileWriter::Node> children;
  for (uint32_t i = 0; i < data.GetChildCount(); ++i) children.push_back(CookNode(*data.GetChild(i)));
  return KsBigFileWriter::Branch(data.GetName() ? data.GetName() : "", key, children);
}

}  // namespace

EntityType* RegisterTestBrainNodeType() {
  EntityType* type = new EntityType("TestBrainNode", Node::s_type);
  type->SetFactory(TestBrainNodeFactory);
  type->Finalize();
  WayfindNPCNode::s_brainType = type;
  SetAINodeKind(AI_NODE_BRAIN, type, ServeTestBrain);
  return type;
}

void UnregisterTestBrainNodeType(EntityType* type) {
  SetAINodeKind(AI_NODE_BRAIN, nullptr, nullptr);
  WayfindNPCNode::s_brainType = nullptr;
  delete type;
}

std::string CookWorldXml(const std::string& xml) {
  Nav::CData root;
  Nav::CXmlTextParser parser;
  if (!parser.Parse(xml.data(), static_cast<uint32_t>(xml.size()), &root) || !root.GetKey()) return "";
  return KsBigFileWriter::Write(CookNode(root));
}

std::string AIWorldXml(const std::string& entities, const std::string& brains) {
  return "<World><OneMeter>1</OneMeter><Tpf>10</Tpf><MaxEntity>64</MaxEntity>"
         "<Services><Service Name=\"Hier\"><Class>CHierarchicalGraphManager</Class>"
         "<Databases><Database><Path>hier.bin</Path></Database></Databases></Service></Services>"
         "<GlobalServices><Service>Hier</Service></GlobalServices>"
         "<Entities>" +
         entities + "</Entities>" + (brains.empty() ? "" : "<Brains>" + brains + "</Brains>") + "</World>";
}

void AISceneTest::SetUp() {
  m_kit.reset(new ScriptKit());
  m_dir.reset(new ScopedTempDir());
  InitDirectoryRoots(m_dir->Path().c_str(), nullptr, nullptr, nullptr);
  m_assets.reset(new AssetKit());
  ASSERT_NE(nullptr, AIAsset::Register());
  RegisterSceneGraphTypes();
  RegisterAINodeTypes();
  if (m_testBrain) m_brainType = RegisterTestBrainNodeType();
  HierStreamHost::Reset();
  HierStreamHost::s_completeInCall = true;
  HierStreamHost::Files()["hier.bin"] = WriteHierDatabase(MakeHierSquare(2, 1.3f));
  Wayfind::CParamBlock block;
  WayfindSkel::FillParamBlock(block);
  HierStreamHost::Install(block);
  RegisterWayfindEngineClasses();
  InstallAIMiddlewareWorlds();
  ASSERT_TRUE(Wayfind::Initialise(block));
}

void AISceneTest::TearDown() {
  for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) m_kit->DeleteEntity(it->Get());
  m_made.clear();
  Wayfind::Terminate();
  SetAIMiddlewareWorlds(nullptr);
  HierStreamHost::Reset();
  ShutdownScripts();
  m_assets->Manager().DeleteAllAssets();
  AIAsset::Unregister();
  m_assets.reset();
  if (m_brainType) UnregisterTestBrainNodeType(m_brainType);
  m_brainType = nullptr;
  UnregisterAINodeTypes();
  UnregisterSceneGraphTypes();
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
  node->UpdateWorldTransform();
  return node;
}

void AISceneTest::WritePathData(const std::string& path, const std::string& worldXml) {
  WritePathDataBytes(path, CookWorldXml(worldXml));
}

void AISceneTest::WritePathDataBytes(const std::string& path, const std::string& bytes) {
  const std::string host = m_dir->Path() + "/data" + path;
  CreateDirectoryTree(host.substr(0, host.rfind('/')).c_str(), true);
  ASSERT_FALSE(bytes.empty());
  std::ofstream out(host, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int AISceneTest::GlobalEntityCount() const {
  Nav::CVarList<Nav::CEntity*>* all = Nav::GetGlobalEntityList();
  return all ? static_cast<int>(all->GetCount()) : 0;
}
