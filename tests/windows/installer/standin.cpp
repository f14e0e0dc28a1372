// Stands in for domusfeld.exe in the installer check: a GUI-subsystem program that starts and ends.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }
