// The microphone card through the frame update: the device combo and its list refresh, the test
// button with each failure text, the level bar, and every way the test stops.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "general_fixture.h"
#include "ui/general_rows.h"
#include "ui/mic_test.h"

namespace {

using Kind = ui::TraceEntry::Kind;

// The buffer holds 960 samples at 48000 per second, 20 ms or 8.8 periods of 440 Hz. The last
// period is incomplete, so the real RMS lies about half a percent above `rms`; tests that compare
// levels need a tolerance for it.
std::vector<float> tone(float rms) {
  std::vector<float> v(960);
  // A sine's peak is the square root of 2 times its RMS, hence the factor: an rms of 0.5 peaks
  // near 0.71, still inside the -1 to 1 range of float samples.
  for (size_t i = 0; i < v.size(); ++i) v[i] = rms * std::sqrt(2.0f) * std::sin(6.2831853f * 440.0f * i / 48000.0f);
  return v;
}

TEST(LevelBar, ColourThresholds) {
  const ThemePalette p = theme_palette("light");
  struct Case {
    float level;
    uint32_t color;
  };
  // The pairs 0.55/0.56 and 0.85/0.86 pin the two switches: 0.55 is still green and 0.85 still
  // amber.
  for (const Case& c : {Case{0.0f, p.success}, Case{0.55f, p.success}, Case{0.56f, LEVEL_AMBER},
                        Case{0.68f, LEVEL_AMBER}, Case{0.85f, LEVEL_AMBER}, Case{0.86f, p.error}, Case{1.0f, p.error}})
    EXPECT_EQ(level_bar_color(c.level, p), c.color) << c.level;
}

// A blank setting, empty or whitespace only, shows the system default. Other names appear exactly
// as stored, outer blanks included, even though no device list has arrived to confirm them.
TEST_F(GeneralPage, DeviceComboShownText) {
  struct Case {
    std::string stored;
    std::string shown;
  };
  for (const Case& c : std::vector<Case>{{"", "Par défaut du système"},
                                         {"  \t", "Par défaut du système"},
                                         {"  Micro USB ", "  Micro USB "},
                                         {"Casque débranché", "Casque débranché"}}) {
    // The stored value must be set before open(), which builds a new app from it; an app already
    // open would keep its old setting.
    fs.stored.audio_device = c.stored;
    open();
    const ui::TraceEntry* face = find(Kind::Combo, c.shown);
    ASSERT_NE(face, nullptr) << "'" << c.stored << "'";
    EXPECT_NEAR(face->rect.GetWidth(), 240.0f, 0.5f);
    EXPECT_EQ(face->color, palette().text);
  }
}

TEST_F(GeneralPage, DeviceEntriesAndTheirColours) {
  fs.stored.audio_device = "   ";
  open();
  // The worker reads this answer when it runs, not when it is spawned, so it can be set after
  // open(). The frame after run_workers() then moves the received list into the app.
  fs.devices_answer = {"Micro USB", "Réseau de microphones"};
  fs.run_workers();
  frame();
  click(Kind::Combo, "Par défaut du système");
  frame();
  const std::vector<const ui::TraceEntry*> entries = all(Kind::Selectable);
  // The default entry comes first, then the two devices in the order the system gave them.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0]->text, "Par défaut du système (Recommandé)");
  EXPECT_EQ(entries[0]->color, ui::WHITE);  // the setting is blank
  EXPECT_FALSE(entries[0]->selected);       // but not empty
  EXPECT_EQ(entries[1]->text, "Micro USB");
  EXPECT_EQ(entries[1]->color, palette().text);
  EXPECT_EQ(entries[2]->text, "Réseau de microphones");
  // The entries point into the trace of the last drawn frame. The click takes the rectangle's
  // centre before it draws anew, so none of these pointers may be used after it.
  click(entries[1]);
  EXPECT_EQ(app->config.audio_device, "Micro USB");
  EXPECT_EQ(saves(), 1u);
  choose("Micro USB", "Micro USB");  // the current entry: nothing
  EXPECT_EQ(saves(), 1u);
  // Choosing the default stores an empty string, not the entry's label, and counts as a change:
  // the second save.
  choose("Micro USB", "Par défaut du système (Recommandé)");
  EXPECT_EQ(app->config.audio_device, "");
  EXPECT_EQ(saves(), 2u);
}

// Until the first list arrives, the list holds just the stored name. The answer then replaces it
// rather than adding to it, so an unplugged device leaves the list but stays the setting and the
// combo's text.
TEST_F(GeneralPage, StartupListHoldsTheStoredNameUntilTheWorkerAnswers) {
  fs.stored.audio_device = "Casque débranché";
  open();
  EXPECT_EQ(app->device_list.names, (std::vector<std::string>{"Casque débranché"}));
  fs.devices_answer = {"Micro USB"};
  fs.run_workers();
  frame();
  EXPECT_EQ(app->device_list.names, (std::vector<std::string>{"Micro USB"}));
  EXPECT_EQ(app->config.audio_device, "Casque débranché");  // not changed by the list
  EXPECT_NE(find(Kind::Combo, "Casque débranché"), nullptr);
}

TEST_F(GeneralPage, TwoRefreshesBeforeTheFirstListKeepOnlyTheSecond) {
  open();
  fs.spawned.clear();  // the opening's listing is not part of this
  // Index 0 is the device row's button; the model row below draws the same text as index 1.
  click_button("Actualiser", 0);
  click_button("Actualiser", 0);  // never disabled
  ASSERT_EQ(fs.spawned.size(), 2u);
  EXPECT_TRUE(app->device_list.job.rx);
  // Copies of the two jobs, so that the test can run them one by one and draw a frame between
  // them, which run_workers() would not allow.
  auto first = fs.spawned[0], second = fs.spawned[1];
  fs.devices_answer = {"Premier"};
  first();
  frame();
  EXPECT_TRUE(app->device_list.names.empty());  // the first worker's list went into a closed channel
  fs.devices_answer = {"Second"};
  second();
  frame();
  EXPECT_EQ(app->device_list.names, (std::vector<std::string>{"Second"}));
  // Taking the list drops the receiver, so a set `rx` means that a listing is still awaited.
  EXPECT_FALSE(app->device_list.job.rx);
}

TEST_F(GeneralPage, EachFailedStartShowsItsWarning) {
  struct Case {
    const char* name;
    std::function<void(FakeAudioBackend&)> setup;
    std::string message;
  };
  // Each entry breaks a later step of the start than the one before: finding a device, reading its
  // configuration, accepting its sample format, building the stream, playing it. The last two
  // carry the backend's own error text into the message.
  const std::vector<Case> cases = {
      {"no microphone",
       [](FakeAudioBackend& b) {
         b.devices.clear();
         b.default_device.reset();
       },
       "Aucun périphérique d'entrée audio (microphone) trouvé."},
      {"no configuration", [](FakeAudioBackend& b) { b.default_device->config.reset(); },
       "Erreur config micro : périphérique non configurable"},
      {"24-bit", [](FakeAudioBackend& b) { b.default_device->config->format = SampleFormat::Other; },
       "Format audio non supporté pour le test micro"},
      {"build", [](FakeAudioBackend& b) { b.default_device->build_error = "accès refusé"; },
       "Impossible d'ouvrir le micro : accès refusé"},
      {"play", [](FakeAudioBackend& b) { b.default_device->play_error = "occupé"; },
       "Impossible de démarrer le test micro : occupé"},
  };
  open();
  EXPECT_NE(label("Parlez pour vérifier en direct que votre voix est captée."), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new backend for each case keeps one case's damage out of the next.
    FakeAudioBackend broken;
    broken.default_device = FakeAudioDevice{};
    c.setup(broken);
    fs.sys.services.audio = &broken;
    // No settling frame here: the warning has to be there in the frame that handles the release.
    click_at(button("Tester le microphone")->rect.GetCenter(), false);
    EXPECT_FALSE(app->microphone.test);
    const ui::TraceEntry* warning = label("⚠ " + c.message);  // in the click's own frame
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->color, palette().error);
    EXPECT_EQ(warning->size, 11.5f);
    // The two tens are the item spacing and the extra gap, as for the level bar; the half pixel
    // allows for rounding.
    EXPECT_GT(warning->rect.Min.x, button("Tester le microphone")->rect.Max.x + 10 + 10 - 0.5f);
    EXPECT_EQ(label("Parlez pour vérifier en direct que votre voix est captée."), nullptr);
    // `broken` dies at the end of this pass, so the services must point back to the fixture's
    // backend before then.
    fs.sys.services.audio = &audio;
  }
  // A successful start clears the message; stopping shows the hint again.
  click_button("Tester le microphone");
  ASSERT_TRUE(app->microphone.test);
  EXPECT_FALSE(app->microphone.message);
  click_button("Arrêter le test micro");
  EXPECT_NE(label("Parlez pour vérifier en direct que votre voix est captée."), nullptr);
}

TEST_F(GeneralPage, RunningTestShowsTheLevelBar) {
  open();
  // The bar already stands in the click's own frame: the row draws what follows the button
  // with the state after its click.
  click_at(button("Tester le microphone")->rect.GetCenter(), false);
  ASSERT_TRUE(app->microphone.test);
  std::vector<const ui::TraceEntry*> bars = level_bars();
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(label("Parlez pour vérifier en direct que votre voix est captée."), nullptr);
  // The button was drawn before its click took effect, so its stop text and colours need one more
  // frame.
  frame();
  const ThemePalette p = palette();
  const ui::TraceEntry* stop = button("Arrêter le test micro");
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(stop->fill, p.error);
  EXPECT_EQ(stop->color, ui::WHITE);
  EXPECT_EQ(stop->size, 12.0f);
  EXPECT_TRUE(stop->strong);
  bars = level_bars();
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_NEAR(bars[0]->rect.GetHeight(), 14.0f, 0.01f);
  EXPECT_NEAR(bars[0]->rect.Min.x, stop->rect.Max.x + 10 + 10, 0.5f);  // spacing, then the 10 px gap
  const float right_edge = bars[0]->rect.Max.x + 10;  // 10 px short of the row's end
  // The "10 min" button of another row serves as the ruler for the right edge.
  EXPECT_NEAR(right_edge, find(ui::TraceEntry::Kind::Button, "10 min")->rect.Max.x, 0.5f);
  // The frame update keeps the bar moving.
  fs.repaints.clear();
  frame();
  // Exactly one repaint request per frame while the test runs; without it the bar would stand
  // still until some other input caused a frame.
  EXPECT_EQ(fs.repaints, (std::vector<int>{50}));
  ASSERT_TRUE(audio.feed(tone(0.15f)));
  frame();
  // An RMS of 0.15 gives about 0.675, between the switches at 0.55 and 0.85, hence amber below.
  EXPECT_NEAR(mic_test_level(*app), 0.675f, 0.01f);
  EXPECT_EQ(level_bar_color(mic_test_level(*app), p), LEVEL_AMBER);
}

struct NarrowPage : GeneralPage {
  // At 300 px the button leaves less than the bar's minimum, so the width must come from the 120
  // px floor and not from the space left.
  NarrowPage() : GeneralPage(ImVec2(300, 1900)) {}
};

TEST_F(NarrowPage, LevelBarKeepsItsMinimumWidth) {
  open();
  click_button("Tester le microphone");
  std::vector<const ui::TraceEntry*> bars = level_bars();
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_NEAR(bars[0]->rect.GetWidth(), 120.0f, 0.01f);
}

TEST_F(GeneralPage, EveryWayTheTestStops) {
  struct Case {
    const char* name;
    std::function<void(GeneralPage&)> stop;
    bool stopped;
  };
  const std::vector<Case> cases = {
      {"the button", [](GeneralPage& t) { t.click_button("Arrêter le test micro"); }, true},
      {"another device", [](GeneralPage& t) { t.choose("Par défaut du système", "Micro USB"); }, true},
      {"the selected device again", [](GeneralPage& t) { t.choose("Par défaut du système", "Par défaut du système (Recommandé)"); },
       false},
      {"another tab", [](GeneralPage& t) { t.click_button("Historique"); }, true},
      {"the General tab", [](GeneralPage& t) { t.click_button("Général"); }, false},
      {"Fermer", [](GeneralPage& t) { t.click_button("Fermer"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts on the default entry, since choose() finds the combo by that text.
    fs.stored.audio_device.clear();
    open();
    fs.devices_answer = {"Micro USB"};
    fs.run_workers();
    click_button("Tester le microphone");
    ASSERT_EQ(audio.world.streams_alive, 1);
    c.stop(*this);
    // The test object and the backend's stream count are checked together, so a stream that
    // outlives its test is noticed.
    EXPECT_EQ(app->microphone.test.has_value(), !c.stopped);
    EXPECT_EQ(audio.world.streams_alive, c.stopped ? 0 : 1);
    // For the cases that leave the test running, this shows that destroying the app ends the
    // stream as well.
    app.reset();  // the end of the window
    EXPECT_EQ(audio.world.streams_alive, 0);
  }
}

// Device names come from the system: drawn literally, never as a format or an ID.
TEST_F(GeneralPage, HostileDeviceNamesAreDrawnLiterally) {
  // In ImGui labels "##" hides the rest of the text, and a "%" matters if text is used as a
  // format. The last name differs from the third by a trailing blank alone, so trimming would
  // merge the two.
  const std::vector<std::string> names = {std::string(300, 'M'), "%n%n%s", "Micro ##2", "##", "Micro 🎤 USB",
                                          "Micro ##2 "};
  fs.stored.audio_device = names[2];
  open();
  fs.devices_answer = names;
  fs.run_workers();
  frame();
  EXPECT_NE(find(Kind::Combo, "Micro ##2"), nullptr);
  click(Kind::Combo, "Micro ##2");
  frame();
  EXPECT_TRUE(d->duplicate_ids().empty());
  for (const std::string& n : names) {
    const ui::TraceEntry* e = find(Kind::Selectable, n);
    ASSERT_NE(e, nullptr) << n;
    // Selection compares whole names: "Micro ##2 " must stay unselected while "Micro ##2" is the
    // setting.
    EXPECT_EQ(e->selected, n == names[2]) << n;
  }
  click(Kind::Selectable, "%n%n%s");
  EXPECT_EQ(app->config.audio_device, "%n%n%s");
  fs.stored.audio_device = std::string(300, 'M');
  open();
  EXPECT_NE(find(Kind::Combo, std::string(300, 'M')), nullptr);
}

}  // namespace

namespace {

// Colours of the vertices ImGui was given inside `r` in the last frame, with how far right each
// colour reaches.
std::map<uint32_t, float> colours_in(const ImRect& r) {
  std::map<uint32_t, float> out;
  // ImGui's draw data is valid from the end of one frame to the start of the next, so call this
  // right after frame(). Without data the map is empty.
  const ImDrawData* data = ImGui::GetDrawData();
  if (!data) return out;
  for (int n = 0; n < data->CmdListsCount; ++n)
    for (const ImDrawVert& v : data->CmdLists[n]->VtxBuffer)
      if (r.Contains(v.pos)) {
        // Repacks the vertex colour as 0xRRGGBB to match the palette's values. The shift macros
        // follow ImGui's channel order, which is a build option.
        const uint32_t rgb = ((v.col >> IM_COL32_R_SHIFT) & 0xff) << 16 | ((v.col >> IM_COL32_G_SHIFT) & 0xff) << 8 |
                             ((v.col >> IM_COL32_B_SHIFT) & 0xff);
        // Anti-aliased edges add fully transparent vertices with the shape's own colour; counting
        // them would stretch its reach past the visible edge.
        if ((v.col >> IM_COL32_A_SHIFT) & 0xff) out[rgb] = std::max(out[rgb], v.pos.x);
      }
  return out;
}

// What the bar paints for a level: its background over the whole width, a fill of the level's
// colour over level x width, and no fill at all for silence.
TEST_F(GeneralPage, LevelBarPaintsTheLevel) {
  open();
  click_button("Tester le microphone");
  const ThemePalette p = palette();
  struct Case {
    float rms;
    std::optional<uint32_t> fill;
  };
  // One stream runs through all four levels, so a colour left over from the previous one fails the
  // checks below.
  for (const Case& c :
       {Case{0.0f, std::nullopt}, Case{0.05f, p.success}, Case{0.15f, LEVEL_AMBER}, Case{0.5f, p.error}}) {
    SCOPED_TRACE(c.rms);
    ASSERT_TRUE(audio.feed(tone(c.rms)));
    frame();
    const std::vector<const ui::TraceEntry*> bars = level_bars();
    ASSERT_EQ(bars.size(), 1u);
    const ImRect bar = bars[0]->rect;
    ImRect inside = bar;
    // ImRect::Contains excludes the right and bottom edges, so without the half pixel the vertices
    // on the bar's own right edge would be missed.
    inside.Expand(0.5f);
    const std::map<uint32_t, float> colours = colours_in(inside);
    ASSERT_TRUE(colours.count(p.inset_fill));
    EXPECT_NEAR(colours.at(p.inset_fill), bar.Max.x, 1.0f);  // the background spans the bar
    // An empty optional differs from every colour, so for silence all three fill colours must be
    // absent.
    for (uint32_t other : {p.success, LEVEL_AMBER, p.error})
      if (other != c.fill) EXPECT_FALSE(colours.count(other)) << std::hex << other;
    if (c.fill) {
      ASSERT_TRUE(colours.count(*c.fill));
      // The fill must end at the level's share of the width: for 0.15 RMS, about 67.5% of the way
      // across.
      EXPECT_NEAR(colours.at(*c.fill), bar.Min.x + bar.GetWidth() * mic_test_level(*app), 1.0f);
    }
  }
}

}  // namespace
