// VelmarHlslCompiler: the engine's HLSL compiler as a program of its own
// (platform/d3d9/d3d9hlslchild.cpp starts it). It serves the compiles sent
// over the socket it is given, one at a time, until the engine closes its
// end:
//   VelmarHlslCompiler --serve <descriptor>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9hlsl.h"
#include "platform/d3d9/d3d9hlslprotocol.h"

namespace {

// A descriptor number of at most four digits, and not 0-2.
bool ParseDescriptor(const char* text, int* descriptor) {
  const size_t length = std::strlen(text);
  if (length == 0 || length > 4) return false;
  int value = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  if (value < 3) return false;
  *descriptor = value;
  return true;
}

// A request that does not decode ends the service: the engine sees the
// program gone and the compile fails.
int Serve(int socket) {
  std::string bytes;
  while (ReceiveHlslMessage(socket, 0, &bytes) == 1) {
    std::string texts[4];
    D3DXShaderRequest request = {nullptr, {}, nullptr, nullptr, 0};
    if (!DecodeHlslRequest(bytes, texts, &request)) {
      std::fprintf(stderr, "%s: a request did not decode\n", kD3D9HlslCompilerProgram);
      return 1;
    }
    std::vector<DWORD> code;
    std::string messages;
    const bool ok = D3D9CompileHlslHere(request, &code, &messages);
    if (SendHlslMessage(socket, EncodeHlslAnswer(ok, code, messages), 0) != 1) return 0;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int socket = -1;
  if (argc != 3 || std::strcmp(argv[1], "--serve") != 0 || !ParseDescriptor(argv[2], &socket)) {
    std::fprintf(stderr, "usage: %s --serve <descriptor>\n(started by VelmarMulti to compile its HLSL shaders)\n",
                 kD3D9HlslCompilerProgram);
    return 2;
  }
  return Serve(socket);
}
