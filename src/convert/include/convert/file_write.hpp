// Writing a whole file so that its name holds either nothing, its old content or the complete new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "convert/file_identity.hpp"
#include "util/result.hpp"

namespace tosukaya {

// "<system message> (os error <n>)" for an errno value.
std::string os_error_text(int error_number);

// A file written whole to a hidden temporary file in its folder, waiting to be given its name. The
// temporary file is removed when this goes without having been placed. Errors are os_error_text().
class PendingOutput {
 public:
  // Writes the bytes to a new temporary file in `folder` (a descriptor), named after `name`.
  static Result<PendingOutput> write(int folder, const std::string& name, const std::uint8_t* data,
                                     std::size_t size);

  PendingOutput(PendingOutput&& other) noexcept;
  PendingOutput& operator=(PendingOutput&&) = delete;
  ~PendingOutput();

  // Gives the file the name `name` only when nothing stands there: true once placed; false, with the
  // file still pending, when the name is taken (another batch may have taken it a moment ago).
  Result<bool> claim(const std::string& name);

  // Puts the file in place of whatever `name` holds, as writing into the existing file would: refused
  // with EACCES when the existing file could not have been written, and the new file takes the old
  // one's owner (where allowed) and permission bits. A symbolic link standing there is itself replaced;
  // nothing is written through it.
  Status replace(const std::string& name);

  // The written file, whichever name it is given: placing it renames it, so it stays the same file.
  const FileIdentity& identity() const { return identity_; }

 private:
  PendingOutput(std::uint64_t id, FileIdentity identity) : id_(id), identity_(identity) {}
  std::uint64_t id_ = 0;  // 0 once placed or moved from
  FileIdentity identity_;
};

// How a name is claimed without replacing what stands there, best first; each later one serves file
// systems that lack the one before. Apart for the tests, which try each one.
enum class ClaimMethod { RenameNoReplace, HardLink, ReservedName };

// Moves `from` to `to` in `folder` unless `to` exists, starting with `method` and falling back in the
// order above when the file system lacks it. 0 on success, EEXIST when `to` is taken, else the errno.
int claim_name(int folder, const char* from, const char* to,
               ClaimMethod method = ClaimMethod::RenameNoReplace);

// Writes the bytes to `path`, replacing what stands there as PendingOutput::replace() does.
Status write_file_replacing(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size);

// For the process's last moments, when running batches are not waited for: removes the temporary files
// of writes still under way and makes every later write or placing fail, so that ending the process
// mid-batch leaves no half-written file behind. Any thread; safe to call more than once.
void remove_unfinished_outputs();

}  // namespace tosukaya
