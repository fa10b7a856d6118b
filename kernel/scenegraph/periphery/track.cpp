/*
 * Moves a place along a chain of points, segment by segment, and keeps the result for scripts to
 * read back. UpdateTracking turns the given point into an index, AdvanceAlongPoints spends the
 * time across segments through AdvanceSegment, and the outcome is then copied into the m_latest
 * members. Work in progress lives in a TrackingState, except the tangent, which UpdateTangent
 * writes straight to its member. Points are found by walking the child list on each request, so
 * their indices shift when children are added, removed or reordered.
 */
#include "kernel/scenegraph/periphery/track.h"

#include <cmath>

#include "kernel/script/entity/entitytype.h"

EntityType* Track::s_type = nullptr;
EntityType* TrackPoint::s_type = nullptr;

namespace {

// The cubic Hermite segment from p0 to p1 with tangents t0 and t1.
struct HermiteSegment {
  Vector4 p0, t0, p1, t1;

  // The weights of p0 and p1 sum to 1, so points with w = 1 and tangents with w = 0 give a result
  // with w = 1. At s = 0.5 the weights are 0.5, 0.125, 0.5 and -0.125 for p0, t0, p1 and t1.
  Vector4 At(float s) const {
    const float s2 = s * s, s3 = s2 * s;
    return p0 * (2 * s3 - 3 * s2 + 1) + t0 * (s3 - 2 * s2 + s) + p1 * (3 * s2 - 2 * s3) + t1 * (s3 - s2);
  }
  Vector4 Derivative(float s) const {
    const float s2 = s * s;
    return p0 * (6 * s2 - 6 * s) + p1 * (6 * s - 6 * s2) + t0 * (3 * s2 - 4 * s + 1) + t1 * (3 * s2 - 2 * s);
  }
};

Vector4 PointPosition(const TrackPoint* point) { return Vector4(point->GetWorldPos(), 1.0f); }

float Length3(const Vector4& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

bool SamePlace(const Vector4& a, const Vector4& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

Track::Track(EntityType* type)
    : PivotNode(type),
      m_frameRate(1.0f),
      m_looping(true),
      m_connectEnds(false),
      m_pingPong(true),
      m_spline(true),
      m_customSpeed(true),
      m_showExample(true),
      m_reverse(false),
      m_latestPosition(0, 0, 0, 0),
      m_latestTangent(0, 0, 0, 0),
      m_latestTime(0.0f) {}

bool Track::IsPoint(const Node* node) const {
  // The type must match exactly: a child of a derived type is not counted here, though
  // CastToTrackPoint accepts it.
  return node && TrackPoint::s_type && node->GetType() == TrackPoint::s_type;
}

int Track::GetPointCount() const {
  int count = 0;
  for (const Node* child = GetFirstChild(); child; child = child->GetNextSibling()) count += IsPoint(child) ? 1 : 0;
  return count;
}

int Track::GetPointIndex(const Entity* point) const {
  int index = 0;
  for (const Node* child = GetFirstChild(); child; child = child->GetNextSibling()) {
    if (!IsPoint(child)) continue;
    if (child == point) return index;
    ++index;
  }
  return 0;
}

TrackPoint* Track::GetPoint(int index) const {
  if (index < 0) return nullptr;
  for (Node* child = GetFirstChild(); child; child = child->GetNextSibling()) {
    if (!IsPoint(child)) continue;
    if (index-- == 0) return static_cast<TrackPoint*>(child);
  }
  return nullptr;
}

TrackPoint* Track::NextPoint(TrackPoint* point, bool wrap) const {
  if (!point) return nullptr;
  for (Node* sibling = point->GetNextSibling(); sibling; sibling = sibling->GetNextSibling())
    if (IsPoint(sibling)) return static_cast<TrackPoint*>(sibling);
  return wrap && m_connectEnds ? GetPoint(0) : nullptr;
}

TrackPoint* Track::PreviousPoint(TrackPoint* point, bool wrap) const {
  TrackPoint* previous = nullptr;
  for (Node* child = GetFirstChild(); child; child = child->GetNextSibling()) {
    if (child == point) return previous ? previous : (wrap && m_connectEnds ? GetPoint(GetPointCount() - 1) : nullptr);
    if (IsPoint(child)) previous = static_cast<TrackPoint*>(child);
  }
  // Not one of the track's points: the last one.
  return previous;
}

TrackPoint* Track::StepPoint(TrackPoint* point, int steps, bool wrap) const {
  for (; steps > 0 && point; --steps) point = NextPoint(point, wrap);
  for (; steps < 0 && point; ++steps) point = PreviousPoint(point, wrap);
  return point;
}

TrackPoint* Track::GetLatestTrackPoint() const { return static_cast<TrackPoint*>(m_latestTrackPoint.Get()); }

float Track::UpdateTracking(Entity* point, float parameter, int step, float time) {
  TrackingState state;
  state.step = step;
  state.pointIndex = GetPointIndex(point);
  state.parameter = parameter;
  // Where nothing moves the latest position stays at the point (or where
  // it was, without points).
  const TrackPoint* start = GetPoint(state.pointIndex);
  state.position = start ? PointPosition(start) : m_latestPosition;
  state.orientation = Quat(0, 0, 0, 1);
  const float leftover = AdvanceAlongPoints(state, time);
  m_latestPosition = state.position;
  m_latestOrientation = state.orientation;
  // The index has been clamped by now; on a track without points this stores null.
  m_latestTrackPoint.Set(GetPoint(state.pointIndex));
  m_latestTime = state.parameter;
  return leftover;
}

float Track::AdvanceAlongPoints(TrackingState& state, float time) {
  const int count = GetPointCount();
  float leftover = 0.0f;
  // The body runs before the test so that tracking can start at an end point. With four points,
  // start 1 and step 1, it crosses 1 to 2 and 2 to 3, then stops at index 3 and returns the unused
  // time.
  do {
    leftover = AdvanceSegment(state, time);
    // Written as a negation so that a NaN also ends the loop.
    if (!(leftover > 0.0f)) return 0.0f;
    state.parameter = 0.0f;
    state.pointIndex += state.step;
    time = leftover;
  } while (state.pointIndex > 0 && state.pointIndex < count - 1);
  if (state.pointIndex > count - 1) state.pointIndex = count - 1;
  if (state.pointIndex < 0) state.pointIndex = 0;
  return leftover;
}

float Track::AdvanceSegment(TrackingState& state, float time) {
  TrackPoint* current = GetPoint(state.pointIndex);
  if (time == 0.0f || !current) return 0.0f;
  const Vector4 p0 = PointPosition(current);
  const Quat q0 = current->GetWorldOrient();
  TrackPoint* next = StepPoint(current, state.step, true);
  // Spline points in one place hold the position and use no time, which also ends the loop in
  // AdvanceAlongPoints. A step of 0 ends up here as well, since next is then current.
  if (!next || next == current || (m_spline && SamePlace(PointPosition(next), p0))) {
    state.position = p0;
    state.orientation = q0;
    return 0.0f;
  }
  HermiteSegment curve;
  curve.p0 = p0;
  curve.p1 = PointPosition(next);
  const TrackPoint* before = StepPoint(current, -state.step, true);
  const TrackPoint* after = StepPoint(next, state.step, true);
  // Half the distance between the two neighbours gives a smooth passage through each point; where
  // a neighbour is missing, the straight line between p0 and p1 serves as the tangent.
  curve.t0 = before ? (curve.p1 - PointPosition(before)) * 0.5f : curve.p1 - p0;
  curve.t1 = after ? (PointPosition(after) - p0) * 0.5f : curve.p1 - p0;

  const float s = state.parameter;
  float rate = m_frameRate;
  if (m_frameRate != 0.0f) {
    // Dividing by the derivative's length turns a travel speed into a parameter rate. On a
    // straight segment of length 10 with frameRate 2 and speeds 1 and 3, s = 0.5 gives 2 / 10 * 2
    // = 0.4 per unit of time. For lengths up to 0.001 the frame rate is used undivided.
    const float d = Length3(m_spline ? curve.Derivative(s) : curve.p1 - p0);
    if (d > 0.001f) rate = m_frameRate / d;
    rate *= current->GetSpeed() + (next->GetSpeed() - current->GetSpeed()) * s;
  }
  // Without a positive rate the place holds (no time is used up, and no
  // leftover is made from a division by zero).
  float sNew = s;
  float leftover = 0.0f;
  if (rate > 0.0f) {
    sNew = s + time * rate;
    if (sNew >= 1.0f) {
      // Converts the overshoot back to time: with s = 0.5, rate 0.4 and time 2, sNew is 1.3 and
      // 0.75 is left over.
      leftover = (sNew - 1.0f) / rate;
      sNew = 1.0f;
    }
  }
  state.parameter = sNew;
  state.position = m_spline ? curve.At(sNew) : p0 * (1.0f - sNew) + curve.p1 * sNew;
  if (m_spline) UpdateTangent(curve.At(sNew + 0.05f), curve.At(sNew - 0.05f));
  state.orientation = Quat::Slerp(q0, next->GetWorldOrient(), sNew);
  return leftover;
}

void Track::UpdateTangent(const Vector4& ahead, const Vector4& behind) {
  // Without a direction the previous tangent stays in force.
  if (SamePlace(ahead, behind)) return;
  const Vector4 d = ahead - behind;
  const float length = Length3(d);
  const float inverse = length > 0.0f ? 1.0f / length : 0.0f;
  m_latestTangent = Vector4(d.x * inverse, d.y * inverse, d.z * inverse, d.w);
}

TrackPoint* CastToTrackPoint(Entity* entity) {
  if (!entity || !TrackPoint::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(TrackPoint::s_type) ? static_cast<TrackPoint*>(entity) : nullptr;
}
