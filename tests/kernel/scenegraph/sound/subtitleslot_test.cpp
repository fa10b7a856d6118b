/*
 * Tests the subtitle slot node from the outside: a text resource is assigned, the slot parses the
 * resource's identifiers into timed lines, and script messages ask which line is showing. The
 * answer is the zero-based index of the line in the resource, or -1 for none. Resources come from
 * in-memory test files, each a list of identifier and text pairs, where the identifier carries an
 * optional key and the times. The last test takes the movie player's route, which goes through a
 * service instead of messages.
 */
#include "kernel/scenegraph/sound/subtitleslot.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/scenegraph/movieplayer.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/script/interface/registries.h"
#include "tests/kernel/scenegraph/scenefixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/textresfiles.h"

namespace {

class SubtitleSlotTest : public SceneFixture {
protected:
  // Message ids are looked up without parameter names, so "GetIndexFromTime(time:number):integer"
  // is reduced to its types first. This lets the helpers below spell out the named form.
  static uint32_t SubtitleMessageId(const char* signature) {
    return static_cast<uint32_t>(GetMessageId(StripParameterNames(signature).CStr()));
  }
  void SetUp() override {
    SceneFixture::SetUp();
    RegisterSubtitleSlotType();
  }
  void TearDown() override {
    DeleteAllNodes();
    UnregisterSubtitleSlotType();
    SceneFixture::TearDown();
  }

  // Cell 0 receives the index and the time travels in cell 1.
  int SendIndexFromTime(Entity* slot, float time) {
    ValueCell cells[2] = {};
    SetCellFloat(&cells[1], time);
    slot->SendMessage(SubtitleMessageId("GetIndexFromTime(time:number):integer"), cells);
    return GetCellInt(&cells[0]);
  }
  // The result is in cell 0, the key in 1 and the time in 2. The key limits the search to its own
  // lines.
  int SendIndexFromKeyAndTime(Entity* slot, const char* key, float time) {
    ValueCell cells[3] = {};
    SetCellText(&cells[1], key);
    SetCellFloat(&cells[2], time);
    slot->SendMessage(SubtitleMessageId("GetIndexFromKeyAndTime(key:string, time:number):integer"), cells);
    return GetCellInt(&cells[0]);
  }
  bool SendHasKey(Entity* slot, const char* key) {
    ValueCell cells[2] = {};
    SetCellText(&cells[1], key);
    slot->SendMessage(SubtitleMessageId("HasSubtitleForKey(string):truth"), cells);
    return GetCellTruth(&cells[0]);
  }
};

TEST_F(SubtitleSlotTest, AssigningTheResourceParsesItsIdentifiers) {
  TextResFiles texts;
  texts.Add("/subs.txt", {{"00:01:000->00:03:000", "first"}, {"00:03:000", "second"}, {"intro#", "hello"},
                          {"intro#->00:04:000", "never"}});
  texts.Add("/other.txt", {{"outro#00:00:000->00:01:000", "bye"}});
  SubtitleSlot* slot = Make<SubtitleSlot>(SubtitleSlot::s_type);
  EXPECT_TRUE(slot->GetType()->IsOfType(TextSlot::s_type));
  EXPECT_EQ(-1, SendIndexFromTime(slot, 2.0f));
  EXPECT_FALSE(SendHasKey(slot, "intro"));

  slot->SetTextRes("/subs.txt");
  const std::pair<float, int> timeline[] = {{0.5f, -1}, {2.0f, 0}, {3.0f, 1}, {7.9f, 1}, {8.0f, -1}};
  for (const auto& c : timeline) EXPECT_EQ(c.second, SendIndexFromTime(slot, c.first)) << c.first;
  EXPECT_EQ(2, SendIndexFromKeyAndTime(slot, "intro", 4.5f));
  EXPECT_EQ(-1, SendIndexFromKeyAndTime(slot, "intro", 5.5f));
  EXPECT_TRUE(SendHasKey(slot, "intro"));
  EXPECT_FALSE(SendHasKey(slot, "outro"));

  // A shorter default duration through the property.
  ValueCell duration = 0;
  SetCellFloat(&duration, 2.0f);
  slot->SetProperty(GetPropertyId("defaultDuration"), &duration);
  EXPECT_EQ(-1, SendIndexFromTime(slot, 5.5f));
  EXPECT_EQ(1, SendIndexFromTime(slot, 4.5f));

  // Another resource replaces every line; none leaves them all gone.
  slot->SetTextRes("/other.txt");
  EXPECT_FALSE(SendHasKey(slot, "intro"));
  // Indices start again at 0 with the new resource.
  EXPECT_EQ(0, SendIndexFromKeyAndTime(slot, "outro", 0.5f));
  slot->SetTextRes("");
  EXPECT_FALSE(SendHasKey(slot, "outro"));
  EXPECT_EQ(-1, SendIndexFromKeyAndTime(slot, "outro", 0.5f));
}

TEST_F(SubtitleSlotTest, ParseWarningsNameTheResource) {
  TextResFiles texts;
  texts.Add("/bad.txt", {{"00:05:000->00:02:000", "reversed"}, {"0:05:000", "short"}});
  SubtitleSlot* slot = Make<SubtitleSlot>(SubtitleSlot::s_type);
  LogCapture capture;
  // The first line's end lies before its start, so the end is dropped and the line runs from 5 to
  // 10. The second has a one-digit minute field, gets no start and follows from 10.
  slot->SetTextRes("/bad.txt");
  const std::vector<LogCapture::Warning> warnings = capture.Warnings();
  // The count is asserted because the entries are indexed right after.
  ASSERT_EQ(2u, warnings.size());
  EXPECT_EQ("SubTitles", warnings[0].identifier);
  EXPECT_EQ("Error parsing subtitle file '/bad.txt' line 1: end time is before start time!", warnings[0].text);
  EXPECT_EQ("Error parsing subtitle file '/bad.txt'.", warnings[1].text);
  EXPECT_EQ(0, SendIndexFromTime(slot, 9.9f));
  EXPECT_EQ(1, SendIndexFromTime(slot, 10.0f));
}

TEST_F(SubtitleSlotTest, MoviePlayerLookupReadsTheUnkeyedTimeline) {
  TextResFiles texts;
  texts.Add("/movie.txt", {{"00:00:500->00:01:500", "line one"}, {"scene#00:00:000", "keyed"}});
  SubtitleSlot* slot = Make<SubtitleSlot>(SubtitleSlot::s_type);
  slot->SetTextRes("/movie.txt");
  SubtitleSlotService* service = GetSubtitleSlotService();
  ASSERT_NE(nullptr, service);
  // The keyed line starts at 0 and would cover 0.25, so -1 shows that the service leaves keyed
  // lines out.
  EXPECT_EQ(-1, service->GetSubtitleIndex(slot, 0.25f));
  EXPECT_EQ(0, service->GetSubtitleIndex(slot, 1.0f));
  EXPECT_EQ(-1, service->GetSubtitleIndex(slot, 1.5f));
  // Any other entity has no subtitles.
  TextSlot* plain = Make<TextSlot>(TextSlot::s_type);
  plain->SetTextRes("/movie.txt");
  // The plain slot holds the very same resource; what decides is the entity's type, not its text.
  EXPECT_EQ(-1, service->GetSubtitleIndex(plain, 1.0f));
  EXPECT_EQ(-1, service->GetSubtitleIndex(nullptr, 1.0f));
}

}  // namespace
