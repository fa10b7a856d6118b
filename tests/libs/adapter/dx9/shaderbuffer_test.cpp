/*
 * Runs shader buffers through lookup, compilation, the on-disk cache and device shader creation,
 * against temporary project and engine directories. The compiler is plugged in process-wide: SetUp
 * installs one that keeps the request as text, tests swap in counting or failing ones, and
 * TearDown takes it out again. File times decide whether a cache file is taken, so tests set them
 * after the last write to a file. Tests that model a second engine start delete gfx and create the
 * window anew while the directories stay in place.
 */
#include "libs/adapter/dx9/shaderbuffer.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "libs/adapter/win32/filesystem.h"
#include "libs/multithreading/scheduler.h"
#include "platform/d3d9/d3d9hlsl.h"
#include "tests/libs/adapter/dx9/gfxtestkit.h"
#include "tests/support/logcapture.h"
#include "tests/support/tempdir.h"

namespace {

// Replaces any earlier content. The ASSERT returns from this helper only, so a calling test goes
// on after the failure is recorded.
void WriteText(const std::string& path, const std::string& text) {
  FILE* file = fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, file) << path;
  fputs(text.c_str(), file);
  fclose(file);
}

// Sets access and modification time to the same whole second. It has to come after the last write
// to the file, since a write moves the modification time back to now.
void SetTime(const std::string& path, time_t seconds) {
  struct utimbuf times = {seconds, seconds};
  ASSERT_EQ(0, utime(path.c_str(), &times)) << path;
}

// Counts the compilations of the plugged compiler and the threads they ran on.
std::atomic<int> g_compilations{0};
std::atomic<int> g_offMainThread{0};
// Not atomic: SetUp writes it before a test starts the scheduler's workers, and the compilers only
// read it.
std::thread::id g_mainThread;

// Emits a two-word program: a version word picked by the profile's first letter ("ps_3_0" gives
// 0xFFFF0300, a vertex profile 0xFFFE0300) and the end token. The source text is ignored, so tests
// may write anything into their shader files. Workers call this concurrently, hence the atomic
// counters.
bool CountingCompiler(const D3DXShaderRequest& request, std::vector<DWORD>* code, std::string* messages) {
  ++g_compilations;
  if (std::this_thread::get_id() != g_mainThread) ++g_offMainThread;
  (void)messages;
  code->push_back(request.profile[0] == 'p' ? 0xFFFF0300u : 0xFFFE0300u);
  code->push_back(0x0000FFFFu);
  return true;
}

// Reports failure through the return value and leaves the code vector untouched; the message ends
// up inside the logged warning.
bool FailingCompiler(const D3DXShaderRequest& request, std::vector<DWORD>* code, std::string* messages) {
  (void)request, (void)code;
  *messages = "line 3: syntax error";
  return false;
}

// A project and an engine directory with the shared include files.
class ShaderTest : public GfxTest {
protected:
  // The directories are made parent first, before WriteText, because fopen creates no directories.
  // The two shared files must exist, as their times take part in the cache's age check and SetTime
  // asserts on them.
  void SetUp() override {
    GfxTest::SetUp();
    engine = dir.Path() + "/engine";
    project = dir.Path() + "/project";
    mkdir(engine.c_str(), 0755);
    mkdir((engine + "/shaders").c_str(), 0755);
    mkdir(project.c_str(), 0755);
    InitDirectoryRoots(project.c_str(), engine.c_str(), nullptr, nullptr);
    WriteText(Shaders("shaderfunctions"), "// shared\n");
    WriteText(Shaders("LIDRUtil"), "// shared\n");
    g_compilations = 0;
    g_offMainThread = 0;
    g_mainThread = std::this_thread::get_id();
    // These tests are about the cache and the batch: the text-keeping
    // compiler shows what each compilation was asked.
    D3DXSetShaderCompiler(D3DXTextKeepingShaderCompiler);
  }
  // The compiler and the directory roots outlive a fixture, so both are reset here to keep later
  // tests from inheriting them. Passing nullptr brings back the default compiler.
  void TearDown() override {
    GfxTest::TearDown();
    D3DXSetShaderCompiler(nullptr);
    ResetFileSystem();
  }
  std::string Shaders(const char* name) const { return engine + "/shaders/" + name + ".sha"; }
  // Maps an engine path such as "/derived_pc/..." to one that fopen and utime accept. The result
  // depends on the directory roots in force at the time of the call.
  std::string Host(const Str& enginePath) const { return ResolveFilePath(enginePath.CStr()).CStr(); }

  // Each test gets its own fixture object and so its own directory; no cache file carries over
  // from one test to the next.
  ScopedTempDir dir;
  std::string engine, project;
};

TEST_F(ShaderTest, DefinesAreSortedAndDeduplicatedIntoOneObject) {
  CreateWindowed();
  // SKIN is given twice and the order differs from the next request. Both reduce to SKIN,
  // TANGENTSPACE, so the second call finds the object the first one made.
  ShaderBuffer* a = gfx->GetShader(SHADER_VERTEX, "DeferredMainVS", {"SKIN", "TANGENTSPACE", "SKIN"}, "vs_3_0");
  ShaderBuffer* b = gfx->GetShader(SHADER_VERTEX, "DeferredMainVS", {"TANGENTSPACE", "SKIN"}, "vs_3_0");
  EXPECT_EQ(a, b);
  EXPECT_STREQ("DeferredMainVS-SKIN-TANGENTSPACE", a->GetKey().CStr());
  // GetShader only registers the shader: until a compile or load is asked for, there is neither
  // code nor a device shader.
  EXPECT_EQ(0, a->GetCode().Count());
  EXPECT_EQ(nullptr, a->GetDeviceVertexShader());
  // Kind and profile take part in the lookup.
  ShaderBuffer* pixel = gfx->GetShader(SHADER_PIXEL, "DeferredMainVS", {"SKIN", "TANGENTSPACE"}, "vs_3_0");
  ShaderBuffer* otherProfile = gfx->GetShader(SHADER_VERTEX, "DeferredMainVS", {"SKIN", "TANGENTSPACE"}, nullptr);
  EXPECT_NE(a, pixel);
  EXPECT_TRUE(pixel->IsPixelShader());
  EXPECT_NE(a, otherProfile);
  EXPECT_STREQ(a->GetKey().CStr(), pixel->GetKey().CStr()) << "the key text keeps its form";
}

TEST_F(ShaderTest, CachePathsAreKeyedByTheCrcOfNameProfileAndDefines) {
  CreateWindowed();
  ShaderBuffer* shader = gfx->GetShader(SHADER_VERTEX, "DeferredMainVS", {"SKIN", "TANGENTSPACE"}, "vs_3_0");
  // The number is pinned as a literal: a change to what is hashed, or in which order, would make
  // existing cache files unfindable and fails here.
  EXPECT_STREQ("/derived_pc/precompiled_shaders/DeferredMainVS1849773736.bin", shader->GetBinaryPath(1).CStr());
  const std::string editor = shader->GetBinaryPath(0).CStr();
  const std::string x360 = shader->GetBinaryPath(2).CStr();
  // Moves the engine root up to its parent directory. Only the path for platform 0 may change;
  // those for platforms 1 and 2 must stay as they were.
  InitDirectoryRoots(project.c_str(), dir.Path().c_str(), nullptr, nullptr);
  EXPECT_NE(editor, std::string(shader->GetBinaryPath(0).CStr())) << "the Editor key follows the engine directory";
  EXPECT_EQ(x360, std::string(shader->GetBinaryPath(2).CStr()));
  EXPECT_STREQ("/derived_pc/precompiled_shaders/DeferredMainVS1849773736.bin", shader->GetBinaryPath(1).CStr());
}

TEST_F(ShaderTest, StaleOrWronglyVersionedCachesAreRecompiled) {
  CreateWindowed();
  D3DXSetShaderCompiler(CountingCompiler);
  WriteText(Shaders("Water"), "float4 main() : COLOR { return 0; }");
  ShaderBuffer* shader = gfx->GetShader(SHADER_PIXEL, "Water", {}, nullptr);
  shader->PrecompileForPlatform(1);
  EXPECT_EQ(1, g_compilations.load());
  const std::string cache = Host(shader->GetBinaryPath(1));
  // Creation times count too and cannot be set back: the cases lie in the future.
  const time_t base = time(nullptr) + 100000;
  // A cache loads only if it is strictly newer than the newest of the three sources. In the third
  // row LIDRUtil and the cache both have base + 5, and the tie counts as stale.
  struct Case {
    const char* what;
    time_t source, functions, util, cacheTime;
    bool loads;
  } cases[] = {
      {"newer than every source", base, base, base, base + 1, true},
      {"older than shaderfunctions", base, base + 10, base, base + 5, false},
      {"as old as the newest source", base, base, base + 5, base + 5, false},
      {"older than its own source", base + 9, base, base, base + 5, false},
  };
  vec<uint8_t> code;
  for (const Case& c : cases) {
    SetTime(Shaders("Water"), c.source);
    SetTime(Shaders("shaderfunctions"), c.functions);
    SetTime(Shaders("LIDRUtil"), c.util);
    // Every row sets all four times, so no outcome depends on the row before it.
    SetTime(cache, c.cacheTime);
    EXPECT_EQ(c.loads, shader->LoadBinary(1, code)) << c.what;
  }
  // A cache of another version (2: the token code before SPIR-V) is not
  // taken, however new.
  SetTime(Shaders("Water"), base);
  SetTime(Shaders("shaderfunctions"), base);
  SetTime(Shaders("LIDRUtil"), base);
  // "r+b" opens without truncating, so only the leading version word is overwritten and the code
  // behind it stays intact.
  FILE* file = fopen(cache.c_str(), "r+b");
  const uint32_t older = ShaderBuffer::kCacheVersion - 1;
  fwrite(&older, 4, 1, file);
  fclose(file);
  // The write above set the modification time to now, older than the sources at base. Moving it
  // ahead again leaves the version as the only reason to refuse the file.
  SetTime(cache, base + 100);
  EXPECT_FALSE(shader->LoadBinary(1, code));
  g_compilations = 0;
  shader->PrecompileForPlatform(1);
  EXPECT_EQ(1, g_compilations.load()) << "rebuilt";
  // The rebuild also stamped the file with the current time, so it would be refused as stale
  // without this.
  SetTime(cache, base + 100);
  ASSERT_TRUE(shader->LoadBinary(1, code));
  // Two words from CountingCompiler make 8 bytes: the version word in the file is not part of the
  // code handed back.
  EXPECT_EQ(8, code.Count());
}

// Engines side by side (another process, here a forked one) write the same
// cache file as this one: a reader takes one writer's whole code or nothing,
// never a part, and no writer's own file stays behind.
TEST_F(ShaderTest, CacheWritersSideBySideNeverShowAReaderHalfAShader) {
  // No source: any cache file is taken, whatever its time.
  CreateWindowed();
  ShaderBuffer* shader = gfx->GetShader(SHADER_PIXEL, "Water", {}, nullptr);
  // Size and fill byte both differ between the writers, so a file mixed from the two, or cut
  // short, matches neither pattern.
  vec<uint8_t> small, large;
  ASSERT_TRUE(small.Resize(256 * 1024));
  ASSERT_TRUE(large.Resize(4 * 1024 * 1024));
  memset(small.Data(), 0xA5, static_cast<size_t>(small.Count()));
  memset(large.Data(), 0x5A, static_cast<size_t>(large.Count()));
  // The child works on its own copy of memory, including the shader object; the two processes meet
  // only at the cache file.
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    bool saved = true;
    for (int i = 0; i < 40; ++i) saved &= shader->SaveBinary(1, large);
    // _exit skips exit handlers and static destructors, which belong to the parent's test run. The
    // exit status carries the child's result.
    _exit(saved ? 0 : 1);
  }
  int loads = 0, partial = 0, status = 0;
  vec<uint8_t> read;
  bool ownSaves = true;
  // With WNOHANG, waitpid returns 0 while the child still runs. When it has ended, the call
  // returns its id, fills status and ends the loop.
  while (waitpid(other, &status, WNOHANG) == 0) {
    ownSaves &= shader->SaveBinary(1, small);
    // A load that fails is acceptable here; only one that succeeds with part of a shader counts
    // against the cache.
    if (!shader->LoadBinary(1, read)) continue;
    ++loads;
    // The size is compared before the last byte is read, so an empty result never indexes the
    // vector.
    const bool whole = (read.Count() == small.Count() && read[read.Count() - 1] == 0xA5) ||
                       (read.Count() == large.Count() && read[read.Count() - 1] == 0x5A);
    partial += whole ? 0 : 1;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other writer saved every time";
  EXPECT_TRUE(ownSaves);
  // Without a single successful load, the check for partial ones would pass without having tested
  // anything.
  EXPECT_GT(loads, 0);
  EXPECT_EQ(0, partial) << "of " << loads << " loads";
  const std::string cache = Host(shader->GetBinaryPath(1));
  ASSERT_TRUE(shader->LoadBinary(1, read));
  EXPECT_TRUE(read.Count() == small.Count() || read.Count() == large.Count());
  const std::string folder = cache.substr(0, cache.rfind('/'));
  int files = 0;
  if (DIR* listing = opendir(folder.c_str())) {
    while (dirent* entry = readdir(listing)) files += entry->d_name[0] == '.' ? 0 : 1;
    closedir(listing);
  }
  EXPECT_EQ(1, files) << "only the cache file is left in " << folder;
}

TEST_F(ShaderTest, CompilerFailuresAreWarningsUnderDxUtil) {
  CreateWindowed();
  D3DXSetShaderCompiler(FailingCompiler);
  ShaderBuffer* shader = gfx->GetShader(SHADER_VERTEX, "Broken", {"QUALITY 2"}, "vs_3_0");
  // Capturing starts after the lookup, so the one expected warning must come from CompileBinary.
  LogCapture log;
  shader->CompileBinary();
  EXPECT_EQ(0, shader->GetCode().Count());
  ASSERT_EQ(1u, log.Warnings().size());
  EXPECT_EQ("DXUtil", log.Warnings()[0].identifier);
  EXPECT_EQ("Error compiling shader " + Shaders("Broken") +
                "\n**************************************\nDefines:\n QUALITY 2\nline 3: syntax error\n"
                "**************************************\n",
            log.Warnings()[0].text);
}

TEST_F(ShaderTest, TheDefaultCompilerSeesTheMacrosEntryAndProfile) {
  CreateWindowed();
  WriteText(Shaders("Sky"), "sky source");
  ShaderBuffer* shader = gfx->GetShader(SHADER_PIXEL, "Sky", {"QUALITY 2", "FOG"}, nullptr);
  shader->CompileBinary();
  ASSERT_GT(shader->GetCode().Count(), 0);
  // The defines arrive sorted, FOG before QUALITY. "QUALITY 2" is split after the name and its
  // value keeps the leading space, which gives "= 2". The null profile became ps_3_0 for a pixel
  // shader.
  EXPECT_EQ("profile ps_3_0\nentry main\nflags 0x1008\nmacro FOG=\nmacro QUALITY= 2\nmacro VELMAR_PC=\nsource\nsky source",
            D3DXGetShaderText(reinterpret_cast<const DWORD*>(shader->GetCode().Data())));
  shader->CreateDeviceShader();
  ASSERT_NE(nullptr, shader->GetDevicePixelShader());
  shader->ReleaseDeviceShader();
  EXPECT_TRUE(shader->IsReleased());
  EXPECT_EQ(nullptr, shader->GetDevicePixelShader());
}

TEST_F(ShaderTest, CodeWithoutAnEndTokenMakesNoDeviceShader) {
  CreateWindowed();
  ShaderBuffer* shader = gfx->GetShader(SHADER_VERTEX, "Garbage", {}, nullptr);
  // The code is filled in directly, bypassing the compiler. Twelve bytes of 0x41 are three equal
  // words, none of them the end token.
  shader->GetCode().Resize(12);
  memset(shader->GetCode().Data(), 0x41, 12);
  LogCapture log;
  shader->CreateDeviceShader();
  EXPECT_EQ(nullptr, shader->GetDeviceVertexShader());
  // The layer's reason, then the shader's own line.
  EXPECT_EQ("CreateVertexShader: the code has no end token within its 12 bytes\n"
            "[ShaderCompile]Error creating vertex shader Garbage\n",
            log.Text());
}

TEST_F(ShaderTest, TheBatchCompilesOnWorkersAndASecondStartLoadsTheCache) {
  for (const char* name : {"FixedFunctionVS", "FixedFunctionPS", "DepthClearVS", "DummyPS"})
    WriteText(Shaders(name), name);
  D3DXSetShaderCompiler(CountingCompiler);
  // The workers have to be running before the batch, since the test expects no compilation on the
  // main thread.
  ASSERT_TRUE(Scheduler::GetInstance()->Start(3));
  CreateWindowed();
  EXPECT_EQ(5, gfx->GetShaders().Count()) << "the built-in shaders";
  gfx->RunShaderBatch();
  // The counters are read straight after the call, so RunShaderBatch has to return only when its
  // compilations are done.
  EXPECT_EQ(5, g_compilations.load());
  EXPECT_EQ(5, g_offMainThread.load());
  for (ShaderBuffer* shader : gfx->GetShaders())
    EXPECT_TRUE(shader->GetDeviceVertexShader() || shader->GetDevicePixelShader()) << shader->GetKey().CStr();
  // The sources were written in the same second as the cache files: make
  // the cache files newer.
  for (ShaderBuffer* shader : gfx->GetShaders()) SetTime(Host(shader->GetBinaryPath(1)), time(nullptr) + 1000);
  // Models a restart: the device and its shaders go, the cache files stay. The counter is then
  // cleared so that it shows only the second start's compilations.
  delete gfx;
  gfx = nullptr;
  g_compilations = 0;
  CreateWindowed();
  gfx->RunShaderBatch();
  EXPECT_EQ(0, g_compilations.load()) << "every shader came from its cache file";
  for (ShaderBuffer* shader : gfx->GetShaders())
    EXPECT_TRUE(shader->GetDeviceVertexShader() || shader->GetDevicePixelShader()) << shader->GetKey().CStr();
  Scheduler::GetInstance()->Stop();
}

TEST_F(ShaderTest, Ps3CodeComesFromTheCrossCompiler) {
  CreateWindowed();
  WriteText(Shaders("Glow"), "glow");
  // A stand-in cross compiler: writes its arguments to the file after "-o".
  const std::string tool = engine + "/sce-cgc.exe";
  // The script remembers the previous argument; when that was "-o", the current one is the output
  // path. It then writes "CGB " and all its arguments there, so the test can read the command line
  // from the result.
  WriteText(tool, "#!/bin/sh\nout=''\nprev=''\nfor a in \"$@\"; do if [ \"$prev\" = \"-o\" ]; then out=\"$a\"; fi; prev=\"$a\"; done\n"
                  "printf 'CGB %s' \"$*\" > \"$out\"\n");
  chmod(tool.c_str(), 0755);
  ShaderBuffer* shader = gfx->GetShader(SHADER_PIXEL, "Glow", {"QUALITY 2"}, nullptr);
  shader->PrecompileForPlatform(3);
  const std::string cache = Host(shader->GetBinaryPath(3));
  FILE* file = fopen(cache.c_str(), "rb");
  ASSERT_NE(nullptr, file) << cache;
  char bytes[4096] = {};
  const size_t n = fread(bytes, 1, sizeof(bytes) - 1, file);
  fclose(file);
  ASSERT_GT(n, 8u);
  // The cache file starts with the four-byte version word; the tool's output follows unchanged,
  // which is why the text begins at byte 4.
  EXPECT_EQ(ShaderBuffer::kCacheVersion, *reinterpret_cast<uint32_t*>(bytes));
  const std::string text(bytes + 4, n - 4);
  EXPECT_EQ(0u, text.find("CGB -signtex ffff -fastprecision")) << text;
  // The define's space became "=", and the tool writes to the cache path plus ".cgb", a separate
  // file whose content then goes into the cache.
  EXPECT_NE(std::string::npos, text.find("-DQUALITY=2 -p sce_fp_rsx -mcgb -o " + cache + ".cgb " + Shaders("Glow")))
      << text;
  EXPECT_NE(0, access((cache + ".cgb").c_str(), F_OK)) << "the compiler's output file is deleted";
}

}  // namespace

namespace {

TEST_F(ShaderTest, DestroyingAShaderReleasesItsDeviceShaderAndLeavesTheCache) {
  CreateWindowed();
  WriteText(Shaders("Fog"), "fog");
  ShaderBuffer* shader = gfx->GetShader(SHADER_VERTEX, "Fog", {}, nullptr);
  shader->CompileBinary();
  shader->CreateDeviceShader();
  IDirect3DVertexShader9* device = shader->GetDeviceVertexShader();
  ASSERT_NE(nullptr, device);
  // Keeps the device shader alive past the delete, so that Release can report the count: 0 means
  // the shader buffer gave up its own reference.
  device->AddRef();
  // Binding the shader lets the test see that its destructor also clears the pending state, which
  // would otherwise hold a dangling pointer.
  gfx->GetPendingState().SetVertexShader(shader);
  const int cached = gfx->GetShaders().Count();
  delete shader;
  EXPECT_EQ(0u, device->Release()) << "ours was the other reference";
  EXPECT_EQ(cached - 1, gfx->GetShaders().Count());
  EXPECT_EQ(nullptr, gfx->GetPendingState().vertexShader);
  EXPECT_NE(gfx->GetShader(SHADER_VERTEX, "Fog", {}, nullptr), nullptr) << "a new one is made";
}

}  // namespace

namespace {

// The default compiler is glslang's: its messages name the file and line.
TEST_F(ShaderTest, ASyntaxErrorWarnsWithTheCompilersFileAndLine) {
  D3DXSetShaderCompiler(nullptr);
  CreateWindowed();
  // The stray "+" is on the third line, after the declaration and an empty line; the ":3:"
  // expected below depends on this layout.
  WriteText(Shaders("Broken"), "float4 colour : register(c0);\n\nfloat4 main() : COLOR { return colour +; }\n");
  ShaderBuffer* shader = gfx->GetShader(SHADER_PIXEL, "Broken", {}, nullptr);
  LogCapture log;
  shader->CompileBinary();
  EXPECT_EQ(0, shader->GetCode().Count());
  ASSERT_EQ(1u, log.Warnings().size());
  EXPECT_EQ("DXUtil", log.Warnings()[0].identifier);
  const std::string text = log.Warnings()[0].text;
  EXPECT_EQ(0u, text.find("Error compiling shader " + Shaders("Broken"))) << text;
  EXPECT_NE(std::string::npos, text.find(Shaders("Broken") + ":3:")) << text;
}

// SetUp does not reset this counter, so the test using it does.
std::atomic<int> g_hlslCompilations{0};
// Counts and then forwards to the HLSL compiler, so unlike CountingCompiler it yields code
// compiled from the source.
bool CountingHlslCompiler(const D3DXShaderRequest& request, std::vector<DWORD>* code, std::string* messages) {
  ++g_hlslCompilations;
  return D3D9CompileHlsl(request, code, messages);
}

// The cache file holds the version word and SPIR-V; a second device takes
// it without compiling and makes its device shader from it.
TEST_F(ShaderTest, TheCacheHoldsSpirvAndASecondStartLoadsIt) {
  D3DXSetShaderCompiler(CountingHlslCompiler);
  g_hlslCompilations = 0;
  WriteText(Shaders("Plain"), "#include \"shaderfunctions.sha\"\n"
                              "float4x4 transform : register(c0);\n"
                              "float4 main(float4 p : POSITION) : POSITION { return mul(p, transform); }\n");
  CreateWindowed();
  ShaderBuffer* shader = gfx->GetShader(SHADER_VERTEX, "Plain", {}, nullptr);
  shader->CompileBinary();
  ASSERT_GT(shader->GetCode().Count(), 20);
  ASSERT_TRUE(shader->SaveBinary(1, shader->GetCode()));
  EXPECT_EQ(1, g_hlslCompilations.load());
  const std::string cache = Host(shader->GetBinaryPath(1));
  // The source and the cache may fall into the same second, and a tie counts as stale; the later
  // time lets the second start accept the file.
  SetTime(cache, time(nullptr) + 1000);
  FILE* file = fopen(cache.c_str(), "rb");
  ASSERT_NE(nullptr, file);
  uint32_t words[2] = {};
  ASSERT_EQ(2u, fread(words, 4, 2, file));
  fclose(file);
  EXPECT_EQ(ShaderBuffer::kCacheVersion, words[0]);
  EXPECT_EQ(kSpirvMagic, words[1]);
  delete gfx;
  gfx = nullptr;
  CreateWindowed();
  shader = gfx->GetShader(SHADER_VERTEX, "Plain", {}, nullptr);
  // Loading must succeed by itself: the count at the end is still the 1 from the first start.
  ASSERT_TRUE(shader->LoadPCBinary());
  shader->CreateDeviceShader();
  EXPECT_NE(nullptr, shader->GetDeviceVertexShader());
  EXPECT_EQ(1, g_hlslCompilations.load()) << "the second start compiled nothing";
}

}  // namespace
