# Crypto utilities, pinyin initials and the certificate key: the soft key and,
# through SoftHSM2, a PKCS#11 token the test makes in a temporary folder.
pkg_check_modules(LIBP11 REQUIRED IMPORTED_TARGET libp11)
find_library(OVRA_SOFTHSM2_MODULE NAMES softhsm2 PATH_SUFFIXES softhsm DOC "SoftHSM2's PKCS#11 module")
find_program(OVRA_SOFTHSM2_UTIL softhsm2-util)
if(NOT OVRA_SOFTHSM2_MODULE OR NOT OVRA_SOFTHSM2_UTIL)
  message(FATAL_ERROR "SoftHSM2 is missing (the PKCS#11 tests need it): run scripts/install-deps.")
endif()
ovra_add_gtest(host_keys_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Tamb.Crypto_test.cpp ${CMAKE_CURRENT_LIST_DIR}/Tamb.PinYin_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/Tamb.Corvil_test.cpp
  LIBS OpenSSL::Crypto PkgConfig::LIBP11)
target_compile_definitions(host_keys_test PRIVATE
  OVRA_SOFTHSM2_MODULE="${OVRA_SOFTHSM2_MODULE}"
  OVRA_SOFTHSM2_UTIL="${OVRA_SOFTHSM2_UTIL}"
  OVRA_TAXSIM_KEYS_DIR="${CMAKE_BINARY_DIR}/simulator/keys")
add_dependencies(host_keys_test ovra_credentials)
