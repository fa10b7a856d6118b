/*
 * Keeps a clip's timing, timed events and animation data, and moves them to and from the derived
 * body. ReadDerived takes the timing first, then the events, then the optional skeletal and morph
 * data, because both data objects are built on the address of m_info; WriteDerived puts the parts
 * out in the same order. The clip owns the two data objects and frees them through ClearData or
 * the setters. Register builds the asset type with a version that depends on the forced
 * resolution, so that has to be set beforehand.
 */
#include "kernel/assets/animation/animation.h"

#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/streambuffer.h"
#include "libs/toolbox/crc32.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/str.h"

AssetType* Animation::s_type = nullptr;
int Animation::s_forcedResolution = 0;

namespace {

// An event takes 16 bytes of the body; no clip holds more events.
const int64_t kAnimClipEventBytes = 16;
// Bounds the memory reserved for a count read from a file, also when the stream cannot tell how
// many bytes are left. At the limit the events take 65536 * 16 = 1048576 bytes of the body.
const uint32_t kMaxAnimClipEvents = 65536;

// The property system hands over an untyped pointer that is taken as an Entity; going through
// Entity* lets the compiler apply the base class offset, which a direct cast from void* would not.
Animation* AsAnimation(void* object) { return static_cast<Animation*>(static_cast<Entity*>(object)); }
uint32_t AnimationGetFrameRateScalingThunk(void* object) {
  return static_cast<uint32_t>(AsAnimation(object)->GetFrameRateScale());
}
void AnimationSetFrameRateScalingThunk(void* object, uint32_t scale) {
  AsAnimation(object)->SetFrameRateScale(static_cast<int32_t>(scale));
}

}  // namespace

Animation::Animation(AssetType* type)
    : Asset(type),
      m_skeletalData(nullptr),
      m_morphData(nullptr),
      m_frameRateScale(1),
      m_notLooping(0),
      m_events(kAssetMemoryCategory, ALLOCATOR_DEFAULT) {}

Animation::~Animation() {
  m_events.Clear();
  ClearData();
}

// The pointers are nulled after the delete, so a second call, such as the destructor's after a
// failed read, does nothing.
void Animation::ClearData() {
  delete m_morphData;
  delete m_skeletalData;
  m_morphData = nullptr;
  m_skeletalData = nullptr;
}

// Passing the object already held keeps it; without the comparison it would be deleted and then
// stored as a dangling pointer. Null just drops the old data.
void Animation::SetSkeletalData(SkeletalAnimData* data) {
  if (data != m_skeletalData) delete m_skeletalData;
  m_skeletalData = data;
}

void Animation::SetMorphData(MorphAnimData* data) {
  if (data != m_morphData) delete m_morphData;
  m_morphData = data;
}

void Animation::SetTiming(float frameRate, float duration, int32_t frameCount) {
  m_info.frameRate = frameRate;
  m_info.duration = duration;
  m_info.frameCount = frameCount;
}

// Events are not sorted by time; CollectEvents reports them in the order they were added. False
// means the list could not take the event.
bool Animation::AddEvent(uint32_t eventId, float time, uint32_t value) {
  AnimClipEvent event = {eventId, time, value};
  return m_events.PushBack(event);
}

int32_t Animation::GetObjectMemorySize() const {
  int32_t size = static_cast<int32_t>(sizeof(Animation));
  if (m_skeletalData) size += m_skeletalData->GetMemorySize();
  if (m_morphData) size += m_morphData->GetMemorySize() + static_cast<int32_t>(sizeof(MorphAnimData));
  return size;
}

// Tests each event once against the half-open span of the step, so an event is reported at most
// once per call however long the step is. Forwards the span includes t and excludes t + d;
// backwards it includes t + d and excludes t. An event lying on the border of two successive steps
// therefore fires in one of them only.
void Animation::CollectEvents(float t, float d, vec<AnimEventRecord>& out) const {
  if (d == 0.0f) return;
  const float len = m_info.duration;
  const bool loop = m_notLooping == 0;
  const float end = t + d;
  for (int i = 0; i < m_events.Count(); ++i) {
    const AnimClipEvent& e = m_events[i];
    const float m = e.time;
    // With a length of 1.0, going from 0.9 by 0.2 gives end = 1.1: an event at 0.95 hits through
    // the first term and one at 0.05 through the last, as 1.1 - 1.0 = 0.1 is past it. Backwards
    // from 0.1 by -0.2, end is -0.1, and an event at 0.95 hits because 1.0 - 0.1 = 0.9 lies before
    // it.
    const bool hit = d > 0.0f ? (t <= m && m < end) || (loop && end > len && m >= t) || (end - len > m)
                              : (m < t && end <= m) || (loop && end < 0.0f && m < t) || (len + end < m);
    if (!hit) continue;
    AnimEventRecord record = {static_cast<int32_t>(e.eventId), e.time, e.value};
    out.PushBack(record);
  }
}

// The timing is filled in before the data is created, because the placeholder data receives the
// address of m_info.
bool Animation::LoadMissing() {
  ClearData();
  m_events.Clear();
  SetMissingAnimClipInfo(m_info);
  m_skeletalData = CreateMissingAnimData(&m_info);
  return m_skeletalData != nullptr;
}

// Field order and widths must match ReadDerived and ReadEvents; a change to one needs the other,
// and a new format text in GetVersion so that old derived files are rebuilt.
void Animation::WriteDerived(NativeStreamWriter& writer, NativeStreamWriter*) {
  writer.WriteFloat(m_info.frameRate);
  writer.WriteFloat(m_info.duration);
  writer.WriteInt32(m_notLooping);
  writer.WriteInt32(m_info.frameCount);
  writer.WriteInt32(m_frameRateScale);
  writer.WriteUInt32(static_cast<uint32_t>(m_events.Count()));
  for (int i = 0; i < m_events.Count(); ++i) {
    writer.WriteUInt32(m_events[i].eventId);
    writer.WriteFloat(m_events[i].time);
    // Widened to 64 bits with a zero high half, which makes each event 4 + 4 + 8 = 16 bytes, the
    // size ReadEvents checks against.
    writer.WriteUInt64(m_events[i].value);
  }
  // Only the compact form has a stream form a reader makes again.
  CompactSkeletalAnimData* compact = dynamic_cast<CompactSkeletalAnimData*>(m_skeletalData);
  // Skeletal data in another form is written as absent, so a clip read back from this body has
  // none.
  writer.GetStream()->WriteUInt8(compact ? 1 : 0);
  if (compact) compact->Write(writer);
  writer.GetStream()->WriteUInt8(m_morphData ? 1 : 0);
  if (m_morphData) m_morphData->Write(writer);
}

bool Animation::ReadEvents(StreamBuffer& stream) {
  const uint32_t count = static_cast<uint32_t>(stream.ReadInt32());
  const int64_t left = stream.GetBytesLeft();
  // The product is computed in 64 bits and cannot overflow. Ten events need 160 bytes, so 159 left
  // is refused before anything is reserved. A negative byte count skips this part of the test.
  if (stream.HasError() || count > kMaxAnimClipEvents || (left >= 0 && count * kAnimClipEventBytes > left)) {
    FormLogLine("[Animation] %s: %u events do not fit the data\n", GetAssetName(), count);
    return false;
  }
  m_events.Clear();
  if (!m_events.Reserve(static_cast<int>(count))) return false;
  for (uint32_t i = 0; i < count; ++i) {
    AnimClipEvent event;
    event.eventId = static_cast<uint32_t>(stream.ReadInt32());
    event.time = stream.ReadFloat();
    // The stored word's high half is not the clip's.
    event.value = static_cast<uint32_t>(static_cast<uint64_t>(stream.ReadInt64()) & 0xFFFFFFFFu);
    m_events.PushBack(event);
  }
  return !stream.HasError();
}

// Old data goes first, since it refers to the timing about to be overwritten.
bool Animation::ReadDerived(StreamBuffer& stream) {
  ClearData();
  m_info.frameRate = stream.ReadFloat();
  m_info.duration = stream.ReadFloat();
  m_notLooping = stream.ReadInt32();
  m_info.frameCount = stream.ReadInt32();
  m_frameRateScale = stream.ReadInt32();
  if (stream.HasError() || !ReadEvents(stream)) return false;
  const int allocator = GetAssetAllocatorId();
  if (stream.ReadUInt8() != 0) {
    m_skeletalData = new CompactSkeletalAnimData(&m_info, allocator);
    // Keeps a body that fails halfway from leaving its names in the shared tables;
    // RegisterTrackNames adds them at the end.
    m_skeletalData->SetDeferTrackNames(true);
    if (!m_skeletalData->Read(stream)) {
      FormLogLine("[Animation] %s: the skeletal data does not read\n", GetAssetName());
      ClearData();
      return false;
    }
  }
  if (stream.ReadUInt8() != 0) {
    m_morphData = new MorphAnimData(&m_info);
    m_morphData->SetDeferTrackNames(true);
    if (!m_morphData->Read(stream)) {
      FormLogLine("[Animation] %s: the morph data does not read\n", GetAssetName());
      ClearData();
      return false;
    }
  }
  // The track names join the process-wide tables once the body read whole.
  if (!stream.HasError() && (!m_skeletalData || m_skeletalData->RegisterTrackNames()) &&
      (!m_morphData || m_morphData->RegisterTrackNames()))
    return true;
  ClearData();
  return false;
}

// IsDerivedUpToDate compares this number with the one stored in the derived file, so a new data
// format or another forced resolution makes existing files stale. With resolution 2 the CRC runs
// over "3", the format version three times and "2".
int32_t Animation::GetVersion(int forcedResolution) {
  Crc32 crc;
  crc.AddString("3");
  const uint32_t data = AnimDataFormatVersion();
  for (int i = 0; i < 3; ++i) crc.AddString(fstr("%u", data).CStr());
  if (forcedResolution > 0) crc.AddString(fstr("%d", forcedResolution).CStr());
  return static_cast<int32_t>(crc.GetValue());
}

Asset* Animation::Create(void* memory, AssetType* type) { return ConstructAsset<Animation>(memory, type); }

// Calling it again returns the existing type, whose version stays as it was even if the forced
// resolution has changed since.
AssetType* Animation::Register() {
  if (s_type) return s_type;
  AssetType* type = new AssetType("animation", GetVersion(s_forcedResolution), RegisterAssetType(), false);
  s_type = type;
  type->SetAssetFactory(Animation::Create);
  type->AddIntegerProperty("frameRateScale", AnimationGetFrameRateScalingThunk, "Animation::GetFrameRateScaling",
                           AnimationSetFrameRateScalingThunk, "Animation::SetFrameRateScaling",
                           "control=dropdown|items=FULL:1,HALF:2,THIRD:3", "int");
  type->Finalize();
  type->SetHasInfoFile(true);
  type->SetInfoExtension("animationinfo");
  type->AddSourceExtension("animation");
  // Relies on the platform kinds from Editor to PS3 being consecutive values.
  for (int kind = PLATFORM_EDITOR; kind <= PLATFORM_PS3; ++kind) type->SetHasDerived(true, kind);
  return type;
}

void Animation::Unregister() {
  delete s_type;
  s_type = nullptr;
}

// Accepts types derived from the animation type as well. Gives null for a null entity, and for
// every entity while the type is not registered.
Animation* CastToAnimation(Entity* entity) {
  return entity && Animation::s_type && entity->GetType() && entity->GetType()->IsOfType(Animation::s_type)
             ? static_cast<Animation*>(entity)
             : nullptr;
}
