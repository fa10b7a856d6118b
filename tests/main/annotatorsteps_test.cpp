// The annotation flag as start-up sets it from "annotationsFromQRX", and
// the input nodes' flag starting on.
#include "main/annotatorsteps.h"

#include <gtest/gtest.h>

#include "kernel/scenegraph/input/inputnodes.h"
#include "kernel/scenegraph/sceneframeservices.h"
#include "libs/toolbox/configsystem.h"

namespace {

// A scene input reduced to its annotation flag. The flag is a public field, so a test can set the
// state before the call and read it back afterwards.
class FlagInput : public SceneInput {
public:
  void PrepareInput() override {}
  bool GetAnnotationDrawing() const override { return on; }
  void SetAnnotationDrawing(bool value) override { on = value; }
  bool on = true;
};

TEST(AnnotatorStepsTest, TheConfigurationKeySetsTheFlagOnlyWhenPresent) {
  // Without a key both starting states are tried and must survive. The rows with a value start
  // from the opposite state, so a call that did nothing would fail them.
  const struct {
    const char* value;  // null: no key
    bool before, after;
  } cases[] = {{nullptr, true, true},   {nullptr, false, false}, {"false", true, false},
               {"0", true, false},      {"true", false, true},   {"1", false, true}};
  for (const auto& c : cases) {
    ConfigSystem config;
    if (c.value) config.Set("annotationsFromQRX", c.value);
    FlagInput input;
    input.on = c.before;
    ApplyAnnotationsFromQRX(&config, &input);
    EXPECT_EQ(c.after, input.on) << (c.value ? c.value : "(none)") << " " << c.before;
  }
  // A null configuration counts as no key: the flag keeps the true it is constructed with.
  FlagInput input;
  ApplyAnnotationsFromQRX(nullptr, &input);
  EXPECT_TRUE(input.on);
}

TEST(AnnotatorStepsTest, TheInputNodesDrawAnnotationsFromTheStart) {
  EXPECT_TRUE(GetInputSceneInput()->GetAnnotationDrawing());
}

}  // namespace
