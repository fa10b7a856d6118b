#pragma once
// The editor's stand-in for the Xbox 360's system interface: properties show
// the emulated console state (signed-in user, save device, free bytes) and
// let the user play the console's part (memory units, the guide button, the
// device selector, the sign-in and delete-from-list screens). The engine
// makes one, "XBox360EmulatorUI", after the platform node; it is never
// updated.
#include <cstdint>

#include "kernel/scenegraph/node.h"

class X360EmulationNode : public Node {
public:
  explicit X360EmulationNode(EntityType* type);
  ~X360EmulationNode() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(X360EmulationNode)); }
  // Lists nothing unless the target platform is the Xbox 360; then only the
  // console categories, the closed screens' ones disabled.
  void CollectPropertyInstances(vec<ValueCell*>& list) override;
  bool WantsUpdate() const override { return true; }
  void Reset() override;

  const char* GetSignedInUserName() const { return m_signedInUserName ? m_signedInUserName : ""; }
  const char* GetDeviceName() const { return m_deviceName ? m_deviceName : ""; }
  int32_t GetAvailableBytes() const { return m_availableBytes; }
  void SetAvailableBytes(int32_t bytes) { m_availableBytes = bytes; }
  bool IsMemoryUnit1Available() const { return m_memoryUnit1Available; }
  void SetMemoryUnit1Available(bool on) { m_memoryUnit1Available = on; }
  bool IsMemoryUnit2Available() const { return m_memoryUnit2Available; }
  void SetMemoryUnit2Available(bool on) { m_memoryUnit2Available = on; }
  int32_t GetDevice() const { return m_device; }
  // An index outside the name table is refused.
  void SetDevice(int32_t index);
  int32_t GetSignedInUser() const { return m_signedInUser; }
  void SetSignedInUser(int32_t index);
  void ToggleSignInUI() { m_signInUIActive = !m_signInUIActive; }
  void CloseDeviceUI() { m_deviceUIActive = false; }
  void CloseSignInUI() { m_signInUIActive = false; }
  void CloseDeleteUI() { m_deleteUIActive = false; }
  bool IsDeviceUIActive() const { return m_deviceUIActive; }
  bool IsSignInUIActive() const { return m_signInUIActive; }
  bool IsDeviceChanged() const { return m_deviceChanged; }
  // The console's device selector (only the editor's tests open it here).
  void OpenDeviceUI() { m_deviceUIActive = true; }

  static EntityType* s_type;

private:
  bool m_deviceUIActive;
  bool m_signInUIActive;
  bool m_deleteUIActive;
  bool m_deviceChanged;
  const char* m_signedInUserName;
  const char* m_deviceName;
  int32_t m_availableBytes;
  bool m_memoryUnit1Available;
  bool m_memoryUnit2Available;
  int32_t m_device;
  int32_t m_signedInUser;
};

// The item list of the device selector ("None:0,HDD:1,..."): devices 0 and 1,
// then 2 and 3 when their memory unit is there.
void GetX360DeviceItems(bool unitA, bool unitB, char* out, int size);

EntityType* RegisterX360EmulationNodeType();
void UnregisterX360EmulationNodeType();

X360EmulationNode* CreateX360EmulationNode();
void DeleteX360EmulationNode();
X360EmulationNode* GetX360EmulationNode();
