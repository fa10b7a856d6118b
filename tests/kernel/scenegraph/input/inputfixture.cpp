/*
 * Gives the input node tests a running script environment and typed helpers for sending messages
 * to entities. SetUp resets process-wide input state, brings up the script kit, registers the
 * native types, then the watcher scripts, and creates the fake scene last; TearDown takes this
 * down again, starting with the entities. MakeNode records what it creates in m_made, so teardown
 * can delete what a test left alive. The Call helpers pack an argument into a zeroed cell array,
 * send it through m_kit and read the result back from the same array.
 */
#include "tests/kernel/scenegraph/input/inputfixture.h"

#include "kernel/scenegraph/input/controlsetup.h"
#include "kernel/scenegraph/input/inputnodes.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/runtime/script.h"
#include "libs/adapter/gamecontroller.h"
#include "libs/adapter/win32/gamecontroller_win32.h"
#include "libs/adapter/win32/keyboard_win32.h"
#include "libs/adapter/win32/mouse_win32.h"
#include "tests/kernel/scenegraph/input/inputwatcher_qrx.h"

namespace {
// The four watcher scripts are registered together for one test, so each gets an index of its own.
const int kPadWatcherModuleIndex = 31;
const int kKeyWatcherModuleIndex = 32;
const int kMouseWatcherModuleIndex = 33;
const int kPlatformWatcherModuleIndex = 34;
}  // namespace

void InputNodeFixture::SetUp() {
  // Pad state, trigger thresholds and the active controller live outside the fixture object. They
  // are set here as well as in TearDown, so a test starts from the same values whatever ran before
  // it.
  ResetVirtualPads();
  SetTriggerThresholds(0.1f, 0.08f);
  SetActiveController(0);
  m_kit = new ScriptKit();
  RegisterSceneGraphTypes();
  RegisterInputNodeTypes();
  // A failure here ends SetUp before m_scene exists. GoogleTest still runs TearDown, where
  // deleting the null scene does nothing.
  ASSERT_NE(RegisterPadWatcherScript(kPadWatcherModuleIndex), nullptr);
  ASSERT_NE(RegisterKeyWatcherScript(kKeyWatcherModuleIndex), nullptr);
  ASSERT_NE(RegisterMouseWatcherScript(kMouseWatcherModuleIndex), nullptr);
  ASSERT_NE(RegisterPlatformWatcherScript(kPlatformWatcherModuleIndex), nullptr);
  InputWatcherJournal().clear();
  m_scene = new FakeScene();
}

void InputNodeFixture::TearDown() {
  // Newest first, so an entity goes before those created earlier. Get() gives null for an entity
  // the test already deleted, since DeleteNode leaves its entry in m_made.
  for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) {
    if (Entity* entity = it->Get()) DeleteEntity(entity);
  }
  m_made.clear();
  delete m_scene;
  ShutdownScripts();
  UnregisterInputNodeTypes();
  UnregisterSceneGraphTypes();
  delete m_kit;
  DeleteMouse();
  DeleteKeyboard();
  DestroyGameControllers();
  DetachAllVirtualInputDevices();
  ResetVirtualPads();
  SetTriggerThresholds(0.1f, 0.08f);
  SetActiveController(0);
}

Entity* InputNodeFixture::MakeNode(EntityType* type) {
  Entity* entity = type->CreateInstance(0);
  m_made.push_back(EntityRef(entity));
  return entity;
}

Entity* InputNodeFixture::MakeScripted(const char* typeName) {
  DataType* type = ResolveDataType(typeName);
  // The kind check guards the cast below: a name that resolves to a type other than an entity type
  // yields null, as an unknown name does, and callers assert on it.
  if (!type || type->GetKind() != DATATYPE_ENTITY) return nullptr;
  return MakeNode(static_cast<EntityType*>(type));
}

void InputNodeFixture::DeleteNode(Entity* entity) { DeleteEntity(entity); }

void InputNodeFixture::CreatePads(std::initializer_list<int> slots) {
  for (int slot : slots) SetVirtualPadConnected(static_cast<DWORD>(slot), true);
  CreateGameControllers();
}

// Counts up from 0 with each call, so successive updates carry different frame numbers.
void InputNodeFixture::PadFrame() { UpdateGameControllers(m_padFrame++); }

void InputNodeFixture::SetPad(int slot, uint16_t buttons, int16_t lx, int16_t ly) {
  // The whole pad state is replaced: buttons left out of this call are up again, and triggers and
  // right stick return to zero.
  XINPUT_GAMEPAD pad{};
  pad.wButtons = buttons;
  pad.sThumbLX = lx;
  pad.sThumbLY = ly;
  SetVirtualPadState(static_cast<DWORD>(slot), pad);
}

bool InputNodeFixture::CallTruth(Entity* e, const char* signature, int32_t argument) {
  // Cell 0 takes the result and cell 1 the argument. Because the array starts zeroed, a handler
  // that writes no result reads as false.
  ValueCell cells[8] = {};
  SetCellInt(&cells[1], argument);
  m_kit->Send(e, signature, cells);
  return GetCellTruth(&cells[0]);
}

float InputNodeFixture::CallNumber(Entity* e, const char* signature, int32_t argument) {
  ValueCell cells[8] = {};
  SetCellInt(&cells[1], argument);
  m_kit->Send(e, signature, cells);
  return GetCellFloat(&cells[0]);
}

int32_t InputNodeFixture::CallInteger(Entity* e, const char* signature, int32_t argument) {
  ValueCell cells[8] = {};
  SetCellInt(&cells[1], argument);
  m_kit->Send(e, signature, cells);
  return GetCellInt(&cells[0]);
}

int32_t InputNodeFixture::CallIntegerText(Entity* e, const char* signature, const char* argument) {
  ValueCell cells[8] = {};
  SetCellText(&cells[1], argument);
  m_kit->Send(e, signature, cells);
  return GetCellInt(&cells[0]);
}

Vector InputNodeFixture::CallVector(Entity* e, const char* signature, int32_t argument) {
  ValueCell cells[8] = {};
  // A vector result fills cells 0 to 2, which moves the argument to cell 3.
  SetCellInt(&cells[3], argument);
  m_kit->Send(e, signature, cells);
  return GetCellVector(cells);
}

Vector InputNodeFixture::CallVector(Entity* e, const char* signature) {
  ValueCell cells[8] = {};
  m_kit->Send(e, signature, cells);
  return GetCellVector(cells);
}

std::string InputNodeFixture::CallText(Entity* e, const char* signature, int32_t argument) {
  ValueCell cells[8] = {};
  SetCellInt(&cells[1], argument);
  m_kit->Send(e, signature, cells);
  char* text = GetCellText(&cells[0]);
  if (!text) return "<null>";
  std::string out = text;
  // The text is copied into the string first, because its buffer belongs to this call and is
  // released here.
  operator delete(text);
  return out;
}

void InputNodeFixture::CallNothing(Entity* e, const char* signature, ValueCell* arguments) {
  // With no result to hold, arguments start at cell 0. A message without parameters may be sent
  // with null.
  m_kit->Send(e, signature, arguments);
}
