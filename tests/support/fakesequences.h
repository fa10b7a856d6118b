#pragma once
// A recording stand-in for the asset manager's property-sequence assets:
// sequences with a duration, a default loop type and bindings whose targets
// the test names directly, and tracks of linearly keyed values (numbers, or
// vectors; a quaternion track keys Euler angles in degrees). Each track
// records the positions it was sampled at. Installs itself while alive.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kernel/scenegraph/propertysequence.h"

class FakePropertyTrack : public PropertyTrack {
public:
  FakePropertyTrack(int32_t propertyId, DataType* valueType) : m_propertyId(propertyId), m_valueType(valueType) {}

  int32_t GetPropertyId() const override { return m_propertyId; }
  DataType* GetValueType() const override { return m_valueType; }
  bool ReadXml(const XmlElement*) override { return false; }
  void WriteXml(XmlElement*) const override {}
  bool Sample(float position, ValueCell* out) const override;

  // Keys (position, up to three values); no keys: no value.
  std::vector<std::pair<float, Vector>> m_keys;
  mutable std::vector<float> m_sampled;

private:
  int32_t m_propertyId;
  DataType* m_valueType;
};

struct FakeSequence {
  Entity* asset;
  std::string path;
  float duration;
  int defaultLoopType;
  struct Binding {
    Entity* target;
    std::vector<std::unique_ptr<FakePropertyTrack>> tracks;
  };
  std::vector<Binding> bindings;
  std::vector<Node*> resolvedRelativeTo;
  int uses = 0;
};

class FakeSequenceAssets : public SequenceAssets {
public:
  FakeSequenceAssets();
  ~FakeSequenceAssets() override;

  // The asset entity is made of type (the test's entity type).
  FakeSequence* Add(EntityType* type, const char* path, float duration, int defaultLoopType);
  FakePropertyTrack* AddTrack(FakeSequence* sequence, Entity* target, const char* property);

  Entity* Acquire(const char* path, Entity* owner) override;
  void Release(Entity* asset, Entity* owner) override;
  const char* GetPath(Entity* asset) const override;
  float GetDuration(Entity* asset) const override { return Find(asset)->duration; }
  int GetDefaultLoopType(Entity* asset) const override { return Find(asset)->defaultLoopType; }
  int GetBindingCount(Entity* asset) const override { return static_cast<int>(Find(asset)->bindings.size()); }
  Entity* ResolveBinding(Entity* asset, int binding, Node* node) const override;
  int GetTrackCount(Entity* asset, int binding) const override {
    return static_cast<int>(Find(asset)->bindings[binding].tracks.size());
  }
  PropertyTrack* GetTrack(Entity* asset, int binding, int track) const override {
    return Find(asset)->bindings[binding].tracks[track].get();
  }

  FakeSequence* Find(Entity* asset) const;

private:
  std::vector<std::unique_ptr<FakeSequence>> m_sequences;
  SequenceAssets* m_previous;
};
