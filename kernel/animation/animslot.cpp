/*
 * Plays clips on a character: a slot holds a clip and its shared settings, and a blend source
 * turns it into weighted sums per bone and morph channel. Apply binds the clip's tracks to the
 * character's model, queues the events passed, steps the clock and then the ease, and samples the
 * tracks if the weight is large enough. The Accumulate methods add those samples to a layer's
 * arrays, so Apply has to run before them. Choosing another slot goes through RequestResolve,
 * which looks the slot up and applies the source, or leaves that pending while the registry defers
 * updates.
 */
#include "kernel/animation/animslot.h"

#include <cmath>

#include "kernel/animation/animdata.h"
#include "kernel/animation/animlayer.h"
#include "kernel/animation/animpose.h"
#include "kernel/animation/animservices.h"
#include "kernel/animation/nametable.h"
#include "kernel/scenegraph/scene.h"
#include "kernel/scenegraph/sceneframe.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/memory/allocatorids.h"
#include "libs/toolbox/geometry.h"
#include "libs/toolbox/logsink.h"

EntityType* AnimSlot::s_type = nullptr;
EntityType* AnimBlendSource::s_type = nullptr;
// The ids start at the same value as kNoMessage, so QueueCallback drops these messages until real
// ids are stored here.
uint32_t AnimBlendSource::s_easeInDoneId = 0xFFFFFFFFu;
uint32_t AnimBlendSource::s_easeOutDoneId = 0xFFFFFFFFu;
uint32_t AnimBlendSource::s_playDoneId = 0xFFFFFFFFu;
uint32_t AnimBlendSource::s_playLoopedId = 0xFFFFFFFFu;

namespace {

// At or below this weight Apply takes no samples, so the source adds nothing to its layer.
const float kMinSourceWeight = 0.00001f;
const uint32_t kNoMessage = 0xFFFFFFFFu;

}  // namespace

// ---------------------------------------------------------------- clock, ease

void AnimClock::Advance(float step) {
  // A negative speed runs the clock backwards. At most one pass is counted per call, however many
  // lengths the step covers.
  time += speed * step;
  if (time > length) {
    ++forwardPasses;
  } else if (time < 0.0f) {
    ++backwardPasses;
  }
  if (length > 0.0f) {
    // Floor rounds toward minus infinity, so one formula wraps both ends. With length 2, a time of
    // 2.5 becomes 0.5, and -0.5 becomes -0.5 + 2 = 1.5.
    time -= std::floor(time / length) * length;
  } else {
    // Without a length there is nothing to divide by, so the clock rests at 0.
    time = 0.0f;
  }
}

// Starts from the present weight so that nothing jumps. From 0.25 the range is 0.75, and a curve
// value of 0.5 gives 0.25 + 0.75 * 0.5 = 0.625.
void AnimEase::EaseIn(float easeDuration, float weight, float now) {
  state = ANIM_EASING_IN;
  duration = easeDuration;
  startTime = now;
  base = weight;
  range = 1.0f - weight;
}

void AnimEase::EaseOut(float easeDuration, float weight, float now) {
  state = ANIM_EASING_OUT;
  duration = easeDuration;
  startTime = now;
  // Step scales range alone on the way out, so the curve falls from the present weight to 0.
  base = range = weight;
}

// The result names an ease only in the call that finishes it. A running ease also returns
// ANIM_EASE_NORMAL, so callers can send their done message exactly once.
int AnimEase::Step(float now, float& weight) {
  if (state == ANIM_EASE_NORMAL) return ANIM_EASE_NORMAL;
  // If the scene time has moved back before the start, the ease begins again from now instead of
  // working with a negative elapsed time.
  if (startTime > now) startTime = now;
  const float elapsed = now - startTime;
  // A duration of zero ends here on the first step, which also keeps the division below from
  // seeing zero. The weight is set to exactly 1 or 0, free of curve rounding.
  if (duration <= elapsed) {
    const int ended = state;
    weight = ended == ANIM_EASING_IN ? 1.0f : 0.0f;
    state = ANIM_EASE_NORMAL;
    return ended;
  }
  const float u = elapsed / duration;
  if (state == ANIM_EASING_IN) {
    weight = base + range * EvaluateBezier(u, 0.0f, 0.0f, 1.0f, 1.0f);
  } else {
    weight = range * EvaluateBezier(u, 1.0f, 1.0f, 0.0f, 0.0f);
  }
  return ANIM_EASE_NORMAL;
}

// ---------------------------------------------------------------- AnimSlot

AnimSlot::AnimSlot(EntityType* type) : Node(type), m_animation(nullptr) {}

// The release names this slot as owner, the same one SetTargetAnimName gave when it acquired the
// clip.
AnimSlot::~AnimSlot() {
  if (m_animation)
    if (AnimationAssets* assets = GetAnimationAssets()) assets->ReleaseAnimation(m_animation, this);
}

const char* AnimSlot::GetTargetAnimName() const {
  AnimationAssets* assets = GetAnimationAssets();
  return m_animation && assets ? assets->GetAnimationName(m_animation) : "";
}

void AnimSlot::SetTargetAnimName(const char* name) {
  AnimationAssets* assets = GetAnimationAssets();
  // The new clip is acquired before the old one is released, so setting the same name again does
  // not drop the slot's hold on it in between. A null or empty name leaves the slot without a
  // clip.
  Animation* next = assets && name && *name ? assets->AcquireAnimation(name, this) : nullptr;
  if (m_animation && assets) assets->ReleaseAnimation(m_animation, this);
  m_animation = next;
}

SkeletalAnimData* AnimSlot::GetSkeletalData() const {
  AnimationAssets* assets = GetAnimationAssets();
  return m_animation && assets ? assets->GetSkeletalData(m_animation) : nullptr;
}

// The name is turned into its bone name id once, and the tracks are then compared by id. An
// unknown name, or a clip without skeletal data, gives -1.
int AnimSlot::GetTrackIndexFromName(const char* boneName) const {
  const SkeletalAnimData* data = GetSkeletalData();
  if (!data) return -1;
  const int id = GetBoneNameTable().FindId(boneName);
  if (id < 0) return -1;
  for (int i = 0; i < data->GetTrackCount(); ++i)
    if (data->GetTrackId(i) == id) return i;
  return -1;
}

bool AnimSlot::SampleTrackAt(int track, float time, PosQuat& out) const {
  const SkeletalAnimData* data = GetSkeletalData();
  if (!data || track < 0 || track >= data->GetTrackCount()) return false;
  // Reset first, so that nothing of the caller's old value remains in a part the sampling does not
  // write.
  out = PosQuat();
  data->SampleTrack(time, track, out);
  return true;
}

Vector AnimSlot::GetTrackPosAtGivenTime(int track, float time) const {
  PosQuat t;
  return SampleTrackAt(track, time, t) ? t.position.GetVector() : Vector();
}

Quat AnimSlot::GetTrackOrientAtGivenTime(int track, float time) const {
  PosQuat t;
  return SampleTrackAt(track, time, t) ? t.rotation : Quat();
}

float AnimSlot::GetDuration() const {
  AnimationAssets* assets = GetAnimationAssets();
  return m_animation && assets ? assets->GetClipInfo(m_animation).duration : 0.0f;
}

float AnimSlot::GetFrameRate() const {
  AnimationAssets* assets = GetAnimationAssets();
  return m_animation && assets ? assets->GetClipInfo(m_animation).frameRate : 0.0f;
}

AnimSlot* CastToAnimSlot(Entity* entity) {
  // The type pointer is null until it is set elsewhere, and until then each cast gives null.
  if (!entity || !AnimSlot::s_type || !entity->GetType() || !entity->GetType()->IsOfType(AnimSlot::s_type))
    return nullptr;
  return static_cast<AnimSlot*>(entity);
}

// ---------------------------------------------------------------- accumulators

AnimLayerAccumulators::AnimLayerAccumulators()
    : bones(kAnimDataMemoryCategory, ALLOCATOR_DEFAULT),
      boneWeights(kAnimDataMemoryCategory, ALLOCATOR_DEFAULT),
      boneSums(kAnimDataMemoryCategory, ALLOCATOR_DEFAULT),
      morphs(kAnimDataMemoryCategory, ALLOCATOR_DEFAULT),
      morphWeights(kAnimDataMemoryCategory, ALLOCATOR_DEFAULT),
      morphSums(kAnimDataMemoryCategory, ALLOCATOR_DEFAULT) {}

// ---------------------------------------------------------------- AnimBlendSource

AnimBlendSource::AnimBlendSource(EntityType* type)
    : Node(type),
      m_relativePlayPos(0.0f),
      m_weight(0.0f),
      m_boundAnimation(nullptr),
      m_skeletal(nullptr),
      m_boneMap(kAnimDataMemoryCategory, ALLOCATOR_DEFAULT),
      m_morph(nullptr),
      m_channelMap(kAnimDataMemoryCategory, ALLOCATOR_DEFAULT),
      m_bound(0),
      m_playing(0),
      m_bonesSampled(0),
      m_morphsSampled(0),
      m_boneSamples(kAnimDataMemoryCategory, ALLOCATOR_DEFAULT),
      m_morphSamples(kAnimDataMemoryCategory, ALLOCATOR_DEFAULT) {
  m_ease.base = 0.0f;
  m_ease.range = 0.0f;
}

AnimBlendSource::~AnimBlendSource() {}

// The new parent is kept even when the warning is given. The scan stops at the first layer among
// the parent's children, so there is one warning per call.
void AnimBlendSource::SetParent(Entity* parent) {
  Node::SetParent(parent);
  Node* node = GetParent();
  if (!node) return;
  for (Node* child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
    if (CastToAnimLayer(child)) {
      FormWarning("InvalidLayerBlend",
                  "Blendsource cannot blend with layers. Therefore only the layers will be usedSessionID %i ",
                  GetSessionID());
      return;
    }
  }
}

// UpdateWorldBounds is overridden to call Resolve, so the direct path below resolves at once.
// While updates are deferred only the pending flag is set.
void AnimBlendSource::RequestResolve() {
  EntityRegistry* registry = EntityRegistry::GetInstance();
  if (registry && registry->GetDeferUpdates()) {
    SetNodeFlag(NODEFLAG_TRANSFORM_PENDING, true);
    return;
  }
  SetNodeFlag(NODEFLAG_TRANSFORM_PENDING, false);
  UpdateWorldBounds();
}

void AnimBlendSource::SetAnimSlot(AnimSlot* slot) {
  m_animSlot.Set(slot);
  if (slot) m_animSlotName.AssignCStr(slot->GetName() ? slot->GetName() : "");
  RequestResolve();
}

void AnimBlendSource::SetAnimSlotName(const char* name) {
  // Dropping the reference forces Resolve to search by the new name.
  m_animSlot.Set(nullptr);
  m_animSlotName.AssignCStr(name ? name : "");
  RequestResolve();
}

void AnimBlendSource::Resolve() {
  EntityRegistry* registry = EntityRegistry::GetInstance();
  const bool wasDeferred = registry && registry->GetDeferUpdates();
  // While this runs, a RequestResolve reached from inside only marks its node pending instead of
  // nesting another resolve. The earlier setting is put back at the end.
  if (registry) registry->SetDeferUpdates(true);
  if (!m_animSlotName.IsEmpty()) {
    AnimSlot* slot = GetAnimSlot();
    // The stored name decides over the reference: a slot that no longer carries it is searched for
    // again from the scene root. Case is ignored in this comparison.
    if (!slot || !StrEqualsNoCase(slot->GetName() ? slot->GetName() : "", m_animSlotName.CStr())) {
      SceneServices* scene = GetCurrentScene();
      Node* root = scene ? scene->GetSceneRoot() : nullptr;
      Node* found = root ? root->FindByName(m_animSlotName.CStr()) : nullptr;
      // Stored directly: this is the resolve a property change would ask for.
      AnimSlot* slot = CastToAnimSlot(found);
      m_animSlot.Set(slot);
      // Takes over the slot's own spelling of the name.
      if (slot) m_animSlotName.AssignCStr(slot->GetName() ? slot->GetName() : "");
    }
    if (!GetAnimSlot())
      FormWarning("AnimBlendSourceMissingAnimSlot", "Cannot find AnimSlot '%s' registered on AnimBlendSource '%s'!",
                  m_animSlotName.CStr(), GetName() ? GetName() : "");
  }
  // The search starts at the parent and goes upward. Without a character above it, the source
  // keeps its slot but is not applied.
  if (Node* character = FindCharacterFrom(GetParent())) Apply(character);
  if (registry) registry->SetDeferUpdates(wasDeferred);
}

float AnimBlendSource::GetDuration() const {
  AnimationAssets* assets = GetAnimationAssets();
  return m_boundAnimation && assets ? assets->GetClipInfo(m_boundAnimation).duration : 0.0f;
}

float AnimBlendSource::GetPlayPos() const {
  const float duration = GetDuration();
  // Play positions are fractions of the clip: 1 second into a 4 second clip is 0.25. The test
  // avoids dividing by zero when no clip is bound.
  return duration > 0.0f ? m_clock.time / duration : 0.0f;
}

void AnimBlendSource::SetPlayPos(float value) {
  // The fraction is kept even without a bound clip, because Bind uses it to place the clock once
  // the duration is known.
  m_relativePlayPos = value;
  if (m_boundAnimation) m_clock.time = GetDuration() * value;
}

void AnimBlendSource::SetWeight(float weight) {
  m_weight = weight;
  // Ends a running ease, which would otherwise overwrite this weight at the next step. No done
  // message is sent for it.
  m_ease.state = ANIM_EASE_NORMAL;
}

void AnimBlendSource::EaseIn() {
  AnimSlot* slot = GetAnimSlot();
  if (!slot) return;
  // The slot's duration is scaled by the source's factor, so 2 seconds with a factor of 0.5 eases
  // in over 1 second. Without a slot there is no duration and the call does nothing.
  m_ease.EaseIn(slot->m_easeInDuration * m_easeInFactor, m_weight, GetSceneCurrentTime());
}

void AnimBlendSource::EaseOut() {
  AnimSlot* slot = GetAnimSlot();
  if (!slot) return;
  m_ease.EaseOut(slot->m_easeOutDuration * m_easeOutFactor, m_weight, GetSceneCurrentTime());
}

void AnimBlendSource::SetCallBackNode(Entity* entity) { m_callBackNode.Set(CastToNodeClass(entity)); }

int AnimBlendSource::GetTrackIndexFromBoneIndex(int bone) const {
  if (!m_skeletal) return -1;
  for (int i = 0; i < m_boneMap.Count(); ++i)
    if (m_boneMap[i] == bone - 1) return i;
  return -1;
}

int AnimBlendSource::GetTrackIndexFromChannelIndex(int channel) const {
  if (!m_morph) return -1;
  for (int i = 0; i < m_channelMap.Count(); ++i)
    if (m_channelMap[i] == channel) return i;
  return -1;
}

// Returns the last stored sample. It can come from an earlier update, since Apply leaves the
// samples alone when the weight is too small.
Vector AnimBlendSource::GetTrackPos(int track) const {
  if (track < 0 || track >= m_boneSamples.Count()) return Vector();
  return m_boneSamples[track].position.GetVector();
}

Quat AnimBlendSource::GetTrackOrient(int track) const {
  if (track < 0 || track >= m_boneSamples.Count()) return Quat();
  return m_boneSamples[track].rotation;
}

void AnimBlendSource::Unbind() {
  m_skeletal = nullptr;
  m_morph = nullptr;
  m_boneMap.Clear();
  m_channelMap.Clear();
  m_boneSamples.Clear();
  m_morphSamples.Clear();
  m_boundAnimation = nullptr;
  m_bound = 0;
}

// Builds the table from clip tracks to model bones and channels, and does so again only when the
// clip or its data changes. m_bound is set only if at least one kind of data was mapped.
void AnimBlendSource::Bind(Node* character) {
  AnimSlot* slot = GetAnimSlot();
  AnimationAssets* assets = GetAnimationAssets();
  Animation* animation = slot ? slot->GetAnimation() : nullptr;
  if (!animation || !assets) {
    Unbind();
    return;
  }
  SkeletalAnimData* skeletal = assets->GetSkeletalData(animation);
  MorphAnimData* morph = assets->GetMorphData(animation);
  if (animation == m_boundAnimation && skeletal == m_skeletal && morph == m_morph) return;
  CharacterAnimation* characters = GetCharacterAnimation();
  ModelRes* model = characters ? characters->GetModelRes(character, 0) : nullptr;
  // Without a model nothing can be mapped; the old binding would point into
  // a clip the slot may have let go of, so it goes too.
  Unbind();
  // Recorded even without a model, so GetDuration works. If the clip has data, the data pointers
  // stay null and differ at the next Bind, which therefore tries again.
  m_boundAnimation = animation;
  if (!model) return;
  if (skeletal) {
    m_skeletal = skeletal;
    m_boneMap.Resize(skeletal->GetTrackCount());
    // A track whose bone is not in the model is stored as -1 and skipped when accumulating.
    for (int i = 0; i < skeletal->GetTrackCount(); ++i)
      m_boneMap[i] = static_cast<int16_t>(assets->GetBoneIndex(model, skeletal->GetTrackId(i)));
    m_boneSamples.Resize(skeletal->GetTrackCount());
    m_bonesSampled = 0;
    m_bound = 1;
  }
  if (morph) {
    m_morph = morph;
    m_channelMap.Resize(morph->GetTrackCount());
    for (int i = 0; i < morph->GetTrackCount(); ++i)
      m_channelMap[i] = static_cast<int16_t>(assets->GetMorphChannelIndex(model, morph->GetTrackId(i)));
    m_morphSamples.Resize(morph->GetTrackCount());
    m_morphsSampled = 0;
    m_bound = 1;
  }
  const float duration = assets->GetClipInfo(animation).duration;
  m_clock.Start(duration);
  // Start has set the time to 0, so the requested position is applied after it: 0.25 of a 4 second
  // clip starts at 1 second.
  m_clock.time = duration * m_relativePlayPos;
}

void AnimBlendSource::QueueCallback(Node* character, uint32_t messageId) {
  Node* callback = GetCallBackNode();
  CharacterAnimation* characters = GetCharacterAnimation();
  if (callback && characters && messageId != kNoMessage) characters->QueueMessage(character, callback, messageId, this);
}

void AnimBlendSource::UpdateEase(Node* character) {
  const int ended = m_ease.Step(GetSceneCurrentTime(), m_weight);
  if (ended == ANIM_EASING_IN) QueueCallback(character, s_easeInDoneId);
  if (ended == ANIM_EASING_OUT) QueueCallback(character, s_easeOutDoneId);
}

void AnimBlendSource::Apply(Node* character) {
  // Cleared before the early returns, so a source that is not sampled this time cannot accumulate
  // old samples.
  m_bonesSampled = m_morphsSampled = 0;
  Bind(character);
  // Bind leaves m_bound at 0 when there is no asset service, so past this point assets is not
  // null.
  if (!m_bound) return;
  AnimationAssets* assets = GetAnimationAssets();
  CharacterAnimation* characters = GetCharacterAnimation();
  if (m_playing) {
    AnimSlot* slot = GetAnimSlot();
    // Slot and source speeds multiply: 2 and 0.5 play at normal speed, and a negative product
    // plays backwards.
    m_clock.speed = (slot ? slot->m_speedFactor : 1.0f) * m_speedFactor;
    const float delta = GetSceneCurrentDelta();
    AnimEventRecord local[5];
    vec<AnimEventRecord> events(kAnimDataMemoryCategory, ALLOCATOR_TEMP);
    events.InitWithLocalBuffer(local, 5, kAnimDataMemoryCategory);
    events.SetAllocatorId(ALLOCATOR_TEMP);
    // Must run before the clock advances, as it takes the old time and the step about to be made.
    // At time 1.0, speed 2 and delta 0.1 it covers 1.0 to 1.2.
    assets->GetEvents(m_boundAnimation, m_clock.time, delta * m_clock.speed, events);
    for (const AnimEventRecord& e : events)
      if (characters) characters->QueueMessage(character, character, e.messageId, this);
    m_clock.Advance(delta);
    uint32_t message = kNoMessage;
    const bool oneShot = slot && slot->m_loopMode == ANIM_ONESHOT;
    if (m_clock.forwardPasses > 0) {
      m_clock.forwardPasses = 0;
      if (oneShot) {
        m_playing = 0;
        // Advance has already wrapped the time to near the start, so it is moved back to the
        // clip's end. The sampling below then holds the final pose.
        SetPlayPos(1.0f);
      }
      message = oneShot ? s_playDoneId : s_playLoopedId;
    } else if (m_clock.backwardPasses > 0) {
      m_clock.backwardPasses = 0;
      if (oneShot) {
        m_playing = 0;
        SetPlayPos(0.0f);
      }
      message = oneShot ? s_playDoneId : s_playLoopedId;
    }
    QueueCallback(character, message);
  }
  // The ease and the clock run before the weight test, so a source at weight 0 can still ease in,
  // keep time and send its messages.
  UpdateEase(character);
  if (m_weight <= kMinSourceWeight) return;
  if (m_skeletal) {
    m_skeletal->SampleAll(m_clock.time, m_boneSamples.Data());
    m_bonesSampled = 1;
  }
  if (m_morph) {
    m_morph->SampleWeights(m_clock.time, m_morphSamples.Data());
    m_morphsSampled = 1;
  }
}

void AnimBlendSource::AccumulateBones(AnimLayerAccumulators& layer, float layerWeight, AnimPose& reference,
                                      bool additive) const {
  if (!m_bonesSampled) return;
  // The layer's arrays and the reference pose may differ in size, so only bones present in both
  // are touched.
  const int bones = layer.bones.Count() < reference.GetBoneCount() ? layer.bones.Count() : reference.GetBoneCount();
  for (int i = 0; i < m_boneMap.Count(); ++i) {
    const int b = m_boneMap[i];
    if (b < 0 || b >= bones) continue;
    // The layer weight is assigned, not added, so several sources on one bone leave it unchanged,
    // while boneSums collects their own weights: 0.25 and 0.5 give 0.75.
    layer.boneWeights[b] = layerWeight;
    layer.boneSums[b] += m_weight;
    PosQuat s = m_boneSamples[i];
    const Vector4& referencePosition = reference.GetLocalTransform(b).position;
    // A track without translation keys has no position of its own, so the bone takes the reference
    // pose's local position.
    if (!m_skeletal->HasTranslationKeys(i)) s.position += referencePosition;
    if (additive) {
      PosQuat k;
      m_skeletal->SampleTrack(0.0f, i, k);
      k.position += referencePosition;
      k.InvertInPlace();
      s.MultiplyInPlace(k);
    }
    layer.bones[b].AddWeighted(s, m_weight);
  }
}

// Works as for bones but with plain floats: samples of 0.5 and 1.0 at weights 0.5 and 0.25 add up
// to 0.5, with a weight sum of 0.75.
void AnimBlendSource::AccumulateMorphs(AnimLayerAccumulators& layer, float layerWeight) const {
  if (!m_morphsSampled) return;
  for (int i = 0; i < m_channelMap.Count(); ++i) {
    const int c = m_channelMap[i];
    if (c < 0 || c >= layer.morphs.Count()) continue;
    layer.morphWeights[c] = layerWeight;
    layer.morphSums[c] += m_weight;
    layer.morphs[c] += m_morphSamples[i] * m_weight;
  }
}

AnimBlendSource* CastToAnimBlendSource(Entity* entity) {
  if (!entity || !AnimBlendSource::s_type || !entity->GetType() ||
      !entity->GetType()->IsOfType(AnimBlendSource::s_type))
    return nullptr;
  return static_cast<AnimBlendSource*>(entity);
}
