// SpriteBar (module 282): the sprite keeps its height and takes the value's
// share of its full width, from its left edge (grow direction 0) or its
// right edge (1). A jump in the value can leave a chunk sprite beside the
// bar, under the bar's parent: a drop breaks the lost stretch off (it may
// fly away and blends from the bar's colour to the chunk colour), a rise
// shows the gained stretch blending from the chunk colour to the bar's
// before the bar takes the new width. The bar pulses its colour at a low or
// a full value.
//
// A chunk that is cut short (a steady fill or drain, or a change the other
// way) is marked cleared as it is ended, so that an ended increase chunk
// does not set the bar back to its older target when it finishes.
#include "game/menus/spritebar_qrx.h"

#include <cmath>

#include "game/common/enginemessages.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace spritebar {

using B = SpriteBar;

// Turns a value into the width and offset of a sprite, with short-lived extra sprites for sudden
// changes. StateReady holds the full size until the first value arrives and hands it to StateMain,
// which then handles every later value. There OnSetBar either applies the value at once or queues
// a chunk, and the frame loop ages the chunks, lets finished rises change the bar and blends the
// pulse colour. The handlers work together through StateMain's locals: the value drawn, the value
// last asked for and the two chunk lists. The full size and offset must be recorded before the bar
// is first resized, since all later geometry is derived from them.
const B::Property<int32_t> kGrowDirection{"m_igrowdirection:integer", "0",
                                          "control=dropdown|items=RIGHT:0,LEFT:1|caption=Grow direction", 3};
// This switch governs falling values and kChunkOn rising ones; both are read afresh at each new
// value.
const B::Property<bool> kChunkOff{"_tChunkOff:truth", "true", "control=truth|caption=Chunk as value decreases?", 0};
const B::Property<Vector> kDecreaseChunkColor{"_vDecreaseChunkColor:vector", "0.000000 0.000000 0.000000",
                                              "control=colorrgb|caption=- color", 0};
const B::Property<float> kDecreaseChunkAlpha{"_nDecreaseChunkAlpha:number", "0.000000",
                                             "control=slider|min=0.0|max=1.0", 0};
const B::Property<float> kDecreaseChunkTime{"_nDecreaseChunkTime:number", "0.400000",
                                            "control=slider|min=0.1|max=10.0|caption=- time (secs)", 0};
const B::Property<Vector> kDecreaseChunkSpeed{"_vDecreaseChunkSpeed:vector", "0.000000 0.000000 0.000000",
                                              "control=string|caption=- initial speed (px/sec)", 0};
// Passed along with the decrease list each frame, so a change also affects chunks already flying.
// Increase chunks get zero acceleration.
const B::Property<Vector> kDecreaseChunkAccel{"_vDecreaseChunkAccel:vector", "0.000000 0.000000 0.000000",
                                              "control=string|caption=- accel (px/sec/sec)", 0};
const B::Property<float> kDecreaseChunkAngularSpeed{"_nDecreaseChunkAngularSpeed:number", "0.000000",
                                                    "control=string|caption=- initial angular speed (deg/sec)", 0};
const B::Property<float> kDecreaseChunkAngularAccel{"_nDecreaseChunkAngularAccel:number", "0.000000",
                                                    "control=string|caption=- angular accel (deg/sec/sec)", 0};
const B::Property<bool> kChunkOn{"_tChunkOn:truth", "false", "control=truth|caption=Chunk as value increases?", 0};
const B::Property<Vector> kIncreaseChunkColor{"_vIncreaseChunkColor:vector", "0.000000 0.000000 0.000000",
                                              "control=colorrgb|caption=- color", 0};
const B::Property<float> kIncreaseChunkAlpha{"_nIncreaseChunkAlpha:number", "0.000000",
                                             "control=slider|min=0.0|max=1.0", 0};
const B::Property<float> kIncreaseChunkTime{"_nIncreaseChunkTime:number", "0.200000",
                                            "control=slider|min=0.1|max=10.0|caption=- time (secs)", 0};
// When set, the gained stretch widens from the bar's old end over the chunk time; otherwise it has
// its whole width from the start and just changes colour.
const B::Property<bool> kIncreaseChunkGrow{"_tIncreaseChunkGrow:truth", "false",
                                           "control=truth|caption=- gradually grow?", 0};
const B::Property<bool> kPulseOnFull{"_tPulseOnFull:truth", "false", "control=truth|caption=Pulse on full value?", 0};
const B::Property<float> kFullPulseThreshold{"_nFullPulseThreshold:number", "1.000000",
                                             "control=slider|min=0.0|max=1.0|caption=- threshold value", 0};
const B::Property<Vector> kFullPulseColor{"_vFullPulseColor:vector", "1.000000 1.000000 1.000000",
                                          "control=colorrgb|caption=- color", 0};
const B::Property<float> kFullPulseAlpha{"_nFullPulseAlpha:number", "1.000000",
                                         "control=slider|min=0.0|max=1.0|caption=- alpha", 0};
// PulseBlend divides by this time, so it has to stay above 0; the slider begins at 0.1. The same
// goes for the low pulse time.
const B::Property<float> kFullPulseTime{"_nFullPulseTime:number", "0.500000",
                                        "control=slider|min=0.1|max=10.0|caption=- time (secs/pulse)", 0};
const B::Property<bool> kPulseOnLow{"_tPulseOnLow:truth", "true", "control=truth|caption=Pulse on low value?", 0};
// Compared with the drawn value, the limit included: at the default, exactly 0.4 pulses. The low
// test comes first, so it wins where both thresholds are met.
const B::Property<float> kLowPulseThreshold{"_nLowPulseThreshold:number", "0.400000",
                                            "control=slider|min=0.0|max=1.0|caption=- threshold value", 0};
const B::Property<Vector> kLowPulseColor{"_vLowPulseColor:vector", "0.000000 0.000000 0.000000",
                                         "control=colorrgb|caption=- color", 0};
const B::Property<float> kLowPulseAlpha{"_nLowPulseAlpha:number", "0.000000",
                                        "control=slider|min=0.0|max=1.0|caption=- alpha", 0};
const B::Property<float> kLowPulseTime{"_nLowPulseTime:number", "0.200000",
                                       "control=slider|min=0.1|max=10.0|caption=- time (secs/pulse)", 0};

namespace {

// The handlers take the list by value, yet the loop in OnUpdateChunks counts on Erase in
// FinishChunk to shorten the very list it walks. This works because the copies refer to one list.
constexpr ScriptMessage<void(ScriptList<ChunkStruct>, Vector, float)> kUpdateChunks{
    "command_update_chunks(ChunkList:list(chunkstruct),vAccel:vector,nAngularAccel:number)"};
constexpr ScriptMessage<void()> kUpdateSize{"command_update_size"};
constexpr ScriptMessage<void(float, Vector, float)> kUpdatePulse{
    "command_update_pulse(nBlend:number,vToColor:vector,nToAlpha:number)"};
constexpr ScriptMessage<void(ScriptList<ChunkStruct>)> kClearChunks{"command_clear_chunks(ChunkList:list(chunkstruct))"};

const ScriptNamedProperty<Vector> kCornerColor[4] = {
    ScriptNamedProperty<Vector>("color1RGB:vector"), ScriptNamedProperty<Vector>("color2RGB:vector"),
    ScriptNamedProperty<Vector>("color3RGB:vector"), ScriptNamedProperty<Vector>("color4RGB:vector")};
const ScriptNamedProperty<float> kCornerAlpha[4] = {
    ScriptNamedProperty<float>("color1Alpha:number"), ScriptNamedProperty<float>("color2Alpha:number"),
    ScriptNamedProperty<float>("color3Alpha:number"), ScriptNamedProperty<float>("color4Alpha:number")};
const ScriptNamedProperty<float> kAngle{"angle:number"};
const ScriptNamedProperty<ScriptText> kTexture{"texture:string"};
const ScriptNamedProperty<int32_t> kVerticalSizeModifier{"verticalSizeModifier:integer"};
const ScriptNamedProperty<float> kTopAnchor{"topAnchor:number"};
const ScriptNamedProperty<float> kBottomAnchor{"bottomAnchor:number"};
const ScriptNamedProperty<int32_t> kPriorityLayer{"priorityLayer:integer"};

const float kPi = 3.14159265358979f;

// --- StateReady: the full size kept until the first value.
struct StateMain;

struct StateReady : B::Block<StateReady> {
  // Recorded on entry so that OnSetPos can put the full size back.
  SCRIPT_LOCAL(Vector, vorgsize);

  int Body() {
    SCRIPT_BEGIN;
    vorgsize = PropertyOf(EntityRef(Self()), kSpriteSizeProperty).Get();
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Before the first value the bar is drawn whole, and the answer agrees with that.
  void OnGetInterpolatedValue(ScriptReply<float> out) { out = 1.0f; }
  void OnSetPos(Vector vPos) {
    PropertyOf(EntityRef(Self()), kSpriteOffsetProperty) = vPos;
    PropertyOf(EntityRef(Self()), kSpriteSizeProperty) = vorgsize.Get();
  }
  // The first value makes no chunk: StateMain starts with it as its drawn, requested and reported
  // value. The sprite must still have its full size here, because StateMain measures it on entry.
  void OnSetBar(float nNewValue) { HANDLER_ENTER_STATE(StateMain, nNewValue); }
};

// --- StateMain: the bar, its chunks and its pulse.
struct StateMain : B::Block<StateMain> {
  SCRIPT_ARG(float, nStartValue);
  SCRIPT_LOCAL(Vector, vorgsize);
  // Offset of the bar at full width. The sprite's own offset moves away from it when the bar grows
  // to the left.
  SCRIPT_LOCAL(Vector, vorgpos);
  SCRIPT_LOCAL(SpriteColorStruct, orgcolor);
  // The value the bar's own width shows. During an increase chunk it stays at the old value until
  // the chunk finishes.
  SCRIPT_LOCAL(float, nvalue);
  // The value last asked for, from which the next change is measured. For a chunked rise from 0.5
  // to 0.8 it is 0.8 at once, while nvalue remains 0.5.
  SCRIPT_LOCAL(float, npostchunkvalue);
  // The value reported to callers, rebuilt each frame from nvalue plus the share of the running
  // increase chunks. Halfway through a rise from 0.5 to 0.8 it is 0.65.
  SCRIPT_LOCAL(float, ninterpolatedvalue);
  SCRIPT_LOCAL(ScriptList<ChunkStruct>, chunkonlist);
  SCRIPT_LOCAL(ScriptList<ChunkStruct>, chunkofflist);
  // Together with nchangethisframe it tells a steady fill or drain from a single jump: changes of
  // the same sign in two successive frames count as steady.
  SCRIPT_LOCAL(float, nchangelastframe);
  SCRIPT_LOCAL(float, nchangethisframe);
  SCRIPT_LOCAL(bool, tchunkon);
  SCRIPT_LOCAL(bool, tchunkoff);
  // Seconds spent pulsing, which is the phase of the blend.
  SCRIPT_LOCAL(float, npulse);
  SCRIPT_LOCAL(ChunkStruct, chunk);
  // Separate storage for drops; the member needs its own name here although the script name is the
  // same as that of the rise's chunk.
  SCRIPT_LOCAL_NAMED(ChunkStruct, chunk2, "chunk");
  // FinishChunk reads this counter to know which element OnUpdateChunks has reached. OnClearChunks
  // counts with it too, so it must not run from inside that loop.
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(float, nblend);
  SCRIPT_LOCAL(Vector, vcolor);
  SCRIPT_LOCAL(float, nalpha);

  EntityRef Me() { return EntityRef(Self()); }
  // Uses the recorded size, because the sprite's current width is already scaled by the value.
  float FullWidth() { return vorgsize.Get().x; }
  // Every corner of a sprite in one colour.
  void SetCornerColours(const EntityRef& sprite, const Vector& colour, float alpha) {
    for (int k = 0; k < 4; ++k) {
      PropertyOf(sprite, kCornerColor[k]) = colour;
      PropertyOf(sprite, kCornerAlpha[k]) = alpha;
    }
  }

  int Body() {
    SCRIPT_BEGIN;
    // Size and offset are read before kUpdateSize is sent, as that handler overwrites both; read
    // afterwards, a start at 0.5 would make half the width pass for the full one.
    vorgsize = PropertyOf(Me(), kSpriteSizeProperty).Get();
    vorgpos = PropertyOf(Me(), kSpriteOffsetProperty).Get();
    // The first corner stands for all four. The pulse update writes one colour to every corner, so
    // a bar with differing corners takes on the first corner's colour.
    orgcolor->vColor() = PropertyOf(Me(), kCornerColor[0]).Get();
    orgcolor->nAlpha() = PropertyOf(Me(), kCornerAlpha[0]).Get();
    nvalue = nStartValue.Get();
    npostchunkvalue = nStartValue.Get();
    ninterpolatedvalue = nStartValue.Get();
    nchangelastframe = 0.0f;
    nchangethisframe = 0.0f;
    SCRIPT_SEND(Me(), kUpdateSize);
    npulse = 0.0f;
    while (true) {
      // The chunk updates below add to this value, so it must start again from nvalue; otherwise
      // the shares would pile up from frame to frame.
      ninterpolatedvalue = nvalue.Get();
      SCRIPT_SEND(Me(), kUpdateChunks, chunkonlist.Get(), Vector(0.0f, 0.0f, 0.0f), 0.0f);
      SCRIPT_SEND(Me(), kUpdateChunks, chunkofflist.Get(), Property(kDecreaseChunkAccel).Get(),
                  Property(kDecreaseChunkAngularAccel).Get());
      // Shifts the change by one frame. A frame without a new value leaves 0 here, which ends a
      // steady run, and the next jump may make a chunk again.
      nchangelastframe = nchangethisframe.Get();
      nchangethisframe = 0.0f;
      // This tests the drawn value, not the requested one: a bar rising from 0.3 to 0.9 by a chunk
      // keeps its low pulse until the chunk has finished.
      if (Property(kPulseOnLow).Get() && nvalue <= Property(kLowPulseThreshold).Get()) {
        npulse = npulse + BuiltinValueOf(kTimePassedValue);
        nblend = PulseBlend(Property(kLowPulseTime).Get());
        SCRIPT_SEND(Me(), kUpdatePulse, nblend.Get(), Property(kLowPulseColor).Get(), Property(kLowPulseAlpha).Get());
      } else if (Property(kPulseOnFull).Get() && nvalue >= Property(kFullPulseThreshold).Get()) {
        npulse = npulse + BuiltinValueOf(kTimePassedValue);
        nblend = PulseBlend(Property(kFullPulseTime).Get());
        SCRIPT_SEND(Me(), kUpdatePulse, nblend.Get(), Property(kFullPulseColor).Get(), Property(kFullPulseAlpha).Get());
      } else {
        // A blend of 0 puts the bar's own colour back, and the cleared phase makes the next pulse
        // start from that colour instead of jumping in midway.
        SCRIPT_SEND(Me(), kUpdatePulse, 0.0f, Vector(0.0f, 0.0f, 0.0f), 0.0f);
        npulse = 0.0f;
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // sin²: from the bar's colour to the pulse colour and back once per pulse time.
  float PulseBlend(float pulseTime) {
    // With a pulse time of 0.2, the blend is 0.5 after 0.05 seconds, 1 after 0.1 and 0 again after
    // 0.2.
    const float s = std::sin(npulse * kPi / pulseTime);
    return s * s;
  }

  void OnSetFullSizePulse(bool tPulse) { Property(kPulseOnFull) = tPulse; }
  void OnGetInterpolatedValue(ScriptReply<float> out) { out = ninterpolatedvalue.Get(); }
  void OnSetPos(Vector vPos) {
    // The position given is that of the full-width bar; OnUpdateSize works out the drawn offset
    // from it and the current value.
    vorgpos = vPos;
    HANDLER_SEND(Me(), kUpdateSize);
  }

  // Measures the change against the last requested value, then ends what no longer fits and either
  // applies the value or builds a chunk. A change from 0.8 to 0.7 while the bar still draws 0.5
  // gives a drop chunk from 0.8 to 0.7 and sets the bar to 0.7.
  void OnSetBar(float nNewValue) {
    const float p = npostchunkvalue.Get();
    nchangethisframe = nNewValue - p;
    tchunkon = Property(kChunkOn).Get();
    tchunkoff = Property(kChunkOff).Get();
    // A steady fill would leave a new sprite every frame. For 0.50, 0.52, 0.54 in successive
    // frames, the first step may make a chunk; the second ends it and sets the bar directly.
    if (nchangethisframe > 0.0f && nchangelastframe > 0.0f) {
      tchunkon = false;
      HANDLER_SEND(Me(), kClearChunks, chunkonlist.Get());
    }
    if (nchangethisframe < 0.0f && nchangelastframe < 0.0f) {
      tchunkoff = false;
      HANDLER_SEND(Me(), kClearChunks, chunkofflist.Get());
    }
    // An unchanged value leaves running chunks alone, but its change of 0 has been noted above and
    // so interrupts a steady run.
    if (nNewValue == p) return;
    if (nNewValue > p) {
      HANDLER_SEND(Me(), kClearChunks, chunkofflist.Get());
      if (!tchunkon) {
        // Without a chunk the drawn and the requested value move together; leaving one behind
        // would falsify the next change.
        nvalue = nNewValue;
        npostchunkvalue = nNewValue;
        HANDLER_SEND(Me(), kUpdateSize);
        return;
      }
      HANDLER_DO(BuildIncreaseChunk(p, nNewValue));
      // nvalue is left as it is: the bar keeps its old width beside the chunk, and FinishChunk
      // brings it up to the new value.
      npostchunkvalue = nNewValue;
      chunkonlist.Get().PushBack(chunk.Get());
      return;
    }
    HANDLER_SEND(Me(), kClearChunks, chunkonlist.Get());
    if (!tchunkoff) {
      nvalue = nNewValue;
      npostchunkvalue = nNewValue;
      HANDLER_SEND(Me(), kUpdateSize);
      return;
    }
    HANDLER_DO(BuildDecreaseChunk(p, nNewValue));
    npostchunkvalue = nNewValue;
    // A drop shortens the bar immediately, and the chunk covers the stretch it gave up.
    nvalue = nNewValue;
    HANDLER_SEND(Me(), kUpdateSize);
    chunkofflist.Get().PushBack(chunk2.Get());
  }

  // The stretch between the old end p and the new end v: its offset, and
  // its width (negative for a drop: the sprite then extends to the left).
  Vector ChunkPos(float p, float v) {
    const Vector o = vorgpos.Get();
    // With a full width of 200 and an offset of 10, a rise from 0.5 to 0.8 starts at 110 when
    // growing right and at 50 when growing left, 60 wide in both cases. A drop from 0.8 to 0.5
    // starts at 170 or 110 with a width of -60.
    const float x = Property(kGrowDirection).Get() == kGrowRight ? o.x + FullWidth() * p : o.x + (1.0f - v) * FullWidth();
    return Vector(x, o.y, o.z);
  }
  float ChunkWidth(float p, float v) { return (v - p) * FullWidth(); }
  // A chunk's sprite beside the bar: the bar's texture and vertical anchoring,
  // one layer below it.
  EntityRef Parent() { return PropertyOf(Me(), kLogicalParentProperty).Get(); }
  void TakeBarLook(const EntityRef& sprite) {
    PropertyOf(sprite, kIs3dProperty) = false;
    PropertyOf(sprite, kTexture) = PropertyOf(Me(), kTexture).Get();
  }
  void TakeBarAnchoring(const EntityRef& sprite) {
    PropertyOf(sprite, kVerticalSizeModifier) = PropertyOf(Me(), kVerticalSizeModifier).Get();
    PropertyOf(sprite, kTopAnchor) = PropertyOf(Me(), kTopAnchor).Get();
    PropertyOf(sprite, kBottomAnchor) = PropertyOf(Me(), kBottomAnchor).Get();
  }
  // Replaces the width alone; the other two components stay as the sprite has them.
  void SetWidth(const EntityRef& sprite, float width) {
    const Vector own = PropertyOf(sprite, kSpriteSizeProperty).Get();
    PropertyOf(sprite, kSpriteSizeProperty) = Vector(width, own.y, own.z);
  }
  void SetLayerBelowBar(const EntityRef& sprite) {
    PropertyOf(sprite, kPriorityLayer) = PropertyOf(Me(), kPriorityLayer).Get() - 1;
  }

  void BuildIncreaseChunk(float p, float v) {
    const float w = ChunkWidth(p, v);
    const Vector size(w, vorgsize.Get().y, vorgsize.Get().z);
    chunk->nTime() = 0.0f;
    chunk->Color0()->vColor() = Property(kIncreaseChunkColor).Get();
    chunk->Color0()->nAlpha() = Property(kIncreaseChunkAlpha).Get();
    chunk->Color1() = orgcolor.Get();
    // Must be set before the growth branch below, which divides the width by it.
    chunk->nTotalTime() = Property(kIncreaseChunkTime).Get();
    chunk->nValue() = v;
    // Not cleared means that finishing this chunk writes its value to the bar, and that its
    // progress counts in the reported value.
    chunk->tCleared() = false;
    chunk->vSpeed() = Vector(0.0f, 0.0f, 0.0f);
    chunk->nAngle() = 0.0f;
    chunk->nAngularSpeed() = 0.0f;
    chunk->vPos() = ChunkPos(p, v);
    chunk->vSize0() = size;
    chunk->vSize1() = size;
    if (Property(kIncreaseChunkGrow).Get()) {
      if (Property(kGrowDirection).Get() == kGrowRight) {
        // Growing right, the left end stays at the bar's old end, so widening from 0 is enough and
        // the chunk needs no speed.
        chunk->vSize0() = Vector(0.0f, size.y, size.z);
      } else if (Property(kGrowDirection).Get() == kGrowLeft) {
        // Growing left, the sprite has to move while it widens. For a width of 60 at 50 and a time
        // of 0.2, it starts at 110 with width 1 and moves at -300 per second; halfway it is at 80
        // with width 31. The right edge thus stays at 111, one unit past the bar's old left edge.
        // This depends on the increase list getting no acceleration.
        chunk->vSize0() = Vector(1.0f, size.y, size.z);
        chunk->vSize1() = Vector(w + 1.0f, size.y, size.z);
        chunk->vPos() = chunk->vPos().Get() + Vector(w, 0.0f, 0.0f);
        chunk->vSpeed() = Vector(-w / chunk->nTotalTime(), 0.0f, 0.0f);
      }
    }
    EntityRef sprite;
    HANDLER_CALL_FOR(sprite, kCreateNodeBuiltin, "Sprite", Parent());
    chunk->eSprite() = sprite;
    TakeBarLook(sprite);
    PropertyOf(sprite, kSpriteOffsetProperty) = chunk->vPos().Get();
    TakeBarAnchoring(sprite);
    SetWidth(sprite, chunk->vSize0().Get().x);
    SetLayerBelowBar(sprite);
  }

  void BuildDecreaseChunk(float p, float v) {
    const float w = ChunkWidth(p, v);
    const Vector size(w, vorgsize.Get().y, vorgsize.Get().z);
    // Equal start and end sizes: a lost stretch keeps its width and changes just by colour,
    // movement and rotation.
    chunk2->vSize0() = size;
    chunk2->vSize1() = size;
    EntityRef sprite;
    HANDLER_CALL_FOR(sprite, kCreateNodeBuiltin, "Sprite", Parent());
    chunk2->eSprite() = sprite;
    TakeBarLook(sprite);
    TakeBarAnchoring(sprite);
    SetWidth(sprite, size.x);
    PropertyOf(sprite, kSpriteOffsetProperty) = ChunkPos(p, v);
    SetLayerBelowBar(sprite);
    chunk2->nTime() = 0.0f;
    chunk2->Color0() = orgcolor.Get();
    chunk2->Color1()->vColor() = Property(kDecreaseChunkColor).Get();
    chunk2->Color1()->nAlpha() = Property(kDecreaseChunkAlpha).Get();
    chunk2->nTotalTime() = Property(kDecreaseChunkTime).Get();
    chunk2->nValue() = v;
    // Cleared from the start, because OnSetBar gives the bar the lower value at once. Otherwise
    // the end of this chunk would write that value again, over a newer one that had arrived
    // meanwhile.
    chunk2->tCleared() = true;
    chunk2->vPos() = PropertyOf(sprite, kSpriteOffsetProperty).Get();
    chunk2->vSpeed() = Property(kDecreaseChunkSpeed).Get();
    chunk2->nAngle() = 0.0f;
    chunk2->nAngularSpeed() = Property(kDecreaseChunkAngularSpeed).Get();
  }

  void OnUpdateChunks(ScriptList<ChunkStruct> ChunkList, Vector vAccel, float nAngularAccel) {
    // Chunks age by the passed game time, unlike the screen fade, which uses real time.
    const float dt = BuiltinValueOf(kTimePassedValue);
    for (i = 0; i < ChunkList.Size();) {
      ChunkList[i.Get()]->nTime() = ChunkList[i.Get()]->nTime() + dt;
      // Tested before the step, so StepChunk sees a time below the total: its blend stays under 1,
      // and a total of 0 finishes here instead of being divided by.
      if (ChunkList[i.Get()]->nTime() >= ChunkList[i.Get()]->nTotalTime()) {
        // The counter is not advanced, since erasing moves the next chunk into this place;
        // stepping on would skip it.
        HANDLER_DO(FinishChunk(ChunkList));
      } else {
        StepChunk(ChunkList[i.Get()].Get(), vAccel, nAngularAccel, dt);
        i = i + 1;
      }
    }
  }
  void FinishChunk(ScriptList<ChunkStruct> list) {
    const ChunkStruct c = list[i.Get()].Get();
    if (!c.tCleared().Get()) {
      // Adds the whole remaining difference while nvalue still holds the old value, so this line
      // must come before the assignment. From 0.5 with a target of 0.8 the result is 0.8, and
      // later chunks in the list are then measured from the new nvalue.
      ninterpolatedvalue = ninterpolatedvalue.Get() + c.nValue().Get() - nvalue.Get();
      nvalue = c.nValue().Get();
    }
    HANDLER_SEND(Me(), kUpdateSize);
    // The sprite is reached through the list entry, so it must be deleted before the entry is
    // erased.
    HANDLER_CALL(kDeleteNodeBuiltin, list[i.Get()]->eSprite().Get());
    list.Erase(i.Get());
  }
  // The chunk is passed as const, yet its time-dependent fields are written through it; these
  // writes have to reach the chunk in the list, as the next frame continues from them.
  void StepChunk(const ChunkStruct& c, const Vector& accel, float angularAccel, float dt) {
    const float b = c.nTime().Get() / c.nTotalTime().Get();
    const EntityRef sprite = c.eSprite().Get();
    vcolor = c.Color0()->vColor().Get() * (1.0f - b) + c.Color1()->vColor().Get() * b;
    nalpha = c.Color1()->nAlpha().Get() * b + c.Color0()->nAlpha().Get() * (1.0f - b);
    SetCornerColours(sprite, vcolor.Get(), nalpha.Get());
    // Shows the angle reached in the previous step, so a new chunk is first drawn unrotated.
    PropertyOf(sprite, kAngle) = c.nAngle().Get();
    SetWidth(sprite, c.vSize1().Get().x * b + (1.0f - b) * c.vSize0().Get().x);
    // Speed changes before position: from rest, with an acceleration of 100 and a step of 0.1, the
    // speed becomes 10 and the chunk moves by 1 in the same step.
    c.vSpeed() = c.vSpeed().Get() + accel * dt;
    c.vPos() = c.vPos().Get() + c.vSpeed().Get() * dt;
    PropertyOf(sprite, kSpriteOffsetProperty) = c.vPos().Get();
    c.nAngularSpeed() = c.nAngularSpeed().Get() + angularAccel * dt;
    c.nAngle() = c.nAngle().Get() + c.nAngularSpeed().Get() * dt;
    // A quarter of the way from 0.5 to 0.8 this adds 0.075, giving 0.575. Cleared chunks add
    // nothing, since the bar already shows the value that replaced them.
    if (!c.tCleared().Get()) ninterpolatedvalue = ninterpolatedvalue.Get() + (c.nValue().Get() - nvalue.Get()) * b;
  }

  // Works from the recorded full size and offset, so repeated calls do not add up. With a full
  // width of 200, an offset of 10 and a value of 0.25, the bar is 50 wide and sits at 10 growing
  // right or at 160 growing left, where its right edge stays at 210.
  void OnUpdateSize() {
    const int32_t direction = Property(kGrowDirection).Get();
    // With any other direction the sprite keeps its present size and offset.
    if (direction != kGrowRight && direction != kGrowLeft) return;
    const Vector current = PropertyOf(Me(), kSpriteSizeProperty).Get();
    const float v = nvalue.Get();
    PropertyOf(Me(), kSpriteSizeProperty) = Vector(v * FullWidth(), current.y, current.z);
    const Vector o = vorgpos.Get();
    PropertyOf(Me(), kSpriteOffsetProperty) = direction == kGrowRight ? o : Vector((1.0f - v) * FullWidth() + o.x, o.y, o.z);
  }
  void OnUpdatePulse(float nBlend, Vector vToColor, float nToAlpha) {
    // Blends from the recorded colour rather than the sprite's current one, so repeated pulses do
    // not drift away from it.
    vcolor = orgcolor->vColor().Get() * (1.0f - nBlend) + vToColor * nBlend;
    nalpha = nToAlpha * nBlend + orgcolor->nAlpha().Get() * (1.0f - nBlend);
    SetCornerColours(Me(), vcolor.Get(), nalpha.Get());
  }
  // Each chunk finishes at the next update of its list, without applying
  // its value: whoever ends it shows the bar's value itself.
  void OnClearChunks(ScriptList<ChunkStruct> ChunkList) {
    for (i = 0; i < ChunkList.Size(); i = i + 1) {
      // Reaching the total exactly is enough: the next update adds the frame time and tests with
      // >=, so a chunk ends even in a frame that lasts 0 seconds.
      ChunkList[i.Get()]->nTime() = ChunkList[i.Get()]->nTotalTime().Get();
      ChunkList[i.Get()]->tCleared() = true;
    }
  }
};

// --- The root: waits; initialize_local starts StateReady.
struct BarRoot : B::Block<BarRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() { HANDLER_ENTER_STATE(StateReady); }
  // Sits in the root and writes a property, so a threshold set before the first value is still
  // there when StateMain starts to compare with it.
  void OnSetFullSizePulseValue(float nVal) { Property(kFullPulseThreshold) = nVal; }
};

}  // namespace

}  // namespace spritebar

Script* RegisterSpriteBarScript(int moduleIndex) {
  using namespace spritebar;
  // The set-bar, set-position and interpolated-value messages are each registered for both states,
  // so the state that is running decides how they are answered.
  return RegisterScriptModule<SpriteBar>(
      ScriptModuleHeader("SpriteBar", moduleIndex).Base("Sprite"),
      {
          RootBlock<BarRoot>(),                                                    // 0
          On<&BarRoot::OnInitializeLocal>(kInitializeLocalMessage),                // 1
          On<&BarRoot::OnSetFullSizePulseValue>(kSetFullSizePulseValue),           // 2
          StateBlock<StateReady>("StateReady", kAccessPrivate),                    // 3
          On<&StateReady::OnGetInterpolatedValue>(kGetInterpolatedValue),          // 4
          On<&StateReady::OnSetPos>(kSetPos),                                      // 5
          On<&StateReady::OnSetBar>(kSetBar),                                      // 6
          StateBlock<StateMain>("StateMain", kAccessPrivate),                      // 7
          On<&StateMain::OnSetFullSizePulse>(kSetFullSizePulse),                   // 8
          On<&StateMain::OnGetInterpolatedValue>(kGetInterpolatedValue),           // 9
          On<&StateMain::OnSetPos>(kSetPos),                                       // 10
          On<&StateMain::OnSetBar>(kSetBar),                                       // 11
          On<&StateMain::OnUpdateChunks>(kUpdateChunks),                           // 12
          On<&StateMain::OnUpdateSize>(kUpdateSize),                               // 13
          On<&StateMain::OnUpdatePulse>(kUpdatePulse),                             // 14
          On<&StateMain::OnClearChunks>(kClearChunks),                             // 15
      });
}
