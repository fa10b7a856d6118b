/*
 * Runs media streams from small files in a temporary directory into sinks that record what they
 * are given. A MediaStreamData names a type and holds its tracks; a MediaStreamPlayer reads its
 * chunks into the two halves of a read buffer, and one sink per track consumes them. The order is
 * the same throughout: the type is registered, read memory is made where the type needs it, the
 * player allocates the stream, and sinks are attached before the updates. Reads finish on another
 * thread, so tests update until a condition holds and then compare the recorded bytes with the
 * source samples.
 */
#include "libs/adapter/mediastream/mediastream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "libs/adapter/asyncfilebuffer.h"
#include "libs/adapter/mediastream/mediastreamplayer.h"
#include "libs/adapter/mediastream/mediastreamresource.h"
#include "libs/adapter/mediastream/mediastreamwriter.h"
#include "libs/adapter/mediastream/pcmstream.h"
#include "libs/adapter/mediastream/vorbisstream.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/multithreading/waitable.h"
#include "libs/toolbox/crc32.h"
#include "tests/support/logcapture.h"
#include "tests/support/memoryaudiosource.h"
#include "tests/support/tempdir.h"
#include "tests/support/wavewriter.h"

namespace {

// A sink that takes every chunk that has arrived, up to a budget per
// update, and records where it lay; it plays until told otherwise.
class RecordingSink : public MediaStreamSink {
public:
  // One chunk as the sink saw it when taking it. The address serves for comparison only, since a
  // half is filled again later; the contents are kept in bytes.
  struct Taken {
    const uint8_t* address;
    int32_t size;
    int32_t position;
    bool endOfData;
  };
  // What a sink saw, kept after the player deleted it.
  struct Final {
    size_t taken = 0;
    int stops = 0;
    bool deleted = false;
  };
  // The player deletes its sinks, so tests hold plain pointers that must not be used once the
  // playback has retired.
  RecordingSink(MediaStreamPlayer* player, int index) : MediaStreamSink(player, index) {}
  ~RecordingSink() override {
    // Only a test that needs results after the sink's deletion sets final; the struct it points to
    // must outlive the sink.
    if (!final) return;
    final->taken = taken.size();
    final->stops = stops;
    final->deleted = true;
  }
  void Update() override {
    ++updates;
    // Chunk numbers keep rising while their slots repeat, every two chunks for address and size
    // and every four for position: chunk 6 uses address slot 0 and position slot 2.
    for (; budget > 0 && started && playback->chunksRead > chunksConsumed; --budget) {
      const int c = chunksConsumed;
      taken.push_back({chunkAddress[c % 2], chunkSize[c % 2], chunkPosition[c % 4], endOfData});
      // Copied before chunksConsumed goes up, because a consumed chunk gives its half back for the
      // next read.
      bytes.insert(bytes.end(), chunkAddress[c % 2], chunkAddress[c % 2] + chunkSize[c % 2]);
      ++chunksConsumed;
    }
  }
  bool IsPlaying() const override { return playing; }
  void Stop() override {
    ++stops;
    // A stopped sink reports that it no longer plays, which lets the player retire the playback.
    playing = false;
  }
  // Counts down over all updates and is not refilled by Update. A test sets 0 to keep chunks in
  // play, or 1 to release exactly one.
  int budget = 1 << 30;  // chunks it may still take
  bool playing = true;
  int stops = 0;
  int updates = 0;
  Final* final = nullptr;
  std::vector<Taken> taken;
  std::vector<uint8_t> bytes;
};

class MediaStreamTest : public ::testing::Test {
protected:
  // Members are constructed before this body runs, so the file system is reset with the temporary
  // directory already in place; the destructor resets it again before the members go.
  MediaStreamTest() { ResetFileSystem(); }
  ~MediaStreamTest() override { ResetFileSystem(); }

  // A mono or stereo wave file of frames frames whose samples count up.
  std::vector<int16_t> Wave(const char* name, int frames, int channels, int rate, int32_t* offset = nullptr) {
    std::vector<int16_t> samples(static_cast<size_t>(frames) * channels);
    // The cast wraps long waves, but as 7 is odd the pattern repeats only after 65536 samples, so
    // a chunk from the wrong place shows up in a byte comparison.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 7 + 1);
    // The return value is the byte position of the first sample in the file, which the offset
    // tests add to their expectations.
    const int32_t at = WriteWaveFile(name, samples, channels, rate);
    if (offset) *offset = at;
    return samples;
  }
  // The type must have been made under typeName beforehand, as the lookup gives null for an
  // unknown name. The fixture owns the returned stream, so callers must not delete it.
  MediaStreamData* PcmStream(const char* typeName, std::vector<const char*> files, bool looping, int residency = 0) {
    MediaStreamData* data = new MediaStreamData(m_manager.FindTypeByName(typeName), looping, residency);
    for (const char* file : files) data->AddTrack(new PcmStreamTrack(data, WaveTrackDesc(file), false));
    m_data.emplace_back(data);
    return data;
  }
  std::vector<RecordingSink*> Sinks(MediaStreamPlayer& player, int count) {
    std::vector<RecordingSink*> sinks;
    // Sink i serves track i. Call this right after Allocate, so that the sinks join the playback
    // just queued; the player takes ownership of them.
    for (int i = 0; i < count; ++i) sinks.push_back(new RecordingSink(&player, i));
    return sinks;
  }
  // Updates until done() holds; reads complete on the manager's thread.
  template <typename F>
  bool UpdateUntil(MediaStreamPlayer& player, F done, int limit = 200000) {
    // The limit turns a stream that never gets there into a failed test instead of a hang. The
    // condition is checked before each update and once more after the last one, and the yield
    // gives the reading thread time to run.
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      player.Update();
      YieldThread();
    }
    return done();
  }

  // Members are destroyed in reverse order: the streams first, then the manager that owns their
  // types, then the file manager, and the directory last.
  ScopedTempDir m_dir;
  AsyncFileManager m_files;
  MediaStreamManager m_manager;
  std::vector<std::unique_ptr<MediaStreamData>> m_data;
};

// The ids are stored in the derived form of a stream, so a changed name or checksum would make
// stored data unreadable.
TEST_F(MediaStreamTest, TypeIdsAreTheCrcOfTheirNames) {
  RegisterMediaStreamTypes();
  struct Case {
    const char* name;
    uint32_t id;
  };
  for (const Case& c : {Case{"vorbis_1t", 0x75836CAAu}, Case{"vorbis_2t", 0x7583ACAAu}, Case{"pcm_1t", 0x9E68ADF1u}}) {
    MediaStreamType* type = m_manager.FindTypeByName(c.name);
    ASSERT_NE(nullptr, type) << c.name;
    EXPECT_EQ(c.id, type->GetId()) << c.name;
    EXPECT_EQ(type, m_manager.FindTypeById(c.id));
  }
  EXPECT_TRUE(m_manager.HasType("mp3_mc_10t"));
  EXPECT_EQ(3 * 65536, m_manager.FindTypeByName("vorbis_mc_3t")->GetBufferSize(2));
  EXPECT_EQ(nullptr, m_manager.FindTypeByName("xma_11t"));
  // A type can be registered and still have no function to create tracks; derived data that names
  // such a type is refused when read.
  EXPECT_EQ(nullptr, m_manager.FindTypeByName("xma_1t")->GetCreateFunction(0));
  EXPECT_EQ(10, m_manager.GetInstanceCount());
}

// Times are in ticks of 1/48000 second. 22050 frames at 22050 Hz last 48000 ticks; 24000 ticks are
// 11025 frames of two bytes, so 22050 bytes past the data start. A time beyond the end gives the
// end of the data.
TEST_F(MediaStreamTest, PcmTrackTimesAndOffsetsRoundUp) {
  int32_t offset = 0;
  Wave("m.wav", 22050, 1, 22050, &offset);
  new MediaStreamType("pcm_1t", 1, 524288, &CreatePcmStreamTrack);
  LogCapture log;
  MediaStreamData* data = PcmStream("pcm_1t", {"/m.wav"}, false);
  const PcmStreamTrack* track = static_cast<const PcmStreamTrack*>(data->GetTrack(0));
  EXPECT_EQ(48000, track->GetDuration());
  EXPECT_EQ(offset + 22050, track->GetByteOffset(24000));
  EXPECT_EQ(offset + 2, track->GetByteOffset(1));  // one tick is already a frame
  EXPECT_EQ(offset + 44100, track->GetByteOffset(1000000));
  EXPECT_EQ(44100, track->GetBytesPerSecond());
  EXPECT_NE(std::string::npos, log.Text().find("[MediaStream] Creating media stream data with type pcm_1t\n"));
  EXPECT_NE(std::string::npos,
            log.Text().find("[SoundSystem] Read streamed sound header(/m.wav), 1 channel, frequency=22050Hz\n"));
}

TEST_F(MediaStreamTest, PositionalFlagOnlyForMonoAndLoopingFromTheStream) {
  Wave("s.wav", 100, 2, 44100);
  Wave("m.wav", 100, 1, 44100);
  new MediaStreamType("pcm_2t", 2, 524288, &CreatePcmStreamTrack);
  MediaStreamData data(m_manager.FindTypeByName("pcm_2t"), true, 0);
  // Both tracks ask for the positional flag with the last argument, but only the mono one gets it;
  // looping comes from the stream's own setting.
  PcmStreamTrack stereo(&data, WaveTrackDesc("/s.wav"), true);
  PcmStreamTrack mono(&data, WaveTrackDesc("/m.wav"), true);
  EXPECT_EQ(SoundStreamTrack::kLooping, stereo.GetFlags());
  EXPECT_EQ(SoundStreamTrack::kLooping | SoundStreamTrack::kPositional, mono.GetFlags());
}

TEST_F(MediaStreamTest, DerivedFormRoundTrip) {
  Wave("a.wav", 1000, 2, 44100);
  Wave("b.wav", 500, 1, 22050);
  new MediaStreamType("pcm_2t", 2, 524288, &CreatePcmStreamTrack);
  MediaStreamData* data = PcmStream("pcm_2t", {"/a.wav", "/b.wav"}, true, MediaStreamData::kMemoryResident);
  vec<int32_t> entry;
  // An entry holds the chunk's size, then one size per track. Here 100 = 40 + 48 + 12, where the
  // 12 bytes are one four-byte word for each of the two tracks and one more.
  for (int32_t v : {100, 40, 48}) entry.PushBack(v);
  ASSERT_TRUE(data->SetDataFile("/streams/x_lowviolence.dat", entry, 7));
  const uint8_t resident[5] = {1, 2, 3, 4, 5};
  ASSERT_TRUE(data->SetResidentBlock(resident, 5));
  MemoryStreamBuffer stream;
  NativeStreamWriter writer(PLATFORM_PC, &stream);
  ASSERT_TRUE(data->Write(writer));
  // The first words: type id, looping (all bits), residency, track count.
  const int32_t* words = reinterpret_cast<const int32_t*>(stream.GetData());
  EXPECT_EQ(static_cast<int32_t>(Crc32Bytes("pcm_2t", 6)), words[0]);
  // Looping is written as -1, not 1, so a reader has to test for nonzero.
  EXPECT_EQ(-1, words[1]);
  EXPECT_EQ(1, words[2]);
  EXPECT_EQ(2, words[3]);
  stream.SeekToStart();
  MediaStreamData back;
  ASSERT_TRUE(back.Read(stream));
  // Only the id is stored; reading looks it up in the manager and ends with the very same type
  // object.
  EXPECT_EQ(data->GetType(), back.GetType());
  EXPECT_TRUE(back.IsLooping());
  EXPECT_EQ(1, back.GetResidency());
  EXPECT_STREQ("/streams/x_lowviolence.dat", back.GetDataFileName().CStr());
  EXPECT_EQ(7, back.GetChunkCount());
  EXPECT_EQ(48, back.GetFirstChunkEntry()[2]);
  ASSERT_EQ(5, back.GetResidentBlockSize());
  EXPECT_EQ(0, std::memcmp(resident, back.GetResidentBlock(), 5));
  ASSERT_EQ(2, back.GetTrackCount());
  for (int i = 0; i < 2; ++i) {
    const PcmStreamTrack* a = static_cast<const PcmStreamTrack*>(data->GetTrack(i));
    const PcmStreamTrack* b = static_cast<const PcmStreamTrack*>(back.GetTrack(i));
    EXPECT_STREQ(a->GetFileName().CStr(), b->GetFileName().CStr());
    EXPECT_EQ(a->GetFrameCount(), b->GetFrameCount());
    EXPECT_EQ(a->GetChannelCount(), b->GetChannelCount());
    EXPECT_EQ(a->GetSampleRate(), b->GetSampleRate());
    EXPECT_EQ(a->GetFlags(), b->GetFlags());
    EXPECT_EQ(a->GetDataOffset(), b->GetDataOffset());
    EXPECT_EQ(i, b->GetIndex());
  }
}

TEST_F(MediaStreamTest, DerivedFormsThatCannotPlayAreRefused) {
  RegisterMediaStreamTypes();
  LogCapture log;
  struct Case {
    const char* name;
    uint32_t id;
    int32_t tracks;
  };
  // Each case fails for a different reason: an id nobody registered, two types that cannot create
  // tracks, and two tracks for a type that takes one.
  const Case cases[] = {{"unregistered", 0x12345678u, 1}, {"xma", Crc32Bytes("xma_1t", 6), 1},
                        {"mp3", Crc32Bytes("mp3_2t", 6), 2}, {"too many tracks", Crc32Bytes("pcm_1t", 6), 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStreamBuffer stream;
    stream.WriteInt32(static_cast<int32_t>(c.id));
    // The words after the type id begin with looping, residency and the track count, in the order
    // the round-trip test checks.
    for (int32_t v : {0, 0, c.tracks, 1, 0, 0}) stream.WriteInt32(v);
    stream.SeekToStart();
    MediaStreamData data;
    EXPECT_FALSE(data.Read(stream));
    // A refused stream must not keep tracks from a partial read.
    EXPECT_EQ(0, data.GetTrackCount());
  }
  // A track record cut short.
  MemoryStreamBuffer stream;
  stream.WriteInt32(static_cast<int32_t>(Crc32Bytes("pcm_1t", 6)));
  for (int32_t v : {0, 0, 1, 1, 0, 0, 1000}) stream.WriteInt32(v);
  stream.SeekToStart();
  MediaStreamData data;
  EXPECT_FALSE(data.Read(stream));
}

TEST_F(MediaStreamTest, TracksOfDifferentLengthsShareTheChunkCount) {
  Wave("ten.wav", 441000, 1, 44100);
  Wave("five.wav", 220500, 1, 44100);
  new MediaStreamType("pcm_2t", 2, 65536, &CreatePcmStreamTrack);
  MediaStreamData* data = PcmStream("pcm_2t", {"/ten.wav", "/five.wav"}, false);
  // 882,000 bytes of the longer track in 64 KiB pieces.
  EXPECT_EQ(14, data->GetChunkCount());
  MediaStreamPlayer player;
  ASSERT_FALSE(player.Allocate(data, false));  // no read buffer of the type yet
  MediaStreamReadBuffer buffer(m_manager.FindTypeByName("pcm_2t"));
  // Allocate succeeds only from here on, once a read buffer of the stream's type has its memory.
  ASSERT_TRUE(buffer.AllocateMemory());
  ASSERT_TRUE(player.Allocate(data, false));
  std::vector<RecordingSink*> sinks = Sinks(player, 2);
  ASSERT_TRUE(UpdateUntil(player, [&] { return sinks[0]->taken.size() == 14 && sinks[1]->taken.size() == 14; }));
  // Every chunk of the shorter track covers half the time of the longer's.
  for (int k = 0; k < 14; ++k) EXPECT_NEAR(sinks[0]->taken[k].size, 2 * sinks[1]->taken[k].size, 4) << k;
  EXPECT_EQ(882000u, sinks[0]->bytes.size());
  EXPECT_EQ(441000u, sinks[1]->bytes.size());
  // Writes the same file again just to get its samples back; all chunks have been taken by now, so
  // no read is disturbed.
  const std::vector<int16_t> ten = Wave("ten.wav", 441000, 1, 44100);
  EXPECT_EQ(0, std::memcmp(ten.data(), sinks[0]->bytes.data(), 882000));
  EXPECT_TRUE(sinks[0]->taken.back().endOfData);
  // The player keeps the playback as long as a sink reports that it plays, so both have to finish
  // before it can retire.
  sinks[0]->playing = sinks[1]->playing = false;
  EXPECT_TRUE(UpdateUntil(player, [&] { return !player.IsAllocated() && player.GetRetiredCount() == 0; }));
}

}  // namespace

namespace {

TEST_F(MediaStreamTest, OnePlayerAtATimeHoldsTheSharedReadMemory) {
  RegisterMediaStreamTypes();
  // Vorbis tracks need a data file; any bytes do for the player.
  std::string bytes(1000, 'v');
  std::ofstream("one.dat", std::ios::binary).write(bytes.data(), 1000);
  auto stream = [&](const char* type, int tracks) {
    MediaStreamData* data = new MediaStreamData(m_manager.FindTypeByName(type), false, 0);
    Wave("v.wav", 100, 1, 44100);
    for (int i = 0; i < tracks; ++i) data->AddTrack(new VorbisStreamTrack(data, WaveTrackDesc("/v.wav"), false));
    vec<int32_t> entry;
    entry.PushBack(1000);
    // Gives the first track all the data: 1000 - 8 = 992 bytes for one track, 1000 - 12 = 988 for
    // two, and 0 for the second track.
    for (int i = 0; i < tracks; ++i) entry.PushBack(i == 0 ? 1000 - 4 * (tracks + 1) : 0);
    data->SetDataFile("/one.dat", entry, 1);
    m_data.emplace_back(data);
    return data;
  };
  MediaStreamData* one = stream("vorbis_1t", 1);
  MediaStreamData* two = stream("vorbis_2t", 2);
  MediaStreamPlayer first, second;
  ASSERT_TRUE(first.Allocate(one, false));
  // Refused for either type, so the memory is shared across the Vorbis types and not held per
  // type.
  EXPECT_FALSE(second.Allocate(two, false));
  EXPECT_FALSE(second.Allocate(one, false));
  EXPECT_FALSE(second.IsAllocated());
  // The same player may queue another stream on the block.
  EXPECT_TRUE(first.Allocate(two, true));
  first.Deallocate();
  // Deallocate is followed by a wait, so that no read is still under way when the second player
  // asks for the memory.
  first.WaitUntilIdle();
  EXPECT_TRUE(second.Allocate(two, false));
}

TEST_F(MediaStreamTest, ChainedStreamPlaysAfterTheFirstWithoutTouchingAHalfInPlay) {
  const std::vector<int16_t> sourceA = Wave("a.wav", 60000, 1, 44100);
  const std::vector<int16_t> sourceB = Wave("b.wav", 50000, 1, 44100);
  new MediaStreamType("pcm_1t", 1, 65536, &CreatePcmStreamTrack);
  MediaStreamReadBuffer buffer(m_manager.FindTypeByName("pcm_1t"));
  ASSERT_TRUE(buffer.AllocateMemory());
  MediaStreamData* a = PcmStream("pcm_1t", {"/a.wav"}, false);
  MediaStreamData* b = PcmStream("pcm_1t", {"/b.wav"}, false);
  // 120000 and 100000 bytes in pieces of 65536 make two chunks each, so the first stream alone
  // fills both halves.
  ASSERT_EQ(2, a->GetChunkCount());
  ASSERT_EQ(2, b->GetChunkCount());
  MediaStreamPlayer player;
  ASSERT_TRUE(player.Allocate(a, true));
  RecordingSink* first = Sinks(player, 1)[0];
  first->budget = 0;  // both halves hold chunks of the first stream in play
  // Fetched while it is still pending; after the next Allocate, GetPending returns the second
  // stream's playback.
  MediaStreamPlayback* playbackA = player.GetPending();
  ASSERT_TRUE(UpdateUntil(player, [&] { return playbackA->chunksRead == 2 && !player.GetLoading(); }));
  ASSERT_TRUE(player.Allocate(b, true));
  RecordingSink* second = Sinks(player, 1)[0];
  MediaStreamPlayback* playbackB = player.GetPending();
  ASSERT_TRUE(UpdateUntil(player, [&] { return player.GetLoading() == playbackB; }));
  // Its reads wait: no half is free while the first stream's chunks play.
  for (int i = 0; i < 1000; ++i) player.Update();
  // Chunk numbers run on across chained streams: the second playback starts at 2, so 2 means that
  // it has read nothing yet.
  EXPECT_EQ(2, playbackB->chunksRead);
  EXPECT_FALSE(player.IsReadInFlight());
  // The first chunk played out frees its half for the second stream.
  first->budget = 1;
  ASSERT_TRUE(UpdateUntil(player, [&] { return playbackB->chunksRead == 3; }));
  // Shows that exactly one chunk was taken, so exactly one half came free.
  EXPECT_EQ(0, first->budget);
  EXPECT_TRUE(second->taken.empty());  // it starts when the first has been retired
  for (int i = 0; i < 100; ++i) player.Update();
  // The second stream's other chunk needs the half that still holds the first stream's last chunk,
  // so more updates change nothing.
  EXPECT_EQ(3, playbackB->chunksRead);
  first->budget = 1;
  ASSERT_TRUE(UpdateUntil(player, [&] { return first->taken.size() == 2; }));
  // Every byte arrived as its file holds it: no half was overwritten in play.
  ASSERT_EQ(120000u, first->bytes.size());
  EXPECT_EQ(0, std::memcmp(sourceA.data(), first->bytes.data(), 120000));
  // The first sink is deleted with its playback in the updates below, so its bytes are compared
  // before this and the pointer is not used after it.
  first->playing = false;  // the first playback retires and goes with its sink
  ASSERT_TRUE(UpdateUntil(player, [&] { return second->taken.size() == 2; }));
  ASSERT_EQ(100000u, second->bytes.size());
  EXPECT_EQ(0, std::memcmp(sourceB.data(), second->bytes.data(), 100000));
  EXPECT_EQ(buffer.GetHalf(0), second->taken[0].address);  // chunk 2 of the player: half 0
  EXPECT_EQ(0, second->taken[0].position);
  EXPECT_TRUE(second->taken[1].endOfData);
  second->playing = false;
  EXPECT_TRUE(UpdateUntil(player, [&] { return !player.IsAllocated() && player.GetRetiredCount() == 0; }));
}

TEST_F(MediaStreamTest, NonLoopingStreamEndsAndRetiresOnceItsVoicesStop) {
  Wave("t.wav", 48000, 1, 44100);
  new MediaStreamType("pcm_1t", 1, 32768, &CreatePcmStreamTrack);
  MediaStreamReadBuffer buffer(m_manager.FindTypeByName("pcm_1t"));
  ASSERT_TRUE(buffer.AllocateMemory());
  MediaStreamData* data = PcmStream("pcm_1t", {"/t.wav"}, false);
  // 96000 bytes in pieces of 32768 make two full chunks and a shorter third.
  ASSERT_EQ(3, data->GetChunkCount());
  MediaStreamPlayer player;
  ASSERT_TRUE(player.Allocate(data, false));
  RecordingSink* sink = Sinks(player, 1)[0];
  ASSERT_TRUE(UpdateUntil(player, [&] { return sink->taken.size() == 3; }));
  EXPECT_TRUE(player.IsEndReached());
  EXPECT_TRUE(sink->endOfData);
  // The flag was recorded as each chunk was taken, so this shows that the end is announced with
  // the last chunk and not earlier.
  EXPECT_FALSE(sink->taken[1].endOfData);
  EXPECT_TRUE(sink->taken[2].endOfData);
  EXPECT_EQ(nullptr, player.GetLoading());
  // Still playing: the playback stays.
  for (int i = 0; i < 10; ++i) player.Update();
  EXPECT_TRUE(player.IsAllocated());
  EXPECT_EQ(0, sink->stops);  // the end comes from its voice, not a stop
  sink->playing = false;
  // One update is enough to retire the playback and delete its sink; the sink pointer is dead from
  // here on.
  player.Update();  // retired: removed from play, deleted with its sink
  EXPECT_FALSE(player.IsAllocated());
  EXPECT_EQ(nullptr, player.GetPlaying());
  EXPECT_EQ(0, player.GetRetiredCount());
}

TEST_F(MediaStreamTest, LoopingStreamWrapsToAFreshPassWithoutAnEnd) {
  Wave("t.wav", 48000, 1, 44100);
  new MediaStreamType("pcm_1t", 1, 32768, &CreatePcmStreamTrack);
  MediaStreamReadBuffer buffer(m_manager.FindTypeByName("pcm_1t"));
  ASSERT_TRUE(buffer.AllocateMemory());
  MediaStreamData* data = PcmStream("pcm_1t", {"/t.wav"}, true);
  ASSERT_EQ(3, data->GetChunkCount());
  MediaStreamPlayer player;
  ASSERT_TRUE(player.Allocate(data, false));
  RecordingSink* sink = Sinks(player, 1)[0];
  // Seven chunks are two full passes of three and the first chunk of a third pass, so the wrap is
  // seen twice.
  ASSERT_TRUE(UpdateUntil(player, [&] { return sink->taken.size() == 7; }));
  EXPECT_FALSE(player.IsEndReached());
  EXPECT_FALSE(sink->endOfData);
  // Positions count up within a pass and start again at 0.
  for (int k = 0; k < 7; ++k) {
    const int32_t expected = k % 3 == 0 ? 0 : sink->taken[k - 1].position + sink->taken[k - 1].size;
    EXPECT_EQ(expected, sink->taken[k].position) << k;
  }
  EXPECT_EQ(96000, sink->taken[0].size + sink->taken[1].size + sink->taken[2].size);
  // The second pass must deliver the same 96000 bytes as the first.
  EXPECT_EQ(0, std::memcmp(sink->bytes.data(), sink->bytes.data() + 96000, 96000));
  RecordingSink::Final final;
  // Deallocate deletes the sink, so its stop count can be read only through this copy.
  sink->final = &final;
  player.Deallocate();
  player.WaitUntilIdle();
  EXPECT_FALSE(player.IsAllocated());
  EXPECT_TRUE(final.deleted);
  EXPECT_EQ(1, final.stops);
}

TEST_F(MediaStreamTest, ReadErrorsAndOversizedChunksEndTheStream) {
  new MediaStreamType("pcm_1t", 1, 32768, &CreatePcmStreamTrack);
  MediaStreamReadBuffer buffer(m_manager.FindTypeByName("pcm_1t"));
  ASSERT_TRUE(buffer.AllocateMemory());
  LogCapture log;
  {
    // The file shrinks after its summary was taken: the read comes up short.
    Wave("t.wav", 3 * 16384, 1, 44100);
    MediaStreamData* data = PcmStream("pcm_1t", {"/t.wav"}, false);
    // The stream still expects 98304 bytes of samples, as measured from the first file, but the
    // file now holds only 200.
    Wave("t.wav", 100, 1, 44100);
    MediaStreamPlayer player;
    ASSERT_TRUE(player.Allocate(data, false));
    RecordingSink::Final final;
    Sinks(player, 1)[0]->final = &final;
    // Waits for the sink's deletion as well, since the checks below read what its destructor
    // stored.
    ASSERT_TRUE(UpdateUntil(player, [&] { return !player.IsAllocated() && final.deleted; }));
    EXPECT_EQ(0u, final.taken);
    EXPECT_GE(final.stops, 1);
  }
  {
    // A data-file entry larger than the half.
    std::string bytes(200, 'x');
    std::ofstream("big.dat", std::ios::binary).write(bytes.data(), 200);
    MediaStreamData* data = PcmStream("pcm_1t", {"/t.wav"}, false);
    vec<int32_t> entry;
    // 70000 bytes exceed the 32768 the type was made with. The track's share is 70000 - 8 = 69992,
    // so the entry is consistent in itself and only its size is wrong.
    entry.PushBack(70000);
    entry.PushBack(69992);
    data->SetDataFile("/big.dat", entry, 2);
    MediaStreamPlayer player;
    ASSERT_TRUE(player.Allocate(data, false));
    RecordingSink::Final final;
    Sinks(player, 1)[0]->final = &final;
    ASSERT_TRUE(UpdateUntil(player, [&] { return !player.IsAllocated() && final.deleted; }));
    EXPECT_EQ(0u, final.taken);
    EXPECT_GE(final.stops, 1);
  }
  // One warning for each stream, in the order the two blocks ran.
  ASSERT_EQ(2u, log.Warnings().size());
  EXPECT_NE(std::string::npos, log.Warnings()[0].text.find("a read failed"));
  EXPECT_NE(std::string::npos, log.Warnings()[1].text.find("does not fit its half"));
}

TEST_F(MediaStreamTest, ResidentAndZeroLatencyStreamsTakeTheirFirstChunkFromMemory) {
  new MediaStreamType("pcm_1t", 1, 32768, &CreatePcmStreamTrack);
  MediaStreamReadBuffer buffer(m_manager.FindTypeByName("pcm_1t"));
  ASSERT_TRUE(buffer.AllocateMemory());
  const std::vector<int16_t> samples = Wave("t.wav", 3 * 16384, 1, 44100);
  // 1 is kMemoryResident and 2 is the zero-latency mode.
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    LogCapture log;
    MediaStreamData* data = PcmStream("pcm_1t", {"/t.wav"}, false, mode);
    const MediaStreamTrack* track = data->GetTrack(0);
    // The resident data is the whole file: 49152 samples of two bytes and the 44-byte wave header,
    // which is skipped to reach the first chunk.
    EXPECT_EQ(3 * 32768 + 44, track->GetResidentSize());
    EXPECT_NE(std::string::npos, log.Text().find(mode == 1 ? "Load /t.wav to memory resident buffer"
                                                           : "Load /t.wav to zero latency buffer"));
    MediaStreamPlayer player;
    ASSERT_TRUE(player.Allocate(data, false));
    RecordingSink* sink = Sinks(player, 1)[0];
    ASSERT_TRUE(UpdateUntil(player, [&] { return sink->taken.size() == 3; }));
    EXPECT_EQ(track->GetResidentData() + 44, sink->taken[0].address);
    // In mode 1 the second chunk follows the first in the resident data; in mode 2 only the first
    // comes from there, so the next one lies elsewhere.
    EXPECT_EQ(mode == 1, sink->taken[1].address == sink->taken[0].address + sink->taken[0].size);
    EXPECT_EQ(0, std::memcmp(samples.data(), sink->bytes.data(), sink->bytes.size()));
    sink->playing = false;
    player.WaitUntilIdle();
  }
}

}  // namespace

namespace {

TEST_F(MediaStreamTest, ClonedTracksCarryTheirOwnMarkersAndResidentData) {
  // A wave file with two labelled cue points, kept in memory.
  std::vector<int16_t> samples(1000, 3);
  WriteWaveFile("c.wav", samples, 1, 22050);
  std::string bytes = m_dir.ReadFile("c.wav");
  auto u32 = [](uint32_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)}; };
  // The cue chunk holds its count and two points of 24 bytes, 4 + 48 = 52. Point 1 lies at 700 and
  // point 2 at 90, out of order on purpose for the check that markers are sorted by position.
  std::string cue = "cue " + u32(52) + u32(2) + u32(1) + u32(700) + std::string(16, '\0') + u32(2) + u32(90) + std::string(16, '\0');
  // Each label chunk is 14 bytes: an 8-byte head, the 4-byte point id, one letter and its
  // terminating zero. Point 1 is named b and point 2 a.
  std::string list = "LIST" + u32(4 + 14 + 14) + "adtl" + "labl" + u32(6) + u32(1) + "b" + std::string(1, '\0') + "labl" + u32(6) + u32(2) + "a" + std::string(1, '\0');
  bytes += cue + list;
  const uint32_t riff = static_cast<uint32_t>(bytes.size() - 8);
  // The RIFF size at offset 4 counts everything after the first 8 bytes, so it has to grow with
  // the appended chunks.
  bytes.replace(4, 4, u32(riff));
  std::ofstream("c.wav", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  new MediaStreamType("pcm_1t", 1, 524288, &CreatePcmStreamTrack);
  MediaStreamData* data = PcmStream("pcm_1t", {"/c.wav"}, false, MediaStreamData::kMemoryResident);
  const PcmStreamTrack* track = static_cast<const PcmStreamTrack*>(data->GetTrack(0));
  ASSERT_EQ(2, track->GetMarkers().Count());
  // The clone is not added to the stream, so the test owns it and deletes it.
  std::unique_ptr<MediaStreamTrack> copy(track->Clone());
  const PcmStreamTrack* clone = static_cast<const PcmStreamTrack*>(copy.get());
  ASSERT_EQ(2, clone->GetMarkers().Count());
  EXPECT_EQ(90, clone->GetMarkers()[0].position);
  EXPECT_STREQ("a", clone->GetMarkers()[0].label.CStr());
  EXPECT_STREQ("b", clone->GetMarkers()[1].label.CStr());
  // Different addresses with equal text show that the clone has its own labels; a shared one would
  // dangle when the original track goes.
  EXPECT_NE(track->GetMarkers()[0].label.CStr(), clone->GetMarkers()[0].label.CStr());
  ASSERT_EQ(track->GetResidentSize(), clone->GetResidentSize());
  EXPECT_NE(track->GetResidentData(), clone->GetResidentData());
  EXPECT_EQ(0, std::memcmp(track->GetResidentData(), clone->GetResidentData(), static_cast<size_t>(track->GetResidentSize())));
  EXPECT_EQ(track->GetDataOffset(), clone->GetDataOffset());
  // The markers survive the derived form too.
  MemoryStreamBuffer stream;
  NativeStreamWriter writer(PLATFORM_PC, &stream);
  ASSERT_TRUE(track->Write(writer));
  stream.SeekToStart();
  // Builds the track straight from the written record; a constructor cannot return failure, so
  // IsValid tells whether the read succeeded.
  PcmStreamTrack back(data, stream);
  ASSERT_TRUE(back.IsValid());
  ASSERT_EQ(2, back.GetMarkers().Count());
  EXPECT_STREQ("b", back.GetMarkers()[1].label.CStr());
  EXPECT_EQ(700, back.GetMarkers()[1].position);
  EXPECT_EQ(track->GetResidentSize(), back.GetResidentSize());
}

}  // namespace

// The types belong to the manager; without one none is made (none leaks).
TEST(MediaStreamTypes, WithoutAManagerNoneIsMade) {
  // The test makes sense only if no earlier test left a manager behind.
  ASSERT_EQ(nullptr, MediaStreamManager::Get());
  LogCapture log;
  RegisterMediaStreamTypes();
  EXPECT_NE(std::string::npos, log.Text().find("no media-stream manager: stream types not registered"));
  MediaStreamManager manager;
  // A manager made afterwards starts empty: the earlier call is not made up for, so registration
  // must come after the manager exists.
  EXPECT_FALSE(manager.HasType("vorbis_1t"));
  EXPECT_EQ(0, manager.GetInstanceCount());
}
