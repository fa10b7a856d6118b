/*
 * Hands parameter blocks from the main thread to the audio thread and results back, under one
 * mutex per effect. A block waits in m_incoming and is copied to m_active at the start of a pass,
 * so processing sees no half-written block. The audio side only tries the lock and skips its copy
 * when that fails. The volume meter uses the way back for its levels.
 */
#include "platform/xaudio2/xapo.h"

#include <cmath>
#include <cstring>

CXAPOBase::CXAPOBase(int parameterBytes)
    : m_channels(0), m_sampleRate(0), m_parameterBytes(parameterBytes), m_pending(false), m_hasResults(false) {
  if (m_parameterBytes > kXapoMaxParameterBytes) m_parameterBytes = kXapoMaxParameterBytes;
  // Zeroed so that an effect run before its first SetParameters reads zeros; the reverb knows that
  // state by a comb length of 0.
  std::memset(m_incoming, 0, sizeof m_incoming);
  std::memset(m_active, 0, sizeof m_active);
  std::memset(m_results, 0, sizeof m_results);
}

bool CXAPOBase::LockForProcess(int channels, int sampleRate) {
  if (channels <= 0 || channels > kXapoMaxChannels) return false;
  m_channels = channels;
  m_sampleRate = sampleRate;
  return true;
}

bool CXAPOBase::SetParameters(const void* data, int size) {
  if (!data || size != m_parameterBytes) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  std::memcpy(m_incoming, data, static_cast<size_t>(size));
  m_pending.store(true, std::memory_order_release);
  return true;
}

bool CXAPOBase::GetParameters(void* data, int size) {
  if (!data || size != m_parameterBytes) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  // Once an effect has published, its results are returned in place of the block that was set.
  std::memcpy(data, m_hasResults ? m_results : m_incoming, static_cast<size_t>(size));
  return true;
}

void CXAPOBase::BeginProcess() {
  if (!m_pending.load(std::memory_order_acquire)) return;
  std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
  if (!lock.owns_lock()) return;  // the main thread is writing: next pass
  std::memcpy(m_active, m_incoming, static_cast<size_t>(m_parameterBytes));
  // Cleared under the lock, so a block set at the same moment cannot lose its flag.
  m_pending.store(false, std::memory_order_relaxed);
}

void CXAPOBase::PublishResults(const void* data, int size) {
  std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
  if (!lock.owns_lock()) return;
  std::memcpy(m_results, data, static_cast<size_t>(size < m_parameterBytes ? size : m_parameterBytes));
  m_hasResults = true;
}

void XAudio2VolumeMeter::Process(float* buffer, int frames, int channels, bool enabled) {
  if (!enabled) return;
  XAudio2VolumeMeterLevels levels;
  std::memset(&levels, 0, sizeof levels);
  levels.channels = channels < kXapoMaxChannels ? channels : kXapoMaxChannels;
  for (int c = 0; c < levels.channels; ++c) {
    float peak = 0.0f;
    double sum = 0.0;
    for (int f = 0; f < frames; ++f) {
      const float x = buffer[f * channels + c];
      peak = std::fabs(x) > peak ? std::fabs(x) : peak;
      sum += static_cast<double>(x) * x;
    }
    levels.peak[c] = peak;
    levels.rms[c] = frames > 0 ? static_cast<float>(std::sqrt(sum / frames)) : 0.0f;
  }
  PublishResults(&levels, sizeof levels);
}
