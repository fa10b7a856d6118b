/*
 * Draws six vertical level bars with held peaks, clip lights and labels. Draw fetches the levels
 * and the counter, Update folds them into the per-channel state, and Render draws from that state
 * without changing it. Times are performance-counter ticks and must not run backwards between
 * draws, since the differences are unsigned. Heights are in meter units, where 0 is -40 dB and 1
 * is 0 dB.
 */
#include "libs/adapter/outputlevelmeter.h"

#include <cmath>
#include <cstdio>

#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/fontbuffer.h"
#include "libs/adapter/sound/soundsystem.h"
#include "platform/win32/timer.h"

namespace {

const char* const kLabels[OutputLevelMeter::kChannels] = {"L", "R", "C", "LF", "LS", "RS"};
// Six bars at this spacing fill the 180 that GetWidth reports.
const float kBarSpacing = 30.0f;
const float kBarWidth = 20.0f;
const float kMeterHeight = 200.0f;
const float kBlackHalf[4] = {0, 0, 0, 0.5f};
const float kTickGrey[4] = {0.3f, 0.3f, 0.3f, 1};
const float kMarkBlue[4] = {0.2f, 0.2f, 0.9f, 1};
const float kWhite[4] = {1, 1, 1, 1};
const float kGreen[4] = {0, 1, 0, 1};
const float kYellow[4] = {1, 1, 0, 1};
const float kRed[4] = {1, 0, 0, 1};

// The fallback of 1000000000 also keeps the divisions by this rate away from zero.
uint64_t TicksPerSecond() {
  LARGE_INTEGER frequency;
  return QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0 ? static_cast<uint64_t>(frequency.QuadPart)
                                                                         : 1000000000u;
}

}  // namespace

OutputLevelMeter::OutputLevelMeter(float x, float y)
    : m_x(x), m_y(y), m_ticksPerSecond(TicksPerSecond()), m_decayPerSecond(80.0f), m_lastDraw(0), m_baseLine(0) {
  // Set in the body, from the finished tick rate: at 10000000 ticks a second the hold is 3330000
  // ticks. Multiplying before dividing keeps the fraction.
  m_holdTicks = m_ticksPerSecond * 333 / 1000;
  m_clipDisplayTicks = m_ticksPerSecond;
  for (Channel& c : m_channels) c = {0.0f, 0, 0, -40.0f};
}

// The clamp keeps log10 away from zero and bounds the result: 0.01 or less gives -40 dB, 0.5 about
// -6 dB, 1 or more 0 dB.
float OutputLevelMeter::LevelToDecibels(float level) {
  const float clamped = level < 0.01f ? 0.01f : (level > 1.0f ? 1.0f : level);
  return 20.0f * std::log10(clamped);
}

// Fades linearly: a quarter of the display time after the clip the alpha is 0.75.
float OutputLevelMeter::GetClipAlpha(int channel, uint64_t now) const {
  const double elapsed = static_cast<double>(now - m_channels[channel].clipTime);
  const double alpha = 1.0 - elapsed / static_cast<double>(m_clipDisplayTicks);
  return static_cast<float>(alpha < 0 ? 0 : (alpha > 1 ? 1 : alpha));
}

void OutputLevelMeter::Update(const float rms[kChannels], const float peak[kChannels], uint64_t now) {
  const float seconds = static_cast<float>(static_cast<double>(now - m_lastDraw) / static_cast<double>(m_ticksPerSecond));
  for (int i = 0; i < kChannels; ++i) {
    Channel& c = m_channels[i];
    // Once the hold has run out the current peak is taken even if it is lower; a higher one
    // replaces the mark at once and restarts the hold.
    if (now - c.holdStart > m_holdTicks || peak[i] > c.held) {
      c.held = peak[i];
      c.holdStart = now;
    }
    // The bar falls first and is then lifted to the new level if that is higher, so it rises at
    // once but falls by at most 80 dB a second, or 0.8 dB in 10 ms. As levels do not go below -40
    // dB, the long gap before the first draw cannot push the bar under the scale.
    c.shown -= m_decayPerSecond * seconds;
    const float level = LevelToDecibels(rms[i]);
    if (level > c.shown) c.shown = level;
    // Tests the raw peak, because the decibel conversion flattens everything above 1.0.
    if (peak[i] > 1.0f) c.clipTime = now;
  }
  m_lastDraw = now;
}

void OutputLevelMeter::Draw() {
  // Zeroed so that a missing sound system shows as silence.
  float rms[kChannels] = {}, peak[kChannels] = {};
  if (SoundSystem* sound = SoundSystem::Get()) sound->GetOutputLevels(rms, peak);
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  Draw(rms, peak, static_cast<uint64_t>(counter.QuadPart));
}

void OutputLevelMeter::Draw(const float rms[kChannels], const float peak[kChannels], uint64_t now) {
  Update(rms, peak, now);
  Render(now);
}

// Screen y grows downwards, so the top edge comes from the larger value m1. The fraction narrows
// the box around its centre: 0.5 gives an inset of 5 and a width of 10. m_baseLine must already be
// set by Render.
void OutputLevelMeter::DrawBox(int channel, float m0, float m1, float fraction, const float* colour) {
  const float inset = (1.0f - fraction) * kBarWidth / 2;
  const float left = m_x + kBarSpacing * static_cast<float>(channel) + inset;
  const float top = m_baseLine - kMeterHeight * m1;
  const float position[2] = {left, top};
  const float size[2] = {kBarWidth - 2 * inset, kMeterHeight * (m1 - m0)};
  Gfx::GetInstance()->DrawRect2D(position, size, colour);
}

void OutputLevelMeter::DrawMark(int channel, float m, float fraction, const float* colour) {
  const float inset = (1.0f - fraction) * kBarWidth / 2;
  const float left = m_x + kBarSpacing * static_cast<float>(channel) + inset;
  const float y = m_baseLine - kMeterHeight * m;
  const float from[2] = {left, y}, to[2] = {left + kBarWidth - 2 * inset, y};
  Gfx::GetInstance()->DrawLine2D(from, to, colour);
}

void OutputLevelMeter::Render(uint64_t now) {
  Gfx* gfx = Gfx::GetInstance();
  FontBuffer* font = FontBuffer::GetDefault();
  // Nothing is drawn without graphics or a font, but Update has already run, so holds and decay go
  // on.
  if (!gfx || !font) return;
  gfx->RestoreRenderStates();
  gfx->GetFixedFunctionState().SetUseFixedFunctionVS(true);
  gfx->GetFixedFunctionState().SetUseFixedFunctionPS(true);
  GfxRenderState& state = gfx->GetPendingState();
  state.SetAlphaBlendEnable(true);
  state.SetCullMode(1);
  state.SetDepthMode(1);
  gfx->MarkDirty();
  const float lineHeight = font->GetLineHeight();
  // Leaves one text line between the bars and m_y for the channel labels.
  m_baseLine = m_y - lineHeight;
  for (int i = 0; i < kChannels; ++i) {
    const Channel& c = m_channels[i];
    DrawBox(i, 0, 1, 1, kBlackHalf);
    for (int dB = 0; dB >= -36; dB -= 3) DrawMark(i, DecibelsToMeter(static_cast<float>(dB)), 1, kTickGrey);
    // -12 and -18 are also grey ticks, so the blue marks must be drawn after them.
    DrawMark(i, DecibelsToMeter(-12), 1, kMarkBlue);
    DrawMark(i, DecibelsToMeter(-18), 1, kMarkBlue);
    // A held peak of 0.01 or less lands on 0 and gets no mark.
    const float held = DecibelsToMeter(LevelToDecibels(c.held));
    if (held > 0) DrawMark(i, held, 0.5f, kWhite);
    // The bar is split at -12 and -3 dB, at heights 0.7 and 0.925. At -6 dB green fills 0 to 0.7
    // and yellow 0.7 to 0.85; at -1 dB red is added from 0.925 to 0.975.
    const float green = DecibelsToMeter(c.shown < -12 ? c.shown : -12);
    if (green > 0) DrawBox(i, 0, green, 0.5f, kGreen);
    if (c.shown > -12) DrawBox(i, DecibelsToMeter(-12), DecibelsToMeter(c.shown < -3 ? c.shown : -3), 0.5f, kYellow);
    if (c.shown > -3) DrawBox(i, DecibelsToMeter(-3), DecibelsToMeter(c.shown), 0.5f, kRed);
    // The clip box sits just above the bar, which ends at 1; the red light is blended over its
    // dark background.
    DrawBox(i, 1.02f, 1.04f, 1, kBlackHalf);
    const float alpha = GetClipAlpha(i, now);
    if (alpha > 0) {
      const float clip[4] = {1, 0, 0, alpha};
      DrawBox(i, 1.02f, 1.04f, 0.75f, clip);
    }
    // The 10 is half the bar width, which centres the label under its bar.
    const float label[2] = {m_x + kBarSpacing * static_cast<float>(i) + 10 - font->GetTextWidth(kLabels[i]) / 2,
                            m_baseLine};
    font->DrawText(kLabels[i], 1, 1, 1, 1, label);
  }
  const float marks[2] = {-12, -18};
  for (float value : marks) {
    char text[16];
    snprintf(text, sizeof(text), "%.0f", value);
    // Right-aligned 2 units left of the bars. Of the 1.5 line heights, one reaches the base line
    // and the half centres the text on its mark.
    const float at[2] = {m_x - font->GetTextWidth(text) - 2, m_y - kMeterHeight * DecibelsToMeter(value) - 1.5f * lineHeight};
    font->DrawText(text, 1, 1, 1, 1, at);
  }
}
