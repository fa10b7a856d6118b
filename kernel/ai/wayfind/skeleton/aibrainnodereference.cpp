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

const int kReferenceChannelTotal = WayfindNPCNode::kReferenceChannels;
WayfindNPCNode** const g_referenceHolders = WayfindNPCNode::s_referenceHolders;

vec<int32_t>& FreeReferenceChannels() {
  static vec<int32_t> channels(WayfindSkel::kWayfindMemoryCategory, ALLOCATOR_DEFAULT);
  return channels;
}

// The position of channel C's holder in the middleware frame; false when
// the channel is free or its holder has no physics volume (the volume can
// be cleared while the channel is held).
template <int C>
bool ChannelCallback(Nav::CVector* position, float* radius) {
  WayfindNPCNode* node = g_referenceHolders[C];
  CollisionNode* volume = node ? node->GetPhysicsVolumeNode() : nullptr;
  if (!volume) return false;
  *position = WayfindSkel::ToMiddlewarePoint(volume->GetWorldPos());
  *radius = Nav::GetOneMeter() * node->m_referenceRadius;
  return true;
}

const AIBrainNode::ReferenceCallback kReferenceCallbacks[kReferenceChannelTotal] = {
    ChannelCallback<0>,  ChannelCallback<1>,  ChannelCallback<2>,  ChannelCallback<3>,
    ChannelCallback<4>,  ChannelCallback<5>,  ChannelCallback<6>,  ChannelCallback<7>,
    ChannelCallback<8>,  ChannelCallback<9>,  ChannelCallback<10>, ChannelCallback<11>,
    ChannelCallback<12>, ChannelCallback<13>, ChannelCallback<14>, ChannelCallback<15>};

Nav::CHierarchicalGraphManager* ReferenceGraphManagerOf(const Nav::CWorld* world) {
  return world ? static_cast<Nav::CHierarchicalGraphManager*>(world->GetService(&Nav::g_CHierarchicalGraphManagerRecord))
               : nullptr;
}

}  // namespace

void AIBrainNode::InitReferenceChannels() {
  vec<int32_t>& free = FreeReferenceChannels();
  free.Clear();
  for (int i = 0; i < kReferenceChannelTotal; ++i) {
    free.PushBack(i);
    g_referenceHolders[i] = nullptr;
  }
}

int AIBrainNode::GetFreeReferenceChannelCount() { return FreeReferenceChannels().Count(); }

void AIBrainNode::AcquireReferenceChannel() {
  vec<int32_t>& free = FreeReferenceChannels();
  if (free.Count() == 0) {
    m_referenceChannel = -1;
    return;
  }
  const int32_t channel = free.Back();
  free.Erase(free.Count() - 1);
  m_referenceChannel = channel;
  g_referenceHolders[channel] = this;
  m_referenceCallback = kReferenceCallbacks[channel];
  m_referenceRegistrationPending = 1;
}

void AIBrainNode::ReleaseReferenceChannel() {
  if (m_referenceChannel != -1 && m_referenceCallback) {
    if (WayfindNPCEntity* entity = GetAIEntityInWorld()) {
      if (Nav::CHierarchicalGraphManager* manager = ReferenceGraphManagerOf(entity->GetWorld())) {
        for (uint32_t i = 0; i < manager->GetContextCount(); ++i) {
          manager->GetContextAt(i)->ClearReferencePosition(static_cast<uint32_t>(m_referenceChannel));
        }
      }
    }
    FreeReferenceChannels().PushBack(m_referenceChannel);
    g_referenceHolders[m_referenceChannel] = nullptr;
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
  Nav::CHierarchicalGraphManager* manager = ReferenceGraphManagerOf(entity->GetWorld());
  if (!manager) return;
  bool accepted = false;
  for (uint32_t i = 0; i < manager->GetContextCount(); ++i) {
    accepted = manager->GetContextAt(i)->SetReferencePosition(static_cast<uint32_t>(m_referenceChannel),
                                                              m_referenceCallback);
  }
  m_referenceRegistrationPending = accepted ? 0 : 1;
}
