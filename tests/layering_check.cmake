# Fails when a file under src/ includes a folder above its own floor, or when
# code outside src/uci/ names an option by string. Run by CTest:
#   cmake -DSRC=<repo>/src -P tests/layering_check.cmake
#
# Floors, from the ground up; a folder may include its own floor and those below:
#   base                         output lock, debug log, paths, identification
#   core                         board and rules
#   eval, book, syzygy, experience   evaluation and knowledge files (not each other)
#   search                       search, threads, time
#   uci                          command loop, options, benchmark, main
if(NOT SRC)
  message(FATAL_ERROR "give -DSRC=<path to src>")
endif()

set(allowed_base base)
set(allowed_core core base)
set(allowed_eval eval core base)
set(allowed_book book core base)
set(allowed_syzygy syzygy core base)
set(allowed_experience experience core base)
set(allowed_search search eval book syzygy experience core base)
set(allowed_uci uci search eval book syzygy experience core base)

get_filename_component(SRC "${SRC}" ABSOLUTE)
file(GLOB_RECURSE sources RELATIVE "${SRC}" "${SRC}/*.h" "${SRC}/*.cpp")
if(NOT sources)
  message(FATAL_ERROR "no sources under ${SRC}")  # a check of nothing would pass
endif()
set(faults "")
foreach(source ${sources})
  string(REGEX MATCH "^[^/]+" folder "${source}")
  if(NOT DEFINED allowed_${folder})
    string(APPEND faults "\n  ${source}: folder ${folder} has no floor")
    continue()
  endif()
  file(STRINGS "${SRC}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" target "${line}")
    string(REGEX MATCH "^[^/]+" target_folder "${target}")
    if(NOT target MATCHES "/")
      continue()  # a file beside the includer
    endif()
    list(FIND allowed_${folder} "${target_folder}" at)
    if(at EQUAL -1)
      string(APPEND faults "\n  ${source} includes ${target}: ${folder}/ may include only ${allowed_${folder}}")
    endif()
  endforeach()
  if(NOT folder STREQUAL "uci")
    file(STRINGS "${SRC}/${source}" lookups REGEX "Options[ \t]*\\[")
    foreach(line ${lookups})
      string(APPEND faults "\n  ${source} looks an option up by name outside uci/: ${line}")
    endforeach()
  endif()
endforeach()

if(faults)
  message(FATAL_ERROR "layering faults:${faults}")
endif()
list(LENGTH sources count)
message(STATUS "layering: ${count} files, every include goes to the same floor or below")
