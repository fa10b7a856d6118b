// Shader compiles in the compiler program: sources that crash glslang or
// keep it busy without end fail as compiles, with a message and a log line
// naming the source, and the engine lives on.
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9hlsl.h"
#include "platform/d3d9/d3d9hlslprotocol.h"

namespace {

const DWORD kSpirvMagic = 0x07230203u;

std::vector<std::string> g_logged;
void KeepLogLine(const char* line) { g_logged.push_back(line); }

D3DXShaderRequest PixelRequest(const char* text) {
  D3DXShaderRequest request = {"<memory>", {}, "main", "ps_3_0", D3DXSHADER_PACKMATRIX_ROWMAJOR};
  request.source = text;
  request.sourceLength = static_cast<uint32_t>(strlen(text));
  return request;
}

const char* const kFineSource = "float4 main(float4 c : COLOR0) : COLOR { return c; }\n";

// mul() of a vector and a matrix whose sizes differ where fitting them
// needs a 1-wide type: glslang's HLSL front end reads a null pointer.
const char* const kCrashingSources[] = {
    "float1 a; float2x2 b;\nfloat4 main() : COLOR { return mul(a, b).xxxx; }\n",
    "float4x1 m; float3 v;\nfloat4 main() : COLOR { return mul(v, m).xxxx; }\n",
    "float1x4 m; float3 v;\nfloat4 main() : COLOR { return mul(m, v).xxxx; }\n",
};

TEST(D3D9HlslChildDeathTest, TheSourcesReallyCrashTheCompilerInItsOwnProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char* text : kCrashingSources) {
    EXPECT_DEATH(
        {
          std::vector<DWORD> code;
          std::string messages;
          D3D9CompileHlslHere(PixelRequest(text), &code, &messages);
          fprintf(stderr, "survived: %s\n", messages.c_str());
          _exit(0);
        },
        "")
        << text;
  }
}

// Through D3DX, as the engine compiles: each is a failed compile whose
// message and log line name the source, and this process goes on.
TEST(D3D9HlslChildTest, ACompilerCrashIsAFailedCompileNamingTheSource) {
  g_logged.clear();
  D3D9SetLogSink(KeepLogLine);
  for (const char* text : kCrashingSources) {
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* messages = nullptr;
    EXPECT_EQ(D3DERR_INVALIDCALL, D3DXCompileShader(text, static_cast<uint32_t>(strlen(text)), nullptr, nullptr, "main",
                                                    "ps_3_0", D3DXSHADER_PACKMATRIX_ROWMAJOR, &code, &messages, nullptr))
        << text;
    EXPECT_EQ(nullptr, code);
    ASSERT_NE(nullptr, messages);
    const std::string said(static_cast<const char*>(messages->GetBufferPointer()), messages->GetBufferSize());
    EXPECT_NE(std::string::npos, said.find("<memory>: the shader compiler died (")) << said;
    messages->Release();
  }
  ASSERT_EQ(3u, g_logged.size());
  for (const std::string& line : g_logged) EXPECT_NE(std::string::npos, line.find("<memory>: the shader compiler died ("));

  // A sound source still compiles, with the same code as in this process.
  const char* fine = "float4 tint : register(c0);\nfloat4 main(float4 c : COLOR0) : COLOR { return c * tint; }\n";
  ID3DXBuffer* code = nullptr;
  ASSERT_EQ(D3D_OK, D3DXCompileShader(fine, static_cast<uint32_t>(strlen(fine)), nullptr, nullptr, "main", "ps_3_0",
                                      D3DXSHADER_PACKMATRIX_ROWMAJOR, &code, nullptr, nullptr));
  std::vector<DWORD> here;
  std::string messages;
  ASSERT_TRUE(D3D9CompileHlslHere(PixelRequest(fine), &here, &messages)) << messages;
  ASSERT_EQ(here.size() * 4, code->GetBufferSize());
  EXPECT_EQ(kSpirvMagic, here[0]);
  EXPECT_EQ(0, memcmp(here.data(), code->GetBufferPointer(), code->GetBufferSize()));
  code->Release();
  D3D9SetLogSink(nullptr);
}

// Macros that double at every level: the preprocessor would expand 2^40
// words.
std::string EndlessSource() {
  std::string text = "#define W0 x\n";
  for (int i = 1; i <= 40; ++i) text += "#define W" + std::to_string(i) + " W" + std::to_string(i - 1) + " W" + std::to_string(i - 1) + "\n";
  return text + "float4 main() : COLOR { W40; return 0; }\n";
}

std::string ProgramOf(int process) {
  char path[PATH_MAX];
  const ssize_t length = readlink(("/proc/" + std::to_string(process) + "/exe").c_str(), path, sizeof(path) - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

// The compiles go to a program of its own, not to a copy of this one, which
// serves one compile after another and gives the code this process would.
TEST(D3D9HlslChildTest, TheCompilerIsAProgramOfItsOwnServingEveryCompile) {
  std::vector<DWORD> code, here;
  std::string messages;
  ASSERT_TRUE(D3D9CompileHlsl(PixelRequest(kFineSource), &code, &messages)) << messages;
  const int server = D3D9GetHlslCompilerProcess();
  ASSERT_GT(server, 0);
  const std::string program = ProgramOf(server);
  EXPECT_NE(ProgramOf(getpid()), program);
  const std::string name = std::string("/") + kD3D9HlslCompilerProgram;
  ASSERT_GE(program.size(), name.size());
  EXPECT_EQ(name, program.substr(program.size() - name.size())) << program;

  const char* const sources[] = {kFineSource, "float4 tint : register(c2);\nfloat4 main() : COLOR { return tint; }\n",
                                 "float4 main(float2 t : TEXCOORD0) : COLOR { return float4(t, 0, 1); }\n"};
  for (const char* text : sources) {
    ASSERT_TRUE(D3D9CompileHlsl(PixelRequest(text), &code, &messages)) << messages;
    ASSERT_TRUE(D3D9CompileHlslHere(PixelRequest(text), &here, &messages)) << messages;
    EXPECT_EQ(here, code) << text;
  }
  // A compile that fails is an answer too: the same program goes on.
  EXPECT_FALSE(D3D9CompileHlsl(PixelRequest("float4 main() : COLOR { return undeclared; }\n"), &code, &messages));
  EXPECT_NE(std::string::npos, messages.find("undeclared")) << messages;
  EXPECT_TRUE(code.empty());
  EXPECT_EQ(server, D3D9GetHlslCompilerProcess());
}

void KillTheCompiler(int process) { kill(process, SIGKILL); }

// Killed while it works on a request that would never end: that compile
// fails at once, naming the signal, and the next compile starts a new
// program and succeeds.
TEST(D3D9HlslChildTest, ACompilerKilledMidRequestFailsThatCompileAndTheNextOneWorks) {
  std::vector<DWORD> code;
  std::string messages;
  ASSERT_TRUE(D3D9CompileHlsl(PixelRequest(kFineSource), &code, &messages)) << messages;
  const int first = D3D9GetHlslCompilerProcess();
  const std::string endless = EndlessSource();
  D3D9SetHlslRequestSentHook(KillTheCompiler);
  EXPECT_FALSE(D3D9CompileHlsl(PixelRequest(endless.c_str()), &code, &messages));
  D3D9SetHlslRequestSentHook(nullptr);
  EXPECT_TRUE(code.empty());
  EXPECT_NE(std::string::npos, messages.find("<memory>: the shader compiler died (signal 9)")) << messages;
  EXPECT_EQ(-1, D3D9GetHlslCompilerProcess());
  ASSERT_TRUE(D3D9CompileHlsl(PixelRequest(kFineSource), &code, &messages)) << messages;
  EXPECT_NE(first, D3D9GetHlslCompilerProcess());
  EXPECT_GT(D3D9GetHlslCompilerProcess(), 0);
}

// Past the deadline the compiler is stopped and the compile fails.
TEST(D3D9HlslChildTest, ACompileThatDoesNotFinishIsStoppedAtTheDeadline) {
  const std::string text = EndlessSource();
  g_logged.clear();
  D3D9SetLogSink(KeepLogLine);
  const uint32_t deadline = D3D9SetHlslCompileDeadline(300);
  std::vector<DWORD> code;
  std::string messages;
  EXPECT_FALSE(D3D9CompileHlsl(PixelRequest(text.c_str()), &code, &messages));
  EXPECT_TRUE(code.empty());
  EXPECT_NE(std::string::npos, messages.find("<memory>: the shader compiler did not finish within 300 ms")) << messages;
  EXPECT_EQ(1u, g_logged.size());
  // The next compile has the whole default time again.
  EXPECT_EQ(300u, D3D9SetHlslCompileDeadline(deadline));
  EXPECT_TRUE(D3D9CompileHlsl(PixelRequest(kFineSource), &code, &messages)) << messages;
  D3D9SetLogSink(nullptr);
}

}  // namespace
