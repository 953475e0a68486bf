// The pipe's name, message decoding, the server identity rule and the client's retry policy.
#include "core/ipc.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PipeName, UserPartTable) {
  struct Case {
    std::optional<std::string> username;
    std::string part;
  };
  const Case cases[] = {
      {"jean.dupont", "jean_dupont"},
      {"Ren\xC3\xA9", "Ren_"},                     // accented letter
      {"a\xF0\x9F\x98\x80" "b", "a_b"},           // one "_" for a character outside the BMP
      {"Admin 2-x", "Admin_2_x"},
      {"ABCxyz019", "ABCxyz019"},
      {"", ""},
      {std::nullopt, "default"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pipe_user_part(c.username), c.part);
    EXPECT_EQ(pipe_name_for(c.username), "\\\\.\\pipe\\parlora-" + c.part);
  }
}

TEST(PipeMessage, DecodingTable) {
  struct Case {
    std::string bytes;
    std::optional<std::string> command;
  };
  const std::string spaces58(58, ' ');
  const Case cases[] = {
      {"toggle\n", "toggle"},
      {"toggle\r\n", "toggle"},
      {"  toggle  ", "toggle"},
      {"toggle", "toggle"},
      {"settings\n", "settings"},
      {"reload\n", "reload"},
      {"already_running\n", "already_running"},
      {"\xC2\xA0toggle\xE2\x80\x83", "toggle"},  // Unicode white space is trimmed too
      {"Toggle\n", std::nullopt},
      {"toggle!\n", std::nullopt},
      {"toggle toggle\n", std::nullopt},
      {"toggle\ntoggle\n", std::nullopt},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {std::string("toggle\0", 7), std::nullopt},
      {"\xFFtoggle", std::nullopt},  // the replacement character is no white space
      {"already-running\n", std::nullopt},
      // The read keeps 64 bytes: a long message is no command...
      {std::string(70, ' ') + "toggle", std::nullopt},
      // ... and what follows byte 64 does not count.
      {"toggle" + spaces58 + "x", "toggle"},
      {"toggle" + std::string(57, ' ') + "x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_pipe_message(c.bytes), c.command) << c.bytes;
}

TEST(PipeMessage, WireFormAndWords) {
  EXPECT_EQ(pipe_wire_message("toggle"), "toggle\n");
  for (const char* w : {PIPE_CMD_TOGGLE, PIPE_CMD_SETTINGS, PIPE_CMD_RELOAD, PIPE_CMD_ALREADY_RUNNING}) {
    EXPECT_TRUE(is_pipe_command(w));
    EXPECT_EQ(decode_pipe_message(pipe_wire_message(w)), std::string(w));
  }
}

TEST(PipeIdentity, ServerMustRunAsSameUser) {
  const std::string me = "S-1-5-21-1-2-3-1001";
  auto lookup = [](uint32_t pid) -> std::optional<std::string> {
    if (pid == 10) return std::string("S-1-5-21-1-2-3-1001");
    if (pid == 20) return std::string("S-1-5-21-1-2-3-1002");
    if (pid == 30) return std::string("S-1-5-21-1-2-3-10011");
    return std::nullopt;
  };
  EXPECT_TRUE(pipe_server_trusted(10u, me, lookup));
  EXPECT_FALSE(pipe_server_trusted(20u, me, lookup));   // another user
  EXPECT_FALSE(pipe_server_trusted(30u, me, lookup));   // a longer SID with the same start
  EXPECT_FALSE(pipe_server_trusted(40u, me, lookup));   // token not readable
  EXPECT_FALSE(pipe_server_trusted(std::nullopt, me, lookup));  // server pid unknown
  EXPECT_FALSE(pipe_server_trusted(10u, std::nullopt, lookup));  // own SID unknown
  EXPECT_FALSE(pipe_server_trusted(10u, std::string(), [](uint32_t) { return std::optional<std::string>(""); }));
}

// A scripted client: each attempt returns the next outcome; time advances only by sleeps.
struct ClientScript {
  bool running = true;
  std::vector<PipeAttempt> outcomes;
  size_t attempts = 0;
  uint64_t now = 1000;
  uint64_t slept = 0;
  int running_after_attempts = -1;  // the instance ends after this many attempts

  bool run() {
    PipeClientOps ops;
    ops.instance_running = [this] { return running && (running_after_attempts < 0 || int(attempts) < running_after_attempts); };
    ops.attempt = [this] {
      PipeAttempt a = attempts < outcomes.size() ? outcomes[attempts] : outcomes.back();
      ++attempts;
      return a;
    };
    ops.now_ms = [this] { return now; };
    ops.sleep_ms = [this](unsigned ms) {
      now += ms;
      slept += ms;
    };
    return run_pipe_client(ops);
  }
};

TEST(PipeClient, RetryPolicy) {
  {
    ClientScript s;  // no instance: false at once, not even one open
    s.running = false;
    s.outcomes = {PipeAttempt::Delivered};
    EXPECT_FALSE(s.run());
    EXPECT_EQ(s.attempts, 0u);
  }
  {
    ClientScript s;
    s.outcomes = {PipeAttempt::Delivered};
    EXPECT_TRUE(s.run());
    EXPECT_EQ(s.attempts, 1u);
    EXPECT_EQ(s.slept, 0u);
  }
  {
    ClientScript s;  // busy twice, then served
    s.outcomes = {PipeAttempt::NoInstance, PipeAttempt::NoInstance, PipeAttempt::Delivered};
    EXPECT_TRUE(s.run());
    EXPECT_EQ(s.attempts, 3u);
  }
  {
    ClientScript s;  // never served: gives up after 2 s
    s.outcomes = {PipeAttempt::NoInstance};
    EXPECT_FALSE(s.run());
    EXPECT_EQ(s.slept, PIPE_CLIENT_RETRY_MS);
    EXPECT_GT(s.attempts, 10u);
  }
  {
    ClientScript s;  // a failed write is not retried (the server may already have the bytes)
    s.outcomes = {PipeAttempt::WriteFailed, PipeAttempt::Delivered};
    EXPECT_FALSE(s.run());
    EXPECT_EQ(s.attempts, 1u);
  }
  {
    ClientScript s;  // the instance ends while we wait: stop at once
    s.outcomes = {PipeAttempt::NoInstance};
    s.running_after_attempts = 2;
    EXPECT_FALSE(s.run());
    EXPECT_EQ(s.attempts, 2u);
    EXPECT_LT(s.slept, 100u);
  }
}

TEST(InstanceMutex, NamesPerUserInLocalNamespace) {
  EXPECT_EQ(instance_mutex_name("S-1-5-21-9"), "Local\\parlora-instance-S-1-5-21-9");
  EXPECT_EQ(history_mutex_name("S-1-5-21-9"), "Local\\parlora-history-S-1-5-21-9");
  EXPECT_EQ(log_mutex_name("S-1-5-21-9"), "Local\\parlora-log-S-1-5-21-9");
  EXPECT_NE(instance_mutex_name("S-1-5-21-9"), instance_mutex_name("S-1-5-21-8"));
}

}  // namespace
