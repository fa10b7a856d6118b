/*
 * Maps voice handles to pivots and, at each update, copies the pivots' world positions into the
 * voices that still play. Attaching sets the position at once instead of waiting for that update.
 * Removing an entry only ends the following; the voice itself is not stopped.
 */
#include "kernel/scenegraph/sound/kernelsoundsystem.h"

#include "kernel/scenegraph/pivotnode.h"
#include "libs/adapter/mediastream/mediastream.h"

KernelSoundSystem* KernelSoundSystem::s_instance = nullptr;

SoundSystem* MakeKernelSoundSystem() { return new KernelSoundSystem(); }

namespace {
Vector4 PivotSoundPosition(const PivotNode* pivot) { return Vector4(pivot->GetWorldPos(), 1.0f); }
}  // namespace

KernelSoundSystem::KernelSoundSystem() {
  s_instance = this;
  RegisterMediaStreamTypes();
}

KernelSoundSystem::~KernelSoundSystem() {
  if (MediaStreamManager* manager = MediaStreamManager::Get()) manager->DeallocateAll();
  m_voicePivots.Clear();
  // A later instance may have taken the pointer over, and then it must stay.
  if (s_instance == this) s_instance = nullptr;
}

void KernelSoundSystem::Update(float realDt, float scaledDt) {
  // Handles to drop are gathered first and removed after the loop, so the table does not change
  // while it is being walked.
  vec<int32_t> finished;
  for (auto& node : m_voicePivots) {
    const int32_t handle = node.GetKey();
    PivotNode* pivot = CastToPivotNode(node.GetValue().Get());
    if (pivot && IsPlaying(handle)) {
      SetVoicePosition(handle, PivotSoundPosition(pivot));
    } else {
      finished.PushBack(handle);
    }
  }
  for (int32_t handle : finished) m_voicePivots.Remove(handle);
  SoundSystem_XAudio2::Update(realDt, scaledDt);
}

void KernelSoundSystem::SetVoicePivot(int handle, Entity* entity) {
  PivotNode* pivot = CastToPivotNode(entity);
  if (!pivot) {
    m_voicePivots.Remove(handle);
    return;
  }
  EntityRef* ref = m_voicePivots.FindOrInsert(handle);
  if (!ref) return;
  ref->Set(pivot);
  SetVoicePosition(handle, PivotSoundPosition(pivot));
}

void KernelSoundSystem::DetachVoicePivot(int handle) { m_voicePivots.Remove(handle); }

void KernelSoundSystem::DetachAllVoicesOnPivot(Entity* pivot) {
  // A null or non-pivot entity leaves this list empty, so nothing is detached.
  vec<int32_t> handles;
  GetVoicesOnPivot(pivot, handles);
  for (int32_t handle : handles) m_voicePivots.Remove(handle);
}

void KernelSoundSystem::GetVoicesOnPivot(Entity* pivot, vec<int32_t>& out) const {
  PivotNode* wanted = CastToPivotNode(pivot);
  // Without this return a null would match the entries whose pivot was destroyed, since those read
  // as null too.
  if (!wanted) return;
  for (const auto& node : m_voicePivots)
    if (node.GetValue().Get() == wanted) out.PushBack(node.GetKey());
}

PivotNode* KernelSoundSystem::GetVoicePivot(int handle) const {
  const EntityRef* ref = m_voicePivots.FindValue(handle);
  return ref ? CastToPivotNode(ref->Get()) : nullptr;
}
