// PlayerCameraCtrlDef (309): its registration against the tables, and its
// four map messages over a real property sequence that keys the four mapped
// properties on the definition: each map moves the sequence to its argument
// and answers what the sequence wrote; a map that is off passes its argument
// through (the acceleration map answers 1).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/assets/sequence/propertysequenceasset.h"
#include "kernel/scenegraph/propertysequence.h"
#include "kernel/scenegraph/propertytrack.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/cameras/camerafixture.h"
#include "tests/support/assetkit.h"
#include "tests/support/registrationcheck.h"

namespace cameratest {
namespace {

// The names in this table are the strings the tests below pass to Set, Get and Send. The three
// _tMap flags default to true, and the last four number properties are the ones the sequence keys.
REGISTRATION_TABLE(309) {
  return {{"PlayerCameraCtrlDef", 309, "Node", nullptr, false, false},
          {{"m_nHeadingMaxSpeed", "number", "2.000000", "control=slider|min=1.0|max=10.0|caption=Heading max speed[rad/s]", 3},
           {"m_nHeadingAccelDuration", "number", "1.000000",
            "control=slider|min=0.0|max=10.0|caption=Heading accel duration [sec]", 3},
           {"m_nHeadingDecelDuration", "number", "2.000000",
            "control=slider|min=0.0|max=10.0|caption=Heading decel duration [sec]", 3},
           {"m_nPitchMaxSpeed", "number", "2.000000", "control=slider|min=1.0|max=10.0|caption=Pitch max speed[rad/s]", 3},
           {"m_nPitchAccelDuration", "number", "1.000000",
            "control=slider|min=0.0|max=10.0|caption=Pitch accel duration [sec]", 3},
           {"m_nPitchDecelDuration", "number", "2.000000",
            "control=slider|min=0.0|max=10.0|caption=Pitch decel duration [sec]", 3},
           {"m_npitchmin", "number", "-0.500000", "control=slider|min=-1.57|max=1.57.0|caption=Min pitch [-pi;pi]", 3},
           {"m_npitchmax", "number", "1.000000", "control=slider|min=-1.57|max=1.57.0|caption=Max pitch [-pi;pi]", 3},
           {"m_nStartPitch", "number", "0.000000", "control=slider|min=-1.57|max=1.57.0|caption=Start pitch", 3},
           {"m_nlookatoffsety", "number", "1.200000", "control=slider|min=0.0|max=2.0|caption=Cam root height", 3},
           {"m_nSpare1", "number", nullptr, nullptr, 3},
           {"m_nSpare2", "number", nullptr, nullptr, 3},
           {"m_nverticalfov", "number", "60.000000", "control=slider|min=10.0|max=100.0|caption=FOV vertical", 3},
           {"_tMapRotVel", "truth", "true", "control=truth", 3},
           {"_tMapRotAccel", "truth", "true", "control=truth", 3},
           {"_tMapRotPrefVel", "truth", "true", "control=truth", 3},
           {"_ePropertySeq", "Entity", nullptr, "control=entityref|caption=Property seq", 3},
           {"_nRotVel", "number", nullptr, "control=string", 3},
           {"_nRotVelMap", "number", nullptr, "control=string|caption=Vel map", 3},
           {"_nRotAccelMap", "number", nullptr, "control=string|caption=Accel map", 3},
           {"_nRotPrefVelMap", "number", nullptr, "control=string|caption=Pref vel map", 3}},
          {{"_root", EXPECT_ROOT, 3, {}, -1, 0, 309},
           {"command_get_rot_vel(number):number", EXPECT_HANDLER, 3, {"nTime:number", "<return>:number"}, 0, 0, 309},
           {"command_map_rot_vel(number):number", EXPECT_HANDLER, 3, {"nVelFactor:number", "<return>:number"}, 0, 0, 309},
           {"command_map_rot_accel(number):number", EXPECT_HANDLER, 3, {"nNormDist:number", "<return>:number"}, 0, 0, 309},
           {"command_map_pref_vel(number):number", EXPECT_HANDLER, 3, {"nPrefVel:number", "<return>:number"}, 0, 0, 309}}};
}

// The sequence's four tracks, linear over one second: each a line of its
// own, so that a value read from the wrong track shows.
struct MapTrack {
  // Property of the definition that the track writes, with its value at the start and at the end
  // of the one-second sequence.
  const char* property;
  float at0;
  float at1;
};
const MapTrack kMapTracks[] = {
    {"_nRotVel", 1.0f, 3.0f}, {"_nRotVelMap", 0.0f, 4.0f}, {"_nRotAccelMap", 0.5f, 1.5f}, {"_nRotPrefVelMap", 2.0f, 0.0f}};
// Works out the expected value from the table alone, without asking the sequence: _nRotVelMap at
// 0.75 is 0 + (4 - 0) * 0.75 = 3. An unknown name fails the test and still returns 0, because
// ADD_FAILURE does not leave the function.
float TrackAt(const char* property, float t) {
  for (const MapTrack& track : kMapTracks) {
    if (std::string(track.property) == property) return track.at0 + (track.at1 - track.at0) * t;
  }
  ADD_FAILURE() << property;
  return 0.0f;
}

class PlayerCameraCtrlDefTest : public CameraTest {
protected:
  // Builds the chain the maps work through: the definition refers to a sequence node, the node
  // plays an asset made in memory, and the asset's entity track points back at the definition by
  // name.
  void SetUp() override {
    CameraTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be checked
    // here before the kit is used.
    ASSERT_FALSE(HasFatalFailure());
    m_assets.reset(new AssetKit());
    // The fixture holds the asset by a raw pointer, so the manager must not release it as
    // unreferenced before the sequence node takes it up.
    m_assets->Manager().SetReleaseUnreferenced(false);
    m_def = Make("PlayerCameraCtrlDef", "player def");
    ASSERT_NE(nullptr, m_def);
    m_sequenceAsset = static_cast<PropertySequenceAsset*>(m_assets->MakeAsset(PropertySequenceAsset::s_type, "maps.sequence"));
    ASSERT_NE(nullptr, m_sequenceAsset);
    // With a duration of one second, a relative position and a key time are the same number, which
    // lets TrackAt use the position directly.
    m_sequenceAsset->SetDuractionSec(1.0f);
    m_sequenceAsset->SetLoadedFrom(1, 0);
    SequenceEntityTrack* def = m_sequenceAsset->AddEntityTrack();
    // Must equal the name given to Make above; it is how the track finds the definition it writes
    // to.
    def->ref.name = "player def";
    for (const MapTrack& map : kMapTracks) {
      PropertyTrack* track = m_sequenceAsset->AddPropertyTrack(def, map.property);
      ASSERT_NE(nullptr, track) << map.property;
      track->interpolation = SEQUENCE_INTERPOLATION_LINEAR;
      // Pairs of time and value. For _nRotPrefVelMap they are {0, 2} and {1, 0}, a falling line.
      const float keys[2][2] = {{0.0f, map.at0}, {1.0f, map.at1}};
      for (const auto& key : keys) {
        PropertyKeyframe* frame = track->AddKeyframe();
        frame->time = key[0];
        SetCellFloat(frame->value, key[1]);
      }
    }
    m_sequence = m_kit->MakeNode("PropertySequenceNode", "maps", m_kit->Scene());
    ASSERT_NE(nullptr, m_sequence);
    Sequence()->SetSequenceByName("maps.sequence");
    // Proves that the name led to the asset built here, so the keys above are the ones being
    // played.
    ASSERT_EQ(static_cast<Entity*>(m_sequenceAsset), Sequence()->GetSequence());
    Set(m_def, "_ePropertySeq", m_sequence);
  }
  // The sequence node lets go of its asset before the asset kit is destroyed, and the base takes
  // the game kit down last. The check on m_sequence covers a SetUp that stopped early, since
  // TearDown runs then as well.
  void TearDown() override {
    if (m_sequence) Sequence()->SetSequenceByName(nullptr);
    m_assets.reset();
    CameraTest::TearDown();
  }
  PropertySequenceNode* Sequence() { return CastToPropertySequenceNode(m_sequence); }
  // Cell 0 receives the answer and cell 1 carries the argument. The send is checked with EXPECT
  // because ASSERT cannot be used in a function that returns a value.
  float Map(const char* message, float argument) {
    ValueCell cells[4] = {};
    CellTraits<float>::Write(cells + 1, argument);
    EXPECT_TRUE(Kit().Send(m_def, message, cells)) << message;
    return CellTraits<float>::Read(cells);
  }

  std::unique_ptr<AssetKit> m_assets;
  PropertySequenceAsset* m_sequenceAsset = nullptr;
  Entity* m_def = nullptr;
  Entity* m_sequence = nullptr;
};

const char* const kGetRotVel = "command_get_rot_vel(number):number";
const char* const kMapRotVel = "command_map_rot_vel(number):number";
const char* const kMapRotAccel = "command_map_rot_accel(number):number";
const char* const kMapPrefVel = "command_map_pref_vel(number):number";

TEST_F(PlayerCameraCtrlDefTest, Registers) { EXPECT_EQ(Lines(), CheckRegisteredModule(309)); }

// Each message with its map on and off: the answer, and the sequence's
// relative position it leaves (a map that is off does not move it).
TEST_F(PlayerCameraCtrlDefTest, TheMapsAnswerThroughTheSequenceOrPassTheirArgument) {
  struct Case {
    const char* message;
    const char* flag;  // null: the message has no switch
    bool on;
    float argument;
    const char* track;  // the property the answer comes from; null: no map
    // Factor put on the track's value; -1 in the cases where a negative argument gives a negative
    // answer.
    float sign;
    float answer;       // without a track
  };
  // For example, -0.75 to the velocity map moves the sequence to 0.75, where the track holds 3,
  // and the answer is -3. The acceleration map is tried switched off with two arguments to show
  // that its 1 does not depend on them.
  const Case cases[] = {
      {kGetRotVel, nullptr, true, 0.25f, "_nRotVel", 1.0f, 0.0f},
      {kMapRotVel, "_tMapRotVel", true, 0.5f, "_nRotVelMap", 1.0f, 0.0f},
      {kMapRotVel, "_tMapRotVel", true, -0.5f, "_nRotVelMap", -1.0f, 0.0f},
      {kMapRotVel, "_tMapRotVel", true, -0.75f, "_nRotVelMap", -1.0f, 0.0f},
      {kMapRotVel, "_tMapRotVel", false, -0.5f, nullptr, 1.0f, -0.5f},
      {kMapRotAccel, "_tMapRotAccel", true, 0.25f, "_nRotAccelMap", 1.0f, 0.0f},
      {kMapRotAccel, "_tMapRotAccel", false, 0.25f, nullptr, 1.0f, 1.0f},
      {kMapRotAccel, "_tMapRotAccel", false, 7.0f, nullptr, 1.0f, 1.0f},
      {kMapPrefVel, "_tMapRotPrefVel", true, 0.75f, "_nRotPrefVelMap", 1.0f, 0.0f},
      {kMapPrefVel, "_tMapRotPrefVel", false, 0.75f, nullptr, 1.0f, 0.75f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.message) + (c.on ? " on " : " off ") + std::to_string(c.argument));
    // The definition is shared by all cases, so each one first turns the three maps back on;
    // otherwise a flag switched off earlier would carry over.
    for (const char* flag : {"_tMapRotVel", "_tMapRotAccel", "_tMapRotPrefVel"}) Set(m_def, flag, true);
    if (c.flag) Set(m_def, c.flag, c.on);
    // No case has an argument of this size, so a sequence that was moved can be told from one that
    // was left alone.
    Sequence()->SetRelPlayPos(0.9f);
    const float answer = Map(c.message, c.argument);
    if (!c.track) {
      EXPECT_FLOAT_EQ(c.answer, answer);
      EXPECT_FLOAT_EQ(0.9f, Sequence()->GetRelPlayPos()) << "a map that is off leaves the sequence";
      continue;
    }
    const float position = c.argument < 0.0f ? -c.argument : c.argument;
    EXPECT_FLOAT_EQ(position, Sequence()->GetRelPlayPos());
    EXPECT_NEAR(c.sign * TrackAt(c.track, position), answer, 1e-5f);
    // The sequence writes the unsigned value and the sign goes on the answer alone: after -0.5 the
    // property holds 2 while the answer is -2.
    EXPECT_NEAR(TrackAt(c.track, position), Get<float>(m_def, c.track), 1e-5f) << "the sequence wrote the definition";
  }
}

// Without a sequence a map answers what its property holds, signed as its
// argument.
TEST_F(PlayerCameraCtrlDefTest, WithoutASequenceTheMapsAnswerTheirStoredValues) {
  Set(m_def, "_ePropertySeq", static_cast<Entity*>(nullptr));
  // Outside the 0 to 4 range of this property's track, so the 9 in the answers can come only from
  // the stored value. The size of the argument no longer matters, just its sign.
  Set(m_def, "_nRotVelMap", 9.0f);
  Set(m_def, "_nRotAccelMap", 0.25f);
  EXPECT_FLOAT_EQ(-9.0f, Map(kMapRotVel, -0.5f));
  EXPECT_FLOAT_EQ(9.0f, Map(kMapRotVel, 0.5f));
  // The acceleration track would have given 1 at 0.5; 0.25 is the value stored above.
  EXPECT_FLOAT_EQ(0.25f, Map(kMapRotAccel, 0.5f));
}

}  // namespace
}  // namespace cameratest
