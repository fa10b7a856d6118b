#pragma once
// Shader code for the Direct3D 9 layer: HLSL (shader model 3 style) compiled
// by glslang's HLSL front end in its Direct3D 9 compatible mode into SPIR-V,
// the code D3DX hands out and the shader cache stores; and that SPIR-V
// turned into GLSL 4.50 by SPIRV-Cross for the GL backend.
//
// The register contract the translation keeps:
// - float constant register cN of a stage at byte offset 16 x N of that
//   stage's constant buffer (glslang's "$Global", bound at GL uniform block
//   kD3D9VertexConstantBinding or kD3D9PixelConstantBinding); matrices are
//   packed by rows when the compile asks for it, one row per register;
// - boolean register bN (a global "bool name : register(bN)") as element N
//   of the stage's boolean block (kD3D9VertexBoolBinding, kD3D9PixelBoolBinding);
// - sampler sN of the pixel stage on texture unit N, of the vertex stage on
//   unit kD3D9VertexSamplerUnit + N;
// - vertex inputs at the attribute location of their semantic (the vertex
//   declaration feeds the same locations), vertex outputs and pixel inputs
//   at the varying location of their semantic, pixel outputs COLORn at draw
//   buffer n; POSITION out of the vertex stage is the clip position.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"

const uint32_t kD3D9VertexConstantBinding = 0;
const uint32_t kD3D9PixelConstantBinding = 1;
const uint32_t kD3D9VertexBoolBinding = 2;
const uint32_t kD3D9PixelBoolBinding = 3;
// The block of device state the layer's own shader parts read (viewport,
// alpha test), declared by platform/d3d9/shaders/*.
const uint32_t kD3D9DeviceStateBinding = 4;
const uint32_t kD3D9VertexSamplerUnit = 16;

// The default D3DX compiler: glslang's HLSL front end. The profile's first
// letter picks the stage ('v' vertex, 'p' pixel); the macros and the
// row-major packing flag become a preamble; "#include" resolves beside the
// including file. Messages are glslang's, each error with its file and line.
//
// glslang can crash or never finish on text that no check before its parse
// foresees (mul() of sizes that would need a 1-wide type), so the compile
// runs in a program of its own, VelmarHlslCompiler (d3d9hlslprotocol.h),
// found beside the running program or in a folder above it (where a build
// puts its test programs): a compiler that dies, or runs past the compile
// deadline, is a failed compile whose message (also a log line of the
// layer) names the source, and the next compile starts it again. Compiled
// code is cached by the callers, so the cost comes once per source.
bool D3D9CompileHlsl(const D3DXShaderRequest& request, std::vector<DWORD>* code, std::string* messages);
// The same compile in this process (the compiler program's part).
bool D3D9CompileHlslHere(const D3DXShaderRequest& request, std::vector<DWORD>* code, std::string* messages);
// The longest a compile may take before its compiler is ended (0: the
// default, 30 s); returns the previous value.
uint32_t D3D9SetHlslCompileDeadline(uint32_t milliseconds);
// Test hooks: the compiler program's process id (-1 while none runs for
// this process), and a call made once a request is sent, before its answer
// is waited for, with that process id (null: none); returns the previous.
int D3D9GetHlslCompilerProcess();
typedef void (*D3D9HlslRequestSentHook)(int compilerProcess);
D3D9HlslRequestSentHook D3D9SetHlslRequestSentHook(D3D9HlslRequestSentHook hook);

// SPIR-V of one stage into GLSL 4.50 for a separable GL program, with the
// register contract above. A pixel shader gets the alpha test: its colour 0
// is compared with the reference and discarded as the device's alpha-test
// states say (platform/d3d9/shaders/alphatest.glsl). False, with the reason,
// for code that is not SPIR-V of that stage or uses what the layer cannot map.
bool D3D9TranslateSpirv(const uint32_t* words, size_t count, bool pixel, std::string* glsl, std::string* error);
// The same pixel shader without the alpha test, for draws with the test
// off: a shader that may discard keeps a software rasterizer from writing
// depth before it shades. Empty when the GLSL carries no alpha test.
std::string D3D9WithoutAlphaTest(const std::string& glsl);

// The attribute location a vertex element of that usage and index feeds;
// -1 for one no shader input can take.
int D3D9VertexInputLocation(uint32_t usage, uint32_t index);

// One of the layer's own shader files (platform/d3d9/shaders/), built into
// the program; null for an unknown name.
const char* D3D9EmbeddedShaderText(const char* name);
