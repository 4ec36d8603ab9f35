# Locates the Arrow and Parquet C++ libraries shipped inside the pyarrow wheel and
# builds an imported target for each. The wheel carries versioned shared objects only
# (libarrow.so.NNNN), so we link them by full path.
execute_process(
  COMMAND "${Python_EXECUTABLE}" -c
    "import pyarrow; print(pyarrow.get_include()); print(pyarrow.get_library_dirs()[0])"
  OUTPUT_VARIABLE _pa_out OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _pa_rc)
if(NOT _pa_rc EQUAL 0)
  message(FATAL_ERROR "pyarrow is not importable by ${Python_EXECUTABLE}")
endif()
string(REPLACE "\n" ";" _pa_lines "${_pa_out}")
list(GET _pa_lines 0 PYARROW_INCLUDE_DIR)
list(GET _pa_lines 1 PYARROW_LIB_DIR)

function(_quorvin_find_wheel_lib var stem)
  file(GLOB _cands "${PYARROW_LIB_DIR}/lib${stem}.so.[0-9]*")
  list(FILTER _cands INCLUDE REGEX "/lib${stem}\\.so\\.[0-9]+$")
  list(LENGTH _cands _n)
  if(NOT _n EQUAL 1)
    message(FATAL_ERROR "expected one lib${stem}.so.N in ${PYARROW_LIB_DIR}, found: ${_cands}")
  endif()
  set(${var} "${_cands}" PARENT_SCOPE)
endfunction()
_quorvin_find_wheel_lib(PYARROW_ARROW_LIB arrow)
_quorvin_find_wheel_lib(PYARROW_PARQUET_LIB parquet)

# The wheel's libarrow fixes the libstdc++ ABI we must compile with: std::string in its
# exported signatures is std::__cxx11::basic_string under the new ABI.
find_program(NM_EXECUTABLE nm REQUIRED)
execute_process(COMMAND "${NM_EXECUTABLE}" -D --defined-only "${PYARROW_ARROW_LIB}"
  OUTPUT_VARIABLE _pa_syms RESULT_VARIABLE _nm_rc)
if(NOT _nm_rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${PYARROW_ARROW_LIB}")
endif()
string(FIND "${_pa_syms}" "__cxx11" _cxx11_pos)
if(_cxx11_pos EQUAL -1)
  set(PYARROW_CXX11_ABI 0)
else()
  set(PYARROW_CXX11_ABI 1)
endif()
message(STATUS "pyarrow: ${PYARROW_ARROW_LIB} (_GLIBCXX_USE_CXX11_ABI=${PYARROW_CXX11_ABI})")

foreach(_lib arrow parquet)
  string(TOUPPER "${_lib}" _up)
  add_library(pyarrow::${_lib} SHARED IMPORTED)
  set_target_properties(pyarrow::${_lib} PROPERTIES
    IMPORTED_LOCATION "${PYARROW_${_up}_LIB}"
    IMPORTED_NO_SONAME FALSE
    INTERFACE_INCLUDE_DIRECTORIES "${PYARROW_INCLUDE_DIR}"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${PYARROW_INCLUDE_DIR}"
    INTERFACE_COMPILE_DEFINITIONS "_GLIBCXX_USE_CXX11_ABI=${PYARROW_CXX11_ABI}")
endforeach()
set_property(TARGET pyarrow::parquet PROPERTY INTERFACE_LINK_LIBRARIES pyarrow::arrow)
