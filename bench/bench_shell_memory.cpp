// Memory of the running program with its page loaded and idle against
// Chromium showing the same page file as an app window (a fresh profile),
// under the same private X display: the proportional set size summed over
// every process of each (the web views run in helper processes). Prints both
// figures and their ratio; fails when the program needs more than half of
// Chromium's. Skipped with a message when chromium or Xvfb is missing.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr double kMaxRatio = 0.5;
constexpr auto kSettle = std::chrono::seconds(6);

bool on_path(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

pid_t spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

std::map<pid_t, pid_t> parents() {
  std::map<pid_t, pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    out[std::stoi(name)] = ppid;
  }
  return out;
}

// Proportional set size in KiB of the process and all its descendants.
long tree_pss_kib(pid_t root) {
  auto parent = parents();
  std::set<pid_t> tree = {root};
  for (bool grew = true; grew;) {
    grew = false;
    for (auto [pid, ppid] : parent) {
      if (tree.count(ppid) && !tree.count(pid)) grew = tree.insert(pid).second;
    }
  }
  long total = 0;
  for (pid_t pid : tree) {
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string key; smaps >> key;) {
      long value = 0;
      if (key == "Pss:" && smaps >> value) total += value;
      smaps.ignore(1 << 20, '\n');
    }
  }
  return total;
}

long measure(std::vector<std::string> args) {
  pid_t pid = spawn(std::move(args));
  if (pid <= 0) return -1;
  std::this_thread::sleep_for(kSettle);
  long pss = tree_pss_kib(pid);
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return pss;
}

int inner(const fs::path& program, const fs::path& page) {
  fs::path profile =
      fs::temp_directory_path() / ("lorvane-bench-chromium-" + std::to_string(getpid()));
  long ours = measure({program.string()});
  long chromium =
      measure({"chromium", "--app=file://" + page.string(), "--user-data-dir=" + profile.string(),
               "--no-first-run", "--no-default-browser-check", "--no-sandbox", "--disable-gpu",
               "--password-store=basic"});
  fs::remove_all(profile);
  if (ours <= 0 || chromium <= 0) {
    std::printf("memory: could not measure (program %ld KiB, chromium %ld KiB)\n", ours, chromium);
    return 1;
  }
  double ratio = static_cast<double>(ours) / static_cast<double>(chromium);
  std::printf("lorvane-desktop, all processes: %.1f MiB PSS\n", ours / 1024.0);
  std::printf("chromium --app, all processes: %.1f MiB PSS\n", chromium / 1024.0);
  std::printf("program / chromium memory ratio: %.3f (target <= %.1f)\n", ratio, kMaxRatio);
  return ratio <= kMaxRatio ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path self = fs::canonical("/proc/self/exe");
  fs::path program = self.parent_path().parent_path() / "lorvane-desktop";
  // The build's copy of the page carries its script policy; the source's does not.
  fs::path page = self.parent_path().parent_path() / "page" / "ui" / "index.html";
  if (!fs::exists(page))
    page = fs::path(LORVANE_TEST_DATA_DIR).parent_path().parent_path() / "ui" / "index.html";
  if (argc > 1 && std::string(argv[1]) == "--inner") return inner(program, page);
  if (!on_path("chromium") || !on_path("xvfb-run") || !on_path("dbus-run-session")) {
    std::printf("memory benchmark skipped: chromium, xvfb-run or dbus-run-session is missing\n");
    return 0;
  }
  if (!fs::exists(program)) {
    std::printf("memory benchmark skipped: %s is not built\n", program.c_str());
    return 0;
  }
  // A private home for both, removed afterwards.
  fs::path home = fs::temp_directory_path() / ("lorvane-bench-home-" + std::to_string(getpid()));
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
    fs::path folder = home / name;
    fs::create_directories(folder);
    ::setenv(name, folder.c_str(), 1);
  }
  std::string command =
      "dbus-run-session -- xvfb-run -a -s '-screen 0 1600x1100x24' " + self.string() + " --inner";
  command += " 2>/dev/null";
  int status = std::system(command.c_str());
  fs::remove_all(home);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
