#pragma once
// Property replication: per entity, the participants that receive each
// replicated property. A receiver word holds the participant id in bits 0-30
// and bit 31 when the property goes to it reliably; a participant is listed
// once per property, lists keep insertion order and no list stays empty.
// The values themselves are queued and sent by the network manager, reached
// through the interface below.
#include <cstdint>

#include "kernel/script/interface/datatype.h"

class Entity;

const uint32_t kReliableReceiverBit = 0x80000000u;

// What entities ask of the network manager. Both calls do nothing unless the
// network platform is active and the manager is in a session.
class NetworkReplication {
public:
  virtual ~NetworkReplication() {}
  // Queues the property of the entity for the receiver.
  virtual void QueuePropertyReplication(uint32_t receiverWord, Entity* entity, uint32_t propertyId) = 0;
  // Queues the property for every receiver in the entity's list for it.
  virtual void OnPropertyChanged(Entity* entity, uint32_t propertyId) = 0;
};

// The network manager's part; null until it exists. Set returns the previous.
NetworkReplication* GetNetworkReplication();
NetworkReplication* SetNetworkReplication(NetworkReplication* network);

// The receiver words of a property, in insertion order (null when the
// property is not replicated), and their count.
const uint32_t* GetReplicationReceivers(const Entity* entity, int32_t propertyId, int* count);
// Tells the network manager about a changed property when it is replicated.
void NotifyPropertyChanged(Entity* entity, int32_t propertyId);
// Frees the table (entity destruction: the network manager is not told).
void FreeReplicationTable(Entity* entity);

// The script message handlers.
void AddPropertyReplicationMSG(void* entity, ValueCell* args);
void AddPropertyReplicationListMSG(void* entity, ValueCell* args);
void ForceReplicatePropertyMSG(void* entity, ValueCell* args);
void RemovePropertyReplicationMSG(void* entity, ValueCell* args);
void RemovePropertyReplicationListMSG(void* entity, ValueCell* args);
void ClearPropertyReplicationMSG(void* entity, ValueCell* args);
void ClearAllPropertyReplicationMSG(void* entity, ValueCell* args);
void GetPropertyReplicationMSG(void* entity, ValueCell* args);
