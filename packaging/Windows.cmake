# The Windows bundle's README, with Windows line ends. The programs' DLLs and
# Qt plugins are listed in program/WindowsRuntime.cmake.
configure_file(README-Windows.txt ${CMAKE_CURRENT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt DESTINATION . COMPONENT programs)
