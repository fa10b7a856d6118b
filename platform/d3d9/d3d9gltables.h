#pragma once
// Direct3D 9 enumerations to GL, one static table per enumeration
// (d3d9gltables.cpp), each checked against the enumeration's length.
#include <GL/glcorearb.h>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9glapi.h"

// How a Direct3D format lives in GL: the storage, the layout and type of
// its CPU bytes, the swizzle that makes sampling answer as Direct3D does,
// and the extension it needs (D3D9_GL_EXTENSION_COUNT: none).
struct D3D9GLFormat {
  D3DFORMAT format;
  GLenum internalFormat;
  GLenum layout;
  GLenum type;
  bool compressed;
  GLbitfield buffers;  // GL_COLOR_BUFFER_BIT, or the depth and stencil bits
  GLint swizzle[4];
  D3D9GLExtension needs;
};
// Null for a format the backend cannot hold.
const D3D9GLFormat* D3D9GLFindFormat(D3DFORMAT format);

// By value; GL_NONE (or 0) for a value outside the enumeration.
GLenum D3D9GLCompare(DWORD function);
GLenum D3D9GLBlendFactor(DWORD factor);
GLenum D3D9GLBlendOperation(DWORD operation);
GLenum D3D9GLStencilOperation(DWORD operation);
GLenum D3D9GLPrimitive(DWORD type);
GLint D3D9GLAddress(DWORD mode);

struct D3D9GLAttributeFormat {
  GLint size;  // or GL_BGRA for D3DCOLOR
  GLenum type;
  GLboolean normalized;
  uint32_t bytes;
};
// Null for an unknown declaration type.
const D3D9GLAttributeFormat* D3D9GLAttribute(uint32_t type);

// Vertices a draw of that many primitives reads; 0 for an unknown type.
uint32_t D3D9VerticesOf(DWORD type, uint32_t primitives);
