#pragma once
// The log channel system: decides by a line's channel tag whether the line
// is shown. A line that begins with "[name]" belongs to channel name
// (lower-case words); other lines are default lines. The filter maps every
// known channel to its shown flag and is rebuilt lazily when the known or
// subscribed channel lists change.
#include <atomic>

#include "libs/multithreading/criticalsection.h"
#include "libs/toolbox/assocmap.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

// Memory category of the log channel system and its copies of the lists.
const int kLogMemoryCategory = 50;

typedef CategoryStr<kLogMemoryCategory> LogChannelName;
typedef vec<LogChannelName> LogChannelList;

// Keeps the known and the subscribed channel lists: the general engine
// options do, where the editor and scripts change them, and install
// themselves in the channel system while they exist.
//
// Each list has a change flag: a replacement sets it, a read clears it.
// Whichever thread logs a line may read the lists, so an owner guards both
// lists and flags with its own lock and hands out copies, never references.
class LogChannelListOwner {
public:
  virtual ~LogChannelListOwner() {}
  // Copy the list into out and clear its change flag. False when out could
  // not hold the copy (out then stays as it was and the flag stays set).
  virtual bool GetLogChannels(LogChannelList& out) = 0;
  virtual bool GetSubscribedLogChannels(LogChannelList& out) = 0;
  // Replace the list and set its change flag. False (nothing changed) when
  // the copy could not be stored.
  virtual bool SetLogChannels(const LogChannelList& channels) = 0;
  virtual bool SetSubscribedLogChannels(const LogChannelList& channels) = 0;
  // True while either list has been replaced since it was last read.
  virtual bool HasChangedLogChannels() = 0;
};

// The longest channel tag a line may carry.
const int kMaxLogChannelTagLength = 30;

class ConfigSystem;

typedef AssocMap<LogChannelName, bool> LogChannelFilter;

class LogChannelSystem {
public:
  // Created on first use, never destroyed. Null only when memory ran out at
  // the first use.
  static LogChannelSystem* GetInstance();

  // ignorelogchannels and showdefaultlogs set, ignorealllogs clear, dirty.
  LogChannelSystem();

  void MarkDirty() { m_dirty.store(true); }

  // Installs the owner of the channel lists (null removes it) and marks the
  // filter dirty; returns the previous owner. Without an owner no channel
  // is known: registering and subscribing change nothing and tagged lines
  // are shown only while ignorelogchannels is set. The lock is the one the
  // filter rebuild holds, so a logging thread never uses a removed owner.
  LogChannelListOwner* SetChannelListOwner(LogChannelListOwner* owner);
  LogChannelListOwner* GetChannelListOwner() const { return m_owner.load(); }

  // Each switch takes the boolean value ("true" or "1") of its key, false
  // when the key is absent. logchannels, when present, is a comma-separated
  // list of channels to register and subscribe.
  void ReadConfig(const ConfigSystem& config);
  // The command-line switches: -verbose shows every line (sets
  // ignorelogchannels and showdefaultlogs, clears ignorealllogs); -quiet
  // then hides all of them (sets ignorealllogs).
  void ApplyCommandLineSwitches(bool verbose, bool quiet);

  // Adds name, as it is, to the known channels. Only the main thread (entry
  // 0 of the thread list) registers; other callers are ignored. Registering
  // and subscribing are for the main thread, which alone changes the owner.
  void RegisterChannel(const char* name);
  // Adds the lower-cased name to the known and to the subscribed channels.
  void SubscribeChannel(const char* name);

  // The refreshed filter: a channel is shown when its entry exists with the
  // flag set. Meant for the main thread, which alone changes the channel
  // lists, so the map stays as returned until the caller changes them.
  const LogChannelFilter& GetFilter();
  // Whether a line tagged with this channel would be shown: every channel
  // while ignorelogchannels is set, else the filter's flag for the
  // lower-cased name (false for an unknown or over-long name).
  bool IsChannelEnabled(const char* name);

  // Per-frame hook: enters and leaves the system's lock.
  void Flush();

  // Decides whether one formatted line is shown and writes it when it is.
  // Called under the log lock.
  void Filter(const char* line);

  bool GetIgnoreLogChannels() const { return m_ignoreLogChannels.load(); }
  bool GetShowDefaultLogs() const { return m_showDefaultLogs.load(); }
  bool GetIgnoreAllLogs() const { return m_ignoreAllLogs.load(); }
  void SetIgnoreLogChannels(bool on) { m_ignoreLogChannels.store(on); }
  void SetShowDefaultLogs(bool on) { m_showDefaultLogs.store(on); }
  void SetIgnoreAllLogs(bool on) { m_ignoreAllLogs.store(on); }

private:
  LogChannelSystem(const LogChannelSystem&) = delete;
  LogChannelSystem& operator=(const LogChannelSystem&) = delete;

  // Rebuilds the filter when it is dirty or a list changed; holds m_lock.
  void RefreshFilter();
  // Shown flag of a lower-cased tag; holds m_lock.
  bool IsShown(const char* tag, int length);

  CriticalSection m_lock;
  std::atomic<LogChannelListOwner*> m_owner;
  LogChannelFilter m_filter;
  std::atomic<bool> m_dirty;
  std::atomic<bool> m_ignoreLogChannels;
  std::atomic<bool> m_showDefaultLogs;
  std::atomic<bool> m_ignoreAllLogs;
};
