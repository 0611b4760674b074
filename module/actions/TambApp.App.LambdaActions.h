#pragma once
// Native actions of the namespace "lambda": whether declaring and paying
// are allowed, the certificate-key check before either, the bank payment
// vouchers, the personal-income-tax client and the social-insurance
// declaration site.
//
// Asynchronous actions and what their "complete" carries:
//   CheckCA                              empty when the key may be used,
//                                        otherwise the message
//   PersonalIncomeTaxDeclareEntry        empty when the program started,
//                                        otherwise the message
//   SocialInsurancePremiumsDeclareEntry  a JSON object: {"error": message,
//                                        empty on success} or, when the
//                                        page is to open the site in the
//                                        wrapper, {"url", "token"}
// Each task calls "complete" exactly once, also when something unexpected
// raises inside it.
#include <QObject>
#include <QVariant>

class TLambdaWebActions : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE TLambdaWebActions() = default;

    Q_INVOKABLE QVariant AllowPayment();
    Q_INVOKABLE QVariant AllowSubmitDeclaration();
    Q_INVOKABLE QVariant CheckCAOnDeclare();
    Q_INVOKABLE QVariant CheckCAOnPayment();
    // Open the host's voucher modules with the print data (a JSON voucher).
    Q_INVOKABLE QVariant BankPaymentVoucherPrint(const QString& APrintData);
    Q_INVOKABLE QVariant BankPaymentVoucherPrintForPerson(const QString& APrintData);
    Q_INVOKABLE QVariant CheckCA(int ALoadingBoxHandle);
    Q_INVOKABLE QVariant PersonalIncomeTaxDeclareEntry(int ALoadingBoxHandle);
    Q_INVOKABLE QVariant SocialInsurancePremiumsDeclareEntry(int ALoadingBoxHandle);
    Q_INVOKABLE QVariant OpenSocialInsurancePremiumsDeclareWrapper(const QString& AUrl,
                                                                   const QString& AToken);

    // The runtime's form URL encoding of the token: UTF-8 bytes, letters,
    // digits and "*-._" as they are, a space as "+", any other byte as
    // "%XX".
    static QString HTTPEncode(const QString& AText);

    // Where the personal-income-tax client registers its folder.
    static inline const QString kPitRegistryKey = QStringLiteral("\\SOFTWARE\\Vestrel\\Fennick_DS3.0");
    static inline const QString kPitRegistryValue = QStringLiteral("DS_InstalledPath");
    static inline const QString kPitProgram = QStringLiteral("Brennock_SH.exe");
    static inline const QString kPitInstaller = QStringLiteral("/resources/other/wendlow.exe");
    // How long a task waits for a started program to end.
    static constexpr int kProcessWaitMs = 10000;
};
