# Sanitizer and fuzzing switches for the whole build (every library, test, tool and target).
#
#   RR_SANITIZE   comma list handed to -fsanitize: "address,undefined" (the CI sanitizer run),
#                 "thread" (the threaded suites), or empty for none.
#   RR_BUILD_FUZZ builds fuzz/ (clang only); every library then carries libFuzzer's coverage
#                 hooks so a target sees the branches of the code it drives.
#
# Code can ask for the active sanitizers through RR_SANITIZE_ADDRESS and RR_SANITIZE_THREAD:
# clang 14 does not define gcc's __SANITIZE_ADDRESS__.
if(RR_SANITIZE)
  string(REPLACE "," ";" _rr_sanitizers "${RR_SANITIZE}")
  add_compile_options(-fsanitize=${RR_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${RR_SANITIZE})
  if("address" IN_LIST _rr_sanitizers OR "undefined" IN_LIST _rr_sanitizers)
    # A finding ends the process with a failure instead of printing and running on.
    add_compile_options(-fno-sanitize-recover=all)
  endif()
  if("address" IN_LIST _rr_sanitizers)
    add_compile_definitions(RR_SANITIZE_ADDRESS=1)
  endif()
  if("thread" IN_LIST _rr_sanitizers)
    add_compile_definitions(RR_SANITIZE_THREAD=1)
  endif()
endif()

# The test hooks of engine/platform/fault_injection.h; off in every build that ships.
option(RR_FAULT_INJECTION "Compile in the write-fault hooks the fault tests use" OFF)
if(RR_FAULT_INJECTION)
  add_compile_definitions(RR_FAULT_INJECTION=1)
endif()

if(RR_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "RR_BUILD_FUZZ needs clang: -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
