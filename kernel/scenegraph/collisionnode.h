#pragma once
// A pivot node with a physical presence: an articulated body of physics
// actors (kept in step with the node's transform), collision geometry chosen
// by a pivot book and sheet, contact points delivered to script subscribers,
// and an optional AI entity (a dynamic obstacle, a visible object for AI
// perception). Models, characters and embedded actors derive from it.
//
// The physics, pivot-book and AI services of collisionservices.h are
// optional: without them the node has no body, no sheet or no AI entity,
// and the operations that need them do nothing.
#include <cstdint>

#include "kernel/scenegraph/collisionservices.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/entity/entityref.h"
#include "libs/toolbox/vec.h"

class StructType;

class CollisionNode : public PivotNode {
public:
  static EntityType* s_type;
  static constexpr int kContactListCategory = 78;
  static constexpr int kSubscriptionCategory = 83;
  // Room reserved for the transforms handed to the actor poses.
  static constexpr int kActorTransformReserve = 85;
  static const char* const kDefaultPivotBook;

  enum { NOTIFY_SHEET_DROPPED = 1, NOTIFY_MATERIALS_CHANGED = 3, NOTIFY_FILTERS_CHANGED = 5 };

  struct Subscription {
    EntityRef receiver;
    int32_t addedId = -1;
    int32_t removedId = -1;
  };

  struct AIObjectInfo {
    CollisionNode* node = nullptr;
    float distance = -1.0f;
    bool visible = false;
  };

  explicit CollisionNode(EntityType* type);
  ~CollisionNode() override;

  // --- Entity, Node, PivotNode.
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(CollisionNode)); }
  void CollectPropertyInstances(vec<ValueCell*>& list) override;
  void SetParent(Entity* parent) override;
  void Update() override;
  bool WantsUpdate() const override { return IsSubscribingToCollisionInfo(); }
  void OnScenePlay() override { RebuildPhysics(); }
  void ReleaseResources() override;
  void OnNotify(Entity* sender, int code) override;
  void OnActivationChanged() override;
  void UpdateWorldBounds() override;
  void OnTransformChanged(uint32_t flags) override;

  // --- Operations collision classes add.
  // Takes over the book's reference (the old one is released); nothing for
  // null.
  virtual void SetPivotBook(PivotBook* book);
  // Writes the single actor's simulated pose into the transform.
  virtual void SyncTransformFromPhysics();
  // The transforms the actors' pivot indices select: the node's own.
  virtual void CollectActorTransforms(vec<const PivotTransform*>& list);
  // Re-creates the runtime actors of a non-empty body at the node's pose.
  virtual void RebuildPhysics();
  // Replaces every actor with a new one of the node's physics type.
  virtual void CreatePhysicsActors();

  // --- Physics.
  Entity* GetArticulatedBody() const { return m_body.Get(); }
  // Deletes the old body; the new one gets this node as its owner.
  void SetArticulatedBody(Entity* body);
  int32_t GetPhysicsType() const { return m_physicsType; }
  void SetPhysicsType(int32_t type);
  int32_t GetMovementType() const { return m_movementType; }
  void SetMovementType(int32_t type);
  int32_t GetNodeCollisionMask() const { return m_nodeCollisionMask; }
  void SetNodeCollisionMask(int32_t mask);
  // Sets the actors' poses from the node's transforms (active dynamic
  // actors kept when asked).
  void PushActorPoses(bool skipActiveDynamic);

  // --- Pivot book and sheet.
  PivotBook* GetPivotBook() const { return m_pivotBook; }
  const char* GetPivotBookName() const;
  void SetPivotBookByName(const char* name);
  Entity* GetPivotSheet() const { return m_pivotSheet.Get(); }
  int64_t GetPivotSheetID() const { return m_pivotSheetId; }
  // Drops the old sheet; id 0 selects none. An id the book lacks takes the
  // book's first sheet. The applied sheet's answer.
  bool SetPivotSheetID(int64_t id);
  // False without a book or a sheet of that name.
  bool SetPivotSheetByName(const char* name);
  uint32_t GetPivotSheetMask() const;
  // True when the node bits miss the node collision mask and the sheet bits
  // miss the sheet's mask.
  bool IsOutsideMasks(uint32_t nodeBits, uint32_t sheetBits) const;

  // --- Contacts.
  // Callback texts must read "<message name>(physicscontactinfo)"; an
  // identical subscription is not added twice.
  bool SubscribeToCollisionInfo(Entity* receiver, const char* added, const char* removed);
  bool SubscribeToCollisionInfoFirstContact(Entity* receiver, const char* added, const char* removed);
  void UnsubscribeFromCollisionInfo(Entity* receiver);
  void UnsubscribeFromCollisionInfoFirstContact(Entity* receiver);
  bool IsSubscribingToCollisionInfo() const {
    return m_subscribers.Count() > 0 || m_firstContactSubscribers.Count() > 0;
  }
  // Takes ownership of the record: queued for the next Update, or freed
  // with a warning when nobody is subscribed or the node is disabled.
  void AddContactPointInfo(PhysicsContactRecord* record);
  int GetPendingContactCount() const { return m_pendingContacts.Count(); }
  const vec<Subscription>& GetSubscribers() const { return m_subscribers; }
  const vec<Subscription>& GetFirstContactSubscribers() const { return m_firstContactSubscribers; }

  // --- Stored options.
  bool GetFollowTerrain() const { return m_followTerrain != 0; }
  void SetFollowTerrain(bool on) { m_followTerrain = on ? 1 : 0; }
  bool GetIncludeInAIVisibilityCache() const { return m_includeInAIVisibilityCache != 0; }
  void SetIncludeInAIVisibilityCache(bool on) { m_includeInAIVisibilityCache = on ? 1 : 0; }

  // --- AI.
  bool IsDynamicObstacle() const { return m_dynamicObstacle != 0; }
  void SetDynamicObstacle(bool on);
  AIEntity* GetAIEntity() const { return m_aiEntity; }
  // The AI entity is gone (destroyed with its world).
  void ClearAIEntity() { m_aiEntity = nullptr; }

  // What the attachment factory made for this node (null without one).
  CollisionNodeAttachment* GetAttachment() const { return m_attachment; }
  void CreateAIObstacle();
  void AddAIObstacle();
  // The AI objects seen from this node (nothing unless its AI entity is in
  // the world and the node is enabled).
  void CollectAIObjects(vec<AIObjectInfo>& out) const;
  bool IsTargetVisible(Entity* target) const;
  float GetTargetDistance(Entity* target) const;
  // False (info untouched) unless the AI entity is in the world and the
  // node enabled.
  bool GetNearestAIObject(AIObjectInfo& info) const;

  // The "PhysicsContactInfo" and "AIObjectInfo" struct types (null before
  // registration).
  static StructType* s_contactInfoType;
  static StructType* s_aiObjectInfoType;

private:
  bool Subscribe(vec<Subscription>& list, Entity* receiver, const char* added, const char* removed);
  void Unsubscribe(vec<Subscription>& list, Entity* receiver);
  void DeliverContacts();
  bool HasAIEntityInWorld() const;
  void ReleasePivotSheet();
  void FreePendingContacts();

  PivotBook* m_pivotBook;
  EntityRef m_pivotSheet;
  int64_t m_pivotSheetId;
  AIEntity* m_aiEntity;
  int32_t m_physicsType;
  int32_t m_movementType;
  EntityRef m_body;
  uint8_t m_followTerrain;
  vec<PhysicsContactRecord*> m_pendingContacts;
  vec<Subscription> m_subscribers;
  vec<Subscription> m_firstContactSubscribers;
  int32_t m_nodeCollisionMask;
  uint8_t m_dynamicObstacle;
  uint8_t m_includeInAIVisibilityCache;
  CollisionNodeAttachment* m_attachment;
};

// The text between the first "(" and the first ")" of a callback text,
// blanks trimmed at both ends, equals argument regardless of ASCII case.
bool SignatureHasArgument(const char* signature, const char* argument);

CollisionNode* CastToCollisionNode(Entity* entity);
EntityType* RegisterCollisionNodeType();
void UnregisterCollisionNodeType();
