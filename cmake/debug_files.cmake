# The shipped programs travel stripped; their debug information stays in the build tree
# beside them as NAME.debug, for crash analysis. The two are paired twice over: the
# program's .gnu_debuglink section names the debug file and holds its CRC-32, and both
# carry the same CodeView record (an RSDS GUID made by --build-id), which is also what a
# crash dump records of every module it lists. Unused code and data are dropped at the link.
function(strip_program target)
  # The link map (NAME.map beside the program) says what each program's bytes are made of
  # and shows what --gc-sections dropped.
  target_link_options(${target} PRIVATE -Wl,--gc-sections -Wl,--build-id -Wl,-Map=$<TARGET_FILE:${target}>.map)
  target_link_libraries(${target} PRIVATE win32_terminate)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug $<TARGET_FILE:${target}>
    COMMENT "Stripping $<TARGET_FILE_NAME:${target}> (debug information in $<TARGET_FILE_NAME:${target}>.debug)"
    VERBATIM)
endfunction()
