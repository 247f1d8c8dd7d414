// The console on Windows.

#include "platform/terminal.h"

#include "platform/windows_host.h"

// A console query that succeeds on a standard handle is what shows it to be a console.
bool StandardErrorIsTerminal() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  // The window's edges are inclusive: columns 0 to 119 give 120.
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
    return info.srWindow.Right - info.srWindow.Left + 1;
  return 80;
}

bool ConsoleIsOwn() {
  DWORD processes[2];
  // The count includes this process: 2 or more means a shared console, 0 a failure.
  if (GetConsoleProcessList(processes, 2) != 1) return false;
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0 &&
         GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void WaitForKey() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  INPUT_RECORD record;
  DWORD got = 0;
  // Key releases and other events are dropped; a failed read ends the wait.
  while (ReadConsoleInputW(input, &record, 1, &got) != 0 && got == 1)
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
}
