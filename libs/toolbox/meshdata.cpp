/*
 * Keeps a mesh as two arrays, vertices and 32-bit indices, and moves them to and from a stream.
 * Write and Read share one layout: vertex count, packed vertices, index count, indices. Read
 * checks each count with ReadCount before ReadElements allocates for it, and a failure at either
 * array leaves both empty.
 */
#include "libs/toolbox/meshdata.h"

#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/streambuffer.h"
#include "libs/memory/allocatorids.h"
#include "libs/toolbox/logsink.h"

static_assert(sizeof(Vector) == 12, "the stream form stores a vertex as three packed floats");

namespace {

// Elements taken at a time from a stream that cannot tell its size (a
// compressed derived file): memory grows only as the elements arrive.
const int kMeshDataReadStep = 16384;

}  // namespace

bool MeshData::ReadCount(StreamBuffer* stream, int32_t elementBytes, const char* what, int* count) {
  uint32_t n = 0;
  if (stream->Read(&n, 4) != 4) {
    FormLogLine("MeshData: stream ends before the %s count\n", what);
    return false;
  }
  const int64_t remaining = stream->GetBytesLeft();
  // GetBytesLeft is negative when the size is unknown, and then only the count limit applies. The
  // product is taken in 64 bits because 400,000,000 vertices of 12 bytes would overflow 32.
  if (n > static_cast<uint32_t>(vec<uint32_t>::kMaxCount) ||
      (remaining >= 0 && static_cast<int64_t>(n) * elementBytes > remaining)) {
    FormLogLine("MeshData: %u %s do not fit the %lld bytes left in the stream\n", n, what,
                static_cast<long long>(remaining));
    return false;
  }
  *count = static_cast<int>(n);
  return true;
}

namespace {

// Resizes v to n (raising the capacity to exactly n when it is smaller) and
// reads its bytes; from a stream that cannot tell its size, a step at a
// time.
template <typename T>
bool ReadElements(StreamBuffer* stream, vec<T>& v, int n, const char* what) {
  const bool sized = stream->GetBytesLeft() >= 0;
  int done = 0;
  // The body runs once even for n = 0, so the array is still resized to nothing. For 40000
  // elements from a stream of unknown size, the steps are 16384, 16384 and 7232.
  do {
    const int step = sized || n - done < kMeshDataReadStep ? n - done : kMeshDataReadStep;
    if (!v.Resize(done + step)) {
      FormLogLine("MeshData: no memory for %d %s\n", n, what);
      return false;
    }
    const int32_t bytes = static_cast<int32_t>(sizeof(T)) * step;
    if (step > 0 && stream->Read(v.Data() + done, bytes) != bytes) {
      FormLogLine("MeshData: stream ends inside the %s\n", what);
      return false;
    }
    done += step;
  } while (done < n);
  return true;
}

}  // namespace

MeshData::MeshData() : m_vertices(kMemoryCategory, ALLOCATOR_DEFAULT), m_indices(kMemoryCategory, ALLOCATOR_DEFAULT) {}

MeshData::MeshData(const MeshData& other)
    : m_vertices(other.m_vertices, kMemoryCategory, ALLOCATOR_DEFAULT),
      m_indices(other.m_indices, kMemoryCategory, ALLOCATOR_DEFAULT) {}

MeshData::~MeshData() {
  m_indices.FreeStorage();
  m_vertices.FreeStorage();
}

MeshData& MeshData::operator=(const MeshData& other) {
  m_vertices.Assign(other.m_vertices);
  m_indices.Assign(other.m_indices);
  return *this;
}

bool MeshData::Write(NativeStreamWriter& writer) const {
  const uint32_t vertexCount = static_cast<uint32_t>(m_vertices.Count());
  const uint32_t indexCount = static_cast<uint32_t>(m_indices.Count());
  // The array length is in 32-bit words, three per vertex, and the chain stops at the first failed
  // write.
  return writer.WriteUInt32(vertexCount) && writer.WriteArray32(GetVertexData(), vertexCount * 3) &&
         writer.WriteUInt32(indexCount) && writer.WriteArray32(GetIndexData(), indexCount);
}

bool MeshData::Read(StreamBuffer* stream) {
  int n = 0;
  int m = 0;
  // The calls must keep the order of the stream; a null stream fails before it is used.
  const bool ok = stream && ReadCount(stream, 12, "vertices", &n) && ReadElements(stream, m_vertices, n, "vertices") &&
                  ReadCount(stream, 4, "indices", &m) && ReadElements(stream, m_indices, m, "indices");
  if (!ok) {
    m_vertices.Clear();
    m_indices.Clear();
  }
  return ok;
}

AABB MeshData::GetBounds() const {
  const int n = m_vertices.Count();
  if (n == 0) return AABB(Vector4(0.0f, 0.0f, 0.0f, 0.0f), Vector4(0.0f, 0.0f, 0.0f, 0.0f));
  // Starting from the first vertex, not from zero, keeps the origin out of the box: vertices at x
  // = 5 and 7 give 5 to 7.
  Vector lo = m_vertices[0];
  Vector hi = m_vertices[0];
  for (int i = 1; i < n; ++i) {
    const Vector& v = m_vertices[i];
    for (int k = 0; k < 3; ++k) {
      if (lo[k] > v[k]) lo[k] = v[k];
      if (hi[k] < v[k]) hi[k] = v[k];
    }
  }
  return AABB(Vector4(lo, 0.0f), Vector4(hi, 0.0f));
}
