// The registered script type "MoviePlayer": properties and message handlers.
#include "kernel/scenegraph/movieplayer.h"
#include "kernel/scenegraph/textbox.h"
#include "kernel/script/entity/entitytype.h"

namespace {

// A static_cast from void* neither checks nor adjusts the address, so the pointer must be that of
// a MoviePlayer. The thunks and message handlers below all rely on this.
MoviePlayer* Player(void* object) { return static_cast<MoviePlayer*>(object); }

const char* GetMovieThunk(void* p) { return Player(p)->GetMovie(); }
void SetMovieThunk(void* p, const char* v) { Player(p)->SetMovie(v); }
// Truth values cross the property interface as a byte: getters give exactly 0 or 1, while the
// setters accept any nonzero byte as true.
uint8_t GetIsPlayingThunk(void* p) { return Player(p)->GetIsPlaying() ? 1 : 0; }
uint8_t GetIsPausedThunk(void* p) { return Player(p)->GetIsPaused() ? 1 : 0; }
float GetVolumeThunk(void* p) { return Player(p)->GetVolume(); }
void SetVolumeThunk(void* p, float v) { Player(p)->SetVolume(v); }
uint8_t GetLoopingThunk(void* p) { return Player(p)->GetLooping() ? 1 : 0; }
void SetLoopingThunk(void* p, uint8_t v) { Player(p)->SetLooping(v != 0); }
uint8_t GetIsLocalizedThunk(void* p) { return Player(p)->GetIsLocalized() ? 1 : 0; }
void SetIsLocalizedThunk(void* p, uint8_t v) { Player(p)->SetIsLocalized(v != 0); }
float GetPlayTimeThunk(void* p) { return Player(p)->GetPlayTime(); }
const char* GetStopEventThunk(void* p) { return Player(p)->GetStopEvent(); }
void SetStopEventThunk(void* p, const char* v) { Player(p)->SetStopEvent(v); }
uint8_t GetAutoStopThunk(void* p) { return Player(p)->GetAutoStopMovie() ? 1 : 0; }
void SetAutoStopThunk(void* p, uint8_t v) { Player(p)->SetAutoStopMovie(v != 0); }
float GetScaleXThunk(void* p) { return Player(p)->GetScaleX(); }
void SetScaleXThunk(void* p, float v) { Player(p)->SetScaleX(v); }
float GetScaleYThunk(void* p) { return Player(p)->GetScaleY(); }
void SetScaleYThunk(void* p, float v) { Player(p)->SetScaleY(v); }
// Integer properties travel as unsigned 32-bit values. A displacement of -5 leaves as 0xFFFFFFFB,
// and the setter's cast to int32_t makes it -5 again, so the negative half of the range survives
// the trip.
uint32_t GetDisplacementXThunk(void* p) { return static_cast<uint32_t>(Player(p)->GetDisplacementX()); }
void SetDisplacementXThunk(void* p, uint32_t v) { Player(p)->SetDisplacementX(static_cast<int32_t>(v)); }
uint32_t GetDisplacementYThunk(void* p) { return static_cast<uint32_t>(Player(p)->GetDisplacementY()); }
void SetDisplacementYThunk(void* p, uint32_t v) { Player(p)->SetDisplacementY(static_cast<int32_t>(v)); }
Entity* GetSubtitleTextBoxThunk(void* p) { return Player(p)->GetSubtitleTextBox(); }
void SetSubtitleTextBoxThunk(void* p, Entity* v) { Player(p)->SetSubtitleTextBox(v); }
Entity* GetSubtitleSlotThunk(void* p) { return Player(p)->GetSubtitleSlot(); }
void SetSubtitleSlotThunk(void* p, Entity* v) { Player(p)->SetSubtitleSlot(v); }
Entity* GetNotificationTextBoxThunk(void* p) { return Player(p)->GetNotificationTextBox(); }
void SetNotificationTextBoxThunk(void* p, Entity* v) { Player(p)->SetNotificationTextBox(v); }

void AllocateMSG(void* p, ValueCell*) { Player(p)->Allocate(); }
void DeAllocateMSG(void* p, ValueCell*) { Player(p)->DeAllocate(); }
// The answer is written into the cell that arrives as the argument, so the caller reads the result
// from that same cell.
void IsAllocatedMSG(void* p, ValueCell* args) { SetCellTruth(args, Player(p)->IsAllocated()); }
// Starting the movie is the point of the call, so it runs even without a result cell, and the
// success flag is stored only when there is one.
void PlayMovieMSG(void* p, ValueCell* args) {
  const bool played = Player(p)->PlayMovie();
  if (args) SetCellTruth(args, played);
}
void StopMSG(void* p, ValueCell*) { Player(p)->Stop(); }
// The truth in the argument cell is passed straight on, so the same message both sets and clears
// the pause.
void PauseMSG(void* p, ValueCell* args) { Player(p)->Pause(GetCellTruth(args)); }
void GetIsPlayingMSG(void* p, ValueCell* args) { SetCellTruth(args, Player(p)->GetIsPlaying()); }

Entity* MoviePlayerFactory(int, EntityType* type) { return new MoviePlayer(type); }

}  // namespace

EntityType* RegisterMoviePlayerType() {
  // Later calls return the existing type instead of building a second one.
  if (MoviePlayer::s_type) return MoviePlayer::s_type;
  EntityType* type = new EntityType("MoviePlayer", RegisterNodeType());
  // Stored before the properties are added, so a nested request for this type while they are being
  // registered gets this object back.
  MoviePlayer::s_type = type;
  type->SetFactory(MoviePlayerFactory);
  // The setter also builds the full path and hands it to the stream. The resource pattern belongs
  // to the editor control; SetMovie itself does not check the extension.
  type->AddStringProperty("movie", GetMovieThunk, "MoviePlayer::GetMovie", SetMovieThunk, "MoviePlayer::SetMovie",
                          "control=resource|type=*.bik|caption=Streamed Movie", "const char*");
  // No setter is given: the value is read live from the stream, and playback is changed through
  // the messages registered below.
  type->AddTruthProperty("playing", GetIsPlayingThunk, "MoviePlayer::GetIsPlaying", nullptr, nullptr,
                         "control=truth|caption=Is the movie playing", "bool");
  type->AddTruthProperty("paused", GetIsPausedThunk, "MoviePlayer::GetIsPaused", nullptr, nullptr,
                         "control=truth|caption=Is the movie paused", "bool");
  // The 0 to 1 range describes the editor's slider. SetVolume passes on whatever number it
  // receives without limiting it.
  type->AddNumberProperty("volume", GetVolumeThunk, "MoviePlayer::GetVolume", SetVolumeThunk, "MoviePlayer::SetVolume",
                          "control=slider|min=0|max=1|caption=Sound Volume", "float");
  type->AddTruthProperty("looping", GetLoopingThunk, "MoviePlayer::GetLooping", SetLoopingThunk,
                         "MoviePlayer::SetLooping", "control=truth|caption=Looping", "bool");
  // Takes effect when the movie is opened, because Allocate passes it to Open. Changing it while a
  // movie is open has no influence until that movie is closed and opened again.
  type->AddTruthProperty("isLocalized", GetIsLocalizedThunk, "MoviePlayer::GetIsLocalized", SetIsLocalizedThunk,
                         "MoviePlayer::SetIsLocalized", "control=truth|caption=Is Localized", "bool");
  // Also without a setter, so the position can be watched but not moved. The slider ends at 100,
  // yet the getter returns the stream's time unbounded.
  type->AddNumberProperty("playTime", GetPlayTimeThunk, "MoviePlayer::GetPlayTime", nullptr, nullptr,
                          "control=slider|min=0|max=100|caption=Play Position (Secs)", "float");
  // The property holds the name, and its setter resolves it to the message id used for sending. An
  // empty string turns the event off.
  type->AddStringProperty("stopEvent", GetStopEventThunk, "MoviePlayer::GetStopEvent", SetStopEventThunk,
                          "MoviePlayer::SetStopEvent", "control=string|caption=Stop Event Msg Handler", "const char*");
  type->AddTruthProperty("autoStop", GetAutoStopThunk, "MoviePlayer::GetAutoStopMovie", SetAutoStopThunk,
                         "MoviePlayer::SetAutoStopMovie", "control=truth|caption=Auto stop at last frame", "bool");
  // Scale and displacement are four separate properties, but each setter sends the complete
  // placement to the stream, so they can be set in any order and while a movie is showing.
  type->AddNumberProperty("scaleX", GetScaleXThunk, "MoviePlayer::GetScaleX", SetScaleXThunk, "MoviePlayer::SetScaleX",
                          "control=slider|min=0|max=1|caption=Scaling X", "float");
  type->AddNumberProperty("scaleY", GetScaleYThunk, "MoviePlayer::GetScaleY", SetScaleYThunk, "MoviePlayer::SetScaleY",
                          "control=slider|min=0|max=1|caption=Scaling Y", "float");
  type->AddIntegerProperty("displacementX", GetDisplacementXThunk, "MoviePlayer::GetDisplacementX",
                           SetDisplacementXThunk, "MoviePlayer::SetDisplacementX",
                           "control=slider|min=-1024|max=1024|caption=Displacement X", "int");
  type->AddIntegerProperty("displacementY", GetDisplacementYThunk, "MoviePlayer::GetDisplacementY",
                           SetDisplacementYThunk, "MoviePlayer::SetDisplacementY",
                           "control=slider|min=-1024|max=1024|caption=Displacement Y", "int");
  // Registering TextBox here guarantees that the type the property refers to exists. The
  // property's setter also gives the current subtitle slot to the boxes below the one chosen.
  type->AddEntityPropertyOf(RegisterTextBoxType(), "subtitleTextBox", GetSubtitleTextBoxThunk,
                            "MoviePlayer::GetSubtitleTextBox", SetSubtitleTextBoxThunk,
                            "MoviePlayer::SetSubtitleTextBox", "control=entityref", "TextBox*");
  // Registered as a plain entity property, with no particular type passed along. The slot's timing
  // is read through SubtitleSlotService, which accepts an Entity.
  type->AddEntityProperty("subtitleSlot", GetSubtitleSlotThunk, "MoviePlayer::GetSubtitleSlot",
                          SetSubtitleSlotThunk, "MoviePlayer::SetSubtitleSlot", "control=entityref", "SubtitleSlot*");
  // Its setter only stores the reference, with no slot to hand out. The box and the boxes below it
  // are drawn with each movie frame while the player is active.
  type->AddEntityPropertyOf(RegisterTextBoxType(), "notificationTextBox", GetNotificationTextBoxThunk,
                            "MoviePlayer::GetNotificationTextBox", SetNotificationTextBoxThunk,
                            "MoviePlayer::SetNotificationTextBox", "control=entityref", "TextBox*");
  // Opens the movie without starting it, so a script can do the opening ahead of time; a later
  // PlayMovie finds it open and goes straight on to playing.
  type->AddMessageHandler("Allocate", AllocateMSG, "", "MoviePlayer::AllocateMSG");
  // The editor button labelled Stop is tied to this message and not to the Stop message, so
  // pressing it also closes the movie and frees the single open place for another player.
  type->AddMessageHandler("DeAllocate", DeAllocateMSG, "control=button|text=Stop|caption=Deallocate Msg Handler",
                          "MoviePlayer::DeAllocateMSG");
  type->AddMessageHandler("IsAllocated:truth", IsAllocatedMSG, "", "MoviePlayer::IsAllocatedMSG");
  // The text after the colon names the result type, which is why this handler fills a cell with a
  // truth value. Parameters stand in parentheses, as in Pause below.
  type->AddMessageHandler("PlayMovie:truth", PlayMovieMSG, "control=button|text=Play|caption=Play Msg Handler",
                          "MoviePlayer::PlayMovieMSG");
  // Leaves the movie open, so IsAllocated still answers true afterwards and another player's
  // Allocate is still refused.
  type->AddMessageHandler("Stop", StopMSG, "", "MoviePlayer::StopMSG");
  type->AddMessageHandler("Pause(paused:truth)", PauseMSG, "", "MoviePlayer::PauseMSG");
  // Scripts call this IsPlaying, although the handler is named GetIsPlayingMSG. It gives the same
  // answer as the "playing" property.
  type->AddMessageHandler("IsPlaying:truth", GetIsPlayingMSG, "", "MoviePlayer::GetIsPlayingMSG");
  // Comes last, after the properties and handlers have been added.
  type->Finalize();
  return type;
}

void UnregisterMoviePlayerType() {
  delete MoviePlayer::s_type;
  // Resetting the pointer lets a later registration build a fresh type instead of returning the
  // deleted one.
  MoviePlayer::s_type = nullptr;
}
