#pragma once
// The gamepad node's twin for a Wii remote: binds one controller of the
// platform's Wii controller list by index. That list is empty on this
// platform, so the node never has a controller: its queries answer false,
// 0 or a zero vector and its update sends nothing.
#include <cstdint>

#include "kernel/scenegraph/node.h"

const int32_t kWiiButtonCount = 11;

class WiiNode : public Node {
public:
  explicit WiiNode(EntityType* type) : Node(type), m_controllerID(0), m_lastConnected(false) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(WiiNode)); }
  void Update() override;
  bool WantsUpdate() const override { return true; }
  bool UpdatesWhenStopped() const override { return true; }

  int32_t GetControllerID() const { return m_controllerID; }
  // Kept unless 0 <= id < the Wii controller count.
  void SetControllerID(int32_t id);
  bool HasController() const;
  bool GetLastConnected() const { return m_lastConnected; }
  // Both clamped to 0..1; released above pressed is refused with the Wii
  // controller's warning. Nothing is stored without a controller.
  void SetTriggerThresholds(float pressed, float released);

  static EntityType* s_type;

private:
  int32_t m_controllerID;
  bool m_lastConnected;
};

WiiNode* CastToWiiNode(Entity* entity);

EntityType* RegisterWiiNodeType();
void UnregisterWiiNodeType();
