# Builds the Debian package of the build in BINARY_DIR into a scratch folder and checks that
# it holds every installed file, with the player as built and the package's fields, and that
# lintian, appstreamcli and desktop-file-validate find nothing wrong with it.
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
# Every screensaver of the gallery and the photos: its hack, options page and desktop entry.
include(${CMAKE_CURRENT_LIST_DIR}/../../resources/gallery/gallery.cmake)
set(savers "")
foreach(entry IN LISTS VELLUMINE_GALLERY ITEMS photos)
  string(REGEX REPLACE "\\|.*" "" name "${entry}")
  list(APPEND savers "./usr/libexec/xscreensaver/vellumine-${name} -> ../../bin/vellumine"
       ./usr/share/xscreensaver/config/vellumine-${name}.xml
       ./usr/share/applications/screensavers/vellumine-${name}.desktop)
endforeach()
# The icons of the settings entry and the maker, drawn and at each size the desktops ask for.
set(icons "")
foreach(icon vellumine vellumine-maker)
  list(APPEND icons ./usr/share/icons/hicolor/scalable/apps/${icon}.svg)
  foreach(size 16 22 24 32 48 64 128 256)
    list(APPEND icons ./usr/share/icons/hicolor/${size}x${size}/apps/${icon}.png)
  endforeach()
endforeach()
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
    ./usr/share/doc/vellumine/scene-format.md ./usr/share/doc/vellumine/screenshots/demo.png
    ./usr/share/doc/vellumine/copyright ./usr/share/doc/vellumine/changelog.Debian.gz
    ./usr/share/lintian/overrides/vellumine
    ./usr/bin/vellumine-maker ./usr/share/man/man1/vellumine-maker.1.gz
    ./usr/share/applications/vellumine-maker.desktop
    ./usr/share/metainfo/org.vellumine.Vellumine.metainfo.xml ./usr/share/metainfo/org.vellumine.Maker.metainfo.xml
    ${icons} ${savers})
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
foreach(field Package Section Maintainer Depends Description Installed-Size)
  execute_process(COMMAND ${DPKG_DEB} -f ${packages} ${field} OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${field} "${value}")
endforeach()
if(NOT Package STREQUAL "vellumine" OR NOT Section STREQUAL "x11" OR Maintainer STREQUAL "" OR
   NOT Depends MATCHES "libsdl2-2\\.0-0" OR NOT Depends MATCHES "fonts-dejavu-core" OR NOT Description MATCHES "XScreenSaver")
  message(FATAL_ERROR "unexpected fields: Package=${Package} Section=${Section} Maintainer=${Maintainer}\n"
                      "Depends=${Depends}\nDescription=${Description}")
endif()

# Installed-Size is what the files take (the hacks are links: the player counts once), which du
# of the unpacked files measures within a tenth.
execute_process(COMMAND du -sk ${scratch}/root OUTPUT_VARIABLE du_output)
string(REGEX MATCH "^[0-9]+" unpacked_kib "${du_output}")
math(EXPR low "${unpacked_kib} * 9 / 10")
math(EXPR high "${unpacked_kib} * 11 / 10")
if(Installed-Size LESS low OR Installed-Size GREATER high)
  message(FATAL_ERROR "Installed-Size is ${Installed-Size} KiB, the unpacked files take ${unpacked_kib} KiB")
endif()

# Debian's checks: lintian finds no error or warning (its overrides, each with its reason,
# come with the package, and one that no longer matches is reported too), and nothing of the
# hardening the package is built with is missing, though lintian only informs of some.
find_program(LINTIAN lintian)
find_program(APPSTREAMCLI appstreamcli)
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(NOT LINTIAN OR NOT APPSTREAMCLI OR NOT DESKTOP_FILE_VALIDATE)
  message("SKIPPED: the checkers are missing (lintian, appstreamcli from appstream, desktop-file-validate)")
  return()
endif()
execute_process(COMMAND ${LINTIAN} --fail-on error,warning --display-info --pedantic ${packages}
  RESULT_VARIABLE status OUTPUT_VARIABLE lintian_output ERROR_VARIABLE lintian_errors)
string(REGEX MATCHALL "[EWI]: vellumine[^:]*: (hardening-|unused-override|mismatched-override)[^\n]*"
       informed "${lintian_output}")
if(NOT status EQUAL 0 OR informed)
  message(FATAL_ERROR "lintian (${status}):\n${lintian_output}${lintian_errors}")
endif()
message(STATUS "lintian: no error or warning\n${lintian_output}")

# The AppStream metainfo validates with no issue above a pedantic note, and every desktop entry
# passes its validator with no error or warning (a hint stays: the screensavers' entries have
# only the Screensaver category, which is how the Xfce and MATE screensavers find them).
file(GLOB metainfo ${scratch}/root/usr/share/metainfo/*.xml)
file(GLOB_RECURSE desktop_entries ${scratch}/root/usr/share/applications/*.desktop)
if(NOT metainfo OR NOT desktop_entries)
  message(FATAL_ERROR "the package has no AppStream metainfo or no desktop entry")
endif()
execute_process(COMMAND ${APPSTREAMCLI} validate --no-net --strict --pedantic ${metainfo}
  RESULT_VARIABLE status OUTPUT_VARIABLE appstream_output ERROR_VARIABLE appstream_output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "appstreamcli validate (${status}):\n${appstream_output}")
endif()
message(STATUS "appstreamcli validate:\n${appstream_output}")
execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${desktop_entries}
  RESULT_VARIABLE status OUTPUT_VARIABLE desktop_output ERROR_VARIABLE desktop_output)
if(NOT status EQUAL 0 OR desktop_output MATCHES "(error|warning):")
  message(FATAL_ERROR "desktop-file-validate (${status}):\n${desktop_output}")
endif()

file(REMOVE_RECURSE ${scratch})
message(STATUS "${packages}: every file present, lintian and appstreamcli clean; Depends: ${Depends}")
