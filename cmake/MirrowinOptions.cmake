# One interface target carries what every target of ours is built with:
# the language level, the warnings and the sanitizers of the preset.
add_library(mirrowin_options INTERFACE)
target_compile_features(mirrowin_options INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)

target_compile_options(mirrowin_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion)
if(MIRROWIN_WERROR)
  target_compile_options(mirrowin_options INTERFACE -Werror)
endif()

if(MIRROWIN_SANITIZE)
  # Applied globally so that the test framework and the engine agree on the runtime.
  add_compile_options(-fsanitize=${MIRROWIN_SANITIZE} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${MIRROWIN_SANITIZE})
  if(MIRROWIN_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()
