// ReadCollisionVolume: a volume read back writes the bytes it consumed again;
// an unused shape type or a short stream gives no volume.
#include <cstdint>
#include <cstring>
#include <memory>

#include "kernel/collision/physx/physx_collisionvolume.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

// Here `data` must be the bytes behind `stream` from its very start, since the written copy is
// compared from offset 0 and its length with `Tell()`.
void CheckVolume(StreamBuffer& stream, const uint8_t* data, size_t size) {
  std::unique_ptr<CollisionVolume> volume(ReadCollisionVolume(&stream));
  if (!volume) return;
  MemoryStreamBuffer out;
  NativeStreamWriter writer(PLATFORM_PC, &out);
  FUZZ_CHECK(volume->Write(writer));
  FUZZ_CHECK(static_cast<size_t>(out.GetSize()) <= size);
  // Input after the volume is allowed: for a 100-byte input whose volume takes 40, both sides are
  // 40 and the last 60 bytes are not compared.
  FUZZ_CHECK(static_cast<int64_t>(out.GetSize()) == stream.Tell());
  FUZZ_CHECK(std::memcmp(out.GetData(), data, static_cast<size_t>(out.GetSize())) == 0);
  const AABB bounds = volume->GetLocalBounds();
  (void)bounds;
  if (volume->IsMesh()) FUZZ_CHECK(volume->GetMeshData()->GetTriangleCount() >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  MemoryStreamBuffer memory(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), false);
  CheckVolume(memory, data, size);
  // The first pass has moved `memory` forward, so the second starts on a fresh stream of another
  // class over the same bytes.
  FuzzByteStream unknown(data, size);
  CheckVolume(unknown, data, size);
  return 0;
}
