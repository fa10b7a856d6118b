#pragma once
// A texture held in CPU memory: one 32-bit Image per mip level (level 0 the
// full size, each further level half the one before), built, loaded,
// resized and filled before the graphics device turns it into a texture.
// Main thread only.
#include <cstdint>

#include "libs/adapter/surface.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class MutableTextureBuffer {
public:
  static constexpr int kMemoryCategory = 14;

  MutableTextureBuffer();
  // Takes ownership of the image as level 0.
  explicit MutableTextureBuffer(Image* image);
  ~MutableTextureBuffer();
  MutableTextureBuffer(const MutableTextureBuffer&) = delete;
  MutableTextureBuffer& operator=(const MutableTextureBuffer&) = delete;

  int GetLevelCount() const { return m_levels.Count(); }
  Image* GetLevel(int i) const { return i >= 0 && i < m_levels.Count() ? m_levels[i] : nullptr; }
  void GetLevelSize(int i, int* width, int* height) const;
  // Makes the image level i (owned), growing the list with null levels; a
  // previous image there is deleted.
  bool SetLevel(Image* image, int i);
  bool IsPowerOfTwo() const;
  // Shrinks level 0 to (w, h) and each further level to half the one before,
  // dropping the levels that would be 1 x 1 or below. Never enlarges.
  void SetSize(int width, int height);
  // Rebuilds the chain below level start by box-filtering down to 1 x 1.
  void CalculateMipMaps(int start);
  // Reads a bitmap file; its alpha comes from the "_A." (or "_a.") bitmap
  // beside it when one of the same size exists, else 255 (opaque) or the first colour
  // byte. False when the bitmap cannot be read (the buffer is unchanged).
  // Without useAlphaFile the "_A." bitmap is not looked for.
  bool Load(const char* path, bool opaque, bool useAlphaFile = true);

  const CategoryStr<31>& GetName() const { return m_name; }
  void SetName(const char* name) { m_name = name; }
  const vec<Image*>& GetLevels() const { return m_levels; }

private:
  void ClearLevels();

  [[maybe_unused]] uint32_t m_flags = 0;  // bit 0 cleared at construction; nothing reads it here
  vec<Image*> m_levels;
  CategoryStr<31> m_name;
};
