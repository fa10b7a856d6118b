#pragma once
// The log channel system: decides by a line's channel tag whether the line
// is shown. A line that begins with "[name]" belongs to channel name
// (lower-case words); other lines are default lines. The filter maps every
// known channel to its shown flag and is rebuilt lazily when the known or
// subscribed channel lists change.
#include <atomic>

#include "libs/multithreading/criticalsection.h"
#include "libs/toolbox/assocmap.h"
#include "libs/toolbox/logchannellists.h"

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

  // Each switch takes the boolean value ("true" or "1") of its key, false
  // when the key is absent. logchannels, when present, is a comma-separated
  // list of channels to register and subscribe.
  void ReadConfig(const ConfigSystem& config);
  // The command-line switches: -verbose shows every line (sets
  // ignorelogchannels and showdefaultlogs, clears ignorealllogs); -quiet
  // then hides all of them (sets ignorealllogs).
  void ApplyCommandLineSwitches(bool verbose, bool quiet);

  // Adds name, as it is, to the known channels. Only the main thread (entry
  // 0 of the thread list) registers; other callers are ignored.
  void RegisterChannel(const char* name);
  // Adds the lower-cased name to the known and to the subscribed channels.
  void SubscribeChannel(const char* name);

  // The refreshed filter: a channel is shown when its entry exists with the
  // flag set. Meant for the main thread, which alone changes the channel
  // lists, so the map stays as returned until the caller changes them.
  const LogChannelFilter& GetFilter();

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
  LogChannelFilter m_filter;
  std::atomic<bool> m_dirty;
  std::atomic<bool> m_ignoreLogChannels;
  std::atomic<bool> m_showDefaultLogs;
  std::atomic<bool> m_ignoreAllLogs;
};
