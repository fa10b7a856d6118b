// The sprite node: its clamps and ordered pairs, the layout by anchors and
// sizes against the render buffer, a parent sprite and a viewport camera,
// the screen matrix through rotated parents, hit tests and the mouse
// messages of the scene tick (seen through the script dispatch).
#include "kernel/scenegraph/sprite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kernel/scenegraph/camera.h"
#include "kernel/scenegraph/input/inputnodes.h"
#include "kernel/scenegraph/sceneframeservices.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/script.h"
#include "libs/adapter/win32/keyboard_win32.h"
#include "tests/support/fakemouse.h"
#include "tests/support/fakescene.h"
#include "tests/support/scriptkit.h"

namespace {

// The engine's keyboard over a virtual device whose held keys the test sets.
class TestKeyboard {
public:
  // Members initialise in the order they are declared, so the virtual device is attached before
  // the keyboard is created.
  TestKeyboard() : m_device(AttachVirtualKeyboard()), m_keyboard(CreateKeyboard()) {}
  // Undoes the constructor in reverse: the keyboard goes while the virtual device is still
  // attached.
  ~TestKeyboard() {
    DeleteKeyboard();
    DetachAllVirtualInputDevices();
  }
  // Replaces the held set rather than adding to it: the keys are zeroed first, so an empty list
  // releases everything. A code is used directly as an index into the key array and must lie
  // within it. The closing Update lets the keyboard take in the new state.
  void Hold(std::vector<int32_t> codes) {
    for (uint8_t& key : m_device->keys) key = 0;
    for (int32_t code : codes) m_device->keys[code] = 0x80;
    m_keyboard->Update();
  }

private:
  VirtualInputDevice* m_device;
  Keyboard* m_keyboard;
};

class SpriteTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit = new ScriptKit();
    RegisterSceneGraphTypes();
  }
  // The entities go while the scripts and the scene graph types still exist, and the kit goes last
  // because SetUp made it first.
  void TearDown() override {
    for (Entity* e : m_made) DeleteEntity(e);
    ShutdownScripts();
    UnregisterSceneGraphTypes();
    delete m_kit;
  }
  // A new sprite starts in 3D, hence the switch. A child is left out of m_made, so TearDown makes
  // no DeleteEntity call of its own for it.
  Sprite* Make2D(Entity* parent = nullptr) {
    Sprite* sprite = static_cast<Sprite*>(Sprite::s_type->CreateInstance(0));
    sprite->Set3D(false);
    if (parent) sprite->SetParent(parent);
    else m_made.push_back(sprite);
    return sprite;
  }
  // The mouse messages the sprite received, in order, by signature.
  std::vector<std::string> MouseMessages(Entity* sprite) const {
    static const char* kSignatures[] = {"OnMouseEnter", "OnMouseExit", "OnMouseClicked",
                                        "OnMouseClick(truth,truth,truth)"};
    std::vector<std::string> out;
    // The outer loop walks the log, so the result keeps the order of arrival; messages with other
    // ids are dropped.
    for (const RecordedMessage& m : m_kit->ReceivedBy(sprite))
      for (const char* signature : kSignatures)
        if (m.messageId == static_cast<uint32_t>(GetMessageId(signature))) out.push_back(signature);
    return out;
  }

  ScriptKit* m_kit = nullptr;
  // The expected numbers rest on this buffer size: 640 pixels are 0.5 of the width, 180 pixels are
  // 0.25 of the height.
  FakeGraphicsDevice m_device{1280, 720, 16.0f / 9.0f};
  std::vector<Entity*> m_made;
};

// Compares x and y within a thousandth; z is not checked.
void ExpectVector(const Vector& expected, const Vector& actual, const char* what) {
  EXPECT_NEAR(expected.x, actual.x, 1e-3f) << what;
  EXPECT_NEAR(expected.y, actual.y, 1e-3f) << what;
}

TEST_F(SpriteTest, ANew2DSpriteIs64PixelsSquareAtTheTopLeft) {
  Sprite* sprite = Make2D();
  ExpectVector(Vector(64, 64, 0), sprite->GetSpriteSize(), "size");
  ExpectVector(Vector(0, 0, 0), sprite->GetScreenSpacePos(), "top left");
  ExpectVector(Vector(64, 64, 0), sprite->GetScreenSpaceSize(), "diagonal");
  // Created without Make2D, which would switch it to 2D and hide the defaults, so it has to be put
  // in m_made by hand.
  Sprite* fresh = static_cast<Sprite*>(Sprite::s_type->CreateInstance(0));
  m_made.push_back(fresh);
  EXPECT_TRUE(fresh->Is3D()) << "sprites start in the world";
  ExpectVector(Vector(4, 4, 0), fresh->GetSpriteSize(), "3D size");
}

TEST_F(SpriteTest, ClampsAndOrderedPairs) {
  Sprite* sprite = Make2D();
  // Layers are held to 0..63, both ends included: 100 comes down to 63 and -1 goes up to 0.
  struct Case {
    int layer, expected;
  } layers[] = {{100, 63}, {-1, 0}, {63, 63}, {17, 17}};
  for (const Case& c : layers) {
    sprite->SetPriorityLayer(c.layer);
    EXPECT_EQ(c.expected, sprite->GetPriorityLayer()) << c.layer;
  }
  sprite->SetAnchor(0, 1.5f);
  EXPECT_EQ(1.0f, sprite->GetAnchor(0));
  sprite->SetAnchor(3, -0.5f);
  EXPECT_EQ(0.0f, sprite->GetAnchor(3));
  // The start may not lie beyond the end, and the value set last wins: start 50 against end 20
  // lifts the end to 50, then end 10 pulls the start down to 10.
  sprite->SetDistFadeEnd(20);
  sprite->SetDistFadeStart(50);
  EXPECT_EQ(50.0f, sprite->GetDistFadeEnd()) << "the end follows the start up";
  sprite->SetDistFadeEnd(10);
  EXPECT_EQ(10.0f, sprite->GetDistFadeStart()) << "the start follows the end down";
}

TEST_F(SpriteTest, SetSizeMovesTheAnchorsAndAnchorBothSizesByThem) {
  Sprite* sprite = Make2D();
  sprite->SetAnchor(0, 0.75f);
  // 640 of 1280 is 0.5, so anchor 1 would land at 0.75 + 0.5 = 1.25. It stops at 1 and anchor 0
  // moves back to 1 - 0.5 = 0.5, which keeps the width. Vertically 360 of 720 puts anchor 3 at 0 +
  // 0.5.
  sprite->SetSpriteSize(Vector(640, 360, 0));
  EXPECT_FLOAT_EQ(1.0f, sprite->GetAnchor(1));
  EXPECT_FLOAT_EQ(0.5f, sprite->GetAnchor(0)) << "moved back by the width";
  EXPECT_FLOAT_EQ(0.5f, sprite->GetAnchor(3));
  EXPECT_FLOAT_EQ(0.0f, sprite->GetAnchor(2));
  ExpectVector(Vector(640, 360, 0), sprite->GetSpriteSize(), "size");
  ExpectVector(Vector(640, 360, 0), sprite->GetSize3D(), "the 3D size too");
  sprite->SetHorizontalModifier(1);
  sprite->SetAnchor(0, 0.25f);
  sprite->SetAnchor(1, 0.75f);
  // With the modifier at 1 the width comes from the anchors: (0.75 - 0.25) x 1280 = 640, where a
  // relative width of 0.1 would give 128.
  sprite->SetRelativeSize2D(Vector(0.1f, 0.5f, 1));
  EXPECT_FLOAT_EQ(640.0f, sprite->GetSpriteSize().x) << "half the width whatever the relative size";
  // 320 / 1280 and 180 / 720 are both 0.25. The pixel position adds anchors 0 and 2: 320 + 0.25 x
  // 1280 = 640 and 180 + 0 x 720 = 180.
  sprite->SetPixelOffset(Vector(320, 180, 0));
  ExpectVector(Vector(0.25f, 0.25f, 0), sprite->GetRelativeOffset(), "relative offset");
  ExpectVector(Vector(640, 180, 0), sprite->GetPixelPosition(), "offset plus anchors");
}

TEST_F(SpriteTest, AViewportCameraIsTheReferenceAndMovesTheSprite) {
  Sprite* sprite = Make2D();
  Camera* camera = CastToCamera(Camera::s_type->CreateInstance(0));
  m_made.push_back(camera);
  // Values 0 and 1 are the corner, 2 and 3 the width and height. The 64 pixel square scales with
  // the viewport's share of the buffer: 64 x 400 / 1280 = 20 and 64 x 200 / 720 = 17.78.
  camera->SetViewportValue(0, 100);
  camera->SetViewportValue(1, 50);
  camera->SetViewportValue(2, 400);
  camera->SetViewportValue(3, 200);
  sprite->SetViewportCamera(camera);
  ExpectVector(Vector(20, 17.777778f, 0), sprite->GetSpriteSize(), "size in the viewport");
  ExpectVector(Vector(100, 50, 0), sprite->GetScreenSpacePos(), "at the viewport's corner");
  EXPECT_EQ(camera, sprite->GetViewportCamera());
}

TEST_F(SpriteTest, AChildLaysOutInItsRotatedParent) {
  Sprite* parent = Make2D();
  parent->SetSpriteSize(Vector(200, 100, 0));
  parent->SetPixelOffset(Vector(400, 300, 0));
  parent->SetAngle(90);
  Sprite* child = Make2D(parent);
  child->SetSpriteSize(Vector(40, 20, 0));
  child->SetPixelOffset(Vector(20, 10, 0));
  // The child's centre sits 40, 20 from the parent's top-left corner, which
  // is -60, -30 from the parent's centre (500, 350); turned by 90 degrees.
  Matrix44 turn;
  turn.MakeRotationZ(90 * 0.0174533f);
  const Vector centre = turn.TransformPoint(Vector(-60, -30, 0)) + Vector(500, 350, 0);
  const Matrix44 screen = child->GetScreenMatrix();
  ExpectVector(centre, screen.GetTranslation(), "child centre");
  EXPECT_TRUE(child->HitTest(centre.x, centre.y));
  // A point inside the rotated child hits; a corner of its unturned box does not.
  const Vector inside = screen.TransformPoint(Vector(18, 8, 0));
  EXPECT_TRUE(child->HitTest(inside.x, inside.y));
  // The quarter turn swaps the extents on screen: the child reaches 10 sideways and 20 up or down
  // from its centre. An x offset of 19 is therefore outside, though it would fit the unturned half
  // width of 20.
  const Vector unturnedCorner = centre + Vector(19, 9, 0);
  EXPECT_FALSE(child->HitTest(unturnedCorner.x, unturnedCorner.y));
  const Vector onEdge = screen.TransformPoint(Vector(20, 0, 0));
  EXPECT_TRUE(child->HitTest(onEdge.x, onEdge.y)) << "an edge is inside";
  child->SetSpriteSize(Vector(0, 0, 0));
  EXPECT_FALSE(child->HitTest(centre.x, centre.y)) << "no area, no hit";
}

TEST_F(SpriteTest, EnterAndClickInOneFrameThenExit) {
  FakeMouse mouse;
  TestKeyboard keyboard;
  Sprite* button = Make2D();
  button->SetEnableMouseInput(true);
  // This sprite lies under the cursor like the button but does not enable mouse input; the next
  // one enables it but is 3D. Neither may receive a message.
  Sprite* deaf = Make2D();
  Sprite* world = Make2D();
  world->Set3D(true);
  world->SetEnableMouseInput(true);
  mouse.SetCursorClientPos(10, 10, false);
  mouse.OnWindowMessage(WM_LBUTTONDOWN, 0);
  keyboard.Hold({54, 184});  // right shift, right alt
  Sprite::UpdateMouseInput();
  // The order matters: enter comes before the click, and the click with modifiers before the plain
  // one.
  EXPECT_EQ(std::vector<std::string>({"OnMouseEnter", "OnMouseClick(truth,truth,truth)", "OnMouseClicked"}),
            MouseMessages(button));
  EXPECT_TRUE(MouseMessages(deaf).empty());
  EXPECT_TRUE(MouseMessages(world).empty());
  const std::vector<RecordedMessage> received = m_kit->ReceivedBy(button);
  ASSERT_FALSE(received.empty());
  m_kit->ClearLog();
  // No button-up was sent, so the button is still held. With the edges cleared, holding it must
  // not count as another click.
  mouse.ResetEdges();
  Sprite::UpdateMouseInput();
  EXPECT_TRUE(MouseMessages(button).empty()) << "still over, no click";
  mouse.SetCursorClientPos(100, 100, false);
  Sprite::UpdateMouseInput();
  EXPECT_EQ(std::vector<std::string>({"OnMouseExit"}), MouseMessages(button));
  EXPECT_FALSE(button->IsMouseOver());
}

TEST_F(SpriteTest, TheInputPreparationRunsTheMouseUpdate) {
  FakeMouse mouse;
  Sprite* button = Make2D();
  button->SetEnableMouseInput(true);
  mouse.SetCursorClientPos(3, 3, false);
  // Goes through the scene input instead of calling UpdateMouseInput, so the enter message shows
  // that the two are connected.
  GetInputSceneInput()->PrepareInput();
  EXPECT_EQ(std::vector<std::string>({"OnMouseEnter"}), MouseMessages(button));
}

// Records the modifier truths of each click.
std::vector<std::vector<int>> g_clicks;
// The three truths arrive in consecutive cells. They go to a global because the handler is a plain
// function, so a test has to clear the list between clicks.
void RecordClick(void*, ValueCell* args) {
  g_clicks.push_back({GetCellInt(args), GetCellInt(args + 1), GetCellInt(args + 2)});
}

TEST_F(SpriteTest, TheClickCarriesShiftControlAndAltEitherSide) {
  FakeMouse mouse;
  TestKeyboard keyboard;
  Sprite::s_type->AddMessageHandler("OnMouseClick(truth,truth,truth)", RecordClick, "", "RecordClick");
  Sprite* button = Make2D();
  button->SetEnableMouseInput(true);
  mouse.SetCursorClientPos(5, 5, false);
  // The expected truths are shift, control, alt. Code 42 sets shift alone, 157 control alone, and
  // 56 with 29 sets alt and control together.
  struct Case {
    std::vector<int32_t> keys;
    std::vector<int> expected;
  } cases[] = {{{}, {0, 0, 0}}, {{42}, {1, 0, 0}}, {{157}, {0, 1, 0}}, {{56, 29}, {0, 1, 1}}};
  for (const Case& c : cases) {
    g_clicks.clear();
    keyboard.Hold(c.keys);
    mouse.OnWindowMessage(WM_LBUTTONDOWN, 0);
    Sprite::UpdateMouseInput();
    // The release and the edge reset close the round, so the next button-down is a new press and
    // gives exactly one click.
    mouse.OnWindowMessage(WM_LBUTTONUP, 0);
    mouse.ResetEdges();
    ASSERT_EQ(1u, g_clicks.size());
    EXPECT_EQ(c.expected, g_clicks[0]);
  }
}

// Deletes the sprite named by the context on its first enter.
Entity* g_doomed = nullptr;
// Acts when a sprite other than the doomed one is entered. Clearing the pointer makes it act once
// and prevents a second delete.
void DeleteOnEnter(void* self, ValueCell*) {
  if (g_doomed && self != g_doomed) {
    DeleteEntity(g_doomed);
    g_doomed = nullptr;
  }
}

TEST_F(SpriteTest, AHandlerThatDeletesALaterCandidateIsSafe) {
  FakeMouse mouse;
  Sprite::s_type->AddMessageHandler("OnMouseEnter", DeleteOnEnter, "", "DeleteOnEnter");
  Sprite* first = Make2D();
  first->SetEnableMouseInput(true);
  // Kept out of m_made because the handler deletes it during the update; TearDown would otherwise
  // delete it again.
  Sprite* second = static_cast<Sprite*>(Sprite::s_type->CreateInstance(0));
  second->Set3D(false);
  second->SetEnableMouseInput(true);
  g_doomed = second;
  mouse.SetCursorClientPos(5, 5, false);
  // The first sprite's handler runs inside this call, so the update must not use the second sprite
  // once that handler returns.
  Sprite::UpdateMouseInput();
  EXPECT_EQ(nullptr, g_doomed) << "deleted by the first sprite's handler";
  EXPECT_EQ(1, GetSpriteRegistry().Count());
}

TEST_F(SpriteTest, SetTextureFromSpriteIgnoresWhatIsNoSprite) {
  Sprite* sprite = Make2D();
  Camera* camera = CastToCamera(Camera::s_type->CreateInstance(0));
  m_made.push_back(camera);
  ValueCell cell = 0;
  // The argument is first an entity that is not a sprite, then null; the checks come after both
  // messages.
  SetCellPointer(&cell, camera);
  sprite->SendMessage(static_cast<uint32_t>(GetMessageId("settexturefromsprite(entity)")), &cell);
  SetCellPointer(&cell, nullptr);
  sprite->SendMessage(static_cast<uint32_t>(GetMessageId("settexturefromsprite(entity)")), &cell);
  EXPECT_STREQ("", sprite->GetTexture());
  EXPECT_EQ(0u, sprite->GetSheetId());
}

}  // namespace
