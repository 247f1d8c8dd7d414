// The process on Windows: its affinity, the C runtime's limit on streams,
// and the command line read in UTF-16.

#include "platform/process.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/windows_host.h"

#include <shellapi.h>  // after <windows.h>, on which it builds

unsigned UsableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

unsigned JobsTheOpenFilesAllow(unsigned perJob) {
  // The C runtime's streams, 512 at first, as many as it allows.
  if (_getmaxstdio() < 8192) _setmaxstdio(8192);
  const int streams = _getmaxstdio() - 16;
  const int jobs = streams / static_cast<int>(perJob > 0 ? perJob : 1);
  return jobs > 1 ? static_cast<unsigned>(jobs) : 1;
}

namespace {

// A Windows name never holds a double quote, but the C runtime's rules for
// the command line read the \" that ends a quoted folder ("out dir\", as
// Explorer's "Copy as path" and completion write it) as a quote character
// inside the quotes: an argument that ends in one is the folder the user
// meant, with its final backslash.
std::string FolderMeant(std::string argument) {
  if (!argument.empty() && argument.back() == '"') argument.back() = '\\';
  return argument;
}

}  // namespace

void HoldStandardDescriptors() {}

void IgnoreFileSizeSignal() {}

void UseHostArguments(int& argc, char**& argv, HeldArguments& held) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return;
  held.texts.clear();
  for (int i = 0; i < count; ++i)
    held.texts.push_back(i == 0 ? Utf8Name(wide[i]) : FolderMeant(Utf8Name(wide[i])));
  LocalFree(wide);
  held.vector.clear();
  for (std::string& text : held.texts) held.vector.push_back(text.data());
  held.vector.push_back(nullptr);
  argc = count;
  argv = held.vector.data();
}
