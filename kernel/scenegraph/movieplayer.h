#pragma once
// A node that plays one streamed movie full screen, optionally with
// subtitles in text boxes, and sends a script message when the movie ends.
// At most one movie is open in the program and at most one player is the
// active one: while it is, the scene's tick calls CheckMovieEnded and the
// scene's render calls RenderMovieFrame instead of drawing the scene.
#include <cstdint>

#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entityref.h"
#include "libs/toolbox/str.h"

class SceneMovie;
class StreamedMovie;
class TextBox;

// The subtitle timing of a subtitle slot node.
class SubtitleSlotService {
public:
  virtual ~SubtitleSlotService() {}
  // The subtitle index due at the play time (seconds), -1 when none.
  virtual int GetSubtitleIndex(Entity* slot, float playTime) = 0;
};
SubtitleSlotService* GetSubtitleSlotService();
SubtitleSlotService* SetSubtitleSlotService(SubtitleSlotService* service);

class MoviePlayer : public Node {
public:
  explicit MoviePlayer(EntityType* type);
  ~MoviePlayer() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(MoviePlayer)); }

  static MoviePlayer* GetActive();
  static int GetOpenMovieCount();

  void Allocate();
  void DeAllocate();
  bool PlayMovie();
  void Stop();
  void Pause(bool paused);
  bool IsAllocated() const;
  void CheckMovieEnded();
  void RenderMovieFrame();

  const char* GetMovie() const { return m_movieName.CStr(); }
  void SetMovie(const char* name);
  const char* GetStopEvent() const { return m_stopEventName.CStr(); }
  void SetStopEvent(const char* name);
  int32_t GetStopEventId() const { return m_stopEventId; }
  bool GetIsPlaying() const;
  bool GetIsPaused() const;
  float GetVolume() const;
  void SetVolume(float volume);
  bool GetLooping() const;
  void SetLooping(bool looping);
  bool GetIsLocalized() const { return m_isLocalized != 0; }
  void SetIsLocalized(bool on) { m_isLocalized = on ? 1 : 0; }
  float GetPlayTime() const;
  bool GetAutoStopMovie() const { return m_autoStop != 0; }
  void SetAutoStopMovie(bool on) { m_autoStop = on ? 1 : 0; }
  float GetScaleX() const;
  void SetScaleX(float scale);
  float GetScaleY() const;
  void SetScaleY(float scale);
  int GetDisplacementX() const;
  void SetDisplacementX(int x);
  int GetDisplacementY() const;
  void SetDisplacementY(int y);
  Entity* GetSubtitleTextBox() const { return m_subtitleTextBox.Get(); }
  void SetSubtitleTextBox(Entity* box);
  Entity* GetSubtitleSlot() const { return m_subtitleSlot.Get(); }
  void SetSubtitleSlot(Entity* slot);
  Entity* GetNotificationTextBox() const { return m_notificationTextBox.Get(); }
  void SetNotificationTextBox(Entity* box) { m_notificationTextBox.Set(box); }

  StreamedMovie* GetStreamedMovie() const { return m_movie; }
  bool HasMovieEnded() const { return m_movieEnded != 0; }

  static EntityType* s_type;

private:
  void PrepareSubtitleBoxes();
  void PassMovieOn();
  void EndUnplayableMovie();

  StreamedMovie* m_movie;
  Str m_movieName;
  float m_volume;
  uint8_t m_looping = 0;
  uint8_t m_isLocalized = 0;
  Str m_stopEventName;
  int32_t m_stopEventId = -1;
  // Set while the stop event of a movie that could not open is out.
  uint8_t m_endingUnplayable = 0;
  uint8_t m_movieEnded = 0;
  uint8_t m_autoStop = 1;
  float m_scaleX, m_scaleY;
  int32_t m_displacementX = 0, m_displacementY = 0;
  EntityRef m_subtitleTextBox;
  EntityRef m_subtitleSlot;
  EntityRef m_notificationTextBox;
};

// The scene's view of the active movie player: its tick checks for the end
// of the movie, its render draws the movie frame and the subtitles. The
// movie start-up step installs it as the scene's movie service.
SceneMovie* GetMoviePlayerSceneMovie();

EntityType* RegisterMoviePlayerType();
void UnregisterMoviePlayerType();
