/*
 * Logs shell drawing calls as short words in one list, with their arguments in separate lists. The
 * nth "quad" in calls thus matches the nth entry of quads, and likewise for textures and sleeps.
 */
#include "tests/support/fakeshellgraphics.h"

#include <cstring>

FakeShellGraphics::FakeShellGraphics(int w, int h) : width(w), height(h), m_previous(SetShellGraphics(this)) {}

FakeShellGraphics::~FakeShellGraphics() { SetShellGraphics(m_previous); }

void FakeShellGraphics::GetRenderSize(int* w, int* h) {
  *w = width;
  *h = height;
}

bool FakeShellGraphics::BeginScene() {
  calls.push_back(failBeginScene ? "begin-failed" : "begin");
  return !failBeginScene;
}

void FakeShellGraphics::SetLoadScreenStates(void* texture) {
  calls.push_back("states");
  textures.push_back(texture);
}

void FakeShellGraphics::DrawQuad2D(const float corners[4][2], const float uvs[4][2], const float colour[4]) {
  calls.push_back("quad");
  Quad quad;
  // Array parameters are really pointers, so the size must come from the struct's member.
  std::memcpy(quad.corners, corners, sizeof(quad.corners));
  std::memcpy(quad.uvs, uvs, sizeof(quad.uvs));
  std::memcpy(quad.colour, colour, sizeof(quad.colour));
  quads.push_back(quad);
}

void FakeShellGraphics::EndScene() { calls.push_back("end"); }

void FakeShellGraphics::CallShowFrameCallback() { calls.push_back("show"); }

void FakeShellGraphics::SleepMicroseconds(uint32_t us) {
  // Nothing really sleeps, so tests run without the delay.
  calls.push_back("sleep");
  sleeps.push_back(us);
}
