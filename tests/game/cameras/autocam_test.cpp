// autocam (197), autocam2 (235) and autocam3 (199): their registrations, and
// the store into the scene's additional camera slots on start: each slot
// holds cameras only, so the engine refuses the autocam's plain node with
// its "WrongEntityType" warning and the slot keeps its camera.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/cameras/camerafixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/registrationcheck.h"

namespace cameratest {
namespace {

struct AutocamCase {
  const char* script;
  int module;
  const char* slot;
};
const AutocamCase kAutocams[] = {
    {"autocam", 197, "additionalCamera1"}, {"autocam2", 235, "additionalCamera2"}, {"autocam3", 199, "additionalCamera3"}};

std::vector<RegistrationTable> AutocamTables() {
  std::vector<RegistrationTable> tables;
  for (const AutocamCase& c : kAutocams) {
    tables.push_back({{c.script, c.module, "Node", nullptr, false, false},
                      {},
                      {{"_root", EXPECT_ROOT, 3, {}, -1, 0, c.module}, {"start", EXPECT_HANDLER, 3, {}, 0, 0, c.module}}});
  }
  return tables;
}
const RegistrationTablesEntry kAutocamTables(&AutocamTables, {197, 235, 199});

std::string Lowered(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

class AutocamTest : public CameraTest {
protected:
  // A camera of the engine in the scene's slot.
  Entity* PlaceCamera(const char* slot) {
    Entity* camera = m_kit->MakeNode("Camera", (std::string(slot) + " camera").c_str(), CastToNodeClass(Scene()));
    Set(Scene(), slot, camera);
    EXPECT_EQ(camera, SceneCamera(slot));
    return camera;
  }
};

TEST_F(AutocamTest, EachStoresItselfIntoItsSlotAndTheSlotRefusesIt) {
  for (const AutocamCase& c : kAutocams) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Lines(), CheckRegisteredModule(c.module));
    Entity* camera = PlaceCamera(c.slot);
    Entity* autocam = Make(c.script, (std::string(c.script) + " node").c_str());
    ASSERT_TRUE(camera && autocam);
    LogCapture capture;
    ASSERT_TRUE(Kit().Send(autocam, "start"));
    const std::vector<LogCapture::Warning> warnings = capture.Warnings();
    ASSERT_EQ(1u, warnings.size());
    EXPECT_EQ("WrongEntityType", warnings[0].identifier);
    // The property's name as the registry spells it: compared without case.
    const std::string node = std::string(c.script) + " node";
    EXPECT_EQ(Lowered("Wrong entity type when setting property '" + std::string(c.slot) + "' on '" + node + "'. Was '" +
                      c.script + "(Node)'. Expected 'Camera'."),
              Lowered(warnings[0].text));
    EXPECT_EQ(camera, SceneCamera(c.slot)) << "the slot keeps its camera";
    for (const AutocamCase& other : kAutocams) {
      if (other.slot != c.slot) {
        EXPECT_NE(autocam, SceneCamera(other.slot));
      }
    }
  }
}

}  // namespace
}  // namespace cameratest
