# docs/scene-fields.md is the field reference the classes' descriptions make: fails when a
# class gains, loses or changes a field and the file was not made again.
# cmake -DPACK=... -DSOURCE_DIR=... -DWORK=... -P reference_current.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
                        ${PACK} schema --reference markdown -o ${WORK}/scene-fields.md
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "vellumine-pack schema --reference markdown failed: ${errors}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/scene-fields.md ${SOURCE_DIR}/docs/scene-fields.md
                RESULT_VARIABLE different)
if(different)
  message(FATAL_ERROR "docs/scene-fields.md does not describe the classes as they are; make it again with\n"
                      "  vellumine-pack schema --reference markdown -o docs/scene-fields.md")
endif()
