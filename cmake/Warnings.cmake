# Strict warnings for our own code. Each disabled warning carries its reason.
set(RR_WARNINGS
  -Wall -Wextra -Wnon-virtual-dtor -Wcast-align -Wformat=2
  -Wno-unused-parameter      # virtual interfaces and script bindings take arguments they may ignore
  -Wno-missing-field-initializers  # aggregate zero-initialisation of C structs (GL, curl, sqlite) is intended
)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  list(APPEND RR_WARNINGS -Wshadow-uncaptured-local)
else()
  list(APPEND RR_WARNINGS -Wshadow=local)
endif()
