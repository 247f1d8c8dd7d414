// usage: probe.exe hold FILE READY
//        probe.exe version FILE
//        probe.exe message CODE
// What tests/windows/zelk_exe_test.sh cannot ask of Windows from a shell.
// hold: holds FILE open as another program may (a player, an editor): for
// reading and writing, shared with no one, created when missing; then makes
// READY and waits until READY is removed (at most a minute) before it lets
// FILE go. version: prints the version resource of FILE as Explorer's
// Details tab reads it, one "Name: value" line each. message: the system's
// text for the error CODE, in UTF-8, without its final period and line end
// (what this system says for it, which wine words otherwise than Windows).
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <cstdlib>
#include <vector>

namespace {

int Hold(const wchar_t* file, const wchar_t* ready) {
  HANDLE held =
      CreateFileW(file, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 1;
  HANDLE mark = CreateFileW(ready, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (mark == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(mark);
  for (int i = 0; i < 1200 && GetFileAttributesW(ready) != INVALID_FILE_ATTRIBUTES; ++i) Sleep(50);
  CloseHandle(held);
  return 0;
}

int Version(const wchar_t* file) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file, &ignored);
  if (size == 0) return 1;
  std::vector<char> info(size);
  if (!GetFileVersionInfoW(file, 0, size, info.data())) return 1;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr) return 1;
  std::printf("Fixed: %u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
              HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
  for (const wchar_t* name : {L"FileDescription", L"FileVersion", L"ProductName", L"ProductVersion",
                              L"OriginalFilename", L"LegalCopyright"}) {
    wchar_t query[80];
    std::swprintf(query, 80, L"\\StringFileInfo\\040904B0\\%ls", name);
    wchar_t* value = nullptr;
    if (!VerQueryValueW(info.data(), query, reinterpret_cast<void**>(&value), &length) || value == nullptr) continue;
    std::printf("%ls: %ls\n", name, value);
  }
  return 0;
}

int Message(const wchar_t* code) {
  wchar_t text[512];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(std::wcstoul(code, nullptr, 10)), 0, text, 512, nullptr);
  while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ' ||
                        text[length - 1] == L'.'))
    --length;
  if (length == 0) return 1;
  char utf8[2048];
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8, sizeof utf8, nullptr, nullptr);
  std::fwrite(utf8, 1, static_cast<std::size_t>(bytes), stdout);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && std::wcscmp(argv[1], L"hold") == 0) return Hold(argv[2], argv[3]);
  if (argc == 3 && std::wcscmp(argv[1], L"version") == 0) return Version(argv[2]);
  if (argc == 3 && std::wcscmp(argv[1], L"message") == 0) return Message(argv[2]);
  return 2;
}
