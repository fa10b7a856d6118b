#pragma once
// Stands in for the general engine options (which the foundation's tests
// cannot link) as the owner of the log channel lists: keeps both lists and
// their change flags under a lock, hands out copies, counts what it was
// asked, and installs itself in the log channel system while it exists.
#include <mutex>

#include "libs/toolbox/logchannelsystem.h"

class RecordingLogChannelOwner : public LogChannelListOwner {
public:
  RecordingLogChannelOwner();
  ~RecordingLogChannelOwner() override;

  bool GetLogChannels(LogChannelList& out) override { return Read(0, out); }
  bool GetSubscribedLogChannels(LogChannelList& out) override { return Read(1, out); }
  bool SetLogChannels(const LogChannelList& channels) override { return Write(0, channels); }
  bool SetSubscribedLogChannels(const LogChannelList& channels) override { return Write(1, channels); }
  bool HasChangedLogChannels() override;

  int GetReadCount() const { return m_reads; }
  int GetWriteCount() const { return m_writes; }

private:
  bool Read(int which, LogChannelList& out);
  bool Write(int which, const LogChannelList& channels);

  std::mutex m_lock;
  LogChannelList m_lists[2];
  bool m_changed[2];
  int m_reads;
  int m_writes;
  LogChannelListOwner* m_previous;
};
