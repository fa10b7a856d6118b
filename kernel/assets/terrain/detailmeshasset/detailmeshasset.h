#pragma once
// A template of small meshes the terrain scatters over its cells the way
// it scatters grass ("detailmeshasset"): every pivot of the source model
// whose level of detail 0 holds exactly one mesh gives one variation,
// converted into two terrain-following copies (grassasset.h's vertex
// layout: copy A for cells split along (0, 1)-(1, 0), copy B for cells
// split along (0, 0)-(1, 1)). The editor converts on loading the info
// file; the game reads the converted buffers from derived data.
//
// Derived body: the header, the vertex buffer's header, the index
// buffer's header. Stream data: for each of the lists (first indices,
// second indices, triangle counts) an int32 count and the values, then
// the vertex and index contents.
#include <cstdint>

#include "kernel/assets/asset.h"
#include "kernel/assets/assetref.h"
#include "libs/toolbox/vec.h"

class IndexBuffer;
class ModelRes;
class VertexBuffer;

typedef vec<int32_t, VecIndirectPtr> DetailIndexList;

class DetailMeshAsset : public Asset {
public:
  static AssetType* s_type;
  static AssetType* Register();
  static void Unregister();
  static Asset* Create(void* memory, AssetType* type);

  enum LightModel { LIGHT_TERRAIN_NORMAL = 0, LIGHT_MESH_NORMAL = 1, LIGHT_COMPLEX = 2 };

  explicit DetailMeshAsset(AssetType* type);
  ~DetailMeshAsset() override;

  // --- Asset.
  int32_t GetObjectMemorySize() const override;
  int32_t GetDataMemorySize() const override;
  int32_t GetGfxMemorySize() const override { return 0; }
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

  // Either info form; converts after a successful read.
  bool ReadInfo(StreamBuffer& stream, const char* path);
  bool WriteInfo(StreamBuffer& stream);

  // Rebuilds both buffers and the lists from the model (nothing while
  // suppressed; no buffers without a model whose stream data are loaded).
  void ConvertDetailMeshes();

  VertexBuffer* GetVertexBuffer() const { return m_vertexBuffer; }
  IndexBuffer* GetIndexBuffer() const { return m_indexBuffer; }
  int GetMeshCount() const { return m_triangleCounts.Count(); }
  int32_t GetFirstIndex(int mesh) const { return m_firstIndices[mesh]; }
  int32_t GetSecondIndex(int mesh) const { return m_secondIndices[mesh]; }
  int32_t GetTriangleCount(int mesh) const { return m_triangleCounts[mesh]; }
  ModelRes* GetModelAsset() const { return m_model.Get(); }

  // --- Properties.
  const char* GetTemplateName() const { return m_templateName.CStr(); }
  void SetTemplateName(const char* name) { m_templateName = name ? name : ""; }
  const char* GetModel() const;
  void SetModel(const char* name);
  int32_t GetLightModelAsInt() const { return m_lightModel; }
  void SetLightModelAsInt(int32_t model) { m_lightModel = model; }
  float GetMovementPower() const { return m_movePower; }
  void SetMovementPower(float value) { m_movePower = value; }
  float GetSinModulator() const { return m_sinMod; }
  void SetSinModulator(float value) { m_sinMod = value; }
  float GetCosModulator() const { return m_cosMod; }
  void SetCosModulator(float value) { m_cosMod = value; }
  bool GetUseConstantAmbientOcc() const { return m_useConstantAmbient; }
  void SetUseConstantAmbientOcc(bool on) { m_useConstantAmbient = on; }
  float GetAmbientOccHeight() const { return m_ambientHeight; }
  void SetAmbientOccHeight(float value) { m_ambientHeight = value; }
  float GetRange() const { return m_range; }
  void SetRange(float value) { m_range = value; }

private:
  void DeleteContents();

  int32_t m_lightModel;
  CategoryStr<kAssetMemoryCategory> m_templateName;
  AssetRef<ModelRes> m_model;
  float m_movePower;
  float m_sinMod;
  float m_cosMod;
  float m_ambientHeight;
  bool m_useConstantAmbient;
  float m_range;
  VertexBuffer* m_vertexBuffer;
  IndexBuffer* m_indexBuffer;
  DetailIndexList m_firstIndices;
  DetailIndexList m_secondIndices;
  DetailIndexList m_triangleCounts;
  bool m_generationSuppressed;
};

DetailMeshAsset* CastToDetailMeshAsset(Entity* entity);
