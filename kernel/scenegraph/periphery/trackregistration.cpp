// The registered script types "Track" and "TrackPoint".
#include "kernel/scenegraph/periphery/track.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatype.h"

namespace {

// Thunks and handlers get an untyped pointer, and the cast checks nothing, so they must be
// registered on the matching type only.
Track* AsTrack(void* object) { return static_cast<Track*>(object); }

// Makes a getter and setter pair named after the methods with Thunk appended, the names the table
// in AddTrackProperties refers to. Truth values cross the script boundary as a byte: a getter
// yields 0 or 1, and a setter takes every nonzero byte as true.
#define VELMAR_TRACK_TRUTH(Getter, Setter)                                   \
  uint8_t Getter##Thunk(void* t) { return AsTrack(t)->Getter() ? 1 : 0; } \
  void Setter##Thunk(void* t, uint8_t v) { AsTrack(t)->Setter(v != 0); }
VELMAR_TRACK_TRUTH(IsLoopingEnabled, EnableLooping)
VELMAR_TRACK_TRUTH(IsPingPongEnabled, EnablePingPong)
VELMAR_TRACK_TRUTH(IsReverseEnabled, EnableReverse)
VELMAR_TRACK_TRUTH(IsConnectEndsEnabled, EnableConnectEnds)
VELMAR_TRACK_TRUTH(IsSplineEnabled, EnableSpline)
VELMAR_TRACK_TRUTH(IsCustomSpeedEnabled, EnableCustomSpeed)
VELMAR_TRACK_TRUTH(IsActive, Activate)
#undef VELMAR_TRACK_TRUTH

float GetFrameRateThunk(void* t) { return AsTrack(t)->GetFrameRate(); }
void SetFrameRateThunk(void* t, float v) { AsTrack(t)->SetFrameRate(v); }
float GetSpeedThunk(void* p) { return static_cast<TrackPoint*>(p)->GetSpeed(); }
void SetSpeedThunk(void* p, float v) { static_cast<TrackPoint*>(p)->SetSpeed(v); }

// Editor buttons whose tools this engine does not have.
void EditorCameraButtonMSG(void*, ValueCell*) {}

// Cell 0 receives the result and the arguments start at cell 1, in the order of the signature
// string in AddTrackMessages. A change to one needs the same change in the other. The call
// finishes before cell 0 is written.
void UpdateTrackingMSG(void* t, ValueCell* a) {
  SetCellFloat(a, AsTrack(t)->UpdateTracking(GetCellEntity(a + 1), GetCellFloat(a + 2), GetCellInt(a + 3),
                                             GetCellFloat(a + 4)));
}
void GetLatestPosMSG(void* t, ValueCell* a) {
  const Vector4& p = AsTrack(t)->GetLatestPosition();
  // The script vector takes three components, so w is dropped.
  SetCellVector(a, Vector(p.x, p.y, p.z));
}
void GetLatestOrientMSG(void* t, ValueCell* a) { SetCellQuat(a, AsTrack(t)->GetLatestOrientation()); }
void GetLatestTrackPointMSG(void* t, ValueCell* a) { SetCellPointer(a, AsTrack(t)->GetLatestTrackPoint()); }
void GetLatestTimeMSG(void* t, ValueCell* a) { SetCellFloat(a, AsTrack(t)->GetLatestTime()); }
void GetNextFrameNodeMSG(void* t, ValueCell* a) {
  // An entity that is not a track point becomes null here, and StepPoint passes null through, so
  // the script gets null back. A step count of 0 returns the point itself, and a negative count
  // walks backwards.
  TrackPoint* point = CastToTrackPoint(GetCellEntity(a + 1));
  SetCellPointer(a, AsTrack(t)->StepPoint(point, GetCellInt(a + 2), GetCellTruth(a + 3)));
}
void GetLatestTangentMSG(void* t, ValueCell* a) {
  const Vector4& d = AsTrack(t)->GetLatestTangent();
  SetCellVector(a, Vector(d.x, d.y, d.z));
}

// Creates the object on the heap and hands it to the caller; the integer argument is ignored.
Entity* TrackFactory(int, EntityType* type) { return new Track(type); }
Entity* TrackPointFactory(int, EntityType* type) { return new TrackPoint(type); }

void AddTrackProperties(EntityType* type) {
  // The 0 to 10 range stands in the control string only; SetFrameRate itself does not clamp.
  // AdvanceSegment holds the place when the resulting rate is not positive.
  type->AddNumberProperty("frameRate", GetFrameRateThunk, "Track::GetFrameRate", SetFrameRateThunk,
                          "Track::SetFrameRate", "control=slider|min=0|max=10", "float");
  // Each row ties a script name to its thunks and their readable names. The script name need not
  // follow the method names: showExample leads to IsActive and Activate. The table is local, but
  // its strings are literals and outlive the call.
  const struct {
    const char* name;
    TruthGetter getter;
    const char* getterName;
    TruthSetter setter;
    const char* setterName;
  } truths[] = {
      {"looping", IsLoopingEnabledThunk, "Track::IsLoopingEnabled", EnableLoopingThunk, "Track::EnableLooping"},
      {"pingPong", IsPingPongEnabledThunk, "Track::IsPingPongEnabled", EnablePingPongThunk, "Track::EnablePingPong"},
      {"reverse", IsReverseEnabledThunk, "Track::IsReverseEnabled", EnableReverseThunk, "Track::EnableReverse"},
      {"connectEnds", IsConnectEndsEnabledThunk, "Track::IsConnectEndsEnabled", EnableConnectEndsThunk,
       "Track::EnableConnectEnds"},
      {"spline", IsSplineEnabledThunk, "Track::IsSplineEnabled", EnableSplineThunk, "Track::EnableSpline"},
      {"customSpeed", IsCustomSpeedEnabledThunk, "Track::IsCustomSpeedEnabled", EnableCustomSpeedThunk,
       "Track::EnableCustomSpeed"},
      {"showExample", IsActiveThunk, "Track::IsActive", ActivateThunk, "Track::Activate"},
  };
  for (const auto& t : truths)
    type->AddTruthProperty(t.name, t.getter, t.getterName, t.setter, t.setterName, "control=truth", "bool");
}

// A signature string lists the argument types in cell order and the result type after the colon.
// The two editor camera messages share one handler that does nothing, so sending them has no
// effect on the track.
void AddTrackMessages(EntityType* type) {
  type->AddMessageHandler("constrainteditorcamera", EditorCameraButtonMSG,
                          "control=button|text=constraint editor camera", "Track::ConstraintEditorCameraMSG");
  type->AddMessageHandler("releaseeditorcamera", EditorCameraButtonMSG, "control=button|text=release editor camera",
                          "Track::ReleaseEditorCameraMSG");
  type->AddMessageHandler("updatetracking(entity,number,integer,number):number", UpdateTrackingMSG, nullptr,
                          "Track::UpdateTrackingMSG");
  type->AddMessageHandler("getlatestpos:vector", GetLatestPosMSG, nullptr, "Track::GetLatestPosMSG");
  type->AddMessageHandler("getlatestorient:quaternion", GetLatestOrientMSG, nullptr, "Track::GetLatestOrientMSG");
  type->AddMessageHandler("getlatesttrackpoint:entity", GetLatestTrackPointMSG, nullptr,
                          "Track::GetLatestTrackPointMSG");
  type->AddMessageHandler("getlatesttime:number", GetLatestTimeMSG, nullptr, "Track::GetLatestTimeMSG");
  type->AddMessageHandler("getnextframenode(entity,integer,truth):entity", GetNextFrameNodeMSG, nullptr,
                          "Track::GetNextFrameNodeMSG");
  type->AddMessageHandler("getlatesttangent:vector", GetLatestTangentMSG, nullptr, "Track::GetLatestTangentMSG");
}

}  // namespace

// Calling this again returns the existing Track type without building anything. That one check
// covers both types, as they are created and deleted together. Factory, properties and messages
// are in place before Finalize is called on each type.
EntityType* RegisterTrackTypes() {
  if (Track::s_type) return Track::s_type;
  EntityType* track = new EntityType("Track", RegisterPivotNodeType());
  Track::s_type = track;
  track->SetFactory(TrackFactory);
  AddTrackProperties(track);
  AddTrackMessages(track);
  track->Finalize();

  EntityType* point = new EntityType("TrackPoint", RegisterPivotNodeType());
  // Until this pointer is set, IsPoint and CastToTrackPoint reject every entity, so a track
  // appears to have no points.
  TrackPoint::s_type = point;
  point->SetFactory(TrackPointFactory);
  point->AddNumberProperty("speed", GetSpeedThunk, "TrackPoint::GetSpeed", SetSpeedThunk, "TrackPoint::SetSpeed",
                           "control=string", "float");
  point->Finalize();
  return track;
}

// Deletes in the reverse order of registration. Clearing the pointers makes CastToTrackPoint
// return null afterwards and lets RegisterTrackTypes build the types anew. The pivot node type
// they derive from is left alone.
void UnregisterTrackTypes() {
  delete TrackPoint::s_type;
  TrackPoint::s_type = nullptr;
  delete Track::s_type;
  Track::s_type = nullptr;
}
