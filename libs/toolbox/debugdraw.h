#pragma once
// What the geometry functions need from the graphics adapter: the
// process-wide debug drawer (lines and triangles) and a lockable
// single-channel 8-bit texture. Whoever draws installs a drawer; with none
// installed, debug drawing does nothing.
#include <cstdint>

#include "libs/toolbox/vector.h"

class DebugDrawer {
public:
  virtual ~DebugDrawer() {}
  virtual void DrawLine(const Vector& from, const Vector& to, const Vector4& colour) = 0;
  virtual void DrawTriangle(const Vector& a, const Vector& b, const Vector& c, const Vector4& colour) = 0;
};

// Installs the drawer (null removes it); returns the previous one.
DebugDrawer* SetDebugDrawer(DebugDrawer* drawer);
DebugDrawer* GetDebugDrawer();

// An 8-bit single-channel texture that can be locked for writing.
class LockableTexture8 {
public:
  enum { kLockWrite = 1 };

  virtual ~LockableTexture8() {}
  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
  // Locks with the given mode; false when the texture cannot be locked.
  // While locked, GetData and GetPitch (bytes per row) are valid.
  virtual bool Lock(int mode) = 0;
  virtual void Unlock() = 0;
  virtual uint8_t* GetData() = 0;
  virtual int GetPitch() const = 0;
};
