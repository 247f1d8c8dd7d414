// The command line's own use of the catalog: its loading and the messages
// printed on a standard stream. Built into the program, not into the library.
#include <cstdio>
#include <new>
#include <string_view>

#include "messages/catalog.h"
#include "messages/message_format.h"
#include "platform/host_customs.h"
#include "platform/host_paths.h"

namespace {

void WriteToStream(void* sink, const char* bytes, std::size_t count) {
  WriteText(static_cast<std::FILE*>(sink), std::string_view(bytes, count));
}

}  // namespace

bool LoadCatalogInto(const char* catalogPath, zelk::Catalog& catalog) {
  // Opened, and named in a warning, as this host knows the name.
  const std::string path = HostPath(catalogPath);
#if defined(__cpp_exceptions)
  try {
    catalog = zelk::Catalog::Load(path.c_str(), stderr);
  } catch (const std::bad_alloc&) {
    std::fputs("Memory Exhaust!!\n", stderr);
    return false;
  }
#else
  catalog = zelk::Catalog::Load(path.c_str(), stderr);
#endif
  return true;
}

void PrintMessage(std::FILE* stream, const char* format, std::span<const char* const> args) {
  zelk::detail::FormatMessage(format, args, WriteToStream, stream);
}
