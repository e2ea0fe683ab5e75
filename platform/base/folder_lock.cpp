#include "platform/base/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace files {

namespace {
// The folder this process holds, by device and inode; its descriptor stays
// open (and the lock with it) until the process ends.
std::mutex gMutex;
bool gHeld = false;
dev_t gHeldDev = 0;
ino_t gHeldIno = 0;

int holderOf(dev_t dev, ino_t ino) {
  // Lines such as "1: FLOCK  ADVISORY  WRITE 4242 08:02:131074 0 EOF"; a
  // waiter's line has "->" after the number and holds nothing.
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream in(line);
    std::vector<std::string> f;
    for (std::string w; in >> w;) f.push_back(w);
    if (f.size() < 6 || f[1] != "FLOCK") continue;
    unsigned maj = 0, min = 0;
    unsigned long long inode = 0;
    if (std::sscanf(f[5].c_str(), "%x:%x:%llu", &maj, &min, &inode) != 3) continue;
    if (maj == major(dev) && min == minor(dev) && inode == static_cast<unsigned long long>(ino)) {
      const int pid = std::atoi(f[4].c_str());
      if (pid > 0) return pid;
    }
  }
  return 0;
}
}  // namespace

FolderLock lockFolderForLife(const std::string& folder, int* holder) {
  if (holder) *holder = 0;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FolderLock::Unavailable;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return FolderLock::Unavailable;
  }
  std::lock_guard<std::mutex> lock(gMutex);
  if (gHeld && st.st_dev == gHeldDev && st.st_ino == gHeldIno) {
    ::close(fd);
    return FolderLock::Taken;
  }
  int rc;
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    gHeld = true;
    gHeldDev = st.st_dev;
    gHeldIno = st.st_ino;
    return FolderLock::Taken;  // fd stays open for the process's life
  }
  const bool busy = errno == EWOULDBLOCK;
  ::close(fd);
  if (!busy) return FolderLock::Unavailable;
  if (holder) *holder = holderOf(st.st_dev, st.st_ino);
  return FolderLock::HeldElsewhere;
}

int folderLockHolder(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return 0;
  return holderOf(st.st_dev, st.st_ino);
}

}  // namespace files
