// One running copy per folder: an exclusive lock on the folder itself, held
// for the rest of the process's life.
#pragma once

#include <string>

namespace files {

enum class FolderLock {
  Taken,          // this process holds the lock (also when it already did)
  HeldElsewhere,  // another process holds it
  Unavailable,    // the folder cannot be opened, or its file system takes no locks
};

// Takes the lock on folder without waiting. The system drops it when the
// process ends, however it ends (killed with SIGKILL included), so no stale
// lock can outlive its holder; programs started from this one do not
// inherit it. With HeldElsewhere, *holder (when given) is the holder's
// process id, or 0 when it cannot be told.
FolderLock lockFolderForLife(const std::string& folder, int* holder = nullptr);

// The process holding a whole-file lock on the folder, as the system lists
// it; 0 when none is listed.
int folderLockHolder(const std::string& folder);

}  // namespace files
