#pragma once
// The builtins that stand on the scene graph: the frame's times, the scene
// root, node creation and reparenting and the spatial-tree query. The
// builtin module lives below the scene graph; the engine adds these to it
// once both exist.
class BuiltinModule;

// Adds "getScriptUpdateDuration:number", "quadtreequery(vector,number,
// integer,list(entity)):integer", "CreateNodeAtSiblingPos(string,entity,
// entity):entity", "CreateNode(string,entity):entity" and "ReparentNode(
// entity,entity)", and the values "timepassed", "realtimepassed",
// "millisecondsSinceFrameStart" and "scene".
void RegisterSceneGraphBuiltins(BuiltinModule* module);
