# taxML reading and the remote transport (round trips against taxsim are in tests/simulator).
pkg_check_modules(HTTPLIB IMPORTED_TARGET cpp-httplib)
ovra_add_gtest(host_xml_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/Tamb.Xml_test.cpp LIBS Qt6::Network)
if(HTTPLIB_FOUND)
  ovra_add_gtest(host_remote_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/Tamb.Remote_test.cpp LIBS Qt6::Network PkgConfig::HTTPLIB)
endif()
