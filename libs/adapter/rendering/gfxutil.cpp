/*
 * Turns CPU image sets into other forms: an alpha-only device texture, six cube faces cut from one
 * cross image, and the argument list for a shader compiler run. The three functions share no
 * state, and none of them changes its input. The texture belongs to the caller, and so do the new
 * buffers appended to the vector.
 */
#include "libs/adapter/rendering/gfxutil.h"

#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/mutabletexturebuffer.h"

TextureBuffer* CreateAlphaTexture(int allocatorId, const MutableTextureBuffer& images) {
  Gfx* gfx = Gfx::GetInstance();
  // Level 0 sets the texture's size and must exist; without it, or without a graphics device,
  // there is nothing to create.
  const Image* first = images.GetLevel(0);
  if (!gfx || !first) return nullptr;
  TextureBuffer* texture = gfx->CreateTexture(allocatorId, first->GetWidth(), first->GetHeight(), GFX_TEXFMT_L8_LIN,
                                              TEXKIND_STATIC, TEXDIM_2D);
  texture->SetLevelCount(images.GetLevelCount());
  texture->RecreateDeviceTexture();
  // A failed lock still returns the texture, so a caller gets a valid object whose texels were not
  // filled in here.
  if (!texture->LockLevels(GFX_LOCK_KEEP_BUFFER)) return texture;
  for (int i = 0; i < images.GetLevelCount() && i < texture->GetLevelCount(); ++i) {
    const Image* image = images.GetLevel(i);
    // A level without an image or pixels is skipped, which leaves its texels unwritten while the
    // later levels are still filled.
    if (!image || !image->GetPixels()) continue;
    uint8_t* level = texture->GetLevelData(i);
    const int pitch = texture->GetLevelPitch(i);
    for (int y = 0; y < image->GetHeight(); ++y)
      for (int x = 0; x < image->GetWidth(); ++x) {
        float rgba[4];
        image->GetPixelColor(x, y, rgba);
        // The cast truncates instead of rounding: alpha 0.5 gives 127.5 and is stored as 127. Rows
        // step by the pitch, which can be larger than the width.
        level[x + y * pitch] = static_cast<uint8_t>(static_cast<int>(rgba[3] * 255.0f));
      }
  }
  texture->UnlockLevels();
  return texture;
}

void SplitCubeCross(const MutableTextureBuffer& images, vec<MutableTextureBuffer*>& out) {
  // Column and row of each face in the cross, counted in squares. With an image 1024 wide the edge
  // is 256, so the first face starts at pixel (512, 256).
  static const int kCells[6][2] = {{2, 1}, {0, 1}, {1, 0}, {1, 2}, {1, 1}, {3, 1}};
  const Image* source = images.GetLevel(0);
  if (!source || !source->GetPixels()) return;
  const int a = source->GetWidth() / 4;
  // The cross needs three full squares of height. A smaller image appends nothing, so callers can
  // tell failure by the unchanged count.
  if (a <= 0 || 3 * a > source->GetHeight()) return;
  for (const int* cell : kCells) {
    Image* face = new Image(a, a, 32);
    for (int y = 0; y < a; ++y)
      for (int x = 0; x < a; ++x) {
        const uint8_t* p = source->GetPixel(a * cell[0] + x, a * cell[1] + y);
        face->SetPixel(x, y, p[0], p[1], p[2], p[3]);
      }
    out.PushBack(new MutableTextureBuffer(face));
  }
}

void BuildConsoleShaderCompilerArguments(const char* shaderFile, const char* includeDirectory, const vec<Str>& defines,
                                         vec<Str>& out) {
  (void)shaderFile;
  out.Reserve(defines.Count() + 28);
  static const char* const kSwitches[] = {"-signtex ffff", "-fastprecision", "-nobcolor", "-ifcvt all",
                                          "-inline all", "-fastmath", "-fenable-bx2"};
  for (const char* text : kSwitches) out.PushBack(Str(text));
  Str include("-I");
  include += includeDirectory ? includeDirectory : "";
  out.PushBack(include);
  out.PushBack(Str("-DVELMAR_PS3"));
  out.PushBack(Str("-DVPOS=WPOS"));
  out.PushBack(Str("-DVFACE=FACE"));
  for (const Str& define : defines) {
    Str argument("-D");
    const int blank = define.FindChar(' ');
    // Splits at the first blank only, so "SIZE 4 + 1" becomes "-DSIZE=4 + 1". A define without a
    // blank is passed on as it is.
    if (blank != Str::npos) {
      argument += define.Left(blank);
      argument += "=";
      argument += define.Mid(blank + 1, define.Length() - blank - 1);
    } else {
      argument += define;
    }
    out.PushBack(argument);
  }
}
