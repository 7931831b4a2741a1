# ft_install_udev_rules(file): installs a udev rule. udev reads the rules.d folder under its
# own directory (/usr/lib/udev on Debian) and /etc/udev/rules.d, never one under another
# prefix. Which folder, decided when the install runs, since `cmake --install --prefix`
# names the prefix only then:
#   - FT_UDEV_RULES_DIR when set; a relative folder lies under the install prefix;
#   - for the system's prefixes, /usr and /usr/local: where udev reads rules, the rules.d of
#     the directory the system's udev names (pkg-config udev udevdir), else /etc/udev/rules.d;
#   - for any other prefix (~/.local, a staging folder): lib/udev/rules.d under it, and the
#     install says how to put it where udev reads it, so that an install of one's own
#     neither needs root nor writes outside its prefix.
# The rule is installed after everything else: should it fail, the rest is in place and
# the install says how to install the rule by hand. FT_UDEV_RULES_INSTALL_DIR tells the
# folder for the system's prefixes.
set(FT_UDEV_RULES_DIR "" CACHE STRING
    "Where the udev rule is installed (empty: udev's own rules.d for /usr and /usr/local, lib/udev/rules.d under any other prefix)")

function(ft_udev_system_rules_dir out)
  find_package(PkgConfig QUIET)
  set(udevdir "")
  if(PKG_CONFIG_FOUND)
    pkg_get_variable(udevdir udev udevdir)
  endif()
  if(udevdir)
    set(${out} "${udevdir}/rules.d" PARENT_SCOPE)
  else()
    set(${out} "/etc/udev/rules.d" PARENT_SCOPE)
  endif()
endfunction()

function(ft_install_udev_rules file)
  ft_udev_system_rules_dir(system_dir)
  if(FT_UDEV_RULES_DIR)
    message(STATUS "The udev rule is installed in ${FT_UDEV_RULES_DIR}")
    set(FT_UDEV_RULES_INSTALL_DIR "${FT_UDEV_RULES_DIR}" PARENT_SCOPE)
  else()
    get_filename_component(rule_name "${file}" NAME)
    message(STATUS "The udev rule is installed in ${system_dir} for the prefixes /usr and /usr/local; "
                   "under any other prefix in <prefix>/lib/udev/rules.d, where udev does not read it: "
                   "install it by hand from there with "
                   "'sudo install -m 644 <prefix>/lib/udev/rules.d/${rule_name} /etc/udev/rules.d/ "
                   "&& sudo udevadm control --reload'")
    set(FT_UDEV_RULES_INSTALL_DIR "${system_dir}" PARENT_SCOPE)
  endif()
  install(CODE "
    set(FT_UDEV_RULE_FILE \"${file}\")
    set(FT_UDEV_RULES_DIR \"${FT_UDEV_RULES_DIR}\")
    set(FT_UDEV_SYSTEM_RULES_DIR \"${system_dir}\")
    include(\"${CMAKE_CURRENT_FUNCTION_LIST_DIR}/FtUdevRuleInstall.cmake\")
  ")
endfunction()
