#pragma once
// The wire-frame drawing of a culling box, shared by the culling groups and
// the visibility groups: corners from the box's centre, orientation and edge
// lengths, and the twelve edges in the order they are drawn.
#include "game/common/enginemessages.h"
#include "kernel/script/runtime/scriptbuiltins.h"
#include "libs/toolbox/quat.h"

namespace cullingbox {

// The annotator's line and the channel the boxes are drawn on.
constexpr ScriptMessage<void(ScriptText, Vector, Vector, float, Vector)> kAnnotateLine{
    "Line(channel:string,p1:vector,p2:vector,duration:number,color:vector)"};
constexpr const char* kAnnotationChannel = "QDX";

// The vector part of conj(q) * (o, 0) * q over |q|: a unit q rotates the
// offset as the node's world transform does, a longer one also scales it,
// and a zero q leaves nothing of it.
inline Vector RotateOffset(const Quat& q, const Vector& o) {
  const float length = q.Length();
  if (length == 0.0f) return Vector(0.0f, 0.0f, 0.0f);
  const Quat r = q.GetConjugate() * Quat(o.x, o.y, o.z, 0.0f) * q;
  return Vector(r.x, r.y, r.z) / length;
}

// Corners 1 to 8: the face at -d/2 counter-clockwise from (-a, -b), then the
// face at +d/2 alike.
inline void BoxCorners(const Vector& v, const Quat& q, float w, float h, float d, Vector corners[8]) {
  const float a = w * 0.5f, b = h * 0.5f, c = d * 0.5f;
  const float xs[4] = {-a, a, a, -a};
  const float ys[4] = {-b, -b, b, b};
  for (int k = 0; k < 8; ++k) corners[k] = v + RotateOffset(q, Vector(xs[k % 4], ys[k % 4], k < 4 ? -c : c));
}

// The twelve edges as pairs of corner indices (0-based): the near face, the
// far face, then the four edges between them.
const int kBoxEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                              {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// Sends the box's twelve edges, in that order, to the scene's annotator
// (nothing without one); stops once the sender has a transfer pending.
template <typename C>
void AnnotateBoxEdges(C& c, const Vector& v, const Quat& q, float w, float h, float d, float duration, const Vector& colour) {
  const EntityRef annotator = BuiltinValueOf(kAnnotateValue);
  if (!annotator.Get()) return;
  Vector corners[8];
  BoxCorners(v, q, w, h, d, corners);
  for (const auto& edge : kBoxEdges) {
    c.Send(annotator, kAnnotateLine, ScriptText(kAnnotationChannel), corners[edge[0]], corners[edge[1]], duration, colour);
    if (c.Abandoned()) return;
  }
}

}  // namespace cullingbox
