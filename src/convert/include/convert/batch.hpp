// The command convert_heic_to_jpg: walk a folder tree and convert every HEIC/HEIF file in it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "convert/progress_sink.hpp"
#include "convert/records.hpp"
#include "util/result.hpp"

namespace tosukaya {

class FolderWalk;

// Runs one whole batch on the calling thread. Gives the result, or one Japanese error text when
// the batch cannot go on (missing input, a folder that cannot be created). Folders and entries the
// walk could not read are listed in the result's errors, ahead of the files' own.
Result<ConversionResult> convert_heic_to_jpg(const ConversionOptions& options, ProgressSink& progress);

// The next plain HEIC/HEIF file of the walk, or none once it is exhausted. Folders, symbolic links
// and other files are passed over; the text of each error item on the way is added to `errors`.
std::optional<std::filesystem::path> next_heif_file(FolderWalk& walk, std::vector<std::string>& errors);

// True when the extension of the path's last component is "heic" or "heif" in any letter case.
bool is_heif_extension(const std::filesystem::path& path);

// The first free path of the form stem_n.ext beside `taken`.
std::filesystem::path unique_output_path(const std::filesystem::path& taken);

}  // namespace tosukaya
