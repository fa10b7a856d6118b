/*
 * Sets up a scene root surrounded by fakes for time, physics, particles, movie, input and animated
 * assets, and takes it all down again in the order their dependencies demand. The fakes other than
 * the clock, and the test nodes, write into one shared journal, from which tests read the order of
 * a frame's events. TickAfter moves the fake clock and runs one scene update; nothing advances by
 * itself, so a test decides the length of each frame.
 */
#include "tests/kernel/scenegraph/sceneroot_fixture.h"

#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/script.h"

FrameJournal* FrameTestNode::s_journal = nullptr;
EntityType* FrameTestNode::s_type = nullptr;

namespace {

const int kFrameWatcherModuleIndex = 7;

Entity* FrameTestNodeFactory(int, EntityType* type) { return new FrameTestNode(type); }

std::string NameOf(Node* node) { return node->GetName() ? node->GetName() : "?"; }

}  // namespace

// The journal pointer is null outside a running fixture, so a node deleted then is not recorded.
FrameTestNode::~FrameTestNode() {
  if (s_journal) s_journal->push_back(NameOf(this) + ":deleted");
}

void FrameTestNode::Update() {
  m_deltas.push_back(GetFrameClock().currentDelta);
  if (s_journal) s_journal->push_back(NameOf(this) + ":update");
  // Lets a test disable another node, or this one, in the middle of the scene's update.
  if (m_disableOnUpdate) m_disableOnUpdate->SetEnabled(false);
}

void FrameTestNode::OnUpdateStart() {
  if (s_journal) s_journal->push_back(NameOf(this) + ":OnUpdateStart");
}

void FrameTestNode::OnUpdateStop() {
  if (s_journal) s_journal->push_back(NameOf(this) + ":OnUpdateStop");
}

void FrameTestNode::OnScenePlay() {
  if (s_journal) s_journal->push_back(NameOf(this) + ":OnScenePlay");
}

// The order matters: the test node's type derives from Node, so the scene graph's types are
// registered first, and the fakes are in place before the scene is created.
void SceneRootFixture::SetUp() {
  m_kit = new ScriptKit();
  RegisterSceneGraphTypes();
  FrameTestNode::s_type = new EntityType("FrameTestNode", Node::s_type);
  FrameTestNode::s_type->SetFactory(FrameTestNodeFactory);
  FrameTestNode::s_type->Finalize();
  FrameTestNode::s_journal = &m_journal;
  ASSERT_NE(RegisterFrameWatcherScript(kFrameWatcherModuleIndex), nullptr);
  FrameWatcherJournal().clear();
  m_clocks = new FakeSceneClocks();
  m_physics = new FakeScenePhysics(&m_journal);
  m_particles = new FakeSceneParticles(&m_journal);
  m_movie = new FakeSceneMovie(&m_journal);
  m_input = new FakeSceneInput(&m_journal);
  m_assets = new FakeSceneAnimatedAssets(&m_journal);
  // Fragment files are read directly unless a test switches to blocks.
  LoadBlock::SetUseAssetBlocks(false);
  m_scene = CastToSceneNode(SceneNode::s_type->CreateInstance(0));
  ASSERT_NE(m_scene, nullptr);
  GetFrameClock() = FrameClock();
  // Starting from the fake clock's present value keeps the time already on it out of the first
  // frame.
  GetFrameClock().lastClockMs = FakeSceneClocks::s_ms;
}

// The scene goes first, while the fakes and the journal its nodes report to still exist.
void SceneRootFixture::TearDown() {
  DeleteEntity(m_scene);
  m_scene = nullptr;
  LoadBlock::SetUseAssetBlocks(true);
  delete m_assets;
  delete m_input;
  delete m_movie;
  delete m_particles;
  delete m_physics;
  delete m_clocks;
  FrameTestNode::s_journal = nullptr;
  delete FrameTestNode::s_type;
  FrameTestNode::s_type = nullptr;
  // The script types derive from the node types: they go first.
  ShutdownScripts();
  UnregisterSceneGraphTypes();
  delete m_kit;
}

// Returns null when the script type cannot be resolved or instantiated. It also empties the whole
// journal, so watchers should be made before the events a test wants to keep.
Node* SceneRootFixture::MakeWatcher(const char* name, Node* parent) {
  DataType* type = ResolveDataType("FrameWatcher(Node)");
  if (!type || type->GetKind() != DATATYPE_ENTITY) return nullptr;
  Node* node = CastToNodeClass(static_cast<EntityType*>(type)->CreateInstance(0));
  if (!node) return nullptr;
  node->SetName(name);
  node->SetParent(parent ? parent : m_scene);
  // The task starts with the first message its root handles; it runs once.
  node->SendScriptMessage(static_cast<uint32_t>(RegisterMessageSignature("wake")), nullptr);
  m_journal.clear();
  return node;
}

FrameTestNode* SceneRootFixture::MakeUpdater(const char* name, bool afterMidFrame, bool whenStopped, Node* parent) {
  FrameTestNode* node = static_cast<FrameTestNode*>(FrameTestNode::s_type->CreateInstance(0));
  node->m_afterMidFrame = afterMidFrame;
  node->m_whenStopped = whenStopped;
  node->SetName(name);
  node->SetParent(parent ? parent : m_scene);
  // The flags were set after the type's registration hook ran.
  m_scene->StartNodeUpdate(node);
  return node;
}

void SceneRootFixture::TickAfter(uint64_t ms) {
  FakeSceneClocks::s_ms += ms;
  m_scene->Tick();
}

// Keeps the journal's order. An entry shorter than the prefix does not match, and an empty prefix
// matches them all.
std::vector<std::string> SceneRootFixture::Entries(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& entry : m_journal)
    if (entry.compare(0, prefix.size(), prefix) == 0) out.push_back(entry);
  return out;
}
