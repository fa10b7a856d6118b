#pragma once
// The input node library as a whole: its script types, and the engine's
// input preparation of the scene tick.
class BuiltinModule;
class SceneInput;

// GamepadNode, KeyboardNode (then the KeyboardKeys values), MouseNode (then
// MouseButtons), Control, ControlSetup and PlatformNode.
void RegisterInputNodeTypes();
void UnregisterInputNodeTypes();
// The builtin value "platform": the engine's platform node (none before
// start-up made it).
void RegisterInputNodeBuiltins(BuiltinModule* module);

// The scene tick's input preparation: picks the active controller while
// none is; keeps the annotation drawing flag.
SceneInput* GetInputSceneInput();
