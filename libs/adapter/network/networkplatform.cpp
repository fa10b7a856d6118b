/*
 * Holds the pointer that GetInstance returns: the manager constructed last sets it, and a
 * destructor clears it only if it still points to that object.
 */
#include "libs/adapter/network/networkplatform.h"

namespace {
NetworkPlatformManager* g_networkPlatform = nullptr;
}  // namespace

NetworkUnreliableSocket::~NetworkUnreliableSocket() { delete m_localAddress; }

NetworkPlatformManager::NetworkPlatformManager() { g_networkPlatform = this; }

NetworkPlatformManager::~NetworkPlatformManager() {
  if (g_networkPlatform == this) g_networkPlatform = nullptr;
}

NetworkPlatformManager* NetworkPlatformManager::GetInstance() { return g_networkPlatform; }
