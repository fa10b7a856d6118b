/*
 * Builds and owns a chain of mip images in one list, where the index is the level and an entry may
 * be null. Load replaces the whole chain with a single level read from a bitmap, and
 * CalculateMipMaps then derives the smaller levels from it. SetSize shrinks an existing chain in
 * place. Images leave the list by being deleted, so pointers from GetLevel are valid only until
 * the chain is next changed.
 */
#include "libs/adapter/mutabletexturebuffer.h"

#include <algorithm>

#include "libs/adapter/win32/filesystem.h"
#include "libs/toolbox/bmpfile.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/textutils.h"

namespace {

// Clearing the lowest set bit leaves zero only for a power of two: 8 & 7 is 0, but 12 & 11 is 8.
// Zero and negative sizes are refused first.
bool IsPowerOfTwoSize(int n) { return n > 0 && (n & (n - 1)) == 0; }

}  // namespace

MutableTextureBuffer::MutableTextureBuffer() : m_levels(kMemoryCategory, ALLOCATOR_DEFAULT) {}

MutableTextureBuffer::MutableTextureBuffer(Image* image) : m_levels(kMemoryCategory, ALLOCATOR_DEFAULT) {
  if (image) m_levels.PushBack(image);
}

MutableTextureBuffer::~MutableTextureBuffer() { ClearLevels(); }

void MutableTextureBuffer::ClearLevels() {
  for (Image* image : m_levels) delete image;
  m_levels.Clear();
}

void MutableTextureBuffer::GetLevelSize(int i, int* width, int* height) const {
  const Image* image = GetLevel(i);
  *width = image ? image->GetWidth() : 0;
  *height = image ? image->GetHeight() : 0;
}

bool MutableTextureBuffer::SetLevel(Image* image, int i) {
  if (i < 0) return false;
  // Fills the gap up to level i with nulls, so setting level 3 in an empty buffer gives a count of
  // 4. On false the image was not taken and still belongs to the caller.
  while (m_levels.Count() <= i)
    if (!m_levels.PushBack(nullptr)) return false;
  delete m_levels[i];
  m_levels[i] = image;
  return true;
}

bool MutableTextureBuffer::IsPowerOfTwo() const {
  const Image* top = GetLevel(0);
  return top && IsPowerOfTwoSize(top->GetWidth()) && IsPowerOfTwoSize(top->GetHeight());
}

void MutableTextureBuffer::SetSize(int width, int height) {
  if (m_levels.Count() == 0 || !m_levels[0]) {
    FormLogLine("Trying to set size on an empty texture buffer\n");
    return;
  }
  const Image* top = m_levels[0];
  // Enlarging either side is refused as a whole, even if the other side would shrink.
  if ((width == top->GetWidth() && height == top->GetHeight()) || width > top->GetWidth() ||
      height > top->GetHeight())
    return;
  int w = std::max(width, 1), h = std::max(height, 1);
  int i = 0;
  // Each level is resized from its own pixels, not from the level above. For a chain of 8x4, 4x2,
  // 2x1 and 1x1, a new size of 4x2 gives levels of 4x2 and 2x1; the next size is 1x1, so the loop
  // stops at i = 2 and the last two levels are deleted.
  for (; i < m_levels.Count() && !(w <= 1 && h <= 1); ++i) {
    if (m_levels[i]) m_levels[i]->Resize(w, h);
    w = std::max(w / 2, 1);
    h = std::max(h / 2, 1);
  }
  while (m_levels.Count() > i) {
    delete m_levels.Back();
    m_levels.Erase(m_levels.Count() - 1);
  }
}

void MutableTextureBuffer::CalculateMipMaps(int start) {
  if (m_levels.Count() == 0 || !m_levels[0]) {
    FormLogLine("Trying to calculate mip-maps for empty mutable texture buffer!\n");
    return;
  }
  // With power of two sides, halving is exact until a side reaches 1, where it stays: 8x2, 4x1,
  // 2x1, 1x1.
  if (!IsPowerOfTwo()) {
    FormLogLine("Mipmaps on non power of two textures are not supported: %s.\n", m_name.CStr());
    return;
  }
  int a = start;
  const Image* level = GetLevel(a);
  if (!level || (level->GetWidth() == 1 && level->GetHeight() == 1)) return;
  for (;;) {
    // Each level is a copy of the one just above, shrunk by half, so changes made to level start
    // carry through to those below it.
    Image* next = new Image(*GetLevel(a));
    next->Resize(std::max(next->GetWidth() / 2, 1), std::max(next->GetHeight() / 2, 1));
    const bool last = next->GetWidth() == 1 && next->GetHeight() == 1;
    // SetLevel deletes the old image at that level. When it fails, the new image is still ours to
    // delete, and the levels already rebuilt stay.
    if (!SetLevel(next, a + 1)) {
      delete next;
      return;
    }
    ++a;
    if (last) break;
  }
  // Deeper levels of an earlier chain are replaced by the new one.
  while (m_levels.Count() > a + 1) {
    delete m_levels.Back();
    m_levels.Erase(m_levels.Count() - 1);
  }
}

bool MutableTextureBuffer::Load(const char* path, bool opaque, bool useAlphaFile) {
  Str alphaPath;
  AppendAlphaVariantPath(path, alphaPath);
  if (useAlphaFile && !FileExists(alphaPath.CStr())) {
    // Windows finds "_a." under either spelling, and the texture loader asks
    // for that one: this file system tells them apart.
    Str name, extension;
    SplitPath(path, &alphaPath, &name, &extension);
    alphaPath += name;
    alphaPath += "_a.";
    alphaPath += extension;
  }
  const bool hasAlphaFile = useAlphaFile && FileExists(alphaPath.CStr());
  BmpFile colour;
  // Until the colour bitmap has been read and the image has its pixels, the buffer is untouched,
  // so a failed load keeps the earlier texture.
  if (!colour.Load(path)) return false;
  const int w = colour.GetWidth(), h = colour.GetHeight();
  Image* image = new Image(w, h, 32);
  if (!image->GetPixels()) {
    delete image;
    return false;
  }
  BmpFile alpha;
  bool useAlpha = false;
  if (hasAlphaFile && alpha.Load(alphaPath.CStr())) {
    // The alpha bitmap is read with the same pixel index as the colour one, so a different size
    // could not be matched pixel by pixel.
    useAlpha = alpha.GetWidth() == w && alpha.GetHeight() == h;
    if (!useAlpha)
      FormLogLine("Alpha texture must match color texture in dimensions. Alpha texture ignored for %s texture \n", path);
  }
  const uint8_t* rgb = colour.GetPixels();
  const uint8_t* alphaRgb = useAlpha ? alpha.GetPixels() : nullptr;
  // The 64-bit index keeps width times height from overflowing an int. Source pixels take 3 bytes
  // and image pixels 4, with alpha first and the colour bytes after it in their file order. Alpha
  // is the third byte of the alpha bitmap's pixel, so pixel 2 takes its alpha from byte 8 and is
  // stored at bytes 8 to 11.
  for (int64_t p = 0; p < static_cast<int64_t>(w) * h; ++p) {
    const uint8_t* c = rgb + 3 * p;
    const uint8_t a = alphaRgb ? alphaRgb[3 * p + 2] : (opaque ? 255 : c[0]);
    uint8_t* q = image->GetPixels() + 4 * p;
    q[0] = a;
    q[1] = c[0];
    q[2] = c[1];
    q[3] = c[2];
  }
  ClearLevels();
  m_levels.PushBack(image);
  SetSize(w, h);
  m_name = path;
  return true;
}
