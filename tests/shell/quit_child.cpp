// A program that is in the middle of a transcription when it is ended, for
// the quit test. Like the desktop program it first removes the audio folders
// that ended runs left behind and installs the quit signals (SIGTERM, SIGINT,
// SIGHUP); SIGUSR1 stands for the tray's quit entry and calls quit_process
// from the main loop. A thread then transcribes part 1 (cid argv[2]) of the
// video argv[1] through the local speech service of LORVANE_STT_URL, with the
// platform addresses of the environment. A transcription that ends on its
// own ends the program with status 3 (the test expects it to be held).
#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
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
  if (argc < 3) return 2;
  cloud_asr::remove_orphaned_temp_folders();
  shell::platform::install_quit_signals();
  g_unix_signal_add(SIGUSR1, on_quit_entry, nullptr);

  bilibili::VideoInfo video;
  video.bvid = argv[1];
  video.duration = 60;
  video.pages.push_back(bilibili::VideoPage{1, std::strtoull(argv[2], nullptr, 10), "P1", 60});
  std::thread(transcribe, std::move(video)).detach();

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
