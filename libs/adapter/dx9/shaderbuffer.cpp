/*
 * Finds, compiles, caches and creates shaders. Gfx::GetShader hands out one shared object per
 * kind, profile, name and define set, at first without code. RunShaderBatch then fills m_code from
 * the cache file or through compile jobs, and creates the device shaders from it on the calling
 * thread. An empty m_code is the sign of failure that passes between these steps, so the loading
 * and compiling methods clear it before or after a failed attempt. PrecompileForPlatform is a
 * separate path that writes cache files for a platform and leaves m_code alone.
 */
#include "libs/adapter/dx9/shaderbuffer.h"

#include <unistd.h>

#include <cstring>

#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/rendering/gfxutil.h"
#include "libs/adapter/win32/externaltool.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/multithreading/jobcontainers.h"
#include "libs/multithreading/scheduler.h"
#include "libs/toolbox/crc32.h"
#include "libs/toolbox/logsink.h"
#include "platform/win32/thread.h"

namespace {

const char kStars[] = "**************************************\n";

Str SharedSourcePath(const char* name) {
  Str path = GetEngineDirectory();
  path += "/shaders/";
  path += name;
  path += ".sha";
  return path;
}

// The resolved host path with every '\' made '/'.
Str ResolvedSourcePath(const ShaderBuffer& shader) {
  Str path = ResolveFilePath(shader.GetSourcePath().CStr());
  for (int i = 0; i < path.Length(); ++i)
    if (path[i] == '\\') path[i] = '/';
  return path;
}

// An empty file counts as success with an empty out. After a short read the result is false but
// out is already resized, so callers must not use it then.
bool ReadWholeFile(const char* path, vec<uint8_t>& out) {
  FileBuffer file(path, 0x01 | 0x20);
  if (!file.IsOpen()) return false;
  const int32_t size = file.GetSize();
  if (size < 0 || !out.Resize(size)) return false;
  return size == 0 || file.Read(out.Data(), size) == size;
}

}  // namespace

// --- ShaderBuffer ------------------------------------------------------------------

ShaderBuffer::ShaderBuffer(int kind, const char* name, const vec<Text>& defines, const char* profile)
    : m_flags(kind == SHADER_VERTEX ? 0u : 1u),
      m_name(name),
      m_profile(profile ? profile : ""),
      m_defines(defines, kMemoryCategory, ALLOCATOR_DEFAULT),
      m_code(kMemoryCategory, ALLOCATOR_DEFAULT) {}

ShaderBuffer::~ShaderBuffer() {}

// Name "a" with defines "X 1" and "Y" gives "a-X 1-Y". Gfx::GetShader builds its lookup key in the
// same way, so both must change together. Kind and profile are not in the key and are compared
// separately.
ShaderBuffer::Text ShaderBuffer::GetKey() const {
  Text key = m_name;
  for (const Text& define : m_defines) {
    key += "-";
    key += define;
  }
  return key;
}

Str ShaderBuffer::GetSourcePath() const { return SharedSourcePath(m_name.CStr()); }

int64_t ShaderBuffer::GetSourceTime() const {
  const int64_t own = GetFileModificationTime(GetSourcePath().CStr());
  // Without a source file the time is 0, so LoadBinary accepts a cache file with any later time
  // and the shader can run from the cache alone. A shared file that is not there reports a
  // negative time and never raises the result.
  if (own < 0) return 0;
  int64_t latest = own;
  for (const char* shared : {"shaderfunctions", "LIDRUtil"}) {
    const int64_t time = GetFileModificationTime(SharedSourcePath(shared).CStr());
    if (time > latest) latest = time;
  }
  return latest;
}

// The checksum covers the name, the profile, the engine directory for the editor only, and the
// defines in their sorted order. Changing what goes in, or the order, gives every shader a new
// file name and so leaves the existing cache files unused.
Str ShaderBuffer::GetBinaryPath(int platformKind) const {
  Crc32 crc;
  crc.AddBytes(m_name.CStr(), m_name.Length());
  if (!m_profile.IsEmpty()) crc.AddBytes(m_profile.CStr(), m_profile.Length());
  if (platformKind == PLATFORM_EDITOR) {
    const Str engine = GetEngineDirectory();
    crc.AddBytes(engine.CStr(), engine.Length());
  }
  for (const Text& define : m_defines) crc.AddBytes(define.CStr(), define.Length());
  char key[16];
  // The checksum is printed as a signed number: 0xFFFFFFFF becomes "-1". The longest form,
  // "-2147483648", takes 12 bytes with its end and fits the 16.
  snprintf(key, sizeof(key), "%i", static_cast<int>(crc.GetValue()));
  Str path = Gfx::GetPrecompiledShaderFolder(platformKind);
  path += m_name;
  path += key;
  path += ".bin";
  return path;
}

bool ShaderBuffer::LoadBinary(int platformKind, vec<uint8_t>& out) const {
  const Str path = GetBinaryPath(platformKind);
  const int64_t cacheTime = GetFileModificationTime(path.CStr());
  // Equal times count as stale, because a source saved in the same tick as the cache file may be
  // the later one: cache 100 and source 100 compile again.
  if (cacheTime < 0 || cacheTime <= GetSourceTime()) return false;
  vec<uint8_t> bytes(kMemoryCategory, ALLOCATOR_DEFAULT);
  if (!ReadWholeFile(path.CStr(), bytes) || bytes.Count() < 4) return false;
  uint32_t version;
  memcpy(&version, bytes.Data(), 4);
  if (version != kCacheVersion) return false;
  // Drops the version word, so out holds only the code. A file of exactly 4 bytes succeeds with an
  // empty out, which is why callers look at the count as well.
  if (!out.Resize(bytes.Count() - 4)) return false;
  if (out.Count() > 0) memcpy(out.Data(), bytes.Data() + 4, static_cast<size_t>(out.Count()));
  return true;
}

// Engines sharing a project folder (tests run side by side) write the same
// cache files: each writes its own file beside the cache and puts it in
// place in one step, so a reader never takes half a shader.
bool ShaderBuffer::SaveBinary(int platformKind, const vec<uint8_t>& data) const {
  CreateDirectoryTree(MapDirectory(Gfx::GetPrecompiledShaderFolder(platformKind)).CStr(), true);
  const Str path = GetBinaryPath(platformKind);
  char suffix[48];
  // Process and thread number together keep two writers of the same shader, in one process or in
  // two, from sharing a partial file.
  snprintf(suffix, sizeof(suffix), ".%d.%u.partial", static_cast<int>(getpid()),
           static_cast<unsigned>(GetCurrentThreadId()));
  const Str partial = path + suffix;
  bool ok = false;
  {
    FileBuffer file(partial.CStr(), 0x02 | 0x20);
    if (file.IsOpen()) {
      const uint32_t version = kCacheVersion;
      // Each step is folded into ok, so a short write or a failed flush leaves the old cache file
      // in place. The enclosing block ends the FileBuffer before the file is renamed.
      ok = file.Write(&version, 4) == 4;
      if (data.Count() > 0) ok &= file.Write(data.Data(), data.Count()) == data.Count();
      ok &= file.Flush();
    }
  }
  if (ok && ReplaceFileWith(partial.CStr(), path.CStr())) return true;
  RemoveFile(partial.CStr());
  return false;
}

bool ShaderBuffer::LoadPCBinary() {
  if (LoadBinary(PLATFORM_PC, m_code)) return true;
  m_code.Clear();
  return false;
}

void ShaderBuffer::Compile(vec<uint8_t>& compiledBytes) {
  CompileBinary();
  compiledBytes.Assign(m_code);
}

void ShaderBuffer::WriteCache(int32_t platformKind, const vec<uint8_t>& compiledBytes) {
  SaveBinary(platformKind, compiledBytes);
}

// --- ShaderBuffer_Dx9 --------------------------------------------------------------

ShaderBuffer_Dx9::ShaderBuffer_Dx9(int kind, const char* name, const vec<Text>& defines, const char* profile)
    : ShaderBuffer(kind, name, defines, profile) {}

// Taking the object out of the device's list matters as much as releasing the device shader:
// GetShader would otherwise return a deleted pointer for the same key.
ShaderBuffer_Dx9::~ShaderBuffer_Dx9() {
  ReleaseDeviceShader();
  if (Gfx* gfx = Gfx::GetInstance()) gfx->ForgetShader(this);
}

void ShaderBuffer_Dx9::PrecompileForPlatform(int platformKind) {
  vec<uint8_t> code(kMemoryCategory, ALLOCATOR_DEFAULT);
  if (LoadBinary(platformKind, code)) return;
  if (platformKind == PLATFORM_PS3)
    CrossCompileShaderPS3(*this, code);
  else
    CompileShaderFile(*this, platformKind, code);
  // A failed compile leaves code empty and nothing is cached, so the next call tries again instead
  // of loading an empty shader.
  if (code.Count() > 0) SaveBinary(platformKind, code);
}

void ShaderBuffer_Dx9::CompileBinary() {
  // CompileShaderFile does not touch its output on failure. Without this the code of an earlier
  // compile would pass for a new result.
  m_code.Clear();
  CompileShaderFile(*this, PLATFORM_PC, m_code);
}

void ShaderBuffer_Dx9::ReleaseDeviceShader() {
  // Flag 4 is what IsReleased reports. RunShaderBatch creates no device shader for a released
  // object whose code came from the cache; CreateDeviceShader clears the flag again.
  m_flags |= 4;
  if (m_vertexShader) m_vertexShader->Release();
  if (m_pixelShader) m_pixelShader->Release();
  m_vertexShader = nullptr;
  m_pixelShader = nullptr;
}

void ShaderBuffer_Dx9::CreateDeviceShader() {
  m_flags &= ~4u;
  IDirect3DDevice9* device = GfxDx9::GetCurrentDevice();
  // The device checks the code (cache files are outside bytes) and refuses
  // what it cannot take.
  const DWORD* code = reinterpret_cast<const DWORD*>(m_code.Data());
  const uint32_t bytes = static_cast<uint32_t>(m_code.Count());
  // Starting from a failure code makes a device that is not there and empty code end in the same
  // log line as a refusal by the device. An existing device shader counts as success and is kept,
  // so new code takes effect only after ReleaseDeviceShader.
  HRESULT result = D3DERR_INVALIDCALL;
  if (device && bytes > 0) {
    if (IsPixelShader())
      result = m_pixelShader ? D3D_OK : device->CreatePixelShader(code, bytes, &m_pixelShader);
    else
      result = m_vertexShader ? D3D_OK : device->CreateVertexShader(code, bytes, &m_vertexShader);
  }
  if (FAILED(result)) {
    if (IsPixelShader())
      FormLogLine("[ShaderCompile]Error creating pixel shader %s\n", m_name.CStr());
    else
      FormLogLine("[ShaderCompile]Error creating vertex shader %s\n", m_name.CStr());
  }
}

// --- Compilation -------------------------------------------------------------------

void CompileShaderFile(const ShaderBuffer& shader, int platformKind, vec<uint8_t>& out) {
  const Str path = ResolvedSourcePath(shader);
  FormLogLine("[ShaderCompile]Loading shader '%s'\n", path.CStr());
  const char* profile = shader.GetProfile().CStr();
  // X360 overrides even a profile the shader names; on the other platforms only an empty profile
  // gets the 3.0 default.
  if (platformKind == PLATFORM_X360 || shader.GetProfile().IsEmpty()) profile = shader.IsPixelShader() ? "ps_3_0" : "vs_3_0";
  // One macro per define ("NAME VALUE" splits at the first blank), then the platform's.
  const vec<ShaderBuffer::Text>& defines = shader.GetDefines();
  vec<ShaderBuffer::Text> names(ShaderBuffer::kMemoryCategory, ALLOCATOR_DEFAULT);
  vec<ShaderBuffer::Text> values(ShaderBuffer::kMemoryCategory, ALLOCATOR_DEFAULT);
  for (const ShaderBuffer::Text& define : defines) {
    // "COUNT 4" gives the name "COUNT" and the value " 4", whose leading blank means nothing to
    // the preprocessor. A define without a blank gets an empty value, passed on as null.
    const int blank = define.FindChar(' ');
    names.PushBack(blank == ShaderBuffer::Text::npos ? define : define.Left(blank));
    values.PushBack(blank == ShaderBuffer::Text::npos ? ShaderBuffer::Text() : define.Mid(blank, define.Length() - blank));
  }
  ShaderBuffer::Text platform("VELMAR_");
  platform += GetPlatformName(platformKind);
  // The macros hold bare pointers into names, values and platform. Those lists must be complete
  // before the first CStr call, since a later PushBack could move the strings, and must outlive
  // the compile call.
  vec<D3DXMACRO> macros(ShaderBuffer::kMemoryCategory, ALLOCATOR_DEFAULT);
  for (int i = 0; i < names.Count(); ++i)
    macros.PushBack({names[i].CStr(), values[i].IsEmpty() ? nullptr : values[i].CStr()});
  macros.PushBack({platform.CStr(), nullptr});
  // D3DX finds the end of the macro list by this null pair.
  macros.PushBack({nullptr, nullptr});
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* errors = nullptr;
  const HRESULT result = D3DXCompileShaderFromFileA(path.CStr(), macros.Data(), nullptr, "main", profile,
                                                    D3DXSHADER_PACKMATRIX_ROWMAJOR | D3DXSHADER_ENABLE_BACKWARDS_COMPATIBILITY,
                                                    &code, &errors, nullptr);
  Str messages(kStars);
  messages += "Defines:\n";
  for (const ShaderBuffer::Text& define : defines) {
    messages += " ";
    messages += define;
  }
  messages += "\n";
  if (errors) messages += Str(static_cast<const char*>(errors->GetBufferPointer()), static_cast<int32_t>(errors->GetBufferSize()));
  messages += "\n";
  messages += kStars;
  if (FAILED(result) || !code) {
    FormWarning("DXUtil", "Error compiling shader %s\n%s", path.CStr(), messages.CStr());
  } else {
    if (errors) FormLogLine("[ShaderCompile]%s\n", messages.CStr());
    if (out.Resize(static_cast<int>(code->GetBufferSize())) && out.Count() > 0)
      memcpy(out.Data(), code->GetBufferPointer(), static_cast<size_t>(out.Count()));
  }
  if (code) code->Release();
  if (errors) errors->Release();
}

// Runs the cross compiler into a ".cgb" file beside the cache file, reads that back into out and
// removes it. The caller then stores the bytes under the real cache name with the version word in
// front. A failed read clears out, so part of a file is never cached.
void CrossCompileShaderPS3(const ShaderBuffer& shader, vec<uint8_t>& out) {
  const Str source = ResolvedSourcePath(shader);
  FormLogLine("[ShaderCompile]Loading shader '%s'\n", source.CStr());
  vec<Str> defines;
  for (const ShaderBuffer::Text& define : shader.GetDefines()) defines.PushBack(Str(define));
  vec<Str> list;
  Str includeDirectory = GetEngineDirectory();
  includeDirectory += "/shaders";
  BuildConsoleShaderCompilerArguments(source.CStr(), includeDirectory.CStr(), defines, list);
  list.PushBack(Str(shader.IsPixelShader() ? "-p sce_fp_rsx" : "-p sce_vp_rsx"));
  Str arguments;
  for (const Str& argument : list) {
    arguments += argument;
    arguments += " ";
  }
  // The output file as an engine path (for the file layer) and a host path (for the tool).
  Str outputPath = shader.GetBinaryPath(PLATFORM_PS3);
  outputPath += ".cgb";
  const Str cachePath = ResolveFilePath(shader.GetBinaryPath(PLATFORM_PS3).CStr());
  const Str output = ResolveFilePath(outputPath.CStr());
  CreateDirectoryTree(PathDirectory(MapDirectory(outputPath.CStr()).CStr()).CStr(), true);
  Str compilerLine = arguments;
  compilerLine += "-mcgb -o ";
  compilerLine += output;
  compilerLine += " ";
  compilerLine += source;
  ExternalTool compiler("sce-cgc.exe", compilerLine.CStr());
  const int32_t exitCode = compiler.Finish(true);
  if (exitCode != 0)
    FormWarning("ShaderBuffer", "Failed to cross generate %s for PS3", source.CStr());
  else if (!ReadWholeFile(outputPath.CStr(), out))
    out.Clear();
  // The second tool only produces a report next to the cache file. Its result is ignored, and it
  // is given the source rather than the ".cgb", which can therefore be removed before it has
  // finished.
  Str perfLine("-type ");
  perfLine += shader.IsPixelShader() ? "cg_fp " : "cg_vp ";
  perfLine += "-cgcopt \"";
  perfLine += arguments;
  perfLine += "\" -o ";
  perfLine += cachePath;
  perfLine += ".nvperf.txt  ";
  perfLine += source;
  ExternalTool performance("NVShaderPerf.exe", perfLine.CStr());
  if (FileExists(outputPath.CStr())) RemoveFile(outputPath.CStr());
  performance.Finish(false);
}

// --- The device's shader cache ----------------------------------------------------------

ShaderBuffer* Gfx::GetShader(int kind, const char* name, const vec<ShaderBuffer::Text>* defines, const char* profile) {
  // Sorting and dropping duplicates makes the order of the caller's defines irrelevant: "B", "A",
  // "B" becomes "A", "B" and finds the same shader as "A", "B". The insertion point lands on an
  // equal entry if there is one, so one comparison detects a duplicate.
  vec<ShaderBuffer::Text> sorted(ShaderBuffer::kMemoryCategory, ALLOCATOR_DEFAULT);
  if (defines)
    for (const ShaderBuffer::Text& define : *defines) {
      int at = 0;
      // Byte-wise with characters compared as signed.
      while (at < sorted.Count() && strcmp(sorted[at].CStr(), define.CStr()) < 0) ++at;
      if (at < sorted.Count() && sorted[at] == define) continue;
      sorted.Insert(at, define);
    }
  // Any kind but SHADER_VERTEX is treated as a pixel shader and a null profile as an empty one,
  // the forms the constructor stores, so a repeated request matches.
  const int wantedKind = kind == SHADER_VERTEX ? SHADER_VERTEX : SHADER_PIXEL;
  const char* wantedProfile = profile ? profile : "";
  ShaderBuffer::Text key(name);
  for (const ShaderBuffer::Text& define : sorted) {
    key += "-";
    key += define;
  }
  // Kind and profile are part of the lookup: a pixel request never gets a vertex shader.
  for (ShaderBuffer* shader : m_shaders)
    if (shader->GetKind() == wantedKind && shader->GetProfile() == wantedProfile && shader->GetKey() == key) return shader;
  ShaderBuffer* shader = new ShaderBuffer_Dx9(wantedKind, name, sorted, wantedProfile);
  m_shaders.PushBack(shader);
  return shader;
}

ShaderBuffer* Gfx::GetShader(int kind, const char* name, std::initializer_list<const char*> defines, const char* profile) {
  vec<ShaderBuffer::Text> list(ShaderBuffer::kMemoryCategory, ALLOCATOR_DEFAULT);
  for (const char* define : defines) list.PushBack(ShaderBuffer::Text(define));
  return GetShader(kind, name, &list, profile);
}

void Gfx::ForgetShader(const ShaderBuffer* shader) {
  for (int i = 0; i < m_shaders.Count(); ++i)
    if (m_shaders[i] == shader) {
      m_shaders.Erase(i);
      break;
    }
  ForgetResource(shader);
}

// Works in three steps: load what the cache has, compile the rest on workers, then create their
// device shaders here. The wait must come before the jobs are deleted and before any pending code
// is read. A shader still without code after its job failed to compile and gets no device shader.
void Gfx::RunShaderBatch() {
  vec<ShaderBuffer*> pending(ShaderBuffer::kMemoryCategory, ALLOCATOR_DEFAULT);
  for (ShaderBuffer* shader : m_shaders) {
    shader->LoadPCBinary();
    if (shader->GetCode().Count() == 0)
      pending.PushBack(shader);
    else if (!shader->IsReleased())
      shader->CreateDeviceShader();
  }
  vec<JobContainer*> jobs(ShaderBuffer::kMemoryCategory, ALLOCATOR_DEFAULT);
  for (ShaderBuffer* shader : pending) {
    JobContainer* job = new ShaderCompileJobContainer(shader);
    jobs.PushBack(job);
    Scheduler::GetInstance()->Submit(job);
  }
  Scheduler::WaitForJobs(jobs);
  for (JobContainer* job : jobs) delete job;
  for (ShaderBuffer* shader : pending)
    if (shader->GetCode().Count() > 0) shader->CreateDeviceShader();
  InvalidateCommittedShaders();
}
