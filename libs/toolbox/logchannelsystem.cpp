/*
 * Decides for each formatted line whether it is written, using three switches and a map from
 * channel name to shown flag. Registering and subscribing edit copies of the owner's lists and
 * store them back; the map is rebuilt from those lists only when a line or query next needs it.
 * Two signals trigger a rebuild: the dirty flag here and the owner's change flags. Since reading a
 * list clears its change flag, code that reads one outside the rebuild has to set the dirty flag.
 */
#include "libs/toolbox/logchannelsystem.h"

#include <cstring>
#include <new>

#include "libs/memory/memorymanager.h"
#include "libs/multithreading/thread.h"
#include "libs/toolbox/configsystem.h"
#include "libs/toolbox/log.h"
#include "libs/toolbox/strsplit.h"

namespace {

bool Contains(const LogChannelList& list, const LogChannelName& name) {
  for (const LogChannelName& entry : list) {
    if (entry == name) return true;
  }
  return false;
}

}  // namespace

LogChannelSystem* LogChannelSystem::GetInstance() {
  static LogChannelSystem* instance = []() -> LogChannelSystem* {
    void* block = TrackedNew(sizeof(LogChannelSystem), kLogMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT);
    return block != nullptr ? new (block) LogChannelSystem() : nullptr;
  }();
  return instance;
}

LogChannelSystem::LogChannelSystem()
    : m_owner(nullptr),
      m_filter(kLogMemoryCategory, ALLOCATOR_DEFAULT, false),
      m_dirty(true),
      m_ignoreLogChannels(true),
      m_showDefaultLogs(true),
      m_ignoreAllLogs(false) {}

LogChannelListOwner* LogChannelSystem::SetChannelListOwner(LogChannelListOwner* owner) {
  CriticalSectionLock hold(m_lock);
  // The exchange waits for a running rebuild to leave m_lock, so once this returns, the filter no
  // longer calls the previous owner.
  LogChannelListOwner* previous = m_owner.exchange(owner);
  m_dirty.store(true);
  return previous;
}

void LogChannelSystem::ReadConfig(const ConfigSystem& config) {
  // All three switches are overwritten, with false for an absent key, so this has to run before
  // ApplyCommandLineSwitches or the command line would lose its effect.
  m_ignoreLogChannels.store(config.GetBool("ignorelogchannels", false));
  m_showDefaultLogs.store(config.GetBool("showdefaultlogs", false));
  m_ignoreAllLogs.store(config.GetBool("ignorealllogs", false));
  const char* channels = config.Lookup("logchannels");
  if (channels == nullptr) return;
  vec<Str> names(kLogMemoryCategory, ALLOCATOR_DEFAULT);
  names.Reserve(5);
  SplitByChar(channels, names, ',');
  for (Str& name : names) {
    name.Trim();
    // "a,,b" or a trailing comma: no channel can have an empty name.
    if (name.IsEmpty()) continue;
    RegisterChannel(name.CStr());
    SubscribeChannel(name.CStr());
  }
}

void LogChannelSystem::ApplyCommandLineSwitches(bool verbose, bool quiet) {
  if (verbose) {
    m_ignoreLogChannels.store(true);
    m_showDefaultLogs.store(true);
    m_ignoreAllLogs.store(false);
  }
  // Applied last so that quiet wins when both are given: verbose clears the flag and this sets it
  // again.
  if (quiet) m_ignoreAllLogs.store(true);
}

void LogChannelSystem::RegisterChannel(const char* name) {
  if (name == nullptr || GetCurrentThreadIndex() != 0) return;
  LogChannelListOwner* lists = m_owner.load();
  if (lists == nullptr) return;
  // A copy that reads the list clears its change flag; set it again below
  // or mark the filter dirty so that the rebuild still happens.
  LogChannelList known(kLogMemoryCategory, ALLOCATOR_DEFAULT);
  if (!lists->GetLogChannels(known)) return;
  MarkDirty();
  const LogChannelName entry(name);
  if (Contains(known, entry)) return;
  if (known.PushBack(entry)) lists->SetLogChannels(known);
}

void LogChannelSystem::SubscribeChannel(const char* name) {
  if (name == nullptr) return;
  LogChannelListOwner* lists = m_owner.load();
  if (lists == nullptr) return;
  LogChannelName entry(name);
  // IsShown looks tags up in lower case, so an entry stored with capitals would not be found.
  entry.ToLower();
  LogChannelList known(kLogMemoryCategory, ALLOCATOR_DEFAULT);
  LogChannelList subscribed(kLogMemoryCategory, ALLOCATOR_DEFAULT);
  // The first read may have succeeded and cleared its change flag before the second failed;
  // marking the filter dirty keeps the rebuild due.
  if (!lists->GetLogChannels(known) || !lists->GetSubscribedLogChannels(subscribed)) {
    MarkDirty();
    return;
  }
  // The rebuild walks the known channels only, so a channel that was merely subscribed would get
  // no entry and stay hidden.
  if (!Contains(known, entry) && known.PushBack(entry)) lists->SetLogChannels(known);
  if (!Contains(subscribed, entry) && subscribed.PushBack(entry)) lists->SetSubscribedLogChannels(subscribed);
  MarkDirty();
}

void LogChannelSystem::RefreshFilter() {
  LogChannelListOwner* lists = m_owner.load();
  if (lists == nullptr) {
    // No owner: no channel is known.
    if (m_dirty.exchange(false)) m_filter.Clear();
    return;
  }
  // The usual exit: while nothing has changed, a line costs this check and no list copies.
  if (!m_dirty.load() && !lists->HasChangedLogChannels()) return;
  LogChannelList known(kLogMemoryCategory, ALLOCATOR_DEFAULT);
  LogChannelList subscribed(kLogMemoryCategory, ALLOCATOR_DEFAULT);
  // Clear the flag before reading: a change made while we read marks it again.
  m_dirty.store(false);
  if (!lists->GetLogChannels(known) || !lists->GetSubscribedLogChannels(subscribed)) {
    m_dirty.store(true);  // try again with the next line
    return;
  }
  m_filter.Clear();
  for (const LogChannelName& name : known) {
    // Known "ai" and "net" with only "net" subscribed give ai=false and net=true. A failed
    // insertion leaves the map incomplete, so the dirty flag is set again and the next refresh
    // starts over.
    if (!m_filter.InsertOrAssign(name, Contains(subscribed, name))) m_dirty.store(true);
  }
}

const LogChannelFilter& LogChannelSystem::GetFilter() {
  CriticalSectionLock hold(m_lock);
  RefreshFilter();
  return m_filter;
}

void LogChannelSystem::Flush() { CriticalSectionLock hold(m_lock); }

bool LogChannelSystem::IsShown(const char* tag, int length) {
  // The lower-cased tag in a borrowed stack buffer: no allocation per line.
  char lowered[kMaxLogChannelTagLength + 1];
  // Callers must have checked that length is 1 to 30: the buffer has 31 bytes and this loop does
  // not test the bound.
  for (int i = 0; i < length; ++i) lowered[i] = strdetail::AsciiLower(tag[i]);
  LogChannelName name;
  if (!name.AttachBuffer(lowered, length, sizeof(lowered), false)) return false;
  const bool* shown = m_filter.FindValue(name);
  // An unknown channel has no entry and counts as hidden, the same as a known one that is not
  // subscribed.
  return shown != nullptr && *shown;
}

bool LogChannelSystem::IsChannelEnabled(const char* name) {
  if (m_ignoreLogChannels.load()) return true;
  if (!name) return false;
  const int length = static_cast<int>(strlen(name));
  if (length < 1 || length > kMaxLogChannelTagLength) return false;
  CriticalSectionLock hold(m_lock);
  RefreshFilter();
  return IsShown(name, length);
}

void LogChannelSystem::Filter(const char* line) {
  // Tested before the other switches, so ignorealllogs hides lines even while ignorelogchannels is
  // set.
  if (line == nullptr || m_ignoreAllLogs.load()) return;
  if (m_ignoreLogChannels.load()) {
    WriteLogLine(line);
    return;
  }
  bool shown;
  if (line[0] == '[') {
    // The tag ends at the first ']'; without one, or with an empty or
    // over-long tag, the line has no valid channel and is dropped.
    const char* tag = line + 1;
    int length = 0;
    while (tag[length] != '\0' && tag[length] != ']') ++length;
    // "[net] up" gives the tag "net" with length 3, while "[net" and "[] up" are dropped here. The
    // tag is only measured, not cut out: a shown line is written with its brackets.
    if (tag[length] != ']' || length < 1 || length > kMaxLogChannelTagLength) return;
    // Held for the rebuild and the lookup only; it is released at the end of this block, so the
    // slower writing below does not keep other users of the filter waiting.
    CriticalSectionLock hold(m_lock);
    RefreshFilter();
    shown = IsShown(tag, length);
  } else {
    shown = m_showDefaultLogs.load();
  }
  if (shown) WriteLogLine(line);
}
