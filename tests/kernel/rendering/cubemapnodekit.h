#pragma once
// Real cube-map nodes for the material effects' tests: each node holds a
// cube texture of its own (4 x 4 faces), written and loaded through the
// texture kit, and stands at a point of the world, so an effect asking for
// the cube map nearest a point gets the real registry's answer. The kit
// registers the node type when nobody has and installs the nodes as the
// effects' cube maps for its lifetime. The scene-graph types and the
// texture kit come before it and go after it.
#include <cstdint>
#include <vector>

#include "libs/toolbox/vector.h"

class CubeMapNode;
class CubeMapSource;
class TextureAssetKit;
class TextureBuffer;

class CubeMapNodeKit {
public:
  static const int kFace = 4;

  explicit CubeMapNodeKit(TextureAssetKit& textures);
  ~CubeMapNodeKit();

  CubeMapNodeKit(const CubeMapNodeKit&) = delete;
  CubeMapNodeKit& operator=(const CubeMapNodeKit&) = delete;

  // A node at position whose cube texture is cut from the texture kit's
  // cross of texel(x, y) (grey without one); its colour buffer, null when
  // the texture or the node could not be made.
  TextureBuffer* Add(const Vector& position, uint32_t (*texel)(int x, int y) = nullptr);
  // A node at `at` and six more one unit away along each axis: the first
  // answers a lookup only within half a unit of `at` on every axis. Its
  // colour buffer, null on failure.
  TextureBuffer* AddWithNeighbours(const Vector& at);
  void Move(size_t index, const Vector& position);
  // Every node goes, and with it its registry entry.
  void Clear();
  CubeMapNode* Node(size_t index) const { return m_nodes[index]; }

private:
  TextureAssetKit& m_textures;
  std::vector<CubeMapNode*> m_nodes;
  CubeMapSource* m_previous;
  bool m_ownsType;
  int m_made = 0;
};
