#pragma once
// Placement of a voice among the six output speakers: distance curves,
// panning, Doppler, the occlusion low-pass and the 2D and 3D matrices.
// Channel order everywhere: 0 front left, 1 front right, 2 centre, 3 LFE,
// 4 back left, 5 back right.
#include "libs/toolbox/quat.h"
#include "libs/toolbox/vec.h"
#include "libs/toolbox/vector.h"

const int kSpeakerCount = 6;
const float kSpeedOfSound = 346.6f;

struct DistancePoint {
  float distance;
  float gain;
};

// Points sorted by distance; a new point goes after every point with a
// smaller distance.
class DistanceCurve {
public:
  DistanceCurve() : m_points(23, ALLOCATOR_DEFAULT) {}
  void Clear() { m_points.Clear(); }
  bool AddPoint(float distance, float gain);
  // No points: 0; one point: its gain; below the first / at or past the last:
  // the end gains; between two points: linear interpolation.
  float Evaluate(float x) const;
  // Linear mode: (0, 1), (clamp(m, 0.001, 0.999), 1), (M, 0). Otherwise three
  // points on the inverse-distance law between (m, 1) and (M, 0).
  void Build(float minDistance, float maxDistance, bool linear, float rollOffScale);
  const vec<DistancePoint>& GetPoints() const { return m_points; }

private:
  vec<DistancePoint> m_points;
};

// Speaker shares of a direction in listener space (+z ahead, +x right).
void PanDirection(const Vector& direction, float lfeLevel, float gains[kSpeakerCount]);

struct PlacementListener {
  Vector4 position;
  Quat orientation;
  Vector4 panPosition;
  Vector4 velocity;
};

struct MultiListenerSettings {
  bool disableOrientationPanning = false;
  bool disableDoppler = false;
  int distanceAttenuationType = 2;
  float separationPanning = 0.0f;
  float generalAttenuation = 0.0f;
};

struct PlacementVoice {
  Vector4 position;
  Vector4 velocity;
  float gainBase;  // controller volume x group volume x base volume
  float dopplerFactor;
  float reverbSendLevel;
  float lfeLevel;
  const DistanceCurve* attenuation;
  const DistanceCurve* reverb;
};

// Frequency ratio heard by a listener; 1 when the Doppler factor is <= 0.
float ComputeDopplerRatio(const PlacementVoice& voice, const PlacementListener& listener);

// out[0..5] speaker gains, out[6] reverb send, out[7] Doppler ratio.
// Only listeners 0 and 1 count; with no listener everything is 0 and the
// ratio 1.
void ComputeMatrix3D(const PlacementVoice& voice, const PlacementListener* listeners, int listenerCount,
                     const MultiListenerSettings& settings, float out[8]);

// channels x 6 matrix, source channel major; 0 everywhere it is not set.
void ComputeMatrix2D(int channels, float gainBase, float lfeLevel, bool centreOnly, float* matrix);

// Low-pass frequency parameter for an occlusion in [0, 1]: 1 passes all.
float OcclusionFilterFrequency(float occlusion);
