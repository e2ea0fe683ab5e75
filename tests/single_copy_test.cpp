// One running copy per event folder, with real processes: a second start on
// a folder in use is refused with a message and asks the running copy to
// come to the front; a copy killed with SIGKILL leaves no lock behind, not
// even through a process it started; a folder held by some other program is
// refused without signalling that program.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>

#include "platform/base/folder_lock.h"
#include "temp_files.h"

namespace {

// One started copy_driver and the lines it prints.
class Copy {
 public:
  explicit Copy(const std::string& event, bool withChild = false) {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string driver = std::string(PD_BINARY_DIR) + "/tests/copy_driver";
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      execl(driver.c_str(), driver.c_str(), event.c_str(), withChild ? "child" : nullptr,
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    fd_ = fds[0];
  }
  ~Copy() {
    kill();
    if (fd_ >= 0) close(fd_);
  }
  Copy(const Copy&) = delete;
  Copy& operator=(const Copy&) = delete;

  pid_t pid() const { return pid_; }

  // The next line printed, or "(none)" when the copy ended or said nothing
  // for two minutes (a busy machine is slow, not that slow).
  std::string nextLine() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (;;) {
      const size_t eol = seen_.find('\n');
      if (eol != std::string::npos) {
        std::string line = seen_.substr(0, eol);
        seen_.erase(0, eol + 1);
        return line;
      }
      if (std::chrono::steady_clock::now() >= deadline) return "(none)";
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[512];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return "(none)";
      seen_.append(buf, static_cast<size_t>(n));
    }
  }

  // The exit code once the copy has ended by itself; -1 otherwise.
  int exitCode() {
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string seen_;
};

bool startsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

const std::string kRefused =
    "refused 抽奖程序已经在这个活动文件夹中运行，同一个活动不能同时打开两个";

TEST(SingleCopy, SecondStartRefusedWhileTheFirstRunsAndAcceptedAfterSigkill) {
  fixture::TempDir event("pd-copy");
  Copy first(event.dir);
  ASSERT_EQ(first.nextLine(), "running");
  EXPECT_EQ(files::folderLockHolder(event.dir), first.pid());

  // Refused, saying so and naming the folder; the running copy is asked to
  // come to the front once the message has been answered.
  {
    Copy second(event.dir);
    const std::string line = second.nextLine();
    EXPECT_TRUE(startsWith(line, kRefused)) << line;
    EXPECT_NE(line.find("按“确定”后回到已经运行的抽奖程序"), std::string::npos) << line;
    EXPECT_NE(line.find("活动文件夹：" + event.dir), std::string::npos) << line;
    EXPECT_EQ(second.exitCode(), 1);
  }
  EXPECT_EQ(first.nextLine(), "activated");

  // The same folder reached by another path is the same folder.
  {
    Copy second(event.dir + "/./");
    EXPECT_TRUE(startsWith(second.nextLine(), kRefused));
    EXPECT_EQ(second.exitCode(), 1);
  }
  EXPECT_EQ(first.nextLine(), "activated");

  // Killed with no chance to clean up: the next start runs.
  first.kill();
  Copy third(event.dir);
  EXPECT_EQ(third.nextLine(), "running");
  EXPECT_EQ(files::folderLockHolder(event.dir), third.pid());

  // Another event folder is another event.
  fixture::TempDir other("pd-copy");
  Copy elsewhere(other.dir);
  EXPECT_EQ(elsewhere.nextLine(), "running");
}

TEST(SingleCopy, AProcessTheProgramStartedKeepsNoLock) {
  fixture::TempDir event("pd-copy");
  pid_t child = -1;
  {
    Copy first(event.dir, true);
    const std::string line = first.nextLine();
    ASSERT_TRUE(startsWith(line, "child ")) << line;
    child = std::stoi(line.substr(6));
    ASSERT_EQ(first.nextLine(), "running");
    first.kill();
  }
  ASSERT_EQ(::kill(child, 0), 0) << "the child should outlive the program";
  Copy next(event.dir);
  EXPECT_EQ(next.nextLine(), "running");
  ::kill(child, SIGKILL);
}

TEST(SingleCopy, AFolderHeldByAnotherProgramIsRefusedWithoutSignallingIt) {
  // This test process holds the lock: it is no copy of the program, so it
  // must not be sent the request (which would end it).
  fixture::TempDir event("pd-copy");
  ASSERT_EQ(files::lockFolderForLife(event.dir), files::FolderLock::Taken);
  EXPECT_EQ(files::lockFolderForLife(event.dir), files::FolderLock::Taken);  // held already
  Copy second(event.dir);
  const std::string line = second.nextLine();
  EXPECT_TRUE(startsWith(line, kRefused)) << line;
  EXPECT_EQ(line.find("按“确定”后回到"), std::string::npos) << line;
  EXPECT_EQ(second.exitCode(), 1);

  // A folder that cannot be opened takes no lock and stops nobody.
  EXPECT_EQ(files::lockFolderForLife(event.dir + "/missing"), files::FolderLock::Unavailable);
}

}  // namespace
