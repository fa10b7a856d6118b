#pragma once
// Graphics utilities: an 8-bit alpha texture of a CPU image set, the six
// faces of a cube-map cross image, and the argument list of the console
// shader compiler.
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class MutableTextureBuffer;
class TextureBuffer;

// A new device texture (format "L8-LIN", 2D) of the size of the set's first
// image whose texel of each level is that level's alpha x 255, truncated.
TextureBuffer* CreateAlphaTexture(int allocatorId, const MutableTextureBuffer& images);
// Appends six new buffers, faces +X, -X, +Y, -Y, +Z, -Z of a horizontal
// cross of 4 x 3 squares (edge = the first image's width / 4).
void SplitCubeCross(const MutableTextureBuffer& images, vec<MutableTextureBuffer*>& out);
// Fills out with the console compiler's switches, the include directory and
// one "-D" per define ("NAME VALUE" becomes "-DNAME=VALUE"). The shader file
// name is not part of the list.
void BuildConsoleShaderCompilerArguments(const char* shaderFile, const char* includeDirectory, const vec<Str>& defines,
                                         vec<Str>& out);
