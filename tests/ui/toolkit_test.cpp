// The layout layer through the headless driver: rows and their measured widths, frames behind
// their content, buttons clicked across frames, the fonts' glyph coverage.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "ui/driver.h"
#include "ui/settings_app.h"
#include "ui/toolkit.h"

namespace {

using uitest::Driver;

// A window covering the display, as the settings window's root is.
void in_window(const std::function<void()>& body) {
  // SetNextWindowPos and SetNextWindowSize apply only to the next Begin, so they come first.
  // Filling the display leaves a content width of DisplaySize.x less twice WindowPadding.x, which
  // the edge checks in the tests count on.
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::Begin("##root", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  body();
  ImGui::End();
}

// ASSERT_TRUE returns from this helper only: a text that isn't found marks the test as failed, but
// the lines after the call still run.
void click(Driver& d, const std::function<void()>& body, std::string_view text) {
  ASSERT_TRUE(d.click_text(text, body)) << "nothing drawn with the text " << text;
}

TEST(Toolkit, RowPlacesLeftItemsInOrderAndRightItemsFromTheEdge) {
  Driver d;
  apply_theme_visuals("dark");
  d.frame([] {
    in_window([] {
      ui::set_spacing(10);
      ui::Row row;
      row.add(ui::label({"gauche", 12.5f, false, 0xf0f0f0}));
      row.add(ui::gap(8));
      row.add(ui::label({"suite", 12.5f, true, 0xf0f0f0}));
      // Right items are added from the edge inwards, so the call order is the reverse of the
      // reading order: on screen "Intérieur" comes before "Bord".
      row.add_right(ui::button({"edge", nullptr, 0, {"Bord", 12.0f, false, 0xf0f0f0}}, {}));
      row.add_right(ui::gap(6));
      row.add_right(ui::button({"inner", nullptr, 0, {"Intérieur", 12.0f, false, 0xf0f0f0}}, {}));
      row.end();
    });
  });
  const ui::TraceEntry* left = d.find_trace("gauche");
  const ui::TraceEntry* next = d.find_trace("suite");
  const ui::TraceEntry* edge = d.find_trace("Bord");
  const ui::TraceEntry* inner = d.find_trace("Intérieur");
  // find_trace gives a null pointer for a text that was not drawn, so the test stops here rather
  // than dereference one below.
  ASSERT_TRUE(left && next && edge && inner);
  // Spacing 10 after an item, then the gap's own 8.
  EXPECT_FLOAT_EQ(next->rect.Min.x, left->rect.Max.x + 10 + 8);
  // The first right item ends at the available width's edge; the second sits 10 + 6 left of it.
  const float right_edge = ImGui::GetIO().DisplaySize.x - ImGui::GetStyle().WindowPadding.x;
  EXPECT_FLOAT_EQ(edge->rect.Max.x, right_edge);
  EXPECT_FLOAT_EQ(inner->rect.Max.x, edge->rect.Min.x - 10 - 6);
  // Items of different heights share one centre line.
  EXPECT_NEAR(left->rect.GetCenter().y, edge->rect.GetCenter().y, 1.0f);
  EXPECT_TRUE(next->strong);
  EXPECT_TRUE(d.duplicate_ids().empty());
}

TEST(Toolkit, ButtonClickRunsItsActionOnceOnRelease) {
  Driver d;
  apply_theme_visuals("light");
  int clicks = 0;
  bool disabled_clicked = false;
  // The same body is declared again in each frame, as immediate mode needs, because a click spans
  // several frames. Capturing by reference lets the counters outlive them.
  auto body = [&] {
    in_window([&] {
      ui::line(ui::button({"ok", nullptr, 0, {"Valider", 12.0f, true, 0xffffff}, 0x1c71d8u, 0x3584e4u},
                          [&] { ++clicks; }));
      ui::ButtonStyle off{"off", nullptr, 0, {"Inactif", 12.0f, false, 0x222222}};
      // The disabled button still gets an action, so the test shows that the disabled state holds
      // the action back, not that there was none to run.
      off.enabled = false;
      ui::line(ui::button(off, [&] { disabled_clicked = true; }));
    });
  };
  click(d, body, "Valider");
  EXPECT_EQ(clicks, 1);
  // The mouse still rests on the button here. A further frame with no new click must leave the
  // count at 1.
  d.frame(body);
  EXPECT_EQ(clicks, 1);
  // click also asserts that the text was found, so this line requires a disabled button to be
  // drawn and traced even though its action does not run.
  click(d, body, "Inactif");
  EXPECT_FALSE(disabled_clicked);
  const ui::TraceEntry* off = d.find_trace("Inactif");
  ASSERT_NE(off, nullptr);
  EXPECT_FALSE(off->enabled);
  // The button registered its visible text with ImGui, so its item can be found by it.
  const uitest::ItemRecord* item = d.find_item("Valider");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->id, d.find_trace("Valider")->id);
}

// Pixel searches of the scenarios rely on a hovered button keeping its own fill colour.
TEST(Toolkit, HoveredButtonGrowsAndKeepsItsFill) {
  Driver d;
  apply_theme_visuals("dark");
  auto body = [] {
    in_window([] {
      ui::line(ui::button({"accent", nullptr, 0, {"Accent", 12.0f, true, 0xffffff}, 0x3584e4u, 0x4a90e2u}, {}));
    });
  };
  // Unites the positions of the vertices whose colour is exactly the fill. The box starts
  // inverted, so the first Add sets both corners; with no match Min.x stays above Max.x, which the
  // ASSERT_LT checks below detect. GetDrawData holds the last rendered frame, so each call
  // measures the latest d.frame.
  auto fill_extent = [&] {
    ImRect box(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    const ImDrawData* dd = ImGui::GetDrawData();
    for (int i = 0; i < dd->CmdListsCount; ++i)
      for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer)
        if (v.col == ui::color(0x3584e4)) box.Add(v.pos);
    return box;
  };
  d.frame(body);
  const ImRect rest = fill_extent();
  const ui::TraceEntry* b = d.find_trace("Accent");
  ASSERT_NE(b, nullptr);
  ASSERT_LT(rest.Min.x, rest.Max.x);
  d.move_mouse(b->rect.GetCenter());
  d.frame(body);
  d.frame(body);
  const ImRect hover = fill_extent();
  ASSERT_LT(hover.Min.x, hover.Max.x) << "the fill colour is gone while hovered";
  // The growth is 2 pixels over the whole width, not on each side: a fill 60 wide at rest must
  // measure 62 when hovered.
  EXPECT_NEAR(hover.GetWidth(), rest.GetWidth() + 2.0f, 0.01f);
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
}

TEST(Toolkit, ExactSizeAndFullWidthButtons) {
  Driver d;
  apply_theme_visuals("dark");
  d.frame([] {
    in_window([] {
      ui::ButtonStyle s{"save", nullptr, 16, {"Enregistrer la configuration", 13.5f, true, 0xffffff}};
      // The exact size wins over the size the text would need, so the traced rectangle must be 230
      // by 36 whatever the font measures.
      s.exact_size = ImVec2(230, 36);
      ui::line(ui::button(s, {}));
      ui::ButtonStyle w{"wide", nullptr, 0, {"Large", 12.0f, false, 0xf0f0f0}};
      w.full_width = true;
      ui::line(ui::button(w, {}));
    });
  });
  const ui::TraceEntry* save = d.find_trace("Enregistrer la configuration");
  const ui::TraceEntry* wide = d.find_trace("Large");
  ASSERT_TRUE(save && wide);
  EXPECT_FLOAT_EQ(save->rect.GetWidth(), 230);
  EXPECT_FLOAT_EQ(save->rect.GetHeight(), 36);
  // The padding is taken off on both sides: on a display 800 wide with a padding of 20, the button
  // would be 760 wide.
  EXPECT_FLOAT_EQ(wide->rect.GetWidth(), ImGui::GetIO().DisplaySize.x - 2 * ImGui::GetStyle().WindowPadding.x);
}

TEST(Toolkit, NestedFramesWrapTheirContentWithMargins) {
  Driver d;
  apply_theme_visuals("dark");
  d.frame([] {
    in_window([] {
      ui::set_spacing(10);
      // The last four numbers are the margins, the two horizontal ones before the two vertical
      // ones: the checks below expect 18 at the sides and 14 at the top and bottom.
      ui::begin_frame({0x303030u, 0x3e3e3eu, 1.0f, 10.0f, 18, 18, 14, 14});
      ui::line(ui::label({"premier", 12.5f, false, 0}));
      ui::begin_frame({0x202020u, std::nullopt, 1.0f, 6.0f, 5, 5, 5, 5});
      ui::line(ui::label({"dedans", 12.5f, false, 0}));
      ui::end_frame();
      ui::end_frame();
      ui::line(ui::label({"après", 12.5f, false, 0}));
    });
  });
  auto frames = d.find_all(ui::TraceEntry::Kind::Frame);
  ASSERT_EQ(frames.size(), 2u);
  const ImRect inner = frames[0]->rect, outer = frames[1]->rect;  // the inner one closes first
  const ui::TraceEntry* first = d.find_trace("premier");
  const ui::TraceEntry* in = d.find_trace("dedans");
  const ui::TraceEntry* after = d.find_trace("après");
  ASSERT_TRUE(first && in && after);
  EXPECT_FLOAT_EQ(first->rect.Min.x, outer.Min.x + 18);
  EXPECT_FLOAT_EQ(first->rect.Min.y, outer.Min.y + 14);
  EXPECT_FLOAT_EQ(inner.Min.x, outer.Min.x + 18);
  EXPECT_FLOAT_EQ(inner.Max.x, outer.Max.x - 18);  // as wide as the available width
  EXPECT_FLOAT_EQ(in->rect.Min.x, inner.Min.x + 5);
  EXPECT_NEAR(inner.Max.y, in->rect.Max.y + 5, 0.5f);  // ImGui keeps the cursor on whole pixels
  EXPECT_NEAR(outer.Max.y, inner.Max.y + 14, 0.5f);
  // The frame counts as one item of the column, so the line after it starts a full spacing of 10
  // below its bottom edge.
  EXPECT_NEAR(after->rect.Min.y, outer.Max.y + 10, 0.5f);
  EXPECT_EQ(*frames[1]->fill, 0x303030u);
}

TEST(Toolkit, WrappingRowFlowsOntoFurtherLines) {
  // The display is kept narrow so that eight buttons cannot fit on one line and the row has to
  // wrap.
  Driver d(ImVec2(400, 600));
  apply_theme_visuals("dark");
  d.frame([] {
    in_window([] {
      ui::Row row(true);
      for (int i = 0; i < 8; ++i)
        row.add(ui::button({"b" + std::to_string(i), nullptr, 0, {"Bouton " + std::to_string(i), 12.0f, false, 0}}, {}));
      row.end();
      ui::line(ui::label({"dessous", 12.5f, false, 0}));
    });
  });
  const ui::TraceEntry* first = d.find_trace("Bouton 0");
  const ui::TraceEntry* last = d.find_trace("Bouton 7");
  const ui::TraceEntry* below = d.find_trace("dessous");
  ASSERT_TRUE(first && last && below);
  EXPECT_GT(last->rect.Min.y, first->rect.Max.y);
  EXPECT_LE(last->rect.Max.x, 400 - ImGui::GetStyle().WindowPadding.x + 0.5f);
  // The row must take up the height of all its lines. If it reported only the first one, this
  // label would be drawn over the later buttons.
  EXPECT_GT(below->rect.Min.y, last->rect.Max.y);
}

TEST(Toolkit, TextOfOutsideOriginIsDrawnLiterally) {
  Driver d;
  apply_theme_visuals("dark");
  // Mixes printf conversions with the "##" and "###" marks that ImGui cuts labels at, so text used
  // as a format or as a plain ImGui label would come out changed. The long tail makes the width
  // tell: at this size each "w" is wider than one pixel, so the whole text exceeds 100000.
  const std::string hostile = "%s %n %d ## ###x " + std::string(100000, 'w');
  // The field edits its own copy, which leaves hostile unchanged as the reference for the
  // comparison after the frame.
  std::string field = hostile;
  d.frame([&] {
    in_window([&] {
      ui::Row row;
      row.add(ui::label({hostile, 12.5f, false, 0}));
      row.add_right(ui::button({"b", nullptr, 0, {"%s##", 12.0f, false, 0}}, {}));
      row.end();
      ui::line(ui::text_field({"f", 0, "", false}, field, {}));
      ui::line(ui::combo("c", 240, {hostile, 12.5f, true, 0}, [] {}));
    });
  });
  const ui::TraceEntry* l = d.find_trace(hostile);
  ASSERT_NE(l, nullptr);
  EXPECT_GT(l->rect.GetWidth(), 100000.0f);  // measured whole, nothing cut at "##"
  EXPECT_NE(d.find_trace("%s##"), nullptr);
  EXPECT_EQ(field, hostile);
  EXPECT_TRUE(d.duplicate_ids().empty());
}

TEST(Toolkit, ClashingIdsAreReported) {
  Driver d;
  apply_theme_visuals("dark");
  d.frame([] {
    in_window([] {
      ui::line(ui::button({"same", nullptr, 0, {"Un", 12.0f, false, 0}}, {}));
      ui::line(ui::button({"same", nullptr, 0, {"Deux", 12.0f, false, 0}}, {}));
      {
        // The scope adds its number to the ID stack, so the third "same" hashes to another ID.
        // Only the first two buttons clash, which gives one report for three buttons.
        ui::IdScope s(1);
        ui::line(ui::button({"same", nullptr, 0, {"Trois", 12.0f, false, 0}}, {}));
      }
    });
  });
  EXPECT_EQ(d.duplicate_ids().size(), 1u);
}

TEST(Toolkit, CheckboxComboAndFieldWorkThroughTheDriver) {
  Driver d;
  apply_theme_visuals("dark");
  bool value = false;
  int changes = 0;
  std::string text = "abc";
  int edits = 0;
  std::string picked;
  auto body = [&] {
    in_window([&] {
      ui::line(ui::checkbox("toggle", value, [&] { ++changes; }));
      ui::line(ui::text_field({"name", 200, "indice", false}, text, [&] { ++edits; }));
      // The last argument draws the entries of the open popup. A selectable returns true in the
      // frame where it is chosen, and that is when picked is set.
      ui::line(ui::combo("choice", 200, {"Choisir", 12.5f, true, 0}, [&] {
        for (int i = 0; i < 3; ++i)
          if (ui::selectable(std::to_string(i), {"Entrée " + std::to_string(i), 12.5f, false, 0}, false))
            picked = "Entrée " + std::to_string(i);
      }));
    });
  };
  d.frame(body);
  auto boxes = d.find_all(ui::TraceEntry::Kind::Checkbox);
  ASSERT_EQ(boxes.size(), 1u);
  d.move_mouse(boxes[0]->rect.GetCenter());
  // Press and release are both sent before the next drawn frame. Two frames follow so that each
  // can be taken in, since a click needs both.
  d.mouse_button(true);
  d.mouse_button(false);
  d.frame(body);
  d.frame(body);
  EXPECT_TRUE(value);
  EXPECT_EQ(changes, 1);

  // The field is looked up by its ID, "name", where the buttons and the combo are found by their
  // visible text.
  const ui::TraceEntry* field = d.find_trace("name");
  ASSERT_NE(field, nullptr);
  d.move_mouse(field->rect.GetCenter());
  d.mouse_button(true);
  d.mouse_button(false);
  d.frame(body);
  d.frame(body);
  d.press_key(ui::key::A, {true});  // Ctrl+A selects all, typing replaces it
  // The selection must be in place before the characters arrive, otherwise they would be added to
  // "abc" instead of replacing it.
  d.frame(body);
  d.frame(body);
  d.type("é%s");
  d.frame(body);
  EXPECT_EQ(text, "é%s");
  // Only a lower bound, because the typed characters may be reported in one edit or in several.
  EXPECT_GE(edits, 1);

  const ui::TraceEntry* combo = d.find_trace("Choisir");
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->kind, ui::TraceEntry::Kind::Combo);
  d.move_mouse(combo->rect.GetCenter());
  d.mouse_button(true);
  d.mouse_button(false);
  d.frame(body);
  d.frame(body);
  d.frame(body);  // the popup appears
  const ui::TraceEntry* entry = d.find_trace("Entrée 1");
  ASSERT_NE(entry, nullptr);
  d.move_mouse(entry->rect.GetCenter());
  d.mouse_button(true);
  d.mouse_button(false);
  d.frame(body);
  d.frame(body);
  d.frame(body);
  EXPECT_EQ(picked, "Entrée 1");
}

TEST(Fonts, BothWeightsAtEverySizeCoverTheWindowsCharacters) {
  Driver d;
  // Latin-1, Latin Extended-A and the symbols the window and French text use.
  const std::u32string chars =
      U"àâäçéèêëîïôöùûüÿÀÂÄÇÉÈÊËÎÏÔÖÙÛÜŸœŒæÆ’‘“”«»…–—•●✓⚠★▮▯×°€\u00a0\u202f\ufffd";
  for (float size : ui::TEXT_SIZES)
    for (bool strong : {false, true}) {
      ImFont* f = ui::font(size, strong);
      ASSERT_NE(f, nullptr);
      EXPECT_FLOAT_EQ(f->FontSize, size);
      // FindGlyphNoFallback returns null for a missing character, where FindGlyph would return the
      // fallback glyph and hide the gap.
      for (char32_t c : chars)
        EXPECT_NE(f->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
            << "U+" << std::hex << static_cast<uint32_t>(c) << " missing at " << size << (strong ? " bold" : "");
      // Skips 0x7F to 0x9F, which are control codes without a visible glyph: 0x7E and 0xA0 are
      // checked, 0x80 is not.
      for (char32_t c = 0x20; c <= 0x17F; ++c)
        if (c < 0x7F || c >= 0xA0)
          EXPECT_NE(f->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << "U+" << std::hex << uint32_t(c);
    }
  // ImGui draws with the first font of the atlas when no other default is set, so the order in
  // which fonts are loaded matters.
  EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0], ui::font(ui::BODY_SIZE, false));  // the default
  EXPECT_NE(ui::font(12.5f, false), ui::font(12.5f, true));
}

TEST(Fonts, ScaledFontsAreBakedAtTheScaledSize) {
  // Callers keep passing unscaled sizes. With a scale of 2, the 15 font is baked at 30 and a
  // length of 230 becomes 460 pixels.
  Driver d(ImVec2(1960, 1440), 2.0f);
  EXPECT_FLOAT_EQ(ui::font(15.0f, true)->FontSize, 30.0f);
  EXPECT_FLOAT_EQ(ui::px(230), 460.0f);
}

}  // namespace

namespace {

// The driver turns ImGui's and the toolkit's own consistency checks into a failed test.
TEST(ToolkitDeathTest, UnbalancedScopesEndTheTest) {
  // The threadsafe style starts the test binary afresh for the child process instead of continuing
  // from a bare fork, so threads already running in the parent cannot disturb it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Driver d;
        d.frame([] {
          in_window([] {
            ui::begin_frame({});
            ui::check_layout_balanced();
          });
        });
      },
      "begin_frame without end_frame");
  // The ID is still pushed when in_window reaches ImGui::End, whose stack check names PushID/PopID
  // in its message. EXPECT_DEATH looks for that text in the child's error output.
  EXPECT_DEATH(
      {
        Driver d;
        d.frame([] { in_window([] { ImGui::PushID("left open"); }); });
      },
      "PushID/PopID");
}

}  // namespace
