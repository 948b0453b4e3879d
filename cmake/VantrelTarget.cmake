# Settings every target of the project shares: warnings, Qt without keywords, and the sanitizers.
function(vantrel_target target)
  # Warnings fail the build: the tree is kept free of them, so a new one is never lost in the noise.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  target_compile_definitions(${target} PRIVATE
    QT_NO_KEYWORDS
    QT_NO_CAST_FROM_BYTEARRAY
    VANTREL_BUNDLE_IDENTIFIER="${VANTREL_BUNDLE_IDENTIFIER}"
    VANTREL_VERSION="${PROJECT_VERSION}")
  # A function of the program's own libraries is called as itself, not looked up by name among
  # every loaded library when first called: with tens of thousands of template instances exported,
  # those lookups were most of the time the program took to start, and a stall on every first use
  # of a screen. Data (a function's static value, a class's type information) is still looked up,
  # so each stays one for the whole program.
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    target_link_options(${target} PRIVATE -Wl,-Bsymbolic-functions)
  endif()
  if(VANTREL_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(VANTREL_SANITIZE_THREAD)
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=thread)
  endif()
endfunction()
