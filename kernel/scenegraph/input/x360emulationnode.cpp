/*
 * Emulates the Xbox 360's system screens as editable node properties. Button messages and property
 * setters change a few flags and indices, and CollectPropertyInstances turns that state into which
 * entries are enabled and which dropdown items they offer. Choosing a device or a user closes the
 * screen it was chosen on. One node at a time is tracked in g_x360Node: the type must be
 * registered before CreateX360EmulationNode can make it, and the destructor clears the pointer if
 * the node goes away by another route.
 */
#include "kernel/scenegraph/input/x360emulationnode.h"

#include <cstdio>
#include <cstring>

#include "kernel/scenegraph/input/inputnodetext.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/win32/platform_win32.h"
#include "libs/toolbox/str.h"

EntityType* X360EmulationNode::s_type = nullptr;

namespace {

// The index into this table is the value of the signedInUser property, and the device table below
// serves the device property in the same way. Reordering either one changes what a stored index
// means.
const char* const kX360UserNames[3] = {"None", "XBox360_User1", "XBox360_User2"};
const char* const kX360DeviceNames[4] = {"None", "HDD", "MemoryUnitA", "MemoryUnitB"};
const int32_t kX360TargetPlatform = 2;
// These category texts are repeated literally in the descriptors at registration and are compared
// as strings. Changing one side alone would leave the entries of that screen disabled.
const char* const kX360DeviceCategory = "****** DeviceUI ******";
const char* const kX360SignInCategory = "****** Sign-In UI ******";
const char* const kX360DeleteCategory = "****** Delete From List UI ******";

// Set by CreateX360EmulationNode and cleared by DeleteX360EmulationNode or the node's destructor,
// so it does not outlive the node.
X360EmulationNode* g_x360Node = nullptr;

X360EmulationNode* X360Of(void* n) { return static_cast<X360EmulationNode*>(n); }

// The instance's category, from its descriptor.
Str X360InstanceCategory(X360EmulationNode* node, PropertyInstance instance) {
  // Messages and properties have separate descriptor lookups, so the kind must be tested before
  // the id is used. Without a descriptor the category stays empty, which matches no shown category
  // and leaves the entry disabled.
  const char* descriptor = instance.IsMessage() ? node->GetType()->GetMessageEditorDescriptor(instance.GetId())
                                                : node->GetType()->GetPropertyEditorDescriptor(instance.GetId());
  Str category;
  if (descriptor) EntityType::GetDescriptorValue(descriptor, "category", category);
  return category;
}

// Appends "name:index", with a comma first unless the text is still empty: "None:0" becomes
// "None:0,HDD:1". The buffer must already hold a terminated string. A full buffer is left alone,
// and an item that does not fit is cut short but still terminated.
void AppendX360Item(char* out, int size, const char* name, int index) {
  const size_t used = std::strlen(out);
  if (static_cast<int>(used) >= size - 1) return;
  std::snprintf(out + used, static_cast<size_t>(size) - used, "%s%s:%d", used ? "," : "", name, index);
}

const char* GetSignedInUserNameThunk(void* n) { return X360Of(n)->GetSignedInUserName(); }
const char* GetDeviceNameThunk(void* n) { return X360Of(n)->GetDeviceName(); }
uint32_t GetAvailableBytesThunk(void* n) { return static_cast<uint32_t>(X360Of(n)->GetAvailableBytes()); }
void SetAvailableBytesThunk(void* n, uint32_t v) { X360Of(n)->SetAvailableBytes(static_cast<int32_t>(v)); }
uint8_t GetUnit1Thunk(void* n) { return X360Of(n)->IsMemoryUnit1Available() ? 1 : 0; }
void SetUnit1Thunk(void* n, uint8_t v) { X360Of(n)->SetMemoryUnit1Available(v != 0); }
uint8_t GetUnit2Thunk(void* n) { return X360Of(n)->IsMemoryUnit2Available() ? 1 : 0; }
void SetUnit2Thunk(void* n, uint8_t v) { X360Of(n)->SetMemoryUnit2Available(v != 0); }
uint32_t GetDeviceThunk(void* n) { return static_cast<uint32_t>(X360Of(n)->GetDevice()); }
// Integer properties travel as uint32_t. The cast back restores the sign, so 0xFFFFFFFF arrives as
// -1 and SetDevice refuses it.
void SetDeviceThunk(void* n, uint32_t v) { X360Of(n)->SetDevice(static_cast<int32_t>(v)); }
uint32_t GetSignedInUserThunk(void* n) { return static_cast<uint32_t>(X360Of(n)->GetSignedInUser()); }
void SetSignedInUserThunk(void* n, uint32_t v) { X360Of(n)->SetSignedInUser(static_cast<int32_t>(v)); }
void UserButtonMSG(void* n, ValueCell*) { X360Of(n)->ToggleSignInUI(); }
void BackMSG(void* n, ValueCell*) { X360Of(n)->CloseDeviceUI(); }
void UserBackMSG(void* n, ValueCell*) { X360Of(n)->CloseSignInUI(); }
void DeleteMSG(void* n, ValueCell*) { X360Of(n)->CloseDeleteUI(); }
Entity* X360EmulationNodeFactory(int, EntityType* type) { return new X360EmulationNode(type); }

}  // namespace

// Both names start null, which the getters report as an empty string. The device name becomes
// "None" only after Reset or a change of user.
X360EmulationNode::X360EmulationNode(EntityType* type)
    : Node(type),
      m_deviceUIActive(false),
      m_signInUIActive(false),
      m_deleteUIActive(false),
      m_deviceChanged(false),
      m_signedInUserName(nullptr),
      m_deviceName(nullptr),
      m_availableBytes(0),
      m_memoryUnit1Available(false),
      m_memoryUnit2Available(false),
      m_device(0),
      m_signedInUser(0) {}

X360EmulationNode::~X360EmulationNode() {
  if (g_x360Node == this) g_x360Node = nullptr;
}

void X360EmulationNode::SetDevice(int32_t index) {
  // Choosing the current device again does nothing at all, so the selector stays open until Back
  // or a different choice closes it.
  if (index == m_device || index < 0 || index >= 4) return;
  m_device = index;
  m_deviceName = kX360DeviceNames[index];
  m_deviceChanged = true;
  m_deviceUIActive = false;
}

// A save device belongs to the user who chose it, so a change of user drops the device to None. An
// unchanged or out-of-range index returns early and keeps both the device and the open screen.
void X360EmulationNode::SetSignedInUser(int32_t index) {
  if (index == m_signedInUser || index < 0 || index >= 3) return;
  m_signedInUser = index;
  m_signedInUserName = kX360UserNames[index];
  m_signInUIActive = false;
  m_device = 0;
  m_deviceName = kX360DeviceNames[0];
}

// Closes the device and sign-in screens and forgets the device, but keeps the signed-in user, the
// free bytes and the memory units.
void X360EmulationNode::Reset() {
  Node::Reset();
  m_deviceUIActive = false;
  m_signInUIActive = false;
  m_device = 0;
  m_deviceName = kX360DeviceNames[0];
}

void GetX360DeviceItems(bool unitA, bool unitB, char* out, int size) {
  if (size <= 0) return;
  out[0] = '\0';
  for (int i = 0; i < 4; ++i) {
    // Skipping a missing unit does not renumber the rest, because SetDevice uses the number as a
    // table index. With only unit B present the list is "None:0,HDD:1,MemoryUnitB:3".
    if ((i == 2 && !unitA) || (i == 3 && !unitB)) continue;
    AppendX360Item(out, size, kX360DeviceNames[i], i);
  }
}

void X360EmulationNode::CollectPropertyInstances(vec<ValueCell*>& list) {
  const PlatformWin32* platform = PlatformWin32::GetInstance();
  // Returns before the base class call, so on another target platform even the inherited
  // properties are not added.
  if (!platform || platform->GetTargetPlatform() != kX360TargetPlatform) return;
  Node::CollectPropertyInstances(list);
  static const char* const kShown[] = {"Console state", "User Actions", kX360DeviceCategory, kX360SignInCategory,
                                       kX360DeleteCategory};
  const int32_t deviceId = GetPropertyId("device");
  const int32_t userId = GetPropertyId("signedInUser");
  for (int i = 0; i < list.Count(); ++i) {
    PropertyInstance instance(list[i]);
    // The list may hold entries of other owners, and those must keep their own state.
    if (instance.GetOwner() != this) continue;
    const Str category = X360InstanceCategory(this, instance);
    bool enabled = false;
    // Enabling takes two steps: the category must be one of the shown ones, and then a closed
    // screen overrides that. Inherited properties outside these categories end up disabled.
    for (const char* shown : kShown) enabled = enabled || std::strcmp(category.CStr(), shown) == 0;
    if ((category == kX360DeviceCategory && !m_deviceUIActive) || (category == kX360SignInCategory && !m_signInUIActive) ||
        (category == kX360DeleteCategory && !m_deleteUIActive)) {
      enabled = false;
    }
    instance.SetEnabled(enabled);
    // Large enough for either list: all four devices take 40 characters and the three users 38,
    // each plus the terminator.
    char items[128] = "";
    // The IsMessage test keeps a message whose id happens to equal the property's from receiving
    // the items. The list is rebuilt at each collection, so a memory unit switched on meanwhile
    // appears the next time.
    if (!instance.IsMessage() && instance.GetId() == deviceId && m_deviceUIActive) {
      GetX360DeviceItems(m_memoryUnit1Available, m_memoryUnit2Available, items, sizeof(items));
      instance.SetItems(items);
    } else if (!instance.IsMessage() && instance.GetId() == userId && m_signInUIActive) {
      for (int u = 0; u < 3; ++u) AppendX360Item(items, sizeof(items), kX360UserNames[u], u);
      instance.SetItems(items);
    }
  }
}

EntityType* RegisterX360EmulationNodeType() {
  if (X360EmulationNode::s_type) return X360EmulationNode::s_type;
  EntityType* type = new EntityType("X360EmulationNode", RegisterNodeType());
  X360EmulationNode::s_type = type;
  type->SetFactory(X360EmulationNodeFactory);
  // The null setter arguments make both name properties read-only; the names change through the
  // device and signedInUser properties.
  type->AddStringProperty("signedInUserName", GetSignedInUserNameThunk, "X360EmulationNode::GetSignedInUserName",
                          nullptr, nullptr, "control=string|caption=Signed-in user|category=Console state",
                          "const char*");
  type->AddStringProperty("deviceName", GetDeviceNameThunk, "X360EmulationNode::GetDeviceName", nullptr, nullptr,
                          "control=string|caption=Save device|category=Console state", "const char*");
  type->AddIntegerProperty("availableBytes", GetAvailableBytesThunk, "X360EmulationNode::GetAvailableBytes",
                           SetAvailableBytesThunk, "X360EmulationNode::SetAvailableBytes",
                           "control=string|caption=Available bytes|category=Console state", "int");
  type->AddTruthProperty("isMemoryUnit1Available", GetUnit1Thunk, "X360EmulationNode::IsMemoryUnit1Available",
                         SetUnit1Thunk, "X360EmulationNode::SetMemoryUnit1Available",
                         "control=truth|caption=Memory Unit A|category=User Actions", "bool");
  type->AddTruthProperty("isMemoryUnit2Available", GetUnit2Thunk, "X360EmulationNode::IsMemoryUnit2Available",
                         SetUnit2Thunk, "X360EmulationNode::SetMemoryUnit2Available",
                         "control=truth|caption=Memory Unit B|category=User Actions", "bool");
  type->AddMessageHandler("userButton", UserButtonMSG,
                          "control=button|caption=-|text=XBox 360 button|category=User Actions",
                          "X360EmulationNode::UserButtonMSG");
  // The items written here, like those of signedInUser below, are placeholders that
  // CollectPropertyInstances replaces while the screen is open.
  type->AddIntegerProperty("device", GetDeviceThunk, "X360EmulationNode::GetDevice", SetDeviceThunk,
                           "X360EmulationNode::SetDevice",
                           "control=dropdown|caption=Select device|items=NO_DEVICE:0,HDD:1|category=****** DeviceUI ******",
                           "int");
  type->AddMessageHandler("back", BackMSG, "control=button|caption=-|text=Back|category=****** DeviceUI ******",
                          "X360EmulationNode::BackMSG");
  type->AddIntegerProperty(
      "signedInUser", GetSignedInUserThunk, "X360EmulationNode::GetSignedInUser", SetSignedInUserThunk,
      "X360EmulationNode::SetSignedInUser",
      "control=dropdown|caption=Sign-in new user|items=Changed below:0|category=****** Sign-In UI ******", "int");
  type->AddMessageHandler("userback", UserBackMSG,
                          "control=button|caption=-|text=Back|category=****** Sign-In UI ******",
                          "X360EmulationNode::UserBackMSG");
  type->AddMessageHandler("delete", DeleteMSG,
                          "control=button|caption=-|text=Delete|category=****** Delete From List UI ******",
                          "X360EmulationNode::DeleteMSG");
  type->Finalize();
  return type;
}

void UnregisterX360EmulationNodeType() {
  delete X360EmulationNode::s_type;
  X360EmulationNode::s_type = nullptr;
}

X360EmulationNode* CreateX360EmulationNode() {
  // Hands back the existing node if there is one, and null if there is none and the type is not
  // registered.
  if (g_x360Node || !X360EmulationNode::s_type) return g_x360Node;
  X360EmulationNode* node = static_cast<X360EmulationNode*>(X360EmulationNode::s_type->CreateInstance(0));
  if (!node) return nullptr;
  node->SetName("XBox360EmulatorUI");
  // The registry is optional: without one the node is still created and tracked here.
  if (EntityRegistry* registry = EntityRegistry::GetInstance()) registry->AddEngineGeneratedNode(node);
  g_x360Node = node;
  return node;
}

void DeleteX360EmulationNode() {
  X360EmulationNode* node = g_x360Node;
  // Cleared before the deletion, so GetX360EmulationNode cannot hand out a node that is being
  // destroyed.
  g_x360Node = nullptr;
  if (node) DeleteEntity(node);
}

X360EmulationNode* GetX360EmulationNode() { return g_x360Node; }
