# The local database: persister, schema and seed, session data, dictionaries.
ovra_add_gtest(host_data_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Tamb.Data.Persister_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Tamb.Data.Session_test.cpp
  LIBS PkgConfig::SQLITE3)
