/*
 * These tests build small perception worlds from XML keys and check how a filter definition is
 * read and which entities it then shuts out. MakeFilters wraps the filter XML in a world with one
 * distance info and one profile, and Excludes drops an entity at a point and asks a named filter
 * for its verdict. The first tests look at parsed values and single verdicts; the last one runs a
 * frame and shows the effect on stored distances. Filters are fetched by name from the manager, so
 * a filter refused at load shows up as a null lookup.
 */
#include "kernel/ai/wayfind/perception/entityinfofilter.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/perception/entityinfo.h"
#include "kernel/ai/wayfind/perception/entityprofile.h"
#include "tests/kernel/ai/wayfind/perception/perceptiontestkit.h"

namespace {

class EntityInfoFilterTest : public PerceptionWorldTest {
protected:
  // A world whose manager defines the filters (and, for the filters to be
  // read, one profile).
  Nav::CEntityInfoManager* MakeFilters(const std::string& filters, const char* oneMeter = "1") {
    // The Update task is listed because a manager with profiles is refused without it. The
    // oneMeter text sets the world scale by which filter lengths are multiplied.
    MakePerceptionWorld(
        PerceptionKeys(InfoDefinition("Dist", "CDistanceEntityInfo", "<ComputeWith>P</ComputeWith>"),
                       ProfileXml("P", "4", {"Dist"}), filters),
        "16", "10", "<Aperiodic Name=\"CEntityInfoManager::Update\"/>", oneMeter);
    return Manager();
  }
  // The entity has neither name nor profile, so only its position matters to the verdict. It stays
  // in the world after the call. The filter must have loaded, because the lookup result is used
  // without a null test.
  bool Excludes(const char* filter, const Nav::CVector& at) {
    PerceptionTestEntity* entity = AddEntity(nullptr, nullptr, at);
    return Manager()->GetFilter(filter)->ExcludeEntity(nullptr, entity);
  }
};

// The keys are pasted in unescaped, so they must already be well-formed XML. An empty name still
// writes the Name attribute.
std::string FilterXml(const char* name, const char* className, const std::string& keys) {
  return "<Filter Name=\"" + std::string(name) + "\"><Class>" + className + "</Class>" + keys + "</Filter>";
}

// Right, Up and Front end up in x, y and z: the triple 1, 2, 3 for EyePosition is read back below
// with y 2 and z 3.
std::string FilterTriple(const char* key, const char* right, const char* up, const char* front) {
  return std::string("<") + key + "><Right>" + right + "</Right><Up>" + up + "</Up><Front>" + front + "</Front></" +
         key + ">";
}

// Eight filters are written and five survive. The one with an empty name, the one with the unknown
// key Radius and the one with an unknown class are dropped singly, without costing the manager or
// their neighbours.
TEST_F(EntityInfoFilterTest, KeysFallBackOutOfRange) {
  Nav::CEntityInfoManager* manager = MakeFilters(
      FilterXml("Wide", "CFrustumFilter", "<Angle>120</Angle><NearClip>-1</NearClip><FarClip>0</FarClip>") +
      FilterXml("Scaled", "CFrustumFilter",
                "<Angle>30</Angle><NearClip>2</NearClip><FarClip>8</FarClip>" + FilterTriple("EyePosition", "1", "2", "3") +
                    "<At><Up>1</Up><Right>0</Right><Front>0</Front></At>") +
      FilterXml("Default", "CDistanceFilter", "<Distance>-1</Distance><ReferencePoint><Right>4</Right></ReferencePoint>") +
      FilterXml("Near", "CDistanceFilter", "<distance>3</distance>" + FilterTriple("referencepoint", "1", "0", "-1")) +
      FilterXml("", "CDistanceFilter", "") + FilterXml("Bad", "CDistanceFilter", "<Radius>3</Radius>") +
      FilterXml("Unknown", "CNoSuchFilter", "") + FilterXml("All", "CUnconditionalFilter", "<_x>1</_x>"),
      "2");
  ASSERT_NE(nullptr, manager);
  EXPECT_EQ(5u, manager->GetFilters().GetCount());
  const Nav::CFrustumFilter* wide = static_cast<const Nav::CFrustumFilter*>(manager->GetFilter("wide"));
  ASSERT_NE(nullptr, wide);
  // An angle of 120 is out of range and gives the default 45 rather than the nearest limit. The
  // negative NearClip likewise becomes 0.
  EXPECT_FLOAT_EQ(45, wide->GetAngle());
  EXPECT_FLOAT_EQ(0, wide->GetNearClip());
  EXPECT_FLOAT_EQ(30, wide->GetFarClip());  // 15 x OneMeter 2
  // With no At key the view direction is straight ahead, (0, 0, 1).
  EXPECT_FLOAT_EQ(1, wide->GetAt().z);
  const Nav::CFrustumFilter* scaled = static_cast<const Nav::CFrustumFilter*>(manager->GetFilter("Scaled"));
  // Angles are not lengths, so 30 stays 30 while the clips double with OneMeter: 2 becomes 4 and 8
  // becomes 16.
  EXPECT_FLOAT_EQ(30, scaled->GetAngle());
  EXPECT_FLOAT_EQ(4, scaled->GetNearClip());
  EXPECT_FLOAT_EQ(16, scaled->GetFarClip());
  // The eye position is not scaled by OneMeter: Front 3 is still 3 in a world where one metre is 2
  // units.
  EXPECT_FLOAT_EQ(3, scaled->GetEye().z);
  EXPECT_FLOAT_EQ(2, scaled->GetEye().y);
  // At lists Up before Right, which shows that the parts are matched by name and not by order.
  EXPECT_FLOAT_EQ(1, scaled->GetAt().y);
  const Nav::CDistanceFilter* fallback = static_cast<const Nav::CDistanceFilter*>(manager->GetFilter("Default"));
  EXPECT_FLOAT_EQ(10000, fallback->GetSquaredDistance());  // (50 x 2)^2
  // A triple lacking a part is not half read: Right 4 is given without Up and Front, and x is
  // still 0.
  EXPECT_FLOAT_EQ(0, fallback->GetReferencePoint().x);
  const Nav::CDistanceFilter* near = static_cast<const Nav::CDistanceFilter*>(manager->GetFilter("Near"));
  // Keys match whatever their case, and the distance is scaled before it is squared: (3 x 2)^2 =
  // 36.
  EXPECT_FLOAT_EQ(36, near->GetSquaredDistance());
  EXPECT_FLOAT_EQ(-1, near->GetReferencePoint().z);
  EXPECT_EQ(nullptr, manager->GetFilter("Bad"));
  // A key starting with an underscore is ignored, so _x does not cost this filter its place as
  // Radius did for Bad.
  EXPECT_NE(nullptr, manager->GetFilter("All"));
}

TEST_F(EntityInfoFilterTest, FrustumCutsAConeWithAHole) {
  ASSERT_NE(nullptr,
            MakeFilters(FilterXml("Wide", "CFrustumFilter", "<Angle>90</Angle>") +
                        FilterXml("Holed", "CFrustumFilter", "<NearClip>2</NearClip><FarClip>15</FarClip>") +
                        FilterXml("Flat", "CFrustumFilter", "<At><Right>0</Right><Front>1</Front></At>") +
                        FilterXml("Default", "CDistanceFilter", "<Distance>-1</Distance>") +
                        FilterXml("Point", "CDistanceFilter", "<Distance>0</Distance>" + FilterTriple("ReferencePoint", "1", "1", "1")) +
                        FilterXml("Three", "CDistanceFilter", "<Distance>3</Distance>")));
  struct ExcludeCase {
    const char* filter;
    Nav::CVector at;
    bool excluded;
  };
  // Limits are inclusive. At a 90 degree angle a point exactly beside the eye is kept, and with
  // Distance 3 a point at 3 is kept because 9 does not exceed 9. Distances are compared as squares
  // over all three axes: (2, 2, 2) gives 12 and is out although no axis reaches 3, and (30, 30,
  // 30) gives 2700 against 2500.
  const ExcludeCase cases[] = {
      {"Wide", Nav::CVector(5, 0, 0), false},     // beside the eye
      {"Wide", Nav::CVector(0, 0, 14), false},
      {"Wide", Nav::CVector(0, 0, -1), true},     // behind
      {"Wide", Nav::CVector(0, 0, 16), true},     // beyond FarClip 15
      {"Holed", Nav::CVector(0, 0, 1), true},     // inside the near cone
      {"Holed", Nav::CVector(0, 0, 5), false},
      {"Holed", Nav::CVector(10, 0, 1), true},    // outside 45 degrees
      {"Flat", Nav::CVector(0, 0, 5), true},      // the direction became (0, 0, 0)
      {"Flat", Nav::CVector(3, 1, -2), true},
      {"Default", Nav::CVector(49, 0, 0), false}, // 2500
      {"Default", Nav::CVector(30, 30, 30), true},
      {"Point", Nav::CVector(1, 1, 1), false},
      {"Point", Nav::CVector(1, 1, 1.001f), true},
      {"Three", Nav::CVector(3, 0, 0), false},
      {"Three", Nav::CVector(4, 0, 0), true},     // x alone is enough
      {"Three", Nav::CVector(2, 2, 2), true},
  };
  for (const ExcludeCase& c : cases)
    EXPECT_EQ(c.excluded, Excludes(c.filter, c.at)) << c.filter << " " << c.at.x << " " << c.at.y << " " << c.at.z;
}

TEST_F(EntityInfoFilterTest, UnconditionalFilterStopsTheBackgroundOnly) {
  ASSERT_NE(nullptr, MakeFilters(FilterXml("All", "CUnconditionalFilter", "")));
  // All three questions get true even for null arguments, so the answer cannot depend on the
  // entities passed.
  Nav::CEntityInfoFilter* all = Manager()->GetFilter("All");
  EXPECT_TRUE(all->ExcludeAll(nullptr));
  EXPECT_TRUE(all->ExcludeEntity(nullptr, nullptr));
  EXPECT_TRUE(all->ExcludePair(nullptr, nullptr, nullptr));
}

// Filters restrict which values the rotation recomputes: an entity beyond
// the distance filter keeps no value; MaxFilter 0 takes no filter at all.
TEST_F(EntityInfoFilterTest, FilteredRowsAreNotComputedInTheBackground) {
  // Text after the bar in a profile's reference holds keys for that profile alone, so Q overrides
  // the shared Dist definition while P takes it with its filter.
  MakePerceptionWorld(PerceptionKeys(
      InfoDefinition("Dist", "CDistanceEntityInfo", "<ComputeWith>P</ComputeWith><Filter>Close</Filter>"),
      ProfileXml("P", "4", {"Dist"}) + ProfileXml("Q", "4", {"Dist|<MaxFilter>0</MaxFilter>"}),
      FilterXml("Close", "CDistanceFilter", "<Distance>5</Distance>")));
  ASSERT_NE(nullptr, Manager());
  PerceptionTestEntity* inside = AddEntity("in", "P", Nav::CVector(1, 0, 0));
  PerceptionTestEntity* outside = AddEntity("out", "P", Nav::CVector(9, 0, 0));
  PerceptionTestEntity* q = AddEntity("q", "Q", Nav::CVector(20, 0, 0));
  // The update has to run before the queries; otherwise a missing value would say nothing about
  // the filter.
  Frame();
  typedef Nav::CTwoEntityInfo<float> DistanceInfo;
  DistanceInfo* filtered =
      static_cast<DistanceInfo*>(Manager()->GetProfile("P")->FindInfo(&Nav::g_CDistanceEntityInfoRecord));
  DistanceInfo* unfiltered =
      static_cast<DistanceInfo*>(Manager()->GetProfile("Q")->FindInfo(&Nav::g_CDistanceEntityInfoRecord));
  EXPECT_EQ(1u, filtered->GetFilters()->GetCount());
  EXPECT_EQ(0u, unfiltered->GetFilters()->GetCount());
  float value = 0;
  // Asking with 2 still yields the distance 9 - 1 = 8 although outside lies beyond the filter's 5.
  // Asking with 1 for the reverse pair then finds no value, so the first answer does not serve
  // both directions.
  EXPECT_EQ(2, filtered->QueryValue(inside, outside, value, 2, 0));
  EXPECT_FLOAT_EQ(8, value);
  EXPECT_EQ(0, filtered->QueryValue(outside, inside, value, 1, 0));
  EXPECT_EQ(2, unfiltered->QueryValue(q, outside, value, 2, 0));
  EXPECT_FLOAT_EQ(11, value);
}

}  // namespace
