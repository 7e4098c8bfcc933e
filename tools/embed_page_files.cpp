// Build-time tool: compiles a page build folder into a C++ source that defines
// tosukaya::embedded_page_files(), with brotli-compressed entries, a perfect-hash index and
// the digest of the document's module script.
//
//   embed_page_files <page build folder> <output .cpp>
//
// Table order, fixed by a rule so that it does not depend on the file system's listing order:
//   1. the module scripts that the document loads, in document order;
//   2. the document "/index.html";
//   3. every other file the document references (src= and href=), in order of first reference;
//   4. every remaining file, by key in byte order.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "page_files/page_key_hash.hpp"
#include "page_digest.hpp"
#include "util/result.hpp"

namespace fs = std::filesystem;
using tosukaya::make_error;
using tosukaya::Result;
using tosukaya::Status;

namespace {

constexpr std::string_view document_key = "/index.html";

struct PageFile {
  std::string key;
  std::vector<std::uint8_t> plain;
  std::vector<std::uint8_t> stored;
};

Result<std::vector<std::uint8_t>> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_error("cannot open " + path.string());
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return make_error("cannot read " + path.string());
  return bytes;
}

Result<std::vector<PageFile>> read_page(const fs::path& root) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return make_error("not a folder: " + root.string());
  std::vector<PageFile> files;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    const std::string relative = fs::relative(it->path(), root).generic_string();
    auto bytes = read_file(it->path());
    if (!bytes) return std::move(bytes).take_error();
    files.push_back(PageFile{"/" + relative, std::move(bytes).value(), {}});
  }
  if (ec) return make_error("cannot list " + root.string() + ": " + ec.message());
  return files;
}

// The key a document reference names, or "" for references outside the page (other origins, data:).
std::string key_of_reference(std::string_view ref) {
  if (ref.find("://") != std::string_view::npos || ref.starts_with("//") || ref.starts_with("data:") ||
      ref.starts_with("#")) {
    return {};
  }
  ref = ref.substr(0, ref.find_first_of("?#"));
  if (ref.starts_with("./")) ref.remove_prefix(2);
  while (ref.starts_with("/")) ref.remove_prefix(1);
  if (ref.empty()) return {};
  // Appended rather than `"/" + std::string(ref)`, on which GCC 12 at -O3 reports a false overlap.
  std::string key = "/";
  key.append(ref);
  return key;
}

// The value of `name=` inside one tag's text, quoted with " or ', or unquoted.
std::string attribute(std::string_view tag, std::string_view name) {
  for (std::size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
    const bool starts_word = at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\t' || tag[at - 1] == '\n' || tag[at - 1] == '\r');
    const std::size_t eq = at + name.size();
    if (!starts_word || eq >= tag.size() || tag[eq] != '=') continue;
    std::string_view value = tag.substr(eq + 1);
    if (!value.empty() && (value[0] == '"' || value[0] == '\'')) {
      const std::size_t close = value.find(value[0], 1);
      return std::string(value.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    }
    return std::string(value.substr(0, value.find_first_of(" \t\r\n>")));
  }
  return {};
}

struct DocumentReferences {
  std::vector<std::string> module_scripts;
  std::vector<std::string> all;  // in order of first reference
};

DocumentReferences scan_document(std::string_view html) {
  DocumentReferences refs;
  for (std::size_t open = html.find('<'); open != std::string_view::npos; open = html.find('<', open + 1)) {
    const std::size_t close = html.find('>', open);
    if (close == std::string_view::npos) break;
    const std::string_view tag = html.substr(open, close - open);
    for (std::string_view name : {"src", "href"}) {
      const std::string key = key_of_reference(attribute(tag, name));
      if (key.empty()) continue;
      if (std::find(refs.all.begin(), refs.all.end(), key) == refs.all.end()) refs.all.push_back(key);
      if (tag.starts_with("<script") && name == "src" && attribute(tag, "type") == "module") {
        refs.module_scripts.push_back(key);
      }
    }
  }
  return refs;
}

Result<std::vector<PageFile>> put_in_table_order(std::vector<PageFile> files, const DocumentReferences& refs) {
  std::sort(files.begin(), files.end(), [](const PageFile& a, const PageFile& b) { return a.key < b.key; });
  std::vector<std::string> order = refs.module_scripts;
  order.emplace_back(document_key);
  order.insert(order.end(), refs.all.begin(), refs.all.end());
  for (const PageFile& file : files) order.push_back(file.key);

  std::vector<PageFile> ordered;
  std::set<std::string> taken;
  for (const std::string& key : order) {
    if (!taken.insert(key).second) continue;
    auto it = std::find_if(files.begin(), files.end(), [&](const PageFile& f) { return f.key == key; });
    if (it == files.end()) return make_error("the document references " + key + ", which the page build lacks");
    ordered.push_back(std::move(*it));
  }
  return ordered;
}

Status compress(PageFile& file) {
  std::size_t size = BrotliEncoderMaxCompressedSize(file.plain.size());
  if (size == 0) size = 16;  // only for empty input, whose stream is a byte or two
  file.stored.resize(size);
  if (!BrotliEncoderCompress(11, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, file.plain.size(), file.plain.data(), &size,
                             file.stored.data())) {
    return make_error("brotli cannot compress " + file.key);
  }
  file.stored.resize(size);
  return {};
}

struct PerfectHash {
  std::uint64_t seed = 0;
  std::vector<std::uint16_t> slots;
};

constexpr std::uint16_t empty_slot = 0xffff;

// The smallest slot count (from one per key upwards) for which some seed maps every key to a slot of its own.
Result<PerfectHash> find_perfect_hash(const std::vector<PageFile>& files) {
  if (files.size() >= empty_slot) return make_error("too many page files");
  for (std::size_t count = std::max<std::size_t>(files.size(), 1); count < empty_slot; count += count / 4 + 1) {
    for (std::uint64_t seed = 0; seed < 2000; ++seed) {
      PerfectHash hash{seed, std::vector<std::uint16_t>(count, empty_slot)};
      bool collision = false;
      for (std::size_t i = 0; i < files.size() && !collision; ++i) {
        std::uint16_t& slot = hash.slots[tosukaya::page_key_hash(files[i].key, seed) % count];
        collision = slot != empty_slot;
        slot = static_cast<std::uint16_t>(i);
      }
      if (!collision) return hash;
    }
  }
  return make_error("no perfect hash found for the page files");
}

std::string cpp_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string generate_source(const fs::path& root, const std::vector<PageFile>& files, const PerfectHash& hash,
                            const std::string& script_digest) {
  std::ostringstream out;
  out << "// Generated by embed_page_files from " << root.generic_string() << "; do not edit.\n"
      << "#include \"page_files/embedded_page_file_table.hpp\"\n\n"
      << "namespace tosukaya {\nnamespace {\n\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out << "// " << files[i].key << ": " << files[i].plain.size() << " bytes, stored " << files[i].stored.size() << "\n"
        << "constexpr std::uint8_t stored_" << i << "[] = {";
    for (std::size_t j = 0; j < files[i].stored.size(); ++j) {
      out << (j % 24 == 0 ? "\n" : "") << static_cast<unsigned>(files[i].stored[j]) << ",";
    }
    out << "\n};\n\n";
  }
  out << "constexpr EmbeddedPageFile files[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out << "    {" << cpp_string(files[i].key) << ", stored_" << i << ", " << files[i].plain.size() << "},\n";
  }
  out << "};\n\nconstexpr std::uint16_t slots[] = {";
  for (std::uint16_t slot : hash.slots) out << slot << ",";
  out << "};\n\n"
      << "constinit const EmbeddedPageFileTable table(files, slots, " << hash.seed << "u, " << cpp_string(script_digest) << ");\n\n"
      << "}  // namespace\n\n"
      << "const PageFileTable& embedded_page_files() { return table; }\n\n"
      << "}  // namespace tosukaya\n";
  return out.str();
}

Status write_if_changed(const fs::path& path, const std::string& text) {
  if (auto old = read_file(path); old && std::string(old.value().begin(), old.value().end()) == text) return {};
  const fs::path temp = path.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return make_error("cannot write " + temp.string());
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) return make_error("cannot write " + path.string() + ": " + ec.message());
  return {};
}

Status run(const fs::path& root, const fs::path& output) {
  auto files = read_page(root);
  if (!files) return std::move(files).take_error();
  auto document = std::find_if(files.value().begin(), files.value().end(),
                               [](const PageFile& f) { return f.key == document_key; });
  if (document == files.value().end()) return make_error("the page build has no index.html: " + root.string());
  const DocumentReferences refs =
      scan_document(std::string_view(reinterpret_cast<const char*>(document->plain.data()), document->plain.size()));
  if (refs.module_scripts.empty()) return make_error("index.html loads no module script");

  auto ordered = put_in_table_order(std::move(files).value(), refs);
  if (!ordered) return std::move(ordered).take_error();
  for (PageFile& file : ordered.value()) {
    if (Status s = compress(file); !s) return s;
  }
  // The module script comes first in the table: its digest is the page's one script digest.
  const std::string digest = tosukaya::tools::csp_sha256_source(ordered.value().front().plain);
  auto hash = find_perfect_hash(ordered.value());
  if (!hash) return std::move(hash).take_error();
  return write_if_changed(output, generate_source(root, ordered.value(), hash.value(), digest));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: embed_page_files <page build folder> <output .cpp>\n";
    return 2;
  }
  if (Status s = run(argv[1], argv[2]); !s) {
    std::cerr << "embed_page_files: " << s.error() << "\n";
    return 1;
  }
  return 0;
}
