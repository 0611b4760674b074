#pragma once
// One paged query of the tax platform's query service: a query id (the
// query page's name), a page and conditions in, the page's rows and the
// number of all matching records out.
#include "Tamb.Core.h"

#include <QList>

class TAMB_API TTaxQueryRequest {
public:
    static constexpr const char* ServiceId = "SWZJ.DZSWJ.SSCX.CXFW";

    TTaxQueryRequest(const QString& AQueryId, int APageSize, int APageNow);
    // Conditions go to the platform in the order they were added.
    void AddCondition(const QString& AName, const QString& AValue);

    // Runs the query for the current taxpayer. ARows gets one map per row of
    // the page (field name -> text); ARecordCount the number of all matching
    // records. False when the platform has no data (an empty reply). Raises
    // ETambException with a message for the user for a page size below 1,
    // a query the platform refuses, a reply that is not taxML and anything
    // the transport fails at (a time-out included).
    bool Query(QList<THashMap>& ARows, int& ARecordCount);

    // The request body as it is sent (tests).
    QString Body() const;

private:
    QString FQueryId;
    int FPageSize;
    int FPageNow;
    QList<std::pair<QString, QString>> FConditions;
};
