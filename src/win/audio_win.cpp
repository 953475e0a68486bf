// WASAPI capture: the backend core/capture drives. Every stream runs in shared mode,
// event-driven, in the endpoint's mix format; its packets go to the data callback on a capture
// thread of the stream's own. COM objects live in the process's multithreaded apartment, kept
// alive with CoIncrementMTAUsage, so callers need no COM set-up of their own.
#include "win/audio_win.h"

#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <propsys.h>

#include <cstdio>
#include <mutex>
#include <system_error>
#include "core/thread_start.h"
#include "win/fatal_win.h"
#include "win/notification_win.h"
#include "win/unique_win.h"
#include "win/utf_win.h"

namespace {

// PKEY_Device_FriendlyName and the two sub-formats, spelled out so nothing depends on which
// GUIDs the import libraries carry.
const PROPERTYKEY DEVICE_FRIENDLY_NAME = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};
const GUID SUBTYPE_PCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
// REFERENCE_TIME counts units of 100 ns: 5,000,000 of them make half a second.
constexpr REFERENCE_TIME CAPTURE_BUFFER_HNS = 5000000;  // 500 ms
const GUID SUBTYPE_IEEE_FLOAT = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// A COM interface pointer with one owner.
template <class T>
class Com {
 public:
  Com() = default;
  // Adopts a reference the caller already owns, without AddRef; copying is what adds one.
  explicit Com(T* p) : p_(p) {}
  Com(const Com& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  Com(Com&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  // Taking the argument by value serves copy and move alike: the swap hands the old pointer to
  // `o`, whose destructor releases it. Assigning an empty Com is therefore how a member is reset.
  Com& operator=(Com o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Com() {
    if (p_) p_->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  // For out-parameters: releases the current pointer first, so a call that fills the slot again
  // leaks nothing, and a failed call normally leaves it null.
  T** put() {
    if (p_) p_->Release();
    p_ = nullptr;
    return &p_;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

struct CoTaskFree {
  void operator()(void* p) const noexcept { CoTaskMemFree(p); }
};

// Turns an HRESULT into the system's message followed by its code. The message's trailing line
// break, spaces and full stop are trimmed so the code can follow on the same line: "Access is
// denied.\r\n" for 0x80070005 becomes "Access is denied (0x80070005)". A code the system has no
// text for gives the generic French prefix and the code.
std::string hresult_text(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  wchar_t* buf = nullptr;
  // With ALLOCATE_BUFFER the argument is really the address of a pointer, hence the cast, and the
  // text must go back through LocalFree. IGNORE_INSERTS is needed because no insert arguments are
  // passed.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n && buf) {
    text = narrow(std::wstring_view(buf, n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
      text.pop_back();
  }
  if (buf) LocalFree(buf);
  return text.empty() ? std::string("erreur WASAPI ") + code : text + " (" + code + ")";
}

// ---- the enumerator, made once ---------------------------------------------------------------

std::mutex g_enum_lock;
// Set before the attempt, so the outcome is kept either way: after a failure later callers get an
// empty pointer at once, without another try.
bool g_enum_tried = false;
Com<IMMDeviceEnumerator> g_enumerator;

// Returns a counted copy made under the lock, so callers use the enumerator after the lock is
// released. The MTA usage must come before CoCreateInstance, since the calling thread may never
// have initialised COM.
Com<IMMDeviceEnumerator> enumerator() {
  std::lock_guard<std::mutex> g(g_enum_lock);
  if (!g_enum_tried) {
    g_enum_tried = true;
    CO_MTA_USAGE_COOKIE cookie = nullptr;
    CoIncrementMTAUsage(&cookie);  // the apartment stays for the life of the process
    HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                  reinterpret_cast<void**>(g_enumerator.put()));
    if (FAILED(hr)) g_enumerator = Com<IMMDeviceEnumerator>();
  }
  return g_enumerator;
}

// ---- stream ----------------------------------------------------------------------------------

class WasapiStream : public InputStream {
 public:
  WasapiStream(Com<IAudioClient> client, Com<IAudioCaptureClient> capture, UniqueHandle audio_event,
               uint16_t channels, size_t sample_bytes, CaptureDataCallback data, CaptureErrorCallback on_error)
      : client_(std::move(client)),
        capture_(std::move(capture)),
        audio_event_(std::move(audio_event)),
        stop_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        channels_(channels),
        sample_bytes_(sample_bytes),
        data_(std::move(data)),
        on_error_(std::move(on_error)) {}

  ~WasapiStream() override {
    // The order matters: signal, join, then stop. Once the join returns no callback can run and
    // nothing else touches the client, so Stop and the release of the members have no competitor.
    if (stop_event_) SetEvent(stop_event_.get());
    if (thread_.joinable()) thread_.join();
    if (started_) client_->Stop();
  }

  std::optional<std::string> play() override {
    if (!stop_event_) return std::string("CreateEvent : ") + hresult_text(HRESULT_FROM_WIN32(GetLastError()));
    // The client starts before its thread exists; packets that arrive in between wait in the
    // capture buffer.
    HRESULT hr = client_->Start();
    if (FAILED(hr)) return hresult_text(hr);
    started_ = true;
    try {
      thread_ = start_thread(SMALL_STACK_BYTES, [this] { run(); });
    } catch (const std::system_error& e) {
      fatal_exit(std::string("Impossible de démarrer un thread : ") + e.what());
    }
    return std::nullopt;
  }

 private:
  void run() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    // When both events are signalled the wait reports the lowest index, so listing the stop event
    // first lets it win over audio that keeps coming.
    HANDLE waits[2] = {stop_event_.get(), audio_event_.get()};
    std::vector<uint8_t> silence;
    bool failed = false;
    for (;;) {
      DWORD w = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
      if (w != WAIT_OBJECT_0 + 1) return;  // stop, or the wait itself failed
      // After a failure the thread only waits for the stop event; audio events are consumed
      // without touching the capture client, so the error is not reported again.
      if (failed) continue;
      // One event can stand for several packets, so the queue is drained until the next packet
      // size is zero before waiting again.
      for (;;) {
        UINT32 packet = 0;
        HRESULT hr = capture_->GetNextPacketSize(&packet);
        if (SUCCEEDED(hr) && packet == 0) break;
        BYTE* data = nullptr;
        UINT32 frames = 0;
        DWORD flags = 0;
        if (SUCCEEDED(hr)) hr = capture_->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
        if (FAILED(hr)) {
          // Typically the endpoint went away; report once, keep the stream until it is dropped.
          on_error_(hresult_text(hr));
          failed = true;
          break;
        }
        // Counts samples over all channels, not frames: 480 frames in stereo give 960 samples,
        // which at 4 bytes each is 3840 bytes of silence below.
        const size_t count = size_t{frames} * channels_;
        // With this flag the buffer's contents are to be ignored, so zeros of the same length are
        // delivered instead and the recording keeps its timing.
        if (flags & AUDCLNT_BUFFERFLAGS_SILENT) {
          silence.assign(count * sample_bytes_, 0);
          data_(silence.data(), count);
        } else {
          data_(data, count);
        }
        // The packet's memory is valid only until this call, so the data callback must have
        // finished with it or copied it by the time it returns.
        capture_->ReleaseBuffer(frames);
      }
    }
  }

  Com<IAudioClient> client_;
  Com<IAudioCaptureClient> capture_;
  UniqueHandle audio_event_;
  UniqueHandle stop_event_;
  uint16_t channels_;
  size_t sample_bytes_;
  CaptureDataCallback data_;
  CaptureErrorCallback on_error_;
  Thread thread_;
  bool started_ = false;
};

// ---- device ----------------------------------------------------------------------------------

class WasapiDevice : public InputDevice {
 public:
  explicit WasapiDevice(Com<IMMDevice> device) : device_(std::move(device)) {}

  std::optional<std::string> name() override {
    Com<IPropertyStore> props;
    if (FAILED(device_->OpenPropertyStore(STGM_READ, props.put()))) return std::nullopt;
    PROPVARIANT v;
    PropVariantInit(&v);
    std::optional<std::string> out;
    // The type is checked before the union member is read, and the text is converted before
    // PropVariantClear frees it.
    if (SUCCEEDED(props->GetValue(DEVICE_FRIENDLY_NAME, &v)) && v.vt == VT_LPWSTR && v.pwszVal)
      out = narrow_strict(v.pwszVal);
    PropVariantClear(&v);
    return out;
  }

  std::optional<InputConfig> default_input_config(std::string& error) override {
    if (!activate(error)) return std::nullopt;
    return config_;
  }

  // The requested configuration is ignored: the stream uses the endpoint's own mix format, the one
  // default_input_config reports. A failure fills `error` and returns null.
  std::unique_ptr<InputStream> build_input_stream(const InputConfig&, CaptureDataCallback data,
                                                  CaptureErrorCallback on_error, std::string& error) override {
    if (!activate(error)) return nullptr;
    if (used_) {  // an IAudioClient is initialised once; a second stream needs a fresh one
      client_ = Com<IAudioClient>();
      format_.reset();
      if (!activate(error)) return nullptr;
    }
    // Set before Initialize, so even a failed attempt makes the next call start from a fresh
    // client.
    used_ = true;
    // Packets still come every device period; the long buffer only rides out a capture thread
    // that a busy machine wakes late, which would otherwise lose audio.
    HRESULT hr = client_->Initialize(AUDCLNT_SHAREMODE_SHARED,
                                     AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_NOPERSIST,
                                     CAPTURE_BUFFER_HNS, 0, format_.get(), nullptr);
    if (FAILED(hr)) {
      error = hresult_text(hr);
      return nullptr;
    }
    // Auto-reset, so each wake of the capture thread consumes the signal. An event-driven client
    // needs its handle set before Start.
    UniqueHandle ev(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!ev) {
      error = hresult_text(HRESULT_FROM_WIN32(GetLastError()));
      return nullptr;
    }
    hr = client_->SetEventHandle(ev.get());
    Com<IAudioCaptureClient> capture;
    if (SUCCEEDED(hr))
      hr = client_->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void**>(capture.put()));
    if (FAILED(hr)) {
      error = hresult_text(hr);
      return nullptr;
    }
    // The stream takes its own reference on the client, so it can outlive this device. Bits become
    // bytes per sample: 32 / 8 = 4 for float, 16 / 8 = 2 for PCM.
    return std::make_unique<WasapiStream>(client_, std::move(capture), std::move(ev), config_.channels,
                                          format_->wBitsPerSample / 8, std::move(data), std::move(on_error));
  }

 private:
  bool activate(std::string& error) {
    // Already opened: the client and its format are kept, so a configuration query followed by a
    // build activates once.
    if (client_ && format_) return true;
    HRESULT hr = device_->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(client_.put()));
    if (FAILED(hr)) {
      client_ = Com<IAudioClient>();
      error = hresult_text(hr);
      return false;
    }
    WAVEFORMATEX* fmt = nullptr;
    hr = client_->GetMixFormat(&fmt);
    if (FAILED(hr) || !fmt) {
      client_ = Com<IAudioClient>();
      error = hresult_text(FAILED(hr) ? hr : E_POINTER);
      return false;
    }
    format_.reset(fmt);
    config_.sample_rate = fmt->nSamplesPerSec;
    config_.channels = fmt->nChannels;
    config_.format = SampleFormat::Other;
    GUID sub = GUID_NULL;
    bool known = true;
    if (fmt->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
      sub = SUBTYPE_IEEE_FLOAT;
    } else if (fmt->wFormatTag == WAVE_FORMAT_PCM) {
      // Plain and extensible headers are reduced to one sub-format GUID, so the two tests below
      // cover both forms.
      sub = SUBTYPE_PCM;
    } else if (fmt->wFormatTag == WAVE_FORMAT_EXTENSIBLE && fmt->cbSize >= 22) {
      sub = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(fmt)->SubFormat;
    } else {
      known = false;
    }
    // Only 32-bit float and 16-bit PCM get a named format; anything else, such as 24-bit PCM,
    // stays Other and still counts as a successful activation.
    if (known && IsEqualGUID(sub, SUBTYPE_IEEE_FLOAT) && fmt->wBitsPerSample == 32) config_.format = SampleFormat::F32;
    if (known && IsEqualGUID(sub, SUBTYPE_PCM) && fmt->wBitsPerSample == 16) config_.format = SampleFormat::I16;
    return true;
  }

  Com<IMMDevice> device_;
  Com<IAudioClient> client_;
  std::unique_ptr<WAVEFORMATEX, CoTaskFree> format_;
  InputConfig config_;
  bool used_ = false;
};

class WasapiBackend : public AudioBackend {
 public:
  // No value means the enumeration itself failed; an empty list means there is no active capture
  // endpoint. An endpoint that cannot be fetched is skipped.
  std::optional<std::vector<std::unique_ptr<InputDevice>>> input_devices() override {
    Com<IMMDeviceEnumerator> en = enumerator();
    if (!en) return std::nullopt;
    Com<IMMDeviceCollection> list;
    if (FAILED(en->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, list.put()))) return std::nullopt;
    UINT count = 0;
    if (FAILED(list->GetCount(&count))) return std::nullopt;
    std::vector<std::unique_ptr<InputDevice>> out;
    for (UINT i = 0; i < count; ++i) {
      Com<IMMDevice> dev;
      if (SUCCEEDED(list->Item(i, dev.put()))) out.push_back(std::make_unique<WasapiDevice>(std::move(dev)));
    }
    return out;
  }

  std::unique_ptr<InputDevice> default_input_device() override {
    Com<IMMDeviceEnumerator> en = enumerator();
    if (!en) return nullptr;
    Com<IMMDevice> dev;
    if (FAILED(en->GetDefaultAudioEndpoint(eCapture, eConsole, dev.put())) || !dev) return nullptr;
    return std::make_unique<WasapiDevice>(std::move(dev));
  }
};

}  // namespace

AudioBackend& wasapi_backend() {
  static WasapiBackend backend;
  return backend;
}

// Returns without waiting: the work runs on a detached thread and its result is discarded, so a
// missing device or an error goes unreported. Repeated calls do nothing.
void audio_prewarm() {
  static std::once_flag once;
  std::call_once(once, [] {
    try {
      start_detached(LIBRARY_STACK_BYTES, [] {
        // Opening the default endpoint once also brings up the audio driver's connection to
        // the sound server, which the first record start would otherwise wait for.
        if (auto dev = wasapi_backend().default_input_device()) {
          std::string error;
          dev->default_input_config(error);
        }
      });
    } catch (const std::system_error& e) {
      fatal_exit(std::string("Impossible de démarrer un thread : ") + e.what());
    }
  });
}

// Binds the WASAPI backend and the desktop notification to the core's start_capture; a returned
// string is passed on unchanged. Failure to create a thread is not returned but ends in
// fatal_exit.
std::optional<std::string> start_recording_capture(const Config& settings, CaptureState& capture,
                                                   const EventSender& events) {
  NotifyFn notify_fn = [](const std::string& title, const std::string& body, NotificationLevel level) {
    notify(title, body, level);
  };
  try {
    return start_capture(wasapi_backend(), settings, capture,
                         make_on_max_duration(events, settings.max_recording_secs, std::move(notify_fn)));
  } catch (const std::system_error& e) {
    fatal_exit(std::string("Impossible de démarrer un thread : ") + e.what());
  }
}

StreamedRecording stop_recording_capture(CaptureState& capture) { return teardown_capture_at_stop(capture); }

void cancel_recording_capture(CaptureState& capture) { teardown_capture_at_cancel(capture); }

std::vector<std::string> list_input_device_names() { return list_input_devices(wasapi_backend()); }
