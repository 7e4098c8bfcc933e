// Writing a whole file so that its name holds either nothing, its old content or the complete new one.
#include "convert/file_write.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <system_error>

#include "convert/file_ops.hpp"
#include "convert/unique_fd.hpp"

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
std::string temporary_name_for(const std::string& name, std::mt19937_64& random) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string suffix = ".";
  for (int i = 0; i < 6; ++i) {
    suffix.push_back(kLetters[random() % (sizeof(kLetters) - 1)]);
  }
  suffix += ".tmp";
  std::string temporary = ".";
  temporary += cut_name(name, kMaxNameBytes - 1 - suffix.size());
  temporary += suffix;
  return temporary;
}

// Opens a new temporary file; O_EXCL makes a clash with any existing file impossible, and mode 0666
// lets the umask give the output the permissions a plain file creation would.
int open_temporary(int folder, const std::string& name, std::string& temporary) {
  std::random_device seed;
  std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) ^ seed() ^
                         static_cast<std::uint64_t>(getpid()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = temporary_name_for(name, random);
    const int fd =
        ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) {
      return fd;
    }
  }
  errno = EEXIST;
  return -1;
}

// The temporary files of the writes under way in the process, so that they can be removed when the
// process ends without waiting for them. Each keeps a handle on its folder: the file is removed from
// the folder it was made in, whatever has been renamed or swapped on the way to it meanwhile.
class UnfinishedWrites {
 public:
  // Creates the temporary file for `name` in `folder` and records it, as one step under the lock, so
  // that the clean-up can never run between the two; once the process is ending, fails with ECANCELED.
  int open_recorded(int folder, const std::string& name, std::uint64_t& id) {
    std::lock_guard lock(mutex_);
    if (closed_) {
      errno = ECANCELED;
      return -1;
    }
    UniqueFd held(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!held.valid()) return -1;
    std::string temporary;
    const int fd = open_temporary(folder, name, temporary);
    if (fd >= 0) {
      id = next_id_++;
      entries_.emplace(id, Entry{std::move(held), std::move(temporary)});
    }
    return fd;
  }

  // Runs `step` on the recorded file under the lock, so that no output is placed once the process is
  // ending; the record goes once the step succeeds. Gives the step's errno, or ECANCELED.
  int place(std::uint64_t id, const std::function<int(int folder, const char* temporary)>& step) {
    std::lock_guard lock(mutex_);
    const auto entry = entries_.find(id);
    if (closed_ || entry == entries_.end()) return ECANCELED;
    const int error = step(entry->second.folder.get(), entry->second.temporary.c_str());
    if (error == 0) entries_.erase(entry);
    return error;
  }

  void discard(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    const auto entry = entries_.find(id);
    if (entry == entries_.end()) return;
    ::unlinkat(entry->second.folder.get(), entry->second.temporary.c_str(), 0);
    entries_.erase(entry);
  }

  void remove_all_and_close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (const auto& [id, entry] : entries_) ::unlinkat(entry.folder.get(), entry.temporary.c_str(), 0);
    entries_.clear();
  }

 private:
  struct Entry {
    UniqueFd folder;
    std::string temporary;
  };
  std::mutex mutex_;
  std::map<std::uint64_t, Entry> entries_;
  std::uint64_t next_id_ = 1;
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

// The errors by which a file system says it lacks a way of claiming a name, rather than that the
// name is taken or the folder refuses.
bool lacks_method(int error_number) {
  return error_number == EINVAL || error_number == ENOSYS || error_number == ENOTSUP ||
         error_number == EOPNOTSUPP || error_number == EPERM;
}

int rename_no_replace(int folder, const char* from, const char* to) {
  return ::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
}

int hard_link_then_unlink(int folder, const char* from, const char* to) {
  if (::linkat(folder, from, folder, to, 0) != 0) return errno;
  ::unlinkat(folder, from, 0);
  return 0;
}

// The last resort: an empty file of our own claims the name (O_EXCL), and the rename replaces only it.
int reserve_then_rename(int folder, const char* from, const char* to) {
  UniqueFd reserved(::openat(folder, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!reserved.valid()) return errno;
  reserved.reset();
  if (::renameat(folder, from, folder, to) == 0) return 0;
  const int error_number = errno;
  ::unlinkat(folder, to, 0);
  return error_number;
}

// What writing into the existing file would have required and kept, applied to its replacement.
int replace_as_written_in_place(int folder, const char* temporary, const char* name) {
  struct stat old {};
  if (::fstatat(folder, name, &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)) {
    if (::faccessat(folder, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) return errno;
    // Only root, or a group of one's own, may keep the owner and group: elsewhere the file becomes the
    // writer's, as the folder's permissions allow.
    (void)::fchownat(folder, temporary, old.st_uid, old.st_gid, AT_SYMLINK_NOFOLLOW);
    if (::fchmodat(folder, temporary, old.st_mode & 0777, 0) != 0) return errno;
  }
  return ::renameat(folder, temporary, folder, name) == 0 ? 0 : errno;
}

}  // namespace

std::string os_error_text(int error_number) {
  return std::system_category().message(error_number) + " (os error " + std::to_string(error_number) + ")";
}

int claim_name(int folder, const char* from, const char* to, ClaimMethod method) {
  int error_number = 0;
  switch (method) {
    case ClaimMethod::RenameNoReplace:
      error_number = rename_no_replace(folder, from, to);
      if (!lacks_method(error_number)) return error_number;
      [[fallthrough]];
    case ClaimMethod::HardLink:
      error_number = hard_link_then_unlink(folder, from, to);
      if (!lacks_method(error_number)) return error_number;
      [[fallthrough]];
    case ClaimMethod::ReservedName:
      break;
  }
  return reserve_then_rename(folder, from, to);
}

Result<PendingOutput> PendingOutput::write(int folder, const std::string& name, const std::uint8_t* data,
                                           std::size_t size) {
  std::uint64_t id = 0;
  UniqueFd file(unfinished_writes().open_recorded(folder, name, id));
  if (!file.valid()) {
    return make_error(os_error_text(errno));
  }
  struct stat info {};
  const int identified = ::fstat(file.get(), &info) == 0 ? 0 : errno;
  PendingOutput pending(id, identity_of(info));
  int error = identified != 0 ? identified : write_all(file.get(), data, size);
  if (::close(file.release()) != 0 && error == 0) {
    error = errno;
  }
  if (error != 0) {
    return make_error(os_error_text(error));
  }
  return pending;
}

PendingOutput::PendingOutput(PendingOutput&& other) noexcept
    : id_(std::exchange(other.id_, 0)), identity_(other.identity_) {}

PendingOutput::~PendingOutput() {
  if (id_ != 0) unfinished_writes().discard(id_);
}

Result<bool> PendingOutput::claim(const std::string& name) {
  const int error = unfinished_writes().place(
      id_, [&](int folder, const char* temporary) { return claim_name(folder, temporary, name.c_str()); });
  if (error == EEXIST) return false;
  if (error != 0) return make_error(os_error_text(error));
  id_ = 0;
  return true;
}

Status PendingOutput::replace(const std::string& name) {
  const int error = unfinished_writes().place(id_, [&](int folder, const char* temporary) {
    return replace_as_written_in_place(folder, temporary, name.c_str());
  });
  if (error != 0) return make_error(os_error_text(error));
  id_ = 0;
  return {};
}

Status write_file_replacing(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  if (has_nul(path)) {
    return make_error(os_error_text(EINVAL));  // as a C path it would name a shorter one
  }
  Result<UniqueFd> folder = open_folder(path.parent_path());
  if (!folder) {
    return std::move(folder).take_error();
  }
  const std::string name = path.filename().native();
  Result<PendingOutput> pending = PendingOutput::write(folder.value().get(), name, data, size);
  if (!pending) {
    return std::move(pending).take_error();
  }
  return pending.value().replace(name);
}

void remove_unfinished_outputs() { unfinished_writes().remove_all_and_close(); }

}  // namespace tosukaya
