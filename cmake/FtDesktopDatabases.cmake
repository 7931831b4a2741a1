# An install straight into its prefix (no DESTDIR) brings the desktop's caches up to date, so
# that the package type and "Open With" work at once; a packager's staged install leaves
# that to the system's triggers. A missing tool is skipped and a failure only said.
install(CODE [[
  function(ft_update_desktop_cache tool folder)
    find_program(program "${tool}")
    if(program)
      execute_process(COMMAND "${program}" "${CMAKE_INSTALL_PREFIX}/${folder}" RESULT_VARIABLE result)
      if(NOT result EQUAL 0)
        message(STATUS "${tool} ${CMAKE_INSTALL_PREFIX}/${folder} failed: ${result}")
      endif()
    endif()
  endfunction()
  if("$ENV{DESTDIR}" STREQUAL "")
    ft_update_desktop_cache(update-mime-database share/mime)
    ft_update_desktop_cache(update-desktop-database share/applications)
  endif()
]])
