#pragma once
// A recording stand-in for the network manager's replication part. It
// records every call, and while "active in a session" it keeps the queue the
// manager would send from: per receiver word, the (entity, property) pairs,
// each at most once. Installs itself while alive.
#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include "kernel/script/entity/replication.h"

class FakeNetwork : public NetworkReplication {
public:
  FakeNetwork();
  ~FakeNetwork() override;

  void AddReplication(uint32_t receiverWord, Entity* entity, int32_t propertyId) override;
  void MarkPropertyChanged(Entity* entity, int32_t propertyId) override;

  bool m_inSession = true;
  std::vector<std::tuple<uint32_t, Entity*, int32_t>> m_addCalls;
  std::vector<std::pair<Entity*, int32_t>> m_changedCalls;
  std::set<std::tuple<uint32_t, Entity*, int32_t>> m_queue;

private:
  NetworkReplication* m_previous;
};
