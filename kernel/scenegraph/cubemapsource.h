#pragma once
// The cube-map nodes as the material effects see them: the colour buffer of
// the cube map nearest a point (CubeMapNode::FindNearest). The node class
// installs the source; while none is installed no cube map is found.
#include "libs/toolbox/vector.h"

class TextureBuffer;

class CubeMapSource {
public:
  virtual ~CubeMapSource() {}
  // The nearest cube map's colour buffer, or null.
  virtual TextureBuffer* FindNearest(const Vector& position) = 0;
};

CubeMapSource* GetCubeMapSource();
CubeMapSource* SetCubeMapSource(CubeMapSource* source);
// The installed source's answer, null without one.
TextureBuffer* FindNearestCubeMap(const Vector& position);
