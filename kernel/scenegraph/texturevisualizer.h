#pragma once
// A debug node that shows one render target or texture of the graphics
// device in a fixed square of the screen (100 to 500 pixels). Every instance
// is in a process-wide list, which the 2D render walks.
#include <cstdint>

#include "kernel/scenegraph/node.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class TextureBuffer;

class TextureVisualizer : public Node {
public:
  // Indices up to this one name render targets; above, created textures.
  static const int kLastRenderTarget = 20;

  explicit TextureVisualizer(EntityType* type);
  ~TextureVisualizer() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(TextureVisualizer)); }

  int GetTextureIndex() const { return m_textureIndex; }
  void SetTextureIndex(int index);
  const char* GetTextureName() const { return m_textureName.CStr(); }
  // The texture shown: a render target of the table (when one is given) or
  // the device's created texture index - 21.
  TextureBuffer* GetShownTexture() const;
  void Draw();

  static const vec<TextureVisualizer*>& GetAll();
  // The renderer's render-target table (null until the renderer gives one).
  typedef TextureBuffer* (*RenderTargetSource)(int index);
  static void SetRenderTargetSource(RenderTargetSource source);

  static EntityType* s_type;

private:
  int32_t m_textureIndex = 0;
  Str m_textureName;
};

EntityType* RegisterTextureVisualizerType();
void UnregisterTextureVisualizerType();
