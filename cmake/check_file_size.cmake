# cmake -DFILE=<path> -DSIZE=<bytes> -P check_file_size.cmake: fails unless the file has exactly
# that many bytes.
file(SIZE ${FILE} actual)
if(NOT actual EQUAL SIZE)
  message(FATAL_ERROR "${FILE} has ${actual} bytes, expected ${SIZE}")
endif()
