// The meter callbacks run on the audio thread: they must not allocate. This executable replaces
// the global operator new with a counting one (hence its own binary), arms the count around the
// stream's data callback as the capture thread calls it, and expects zero.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "../fake_audio.h"
#include "ui/mic_test.h"

namespace {
thread_local bool counting = false;
std::atomic<int> allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  if (counting) allocations.fetch_add(1);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(MeterCallbacks, AllocateNothingPerChunk) {
  static_assert(std::atomic<float>::is_always_lock_free, "the level cell must be a plain word");
  for (SampleFormat format : {SampleFormat::F32, SampleFormat::I16, SampleFormat::U16}) {
    FakeAudioBackend audio;
    FakeAudioDevice dev;
    dev.config = InputConfig{48000, 2, format};
    audio.default_device = dev;
    SettingsSystem sys;
    sys.services.audio = &audio;
    SettingsApp app;
    app.sys = &sys;
    toggle_mic_test(app);
    ASSERT_TRUE(app.microphone.test);
    std::vector<float> f(960, 0.25f);
    std::vector<int16_t> i(960, 8000);
    std::vector<uint16_t> u(960, 40000);
    allocations = 0;
    counting = true;
    for (int k = 0; k < 100; ++k) {
      if (format == SampleFormat::F32) audio.feed(f);
      if (format == SampleFormat::I16) audio.feed(i);
      if (format == SampleFormat::U16) audio.feed(u);
    }
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_GT(mic_test_level(app), 0.0f);
  }
}

// The counter itself works: a vector allocates.
TEST(MeterCallbacks, CounterSeesAnAllocation) {
  allocations = 0;
  counting = true;
  auto* v = new std::vector<int>(10);
  counting = false;
  delete v;
  EXPECT_GE(allocations.load(), 1);
}

}  // namespace
