#pragma once
// A panel of the graphics console: the six output channels of the sound
// system as level bars. The bar follows the RMS level and falls at most
// 80 dB a second; a held mark shows the peak for 333 ms unless a higher one
// comes; a clip box lights red when a peak passes 1.0 and fades over a
// second. Main thread.
#include <cstdint>

class OutputLevelMeter {
public:
  static const int kChannels = 6;
  static int GetWidth() { return 180; }

  OutputLevelMeter(float x, float y);

  // Reads the levels of the sound system (silence without one) and draws at
  // the performance counter's time.
  void Draw();
  // The same with the levels and the time (performance-counter ticks) given.
  void Draw(const float rms[kChannels], const float peak[kChannels], uint64_t now);
  // Takes the levels of one draw: held peaks, the falling bar, the clip time.
  void Update(const float rms[kChannels], const float peak[kChannels], uint64_t now);

  static float LevelToDecibels(float level);
  static float DecibelsToMeter(float dB) { return (dB + 40.0f) / 40.0f; }

  // Where it was placed: the bars' left edge and the line below the labels.
  float GetX() const { return m_x; }
  float GetY() const { return m_y; }
  float GetHeldLevel(int channel) const { return m_channels[channel].held; }
  float GetShownDecibels(int channel) const { return m_channels[channel].shown; }
  // 1 right after a clip, 0 a clip display time later.
  float GetClipAlpha(int channel, uint64_t now) const;

private:
  struct Channel {
    float held;
    uint64_t holdStart;
    uint64_t clipTime;
    float shown;
  };
  void Render(uint64_t now);
  void DrawBox(int channel, float m0, float m1, float fraction, const float* colour);
  void DrawMark(int channel, float m, float fraction, const float* colour);

  float m_x, m_y;
  uint64_t m_holdTicks;
  uint64_t m_clipDisplayTicks;
  uint64_t m_ticksPerSecond;
  float m_decayPerSecond;
  Channel m_channels[kChannels];
  uint64_t m_lastDraw;
  float m_baseLine;  // y of the bars' meter value 0 during a draw
};
