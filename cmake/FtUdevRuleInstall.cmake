# Run by `cmake --install` (see FtUdevRules.cmake): installs FT_UDEV_RULE_FILE into the folder
# the prefix calls for. A rule that cannot be written leaves the rest of the install as it
# is, says how to install it by hand, and fails the install.
cmake_path(SET prefix NORMALIZE "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "(.)/$" "\\1" prefix "${prefix}")
get_filename_component(rule_name "${FT_UDEV_RULE_FILE}" NAME)

set(by_hand FALSE)
if(FT_UDEV_RULES_DIR)
  set(dir "${FT_UDEV_RULES_DIR}")
  if(NOT IS_ABSOLUTE "${dir}")
    set(dir "${prefix}/${dir}")
  endif()
elseif(prefix STREQUAL "/usr" OR prefix STREQUAL "/usr/local")
  set(dir "${FT_UDEV_SYSTEM_RULES_DIR}")
else()
  set(dir "${prefix}/lib/udev/rules.d")
  set(by_hand TRUE)
endif()

set(target "$ENV{DESTDIR}${dir}/${rule_name}")
message(STATUS "Installing: ${target}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E make_directory "$ENV{DESTDIR}${dir}"
                RESULT_VARIABLE made ERROR_VARIABLE why ERROR_STRIP_TRAILING_WHITESPACE)
if(made EQUAL 0)
  file(COPY_FILE "${FT_UDEV_RULE_FILE}" "${target}" RESULT copied)
else()
  set(copied "${why}")
endif()

set(hand_text "sudo install -m 644 ${FT_UDEV_RULE_FILE} /etc/udev/rules.d/ && sudo udevadm control --reload")
if(NOT copied EQUAL 0)
  # Indented lines keep their breaks in CMake's error text.
  message(SEND_ERROR " The udev rule could not be installed in ${dir}: ${copied}\n"
                     " Everything else is installed. Install the rule by hand where udev reads it:\n"
                     "   ${hand_text}")
  return()
endif()
file(CHMOD "${target}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
if(by_hand)
  message(STATUS "The udev rule stays under the prefix ${prefix}, where udev does not read it. "
                 "For phone access as a member of plugdev, install it by hand:\n"
                 "  sudo install -m 644 ${dir}/${rule_name} /etc/udev/rules.d/ && sudo udevadm control --reload")
endif()
