#include "platform/wallpaper/swaybg_wallpaper.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryFile>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    bool compositor = false;
    for (const std::string& variable : Entries(environ)) {
      if (variable.rfind("WAYLAND_DISPLAY=", 0) == 0) display = variable.substr(16);
      if (variable.rfind("XDG_RUNTIME_DIR=", 0) == 0) runtime = variable.substr(16);
      if (variable.rfind("WAYLAND_SOCKET=", 0) == 0) compositor = true;
    }
    if (SocketOf(display, runtime) != socket) continue;
    const std::optional<ProcessStat> stat = StatOf(static_cast<pid_t>(pid));
    if (!stat || stat->State == 'Z') continue;
    Instance instance;
    instance.Pid = static_cast<pid_t>(pid);
    instance.Start = stat->Start;
    instance.Compositor = compositor;
    instance.Arguments = Entries(cmdline);
    if (!instance.Arguments.empty()) {
      instance.Program = instance.Arguments.front();
      instance.Arguments.erase(instance.Arguments.begin());
    }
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

namespace {

// Starts a swaybg that outlives Tavrel, exactly with this argv (the program found on $PATH as a
// shell would), in its own session, in the folder (the current one when empty), and returns its
// process id; 0 when it could not start. Nothing of Tavrel's is its input or output, and it
// inherits no other descriptor of Tavrel's.
pid_t SpawnDetached(const std::vector<std::string>& argv, const std::string& folder, int errorFd) {
  if (argv.empty()) return 0;
  std::vector<char*> args;
  for (const std::string& argument : argv) args.push_back(const_cast<char*>(argument.c_str()));
  args.push_back(nullptr);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return 0;
  const pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    return 0;
  }
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    setsid();
    const pid_t grandchild = fork();
    if (grandchild != 0) {
      const pid_t started = grandchild > 0 ? grandchild : 0;
      (void)!write(report[1], &started, sizeof started);
      _exit(0);
    }
    if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(127);
    const int null = open("/dev/null", O_RDWR);
    if (null < 0) _exit(127);
    dup2(null, 0);
    dup2(null, 1);
    dup2(errorFd >= 0 ? errorFd : null, 2);
    close_range(3, ~0U, 0);
    // An ignored or blocked signal would stay so in swaybg.
    for (int number : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) signal(number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(report[1]);
  pid_t started = 0;
  if (read(report[0], &started, sizeof started) != static_cast<ssize_t>(sizeof started)) started = 0;
  close(report[0]);
  waitpid(child, nullptr, 0);
  return started;
}

// Starts a swaybg (see SpawnDetached) and waits until it draws; false when it cannot start, ends
// first, or says it cannot load its picture (then it is ended).
bool StartSwaybg(const std::vector<std::string>& argv, const std::string& folder = {}) {
  // swaybg keeps running when it cannot read the picture and says so only on its error output,
  // which goes to a file of its own that is read once it draws.
  QTemporaryFile log(QDir::tempPath() + QStringLiteral("/tavrel-swaybg-XXXXXX.log"));
  if (!log.open()) return false;
  const pid_t pid = SpawnDetached(argv, folder, log.handle());
  if (pid <= 0) return false;
  const std::optional<ProcessStat> started = StatOf(pid);
  // An exec that failed ends the process at once, as a swaybg that cannot draw does.
  // The file is read by name: swaybg's writes moved the offset it shares with log.
  std::string said;
  const bool ok = started && WaitUntilDrawing(pid) &&
                  ReadWholeFile(QFile::encodeName(log.fileName()).toStdString(), said) &&
                  said.find("Failed to load") == std::string::npos;
  if (!ok && started && Alive(pid, started->Start)) kill(pid, SIGTERM);
  return ok;
}

}  // namespace

bool SwaybgWallpaper::Apply(const std::string& bmpFile, WallpaperStyle style) {
  const std::vector<Instance> before = Running();
  const std::optional<std::string> colour =
      before.empty() ? std::nullopt : OptionValue(before.front().Arguments, {"-c", "--color"});

  std::vector<std::string> arguments = {"swaybg"};
  std::string shown;
  if (!bmpFile.empty()) {
    const std::string source = FullPathName(bmpFile);
    // A name that is not UTF-8 goes as a copy, which any log or tool shows as it is.
    shown = copies_.Prepare(source, Shown(before).File, !NameIsText(source));
    if (shown.empty()) return false;
    arguments.insert(arguments.end(), {"-i", shown, "-m", ModeFor(style)});
  } else if (!colour) {
    End(before);
    return true;
  } else {
    arguments.insert(arguments.end(), {"-m", "solid_color"});
  }
  if (colour) arguments.insert(arguments.end(), {"-c", *colour});

  const bool ok = StartSwaybg(arguments);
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

namespace {

constexpr const char* kSwaybgBackend = "swaybg";
constexpr const char* kSwayBackend = "sway";

std::string SwaybgKey(size_t instance, const std::string& what) {
  return "swaybg " + std::to_string(instance) + " " + what;
}

// The command lines of a swaybg snapshot: per process its folder and its arguments.
struct CommandLine {
  std::string Folder;
  std::vector<std::string> Argv;  // the program's argv[0] first
  bool operator==(const CommandLine&) const = default;
};

std::vector<CommandLine> CommandLinesOf(const std::vector<SwaybgWallpaper::Instance>& instances) {
  std::vector<CommandLine> lines;
  for (const auto& instance : instances) {
    CommandLine line{instance.Folder, {instance.Program}};
    line.Argv.insert(line.Argv.end(), instance.Arguments.begin(), instance.Arguments.end());
    lines.push_back(std::move(line));
  }
  return lines;
}

std::optional<std::vector<CommandLine>> CommandLinesOf(const DesktopSnapshot& snapshot) {
  std::vector<CommandLine> lines;
  for (const auto& [key, value] : snapshot.Values) {
    size_t index = 0;
    char what[16] = {};
    int used = 0;
    if (!value || std::sscanf(key.c_str(), "swaybg %zu %15s%n", &index, what, &used) != 2 ||
        static_cast<size_t>(used) != key.size() || index > lines.size())
      return std::nullopt;
    if (index == lines.size()) lines.emplace_back();
    if (std::strcmp(what, "folder") == 0 && lines[index].Argv.empty()) {
      lines[index].Folder = *value;
    } else if (std::strcmp(what, "program") == 0 && lines[index].Argv.empty()) {
      lines[index].Argv.push_back(*value);
    } else if (std::strcmp(what, "argument") == 0 && !lines[index].Argv.empty()) {
      lines[index].Argv.push_back(*value);
    } else {
      return std::nullopt;
    }
  }
  return lines;
}

}  // namespace

std::optional<DesktopSnapshot> SwaybgWallpaper::ReadSnapshot() {
  DesktopSnapshot snapshot;
  snapshot.Backend = kSwaybgBackend;
  const std::vector<CommandLine> lines = CommandLinesOf(Running());
  for (size_t i = 0; i < lines.size(); ++i) {
    snapshot.Values.emplace_back(SwaybgKey(i, "folder"), lines[i].Folder);
    for (size_t a = 0; a < lines[i].Argv.size(); ++a)
      snapshot.Values.emplace_back(SwaybgKey(i, a == 0 ? "program" : "argument"), lines[i].Argv[a]);
  }
  return snapshot;
}

bool SwaybgWallpaper::WriteSnapshot(const DesktopSnapshot& snapshot) {
  if (snapshot.Backend != kSwaybgBackend) return false;
  const std::optional<std::vector<CommandLine>> lines = CommandLinesOf(snapshot);
  if (!lines) return false;
  const std::vector<Instance> before = Running();
  if (CommandLinesOf(before) == *lines) return true;
  // The user's command lines come back before the swaybg shown now ends, so the screen never
  // shows the bare compositor; once they draw, every other swaybg goes.
  for (const CommandLine& line : *lines) {
    // Only swaybg comes back this way, whatever a snapshot file says.
    if (line.Argv.empty() || FileNamePart(line.Argv.front()) != "swaybg") return false;
    if (!StartSwaybg(line.Argv, line.Folder)) return false;
  }
  End(before);
  copies_.Finish(std::string(), true);
  return CommandLinesOf(Running()) == *lines;
}

// sway ------------------------------------------------------------------------------------------

namespace {

// sway's IPC: "i3-ipc", the payload's length and the message type (native byte order), then the
// payload.
constexpr char kIpcMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr uint32_t kRunCommand = 0;

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = recv(fd, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// One request and its reply's payload; nothing when sway cannot be reached.
std::optional<QByteArray> IpcRequest(const std::string& socketPath, uint32_t type,
                                     const std::string& payload) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  // A sway that hangs must not hang Tavrel.
  const timeval timeout{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  std::optional<QByteArray> reply;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    char header[14];
    std::memcpy(header, kIpcMagic, 6);
    const uint32_t length = static_cast<uint32_t>(payload.size());
    std::memcpy(header + 6, &length, 4);
    std::memcpy(header + 10, &type, 4);
    uint32_t replyLength = 0, replyType = 0;
    if (WriteAll(fd, header, sizeof header) && WriteAll(fd, payload.data(), payload.size()) &&
        ReadAll(fd, header, sizeof header) && std::memcmp(header, kIpcMagic, 6) == 0) {
      std::memcpy(&replyLength, header + 6, 4);
      std::memcpy(&replyType, header + 10, 4);
      QByteArray body(static_cast<qsizetype>(replyLength), '\0');
      if (replyType == type && replyLength < (1u << 24) && ReadAll(fd, body.data(), replyLength))
        reply = body;
    }
  }
  close(fd);
  return reply;
}

std::string OutputKey(const std::string& output, const char* what) {
  return "output " + output + " " + what;
}

// Whether sway's swaybg shows the snapshot's backgrounds: each snapshot output as it was. Outputs
// that sway configured since (a named configuration without a background of its own takes "*")
// are left to sway.
bool Shows(const std::vector<SwayWallpaper::Background>& now,
           const std::vector<SwayWallpaper::Background>& wanted) {
  for (const auto& background : wanted)
    if (std::find(now.begin(), now.end(), background) == now.end()) return false;
  return true;
}

std::optional<std::vector<SwayWallpaper::Background>> BackgroundsOf(const DesktopSnapshot& snapshot) {
  std::vector<SwayWallpaper::Background> backgrounds;
  for (const auto& [key, value] : snapshot.Values) {
    // "output NAME image|mode|colour"; sway's output names hold no spaces.
    const size_t last = key.rfind(' ');
    if (key.rfind("output ", 0) != 0 || last == std::string::npos || last <= 7) return std::nullopt;
    const std::string output = key.substr(7, last - 7), what = key.substr(last + 1);
    if (backgrounds.empty() || backgrounds.back().Output != output)
      backgrounds.push_back({output, {}, {}, {}});
    auto& background = backgrounds.back();
    if (what == "image") background.Image = value;
    else if (what == "mode") background.Mode = value;
    else if (what == "colour") background.Colour = value;
    else return std::nullopt;
  }
  return backgrounds;
}

// A colour as sway takes it: "#" and six or eight hexadecimal digits.
bool IsColour(const std::string& text) {
  if ((text.size() != 7 && text.size() != 9) || text[0] != '#') return false;
  return std::all_of(text.begin() + 1, text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

bool IsWord(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '*' || c == '.';
  });
}

}  // namespace

SwayWallpaper::SwayWallpaper(std::string dataDir, std::string socket)
    : copies_(std::move(dataDir)), socket_(std::move(socket)) {}

std::vector<SwayWallpaper::Background> SwayWallpaper::BackgroundsOf(
    const std::vector<std::string>& arguments) {
  std::vector<Background> backgrounds;
  for (size_t i = 0; i + 1 < arguments.size(); i += 2) {
    const std::string& option = arguments[i];
    const std::string& value = arguments[i + 1];
    if (option == "-o" || option == "--output") {
      backgrounds.push_back({value, {}, {}, {}});
      continue;
    }
    if (backgrounds.empty()) backgrounds.push_back({"*", {}, {}, {}});
    if (option == "-i" || option == "--image") backgrounds.back().Image = value;
    else if (option == "-m" || option == "--mode") backgrounds.back().Mode = value;
    else if (option == "-c" || option == "--color") backgrounds.back().Colour = value;
  }
  return backgrounds;
}

std::optional<std::string> SwayWallpaper::QuotedFile(const std::string& path) {
  if (path.empty() || !NameIsText(path) || path.find("  ") != std::string::npos) return std::nullopt;
  for (const char c : path)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '"' || c == '\\' || c == ',' ||
        c == ';')
      return std::nullopt;
  // Inside sway's double quotes, a shell word in single quotes; a single quote is closed,
  // escaped and opened again.
  std::string word = "'";
  for (const char c : path) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return "\"" + word + "'\"";
}

bool SwayWallpaper::Command(const std::string& command) {
  const std::optional<QByteArray> reply = IpcRequest(socket_, kRunCommand, command);
  if (!reply) return false;
  const QJsonArray results = QJsonDocument::fromJson(*reply).array();
  if (results.isEmpty()) return false;
  for (const auto& result : results)
    if (!result.toObject().value(QStringLiteral("success")).toBool()) return false;
  return true;
}

std::optional<std::vector<SwayWallpaper::Background>> SwayWallpaper::Backgrounds(pid_t* pid) const {
  for (const auto& instance : SwaybgWallpaper::Running()) {
    if (!instance.Compositor) continue;
    if (pid) *pid = instance.Pid;
    return BackgroundsOf(instance.Arguments);
  }
  return std::nullopt;
}

bool SwayWallpaper::WaitForBackgrounds(
    const std::function<bool(const std::vector<Background>&)>& check) const {
  // sway ends its swaybg and starts a new one for each change; the new one's command line shows
  // once it has been started.
  for (auto waited = 0ms; waited < 5s; waited += 20ms) {
    pid_t pid = 0;
    const std::optional<std::vector<Background>> now = Backgrounds(&pid);
    if (now && check(*now)) return WaitUntilDrawing(pid);
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

bool SwayWallpaper::Apply(const std::string& bmpFile, WallpaperStyle style) {
  const std::vector<Background> before = Backgrounds().value_or(std::vector<Background>{});
  if (bmpFile.empty()) {
    std::string colour;
    for (const auto& background : before)
      if (background.Colour && IsColour(*background.Colour)) {
        colour = *background.Colour;
        break;
      }
    if (colour.empty()) {
      char text[8];
      std::snprintf(text, sizeof text, "#%06x", BackgroundColour);
      colour = text;
    }
    if (!Command("output * bg " + colour + " solid_color")) return false;
    return WaitForBackgrounds([&](const std::vector<Background>& now) {
      return !now.empty() && now.front().Output == "*" && !now.front().Image &&
             now.front().Colour == colour;
    });
  }
  const std::string source = FullPathName(bmpFile);
  std::string shown = copies_.Prepare(source, Shown(before).File, !QuotedFile(source));
  const std::optional<std::string> quoted = shown.empty() ? std::nullopt : QuotedFile(shown);
  const std::string mode = SwaybgWallpaper::ModeFor(style);
  bool ok = quoted && Command("output * bg " + *quoted + " " + mode);
  ok = ok && WaitForBackgrounds([&](const std::vector<Background>& now) {
         return std::all_of(now.begin(), now.end(), [&](const Background& b) {
           return b.Image == shown && b.Mode == mode;
         });
       });
  copies_.Finish(shown, ok);
  return ok;
}

std::optional<DesktopWallpaper> SwayWallpaper::Current() {
  const std::optional<std::vector<Background>> backgrounds = Backgrounds();
  if (!backgrounds) return std::nullopt;
  return Shown(*backgrounds);
}

DesktopWallpaper SwayWallpaper::Shown(const std::vector<Background>& backgrounds) const {
  DesktopWallpaper wallpaper;
  const Background* shown = nullptr;
  for (const auto& background : backgrounds)
    if (background.Output == "*" || (!shown && background.Image)) shown = &background;
  if (!shown || !shown->Image || shown->Image->empty() || shown->Mode == "solid_color")
    return wallpaper;
  wallpaper.File = *shown->Image;
  wallpaper.Style = StyleOfMode(shown->Mode.value_or("stretch"));
  wallpaper.Own = copies_.IsCopy(wallpaper.File);
  return wallpaper;
}

std::optional<DesktopSnapshot> SwayWallpaper::ReadSnapshot() {
  // Only the swaybg that sway started tells sway's configuration as sway has it (its variables
  // and ~ expanded). While sway swaps it for a new one there is none: wait for it a moment.
  std::optional<std::vector<Background>> backgrounds;
  for (auto waited = 0ms; waited < 500ms && !backgrounds; waited += 50ms) {
    backgrounds = Backgrounds();
    if (!backgrounds) std::this_thread::sleep_for(50ms);
  }
  DesktopSnapshot snapshot;
  snapshot.Backend = kSwayBackend;
  for (const auto& background : backgrounds.value_or(std::vector<Background>{})) {
    snapshot.Values.emplace_back(OutputKey(background.Output, "image"), background.Image);
    snapshot.Values.emplace_back(OutputKey(background.Output, "mode"), background.Mode);
    snapshot.Values.emplace_back(OutputKey(background.Output, "colour"), background.Colour);
  }
  return snapshot;
}

bool SwayWallpaper::WriteSnapshot(const DesktopSnapshot& snapshot) {
  if (snapshot.Backend != kSwayBackend) return false;
  const std::optional<std::vector<Background>> wanted = tavrel::BackgroundsOf(snapshot);
  if (!wanted) return false;
  const std::optional<std::vector<Background>> now = Backgrounds();
  // sway's IPC cannot take a background away again: a sway that had none cannot get that back.
  if (wanted->empty()) return !now;
  if (now && Shows(*now, *wanted)) return true;
  // Every command is checked before any is sent, so a snapshot sway cannot take changes nothing.
  std::vector<std::string> commands;
  for (const auto& background : *wanted) {
    if (!IsWord(background.Output)) return false;
    std::string command = "output " + background.Output + " bg ";
    if (background.Image) {
      const std::optional<std::string> file = QuotedFile(*background.Image);
      const std::string mode = background.Mode.value_or("stretch");
      if (!file || !IsWord(mode)) return false;
      command += *file + " " + mode;
      if (background.Colour) {
        if (!IsColour(*background.Colour)) return false;
        command += " " + *background.Colour;
      }
    } else if (background.Colour) {
      if (!IsColour(*background.Colour)) return false;
      command += *background.Colour + " solid_color";
    } else {
      continue;
    }
    commands.push_back(command);
  }
  for (const std::string& command : commands)
    if (!Command(command)) return false;
  const bool ok = WaitForBackgrounds([&](const std::vector<Background>& shown) { return Shows(shown, *wanted); });
  if (ok) copies_.Finish(std::string(), true);
  return ok;
}

}  // namespace tavrel
