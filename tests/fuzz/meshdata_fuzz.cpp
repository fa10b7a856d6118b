// MeshData::Read: a mesh read back is exactly the bytes it consumed (written
// again for the PC it gives the same stream); a refused stream leaves it empty.
#include <cstdint>
#include <cstring>

#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/toolbox/meshdata.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

void CheckMesh(StreamBuffer& stream, const uint8_t* data, size_t size, bool sizeKnown) {
  MeshData mesh;
  const bool read = mesh.Read(&stream);
  if (!read) {
    FUZZ_CHECK(mesh.GetVertexCount() == 0 && mesh.GetIndexCount() == 0);
    return;
  }
  const int64_t bytes = 8 + static_cast<int64_t>(mesh.GetVertexCount()) * 12 +
                        static_cast<int64_t>(mesh.GetIndexCount()) * 4;
  FUZZ_CHECK(bytes <= static_cast<int64_t>(size));
  if (sizeKnown) FUZZ_CHECK(stream.Tell() == bytes);
  MemoryStreamBuffer out;
  NativeStreamWriter writer(PLATFORM_PC, &out);
  FUZZ_CHECK(mesh.Write(writer));
  FUZZ_CHECK(out.GetSize() == bytes);
  FUZZ_CHECK(std::memcmp(out.GetData(), data, static_cast<size_t>(bytes)) == 0);
  const AABB box = mesh.GetBounds();
  (void)box;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  MemoryStreamBuffer memory(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), false);
  CheckMesh(memory, data, size, true);
  FuzzByteStream unknown(data, size);
  CheckMesh(unknown, data, size, false);
  return 0;
}
