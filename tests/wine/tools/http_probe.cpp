// http_probe: runs the program's HTTP clients (transcription, worker thread, warm-up, model list,
// update check) against a given URL inside Wine and prints the outcome as UTF-8 lines:
//   log: LEVEL message      every log line written meanwhile
//   ok: text | error: text  the outcome (exit 0 / 1); 2 on a usage error, 3 when a Win32 call failed
// Also trusts or forgets a test certificate in CurrentUser\Root.
#include <windows.h>
#include <wincrypt.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "win/http_win.h"
#include "win/transcription_win.h"
#include "win/updates_win.h"
#include "win/utf_win.h"

namespace {

const char kUsage[] =
    "usage: http_probe COMMAND [options]\n"
    "  transcribe --url U [--key K] (--wav PATH | --wav-seconds N) [--model M] [--language L]\n"
    "             [--prompt P] [--punct] [--deadline-ms N] [--warmup URL] [--pause-ms N]\n"
    "  worker     (same options) through run_transcription_worker; also prints start_us, target, wav_bytes\n"
    "  warmup --url U [--deadline-ms N]           prints elapsed_ms\n"
    "  models --url API_URL [--key K]             prints model: lines\n"
    "  update --url MANIFEST_URL                  prints the UpdateInfo fields\n"
    "  trust-cert PEM | untrust-cert PEM          CurrentUser\\Root\n";

// Writes the bytes straight to the handle, with no newline translation and no C runtime buffer, so
// UTF-8 arrives unchanged and nothing is left to flush at exit.
void out(const std::string& s) {
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  WriteFile(h, s.data(), static_cast<DWORD>(s.size()), &written, nullptr);
}
// Joins the newline first so that a whole line goes out in one write, which matters when a log
// line comes from the worker thread.
void line(const std::string& s) { out(s + "\n"); }

// Wall-clock time in microseconds since 1970. FILETIME counts 100 ns ticks from 1601, so the value
// is divided by 10 and the 11644473600 seconds between the two epochs are taken off.
int64_t epoch_us() {
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  uint64_t t = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return static_cast<int64_t>(t / 10 - 11644473600000000ull);
}

struct Args {
  std::string command;
  std::string url, key = "sk-test", wav_path, model = "whisper-large-v3", language = "fr", prompt, warmup, pem;
  // Negative means not given. 0 is a real request and yields a WAV with a header and no samples.
  int wav_seconds = -1;
  bool punct = false;
  // 0 keeps the product's own timeout.
  long deadline_ms = 0;
  long pause_ms = 0;  // between the warm-up and the transcription
};

// Returns false on an unknown option, a missing value or a second bare argument. A number that
// cannot be read makes std::stoi or std::stol throw instead, which wmain turns into the same usage
// error.
bool parse(int argc, wchar_t** argv, Args& a) {
  if (argc < 2) return false;
  a.command = narrow(argv[1]);
  for (int i = 2; i < argc; ++i) {
    std::string k = narrow(argv[i]);
    // Takes the next argument as the value and moves i past it, so the loop does not read it again
    // as an option. The value may itself start with "--".
    auto value = [&](std::string& dst) {
      if (i + 1 >= argc) return false;
      dst = narrow(argv[++i]);
      return true;
    };
    std::string v;
    if (k == "--url") { if (!value(a.url)) return false; }
    else if (k == "--key") { if (!value(a.key)) return false; }
    else if (k == "--wav") { if (!value(a.wav_path)) return false; }
    else if (k == "--model") { if (!value(a.model)) return false; }
    else if (k == "--language") { if (!value(a.language)) return false; }
    else if (k == "--prompt") { if (!value(a.prompt)) return false; }
    else if (k == "--warmup") { if (!value(a.warmup)) return false; }
    else if (k == "--wav-seconds") { if (!value(v)) return false; a.wav_seconds = std::stoi(v); }
    else if (k == "--deadline-ms") { if (!value(v)) return false; a.deadline_ms = std::stol(v); }
    else if (k == "--pause-ms") { if (!value(v)) return false; a.pause_ms = std::stol(v); }
    else if (k == "--punct") a.punct = true;
    else if (a.pem.empty() && k.rfind("--", 0) != 0) a.pem = k;
    else return false;
  }
  return true;
}

// Appends the low n bytes of v, least significant first, as WAV fields require: le(b, 16000, 4)
// adds 80 3E 00 00.
void le(std::vector<uint8_t>& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// 16 kHz mono 16-bit PCM: a quiet 440 Hz tone, as the recorder would send it.
std::vector<uint8_t> make_wav(int seconds) {
  // One second gives 16000 samples, 32000 data bytes and 32044 bytes in all with the 44-byte
  // header.
  const uint32_t samples = static_cast<uint32_t>(seconds) * 16000;
  std::vector<uint8_t> b;
  b.reserve(44 + samples * 2);
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own 8 leading bytes, hence 36 and not 44: one second gives 32036.
  le(b, 36 + samples * 2, 4);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  // The format chunk, in fixed order: its length, PCM, one channel, sample rate, bytes per second
  // (16000 * 2), bytes per frame and bits per sample. Changing the rate or the width means
  // changing the derived fields too.
  le(b, 16, 4);
  le(b, 1, 2);
  le(b, 1, 2);
  le(b, 16000, 4);
  le(b, 32000, 4);
  le(b, 2, 2);
  le(b, 16, 2);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  le(b, samples * 2, 4);
  for (uint32_t i = 0; i < samples; ++i) {
    // The peak of 3000 is about 9 % of the 16-bit range.
    int s = static_cast<int>(3000.0 * __builtin_sin(2 * 3.14159265358979 * 440.0 * i / 16000.0));
    // Going through int16_t and uint16_t keeps the two's complement bits of negative samples: -1
    // is written as FF FF.
    le(b, static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(s))), 2);
  }
  return b;
}

bool load_wav(const Args& a, std::vector<uint8_t>& wav) {
  // A generated tone wins over --wav when both are given.
  if (a.wav_seconds >= 0) {
    wav = make_wav(a.wav_seconds);
    return true;
  }
  // Opened by its wide path, so accented names do not depend on the ANSI code page.
  std::ifstream f(widen(a.wav_path).c_str(), std::ios::binary);
  if (!f) return false;
  wav.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

Config config_of(const Args& a) {
  Config c;
  c.api_key = a.key;
  c.api_url = a.url;
  c.model = a.model;
  c.language = a.language;
  c.custom_prompt = a.prompt;
  c.format_punctuation = a.punct;
  return c;
}

// Prints the outcome line and returns the matching exit code, so the two cannot disagree.
int report(bool ok, const std::string& text) {
  line((ok ? "ok: " : "error: ") + text);
  return ok ? 0 : 1;
}

int run_transcription(const Args& a, bool through_worker) {
  std::vector<uint8_t> wav;
  if (!load_wav(a, wav)) {
    line("cannot read " + a.wav_path);
    return 3;
  }
  if (!a.warmup.empty()) {
    auto t0 = std::chrono::steady_clock::now();
    // Runs to its end on this thread before the transcription starts, in the same process, so both
    // use the same shared HTTP settings.
    run_warmup_request(a.warmup);
    line("warmup_ms: " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - t0).count()));
  }
  if (a.pause_ms > 0) Sleep(static_cast<DWORD>(a.pause_ms));
  if (!through_worker) {
    TranscriptionOutcome o = transcribe(wav, config_of(a));
    return report(o.ok, o.text);
  }
  auto [tx, rx] = make_channel<AppEvent>();
  // Taken now because wav is moved into the worker below and its size can no longer be read here.
  const size_t wav_size = wav.size();
  int64_t start = epoch_us();
  std::thread worker(run_transcription_worker, EventSender{tx, GetCurrentThreadId()}, std::move(wav), config_of(a),
                     std::optional<std::string>("4242"));
  // Drops this function's own sender, so that a worker ending without an event does not leave recv
  // waiting on a sender held here.
  tx = Sender<AppEvent>();
  std::optional<AppEvent> e = rx.recv();
  // Joined before the try_recv below, so a second event sent late is already in the channel when
  // it is looked for.
  worker.join();
  line("start_us: " + std::to_string(start));
  if (!e || e->kind != AppEventKind::TranscriptionDone) {
    line("no TranscriptionDone");
    return 3;
  }
  // The worker was given "4242", and the same text should come back with the event.
  line("target: " + e->target_window.value_or("<none>"));
  line("wav_bytes: " + std::to_string(e->wav.size()) + (e->wav.size() == wav_size ? " (kept)" : " (changed)"));
  if (rx.try_recv()) line("more than one event");
  return report(e->outcome.ok, e->outcome.text);
}

// Decodes in two passes: the first, without a buffer, only asks for the size, and the second fills
// der. A file that cannot be opened gives no text to decode, so it ends as false too.
bool read_pem(const std::string& path, std::vector<BYTE>& der) {
  std::ifstream f(widen(path).c_str(), std::ios::binary);
  std::string pem((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  DWORD n = 0;
  if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &n, nullptr, nullptr)) return false;
  der.resize(n);
  return CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &n, nullptr, nullptr) != FALSE;
}

int cert_command(const Args& a, bool trust) {
  std::vector<BYTE> der;
  if (!read_pem(a.pem, der)) {
    line("cannot read certificate " + a.pem);
    return 3;
  }
  // The current user's store, so no administrator rights are needed.
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (!store) return 3;
  int rc = 0;
  if (trust) {
    // Replacing an existing entry lets the same certificate be trusted repeatedly without an
    // error.
    if (!CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                          CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
      rc = 3;
  } else {
    // A context made from the PEM file, used to compute the thumbprint and to find the store's own
    // copy. It is separate from that copy and is freed on its own.
    PCCERT_CONTEXT mine = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
    if (mine) {
      // A SHA-1 hash is 20 bytes, which become 40 hex digits.
      BYTE hash[20];
      DWORD hn = sizeof hash;
      std::wstring thumb;
      if (CertGetCertificateContextProperty(mine, CERT_SHA1_HASH_PROP_ID, hash, &hn)) {
        static const wchar_t hex[] = L"0123456789ABCDEF";
        for (DWORD i = 0; i < hn; ++i) {
          // High half first, in capitals, to match the registry key name: 0x3F becomes "3F".
          thumb.push_back(hex[hash[i] >> 4]);
          thumb.push_back(hex[hash[i] & 0xF]);
        }
      }
      PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, mine, nullptr);
      // A certificate that is not in the store leaves rc at 0, so a repeated removal reports the
      // same result.
      if (found) CertDeleteCertificateFromStore(found);  // frees `found`
      CertFreeCertificateContext(mine);
      // Wine keeps the store in the registry; the key must go too, or it comes back.
      if (!thumb.empty())
        RegDeleteKeyW(HKEY_CURRENT_USER, (L"Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\" + thumb).c_str());
    }
  }
  CertCloseStore(store, 0);
  line(rc == 0 ? (trust ? "ok: trusted" : "ok: removed") : "error: certificate store");
  return rc;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Args a;
  try {
    if (!parse(argc, argv, a)) {
      out(kUsage);
      return 2;
    }
  } catch (...) {
    out(kUsage);
    return 2;
  }
  // Installed before any client runs, so their log lines appear among the output in the order they
  // were written.
  set_log_backend([](std::string_view level, std::string_view message) {
    line("log: " + std::string(level) + " " + std::string(message));
  });
  // Must stay ahead of the commands below, since the shared settings can only be replaced before
  // their first use. Starting from the product's values changes the overall timeout alone.
  if (a.deadline_ms > 0) {
    HttpClientSettings s = product_http_settings();
    s.overall_timeout_ms = static_cast<uint32_t>(a.deadline_ms);
    set_shared_http_settings_before_first_use(s);
  }
  if (a.command == "transcribe") return run_transcription(a, false);
  if (a.command == "worker") return run_transcription(a, true);
  if (a.command == "warmup") {
    auto t0 = std::chrono::steady_clock::now();
    // No outcome comes back, so the command exits 0 whatever the server did, and only the elapsed
    // time is printed.
    run_warmup_request(a.url);
    line("elapsed_ms: " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - t0).count()));
    return 0;
  }
  if (a.command == "models") {
    ModelListOutcome m = list_models(a.key, a.url);
    for (const std::string& id : m.models) line("model: " + id);
    return report(m.ok, m.ok ? std::to_string(m.models.size()) + " models" : m.error);
  }
  if (a.command == "update") {
    UpdateCheckOutcome u = check_update_from(a.url);
    // The fields are printed only on success; after a failure the error line stands alone.
    if (u.ok) {
      line("current_version: " + u.info.current_version);
      line("version: " + u.info.version);
      line("changelog: " + u.info.changelog);
      line("download_url: " + u.info.download_url);
      line(std::string("is_newer: ") + (u.info.is_newer ? "true" : "false"));
    }
    return report(u.ok, u.ok ? "update info" : u.error);
  }
  if (a.command == "trust-cert") return cert_command(a, true);
  if (a.command == "untrust-cert") return cert_command(a, false);
  // parse accepts any first word as the command, so an unknown one is only caught here.
  out(kUsage);
  return 2;
}
