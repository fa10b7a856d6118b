#pragma once
// A recording stand-in for the graphics device as the engine shell uses it:
// a render size the test sets, and every call in order, so tests can check
// what was drawn and with which states. BeginScene fails while the test says
// so.
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/streaming/shellgraphics.h"

class FakeShellGraphics : public ShellGraphics {
public:
  struct Quad {
    float corners[4][2];
    float uvs[4][2];
    float colour[4];
  };

  // Installs itself; the previous one comes back on destruction.
  FakeShellGraphics(int width, int height);
  ~FakeShellGraphics() override;

  void GetRenderSize(int* width, int* height) override;
  bool BeginScene() override;
  void SetLoadScreenStates(void* texture) override;
  void DrawQuad2D(const float corners[4][2], const float uvs[4][2], const float colour[4]) override;
  void EndScene() override;
  void CallShowFrameCallback() override;
  void SleepMicroseconds(uint32_t us) override;

  // "begin", "begin-failed", "states", "quad", "end", "show", "sleep", in order.
  std::vector<std::string> calls;
  std::vector<Quad> quads;
  std::vector<void*> textures;
  std::vector<uint32_t> sleeps;
  bool failBeginScene = false;
  int width;
  int height;

private:
  ShellGraphics* m_previous;
};
