/*
 * Implements the two audio asset classes, the property thunks their types expose, and the info
 * file and derived file handling they share. A sound takes its samples from the derived file,
 * while a media stream can also be assembled from wave files by LoadSource and then written out by
 * WriteDerived. Both classes own one heap object, which is null until a read or load installs it
 * and is deleted when replaced. The 3D flag depends on that object's channel count, so the setter
 * and the property list consult it. Register must run before s_type is of use, and Unregister
 * resets it so that Register can run again.
 */
#include "kernel/assets/sound/soundasset.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/mediastream/mediastream.h"
#include "libs/adapter/mediastream/vorbisstream.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/sound/xaudio2/sounddata_xaudio2.h"
#include "libs/adapter/streambuffer.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/toolbox/crc32.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/wavefilereader.h"
#include "libs/xml/xmldocument.h"

// Null means not registered; Register tests these to stay idempotent.
AssetType* SoundAsset::s_type = nullptr;
AssetType* MediaStreamAsset::s_type = nullptr;

namespace {

// Hashed into both derived versions, so editing this text changes the version of sounds and media
// streams alike.
const char kResamplingWorkAround[] = "ENABLE_PC_RESAMPLING_BUG_WORK_AROUND";
const char kMultiTrackSuffix[] = "_track0.wav";
// Must equal the length of kMultiTrackSuffix without its terminator, because IsMultiTrack steps
// back this far from the end of the name.
const int32_t kMultiTrackSuffixLength = 11;
// The codecs of the stream type names; source loading makes Vorbis streams.
const char* const kMediaStreamCodecs[] = {"pcm", "vorbis"};

// The property thunks pass objects as void*, which must have been made from an Entity*. Casting
// back to Entity* first and then down lets the compiler apply any base class offset; a direct cast
// from void* would skip it.
SoundAsset* AsSoundAsset(void* object) { return static_cast<SoundAsset*>(static_cast<Entity*>(object)); }
MediaStreamAsset* AsMediaStreamAsset(void* object) {
  return static_cast<MediaStreamAsset*>(static_cast<Entity*>(object));
}

// The root name is a parameter because reading checks it: MediaStreamAsset::ReadInfoFile rejects a
// root that is not "MediaStreamAsset". When the file cannot be opened nothing is written and the
// caller gets no result to test.
void WriteAudioInfoFile(Asset* asset, const char* rootName, const char* path) {
  FileBuffer file(path, kFileWrite);
  if (!file.IsOpen()) return;
  XmlDocument document;
  XmlElement* root = document.GetRoot();
  if (!root) return;
  root->SetName(rootName);
  asset->WriteInfoXml(root);
  document.Write(file);
}

// A null track or one that carries no sound fails the dynamic_cast and counts as 0 channels, so it
// never raises the highest count.
int SoundStreamChannels(const MediaStreamTrack* track) {
  const SoundStreamTrack* sound = dynamic_cast<const SoundStreamTrack*>(track);
  return sound ? sound->GetChannelCount() : 0;
}

// --- Property thunks.
uint8_t SoundLoopingThunk(void* o) { return AsSoundAsset(o)->IsLooping() ? 1 : 0; }
void SoundSetLoopingThunk(void* o, uint8_t v) { AsSoundAsset(o)->SetLooping(v != 0); }
uint8_t Sound3dThunk(void* o) { return AsSoundAsset(o)->Is3d() ? 1 : 0; }
// Goes through Set3d rather than the field, so reading the property back can give false after true
// was set.
void SoundSet3dThunk(void* o, uint8_t v) { AsSoundAsset(o)->Set3d(v != 0); }
// Integer properties travel as uint32_t while the assets store int32_t; the casts in each getter
// and setter pair undo each other.
uint32_t SoundXmaThunk(void* o) { return static_cast<uint32_t>(AsSoundAsset(o)->GetXmaQuality()); }
void SoundSetXmaThunk(void* o, uint32_t v) { AsSoundAsset(o)->SetXmaQuality(static_cast<int32_t>(v)); }
float SoundMp3Thunk(void* o) { return AsSoundAsset(o)->GetMp3CompressionRatio(); }
void SoundSetMp3Thunk(void* o, float v) { AsSoundAsset(o)->SetMp3CompressionRatio(v); }
uint8_t SoundAdpcmThunk(void* o) { return AsSoundAsset(o)->GetUseAdpcm() ? 1 : 0; }
void SoundSetAdpcmThunk(void* o, uint8_t v) { AsSoundAsset(o)->SetUseAdpcm(v != 0); }
uint32_t SoundRateThunk(void* o) { return static_cast<uint32_t>(AsSoundAsset(o)->GetPcSampleRate()); }
void SoundSetRateThunk(void* o, uint32_t v) { AsSoundAsset(o)->SetPcSampleRate(static_cast<int32_t>(v)); }

uint8_t StreamLoopingThunk(void* o) { return AsMediaStreamAsset(o)->IsLooping() ? 1 : 0; }
void StreamSetLoopingThunk(void* o, uint8_t v) { AsMediaStreamAsset(o)->SetLooping(v != 0); }
uint8_t Stream3dThunk(void* o) { return AsMediaStreamAsset(o)->Is3d() ? 1 : 0; }
void StreamSet3dThunk(void* o, uint8_t v) { AsMediaStreamAsset(o)->Set3d(v != 0); }
uint8_t StreamLatencyThunk(void* o) { return AsMediaStreamAsset(o)->HasZeroLatency() ? 1 : 0; }
void StreamSetLatencyThunk(void* o, uint8_t v) { AsMediaStreamAsset(o)->SetZeroLatency(v != 0); }
uint32_t StreamXmaThunk(void* o) { return static_cast<uint32_t>(AsMediaStreamAsset(o)->GetXmaQuality()); }
void StreamSetXmaThunk(void* o, uint32_t v) { AsMediaStreamAsset(o)->SetXmaQuality(static_cast<int32_t>(v)); }
float StreamMp3Thunk(void* o) { return AsMediaStreamAsset(o)->GetMp3CompressionRatio(); }
void StreamSetMp3Thunk(void* o, float v) { AsMediaStreamAsset(o)->SetMp3CompressionRatio(v); }

// File settings common to both types. The loops walk the platform constants as consecutive
// integers, so their order matters: source loading is switched off from PLATFORM_PC on, while
// derived files are switched on from PLATFORM_EDITOR on.
void SetAudioTypeFiles(AssetType* type) {
  type->SetHasInfoFile(true);
  type->SetInfoExtension("info");
  type->AddSourceExtension("wav");
  for (int kind = PLATFORM_PC; kind <= PLATFORM_PS3; ++kind) type->SetLoadsSource(false, kind);
  for (int kind = PLATFORM_EDITOR; kind <= PLATFORM_PS3; ++kind) type->SetHasDerived(true, kind);
}

}  // namespace

// ---------------------------------------------------------------- sounds

SoundAsset::SoundAsset(AssetType* type)
    : Asset(type),
      m_data(nullptr),
      m_looping(false),
      m_is3d(true),
      m_xmaQuality(60),
      m_mp3CompressionRatio(11.0f),
      m_useAdpcm(false),
      m_pcSampleRate(0) {}

SoundAsset::~SoundAsset() { delete m_data; }

// Without data the value is stored as given, since there is no channel count to judge it by. With
// 1 channel true stays true, with 2 it becomes false.
void SoundAsset::Set3d(bool value) { m_is3d = (!m_data || m_data->GetChannels() < 2) ? value : false; }

// The base class call comes first because the disabling works on the list it fills. The id strings
// combine name and type, as in "is3d:truth", and must follow the properties added in Register.
// Without data "is3d" stays enabled.
void SoundAsset::CollectPropertyInstances(vec<ValueCell*>& list) {
  Asset::CollectPropertyInstances(list);
  if (m_data && m_data->GetChannels() != 1) DisablePropertyInstances(GetPropertyId("is3d:truth"), this, list);
  DisablePropertyInstances(GetPropertyId("pcSampleRate:integer"), this, list);
}

// Succeeds without reading anything and leaves m_data as it was.
bool SoundAsset::LoadSource(StreamBuffer&) { return true; }

void SoundAsset::SaveInfoFile(const char* path) { WriteAudioInfoFile(this, "SoundAsset", path); }

void SoundAsset::WriteDerived(NativeStreamWriter& writer, NativeStreamWriter*) { WriteDerivedHeader(writer); }

// The header must be consumed first because the sound data follows it in the stream. If the header
// fails, the old data stays. Once it passes, the new object replaces the old one even when Read
// returns false, so a false result does not mean m_data is unchanged. Pointers obtained earlier
// from GetData are then dangling.
bool SoundAsset::ReadDerived(StreamBuffer& stream) {
  if (!ReadDerivedHeader(stream)) return false;
  SoundData_XAudio2* data = new SoundData_XAudio2();
  const bool read = data->Read(stream, GetAssetAllocatorId());
  delete m_data;
  m_data = data;
  return read;
}

// The version is a checksum over strings, so changing "19" yields another version, and
// low-resolution sound gets a version of its own through the extra "lowres".
int32_t SoundAsset::GetDerivedVersion(bool lowResSound) {
  Crc32 crc;
  crc.AddString("19");
  if (lowResSound) crc.AddString("lowres");
  crc.AddString(kResamplingWorkAround);
  return static_cast<int32_t>(crc.GetValue());
}

Asset* SoundAsset::Create(void* memory, AssetType* type) { return ConstructAsset<SoundAsset>(memory, type); }

// The first call decides the version: once s_type is set, later calls return it and ignore
// lowResSound.
AssetType* SoundAsset::Register(bool lowResSound) {
  if (s_type) return s_type;
  AssetType* type = new AssetType("sound", GetDerivedVersion(lowResSound), RegisterAssetType(), false);
  s_type = type;
  type->SetAssetFactory(SoundAsset::Create);
  type->AddTruthProperty("looping", SoundLoopingThunk, "SoundAsset::IsLooping", SoundSetLoopingThunk,
                         "SoundAsset::SetLooping", "control=truth|caption=Looping", "bool");
  type->AddTruthProperty("is3d", Sound3dThunk, "SoundAsset::Is3d", SoundSet3dThunk, "SoundAsset::Set3d",
                         "control=truth|caption=3D Sound", "bool");
  type->AddIntegerProperty("xmaQuality", SoundXmaThunk, "SoundAsset::GetXmaQuality", SoundSetXmaThunk,
                           "SoundAsset::SetXmaQuality",
                           "control=slider|min=1|max=100|caption=XMA quality|subcategory=Xbox 360", "int");
  type->AddNumberProperty("mp3CompressionRatio", SoundMp3Thunk, "SoundAsset::GetMp3CompressionRatio",
                          SoundSetMp3Thunk, "SoundAsset::SetMp3CompressionRatio",
                          "control=slider|min=1|max=20|caption=MP3 compression ratio|subcategory=PS3", "float");
  type->AddTruthProperty("useAdpcm", SoundAdpcmThunk, "SoundAsset::GetUseAdpcm", SoundSetAdpcmThunk,
                         "SoundAsset::SetUseAdpcm", "control=truth|caption=ADPCM|subcategory=PC", "bool");
  // Each dropdown item is a label and its value, so "original sample rate" stores 0, which is also
  // the constructor's default.
  type->AddIntegerProperty("pcSampleRate", SoundRateThunk, "SoundAsset::GetPcSampleRate", SoundSetRateThunk,
                           "SoundAsset::SetPcSampleRate",
                           "control=dropdown|items=original sample rate:0,22050:22050,24000:24000,32000:32000,"
                           "44100:44100,48000:48000|caption=Sample rate|subcategory=PC",
                           "int");
  type->Finalize();
  SetAudioTypeFiles(type);
  return type;
}

// Clearing the pointer lets a later Register build a new type. Calling this without a registered
// type does nothing, as deleting null is harmless.
void SoundAsset::Unregister() {
  delete s_type;
  s_type = nullptr;
}

// ---------------------------------------------------------------- media streams

MediaStreamAsset::MediaStreamAsset(AssetType* type)
    : Asset(type),
      m_stream(nullptr),
      m_looping(false),
      m_is3d(true),
      m_zeroLatency(false),
      m_xmaQuality(60),
      m_mp3CompressionRatio(11.0f) {}

MediaStreamAsset::~MediaStreamAsset() { delete m_stream; }

// Takes ownership of the stream and frees the previous one. The argument must not be the stream
// already held, which would be deleted and then kept.
void MediaStreamAsset::SetStream(MediaStreamData* stream) {
  delete m_stream;
  m_stream = stream;
}

// The stream test sits in the loop condition, so an asset without a stream gives 0. Tracks of 1, 2
// and 1 channels give 2.
int MediaStreamAsset::GetHighestTrackChannelCount() const {
  int highest = 0;
  for (int i = 0; m_stream && i < m_stream->GetTrackCount(); ++i) {
    const int channels = SoundStreamChannels(m_stream->GetTrack(i));
    if (channels > highest) highest = channels;
  }
  return highest;
}

void MediaStreamAsset::Set3d(bool value) {
  // The condition groups as (value && m_stream). False is stored as false, true without a stream
  // stays true, and true with a stream survives if the highest channel count is 0 or 1.
  m_is3d = value && m_stream ? GetHighestTrackChannelCount() <= 1 : value;
}

// The length test must come first, as it keeps the pointer arithmetic from going before the start
// of a short name. The comparison is case-sensitive.
bool MediaStreamAsset::IsMultiTrack() const {
  const char* name = GetAssetName();
  const size_t length = std::strlen(name);
  return length >= static_cast<size_t>(kMultiTrackSuffixLength) &&
         std::strcmp(name + length - kMultiTrackSuffixLength, kMultiTrackSuffix) == 0;
}

void MediaStreamAsset::CollectPropertyInstances(vec<ValueCell*>& list) {
  Asset::CollectPropertyInstances(list);
  if (GetHighestTrackChannelCount() > 1) DisablePropertyInstances(GetPropertyId("is3d:truth"), this, list);
}

// The asset's own file is track 0, so nine more make up kMaxTracks. They are counted whether or
// not they exist on disk.
int MediaStreamAsset::GetFileCount() const {
  const int own = Asset::GetFileCount();
  return IsMultiTrack() ? own + 9 : own;
}

void MediaStreamAsset::GetFilePath(Str& out, int index) const {
  // The first index that means an extra track: 2 when an info file takes up an index, else 1.
  // Lower indices go to the base class.
  const int firstTrack = GetAssetType()->GetHasInfoFile() ? 2 : 1;
  if (!IsMultiTrack() || index < firstTrack) {
    Asset::GetFilePath(out, index);
    return;
  }
  out = GetFullFilePath();
  // The digit before ".wav": file index 2 (with an info file) is track 1.
  const int32_t digit = out.Length() - 5;
  // Both offsets map the first extra track to '1': 2 + 47 and 1 + 48 are 49. In "x_track0.wav", 12
  // characters long, the digit is at 12 - 5 = 7.
  if (digit >= 0) out[digit] = static_cast<char>(index + (firstTrack == 2 ? 47 : 48));
}

// Track 0 returns the path untouched, which also suits assets that are not multi-track. Other
// tracks must be 1 to 9, since a single character is replaced.
Str MediaStreamAsset::GetTrackPath(int track) const {
  Str path = GetFullFilePath();
  const int32_t digit = path.Length() - 5;
  if (track > 0 && digit >= 0) path[digit] = static_cast<char>('0' + track);
  return path;
}

bool MediaStreamAsset::ReadInfoFile() {
  const Str infoPath = GetInfoFilePath();
  FileBuffer file(infoPath.CStr(), kFileRead);
  // A missing info file is no error: the settings keep the values they have.
  if (!file.IsOpen()) return true;
  if (IsOldInfoFormat(file)) {
    ReadOldInfoFile(file);
    return true;
  }
  XmlDocument document;
  if (!document.Read(file) || !document.GetRoot()) {
    FormLogLine("MediaStreamAsset info file isn't a valid xml file (%s)", infoPath.CStr());
    return false;
  }
  const XmlElement* root = document.GetRoot();
  return std::strcmp(root->GetName(), "MediaStreamAsset") == 0 && ReadInfoXml(root);
}

// Builds a stream from the wave files. The info file is read first because its looping, latency
// and 3D settings go into the stream's construction. The existing stream is replaced near the end,
// so each failure return leaves it in place.
bool MediaStreamAsset::LoadSource(StreamBuffer&) {
  if (!ReadInfoFile()) return false;
  vec<WaveTrackDesc*> tracks(89, ALLOCATOR_DEFAULT);
  // Frees the descriptors on every return path. It is declared after the list it refers to and is
  // therefore destroyed before it.
  struct TrackListOwner {
    vec<WaveTrackDesc*>& list;
    ~TrackListOwner() {
      for (int i = 0; i < list.Count(); ++i) delete list[i];
    }
  } owner{tracks};
  const bool multiTrack = IsMultiTrack();
  int highest = 0;
  for (int track = 0; track < kMaxTracks; ++track) {
    const Str path = GetTrackPath(track);
    // The first gap ends the search: with tracks 0, 1 and 3 on disk, tracks 0 and 1 are used.
    if (!FileExists(path.CStr())) break;
    WaveTrackDesc* desc = new WaveTrackDesc(path.CStr());
    // Added before the channel check so that a rejected descriptor is freed too.
    tracks.PushBack(desc);
    const int channels = desc->channelCount;
    if (channels != 1 && channels != 2 && channels != 6) {
      FormWarning("WaveFileError", "Illegal number of channels (%d) in wave file %s", channels, path.CStr());
      return false;
    }
    if (channels > highest) highest = channels;
    if (!multiTrack) break;
  }
  if (multiTrack) {
    // The file an eleventh track would be: the digit's place holds ':'.
    Str eleventh;
    GetFilePath(eleventh, GetAssetType()->GetHasInfoFile() ? kMaxTracks + 1 : kMaxTracks);
    if (FileExists(eleventh.CStr())) {
      FormWarning("WaveFileError", "Maximum number of tracks (%d) exceeded in streamed wave asset %s", kMaxTracks,
                  eleventh.CStr());
      return false;
    }
  }
  char typeName[64];
  // The name selects the stream type by track count and layout. Two tracks of at most 2 channels
  // give "vorbis_2t"; one 6-channel track gives "vorbis_mc_1t". As 1, 2 and 6 are the accepted
  // counts, the test for more than 3 means 6.
  std::snprintf(typeName, sizeof(typeName), "%s%s_%dt", kMediaStreamCodecs[1], highest > 3 ? "_mc" : "",
                tracks.Count());
  MediaStreamManager* manager = MediaStreamManager::Get();
  // A missing manager is handled like an unknown type and ends in the same warning.
  MediaStreamType* type = manager ? manager->FindTypeByName(typeName) : nullptr;
  if (!type) {
    FormWarning("WaveFileError", "Streamed wave with %d tracks and %d channels is not supported (%s)",
                tracks.Count(), highest, GetTrackPath(0).CStr());
    return false;
  }
  // Looping and latency are passed here by value of the moment; SetLooping and SetZeroLatency
  // change the asset's fields and do not reach a stream already built.
  MediaStreamData* stream =
      new MediaStreamData(type, m_looping, m_zeroLatency ? MediaStreamData::kZeroLatency : MediaStreamData::kStreamed);
  // The tracks are of the stream type's codec: a stream reads its track
  // records with its type's create function, and the Vorbis track's
  // serializer encodes the wave's samples when the data file is written.
  for (int i = 0; i < tracks.Count(); ++i) stream->AddTrack(new VorbisStreamTrack(stream, *tracks[i], m_is3d));
  SetStream(stream);
  // Applied again after SetStream because the channel counts are known from here on: a true flag
  // drops to false if a track has 2 or 6 channels.
  Set3d(m_is3d);
  return true;
}

void MediaStreamAsset::SaveInfoFile(const char* path) { WriteAudioInfoFile(this, "MediaStreamAsset", path); }

// The stream data follows the header, so it is skipped when the header reports false. Without a
// stream the file ends after the header.
void MediaStreamAsset::WriteDerived(NativeStreamWriter& writer, NativeStreamWriter*) {
  if (!WriteDerivedHeader(writer)) return;
  if (m_stream) m_stream->Write(writer);
}

// A failed header keeps the current stream. After that the new stream is installed whatever Read
// returns, and the previous one is deleted.
bool MediaStreamAsset::ReadDerived(StreamBuffer& stream) {
  if (!ReadDerivedHeader(stream)) return false;
  MediaStreamData* data = new MediaStreamData();
  const bool read = data->Read(stream);
  SetStream(data);
  return read;
}

// Built like the sound version but from its own number string, so the two can be changed
// independently.
int32_t MediaStreamAsset::GetDerivedVersion() {
  Crc32 crc;
  crc.AddString("28");
  crc.AddString(kResamplingWorkAround);
  return static_cast<int32_t>(crc.GetValue());
}

Asset* MediaStreamAsset::Create(void* memory, AssetType* type) {
  return ConstructAsset<MediaStreamAsset>(memory, type);
}

// Builds the type once and returns the same one on later calls. Beyond the shared audio settings
// it marks stream data for the platforms from PLATFORM_PC to PLATFORM_PS3 and leaves derived files
// uncompressed.
AssetType* MediaStreamAsset::Register() {
  if (s_type) return s_type;
  AssetType* type = new AssetType("mediastream", GetDerivedVersion(), RegisterAssetType(), false);
  s_type = type;
  type->SetAssetFactory(MediaStreamAsset::Create);
  type->AddTruthProperty("looping", StreamLoopingThunk, "MediaStreamAsset::IsLooping", StreamSetLoopingThunk,
                         "MediaStreamAsset::SetLooping", "control=truth|caption=Looping", "bool");
  type->AddTruthProperty("is3d", Stream3dThunk, "MediaStreamAsset::Is3d", StreamSet3dThunk,
                         "MediaStreamAsset::Set3d", "control=truth|caption=3D Sound", "bool");
  type->AddTruthProperty("zeroLatency", StreamLatencyThunk, "MediaStreamAsset::HasZeroLatency",
                         StreamSetLatencyThunk, "MediaStreamAsset::SetZeroLatency",
                         "control=truth|caption=Zero latency", "bool");
  type->AddIntegerProperty("xmaQuality", StreamXmaThunk, "MediaStreamAsset::GetXmaQuality", StreamSetXmaThunk,
                           "MediaStreamAsset::SetXmaQuality",
                           "control=slider|min=1|max=100|caption=XMA quality|subcategory=Xbox 360", "int");
  type->AddNumberProperty("mp3CompressionRatio", StreamMp3Thunk, "MediaStreamAsset::GetMp3CompressionRatio",
                          StreamSetMp3Thunk, "MediaStreamAsset::SetMp3CompressionRatio",
                          "control=slider|min=1|max=20|caption=MP3 compression ratio|subcategory=PS3", "float");
  type->Finalize();
  SetAudioTypeFiles(type);
  for (int kind = PLATFORM_PC; kind <= PLATFORM_PS3; ++kind) type->SetHasStreamData(true, kind);
  type->SetStreamMode(0);
  type->SetCompressDerived(false);
  return type;
}

void MediaStreamAsset::Unregister() {
  delete s_type;
  s_type = nullptr;
}
