// Fuzz target: ComposePath, and the mapping of a composed name to a host
// path, on texts from the fuzzer's bytes.
//
// Layout of an input: one flag byte, then the directory, name and extension
// sources separated by NUL bytes. Bits 0 to 2 of the flag byte make the three
// sources absent, bit 3 is keepOwnExt.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "job/compose_path.h"
#include "platform/host_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  uint8_t flags = data[0];
  std::string sources[3];
  std::size_t part = 0;
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == 0) {
      if (++part == 3) break;
      continue;
    }
    sources[part] += static_cast<char>(data[i]);
  }
  const char* text[3];
  for (int i = 0; i < 3; ++i) text[i] = (flags >> i) & 1 ? nullptr : sources[i].c_str();

  std::string composed = ComposePath(text[0], text[1], text[2], static_cast<int16_t>((flags >> 3) & 1));
  // Every byte of the result comes from one byte of a source, so the result
  // is never longer than the three of them.
  std::size_t limit = 0;
  for (const char* t : text)
    if (t != nullptr) limit += std::strlen(t);
  if (composed.size() > limit) std::abort();

  std::string host = HostPath(composed);
  if (host.size() != composed.size()) std::abort();
  return 0;
}
