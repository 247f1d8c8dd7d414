// The program's own name and home directory: where the catalog is looked for,
// and the name every diagnostic begins with.
#include "frontend/home.h"

#include <cstdlib>
#include <string>

#include "frontend/compose_path.h"
#include "frontend/run_options.h"
#include "platform/host_files.h"

namespace {

// The last component of argument 0, extension included: the last piece
// between "\\" or "/" separators, empty pieces dropped. A drive prefix is no
// separator ("C:ZELK.EXE" stays whole).
std::string LastComponent(const char* path) {
  std::string piece, last;
  for (const char* p = path;; ++p) {
    if (*p == '/' || *p == '\\' || *p == '\0') {
      if (!piece.empty()) last = piece;
      piece.clear();
      if (*p == '\0') return last;
    } else {
      piece += *p;
    }
  }
}

std::string programNameBuffer;

}  // namespace

void ResolveHome(int argc, char** argv) {
  // "/" begins a switch unless SLASH begins with "/". Unset, it is the
  // host's custom: on POSIX hosts, whose absolute paths begin with "/", an
  // unset SLASH counts as "/" too.
  const char* slash = std::getenv("SLASH");
  options.slashIsSwitch = slash == nullptr ? kSlashIsSwitchByDefault : slash[0] == '/' ? 0 : 1;

  const char* self = (argc > 0 && argv[0] != nullptr) ? argv[0] : "";
  if (!ComposePath(self, nullptr, nullptr, 0).empty()) {
    options.homeDir = self;
    // An installed program is often started through a link in a bin
    // directory (/usr/bin/zelk) while its catalog sits beside the file the
    // link leads to. A catalog beside the link itself still comes first.
    std::string target = LinkTarget(self);
    if (!target.empty() && !FileExists(ComposePath(self, "zelk.dat", "zelk.dat", 0).c_str())) {
      options.homeDir = target;
    }
  } else {
    // Found through PATH: argument 0 names no directory, but the
    // executable's own path does, and the catalog sits beside it.
    std::string executable = OwnExecutablePath();
    const char* tarneHome = std::getenv("TARNEHOME");
    const char* home = std::getenv("HOME");
    if (!executable.empty()) options.homeDir = executable;
    else if (tarneHome != nullptr) options.homeDir = std::string(tarneHome) + "/";
    else if (home != nullptr) options.homeDir = std::string(home) + "/tarne/";
    else options.homeDir.clear();
  }

  // An empty program name would print as nothing in every diagnostic.
  programNameBuffer = LastComponent(self);
  if (programNameBuffer.empty()) programNameBuffer = "zelk";
  options.argSlots[0] = programNameBuffer.c_str();
  options.programName = programNameBuffer.c_str();
  options.argCount = 1;
}

std::string CatalogPath() { return ComposePath(options.homeDir.c_str(), "zelk.dat", "zelk.dat", 0); }
