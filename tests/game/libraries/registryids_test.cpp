// Registries by id from designer data: an animation class registers at its
// class id, a character definition at its character type, a material sheet
// at its sheet id. A wild id (past the limit a list grows to) must not stall
// the scene's start: it registers nothing and costs one log line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/animationcontrol/animationlib_qrx.h"
#include "game/characters/characterlib_qrx.h"
#include "game/gamemodules.h"
#include "game/libraries/projectlib_qrx.h"
#include "kernel/scenegraph/node.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/gamekit.h"
#include "tests/support/logcapture.h"

namespace {

const int kRegistryProjectLibIndex = 23;
const int kInitializeHierarchyMember = 33;
const int kRegisterMaterialSheetMember = 41;

// The size of a registry by its declaration, on its library.
template <typename N>
int32_t Size(const ModuleProperty<N, ScriptList<EntityRef>>& decl) {
  return PropertyRef<ScriptList<EntityRef>>(N::GetLibraryEntity(), decl.GetModule(), decl.GetIndex()).Get().Size();
}

class RegistryIdsTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(m_kit.Start()); }
  GameModuleKit m_kit;
};

TEST_F(RegistryIdsTest, AWildIdRegistersNothingAndCostsOneLineAtSceneStart) {
  for (const int32_t id : {65536, 1000000000, 2147483647}) {
    // The scene: a root with an animation class and a character definition
    // (a definition registers only when it has a child), started the way
    // the game starts a hierarchy.
    Entity* root = m_kit.MakeNode("Node", "scene root");
    Entity* animationClass = m_kit.Make("AnimationClass", "class", "Node", CastToNodeClass(root));
    Entity* definition = m_kit.Make("CharacterDef", "definition", "Node", CastToNodeClass(root));
    m_kit.MakeNode("Node", "model", CastToNodeClass(definition));
    m_kit.Kit().SetPropertyValue(animationClass, "m_iclassid", id);
    m_kit.Kit().SetPropertyValue(definition, "m_icharactertype", id);
    LogCapture capture;
    ValueCell cells[8] = {};
    ASSERT_TRUE(CallLibraryMember<void>(cells, kRegistryProjectLibIndex, kInitializeHierarchyMember, EntityRef(root)));
    const std::string line = "ListLib: index " + std::to_string(id) + " is past the 65536 entries a list grows to\n";
    EXPECT_EQ(std::vector<std::string>(2, line), capture.Lines()) << id;
    EXPECT_EQ(0, Size(animationlib::kAnimationClassList)) << id;
    EXPECT_EQ(0, Size(characterlib::kCharacterDefList)) << id;

    capture.Clear();
    Entity* sheet = m_kit.MakeNode("Node", "sheet");
    ASSERT_TRUE(CallLibraryMember<void>(cells, kRegistryProjectLibIndex, kRegisterMaterialSheetMember, id, EntityRef(sheet)));
    EXPECT_EQ(std::vector<std::string>(1, line), capture.Lines()) << id;
    EXPECT_EQ(0, Size(projectlib::kMaterialSheets)) << id;
  }
}

}  // namespace
