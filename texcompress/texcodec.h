#pragma once
// Block codecs of the texture compressor. TexCodec is the interface the
// converter drives; TexDxtCodec holds the named parameters and the block-level
// encoders and decoders (colour blocks, interpolated single-channel blocks,
// explicit 4-bit alpha); the concrete codecs choose how a tile is read from
// the source and how a decoded tile is written back.
//
// A tile is 16 pixels in row-major order, each four floats R, G, B, A in 0..1.
#include <cstdint>

#include "texcompress/texbuffer.h"

// Progress callback: (percent, user 1, user 2); true asks the conversion to stop.
typedef bool (*ConvertProgressFunc)(float percent, uint32_t user1, uint32_t user2);

// Results of TexCodec::Compress and TexCodec::Decompress.
enum TexCodecResult { TEXCODEC_DONE = 0, TEXCODEC_SIZE_MISMATCH = 1, TEXCODEC_STOPPED = 2 };

class TexCodec {
 public:
  explicit TexCodec(int kind) : m_kind(kind) {}
  virtual ~TexCodec() {}
  virtual bool SetParamFloat(const char* name, float value);
  virtual bool SetParamInt(const char* name, int value);
  virtual bool GetParamFloat(const char* name, float* out);
  virtual bool GetParamInt(const char* name, int* out);
  virtual int GetKind() const { return m_kind; }
  // A block buffer of this codec's block size over data (own storage when null).
  virtual TexBuffer* CreateBuffer(uint32_t width, uint32_t height, uint32_t pitch, uint8_t* data) = 0;
  virtual int Compress(TexBuffer& source, TexBuffer& destination, ConvertProgressFunc progress, uint32_t user1,
                       uint32_t user2) = 0;
  virtual int Decompress(TexBuffer& source, TexBuffer& destination) = 0;

 private:
  int m_kind;
};

// Codecs of 16-byte blocks unless they say otherwise.
class TexBlockCodec : public TexCodec {
 public:
  explicit TexBlockCodec(int kind) : TexCodec(kind) {}
  TexBuffer* CreateBuffer(uint32_t width, uint32_t height, uint32_t pitch, uint8_t* data) override;
};

// The processor test behind "UseSSE2": true when the processor runs SSE2.
bool TexProcessorHasSse2();
// Test seam: while set, the processor test reports SSE2 as absent.
void SetTexSse2ProbeAbsentForTest(bool absent);

class TexDxtCodec : public TexBlockCodec {
 public:
  explicit TexDxtCodec(int kind);

  // Parameters, names compared case-sensitively: "WeightR"/"WeightX",
  // "WeightG"/"WeightY", "WeightB"/"WeightZ" (floats, stored only) and the
  // switches "Optimise", "Allow6Cluster", "UseAdaptiveWeighting" (stored only)
  // and "UseSSE2" (selects the four-wide evaluations; on only when the
  // processor has SSE2).
  bool SetParamFloat(const char* name, float value) override;
  bool SetParamInt(const char* name, int value) override;
  bool GetParamFloat(const char* name, float* out) override;
  bool GetParamInt(const char* name, int* out) override;

  // Every codec runs the same tile loops; the hooks below say how a tile is
  // taken from the source and how a decoded block goes back.
  int Compress(TexBuffer& source, TexBuffer& destination, ConvertProgressFunc progress, uint32_t user1,
               uint32_t user2) override;
  int Decompress(TexBuffer& source, TexBuffer& destination) override;

  virtual int EncodeColourTile(const float* tile, uint8_t* out, bool allow3Colours);
  virtual int EncodeDxt5Tile(const float* tile, uint8_t* out);
  virtual int EncodeChannelTile(const float* values, uint8_t* out);
  virtual void DecodeAlphaBlock(const uint8_t* block, float* out);
  virtual void DecodeExplicitAlpha(const uint8_t* block, float* out);
  virtual void DecodeColourBlock(const uint8_t* block, float* tile);
  virtual void DecodeDxt5Block(const uint8_t* block, float* tile);
  virtual void DecodeDxt3Block(const uint8_t* block, float* tile);
  virtual int EncodeAlphaBlock(const float* values, uint8_t* out);
  virtual int EncodeExplicitAlpha(const float* values, uint8_t* out);
  virtual int EncodeColourBlock(const float* tile, uint8_t* out, bool allow3Colours);
  virtual int EncodeDxt5Block(const float* tile, uint8_t* out);
  virtual int EncodeDxt3Block(const float* tile, uint8_t* out);

  bool UsesSse2() const { return m_useSse2; }

 protected:
  virtual uint32_t BlockBytes() const { return 16; }
  // Reads the source tile at (x, y) and encodes it into BlockBytes() bytes.
  virtual void EncodeTileAt(TexBuffer& source, uint32_t x, uint32_t y, uint8_t* block) = 0;
  // Decodes one block and writes it to the destination tile at (x, y).
  virtual void DecodeTileAt(const uint8_t* block, TexBuffer& destination, uint32_t x, uint32_t y) = 0;

 private:
  float* FindWeight(const char* name);
  bool* FindSwitch(const char* name);

  float m_weights[3];
  bool m_optimise;
  bool m_allow6Cluster;
  bool m_useAdaptiveWeighting;
  bool m_useSse2;
};

class TexDxt1Codec : public TexDxtCodec {
 public:
  TexDxt1Codec() : TexDxtCodec(2) {}
  TexBuffer* CreateBuffer(uint32_t width, uint32_t height, uint32_t pitch, uint8_t* data) override;

 protected:
  uint32_t BlockBytes() const override { return 8; }
  void EncodeTileAt(TexBuffer& source, uint32_t x, uint32_t y, uint8_t* block) override;
  void DecodeTileAt(const uint8_t* block, TexBuffer& destination, uint32_t x, uint32_t y) override;
};

class TexDxt3Codec : public TexDxtCodec {
 public:
  TexDxt3Codec() : TexDxtCodec(3) {}

 protected:
  void EncodeTileAt(TexBuffer& source, uint32_t x, uint32_t y, uint8_t* block) override;
  void DecodeTileAt(const uint8_t* block, TexBuffer& destination, uint32_t x, uint32_t y) override;
};

class TexDxt5Codec : public TexDxtCodec {
 public:
  TexDxt5Codec() : TexDxtCodec(4) {}

 protected:
  void EncodeTileAt(TexBuffer& source, uint32_t x, uint32_t y, uint8_t* block) override;
  void DecodeTileAt(const uint8_t* block, TexBuffer& destination, uint32_t x, uint32_t y) override;
};

// DXT5 with the channels rearranged, kinds 5..10 (xGBR, RxBG, RBxG, xRBG,
// RGxB, xGxR). Each kind has one rearrangement for storing and one for
// decoding (a stored channel may be a cleared 0, a decoded one a constant).
class TexSwizzleDxt5Codec : public TexDxtCodec {
 public:
  explicit TexSwizzleDxt5Codec(int kind);
  virtual void ReadSwizzledTile(TexBuffer& source, uint32_t x, uint32_t y, float* tile);
  virtual void WriteSwizzledTile(TexBuffer& destination, uint32_t x, uint32_t y, const float* tile);

 protected:
  void EncodeTileAt(TexBuffer& source, uint32_t x, uint32_t y, uint8_t* block) override;
  void DecodeTileAt(const uint8_t* block, TexBuffer& destination, uint32_t x, uint32_t y) override;

 private:
  const int* m_store;   // per stored R, G, B, A: source element, or -1 for 0
  const int* m_decode;  // per decoded R, G, B, A: stored element, -1 for 0, -2 for 1.0
};

// One channel (red) in one single-channel block, kind 11.
class TexAti1Codec : public TexDxtCodec {
 public:
  TexAti1Codec() : TexDxtCodec(11) {}
  TexBuffer* CreateBuffer(uint32_t width, uint32_t height, uint32_t pitch, uint8_t* data) override;

 protected:
  uint32_t BlockBytes() const override { return 8; }
  void EncodeTileAt(TexBuffer& source, uint32_t x, uint32_t y, uint8_t* block) override;
  void DecodeTileAt(const uint8_t* block, TexBuffer& destination, uint32_t x, uint32_t y) override;
};

// Red and green in two single-channel blocks: kind 12 stores green first
// ("ATI2"), kind 13 red first (BC5). Decoding rebuilds blue as the third
// component of a unit normal and clears alpha.
class TexAti2Codec : public TexDxtCodec {
 public:
  explicit TexAti2Codec(int kind) : TexDxtCodec(kind) {}
  virtual void RebuildZTile(const float* x, const float* y, float* out);
  virtual float RebuildZ(float x, float y);

 protected:
  void EncodeTileAt(TexBuffer& source, uint32_t x, uint32_t y, uint8_t* block) override;
  void DecodeTileAt(const uint8_t* block, TexBuffer& destination, uint32_t x, uint32_t y) override;
};

// DXT5 of (0, G, 0, R); decoding gives (A, G, rebuilt z, 1.0). Kind 14.
class TexDxt5NormalCodec : public TexAti2Codec {
 public:
  TexDxt5NormalCodec() : TexAti2Codec(14) {}

 protected:
  void EncodeTileAt(TexBuffer& source, uint32_t x, uint32_t y, uint8_t* block) override;
  void DecodeTileAt(const uint8_t* block, TexBuffer& destination, uint32_t x, uint32_t y) override;
};
