/*
 * Holds two channel lists, each with a change flag, behind one lock. The public getters and
 * setters pass their list and flag to Read and Write, which copy whole lists, so no caller ever
 * holds a reference into the shared state. A poller asks HasChangedLogChannels and then reads both
 * lists, which resets the answer.
 */
#include "libs/toolbox/logchannellists.h"

#include <new>

#include "libs/memory/memorymanager.h"

LogChannelLists* LogChannelLists::GetInstance() {
  // The initialiser runs once even when threads race here; if its allocation fails, the null is
  // kept for all later calls.
  static LogChannelLists* instance = []() -> LogChannelLists* {
    void* block = TrackedNew(sizeof(LogChannelLists), kLogMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT);
    return block != nullptr ? new (block) LogChannelLists() : nullptr;
  }();
  return instance;
}

LogChannelLists::LogChannelLists()
    : m_logChannels(kLogMemoryCategory, ALLOCATOR_DEFAULT),
      m_subscribedLogChannels(kLogMemoryCategory, ALLOCATOR_DEFAULT),
      m_logChannelsChanged(false),
      m_subscribedLogChannelsChanged(false) {}

bool LogChannelLists::Read(const LogChannelList& list, bool* changed, LogChannelList& out) {
  CriticalSectionLock hold(m_lock);
  // The flag changes only after a successful copy and under the same lock, so a replacement cannot
  // slip in between and go unnoticed.
  if (!out.Assign(list)) return false;
  *changed = false;
  return true;
}

bool LogChannelLists::Write(LogChannelList& list, bool* changed, const LogChannelList& channels) {
  CriticalSectionLock hold(m_lock);
  if (!list.Assign(channels)) return false;
  *changed = true;
  return true;
}

bool LogChannelLists::GetLogChannels(LogChannelList& out) {
  return Read(m_logChannels, &m_logChannelsChanged, out);
}

bool LogChannelLists::GetSubscribedLogChannels(LogChannelList& out) {
  return Read(m_subscribedLogChannels, &m_subscribedLogChannelsChanged, out);
}

bool LogChannelLists::SetLogChannels(const LogChannelList& channels) {
  return Write(m_logChannels, &m_logChannelsChanged, channels);
}

bool LogChannelLists::SetSubscribedLogChannels(const LogChannelList& channels) {
  return Write(m_subscribedLogChannels, &m_subscribedLogChannelsChanged, channels);
}

bool LogChannelLists::HasChangedLogChannels() {
  CriticalSectionLock hold(m_lock);
  return m_logChannelsChanged || m_subscribedLogChannelsChanged;
}
