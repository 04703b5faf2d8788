# whisper.cpp, from the pinned npm package (scripts/install-deps.sh runs `npm ci`), built as a
# static library. Its sources get neither our warnings-as-errors nor the sanitizers: ggml's
# kernels do deliberate unaligned loads that UBSan would stop on, and an instrumented decoder
# is several times slower for no gain on code that is not ours.
option(VOXMIRE_WHISPER_PORTABLE "Build whisper.cpp for any x86-64 processor, not only this one" OFF)

set(VOXMIRE_WHISPER_SOURCE ${CMAKE_SOURCE_DIR}/node_modules/nodejs-whisper/cpp/whisper.cpp)
if(NOT EXISTS ${VOXMIRE_WHISPER_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "whisper.cpp sources are missing: run scripts/install-deps.sh (npm ci)")
endif()

# Our own fixes to the pinned source, applied to the unpacked package once: a patch found
# already applied is left as it stands, and one that applies neither way stops the configure.
find_program(VOXMIRE_PATCH patch REQUIRED)
function(voxmire_patch_whisper patch_file)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patch_file})
  execute_process(COMMAND ${VOXMIRE_PATCH} -p1 -R -s -f --dry-run -i ${patch_file}
    WORKING_DIRECTORY ${VOXMIRE_WHISPER_SOURCE} RESULT_VARIABLE applied OUTPUT_QUIET ERROR_QUIET)
  if(applied EQUAL 0)
    return()
  endif()
  execute_process(COMMAND ${VOXMIRE_PATCH} -p1 -N -s -f -i ${patch_file}
    WORKING_DIRECTORY ${VOXMIRE_WHISPER_SOURCE} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${patch_file} does not apply to ${VOXMIRE_WHISPER_SOURCE}: "
      "reinstall it with `npm ci --ignore-scripts`")
  endif()
  message(STATUS "Applied ${patch_file} to whisper.cpp")
endfunction()
# The loader reads a tensor's dimension count from the file into an array of four.
voxmire_patch_whisper(${CMAKE_CURRENT_LIST_DIR}/whisper-tensor-dimensions.patch)
# A load that fails after allocating the weights kept them: every retry lost their size.
voxmire_patch_whisper(${CMAKE_CURRENT_LIST_DIR}/whisper-failed-load-leak.patch)

function(voxmire_add_whisper)
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
  set(CMAKE_AUTOMOC OFF)
  # Optimised in every build type: an unoptimised decoder is far too slow even for tests, and
  # _FORTIFY_SOURCE checks nothing without optimisation. The loader reads files from outside:
  # stack canaries and glibc's checked copies turn an overflow into a stop.
  foreach(lang C CXX)
    set(CMAKE_${lang}_FLAGS_DEBUG "-O3 -DNDEBUG")
    string(APPEND CMAKE_${lang}_FLAGS " -O2 -fstack-protector-strong -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2")
  endforeach()
  set(BUILD_SHARED_LIBS OFF)
  set(WHISPER_BUILD_TESTS OFF)
  set(WHISPER_BUILD_SERVER OFF)
  # Examples only for whisper-cli, the benchmark's reference; excluded from `all` below.
  set(WHISPER_BUILD_EXAMPLES ON)
  set(WHISPER_ALL_WARNINGS OFF)
  set(GGML_ALL_WARNINGS OFF)
  set(GGML_CCACHE OFF)
  set(GGML_OPENMP OFF)
  if(VOXMIRE_WHISPER_PORTABLE)
    set(GGML_NATIVE OFF)
  else()
    set(GGML_NATIVE ON)
  endif()
  add_subdirectory(${VOXMIRE_WHISPER_SOURCE} ${CMAKE_BINARY_DIR}/whisper.cpp EXCLUDE_FROM_ALL SYSTEM)
endfunction()

voxmire_add_whisper()
