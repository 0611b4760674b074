# Crypto utilities and pinyin initials.
ovra_add_gtest(host_keys_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/Tamb.Crypto_test.cpp ${CMAKE_CURRENT_LIST_DIR}/Tamb.PinYin_test.cpp
  LIBS OpenSSL::Crypto)
target_compile_definitions(host_keys_test PRIVATE OVRA_TAXSIM_KEYS_DIR="${CMAKE_BINARY_DIR}/simulator/keys")
add_dependencies(host_keys_test ovra_credentials)
