#pragma once
// Property sequences ("PropertySequenceAsset"): a duration, a loop mode and,
// per animated entity, the property tracks that key its values. Sequence
// nodes play them (kernel/scenegraph/propertysequence.h); the tracks are the
// scene graph's PropertyTrack.
//
// Derived body (no derived header; strings are u32 length + 1, text, zero):
// f32 duration, u32 loop mode, u32 entity track count; per entity track the
// reference (string name, u32 levelsUp, u32 n and n u32 ids, string type
// name) and u32 property track count; per property track string property
// name, u32 interpolation, u32 keyframe count; per keyframe f32 time, u32
// interpolation, u32 k and k value cells, and for number keyframes u32 m
// and m times (in x, in y, out x, out y).
#include <cstdint>

#include "kernel/assets/asset.h"
#include "kernel/scenegraph/propertytrack.h"

class Node;

// Loop modes: 0 loop, 1 oneshot, 2 oneshot_reverse, 3 loop_reverse,
// 4 pingpong.
extern const char* const kSequenceLoopModeNames;

// Names the entity a track animates, relative to the playing node.
struct SequenceEntityRef {
  enum { KIND_NAME = 0, KIND_PATH = 1, KIND_ASSET = 2, KIND_SHEET = 3 };

  SequenceEntityRef();

  // Kinds 0 and 1 resolve to nodes (a by-name reference is rebound as a
  // path on first use), kind 2 to an asset, kind 3 to a texture's sheet.
  Entity* Resolve(Entity* context);
  Node* ResolveNode(Entity* context);
  // Turns the reference into a path to found (empty when null).
  void RebindAsPath(Entity* context, Node* found);
  // The kind stored data means: the texture-sheet type gives 3, else a
  // path 1, else 0.
  void DetermineKind();
  // Dots (one per fragment level climbed, plus one) and "/%u" per id.
  Str GetPathText() const;
  // The path text for kind 1, else the name.
  Str GetDisplayText() const;

  int32_t kind;
  uint32_t levelsUp;
  vec<uint32_t> idPath;
  Str typeName;
  Str name;
};

struct SequenceEntityTrack : SequenceTrackOwner {
  explicit SequenceEntityTrack(int allocator);
  ~SequenceEntityTrack();

  SequenceEntityRef ref;
  vec<PropertyTrack*> propertyTracks;
  int allocator;
};

class PropertySequenceAsset : public Asset {
public:
  explicit PropertySequenceAsset(AssetType* type);
  ~PropertySequenceAsset() override;

  // --- Asset.
  bool LoadSource(StreamBuffer& source) override;
  // Writes the sequence file (XML, root "sequence").
  void SaveInfoFile(const char* path) override;
  void WriteDerived(NativeStreamWriter& writer, NativeStreamWriter* streamWriter) override;
  // Replaces the tracks with what the body holds; false (tracks kept) when
  // the bytes do not make a body.
  bool ReadDerived(StreamBuffer& stream) override;

  float GetDurationSec() const { return m_duration; }
  // A negative duration is stored as 0.
  void SetDuractionSec(float seconds) { m_duration = seconds < 0.0f ? 0.0f : seconds; }
  int32_t GetLoopMode() const { return m_loopMode; }
  void SetLoopMode(int32_t mode) { m_loopMode = mode; }

  int GetEntityTrackCount() const { return m_entityTracks.Count(); }
  SequenceEntityTrack* GetEntityTrack(int index) const { return m_entityTracks[index]; }
  // Appends an empty entity track (the writers and tests build sequences
  // so); null when memory runs out.
  SequenceEntityTrack* AddEntityTrack();
  // Appends a track of the property (by name) to the entity track; null
  // when the property is unknown or memory runs out.
  PropertyTrack* AddPropertyTrack(SequenceEntityTrack* entityTrack, const char* property);
  void DeleteEntityTracks();

  static AssetType* s_type;
  static Asset* Create(void* memory, AssetType* type);
  static AssetType* Register();
  static void Unregister();

private:
  typedef vec<SequenceEntityTrack*> EntityTrackList;

  static void FreeEntityTracks(EntityTrackList& tracks);
  SequenceEntityTrack* NewEntityTrack(EntityTrackList& list);
  bool ReadEntityTrack(StreamBuffer& stream, SequenceEntityTrack* track);
  bool ReadPropertyTrack(StreamBuffer& stream, SequenceEntityTrack* track);

  float m_duration;
  int32_t m_loopMode;
  EntityTrackList m_entityTracks;
};

PropertySequenceAsset* CastToPropertySequenceAsset(Entity* entity);
