# The program's Windows face, included where the executable is made: an .ico packed from the icon
# theme's PNGs (one SVG, one renderer), the version resource, the manifest and no console window.
# The icon and the resource script are made on every platform, so the installer check here sees
# the same files a Windows build uses.
add_executable(domus_ico_pack "${CMAKE_CURRENT_LIST_DIR}/ico_pack.cpp")
set(DOMUS_ICO "${CMAKE_CURRENT_BINARY_DIR}/domusfeld.ico")
set(DOMUS_MANIFEST "${DOMUS_WINDOWS_MANIFEST}")
set(DOMUS_ICO_PNGS)
foreach(size IN ITEMS 16 24 32 48 64 128 256)
  list(APPEND DOMUS_ICO_PNGS "${DOMUS_ICON_TREE}/hicolor/${size}x${size}/apps/${DOMUS_ICON_NAME}.png")
endforeach()
add_custom_command(
  OUTPUT "${DOMUS_ICO}"
  COMMAND domus_ico_pack "${DOMUS_ICO}" ${DOMUS_ICO_PNGS}
  DEPENDS domus_ico_pack ${DOMUS_ICO_PNGS}
  VERBATIM)
add_custom_target(domusfeld_ico ALL DEPENDS "${DOMUS_ICO}")
add_dependencies(domusfeld_ico domusfeld_icon_tree)
configure_file("${CMAKE_CURRENT_LIST_DIR}/domusfeld.rc.in" "${CMAKE_CURRENT_BINARY_DIR}/domusfeld.rc" @ONLY)

if(WIN32)
  target_sources(domusfeld PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/domusfeld.rc" "${DOMUS_MANIFEST}")
  set_source_files_properties("${CMAKE_CURRENT_BINARY_DIR}/domusfeld.rc" PROPERTIES OBJECT_DEPENDS "${DOMUS_ICO}")
  add_dependencies(domusfeld domusfeld_ico)
  # No console window; Qt's entry-point library, linked by Qt's CMake files, supplies WinMain.
  set_target_properties(domusfeld PROPERTIES WIN32_EXECUTABLE ON)
endif()
