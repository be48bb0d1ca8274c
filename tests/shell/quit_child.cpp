// A program that is in the middle of a transcription when it is ended, for
// the quit test. Like the desktop program it first removes the audio folders
// that ended runs left behind and installs the quit signals (SIGTERM, SIGINT,
// SIGHUP); SIGUSR1 stands for the tray's quit entry and calls quit_process
// from the main loop. A thread then transcribes part 1 (cid argv[2]) of the
// video argv[1] through the local speech service of LORVANE_STT_URL, with the
// platform addresses of the environment. A transcription that ends on its
// own ends the program with status 3 (the test expects it to be held).
//
// With the single argument --idle it only installs the quit signals, says
// "ready" once its main loop runs and "alive" on each SIGUSR2, so a test can
// tell a signal it ignores from one that ends it.
#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "cloud_asr/temp_folder.hpp"
#include "cloud_asr/transcribe.hpp"
#include "shell/platform/desktop_app.hpp"
#include "shell/platform/quit_signals.hpp"

namespace {

using namespace lorvane;

gboolean on_quit_entry(gpointer) {
  shell::platform::quit_process();
  return G_SOURCE_REMOVE;
}

gboolean say(gpointer text) {
  std::fprintf(stdout, "%s\n", static_cast<const char*>(text));
  std::fflush(stdout);
  return G_SOURCE_CONTINUE;
}

gboolean say_once(gpointer text) {
  say(text);
  return G_SOURCE_REMOVE;
}

int run_loop() {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}

int idle() {
  shell::platform::install_quit_signals();
  // Added after the quit signals: when a signal that quits and a later SIGUSR2
  // are both due, the quit is dispatched first.
  g_unix_signal_add(SIGUSR2, say, const_cast<char*>("alive"));
  g_idle_add(say_once, const_cast<char*>("ready"));
  return run_loop();
}

void transcribe(bilibili::VideoInfo video) {
  auto result = cloud_asr::transcribe_audio(video, 1, "tamsk", std::nullopt, std::nullopt,
                                            std::nullopt, std::nullopt, {}, {});
  std::fprintf(stderr, "the transcription ended: %s\n",
               result ? "with a transcript" : result.error().c_str());
  std::fflush(stderr);
  _exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--idle") return idle();
  if (argc < 3) return 2;
  cloud_asr::remove_orphaned_temp_folders();
  shell::platform::install_quit_signals();
  g_unix_signal_add(SIGUSR1, on_quit_entry, nullptr);

  bilibili::VideoInfo video;
  video.bvid = argv[1];
  video.duration = 60;
  video.pages.push_back(bilibili::VideoPage{1, std::strtoull(argv[2], nullptr, 10), "P1", 60});
  std::thread(transcribe, std::move(video)).detach();
  return run_loop();
}
