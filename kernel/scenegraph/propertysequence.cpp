/*
 * Plays a sequence asset on a scene node: a play position moves with scene time, and track
 * instances turn it into property values on target entities and into messages to child nodes. The
 * asset is reached through the installed SequenceAssets; without one the node has no name,
 * duration or tracks. UpdateEntityBindings builds the instances, and they must be deleted before
 * the asset is released because they point into its tracks. Play chooses the direction and start,
 * Update advances the position and handles the ends, and SetPlayPos evaluates the instances. The
 * registration at the end exposes this to scripts.
 */
#include "kernel/scenegraph/propertysequence.h"

#include <cmath>

#include "kernel/scenegraph/sceneframe.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"
#include "libs/toolbox/logsink.h"

EntityType* PropertySequenceNode::s_type = nullptr;
// The message ids hold this filler until RegisterPropertySequenceNodeType assigns the real ones.
uint32_t PropertySequenceNode::s_onSequenceStartId = 0xFFFFFFFFu;
uint32_t PropertySequenceNode::s_onSequenceStopId = 0xFFFFFFFFu;
uint32_t PropertySequenceNode::s_commandFireActionId = 0xFFFFFFFFu;

namespace {

// Shared by all sequence nodes and not owned here: replacing it frees nothing. It may be null, so
// each use tests it.
SequenceAssets* g_sequenceAssets = nullptr;
const int kSequenceMemoryCategory = 58;

// Qx . Qy . Qz of Euler angles in degrees.
Quat QuatFromEulerDegrees(float x, float y, float z) {
  // Degrees to half angles in radians: 90 gives 0.7854, whose sine and cosine are both 0.7071, so
  // x = 90 alone yields (0.7071, 0, 0, 0.7071). The axis component is +sin here, while
  // AxisQuaternion uses -sin, so the two cannot be swapped.
  const float toHalfRadians = 3.14159265f / 360.0f;
  const Quat qx(std::sin(x * toHalfRadians), 0.0f, 0.0f, std::cos(x * toHalfRadians));
  const Quat qy(0.0f, std::sin(y * toHalfRadians), 0.0f, std::cos(y * toHalfRadians));
  const Quat qz(0.0f, 0.0f, std::sin(z * toHalfRadians), std::cos(z * toHalfRadians));
  return qx * qy * qz;
}

}  // namespace

SequenceAssets* GetSequenceAssets() { return g_sequenceAssets; }

// Returns the previous object so that the caller can put it back or dispose of it. Nodes release
// their asset through whichever object is installed at that moment, so swap it while no node holds
// a sequence.
SequenceAssets* SetSequenceAssets(SequenceAssets* assets) {
  SequenceAssets* previous = g_sequenceAssets;
  g_sequenceAssets = assets;
  return previous;
}

ActionTrack::ActionTrack() : m_actions(kSequenceMemoryCategory, ALLOCATOR_DEFAULT), m_lastPosition(0.0f) {}

// ---------------------------------------------------------------- instances

PropertyTrackInstance::PropertyTrackInstance(PropertySequenceNode* node, PropertyTrack* track)
    : SequenceTrackInstance(node), m_track(track), m_hasSaved(false) {
  // The cells hold a real value only while m_hasSaved is set.
  for (ValueCell& cell : m_saved) cell = 0;
}

PropertyTrackInstance::~PropertyTrackInstance() { DropSaved(); }

// The flag keeps a saved value from being destroyed twice, since both Bind and the destructor come
// here. The value type is asked of the track, so the track must still exist.
void PropertyTrackInstance::DropSaved() {
  if (m_hasSaved) m_track->GetValueType()->DestroyValue(m_saved);
  m_hasSaved = false;
}

// Remembers the target's present value so that Restore can write it back. The target must be set
// first; without a target or a value type nothing is saved, and an earlier saved value stays.
void PropertyTrackInstance::Bind() {
  Entity* target = m_target.Get();
  DataType* type = m_track->GetValueType();
  if (!target || !type) return;
  DropSaved();
  ValueCell current[kMaxValueCells] = {};
  target->GetProperty(m_track->GetPropertyId(), current);
  // The saved cells are made a valid value of this type before the copy goes into them.
  type->InitValue(m_saved);
  type->CopyValue(current, m_saved);
  m_hasSaved = true;
}

// The saved value is kept after writing, so Restore can be repeated.
void PropertyTrackInstance::Restore() {
  Entity* target = m_target.Get();
  if (target && m_hasSaved) target->SetProperty(m_track->GetPropertyId(), m_saved);
}

void PropertyTrackInstance::Evaluate(float position) {
  Entity* target = m_target.Get();
  DataType* type = m_track->GetValueType();
  if (!target || !type) return;
  ValueCell sample[kMaxValueCells] = {};
  bool wrote = false;
  // When the track has nothing for this position, the property keeps its present value.
  if (!m_track->Evaluate(position, sample, &wrote) || !wrote) return;
  // Quaternion tracks deliver three Euler angles in degrees in the first three cells, while the
  // property takes four cells x, y, z, w. For example (0, 0, 90) becomes (0, 0, 0.7071, 0.7071).
  // The sample holds plain floats here, so this branch has nothing to destroy.
  if (type->GetKind() == DATATYPE_QUATERNION) {
    const Quat q = QuatFromEulerDegrees(GetCellFloat(sample), GetCellFloat(sample + 1), GetCellFloat(sample + 2));
    ValueCell cells[4];
    SetCellFloat(cells, q.x);
    SetCellFloat(cells + 1, q.y);
    SetCellFloat(cells + 2, q.z);
    SetCellFloat(cells + 3, q.w);
    target->SetProperty(m_track->GetPropertyId(), cells);
    return;
  }
  target->SetProperty(m_track->GetPropertyId(), sample);
  // Must come after SetProperty, which reads the sample.
  type->DestroyValue(sample);
}

ActionTrackInstance::ActionTrackInstance(PropertySequenceNode* node, ActionTrack* track)
    : SequenceTrackInstance(node), m_track(track) {}

// The action track is created by UpdateEntityBindings for this instance alone and is owned by it,
// whereas the tracks of a PropertyTrackInstance belong to the asset.
ActionTrackInstance::~ActionTrackInstance() { delete m_track; }

void ActionTrackInstance::Evaluate(float position) {
  const float last = m_track->m_lastPosition;
  const uint32_t fire = PropertySequenceNode::s_commandFireActionId;
  for (SequenceAction& action : m_track->m_actions) {
    // The window includes its start and excludes its end, so consecutive steps do not fire an
    // action twice. With a delay of 0.5, the step from 0.4 to 0.5 does not fire it and the step
    // from 0.5 to 0.6 does. When the position moves backwards the window is empty and nothing
    // fires.
    if (!(last <= action.delay && action.delay < position)) continue;
    // The child and its message are checked again at firing time, since either may have changed
    // after binding.
    Entity* child = action.child.Get();
    if (!child || !child->GetType() || !child->GetType()->HasMessage(fire)) continue;
    // The child receives itself as the entity argument of the message.
    ValueCell argument = 0;
    SetCellPointer(&argument, child);
    child->SendMessage(fire, &argument);
  }
  // Also set on a backward move, so the next forward step counts from the new position.
  m_track->m_lastPosition = position;
}

// ---------------------------------------------------------------- node

PropertySequenceNode::PropertySequenceNode(EntityType* type)
    : PivotNode(type),
      m_playPos(0.0f),
      m_playing(0),
      m_reversed(0),
      m_instances(kSequenceMemoryCategory, ALLOCATOR_DEFAULT),
      m_sequence(nullptr),
      m_loopType(0) {}

PropertySequenceNode::~PropertySequenceNode() {
  // The instances go before the release here too: dropping their saved values still asks the track
  // for its value type.
  DeleteInstances();
  if (m_sequence && g_sequenceAssets) g_sequenceAssets->Release(m_sequence, this);
}

void PropertySequenceNode::DeleteInstances() {
  for (SequenceTrackInstance* instance : m_instances) delete instance;
  m_instances.Clear();
}

const char* PropertySequenceNode::GetSequenceName() const {
  return m_sequence && g_sequenceAssets ? g_sequenceAssets->GetPath(m_sequence) : "";
}

void PropertySequenceNode::SetSequenceByName(const char* path) {
  // The new asset is acquired before the old one is released, so setting the same path again does
  // not let go of it in between. A null or empty path clears the sequence.
  Entity* next = g_sequenceAssets && path && *path ? g_sequenceAssets->Acquire(path, this) : nullptr;
  // The instances point into the old asset's tracks: they go first.
  DeleteInstances();
  if (m_sequence && g_sequenceAssets) g_sequenceAssets->Release(m_sequence, this);
  m_sequence = next;
  UpdateWorldTransform();
}

float PropertySequenceNode::GetDuration() const {
  return m_sequence && g_sequenceAssets ? g_sequenceAssets->GetDuration(m_sequence) : 0.0f;
}

// A bounds update also rebinds the sequence: the instances are rebuilt, and the values the targets
// have at that moment become the saved ones.
void PropertySequenceNode::UpdateWorldBounds() {
  PivotNode::UpdateWorldBounds();
  UpdateEntityBindings();
}

void PropertySequenceNode::UpdateEntityBindings() {
  DeleteInstances();
  SequenceAssets* assets = g_sequenceAssets;
  if (!m_sequence || !assets) return;
  for (int b = 0; b < assets->GetBindingCount(m_sequence); ++b) {
    // May be null. The instances are still created, and Bind and Evaluate then do nothing.
    Entity* target = assets->ResolveBinding(m_sequence, b, this);
    for (int t = 0; t < assets->GetTrackCount(m_sequence, b); ++t) {
      PropertyTrack* track = assets->GetTrack(m_sequence, b, t);
      if (!track) continue;
      PropertyTrackInstance* instance = new PropertyTrackInstance(this, track);
      m_instances.PushBack(instance);
      // The target comes first, because Bind reads its property.
      instance->SetTarget(target);
      instance->Bind();
    }
  }
  // Created before it is known whether any child qualifies: it is deleted again when it stays
  // empty, and otherwise passes to its instance.
  ActionTrack* actions = new ActionTrack();
  const int32_t delayId = GetPropertyId("_ndelay");
  for (Node* child = GetFirstChild(); child; child = child->GetNextSibling()) {
    // A child counts as an action when its type has a script, handles the fire message and has a
    // _ndelay property, which gives its time in the sequence. The id is tested for being negative
    // before HasProperty is asked.
    EntityType* type = child->GetType();
    if (!type || !type->GetScript() || !type->HasMessage(s_commandFireActionId) || delayId < 0 ||
        !type->HasProperty(delayId))
      continue;
    ValueCell delay[kMaxValueCells] = {};
    child->GetProperty(delayId, delay);
    SequenceAction action;
    action.child.Set(child);
    action.delay = GetCellFloat(delay);
    actions->m_actions.PushBack(action);
  }
  if (actions->m_actions.Count() == 0) {
    delete actions;
    return;
  }
  // Added after the property tracks, so at a given position the properties are written before an
  // action's message is sent.
  m_instances.PushBack(new ActionTrackInstance(this, actions));
}

// The position is stored even without a sequence, and it is not clamped to the duration.
void PropertySequenceNode::SetPlayPos(float position) {
  m_playPos = position;
  if (!m_sequence) return;
  for (SequenceTrackInstance* instance : m_instances) instance->Evaluate(m_playPos);
}

float PropertySequenceNode::GetRelPlayPos() const {
  const float duration = GetDuration();
  // A missing sequence or a zero duration gives 0 rather than a division by zero.
  return m_sequence && duration > 0.0f ? m_playPos / duration : 0.0f;
}

void PropertySequenceNode::SetRelPlayPos(float relative) {
  if (m_sequence) SetPlayPos(GetDuration() * relative);
}

// Types 2 and 3 start at the end and run backwards; the others start at 0 and run forwards. The
// position is assigned directly, so the tracks are not evaluated at the starting point here.
void PropertySequenceNode::Play(int loopType) {
  if (!m_sequence) return;
  m_playing = 1;
  m_loopType = loopType;
  if (loopType == 2 || loopType == 3) {
    m_reversed = 1;
    m_playPos = GetDuration();
  } else {
    m_reversed = 0;
    m_playPos = 0.0f;
  }
  for (SequenceTrackInstance* instance : m_instances) instance->Start();
  SendScriptMessage(s_onSequenceStartId, nullptr);
}

void PropertySequenceNode::Play() {
  if (m_sequence && g_sequenceAssets) Play(g_sequenceAssets->GetDefaultLoopType(m_sequence));
}

// Keeps the play position. A run that reaches its end in Update does not pass through here, so it
// sends no OnSequenceStop.
void PropertySequenceNode::Stop() {
  if (!m_sequence) return;
  m_playing = 0;
  for (SequenceTrackInstance* instance : m_instances) instance->Stop();
  SendScriptMessage(s_onSequenceStopId, nullptr);
}

void PropertySequenceNode::OnScenePlay() {
  if (m_autoStart) Play();
}

bool PropertySequenceNode::IsInUpdateRange() {
  // Written as a negated comparison so that NaN, like 0 and negative distances, means no culling.
  if (!(m_updateCullingDistance > 0.0f)) return true;
  SceneFrame* frame = GetSceneFrame();
  if (!frame) return false;
  vec<PivotNode*> cameras(kSequenceMemoryCategory, ALLOCATOR_TEMP);
  frame->CollectRenderCameras(cameras);
  const Vector here = GetWorldPos();
  // One camera nearer than the distance is enough. It is measured to the node's own position, not
  // to its bounds or its targets.
  for (PivotNode* camera : cameras)
    if (camera && (camera->GetWorldPos() - here).Length() < m_updateCullingDistance) return true;
  return false;
}

void PropertySequenceNode::Update() {
  // Out of range the position stands still, and the time missed is not caught up later.
  if (!IsInUpdateRange()) return;
  if (m_playing && m_sequence) {
    const float step = m_speedFactor * GetSceneCurrentDelta();
    const float duration = GetDuration();
    float next = m_reversed ? m_playPos - step : m_playPos + step;
    // Passing an end is handled by loop type: going backwards, 2 stops at 0, 3 jumps to the end
    // and 4 turns round. Landing exactly on an end is an ordinary step, and the turn comes with
    // the next one.
    if (m_reversed && next < 0.0f) {
      switch (m_loopType) {
        case 2: m_playing = 0; SetPlayPos(0.0f); break;
        case 3: SetPlayPos(duration); break;
        case 4: m_reversed = 0; SetPlayPos(0.0f); break;
        default: break;
      }
    } else if (!m_reversed && next > duration) {
      switch (m_loopType) {
        case 0: SetPlayPos(0.0f); break;
        case 1: m_playing = 0; SetPlayPos(duration); break;
        case 4: m_reversed = 1; SetPlayPos(duration); break;
        default: break;
      }
    } else {
      SetPlayPos(next);
    }
  }
  // Reached while stopped as well, but not when the node is out of range.
  for (SequenceTrackInstance* instance : m_instances) instance->Update();
}

PropertySequenceNode* CastToPropertySequenceNode(Entity* entity) {
  if (!entity || !PropertySequenceNode::s_type || !entity->GetType() ||
      !entity->GetType()->IsOfType(PropertySequenceNode::s_type))
    return nullptr;
  return static_cast<PropertySequenceNode*>(entity);
}

// ---------------------------------------------------------------- registration

namespace {

PropertySequenceNode* AsPropertySequenceNode(void* object) { return static_cast<PropertySequenceNode*>(object); }

const char* GetSequenceNameThunk(void* n) { return AsPropertySequenceNode(n)->GetSequenceName(); }
void SetSequenceByNameThunk(void* n, const char* v) { AsPropertySequenceNode(n)->SetSequenceByName(v); }
float GetPlayPosThunk(void* n) { return AsPropertySequenceNode(n)->GetPlayPos(); }
// Positions and speeds that are not finite would play the sequence at no
// time at all: the property keeps its value.
bool AcceptsSequenceTime(PropertySequenceNode* node, const char* property, float value) {
  // Zero and negative values pass; NaN and the infinities are refused.
  if (std::isfinite(value)) return true;
  FormWarning("PropertySequenceNonFiniteTime", "PropertySequenceNode '%s': %s cannot be %f; the value is kept",
              node->GetName() ? node->GetName() : "", property, static_cast<double>(value));
  return false;
}

void SetPlayPosThunk(void* n, float v) {
  // The check belongs to the property, so C++ code that calls SetPlayPos directly is not filtered.
  if (AcceptsSequenceTime(AsPropertySequenceNode(n), "playPos", v)) AsPropertySequenceNode(n)->SetPlayPos(v);
}
float GetRelPlayPosThunk(void* n) { return AsPropertySequenceNode(n)->GetRelPlayPos(); }
void SetRelPlayPosThunk(void* n, float v) {
  if (AcceptsSequenceTime(AsPropertySequenceNode(n), "relPlayPos", v)) AsPropertySequenceNode(n)->SetRelPlayPos(v);
}
float GetSpeedFactorThunk(void* n) { return AsPropertySequenceNode(n)->m_speedFactor; }
void SetSpeedFactorThunk(void* n, float v) {
  if (AcceptsSequenceTime(AsPropertySequenceNode(n), "speedFactor", v)) AsPropertySequenceNode(n)->m_speedFactor = v;
}
uint8_t GetAutoStartThunk(void* n) { return AsPropertySequenceNode(n)->m_autoStart; }
void SetAutoStartThunk(void* n, uint8_t v) { AsPropertySequenceNode(n)->m_autoStart = v ? 1 : 0; }
float GetCullingThunk(void* n) { return AsPropertySequenceNode(n)->m_updateCullingDistance; }
void SetCullingThunk(void* n, float v) { AsPropertySequenceNode(n)->m_updateCullingDistance = v; }

void PlayOverrideLoopMsg(void* n, ValueCell* a) { AsPropertySequenceNode(n)->Play(GetCellInt(a)); }
void PlayMsg(void* n, ValueCell*) { AsPropertySequenceNode(n)->Play(); }
void StopMsg(void* n, ValueCell*) { AsPropertySequenceNode(n)->Stop(); }
void UpdateTrackBindingsMsg(void* n, ValueCell*) { AsPropertySequenceNode(n)->UpdateEntityBindings(); }
// An editor tool; nothing in the runtime.
void EditMsg(void*, ValueCell*) {}
// Hands out the node's own pointer without acquiring the asset for the caller; it is null when no
// sequence is set.
void GetSequenceAsEntity(void* n, ValueCell* a) { SetCellPointer(a, AsPropertySequenceNode(n)->GetSequence()); }

Entity* PropertySequenceNodeFactory(int, EntityType* type) { return new PropertySequenceNode(type); }

}  // namespace

EntityType* RegisterPropertySequenceNodeType() {
  if (PropertySequenceNode::s_type) return PropertySequenceNode::s_type;
  // Registers PivotNode first if that has not happened yet.
  EntityType* type = new EntityType("PropertySequenceNode", RegisterPivotNodeType());
  PropertySequenceNode::s_type = type;
  type->SetFactory(PropertySequenceNodeFactory);
  type->AddStringProperty("sequence", GetSequenceNameThunk, "PropertySequenceNode::GetSequenceName",
                          SetSequenceByNameThunk, "PropertySequenceNode::SetSequenceByName",
                          "control=resource|type=*.sequence", "const char*");
  type->AddNumberProperty("playPos", GetPlayPosThunk, "PropertySequenceNode::GetPlayPos", SetPlayPosThunk,
                          "PropertySequenceNode::SetPlayPos", nullptr, "float");
  // The slider limits are part of the control string; SetRelPlayPos does not clamp, so a script
  // can set 1.5.
  type->AddNumberProperty("relPlayPos", GetRelPlayPosThunk, "PropertySequenceNode::GetRelPlayPos", SetRelPlayPosThunk,
                          "PropertySequenceNode::SetRelPlayPos", "control=slider|min=0.0|max=1.0", "float");
  type->AddNumberProperty("speedFactor", GetSpeedFactorThunk, "PropertySequenceNode::GetSpeedFactor",
                          SetSpeedFactorThunk, "PropertySequenceNode::SetSpeedFactor",
                          "control=slider|min=-5.0|max=5.0", "float");
  type->AddTruthProperty("autoStart", GetAutoStartThunk, "PropertySequenceNode::GetAutoStart", SetAutoStartThunk,
                         "PropertySequenceNode::SetAutoStart", "control=truth|caption=Start On Play", "bool");
  type->AddNumberProperty("updateCullingDistance", GetCullingThunk, "PropertySequenceNode::GetUpdateCullingDistance",
                          SetCullingThunk, "PropertySequenceNode::SetUpdateCullingDistance", "control=spinner",
                          "float");
  type->AddMessageHandler("PlayOverrideLoop(integer)", PlayOverrideLoopMsg, nullptr,
                          "PropertySequenceNode::PlayOverrideLoopMsg");
  type->AddMessageHandler("Play", PlayMsg, "control=button|text=Play", "PropertySequenceNode::PlayMsg");
  type->AddMessageHandler("Stop", StopMsg, "control=button|text=Stop", "PropertySequenceNode::StopMsg");
  type->AddMessageHandler("UpdateEntityBindings", UpdateTrackBindingsMsg, "control=button|text=UpdateBindings",
                          "PropertySequenceNode::UpdateTrackBindingsMsg");
  type->AddMessageHandler("Edit", EditMsg, "control=button|text=Edit", "PropertySequenceNode::EditMsg");
  type->AddMessageHandler("GetSequenceAsset:entity", GetSequenceAsEntity, nullptr,
                          "PropertySequenceNode::GetSequenceAsEntity");
  PropertySequenceNode::s_onSequenceStartId = type->AddMessage("OnSequenceStart");
  PropertySequenceNode::s_onSequenceStopId = type->AddMessage("OnSequenceStop");
  // Registered globally and not added to this type, because the children receive this message, not
  // the sequence node.
  PropertySequenceNode::s_commandFireActionId =
      static_cast<uint32_t>(RegisterMessageSignature("command_fire_action(entity)"));
  type->Finalize();
  return type;
}

void UnregisterPropertySequenceNodeType() {
  delete PropertySequenceNode::s_type;
  PropertySequenceNode::s_type = nullptr;
}
