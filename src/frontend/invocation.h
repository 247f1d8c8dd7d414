// The invocation: everything the program knows of how it was started (its
// name and home, the switches, the names), read once from argument 0, the
// environment and the command line into one value. Nothing else of the
// program keeps any of it. Defined in invocation.cc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "job/request.h"
#include "zelk/zelk.h"

// Argument 0 and the environment: the program's own name and where its
// catalog is.
struct Home {
  std::string programName = "zelk";  // first word of every diagnostic; never empty
  std::string homeDir;               // the catalog is looked for in its directory part
  bool slashIsSwitch = false;        // "/" begins a switch as "-" does
  // The console is the program's own (Windows: started from Explorer, by a
  // double click or with files dropped onto it): names alone are dropped
  // files, whose scores go beside them, and a failure waits for a key.
  bool ownConsole = false;
};

// From argument 0 and the environment (SLASH, TARNEHOME, HOME). Of the
// arguments only argument 0 is read.
Home ResolveHome(int argc, char** argv);

// Where the catalog is looked for: "zelk.dat" in the directory part of
// homeDir.
std::string CatalogPath(const Home& home);

// What the command line asks for: the request of its files, and how many
// threads may convert them.
struct Invocation {
  Home home;
  Request request;
  unsigned jobs = 0;  // -j N, --jobs N: threads; 0: one per processor the process may use
};

// An invocation read from the command line, or the reason it cannot be.
struct ParsedCommandLine {
  Invocation invocation;
  EarlyEnd end;  // kNone: the invocation holds
};

// The largest -j.
inline constexpr unsigned kMaxJobs = 4096;

// Arguments 1 to argc - 1 under `home`: switches and names; "--" makes every
// later argument a name. `catalog` decides which of two keys a diagnostic
// uses where the newer one may be missing from it.
ParsedCommandLine ParseCommandLine(int argc, char** argv, const Home& home, const zelk::Catalog& catalog);
