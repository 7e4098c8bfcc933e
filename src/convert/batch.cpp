// The command convert_heic_to_jpg: walk a folder tree and convert every HEIC/HEIF file in it.
#include "convert/batch.hpp"

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "convert/file_identity.hpp"
#include "convert/file_ops.hpp"
#include "convert/file_write.hpp"
#include "convert/folder_walk.hpp"
#include "convert/input_file.hpp"
#include "convert/path_parts.hpp"
#include "convert/single_file.hpp"
#include "convert/utf8_lossy.hpp"

namespace tosukaya {
namespace fs = std::filesystem;
namespace {

struct WorkList {
  std::vector<fs::path> files;
  std::vector<std::string> errors;  // folders and entries the walk could not read
};

// The whole list is gathered, and the walk's folder handles closed, before the first file is
// written, so that files this batch writes below the input never join it.
WorkList collect_work_list(const fs::path& input_root) {
  WorkList work;
  FolderWalk walk(input_root);
  while (std::optional<fs::path> file = next_heif_file(walk, work.errors))
    work.files.push_back(std::move(*file));
  return work;
}

// stem_1.ext, stem_2.ext, ... beside one output name, as unique_output_path() numbers them.
class NumberedNames {
 public:
  explicit NumberedNames(const std::optional<std::string>& name) {
    if (!name) return;
    const NameParts parts = split_name(*name);
    if (is_valid_utf8(parts.stem)) stem_ = parts.stem;
    if (parts.extension && is_valid_utf8(*parts.extension)) extension_ = *parts.extension;
  }

  std::string next() { return stem_ + "_" + std::to_string(next_++) + "." + extension_; }

  // The next numbered name that nothing in `folder` stands on.
  std::string next_free(int folder) {
    for (;;) {
      std::string candidate = next();
      if (!entry_exists(folder, candidate)) return candidate;
    }
  }

 private:
  std::string stem_ = "file";
  std::string extension_;
  std::uint64_t next_ = 1;
};

// The outputs this batch has named so far, written or left in place by Skip, known by what they are on
// disk. Two inputs may map to one output name (photo.heic and photo.HEIC, or names that a file system
// folding letter case takes for one): the later one must not land on the earlier one's output.
class OutputsOfThisBatch {
 public:
  void add(const FileIdentity& identity) { named_.insert(identity); }
  void add_at(int folder, const std::string& name) {
    if (const std::optional<FileIdentity> identity = identity_at(folder, name)) add(*identity);
  }
  bool holds(int folder, const std::string& name) const {
    const std::optional<FileIdentity> identity = identity_at(folder, name);
    return identity && named_.contains(*identity);
  }

 private:
  std::unordered_set<FileIdentity, FileIdentityHash> named_;
};

// Where one input's output goes: a folder below the output folder and a name in it. An input that
// names one file has nothing below it; its output goes straight into the output folder.
struct OutputPlace {
  fs::path folder;
  std::string name;
};

OutputPlace output_place(const fs::path& below, const fs::path& input) {
  const fs::path mirrored =
      with_extension(below.empty() ? fs::path(file_name_of(input).value_or("file")) : below, "jpg");
  return {mirrored.parent_path(), mirrored.filename().native()};
}

enum class Outcome { Converted, Skipped };

// Converts one input and gives its output its name by the policy. Skip and NewName never replace
// anything, not even a file that appeared after the batch looked: Skip then skips, NewName takes the
// next free number. Overwrite replaces as writing into the existing file would.
Result<Outcome> convert_and_place(int input_root, const fs::path& input, const fs::path& below, int folder,
                                  std::string name, NumberedNames& numbered, const ConversionOptions& options,
                                  OutputsOfThisBatch& ours) {
  Result<InputFile> opened = below.empty() ? open_input_file(input) : open_input_below(input_root, below);
  if (!opened) return std::move(opened).take_error();
  Result<JpegBytes> jpeg = encode_photo(opened.value(), options.quality);
  if (!jpeg) return std::move(jpeg).take_error();
  Result<PendingOutput> pending =
      PendingOutput::write(folder, name, jpeg.value().data.get(), jpeg.value().size);
  jpeg.value().data.reset();
  if (!pending) return make_error("Failed to write output image: " + pending.error());

  if (options.overwrite_mode == OverwriteMode::Overwrite) {
    if (Status replaced = pending.value().replace(name); !replaced) {
      return make_error("Failed to write output image: " + replaced.error());
    }
    ours.add(pending.value().identity());
    return Outcome::Converted;
  }
  for (;;) {
    Result<bool> claimed = pending.value().claim(name);
    if (!claimed) return make_error("Failed to write output image: " + claimed.error());
    if (claimed.value()) {
      ours.add(pending.value().identity());
      return Outcome::Converted;
    }
    if (options.overwrite_mode == OverwriteMode::Skip) {
      ours.add_at(folder, name);
      return Outcome::Skipped;
    }
    name = numbered.next_free(folder);
  }
}

}  // namespace

std::optional<fs::path> next_heif_file(FolderWalk& walk, std::vector<std::string>& errors) {
  while (std::optional<WalkItem> item = walk.next()) {
    if (!item->ok()) {
      errors.push_back(item->error());
      continue;
    }
    WalkEntry& entry = item->value();
    if (entry.type == WalkEntryType::File && is_heif_extension(entry.path)) return std::move(entry.path);
  }
  return std::nullopt;
}

bool is_heif_extension(const fs::path& path) {
  const std::optional<std::string> name = file_name_of(path);
  if (!name) return false;
  const std::optional<std::string_view> extension = split_name(*name).extension;
  if (!extension || extension->size() != 4) return false;
  // ASCII lower-casing gives the same answer as Unicode lower-casing here: no character outside
  // ASCII lower-cases to "h", "e", "i", "c" or "f" (U+0130 becomes "i" plus a combining dot), so
  // a non-ASCII extension, valid UTF-8 or not, can never match either way.
  std::string lower(*extension);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower == "heic" || lower == "heif";
}

fs::path unique_output_path(const fs::path& taken) {
  const fs::path parent = parent_of(taken).value_or(fs::path());
  NumberedNames numbered(file_name_of(taken));
  for (;;) {
    fs::path candidate = parent / numbered.next();
    if (!metadata_readable(candidate)) return candidate;
  }
}

Result<ConversionResult> convert_heic_to_jpg(const ConversionOptions& options, ProgressSink& progress) {
  const fs::path input_root(options.input_folder);
  const fs::path output_root(options.output_folder);

  if (!metadata_readable(input_root)) return make_error("入力フォルダが存在しません");
  if (Status made = create_folder_tree(output_root); !made) {
    return make_error("出力フォルダの作成に失敗しました: " + made.error());
  }
  // Everything below the two folders is reached from these handles without following a link, so that
  // a link swapped in after the walk leads nowhere outside them. The folders themselves may be links.
  Result<UniqueFd> output_folder = open_folder(output_root);
  if (!output_folder) return make_error("出力フォルダの作成に失敗しました: " + output_folder.error());
  Result<UniqueFd> input_folder = open_folder(input_root);  // fails for an input that names one file
  const int input_root_fd = input_folder ? input_folder.value().get() : -1;

  WorkList work = collect_work_list(input_root);
  ConversionResult result;
  result.total_files = work.files.size();
  result.errors = std::move(work.errors);
  std::uint64_t completed = 0;
  OutputsOfThisBatch ours;

  for (const fs::path& input : work.files) {
    const std::optional<fs::path> below = path_below(input, input_root);
    if (!below) return make_error("パスの処理に失敗しました: prefix not found");
    const OutputPlace place = output_place(*below, input);

    Result<UniqueFd> folder = make_folders_below(output_folder.value().get(), place.folder);
    if (!folder) return make_error("ディレクトリの作成に失敗しました: " + folder.error());

    const std::string current_file = file_name_text(input);
    progress.emit_progress(ConversionProgress{result.total_files, completed, current_file, result.errors});

    // A name this batch has already given a photo is taken under every policy: the photo goes on to the
    // next numbered name this batch has not given, and the policy applies there as to any file that was
    // there before. So a second run lands every photo on the same name as the first.
    const int folder_fd = folder.value().get();
    std::string name = place.name;
    NumberedNames numbered(name);
    while (ours.holds(folder_fd, name)) name = numbered.next();
    const bool output_exists = entry_exists(folder_fd, name);
    ++completed;
    if (output_exists) {
      if (options.overwrite_mode == OverwriteMode::Skip) {
        ours.add_at(folder_fd, name);
        ++result.skipped;
        continue;
      }
      if (options.overwrite_mode == OverwriteMode::NewName) name = numbered.next_free(folder_fd);
    }

    Result<Outcome> outcome =
        convert_and_place(input_root_fd, input, *below, folder_fd, name, numbered, options, ours);
    if (!outcome) {
      result.errors.push_back(current_file + ": " + utf8_lossy(outcome.error()));
    } else if (outcome.value() == Outcome::Converted) {
      ++result.converted;
    } else {
      ++result.skipped;
    }
  }

  result.success = result.errors.empty();
  return result;
}

}  // namespace tosukaya
