#pragma once
// The network platform of the network fuzzing programs: real addresses, and
// sockets that touch no system socket. A socket is always writable, never
// readable (a wait for reading alone takes its time, as a real one would),
// and keeps what it is asked to send (the seed writers read it).
// Inputs are runs of chunks: [control byte][length, 2 bytes little-endian]
// [length bytes]; what the control byte means is up to the program.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kernel/network/networkclock.h"
#include "kernel/network/packets/networkpacket.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "libs/adapter/network/winsock/networkwinsock.h"

class FuzzNetworkClock : public NetworkClock {
public:
  uint32_t GetTimeMs() override { return now; }
  uint32_t now = 100000;
};

class FuzzNetworkSocket : public NetworkUnreliableSocket {
public:
  ~FuzzNetworkSocket() override {}
  bool Bind(NetworkAddress*& address) override {
    delete m_localAddress;
    m_localAddress = address;
    address = nullptr;
    return true;
  }
  int32_t Select(uint32_t* flags, int32_t timeoutMs) override {
    if (*flags == kSelectRead && timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    *flags &= kSelectWrite;
    return 0;
  }
  int32_t SendTo(const NetworkAddress&, const NetworkBuffer* buffers, int32_t count) override {
    std::vector<uint8_t> datagram;
    for (int32_t i = 0; i < count; ++i) datagram.insert(datagram.end(), buffers[i].data, buffers[i].data + buffers[i].length);
    if (keepSent) sent.push_back(datagram);
    return static_cast<int32_t>(datagram.size());
  }
  int32_t ReceiveFrom(NetworkAddress*, const NetworkBuffer*, int32_t) override { return -1; }
  bool SetReceiveBufferSize(int32_t) override { return true; }
  int32_t GetReceiveBufferSize() override { return 0; }
  bool SetSendBufferSize(int32_t) override { return true; }
  int32_t GetSendBufferSize() override { return 0; }
  bool JoinMulticastGroup(const NetworkAddress&) override { return true; }
  bool SetMulticastLoopback(bool) override { return true; }
  bool SetMulticastTTL(int32_t) override { return true; }

  bool keepSent = false;
  std::vector<std::vector<uint8_t>> sent;
};

class FuzzNetworkPlatform : public NetworkPlatformManager {
public:
  bool IsStarted() const override { return true; }
  void Start() override {}
  void Stop() override {}
  NetworkAddress* CreateAddress(const char* text) override { return new NetworkAddressWinsock(text); }
  NetworkAddress* CopyAddress(const NetworkAddress& address) override {
    return new NetworkAddressWinsock(static_cast<const NetworkAddressWinsock&>(address));
  }
  NetworkUnreliableSocket* CreateUnreliableSocket() override {
    FuzzNetworkSocket* socket = new FuzzNetworkSocket();
    socket->keepSent = keepSent;
    lastSocket = socket;
    return socket;
  }
  NetworkAddress* CreateAddressFromSockaddr(const void* systemAddress) override {
    winsock::sockaddr_in address;
    std::memcpy(&address, systemAddress, sizeof(address));
    return new NetworkAddressWinsock(address);
  }
  bool SetMulticastInterface(const char*) override { return true; }

  bool keepSent = false;
  FuzzNetworkSocket* lastSocket = nullptr;
};

struct FuzzNetworkChunk {
  uint8_t control;
  const uint8_t* data;
  uint32_t size;
};

// The chunks of an input; a last chunk cut short keeps what is there.
inline std::vector<FuzzNetworkChunk> SplitFuzzNetworkChunks(const uint8_t* data, size_t size) {
  std::vector<FuzzNetworkChunk> chunks;
  size_t at = 0;
  while (at + 3 <= size) {
    const uint32_t length = data[at + 1] | (data[at + 2] << 8);
    const size_t available = size - at - 3;
    const uint32_t taken = length < available ? length : static_cast<uint32_t>(available);
    chunks.push_back(FuzzNetworkChunk{data[at], data + at + 3, taken});
    at += 3 + taken;
  }
  return chunks;
}

inline void AppendFuzzNetworkChunk(std::vector<uint8_t>* out, uint8_t control, const std::vector<uint8_t>& bytes) {
  out->push_back(control);
  out->push_back(static_cast<uint8_t>(bytes.size()));
  out->push_back(static_cast<uint8_t>(bytes.size() >> 8));
  out->insert(out->end(), bytes.begin(), bytes.end());
}

// What packets may add to the type registry: a list or dict over a type that
// is no list or dict itself (every name of the form "list(list(...))" and
// the like that is not there at the start is a fault), and so no more than
// two of them for each type there at the start.
class FuzzTypeRegistryWatch {
public:
  void Start() {
    m_start = DataTypeRegistry::GetCurrent()->GetCount();
    m_nested.clear();
    for (const std::string& name : ContainerNames()) {
      if (IsNested(name)) m_nested.push_back(name);
    }
  }
  bool Holds() const {
    if (DataTypeRegistry::GetCurrent()->GetCount() > 3 * m_start) return false;
    size_t nested = 0;
    for (const std::string& name : ContainerNames()) nested += IsNested(name);
    return nested == m_nested.size();
  }

private:
  static bool IsContainerName(const std::string& name) {
    return name.compare(0, 5, "list(") == 0 || name.compare(0, 5, "dict(") == 0;
  }
  static bool IsNested(const std::string& name) { return name.size() > 5 && IsContainerName(name.substr(5)); }
  static std::vector<std::string> ContainerNames() {
    vec<DataType*> types;
    DataTypeRegistry::GetCurrent()->CollectTypesOfKind(DATATYPE_LIST, types);
    DataTypeRegistry::GetCurrent()->CollectTypesOfKind(DATATYPE_DICT, types);
    std::vector<std::string> names;
    for (int i = 0; i < types.Count(); ++i) names.push_back(types[i]->GetName().CStr());
    return names;
  }

  int m_start = 0;
  std::vector<std::string> m_nested;
};

// A variable packet to the host whose variables name their types as given
// (written by hand: building one would make the types here).
inline std::vector<uint8_t> FuzzNamedTypesPacket(const std::vector<std::string>& typeNames) {
  std::vector<uint8_t> payload;
  auto word = [&](uint32_t value) {
    for (int i = 0; i < 4; ++i) payload.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  word(static_cast<uint32_t>(typeNames.size()));
  for (const std::string& typeName : typeNames) {
    payload.insert(payload.end(), typeName.begin(), typeName.end());
    payload.push_back(0);
    payload.insert(payload.end(), {'i', 'd', 0});
    word(1);
    word(0);
  }
  std::vector<uint8_t> bytes;
  const uint32_t header = NETWORK_PACKET_VARIABLES | (static_cast<uint32_t>(payload.size()) << 2) | (1u << 24);
  for (uint32_t value : {header, kNetworkHostParticipant}) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}
