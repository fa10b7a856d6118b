// Audio assets: the first byte picks the derived body of a sound (0), of a
// media stream (1), or a media stream's info file read by source loading
// (2; the asset's track is a real mono wave file). Whatever the bytes: a
// sound that read sound data keeps the 3D rule (more than one channel is
// never 3D), a media stream that read writes back to bytes that read again
// to the same stream data, and source loading either fails or makes a one-track
// stream of the loaded settings.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "kernel/assets/sound/soundasset.h"
#include "libs/adapter/mediastream/mediastream.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/sound/xaudio2/sounddata_xaudio2.h"
#include "libs/adapter/win32/filesystem.h"
#include "tests/fuzz/assetfuzzsupport.h"
#include "tests/support/sounddatawriter.h"
#include "tests/support/wavewriter.h"

namespace {

const char kFuzzStreamName[] = "/m/fuzz.wav";

void AudioFuzzSet() {
  AssetFuzzSet();
  static const bool s_registered = [] {
    SoundAsset::Register();
    MediaStreamAsset::Register();
    new MediaStreamManager();
    RegisterMediaStreamTypes();
    const std::string root = FuzzWorkFolder();
    InitDirectoryRoots(root.c_str(), nullptr, nullptr, nullptr);
    mkdir((root + "/data").c_str(), 0755);
    mkdir((root + "/data/m").c_str(), 0755);
    WriteWaveFile(root + "/data" + kFuzzStreamName, std::vector<int16_t>(128, 7), 1, 22050);
    return true;
  }();
  (void)s_registered;
}

std::string StreamDataBytes(const MediaStreamData* data) {
  MemoryStreamBuffer body;
  NativeStreamWriter writer(PLATFORM_PC, &body);
  FUZZ_CHECK(data->Write(writer));
  return std::string(reinterpret_cast<const char*>(body.GetData()), body.GetSize());
}

std::string AudioBody(Asset* asset) {
  MemoryStreamBuffer body;
  NativeStreamWriter writer(PLATFORM_PC, &body);
  asset->WriteDerived(writer, nullptr);
  return std::string(reinterpret_cast<const char*>(body.GetData()), body.GetSize());
}

void ReadSoundBody(const uint8_t* data, size_t size) {
  SoundAsset* sound = static_cast<SoundAsset*>(SoundAsset::s_type->CreateAsset(nullptr));
  MemoryStreamBuffer stream(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), false);
  sound->ReadDerived(stream);
  sound->Set3d(true);
  const SoundData_XAudio2* samples = sound->GetData();
  if (samples && samples->GetChannels() >= 2) FUZZ_CHECK(!sound->Is3d());
  if (!samples || samples->GetChannels() < 2) FUZZ_CHECK(sound->Is3d());
  DeleteEntity(sound);
}

void ReadStreamBody(const uint8_t* data, size_t size) {
  MediaStreamAsset* stream = static_cast<MediaStreamAsset*>(MediaStreamAsset::s_type->CreateAsset(nullptr));
  MemoryStreamBuffer in(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), false);
  if (stream->ReadDerived(in)) {
    FUZZ_CHECK(stream->GetStream());
    std::string body = AudioBody(stream);
    MediaStreamAsset* copy = static_cast<MediaStreamAsset*>(MediaStreamAsset::s_type->CreateAsset(nullptr));
    MemoryStreamBuffer again(&body[0], static_cast<uint32_t>(body.size()), false);
    FUZZ_CHECK(copy->ReadDerived(again));
    FUZZ_CHECK(copy->GetStream()->GetTrackCount() == stream->GetStream()->GetTrackCount());
    // (The derived headers name each asset's own session.)
    FUZZ_CHECK(StreamDataBytes(copy->GetStream()) == StreamDataBytes(stream->GetStream()));
    DeleteEntity(copy);
  }
  DeleteEntity(stream);
}

void LoadStreamWithInfo(const uint8_t* data, size_t size) {
  FuzzWriteFile("data/m/fuzz.info", data, size);
  MediaStreamAsset* stream = static_cast<MediaStreamAsset*>(MediaStreamAsset::s_type->CreateAsset(nullptr));
  stream->SetName(kFuzzStreamName);
  MemoryStreamBuffer unused;
  if (stream->LoadSource(unused)) {
    FUZZ_CHECK(stream->GetStream() && stream->GetStream()->GetTrackCount() == 1);
    FUZZ_CHECK(stream->GetStream()->IsLooping() == stream->IsLooping());
  }
  DeleteEntity(stream);
}

// The seeds: what the kinds and the sound data writer make.
void WriteAudioSeeds(const char* folder) {
  AudioFuzzSet();
  for (int channels : {1, 2}) {
    SoundAsset* sound = static_cast<SoundAsset*>(SoundAsset::s_type->CreateAsset(nullptr));
    sound->SetLooping(channels == 2);
    MemoryStreamBuffer body;
    NativeStreamWriter writer(PLATFORM_PC, &body);
    sound->WriteDerived(writer, nullptr);
    WritePcmSoundData(writer, channels, 16, 22050, channels == 2, channels == 1);
    WriteAssetFuzzSeed(folder, channels == 1 ? "sound_mono" : "sound_stereo", 0,
                       std::string(reinterpret_cast<const char*>(body.GetData()), body.GetSize()));
    DeleteEntity(sound);
  }
  MediaStreamAsset* stream = static_cast<MediaStreamAsset*>(MediaStreamAsset::s_type->CreateAsset(nullptr));
  stream->SetName(kFuzzStreamName);
  stream->SetLooping(true);
  MemoryStreamBuffer unused;
  FUZZ_CHECK(stream->LoadSource(unused));
  WriteAssetFuzzSeed(folder, "stream", 1, AudioBody(stream));
  stream->SaveInfoFile("/data/m/seed.info");
  WriteAssetFuzzSeed(folder, "stream_info", 2, ReadAssetFuzzFile(FuzzWorkFolder() + "/data/m/seed.info"));
  WriteAssetFuzzSeed(folder, "stream_info_old", 2, "<Asset=mediastream looping:truth=1 is3d:truth=0>");
  DeleteEntity(stream);
}

}  // namespace

// VELMAR_FUZZ_WRITE_SEEDS=<folder> makes the program write its seeds there
// and exit:
//   VELMAR_FUZZ_WRITE_SEEDS=$PWD/tests/fuzz/seeds/soundasset build/fuzz/fuzz/fuzz_soundasset
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    WriteAudioSeeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  if (size < 1) return 0;
  AudioFuzzSet();
  switch (data[0] % 3) {
    case 0:
      ReadSoundBody(data + 1, size - 1);
      break;
    case 1:
      ReadStreamBody(data + 1, size - 1);
      break;
    default:
      LoadStreamWithInfo(data + 1, size - 1);
      break;
  }
  return 0;
}
