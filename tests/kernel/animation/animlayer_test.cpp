/*
 * Plays small synthetic clips on a three-bone character and compares the bone transforms and morph
 * weights an AnimLayer produces with values worked out by hand. MakeClip builds a clip and the
 * slot that names it, MakeSource hangs a weighted blend source under a layer, and Evaluate runs
 * that layer on a fresh bind pose. Time moves when a test steps m_frame, so a test steps first and
 * evaluates afterwards to see clocks and eases advance. Morph weights live in m_morphWeights and
 * carry over from one Evaluate to the next, while the pose starts anew.
 */
#include "kernel/animation/animlayer.h"

#include <cmath>

#include "kernel/animation/animdata.h"
#include "kernel/script/interface/registries.h"
#include "libs/memory/allocatorids.h"
#include "tests/kernel/animation/animfixture.h"

namespace {

// Builds the quaternion from half the angle. The axis must have unit length, or the result is no
// longer a unit quaternion.
Quat AxisAngle(const Vector& axis, float angle) {
  const float s = std::sin(angle * 0.5f);
  return Quat(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
}

// Packs a rotation component as a 16-bit key in ten-thousandths, so 1.0 becomes 10000. Components
// of a unit quaternion lie in -1..1 and fit with room to spare.
int16_t Q(float v) { return static_cast<int16_t>(std::lround(v * 10000.0f)); }

// Compares positions directly and rotations up to sign, because q and -q are the same rotation: a
// negative dot product flips b first. The default tolerance leaves room for the rounding of
// rotation keys to 1/10000; a tolerance of 0 demands exact equality and is used for bones that
// nothing may touch.
void ExpectNear(const PosQuat& a, const PosQuat& b, float tolerance = 2e-4f) {
  EXPECT_NEAR(a.position.x, b.position.x, tolerance);
  EXPECT_NEAR(a.position.y, b.position.y, tolerance);
  EXPECT_NEAR(a.position.z, b.position.z, tolerance);
  const float sign = a.rotation.Dot(b.rotation) < 0.0f ? -1.0f : 1.0f;
  EXPECT_NEAR(a.rotation.x, sign * b.rotation.x, tolerance);
  EXPECT_NEAR(a.rotation.y, sign * b.rotation.y, tolerance);
  EXPECT_NEAR(a.rotation.z, sign * b.rotation.z, tolerance);
  EXPECT_NEAR(a.rotation.w, sign * b.rotation.w, tolerance);
}

class AnimLayerTest : public AnimFixture {
protected:
  void SetUp() override {
    AnimFixture::SetUp();
    // b0 root, b1 and b2 its children; b2 is never animated.
    m_model = LoadSkeletonModel("/models/layered.model", {"b0", "b1", "b2"}, {-1, 0, 0}, {"smile", "blink"});
    // The character needs the loaded model. Evaluate reads exactly two morph weights, one for each
    // channel named above, so the vector is sized here.
    m_character = MakeCharacter(m_model);
    m_morphWeights = {0.0f, 0.0f};
  }

  // A clip that holds one pose for b1 (keyed position and rotation) over
  // three frames, optionally moving on in later frames.
  AnimSlot* MakeClip(const char* name, const char* bone, const Vector& position, const Quat& rotation,
                     bool constant = true) {
    Animation* clip = m_assets->AddAnimation(name, 3, 2.0f);
    CompactSkeletalAnimData* data = new CompactSkeletalAnimData(&clip->GetClipInfo(), ALLOCATOR_DEFAULT);
    AnimTrackRotTransFP* track =
        static_cast<AnimTrackRotTransFP*>(AnimTrack::Create(AnimTrack::ROT_TRANS_FP, ALLOCATOR_DEFAULT));
    // Three keys of seven values: position x, y, z, then rotation x, y, z, w.
    int16_t keys[21];
    for (int f = 0; f < 3; ++f) {
      // When the clip is not constant, x alone grows with the frame: a position x of 1 is keyed as
      // 1, 2, 3. The other values stay the same in all three frames.
      const float scale = constant ? 1.0f : static_cast<float>(f + 1);
      // Positions are stored in thousandths and truncated by the cast, so 0.5 becomes 500. A
      // 16-bit key ends at 32.767 units, and the scaled x of the third frame has to stay below
      // that too.
      const int16_t key[7] = {static_cast<int16_t>(position.x * 1000 * scale), static_cast<int16_t>(position.y * 1000),
                              static_cast<int16_t>(position.z * 1000), Q(rotation.x), Q(rotation.y), Q(rotation.z),
                              Q(rotation.w)};
      for (int v = 0; v < 7; ++v) keys[f * 7 + v] = key[v];
    }
    track->SetKeys(keys, 3, ALLOCATOR_DEFAULT);
    data->AddTrack(bone, track);
    clip->SetSkeletalData(data);
    // The slot finds its clip by name, so the clip is registered under that name before the slot
    // asks for it.
    AnimSlot* slot = Make<AnimSlot>(AnimSlot::s_type, m_sceneRoot);
    slot->SetName(name);
    slot->SetTargetAnimName(name);
    return slot;
  }

  // Parents the source to the layer, which is how the layer comes to blend it. The source is not
  // started: until a test calls Play, its clock stands at 0 and it samples the first frame.
  AnimBlendSource* MakeSource(AnimLayer* layer, AnimSlot* slot, float weight) {
    AnimBlendSource* source = Make<AnimBlendSource>(AnimBlendSource::s_type, layer);
    source->SetAnimSlot(slot);
    source->SetWeight(weight);
    return source;
  }

  // Evaluates one layer on the bind pose; returns the pose's locals.
  std::vector<PosQuat> Evaluate(AnimLayer* layer) {
    // The pose starts from the bind pose and the layer blends over it. The reference differs from
    // it in the root alone, which sits at the origin, and serves as filler for bones that some
    // sources do not animate.
    AnimPose pose(m_model->GetSkeleton());
    pose.Reset();
    AnimPose reference(m_model->GetSkeleton());
    reference.ResetRootsAtOrigin();
    vec<float> morphs;
    morphs.Resize(2);
    morphs[0] = m_morphWeights[0];
    morphs[1] = m_morphWeights[1];
    layer->Evaluate(m_character, pose, reference, morphs, false);
    // The blended weights are copied back, so a second call starts from the result of the first.
    m_morphWeights = {morphs[0], morphs[1]};
    std::vector<PosQuat> locals;
    for (int b = 0; b < 3; ++b) locals.push_back(pose.GetLocalTransform(b));
    return locals;
  }

  PosQuat Bind(int bone) const { return m_model->GetSkeleton()->GetBindTransform(bone); }
  // The reference pose: the bind pose with the root at the origin.
  PosQuat Reference(int bone) const { return bone == 0 ? PosQuat() : Bind(bone); }

  ModelRes* m_model = nullptr;
};

// A layer at weight 0 must still step its ease, or an ease-in that starts from 0 could never get
// going. The first evaluation happens at the moment the ease starts and must return the bind pose
// bit for bit. One second into the two-second ease the weight is 0.5.
TEST_F(AnimLayerTest, WeightZeroLeavesThePoseButRunsTheEase) {
  AnimLayer* layer = Make<AnimLayer>(AnimLayer::s_type, m_character);
  MakeSource(layer, MakeClip("raise", "b1", Vector(0, 2, 0), AxisAngle(Vector(0, 0, 1), 1.0f)), 1.0f);
  layer->SetWeight(0.0f);
  layer->EaseIn(2.0f);
  std::vector<PosQuat> locals = Evaluate(layer);
  for (int b = 0; b < 3; ++b) ExpectNear(Bind(b), locals[b], 0.0f);
  m_frame->Step(1.0f);
  locals = Evaluate(layer);
  EXPECT_FLOAT_EQ(0.5f, layer->GetWeight());
  EXPECT_GT(locals[1].position.y, 0.5f);
}

// The source weight is half of 0.00001, too small for the layer to apply the source at all.
// Playing, callback and ease are all switched on so that any work done on it would show: as an
// event query, a moved clock or a changed weight.
TEST_F(AnimLayerTest, SourceBelowTheThresholdStandsStill) {
  AnimSlot* slot = MakeClip("raise", "b1", Vector(0, 2, 0), Quat());
  m_assets->AddAnimation("unused", 1, 1.0f);
  AnimLayer* layer = Make<AnimLayer>(AnimLayer::s_type, m_character);
  AnimBlendSource* quiet = MakeSource(layer, slot, 0.000005f);
  quiet->Play();
  quiet->SetCallBackNode(m_sceneRoot);
  m_frame->m_time = 5.0f;
  quiet->EaseIn();
  // Taken after the setup, so that queries made while building the source do not count.
  const int queries = m_assets->m_eventQueries;
  m_frame->Step(1.0f);
  std::vector<PosQuat> locals = Evaluate(layer);
  EXPECT_EQ(queries, m_assets->m_eventQueries);
  EXPECT_EQ(0.0f, quiet->GetClock().time);
  EXPECT_EQ(0.000005f, quiet->GetWeight());  // its ease did not step
  ExpectNear(Bind(1), locals[1], 0.0f);
}

// Source weights are divided by their total, so a lone source at 0.5 counts as 0.5 / 0.5 = 1 and
// its sample arrives undiluted. Bones without a track keep their bind transform exactly.
TEST_F(AnimLayerTest, OneSourceAtHalfWeightGivesItsSample) {
  const Quat turn = AxisAngle(Vector(0, 0, 1), 0.8f);
  AnimLayer* layer = Make<AnimLayer>(AnimLayer::s_type, m_character);
  MakeSource(layer, MakeClip("raise", "b1", Vector(0.5f, 2, 0), turn), 0.5f);
  const std::vector<PosQuat> locals = Evaluate(layer);
  ExpectNear(PosQuat(Vector4(0.5f, 2, 0, 0), turn), locals[1]);
  ExpectNear(Bind(0), locals[0], 0.0f);
  ExpectNear(Bind(2), locals[2], 0.0f);
}

// The total source weight is 0.75, but each animated bone has a track in one clip only. The
// missing share comes from the reference pose: b1 takes 0.5 of its clip and 0.25 of the reference,
// b0 takes 0.25 and 0.5. For b0 this gives x = 0.25 * 1 / 0.75, a third of the clip's offset.
TEST_F(AnimLayerTest, SourcesArePaddedWithTheReferenceUpToTheirTotal) {
  const Quat turn = AxisAngle(Vector(0, 1, 0), 1.2f);
  const Quat tilt = AxisAngle(Vector(1, 0, 0), -0.6f);
  AnimLayer* layer = Make<AnimLayer>(AnimLayer::s_type, m_character);
  MakeSource(layer, MakeClip("first", "b1", Vector(0, 3, 0), turn), 0.5f);
  MakeSource(layer, MakeClip("second", "b0", Vector(1, 0, 0), tilt), 0.25f);
  const std::vector<PosQuat> locals = Evaluate(layer);
  // The accumulator starts with an all-zero quaternion. Starting from the identity would add a
  // rotation that no source contributed.
  PosQuat b1(Vector4(0, 0, 0, 0), Quat(0, 0, 0, 0));
  b1.AddWeighted(PosQuat(Vector4(0, 3, 0, 0), turn), 0.5f);
  b1.AddWeighted(Reference(1), 0.25f);
  b1.NormaliseAccumulated(0.75f);
  ExpectNear(b1, locals[1]);
  PosQuat b0(Vector4(0, 0, 0, 0), Quat(0, 0, 0, 0));
  b0.AddWeighted(PosQuat(Vector4(1, 0, 0, 0), tilt), 0.25f);
  b0.AddWeighted(Reference(0), 0.5f);
  b0.NormaliseAccumulated(0.75f);
  ExpectNear(b0, locals[0]);
}

// The layer weight blends from the incoming pose towards the sources' result, here from y = 1 to y
// = 5 at 0.4, which is 2.6. A bone without a track stays put whatever the weight.
TEST_F(AnimLayerTest, LayerWeightMovesAnimatedBonesThatFar) {
  const Quat turn = AxisAngle(Vector(0, 0, 1), 1.0f);
  AnimLayer* layer = Make<AnimLayer>(AnimLayer::s_type, m_character);
  MakeSource(layer, MakeClip("raise", "b1", Vector(0, 5, 0), turn), 1.0f);
  layer->SetWeight(0.4f);
  const std::vector<PosQuat> locals = Evaluate(layer);
  PosQuat expected;
  PosQuat::Interpolate(Bind(1), PosQuat(Vector4(0, 5, 0, 0), turn), 0.4f, expected);
  ExpectNear(expected, locals[1]);
  EXPECT_NEAR(1.0f + (5.0f - 1.0f) * 0.4f, locals[1].position.y, 1e-5f);  // 1 -> 5 by 40 %
  ExpectNear(Bind(2), locals[2], 0.0f);
}

// An additive layer applies the difference from the clip's first frame, so a clip that never
// leaves that frame has its 0.9 radian turn cancelled by the inverse.
TEST_F(AnimLayerTest, AdditiveClipHoldingItsFirstFrameAddsNoRotation) {
  AnimLayer* layer = Make<AnimLayer>(AnimLayer::s_type, m_character);
  layer->SetIsAdditive(true);
  AnimBlendSource* source = MakeSource(layer, MakeClip("hold", "b1", Vector(0, 1, 0), AxisAngle(Vector(0, 1, 0), 0.9f)), 1.0f);
  source->Play();
  m_frame->Step(0.7f);
  const std::vector<PosQuat> held = Evaluate(layer);
  for (int b = 0; b < 3; ++b) {
    // The absolute dot product accepts either sign of the quaternion; 1 means the same rotation.
    EXPECT_NEAR(1.0f, std::fabs(held[b].rotation.Dot(Bind(b).rotation)), 1e-5f) << b;
  }
  // A clip that moves on adds its last frame composed with the inverse of its
  // first frame placed at the reference position: 3 - (1 + reference x)
  // along x.
  AnimLayer* moving = Make<AnimLayer>(AnimLayer::s_type, m_character);
  moving->SetIsAdditive(true);
  AnimBlendSource* mover = MakeSource(moving, MakeClip("move", "b1", Vector(1, 0, 0), Quat(), false), 1.0f);
  // The play position is a fraction of the clip, so 1 is its end, where x is keyed as 3. The
  // source is not playing and stays there.
  mover->SetPlayPos(1.0f);
  const std::vector<PosQuat> moved = Evaluate(moving);
  EXPECT_NEAR(Bind(1).position.x + 3.0f - (1.0f + Reference(1).position.x), moved[1].position.x, 1e-5f);
}

// Once a layer has a child layer, its own sources are left out. The two clips pull b1 in opposite
// directions, to y = 4 and y = -4, so a blend of both would miss the expected 4.
TEST_F(AnimLayerTest, SubLayersWinOverSources) {
  AnimLayer* parent = Make<AnimLayer>(AnimLayer::s_type, m_character);
  AnimSlot* up = MakeClip("up", "b1", Vector(0, 4, 0), Quat());
  AnimSlot* down = MakeClip("down", "b1", Vector(0, -4, 0), Quat());
  AnimBlendSource* ignored = MakeSource(parent, down, 1.0f);
  ignored->Play();
  m_log->Clear();
  AnimLayer* child = Make<AnimLayer>(AnimLayer::s_type, parent);
  // The warning comes when the child layer is attached, before anything is evaluated. Clearing the
  // log around each step ties one warning to one cause.
  ASSERT_EQ(1u, m_log->Warnings().size());
  EXPECT_EQ("InvalidLayerBlend", m_log->Warnings()[0].identifier);
  EXPECT_EQ("Blendsource cannot blend with layers. Only the layers will be used. SessionID " +
                std::to_string(child->GetSessionID()) + " ",
            m_log->Warnings()[0].text);
  MakeSource(child, up, 1.0f);
  m_log->Clear();
  AnimBlendSource* late = Make<AnimBlendSource>(AnimBlendSource::s_type, parent);
  ASSERT_EQ(1u, m_log->Warnings().size());
  EXPECT_EQ("Blendsource cannot blend with layers. Therefore only the layers will be usedSessionID " +
                std::to_string(late->GetSessionID()) + " ",
            m_log->Warnings()[0].text);
  // The ignored source is playing, so this second would show on its clock if the parent applied
  // it.
  m_frame->Step(1.0f);
  const std::vector<PosQuat> locals = Evaluate(parent);
  EXPECT_NEAR(4.0f, locals[1].position.y, 1e-5f);
  EXPECT_EQ(0.0f, ignored->GetClock().time);
  // The child's result counts with full weight for b1, which its clip animates, and with none for
  // b2.
  EXPECT_EQ(1.0f, parent->GetAccumulators().boneWeights[1]);
  EXPECT_EQ(0.0f, parent->GetAccumulators().boneWeights[2]);
}

// The ease is started by message, as a script would. Halfway through its half second the weight is
// 0.5 and nothing is queued; at the end the weight is exactly 0 and one EaseOutDone goes to the
// callback node with the layer as its argument. That same evaluation already leaves the pose
// alone.
TEST_F(AnimLayerTest, EaseOutEndsAtZeroWithItsMessage) {
  AnimLayer* layer = Make<AnimLayer>(AnimLayer::s_type, m_character);
  MakeSource(layer, MakeClip("raise", "b1", Vector(0, 2, 0), Quat()), 1.0f);
  layer->m_easeOutDuration = 0.5f;
  layer->SetCallBackNode(m_sceneRoot);
  ValueCell none[1] = {};
  layer->SendMessage(static_cast<uint32_t>(GetMessageId("EaseOut")), none);
  EXPECT_EQ(ANIM_EASING_OUT, layer->GetEaseState());
  m_frame->Step(0.25f);
  Evaluate(layer);
  EXPECT_FLOAT_EQ(0.5f, layer->GetWeight());
  EXPECT_EQ(0, CountQueued(m_character, "EaseOutDone(entity)"));
  m_frame->Step(0.25f);
  const std::vector<PosQuat> locals = Evaluate(layer);
  EXPECT_EQ(0.0f, layer->GetWeight());
  EXPECT_EQ(1, CountQueued(m_character, "EaseOutDone(entity)", m_sceneRoot));
  EXPECT_EQ(layer, LastQueued().argument.Get());
  ExpectNear(Bind(1), locals[1], 0.0f);
}

// The single source reaches "blink" alone. Its weight of 0.5 is divided out, giving 0.8, and the
// layer weight then goes halfway there from the incoming 0.2, which makes 0.5.
TEST_F(AnimLayerTest, MorphWeightsAverageTheirSourcesAndBlendByLayerWeight) {
  Animation* clip = m_assets->AddAnimation("face", 2, 1.0f);
  clip->SetMorphData(new MorphAnimData(&clip->GetClipInfo()));
  const char* names[1] = {"blink"};
  const float weights[2] = {0.8f, 0.8f};
  clip->GetMorphData()->Fill(names, 1, weights);
  AnimSlot* slot = Make<AnimSlot>(AnimSlot::s_type, m_sceneRoot);
  slot->SetTargetAnimName("face");
  AnimLayer* layer = Make<AnimLayer>(AnimLayer::s_type, m_character);
  AnimBlendSource* source = MakeSource(layer, slot, 0.5f);
  layer->SetWeight(0.5f);
  m_morphWeights = {0.3f, 0.2f};
  Evaluate(layer);
  // Channel 1 is "blink", the clip's only morph track, so the track index is 0.
  EXPECT_EQ(1, source->GetTrackIndexFromChannelIndex(1) + 1);
  EXPECT_FLOAT_EQ(0.3f, m_morphWeights[0]);              // no source reached "smile"
  EXPECT_FLOAT_EQ(0.2f + (0.8f - 0.2f) * 0.5f, m_morphWeights[1]);
}

// Goes through the character's own update instead of Evaluate. The zero weight shows that the
// layer ran and finished the ease; the empty queue shows that the same call also emptied the
// messages queued on the way.
TEST_F(AnimLayerTest, CharacterUpdateRunsLayersAndDeliversQueuedMessages) {
  AnimLayer* layer = Make<AnimLayer>(AnimLayer::s_type, m_character);
  AnimBlendSource* source = MakeSource(layer, MakeClip("raise", "b1", Vector(0, 2, 0), Quat()), 1.0f);
  Node* callback = Make<Node>(Node::s_type, m_sceneRoot);
  source->SetCallBackNode(callback);
  source->EaseOut();
  m_frame->Step(5.0f);
  m_character->UpdateAnimation();
  EXPECT_EQ(0, m_character->GetQueuedMessageCount());
  EXPECT_EQ(0.0f, source->GetWeight());
}

}  // namespace
