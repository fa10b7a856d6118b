/*
 * Turns the protocol's headers and command bodies into wire bytes and back, field by field at
 * fixed big-endian offsets, with buffer lengths left to the callers to check.
 */
#include "kernel/network/remotedetonationprotocol/rdpcommand.h"

#include <cstring>

void RDPHeader::Write(uint8_t* out) const {
  RDPWrite16(out, peerId);
  RDPWrite16(out + 2, commandCount);
  RDPWrite32(out + 4, sendTime);
}

RDPHeader RDPHeader::Read(const uint8_t* in) { return RDPHeader{RDPRead16(in), RDPRead16(in + 2), RDPRead32(in + 4)}; }

void RDPCommand::Write(uint8_t* out) const {
  RDPWrite32(out, word);
  RDPWrite32(out + 4, sequence);
}

RDPCommand RDPCommand::Read(const uint8_t* in) { return RDPCommand{RDPRead32(in), RDPRead32(in + 4)}; }

void RDPConnectBody::Write(uint8_t* command) const {
  RDPWrite16(command + 8, slot);
  RDPWrite16(command + 10, mtu);
  command[12] = channelCount;
  std::memset(command + 13, 0, 3);
  RDPWrite32(command + 16, window);
}

// Offsets count from the command's start, past its 8-byte header. RDPHost::Accept and
// RDPPeer::OnAccept test for a 20-byte command before they read the body.
RDPConnectBody RDPConnectBody::Read(const uint8_t* command) {
  return RDPConnectBody{RDPRead16(command + 8), RDPRead16(command + 10), command[12], RDPRead32(command + 16)};
}

void RDPFragmentBody::Write(uint8_t* command) const {
  RDPWrite16(command + 8, count);
  RDPWrite16(command + 10, index);
  std::memset(command + 12, 0, 4);
  RDPWrite32(command + 16, total);
  RDPWrite32(command + 20, offset);
}

// RDPPeer::OnFragment turns away commands shorter than 24 bytes before calling this.
RDPFragmentBody RDPFragmentBody::Read(const uint8_t* command) {
  return RDPFragmentBody{RDPRead16(command + 8), RDPRead16(command + 10), RDPRead32(command + 16),
                         RDPRead32(command + 20)};
}
