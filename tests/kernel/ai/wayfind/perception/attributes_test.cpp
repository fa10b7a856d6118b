/*
 * Checks the entity and action attributes of the Nav kernel: their defaults, setter ranges, copy
 * rules, the cached outline and the field of view test. Attributes come either straight from a
 * record's factory, for tests of a lone attribute, or from an entity's CreateAttribute, for tests
 * where one attribute reads others through the entity. Default lengths depend on the current
 * world's metre, so a test that calls MakeWorld expects scaled numbers and one that doesn't
 * expects plain metres. The outline test is one long sequence in which each step relies on the
 * pose the previous rebuild stored.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "kernel/ai/wayfind/kernel/angles.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/perception/actionattributes.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "tests/kernel/ai/wayfind/worldtestkit.h"

namespace {

// An entity whose pose the test sets.
class PosedEntity : public RecordingEntity {
 public:
  PosedEntity() : RecordingEntity("posed", nullptr) {}
  // Writes the base members directly, so nothing is notified; an outline keeps its old points
  // until its next Update.
  void Pose(const Nav::CVector& position, const Nav::CVector& front) {
    m_position = position;
    m_front = front;
  }
};

// The cast is unchecked, so T must be the class the record's factory builds. The caller owns the
// result.
template <class T>
T* MakeAttributeOf(const Nav::CEntityAttributeClass& record) {
  return static_cast<T*>(record.GetFactory()());
}

// Each instantiation has the same signature whatever T is, which lets a table hold readers for
// different attribute classes as plain function pointers.
template <class T>
float MeasureOf(const Nav::CEntityAttribute& attribute) {
  return static_cast<const T&>(attribute).GetValue();
}

template <class T>
Nav::CVector PointOf(const Nav::CEntityAttribute& attribute) {
  return static_cast<const T&>(attribute).GetValue();
}

class AttributeTest : public WayfindWorldTest {};

TEST_F(AttributeTest, FactoriesGiveTheDefaultsInTheCurrentWorldsMetres) {
  // The world must exist before any factory runs, because the defaults are scaled when the
  // attribute is made. One metre is 2 units here.
  ASSERT_NE(nullptr, MakeWorld(WorldXml("", "10", "16", "2")));
  struct MetricDefault {
    const Nav::CEntityAttributeClass* record;
    float (*read)(const Nav::CEntityAttribute&);
    float expected;
  };
  // Height is 1.8 x 2 = 3.6 and width 0.7 x 2 = 1.4; the unscaled 1.8 and 0.7 appear in the tests
  // that make no world.
  const MetricDefault metric[] = {{&Nav::g_CEntityHeightRecord, MeasureOf<Nav::CEntityHeight>, 3.6f},
                                  {&Nav::g_CEntityLengthRecord, MeasureOf<Nav::CEntityLength>, 1.4f},
                                  {&Nav::g_CEntityWidthRecord, MeasureOf<Nav::CEntityWidth>, 1.4f},
                                  {&Nav::g_CEntityMaxSpeedRecord, MeasureOf<Nav::CEntityMaxSpeed>, 1.0f}};
  for (const MetricDefault& m : metric) {
    std::unique_ptr<Nav::CEntityAttribute> attribute(m.record->GetFactory()());
    EXPECT_EQ(m.record, attribute->GetClass()) << m.record->GetName();
    EXPECT_FLOAT_EQ(m.expected, m.read(*attribute)) << m.record->GetName();
  }
  std::unique_ptr<Nav::CEntityVisualAcuteness> sight(
      MakeAttributeOf<Nav::CEntityVisualAcuteness>(Nav::g_CEntityVisualAcutenessRecord));
  // The range is a length and scales, 100 x 2 = 200.
  EXPECT_FLOAT_EQ(200.0f, sight->GetRange());
  EXPECT_FLOAT_EQ(60.0f, sight->GetAngle());
  std::unique_ptr<Nav::CEntityTeamSide> side(MakeAttributeOf<Nav::CEntityTeamSide>(Nav::g_CEntityTeamSideRecord));
  EXPECT_EQ(-1, side->GetValue());
  std::unique_ptr<Nav::CEntityCanFly> fly(MakeAttributeOf<Nav::CEntityCanFly>(Nav::g_CEntityCanFlyRecord));
  EXPECT_FALSE(fly->GetValue());
  struct PointDefault {
    const Nav::CEntityAttributeClass* record;
    Nav::CVector (*read)(const Nav::CEntityAttribute&);
  };
  const PointDefault points[] = {{&Nav::g_CEntityHeadDirectionRecord, PointOf<Nav::CEntityHeadDirection>},
                                 {&Nav::g_CEntityEyePositionRecord, PointOf<Nav::CEntityEyePosition>},
                                 {&Nav::g_CEntityTorsoOrientationRecord, PointOf<Nav::CEntityTorsoOrientation>},
                                 {&Nav::g_CEntityKneePositionRecord, PointOf<Nav::CEntityKneePosition>},
                                 {&Nav::g_CEntityGunPositionRecord, PointOf<Nav::CEntityGunPosition>}};
  for (const PointDefault& p : points) {
    std::unique_ptr<Nav::CEntityAttribute> point(p.record->GetFactory()());
    EXPECT_EQ(p.record, point->GetClass());
    // A squared length of zero means all three coordinates are zero, so one comparison covers the
    // whole vector.
    EXPECT_EQ(0.0f, Nav::PointSquaredLength(p.read(*point))) << p.record->GetName();
  }
  // The registry order gives the slots.
  EXPECT_EQ(0, Nav::g_CEntityHeightRecord.GetIndex());
  EXPECT_EQ(10, Nav::g_CEntityOutlineRecord.GetIndex());
  EXPECT_EQ(13, Nav::g_CEntityGunPositionRecord.GetIndex());
  // Entity and action records are numbered separately: index 10 is the outline among the former
  // and the acceleration among the latter.
  EXPECT_EQ(10, Nav::g_CActionAccelerationRecord.GetIndex());
}

// Relies on no world being current, so one left over from an earlier test would change the result.
TEST_F(AttributeTest, WithoutAWorldOneMeterIsOne) {
  std::unique_ptr<Nav::CEntityHeight> height(MakeAttributeOf<Nav::CEntityHeight>(Nav::g_CEntityHeightRecord));
  EXPECT_FLOAT_EQ(1.8f, height->GetValue());
}

TEST_F(AttributeTest, SettersAndCopiesKeepTheirRanges) {
  std::unique_ptr<Nav::CEntityWidth> width(MakeAttributeOf<Nav::CEntityWidth>(Nav::g_CEntityWidthRecord));
  // A negative value is refused and the default 0.7 stays, while zero is accepted.
  width->SetNonNegative(-1.0f);
  EXPECT_FLOAT_EQ(0.7f, width->GetValue());
  width->SetNonNegative(0.0f);
  EXPECT_EQ(0.0f, width->GetValue());

  std::unique_ptr<Nav::CEntityVisualAcuteness> sight(
      MakeAttributeOf<Nav::CEntityVisualAcuteness>(Nav::g_CEntityVisualAcutenessRecord));
  // Pairs of input and expected angle: values are clamped to 0..180 rather than refused, unlike
  // the negative measures.
  const float angles[][2] = {{-5.0f, 0.0f}, {200.0f, 180.0f}, {45.0f, 45.0f}};
  for (const auto& a : angles) {
    sight->SetAngle(a[0]);
    EXPECT_EQ(a[1], sight->GetAngle()) << a[0];
  }
  std::unique_ptr<Nav::CEntityVisualAcuteness> other(
      MakeAttributeOf<Nav::CEntityVisualAcuteness>(Nav::g_CEntityVisualAcutenessRecord));
  // Here the setter acts on the range, not the angle: -4 is refused and 100 remains.
  other->SetNonNegative(-4.0f);
  EXPECT_FLOAT_EQ(100.0f, other->GetRange());
  other->SetAngle(10.0f);
  sight->CopyFrom(*other);
  EXPECT_EQ(10.0f, sight->GetAngle());
  EXPECT_FLOAT_EQ(100.0f, sight->GetRange());
  // Another class changes nothing.
  sight->CopyFrom(*width);
  EXPECT_EQ(10.0f, sight->GetAngle());
  std::unique_ptr<Nav::CEntityHeight> height(MakeAttributeOf<Nav::CEntityHeight>(Nav::g_CEntityHeightRecord));
  // Both hold a single float, yet the copy goes by attribute class: the width is 0 at this point
  // and the height stays 1.8.
  height->CopyFrom(*width);
  EXPECT_FLOAT_EQ(1.8f, height->GetValue());
  std::unique_ptr<Nav::CEntityWidth> wider(MakeAttributeOf<Nav::CEntityWidth>(Nav::g_CEntityWidthRecord));
  wider->SetNonNegative(5.0f);
  width->CopyFrom(*wider);
  EXPECT_EQ(5.0f, width->GetValue());
}

TEST_F(AttributeTest, ActionAttributesStartUnsetAndCopyWithinTheirRanges) {
  std::unique_ptr<Nav::CActionSteering> steering(
      static_cast<Nav::CActionSteering*>(Nav::g_CActionSteeringRecord.GetFactory()()));
  std::unique_ptr<Nav::CActionSteering> source(
      static_cast<Nav::CActionSteering*>(Nav::g_CActionSteeringRecord.GetFactory()()));
  EXPECT_FALSE(steering->IsSet());
  steering->SetValue(0.25f);
  // Clear drops only the set flag. The 0.25 survives underneath, which is what the refused copy of
  // 1.5 falls back on.
  steering->Clear();
  source->SetValue(1.5f);
  steering->CopyFrom(*source);
  EXPECT_EQ(0.25f, steering->GetValue()) << "out of range: the old value stays";
  EXPECT_TRUE(steering->IsSet()) << "but the attribute is set";
  // The lower end, -1, belongs to the allowed range, so this copy goes through.
  source->SetValue(-1.0f);
  steering->CopyFrom(*source);
  EXPECT_EQ(-1.0f, steering->GetValue());

  std::unique_ptr<Nav::CActionShoot> shoot(static_cast<Nav::CActionShoot*>(Nav::g_CActionShootRecord.GetFactory()()));
  std::unique_ptr<Nav::CActionShoot> aim(static_cast<Nav::CActionShoot*>(Nav::g_CActionShootRecord.GetFactory()()));
  EXPECT_EQ(0.0f, Nav::PointSquaredLength(shoot->GetValue().direction));
  Nav::CShootOrder order;
  order.direction = Nav::CVector(0.0f, 0.0f, 1.0f);
  order.aimedPoint = Nav::CVector(1.0f, 2.0f, 3.0f);
  order.fire = true;
  aim->SetValue(order);
  shoot->CopyFrom(*aim);
  EXPECT_TRUE(shoot->IsSet());
  EXPECT_TRUE(shoot->GetValue().fire);
  EXPECT_EQ(3.0f, shoot->GetValue().aimedPoint.z);
  // Clearing first makes the next check meaningful: steering is set, so a copy that ignored the
  // class would raise the flag again.
  shoot->Clear();
  shoot->CopyFrom(*steering);
  EXPECT_FALSE(shoot->IsSet()) << "another class changes nothing";
}

TEST_F(AttributeTest, TheOutlineIsARectangleRedoneAfterAMoveOrATurn) {
  Nav::CWorld* world = MakeWorld(WorldXml("", "10", "16", "2"));
  ASSERT_NE(nullptr, world);
  PosedEntity entity;
  static_cast<Nav::CEntityLength*>(entity.CreateAttribute(&Nav::g_CEntityLengthRecord))->SetValue(2.0f);
  static_cast<Nav::CEntityWidth*>(entity.CreateAttribute(&Nav::g_CEntityWidthRecord))->SetValue(1.0f);
  Nav::CEntityOutline* outline =
      static_cast<Nav::CEntityOutline*>(entity.CreateAttribute(&Nav::g_CEntityOutlineRecord));
  ASSERT_NE(nullptr, outline);
  // Five points close the rectangle: the last repeats the first.
  EXPECT_EQ(5, outline->GetStoredPointCount());
  EXPECT_EQ(8, outline->GetStoredEdgeCount());
  EXPECT_FALSE(outline->IsUpdated());
  entity.Pose(Nav::CVector(), Nav::CVector(0.0f, 0.0f, 1.0f));
  outline->Update(entity);
  EXPECT_TRUE(outline->IsUpdated());
  // With the front along +z, half the width (0.5) lies along x and half the length (1) along z.
  const float expected[5][3] = {{-0.5f, 0, 1}, {-0.5f, 0, -1}, {0.5f, 0, -1}, {0.5f, 0, 1}, {-0.5f, 0, 1}};
  auto expectPoints = [&](const float(&points)[5][3], float dx, const char* when) {
    for (int i = 0; i < 5; ++i) {
      EXPECT_FLOAT_EQ(points[i][0] + dx, outline->GetPoints()[i].x) << when << " " << i;
      EXPECT_FLOAT_EQ(points[i][1], outline->GetPoints()[i].y) << when << " " << i;
      EXPECT_FLOAT_EQ(points[i][2], outline->GetPoints()[i].z) << when << " " << i;
    }
  };
  expectPoints(expected, 0.0f, "first");
  // 0.1 x OneMeter is 0.2: a move of 0.15 and a turn of cosine 0.995 keep it.
  const float c = 0.995f, s = std::sqrt(1.0f - c * c);
  entity.Pose(Nav::CVector(0.15f, 0.0f, 0.0f), Nav::CVector(s, 0.0f, c));
  outline->Update(entity);
  expectPoints(expected, 0.0f, "kept");
  // The distance counts from the pose of the last rebuild, not of the last Update: 0.25 from the
  // origin passes 0.2, though the step from 0.15 is only 0.10.
  entity.Pose(Nav::CVector(0.25f, 0.0f, 0.0f), Nav::CVector(0.0f, 0.0f, 1.0f));
  outline->Update(entity);
  expectPoints(expected, 0.25f, "moved");
  // A turn to +x (cosine 0 with the last): the rectangle turns.
  entity.Pose(Nav::CVector(0.25f, 0.0f, 0.0f), Nav::CVector(1.0f, 0.0f, 0.0f));
  outline->Update(entity);
  // The position is unchanged, so the turn alone causes the rebuild. Corner 0 lies 1 ahead, now x
  // = 0.25 + 1 = 1.25, and its sideways -0.5 in x becomes +0.5 in z.
  EXPECT_FLOAT_EQ(1.25f, outline->GetPoints()[0].x);
  EXPECT_FLOAT_EQ(0.5f, outline->GetPoints()[0].z);
  // A torso orientation wins over the front.
  Nav::CEntityTorsoOrientation* torso =
      static_cast<Nav::CEntityTorsoOrientation*>(entity.CreateAttribute(&Nav::g_CEntityTorsoOrientationRecord));
  torso->SetValue(Nav::CVector(0.0f, 0.0f, 1.0f));
  // The front still points to +x, which would put corner 0 at (1, 0, 0.5); getting the first
  // rectangle back shows the torso was used.
  entity.Pose(Nav::CVector(), Nav::CVector(1.0f, 0.0f, 0.0f));
  outline->Update(entity);
  expectPoints(expected, 0.0f, "torso");
  // A copy takes the points and the pose.
  std::unique_ptr<Nav::CEntityOutline> copy(static_cast<Nav::CEntityOutline*>(Nav::CEntityOutline::Create()));
  copy->CopyFrom(*outline);
  ASSERT_EQ(5, copy->GetStoredPointCount());
  EXPECT_TRUE(copy->IsUpdated());
  EXPECT_FLOAT_EQ(-0.5f, copy->GetPoints()[4].x);
}

TEST_F(AttributeTest, TheFieldOfViewFollowsTheAttributesOrSeesEverything) {
  PosedEntity entity;
  entity.Pose(Nav::CVector(0.0f, 0.0f, 0.0f), Nav::CVector(0.0f, 0.0f, 1.0f));
  const Nav::CVector behind(0.0f, 0.0f, -50.0f);
  const Nav::CVector ahead(0.0f, 0.0f, 1000.0f);
  EXPECT_TRUE(Nav::IsInFieldOfView(behind, &entity)) << "without attributes: everything";
  // A null entity sees nothing, whereas an entity lacking the attributes sees everything.
  EXPECT_FALSE(Nav::IsInFieldOfView(ahead, nullptr));
  Nav::CEntityVisualAcuteness* sight =
      static_cast<Nav::CEntityVisualAcuteness*>(entity.CreateAttribute(&Nav::g_CEntityVisualAcutenessRecord));
  // The two points lie 180 and 0 degrees off the front, well clear of the limit on either side.
  sight->SetAngle(30.0f);
  EXPECT_FALSE(Nav::IsInFieldOfView(behind, &entity));
  // The point is 1000 away, past the default range of 100, and still counts as seen.
  EXPECT_TRUE(Nav::IsInFieldOfView(ahead, &entity)) << "no distance limit";
  static_cast<Nav::CEntityHeadDirection*>(entity.CreateAttribute(&Nav::g_CEntityHeadDirectionRecord))
      ->SetValue(Nav::CVector(0.0f, 0.0f, -1.0f));
  EXPECT_TRUE(Nav::IsInFieldOfView(behind, &entity)) << "the head turned round";
  // Until now the entity's position served as the eye. From z = -100 looking along -z, the point
  // at -50 is 50 units behind the gaze.
  static_cast<Nav::CEntityEyePosition*>(entity.CreateAttribute(&Nav::g_CEntityEyePositionRecord))
      ->SetValue(Nav::CVector(0.0f, 0.0f, -100.0f));
  EXPECT_FALSE(Nav::IsInFieldOfView(behind, &entity)) << "seen from eyes beyond it";
}

}  // namespace
