#pragma once
// The triangle mesh of one model pivot prepared for particle work: per
// triangle its plane, area and material id, then the mesh itself. The model
// resource keeps a list per pivot (made when the model is cooked, kept in
// its derived stream); the surface spawner scatters particles over them.
//
// Stream form: u32 record count; per record 20 bytes (normal x, y, z,
// area, material id; the plane distance is not stored and reads back 0);
// then the mesh's own form.
#include <cstdint>

#include "kernel/assets/model/modelres.h"
#include "libs/toolbox/meshdata.h"
#include "libs/toolbox/vec.h"

struct MeshParticleTriangle {
  float plane[4];  // normal x, y, z and the plane distance
  float area;
  int32_t materialId;
};

class MeshParticleData : public MeshData, public ModelMeshParticleData {
public:
  MeshParticleData();
  MeshParticleData(const MeshParticleData& other);
  ~MeshParticleData() override;
  MeshParticleData& operator=(const MeshParticleData& other);

  bool Write(NativeStreamWriter& writer) const override;
  // A count the bytes left cannot hold, a short read or a failed allocation
  // empties the data and answers false.
  bool Read(StreamBuffer* stream) override;
  bool Read(StreamBuffer& stream) override { return Read(&stream); }
  ModelMeshParticleData* Clone() const override { return new MeshParticleData(*this); }

  // Record i belongs to the triangle of indices 3i, 3i + 1, 3i + 2.
  vec<MeshParticleTriangle>& GetTriangles() { return m_triangles; }
  const vec<MeshParticleTriangle>& GetTriangles() const { return m_triangles; }

private:
  vec<MeshParticleTriangle> m_triangles;
};

// The model resource's maker of mesh particle data (installed with the
// particle types).
ModelMeshParticleData* MakeMeshParticleData();
