/*
 * Puts the annotator into the engine's ordered start-up and shutdown through one static step. Its
 * create function applies the configuration flag and then sets the annotator up; its destroy
 * function logs the vertex counts first and shuts the annotator down after that.
 */
#include "main/annotatorsteps.h"

#include "kernel/scenegraph/input/inputnodes.h"
#include "kernel/scenegraph/periphery/annotator.h"
#include "kernel/scenegraph/sceneframeservices.h"
#include "libs/toolbox/configsystem.h"
#include "libs/toolbox/logsink.h"
#include "main/enginesteps.h"
#include "main/velmarengine.h"

namespace {

void CreateAnnotator(VelmarEngineClass& engine) {
  // The input nodes' flag: the scene reads it once they are installed.
  ApplyAnnotationsFromQRX(engine.GetConfig(), GetInputSceneInput());
  Annotator::Setup();
}

void DestroyAnnotator(VelmarEngineClass&) {
  const AnnotationTriangleBuffer& solid = Annotator::GetSolidBuffer();
  const AnnotationTriangleBuffer& wire = Annotator::GetWireBuffer();
  FormLogLine("[Annotator] The last frame wrote %d solid and %d wire vertices (room for %d and %d)\n", solid.count,
              wire.count, solid.capacity, wire.capacity);
  Annotator::Shutdown();
}

}  // namespace

// A null configuration or input leaves the flag untouched, just as an absent key does.
void ApplyAnnotationsFromQRX(const ConfigSystem* config, SceneInput* input) {
  if (config && input && config->HasKey("annotationsFromQRX"))
    input->SetAnnotationDrawing(config->GetBool("annotationsFromQRX", true));
}

void RegisterAnnotatorSteps(VelmarEngineClass& engine) {
  // Static, because the engine is handed the step's address and runs it after this function has
  // returned.
  static FunctionStep step("annotator", STARTUP_ANNOTATOR, SHUTDOWN_ANNOTATOR, CreateAnnotator, DestroyAnnotator);
  engine.AddStep(&step);
}
