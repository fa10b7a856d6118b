#pragma once
// A prepared cube texture placed in the world. Every cube map with a cube
// texture has one entry in the global registry (its node's session id, the
// texture, the world position when last written); the material effects ask
// the registry for the cube map nearest an object (FindNearest). Cube
// textures come prepared from the assets ("GenerateTexture" is an editor
// command that does nothing here).
#include "kernel/assets/assetref.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/scenegraph/cubemapsource.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/entity/entityref.h"
#include "libs/toolbox/vec.h"

struct CubeMapEntry {
  int32_t key;
  EntityRef texture;
  Vector4 position;
};

class CubeMapNode : public PivotNode {
public:
  static EntityType* s_type;
  static const int kMinTextureSize = 4;  // 16 x 16 faces
  static const int kMaxTextureSize = 9;  // 512 x 512 faces

  explicit CubeMapNode(EntityType* type);
  // The entry goes, then the texture.
  ~CubeMapNode() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(CubeMapNode)); }
  // The entry follows the node.
  void OnTransformChanged(uint32_t flags) override;

  // Takes the texture of that name when its colour buffer is a loaded cube
  // texture (and registers it at the node's world position); anything else
  // leaves the node without texture and without entry.
  void SetTexture(const char* name);
  // The texture's name, "" without one.
  const char* GetTexture() const;
  Texture* GetTextureAsset() const { return m_texture.Get(); }
  int GetTextureSize() const { return m_textureSize; }
  // Clamped to 4..9.
  void SetTextureSize(int size);

  // The texture of the entry nearest position (squared distance; of equal
  // distances the first entry); null without entries or when the winner's
  // texture is gone.
  static Texture* FindNearest(const Vector& position);
  // The entry of that key (the last of several) is written, or a new one
  // appended.
  static void SetRegistryEntry(int32_t key, Texture* texture, const Vector4& position);
  // The first entry of that key goes; nothing without one.
  static void RemoveRegistryEntry(int32_t key);
  static const vec<CubeMapEntry>& GetRegistry();

private:
  void WriteEntry();

  AssetRef<Texture> m_texture;
  int32_t m_textureSize;
};

CubeMapNode* CastToCubeMapNode(Entity* entity);

EntityType* RegisterCubeMapNodeType();
void UnregisterCubeMapNodeType();

// The material effects' view of the registry: the colour buffer of the
// nearest cube map.
CubeMapSource* GetCubeMapNodeSource();
