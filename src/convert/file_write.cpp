// Writing a whole file so that the path holds either its old content or the complete new one.
#include "convert/file_write.hpp"

#include <cerrno>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

namespace tosukaya {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxNameBytes = NAME_MAX;

// Cuts a name to at most `limit` bytes without splitting a UTF-8 sequence.
std::string cut_name(const std::string& name, std::size_t limit) {
  if (name.size() <= limit) {
    return name;
  }
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) {
    --end;
  }
  return name.substr(0, end);
}

// ".<name>.<six random letters>.tmp": hidden, and its extension is never one the batch converts.
fs::path temporary_path_for(const fs::path& path, std::mt19937_64& random) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string suffix = ".";
  for (int i = 0; i < 6; ++i) {
    suffix.push_back(kLetters[random() % (sizeof(kLetters) - 1)]);
  }
  suffix += ".tmp";
  const std::string stem = cut_name(path.filename().string(), kMaxNameBytes - 1 - suffix.size());
  return path.parent_path() / ("." + stem + suffix);
}

// Opens a new temporary file; O_EXCL makes a clash with any existing file impossible, and mode 0666
// lets the umask give the output the permissions a plain file creation would.
int open_temporary(const fs::path& path, fs::path& temporary) {
  std::random_device seed;
  std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) ^ seed() ^ static_cast<std::uint64_t>(getpid()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = temporary_path_for(path, random);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) {
      return fd;
    }
  }
  errno = EEXIST;
  return -1;
}

// The temporary files of the writes under way in the process, so that they can be removed when the
// process ends without waiting for them.
class UnfinishedWrites {
 public:
  // Creates the temporary file for `path` and records it, as one step under the lock, so that the
  // clean-up can never run between the two; once the process is ending, fails with ECANCELED.
  int open_recorded(const fs::path& path, fs::path& temporary) {
    std::lock_guard lock(mutex_);
    if (closed_) {
      errno = ECANCELED;
      return -1;
    }
    const int fd = open_temporary(path, temporary);
    if (fd >= 0) paths_.insert(temporary.native());
    return fd;
  }
  void remove(const fs::path& temporary) {
    std::lock_guard lock(mutex_);
    paths_.erase(temporary.native());
  }
  void remove_all_and_close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (const std::string& path : paths_) ::unlink(path.c_str());
    paths_.clear();
  }

 private:
  std::mutex mutex_;
  std::set<std::string> paths_;
  bool closed_ = false;
};

UnfinishedWrites& unfinished_writes() {
  static UnfinishedWrites* writes = new UnfinishedWrites;  // never destroyed: used until the very end
  return *writes;
}

int write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

}  // namespace

std::string os_error_text(int error_number) {
  return std::system_category().message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

Status write_file_replacing(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  fs::path temporary;
  const int fd = unfinished_writes().open_recorded(path, temporary);
  if (fd < 0) {
    return make_error(os_error_text(errno));
  }
  int error = write_all(fd, data, size);
  if (::close(fd) != 0 && error == 0) {
    error = errno;
  }
  if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    ::unlink(temporary.c_str());
  }
  unfinished_writes().remove(temporary);
  if (error != 0) {
    return make_error(os_error_text(error));
  }
  return {};
}

void remove_unfinished_outputs() { unfinished_writes().remove_all_and_close(); }

}  // namespace tosukaya
