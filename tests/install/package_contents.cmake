# Builds the Debian package of the build in BINARY_DIR into a scratch folder and checks that
# it holds every installed file, with the player as built and the package's fields.
# Run as: cmake -DBINARY_DIR=... -DCPACK_COMMAND=... -P package_contents.cmake
cmake_minimum_required(VERSION 3.25)

find_program(DPKG_DEB dpkg-deb)
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(FILE_COMMAND file)
if(NOT DPKG_DEB OR NOT DPKG_SHLIBDEPS OR NOT FILE_COMMAND)
  message("SKIPPED: the package tools are missing (dpkg-deb, dpkg-shlibdeps from dpkg-dev, file)")
  return()
endif()

set(scratch ${BINARY_DIR}/package-test)
file(REMOVE_RECURSE ${scratch})
execute_process(COMMAND ${CPACK_COMMAND} --config ${BINARY_DIR}/CPackConfig.cmake -B ${scratch}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(GLOB packages ${scratch}/*.deb)
list(LENGTH packages count)
if(NOT status EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack failed (${status}, ${count} packages):\n${output}")
endif()

execute_process(COMMAND ${DPKG_DEB} -c ${packages} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -c failed on ${packages}")
endif()
set(missing "")
foreach(file
    ./usr/bin/vellumine ./usr/bin/vellumine-pack
    ./usr/share/vellumine/common_res.dll ./usr/share/vellumine/demo.vsd ./usr/share/vellumine/scene.schema.json
    ./usr/share/man/man6/vellumine.6.gz ./usr/share/man/man1/vellumine-pack.1.gz ./usr/share/man/man5/vellumine-scene.5.gz
    "./usr/libexec/xscreensaver/vellumine -> ../../bin/vellumine"
    ./usr/share/xscreensaver/config/vellumine.xml
    ./usr/share/applications/screensavers/vellumine.desktop
    ./usr/share/applications/vellumine-settings.desktop
    ./usr/share/doc/vellumine/README.md ./usr/share/doc/vellumine/player.md
    ./usr/share/doc/vellumine/scene-format.md ./usr/share/doc/vellumine/screenshots/demo.png)
  string(FIND "${listing}" " ${file}\n" at)
  if(at EQUAL -1)
    list(APPEND missing "${file}")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "the package lacks:\n  ${missing}\nIts files:\n${listing}")
endif()

# The packaged player is the file the build made, its appended resources included.
execute_process(COMMAND ${DPKG_DEB} -x ${packages} ${scratch}/root RESULT_VARIABLE status)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${scratch}/root/usr/bin/vellumine ${BINARY_DIR}/bin/vellumine
  RESULT_VARIABLE differs)
if(NOT status EQUAL 0 OR differs)
  message(FATAL_ERROR "the packaged usr/bin/vellumine is not the build's bin/vellumine")
endif()

# The fields: the name, and dependencies found by dpkg-shlibdeps (SDL2 is linked) next to the
# ones the player opens by name.
foreach(field Package Section Maintainer Depends Description)
  execute_process(COMMAND ${DPKG_DEB} -f ${packages} ${field} OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${field} "${value}")
endforeach()
if(NOT Package STREQUAL "vellumine" OR NOT Section STREQUAL "x11" OR Maintainer STREQUAL "" OR
   NOT Depends MATCHES "libsdl2-2\\.0-0" OR NOT Depends MATCHES "fonts-dejavu-core" OR NOT Description MATCHES "XScreenSaver")
  message(FATAL_ERROR "unexpected fields: Package=${Package} Section=${Section} Maintainer=${Maintainer}\n"
                      "Depends=${Depends}\nDescription=${Description}")
endif()
file(REMOVE_RECURSE ${scratch})
message(STATUS "${packages}: every file present; Depends: ${Depends}")
