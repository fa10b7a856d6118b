#pragma once
// movieplayerctrl: a movie player node with the script that plays a cutscene
// movie or a chain of movies (module 159): the game sound muted, the
// subtitles by the player's setting, skipping by key, click or menu select
// once allowed (a notice before, a pulsing prompt after), a pause while the
// platform's overlay shows, and at the end everything restored and game
// event 600 broadcast.
#include "game/gamemodules.h"

struct MoviePlayerCtrl : ScriptModule<MoviePlayerCtrl> {};

namespace movieplayerctrl {

const int kModuleIndex = 159;

extern const MoviePlayerCtrl::Property<EntityRef> kContinueLink;  // 0 m_eContinueLink
extern const MoviePlayerCtrl::Property<bool> kSkipLink;           // 1 m_tSkipLink
extern const MoviePlayerCtrl::Property<int32_t> kLoadingIndex;    // 2 _iLoadingIndex
extern const MoviePlayerCtrl::Property<int32_t> kSkipIndex;       // 3 _iSkipIndex

// What users send it.
constexpr ScriptMessage<void()> kPlay{"command_play"};
constexpr ScriptMessage<bool()> kIsPlaying{"command_is_playing:truth"};
constexpr ScriptMessage<void()> kStop{"command_stop"};
constexpr ScriptMessage<void(bool)> kAllowSkipping{"command_allow_skipping(tAllow:truth)"};

const int32_t kGameEventCutsceneDone = 600;

}  // namespace movieplayerctrl
