/*
 * Keeps two log channel lists behind one lock; construction swaps this owner into the log channel
 * system and destruction puts the previous one back, so nested owners must end in reverse order.
 */
#include "tests/support/recordinglogchannelowner.h"

RecordingLogChannelOwner::RecordingLogChannelOwner() : m_changed{false, false}, m_reads(0), m_writes(0) {
  m_previous = LogChannelSystem::GetInstance()->SetChannelListOwner(this);
}

RecordingLogChannelOwner::~RecordingLogChannelOwner() { LogChannelSystem::GetInstance()->SetChannelListOwner(m_previous); }

bool RecordingLogChannelOwner::Read(int which, LogChannelList& out) {
  std::lock_guard<std::mutex> hold(m_lock);
  ++m_reads;
  // A failed copy returns before the flag is cleared, so the change stays pending.
  if (!out.Assign(m_lists[which])) return false;
  m_changed[which] = false;
  return true;
}

bool RecordingLogChannelOwner::Write(int which, const LogChannelList& channels) {
  std::lock_guard<std::mutex> hold(m_lock);
  ++m_writes;
  if (!m_lists[which].Assign(channels)) return false;
  m_changed[which] = true;
  return true;
}

bool RecordingLogChannelOwner::HasChangedLogChannels() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_changed[0] || m_changed[1];
}
