// A fresh folder under the system temp folder for one test, removed with everything in it afterwards.
#pragma once

#include <filesystem>

namespace tosukaya::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const;

 private:
  std::filesystem::path path_;
};

}  // namespace tosukaya::test
