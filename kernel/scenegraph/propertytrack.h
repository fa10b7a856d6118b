#pragma once
// Tracks of a property sequence: the time-ordered keyframes of one property
// and their evaluation. Property-sequence assets own them; sequence nodes
// evaluate them every frame.
//
// Interpolation modes (per track and per keyframe): 0 inherited (a key:
// the track's mode), 1 step, 2 linear, 3 spline. Splines apply to number
// tracks only: tracks of number, vector or quaternion properties. Tracks of
// quaternion properties keep three components (x, y, z) as vectors do: their
// keyframe values are vectors and the player turns them into a rotation.
#include <cstdint>

#include "kernel/script/interface/datatype.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class Entity;
class NativeStreamWriter;
class StreamBuffer;
class XmlElement;

// Memory category of sequence tracks, keyframes and their lists.
const int kSequenceTrackMemoryCategory = 94;

enum SequenceInterpolation {
  SEQUENCE_INTERPOLATION_INHERITED = 0,
  SEQUENCE_INTERPOLATION_STEP = 1,
  SEQUENCE_INTERPOLATION_LINEAR = 2,
  SEQUENCE_INTERPOLATION_SPLINE = 3
};
// The names of the modes, in their order.
extern const char* const kSequenceInterpolationNames;

class SequenceTrack {
public:
  virtual ~SequenceTrack() {}
  virtual const char* GetTypeName() const = 0;
  // The track's part of the sequence's XML data.
  virtual bool ReadXml(const XmlElement* element) = 0;
  virtual void WriteXml(XmlElement* element) const = 0;
};

// What a property track knows of the entity track that owns it: the
// sequence asset, named in warnings.
struct SequenceTrackOwner {
  Entity* sequence = nullptr;
};

// A point of the (time, value) plane; keyframe handles are such points.
struct SequencePoint {
  float x;
  float y;
};

// The cubic Hermite segment from p0 to p1 at u (0..1), its end slopes taken
// from the handles a (after p0) and b (before p1). A handle at the time of
// its key gives a flat end.
float EvaluateCubicSegment(float u, SequencePoint p0, SequencePoint a, SequencePoint b, SequencePoint p1);

class PropertyTrack;

class PropertyKeyframe {
public:
  // The value is cleared and initialised by the track's storage type.
  explicit PropertyKeyframe(PropertyTrack* track);
  virtual ~PropertyKeyframe();
  virtual bool ReadXml(const XmlElement* element);
  virtual void WriteXml(XmlElement* element) const;
  virtual bool Write(NativeStreamWriter& writer) const;
  virtual bool Read(StreamBuffer& stream);

  int32_t interpolation;
  float time;
  ValueCell value[kMaxValueCells];
  PropertyTrack* track;

  PropertyKeyframe(const PropertyKeyframe&) = delete;
  PropertyKeyframe& operator=(const PropertyKeyframe&) = delete;
};

// A keyframe of a number track: per component an in and an out handle.
class NumberKeyframe : public PropertyKeyframe {
public:
  explicit NumberKeyframe(PropertyTrack* track);
  bool ReadXml(const XmlElement* element) override;
  void WriteXml(XmlElement* element) const override;
  bool Write(NativeStreamWriter& writer) const override;
  bool Read(StreamBuffer& stream) override;

  SequencePoint in[4];
  SequencePoint out[4];
};

class PropertyTrack : public SequenceTrack {
public:
  // Keyframes and their list come from allocator (the asset allocator for
  // tracks read from derived data).
  explicit PropertyTrack(SequenceTrackOwner* owner, int allocator = ALLOCATOR_DEFAULT);
  ~PropertyTrack() override;

  const char* GetTypeName() const override { return "PropertyTrack"; }
  // "property" and "interpolation" required; the property must be known
  // (else the "Sequencer" warning); then every "key" child is read.
  bool ReadXml(const XmlElement* element) override;
  void WriteXml(XmlElement* element) const override;

  // Takes the property's id, value type and component count (-1: none).
  void SetProperty(int32_t id);
  int32_t GetPropertyId() const { return propertyId; }
  DataType* GetValueType() const { return valueType; }
  bool IsNumberTrack() const;
  // The type keyframe values are kept in: the vector type for quaternion
  // tracks, else the value type (null without one).
  DataType* GetStorageType() const;
  int GetAllocator() const { return m_allocator; }

  // Appends a keyframe of the track's class (NumberKeyframe for number
  // tracks); null when memory runs out. Keys are expected in time order.
  PropertyKeyframe* AddKeyframe();
  void DeleteKeyframes();

  // The keys around time and the fraction between them; false without keys.
  bool FindKeyframes(float time, int* prev, int* next, float* t) const;
  // Writes the value at time into out (cells of the storage type, the
  // caller's to destroy). False without keys; true otherwise, also when
  // the mode gives no value (a track whose own mode is inherited), which
  // wrote (when given) tells apart.
  bool Evaluate(float time, ValueCell* out, bool* wrote = nullptr) const;

  vec<PropertyKeyframe*> keyframes;
  int32_t propertyId;
  DataType* valueType;
  SequenceTrackOwner* entityTrack;
  int32_t interpolation;
  int32_t components;

private:
  Str SequenceName() const;
  int m_allocator;
};
