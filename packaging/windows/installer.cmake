# The Windows installer's settings, through CPack's NSIS generator. Included by the Windows build's
# packaging and by the installer check, which builds it here from a stand-in program; needs
# DOMUS_ICO (the program's icon) and PROJECT_VERSION.
set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME Domusfeld)
set(CPACK_PACKAGE_VENDOR Domusfeld)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME "domusfeld-${PROJECT_VERSION}-win64")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "寓衡簿 Domusfeld: 房源、租客、租金账单与收支台账")
# The program in Program Files; the data stays per user in %APPDATA%\Domusfeld, which neither the
# installer nor the uninstaller touches.
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Domusfeld)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Domusfeld)
set(CPACK_NSIS_PACKAGE_NAME "寓衡簿 Domusfeld")
set(CPACK_NSIS_DISPLAY_NAME "寓衡簿 Domusfeld")
set(CPACK_PACKAGE_EXECUTABLES domusfeld "寓衡簿 Domusfeld")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_INSTALLED_ICON_NAME domusfeld.exe)
set(CPACK_NSIS_MUI_ICON "${DOMUS_ICO}")
set(CPACK_NSIS_MUI_UNIICON "${DOMUS_ICO}")
set(CPACK_NSIS_MUI_FINISHPAGE_RUN domusfeld.exe)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# The uninstaller runs from a copy in %TEMP% and deletes the one it was started as, which may still be
# exiting (a silent removal gets there at once) or be held open by a virus scanner. Wait up to ten
# seconds for it to let go, or Program Files\Domusfeld is left behind with Uninstall.exe in it.
# Single quotes and doubled backslashes, as CPack writes this into its own config file first.
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS [=[
  StrCpy $0 0
  domus_uninstaller_held:
  Delete '$INSTDIR\\Uninstall.exe'
  IfFileExists '$INSTDIR\\Uninstall.exe' 0 domus_uninstaller_gone
  IntOp $0 $0 + 1
  IntCmp $0 100 domus_uninstaller_gone
  Sleep 100
  Goto domus_uninstaller_held
  domus_uninstaller_gone:
]=])
set(CPACK_NSIS_IGNORE_LICENSE_PAGE ON)
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
# A 64-bit installer for a 64-bit program, and a Unicode one for the Chinese names (NSIS builds
# 32-bit ANSI ones unless told).
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
include(CPack)
