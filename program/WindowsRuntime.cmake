# What VeskTarvo.exe and qelscale.exe need beside them on Windows, listed by
# hand because windeployqt is not built: Qt's DLLs, the plugins Qt loads by
# folder at run time, and the MinGW runtime that Qt was built against. They
# are copied beside the programs in the build tree, so that the programs and
# their tests run in place, and installed from there into the bundle. The
# copies lose their debugging sections: libstdc++ alone shrinks from 23 MB
# to 4 MB.

set(VESK_QT_MODULES Core Gui Widgets PrintSupport Sql)
# platforms: the window system (offscreen: without a screen, as the tests and
# a remote run use it); sqldrivers: the record archive's SQLite; styles: the
# native look.
set(VESK_QT_PLUGINS
  platforms Qt6::QWindowsIntegrationPlugin
  platforms Qt6::QOffscreenIntegrationPlugin
  sqldrivers Qt6::QSQLiteDriverPlugin
  styles Qt6::QWindowsVistaStylePlugin)
# Only the test programs link these; the bundle leaves them out.
set(VESK_QT_TEST_MODULES Test Network)

find_package(Qt6 REQUIRED COMPONENTS ${VESK_QT_MODULES} ${VESK_QT_TEST_MODULES})

set(VESK_RUNTIME_COPIES "")

# vesk_runtime_copy(<source file> <folder under bin> <bundle: ON|OFF>)
function(vesk_runtime_copy source folder bundled)
  get_filename_component(name "${source}" NAME)
  set(copy ${CMAKE_BINARY_DIR}/bin/${folder}/${name})
  add_custom_command(OUTPUT ${copy}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin/${folder}
    COMMAND ${CMAKE_STRIP} --strip-debug -o ${copy} ${source}
    DEPENDS ${source}
    VERBATIM)
  set(VESK_RUNTIME_COPIES ${VESK_RUNTIME_COPIES} ${copy} PARENT_SCOPE)
  if(bundled)
    install(FILES ${copy} DESTINATION ${CMAKE_INSTALL_BINDIR}/${folder} COMPONENT programs)
  endif()
endfunction()

function(vesk_imported_file target out)
  get_target_property(file ${target} IMPORTED_LOCATION_RELEASE)
  if(NOT file)
    get_target_property(file ${target} IMPORTED_LOCATION)
  endif()
  if(NOT file)
    message(FATAL_ERROR "No DLL known for ${target}")
  endif()
  set(${out} ${file} PARENT_SCOPE)
endfunction()

foreach(module IN LISTS VESK_QT_MODULES)
  vesk_imported_file(Qt6::${module} dll)
  vesk_runtime_copy(${dll} . ON)
endforeach()
foreach(module IN LISTS VESK_QT_TEST_MODULES)
  vesk_imported_file(Qt6::${module} dll)
  vesk_runtime_copy(${dll} . OFF)
endforeach()
set(plugins ${VESK_QT_PLUGINS})
while(plugins)
  list(POP_FRONT plugins folder plugin)
  vesk_imported_file(${plugin} dll)
  vesk_runtime_copy(${dll} ${folder} ON)
endwhile()

# Qt's own DLLs import the shared C++ runtime, so the programs use it too
# (one runtime, one heap, one exception unwinder across the DLL borders).
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
    OUTPUT_VARIABLE runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${runtime_path}" OR NOT EXISTS "${runtime_path}")
    message(FATAL_ERROR "${runtime} not found beside ${CMAKE_CXX_COMPILER}")
  endif()
  get_filename_component(runtime_path "${runtime_path}" REALPATH)
  vesk_runtime_copy(${runtime_path} . ON)
endforeach()

add_custom_target(windows-runtime ALL DEPENDS ${VESK_RUNTIME_COPIES})
