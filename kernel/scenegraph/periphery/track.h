#pragma once
// A path laid out as an ordered row of "TrackPoint" children. The track
// moves nothing itself: a script calls UpdateTracking once a frame with
// where it is (a point and the parameter within the segment starting
// there), its step and the time passed, and reads the new place back from
// the latest values.
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/entity/entityref.h"
#include "libs/toolbox/quat.h"
#include "libs/toolbox/vector.h"

class TrackPoint : public PivotNode {
public:
  static EntityType* s_type;

  explicit TrackPoint(EntityType* type) : PivotNode(type), m_speed(1.0f) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(TrackPoint)); }

  // A factor on the track's travel speed here, interpolated along a segment.
  float GetSpeed() const { return m_speed; }
  void SetSpeed(float speed) { m_speed = speed; }

private:
  float m_speed;
};

class Track : public PivotNode {
public:
  static EntityType* s_type;

  explicit Track(EntityType* type);
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(Track)); }

  // --- Properties. Only frameRate, connectEnds and spline change the
  // track's own computation; the others are kept for scripts and editor.
  float GetFrameRate() const { return m_frameRate; }
  void SetFrameRate(float rate) { m_frameRate = rate; }
  bool IsLoopingEnabled() const { return m_looping; }
  void EnableLooping(bool on) { m_looping = on; }
  bool IsConnectEndsEnabled() const { return m_connectEnds; }
  void EnableConnectEnds(bool on) { m_connectEnds = on; }
  bool IsPingPongEnabled() const { return m_pingPong; }
  void EnablePingPong(bool on) { m_pingPong = on; }
  bool IsSplineEnabled() const { return m_spline; }
  void EnableSpline(bool on) { m_spline = on; }
  bool IsCustomSpeedEnabled() const { return m_customSpeed; }
  void EnableCustomSpeed(bool on) { m_customSpeed = on; }
  bool IsActive() const { return m_showExample; }
  void Activate(bool on) { m_showExample = on; }
  bool IsReverseEnabled() const { return m_reverse; }
  void EnableReverse(bool on) { m_reverse = on; }

  // --- Points: the direct children whose type is exactly "TrackPoint".
  int GetPointCount() const;
  // 0 for a point that is not one of this track's.
  int GetPointIndex(const Entity* point) const;
  TrackPoint* GetPoint(int index) const;
  // Past an end: the other end when wrap and connectEnds are both set.
  TrackPoint* NextPoint(TrackPoint* point, bool wrap) const;
  TrackPoint* PreviousPoint(TrackPoint* point, bool wrap) const;
  TrackPoint* StepPoint(TrackPoint* point, int steps, bool wrap) const;

  // Advances from the point and parameter by the time; the time left over
  // when an end point was reached.
  float UpdateTracking(Entity* point, float parameter, int step, float time);

  const Vector4& GetLatestPosition() const { return m_latestPosition; }
  const Quat& GetLatestOrientation() const { return m_latestOrientation; }
  const Vector4& GetLatestTangent() const { return m_latestTangent; }
  TrackPoint* GetLatestTrackPoint() const;
  float GetLatestTime() const { return m_latestTime; }

private:
  struct TrackingState {
    int step;
    int pointIndex;
    float parameter;
    Vector4 position;
    Quat orientation;
  };

  float AdvanceAlongPoints(TrackingState& state, float time);
  float AdvanceSegment(TrackingState& state, float time);
  void UpdateTangent(const Vector4& ahead, const Vector4& behind);
  bool IsPoint(const Node* node) const;

  float m_frameRate;
  bool m_looping, m_connectEnds, m_pingPong, m_spline, m_customSpeed, m_showExample, m_reverse;
  Vector4 m_latestPosition;
  Quat m_latestOrientation;
  Vector4 m_latestTangent;
  EntityRef m_latestTrackPoint;
  float m_latestTime;
};

// The entity when its type is "TrackPoint" or derives from it.
TrackPoint* CastToTrackPoint(Entity* entity);

EntityType* RegisterTrackTypes();
void UnregisterTrackTypes();
