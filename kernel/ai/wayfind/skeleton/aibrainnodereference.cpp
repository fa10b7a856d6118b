// The 16 reference-point channels of the brain nodes: a holder table, one
// fixed callback per channel that reports its holder's position and radius
// to the hierarchical graph databases, and a free list taken from and
// returned to its end.
#include <cstdint>

#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalgraphmanager.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/points.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/skeleton/aibrainnode.h"
#include "kernel/ai/wayfind/skeleton/wayfindentities.h"
#include "kernel/ai/wayfind/skeleton/wayfindnpc.h"
#include "kernel/ai/wayfind/skeleton/wayfindskel.h"
#include "kernel/scenegraph/collisionnode.h"

namespace {

const int kChannels = WayfindNPCNode::kReferenceChannels;
WayfindNPCNode** const g_holders = WayfindNPCNode::s_referenceHolders;

vec<int32_t>& FreeChannels() {
  static vec<int32_t> channels(WayfindSkel::kWayfindMemoryCategory, ALLOCATOR_DEFAULT);
  return channels;
}

// The position of channel C's holder in the middleware frame; false when
// the channel is free or its holder has no physics volume (the volume can
// be cleared while the channel is held).
template <int C>
bool ReferenceCallback(Nav::CVector* position, float* radius) {
  WayfindNPCNode* node = g_holders[C];
  CollisionNode* volume = node ? node->GetPhysicsVolumeNode() : nullptr;
  if (!volume) return false;
  *position = WayfindSkel::ToMiddlewarePoint(volume->GetWorldPos());
  *radius = Nav::GetOneMeter() * node->m_referenceRadius;
  return true;
}

const AIBrainNode::ReferenceCallback kCallbacks[kChannels] = {
    ReferenceCallback<0>,  ReferenceCallback<1>,  ReferenceCallback<2>,  ReferenceCallback<3>,
    ReferenceCallback<4>,  ReferenceCallback<5>,  ReferenceCallback<6>,  ReferenceCallback<7>,
    ReferenceCallback<8>,  ReferenceCallback<9>,  ReferenceCallback<10>, ReferenceCallback<11>,
    ReferenceCallback<12>, ReferenceCallback<13>, ReferenceCallback<14>, ReferenceCallback<15>};

Nav::CHierarchicalGraphManager* GraphManagerOf(const Nav::CWorld* world) {
  return world ? static_cast<Nav::CHierarchicalGraphManager*>(world->GetService(&Nav::g_CHierarchicalGraphManagerRecord))
               : nullptr;
}

}  // namespace

void AIBrainNode::InitReferenceChannels() {
  vec<int32_t>& free = FreeChannels();
  free.Clear();
  for (int i = 0; i < kChannels; ++i) {
    free.PushBack(i);
    g_holders[i] = nullptr;
  }
}

int AIBrainNode::GetFreeReferenceChannelCount() { return FreeChannels().Count(); }

void AIBrainNode::AcquireReferenceChannel() {
  vec<int32_t>& free = FreeChannels();
  if (free.Count() == 0) {
    m_referenceChannel = -1;
    return;
  }
  const int32_t channel = free.Back();
  free.Erase(free.Count() - 1);
  m_referenceChannel = channel;
  g_holders[channel] = this;
  m_referenceCallback = kCallbacks[channel];
  m_referenceRegistrationPending = 1;
}

void AIBrainNode::ReleaseReferenceChannel() {
  if (m_referenceChannel != -1 && m_referenceCallback) {
    if (WayfindNPCEntity* entity = GetAIEntityInWorld()) {
      if (Nav::CHierarchicalGraphManager* manager = GraphManagerOf(entity->GetWorld())) {
        for (uint32_t i = 0; i < manager->GetContextCount(); ++i) {
          manager->GetContextAt(i)->ClearReferencePosition(static_cast<uint32_t>(m_referenceChannel));
        }
      }
    }
    FreeChannels().PushBack(m_referenceChannel);
    g_holders[m_referenceChannel] = nullptr;
  }
  m_referenceCallback = nullptr;
  m_referenceChannel = -1;
}

void AIBrainNode::SetIsReferencePoint(bool b) {
  if (!b && m_isReferencePoint && m_referenceChannel != -1) ReleaseReferenceChannel();
  if (b && IsEnabled() && GetAIPhysicsVolume() && m_referenceChannel == -1) AcquireReferenceChannel();
  m_isReferencePoint = b ? 1 : 0;
}

void AIBrainNode::Update() { RegisterReferenceChannel(); }

// Every database is asked; the last answer decides whether to try again on
// the next update (the databases refuse channel 0).
void AIBrainNode::RegisterReferenceChannel() {
  WayfindNPCEntity* entity = GetAIEntityInWorld();
  if (!m_referenceRegistrationPending || !entity || !m_referenceCallback || m_referenceChannel == -1) return;
  Nav::CHierarchicalGraphManager* manager = GraphManagerOf(entity->GetWorld());
  if (!manager) return;
  bool accepted = false;
  for (uint32_t i = 0; i < manager->GetContextCount(); ++i) {
    accepted = manager->GetContextAt(i)->SetReferencePosition(static_cast<uint32_t>(m_referenceChannel),
                                                              m_referenceCallback);
  }
  m_referenceRegistrationPending = accepted ? 0 : 1;
}
