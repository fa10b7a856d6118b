/*
 * Plays a streamed movie through a node and routes the scene's tick and render to whichever player
 * is active. PlayMovie closes the movie of another active player, takes over the active role,
 * opens the stream and starts it. From then on RenderMovieFrame draws frames and notes the end of
 * the movie in a flag, and CheckMovieEnded later turns that flag into the stop event. The active
 * player, the count of open movies and the subtitle service are shared by all players in
 * file-level variables, and DeAllocate gives back both the active role and the open movie.
 */
#include "kernel/scenegraph/movieplayer.h"

#include "kernel/scenegraph/sceneframeservices.h"
#include "kernel/scenegraph/textbox.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/nodeservices.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/streamedbinkmovie.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

namespace {

MoviePlayer* g_activeMoviePlayer = nullptr;
// Stays at 0 or 1: Allocate raises it only after a successful Open while it is below 1, and
// DeAllocate lowers it only for a movie that is open.
int g_openMovieCount = 0;
SubtitleSlotService* g_subtitles = nullptr;

// The pre-present callback takes no arguments, so it finds the movie through the active player.
// Both tests are needed because PlayMovie installs the callback even for a player whose stream
// could not be created.
void WaitForActiveMovie() {
  if (g_activeMoviePlayer && g_activeMoviePlayer->GetStreamedMovie())
    g_activeMoviePlayer->GetStreamedMovie()->WaitForDecoder();
}

// A null callback removes the current one. Without a Gfx instance the call does nothing.
void SetPrePresent(Gfx::Callback callback) {
  if (Gfx* gfx = Gfx::GetInstance()) gfx->SetPrePresentCallback(callback);
}

// The box before its children.
void GiveSlotIndexParentFirst(Node* node, int index) {
  if (TextBox* box = CastToTextBox(node)) box->SetTextSlotIndex(index);
  for (Node* c = node->GetFirstChild(); c; c = c->GetNextSibling()) GiveSlotIndexParentFirst(c, index);
}

// Children first, then the box; boxes with an index are drawn.
void ShowSubtitleChildrenFirst(Node* node, int index) {
  // The index goes to the whole subtree, and a box is drawn only after the boxes below it.
  for (Node* c = node->GetFirstChild(); c; c = c->GetNextSibling()) ShowSubtitleChildrenFirst(c, index);
  if (TextBox* box = CastToTextBox(node)) {
    box->SetTextSlotIndex(index);
    // The test reads the index back from the box, so the box's own answer decides whether it is
    // drawn. With -1, meaning no subtitle is due, the box is skipped.
    if (box->GetTextSlotIndex() != -1) box->Draw();
  }
}

void DrawChildrenFirst(Node* node) {
  for (Node* c = node->GetFirstChild(); c; c = c->GetNextSibling()) DrawChildrenFirst(c);
  if (TextBox* box = CastToTextBox(node)) box->Draw();
}

// Gives the slot to each text box in the subtree; nodes of other types are passed through so that
// boxes below them are still reached.
void PrepareBox(Node* node, Entity* slot) {
  if (TextBox* box = CastToTextBox(node)) {
    box->SetTextSlot(slot);
    box->SetTextResMode(true);
  }
  for (Node* c = node->GetFirstChild(); c; c = c->GetNextSibling()) PrepareBox(c, slot);
}

// A stateless adapter: each call looks up the active player afresh, so one static instance serves
// however often the active player changes.
class ActivePlayerSceneMovie : public SceneMovie {
public:
  bool IsActive() const override { return g_activeMoviePlayer != nullptr; }
  void CheckEnd() override {
    if (g_activeMoviePlayer) g_activeMoviePlayer->CheckMovieEnded();
  }
  void Draw() override {
    if (g_activeMoviePlayer) g_activeMoviePlayer->RenderMovieFrame();
  }
};

ActivePlayerSceneMovie g_sceneMovie;

}  // namespace

SceneMovie* GetMoviePlayerSceneMovie() { return &g_sceneMovie; }

EntityType* MoviePlayer::s_type = nullptr;

SubtitleSlotService* GetSubtitleSlotService() { return g_subtitles; }
// Returns the service it replaces so that a caller can put it back. The pointer is stored without
// taking ownership; nothing here deletes it.
SubtitleSlotService* SetSubtitleSlotService(SubtitleSlotService* service) {
  SubtitleSlotService* previous = g_subtitles;
  g_subtitles = service;
  return previous;
}

MoviePlayer* MoviePlayer::GetActive() { return g_activeMoviePlayer; }
int MoviePlayer::GetOpenMovieCount() { return g_openMovieCount; }

// The stream object may be null, which is why the methods test m_movie before using it. The
// starting volume is read from the stream so that the stored copy agrees with it.
MoviePlayer::MoviePlayer(EntityType* type) : Node(type), m_movie(CreateStreamedBinkMovie()) {
  m_volume = m_movie ? m_movie->GetVolume() : 1.0f;
  m_scaleX = m_scaleY = 1.0f;
}

MoviePlayer::~MoviePlayer() {
  DeAllocate();
  if (m_movie) {
    // The stream is destroyed in place and its memory then returned through FreeMem, so it must
    // not be released with delete. DeAllocate has to come first, since it still needs the stream
    // to stop and close it.
    m_movie->~StreamedMovie();
    FreeMem(m_movie);
  }
  m_movie = nullptr;
}

bool MoviePlayer::IsAllocated() const { return m_movie && m_movie->IsOpen(); }

void MoviePlayer::Allocate() {
  // An already open movie counts as success and returns quietly, so PlayMovie can call this
  // whether or not Allocate was called beforehand.
  if (!m_movie || m_movie->IsOpen()) return;
  if (g_openMovieCount < 1) {
    // A failed Open leaves the count unchanged and gives no warning here; PlayMovie notices by
    // testing IsOpen afterwards.
    if (m_movie->Open(m_isLocalized != 0)) ++g_openMovieCount;
    return;
  }
  FormWarning("MoviePlayerAllocate", "Failed to allocate movie player: A movie player was already allocated.");
}

void MoviePlayer::DeAllocate() {
  // Stop must run while this player is still the active one, because it removes the pre-present
  // callback only under that condition.
  Stop();
  if (m_movie && m_movie->IsOpen()) {
    m_movie->Close();
    --g_openMovieCount;
  }
  if (g_activeMoviePlayer == this) g_activeMoviePlayer = nullptr;
}

bool MoviePlayer::PlayMovie() {
  // Closing the other player's movie brings the open count back to 0, without which Allocate would
  // refuse. Only the active player is closed: a movie opened by Allocate on another player and not
  // yet played keeps its place.
  if (g_activeMoviePlayer && g_activeMoviePlayer != this) g_activeMoviePlayer->DeAllocate();
  // The slot is handed out again at each start, so text boxes added below the subtitle box since
  // it was set receive it too.
  if (m_subtitleTextBox.Get() && m_subtitleSlot.Get()) PrepareSubtitleBoxes();
  g_activeMoviePlayer = this;
  SetPrePresent(WaitForActiveMovie);
  Allocate();
  if (m_movie && m_movie->IsOpen()) {
    m_movie->Play();
    return true;
  }
  FormWarning("MoviePlayerPlay", "Failed to allocate streamed movie for movie player. Unable to play movie.");
  EndUnplayableMovie();
  return false;
}

// A movie that cannot be opened ends at once: the player gives up being the
// active one (the scene updates and draws again) before its stop event goes
// out, so that the event's handler may start another movie. A handler that
// asks again for a movie that cannot open gets its false answer without a
// second stop event, instead of asking forever.
void MoviePlayer::EndUnplayableMovie() {
  Stop();
  if (g_activeMoviePlayer == this) g_activeMoviePlayer = nullptr;
  // The flag is still set when a handler's own PlayMovie call fails and comes back here, so that
  // inner call returns without sending the event again.
  if (m_stopEventId == -1 || m_endingUnplayable) return;
  m_endingUnplayable = 1;
  SendMessage(static_cast<uint32_t>(m_stopEventId), nullptr);
  m_endingUnplayable = 0;
}

// Halts playback but leaves the movie open and the player active; DeAllocate undoes those. Index
// -1 blanks the subtitle boxes. No stop event is sent from here.
void MoviePlayer::Stop() {
  if (m_movie && m_movie->IsPlaying()) m_movie->Stop();
  if (Node* box = CastToNodeClass(m_subtitleTextBox.Get())) GiveSlotIndexParentFirst(box, -1);
  if (g_activeMoviePlayer == this) SetPrePresent(nullptr);
}

void MoviePlayer::Pause(bool paused) {
  if (m_movie) m_movie->Pause(paused);
}

void MoviePlayer::CheckMovieEnded() {
  if (!m_movieEnded) return;
  // Cleared before the message goes out, so one ending gives one event, and a movie started by the
  // handler is not taken for ended.
  m_movieEnded = 0;
  if (m_stopEventId != -1) SendMessage(static_cast<uint32_t>(m_stopEventId), nullptr);
}

void MoviePlayer::RenderMovieFrame() {
  if (m_movie && m_movie->IsPlaying()) {
    m_movie->Render();
    // Rendering may reach the last frame, so the playing state is asked again afterwards. The
    // change from playing to not playing is what marks the end; a movie halted through Stop does
    // not enter this block and leaves the flag as it was.
    m_movieEnded = m_movie->IsPlaying() ? 0 : 1;
    if (m_movieEnded && g_activeMoviePlayer == this) SetPrePresent(nullptr);
  }
  Node* subtitles = CastToNodeClass(m_subtitleTextBox.Get());
  if (subtitles && m_subtitleSlot.Get()) {
    // Without a subtitle service the index is -1, so the boxes are updated but not drawn. This
    // part runs outside the playing test and so also applies when the movie stands still.
    const int index = g_subtitles ? g_subtitles->GetSubtitleIndex(m_subtitleSlot.Get(), GetPlayTime()) : -1;
    ShowSubtitleChildrenFirst(subtitles, index);
  }
  if (Node* notification = CastToNodeClass(m_notificationTextBox.Get())) DrawChildrenFirst(notification);
}

void MoviePlayer::PrepareSubtitleBoxes() {
  Node* box = CastToNodeClass(m_subtitleTextBox.Get());
  if (box && m_subtitleSlot.Get()) PrepareBox(box, m_subtitleSlot.Get());
}

// Only passes the file name on; Allocate does the opening. The name is appended to the source data
// root with no separator added, so the root must end in one or the name begin with one.
void MoviePlayer::SetMovie(const char* name) {
  m_movieName = name ? name : "";
  Str path;
  if (AssetServices* assets = GetAssetServices()) path = assets->GetSourceDataRoot();
  path += m_movieName.CStr();
  if (m_movie) m_movie->SetFileName(path.CStr());
}

void MoviePlayer::SetStopEvent(const char* name) {
  m_stopEventName = name ? name : "";
  // An empty or null name gives -1, the value that both places sending the event treat as no
  // event.
  m_stopEventId = m_stopEventName.Length() > 0 ? GetMessageId(m_stopEventName.CStr()) : -1;
}

bool MoviePlayer::GetIsPlaying() const { return m_movie && m_movie->IsPlaying(); }
bool MoviePlayer::GetIsPaused() const { return m_movie && m_movie->IsPaused(); }
float MoviePlayer::GetVolume() const { return m_movie ? m_movie->GetVolume() : m_volume; }
bool MoviePlayer::GetLooping() const { return m_movie ? m_movie->IsLooping() : m_looping != 0; }
float MoviePlayer::GetPlayTime() const { return m_movie ? m_movie->GetPlayTime() : 0.0f; }

float MoviePlayer::GetScaleX() const { return m_movie ? m_movie->GetScaleX() : m_scaleX; }
float MoviePlayer::GetScaleY() const { return m_movie ? m_movie->GetScaleY() : m_scaleY; }
int MoviePlayer::GetDisplacementX() const {
  // The stream holds the displacement as a float, and the cast drops any fraction: 12.7 would come
  // back as 12.
  return m_movie ? static_cast<int>(m_movie->GetDisplacementX()) : m_displacementX;
}
int MoviePlayer::GetDisplacementY() const {
  return m_movie ? static_cast<int>(m_movie->GetDisplacementY()) : m_displacementY;
}

void MoviePlayer::SetVolume(float volume) {
  m_volume = volume;
  if (m_movie) m_movie->SetVolume(volume);
}

void MoviePlayer::SetLooping(bool looping) {
  m_looping = looping ? 1 : 0;
  if (m_movie) m_movie->SetLooping(looping);
}

// The stream takes scale and displacement together, so each setter stores its own field first and
// then sends all four. Changing X alone thus resends the current Y values.
void MoviePlayer::PassMovieOn() {
  if (m_movie)
    m_movie->SetPlacement(m_scaleX, m_scaleY, static_cast<float>(m_displacementX), static_cast<float>(m_displacementY));
}

void MoviePlayer::SetScaleX(float scale) {
  m_scaleX = scale;
  PassMovieOn();
}
void MoviePlayer::SetScaleY(float scale) {
  m_scaleY = scale;
  PassMovieOn();
}
void MoviePlayer::SetDisplacementX(int x) {
  m_displacementX = x;
  PassMovieOn();
}
void MoviePlayer::SetDisplacementY(int y) {
  m_displacementY = y;
  PassMovieOn();
}

void MoviePlayer::SetSubtitleTextBox(Entity* box) {
  m_subtitleTextBox.Set(box);
  PrepareSubtitleBoxes();
}

void MoviePlayer::SetSubtitleSlot(Entity* slot) {
  m_subtitleSlot.Set(slot);
  // Setting the same box again runs the preparation with the new slot, so box and slot may be set
  // in either order. With one of them missing, nothing is prepared yet.
  SetSubtitleTextBox(m_subtitleTextBox.Get());
}
