#pragma once
// The known and the subscribed log channels. The general engine options will
// own these two lists (the editor and scripts change them there); until they
// do, this class keeps them with the change flags the log channel system
// polls to know when to rebuild its filter.
//
// Each list has a change flag: a replacement sets it, a read clears it. The
// lists are read by whichever thread logs a line, so every access holds the
// object's own lock and reads hand out copies.
#include "libs/multithreading/criticalsection.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

// Memory category of the log channel system and its lists.
const int kLogMemoryCategory = 50;

typedef CategoryStr<kLogMemoryCategory> LogChannelName;
typedef vec<LogChannelName> LogChannelList;

class LogChannelLists {
public:
  // Created on first use, never destroyed (lines may be logged during static
  // destruction). Null only when memory ran out at the first use.
  static LogChannelLists* GetInstance();

  LogChannelLists();

  // Copy the list into out and clear its change flag. False when out could
  // not hold the copy (out then stays as it was and the flag stays set).
  bool GetLogChannels(LogChannelList& out);
  bool GetSubscribedLogChannels(LogChannelList& out);
  // Replace the list and set its change flag. False (nothing changed) when
  // the copy could not be stored.
  bool SetLogChannels(const LogChannelList& channels);
  bool SetSubscribedLogChannels(const LogChannelList& channels);
  // True while either list has been replaced since it was last read.
  bool HasChangedLogChannels();

private:
  LogChannelLists(const LogChannelLists&) = delete;
  LogChannelLists& operator=(const LogChannelLists&) = delete;

  bool Read(const LogChannelList& list, bool* changed, LogChannelList& out);
  bool Write(LogChannelList& list, bool* changed, const LogChannelList& channels);

  CriticalSection m_lock;
  LogChannelList m_logChannels;
  LogChannelList m_subscribedLogChannels;
  bool m_logChannelsChanged;
  bool m_subscribedLogChannelsChanged;
};
