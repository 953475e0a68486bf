// The settings file format, the key's normal form, the model-list address, the loading steps
// and the data folder rule.
#include "core/config.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/base64.h"

namespace {

// The exact text the default record must serialise to: an opening brace, sixteen fields in a fixed
// order with two-space indents, and a closing brace. The origin macro is joined by
// adjacent-literal concatenation, so it must expand to a string literal. A new, renamed or
// reordered field, or a changed default, has to be mirrored here.
const char* const kDefaultFile =
    "{\n"
    "  \"api_key\": \"\",\n"
    "  \"api_url\": \"" PARLORA_SPEECH_SERVICE_ORIGIN "/v1/audio/transcriptions\",\n"
    "  \"model\": \"whisper-large-v3\",\n"
    "  \"language\": \"fr\",\n"
    "  \"hotkey\": \"<ctrl>+<alt>+<space>\",\n"
    "  \"sound_feedback\": true,\n"
    "  \"show_notifications\": true,\n"
    "  \"autostart\": false,\n"
    "  \"theme\": \"dark\",\n"
    "  \"format_punctuation\": true,\n"
    "  \"floating_indicator\": true,\n"
    "  \"hotkey_mode\": \"toggle\",\n"
    "  \"audio_device\": \"\",\n"
    "  \"restore_clipboard\": true,\n"
    "  \"custom_prompt\": \"\",\n"
    "  \"max_recording_secs\": 300\n"
    "}";

TEST(ConfigFile, DefaultRecordIsEighteenLinesByteExact) {
  const std::string text = config_to_json(default_config());
  EXPECT_EQ(text, kDefaultFile);
  // Eighteen lines joined by 17 newlines, since the closing brace has none after it. The
  // carriage-return check below also rules out CRLF line endings.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 17);
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(ConfigFile, DefaultUrlIsHttpsTranscriptionEndpoint) {
  const std::string url = default_config().api_url;
  // Searching backwards from position 0 can only match at index 0, so this is a prefix test.
  EXPECT_EQ(url.rfind("https://", 0), 0u);
  // 24 is the length of the expected path, so this compares the end of the address whatever the
  // host is.
  EXPECT_EQ(url.substr(url.size() - 24), "/v1/audio/transcriptions");
}

// Each field gets a value different from its default. A field forgotten by the writer or the
// parser would come back as the default and fail the final comparison, so a new field needs a
// non-default value here too.
TEST(ConfigFile, EveryFieldRoundTrips) {
  Config c;
  c.api_key = "AQAAAN+/=";
  c.api_url = "http://127.0.0.1:8080/v1/audio/transcriptions";
  // A quote and a backslash, both of which must be escaped in JSON and restored on reading.
  c.model = "m\"o\\d";
  c.language = "";
  c.hotkey = "<ctrl>+<";
  c.sound_feedback = false;
  c.show_notifications = false;
  c.autostart = true;
  c.theme = "light";
  c.format_punctuation = false;
  c.floating_indicator = false;
  c.hotkey_mode = "hold";
  c.audio_device = "Micro (USB) \xE2\x80\x94 \xC3\xA9";
  c.restore_clipboard = false;
  c.custom_prompt = "ligne 1\nligne 2\t\x01";
  // The largest unsigned 32-bit value; it would not survive a signed 32-bit conversion.
  c.max_recording_secs = 4294967295u;
  const std::string text = config_to_json(c);
  EXPECT_NE(text.find("\"custom_prompt\": \"ligne 1\\nligne 2\\t\\u0001\""), std::string::npos);
  EXPECT_NE(text.find("\xC3\xA9"), std::string::npos);  // non-ASCII written as UTF-8
  EXPECT_NE(text.find("\"max_recording_secs\": 4294967295\n}"), std::string::npos);
  auto back = parse_config_json(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, c);
}

// Every case that must give the whole record of defaults.
TEST(ConfigFile, InvalidFilesGiveNothing) {
  // One bad known field rejects the whole file instead of falling back for that field alone. The
  // seconds must be plain digits: 300.0 and 3e2 are refused although they equal 300, and
  // 4294967296 is one past the 32-bit limit. Repeating a known key is refused even with equal
  // values. A leading byte order mark fails, as does invalid UTF-8: C3 needs a continuation byte
  // and 28 is not one.
  const char* const cases[] = {
      "",
      "   \n\t",
      "\xEF\xBB\xBF{}",
      "null",
      "42",
      "\"text\"",
      "[]",
      "[\"key\", \"url\"]",  // the array form is not accepted
      "{\"autostart\": \"yes\"}",
      "{\"autostart\": 1}",
      "{\"max_recording_secs\": -1}",
      "{\"max_recording_secs\": -0}",
      "{\"max_recording_secs\": 1.5}",
      "{\"max_recording_secs\": 300.0}",
      "{\"max_recording_secs\": 3e2}",
      "{\"max_recording_secs\": 4294967296}",
      "{\"max_recording_secs\": \"300\"}",
      "{\"model\": null}",
      "{\"theme\": \"light\", \"hotkey\": \"f8\", \"hotkey\": \"f9\"}",
      "{\"api_key\": \"a\", \"api_key\": \"a\"}",
      "{\"other\": nope}",
      "{\"theme\": \"light\"} x",
      "{\"theme\": \"light\"",
      "{\"theme\": \"light\",}",
      "{\"theme\": \"\xC3\x28\"}",
      "\xC3\x28{}",
  };
  for (const char* text : cases) EXPECT_FALSE(parse_config_json(text).has_value()) << text;
}

TEST(ConfigFile, PartialAndUnknownKeys) {
  // Keys absent from the file keep their defaults, so a partial file is valid.
  auto c = parse_config_json("{\"theme\": \"light\"}");
  ASSERT_TRUE(c);
  Config want;
  want.theme = "light";
  EXPECT_EQ(*c, want);

  // Unknown keys are skipped whatever their type and, unlike known ones, may repeat. Names are
  // case-sensitive: "Theme" holding a number is ignored, whereas "theme" would make the file
  // invalid. Zero seconds is kept as given, not replaced by the default.
  auto skipped = parse_config_json(
      "{\"extra\": [1, 2], \"extra\": {\"deep\": [null, {}]}, \"Theme\": 5, \"max_recording_secs\": 0}");
  ASSERT_TRUE(skipped);
  Config want2;
  want2.max_recording_secs = 0;
  EXPECT_EQ(*skipped, want2);

  // The highest accepted value; the invalid list holds the next one up.
  auto max = parse_config_json("{\"max_recording_secs\": 4294967295}");
  ASSERT_TRUE(max);
  EXPECT_EQ(max->max_recording_secs, 4294967295u);
}

TEST(ConfigFile, NestingLimitOfSkippedValues) {
  // The object itself is one level: an unknown key's value may nest 127 more.
  auto deep = [](int levels) {
    // Builds an unknown key holding that many nested arrays, so deep(127) reaches 128 levels with
    // the object counted and deep(128) reaches 129.
    return "{\"x\": " + std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  EXPECT_TRUE(parse_config_json(deep(127)).has_value());
  EXPECT_FALSE(parse_config_json(deep(128)).has_value());
  EXPECT_FALSE(parse_config_json(deep(100000)).has_value());  // no stack overflow either
}

// Outer white space goes first, then one prefix spelled exactly "API=" or "api=", then the white
// space after it. Only one prefix is removed, so "API=api=sk-123" gives "api=sk-123", and mixed
// case such as "Api=" counts as part of the key.
TEST(ApiKey, NormalFormTable) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"  sk-123  ", "sk-123"},
      {"api= sk-123", "sk-123"},
      {"API=sk-123", "sk-123"},
      {" \n API=  sk-123 \t", "sk-123"},
      {"API=api=sk-123", "api=sk-123"},
      {"Api=sk-123", "Api=sk-123"},
      {"aPI=sk", "aPI=sk"},
      {"     ", ""},
      {"API=", ""},
      {"\xE2\x80\x83sk\xC2\xA0", "sk"},  // Unicode white space (em space, no-break space)
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_api_key(c.in), c.out) << c.in;
}

TEST(ApiKey, LegacyFileTable) {
  struct Case {
    std::string bytes;
    // nullopt means the file offers no key. It covers an empty file, a prefix with nothing after
    // it, and bytes that are not valid UTF-8, such as FF FE.
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {"  \r\nAPI=sk-legacy \r\n  ", "sk-legacy"},
      {"api=  sk-legacy", "sk-legacy"},
      {"sk-plain\n", "sk-plain"},
      {"API=", std::nullopt},
      {"  API=   \n", std::nullopt},
      {"ApI=sk", "ApI=sk"},
      {"", std::nullopt},
      {"\xFF\xFEsk", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(legacy_key_from_text(c.bytes), c.key) << c.bytes;
}

TEST(ModelsUrl, Table) {
  const std::string builtin = BUILTIN_MODELS_URL;
  struct Case {
    std::string in, out;
  };
  // Trailing white space and slashes are dropped before the path is examined, which is why
  // ".../v1/" gives the built-in address just like ".../v1". With "/v1/" inside the path,
  // everything after its first occurrence becomes "models", so "/v1/x/v1/y" gives "/v1/models".
  // Failing that, a final "/audio/transcriptions" is replaced, and anything else yields the
  // built-in address.
  const Case cases[] = {
      {DEFAULT_API_URL, PARLORA_SPEECH_SERVICE_ORIGIN "/v1/models"},
      {std::string(DEFAULT_API_URL) + "/", PARLORA_SPEECH_SERVICE_ORIGIN "/v1/models"},
      {std::string(" ") + DEFAULT_API_URL + "// \n", PARLORA_SPEECH_SERVICE_ORIGIN "/v1/models"},
      {"https://h.example/openai/v1/chat/completions", "https://h.example/openai/v1/models"},
      {"https://h.example/api/audio/transcriptions", "https://h.example/api/models"},
      {"/audio/transcriptions", "/models"},
      {"https://other.example/v1", builtin},
      {"https://other.example/v1/", builtin},
      {"https://other.example/v1//", builtin},
      {"https://other.example/whisper", builtin},
      {"https://a.example/v1/x/v1/y", "https://a.example/v1/models"},
      {"", builtin},
      {"   ", builtin},
      {"///", builtin},
  };
  for (const auto& c : cases) EXPECT_EQ(models_url(c.in), c.out) << c.in;
}

// The loading steps with the file reads replaced.
struct LoadFixture {
  int legacy_reads = 0;
  std::optional<std::string> legacy;
  Config load(const std::optional<std::string>& file) {
    return resolve_config(
        file, [](const std::string& s) { return s == "PROTECTED" ? std::string("sk-secret") : s; },
        [this]() {
          ++legacy_reads;
          return legacy;
        });
  }
};

// Each block builds its own fixture, so the read counter starts from zero every time.
TEST(LoadConfig, KeyResolution) {
  {
    LoadFixture f;
    f.legacy = "API=sk-legacy";
    Config c = f.load(std::string("{\"api_key\": \"PROTECTED\"}"));
    EXPECT_EQ(c.api_key, "sk-secret");
    // A usable stored key must win without the legacy file even being read.
    EXPECT_EQ(f.legacy_reads, 0);
  }
  {
    LoadFixture f;  // a key stored in clear by an older version
    Config c = f.load(std::string("{\"api_key\": \"sk-clear\"}"));
    EXPECT_EQ(c.api_key, "sk-clear");
  }
  {
    LoadFixture f;  // blank key: legacy file wins, only the key changes
    f.legacy = " \n API=sk-legacy \r\n";
    Config c = f.load(std::string("{\"api_key\": \"   \", \"theme\": \"light\"}"));
    EXPECT_EQ(c.api_key, "sk-legacy");
    EXPECT_EQ(c.theme, "light");
    EXPECT_EQ(f.legacy_reads, 1);
  }
  {
    LoadFixture f;  // legacy file with the prefix alone leaves the blank key as it was
    f.legacy = "API=";
    Config c = f.load(std::string("{\"api_key\": \"  \"}"));
    // The two blanks must survive untouched: a legacy file without a key neither clears nor trims
    // the stored value.
    EXPECT_EQ(c.api_key, "  ");
  }
  {
    LoadFixture f;  // no settings file, no legacy file
    Config c = f.load(std::nullopt);
    EXPECT_EQ(c, default_config());
    EXPECT_EQ(f.legacy_reads, 1);
  }
  {
    LoadFixture f;  // an invalid file drops every value, legacy still applies
    f.legacy = "sk-legacy";
    // The theme is valid on its own, but the wrongly typed autostart discards the whole file, so
    // the expected record has the default theme.
    Config c = f.load(std::string("{\"theme\": \"light\", \"autostart\": \"yes\"}"));
    Config want;
    want.api_key = "sk-legacy";
    EXPECT_EQ(c, want);
  }
}

TEST(DataDir, Rule) {
  struct Case {
    std::optional<std::string> env, known;
    std::optional<std::string> out;
  };
  // The environment value wins when it is absolute, meaning a drive letter followed by a
  // separator, or a network share. A backslash is added only when no separator ends the path, so
  // "D:/data/" gives "D:/data/parlora". "C:data" and "\data" depend on the current folder or drive
  // and count as relative. The known folder must pass the same test.
  const Case cases[] = {
      {"C:\\Users\\a\\AppData\\Local", "X:\\unused", "C:\\Users\\a\\AppData\\Local\\parlora"},
      {"C:\\Users\\a\\AppData\\Local\\", std::nullopt, "C:\\Users\\a\\AppData\\Local\\parlora"},
      {"D:/data/", std::nullopt, "D:/data/parlora"},
      {"\\\\srv\\share\\u", std::nullopt, "\\\\srv\\share\\u\\parlora"},
      {std::nullopt, "C:\\Users\\b\\AppData\\Local", "C:\\Users\\b\\AppData\\Local\\parlora"},
      // Empty or relative: the known folder, never the current folder.
      {"", "C:\\Users\\b\\AppData\\Local", "C:\\Users\\b\\AppData\\Local\\parlora"},
      {"C:", "C:\\Users\\b\\AppData\\Local", "C:\\Users\\b\\AppData\\Local\\parlora"},
      {"C:data", "C:\\Users\\b\\AppData\\Local", "C:\\Users\\b\\AppData\\Local\\parlora"},
      {"\\data", "C:\\Users\\b\\AppData\\Local", "C:\\Users\\b\\AppData\\Local\\parlora"},
      {"AppData\\Local", "C:\\Users\\b\\AppData\\Local", "C:\\Users\\b\\AppData\\Local\\parlora"},
      // No folder at all: nothing (no shared fallback such as C:\ProgramData).
      {std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {std::nullopt, "relative", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(data_dir_from(c.env, c.known), c.out) << c.env.value_or("(unset)");
}

TEST(Base64, RoundTripAndStrictness) {
  struct Case {
    std::string bytes, text;
  };
  // Lengths one to six cover each padding case: one leftover byte gives "==", two give "=", none
  // gives no padding. The binary row passes its length explicitly because the zero byte would
  // otherwise end the string early.
  const Case cases[] = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},
      {"foo", "Zm9v"},   {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}, {std::string("\xFF\xFE\x00\x01", 4), "//4AAQ=="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.text);
    EXPECT_EQ(base64_decode(c.text), c.bytes);
  }
  // Padding is compulsory and may only come at the end, and white space and the URL-safe "-" and
  // "_" are refused. Unused bits must be zero: "Zg==" is valid, but the "h" in "Zh==" leaves a
  // stray 1 in the four bits that are thrown away.
  for (const char* bad : {"Zg", "Zg=", "Zm9", "Zg==Zg==", "Z===", "=Zg=", "Zh==", "Zm9=", "Zm9v\n", "Zm-v", "Zm_v",
                          "Zg= ", "sk-clear-key", "A"}) {
    EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
  }
}

}  // namespace
