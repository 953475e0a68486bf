// Sound cues through WASAPI: shared mode on the default render device in its mix format, the
// samples converted here. One thread per cue; every failure ends the cue silently.
#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <chrono>
#include <memory>
#include <thread>

#include "core/sound.h"
#include "win/fatal_win.h"
#include "win/notification_win.h"

namespace {

template <class T>
struct ComRef {
  T* p = nullptr;
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
  T** out() { return &p; }
};

struct CoTaskFree {
  void operator()(void* p) const noexcept { CoTaskMemFree(p); }
};

struct ComInit {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ~ComInit() {
    if (SUCCEEDED(hr)) CoUninitialize();
  }
};

enum class SampleFormat { F32, I16, Other };

// The KSDATAFORMAT_SUBTYPE_* GUIDs differ from the wave format tag only in Data1.
constexpr GUID kSubtypeBase = {0, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

SampleFormat sample_format_of(const WAVEFORMATEX& wf) {
  WORD tag = wf.wFormatTag;
  if (tag == WAVE_FORMAT_EXTENSIBLE && wf.cbSize >= 22) {
    const auto& ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(wf);
    GUID base = ext.SubFormat;
    base.Data1 = 0;
    if (!IsEqualGUID(base, kSubtypeBase)) return SampleFormat::Other;
    tag = static_cast<WORD>(ext.SubFormat.Data1);
  }
  if (tag == WAVE_FORMAT_IEEE_FLOAT && wf.wBitsPerSample == 32) return SampleFormat::F32;
  if (tag == WAVE_FORMAT_PCM && wf.wBitsPerSample == 16) return SampleFormat::I16;
  return SampleFormat::Other;
}

void fill_buffer(TonePlayback& p, SampleFormat fmt, BYTE* data, UINT32 frames) {
  size_t count = size_t{frames} * p.channels;
  if (fmt == SampleFormat::F32) {
    on_tone_f32(p, reinterpret_cast<float*>(data), count);
  } else {
    on_tone_i16(p, reinterpret_cast<int16_t*>(data), count);
  }
}

// Queues as many frames as the device buffer has room for.
void feed(IAudioClient* client, IAudioRenderClient* render, UINT32 buffer_frames, TonePlayback& p,
          SampleFormat fmt) {
  UINT32 padding = 0;
  if (FAILED(client->GetCurrentPadding(&padding)) || padding >= buffer_frames) return;
  UINT32 room = buffer_frames - padding;
  BYTE* data = nullptr;
  if (FAILED(render->GetBuffer(room, &data))) return;
  fill_buffer(p, fmt, data, room);
  render->ReleaseBuffer(room, 0);
}

}  // namespace

void run_sound_cue(SoundKind kind) {
  ComInit com;
  if (FAILED(com.hr) && com.hr != RPC_E_CHANGED_MODE) return;

  ComRef<IMMDeviceEnumerator> enumerator;
  if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                              reinterpret_cast<void**>(enumerator.out()))))
    return;
  ComRef<IMMDevice> device;
  if (FAILED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.out()))) return;
  ComRef<IAudioClient> client;
  if (FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(client.out()))))
    return;
  WAVEFORMATEX* raw_format = nullptr;
  if (FAILED(client->GetMixFormat(&raw_format)) || !raw_format) return;
  std::unique_ptr<WAVEFORMATEX, CoTaskFree> format(raw_format);
  const uint32_t rate = format->nSamplesPerSec;
  const uint32_t channels = format->nChannels;
  if (rate == 0 || channels == 0) return;

  auto samples = std::make_shared<const std::vector<float>>(make_cue_samples(kind, rate));

  const SampleFormat fmt = sample_format_of(*format);
  if (fmt == SampleFormat::Other) return;

  // A buffer that holds the whole cue: it is queued at once, so no scheduling delay (a loaded
  // machine, a coarse timer) can starve the stream in the middle of a note.
  constexpr REFERENCE_TIME BUFFER_DURATION = 2000000;  // 200 ms in 100 ns units
  if (FAILED(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, BUFFER_DURATION, 0, format.get(), nullptr))) return;
  UINT32 buffer_frames = 0;
  if (FAILED(client->GetBufferSize(&buffer_frames)) || buffer_frames == 0) return;
  ComRef<IAudioRenderClient> render;
  if (FAILED(client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(render.out())))) return;

  TonePlayback playback;
  playback.samples = samples;
  playback.channels = channels;

  feed(client.p, render.p, buffer_frames, playback, fmt);
  client->Start();  // a failure to start is ignored: the loop below then just waits

  using clock = std::chrono::steady_clock;
  const auto play_for = std::chrono::duration<float>(cue_play_seconds(samples->size(), rate));
  const auto end = clock::now() + std::chrono::duration_cast<clock::duration>(play_for);
  while (clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Once the whole cue is queued, more silence would only lengthen the wait below.
    if (playback.index.load() < samples->size()) feed(client.p, render.p, buffer_frames, playback, fmt);
  }
  // Let what is queued play out before stopping (bounded by the buffer's own length).
  const auto buffer_time = std::chrono::microseconds(uint64_t{buffer_frames} * 1000000 / rate);
  const auto drain_end = clock::now() + buffer_time + std::chrono::milliseconds(50);
  UINT32 padding = 0;
  while (clock::now() < drain_end && SUCCEEDED(client->GetCurrentPadding(&padding)) && padding > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  client->Stop();
}

void play_sound(SoundKind kind) {
  spawn_detached(LIBRARY_STACK_BYTES, [kind] { run_sound_cue(kind); });
}
