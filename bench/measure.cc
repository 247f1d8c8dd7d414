// Runs a command a number of times, one after another, and prints for each
// run its wall time, its processor time (user and system) and its peak
// resident memory, taken from the child's own resource usage (wait4): no
// shell and no other process is counted in.
//
// usage: measure [-n RUNS] [-q] [-o FILE] COMMAND [ARGUMENT...]
//   one line per run: "wall-seconds cpu-seconds peak-KiB"; with -q only the
//   mean of the runs, the same three figures. The command's standard output
//   goes to /dev/null, or with -o to FILE (emptied at each run); a run that
//   fails ends the measurement with status 1.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 1;
  bool quiet = false;
  const char* output = "/dev/null";
  int first = 1;
  while (first < argc && argv[first][0] == '-') {
    if (std::strcmp(argv[first], "-n") == 0 && first + 1 < argc) {
      runs = std::atoi(argv[first + 1]);
      first += 2;
    } else if (std::strcmp(argv[first], "-o") == 0 && first + 1 < argc) {
      output = argv[first + 1];
      first += 2;
    } else if (std::strcmp(argv[first], "-q") == 0) {
      quiet = true;
      first += 1;
    } else {
      break;
    }
  }
  if (first >= argc || runs < 1) {
    std::fprintf(stderr, "usage: measure [-n RUNS] [-q] [-o FILE] COMMAND [ARGUMENT...]\n");
    return 2;
  }
  double wallSum = 0, cpuSum = 0;
  long peakMax = 0;
  for (int i = 0; i < runs; ++i) {
    double start = Now();
    pid_t child = fork();
    if (child < 0) {
      std::perror("fork");
      return 1;
    }
    if (child == 0) {
      int sink = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (sink < 0) {
        std::perror(output);
        _exit(127);
      }
      dup2(sink, 1);
      execvp(argv[first], argv + first);
      std::perror(argv[first]);
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) < 0) {
      std::perror("wait4");
      return 1;
    }
    double wall = Now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "measure: %s failed (status %d)\n", argv[first], WIFEXITED(status) ? WEXITSTATUS(status) : -1);
      return 1;
    }
    double cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    if (!quiet) std::printf("%.4f %.4f %ld\n", wall, cpu, usage.ru_maxrss);
    wallSum += wall;
    cpuSum += cpu;
    if (usage.ru_maxrss > peakMax) peakMax = usage.ru_maxrss;
  }
  if (quiet) std::printf("%.6f %.6f %ld\n", wallSum / runs, cpuSum / runs, peakMax);
  return 0;
}
