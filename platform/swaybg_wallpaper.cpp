#include "platform/swaybg_wallpaper.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "platform/files.h"

namespace tavrel {

namespace {

using namespace std::chrono_literals;

// The NUL-separated entries of a /proc file.
std::vector<std::string> Entries(const std::string& bytes) {
  std::vector<std::string> entries;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    entries.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

// The socket a Wayland client connects to, from its WAYLAND_DISPLAY and XDG_RUNTIME_DIR.
std::string SocketOf(const std::string& display, const std::string& runtimeDir) {
  const std::string name = display.empty() ? "wayland-0" : display;
  return name[0] == '/' ? name : runtimeDir + "/" + name;
}

std::string OwnSocket() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return SocketOf(display ? display : "", runtime ? runtime : "");
}

// The fields of /proc/PID/stat that tell a process's state: its state letter, the CPU time it
// has used and its start time. Nothing when it has gone.
struct ProcessStat {
  char State = '?';
  unsigned long long CpuTicks = 0;
  unsigned long long Start = 0;
};
std::optional<ProcessStat> StatOf(pid_t pid) {
  std::string stat;
  if (!ReadWholeFile("/proc/" + std::to_string(pid) + "/stat", stat)) return std::nullopt;
  // The command name in parentheses may hold anything; the fields after it are plain.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::vector<std::string> fields;
  size_t at = close + 2;
  while (at < stat.size()) {
    size_t end = stat.find(' ', at);
    if (end == std::string::npos) end = stat.size();
    fields.push_back(stat.substr(at, end - at));
    at = end + 1;
  }
  // fields[0] is the state (field 3); utime, stime and starttime are fields 14, 15 and 22.
  if (fields.size() < 20 || fields[0].empty()) return std::nullopt;
  ProcessStat result;
  result.State = fields[0][0];
  result.CpuTicks = std::strtoull(fields[11].c_str(), nullptr, 10) +
                    std::strtoull(fields[12].c_str(), nullptr, 10);
  result.Start = std::strtoull(fields[19].c_str(), nullptr, 10);
  return result;
}

bool Alive(pid_t pid, unsigned long long start) {
  const std::optional<ProcessStat> stat = StatOf(pid);
  return stat && stat->Start == start && stat->State != 'Z' && stat->State != 'X';
}

// swaybg draws once it has read its picture and the compositor has configured its surfaces; it
// then waits for events. So it is up once it sleeps without using the processor for a moment;
// it has failed when it has ended. A swaybg still busy after a few seconds counts as up.
bool WaitUntilDrawing(pid_t pid) {
  const std::optional<ProcessStat> first = StatOf(pid);
  if (!first) return false;
  constexpr auto kStep = 20ms;
  constexpr int kQuietSteps = 5;
  constexpr auto kLimit = 5s;
  unsigned long long ticks = first->CpuTicks;
  int quiet = 0;
  for (auto waited = 0ms; waited < kLimit; waited += kStep) {
    std::this_thread::sleep_for(kStep);
    const std::optional<ProcessStat> now = StatOf(pid);
    if (!now || now->Start != first->Start || now->State == 'Z' || now->State == 'X') return false;
    quiet = (now->State == 'S' && now->CpuTicks == ticks) ? quiet + 1 : 0;
    ticks = now->CpuTicks;
    if (quiet >= kQuietSteps) return true;
  }
  return true;
}

void End(const std::vector<SwaybgWallpaper::Instance>& instances) {
  for (const auto& instance : instances)
    if (Alive(instance.Pid, instance.Start)) kill(instance.Pid, SIGTERM);
  // They are no children of Tavrel's; wait a little so that the next look finds them gone.
  for (auto waited = 0ms; waited < 1s; waited += 10ms) {
    if (std::none_of(instances.begin(), instances.end(),
                     [](const auto& i) { return Alive(i.Pid, i.Start); }))
      return;
    std::this_thread::sleep_for(10ms);
  }
}

// The value after the first of the options in the arguments.
std::optional<std::string> OptionValue(const std::vector<std::string>& arguments,
                                       std::initializer_list<const char*> names) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    for (const char* name : names) {
      const std::string option = name;
      if (arguments[i] == option && i + 1 < arguments.size()) return arguments[i + 1];
      if (option.rfind("--", 0) == 0 && arguments[i].rfind(option + "=", 0) == 0)
        return arguments[i].substr(option.size() + 1);
    }
  }
  return std::nullopt;
}

// swaybg's other modes (fill, fit) are no mode of Tavrel's and are taken as centred.
WallpaperStyle StyleOfMode(const std::string& mode) {
  if (mode == "tile") return WallpaperStyle::Tiled;
  if (mode == "stretch") return WallpaperStyle::Stretched;
  return WallpaperStyle::Centred;
}

}  // namespace

SwaybgWallpaper::SwaybgWallpaper(std::string dataDir) : copies_(std::move(dataDir)) {}

const char* SwaybgWallpaper::ModeFor(WallpaperStyle style) {
  switch (style) {
    case WallpaperStyle::Tiled: return "tile";
    case WallpaperStyle::Centred: return "center";
    case WallpaperStyle::Stretched: return "stretch";
  }
  return "center";
}

std::vector<SwaybgWallpaper::Instance> SwaybgWallpaper::Running() {
  const std::string socket = OwnSocket();
  std::vector<Instance> instances;
  DIR* proc = opendir("/proc");
  if (!proc) return instances;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    const std::string dir = std::string("/proc/") + entry->d_name;
    std::string comm, environ, cmdline;
    if (!ReadWholeFile(dir + "/comm", comm) || comm != "swaybg\n") continue;
    if (!ReadWholeFile(dir + "/environ", environ) || !ReadWholeFile(dir + "/cmdline", cmdline))
      continue;
    std::string display, runtime;
    for (const std::string& variable : Entries(environ)) {
      if (variable.rfind("WAYLAND_DISPLAY=", 0) == 0) display = variable.substr(16);
      if (variable.rfind("XDG_RUNTIME_DIR=", 0) == 0) runtime = variable.substr(16);
    }
    if (SocketOf(display, runtime) != socket) continue;
    const std::optional<ProcessStat> stat = StatOf(static_cast<pid_t>(pid));
    if (!stat || stat->State == 'Z') continue;
    Instance instance;
    instance.Pid = static_cast<pid_t>(pid);
    instance.Start = stat->Start;
    instance.Arguments = Entries(cmdline);
    if (!instance.Arguments.empty()) instance.Arguments.erase(instance.Arguments.begin());
    char folder[4096];
    const ssize_t length = readlink((dir + "/cwd").c_str(), folder, sizeof folder - 1);
    if (length > 0) instance.Folder.assign(folder, static_cast<size_t>(length));
    instances.push_back(std::move(instance));
  }
  closedir(proc);
  std::sort(instances.begin(), instances.end(), [](const Instance& a, const Instance& b) {
    return a.Start != b.Start ? a.Start < b.Start : a.Pid < b.Pid;
  });
  return instances;
}

bool SwaybgWallpaper::Apply(const std::string& bmpFile, WallpaperStyle style) {
  const std::vector<Instance> before = Running();
  const std::optional<std::string> colour =
      before.empty() ? std::nullopt : OptionValue(before.front().Arguments, {"-c", "--color"});

  QStringList arguments;
  std::string shown;
  if (!bmpFile.empty()) {
    // Arguments pass through QString: a name that is not UTF-8 is handed over as a copy.
    const std::string source = FullPathName(bmpFile);
    shown = copies_.Prepare(source, Shown(before).File, !NameIsText(source));
    if (shown.empty() || !NameIsText(shown)) {
      copies_.Finish(shown, false);
      return false;
    }
    arguments << QStringLiteral("-i") << QFile::decodeName(QByteArray::fromStdString(shown))
              << QStringLiteral("-m") << QString::fromLatin1(ModeFor(style));
  } else if (!colour) {
    End(before);
    return true;
  } else {
    arguments << QStringLiteral("-m") << QStringLiteral("solid_color");
  }
  if (colour) arguments << QStringLiteral("-c") << QString::fromStdString(*colour);

  // swaybg keeps running when it cannot read the picture and says so only on its error output,
  // which goes to a file of its own that is read once it draws.
  QTemporaryFile log(QDir::tempPath() + QStringLiteral("/tavrel-swaybg-XXXXXX.log"));
  if (!log.open()) {
    copies_.Finish(shown, false);
    return false;
  }
  QProcess process;
  process.setProgram(QStringLiteral("swaybg"));
  process.setArguments(arguments);
  // It outlives Tavrel: nothing of Tavrel's may be its input or output.
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(log.fileName());
  qint64 pid = 0;
  bool ok = process.startDetached(&pid) && pid > 0;
  if (ok) {
    const std::optional<ProcessStat> started = StatOf(static_cast<pid_t>(pid));
    ok = started && WaitUntilDrawing(static_cast<pid_t>(pid)) &&
         !log.readAll().contains("Failed to load");
    if (!ok && started && Alive(static_cast<pid_t>(pid), started->Start))
      kill(static_cast<pid_t>(pid), SIGTERM);
  }
  if (ok) End(before);
  copies_.Finish(shown, ok);
  return ok;
}

std::optional<DesktopWallpaper> SwaybgWallpaper::Current() { return Shown(Running()); }

DesktopWallpaper SwaybgWallpaper::Shown(const std::vector<Instance>& instances) const {
  DesktopWallpaper wallpaper;
  if (instances.empty()) return wallpaper;
  const Instance& top = instances.front();
  const std::optional<std::string> image = OptionValue(top.Arguments, {"-i", "--image"});
  const std::string mode = OptionValue(top.Arguments, {"-m", "--mode"}).value_or("stretch");
  if (!image || image->empty() || mode == "solid_color") return wallpaper;
  wallpaper.File = (*image)[0] == '/' || top.Folder.empty() ? *image : top.Folder + "/" + *image;
  wallpaper.Style = StyleOfMode(mode);
  wallpaper.Own = copies_.IsCopy(wallpaper.File);
  return wallpaper;
}

}  // namespace tavrel
