/*
 * Makes cube-map nodes for tests: each addition writes and loads a small cube texture, creates a
 * node, stands it at its point and hands it the texture. The constructor installs these nodes as
 * the cube map source and keeps the one it replaced, which the destructor puts back. The nodes sit
 * in one list in the order they were made, and that order is the index Move takes.
 */
#include "tests/kernel/rendering/cubemapnodekit.h"

#include <string>

#include "kernel/scenegraph/effects/cubemapnode.h"
#include "kernel/scenegraph/effects/gfxeffect.h"
#include "kernel/script/entity/entitytype.h"
#include "tests/support/textureassetkit.h"

namespace {

uint32_t GreyTexel(int, int) { return 0xFF808080u; }

}  // namespace

CubeMapNodeKit::CubeMapNodeKit(TextureAssetKit& textures)
    : m_textures(textures), m_previous(nullptr), m_ownsType(CubeMapNode::s_type == nullptr) {
  // m_ownsType was settled in the initialiser list, before this call, so it still says whether the
  // type was missing.
  RegisterCubeMapNodeType();
  m_previous = SetCubeMapSource(GetCubeMapNodeSource());
}

CubeMapNodeKit::~CubeMapNodeKit() {
  // The nodes go while their type is still registered.
  Clear();
  SetCubeMapSource(m_previous);
  if (m_ownsType) UnregisterCubeMapNodeType();
}

TextureBuffer* CubeMapNodeKit::Add(const Vector& position, uint32_t (*texel)(int x, int y)) {
  // Clear leaves m_made alone, so no path is used twice.
  const std::string path = "/textures/cubemapnode" + std::to_string(m_made++) + ".bmp";
  TextureAssetRecipe recipe;
  recipe.path = path.c_str();
  recipe.width = recipe.height = kFace;
  recipe.colour = texel ? texel : GreyTexel;
  recipe.cube = true;
  if (!m_textures.Load(recipe)) return nullptr;
  CubeMapNode* node = CastToCubeMapNode(CubeMapNode::s_type->CreateInstance(0));
  if (!node) return nullptr;
  m_nodes.push_back(node);
  Move(m_nodes.size() - 1, position);
  node->SetTexture(recipe.path);
  return LoadedColourBuffer(node->GetTextureAsset());
}

TextureBuffer* CubeMapNodeKit::AddWithNeighbours(const Vector& at) {
  TextureBuffer* centre = Add(at);
  const Vector steps[3] = {Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)};
  for (const Vector& step : steps)
    if (!Add(at + step) || !Add(at - step)) return nullptr;
  return centre;
}

void CubeMapNodeKit::Move(size_t index, const Vector& position) {
  m_nodes[index]->GetTransform().SetWorldPosition(position);
  m_nodes[index]->UpdateWorldTransform();
}

void CubeMapNodeKit::Clear() {
  for (CubeMapNode* node : m_nodes) DeleteEntity(node);
  m_nodes.clear();
}
