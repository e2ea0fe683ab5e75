// Read-only folders and files for tests that may run as root (containers
// do), whom permissions do not stop: while a PermissionsBind lives, the
// calling thread works without root's power to write anywhere
// (CAP_DAC_OVERRIDE), so that permissions stop it as they stop anyone.
// Capabilities belong to each thread: the stores, used on the thread that
// made the object, are bound; other threads are not.
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

namespace fixture {

class PermissionsBind {
 public:
  PermissionsBind() {
    if (::syscall(SYS_capget, &header_, data_) != 0) return;
    if (!(data_[0].effective & (1u << CAP_DAC_OVERRIDE))) return;
    __user_cap_data_struct bound[2] = {data_[0], data_[1]};
    bound[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
    dropped_ = ::syscall(SYS_capset, &header_, bound) == 0;
  }
  ~PermissionsBind() {
    if (dropped_) ::syscall(SYS_capset, &header_, data_);
  }
  PermissionsBind(const PermissionsBind&) = delete;
  PermissionsBind& operator=(const PermissionsBind&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data_[2]{};
  bool dropped_ = false;
};

// Whether a new file can be made in folder now (the probe is removed).
inline bool canCreateIn(const std::string& folder) {
  const std::string probe = folder + "/.probe";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

// Whether the file at path can be opened for writing now.
inline bool canOpenForWriting(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace fixture
