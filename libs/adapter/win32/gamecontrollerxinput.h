#pragma once
// The four Xbox 360 controller slots, read through XInput.
#include "libs/adapter/gamecontroller.h"
#include "platform/xinput/xinput.h"

class GameControllerXInput : public GameController {
public:
  explicit GameControllerXInput(int32_t userIndex);
  void Update(bool force) override;
  int32_t GetUserIndex() const { return m_userIndex; }

private:
  int32_t m_userIndex;
  uint32_t m_lastPacket;
};
