// The shader compile path with arbitrary source bytes: the first byte picks
// the stage (even: vertex, odd: pixel) and whether matrices pack by rows,
// the rest is the HLSL text. A compilation either fails with messages or
// gives SPIR-V, which the translation to GLSL either takes or refuses with
// a reason; neither may crash or read past the text.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9hlsl.h"
#include "tests/fuzz/fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool pixel = (data[0] & 1) != 0;
  const DWORD flags = (data[0] & 2) ? D3DXSHADER_PACKMATRIX_ROWMAJOR : 0;
  // The text in a buffer of its own size, so that reading past it is seen
  // (never a null pointer: that is a call of no text, refused as such).
  std::vector<char> text(data + 1, data + size);
  if (text.empty()) text.reserve(1);
  const D3DXMACRO macros[] = {{"VELMAR_PC", nullptr}, {nullptr, nullptr}};
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* messages = nullptr;
  const HRESULT result = D3DXCompileShader(text.data(), static_cast<uint32_t>(text.size()), macros, nullptr, "main",
                                           pixel ? "ps_3_0" : "vs_3_0", flags, &code, &messages, nullptr);
  if (FAILED(result)) {
    FUZZ_CHECK(code == nullptr);
    FUZZ_CHECK(messages != nullptr && messages->GetBufferSize() > 0);
  } else {
    FUZZ_CHECK(code != nullptr && code->GetBufferSize() % 4 == 0 && code->GetBufferSize() >= 20);
    const uint32_t* words = static_cast<const uint32_t*>(code->GetBufferPointer());
    FUZZ_CHECK(words[0] == kSpirvMagic);
    std::string glsl, error;
    if (D3D9TranslateSpirv(words, code->GetBufferSize() / 4, pixel, &glsl, &error))
      FUZZ_CHECK(glsl.compare(0, 12, "#version 450") == 0);
    else
      FUZZ_CHECK(!error.empty());
  }
  if (code) code->Release();
  if (messages) messages->Release();
  return 0;
}
