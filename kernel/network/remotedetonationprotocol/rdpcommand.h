#pragma once
// The bytes of the reliable datagram protocol. A datagram is an 8-byte
// RDPHeader followed by commands back to back; every command starts with an
// 8-byte RDPCommand. Every multi-byte field is big-endian on the wire;
// message payloads are carried as given.
//
// Command word:
//   bits 0-3    command type (RDPCommand::Type)
//   bits 4-11   channel: 0 .. channel count - 1, or 0xFF the control channel
//   bits 12-27  length of the whole command, header and payload included
//   bits 28-31  flag nibble: 1 reliable, 2 ordered, 4 sequenced, 8 carried
//               along uninterpreted
//
// Bodies after the command header (offsets from the command's start):
//   ACK         12 bytes: +8 uint32 echoed send time of the datagram that
//               carried the acknowledged command; the sequence field is the
//               acknowledged sequence number
//   CONNECT,    20 bytes: +8 uint16 the sender's slot, +10 uint16 MTU,
//   ACCEPT      +12 uint8 channel count, +13 3 bytes padding (zero, ignored),
//               +16 uint32 window in bytes
//   DISCONNECT, 8 bytes, no body
//   KEEPALIVE
//   DATA        8 + n bytes: the whole message
//   FRAGMENT    24 + n bytes: +8 uint16 fragment count, +10 uint16 index,
//               +12 4 bytes padding (zero, ignored), +16 uint32 total
//               message size, +20 uint32 offset of this fragment, +24 bytes
//
// A message of S bytes on a connection with MTU M goes as one DATA when
// S <= M - 44 (IP and UDP 28, datagram header 8, command header 8), else as
// ceil(S / (M - 60)) FRAGMENTs, every one but the last M - 60 bytes long.
#include <cstdint>

constexpr uint32_t kRDPMtu = 1500;
constexpr uint32_t kRDPWindow = 32768;
// IP and UDP headers, counted against the MTU.
constexpr uint32_t kRDPIpUdpOverhead = 28;
// The smallest window taken from a peer: one whole datagram, so that any
// command fits when nothing is in flight.
constexpr uint32_t kRDPMinWindow = kRDPMtu - kRDPIpUdpOverhead;
// Fragment sizes come from the MTU: the smallest one taken from a peer.
constexpr uint32_t kRDPMinMtu = 576;
// The largest message: the largest engine packet (4 MiB and 1 KiB).
constexpr uint32_t kRDPMaxMessageSize = 4u * 1024u * 1024u + 1024u;

inline uint16_t RDPRead16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t RDPRead32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
inline void RDPWrite16(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value >> 8);
  p[1] = static_cast<uint8_t>(value);
}
inline void RDPWrite32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
}

struct RDPHeader {
  static constexpr uint32_t kSize = 8;
  // The slot the receiving host gave this connection; 0xFFFF while unknown.
  static constexpr uint16_t kNoPeer = 0xFFFF;

  uint16_t peerId;
  uint16_t commandCount;
  uint32_t sendTime;

  void Write(uint8_t* out) const;
  static RDPHeader Read(const uint8_t* in);
};

struct RDPCommand {
  enum Type { ACK = 1, CONNECT = 2, ACCEPT = 3, DISCONNECT = 4, KEEPALIVE = 5, DATA = 6, FRAGMENT = 7 };
  // The flag nibble (bits 28-31 of the word).
  enum Flags { kReliable = 1, kOrdered = 2, kSequenced = 4 };

  static constexpr uint32_t kSize = 8;
  static constexpr uint32_t kAckSize = 12;
  static constexpr uint32_t kConnectSize = 20;
  static constexpr uint32_t kFragmentHeaderSize = 24;
  static constexpr uint8_t kControlChannel = 0xFF;
  // The command words of the fixed control commands.
  static constexpr uint32_t kConnectWord = 0x10014FF2u;
  static constexpr uint32_t kAcceptWord = 0x10014FF3u;
  static constexpr uint32_t kKeepAliveWord = 0x10008FF5u;

  uint32_t word;
  uint32_t sequence;

  static uint32_t MakeWord(uint32_t type, uint32_t channel, uint32_t length, uint32_t flags) {
    return (flags << 28) | ((length & 0xFFFFu) << 12) | ((channel & 0xFFu) << 4) | (type & 0xFu);
  }

  uint32_t GetType() const { return word & 0xFu; }
  uint8_t GetChannel() const { return static_cast<uint8_t>(word >> 4); }
  uint32_t GetLength() const { return (word >> 12) & 0xFFFFu; }
  uint32_t GetFlags() const { return word >> 28; }
  bool IsReliable() const { return (word & (1u << 28)) != 0; }
  bool IsOrdered() const { return (word & (1u << 29)) != 0; }
  bool IsSequenced() const { return (word & (1u << 30)) != 0; }
  void SetLength(uint32_t length) { word = (word & ~(0xFFFFu << 12)) | ((length & 0xFFFFu) << 12); }

  void Write(uint8_t* out) const;
  static RDPCommand Read(const uint8_t* in);
};

// The body of CONNECT and ACCEPT.
struct RDPConnectBody {
  uint16_t slot;
  uint16_t mtu;
  uint8_t channelCount;
  uint32_t window;

  // Writes the body at command + 8 (padding zeroed).
  void Write(uint8_t* command) const;
  static RDPConnectBody Read(const uint8_t* command);
};

// The body of FRAGMENT.
struct RDPFragmentBody {
  uint16_t count;
  uint16_t index;
  uint32_t total;
  uint32_t offset;

  void Write(uint8_t* command) const;
  static RDPFragmentBody Read(const uint8_t* command);
};

// Payload bytes of every fragment but the last on a connection with this MTU.
inline uint32_t RDPFragmentChunk(uint32_t mtu) { return mtu - 60; }
// Whether a message of size bytes goes as one DATA command.
inline bool RDPFitsOneData(uint32_t size, uint32_t mtu) { return size <= mtu - 44; }
// The number of FRAGMENT commands of a message too long for one DATA.
inline uint32_t RDPFragmentCount(uint32_t size, uint32_t mtu) {
  const uint32_t chunk = RDPFragmentChunk(mtu);
  return size / chunk + (size % chunk != 0 ? 1 : 0);
}
