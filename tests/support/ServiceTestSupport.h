#pragma once
// A fixture for service, action and form tests: a fresh data folder (so a
// fresh default database with the shipped schema and seed) per test, a
// current taxpayer and user in the session, no leftover service overrides.
#include "Tamb.App.h"
#include "Tamb.Container.h"
#include "Tamb.Data.Persister.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        FDir = std::make_unique<QTemporaryDir>();
        TApp::Configure(QString(), FDir->path(), QString());
        TDatabase::ResetDefault();
        UseTaxpayer(QStringLiteral("10112101000012345678"));
        TSessionUser user;
        user.Id = QStringLiteral("admin");
        user.LoginId = QStringLiteral("admin");
        user.Name = QStringLiteral("系统管理员");
        TApp::GetContext().GetSession().SetCurrentUser(user);
    }
    void TearDown() override {
        ServiceLocator::RemoveOverrides();
        TDatabase::ResetDefault();
    }
    TPersister& P() { return TDatabase::Default()->Persister(); }
    int Count(const QString& sql, const QVariantList& args = {}) {
        return P().Query(sql, args)->Fields(0).AsInteger();
    }
    void UseTaxpayer(const QString& djxh) {
        TSessionTaxpayer t;
        t.Id = djxh;
        t.djxh = djxh;
        TApp::GetContext().GetSession().SetCurrentTaxpayer(t);
    }

    std::unique_ptr<QTemporaryDir> FDir;
};
