/*
 * Turns the positions and velocities of a voice and its listeners into speaker gains, a reverb
 * send and a frequency ratio. ComputeMatrix3D measures the distance to a listener, looks it up on
 * the voice's two curves, spreads the resulting level with PanDirection and takes the pitch from
 * ComputeDopplerRatio. ComputeMatrix2D instead fills a fixed routing chosen by channel count.
 * Apart from the points a curve holds, nothing is kept between calls.
 */
#include "libs/adapter/sound/voiceplacement.h"

#include <cmath>
#include <cstring>

namespace {
const float k30Degrees = 0.5235988f;
const float k110Degrees = 1.9198622f;
const float k80Degrees = 1.3962634f;
// The arc behind the listener from one back speaker to the other: 360 - 2 x 110 degrees.
const float k140Degrees = 2.4434612f;

float DistanceBetween(const Vector4& a, const Vector4& b) { return (a.GetVector() - b.GetVector()).Length(); }

// Voice position relative to the listener's pan position, in the listener's
// frame. A zero orientation gives a zero direction (straight ahead).
Vector DirectionInListenerSpace(const Vector4& position, const PlacementListener& listener) {
  // The conjugate undoes the listener's rotation, which holds for a unit quaternion. Panning
  // starts from panPosition, whereas distances and Doppler use position.
  const Vector offset = position.GetVector() - listener.panPosition.GetVector();
  return listener.orientation.GetConjugate().Rotate(offset);
}
}  // namespace

// Inserts before the first point that lies farther out, keeping the ascending order Evaluate
// relies on. Of two points at one distance the later added comes second: (10, 1) followed by (10,
// 0) makes a step, and Evaluate(10) gives 0.
bool DistanceCurve::AddPoint(float distance, float gain) {
  int index = 0;
  while (index < m_points.Count() && m_points[index].distance <= distance) {
    ++index;
  }
  return m_points.Insert(index, DistancePoint{distance, gain});
}

float DistanceCurve::Evaluate(float x) const {
  const int n = m_points.Count();
  if (n == 0) return 0.0f;
  if (n == 1 || x < m_points[0].distance) return m_points[0].gain;
  for (int i = 1; i < n; ++i) {
    const DistancePoint& a = m_points[i - 1];
    const DistancePoint& b = m_points[i];
    if (x < b.distance) {
      const float span = b.distance - a.distance;
      return span > 0.0f ? a.gain + (b.gain - a.gain) * (x - a.distance) / span : b.gain;
    }
  }
  return m_points[n - 1].gain;
}

void DistanceCurve::Build(float m, float M, bool linear, float rollOffScale) {
  Clear();
  AddPoint(0.0f, 1.0f);
  if (linear) {
    AddPoint(m < 0.001f ? 0.001f : (m > 0.999f ? 0.999f : m), 1.0f);
    AddPoint(M, 0.0f);
    return;
  }
  const float R = rollOffScale;
  AddPoint(m, 1.0f);
  // With m = 1, M = 16 and R = 1, k is ln(1/16) and the gains fall in equal ratios, 0.5, 0.25 and
  // 0.125, at distances 2, 4 and 8. The law would still give 1/16 at M; the closing point brings
  // it down to 0. Both m and R are divisors here, so neither may be 0.
  const float k = std::log(1.0f / ((M / m - 1.0f) * R + 1.0f));
  for (int i = 1; i <= 3; ++i) {
    const float g = std::exp(static_cast<float>(i) * 0.25f * k);
    AddPoint(((1.0f / g - 1.0f) / R + 1.0f) * m, g);
  }
  AddPoint(M, 0.0f);
}

void PanDirection(const Vector& d, float lfeLevel, float gains[kSpeakerCount]) {
  const float h = std::sqrt(d.x * d.x + d.z * d.z);
  // Height is ignored. A direction straight up, straight down or of zero length has no horizontal
  // part and counts as dead ahead, which puts it in the centre speaker.
  float cosA = h > 0.00001f ? d.z / h : 1.0f;
  // Rounding can push the quotient just past 1, where acos would return NaN.
  cosA = cosA < -1.0f ? -1.0f : (cosA > 1.0f ? 1.0f : cosA);
  const float a = std::acos(cosA);
  float front = 0.0f, centre = 0.0f, rear = 0.0f, oppositeRear = 0.0f;
  // The angle is unsigned, and the two speakers around it share a total of 1: 15 degrees gives
  // centre and front 0.5 each, 70 degrees front and rear 0.5 each. Straight behind, 70/140 gives
  // both rears 0.5, so the choice of side at x = 0 makes no difference there.
  if (a <= k30Degrees) {
    front = a / k30Degrees;
    centre = 1.0f - front;
  } else if (a <= k110Degrees) {
    rear = (a - k30Degrees) / k80Degrees;
    front = 1.0f - rear;
  } else {
    oppositeRear = (a - k110Degrees) / k140Degrees;
    rear = 1.0f - oppositeRear;
  }
  const bool left = d.x <= 0.0f;
  gains[0] = left ? front : 0.0f;
  gains[1] = left ? 0.0f : front;
  gains[2] = centre;
  gains[3] = lfeLevel;
  gains[4] = left ? rear : oppositeRear;
  gains[5] = left ? oppositeRear : rear;
}

float ComputeDopplerRatio(const PlacementVoice& voice, const PlacementListener& listener) {
  if (voice.dopplerFactor <= 0.0f) return 1.0f;
  // Scaling the speed of sound scales the effect: a factor of 2 halves c, so the same velocities
  // shift the pitch about twice as much.
  const float c = kSpeedOfSound / voice.dopplerFactor;
  const Vector v = voice.position.GetVector() - listener.position.GetVector();
  const float length = v.Length();
  const Vector n = length > 0.000001f ? v * (1.0f / length) : Vector(0.0f, 1.0f, 0.0f);
  // n points from listener to voice, so a voice moving away enlarges the denominator and lowers
  // the pitch: at factor 1, receding at 34.66 gives 346.6 / 381.26 = 0.91. A voice approaching at
  // c or faster would make it zero or negative, hence the tiny positive floor.
  float denominator = c + voice.velocity.GetVector().Dot(n);
  if (denominator <= 0.0f) denominator = 0.000001f;
  const float ratio = (c + listener.velocity.GetVector().Dot(n)) / denominator;
  return ratio < 0.0f ? 0.0f : ratio;
}

void ComputeMatrix3D(const PlacementVoice& voice, const PlacementListener* listeners, int listenerCount,
                     const MultiListenerSettings& settings, float out[8]) {
  std::memset(out, 0, 8 * sizeof(float));
  out[7] = 1.0f;
  if (listenerCount <= 0) return;
  if (listenerCount < 2) {
    // With a single listener settings is not consulted. Both curve pointers are dereferenced, so
    // they must be set.
    const PlacementListener& listener = listeners[0];
    float p[kSpeakerCount];
    PanDirection(DirectionInListenerSpace(voice.position, listener), voice.lfeLevel, p);
    const float d = DistanceBetween(voice.position, listener.position);
    const float level = voice.attenuation->Evaluate(d) * voice.gainBase;
    for (int k = 0; k < kSpeakerCount; ++k) out[k] = p[k] * level;
    out[6] = voice.reverb->Evaluate(d) * voice.gainBase * voice.reverbSendLevel;
    out[7] = ComputeDopplerRatio(voice, listener);
    return;
  }
  float a[2], r[2];
  for (int i = 0; i < 2; ++i) {
    const float d = DistanceBetween(voice.position, listeners[i].position);
    a[i] = voice.attenuation->Evaluate(d);
    r[i] = voice.reverb->Evaluate(d);
  }
  // Type 1 scales the pair down only when the sum exceeds 1: 0.8 and 0.6 become 0.57 and 0.43.
  // Type 2 makes the sum equal the louder one: 0.8 and 0.4 become 0.53 and 0.27. The reverb values
  // take the factor found for the direct sound; other types leave the plain sum.
  if (settings.distanceAttenuationType == 1) {
    const float s = a[0] + a[1];
    if (s > 1.0f) {
      a[0] /= s; a[1] /= s; r[0] /= s; r[1] /= s;
    }
  } else if (settings.distanceAttenuationType == 2) {
    const float m = a[0] > a[1] ? a[0] : a[1];
    if (m > 0.0f) {
      const float f = m / (a[0] + a[1]);
      a[0] *= f; a[1] *= f; r[0] *= f; r[1] *= f;
    }
  }
  const float g = 1.0f + settings.generalAttenuation;
  const float S = settings.separationPanning;
  float doppler = 1.0f;
  for (int i = 0; i < 2; ++i) {
    const float level = a[i] * voice.gainBase / g;
    if (!settings.disableOrientationPanning) {
      float p[kSpeakerCount];
      PanDirection(DirectionInListenerSpace(voice.position, listeners[i]), voice.lfeLevel, p);
      if (S == 0.0f) {
        for (int k = 0; k < kSpeakerCount; ++k) out[k] += level * p[k];
      } else {
        // Separation moves listener 0 towards the left speakers and listener 1 towards the right
        // without changing the total. At S = 1 listener 0 has F = 1 and G = 0, so its front and
        // centre shares all land in front left and its rear shares in back left. LFE is not moved.
        const float F = i == 0 ? 1.0f : 1.0f - S;
        const float G = i == 0 ? 1.0f - S : 1.0f;
        out[0] += level * (p[0] * F + (p[2] + p[1]) * (1.0f - G));
        out[1] += level * (p[1] * G + (p[2] + p[0]) * (1.0f - F));
        out[4] += level * (p[4] * F + p[5] * (1.0f - G));
        out[5] += level * (p[5] * G + p[4] * (1.0f - F));
        out[2] += level * p[2] * (1.0f - S);
        out[3] += level * p[3];
      }
    } else {
      // Direction plays no part here: separation alone sets the balance, and centre and LFE stay
      // 0. At S = 1 listener 0 gives front left 2 x 0.5 and front right 0.
      const float L = i == 0 ? 1.0f + S : 1.0f - S;
      const float R = i == 0 ? 1.0f - S : 1.0f + S;
      out[0] += L * level * 0.5f;
      out[1] += R * level * 0.5f;
      out[4] += L * level * 0.4f;
      out[5] += R * level * 0.4f;
    }
    if (!settings.disableDoppler) doppler *= ComputeDopplerRatio(voice, listeners[i]);
  }
  out[6] = (r[0] + r[1]) * voice.gainBase * voice.reverbSendLevel / g;
  // The root of the product is the geometric mean of the two ratios: 1.21 and 1 give 1.1.
  out[7] = std::sqrt(doppler);
}

void ComputeMatrix2D(int channels, float base, float lfeLevel, bool centreOnly, float* m) {
  // One row is cleared even for a count of 0 or less, because the last branch writes to it; the
  // buffer must hold at least six floats.
  std::memset(m, 0, sizeof(float) * static_cast<size_t>(channels > 0 ? channels : 1) * kSpeakerCount);
  if (channels == 6) {
    for (int k = 0; k < kSpeakerCount; ++k) m[k * kSpeakerCount + k] = base;
  } else if (channels == 2) {
    m[0] = base;
    m[kSpeakerCount + 1] = base;
    // Each side sends half, so identical left and right signals add up to the full LFE level.
    m[3] = base * lfeLevel * 0.5f;
    m[kSpeakerCount + 3] = base * lfeLevel * 0.5f;
  } else {
    // Counts other than 6 and 2 end up here, and only channel 0 is routed. The two 0.707 gains
    // keep the power of one speaker, since 2 x 0.707 squared is about 1.
    m[3] = base * lfeLevel;
    if (centreOnly) {
      m[2] = base;
    } else {
      m[0] = base * 0.707f;
      m[1] = base * 0.707f;
    }
  }
}

float OcclusionFilterFrequency(float occlusion) {
  float c = 1.0f - occlusion;
  // The lower limit keeps full occlusion from closing the filter: c = 0.01 still gives about
  // 0.013. Half occlusion gives 2 sin(18 degrees) = 0.618, and below about 0.17 the result is
  // capped at 1.
  c = c < 0.01f ? 0.01f : (c > 0.99f ? 0.99f : c);
  const float f = 2.0f * std::sin(0.2f * 3.14159265f * c);
  return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}
