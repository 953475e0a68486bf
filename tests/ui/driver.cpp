// The headless driver and the fake outside world of the settings window's tests.
#include "ui/driver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <unordered_map>

namespace uitest {

// ---- ImGui's hooks ------------------------------------------------------------------------

namespace {
// Runs ImGui without a window and stands in for the system behind the settings. Input calls put
// entries in a queue; frame() feeds part of it to ImGui and to ui::frame_input(), runs the
// caller's body, and publishes what was recorded meanwhile. Items arrive through the
// ImGuiTestEngineHook functions at the end, which find their Driver in the context's TestEngine
// pointer, and drawn texts through the toolkit's trace. Both are collected in building lists and
// swapped in after Render, so lookups see a finished frame. FakeSystem's constructor fills a
// SettingsSystem with lambdas that record each call and answer from its fields.
Driver* driver_of(ImGuiContext* ctx) { return ctx ? static_cast<Driver*>(ctx->TestEngine) : nullptr; }
}  // namespace

Driver::Driver(ImVec2 display, float dpi_scale) {
  IMGUI_CHECKVERSION();
  ctx_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(ctx_);
  ImGuiIO& io = ImGui::GetIO();
  // With no ini file, window state is neither read from disk nor left there for the next test.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = display;
  // A fixed step makes timing depend on the number of frames and not on the machine: 60 frames are
  // one second to ImGui.
  io.DeltaTime = 1.0f / 60.0f;
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;  // as the OpenGL 3 back end
  // The Win32 back end's key map: ImGui keys are Windows virtual-key codes.
  const std::pair<ImGuiKey, int> keymap[] = {
      {ImGuiKey_Tab, 0x09},       {ImGuiKey_LeftArrow, 0x25}, {ImGuiKey_RightArrow, 0x27}, {ImGuiKey_UpArrow, 0x26},
      {ImGuiKey_DownArrow, 0x28}, {ImGuiKey_PageUp, 0x21},    {ImGuiKey_PageDown, 0x22},   {ImGuiKey_Home, 0x24},
      {ImGuiKey_End, 0x23},       {ImGuiKey_Insert, 0x2D},    {ImGuiKey_Delete, 0x2E},     {ImGuiKey_Backspace, 0x08},
      {ImGuiKey_Space, 0x20},     {ImGuiKey_Enter, 0x0D},     {ImGuiKey_Escape, 0x1B},     {ImGuiKey_KeyPadEnter, 0x0D},
      {ImGuiKey_A, 'A'},          {ImGuiKey_C, 'C'},          {ImGuiKey_V, 'V'},           {ImGuiKey_X, 'X'},
      {ImGuiKey_Y, 'Y'},          {ImGuiKey_Z, 'Z'}};
  // KeyMap holds indices into io.KeysDown, so frame() can set KeysDown by virtual-key code. Enter
  // and KeyPadEnter share 0x0D and go down together.
  for (const auto& [k, vk] : keymap) io.KeyMap[k] = vk;
  ui::set_scale(dpi_scale);
  ui::build_fonts(*io.Fonts, dpi_scale);
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  // Asking for the pixels builds the font atlas, which NewFrame requires; the pixels themselves
  // are not used.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  // There is no renderer to create a texture, so a non-zero number serves as its handle.
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
  ctx_->TestEngine = this;
  ctx_->TestEngineHookItems = true;
  // The frame input is shared by all drivers of the process, so keys left by an earlier one are
  // dropped.
  ui::frame_input().keys.clear();
}

Driver::~Driver() {
  // The toolkit must not keep a pointer to this driver's trace list once the driver is gone.
  ui::set_trace(nullptr);
  ui::frame_input().keys.clear();
  ImGui::DestroyContext(ctx_);
}

void Driver::frame(const std::function<void()>& body) {
  // Another driver may have made its own context current since the last frame.
  ImGui::SetCurrentContext(ctx_);
  ImGuiIO& io = ImGui::GetIO();
  ui::FrameInput& input = ui::frame_input();
  input.keys.clear();
  // Feed the queue: moves and text freely, at most one button or key transition per frame.
  bool transition = false;
  size_t used = 0;
  // used counts the entries consumed. After click_at() the queue is move, press, release: the
  // first frame takes two and stops at the release, which the second frame takes.
  for (; used < queue_.size(); ++used) {
    const Pending& p = queue_[used];
    const bool is_transition = p.kind == Pending::Kind::Button || p.kind == Pending::Kind::KeyDown ||
                               p.kind == Pending::Kind::KeyUp || p.kind == Pending::Kind::Burst;
    if (is_transition && transition) break;
    switch (p.kind) {
      case Pending::Kind::Move:
        // A break would leave just the switch, and ++used would then count the move as fed.
        // Jumping out of the loop keeps it in the queue.
        if (transition) goto fed;  // a move after a transition belongs to the next frame
        io.MousePos = p.pos;
        break;
      case Pending::Kind::Button:
        io.MouseDown[0] = p.down;
        break;
      case Pending::Kind::KeyDown:
      case Pending::Kind::KeyUp: {
        const bool down = p.kind == Pending::Kind::KeyDown;
        io.KeysDown[p.key] = down;
        // Modifiers are set on the release as well: the KeyUp entry from press_key() has none,
        // which is how they come up again.
        io.KeyCtrl = p.mods.ctrl;
        io.KeyAlt = p.mods.alt;
        io.KeyShift = p.mods.shift;
        io.KeySuper = p.mods.super;
        ui::KeyEvent e;
        e.key = p.key;
        e.pressed = down;
        e.repeat = p.repeat;
        e.ctrl = p.mods.ctrl;
        e.alt = p.mods.alt;
        e.shift = p.mods.shift;
        e.super = p.mods.super;
        input.keys.push_back(e);
        break;
      }
      case Pending::Kind::Text:
        // Text is no transition and can share a frame with the one before it. After press_key() it
        // still waits, because the queued key release stops the loop first.
        io.AddInputCharactersUTF8(p.text.c_str());
        break;
      case Pending::Kind::Wheel:
        // Added and not assigned, so two wheel entries in one frame sum up; ImGui resets the value
        // at the end of the frame.
        io.MouseWheel += p.notches;
        break;
      case Pending::Kind::Burst:
        // KeysDown keeps the last state of each key, but the event list keeps every step: a press
        // and release of one key in the same burst leave it up for ImGui and still give two
        // events.
        for (const ui::KeyEvent& e : p.burst) {
          io.KeysDown[e.key] = e.pressed;
          input.keys.push_back(e);
        }
        io.KeyCtrl = p.mods.ctrl;
        io.KeyAlt = p.mods.alt;
        io.KeyShift = p.mods.shift;
        io.KeySuper = p.mods.super;
        break;
    }
    if (is_transition) transition = true;
  }
fed:
  // Drops just the entries that were fed; whatever stopped the loop opens the next frame.
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(used));

  // The last frame's lists stay untouched until the swap, so body can still look up what was drawn
  // before.
  building_.clear();
  trace_building_.clear();
  ui::set_trace(recording_ ? &trace_building_ : nullptr);
  ImGui::NewFrame();
  body();
  ImGui::Render();
  ui::set_trace(nullptr);
  // Pointers and references obtained from the previous frame's items or trace must not be used
  // after this.
  items_.swap(building_);
  trace_.swap(trace_building_);
  input.keys.clear();
  ++frames_;
}

void Driver::set_recording(bool on) {
  // With recording off, the next frame publishes empty lists, so find_trace() gives null and
  // click_text() returns false.
  recording_ = on;
  ctx_->TestEngineHookItems = on;
}

void Driver::move_mouse(ImVec2 pos) {
  Pending p;
  p.kind = Pending::Kind::Move;
  p.pos = pos;
  queue_.push_back(p);
}

void Driver::click_at(ImVec2 pos, const std::function<void()>& body) {
  move_mouse(pos);
  mouse_button(true);
  mouse_button(false);
  // These two frames suffice if no other transition is waiting. With a key release queued earlier,
  // the first frame would go to it and the mouse release would stay in the queue.
  frame(body);  // hover + press
  frame(body);  // release: the click
}

bool Driver::click_text(std::string_view text, const std::function<void()>& body) {
  frame(body);
  const ui::TraceEntry* e = find_trace(text);
  if (!e) return false;
  // The centre is computed before click_at() draws, since its frames replace the trace that e
  // points into.
  click_at(e->rect.GetCenter(), body);
  return true;
}

void Driver::mouse_button(bool down) {
  Pending p;
  p.kind = Pending::Kind::Button;
  p.down = down;
  queue_.push_back(p);
}

void Driver::wheel(float notches) {
  Pending p;
  p.kind = Pending::Kind::Wheel;
  p.notches = notches;
  queue_.push_back(p);
}

void Driver::press_key(int vk, Mods mods, bool repeat) {
  Pending down;
  down.kind = Pending::Kind::KeyDown;
  down.key = vk;
  down.mods = mods;
  down.repeat = repeat;
  queue_.push_back(down);
  Pending up;
  up.kind = Pending::Kind::KeyUp;
  up.key = vk;  // modifiers released with the key
  queue_.push_back(up);
}

void Driver::key_events(std::vector<ui::KeyEvent> events, Mods held) {
  Pending burst;
  burst.kind = Pending::Kind::Burst;
  burst.burst = std::move(events);
  burst.mods = held;
  // Copied and not moved, because the loop below still reads the events to build their releases.
  queue_.push_back(burst);
  Pending up;
  up.kind = Pending::Kind::Burst;
  // Every event gets a release, whether it was a press or not. The second burst has default
  // modifiers, which lets go of held.
  for (const ui::KeyEvent& e : burst.burst) {
    ui::KeyEvent release;
    release.key = e.key;
    release.pressed = false;
    up.burst.push_back(release);
  }
  queue_.push_back(up);
}

void Driver::type(std::string_view utf8) {
  Pending p;
  p.kind = Pending::Kind::Text;
  // Copied because the caller's text may be gone by the time a frame feeds it. It is passed on as
  // a C string, so a NUL character would end it.
  p.text = std::string(utf8);
  queue_.push_back(p);
}

const ItemRecord* Driver::find_item(std::string_view label) const {
  for (const ItemRecord& r : items_)
    if (r.label == label) return &r;
  return nullptr;
}

const ui::TraceEntry* Driver::find_trace(std::string_view text) const {
  for (const ui::TraceEntry& e : trace_)
    if (e.text == text) return &e;
  return nullptr;
}

std::vector<const ui::TraceEntry*> Driver::find_all(ui::TraceEntry::Kind kind) const {
  std::vector<const ui::TraceEntry*> out;
  for (const ui::TraceEntry& e : trace_)
    if (e.kind == kind) out.push_back(&e);
  return out;
}

std::vector<ImGuiID> Driver::duplicate_ids() const {
  std::unordered_map<ImGuiID, int> seen;
  std::vector<ImGuiID> dups;
  for (const ItemRecord& r : items_)
    if (++seen[r.id] == 2) dups.push_back(r.id);
  return dups;
}

void Driver::on_item_add(const ImRect& bb, ImGuiID id) {
  ItemRecord r;
  r.id = id;
  r.rect = bb;
  building_.push_back(std::move(r));
}

void Driver::on_item_info(ImGuiID id, const char* label, ImGuiItemStatusFlags flags) {
  // Searched from the end, so the information goes to the newest item with this ID; with an ID
  // clash the earlier record keeps what it had. An ID not added in this frame is ignored.
  for (auto it = building_.rbegin(); it != building_.rend(); ++it)
    if (it->id == id) {
      // A call without a label keeps the one given before, while the flags are replaced each time.
      if (label) it->label = label;
      it->flags = flags;
      return;
    }
}

const char* Driver::debug_label(ImGuiID id) const {
  for (const ItemRecord& r : items_)
    if (r.id == id) return r.label.c_str();
  return nullptr;
}

// ---- FakeSystem ---------------------------------------------------------------------------

FakeSystem::FakeSystem() {
  // The lambdas capture this, which is why FakeSystem cannot be copied: a copy's functions would
  // still act on the first object.
  sys.storage.load_config = [this] {
    ++config_loads;
    events.push_back("load_config");
    if (config_unreadable) return ConfigLoad{std::nullopt, *config_unreadable};
    return ConfigLoad{stored, {}};
  };
  sys.storage.exe_path = [this] { return exe; };
  sys.storage.run_reg = [this](const std::vector<std::string>& args, bool capture) -> std::optional<int> {
    reg_calls.push_back(args);
    std::string e = "reg";
    for (const std::string& a : args) e += " " + a;
    if (capture) e += " (captured)";
    events.push_back(e);
    if (!reg_starts) return std::nullopt;
    // The exit code can be set for queries alone; every other reg command that starts succeeds
    // with 0.
    if (!args.empty() && args[0] == "query") return reg_query_exit;
    return 0;
  };
  sys.storage.create_data_dir = [this] {
    events.push_back("mkdir");
    return data_dir_error;
  };
  sys.storage.write_config = [this](const Config& c) -> std::optional<std::string> {
    events.push_back("write");
    // A failed write appears in events but changes neither writes nor stored, so a later
    // load_config gives the old configuration.
    if (write_error) return write_error;
    writes.push_back(c);
    stored = c;
    return std::nullopt;
  };
  sys.storage.send_pipe_command = [this](std::string_view command) {
    events.push_back("pipe " + std::string(command));
    // Recorded even when pipe_answers is false: an unanswered command still counts as sent.
    pipe_commands.emplace_back(command);
    return pipe_answers;
  };
  sys.storage.load_history = [this] {
    ++history_loads;
    events.push_back("load_history");
    return history_file;
  };
  sys.storage.remove_history_entry = [this](const std::vector<HistoryEntry>& shown, size_t position) {
    events.push_back("remove_history " + std::to_string(position));
    if (history_held) return HistoryChange{std::nullopt, history_held};
    if (position < shown.size()) {
      const HistoryEntry& gone = shown[position];
      // Found by content and not by position, since the file may differ from the list shown. With
      // A, B shown and C, A, B in the file, position 1 means B and removes the third entry. An
      // entry no longer there gives the current list and no error.
      auto it = std::find_if(history_file.begin(), history_file.end(), [&](const HistoryEntry& h) {
        return h.timestamp == gone.timestamp && h.text == gone.text;
      });
      if (it != history_file.end()) {
        if (history_write_error) return HistoryChange{history_file, history_write_error};
        history_file.erase(it);
      }
    }
    return HistoryChange{history_file, std::nullopt};
  };
  sys.storage.clear_history = [this]() -> std::optional<std::string> {
    events.push_back("clear_history");
    if (history_held) return history_held;
    history_file.clear();
    return std::nullopt;
  };
  sys.desktop.set_clipboard_text = [this](const std::string& text) {
    events.push_back("clipboard");
    clipboard_writes.push_back(text);
    // The attempt is recorded either way; a refused one leaves the earlier clipboard text in
    // place.
    if (clipboard_writable) clipboard = text;
    return clipboard_writable;
  };
  sys.desktop.get_clipboard_text = [this] { return clipboard; };
  sys.desktop.open_with_default_app = [this](const std::string& target) {
    events.push_back("open " + target);
    opened.push_back(target);
  };
  sys.storage.log_file_path = [this] { return log_path; };
  sys.storage.file_exists = [this](const std::string& path) { return log_exists && path == log_path; };
  sys.storage.write_log = [this](std::string_view level, std::string_view message) {
    log_lines.emplace_back(std::string(level), std::string(message));
  };
  sys.services.list_models = [this](const std::string& key, const std::string& api_url) {
    model_requests.emplace_back(key, api_url);
    return models_answer;
  };
  sys.services.check_update = [this] { return update_answer; };
  sys.services.list_input_devices = [this] { return devices_answer; };
  // Only queued, which gives tests a moment to inspect the state between the start of a job and
  // its end.
  sys.services.spawn = [this](std::function<void()> body) { spawned.push_back(std::move(body)); };
  sys.services.start_capture_listener = [this](Sender<std::string> tx, std::shared_ptr<std::atomic<bool>> armed) {
    ++capture_listener_starts;
    capture_tx = std::move(tx);
    capture_armed = std::move(armed);
  };
  sys.window.request_repaint = [this](int ms) {
    events.push_back("repaint " + std::to_string(ms));
    repaints.push_back(ms);
  };
  sys.window.close_window = [this] {
    events.push_back("close");
    ++closes;
  };
  sys.window.wake = [this] { ++wakes; };
  sys.window.load_texture = [this](const std::string& name, const RgbaImage& image) -> TextureId {
    textures.push_back(name);
    texture_images.push_back(image);
    // Computed after the name was added, so the first texture gets 0x1001. The range stays clear
    // of the font's 1 and of fake_icons()' 0x100 to 0x10D.
    texture_ids.push_back(reinterpret_cast<TextureId>(static_cast<intptr_t>(0x1000 + textures.size())));
    return texture_ids.back();
  };
  sys.window.fatal = [this](const std::string& message) {
    fatals.push_back(message);
    events.push_back("fatal " + message);
  };
}

size_t FakeSystem::run_workers() {
  size_t ran = 0;
  while (!spawned.empty()) {
    // Taken out of the list before it runs, because the body may spawn another worker, and adding
    // to the vector can move its elements.
    std::function<void()> body = std::move(spawned.front());
    spawned.erase(spawned.begin());
    body();
    ++ran;
  }
  return ran;
}

SettingsIcons fake_icons() {
  SettingsIcons icons;
  // The position in this array decides the id, so tab_key gets 0x100 and ui_sun, the fourteenth,
  // 0x10D.
  TextureId* slots[] = {&icons.tab_key, &icons.tab_keyboard, &icons.tab_general, &icons.tab_about,
                        &icons.ui_check, &icons.ui_sound,    &icons.ui_bell,     &icons.ui_rocket,
                        &icons.ui_link,  &icons.ui_globe,    &icons.ui_mic,      &icons.ui_toggle,
                        &icons.ui_moon,  &icons.ui_sun};
  for (size_t i = 0; i < std::size(slots); ++i) *slots[i] = reinterpret_cast<TextureId>(static_cast<intptr_t>(0x100 + i));
  return icons;
}

}  // namespace uitest

// ImGui's test-engine entry points: every item ImGui adds or describes reaches the driver.
void ImGuiTestEngineHook_ItemAdd(ImGuiContext* ctx, const ImRect& bb, ImGuiID id) {
  // A context without a driver has a null TestEngine, and its items are passed over.
  if (uitest::Driver* d = uitest::driver_of(ctx)) d->on_item_add(bb, id);
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext* ctx, ImGuiID id, const char* label, ImGuiItemStatusFlags flags) {
  if (uitest::Driver* d = uitest::driver_of(ctx)) d->on_item_info(id, label, flags);
}

// ImGui's log messages are discarded.
void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}

const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext* ctx, ImGuiID id) {
  const uitest::Driver* d = uitest::driver_of(ctx);
  // The text belongs to the last finished frame's records and lasts no longer than they do.
  return d ? d->debug_label(id) : nullptr;
}

void parlora_imgui_assert_failed(const char* expression, const char* file, int line) {
  std::fprintf(stderr, "ImGui assertion failed: %s (%s:%d)\n", expression, file, line);
  // Flushed first because abort() need not write out buffered output, and the message would be
  // lost with the process.
  std::fflush(stderr);
  std::abort();
}
