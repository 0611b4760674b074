#pragma once
// The client's side of the demo world. The world taxsim serves is the one
// source of the demo: its taxpayers that carry a "client" member are also
// the taxpayers the client's demo database starts with, so every taxpayer
// the client shows is one the simulator knows.
#include <QJsonObject>
#include <QString>

// SQL for the client's local database: the taxpayer rows and the taxpayer
// that is current at first start. Rows already there are kept. Empty with
// AError when the world does not describe a usable client side.
QString DemoClientSql(const QJsonObject& AWorld, QString& AError);
