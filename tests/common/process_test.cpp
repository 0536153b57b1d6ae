#include "common/process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "common/cancel.h"
#include "common/private_dir.h"

namespace breluna {
namespace {

TEST(RunProcess, ArgumentsAreNeverShellText) {
  auto r = RunProcess({"/bin/echo", "$HOME; rm -rf /tmp/x `id` -n"}, {});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->output, "$HOME; rm -rf /tmp/x `id` -n\n");
  EXPECT_TRUE(r->Succeeded());
}

// The tool reads the file the program opened, not what its path names when the tool starts: a
// report swapped for a link to another file after it was opened still reaches the tool as
// itself. Only the descriptor handed over is open in the tool, whatever number it has.
TEST(RunProcess, TheToolReadsTheOpenedFileNotItsPath) {
  auto dir = PrivateTempDir::Create("breluna_fd_");
  ASSERT_TRUE(dir);
  const std::string report = dir->path() + "/referto.pdf", other = dir->path() + "/altro.pdf";
  std::ofstream(report) << "referto di questo paziente";
  std::ofstream(other) << "referto di un altro paziente";
  int fd = ::open(report.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  ASSERT_GE(fd, 3);
  ASSERT_EQ(::rename(report.c_str(), (dir->path() + "/spostato").c_str()), 0);
  ASSERT_EQ(::symlink(other.c_str(), report.c_str()), 0);
  int spare = ::open(other.c_str(), O_RDONLY | O_CLOEXEC);  // another descriptor of the program
  ASSERT_GE(spare, 3);
  ProcessOptions opt;
  opt.inheritFd = fd;
  auto r = RunProcess({"/bin/cat", InheritedPath(fd)}, opt);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->output, "referto di questo paziente");
  auto closed = RunProcess({"/bin/cat", InheritedPath(spare)}, opt);
  ASSERT_TRUE(closed);
  EXPECT_FALSE(closed->Succeeded());
  // Handed over from a standard descriptor's number, the file is still the one read.
  int saved = ::dup(0);
  ASSERT_EQ(::dup2(fd, 0), 0);
  opt.inheritFd = 0;
  auto fromZero = RunProcess({"/bin/cat", InheritedPath(0)}, opt);
  ::dup2(saved, 0);
  ::close(saved);
  ASSERT_TRUE(fromZero);
  EXPECT_EQ(fromZero->output, "referto di questo paziente");
  ::close(spare);
  ::close(fd);
}

TEST(RunProcess, StatusTimeOutOutputLimitAndEnvironment) {
  ProcessOptions quick;
  quick.timeout = std::chrono::milliseconds(300);
  auto start = std::chrono::steady_clock::now();
  auto slow = RunProcess({"/bin/sleep", "20"}, quick);
  ASSERT_TRUE(slow);
  EXPECT_TRUE(slow->timedOut);
  EXPECT_FALSE(slow->Succeeded());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  auto failed = RunProcess({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"}, {});
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->exitCode, 3);
  EXPECT_EQ(failed->output, "out\n");  // standard error is discarded unless merged
  EXPECT_EQ(failed->Describe(), "exit status 3");

  ProcessOptions merged;
  merged.mergeStderr = true;
  auto both = RunProcess({"/bin/sh", "-c", "echo out; echo err >&2"}, merged);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->output, "out\nerr\n");

  ProcessOptions bounded;
  bounded.maxOutput = 1000;
  auto flood = RunProcess({"/bin/sh", "-c", "head -c 3000000 /dev/zero"}, bounded);
  ASSERT_TRUE(flood);
  EXPECT_EQ(flood->output.size(), 1000u);
  EXPECT_TRUE(flood->truncated);
  EXPECT_TRUE(flood->Succeeded());  // the child was drained, not blocked

  ProcessOptions env;
  env.env = {{"OMP_THREAD_LIMIT", "1"}, {"PATH", "/nowhere"}};
  auto e = RunProcess({"/usr/bin/env"}, env);
  ASSERT_TRUE(e);
  EXPECT_NE(e->output.find("OMP_THREAD_LIMIT=1\n"), std::string::npos);
  EXPECT_NE(e->output.find("\nPATH=/nowhere\n"), std::string::npos);
  EXPECT_EQ(e->output.find("\nPATH=/usr"), std::string::npos);  // replaced, not added twice
}

TEST(RunProcess, NoSearchPathForTheProgram) {
  EXPECT_FALSE(RunProcess({"echo", "x"}, {}));  // a bare name is not looked up
  EXPECT_FALSE(RunProcess({"/nonexistent/tool"}, {}));
  EXPECT_FALSE(RunProcess({}, {}));
}

// At the program's end every running tool goes too, with whatever it started itself.
TEST(RunProcess, RunningChildrenAreKilledOnRequest) {
  std::optional<Result<ProcessResult>> r;
  std::atomic<bool> done = false;
  auto start = std::chrono::steady_clock::now();
  std::thread t([&] {
    ProcessOptions opt;
    opt.timeout = std::chrono::seconds(60);
    r = RunProcess({"/bin/sh", "-c", "sleep 30 & sleep 30"}, opt);
    done = true;
  });
  // Until the tool has started (a loaded machine may take a while to start it), then once more.
  while (!done) {
    KillRunningChildren();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  t.join();
  ASSERT_TRUE(r && *r) << (r ? r->error().message : "");
  EXPECT_EQ((*r)->signal, SIGKILL);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// A program killed outright (SIGKILL: no handler runs) still takes its running tool with it.
TEST(RunProcess, ToolDiesWithAProgramKilledOutright) {
  namespace fs = std::filesystem;
  const fs::path pidFile = fs::temp_directory_path() / ("breluna-tool-" + std::to_string(::getpid()));
  fs::remove(pidFile);
  pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    ProcessOptions opt;
    opt.timeout = std::chrono::seconds(60);
    (void)RunProcess({"/bin/sh", "-c", "echo $$ > '" + pidFile.string() + ".tmp' && mv '" + pidFile.string() +
                                           ".tmp' '" + pidFile.string() + "' && exec sleep 30"},
                     opt);
    ::_exit(0);
  }
  pid_t tool = 0;
  for (int i = 0; i < 600 && tool == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(pidFile);
    in >> tool;
  }
  ::kill(program, SIGKILL);
  int status = 0;
  ::waitpid(program, &status, 0);
  fs::remove(pidFile);
  ASSERT_GT(tool, 0) << "the tool never started";
  // Gone, or a zombie waiting for a reaper that is not ours: either way no longer running.
  auto running = [&] {
    std::ifstream stat("/proc/" + std::to_string(tool) + "/stat");
    std::string pid, comm, state;
    if (!(stat >> pid >> comm >> state)) return false;
    return state != "Z" && state != "X";
  };
  for (int i = 0; i < 100 && running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(running());
}

// A cancelled analysis stops its own tool at once (also one already cancelled when it starts),
// never the tool another analysis runs at the same moment.
TEST(RunProcess, CancelledWorkKillsOnlyItsOwnTool) {
  std::stop_source cancelled;
  std::optional<Result<ProcessResult>> mine, other;
  auto start = std::chrono::steady_clock::now();
  std::thread a([&] {
    ScopedStopToken scope(cancelled.get_token());
    mine = RunProcess({"/bin/sh", "-c", "sleep 30 & sleep 30"}, {});
  });
  std::thread b([&] { other = RunProcess({"/bin/sh", "-c", "sleep 1; echo fatto"}, {}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  cancelled.request_stop();
  a.join();
  b.join();
  ASSERT_TRUE(mine && *mine) << (mine ? mine->error().message : "");
  EXPECT_EQ((*mine)->signal, SIGKILL);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  ASSERT_TRUE(other && *other);
  EXPECT_TRUE((*other)->Succeeded());
  EXPECT_EQ((*other)->output, "fatto\n");

  ScopedStopToken scope(cancelled.get_token());
  auto late = RunProcess({"/bin/sleep", "30"}, {});
  ASSERT_TRUE(late);
  EXPECT_EQ(late->signal, SIGKILL);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(PrivateTempDir, PrivateAndAlwaysRemoved) {
  std::string path;
  {
    auto dir = PrivateTempDir::Create("tormex-ocr-");
    ASSERT_TRUE(dir) << dir.error().message;
    path = dir->path();
    EXPECT_TRUE(std::filesystem::path(path).filename().string().starts_with("tormex-ocr-"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::filesystem::create_directories(path + "/a/b");
    EXPECT_TRUE(FolderClaimed(path));  // another instance's sweep must leave it alone
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(path + ".lock"));
}

}  // namespace
}  // namespace breluna
