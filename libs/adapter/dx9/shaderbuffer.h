#pragma once
// Vertex and pixel shaders: one object per kind, profile, name and set of
// defines, shared through the device's shader cache. Compiled code is kept
// per platform kind in cache files ("precompiled folder" + name + key +
// ".bin": the version word 2, then the code) and recompiled when a source
// (the shader's own or one of the two shared include files) is as new as the
// cache file or newer.
#include <cstdint>

#include "libs/multithreading/jobservices.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"
#include "platform/d3d9/d3d9.h"

enum { SHADER_VERTEX = 0, SHADER_PIXEL = 1 };

class ShaderBuffer : public JobShader {
public:
  typedef CategoryStr<13> Text;
  static constexpr int kMemoryCategory = 13;
  // The form of the cached code: 3 since the code became SPIR-V (files of
  // the token form before it are stale and compiled again).
  static constexpr uint32_t kCacheVersion = 3;

  // defines: sorted and without duplicates (Gfx::GetShader does that).
  ShaderBuffer(int kind, const char* name, const vec<Text>& defines, const char* profile);
  ~ShaderBuffer() override;

  virtual void Reserved(int argument) { (void)argument; }
  // Loads the cached code of a platform kind or compiles and caches it; the
  // code is not kept in the object.
  virtual void PrecompileForPlatform(int platformKind) = 0;
  // Compiles for PC into the object's code.
  virtual void CompileBinary() = 0;
  virtual void ReleaseDeviceShader() = 0;
  virtual void CreateDeviceShader() = 0;
  virtual IDirect3DVertexShader9* GetDeviceVertexShader() const = 0;
  virtual IDirect3DPixelShader9* GetDevicePixelShader() const = 0;

  // The job the start-up batch runs on a worker.
  void Compile(vec<uint8_t>& compiledBytes) override;
  void WriteCache(int32_t platformKind, const vec<uint8_t>& compiledBytes) override;

  // Engine directory + "/shaders/" + name + ".sha".
  Str GetSourcePath() const;
  // 0 without the source file, else the latest modification time of it and
  // of the shared files "shaderfunctions" and "LIDRUtil".
  int64_t GetSourceTime() const;
  Str GetBinaryPath(int platformKind) const;
  // The cached code, when its version is 2 and the file is newer than every source.
  bool LoadBinary(int platformKind, vec<uint8_t>& out) const;
  bool SaveBinary(int platformKind, const vec<uint8_t>& data) const;
  // LoadBinary for PC into the object's code (emptied on failure).
  bool LoadPCBinary();

  int GetKind() const { return (m_flags & 3) == 0 ? SHADER_VERTEX : SHADER_PIXEL; }
  bool IsPixelShader() const { return (m_flags & 3) != 0; }
  bool IsReleased() const { return (m_flags & 4) != 0; }
  const Text& GetName() const { return m_name; }
  const Text& GetProfile() const { return m_profile; }
  const vec<Text>& GetDefines() const { return m_defines; }
  const vec<uint8_t>& GetCode() const { return m_code; }
  vec<uint8_t>& GetCode() { return m_code; }
  // name, then "-" and each define.
  Text GetKey() const;

protected:
  uint32_t m_flags;
  Text m_name;
  Text m_profile;
  vec<Text> m_defines;
  vec<uint8_t> m_code;
};

class ShaderBuffer_Dx9 : public ShaderBuffer {
public:
  ShaderBuffer_Dx9(int kind, const char* name, const vec<Text>& defines, const char* profile);
  ~ShaderBuffer_Dx9() override;
  void PrecompileForPlatform(int platformKind) override;
  void CompileBinary() override;
  void ReleaseDeviceShader() override;
  void CreateDeviceShader() override;
  IDirect3DVertexShader9* GetDeviceVertexShader() const override { return m_vertexShader; }
  IDirect3DPixelShader9* GetDevicePixelShader() const override { return m_pixelShader; }

private:
  IDirect3DVertexShader9* m_vertexShader = nullptr;
  IDirect3DPixelShader9* m_pixelShader = nullptr;
};

// Compiles the shader's source for a platform kind with the D3DX compiler;
// out stays empty on failure (a warning under "DXUtil").
void CompileShaderFile(const ShaderBuffer& shader, int platformKind, vec<uint8_t>& out);
// Compiles for PS3 with the external cross compiler "sce-cgc.exe".
void CrossCompileShaderPS3(const ShaderBuffer& shader, vec<uint8_t>& out);
