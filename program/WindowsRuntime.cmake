# What VeskTarvo.exe and qelscale.exe need beside them on Windows, listed by
# hand because windeployqt is not built: Qt's DLLs, the plugins Qt loads by
# folder at run time, and the MinGW runtime that Qt was built against. They
# are copied beside the programs in the build tree, so that the programs and
# their tests run in place, and installed into the bundle's one folder.

set(VESK_QT_MODULES Core Gui Widgets Sql)
# platforms: the window system (offscreen: without a screen, as the tests and
# a remote run use it); sqldrivers: the record archive's SQLite; styles: the
# native look.
set(VESK_QT_PLUGINS
  platforms Qt6::QWindowsIntegrationPlugin
  platforms Qt6::QOffscreenIntegrationPlugin
  sqldrivers Qt6::QSQLiteDriverPlugin
  styles Qt6::QWindowsVistaStylePlugin)
# Only the test programs link these.
set(VESK_QT_TEST_MODULES Test Network)

# Qt's own DLLs import the shared C++ runtime, so the programs use it too
# (one runtime, one heap, one exception unwinder across the DLL borders).
set(VESK_MINGW_RUNTIME "")
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
    OUTPUT_VARIABLE runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${runtime_path}" OR NOT EXISTS "${runtime_path}")
    message(FATAL_ERROR "${runtime} not found beside ${CMAKE_CXX_COMPILER}")
  endif()
  get_filename_component(runtime_path "${runtime_path}" REALPATH)
  list(APPEND VESK_MINGW_RUNTIME "${runtime_path}")
endforeach()

find_package(Qt6 REQUIRED COMPONENTS ${VESK_QT_MODULES} ${VESK_QT_TEST_MODULES})

# The build tree: everything beside the programs in bin/.
set(copy_commands "")
foreach(module IN LISTS VESK_QT_MODULES VESK_QT_TEST_MODULES)
  list(APPEND copy_commands COMMAND ${CMAKE_COMMAND} -E copy_if_different
    $<TARGET_FILE:Qt6::${module}> ${CMAKE_BINARY_DIR}/bin/)
endforeach()
foreach(runtime IN LISTS VESK_MINGW_RUNTIME)
  list(APPEND copy_commands COMMAND ${CMAKE_COMMAND} -E copy_if_different
    ${runtime} ${CMAKE_BINARY_DIR}/bin/)
endforeach()
set(plugins ${VESK_QT_PLUGINS})
while(plugins)
  list(POP_FRONT plugins folder plugin)
  list(APPEND copy_commands
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin/${folder}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different
      $<TARGET_FILE:${plugin}> ${CMAKE_BINARY_DIR}/bin/${folder}/)
  install(FILES $<TARGET_FILE:${plugin}> DESTINATION ${CMAKE_INSTALL_BINDIR}/${folder}
    COMPONENT programs)
endwhile()
add_custom_target(windows-runtime ALL ${copy_commands}
  COMMENT "Qt's and MinGW's DLLs and Qt's plugins beside the programs"
  VERBATIM)

# The bundle: the same, but for what only the tests need.
foreach(module IN LISTS VESK_QT_MODULES)
  install(IMPORTED_RUNTIME_ARTIFACTS Qt6::${module}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
endforeach()
install(FILES ${VESK_MINGW_RUNTIME} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
