#include "platform/host_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/name_chars.h"

std::string HostPath(std::string_view name) {
  std::string path(name);
  const bool doubleByte = UsesDoubleByteScan(name);
  for (std::size_t i = 0; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (doubleByte && IsDoubleByteLead(c)) {
      ++i;  // the second byte is part of the character
    } else if (c == '\\') {
      path[i] = '/';
    }
  }
  return path;
}

std::FILE* OpenHostFile(const char* name, const char* mode) { return std::fopen(HostPath(name).c_str(), mode); }

std::FILE* OpenHostInput(const char* name, int& error) {
  errno = 0;
  std::FILE* stream = OpenHostFile(name, "rb");
  if (stream == nullptr) {
    error = errno != 0 ? errno : ENOENT;
    return nullptr;
  }
  struct stat info;
  if (fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(stream);
    error = EISDIR;
    return nullptr;
  }
  return stream;
}

const char* SystemReason(int error) { return std::strerror(error); }

bool IsDirectory(const char* name) {
  std::error_code ignored;
  return std::filesystem::is_directory(HostPath(name), ignored);
}

bool IsRegularFile(const char* name) {
  std::error_code ignored;
  return std::filesystem::is_regular_file(HostPath(name), ignored);
}

bool IsSameFile(const char* first, const char* second) {
  std::error_code error;
  const bool same = std::filesystem::equivalent(HostPath(first), HostPath(second), error);
  return !error && same;
}

std::string OwnExecutablePath() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::string();
  return path.string();
}

std::string LinkTarget(const char* name) {
  std::error_code error;
  const std::string path = HostPath(name);
  if (!std::filesystem::is_symlink(path, error) || error) return std::string();
  std::filesystem::path target = std::filesystem::canonical(path, error);
  return error ? std::string() : target.string();
}

bool FileExists(const char* name) {
  std::error_code error;
  return std::filesystem::exists(HostPath(name), error) && !error;
}
