/*
 * Turns Direct3D 9 enumeration values into the GL values that do the same job, and counts the
 * vertices a draw reads. Constant tables private to this file hold the pairs, and the lookup
 * functions below them are the only way in. Tables for enumerations that start at 1 share one
 * bounds-checked helper, the vertex element table is indexed from 0, and texture formats are found
 * by search. Nothing here calls GL or changes state, so lookups need no current context and no
 * order. Returned pointers refer to the static tables and are never freed.
 */
#include "platform/d3d9/d3d9gltables.h"

#ifndef GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
// S3TC names come from an extension, so a GL header may lack them. The test on DXT1 decides for
// all three, and the marker macro lets the end of the file remove only names defined here.
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#define VELMAR_D3D9_DEFINED_S3TC
#endif

namespace {

const GLenum R = GL_RED, G = GL_GREEN, B = GL_BLUE, A = GL_ALPHA, ONE = GL_ONE, ZERO = GL_ZERO;
const GLbitfield kColour = GL_COLOR_BUFFER_BIT;
const D3D9GLExtension kNone = D3D9_GL_EXTENSION_COUNT;

// Rows may stand in any order because lookup compares the first column. Compressed rows have 0 for
// pixel format and type, since GL takes compressed blocks by internal format alone. The packed
// _REV types put the first component in the lowest bits: with GL_BGRA, the A4R4G4B4 value 0xF00F
// has blue 15 and alpha 15, an opaque blue. The braces say what sampled red, green, blue and alpha
// read, so an A8 texel gives (0, 0, 0, stored value).
const D3D9GLFormat kD3D9GLFormats[] = {
    {D3DFMT_A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, false, kColour, {R, G, B, A}, kNone},
    // The X byte is kept as written; sampling reads the channel as one.
    {D3DFMT_X8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, false, kColour, {R, G, B, ONE}, kNone},
    {D3DFMT_R5G6B5, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false, kColour, {R, G, B, ONE}, kNone},
    {D3DFMT_A1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false, kColour, {R, G, B, A}, kNone},
    {D3DFMT_A4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false, kColour, {R, G, B, A}, kNone},
    {D3DFMT_A8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, false, kColour, {ZERO, ZERO, ZERO, R}, kNone},
    {D3DFMT_L8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, false, kColour, {R, R, R, ONE}, kNone},
    {D3DFMT_A8L8, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, false, kColour, {R, R, R, G}, kNone},
    {D3DFMT_Q8W8V8U8, GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, false, kColour, {R, G, B, A}, kNone},
    {D3DFMT_L16, GL_R16, GL_RED, GL_UNSIGNED_SHORT, false, kColour, {R, R, R, ONE}, kNone},
    {D3DFMT_R32F, GL_R32F, GL_RED, GL_FLOAT, false, kColour, {R, ONE, ONE, ONE}, kNone},
    {D3DFMT_G16R16F, GL_RG16F, GL_RG, GL_HALF_FLOAT, false, kColour, {R, G, ONE, ONE}, kNone},
    {D3DFMT_A16B16G16R16F, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, false, kColour, {R, G, B, A}, kNone},
    {D3DFMT_A32B32G32R32F, GL_RGBA32F, GL_RGBA, GL_FLOAT, false, kColour, {R, G, B, A}, kNone},
    {D3DFMT_DXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, true, kColour, {R, G, B, A}, D3D9_GL_EXT_S3TC},
    {D3DFMT_DXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true, kColour, {R, G, B, A}, D3D9_GL_EXT_S3TC},
    {D3DFMT_DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true, kColour, {R, G, B, A}, D3D9_GL_EXT_S3TC},
    // One channel, replicated as the Direct3D 9 format reads.
    {D3DFMT_ATI1, GL_COMPRESSED_RED_RGTC1, 0, 0, true, kColour, {R, R, R, R}, D3D9_GL_EXT_RGTC},
    // Green block first, where RGTC2 has red first.
    {D3DFMT_ATI2, GL_COMPRESSED_RG_RGTC2, 0, 0, true, kColour, {G, R, ONE, ONE}, D3D9_GL_EXT_RGTC},
    {D3DFMT_D24S8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, false,
     GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, {R, R, R, ONE}, kNone},
    {D3DFMT_D16, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, false, GL_DEPTH_BUFFER_BIT,
     {R, R, R, ONE}, kNone},
};

// D3DCMPFUNC 1-8.
const GLenum kD3D9GLCompares[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
// Values start at 1, so the last one equals the entry count. This catches a missing row but not a
// swapped one; order must follow the enumeration.
static_assert(sizeof(kD3D9GLCompares) / sizeof(kD3D9GLCompares[0]) == D3DCMP_ALWAYS, "one per D3DCMPFUNC");

// D3DBLEND 1-15. The two "both" factors stand for the source pair.
const GLenum kD3D9GLBlendFactors[] = {
    GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA,
    GL_ONE_MINUS_DST_ALPHA, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA_SATURATE, GL_SRC_ALPHA,
    GL_ONE_MINUS_SRC_ALPHA, GL_CONSTANT_COLOR, GL_ONE_MINUS_CONSTANT_COLOR};
// Values 12 and 13, the "both" factors, yield only the source factor here; the destination factor
// they imply does not come from this lookup.
static_assert(sizeof(kD3D9GLBlendFactors) / sizeof(kD3D9GLBlendFactors[0]) == D3DBLEND_INVBLENDFACTOR,
              "one per D3DBLEND");

// D3DBLENDOP 1-5.
const GLenum kD3D9GLBlendOperations[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
static_assert(sizeof(kD3D9GLBlendOperations) / sizeof(kD3D9GLBlendOperations[0]) == D3DBLENDOP_MAX,
              "one per D3DBLENDOP");

// D3DSTENCILOP 1-8.
const GLenum kD3D9GLStencilOperations[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP,
                                           GL_DECR_WRAP};
// The plain names differ between the two APIs: Direct3D's saturating increment (4) is GL_INCR,
// while its INCR (7) is GL_INCR_WRAP. On an 8-bit stencil, 255 stays 255 with the first and
// becomes 0 with the second.
static_assert(sizeof(kD3D9GLStencilOperations) / sizeof(kD3D9GLStencilOperations[0]) == D3DSTENCILOP_DECR,
              "one per D3DSTENCILOP");

// D3DPRIMITIVETYPE 1-6.
const GLenum kD3D9GLPrimitives[] = {GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP,
                                    GL_TRIANGLE_FAN};
static_assert(sizeof(kD3D9GLPrimitives) / sizeof(kD3D9GLPrimitives[0]) == D3DPT_TRIANGLEFAN, "one per D3DPRIMITIVETYPE");

// D3DTEXTUREADDRESS 1-5.
const GLint kD3D9GLAddresses[] = {GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER,
                                  GL_MIRROR_CLAMP_TO_EDGE};
static_assert(sizeof(kD3D9GLAddresses) / sizeof(kD3D9GLAddresses[0]) == D3DTADDRESS_MIRRORONCE,
              "one per D3DTEXTUREADDRESS");

// D3DDECLTYPE 0-16.
const D3D9GLAttributeFormat kD3D9GLAttributes[] = {
    {1, GL_FLOAT, GL_FALSE, 4},
    {2, GL_FLOAT, GL_FALSE, 8},
    {3, GL_FLOAT, GL_FALSE, 12},
    {4, GL_FLOAT, GL_FALSE, 16},
    {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4},  // D3DCOLOR: bytes B, G, R, A
    {4, GL_UNSIGNED_BYTE, GL_FALSE, 4},
    {2, GL_SHORT, GL_FALSE, 4},
    {4, GL_SHORT, GL_FALSE, 8},
    {4, GL_UNSIGNED_BYTE, GL_TRUE, 4},
    {2, GL_SHORT, GL_TRUE, 4},
    {4, GL_SHORT, GL_TRUE, 8},
    {2, GL_UNSIGNED_SHORT, GL_TRUE, 4},
    {4, GL_UNSIGNED_SHORT, GL_TRUE, 8},
    {4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE, 4},
    {4, GL_INT_2_10_10_10_REV, GL_TRUE, 4},
    {2, GL_HALF_FLOAT, GL_FALSE, 4},
    {4, GL_HALF_FLOAT, GL_FALSE, 8},
};
// This enumeration starts at 0, so the first unused value is the count. The D3DCOLOR row has
// GL_BGRA where the others have a component count, which GL accepts only with normalization on;
// code must not do arithmetic with that column.
static_assert(sizeof(kD3D9GLAttributes) / sizeof(kD3D9GLAttributes[0]) == D3DDECLTYPE_UNUSED, "one per D3DDECLTYPE");

// The range test runs before the subtraction, so 0 never wraps to a huge index. T is deduced from
// both the table and the fallback, which is why callers cast the GL macros to the table's type.
template <typename T, size_t N>
T FromOneBased(const T (&table)[N], DWORD value, T outside) {
  return value >= 1 && value <= N ? table[value - 1] : outside;
}

}  // namespace

// Null means the format has no row. A found row does not mean the context can use it: the
// extension column is returned, not checked.
const D3D9GLFormat* D3D9GLFindFormat(D3DFORMAT format) {
  for (const D3D9GLFormat& entry : kD3D9GLFormats)
    if (entry.format == format) return &entry;
  return nullptr;
}

// A value outside 1-8 compares as always, so the test rejects nothing.
GLenum D3D9GLCompare(DWORD function) { return FromOneBased(kD3D9GLCompares, function, GLenum(GL_ALWAYS)); }
GLenum D3D9GLBlendFactor(DWORD factor) { return FromOneBased(kD3D9GLBlendFactors, factor, GLenum(GL_ONE)); }
GLenum D3D9GLBlendOperation(DWORD operation) {
  return FromOneBased(kD3D9GLBlendOperations, operation, GLenum(GL_FUNC_ADD));
}
// An unknown operation leaves the stencil value as it was.
GLenum D3D9GLStencilOperation(DWORD operation) {
  return FromOneBased(kD3D9GLStencilOperations, operation, GLenum(GL_KEEP));
}
GLenum D3D9GLPrimitive(DWORD type) { return FromOneBased(kD3D9GLPrimitives, type, GLenum(GL_NONE)); }
GLint D3D9GLAddress(DWORD mode) { return FromOneBased(kD3D9GLAddresses, mode, GLint(GL_REPEAT)); }

// The type is unsigned, so one comparison covers the range; D3DDECLTYPE_UNUSED and above give
// null.
const D3D9GLAttributeFormat* D3D9GLAttribute(uint32_t type) {
  return type < D3DDECLTYPE_UNUSED ? &kD3D9GLAttributes[type] : nullptr;
}

// Lists use separate vertices per primitive, while strips and fans share them: 4 triangles take 12
// vertices as a list but 6 as a strip. Zero primitives still give 1 for a line strip and 2 for a
// triangle strip or fan; an unknown type gives 0.
uint32_t D3D9VerticesOf(DWORD type, uint32_t primitives) {
  switch (type) {
    case D3DPT_POINTLIST: return primitives;
    case D3DPT_LINELIST: return primitives * 2;
    case D3DPT_LINESTRIP: return primitives + 1;
    case D3DPT_TRIANGLELIST: return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return primitives + 2;
    default: return 0;
  }
}

#ifdef VELMAR_D3D9_DEFINED_S3TC
#undef GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
#undef GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
#undef GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
#undef VELMAR_D3D9_DEFINED_S3TC
#endif
