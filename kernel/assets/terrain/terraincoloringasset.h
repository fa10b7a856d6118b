#pragma once
// The ambient-occlusion colouring of a terrain ("terrainColoringAsset"):
// an 8-bit W x H texture the terrain's lighting is multiplied by, made from
// a raw occlusion texture (filled by the editor's ray casting) through the
// brightness and contrast controls and an optional 3 x 3 blur.
//
// Info file (binary, little endian): i32 version (3), W, H, texels per quad
// along x and z, f32 brightness, contrast, i32 rays, f32 ray length, bytes
// useTerrainAO and randomDistribution, the W x H final texels row by row,
// and from version 2 on the blur byte.
//
// Derived body: W, H, the two texel densities, brightness, contrast, rays,
// ray length, the three switches; for the Editor kind the raw texture; the
// final texture (its texels in the stream data).
#include <cstdint>

#include "kernel/assets/asset.h"

class TextureBuffer;
struct TextureGfxDataRecord;

class TerrainColoringAsset : public Asset {
public:
  static AssetType* s_type;
  static AssetType* Register();
  static void Unregister();
  static Asset* Create(void* memory, AssetType* type);
  static const int kInfoVersion = 3;

  explicit TerrainColoringAsset(AssetType* type);
  ~TerrainColoringAsset() override;

  // --- Asset.
  int32_t GetObjectMemorySize() const override;
  int32_t GetDataMemorySize() const override;
  int32_t GetGfxMemorySize() const override;
  int GetFileCount() const override { return 2; }
  bool LoadSource(StreamBuffer& source) override;
  void SaveInfoFile(const char* path) override;
  void WriteDerived(NativeStreamWriter& writer, NativeStreamWriter* streamWriter) override;
  bool ReadDerived(StreamBuffer& stream) override;
  void CreateStreamDataHandle(void** handle) override;
  void ReadStreamData(StreamBuffer& stream, void* handle) override;
  void FinishStreamData(void** handle, StreamDataList* list) override;
  void ReleaseStreamData() override;
  void ActivateStreamData(StreamDataList* list, void** word) override;

  // Reads the info file at the path; warns and fails when it is missing.
  bool LoadInfoFile(const char* path);
  bool ReadInfo(StreamBuffer& stream);
  bool WriteInfo(StreamBuffer& stream) const;

  // Makes both textures W x H (the raw one all 255).
  bool CreateTextures(int width, int height);
  // The final texels from the raw ones through brightness, contrast and
  // the blur; nothing without both textures.
  void Retone();
  // The raw occlusion becomes 255 everywhere, then re-tones.
  void ClearTexture();

  bool GetUseTerrainAO() const { return m_useTerrainAO; }
  void SetUseTerrainAO(bool on) { m_useTerrainAO = on; }
  int32_t GetNumberOfRays() const { return m_numberOfRays; }
  void SetNumberOfRays(int32_t rays) { m_numberOfRays = rays == 0 ? 1 : rays; }
  float GetRaycastLength() const { return m_raycastLength; }
  void SetRaycastLength(float length) { m_raycastLength = length; }
  bool GetRandomDistribution() const { return m_randomDistribution; }
  void SetRandomDistribution(bool on) { m_randomDistribution = on; }
  int32_t GetAmbientOcclusionTextureWidth() const { return m_ambientTextureWidth; }
  void SetAmbientOcclusionTextureWidth(int32_t width) { m_ambientTextureWidth = width; }
  int32_t GetAmbientOcclusionTextureHeight() const { return m_ambientTextureHeight; }
  void SetAmbientOcclusionTextureHeight(int32_t height) { m_ambientTextureHeight = height; }
  float GetAmbientOcclusionBrightness() const { return m_brightness; }
  void SetAmbientOcclusionBrightness(float brightness);
  float GetAmbientOcclusionContrast() const { return m_contrast; }
  void SetAmbientOcclusionContrast(float contrast);
  bool GetBlurTexture() const { return m_blurTexture; }
  void SetBlurTexture(bool on);
  int32_t GetNumberBlurPasses() const { return m_numberOfBlurPasses; }
  void SetNumberOfBlurPasses(int32_t passes) { m_numberOfBlurPasses = passes; }

  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  TextureBuffer* GetFinalTexture() const { return m_finalTexture; }
  TextureBuffer* GetRawTexture() const { return m_rawTexture; }

private:
  // The settings both file forms hold after the size, in their order.
  struct Settings {
    int32_t texelsX, texelsZ;
    float brightness, contrast;
    int32_t rays;
    float length;
    uint8_t ao, random;
  };
  static Settings ReadSettings(StreamBuffer& stream);
  void ApplySettings(const Settings& settings);

  TextureBuffer* m_finalTexture;
  TextureBuffer* m_rawTexture;
  int32_t m_ambientTextureWidth;
  int32_t m_ambientTextureHeight;
  int32_t m_width;
  int32_t m_height;
  float m_brightness;
  float m_contrast;
  int32_t m_numberOfRays;
  int32_t m_numberOfBlurPasses;
  float m_raycastLength;
  bool m_randomDistribution;
  bool m_useTerrainAO;
  bool m_blurTexture;
};

TerrainColoringAsset* CastToTerrainColoringAsset(Entity* entity);
