// A model list of 10,000 to 500,000 ids (one in ten repeated) joining the offered list, as the
// frame update merges it, beside the plain merge that searches the growing list for every id.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/workers.h"

namespace {

std::vector<std::string> received_ids(size_t count) {
  std::vector<std::string> ids;
  ids.reserve(count);
  for (size_t i = 0; i < count; ++i)
    ids.push_back(i % 10 == 9 ? "whisper-large-v3" : "org-model-" + std::to_string(i) + "-preview");
  return ids;
}

void plain_merge(std::vector<std::string>& models, std::vector<std::string> received) {
  for (std::string& id : received)
    if (std::find(models.begin(), models.end(), id) == models.end()) models.push_back(std::move(id));
}

// One merge of `state.range(0)` received ids into the opening list.
template <void (*Merge)(std::vector<std::string>&, std::vector<std::string>)>
void merge_ids(benchmark::State& state) {
  const std::vector<std::string> received = received_ids(size_t(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();  // the frame moves the received list in: its copy is not the merge's
    std::vector<std::string> models = {"whisper-large-v3"};
    std::vector<std::string> copy = received;
    state.ResumeTiming();
    Merge(models, std::move(copy));
    benchmark::DoNotOptimize(models.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MergeModelIds(benchmark::State& state) { merge_ids<append_new_model_ids>(state); }
BENCHMARK(BM_MergeModelIds)->Arg(10000)->Arg(100000)->Arg(500000)->Unit(benchmark::kMillisecond);

void BM_PlainMergeModelIds(benchmark::State& state) { merge_ids<plain_merge>(state); }
BENCHMARK(BM_PlainMergeModelIds)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
