# Fails when a C++ file under the given folders differs from what clang-format makes of it.
# cmake -DCLANG_FORMAT=<program> -DROOT=<source dir> -DFOLDERS=<folder>|<folder>... -P check_format.cmake
string(REPLACE "|" ";" folders "${FOLDERS}")
set(files "")
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE found ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.hpp ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cc)
  list(APPEND files ${found})
endforeach()
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "no C++ files found under ${FOLDERS}")
endif()
execute_process(
  COMMAND ${CLANG_FORMAT} --style=file --dry-run --Werror ${files}
  WORKING_DIRECTORY ${ROOT}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "clang-format would change the files above; run clang-format -i on them")
endif()
list(LENGTH files count)
message(STATUS "${count} C++ files are formatted")
