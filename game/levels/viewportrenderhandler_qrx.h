#pragma once
// The viewport render handler (module 267) and its listeners' messages.
// Before each viewport of a split screen is drawn the scene tells the
// handler; in the co-op game mode it passes the viewport on to every script
// that registered as a listener.
#include "game/common/enginemessages.h"

namespace viewportrenderhandler {

// The scene's notice before a viewport is prepared.
constexpr ScriptMessage<void(int32_t)> kViewportRenderBegin{"viewportRenderBegin(viewport:integer)"};
// What a listener registers, unregisters and handles.
constexpr ScriptMessage<void(EntityRef)> kAddViewportRenderListener{"command_add_viewport_render_listener(e:entity)"};
constexpr ScriptMessage<void(EntityRef)> kRemoveViewportRenderListener{"command_remove_viewport_render_listener(e:entity)"};
constexpr ScriptMessage<void(int32_t)> kCommandViewportRenderBegin{"command_viewport_render_begin(iViewport:integer)"};

// GAME_MODES values the viewport scripts tell apart.
const int32_t kGameModeKorvane = 1;
const int32_t kGameModeBrannock = 2;
const int32_t kGameModeCoop = 3;

}  // namespace viewportrenderhandler
