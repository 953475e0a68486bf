// The settings window's headless driver: an ImGui context with the window's real fonts and no
// renderer, fed input the way the Win32 host feeds it (at most one button transition per frame),
// recording every item ImGui registers (ID, label, rectangle, status flags) and everything the
// toolkit drew. FakeSystem is a SettingsSystem whose effects are recorded and whose answers the
// test sets; workers it is asked to spawn are queued until the test runs them.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/settings_app.h"
#include "ui/toolkit.h"

namespace uitest {

// What ImGui registered for one item in the last frame.
struct ItemRecord {
  ImGuiID id = 0;
  ImRect rect;
  std::string label;  // the last label ImGui or the toolkit gave the item
  ImGuiItemStatusFlags flags = 0;
};

struct Mods {
  bool ctrl = false, alt = false, shift = false, super = false;
};

class Driver {
 public:
  explicit Driver(ImVec2 display = ImVec2(980, 720), float dpi_scale = 1.0f);
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // One frame: NewFrame, `body`, Render. The input queued for it is fed first: one mouse-button
  // transition per frame at most, as the host does; key events reach ui::frame_input() and io.
  void frame(const std::function<void()>& body);

  // Input for the next frames.
  void move_mouse(ImVec2 pos);
  void mouse_button(bool down);
  // Mouse-wheel notches (negative: down) reaching the next frame, where the pointer is.
  void wheel(float notches);
  // A key press in one frame (with its modifiers held) and its release in the next.
  void press_key(int vk, Mods mods = {}, bool repeat = false);
  void type(std::string_view utf8);
  // Several key events reaching one frame (a host may deliver a burst), `held` down meanwhile;
  // every key and modifier is up again in the frame after.
  void key_events(std::vector<ui::KeyEvent> events, Mods held);
  // A click at `pos`: moved there and pressed in one frame of `body`, released in the next.
  void click_at(ImVec2 pos, const std::function<void()>& body);
  // Draws a frame of `body` to see what shows `text`, then clicks there. False when nothing does.
  bool click_text(std::string_view text, const std::function<void()>& body);

  // Off: no item records and no trace (what the product pays for a frame, for the benchmark).
  void set_recording(bool on);

  const std::vector<ItemRecord>& items() const { return items_; }
  const std::vector<ui::TraceEntry>& trace() const { return trace_; }
  // Items of the last frame by exact label, and trace entries by exact text.
  const ItemRecord* find_item(std::string_view label) const;
  const ui::TraceEntry* find_trace(std::string_view text) const;
  std::vector<const ui::TraceEntry*> find_all(ui::TraceEntry::Kind kind) const;
  // IDs registered twice in the last frame (an ID clash); empty when none.
  std::vector<ImGuiID> duplicate_ids() const;
  ImGuiContext* context() const { return ctx_; }
  int frames() const { return frames_; }

  // Test-engine hooks (called by ImGui).
  void on_item_add(const ImRect& bb, ImGuiID id);
  void on_item_info(ImGuiID id, const char* label, ImGuiItemStatusFlags flags);
  const char* debug_label(ImGuiID id) const;

 private:
  struct Pending {
    enum class Kind { Move, Button, KeyDown, KeyUp, Text, Burst, Wheel } kind = Kind::Move;
    ImVec2 pos;
    float notches = 0.0f;
    bool down = false;
    int key = 0;
    Mods mods;
    bool repeat = false;
    std::string text;
    std::vector<ui::KeyEvent> burst;
  };
  ImGuiContext* ctx_ = nullptr;
  std::vector<Pending> queue_;
  std::vector<ItemRecord> items_, building_;
  std::vector<ui::TraceEntry> trace_, trace_building_;
  int frames_ = 0;
  bool recording_ = true;
};

// Icons whose texture ids are 0x100, 0x101, ... in the order of SettingsIcons' fields.
SettingsIcons fake_icons();

// A SettingsSystem of recorders and set answers. `events` holds every effect in order, as short
// texts ("reg add ...", "mkdir", "write", "pipe reload", "repaint 50", "close", ...).
struct FakeSystem {
  FakeSystem();
  FakeSystem(const FakeSystem&) = delete;
  FakeSystem& operator=(const FakeSystem&) = delete;

  // Answers.
  Config stored;                                  // load_config's answer; a write replaces it
  std::optional<std::string> config_unreadable;   // load_config finds the file held, with this reason
  int config_loads = 0;
  std::optional<std::string> exe = std::string("C:\\Users\\Jean Dupont\\AppData\\Local\\Programs\\Parlora\\Parlora.exe");
  int reg_query_exit = 1;                         // reg query: 0 when the Run value exists
  bool reg_starts = true;                         // false: reg.exe cannot be started
  std::optional<std::string> data_dir_error;      // create_data_dir's failure text
  std::optional<std::string> write_error;         // write_config's failure text
  bool pipe_answers = true;
  std::vector<HistoryEntry> history_file;
  // The history file held by another program past the retry: removals and clears fail with this
  // text and leave it as it is (its list unknown to a removal).
  std::optional<std::string> history_held;
  std::optional<std::string> history_write_error;  // a removal reads the file, its write fails
  std::optional<std::string> clipboard;
  bool clipboard_writable = true;
  std::string log_path = "C:\\Users\\Jean Dupont\\AppData\\Local\\parlora\\parlora.log";
  bool log_exists = true;
  ModelListOutcome models_answer;
  UpdateCheckOutcome update_answer;
  std::vector<std::string> devices_answer;

  // Records.
  std::vector<std::string> events;
  std::vector<std::vector<std::string>> reg_calls;
  std::vector<Config> writes;
  std::vector<std::string> pipe_commands;
  std::vector<int> repaints;
  int closes = 0;
  int wakes = 0;
  int history_loads = 0;
  std::vector<std::string> clipboard_writes;
  std::vector<std::string> opened;
  std::vector<std::string> textures;        // names, in load order
  std::vector<TextureId> texture_ids;       // the handles given back
  std::vector<RgbaImage> texture_images;    // the pixels loaded
  std::vector<std::string> fatals;
  std::vector<std::pair<std::string, std::string>> log_lines;
  std::vector<std::pair<std::string, std::string>> model_requests;  // key, api_url
  int capture_listener_starts = 0;
  Sender<std::string> capture_tx;  // the listener's sending end, for tests to send combinations
  std::shared_ptr<std::atomic<bool>> capture_armed;

  // Workers asked for and not yet run; run_workers() runs them in order (also those they spawn).
  std::vector<std::function<void()>> spawned;
  size_t run_workers();

  SettingsSystem sys;
};

}  // namespace uitest
