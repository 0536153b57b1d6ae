#include "common/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>

#include "common/cancel.h"
#include "common/msgfmt.h"

extern char** environ;

namespace breluna {

namespace {

// One end of a pipe, closed when it goes out of scope.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// The process groups of the children running now, so that an end by a signal can take them
// along (each runs in its own group, which a signal to ours would not reach).
struct Running {
  std::mutex mu;
  std::set<pid_t> groups;
};
Running& TheRunning() {
  static Running* r = new Running;  // never destroyed: read at any moment of the end
  return *r;
}

// A started child: killed (its whole group) and reaped unless it was waited for.
struct Child {
  pid_t pid = -1;
  bool reaped = false;
  void Started() {
    Running& r = TheRunning();
    std::lock_guard lock(r.mu);
    r.groups.insert(pid);
  }
  ~Child() {
    if (pid > 0) {
      Running& r = TheRunning();
      std::lock_guard lock(r.mu);
      r.groups.erase(pid);
    }
    if (pid > 0 && !reaped) {
      ::kill(-pid, SIGKILL);
      int st;
      while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
      }
    }
  }
};

std::vector<std::string> BuildEnvironment(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    bool replaced = false;
    for (const auto& [k, v] : extra) {
      if (kv.size() > k.size() && kv.substr(0, k.size()) == k && kv[k.size()] == '=') replaced = true;
    }
    if (!replaced) env.emplace_back(kv);
  }
  for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
  return env;
}

std::vector<char*> CPointers(std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::string ProcessResult::Describe() const {
  if (timedOut) return "processo terminato per timeout";
  if (signal) return Sprintf("signal: %s", strsignal(signal));
  return Sprintf("exit status %d", exitCode);
}

Result<ProcessResult> RunProcess(const std::vector<std::string>& argvIn, const ProcessOptions& opt) {
  if (argvIn.empty() || argvIn[0].empty()) return Fail("nessun programma da eseguire");
  int pfd[2];
  if (::pipe2(pfd, O_CLOEXEC) != 0) return Fail(Sprintf("pipe: %s", std::strerror(errno)));
  Fd readEnd(pfd[0]), writeEnd(pfd[1]);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, writeEnd.fd, 1);
  if (opt.mergeStderr) {
    posix_spawn_file_actions_adddup2(&fa, writeEnd.fd, 2);
  } else {
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);

  std::vector<std::string> argv = argvIn;
  std::vector<std::string> env = BuildEnvironment(opt.env);
  auto cargv = CPointers(argv);
  auto cenv = CPointers(env);
  Child child;
  int rc = ::posix_spawn(&child.pid, argv[0].c_str(), &fa, &attr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    child.pid = -1;
    return Fail(Sprintf("avvio %s: %s", argv[0], std::strerror(rc)));
  }
  child.Started();
  writeEnd.Close();
  // A cancelled analysis takes its running program down at once. The callback goes before the
  // child is reaped, so it never signals a process id the system may have given to another.
  std::stop_token stop = CurrentStopToken();
  auto killGroup = [group = child.pid] { ::kill(-group, SIGKILL); };
  std::optional<std::stop_callback<decltype(killGroup)>> onStop;
  onStop.emplace(stop, killGroup);

  ProcessResult res;
  auto deadline = std::chrono::steady_clock::now() + opt.timeout;
  char buf[64 * 1024];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      res.timedOut = true;
      break;
    }
    pollfd p{readEnd.fd, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(Sprintf("poll: %s", std::strerror(errno)));
    }
    if (n == 0) continue;
    ssize_t got = ::read(readEnd.fd, buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    if (got == 0) break;  // every writer closed: the child has ended or closed its output
    size_t room = opt.maxOutput > res.output.size() ? opt.maxOutput - res.output.size() : 0;
    if (static_cast<size_t>(got) > room) res.truncated = true;
    res.output.append(buf, std::min(static_cast<size_t>(got), room));
  }

  onStop.reset();
  if (res.timedOut || stop.stop_requested()) ::kill(-child.pid, SIGKILL);
  int status = 0;
  for (;;) {
    // Output closed but the child may linger: wait for it within what is left of the time-out.
    pid_t w = ::waitpid(child.pid, &status, res.timedOut ? 0 : WNOHANG);
    if (w == child.pid) break;
    if (w < 0 && errno != EINTR) return Fail(Sprintf("waitpid: %s", std::strerror(errno)));
    if (w == 0) {
      if (stop.stop_requested()) {
        ::kill(-child.pid, SIGKILL);
      } else if (std::chrono::steady_clock::now() >= deadline) {
        res.timedOut = true;
        ::kill(-child.pid, SIGKILL);
        continue;
      }
      ::usleep(2000);
    }
  }
  child.reaped = true;
  if (WIFEXITED(status)) {
    res.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    res.signal = WTERMSIG(status);
  }
  return res;
}

void KillRunningChildren() {
  Running& r = TheRunning();
  std::lock_guard lock(r.mu);
  for (pid_t group : r.groups) ::kill(-group, SIGKILL);
}

}  // namespace breluna
