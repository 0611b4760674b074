#include "TambApp.App.LambdaActions.h"

#include "Tamb.App.h"
#include "Tamb.Container.h"
#include "Tamb.Corvil.h"
#include "Tamb.Module.h"
#include "Tamb.Process.h"
#include "Tamb.Registry.h"
#include "Tamb.UI.Dialogs.h"
#include "Tamb.UI.Guard.h"
#include "TambApp.Biz.Intf.MiscService.h"
#include "TambApp.Frame.Contract.h"
#include "TambApp.Remote.Intf.LambdaService.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QUrl>

namespace {

using TambFrame::ToJson;

const QString kInsertKey = QStringLiteral("请插入CA优Key设备");
const QString kRevoked = QStringLiteral("CA证书已经吊销，请插入正确的CA设备");
const QString kNotOpen = QStringLiteral("此功能暂未开放");
const QString kPitMissing = QStringLiteral("未安装个税客户端软件，请联系系统运维人员解决");
const QString kPitStartFailed = QStringLiteral("启动个税申报客户端程序失败,");
const QString kInstallerMissing = QStringLiteral("启动个税申报客户端安装程序失败,安装文件不存在");
const QString kInstallerStartFailed = QStringLiteral("启动个税申报客户端安装程序失败,");
const QString kSbfClosed = QStringLiteral("社保费申报系统暂时未开放");
const QString kNoSbfRegistration = QStringLiteral("没有查询到社保登记信息");
// Our own: a reply without usable data, or with an address the client
// must not hand to the desktop.
const QString kNoSsoToken = QStringLiteral("获取社保费申报系统登录凭证失败");
const QString kBadSsoUrl = QStringLiteral("社保费申报系统地址不正确");

ISession& Session() {
    return TApp::GetContext().GetSession();
}

// Values are read as text, so a missing key reads as an empty string and never equals "Y" or "N".
QString SessionText(const char* AKey) {
    return Session().GetValue(QString::fromLatin1(AKey)).toString();
}

// An exact, case-sensitive comparison: "y" does not count as "Y".
bool SessionIs(const char* AKey, const char* AValue) {
    return SessionText(AKey) == QLatin1String(AValue);
}

QString CurrentDjxh() {
    return Session().GetCurrentTaxpayer().djxh;
}

// Numbers and booleans go through QVariant's text conversion; a missing member gives an empty
// text.
QString MemberText(const QJsonObject& AObject, const char* AName) {
    return AObject.value(QLatin1String(AName)).toVariant().toString();
}

// A task that reports the text its work returns through "complete", exactly
// once: also when the work raises something unexpected, which then still
// goes on to the executor (which logs it).
class TLambdaTask final : public ITask {
public:
    using Work = std::function<QString()>;
    using OnFailure = std::function<QString(const QString&)>;
    TLambdaTask(int AViewHandle, Work AWork, OnFailure AOnFailure)
        : FViewHandle(AViewHandle), FWork(std::move(AWork)), FOnFailure(std::move(AOnFailure)) {}
    // Complete runs before the rethrow, so the page hears the formatted failure while the executor
    // still sees the original exception; a normal return completes with the work's text, which may
    // be empty.
    void Execute(const QVariantList&) override {
        QString text;
        try {
            text = FWork();
        } catch (...) {
            // UserMessage turns the current exception into user text, and FOnFailure shapes it as
            // the action's answer, plain or as an error object.
            TambFrame::Complete(FViewHandle, FOnFailure(TUIGuard::UserMessage(std::current_exception())));
            throw;
        }
        TambFrame::Complete(FViewHandle, text);
    }

private:
    int FViewHandle;
    Work FWork;
    OnFailure FOnFailure;
};

// Submit gets no argument list here; each work captures what it needs.
QVariant SubmitLambda(int AViewHandle, TLambdaTask::Work AWork, TLambdaTask::OnFailure AOnFailure) {
    return TambFrame::Submit(
        std::make_shared<TLambdaTask>(AViewHandle, std::move(AWork), std::move(AOnFailure)));
}

QString BareMessage(const QString& AMessage) {
    return AMessage;
}

// A message "x" becomes the object {"error": "x"} as text.
QString ErrorObject(const QString& AMessage) {
    return ToJson(QJsonObject{{QStringLiteral("error"), AMessage}});
}

// Starts the program and waits a while for it to end; the start's failure
// as the system's text, empty when it started.
QString StartAndWait(const QString& AProgram) {
    // The wait is bounded by kProcessWaitMs (10 s), so a program that keeps running holds the task
    // no longer than that; a failed start with no system text reports a generic text instead.
    qint64 pid = 0;
    QString error;
    if (!TProcessUtils::CreateProcess(AProgram, pid, error))
        return error.isEmpty() ? QStringLiteral("未知错误") : error;
    TProcessUtils::WaitForProcess(pid, TLambdaWebActions::kProcessWaitMs);
    return QString();
}

// Only web addresses go to the desktop or into the wrapper.
bool IsWebAddress(const QString& AUrl) {
    const QUrl url(AUrl, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

// Works on UTF-8 bytes, so "a b/é" gives "a+b%2F%C3%A9". The cast to uchar keeps bytes above 0x7F
// positive so they print as two hex digits, and toUpper touches only that escape.
QString TLambdaWebActions::HTTPEncode(const QString& AText) {
    QString out;
    for (const char c : AText.toUtf8()) {
        const uchar b = static_cast<uchar>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '*' ||
            b == '-' || b == '.' || b == '_')
            out += QLatin1Char(c);
        else if (b == ' ')
            out += QLatin1Char('+');
        else
            out += QStringLiteral("%%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

// Only an exact "Y" allows payment; a missing value refuses it.
QVariant TLambdaWebActions::AllowPayment() {
    return SessionIs("allowPayment", "Y");
}

// The opposite default: declaring is allowed unless the value is exactly "N", so a missing value
// allows it.
QVariant TLambdaWebActions::AllowSubmitDeclaration() {
    return !SessionIs("allowDeclare", "N");
}

// Both flags must be "Y".
QVariant TLambdaWebActions::CheckCAOnDeclare() {
    return SessionIs("isCAUser", "Y") && SessionIs("declareCheckCA", "Y");
}

QVariant TLambdaWebActions::CheckCAOnPayment() {
    return SessionIs("payCheckCA", "Y");
}

// The module gets the print data unchanged; the empty text is returned right after the launch
// call.
QVariant TLambdaWebActions::BankPaymentVoucherPrint(const QString& APrintData) {
    ModuleLauncher().Launch(QStringLiteral("ModuleBankPaymentVoucherPrint"), APrintData);
    return QString();
}

QVariant TLambdaWebActions::BankPaymentVoucherPrintForPerson(const QString& APrintData) {
    ModuleLauncher().Launch(QStringLiteral("ModuleBankPaymentVoucherPrintForPerson"), APrintData);
    return QString();
}

// Key presence, certificate setup by serial number and the taxpayer's CA verification run in that
// order on the caller, each stopping at the first failure with its message; only the revocation
// query goes to the task.
QVariant TLambdaWebActions::CheckCA(int ALoadingBoxHandle) {
    if (!TCorvilTools::IsKeyPrepared())
        return TambFrame::CheckFailed(ALoadingBoxHandle, kInsertKey);
    const QString sn = TCorvilTools::GetCertSerialNo();
    QString err;
    if (!TCorvilTools::InitClientCertByCertSN(sn, err))
        return TambFrame::CheckFailed(ALoadingBoxHandle, err);
    err = ServiceLocator::GetService<IMiscService>()->VerifyCA(CurrentDjxh());
    if (!err.isEmpty())
        return TambFrame::CheckFailed(ALoadingBoxHandle, err);
    return SubmitLambda(
        ALoadingBoxHandle,
        [] {
            QString errMsg;
            // A revoked certificate replaces any service text with kRevoked; otherwise errMsg is
            // whatever the query left, empty when the key may be used.
            const bool res = ServiceLocator::GetService<IMiscService>()->IsCaRevoked(errMsg);
            if (res)
                errMsg = kRevoked;
            // The task lasts at least half a second beyond the query.
            QThread::msleep(500);
            return errMsg;
        },
        BareMessage);
}

QVariant TLambdaWebActions::PersonalIncomeTaxDeclareEntry(int ALoadingBoxHandle) {
    // Only an exact "Y" in pitDeclareOn opens this entry.
    if (!SessionIs("pitDeclareOn", "Y"))
        return TambFrame::CheckFailed(ALoadingBoxHandle, kNotOpen);
    return SubmitLambda(
        ALoadingBoxHandle,
        [] {
            QString installed;
            {
                TRegistry reg;
                if (reg.OpenKey(kPitRegistryKey, true))
                    installed = reg.ReadString(kPitRegistryValue).trimmed();
                reg.CloseKey();
            }
            // An empty registry value routes to the installer under the application root instead
            // of the client.
            if (installed.isEmpty()) {
                const QString fname = TTambApp::GetRootPath() + kPitInstaller;
                if (!QFileInfo(fname).isFile())
                    return kInstallerMissing;
                const QString error = StartAndWait(fname);
                return error.isEmpty() ? QString() : kInstallerStartFailed + error;
            }
            // Trailing separators are trimmed so the joined path has one: "C:\Tax\" becomes
            // "C:\Tax" and then "C:\Tax/" plus the program name; a lone "/" is kept.
            while (installed.size() > 1 &&
                   (installed.endsWith(QLatin1Char('/')) || installed.endsWith(QLatin1Char('\\'))))
                installed.chop(1);
            const QString fname = installed + QLatin1Char('/') + kPitProgram;
            if (!QFileInfo(fname).isFile())
                return kPitMissing;
            const QString error = StartAndWait(fname);
            return error.isEmpty() ? QString() : kPitStartFailed + error;
        },
        BareMessage);
}

QVariant TLambdaWebActions::SocialInsurancePremiumsDeclareEntry(int ALoadingBoxHandle) {
    // SSO must be enabled. A taxpayer without nsrdzdah may continue only when startFromStbClient
    // is "Y".
    if (!SessionIs("SWSSOEnabled", "Y"))
        return TambFrame::CheckFailed(ALoadingBoxHandle, kSbfClosed);
    if (SessionText("nsrdzdah").isEmpty() && !SessionIs("startFromStbClient", "Y"))
        return TambFrame::CheckFailed(ALoadingBoxHandle, kNoSbfRegistration);
    return SubmitLambda(
        ALoadingBoxHandle,
        [] {
            QString errMsg;
            // Read once on the task's thread and used both for the token request and for sbType.
            const QString isCAUser = SessionText("isCAUser");
            try {
                auto service = ServiceLocator::GetService<ILambdaRemoteService>();
                const QString json = service->GetSocialWebSSOToken(CurrentDjxh(), isCAUser);
                QJsonParseError parseError;
                const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &parseError);
                // A reply that is not a JSON object fails. An empty reply takes the service's
                // error text, and any other text, or an empty service text, gets kNoSsoToken.
                if (!doc.isObject()) {
                    // An empty text is a failed call; its reason is the service's.
                    errMsg = json.isEmpty() ? service->GetErrorMessage() : QString();
                    if (errMsg.isEmpty())
                        errMsg = kNoSsoToken;
                    return ErrorObject(errMsg);
                }
                const QJsonObject res = doc.object();
                errMsg = MemberText(res, "error");
                if (!errMsg.isEmpty())
                    return ErrorObject(errMsg);
                const QString token = MemberText(res, "token");
                const QString ssoType = MemberText(res, "ssoType");
                const QString ssoUrl = MemberText(res, "url");
                // The address is checked before any branch, so neither the desktop nor the wrapper
                // receives a non-web URL.
                if (!IsWebAddress(ssoUrl))
                    return ErrorObject(kBadSsoUrl);
                // Type "1" appends the registration number, sbType 1 for a CA user or 0 otherwise,
                // and the token, each form-encoded, after "&" onto whatever query ssoUrl already
                // holds.
                if (ssoType == QLatin1String("1")) {
                    const QString userType =
                        isCAUser == QLatin1String("Y") ? QStringLiteral("1") : QStringLiteral("0");
                    const QString nsrdzdah = SessionText("nsrdzdah");
                    TShellUtils::ShellOpen(ssoUrl + QStringLiteral("&NSRDZDAH=") + HTTPEncode(nsrdzdah) +
                                           QStringLiteral("&sbType=") + userType +
                                           QStringLiteral("&webLoginToken=") + HTTPEncode(token));
                } else if (TApp::GetContext().GetSettings().GetValue(QStringLiteral("SBF_SSO_MODE")) ==
                           QLatin1String("1")) {
                    // Nothing is opened here. The page gets the url and a "token="-prefixed
                    // encoded token for the wrapper action.
                    return ToJson(
                        QJsonObject{{QStringLiteral("url"), ssoUrl},
                                    {QStringLiteral("token"), QStringLiteral("token=") + HTTPEncode(token)}});
                } else {
                    TShellUtils::ShellOpen(ssoUrl + QStringLiteral("&token=") + HTTPEncode(token));
                }
            } catch (const ETambException& e) {
                // A domain exception becomes the error text. Anything else leaves the lambda, and
                // TLambdaTask answers with ErrorObject.
                errMsg = e.Message();
            }
            // After a desktop open, errMsg is still the empty "error" member, so success answers
            // with an empty "error".
            return ErrorObject(errMsg);
        },
        ErrorObject);
}

// Returns true at once. The queued call runs the launch later through the application object's
// event loop, after this call has returned to the page.
QVariant TLambdaWebActions::OpenSocialInsurancePremiumsDeclareWrapper(const QString& AUrl,
                                                                      const QString& AToken) {
    // The page has its answer before the wrapper opens: the wrapper is
    // modal and would otherwise hold the page's call until it closes.
    QMetaObject::invokeMethod(QCoreApplication::instance(),
                              TUIGuard::Slot(QStringLiteral("社保费申报系统"),
                                             [AUrl, AToken] {
                                                 ModuleLauncher().LaunchWithArgs(
                                                     QStringLiteral("ModuleSBFDeclareWrapper"),
                                                     QVariantList{AUrl, AToken});
                                             }),
                              Qt::QueuedConnection);
    return true;
}
