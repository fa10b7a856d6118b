#pragma once
// Finding sessions others advertise. The scanner lists each advertiser by
// its sender address under a session id of its own, never reused; the
// network manager's scan tick reads the list, clears the updated flags and
// removes sessions not seen for a while.
#include <cstdint>

#include "libs/toolbox/hashmap.h"

class NetworkAddress;

struct NetworkScannedSession {
  NetworkAddress* address;  // the advertiser's IP and port, owned
  uint32_t size;
  uint8_t updated;  // set when the session is new or its data changed
  uint8_t* data;    // owned, size bytes
  uint32_t lastSeen;
};

class NetworkSessionScanner {
public:
  typedef HashMap<uint32_t, NetworkScannedSession*> SessionMap;

  NetworkSessionScanner();
  virtual ~NetworkSessionScanner();

  virtual void Update() = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual bool IsScanning() const = 0;
  // Started but without a socket.
  virtual bool HasFailed() const = 0;

  SessionMap& GetSessions() { return m_sessions; }
  const SessionMap& GetSessions() const { return m_sessions; }
  // Removes and frees the session; false when no session has the id.
  bool RemoveSession(uint32_t id);

protected:
  void ClearSessions();
  static void FreeSession(NetworkScannedSession* session);

  SessionMap m_sessions;
};
