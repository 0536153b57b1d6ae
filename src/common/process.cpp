#include "common/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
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

std::string InheritedPath(int fd) { return "/dev/fd/" + std::to_string(fd); }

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

  // Standard input, output and error are replaced in the child: a descriptor among them is handed
  // over under another number.
  Fd movedInherit;
  int inherit = opt.inheritFd;
  if (inherit >= 0 && inherit <= 2) {
    movedInherit.fd = ::fcntl(inherit, F_DUPFD_CLOEXEC, 3);
    if (movedInherit.fd < 0) return Fail(Sprintf("dup: %s", std::strerror(errno)));
    inherit = movedInherit.fd;
  }
  std::vector<std::string> argv = argvIn;
  if (inherit != opt.inheritFd)
    for (auto& a : argv)
      if (a == InheritedPath(opt.inheritFd)) a = InheritedPath(inherit);
  std::vector<std::string> env = BuildEnvironment(opt.env);
  auto cargv = CPointers(argv);
  auto cenv = CPointers(env);
  // The child reports a failed start through a pipe closed by a successful exec.
  int efd[2];
  if (::pipe2(efd, O_CLOEXEC) != 0) return Fail(Sprintf("pipe: %s", std::strerror(errno)));
  Fd errRead(efd[0]), errWrite(efd[1]);
  const pid_t parent = ::getpid();
  const bool merge = opt.mergeStderr;
  Child child;
  child.pid = ::fork();
  if (child.pid < 0) {
    int e = errno;
    child.pid = -1;
    return Fail(Sprintf("avvio %s: %s", argv[0], std::strerror(e)));
  }
  if (child.pid == 0) {
    // Only async-signal-safe calls until exec. The tool leads its own process group (so the
    // whole group can be stopped at once) and dies with the program even when the program is
    // killed outright: a tool never outlives the analysis that started it.
    auto fail = [&](int e) {
      ssize_t ignored = ::write(errWrite.fd, &e, sizeof e);
      (void)ignored;
      ::_exit(127);
    };
    ::setpgid(0, 0);
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
    if (::getppid() != parent) ::_exit(127);  // the program ended before the line above
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The one descriptor handed over stays open across exec; the program's others close there.
    if (inherit >= 0 && ::fcntl(inherit, F_SETFD, 0) != 0) fail(errno);
    int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(writeEnd.fd, 1) < 0) fail(errno);
    if (merge) {
      if (::dup2(writeEnd.fd, 2) < 0) fail(errno);
    } else {
      int null = ::open("/dev/null", O_WRONLY);
      if (null < 0 || ::dup2(null, 2) < 0) fail(errno);
    }
    ::execve(cargv[0], cargv.data(), cenv.data());
    fail(errno);
  }
  errWrite.Close();
  int startErr = 0;
  ssize_t got0;
  do got0 = ::read(errRead.fd, &startErr, sizeof startErr);
  while (got0 < 0 && errno == EINTR);
  if (got0 == sizeof startErr) {
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    child.pid = -1;
    return Fail(Sprintf("avvio %s: %s", argv[0], std::strerror(startErr)));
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
  // The work's own deadline, when earlier, cuts the program's time-out short.
  auto deadline = std::min(std::chrono::steady_clock::now() + opt.timeout, CurrentDeadline());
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
