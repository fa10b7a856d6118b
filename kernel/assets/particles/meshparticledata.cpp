/*
 * Copies, saves and loads a mesh together with its per-triangle particle records. Write and Read
 * must keep the same field order, with the records ahead of the mesh. A load that fails at any
 * point leaves neither part behind.
 */
#include "kernel/assets/particles/meshparticledata.h"

#include <cstring>

#include "kernel/assets/particles/affector.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/streambuffer.h"
#include "libs/toolbox/logsink.h"

namespace {

// Three normal floats, the area and the material id, 4 bytes each. Read fills five 32-bit words
// with this many bytes, so the two must change together.
const int32_t kTriangleRecordBytes = 20;

}  // namespace

MeshParticleData::MeshParticleData() : m_triangles(kParticleMemoryCategory, ALLOCATOR_DEFAULT) {}

MeshParticleData::MeshParticleData(const MeshParticleData& other)
    : MeshData(other), ModelMeshParticleData(), m_triangles(other.m_triangles, kParticleMemoryCategory, ALLOCATOR_DEFAULT) {}

MeshParticleData::~MeshParticleData() { m_triangles.FreeStorage(); }

MeshParticleData& MeshParticleData::operator=(const MeshParticleData& other) {
  MeshData::operator=(other);
  m_triangles.Assign(other.m_triangles);
  return *this;
}

bool MeshParticleData::Write(NativeStreamWriter& writer) const {
  // A failed write returns at once and leaves what was already written in the stream.
  if (!writer.WriteUInt32(static_cast<uint32_t>(m_triangles.Count()))) return false;
  for (const MeshParticleTriangle& t : m_triangles) {
    if (!writer.WriteFloat(t.plane[0]) || !writer.WriteFloat(t.plane[1]) || !writer.WriteFloat(t.plane[2]) ||
        !writer.WriteFloat(t.area) || !writer.WriteInt32(t.materialId))
      return false;
  }
  return MeshData::Write(writer);
}

bool MeshParticleData::Read(StreamBuffer* stream) {
  m_triangles.Clear();
  int count = 0;
  bool ok = stream && ReadCount(stream, kTriangleRecordBytes, "particle triangles", &count);
  for (int i = 0; ok && i < count; ++i) {
    // Taken one at a time: from a stream that cannot tell its size, memory
    // grows only as records arrive.
    uint32_t words[5];
    if (stream->Read(words, kTriangleRecordBytes) != kTriangleRecordBytes) {
      FormLogLine("MeshParticleData: stream ends inside the particle triangles\n");
      ok = false;
      break;
    }
    MeshParticleTriangle t;
    std::memcpy(t.plane, words, 12);
    t.plane[3] = 0.0f;
    std::memcpy(&t.area, &words[3], 4);
    std::memcpy(&t.materialId, &words[4], 4);
    // A failed append clears ok, which ends the loop and skips the mesh.
    ok = m_triangles.PushBack(t);
  }
  // The mesh follows the last record directly, so it can be read only when all the records were
  // taken.
  ok = ok && MeshData::Read(stream);
  if (!ok) {
    // Triangles and mesh are emptied together because record i describes indices 3i to 3i + 2;
    // keeping one without the other would break that pairing.
    m_triangles.Clear();
    m_vertices.Clear();
    m_indices.Clear();
  }
  return ok;
}

// The object comes from plain new and ownership passes to the caller.
ModelMeshParticleData* MakeMeshParticleData() { return new MeshParticleData(); }
