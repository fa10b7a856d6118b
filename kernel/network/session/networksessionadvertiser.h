#pragma once
// Making a hosted session known: its session data (chosen by the game
// script) is sent out again and again while advertising.
#include <cstdint>

class NetworkSessionAdvertiser {
public:
  virtual ~NetworkSessionAdvertiser() {}
  virtual void Update() = 0;
  // Takes a copy of the data; nothing when already advertising.
  virtual void Start(const void* data, uint32_t size) = 0;
  virtual void Stop() = 0;
  virtual bool IsAdvertising() const = 0;
  // Started but without a socket.
  virtual bool HasFailed() const = 0;
};
