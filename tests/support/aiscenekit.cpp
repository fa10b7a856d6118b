/*
 * Brings up the scene graph and the AI middleware for one program and takes them down again. The
 * constructor registers types, prepares the parameter block, starts the middleware and then makes
 * the scene root; databases, assets and nodes are added afterwards, and Tick drives the scene. The
 * stream host, the fake clock and the frame clock are shared static state, so two kits alive
 * together would disturb each other.
 */
#include "tests/support/aiscenekit.h"

#include <cmath>

#include "kernel/ai/wayfind/skeleton/aibrainnode.h"
#include "kernel/ai/wayfind/skeleton/airegistration.h"
#include "kernel/ai/wayfind/skeleton/aiworldnode.h"
#include "kernel/ai/wayfind/skeleton/wayfindpathobjects.h"
#include "kernel/ai/wayfind/skeleton/wayfindskel.h"
#include "kernel/assets/ai/aiasset.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/frameclock.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/runtime/script.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "tests/support/assetkit.h"
#include "tests/support/fakesceneframe.h"
#include "tests/support/hierdatabasewriter.h"
#include "tests/support/scriptkit.h"

AISceneKit::AISceneKit(void (*adjust)(Wayfind::CParamBlock&)) {
  m_kit = new ScriptKit();
  m_assets = new AssetKit();
  AIAsset::Register();
  RegisterSceneGraphTypes();
  RegisterAINodeTypes();
  HierStreamHost::Reset();
  HierStreamHost::s_completeInCall = true;
  Wayfind::CParamBlock block;
  WayfindSkel::FillParamBlock(block);
  HierStreamHost::Install(block);
  // Runs after the engine's values and the stream host are in the block, so the caller's changes
  // win, and before Initialise reads it.
  if (adjust) adjust(block);
  RegisterWayfindEngineClasses();
  InstallPathObjectFactories();
  InstallAIMiddlewareWorlds();
  const bool initialised = Wayfind::Initialise(block);
  m_clocks = new FakeSceneClocks();
  GetFrameClock() = FrameClock();
  // Starts from the fake clock's present value, which may be above zero after an earlier kit, so
  // old time does not count as elapsed.
  GetFrameClock().lastClockMs = FakeSceneClocks::s_ms;
  m_scene = CastToSceneNode(SceneNode::s_type->CreateInstance(0));
  m_started = initialised && m_scene;
}

AISceneKit::~AISceneKit() {
  Shutdown();
  delete m_clocks;
  SetAIMiddlewareWorlds(nullptr);
  HierStreamHost::Reset();
  ShutdownScripts();
  m_assets->Manager().DeleteAllAssets();
  AIAsset::Unregister();
  UnregisterAINodeTypes();
  UnregisterSceneGraphTypes();
  delete m_assets;
  delete m_kit;
}

void AISceneKit::Shutdown() {
  // The destructor calls this as well; the flag keeps the middleware from being shut down twice.
  if (m_shutDown) return;
  m_shutDown = true;
  if (m_scene) DeleteEntity(m_scene);
  m_scene = nullptr;
  WayfindSkel::ShutdownAI();
}

void AISceneKit::AddDatabase(const char* path, const std::string& bytes) { HierStreamHost::Files()[path] = bytes; }

AIAsset* AISceneKit::MakeAsset(const char* path, const void* data, size_t size) {
  AIAsset* asset = static_cast<AIAsset*>(m_assets->MakeAsset(AIAsset::s_type, path));
  if (!asset) return nullptr;
  MemoryStreamBuffer body;
  NativeStreamWriter writer(PLATFORM_PC, &body);
  // The body is a 32-bit byte count followed by the bytes, so empty data still writes a count of
  // 0.
  writer.WriteInt32(static_cast<int32_t>(size));
  if (size > 0) body.Write(data, static_cast<int32_t>(size));
  body.SeekToStart();
  if (!asset->ReadDerived(body)) return nullptr;
  asset->SetLoadedFrom(1, 0);
  return asset;
}

Node* AISceneKit::MakeNode(const char* typeName) {
  Node* node = CastToNodeClass(m_kit->CreateNativeEntity(typeName));
  // Without a scene root the node is still returned, just without a parent.
  if (node && m_scene) node->SetParent(m_scene);
  return node;
}

CollisionNode* AISceneKit::MakeVolume(const Vector& position) {
  CollisionNode* volume = CastToCollisionNode(MakeNode("CollisionNode"));
  if (!volume) return nullptr;
  volume->GetTransform().SetWorldPosition(position);
  volume->UpdateWorldTransform();
  return volume;
}

void AISceneKit::Tick(uint64_t milliseconds) {
  FakeSceneClocks::s_ms += milliseconds;
  if (m_scene) m_scene->Tick();
}

void MoveByAIVelocity(AIBrainNode* brain, float seconds) {
  CollisionNode* volume = brain->GetAIPhysicsVolume();
  const Vector& velocity = brain->GetAILinearVelocity();
  if (!volume || !std::isfinite(velocity.x) || !std::isfinite(velocity.y) || !std::isfinite(velocity.z)) return;
  const Vector at = volume->GetWorldPos();
  // One plain step of velocity times time: from x 2 at velocity 4 for 0.5 seconds, the volume
  // lands at x 4.
  volume->GetTransform().SetWorldPosition(
      Vector(at.x + velocity.x * seconds, at.y + velocity.y * seconds, at.z + velocity.z * seconds));
  volume->UpdateWorldTransform();
}
