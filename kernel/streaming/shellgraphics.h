#pragma once
// What the engine shell's streaming probes and load screen ask of the
// graphics device. The graphics start-up installs an implementation over the
// device; without one there is no device: probes take the field of view as
// it is and the load screen draws nothing.
#include <cstdint>

class ShellGraphics {
public:
  virtual ~ShellGraphics() {}

  // The device's render target size in pixels.
  virtual void GetRenderSize(int* width, int* height) = 0;
  virtual bool BeginScene() = 0;
  // The load screen's states: cull mode 1, the texture's colour buffer of
  // frame 0 (null: none) as current texture, blend source 5 / destination 6,
  // the fixed-function vertex and pixel shaders, depth mode 1.
  virtual void SetLoadScreenStates(void* texture) = 0;
  // One 2D quad: corners (x, y), texture coordinates (u, v), one colour.
  virtual void DrawQuad2D(const float corners[4][2], const float uvs[4][2], const float colour[4]) = 0;
  virtual void EndScene() = 0;
  virtual void CallShowFrameCallback() = 0;
  virtual void SleepMicroseconds(uint32_t us) = 0;
};

ShellGraphics* GetShellGraphics();
// Returns the previous one.
ShellGraphics* SetShellGraphics(ShellGraphics* graphics);
