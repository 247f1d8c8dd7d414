// A file name of one test's own in the temporary folder; the file, if the
// test made one, is removed with the object. For tests that need a file on
// disk on every host: std::tmpfile() is not used, since under wine processes
// that call it at the same time can be handed the same file.
#pragma once

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

class ScratchFile {
 public:
  ScratchFile() {
    std::random_device random;
    const unsigned long long tag = (static_cast<unsigned long long>(random()) << 32) ^ random();
    name_ = (std::filesystem::temp_directory_path() / ("zelk-scratch-" + std::to_string(tag))).string();
  }
  ~ScratchFile() { std::remove(name_.c_str()); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::string& name() const { return name_; }
  // The file opened in `mode` (std::fopen's), made if need be.
  std::FILE* Open(const char* mode) const { return std::fopen(name_.c_str(), mode); }
  // The bytes the file holds; empty when there is none.
  std::string Contents() const {
    std::string bytes;
    if (std::FILE* stream = Open("rb")) {
      char buffer[1 << 16];
      std::size_t got;
      while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) bytes.append(buffer, got);
      std::fclose(stream);
    }
    return bytes;
  }

 private:
  std::string name_;
};
