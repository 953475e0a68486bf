// The pipe between two real processes (the server is cfg_pipe_server.exe running the program's
// own server loop), the instance mutex and the client's rules.
#include "win/ipc_win.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include "cfg_test_util.h"
#include "win/utf_win.h"

namespace {

using cfgtest::read_file;
using cfgtest::TempFolder;

struct Names {
  std::wstring pipe, mutex;
};
Names unique_names(const char* tag) {
  static int n = 0;
  std::wstring id = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++n) + L"-" + widen(tag);
  return {L"\\\\.\\pipe\\parlora-cfgtest-" + id, L"Local\\parlora-cfgtest-instance-" + id};
}

// A pipe server in another process, holding the instance mutex like a tray instance.
struct ServerFixture {
  TempFolder dir{"pipe"};
  Names names;
  std::filesystem::path out;
  cfgtest::ToolProcess server;
  // With `signal`, the server's hooks (tools/cfg_pipe_server.cpp) use that name.
  explicit ServerFixture(const char* tag, const std::wstring& signal = L"") : names(unique_names(tag)) {
    out = dir.path / "received.txt";
    std::wstring args = cfgtest::quote(names.pipe) + L" " + cfgtest::quote(out.wstring()) + L" " +
                        cfgtest::quote(names.mutex) + (signal.empty() ? L"" : L" " + cfgtest::quote(signal));
    server.handle = cfgtest::start_tool(L"cfg_pipe_server", args);
    cfgtest::wait_until([&] { return instance_mutex_held_named(names.mutex); }, 10000);
  }
  bool send(std::string_view cmd) { return send_pipe_command_to(names.pipe, names.mutex, cmd, &process_user_sid); }
  std::string received() const { return read_file(out); }
  bool wait_received(const std::string& want) {
    return cfgtest::wait_until([&] { return received() == want; }, 5000);
  }
  // Opens the pipe like a client (retrying while the server is between instances) and writes raw bytes.
  bool raw(const std::string& bytes, bool write = true) {
    UniqueHandle h;
    cfgtest::wait_until([&] {
      h = make_unique_handle(CreateFileW(names.pipe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
      return h != nullptr;
    }, 5000);
    if (!h) return false;
    if (!write) return true;
    DWORD done = 0;
    return WriteFile(h.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) && done == bytes.size();
  }
};

TEST(PipeServer, ForwardsTheFourWordsInOrder) {
  ServerFixture f("words");
  ASSERT_TRUE(f.server.handle);
  EXPECT_TRUE(f.send("toggle"));
  EXPECT_TRUE(f.send("settings"));
  EXPECT_TRUE(f.send("reload"));
  EXPECT_TRUE(f.send("already_running"));
  EXPECT_TRUE(f.wait_received("toggle\nsettings\nreload\nalready_running\n")) << f.received();
}

TEST(PipeServer, DropsAnythingElseAndServesTheNext) {
  ServerFixture f("drop");
  ASSERT_TRUE(f.server.handle);
  // Delivered to the server (true), but no command: nothing is forwarded.
  for (const char* junk : {"Toggle", "toggle!", "toggle toggle", "bonjour", ""}) EXPECT_TRUE(f.send(junk)) << junk;
  EXPECT_TRUE(f.raw("  toggle \r\n"));
  EXPECT_TRUE(f.raw("\xFF\xFE\x00toggle"));
  EXPECT_TRUE(f.raw(std::string(70, ' ') + "toggle\n"));  // cut to 64 bytes: spaces only
  EXPECT_TRUE(f.raw("reload" + std::string(58, ' ') + "x\n"));  // cut to 64 bytes: "reload"
  EXPECT_TRUE(f.raw("", /*write=*/false));  // connects and closes without writing
  EXPECT_TRUE(f.send("settings"));
  EXPECT_TRUE(f.wait_received("toggle\nreload\nsettings\n")) << f.received();
}

TEST(PipeServer, ClientThatClosesBeforeTheServerWaits) {
  // The server is held between creating the instance and ConnectNamedPipe until the client has
  // connected, written and closed: the server's wait then fails with ERROR_NO_DATA.
  const std::wstring signal = L"cfg-pipe-nodata-" + std::to_wstring(GetCurrentProcessId());
  UniqueHandle go(CreateEventW(nullptr, TRUE, FALSE, (signal + L"-connect").c_str()));
  ASSERT_TRUE(go);
  ServerFixture f("nodata", signal);
  ASSERT_TRUE(f.server.handle);
  EXPECT_TRUE(f.raw("reload\n"));  // returns once written; the handle closes with it
  SetEvent(go.get());
  EXPECT_TRUE(f.wait_received("reload\n")) << f.received();
}

TEST(PipeServer, KeepsRetryingWhileTheNameIsHeld) {
  // Another process's pipe of the same name that allows one instance: the server cannot create
  // its own and retries every 250 ms; once the name is free it serves as usual.
  Names n = unique_names("squat");
  UniqueHandle squatter = make_unique_handle(
      CreateNamedPipeW(n.pipe.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 256, 0, nullptr));
  ASSERT_TRUE(squatter);
  UniqueHandle second = make_unique_handle(
      CreateNamedPipeW(n.pipe.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 256, 0, nullptr));
  ASSERT_FALSE(second) << "instance limit not enforced here";
  TempFolder dir("squat");
  const auto out = dir.path / "received.txt";
  const std::wstring signal = L"cfg-pipe-squat-" + std::to_wstring(GetCurrentProcessId());
  UniqueHandle failed(CreateSemaphoreW(nullptr, 0, 1000, (signal + L"-failed").c_str()));
  ASSERT_TRUE(failed);
  cfgtest::ToolProcess server;
  server.handle = cfgtest::start_tool(L"cfg_pipe_server", cfgtest::quote(n.pipe) + L" " + cfgtest::quote(out.wstring()) +
                                                              L" " + cfgtest::quote(n.mutex) + L" " + cfgtest::quote(signal));
  ASSERT_TRUE(cfgtest::wait_until([&] { return instance_mutex_held_named(n.mutex); }, 10000));
  for (int i = 0; i < 3; ++i)  // several failed creations
    ASSERT_EQ(WaitForSingleObject(failed.get(), 30000), WAIT_OBJECT_0) << i;
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(server.handle.get(), &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  squatter.reset();
  EXPECT_TRUE(send_pipe_command_to(n.pipe, n.mutex, "toggle", &process_user_sid));
  EXPECT_TRUE(cfgtest::wait_until([&] { return read_file(out) == "toggle\n"; })) << read_file(out);
}

TEST(PipeServer, SilentClientDoesNotHoldThePipe) {
  ServerFixture f("silent");
  ASSERT_TRUE(f.server.handle);
  // Connects and writes nothing, and stays connected for the whole test.
  UniqueHandle silent;
  ASSERT_TRUE(cfgtest::wait_until([&] {
    silent = make_unique_handle(CreateFileW(f.names.pipe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    return silent != nullptr;
  }));
  const auto start = GetTickCount64();
  EXPECT_TRUE(f.send("toggle"));  // waits behind the silent client, within its 2 s
  EXPECT_TRUE(cfgtest::wait_until([&] { return f.received() == "toggle\n"; }, 10000)) << f.received();
  EXPECT_LT(GetTickCount64() - start, 10000u);  // not hung behind the silent client
  // A client that writes after a pause shorter than the limit is still heard.
  UniqueHandle slow;
  ASSERT_TRUE(cfgtest::wait_until([&] {
    slow = make_unique_handle(CreateFileW(f.names.pipe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    return slow != nullptr;
  }));
  Sleep(500);
  DWORD done = 0;
  EXPECT_TRUE(WriteFile(slow.get(), "reload\n", 7, &done, nullptr));
  EXPECT_TRUE(f.wait_received("toggle\nreload\n")) << f.received();
}

// Wine stores a pipe's DACL but does not enforce it: read it back from an instance of the real
// server loop.
TEST(PipeServer, InstanceGrantsOnlyThisUser) {
  ServerFixture f("dacl");
  ASSERT_TRUE(f.server.handle);
  UniqueHandle h;
  ASSERT_TRUE(cfgtest::wait_until([&] {
    h = make_unique_handle(
        CreateFileW(f.names.pipe.c_str(), GENERIC_WRITE | READ_CONTROL, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    return h != nullptr;
  }));
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR raw_sd = nullptr;
  ASSERT_EQ(GetSecurityInfo(h.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &raw_sd),
            static_cast<DWORD>(ERROR_SUCCESS));
  UniqueLocal sd(raw_sd);
  ASSERT_NE(dacl, nullptr) << "a null DACL lets everyone in";
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(sd.get(), &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED);
  ASSERT_EQ(dacl->AceCount, 1u);
  void* ace = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, &ace));
  auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_NE(allowed->Mask, 0u);
  wchar_t* text = nullptr;
  ASSERT_TRUE(ConvertSidToStringSidW(reinterpret_cast<PSID>(&allowed->SidStart), &text));
  UniqueLocal text_owner(text);
  EXPECT_EQ(narrow(text), current_user_sid().value_or("?"));
}

TEST(PipeClient, NoInstanceFailsAtOnce) {
  Names n = unique_names("none");
  auto start = GetTickCount64();
  EXPECT_FALSE(send_pipe_command_to(n.pipe, n.mutex, "toggle", &process_user_sid));
  EXPECT_LT(GetTickCount64() - start, 1900u);  // not retried (a running instance is retried for 2 s)
}

TEST(PipeClient, InstanceWithoutPipeGivesUpAfterTwoSeconds) {
  Names n = unique_names("nopipe");
  auto owner = acquire_instance_mutex_named(n.mutex);
  ASSERT_TRUE(owner);
  auto start = GetTickCount64();
  EXPECT_FALSE(send_pipe_command_to(n.pipe, n.mutex, "toggle", &process_user_sid));
  auto took = GetTickCount64() - start;
  EXPECT_GE(took, 1900u);
  EXPECT_LT(took, 10000u);  // not hung
}

TEST(PipeClient, BusyServerIsWaitedFor) {
  ServerFixture f("busy");
  ASSERT_TRUE(f.server.handle);
  // A client that stays connected without writing keeps the only instance busy.
  UniqueHandle holder;
  cfgtest::wait_until([&] {
    holder = make_unique_handle(CreateFileW(f.names.pipe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    return holder != nullptr;
  });
  ASSERT_TRUE(holder);
  std::thread release([&] {
    Sleep(500);
    holder.reset();
  });
  auto start = GetTickCount64();
  EXPECT_TRUE(f.send("toggle"));
  EXPECT_GE(GetTickCount64() - start, 400u);
  release.join();
  EXPECT_TRUE(f.wait_received("toggle\n"));
}

TEST(PipeClient, ServerOfAnotherUserIsNoInstance) {
  ServerFixture f("sid");
  ASSERT_TRUE(f.server.handle);
  auto stranger = [](uint32_t) -> std::optional<std::string> { return std::string("S-1-5-21-999-999-999-1001"); };
  auto start = GetTickCount64();
  EXPECT_FALSE(send_pipe_command_to(f.names.pipe, f.names.mutex, "toggle", stranger));
  EXPECT_GE(GetTickCount64() - start, 1900u);  // retried like a missing instance, then given up
  auto unreadable = [](uint32_t) -> std::optional<std::string> { return std::nullopt; };
  EXPECT_FALSE(send_pipe_command_to(f.names.pipe, f.names.mutex, "reload", unreadable));
  EXPECT_TRUE(f.send("settings"));
  EXPECT_TRUE(f.wait_received("settings\n")) << f.received();  // nothing was written to it before
}

TEST(PipeClient, RealServerRunsAsThisUser) {
  auto me = current_user_sid();
  ASSERT_TRUE(me);
  EXPECT_EQ(me->rfind("S-1-", 0), 0u);
  EXPECT_EQ(process_user_sid(GetCurrentProcessId()), me);
}

TEST(InstanceMutexWin, HeldAcrossProcessesAndReleased) {
  Names n = unique_names("mutex");
  EXPECT_FALSE(instance_mutex_held_named(n.mutex));
  {
    auto owner = acquire_instance_mutex_named(n.mutex);
    ASSERT_TRUE(owner);
    EXPECT_TRUE(instance_mutex_held_named(n.mutex));
    EXPECT_FALSE(acquire_instance_mutex_named(n.mutex));  // same process, second owner refused
    bool other_thread_got = true;
    std::thread([&] { other_thread_got = acquire_instance_mutex_named(n.mutex) != nullptr; }).join();
    EXPECT_FALSE(other_thread_got);
  }
  EXPECT_FALSE(instance_mutex_held_named(n.mutex));
  // Held by another process (the server tool).
  TempFolder dir("mutex");
  cfgtest::ToolProcess other;
  other.handle = cfgtest::start_tool(L"cfg_pipe_server", cfgtest::quote(n.pipe) + L" " +
                                                             cfgtest::quote((dir.path / "x").wstring()) + L" " +
                                                             cfgtest::quote(n.mutex));
  ASSERT_TRUE(cfgtest::wait_until([&] { return instance_mutex_held_named(n.mutex); }, 10000));
  EXPECT_FALSE(acquire_instance_mutex_named(n.mutex));
  TerminateProcess(other.handle.get(), 1);
  WaitForSingleObject(other.handle.get(), 5000);
  other.handle.reset();
  // A holder that died leaves nothing held.
  EXPECT_TRUE(cfgtest::wait_until([&] { return !instance_mutex_held_named(n.mutex); }));
  EXPECT_TRUE(acquire_instance_mutex_named(n.mutex));
}

TEST(PipeNameWin, FromUsername) {
  wchar_t old[512];
  DWORD len = GetEnvironmentVariableW(L"USERNAME", old, 512);
  SetEnvironmentVariableW(L"USERNAME", L"jean.dupont");
  EXPECT_EQ(pipe_name(), "\\\\.\\pipe\\parlora-jean_dupont");
  SetEnvironmentVariableW(L"USERNAME", L"Ren\u00e9");
  EXPECT_EQ(pipe_name(), "\\\\.\\pipe\\parlora-Ren_");
  SetEnvironmentVariableW(L"USERNAME", L"");
  EXPECT_EQ(pipe_name(), "\\\\.\\pipe\\parlora-");
  SetEnvironmentVariableW(L"USERNAME", std::wstring(1, wchar_t(0xD800)).c_str());  // not valid Unicode
  EXPECT_EQ(pipe_name(), "\\\\.\\pipe\\parlora-default");
  SetEnvironmentVariableW(L"USERNAME", nullptr);
  EXPECT_EQ(pipe_name(), "\\\\.\\pipe\\parlora-default");
  SetEnvironmentVariableW(L"USERNAME", len ? old : nullptr);
}

// The entry points the program calls: the real instance mutex and pipe of this user.
TEST(PipeServer, RunPipeServerWithSendPipeCommand) {
  if (instance_mutex_held()) GTEST_SKIP() << "a tray instance of this user is running";
  auto owner = acquire_instance_mutex();
  ASSERT_TRUE(owner);
  EXPECT_TRUE(instance_mutex_held());
  auto [tx, rx] = make_channel<std::string>();
  PipeCommandHandler forward = [tx = std::move(tx)](const std::string& c) { tx.send(c); };
  std::thread(run_pipe_server, std::move(forward), widen(pipe_name())).detach();  // ends with the process
  EXPECT_TRUE(send_pipe_command("reload"));
  EXPECT_EQ(rx.recv_for(std::chrono::seconds(5)), std::optional<std::string>("reload"));
}

}  // namespace
