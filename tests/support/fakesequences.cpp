/*
 * Serves property sequences built in memory by tests. Add creates a sequence and its asset entity,
 * AddTrack fills its bindings, and the service methods then look the sequence up by that entity.
 * The fake owns the sequences, tracks and asset entities, and its destructor frees them.
 */
#include "tests/support/fakesequences.h"

#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"

bool FakePropertyTrack::Sample(float position, ValueCell* out) const {
  // Recorded before the empty check, so samples that yield no value are counted too.
  m_sampled.push_back(position);
  if (m_keys.empty()) return false;
  // Positions at or before the first key hold its value, and those past the last key hold the
  // last. Keys must be in ascending order of position.
  Vector value = m_keys.front().second;
  for (size_t i = 1; i < m_keys.size(); ++i) {
    const auto& a = m_keys[i - 1];
    const auto& b = m_keys[i];
    if (position >= b.first) {
      value = b.second;
    } else if (position > a.first) {
      // The two tests above put position strictly between the keys, so the divisor is positive.
      // With keys 10 at 0 and 20 at 2, position 0.5 gives u = 0.25 and the value 12.5.
      const float u = (position - a.first) / (b.first - a.first);
      value = a.second + (b.second - a.second) * u;
      break;
    }
  }
  SetCellFloat(out, value.x);
  // A number fills one cell; other types need room for three in out.
  if (m_valueType->GetKind() == DATATYPE_NUMBER) return true;
  SetCellFloat(out + 1, value.y);
  SetCellFloat(out + 2, value.z);
  return true;
}

FakeSequenceAssets::FakeSequenceAssets() : m_previous(SetSequenceAssets(this)) {}

FakeSequenceAssets::~FakeSequenceAssets() {
  for (auto& sequence : m_sequences) DeleteEntity(sequence->asset);
  SetSequenceAssets(m_previous);
}

FakeSequence* FakeSequenceAssets::Add(EntityType* type, const char* path, float duration, int defaultLoopType) {
  m_sequences.emplace_back(new FakeSequence());
  // The vector holds pointers, so the returned sequence stays valid as more are added.
  FakeSequence* sequence = m_sequences.back().get();
  sequence->asset = type->CreateInstance(0);
  sequence->path = path;
  sequence->duration = duration;
  sequence->defaultLoopType = defaultLoopType;
  return sequence;
}

FakePropertyTrack* FakeSequenceAssets::AddTrack(FakeSequence* sequence, Entity* target, const char* property) {
  const int32_t id = GetPropertyId(property);
  const PropertyDescriptor* descriptor = target->GetType()->FindPropertyDescriptor(id);
  FakePropertyTrack* track = new FakePropertyTrack(id, descriptor ? descriptor->m_valueType : nullptr);
  // Only the last binding is compared, so tracks added for targets A, A, B, A make three bindings:
  // A with two tracks, then B, then A again.
  if (sequence->bindings.empty() || sequence->bindings.back().target != target) {
    sequence->bindings.emplace_back();
    sequence->bindings.back().target = target;
  }
  sequence->bindings.back().tracks.emplace_back(track);
  return track;
}

FakeSequence* FakeSequenceAssets::Find(Entity* asset) const {
  for (const auto& sequence : m_sequences)
    if (sequence->asset == asset) return sequence.get();
  // The getters use the result without a check, so their asset must come from Add.
  return nullptr;
}

Entity* FakeSequenceAssets::Acquire(const char* path, Entity*) {
  for (auto& sequence : m_sequences) {
    if (sequence->path == path) {
      ++sequence->uses;
      return sequence->asset;
    }
  }
  return nullptr;
}

void FakeSequenceAssets::Release(Entity* asset, Entity*) {
  // Unknown assets are ignored; otherwise uses ends up as acquires minus releases.
  if (FakeSequence* sequence = Find(asset)) --sequence->uses;
}

const char* FakeSequenceAssets::GetPath(Entity* asset) const { return Find(asset)->path.c_str(); }

Entity* FakeSequenceAssets::ResolveBinding(Entity* asset, int binding, Node* node) const {
  FakeSequence* sequence = Find(asset);
  // The node is only recorded; the target is the one given to AddTrack.
  sequence->resolvedRelativeTo.push_back(node);
  return sequence->bindings[binding].target;
}
