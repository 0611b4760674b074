# taxML reading and the remote transport (round trips against taxsim are in tests/simulator).
pkg_check_modules(HTTPLIB IMPORTED_TARGET cpp-httplib)
ovra_add_gtest(host_xml_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/Tamb.Xml_test.cpp LIBS Qt6::Network)
if(HTTPLIB_FOUND)
  ovra_add_gtest(host_remote_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/Tamb.Remote_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Tamb.Log.Redact_test.cpp LIBS Qt6::Network PkgConfig::HTTPLIB)
  # The redaction of the trace log is private to the host library.
  target_include_directories(host_remote_test PRIVATE ${CMAKE_SOURCE_DIR}/host/framework)
endif()
