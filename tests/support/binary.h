// Running the real zelk binary in a scratch directory, with an environment
// and an argument 0 of the test's choosing.
//
// Every run is bounded: a file the program writes (its score, its standard
// output and error) may not grow past kFileLimit, and the run may not take
// longer than kTimeLimit seconds. A program that breaks a bound is killed and
// its run counts as not exited (status -1), so a fault in the conversion fails
// the test at once instead of filling the disk.
//
// ScratchDir, ReadFile and WriteFile serve on every host; running the binary
// (Run) only on POSIX hosts, where fork, exec and rlimits are.
#pragma once

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace binary {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

#ifndef _WIN32
inline constexpr rlim_t kFileLimit = rlim_t{64} << 20;
inline constexpr unsigned kTimeLimit = 60;

struct Outcome {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out;  // standard output, bytes as written
  std::string err;  // standard error
};

struct Invocation {
  std::string program;            // the file to run; with searchPath, the name to look up in PATH
  std::string argv0;              // argument 0; empty: `program`
  std::vector<std::string> args;  // arguments 1 and up
  std::string cwd;
  std::vector<std::string> env;   // the whole environment, "NAME=value"
  bool searchPath = false;
  std::string input;              // a file to read standard input from; empty: /dev/null
  rlim_t addressSpace = 0;        // RLIMIT_AS in bytes; 0: as it is
  rlim_t openFiles = 0;           // RLIMIT_NOFILE; 0: as it is
};

// Arguments as a failing case names them: "[-V] [song] ".
inline std::string Describe(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += "[" + a + "] ";
  return text;
}

inline Outcome Run(const Invocation& how) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  std::vector<std::string> argStore;
  argStore.push_back(how.argv0.empty() ? how.program : how.argv0);
  argStore.insert(argStore.end(), how.args.begin(), how.args.end());
  std::vector<char*> argv;
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore = how.env;
  std::vector<char*> envp;
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    struct rlimit fileSize = {kFileLimit, kFileLimit};
    setrlimit(RLIMIT_FSIZE, &fileSize);
    struct rlimit cpu = {kTimeLimit, kTimeLimit};
    setrlimit(RLIMIT_CPU, &cpu);
    if (how.openFiles != 0) {
      struct rlimit files = {how.openFiles, how.openFiles};
      setrlimit(RLIMIT_NOFILE, &files);
    }
    if (how.addressSpace != 0) {
      struct rlimit space = {how.addressSpace, how.addressSpace};
      setrlimit(RLIMIT_AS, &space);
    }
    alarm(kTimeLimit);  // kept across exec: bounds a run that waits, too
    int in = open(how.input.empty() ? "/dev/null" : how.input.c_str(), O_RDONLY);
    dup2(in, 0);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    if (!how.cwd.empty() && chdir(how.cwd.c_str()) != 0) _exit(126);
    if (how.searchPath) {
      environ = envp.data();
      execvp(how.program.c_str(), argv.data());
    } else {
      execve(how.program.c_str(), argv.data(), envp.data());
    }
    _exit(127);
  }
  Outcome outcome;
  int wstatus = 0;
  if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) outcome.status = WEXITSTATUS(wstatus);
  for (auto [stream, text] : {std::pair{out, &outcome.out}, std::pair{err, &outcome.err}}) {
    std::rewind(stream);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) text->append(buffer, n);
    std::fclose(stream);
  }
  return outcome;
}
#endif

// A scratch directory, removed with everything in it at the end of the test,
// whatever its outcome. With ZELK_KEEP_SCRATCH set in the environment it is
// kept, and its path printed, for looking at what a failing test left.
class ScratchDir {
 public:
  ScratchDir() {
    // A new directory under a random name (mkdtemp is not on every host).
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const fs::path candidate = fs::temp_directory_path() / ("zelk-test-" + std::to_string(random()));
      std::error_code error;
      if (fs::create_directory(candidate, error)) path_ = candidate;
    }
    if (path_.empty()) ADD_FAILURE() << "no scratch directory could be made";
  }
  ~ScratchDir() {
    if (std::getenv("ZELK_KEEP_SCRATCH") != nullptr) {
      std::fprintf(stderr, "kept scratch directory %s\n", path_.string().c_str());
      return;
    }
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace binary
