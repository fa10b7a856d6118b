#pragma once
// Audio assets. A SoundAsset ("sound") holds one sample in memory, the sound
// system's sound data read from the derived file after the derived header.
// A MediaStreamAsset ("mediastream") describes streamed audio of one or more
// wave tracks: a media stream of the sound system, read from the derived
// file or, for a type that loads source, built from the wave files.
//
// A media stream asset whose name ends in "_track0.wav" is multi-track: its
// track files are the same name with 1 to 9 in place of the 0.
#include <cstdint>

#include "kernel/assets/asset.h"

class MediaStreamData;
class SoundData_XAudio2;

// Memory categories of sound data and media streams.
const int kSoundDataMemoryCategory = 17;
const int kMediaStreamAssetMemoryCategory = 20;

class SoundAsset : public Asset {
public:
  explicit SoundAsset(AssetType* type);
  ~SoundAsset() override;

  // --- Asset.
  // The "is3d" instance is disabled for sound data of more than one
  // channel, "pcSampleRate" always.
  void CollectPropertyInstances(vec<ValueCell*>& list) override;
  bool LoadSource(StreamBuffer& source) override;
  void SaveInfoFile(const char* path) override;
  // The derived header only: the sound data is made by the tools.
  void WriteDerived(NativeStreamWriter& writer, NativeStreamWriter* streamWriter) override;
  // The derived header, then the sound data (it replaces the old one).
  bool ReadDerived(StreamBuffer& stream) override;

  SoundData_XAudio2* GetData() const { return m_data; }
  bool IsLooping() const { return m_looping; }
  void SetLooping(bool looping) { m_looping = looping; }
  bool Is3d() const { return m_is3d; }
  // Sound data of two or more channels cannot be 3D.
  void Set3d(bool value);
  int32_t GetXmaQuality() const { return m_xmaQuality; }
  void SetXmaQuality(int32_t quality) { m_xmaQuality = quality; }
  float GetMp3CompressionRatio() const { return m_mp3CompressionRatio; }
  void SetMp3CompressionRatio(float ratio) { m_mp3CompressionRatio = ratio; }
  bool GetUseAdpcm() const { return m_useAdpcm; }
  void SetUseAdpcm(bool use) { m_useAdpcm = use; }
  int32_t GetPcSampleRate() const { return m_pcSampleRate; }
  void SetPcSampleRate(int32_t rate) { m_pcSampleRate = rate; }

  // The version of derived sound files, with or without forced
  // low-resolution sound.
  static int32_t GetDerivedVersion(bool lowResSound);
  static AssetType* s_type;
  static Asset* Create(void* memory, AssetType* type);
  static AssetType* Register(bool lowResSound = false);
  static void Unregister();

private:
  SoundData_XAudio2* m_data;
  bool m_looping;
  bool m_is3d;
  int32_t m_xmaQuality;
  float m_mp3CompressionRatio;
  bool m_useAdpcm;
  int32_t m_pcSampleRate;
};

class MediaStreamAsset : public Asset {
public:
  // Tracks of a streamed wave at most.
  static const int kMaxTracks = 10;

  explicit MediaStreamAsset(AssetType* type);
  ~MediaStreamAsset() override;

  // --- Asset.
  // The "is3d" instance is disabled when a track has more than one channel.
  void CollectPropertyInstances(vec<ValueCell*>& list) override;
  // Multi-track: the asset's files and the nine track files.
  int GetFileCount() const override;
  void GetFilePath(Str& out, int index) const override;
  // The info file (when there is one), then the wave tracks into a new
  // media stream; false with a log line for a damaged info file, a track of
  // other than 1, 2 or 6 channels, more than ten tracks or a stream type
  // the sound system does not have.
  bool LoadSource(StreamBuffer& source) override;
  void SaveInfoFile(const char* path) override;
  // The derived header, then the media stream's data (for every target).
  void WriteDerived(NativeStreamWriter& writer, NativeStreamWriter* streamWriter) override;
  bool ReadDerived(StreamBuffer& stream) override;

  MediaStreamData* GetStream() const { return m_stream; }
  bool IsMultiTrack() const;
  bool IsLooping() const { return m_looping; }
  void SetLooping(bool looping) { m_looping = looping; }
  bool Is3d() const { return m_is3d; }
  // With a stream, true only when no track has more than one channel.
  void Set3d(bool value);
  bool HasZeroLatency() const { return m_zeroLatency; }
  void SetZeroLatency(bool zeroLatency) { m_zeroLatency = zeroLatency; }
  int32_t GetXmaQuality() const { return m_xmaQuality; }
  void SetXmaQuality(int32_t quality) { m_xmaQuality = quality; }
  float GetMp3CompressionRatio() const { return m_mp3CompressionRatio; }
  void SetMp3CompressionRatio(float ratio) { m_mp3CompressionRatio = ratio; }

  static int32_t GetDerivedVersion();
  static AssetType* s_type;
  static Asset* Create(void* memory, AssetType* type);
  static AssetType* Register();
  static void Unregister();

private:
  // The source path of track index (0 the asset's own file).
  Str GetTrackPath(int track) const;
  bool ReadInfoFile();
  int GetHighestTrackChannelCount() const;
  void SetStream(MediaStreamData* stream);

  MediaStreamData* m_stream;
  bool m_looping;
  bool m_is3d;
  bool m_zeroLatency;
  int32_t m_xmaQuality;
  float m_mp3CompressionRatio;
};
