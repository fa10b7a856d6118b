/*
 * Runs the load screen against a fake graphics object that logs its calls, then covers the script
 * node that owns the screen's image, and the disc error text. The screen, the load bar and the
 * fake are found through global state once constructed, so no test passes one to another.
 * Activation draws the picture in two passes, one per buffer, and further activations draw nothing
 * until the screen is disabled.
 */
#include "kernel/miscellaneous/loadscreen.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/assets/texture/texture.h"
#include "kernel/miscellaneous/discerrormessage.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/runtime/authoring.h"
#include "tests/support/fakeshellgraphics.h"
#include "tests/support/logcapture.h"
#include "tests/support/scriptkit.h"
#include "tests/support/textureassetkit.h"

namespace {

const std::vector<std::string> kOnePass = {"begin", "states", "quad", "end", "show", "sleep"};

// Appends from the parameter and not from the copy, since growing the copy could invalidate
// iterators into itself.
std::vector<std::string> Twice(const std::vector<std::string>& pass) {
  std::vector<std::string> out = pass;
  out.insert(out.end(), pass.begin(), pass.end());
  return out;
}

TEST(LoadScreenTest, ActivationDrawsIntoBothBuffersOnce) {
  FakeShellGraphics graphics(1280, 720);
  LoadScreen screen;
  EXPECT_EQ(&screen, GetLoadScreen());
  EXPECT_FALSE(IsLoadScreenActive());
  LogCapture capture;
  // Holds only while the screen passes the pointer on without reading through it.
  Texture* picture = reinterpret_cast<Texture*>(&graphics);  // any address stands for a texture
  screen.Activate(picture);
  EXPECT_TRUE(IsLoadScreenActive());
  EXPECT_EQ(Twice(kOnePass), graphics.calls);
  EXPECT_EQ(std::vector<void*>({picture, picture}), graphics.textures);
  EXPECT_EQ(std::vector<uint32_t>({16667, 16667}), graphics.sleeps);
  // Corners and texture coordinates run in the same order, so the whole picture is stretched over
  // the full 1280 by 720.
  const float corners[4][2] = {{0, 0}, {0, 720}, {1280, 720}, {1280, 0}};
  const float uvs[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(corners[i][0], graphics.quads[0].corners[i][0]);
    EXPECT_EQ(corners[i][1], graphics.quads[0].corners[i][1]);
    EXPECT_EQ(uvs[i][0], graphics.quads[1].uvs[i][0]);
    EXPECT_EQ(uvs[i][1], graphics.quads[1].uvs[i][1]);
    EXPECT_EQ(1.0f, graphics.quads[1].colour[i]);
  }
  EXPECT_NE(std::string::npos, capture.Text().find("[LoadScreen] Enabling load screen\n"));
  // Active: a second picture draws nothing.
  screen.Activate(nullptr);
  // Still two passes of six calls; after the disable below, a new activation brings the total to
  // 24.
  EXPECT_EQ(12u, graphics.calls.size());
  DisableCurrentLoadScreen();
  EXPECT_FALSE(screen.IsActive());
  screen.Activate(nullptr);
  EXPECT_EQ(24u, graphics.calls.size());
}

TEST(LoadScreenTest, FailedBeginSceneSkipsThePassButActivates) {
  FakeShellGraphics graphics(640, 480);
  graphics.failBeginScene = true;
  LoadScreen screen;
  screen.Activate(nullptr);
  EXPECT_TRUE(screen.IsActive());
  // Each pass tries to begin on its own, and a failed begin skips the quad, end, show and sleep.
  EXPECT_EQ(std::vector<std::string>({"begin-failed", "begin-failed"}), graphics.calls);
}

TEST(LoadScreenTest, WithoutADeviceItOnlyActivates) {
  LoadScreen screen;
  screen.Activate(nullptr);
  EXPECT_TRUE(screen.IsActive());
  LoadBar bar;
  EXPECT_EQ(&bar, GetLoadBar());
}

class LoadScreenNodeTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new ScriptKit());
    RegisterSceneGraphTypes();
    RegisterLoadScreenNodeType();
  }
  void TearDown() override {
    // Entities must go before the types they were made from are unregistered.
    for (Entity* e : m_made) m_kit->DeleteEntity(e);
    UnregisterLoadScreenNodeType();
    UnregisterSceneGraphTypes();
    m_kit.reset();
  }
  // The fixture keeps ownership and deletes the node in TearDown, so tests must not delete it.
  LoadScreenNode* NewNode() {
    m_made.push_back(m_kit->CreateNativeEntity("LoadScreenNode"));
    return static_cast<LoadScreenNode*>(m_made.back());
  }
  std::unique_ptr<ScriptKit> m_kit;
  std::vector<Entity*> m_made;
};

TEST_F(LoadScreenNodeTest, ImageAndMessages) {
  TextureAssetKit textures;
  for (const char* path : {"/data/load1.bmp", "/data/load2.bmp"}) {
    TextureAssetRecipe recipe;
    recipe.path = path;
    ASSERT_TRUE(textures.Write(recipe));
  }
  FakeShellGraphics graphics(800, 600);
  LoadScreen screen;
  LoadScreenNode* node = NewNode();
  EXPECT_EQ("", m_kit->TextProperty(node, "image"));
  ValueCell text[4] = {};
  SetCellText(text, "/data/load1.bmp");
  m_kit->SetProperty(node, "image", text);
  EXPECT_EQ("/data/load1.bmp", m_kit->TextProperty(node, "image"));
  Texture* first = textures.Find("/data/load1.bmp");
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first, node->GetImageTexture());
  // Still 1 after Find and GetImageTexture, so neither of them adds a reference.
  EXPECT_EQ(1u, first->GetRefCount());
  // The node held the first image's only reference.
  node->SetImage("/data/load2.bmp");
  EXPECT_EQ(nullptr, textures.Find("/data/load1.bmp"));
  Texture* second = textures.Find("/data/load2.bmp");
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(1u, second->GetRefCount());
  EXPECT_TRUE(m_kit->Send(node, "activate"));
  EXPECT_TRUE(screen.IsActive());
  ASSERT_EQ(2u, graphics.textures.size());
  EXPECT_EQ(second, graphics.textures[0]);
  EXPECT_TRUE(m_kit->Send(node, "deactivate"));
  EXPECT_FALSE(screen.IsActive());
  // Releases the texture while the texture kit still exists; the node itself lives until TearDown,
  // when this test's locals are gone.
  node->SetImage("");
  EXPECT_EQ(nullptr, node->GetImageTexture());
  EXPECT_EQ(nullptr, textures.Find("/data/load2.bmp"));
  // Descriptors are looked up by signed id, hence the cast of the unsigned hash.
  const PropertyDescriptor* image = node->GetType()->FindPropertyDescriptor(
      static_cast<int32_t>(ScriptMessageId("image")));
  ASSERT_NE(nullptr, image);
  EXPECT_STREQ("control=resource|type=*.bmp", image->m_editorDescriptor.CStr());
}

class FakeLines : public TextLineSource {
public:
  DefaultWideStr GetLine(Entity*, int32_t line) override {
    asked.push_back(line);
    DefaultWideStr out;
    const uint16_t text[] = {'L', static_cast<uint16_t>('0' + line), 0};
    out = text;
    return out;
  }
  std::vector<int32_t> asked;
};

// Keeps the low byte of each character, which is exact for ASCII only: 0x0141 would come out as
// 'A'.
std::string Narrow(const DefaultWideStr& text) {
  std::string out;
  for (int32_t i = 0; i < text.Length(); ++i) out += static_cast<char>(text.CStr()[i]);
  return out;
}

TEST(DiscErrorMessageTest, DefaultTextUntilALineIsSet) {
  // The message is global state, so it is cleared at both ends to keep other tests from affecting
  // this one or being affected.
  ClearDiscErrorMessage();
  EXPECT_EQ("Error reading from DVD", Narrow(GetDiscErrorMessage()));
  FakeLines lines;
  TextLineSource* previous = SetTextLineSource(&lines);
  int dummy = 0;
  // The address is not a real entity; FakeLines ignores it, and nothing on the way may read
  // through it.
  SetDiscErrorMessage(reinterpret_cast<Entity*>(&dummy), 3);
  EXPECT_EQ("L3", Narrow(GetDiscErrorMessage()));
  // Setting and reading the message together ask for the line exactly once.
  EXPECT_EQ(std::vector<int32_t>{3}, lines.asked);
  // The fake lives on this stack frame, so the previous source must be restored before the test
  // returns.
  SetTextLineSource(previous);
  ClearDiscErrorMessage();
}

}  // namespace
