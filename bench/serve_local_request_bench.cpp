// How long the local scheme takes to answer each shipped file: decompressing it, and for pages building
// the per-response policy with fresh nonces. Run: build/bench/local_pages_bench
#include <benchmark/benchmark.h>

#include <string>

#include "pages/local_scheme.h"

namespace {

void serve(benchmark::State& state, const std::string& path) {
  const std::string url = "kestrova://localhost" + path;
  for (auto _ : state) {
    shell::pages::LocalResponse response = shell::pages::serve_local_request(url, shell::pages::kLocalOrigin);
    benchmark::DoNotOptimize(response.body.data());
    if (response.status != 200) state.SkipWithError("not served");
  }
}

BENCHMARK_CAPTURE(serve, splash_page, std::string("/splashscreen.html"));
BENCHMARK_CAPTURE(serve, offline_page, std::string("/error.html"));
BENCHMARK_CAPTURE(serve, loading_page, std::string("/loading.html"));
BENCHMARK_CAPTURE(serve, stylesheet, std::string("/assets/brand.css"));
BENCHMARK_CAPTURE(serve, product_mark, std::string("/assets/logo.png"));

}  // namespace

BENCHMARK_MAIN();
