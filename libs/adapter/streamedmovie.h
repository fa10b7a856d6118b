#pragma once
// A full-screen movie: opened from a file, played one frame ahead while the
// current frame is shown, drawn as a screen quad. The placement values are
// the movie player node's. Main thread only.
#include "libs/toolbox/str.h"

class StreamedMovie {
public:
  StreamedMovie() {}
  virtual ~StreamedMovie() {}

  // localised: the spoken track follows the platform's language.
  virtual bool Open(bool localised) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual void Play() = 0;
  virtual void Stop() = 0;
  virtual void Pause(bool paused) { SetPausedFlag(paused); }
  // Once per presented frame while the movie plays.
  virtual void Render() = 0;
  virtual void WaitForDecoder() = 0;
  // Reaches the sound at the next render.
  virtual void SetVolume(float volume) { m_volume = volume; }
  // Seconds of the frame shown.
  virtual float GetPlayTime() = 0;

  void SetPausedFlag(bool paused) { m_paused = paused ? 1 : 0; }
  void SetFileName(const char* name) { m_fileName = name; }
  const char* GetFileName() const { return m_fileName.CStr(); }
  void SetLooping(bool looping) { m_looping = looping ? 1 : 0; }
  void SetPlacement(float scaleX, float scaleY, float x, float y) {
    m_scaleX = scaleX;
    m_scaleY = scaleY;
    m_displacementX = x;
    m_displacementY = y;
  }
  float GetVolume() const { return m_volume; }
  float GetScaleX() const { return m_scaleX; }
  float GetScaleY() const { return m_scaleY; }
  float GetDisplacementX() const { return m_displacementX; }
  float GetDisplacementY() const { return m_displacementY; }
  bool IsLooping() const { return m_looping != 0; }
  bool IsPlaying() const { return m_playing != 0; }
  bool IsPaused() const { return m_paused != 0; }

protected:
  Str m_fileName;
  float m_volume = 1.0f;
  uint8_t m_looping = 0;
  uint8_t m_playing = 0;
  uint8_t m_paused = 0;
  float m_scaleX = 1.0f, m_scaleY = 1.0f;
  float m_displacementX = 0.0f, m_displacementY = 0.0f;
};
