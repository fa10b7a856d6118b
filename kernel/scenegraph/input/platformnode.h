#pragma once
// The one entity through which game scripts reach the platform's services:
// asynchronous save, load, delete and listing, save devices, users and
// sign-in, presence, achievements and gamer preferences. It tells its
// subscribers about the services' state changes, serialises a hierarchy's
// property values into a list of integers for a save game and back, and
// lets the editor fake the end of an archive request with a fail code.
// Not part of the scene tree: the engine creates it at start-up, updates
// it once per frame and deletes it at shutdown.
#include <cstdint>

#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entityref.h"
#include "libs/toolbox/vec.h"

class MessageCallback;
class PlatformFacade;

// Fail codes above this are stored as it ("unnamed failure").
const int32_t kPlatformMaxFailCode = 10;

class PlatformNode : public Node {
public:
  explicit PlatformNode(EntityType* type);
  ~PlatformNode() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(PlatformNode)); }
  void CollectPropertyInstances(vec<ValueCell*>& list) override;
  void Update() override;
  bool WantsUpdate() const override { return true; }
  void Reset() override;

  PlatformFacade* GetFacade() const { return m_facade; }

  int32_t GetSimulatedSaveFailCode() const { return m_simulatedSaveFailCode; }
  int32_t GetSimulatedLoadFailCode() const { return m_simulatedLoadFailCode; }
  int32_t GetSimulatedDeleteFailCode() const { return m_simulatedDeleteFailCode; }
  void SetSimulatedSaveFailCode(int32_t code);
  void SetSimulatedLoadFailCode(int32_t code);
  void SetSimulatedDeleteFailCode(int32_t code);
  // "RequestFinished(integer,integer)" (operation, fail code) to every
  // subscriber now.
  void SimulateRequestFinished(int32_t operation, int32_t failCode);

  void Subscribe(Entity* entity);
  void Unsubscribe(Entity* entity);
  int32_t GetSubscriberCount() const { return m_subscribers.Count(); }
  // To every subscriber's script handlers, in subscription order.
  void SendToSubscribers(uint32_t messageId, const ValueCell* args, int argCount);

  // Every archive request goes through here: its end is reported once.
  void MarkRequestPending() { m_requestPending = true; }
  bool IsRequestPending() const { return m_requestPending; }

  // Listener callbacks for failed achievement jobs.
  void SubscribeAchievementCallback(MessageCallback* callback);
  void UnsubscribeAchievementCallback(Entity* listener, uint32_t messageId);
  int32_t GetAchievementListenerCount() const { return m_achievementListeners.Count(); }

  static EntityType* s_type;

private:
  int32_t m_simulatedSaveFailCode;
  int32_t m_simulatedLoadFailCode;
  int32_t m_simulatedDeleteFailCode;
  vec<EntityRef> m_subscribers;
  bool m_lastConsoleUIActive;
  bool m_requestPending;
  vec<MessageCallback*> m_achievementListeners;
  PlatformFacade* m_facade;
};

// --- Hierarchy serialisation: records of (fragmentID, property id, value
// type id, n, n value cells), one per property value.
// The root (a node) and, depth first, each node's embedded entities and
// children; nothing for a root that is not a node.
void CollectPlatformHierarchy(Entity* root, vec<Entity*>& out);
// Appends the records of root's hierarchy to output. scriptsOnly: only the
// properties scripts declare; otherwise also the engine's saved ones.
void SerializeHierarchy(Entity* root, bool scriptsOnly, vec<uint32_t>& output);
// Applies the records of input to root's hierarchy by fragmentID; records of
// unknown properties or entities, or whose value type changed, are skipped.
// Stops at a record that does not fit the words left or whose value does
// not read; returns the number of values set.
int32_t DeserializeHierarchy(Entity* root, const uint32_t* input, int32_t count);

PlatformNode* CastToPlatformNode(Entity* entity);

EntityType* RegisterPlatformNodeType();
void UnregisterPlatformNodeType();

// The engine's platform node: created named "PlatformNode" among the
// engine-generated nodes; deleted at shutdown.
PlatformNode* CreatePlatformNode();
void DeletePlatformNode();
PlatformNode* GetPlatformNode();
