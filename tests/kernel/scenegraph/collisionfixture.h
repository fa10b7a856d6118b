#pragma once
// The scene fixture with the collision node's services: an asset manager
// holding a real default pivot book (sheets "default", collision mask 0x1,
// and "trigger", 0x6, their materials made by the physics system) reached
// through the asset system's pivot books, which record every sheet applied;
// the
// physics system over our layer with its real actor, joint and articulated
// body types and the engine's body seams (nodes hold physics articulated
// bodies of real actors, joint nodes real D6 joints), and a
// receiver type whose handlers of "OnHit(PhysicsContactInfo)" and
// "OnLeave(PhysicsContactInfo)" record each delivery.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kernel/collision/physx/physx_articulatedbody.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/collision/physx/physx_rigidbody.h"
#include "kernel/scenegraph/collisionnode.h"
#include "tests/kernel/scenegraph/scenefixture.h"
#include "tests/support/fakephysicsscene.h"
#include "kernel/assets/book/pivotbookservices.h"
#include "tests/support/assetkit.h"
#include "tests/support/pivotbookkit.h"

// The physics system's view of a collision node, attached to every
// collision node as the engine attaches its own; counts the syncs and
// contacts it passes on.
class TestNodeLink : public CollisionNodeAttachment, public Physics::CollisionNodeLink {
public:
  explicit TestNodeLink(CollisionNode* node) : m_node(node) {}
  void SyncTransformFromPhysics() override {
    ++syncs;
    m_node->SyncTransformFromPhysics();
  }
  int32_t GetLastSyncFrame() const override { return m_frame; }
  void SetLastSyncFrame(int32_t frame) override { m_frame = frame; }
  uint32_t GetPivotSheetCollisionMask() const override { return m_node->GetPivotSheetMask(); }
  uint16_t GetPivotSheetMaterialIndex() const override;
  uint32_t GetNodeMask() const override { return static_cast<uint32_t>(m_node->GetNodeCollisionMask()); }
  bool IsNodeEnabled() const override { return m_node->IsEnabledInHierarchy(); }
  bool IsSubscribingToCollisionInfo() const override { return m_node->IsSubscribingToCollisionInfo(); }
  // Contacts are counted, not followed: these tests are about bodies.
  void AddContactPointInfo(const Physics::ContactInfo&) override { ++contacts; }
  const char* GetNodeName() const override { return m_node->GetName() ? m_node->GetName() : ""; }
  int32_t GetNodeId() const override { return static_cast<int32_t>(m_node->GetLocalID()); }
  void SetWorldPosAndOrient(const Vector& position, const Quat& orientation, int flags) override {
    m_node->GetTransform().SetWorldPosAndOrient(position, orientation, static_cast<uint32_t>(flags));
  }
  Entity* GetNodeBody() const override { return m_node->GetArticulatedBody(); }
  int syncs = 0;
  int contacts = 0;

private:
  CollisionNode* m_node;
  int32_t m_frame = -1;
};

// The asset system's pivot books with each sheet applied recorded (its name
// and the node). A sheet named m_refused answers Apply with false: a real
// sheet always takes its node, so only this one answer is not the books'.
class RecordingPivotBooks : public AssetPivotBooks {
public:
  bool Apply(Entity* sheet, Entity* node) override;
  std::vector<std::pair<std::string, Entity*>> m_applied;
  std::string m_refused;
};

class CollisionNodeFixture : public SceneFixture {
public:
  struct Delivery {
    Entity* receiver;
    std::string message;
    int type;
    Entity* actorA;
    Entity* actorB;
    Vector point;
    Vector normal;
    float t;
    Vector motion;
  };
  static std::vector<Delivery> s_deliveries;

protected:

  void SetUp() override;
  void TearDown() override;
  // Brings up the asset manager the pivot books are made in (an asset kit);
  // a test that needs another kit makes it here and takes it away in
  // DeleteAssets, which runs once every asset is gone.
  virtual void MakeAssets() { m_assets = std::make_unique<AssetKit>(); }
  virtual void DeleteAssets() { m_assets.reset(); }

  CollisionNode* MakeNode(Node* parent = nullptr) { return Make<CollisionNode>(CollisionNode::s_type, parent); }
  Entity* MakeReceiver();
  // A rigid-body actor of the node's movement type in the node's body.
  Physics::RigidBody* AddActor(CollisionNode* node);
  static Physics::ArticulatedBody* BodyOf(CollisionNode* node) {
    return Physics::CastToArticulatedBody(node->GetArticulatedBody());
  }
  // The link the fixture attached to the node.
  static TestNodeLink* LinkOf(CollisionNode* node) { return static_cast<TestNodeLink*>(node->GetAttachment()); }
  // Engine frames at 60 Hz in play mode 0: each takes the last results and
  // starts the next steps.
  void Frames(int count);
  // Takes the body seams away: nodes made after it hold no body.
  void RemoveBodySeams();
  static bool Send(Entity* e, const char* signature, ValueCell* cells);

  std::unique_ptr<AssetKit> m_assets;
  std::unique_ptr<PivotBookKit> m_bookKit;
  RecordingPivotBooks m_books;
  ScenePivotBooks* m_previousBooks = nullptr;
  PivotBook* m_defaultBook = nullptr;
  int64_t m_defaultSheetId = 0;
  int64_t m_triggerSheetId = 0;
  FakePhysicsScene* m_physicsScene = nullptr;
  Physics::PhysicsSystem* m_system = nullptr;
  EntityType* m_receiverType = nullptr;
  std::vector<Entity*> m_receivers;
};
