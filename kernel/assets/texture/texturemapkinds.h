#pragma once
// The map kinds the effects ask sheets and textures for
// (TextureSheet::GetTextureBuffer and HasMap, Texture::GetBuffer). They are
// not the order of a sheet's map slots.
enum TextureMapKind {
  MAPKIND_COLOUR = 0,
  MAPKIND_NORMAL = 2,
  MAPKIND_HEIGHT = 3,
  MAPKIND_SPECULAR = 4,
  MAPKIND_GLOW = 5,
  MAPKIND_FALLOFF = 6,
  MAPKIND_AMBIENT_OCCLUSION = 7,
  MAPKIND_SPECULAR_SIZE = 8
};
