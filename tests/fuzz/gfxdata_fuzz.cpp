// The graphics readers of derived files: the first byte picks one.
//   0: a texture (Gfx::ReadTexture, then its levels through the graphics-data
//      records): accepted only when the stream holds the levels it announces.
//   1: a mesh buffer (MeshBuffer::Read): accepted data are consumed exactly
//      and written again for the PC to the same number of bytes.
//   2: cloth mesh data (ClothMeshData::Read): written again to the same bytes.
//   3: shader code as a cache file holds it (CreateDeviceShader): the device
//      never reads past the code.
#include <cstdint>
#include <cstring>
#include <vector>

#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/rendering/clothmeshdata.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

Gfx& Device() {
  static Gfx* gfx = [] {
    FuzzWorkFolder();
    D3D9Recorder::Get().SetEnabled(false);
    return CreateGfx(64, 36, 64, 36, 0);
  }();
  return *gfx;
}

void CheckTexture(const uint8_t* data, size_t size) {
  MemoryStreamBuffer stream(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), false);
  TextureBuffer* texture = Device().ReadTexture(0, &stream);
  if (!texture) return;
  TextureGfxDataRecord* record = texture->BeginGfxData();
  texture->ReadGfxData(&stream, record);
  texture->EndGfxData(record, nullptr);
  FUZZ_CHECK(stream.Tell() <= static_cast<int32_t>(size));
  delete texture;
}

void CheckMesh(StreamBuffer& stream, size_t size, bool sizeKnown) {
  MeshBuffer mesh(0);
  if (!mesh.Read(&stream, false)) {
    FUZZ_CHECK(mesh.GetVertexBuffer() == nullptr);
    return;
  }
  FUZZ_CHECK(stream.Tell() <= static_cast<int32_t>(size));
  if (!sizeKnown) return;
  MemoryStreamBuffer out;
  NativeStreamWriter writer(PLATFORM_PC, &out);
  FUZZ_CHECK(mesh.Write(writer, writer));
  FUZZ_CHECK(static_cast<int32_t>(out.GetSize()) == stream.Tell());
}

void CheckCloth(const uint8_t* data, size_t size) {
  MemoryStreamBuffer stream(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), false);
  ClothMeshData cloth(nullptr, 0);
  if (!cloth.Read(&stream)) {
    FUZZ_CHECK(cloth.GetRemap().Count() == 0);
    return;
  }
  MemoryStreamBuffer out;
  NativeStreamWriter writer(PLATFORM_PC, &out);
  FUZZ_CHECK(cloth.Write(writer));
  FUZZ_CHECK(static_cast<int32_t>(out.GetSize()) == stream.Tell());
  FUZZ_CHECK(std::memcmp(out.GetData(), data, out.GetSize()) == 0);
}

void CheckShaderCode(const uint8_t* data, size_t size) {
  ShaderBuffer* shader = Device().GetShader(SHADER_PIXEL, "Fuzzed", {}, nullptr);
  shader->GetCode().Resize(static_cast<int>(size));
  if (size > 0) std::memcpy(shader->GetCode().Data(), data, size);
  shader->CreateDeviceShader();
  if (IDirect3DPixelShader9* created = shader->GetDevicePixelShader())
    FUZZ_CHECK(created->GetCode().size() * 4 <= size);
  delete shader;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  if (size == 0 || size > (1u << 20)) return 0;
  const uint8_t kind = data[0];
  ++data;
  --size;
  switch (kind % 4) {
    case 0: CheckTexture(data, size); break;
    case 1: {
      MemoryStreamBuffer memory(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), false);
      CheckMesh(memory, size, true);
      FuzzByteStream unknown(data, size);
      CheckMesh(unknown, size, false);
      break;
    }
    case 2: CheckCloth(data, size); break;
    default: CheckShaderCode(data, size); break;
  }
  return 0;
}
