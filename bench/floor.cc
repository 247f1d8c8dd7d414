// The floor of a collection run: what the file system costs for writing the
// same scores as the same files in the same tree, with the same number of
// threads and the same way of putting a file in place, when nothing has to
// be read or converted. The scores are read into memory first (not timed),
// from a tree that a collection run wrote; then the tree is written again
// under OUT, and only that is timed.
//
// usage: floor [-j THREADS] [-m rename|tmpfile|tmpfile-rename] SCORES OUT
//   -j  threads (default: one per processor the process may run on)
//   -m  rename: each file written to ".NAME.PID-N.part" beside its place
//       (created exclusively) and renamed to its name when whole;
//       tmpfile: each file written as an unnamed file of its directory
//       (O_TMPFILE) and linked to its name when whole;
//       tmpfile-rename: the unnamed file linked to ".NAME.PID-N.part" and
//       renamed to its name (default rename)
// Prints one line as bench/measure does: "wall-seconds cpu-seconds 0", the
// time from the first directory made to the last file in place, and the
// processor time of the process meanwhile. Threads take the files in the
// order of the walk (each directory's entries sorted by their bytes), one
// at a time from a shared counter, and write each in pieces of 256 KiB, as
// the program does.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Score {
  std::string directory;  // relative, "" or ending in "/"
  std::string name;
  std::string bytes;
};

// Every file under `root`, each directory's entries sorted by their bytes,
// depth first, as the collection run walks a tree.
void Walk(const fs::path& root, const std::string& below, std::vector<Score>& scores,
          std::vector<std::string>& directories) {
  std::vector<fs::directory_entry> entries(fs::directory_iterator(root / below), fs::directory_iterator());
  std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
    return a.path().filename().native() < b.path().filename().native();
  });
  for (const fs::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().native();
    if (entry.is_directory()) {
      directories.push_back(below + name + "/");
      Walk(root, below + name + "/", scores, directories);
    } else if (entry.is_regular_file()) {
      std::ifstream in(entry.path(), std::ios::binary);
      scores.push_back(Score{below, name, std::string(std::istreambuf_iterator<char>(in), {})});
    }
  }
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool WriteAll(int fd, const std::string& bytes) {
  constexpr std::size_t kPiece = 256 * 1024;
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + at, std::min(kPiece, bytes.size() - at));
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

std::atomic<unsigned> temporaryCount{0};

bool PutByRename(const std::string& directory, const std::string& name, const std::string& bytes) {
  const std::string path = directory + name;
  const std::string temporary = directory + "." + name + "." + std::to_string(getpid()) + "-" +
                                std::to_string(temporaryCount.fetch_add(1)) + ".part";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, bytes);
  return close(fd) == 0 && written && rename(temporary.c_str(), path.c_str()) == 0;
}

// With `renamed`, the unnamed file is linked to a temporary name and renamed
// to its own, as where a score may already stand at that name.
bool PutByLink(const std::string& directory, const std::string& name, const std::string& bytes, bool renamed) {
  const std::string path = directory + name;
  const int fd = open(directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool done = WriteAll(fd, bytes);
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (done && !renamed) {
    done = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
  } else if (done) {
    const std::string temporary = directory + "." + name + "." + std::to_string(getpid()) + "-" +
                                  std::to_string(temporaryCount.fetch_add(1)) + ".part";
    done = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0 &&
           rename(temporary.c_str(), path.c_str()) == 0;
  }
  return close(fd) == 0 && done;
}

unsigned Processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = Processors();
  int way = 0;  // 0 rename, 1 tmpfile, 2 tmpfile-rename
  int first = 1;
  for (; first + 1 < argc && argv[first][0] == '-'; first += 2) {
    if (std::strcmp(argv[first], "-j") == 0) {
      threads = static_cast<unsigned>(std::max(1, std::atoi(argv[first + 1])));
    } else if (std::strcmp(argv[first], "-m") == 0 && std::strcmp(argv[first + 1], "rename") == 0) {
      way = 0;
    } else if (std::strcmp(argv[first], "-m") == 0 && std::strcmp(argv[first + 1], "tmpfile") == 0) {
      way = 1;
    } else if (std::strcmp(argv[first], "-m") == 0 && std::strcmp(argv[first + 1], "tmpfile-rename") == 0) {
      way = 2;
    } else {
      break;
    }
  }
  if (argc - first != 2) {
    std::fprintf(stderr, "usage: floor [-j THREADS] [-m rename|tmpfile|tmpfile-rename] SCORES OUT\n");
    return 2;
  }
  std::vector<Score> scores;
  std::vector<std::string> directories;
  Walk(argv[first], "", scores, directories);
  const std::string out = std::string(argv[first + 1]) + "/";

  const double cpuStart = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  if (mkdir(out.c_str(), 0777) != 0 && errno != EEXIST) {
    std::perror(out.c_str());
    return 1;
  }
  for (const std::string& directory : directories) {
    if (mkdir((out + directory).c_str(), 0777) != 0 && errno != EEXIST) {
      std::perror((out + directory).c_str());
      return 1;
    }
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto worker = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < scores.size();) {
      const Score& score = scores[i];
      const std::string directory = out + score.directory;
      const bool put = way == 0 ? PutByRename(directory, score.name, score.bytes)
                                : PutByLink(directory, score.name, score.bytes, way == 2);
      if (!put) {
        std::perror((directory + score.name).c_str());
        failed = true;
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < std::min<std::size_t>(threads, std::max<std::size_t>(scores.size(), 1)); ++t)
    pool.emplace_back(worker);
  for (std::thread& t : pool) t.join();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.4f %.4f 0\n", wall, CpuSeconds() - cpuStart);
  return failed ? 1 : 0;
}
