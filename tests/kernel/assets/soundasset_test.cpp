// Audio assets: the registrations and versions, the 3D rules of sounds and
// media streams with their editor instances, the derived bodies (sound data
// from the test writer, media streams written for every target) and source
// loading of media streams from real wave files.
#include "kernel/assets/sound/soundasset.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/mediastream/mediastream.h"
#include "libs/adapter/mediastream/soundstream.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/sound/xaudio2/sounddata_xaudio2.h"
#include "libs/toolbox/crc32.h"
#include "tests/kernel/assets/assetfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/sounddatawriter.h"
#include "tests/support/wavewriter.h"

namespace {

// Runs sound and media stream assets through their whole life: registration, loading from derived
// bytes or from wave files, property access and writing back. The fixture registers both asset
// types and the stream types that loading looks up, and its helpers turn an asset into bytes and
// bytes into an asset. Derived tests build a body in memory and read it into an asset. Source
// tests first write wave files, where an asset path such as /m/mono.wav stands for the host file
// /data/m/mono.wav, and then call LoadSource.
class AudioAssetTest : public AssetFixture {
protected:
  void SetUp() override {
    AssetFixture::SetUp();
    ASSERT_NE(nullptr, SoundAsset::Register());
    ASSERT_NE(nullptr, MediaStreamAsset::Register());
    // The manager has to exist before the stream types are registered, because the types are found
    // through it; once it is deleted, loading finds no type at all.
    m_streams.reset(new MediaStreamManager());
    RegisterMediaStreamTypes();
  }
  void TearDown() override {
    // Assets go first, while their types and the stream manager they were made with still exist.
    // The rest undoes SetUp in reverse order.
    Manager().DeleteAllAssets();
    m_streams.reset();
    MediaStreamAsset::Unregister();
    SoundAsset::Unregister();
    AssetFixture::TearDown();
  }

  SoundAsset* MakeSound(const char* path) {
    return static_cast<SoundAsset*>(m_assets->MakeAsset(SoundAsset::s_type, path));
  }
  MediaStreamAsset* MakeStream(const char* path) {
    return static_cast<MediaStreamAsset*>(m_assets->MakeAsset(MediaStreamAsset::s_type, path));
  }
  // The derived body of a sound: its header, then sound data of the writer.
  static std::string SoundBody(SoundAsset* sound, int channels) {
    // Header and sound data go through one writer into one buffer, so ReadDerived finds the data
    // directly behind the header. The header carries the current properties of the given asset,
    // while the channel count comes from the argument alone, so the two can be combined freely.
    MemoryStreamBuffer stream;
    NativeStreamWriter writer(PLATFORM_PC, &stream);
    sound->WriteDerived(writer, nullptr);
    WritePcmSoundData(writer, channels, 32, 22050, false, channels == 1);
    return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
  }
  // The bytes are taken by value because the buffer needs a writable pointer; the caller's string
  // stays as it was and can be read again or cut.
  static bool Read(Asset* asset, std::string bytes) {
    MemoryStreamBuffer stream(&bytes[0], static_cast<uint32_t>(bytes.size()), false);
    return asset->ReadDerived(stream);
  }
  // Samples are interleaved, so 64 * channels values give 64 frames whatever the channel count: 64
  // samples for mono, 384 for six channels. The source loading test relies on this frame count.
  void WriteWave(const std::string& path, int channels) {
    WriteHostFile(path, "");
    WriteWaveFile(Host(path), std::vector<int16_t>(static_cast<size_t>(64 * channels), 100), channels, 22050);
  }
  // The result is false both for a disabled instance and for one that is not in the collected
  // list, so a false result alone does not show that the property exists.
  static bool InstanceEnabled(Asset* asset, const char* signature) {
    vec<ValueCell*> list;
    asset->CollectPropertyInstances(list);
    const ValueCell* instance = FindPropertyInstance(GetPropertyId(signature), asset, list);
    // The state is copied into a bool here because the instance found belongs to the list that the
    // next line deletes.
    const bool enabled = instance && PropertyInstance(const_cast<ValueCell*>(instance)).IsEnabled();
    DeletePropertyInstances(list);
    return enabled;
  }
  static bool Truth(Entity* entity, const char* property) {
    ValueCell cell = 0;
    entity->GetProperty(GetPropertyId(property), &cell);
    return GetCellTruth(&cell);
  }
  // Writes through the generic property interface by id, not through a typed setter such as Set3d,
  // so the property's own rules are tested as well.
  static void SetTruth(Entity* entity, const char* property, bool value) {
    ValueCell cell = 0;
    SetCellTruth(&cell, value);
    entity->SetProperty(GetPropertyId(property), &cell);
  }

  // Held by pointer so that a test can destroy the registry before TearDown; resetting an empty
  // pointer there does nothing.
  std::unique_ptr<MediaStreamManager> m_streams;
};

// Folds the texts into one checksum in the order given, so an expected version is spelled out as
// its parts. Order matters: the low resolution version has its extra text between the number and
// the flag name.
uint32_t CrcOfTexts(const std::vector<const char*>& texts) {
  Crc32 crc;
  for (const char* text : texts) crc.AddString(text);
  return crc.GetValue();
}

TEST_F(AudioAssetTest, TypesVersionsAndDescriptors) {
  EXPECT_EQ(static_cast<int32_t>(CrcOfTexts({"19", "ENABLE_PC_RESAMPLING_BUG_WORK_AROUND"})),
            SoundAsset::s_type->GetRawDerivedVersion());
  EXPECT_EQ(static_cast<int32_t>(CrcOfTexts({"19", "lowres", "ENABLE_PC_RESAMPLING_BUG_WORK_AROUND"})),
            SoundAsset::GetDerivedVersion(true));
  EXPECT_EQ(static_cast<int32_t>(CrcOfTexts({"28", "ENABLE_PC_RESAMPLING_BUG_WORK_AROUND"})),
            MediaStreamAsset::s_type->GetRawDerivedVersion());
  EXPECT_STREQ("control=truth|caption=3D Sound",
               SoundAsset::s_type->GetPropertyEditorDescriptor(GetPropertyId("is3d")));
  EXPECT_STREQ("control=truth|caption=Zero latency",
               MediaStreamAsset::s_type->GetPropertyEditorDescriptor(GetPropertyId("zeroLatency")));
  EXPECT_STREQ("info", MediaStreamAsset::s_type->GetInfoExtension());
  // Whether a media stream has separate stream data depends on the target: the PC form does, the
  // editor form does not.
  EXPECT_TRUE(MediaStreamAsset::s_type->GetHasStreamData(PLATFORM_PC));
  EXPECT_FALSE(MediaStreamAsset::s_type->GetHasStreamData(PLATFORM_EDITOR));
  EXPECT_FALSE(SoundAsset::s_type->GetHasStreamData(PLATFORM_PC));
  SoundAsset* sound = MakeSound("/sounds/door.wav");
  // A new sound starts out as 3D before any data has been read, so the channel rule can apply only
  // once the channel count is known.
  EXPECT_TRUE(sound->Is3d());
  EXPECT_EQ(60, sound->GetXmaQuality());
  EXPECT_EQ(11.0f, sound->GetMp3CompressionRatio());
}

TEST_F(AudioAssetTest, OnlyMonoSoundsAreThreeDimensional) {
  struct Case {
    int channels;
    bool is3d;
    bool instanceEnabled;
  };
  const Case cases[] = {{1, true, true}, {2, false, false}, {6, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    SoundAsset* sound = MakeSound(("/sounds/s" + std::to_string(c.channels) + ".wav").c_str());
    // The data is read before the property is set, since it brings the channel count that decides
    // whether the value true is accepted. With two or six channels the same write leaves the sound
    // flat and its editor instance disabled.
    ASSERT_TRUE(Read(sound, SoundBody(sound, c.channels)));
    ASSERT_NE(nullptr, sound->GetData());
    EXPECT_EQ(c.channels, sound->GetData()->GetChannels());
    SetTruth(sound, "is3d", true);
    EXPECT_EQ(c.is3d, sound->Is3d());
    EXPECT_EQ(c.instanceEnabled, InstanceEnabled(sound, "is3d:truth"));
    EXPECT_FALSE(InstanceEnabled(sound, "pcSampleRate:integer"));
    EXPECT_TRUE(InstanceEnabled(sound, "looping:truth"));
  }
  // Before its data the value is stored, and the data does not undo it.
  SoundAsset* early = MakeSound("/sounds/early.wav");
  early->SetLooping(true);
  // No data has been read yet, so no channel count can refuse the value. The two-channel body read
  // next would have refused it, yet the sound stays 3D.
  early->Set3d(true);
  ASSERT_TRUE(Read(early, SoundBody(early, 2)));
  EXPECT_TRUE(early->Is3d());
  // The saved properties travel in the header.
  EXPECT_TRUE(early->IsLooping());
  SoundAsset* copy = MakeSound("/sounds/copy.wav");
  // The header comes from the looping sound and nothing set looping on the copy, so the value
  // checked next can only have come from the bytes.
  ASSERT_TRUE(Read(copy, SoundBody(early, 1)));
  EXPECT_TRUE(copy->IsLooping());
  // Cut sound data: the reader's refusal is the result.
  const std::string body = SoundBody(copy, 1);
  EXPECT_FALSE(Read(copy, body.substr(0, body.size() - 40)));
}

TEST_F(AudioAssetTest, MultiTrackNamesAndTheirFiles) {
  MediaStreamAsset* multi = MakeStream("/music/x_track0.wav");
  MediaStreamAsset* single = MakeStream("/music/x_track0.wav.bak");
  MediaStreamAsset* upper = MakeStream("/music/x_TRACK0.wav");
  // The name has to end in _track0.wav in exactly this case: a further extension or capital
  // letters make it a single track asset.
  EXPECT_TRUE(multi->IsMultiTrack());
  EXPECT_FALSE(single->IsMultiTrack());
  EXPECT_FALSE(upper->IsMultiTrack());
  // Eleven files are the wave itself, its info file and the tracks 1 to 9; a single track asset
  // has the first two only.
  EXPECT_EQ(11, multi->GetFileCount());
  EXPECT_EQ(2, single->GetFileCount());
  Str path;
  multi->GetFilePath(path, 0);
  EXPECT_STREQ("/data/music/x_track0.wav", path.CStr());
  multi->GetFilePath(path, 1);
  EXPECT_STREQ("/data/music/x_track0.info", path.CStr());
  for (int index = 2; index <= 10; ++index) {
    multi->GetFilePath(path, index);
    // Tracks follow the info file, so index 2 is track 1 and index 10 is track 9.
    EXPECT_EQ("/data/music/x_track" + std::to_string(index - 1) + ".wav", std::string(path.CStr()));
  }
}

TEST_F(AudioAssetTest, SourceLoadingReadsTheWaveTracksIntoAStreamType) {
  struct Case {
    const char* name;
    std::vector<int> trackChannels;  // by track file, 0: no file
    const char* type;
    int tracks;
    bool is3d;
  };
  // A six-channel track anywhere selects the vorbis_mc types, and 3D needs every track to be mono,
  // so a mono first track does not save the mixed case. In the gap case track 2 is missing, which
  // ends the search: track 3 exists on disk but is not counted, leaving two tracks.
  const Case cases[] = {
      {"/m/stereo.wav", {2}, "vorbis_1t", 1, false},
      {"/m/mono.wav", {1}, "vorbis_1t", 1, true},
      {"/m/surround.wav", {6}, "vorbis_mc_1t", 1, false},
      {"/m/three_track0.wav", {1, 1, 1}, "vorbis_3t", 3, true},
      {"/m/gap_track0.wav", {1, 1, 0, 1}, "vorbis_2t", 2, true},
      {"/m/mixed_track0.wav", {1, 6}, "vorbis_mc_2t", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    for (size_t i = 0; i < c.trackChannels.size(); ++i) {
      if (c.trackChannels[i] == 0) continue;
      std::string file = "/data" + name;
      // The digit sits just before the four characters of .wav, so size - 5 replaces the 0 of
      // _track0.wav with the track number. Names without a digit there have one track and do not
      // get here.
      if (i > 0) file[file.size() - 5] = static_cast<char>('0' + i);
      WriteWave(file, c.trackChannels[i]);
    }
    MediaStreamAsset* stream = MakeStream(c.name);
    // 3D is asked for before loading, when the channels are still unknown, so a false result
    // afterwards is the work of LoadSource.
    stream->Set3d(true);
    // LoadSource takes a stream, but media streams open their wave files by path, so an empty
    // buffer is enough.
    MemoryStreamBuffer unused;
    ASSERT_TRUE(stream->LoadSource(unused));
    ASSERT_NE(nullptr, stream->GetStream());
    EXPECT_STREQ(c.type, stream->GetStream()->GetType()->GetName().CStr());
    ASSERT_EQ(c.tracks, stream->GetStream()->GetTrackCount());
    EXPECT_EQ(c.is3d, stream->Is3d());
    EXPECT_EQ(c.is3d, InstanceEnabled(stream, "is3d:truth"));
    const SoundStreamTrack* first = dynamic_cast<const SoundStreamTrack*>(stream->GetStream()->GetTrack(0));
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(64, first->GetFrameCount());
    EXPECT_EQ(22050, first->GetSampleRate());
  }
}

TEST_F(AudioAssetTest, SourceLoadingRefusals) {
  MemoryStreamBuffer unused;
  // Three channels.
  WriteWave("/data/m/odd.wav", 3);
  MediaStreamAsset* odd = MakeStream("/m/odd.wav");
  {
    LogCapture log;
    EXPECT_FALSE(odd->LoadSource(unused));
    ASSERT_EQ(1u, log.Warnings().size());
    EXPECT_EQ("WaveFileError", log.Warnings()[0].identifier);
    EXPECT_EQ("Illegal number of channels (3) in wave file /data/m/odd.wav", log.Warnings()[0].text);
    EXPECT_EQ(nullptr, odd->GetStream());
  }
  // Ten tracks and a file where an eleventh would be.
  for (int i = 0; i < 10; ++i) WriteWave("/data/m/many_track" + std::to_string(i) + ".wav", 1);
  MediaStreamAsset* ten = MakeStream("/m/many_track0.wav");
  ASSERT_TRUE(ten->LoadSource(unused));
  EXPECT_EQ(10, ten->GetStream()->GetTrackCount());
  EXPECT_STREQ("vorbis_10t", ten->GetStream()->GetType()->GetName().CStr());
  // The colon follows 9 in ASCII, so it is what counting on from the digit 0 gives for track ten.
  // That is the file name probed for an eleventh track.
  WriteWave("/data/m/many_track:.wav", 1);
  MediaStreamAsset* eleven = MakeStream("/m/many_track0.wav.x");
  // Renamed after creation because the asset with ten tracks already has this name; both now load
  // the same files.
  eleven->SetName("/m/many_track0.wav");
  {
    LogCapture log;
    EXPECT_FALSE(eleven->LoadSource(unused));
    ASSERT_EQ(1u, log.Warnings().size());
    EXPECT_EQ("Maximum number of tracks (10) exceeded in streamed wave asset /data/m/many_track:.wav",
              log.Warnings()[0].text);
  }
  // No stream type for the shape (the registry lacks it).
  MediaStreamManager* saved = m_streams.release();
  // The release above emptied m_streams, so TearDown will not delete the manager a second time.
  // From here on no stream type can be found, and even an ordinary stereo wave is refused.
  delete saved;
  WriteWave("/data/m/lonely.wav", 2);
  MediaStreamAsset* lonely = MakeStream("/m/lonely.wav");
  {
    LogCapture log;
    EXPECT_FALSE(lonely->LoadSource(unused));
    ASSERT_EQ(1u, log.Warnings().size());
    EXPECT_EQ("Streamed wave with 1 tracks and 2 channels is not supported (/data/m/lonely.wav)",
              log.Warnings()[0].text);
  }
  // An info file that is no XML.
  WriteHostFile("/data/m/lonely.info", "<?xml version=\"1.0\"?><MediaStreamAsset");
  {
    LogCapture log;
    EXPECT_FALSE(lonely->LoadSource(unused));
    ASSERT_EQ(1u, log.Lines().size());
    EXPECT_EQ("MediaStreamAsset info file isn't a valid xml file (/data/m/lonely.info)", log.Lines()[0]);
  }
}

TEST_F(AudioAssetTest, InfoFilesSetThePropertiesBeforeTheTracks) {
  WriteWave("/data/m/loop.wav", 1);
  MediaStreamAsset* stream = MakeStream("/m/loop.wav");
  stream->SetLooping(true);
  stream->SetZeroLatency(true);
  stream->SaveInfoFile("/data/m/loop.info");
  EXPECT_NE(std::string::npos, ReadHostFile("/data/m/loop.info").find("<MediaStreamAsset"));
  MediaStreamAsset* copy = MakeStream("/m/loop.wav.copy");
  // The rename points the copy at the same wave and info file. Its own properties were not
  // touched, so looping and zero latency must come from the info file.
  copy->SetName("/m/loop.wav");
  MemoryStreamBuffer unused;
  ASSERT_TRUE(copy->LoadSource(unused));
  EXPECT_TRUE(copy->IsLooping());
  // The stream itself carries looping and residency, which is why the info file has to be applied
  // before the stream is built from the tracks.
  EXPECT_TRUE(copy->GetStream()->IsLooping());
  EXPECT_EQ(MediaStreamData::kZeroLatency, copy->GetStream()->GetResidency());
  // A root of another class is refused.
  WriteHostFile("/data/m/loop.info", "<?xml version=\"1.0\"?><SoundAsset/>");
  // This info file is well-formed XML, so the refusal is due to the class named by its root and
  // not to a parse error.
  EXPECT_FALSE(copy->LoadSource(unused));
}

TEST_F(AudioAssetTest, MediaStreamsWriteTheirStreamForEveryTarget) {
  WriteWave("/data/m/two_track0.wav", 1);
  WriteWave("/data/m/two_track1.wav", 1);
  MediaStreamAsset* stream = MakeStream("/m/two_track0.wav");
  MemoryStreamBuffer unused;
  ASSERT_TRUE(stream->LoadSource(unused));
  for (int target : {PLATFORM_EDITOR, PLATFORM_PC}) {
    SCOPED_TRACE(target);
    MemoryStreamBuffer body;
    NativeStreamWriter writer(target, &body);
    // No second writer is passed for stream data, so the body alone has to restore both tracks and
    // the stream type, for the editor as well as for PC.
    stream->WriteDerived(writer, nullptr);
    // The target number in the path gives each pass its own asset, so the second read does not
    // start from what the first one loaded.
    MediaStreamAsset* copy = MakeStream(("/m/copy" + std::to_string(target) + ".wav").c_str());
    std::string bytes(reinterpret_cast<const char*>(body.GetData()), body.GetSize());
    ASSERT_TRUE(Read(copy, bytes));
    ASSERT_NE(nullptr, copy->GetStream());
    EXPECT_EQ(2, copy->GetStream()->GetTrackCount());
    EXPECT_STREQ("vorbis_2t", copy->GetStream()->GetType()->GetName().CStr());
  }
}

}  // namespace

namespace {

// A header names the type the asset becomes (a script type over its kind),
// but never another kind: that would run one class's accessors on the other.
TEST_F(AudioAssetTest, AHeaderOfAnotherKindDoesNotRetypeTheAsset) {
  SoundAsset* sound = MakeSound("/sounds/door.wav");
  sound->SetLooping(true);
  MediaStreamAsset* stream = MakeStream("/m/door.wav");
  LogCapture log;
  // The result is left unchecked because sound data follows the header where a media stream body
  // would be; the test is about what the header alone does to the type and the properties.
  Read(stream, SoundBody(sound, 1));
  EXPECT_EQ(MediaStreamAsset::s_type, stream->GetType());
  // The saved values of shared property names still apply, through the
  // stream's own accessors.
  EXPECT_TRUE(stream->IsLooping());
  ASSERT_FALSE(log.Lines().empty());
  EXPECT_EQ("[AssetManager] Derived header of /m/door.wav names 'sound', not a type of its kind\n", log.Lines()[0]);
}

}  // namespace
