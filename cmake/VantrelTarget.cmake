# Settings every target of the project shares: warnings, Qt without keywords, and the sanitizers.
function(vantrel_target target)
  # Warnings fail the build: the tree is kept free of them, so a new one is never lost in the noise.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  target_compile_definitions(${target} PRIVATE
    QT_NO_KEYWORDS
    QT_NO_CAST_FROM_BYTEARRAY
    VANTREL_BUNDLE_IDENTIFIER="${VANTREL_BUNDLE_IDENTIFIER}"
    VANTREL_VERSION="${PROJECT_VERSION}")
  if(VANTREL_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(VANTREL_SANITIZE_THREAD)
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=thread)
  endif()
endfunction()
