# The payment voucher modules of the host; their PDFs are read back with
# pdftotext (poppler-utils).
ovra_add_gtest(host_voucher_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/Tamb.UI.PaymentVoucher_test.cpp)
