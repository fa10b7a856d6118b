#pragma once
// A grass template ("grass"): the blade texture atlas, blade sizes, the
// wind and interaction parameters the grass effects and the grass collider
// read, and a vertex buffer of pre-built blade patches the terrain draws
// once per grass cell. The patches are generated from the parameters and
// the seed, so the stored forms (the XML info file, the derived header)
// carry the parameters only.
//
// The buffer holds numVariations x 12 x density vertices: per variation,
// density blades of six vertices built for cells split along
// (0, 1)-(1, 0) (copy A), then the same blades for cells split along
// (0, 0)-(1, 1) (copy B).
#include <cstdint>

#include "kernel/assets/asset.h"
#include "kernel/assets/assetref.h"
#include "libs/toolbox/str.h"

class Texture;
class VertexBuffer;

// The 60-byte vertex of blades and converted detail meshes (vertex
// declaration 7). Corner bytes name the cell corners (0 = (0, 0),
// 1 = (1, 0), 2 = (0, 1), 3 = (1, 1)) of the terrain triangle under the
// vertex; the triangle coordinates place it inside that triangle.
struct GrassVertex {
  float position[3];
  float normal[3];
  uint8_t corners[4];
  float uv[2];
  // Blades: blade number, sway weight and 4 unwritten bytes; detail
  // meshes: the tangent.
  float extra[3];
  float triangle[3];
};
static_assert(sizeof(GrassVertex) == 60, "a grass vertex is 60 bytes");

const int kGrassVertexFormat = 7;
// Every variation draws this many blade slots whatever its density.
const int kGrassBladeSlots = 250;
const int kGrassMaxVariations = 32;

// The corner bytes and triangle coordinates of a point (x, z) of the unit
// cell, for the cell's two diagonal splits.
void FillGrassCornersSplitA(GrassVertex& vertex, float x, float z);
void FillGrassCornersSplitB(GrassVertex& vertex, float x, float z);

class GrassAsset : public Asset {
public:
  static AssetType* s_type;
  static AssetType* Register();
  static void Unregister();
  static Asset* Create(void* memory, AssetType* type);

  explicit GrassAsset(AssetType* type);
  ~GrassAsset() override;

  // --- Asset.
  int32_t GetObjectMemorySize() const override;
  int32_t GetDataMemorySize() const override { return 0; }
  int32_t GetGfxMemorySize() const override { return 0; }
  int GetFileCount() const override { return 2; }
  bool LoadSource(StreamBuffer& source) override;
  void SaveInfoFile(const char* path) override;
  void WriteDerived(NativeStreamWriter& writer, NativeStreamWriter* streamWriter) override;
  bool ReadDerived(StreamBuffer& stream) override;

  // Either info form from an open stream (path names it in the warning);
  // generates the blades after a successful read.
  bool ReadInfo(StreamBuffer& stream, const char* path);
  // The XML info form.
  bool WriteInfo(StreamBuffer& stream);

  // Rebuilds the blade buffer from the parameters (nothing while
  // generation is suppressed). A negative density makes no buffer.
  void GenerateBlades();
  void GenerateNewRandSeed();

  VertexBuffer* GetBladeBuffer() const { return m_bladeBuffer; }
  Texture* GetTextureAsset() const { return m_texture.Get(); }

  // --- Properties.
  const char* GetTemplateName() const { return m_templateName.CStr(); }
  void SetTemplateName(const char* name) { m_templateName = name ? name : ""; }
  int32_t GetRandSeed() const { return m_randSeed; }
  void SetRandSeed(int32_t seed);
  const char* GetTexture() const;
  void SetTexture(const char* name);
  int32_t GetNumVariations() const { return m_numVariations; }
  void SetNumVariations(int32_t count);
  int32_t GetDensity() const { return m_density; }
  void SetDensity(int32_t density);
  int32_t GetNumUCells() const { return m_numUCells; }
  void SetNumUCells(int32_t cells);
  int32_t GetNumVCells() const { return m_numVCells; }
  void SetNumVCells(int32_t cells);
  float GetWidth() const { return m_width; }
  void SetWidth(float value);
  float GetWidthVariance() const { return m_widthVariance; }
  void SetWidthVariance(float value);
  float GetHeight() const { return m_height; }
  void SetHeight(float value);
  float GetHeightVariance() const { return m_heightVariance; }
  void SetHeightVariance(float value);
  float GetMovementPower() const { return m_movePower; }
  void SetMovementPower(float value) { m_movePower = value; }
  float GetSinModulator() const { return m_sinMod; }
  void SetSinModulator(float value) { m_sinMod = value; }
  float GetCosModulator() const { return m_cosMod; }
  void SetCosModulator(float value) { m_cosMod = value; }
  float GetAmbientOccHeight() const { return m_ambientHeight; }
  void SetAmbientOccHeight(float value) { m_ambientHeight = value; }
  bool GetUseConstantAmbientOcc() const { return m_constantAmbient; }
  void SetUseConstantAmbientOcc(bool on) { m_constantAmbient = on; }
  float GetRange() const { return m_range; }
  void SetRange(float value) { m_range = value; }
  float GetLODRange() const { return m_lodRange; }
  void SetLODRange(float value) { m_lodRange = value; }
  float GetLODFactor() const { return m_lodFactor; }
  void SetLODFactor(float value) { m_lodFactor = value; }
  float GetSphereInsertLength() const { return m_sphereInsertionDelay; }
  void SetSphereInsertLength(float value) { m_sphereInsertionDelay = value; }
  float GetCollisionPower() const { return m_collisionPower; }
  void SetCollisionPower(float value) { m_collisionPower = value; }
  float GetFadeFactor() const { return m_fadeFactor; }
  void SetFadeFactor(float value) { m_fadeFactor = value; }
  float GetSpeedFactor() const { return m_characterSpeedFactor; }
  void SetSpeedFactor(float value) { m_characterSpeedFactor = value; }
  float GetSwayFactor() const { return m_characterSwayFactor; }
  void SetSwayFactor(float value) { m_characterSwayFactor = value; }

private:
  void GenerateVariation(class MersenneTwister& random, GrassVertex* out, int variation) const;

  CategoryStr<kAssetMemoryCategory> m_templateName;
  int32_t m_randSeed;
  AssetRef<Texture> m_texture;
  int32_t m_numVariations;
  int32_t m_density;
  int32_t m_numUCells;
  int32_t m_numVCells;
  float m_width;
  float m_widthVariance;
  float m_height;
  float m_heightVariance;
  float m_movePower;
  float m_sinMod;
  float m_cosMod;
  float m_ambientHeight;
  bool m_constantAmbient;
  float m_range;
  float m_lodRange;
  float m_lodFactor;
  float m_sphereInsertionDelay;
  float m_collisionPower;
  float m_fadeFactor;
  float m_characterSpeedFactor;
  float m_characterSwayFactor;
  VertexBuffer* m_bladeBuffer;
  bool m_generationSuppressed;
};

GrassAsset* CastToGrassAsset(Entity* entity);
