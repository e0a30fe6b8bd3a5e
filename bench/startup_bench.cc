// In-process start-up: the whole start-up sequence (menus, window, views,
// font, classes, status label, loading the document) followed by the window's
// first display, for each document named on the command line ("-" for none).
// Process launch, library loading and the platform layer's one-time set-up
// are outside the timed part; startup_bench.sh measures the whole launch.
//
// Needs an X display and a private GNUstep home in the environment; run it
// through startup_bench.sh. Usage: startup_bench [benchmark flags] DOC...
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/objc_msg.h"
#include "platform/platform_setup.h"
#include "shell/editor_state.h"
#include "shell/startup.h"

namespace {

void startAndDisplay(benchmark::State& state, const std::string& document) {
  std::string program = "brimlet";
  std::string path = document;
  for (auto _ : state) {
    state.PauseTiming();
    if (editor.window) {
      msg<void>(editor.window, sel("setDelegate:"), static_cast<id>(nullptr));
      msg<void>(editor.window, sel("orderOut:"), static_cast<id>(nullptr));
      releaseEditorState();
    }
    char* argv[] = {program.data(), document == "-" ? nullptr : path.data(), nullptr};
    int argc = document == "-" ? 1 : 2;
    id pool = msg<id>(cls("NSAutoreleasePool"), sel("new"));
    state.ResumeTiming();

    buildEditor(argc, argv);
    msg<void>(editor.window, sel("display"));

    state.PauseTiming();
    msg<void>(pool, sel("drain"));
    state.ResumeTiming();
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!getenv("DISPLAY")) {
    fprintf(stderr, "startup_bench: needs an X display; run bench/startup_bench.sh\n");
    return 1;
  }
  installPlatformLayer();
  msg<id>(cls("NSApplication"), sel("sharedApplication"));
  std::vector<std::string> documents;
  for (int i = 1; i < argc; ++i) documents.push_back(argv[i]);
  if (documents.empty()) documents.push_back("-");
  for (const std::string& document : documents) {
    std::string name = "StartUpToFirstDisplay/" + (document == "-" ? std::string("empty") : document);
    benchmark::RegisterBenchmark(name.c_str(), startAndDisplay, document)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
