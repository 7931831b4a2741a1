# ft_install_udev_rules(file): installs a udev rule where udev reads rules. udev reads the
# rules.d folder under its own directory (/usr/lib/udev on Debian) and /etc/udev/rules.d,
# never one under /usr/local, so the rule does not follow the install prefix:
#   - FT_UDEV_RULES_DIR when set; a relative folder lies under the install prefix
#     (lib/udev/rules.d installs into the prefix, where no root is needed);
#   - else the rules.d of the directory the system's udev names (pkg-config udev udevdir);
#   - else /etc/udev/rules.d, which every udev reads.
# FT_UDEV_RULES_INSTALL_DIR tells the chosen folder.
set(FT_UDEV_RULES_DIR "" CACHE STRING
    "Where the udev rule is installed (empty: the rules.d of udev's own directory, from pkg-config)")

function(ft_install_udev_rules file)
  if(FT_UDEV_RULES_DIR)
    set(dir "${FT_UDEV_RULES_DIR}")
  else()
    find_package(PkgConfig QUIET)
    set(udevdir "")
    if(PKG_CONFIG_FOUND)
      pkg_get_variable(udevdir udev udevdir)
    endif()
    if(udevdir)
      set(dir "${udevdir}/rules.d")
    else()
      set(dir "/etc/udev/rules.d")
    endif()
  endif()
  message(STATUS "The udev rule is installed in ${dir}")
  install(FILES "${file}" DESTINATION "${dir}")
  set(FT_UDEV_RULES_INSTALL_DIR "${dir}" PARENT_SCOPE)
endfunction()
