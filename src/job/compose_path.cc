#include "job/compose_path.h"

#include <cstddef>
#include <string_view>

#include "platform/name_chars.h"

namespace {

// One text, walked character by character: a Shift-JIS lead byte and the
// byte after it are one step, so only the first byte of each character is
// ever compared. A lead byte just before the end is a step of its own.
struct CharScan {
  explicit CharScan(std::string_view scanned) : text(scanned), doubleByte(UsesDoubleByteScan(scanned)) {}

  std::size_t Next(std::size_t i) const {
    if (doubleByte && IsDoubleByteLead(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) return i + 2;
    return i + 1;
  }
  // Position just after the last part separator at or after `from`; `from`
  // itself when there is none.
  std::size_t AfterLastSeparator(std::size_t from) const {
    std::size_t after = from;
    for (std::size_t i = from; i < text.size(); i = Next(i))
      if (IsPartSeparator(text[i])) after = i + 1;
    return after;
  }
  // Position of the last "." at or after `from`; npos when there is none.
  std::size_t LastDot(std::size_t from) const {
    std::size_t dot = std::string_view::npos;
    for (std::size_t i = from; i < text.size(); i = Next(i))
      if (text[i] == '.') dot = i;
    return dot;
  }

  std::string_view text;
  bool doubleByte;
};

void AppendWithoutQuotes(std::string& out, std::string_view part) {
  for (char c : part)
    if (c != '"') out += c;
}

void AppendDirectory(std::string& out, const CharScan& dir, std::size_t end) {
  std::string_view text = dir.text;
  std::size_t i = 0;
  // The prefix tests look past an opening quote, so that a quoted network
  // name keeps its double separator, which the loop below would reduce.
  if (text.substr(i, 1) == "\"") ++i;
  if (text.substr(i, 2) == "\\\\") {
    out += "\\\\";
    i += 2;
  }
  if (text.substr(i, 2) == "//") {
    out += "//";
    i += 2;
  }
  while (i < end) {
    std::size_t next = dir.Next(i);
    char c = text[i];
    if (next == i + 2) {
      out.append(text, i, 2);
    } else if (IsSlash(c)) {
      out += '\\';
      while (next < end && IsSlash(text[next])) ++next;
    } else if (c != '"') {
      out += c;
    }
    i = next;
  }
}

}  // namespace

bool EndsInSeparator(const char* text) {
  CharScan scan(text);
  std::size_t last = std::string_view::npos;
  for (std::size_t i = 0; i < scan.text.size(); i = scan.Next(i)) last = i;
  return last != std::string_view::npos && scan.Next(last) == last + 1 && IsSlash(scan.text[last]);
}

std::string ComposePath(const char* dirSource, const char* nameSource, const char* extSource, int16_t keepOwnExt) {
  std::string out;

  std::size_t dirEnd = 0;
  if (dirSource != nullptr) {
    CharScan dir(dirSource);
    dirEnd = dir.AfterLastSeparator(0);
    AppendDirectory(out, dir, dirEnd);
  }

  bool ownExtension = false;
  if (nameSource != nullptr) {
    CharScan name(nameSource);
    std::size_t nameStart = name.AfterLastSeparator(0);
    std::size_t dot = name.LastDot(nameStart);
    std::size_t nameEnd = dot == std::string_view::npos ? name.text.size() : dot;
    AppendWithoutQuotes(out, name.text.substr(nameStart, nameEnd - nameStart));
    if (keepOwnExt != 0 && dot != std::string_view::npos) {
      AppendWithoutQuotes(out, name.text.substr(dot));
      ownExtension = true;
    }
  }

  if (!ownExtension && extSource != nullptr) {
    CharScan ext(extSource);
    std::size_t dot = ext.LastDot(ext.AfterLastSeparator(0));
    if (dot != std::string_view::npos) AppendWithoutQuotes(out, ext.text.substr(dot));
  }
  return out;
}
