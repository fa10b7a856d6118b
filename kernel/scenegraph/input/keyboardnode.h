#pragma once
// The scene node through which scripts read the platform keyboard. Queries
// read the key state at the moment of the call; a script type derived from
// it receives events for the keys it subscribed to, in subscription order.
#include <cstdint>

#include "kernel/scenegraph/node.h"
#include "libs/toolbox/vec.h"

class KeyboardNode : public Node {
public:
  explicit KeyboardNode(EntityType* type);
  ~KeyboardNode() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(KeyboardNode)); }
  void Update() override;
  bool WantsUpdate() const override { return true; }
  bool UpdatesWhenStopped() const override { return false; }

  // Codes outside 0-255 read as up.
  static bool IsKeyDown(int32_t key);
  static bool IsKeyPressed(int32_t key);
  static bool IsKeyReleased(int32_t key);
  static bool IsPresent();

  // Appends the key unless it is there already.
  void SubscribeEventsForKey(int32_t key);
  // Removes every occurrence, keeping the others in order.
  void UnSubscribeEventsForKey(int32_t key);
  const vec<int32_t>& GetSubscribedKeys() const { return m_subscribedKeys; }

  static EntityType* s_type;

private:
  vec<int32_t> m_subscribedKeys;
};

// The 118 "KEY_..." names of the KeyboardKeys enumeration with their scan
// codes, in registration order.
struct KeyboardKeyName {
  const char* name;
  int32_t code;
};
const int kKeyboardKeyNameCount = 118;
extern const KeyboardKeyName kKeyboardKeyNames[kKeyboardKeyNameCount];

EntityType* RegisterKeyboardNodeType();
void UnregisterKeyboardNodeType();
