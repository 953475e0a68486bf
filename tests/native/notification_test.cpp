/*
 * Checks what goes into a balloon notification, without showing one. A level text is turned into a
 * level and then into an icon flag, while title and body are cut to fixed lengths in UTF-16 units.
 * One call builds the whole request from these parts and an id, and the cut is also tried directly
 * on text where bytes, characters and units differ in number. The id counter is read first from
 * one thread, then from four at once.
 */
#include "core/notification.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

TEST(Notification, LevelTextsAndIconFlags) {
  struct Case {
    const char* text;
    uint32_t flag;
  } cases[] = {{"critical", 3}, {"normal", 1}, {"low", 1}, {"CRITICAL", 1}, {"Critical", 1}, {"", 1},
               {"critical ", 1}};
  // Only the exact lower-case "critical" yields flag 3; other texts, the empty one included, fall
  // back to 1 instead of failing.
  for (const Case& c : cases) EXPECT_EQ(balloon_icon_flag(notification_level_from_text(c.text)), c.flag) << c.text;
}

TEST(Notification, TitleAndBodyAreCutInUtf16Units) {
  const std::string title(100, 'T'), body(300, 'b');
  BalloonRequest r = make_balloon_request(title, body, NotificationLevel::Critical, 7);
  EXPECT_EQ(r.title, std::u16string(63, u'T'));
  EXPECT_EQ(r.body, std::u16string(255, u'b'));
  EXPECT_EQ(r.id, 7u);
  EXPECT_EQ(r.icon_flag, BALLOON_ICON_ERROR);

  // Accented letters are one unit each; text that fits is kept whole.
  std::string accents;
  for (int i = 0; i < 70; ++i) accents += "\xC3\xA9";  // é
  EXPECT_EQ(utf16_cut(accents, 63), std::u16string(63, u'\u00e9'));
  EXPECT_EQ(utf16_cut("Cl\xC3\xA9 requise", 63), u"Cl\u00e9 requise");
  EXPECT_EQ(utf16_cut("", 63), u"");

  // A character outside the BMP takes two units and counts as two.
  std::string emoji;
  for (int i = 0; i < 40; ++i) emoji += "\xF0\x9F\x98\x80";
  std::u16string cut = utf16_cut(emoji, 63);
  // Forty characters make 80 units. The limit of 63 is odd, so it falls inside the 32nd pair:
  // units are counted, not characters.
  ASSERT_EQ(cut.size(), 63u);
  EXPECT_EQ(cut[0], 0xD83D);
  EXPECT_EQ(cut[1], 0xDE00);
  EXPECT_EQ(cut[61], 0xDE00);

  // Invalid UTF-8 becomes U+FFFD rather than disappearing.
  EXPECT_EQ(utf16_cut("a\xFF" "b", 63), u"a\uFFFDb");
}

TEST(Notification, IdsStartAt100AndNeverRepeat) {
  NotificationIds ids;
  EXPECT_EQ(ids.take(), 100u);
  EXPECT_EQ(ids.take(), 101u);

  NotificationIds shared;
  // Each thread fills its own vector, so the counter is the only object they share. The vector of
  // vectors keeps its size while they run, which keeps the captured references valid.
  std::vector<std::vector<uint32_t>> got(4);
  std::vector<std::thread> threads;
  for (auto& g : got)
    threads.emplace_back([&shared, &g] {
      for (int i = 0; i < 1000; ++i) g.push_back(shared.take());
    });
  for (auto& t : threads) t.join();
  std::set<uint32_t> all;
  for (auto& g : got) all.insert(g.begin(), g.end());
  // A repeated id would shrink the set below 4 x 1000. With 100 as the smallest and 4099 as the
  // largest, no number was skipped either.
  EXPECT_EQ(all.size(), 4000u);
  EXPECT_EQ(*all.begin(), 100u);
  EXPECT_EQ(*all.rbegin(), 4099u);
}

}  // namespace
