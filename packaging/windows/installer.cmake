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
set(CPACK_NSIS_IGNORE_LICENSE_PAGE ON)
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
# A 64-bit installer for a 64-bit program, and a Unicode one for the Chinese names (NSIS builds
# 32-bit ANSI ones unless told).
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
include(CPack)
