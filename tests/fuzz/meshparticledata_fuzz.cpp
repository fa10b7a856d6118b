// MeshParticleData::Read: data read back writes exactly the bytes it
// consumed (the plane distance is not stored, so nothing is lost); a refused
// stream leaves the data empty; no read goes past the stream.
#include <cstdint>
#include <cstring>

#include "kernel/assets/particles/meshparticledata.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

void CheckMeshParticles(StreamBuffer& stream, const uint8_t* data, size_t size, bool sizeKnown) {
  MeshParticleData mesh;
  const bool read = mesh.Read(&stream);
  if (!read) {
    FUZZ_CHECK(mesh.GetTriangles().Count() == 0 && mesh.GetVertexCount() == 0 && mesh.GetIndexCount() == 0);
    return;
  }
  const int64_t bytes = 12 + static_cast<int64_t>(mesh.GetTriangles().Count()) * 20 +
                        static_cast<int64_t>(mesh.GetVertexCount()) * 12 +
                        static_cast<int64_t>(mesh.GetIndexCount()) * 4;
  FUZZ_CHECK(bytes <= static_cast<int64_t>(size));
  if (sizeKnown) FUZZ_CHECK(stream.Tell() == bytes);
  MemoryStreamBuffer out;
  NativeStreamWriter writer(PLATFORM_PC, &out);
  MeshParticleData copy(mesh);
  FUZZ_CHECK(copy.Write(writer));
  FUZZ_CHECK(out.GetSize() == bytes);
  FUZZ_CHECK(std::memcmp(out.GetData(), data, static_cast<size_t>(bytes)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  MemoryStreamBuffer memory(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), false);
  CheckMeshParticles(memory, data, size, true);
  FuzzByteStream unknown(data, size);
  CheckMeshParticles(unknown, data, size, false);
  return 0;
}
