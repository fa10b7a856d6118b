#pragma once
// Stands in for the cube-map nodes until they exist: a list of cube maps at
// points; FindNearest answers the nearest one's buffer and journals every
// point it was asked about. Installs itself for its lifetime.
#include <vector>

#include "kernel/scenegraph/cubemapsource.h"

class FakeCubeMaps : public CubeMapSource {
public:
  FakeCubeMaps();
  ~FakeCubeMaps() override;
  TextureBuffer* FindNearest(const Vector& position) override;
  void Add(const Vector& position, TextureBuffer* buffer) { maps.push_back({position, buffer}); }

  struct Map {
    Vector position;
    TextureBuffer* buffer;
  };
  std::vector<Map> maps;
  std::vector<Vector> asked;

private:
  CubeMapSource* m_previous;
};
