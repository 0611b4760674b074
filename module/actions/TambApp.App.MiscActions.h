#pragma once
// Native actions of the namespace "misc": the taxpayers kept on this
// computer (import, list, switch, remove, their bureau login, password and
// taxpayer number), the current taxpayer's tax items and tax days, data
// refreshed from the tax authority, the calculators and a few host values.
//
// Asynchronous actions submit a task and the page hears the end through
// "complete" with one text (no prefix in this namespace):
//   StartImportTaxpayerTask  {"taxpayerName","taxpayerId","taxpayerNo"} or {"error"}
//   ModifyTaxpayerNo         {"errorCode","error"}: 0 done, 1 wrong taxpayer
//                            number, 2 wrong password, 999 failed in the
//                            service, 1000 raised out of it
//   the others               empty on success, otherwise the message
//
// While the tax items sync, the page also hears the progress through its
// function "progress" with two arguments (kind, value):
//   progress("message", text)   what is being done ("同步税费种认定信息")
//   progress("start", max)      the amount of work (a number)
//   progress("update", count)   the work done so far (a number)
//   progress("complete", "")    the work is done
// "complete" follows in every case, also when the work failed half-way.
#include "TambApp.Biz.Intf.SynchronizeService.h"

#include <QObject>
#include <QVariant>

// Forwards the progress of a synchronization to the page of a view.
// Called from the task's thread; the calls reach the page on its own thread.
class TViewProgressReceiver final : public IProgressReceiver {
public:
    explicit TViewProgressReceiver(int AViewHandle) : FViewHandle(AViewHandle) {}
    void UpdateMessage(const QString& AMessage) override;
    void StartProgress(double AMaxValue) override;
    void CompleteProgress() override;
    void UpdateProgress(double AWorkCount) override;

    static inline const QString kProgress = QStringLiteral("progress");

private:
    int FViewHandle;
};

class TMiscWebActions : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE TMiscWebActions() = default;

    // Imports a taxpayer from the tax authority by its number with its
    // online-bureau login.
    Q_INVOKABLE QVariant StartImportTaxpayerTask(int AViewHandle, const QString& ATaxpayerNo,
                                                 const QString& AWebUserName,
                                                 const QString& AWebUserPassword);
    // Checks the login with the tax authority and keeps it for the taxpayer.
    Q_INVOKABLE QVariant ModifyWebUserNameAndPassword(int AViewHandle, const QString& ATaxpayerId,
                                                      const QString& AWebUserName, const QString& APassword);
    // The enabled taxpayers [{"no","id","name","address","current"}] by name.
    Q_INVOKABLE QVariant GetTaxpayers();
    // The local users [{"id","loginId","name","current"}] by name.
    Q_INVOKABLE QVariant GetUsers();
    // One taxpayer's record as an object, "{}" when there is none. The
    // stored password and key are left out: no page needs them.
    Q_INVOKABLE QVariant GetTaxpayerDetail(const QString& AId);
    // Asks the page to close ("closeMe"), then makes the taxpayer current
    // through the client.
    Q_INVOKABLE void SwitchTaxpayer(int AViewHandle, const QString& ATaxpayerId,
                                    const QString& ARemotePassword);
    // True when the session asks for the bureau password on a switch
    // ("switchTaxpayerRequirePassword" = "Y").
    Q_INVOKABLE QVariant SwitchTaxpayerRequirePassword();
    // Disables the record (it is never deleted); false when that failed.
    Q_INVOKABLE QVariant RemoveTaxpayer(const QString& ATaxpayerId);
    // The tax days of the month in the current year as "1,2,...".
    Q_INVOKABLE QVariant GetTaxDays(int AMonth);
    // The current taxpayer's valid tax items, each main tax with its
    // surtaxes under "items"; surtaxes without their main tax are grouped
    // under "rdzsuuid" "000000". ASearchKey is not used.
    Q_INVOKABLE QVariant GetTaxItems(const QString& ASearchKey);
    // Refreshes the tax items the current taxpayer is registered for.
    Q_INVOKABLE QVariant SyncTaxItems(int ALoadingBoxViewHandle);
    Q_INVOKABLE QVariant GetDictItemText(const QString& ADictName, const QString& ACode);
    // Refreshes the stored record of the taxpayer with this djxh.
    Q_INVOKABLE QVariant SyncTaxpayerBasicData(int ALoadingBoxViewHandle, const QString& ATaxpayerId);
    // Opens calculator AIndex (0-11) modally; other indexes do nothing.
    Q_INVOKABLE void ShowTaxCalculator(int AIndex);
    // Goes back in the client's frame.
    Q_INVOKABLE void OpenModuleHistory();
    // Changes the bureau password with the tax authority, then here.
    Q_INVOKABLE QVariant ModifyWebUserPassword(int ALoadingBoxViewHandle, const QString& ATaxpayerId,
                                               const QString& AOldPassword, const QString& ANewPassword);
    // Changes the taxpayer number and login after the tax authority checked them.
    Q_INVOKABLE QVariant ModifyTaxpayerNo(int ALoadingBoxViewHandle, const QString& ATaxpayerId,
                                          const QString& ATaxpayerNo, const QString& ALoginId,
                                          const QString& APassword);
    Q_INVOKABLE QVariant IsHallVersion();
    // Personal-income-tax declarations of a natural person (conditions as JSON).
    Q_INVOKABLE QVariant GetPersonalIncomeTaxData(const QString& AConditions);
    // A setting's text. Settings that hold a secret (a password, PIN or
    // secret) answer empty: pages have no use for them.
    Q_INVOKABLE QVariant GetAppSettingOption(const QString& AKey);
};
