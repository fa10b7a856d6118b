#pragma once
// The streamed movies' part of start-up and shutdown: the movie sound device
// when the sound system starts (through its movie hook), the movie decoder
// (memory, decoder threads, frame shaders) after the script types, which
// also makes the active movie player the scene's movie, and its shutdown. Registering also lets screen text boxes ask the render option
// "renderOptions_showHUD".
class VelmarEngineClass;

void StartMovieDecoder(VelmarEngineClass& engine);
void StopMovieDecoder(VelmarEngineClass& engine);
void RegisterMovieSteps(VelmarEngineClass& engine);
