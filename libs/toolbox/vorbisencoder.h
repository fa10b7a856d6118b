#pragma once
// Vorbis without a container: a stream of packet records, each a 32-byte
// header followed by the packet's bytes, the identification, comment and
// setup headers first. VorbisEncoder pulls 16-bit PCM from the filter before
// it and hands out chunks of records that end at a requested granule;
// VorbisPacketDecoder turns a block of records back into 16-bit PCM.
//
// Packet record (little endian; the header is written and read field by
// field, never as a native structure):
//   0  4  reserved (written as 0, ignored on reading)
//   4  4  packet byte count n (signed)
//   8  4  beginning-of-stream flag
//  12  4  end-of-stream flag
//  16  8  granule position (signed)
//  24  8  packet number (signed)
//  32  n  packet bytes
#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstdint>

#include "libs/toolbox/audiostreamfilter.h"

const int32_t kVorbisRecordHeaderSize = 32;

// Writes the record of packet to out (kVorbisRecordHeaderSize + bytes).
void WriteVorbisPacketRecord(const ogg_packet& packet, uint8_t* out);
// Reads the record at data (size bytes available) into packet, whose data
// points into the record. False when the header or its n bytes do not fit.
bool ReadVorbisPacketRecord(const uint8_t* data, int64_t size, ogg_packet* packet);

class VorbisEncoder : public AudioStreamFilter {
public:
  VorbisEncoder(AudioStreamFilter* source, int32_t totalFrames, int32_t sampleRate, int32_t channels);
  ~VorbisEncoder() override;

  // A chunk of at most maxBytes bytes of records whose packets end at or
  // before granule maxGranule; a packet never straddles two chunks.
  AudioStreamChunk* Read(int32_t maxBytes, int64_t maxGranule) override;
  bool IsFinished() const { return m_flushed && m_needInput && !m_packetHeld; }
  int32_t GetBitRate() const { return 131072; }
  int32_t GetMaxBitRate() const { return m_maxBitRate; }
  int32_t GetSampleRate() const { return m_sampleRate; }
  bool IsValid() const { return m_valid; }

private:
  // Appends packet as a record when it fits; false (nothing written) when not.
  bool AppendPacket(const ogg_packet& packet, uint8_t* buffer, int32_t maxBytes, int32_t* fill);
  void PullInput();

  AudioStreamFilter* m_source;
  int32_t m_readSize;
  int32_t m_sampleRate;
  int32_t m_channels;
  int32_t m_totalFrames;
  int32_t m_maxBitRate;
  ogg_packet m_packet;
  vorbis_info m_info;
  vorbis_dsp_state m_dsp;
  vorbis_block m_block;
  bool m_valid;
  bool m_analysisStarted;
  bool m_headersPending;
  bool m_inputFinished;
  bool m_flushed;
  bool m_needInput;
  bool m_needBlock;
  bool m_packetHeld;
  int64_t m_framesPulled;
};

class VorbisPacketDecoder {
public:
  VorbisPacketDecoder();
  ~VorbisPacketDecoder();

  // Takes a block of records. With restart the decoder starts over with the
  // three header records at the block's start; a header libvorbis rejects
  // stops the decoder (a warning) until the next restart.
  void SetInput(const uint8_t* input, int32_t size, bool restart);
  // Decodes up to maxFrames interleaved frames into output; returns the
  // frames written.
  int32_t Decode(int16_t* output, int32_t maxFrames);
  bool HasPending() const;
  void Release();

  bool IsInitialised() const { return m_initialised; }
  int32_t GetChannels() const { return m_initialised ? m_info.channels : 0; }
  int64_t GetFramesDecoded() const { return m_framesDecoded; }

private:
  bool NextPacket();

  const uint8_t* m_input;
  int32_t m_inputSize;
  int32_t m_readPosition;
  bool m_initialised;
  bool m_outputPending;
  int64_t m_framesDecoded;
  vorbis_info m_info;
  vorbis_dsp_state m_dsp;
  vorbis_block m_block;
  ogg_packet m_packet;
};
