# Strict warnings for our own code. Each disabled warning carries its reason.
set(RR_WARNINGS
  -Wall -Wextra -Wshadow=local -Wnon-virtual-dtor -Wcast-align -Wformat=2
  -Wno-unused-parameter      # virtual interfaces and script bindings take arguments they may ignore
  -Wno-missing-field-initializers  # aggregate zero-initialisation of C structs (GL, curl, sqlite) is intended
)

if(RR_SANITIZE)
  add_compile_options(-fsanitize=${RR_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${RR_SANITIZE})
endif()
