# Sanitizer builds apply to every target of the tree, tests and tools included.
if(FPDSCAN_SANITIZE STREQUAL "address")
  # -O1: at -O2 GCC expands small memcmp and string calls inline, and ASan no longer sees
  # their reads past the end of a buffer.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
    -O1)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(FPDSCAN_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  # ThreadSanitizer does not model stand-alone fences, and GCC refuses them under it. Asio
  # brackets handler calls with fences on top of its scheduler's mutexes; without the fences
  # the mutexes alone order the handlers, and TSan sees exactly that ordering.
  add_compile_definitions(BOOST_ASIO_DISABLE_FENCED_BLOCK)
  add_link_options(-fsanitize=thread)
elseif(NOT FPDSCAN_SANITIZE STREQUAL "")
  message(FATAL_ERROR "FPDSCAN_SANITIZE must be empty, address or thread")
endif()
