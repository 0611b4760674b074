#pragma once
// The host's refresh of shared catalogues and of the tax-query home's chart:
// what the module's pages read from the local database and the session.
#include "Tamb.Core.h"
#include "Tamb.UI.SkinForm.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>

class TAMB_API TDataSyncHelper {
public:
    // Posted to the window given to GetSscxHomeData when its data is ready.
    static constexpr int WM_SSCX_HOME_DATA = WM_USER + 1449;
    // Session value: the chart data of the tax-query home, a JSON text
    // {"SB12": series, "JK12": series} of the current taxpayer.
    static constexpr const char* SscxHomeDataKey = "SSCX_HOME_DATA";

    // Platform services the helper calls.
    static constexpr const char* CoursewareService = "DZSWJ.XXFW.SWXT.DZKJGL";
    static constexpr const char* CoursewareCategoryService = "DZSWJ.XXFW.SWXT.DZKJLB";
    static constexpr const char* FaqService = "SWZJ.DZSWJ.XXFW.ZSK.CJWTGLCXWBJK";
    static constexpr const char* FaqCategoryService = "SWZJ.DZSWJ.XXFW.ZSK.CJWTLB";
    static constexpr const char* HomeDataService = "SWZJ.DZSWJ.SSCX.SYTJ";

    // The training-video catalogue: its categories (replaced) and the items
    // changed since the newest one stored, each with its preview picture as
    // base64 text ("null" when it has none). A picture the platform gives
    // as an address of its own is fetched from there. One transaction;
    // raises ETambException when the platform cannot be asked.
    static void SyncCoursewares(int AWindowHandle);
    // The FAQ catalogue the same way: categories replaced, items changed
    // since the newest one stored taken over.
    static void SyncFaqData(int AWindowHandle);
    // Asks the platform for the current taxpayer's declarations and payments
    // of the last twelve months in the background and keeps them in the
    // session (SscxHomeDataKey); then posts WM_SSCX_HOME_DATA to the window
    // with this handle (0: none). Until then the session has no chart data:
    // a page never sees another taxpayer's. A failure is logged; the window
    // hears of the end anyway.
    static void GetSscxHomeData(int AWindowHandle);

    // The twelve months from a year before AToday's month up to the month
    // before it, each {m: month number 1-12, e: the list's amount for that
    // month number or 0}, with the largest amount of the list (from 0) as
    // "maxValue": {"maxValue": .., "items": [..]}. AList holds {m, e}.
    static QJsonObject TwelveMonthSeries(const QJsonArray& AList, const QDate& AToday = QDate::currentDate());
};
