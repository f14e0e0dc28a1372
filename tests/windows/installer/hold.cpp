// Holds a file open as a program still running from it does, without delete sharing, so the
// installer check can remove the program while its uninstaller is held: hold FILE MARKER MILLISECONDS.
// MARKER is made once the file is held.
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  HANDLE file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  HANDLE marker = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (marker == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(marker);
  Sleep(std::atoi(argv[3]));
  CloseHandle(file);
  return 0;
}
