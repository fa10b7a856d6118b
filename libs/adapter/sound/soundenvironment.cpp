/*
 * Keeps oriented boxes in a containment tree and works out which of them apply at a point and how
 * much the walls between two points block. AddEnvironment inserts a copy of the description, and
 * Insert re-hangs existing boxes so that parents enclose their children. Query walks down from
 * m_root and appends weighted hits, and EnvironmentOcclusion climbs the parent and depth links
 * from two such hit lists. Hits point straight into the tree, so they are invalid once Clear has
 * deleted it.
 */
#include "libs/adapter/sound/soundenvironment.h"

#include <cmath>

#include "libs/adapter/sound/soundeffect.h"

namespace {
const float kFar = 100000.0f;
}  // namespace

SoundEnvironmentDesc::SoundEnvironmentDesc()
    : position(0, 0, 0, 0),
      size(kFar, kFar, kFar, 0),
      orientation(0, 0, 0, 1),
      parent(nullptr),
      depth(0),
      children(kSoundMemoryCategory, ALLOCATOR_DEFAULT),
      preset(nullptr),
      occlusion(0.0f),
      box(false),
      fadeDistance(0.0f) {}

SoundEnvironmentDesc::SoundEnvironmentDesc(const SoundEnvironmentDesc& o)
    : position(o.position),
      size(o.size),
      orientation(o.orientation),
      parent(nullptr),
      depth(0),
      children(kSoundMemoryCategory, ALLOCATOR_DEFAULT),
      preset(o.preset),
      occlusion(o.occlusion),
      box(o.box),
      fadeDistance(o.fadeDistance) {}

float SoundEnvironmentDesc::GetEdgeDistance(const Vector4& point) const {
  // The conjugate undoes the box's rotation, so plain half extents can be used. On an axis of size
  // 10, a local coordinate of 3 gives 5 - 3 = 2 and 5 + 3 = 8, so 2 counts; a coordinate of 6
  // gives -1, which ends as 0.
  const Vector local = orientation.GetConjugate().Rotate(point.GetVector() - position.GetVector());
  float nearest = kFar;
  for (int a = 0; a < 3; ++a) {
    const float h = (&size.x)[a] * 0.5f;
    nearest = std::fmin(nearest, std::fmin(h - local[a], h + local[a]));
  }
  return nearest < 0.0f ? 0.0f : nearest;
}

// With a fade of 2, a point 0.5 inside the nearest face weighs 0.25. Without a fade the box is all
// or nothing, and a point exactly on a face counts as outside.
float SoundEnvironmentDesc::GetWeight(const Vector4& point) const {
  const float d = GetEdgeDistance(point);
  if (fadeDistance > 0.0f) return std::fmin(d / fadeDistance, 1.0f);
  return d > 0.0f ? 1.0f : 0.0f;
}

void SoundEnvironmentDesc::Corner(int index, Vector& out) const {
  const Vector half(size.x * ((index & 1) ? 0.5f : -0.5f), size.y * ((index & 2) ? 0.5f : -0.5f),
                    size.z * ((index & 4) ? 0.5f : -0.5f));
  out = orientation.Rotate(half) + position.GetVector();
}

SoundEnvironmentChildEntry SoundEnvironmentDesc::MakeChildEntry() {
  SoundEnvironmentChildEntry entry = {position.x, position.z, 0.0f, 0.0f, this};
  // The four corners on the +x side are enough: the other four mirror them through the centre and
  // have the same absolute values.
  for (int i = 0; i < 4; ++i) {
    const Vector corner(size.x * 0.5f, size.y * ((i & 1) ? 0.5f : -0.5f), size.z * ((i & 2) ? 0.5f : -0.5f));
    const Vector r = orientation.Rotate(corner);
    entry.halfX = std::fmax(entry.halfX, std::fabs(r.x));
    entry.halfZ = std::fmax(entry.halfZ, std::fabs(r.z));
  }
  return entry;
}

bool SoundEnvironmentDesc::Contains(const SoundEnvironmentDesc& a, const SoundEnvironmentDesc& b) {
  const Quat bUnit = b.orientation.GetNormalized();
  const Vector axes[3] = {bUnit.RotateUnit(Vector(1, 0, 0)), bUnit.RotateUnit(Vector(0, 1, 0)),
                          bUnit.RotateUnit(Vector(0, 0, 1))};
  for (int i = 0; i < 8; ++i) {
    Vector corner;
    a.Corner(i, corner);
    const Vector offset = corner - b.position.GetVector();
    for (int axis = 0; axis < 3; ++axis) {
      // A small tolerance so boxes sharing a face still nest.
      if (std::fabs(offset.Dot(axes[axis])) > (&b.size.x)[axis] * 0.5f + 0.0001f) return false;
    }
  }
  return true;
}

void SoundEnvironmentDesc::RenumberDepths() {
  for (SoundEnvironmentChildEntry& entry : children) {
    entry.child->depth = depth + 1;
    entry.child->RenumberDepths();
  }
}

// The root itself is not tested, so a box that fits in no child hangs directly under it. Of two
// equal boxes, the later one goes inside the earlier.
void SoundEnvironmentDesc::Insert(SoundEnvironmentDesc* root, SoundEnvironmentDesc* added) {
  SoundEnvironmentDesc* n = root;
  for (bool descended = true; descended;) {
    descended = false;
    for (SoundEnvironmentChildEntry& entry : n->children) {
      if (Contains(*added, *entry.child)) {
        n = entry.child;
        descended = true;
        break;
      }
    }
  }
  added->parent = n;
  added->depth = n->depth + 1;
  // The index stays put after Erase, because an untested entry has moved into that slot.
  for (int i = 0; i < n->children.Count();) {
    SoundEnvironmentChildEntry entry = n->children[i];
    if (!Contains(*entry.child, *added)) {
      ++i;
      continue;
    }
    entry.child->parent = added;
    added->children.PushBack(entry);
    n->children.Erase(i);
  }
  added->RenumberDepths();
  n->children.PushBack(added->MakeChildEntry());
}

// Returns the box's own weight, which tells the parent how much of it is covered, while incoming
// carries the product of the ancestors' weights. A childless box weighing 0.25 in a parent
// weighing 1 takes 0.25 and leaves the parent 0.75.
float SoundEnvironmentDesc::QueryRecursive(SoundEnvironmentDesc* e, const Vector4& point, float incoming,
                                           vec<SoundEnvironmentHit>& hits) {
  const float weight = e->GetWeight(point);
  if (weight <= 0.0f) return weight;
  float covered = 0.0f;
  for (int i = 0; i < e->children.Count(); ++i) {
    const SoundEnvironmentChildEntry& entry = e->children[i];
    // This upright rectangle only rejects early. It ignores height, so GetWeight still decides.
    if (std::fabs(point.x - entry.centreX) <= entry.halfX && std::fabs(point.z - entry.centreZ) <= entry.halfZ) {
      covered += QueryRecursive(entry.child, point, incoming * weight, hits);
    }
  }
  if (e->children.Count() > 0 && covered >= 1.0f) return weight;
  const float share = (1.0f - covered) * weight * incoming;
  // Queries for several points may share one list, as the system does for its listeners, so a box
  // already listed adds up its shares.
  for (SoundEnvironmentHit& hit : hits) {
    if (hit.environment == e) {
      hit.weight += share;
      return weight;
    }
  }
  hits.PushBack(SoundEnvironmentHit{share, e});
  return weight;
}

void SoundEnvironmentDesc::DeleteChildren() {
  for (SoundEnvironmentChildEntry& entry : children) {
    entry.child->DeleteChildren();
    delete entry.child;
  }
  children.Clear();
}

SoundEnvironmentManager::SoundEnvironmentManager() : m_boxes(kSoundMemoryCategory, ALLOCATOR_DEFAULT) {}

SoundEnvironmentManager::~SoundEnvironmentManager() { Clear(); }

void SoundEnvironmentManager::AddEnvironment(const SoundEnvironmentDesc& description) {
  if (description.occlusion > 0.0f || description.preset) {
    SoundEnvironmentDesc::Insert(&m_root, new SoundEnvironmentDesc(description));
  }
  if (description.box) {
    m_boxes.PushBack(SoundEnvironmentBox{description.position, description.size, description.orientation});
  }
}

void SoundEnvironmentManager::Query(const Vector4& point, vec<SoundEnvironmentHit>& hits) {
  SoundEnvironmentDesc::QueryRecursive(&m_root, point, 1.0f, hits);
}

void SoundEnvironmentManager::Clear() {
  m_root.DeleteChildren();
  m_boxes.Clear();
}

// Each pair climbs to its common ancestor. With the listener wholly in a room of occlusion 0.5 and
// the voice wholly in the root, the sum is 1 x 0.5 x 1 and the result 0.5. An empty list on either
// side gives 1.
float EnvironmentOcclusion(const vec<SoundEnvironmentHit>& listenerHits, const vec<SoundEnvironmentHit>& voiceHits) {
  float sum = 0.0f;
  for (const SoundEnvironmentHit& l : listenerHits) {
    for (const SoundEnvironmentHit& v : voiceHits) {
      const SoundEnvironmentDesc* a = l.environment;
      const SoundEnvironmentDesc* b = v.environment;
      float t = 1.0f;
      while (a && b && a != b) {
        // Step up from the deeper side; the voice's side when equally deep.
        if (a->depth > b->depth) {
          t *= 1.0f - a->occlusion;
          a = a->parent;
        } else {
          t *= 1.0f - b->occlusion;
          b = b->parent;
        }
      }
      sum += l.weight * t * v.weight;
    }
  }
  return 1.0f - sum;
}

namespace {
// The box stays in the tree and goes on occluding; only its preset pointer is dropped.
void ForgetEnvironmentPreset(SoundEnvironmentDesc& desc, const SoundEffectPreset* preset) {
  if (desc.preset == preset) desc.preset = nullptr;
  for (SoundEnvironmentChildEntry& entry : desc.children) ForgetEnvironmentPreset(*entry.child, preset);
}
}  // namespace

void SoundEnvironmentManager::ForgetPreset(const SoundEffectPreset* preset) {
  if (preset) ForgetEnvironmentPreset(m_root, preset);
}
