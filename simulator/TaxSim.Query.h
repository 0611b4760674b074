#pragma once
// taxsim's tax-query service: paged queries over each taxpayer's
// declarations, payments, tax items and investors (the declarations and
// payments made up from the taxpayer's tax items, the same on every run of
// a day), the twelve-month chart of the query home, and the categories of
// the training-video and FAQ catalogues.
#include "TaxSim.World.h"

namespace TSimQuery {
bool Handles(const QString& sid);
// AWorld: the whole world; ATaxpayer: the caller's record (empty when the
// caller is unknown).
TSimReply Call(const QString& sid, const QJsonObject& AWorld, const QJsonObject& ATaxpayer,
               const QString& body);

// The made-up records of a taxpayer, newest first (tests and the bench
// count on their number: 5 tax kinds a month over "queryMonths", default 60).
QJsonArray Declarations(const QJsonObject& ATaxpayer, const QDate& AToday);
QJsonArray Payments(const QJsonObject& ATaxpayer, const QDate& AToday);
} // namespace TSimQuery
