/*
 * Stores the keyframes of one animated property, reads and writes them as XML or binary, and
 * samples the value at a time. SetProperty comes first: it fixes the value type and component
 * count, which decide the class of key that AddKeyframe creates and the type that keeps each key's
 * value. Evaluate then gets the surrounding keys from FindKeyframes and steps, interpolates
 * linearly or runs a cubic per component. Keys ask their track for the storage type even while
 * being destroyed, so the track must outlive them and keep its type until they are gone.
 */
#include "kernel/scenegraph/propertytrack.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "kernel/script/entity/nodeservices.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/streambuffer.h"
#include "libs/toolbox/logsink.h"
#include "libs/xml/xmldocument.h"

const char* const kSequenceInterpolationNames = "inherited,step,linear,spline";

namespace {

// Handles per number keyframe at most (one per component).
const int kMaxKeyframeComponents = 4;

// The slope of the segment from a to b; a zero width gives a flat slope.
float HandleSlope(SequencePoint a, SequencePoint b) {
  const float width = b.x - a.x;
  return width != 0.0f ? (b.y - a.y) / width : 0.0f;
}

// "%f" keeps six decimals, so a magnitude below 0.0000005 is written as zero. The largest float
// needs 39 digits before the point, which with sign, point and decimals makes 47 characters and
// fits the buffer.
void SetKeyFloatAttribute(XmlElement* element, const char* name, float value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%f", static_cast<double>(value));
  element->SetAttribute(name, text);
}

}  // namespace

// Handles count only by their slope, not by their length. With p0 (0, 0), p1 (2, 10) and both ends
// flat, m0 and m1 are 0, c3 is -20 and c2 is 30, so u = 0.5 gives 7.5 - 2.5 = 5.
float EvaluateCubicSegment(float u, SequencePoint p0, SequencePoint a, SequencePoint b, SequencePoint p1) {
  const float dt = p1.x - p0.x;
  const float dv = p1.y - p0.y;
  // The slopes are per unit of time while u runs over the whole segment, hence the scaling by dt.
  const float m0 = HandleSlope(p0, a) * dt;
  const float m1 = HandleSlope(b, p1) * dt;
  // These coefficients make m0 + c2 + c3 equal dv, so the curve meets p1.y at u = 1.
  const float c3 = m0 + m1 - 2.0f * dv;
  const float c2 = dv - m0 - c3;
  return p0.y + m0 * u + c2 * u * u + c3 * u * u * u;
}

// ---------------------------------------------------------------- keyframes

PropertyKeyframe::PropertyKeyframe(PropertyTrack* owner)
    : interpolation(SEQUENCE_INTERPOLATION_INHERITED), time(0.0f), track(owner) {
  ClearCells(value, kMaxValueCells);
  if (DataType* type = track->GetStorageType()) type->InitValue(value);
}

// The value is destroyed by the type the track has now, which must be the one that initialised it.
PropertyKeyframe::~PropertyKeyframe() {
  if (DataType* type = track->GetStorageType()) type->DestroyValue(value);
}

bool PropertyKeyframe::ReadXml(const XmlElement* element) {
  if (!element->GetAttributeFloat("time", time)) return false;
  int mode = SEQUENCE_INTERPOLATION_INHERITED;
  // A missing or unknown mode does not fail the key; it falls back to the track's mode.
  interpolation = element->GetAttributeEnum("interpolation", kSequenceInterpolationNames, mode)
                      ? mode
                      : SEQUENCE_INTERPOLATION_INHERITED;
  const char* text = element->GetAttributeValue("value");
  DataType* type = track->GetStorageType();
  // Entity values are not read from text, so such a key fails here with its time and mode already
  // set.
  if (!text || !type || type->GetKind() == DATATYPE_ENTITY) return false;
  return type->FromText(text, value, nullptr, track->GetPropertyId()) >= 0;
}

void PropertyKeyframe::WriteXml(XmlElement* element) const {
  SetKeyFloatAttribute(element, "time", time);
  // The inherited mode is left out because ReadXml assumes it when the attribute is absent.
  if (interpolation != SEQUENCE_INTERPOLATION_INHERITED)
    element->SetAttributeFromList("interpolation", kSequenceInterpolationNames, interpolation);
  if (DataType* type = track->GetStorageType()) {
    Str text;
    type->ToText(text, value, 0, false);
    element->SetAttribute("value", text.CStr());
  }
}

// The order time, mode, value is the layout Read expects; NumberKeyframe appends its handles after
// it.
bool PropertyKeyframe::Write(NativeStreamWriter& writer) const {
  DataType* type = track->GetStorageType();
  if (!writer.WriteFloat(time) || !writer.WriteUInt32(static_cast<uint32_t>(interpolation))) return false;
  if (type) return type->WriteValueToStream(writer, value, nullptr, track->GetPropertyId());
  return writer.WriteUInt32(0);
}

bool PropertyKeyframe::Read(StreamBuffer& stream) {
  time = stream.ReadFloat();
  interpolation = stream.ReadInt32();
  if (stream.HasError()) return false;
  // An out-of-range mode is replaced rather than refused, so later code meets only the four known
  // modes.
  if (interpolation < SEQUENCE_INTERPOLATION_INHERITED || interpolation > SEQUENCE_INTERPOLATION_SPLINE)
    interpolation = SEQUENCE_INTERPOLATION_INHERITED;
  DataType* type = track->GetStorageType();
  if (!type) return false;
  // The constructor already initialised the value, so it is destroyed before its cells are
  // cleared; clearing first would lose whatever it holds.
  type->DestroyValue(value);
  ClearCells(value, kMaxValueCells);
  type->InitValue(value);
  return type->ReadValueFromStream(stream, value) >= 0;
}

NumberKeyframe::NumberKeyframe(PropertyTrack* owner) : PropertyKeyframe(owner) {
  for (int i = 0; i < kMaxKeyframeComponents; ++i) in[i] = out[i] = SequencePoint{0.0f, 0.0f};
}

bool NumberKeyframe::ReadXml(const XmlElement* element) {
  if (!PropertyKeyframe::ReadXml(element)) return false;
  char name[32];
  // Handle attributes are optional: their results are ignored, so a key without them still reads
  // successfully.
  for (int i = 0; i < track->components && i < kMaxKeyframeComponents; ++i) {
    std::snprintf(name, sizeof(name), "in%d.x", i);
    element->GetAttributeFloat(name, in[i].x);
    std::snprintf(name, sizeof(name), "in%d.y", i);
    element->GetAttributeFloat(name, in[i].y);
    std::snprintf(name, sizeof(name), "out%d.x", i);
    element->GetAttributeFloat(name, out[i].x);
    std::snprintf(name, sizeof(name), "out%d.y", i);
    element->GetAttributeFloat(name, out[i].y);
  }
  return true;
}

void NumberKeyframe::WriteXml(XmlElement* element) const {
  PropertyKeyframe::WriteXml(element);
  char name[32];
  for (int i = 0; i < track->components && i < kMaxKeyframeComponents; ++i) {
    std::snprintf(name, sizeof(name), "in%d.x", i);
    SetKeyFloatAttribute(element, name, in[i].x);
    std::snprintf(name, sizeof(name), "in%d.y", i);
    SetKeyFloatAttribute(element, name, in[i].y);
    std::snprintf(name, sizeof(name), "out%d.x", i);
    SetKeyFloatAttribute(element, name, out[i].x);
    std::snprintf(name, sizeof(name), "out%d.y", i);
    SetKeyFloatAttribute(element, name, out[i].y);
  }
}

bool NumberKeyframe::Write(NativeStreamWriter& writer) const {
  if (!PropertyKeyframe::Write(writer)) return false;
  // The count goes ahead of the handles so that Read knows how many to take: a vector key writes
  // 3, then four floats for each component.
  const int count = track->components < kMaxKeyframeComponents ? track->components : kMaxKeyframeComponents;
  bool ok = writer.WriteUInt32(static_cast<uint32_t>(count));
  for (int i = 0; ok && i < count; ++i)
    ok = writer.WriteFloat(in[i].x) && writer.WriteFloat(in[i].y) && writer.WriteFloat(out[i].x) &&
         writer.WriteFloat(out[i].y);
  return ok;
}

bool NumberKeyframe::Read(StreamBuffer& stream) {
  if (!PropertyKeyframe::Read(stream)) return false;
  const int32_t count = stream.ReadInt32();
  // The count is checked before the loop because it indexes the fixed arrays of four handles.
  if (stream.HasError() || count < 0 || count > kMaxKeyframeComponents) return false;
  for (int i = 0; i < count; ++i) {
    in[i].x = stream.ReadFloat();
    in[i].y = stream.ReadFloat();
    out[i].x = stream.ReadFloat();
    out[i].y = stream.ReadFloat();
  }
  return !stream.HasError();
}

// ---------------------------------------------------------------- tracks

PropertyTrack::PropertyTrack(SequenceTrackOwner* owner, int allocator)
    : keyframes(kSequenceTrackMemoryCategory, allocator),
      propertyId(-1),
      valueType(nullptr),
      entityTrack(owner),
      interpolation(SEQUENCE_INTERPOLATION_LINEAR),
      components(0),
      m_allocator(allocator) {}

PropertyTrack::~PropertyTrack() { DeleteKeyframes(); }

// Keys are built by placement new in tracked memory, so each needs an explicit destructor call and
// FreeMem instead of delete. The virtual destructor covers both key classes.
void PropertyTrack::DeleteKeyframes() {
  for (int i = 0; i < keyframes.Count(); ++i) {
    keyframes[i]->~PropertyKeyframe();
    FreeMem(keyframes[i]);
  }
  keyframes.Clear();
}

void PropertyTrack::SetProperty(int32_t id) {
  // Keys made for another value type cannot stay.
  DeleteKeyframes();
  // The type may change only now that the old keys, which were destroyed through it, are gone.
  propertyId = id;
  valueType = id == -1 ? nullptr : GetPropertyValueType(id);
  const int kind = valueType ? valueType->GetKind() : DATATYPE_NOTHING;
  // Zero components marks a track without handles: its keys are plain PropertyKeyframes and
  // splines do not apply to it.
  components = kind == DATATYPE_NUMBER ? 1 : (kind == DATATYPE_VECTOR || kind == DATATYPE_QUATERNION) ? 3 : 0;
}

bool PropertyTrack::IsNumberTrack() const { return components > 0; }

DataType* PropertyTrack::GetStorageType() const {
  return valueType && valueType->GetKind() == DATATYPE_QUATERNION ? g_vectorType : valueType;
}

// The track owns the returned key, which holds an initialised value but still has time 0 until the
// caller fills it in.
PropertyKeyframe* PropertyTrack::AddKeyframe() {
  const int32_t size = static_cast<int32_t>(IsNumberTrack() ? sizeof(NumberKeyframe) : sizeof(PropertyKeyframe));
  void* memory = TrackedAllocMayFail(kSequenceTrackMemoryCategory, __FILE__, __LINE__, m_allocator, size);
  if (!memory) return nullptr;
  PropertyKeyframe* key =
      IsNumberTrack() ? static_cast<PropertyKeyframe*>(::new (memory) NumberKeyframe(this))
                      : ::new (memory) PropertyKeyframe(this);
  // A key that did not get into the list would never be freed by DeleteKeyframes, so it is undone
  // here.
  if (!keyframes.PushBack(key)) {
    key->~PropertyKeyframe();
    FreeMem(memory);
    return nullptr;
  }
  return key;
}

Str PropertyTrack::SequenceName() const {
  AssetServices* assets = GetAssetServices();
  return assets && entityTrack && entityTrack->sequence ? assets->GetAssetPath(entityTrack->sequence) : Str("");
}

bool PropertyTrack::ReadXml(const XmlElement* element) {
  const char* property = element->GetAttributeValue("property");
  int mode = 0;
  if (!property || !element->GetAttributeEnum("interpolation", kSequenceInterpolationNames, mode)) return false;
  const int32_t id = ::GetPropertyId(property);
  if (id == -1) {
    FormWarning("Sequencer", "Sequence '%s' has track animating invalid property '%s'", SequenceName().CStr(), property);
    return false;
  }
  // Drops the keys of an earlier read and must precede AddKeyframe, which picks the key class from
  // the component count.
  SetProperty(id);
  interpolation = mode;
  if (!valueType) return false;
  bool ok = true;
  for (int i = 0; i < element->GetChildCount(); ++i) {
    const XmlElement* child = element->GetChild(i);
    if (std::strcmp(child->GetName(), "key") != 0) continue;
    PropertyKeyframe* key = AddKeyframe();
    // A key that fails to read stays in the list and the remaining ones are still read; only the
    // result reports it.
    if (!key || !key->ReadXml(child)) ok = false;
  }
  return ok;
}

void PropertyTrack::WriteXml(XmlElement* element) const {
  const PropertyType* property = propertyId == -1 ? nullptr : FindPropertyType(static_cast<uint32_t>(propertyId));
  // A track whose property is unset or no longer found is written with an empty name.
  element->SetAttribute("property", property ? property->GetName().CStr() : "");
  element->SetAttributeFromList("interpolation", kSequenceInterpolationNames, interpolation);
  for (int i = 0; i < keyframes.Count(); ++i) keyframes[i]->WriteXml(element->AddChild("key"));
}

// Scans for the first key not earlier than time, which relies on time order. With keys at 0, 2 and
// 4, time 3 gives prev 1, next 2 and t 0.5, while time 2 gives prev 0, next 1 and t 1. Before the
// first key or after the last, both indices name that end key and t is 0, so its value holds.
bool PropertyTrack::FindKeyframes(float time, int* prev, int* next, float* t) const {
  const int count = keyframes.Count();
  if (count == 0) return false;
  int i = 0;
  while (i < count && time > keyframes[i]->time) ++i;
  *prev = i > 0 ? i - 1 : 0;
  *next = i < count ? i : count - 1;
  *t = 0.0f;
  if (*prev != *next) {
    const float width = keyframes[*next]->time - keyframes[*prev]->time;
    // Keys at one time: the later one has taken over.
    *t = width > 0.0f ? (time - keyframes[*prev]->time) / width : 1.0f;
  }
  return true;
}

bool PropertyTrack::Evaluate(float time, ValueCell* out, bool* wrote) const {
  if (wrote) *wrote = false;
  int prevIndex = 0;
  int nextIndex = 0;
  float t = 0.0f;
  if (!FindKeyframes(time, &prevIndex, &nextIndex, &t)) return false;
  const PropertyKeyframe* prev = keyframes[prevIndex];
  const PropertyKeyframe* next = keyframes[nextIndex];
  DataType* type = GetStorageType();
  // The key that starts the segment decides its mode; the mode of next matters only for the
  // segment after it.
  const int mode = prev->interpolation != SEQUENCE_INTERPOLATION_INHERITED ? prev->interpolation : interpolation;
  if (!type) return true;
  if (mode == SEQUENCE_INTERPOLATION_STEP) {
    // The caller passes raw cells, so they are initialised before a value is copied or
    // interpolated into them.
    type->InitValue(out);
    type->CopyValue(prev->value, out);
  } else if (mode == SEQUENCE_INTERPOLATION_LINEAR) {
    type->InitValue(out);
    type->Interpolate(out, prev->value, next->value, t);
  } else if (mode == SEQUENCE_INTERPOLATION_SPLINE && IsNumberTrack()) {
    // The casts hold because AddKeyframe makes only NumberKeyframes while the track has
    // components, and SetProperty removes all keys before that count changes.
    const NumberKeyframe* a = static_cast<const NumberKeyframe*>(prev);
    const NumberKeyframe* b = static_cast<const NumberKeyframe*>(next);
    for (int c = 0; c < components && c < kMaxKeyframeComponents; ++c) {
      const SequencePoint p0 = {a->time, GetCellFloat(a->value + c)};
      const SequencePoint p1 = {b->time, GetCellFloat(b->value + c)};
      // When both keys are the same one, dt and dv are 0 and the result is simply that key's
      // value.
      SetCellFloat(out + c, EvaluateCubicSegment(t, p0, a->out[c], b->in[c], p1));
    }
  } else {
    // Reached by a spline on a track without components, or when key and track are both inherited;
    // out stays untouched and wrote stays false.
    return true;
  }
  if (wrote) *wrote = true;
  return true;
}
