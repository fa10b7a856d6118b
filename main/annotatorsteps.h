#pragma once
// The annotator in start-up and shutdown: the configuration key
// "annotationsFromQRX" sets the annotation flag, then the annotator's
// buffers, node and shaders are made once the graphics device exists; at
// shutdown the frame's vertex counts are logged and every annotator goes.
class ConfigSystem;
class SceneInput;
class VelmarEngineClass;

// The key, when present, sets the flag; absent, the flag stays as it is.
void ApplyAnnotationsFromQRX(const ConfigSystem* config, SceneInput* input);

void RegisterAnnotatorSteps(VelmarEngineClass& engine);
