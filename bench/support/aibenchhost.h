#pragma once
// What the AI benchmarks give the middleware as its host: blocks straight
// from malloc, a data reader serving one string from memory, and a data
// tree helper for the definitions they build in code.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/data/datareader.h"
#include "kernel/ai/wayfind/entities/action.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/perception/actionattributes.h"

inline void* AiBenchAllocate(uint32_t size) { return std::malloc(size); }
inline void AiBenchFree(void* block) { std::free(block); }

// The middleware started on malloc blocks for at most maxEntities entities,
// with the stream callbacks the installer sets (the in-memory database
// host of the hierarchical benchmarks).
inline bool StartAiBenchKernel(void (*installStreams)(Wayfind::CParamBlock&), uint32_t maxEntities = 1000) {
  Wayfind::CParamBlock block;
  block.maxEntities = maxEntities;
  block.allocate = AiBenchAllocate;
  block.free = AiBenchFree;
  block.allocatorListCapacity = 4;
  installStreams(block);
  return Wayfind::Initialise(block);
}

class AiBenchMemoryReader : public Nav::CDataReader {
public:
  bool Load(void*, Nav::CData*) override { return false; }
  bool Open(Nav::CData*) override {
    position = 0;
    return true;
  }
  uint32_t Read(Nav::CData*, void* buffer, uint32_t count) override {
    const size_t take = count < bytes.size() - position ? count : bytes.size() - position;
    std::memcpy(buffer, bytes.data() + position, take);
    position += take;
    return static_cast<uint32_t>(take);
  }
  void Close(Nav::CData*) override {}
  uint32_t GetSize(Nav::CData*) override { return static_cast<uint32_t>(bytes.size()); }
  void* MakeMemoryEntry(void* address) override { return address; }

  std::string bytes;
  size_t position = 0;
};

inline Nav::CData* AiBenchChild(Nav::CData* parent, const char* key, const char* value = nullptr,
                                const char* name = nullptr) {
  Nav::CData* child = parent->AddChild();
  child->SetKey(key);
  if (value) child->SetValue(value);
  if (name) child->SetName(name);
  return child;
}

// The action of the benchmarks' movers: the rotation and speed the agents
// set, handed to the mover's yaw and speed (no speed set: standing still).
template <class Mover>
class AiBenchMoveAction : public Nav::CAction {
public:
  explicit AiBenchMoveAction(const Nav::CActionClass* record) : m_record(record) {
    CreateAttribute(&Nav::g_CActionRotateRecord);
    CreateAttribute(&Nav::g_CActionSpeedRecord);
  }
  const Nav::CActionClass* GetClass() const override { return m_record; }
  void Apply(Nav::CEntity* entity) override {
    Mover* mover = static_cast<Mover*>(entity);
    const Nav::CActionAttribute* rotate = GetAttribute(&Nav::g_CActionRotateRecord, true);
    const Nav::CActionAttribute* speed = GetAttribute(&Nav::g_CActionSpeedRecord, true);
    if (rotate->IsSet()) mover->yaw = static_cast<const Nav::CActionRotate*>(rotate)->GetValue();
    mover->speed = speed->IsSet() ? static_cast<const Nav::CActionSpeed*>(speed)->GetValue() : 0.0f;
  }

private:
  const Nav::CActionClass* m_record;
};
