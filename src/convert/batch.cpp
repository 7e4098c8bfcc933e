// The command convert_heic_to_jpg: walk a folder tree and convert every HEIC/HEIF file in it.
#include "convert/batch.hpp"

#include <string>
#include <utility>
#include <vector>

#include "convert/file_ops.hpp"
#include "convert/folder_walk.hpp"
#include "convert/path_parts.hpp"
#include "convert/single_file.hpp"
#include "convert/utf8_lossy.hpp"

namespace tosukaya {
namespace fs = std::filesystem;
namespace {

// The whole list is gathered, and the walk's folder handles closed, before the first file is
// written, so that files this batch writes below the input never join it.
std::vector<fs::path> collect_work_list(const fs::path& input_root) {
  std::vector<fs::path> work_list;
  FolderWalk walk(input_root);
  while (std::optional<fs::path> file = next_heif_file(walk)) work_list.push_back(std::move(*file));
  return work_list;
}

}  // namespace

std::optional<fs::path> next_heif_file(FolderWalk& walk) {
  while (std::optional<WalkItem> item = walk.next()) {
    if (!item->ok()) continue;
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
  const std::optional<std::string> name = file_name_of(taken);
  std::string stem = "file";
  std::string extension;
  if (name) {
    const NameParts parts = split_name(*name);
    if (is_valid_utf8(parts.stem)) stem = parts.stem;
    if (parts.extension && is_valid_utf8(*parts.extension)) extension = *parts.extension;
  }
  for (std::uint64_t n = 1;; ++n) {
    fs::path candidate = parent / (stem + "_" + std::to_string(n) + "." + extension);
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

  const std::vector<fs::path> work_list = collect_work_list(input_root);
  ConversionResult result;
  result.total_files = work_list.size();
  std::uint64_t completed = 0;

  for (const fs::path& input : work_list) {
    const std::optional<fs::path> below = path_below(input, input_root);
    if (!below) return make_error("パスの処理に失敗しました: prefix not found");
    fs::path output = with_extension(output_root / *below, "jpg");

    if (const std::optional<fs::path> parent = parent_of(output)) {
      if (Status made = create_folder_tree(*parent); !made) {
        return make_error("ディレクトリの作成に失敗しました: " + made.error());
      }
    }

    const std::string current_file = file_name_text(input);
    progress.emit_progress(ConversionProgress{result.total_files, completed, current_file, result.errors});

    const bool output_exists = metadata_readable(output);
    ++completed;
    if (output_exists) {
      if (options.overwrite_mode == OverwriteMode::Skip) {
        ++result.skipped;
        continue;
      }
      if (options.overwrite_mode == OverwriteMode::NewName) output = unique_output_path(output);
    }

    if (Status converted = convert_single_file(input, output, options.quality); converted) {
      ++result.converted;
    } else {
      result.errors.push_back(current_file + ": " + utf8_lossy(converted.error()));
    }
  }

  result.success = result.errors.empty();
  return result;
}

}  // namespace tosukaya
