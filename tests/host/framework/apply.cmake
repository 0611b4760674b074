# Receipt archives and form documents.
ovra_add_gtest(host_apply_test SOURCES Tamb.Archive_test.cpp Tamb.Cell_test.cpp LIBS PkgConfig::LIBZIP)
