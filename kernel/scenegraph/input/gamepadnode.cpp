/*
 * Binds a script node to a controller id and looks that controller up again for each query, so a
 * missing one reads as false or zero. Shaped stick queries go through ReadStick, which flips y and
 * maps the length through the stick zones to 0..1; the circle, polar and square forms differ only
 * in how they combine that length with the direction. Update polls the same controller and turns
 * button and connection changes into script messages.
 */
#include "kernel/scenegraph/input/gamepadnode.h"

#include <cmath>

#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/gamecontroller.h"

EntityType* GamepadNode::s_type = nullptr;

namespace {

// The single-precision constants the stick mapping is defined with.
const float kPadHalfPi = 1.5707964f;
const float kPadPi = 3.1415927f;
const float kPadTwoPi = 6.2831855f;
const float kPadQuarterPi = 0.7853982f;
const float kPadThreeQuarterPi = 2.35619455575943f;

// The argument lives in a local cell, valid only while SendMessage runs. Messages declared without
// parameters get a null argument pointer instead.
void SendPadEvent(GamepadNode* node, const char* signature, int32_t argument, bool withArgument) {
  ValueCell cell = 0;
  SetCellInt(&cell, argument);
  node->SendMessage(static_cast<uint32_t>(GetMessageId(signature)), withArgument ? &cell : nullptr);
}

}  // namespace

// The defaults already satisfy min < max, which ReadStick relies on for its division.
GamepadNode::GamepadNode(EntityType* type)
    : Node(type), m_controllerID(0), m_stickZoneMin(0.1f), m_stickZoneMax(0.9f), m_lastConnected(false) {}

GamepadNode::~GamepadNode() {}

void GamepadNode::SetControllerID(int32_t id) {
  m_productName = "";
  GameController* controller = GameController::GetController(id);
  if (!controller) return;
  m_controllerID = id;
  m_productName = controller->GetName().CStr();
}

// Because each setter checks against the other zone, the order of calls matters. Going from
// 0.1/0.9 to 0.92/0.95 needs the maximum first, as 0.92 is refused while the maximum is 0.9.
void GamepadNode::SetStickZoneMin(float value) {
  if (value < m_stickZoneMax) m_stickZoneMin = value;
}

void GamepadNode::SetStickZoneMax(float value) {
  if (value > m_stickZoneMin) m_stickZoneMax = value;
}

GameController* GamepadNode::GetController() const { return GameController::GetController(m_controllerID); }

bool GamepadNode::IsButtonDown(int32_t button) const {
  GameController* controller = GetController();
  return controller && controller->IsButtonDown(button);
}

bool GamepadNode::IsButtonPressed(int32_t button) const {
  GameController* controller = GetController();
  return controller && controller->IsButtonPressed(button);
}

bool GamepadNode::IsButtonReleased(int32_t button) const {
  GameController* controller = GetController();
  return controller && controller->IsButtonReleased(button);
}

float GamepadNode::GetButtonPressure(int32_t button) const {
  GameController* controller = GetController();
  return controller ? controller->GetAnalog(button) : 0.0f;
}

Vector GamepadNode::GetStickRaw(int32_t stick) const {
  float x = 0.0f, y = 0.0f;
  if (GameController* controller = GetController()) controller->GetStick(stick, &x, &y);
  return Vector(x, y, 0.0f);
}

void GamepadNode::ReadStick(int32_t stick, float* vx, float* vy, float* remapped) const {
  const Vector raw = GetStickRaw(stick);
  *vx = raw.x;
  *vy = -raw.y;
  const float m = std::sqrt(*vx * *vx + *vy * *vy);
  // Lengths below the minimum zone become 0 and those above the maximum become 1. With zones 0.1
  // and 0.9, a raw stick of (0.3, -0.4) has length 0.5 and gives (0.5 - 0.1) / 0.8 = 0.5.
  const float clamped = std::fmin(std::fmax(m, m_stickZoneMin), m_stickZoneMax);
  *remapped = (clamped - m_stickZoneMin) / (m_stickZoneMax - m_stickZoneMin);
}

float GamepadStickAngle(float vx, float vy) {
  // A centred stick has no direction; returning 0 also avoids dividing zero by zero below.
  if (std::fabs(vx) < 0.00001f && std::fabs(vy) < 0.00001f) return 0.0f;
  float a;
  // Dividing by the larger component keeps the ratio within -1..1 and the divisor away from zero.
  if (std::fabs(vx) > std::fabs(vy)) {
    a = vx > 0.0f ? kPadHalfPi - std::atan(vy / vx) : -kPadHalfPi - std::atan(vy / vx);
  } else {
    a = std::atan(vx / vy);
    // atan cannot tell up from down, so the lower half is turned by pi. For (-0.5, -1) that gives
    // 0.464 + 3.142 = 3.605, which the wrap below brings to -2.678.
    if (vy <= 0.0f) a += kPadPi;
  }
  if (a > kPadPi) a -= kPadTwoPi;
  return a;
}

Vector GamepadNode::GetStickCircle(int32_t stick) const {
  float vx, vy, r;
  ReadStick(stick, &vx, &vy, &r);
  const float lengthSquared = vx * vx + vy * vy;
  // A centred stick stays (0, 0) rather than being divided by a zero length.
  if (lengthSquared > 0.0f) {
    const float length = std::sqrt(lengthSquared);
    vx /= length;
    vy /= length;
  }
  return Vector(vx * r, vy * r, 0.0f);
}

Vector GamepadNode::GetStickPolar(int32_t stick) const {
  float vx, vy, r;
  ReadStick(stick, &vx, &vy, &r);
  return Vector(GamepadStickAngle(vx, vy), r, 0.0f);
}

// Stretches the round stick range to a square: the dominant axis becomes r or -r and the other
// follows by tangent. Full deflection up and right, at pi/4, gives about (1, 1), where
// GetStickCircle gives about (0.71, 0.71).
Vector GamepadNode::GetStickSquare(int32_t stick) const {
  float vx, vy, r;
  ReadStick(stick, &vx, &vy, &r);
  const float a = GamepadStickAngle(vx, vy);
  if (a > -kPadThreeQuarterPi && a < -kPadQuarterPi) return Vector(-r, r * std::tan(a + kPadHalfPi), 0.0f);
  if (a >= -kPadQuarterPi && a < kPadQuarterPi) return Vector(r * std::tan(a), r, 0.0f);
  if (a >= kPadQuarterPi && a < kPadThreeQuarterPi) return Vector(r, -r * std::tan(a - kPadHalfPi), 0.0f);
  // What remains is the downward quarter on both sides of the wrap at pi. The tangent repeats
  // every pi, so one formula serves angles near pi and near -pi.
  return Vector(-r * std::tan(a - kPadPi), -r, 0.0f);
}

void GamepadNode::SetVibration(int32_t motor, float power) {
  if (GameController* controller = GetController()) controller->SetVibration(motor, power);
}

float GamepadNode::GetVibration(int32_t motor) const {
  GameController* controller = GetController();
  return controller ? controller->GetMotorSpeed(motor) : 0.0f;
}

bool GamepadNode::IsPresent() const {
  GameController* controller = GetController();
  return controller && controller->IsConnected();
}

void GamepadNode::Update() {
  if (!GetType() || !GetType()->GetScript()) return;
  GameController* controller = GetController();
  if (!controller) return;
  for (int32_t button = 0; button < kGamepadButtonCount; ++button) {
    if (controller->IsButtonPressed(button)) SendPadEvent(this, "Button_Was_Pressed(integer)", button, true);
    if (controller->IsButtonReleased(button)) SendPadEvent(this, "Button_Was_Released(integer)", button, true);
  }
  const bool connected = controller->IsConnected();
  if (connected != m_lastConnected) {
    // The previous state picks the message: if the controller was connected before, the change is
    // a removal.
    SendPadEvent(this, m_lastConnected ? "Controller_Was_Removed" : "Controller_Was_Inserted", 0, false);
  }
  // Stored after the message is sent, so a handler that asks GetLastConnected still sees the
  // earlier state.
  m_lastConnected = connected;
}

GamepadNode* CastToGamepadNode(Entity* entity) {
  if (!entity || !GamepadNode::s_type || !entity->GetType() || !entity->GetType()->IsOfType(GamepadNode::s_type)) {
    return nullptr;
  }
  return static_cast<GamepadNode*>(entity);
}
