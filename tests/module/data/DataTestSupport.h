#pragma once
// A fresh database file per test, with the shipped schema, and a record of
// the statements run on it.
#include "Tamb.Data.Persister.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

class DataTest : public ::testing::Test {
protected:
    void SetUp() override {
        FDb = std::make_shared<TDatabase>(FDir.path() + QStringLiteral("/data.db"));
        FProxy = std::make_shared<TPersisterProxy>(FDb);
        P().SetObserver([this](const QString& sql) { FStatements << sql; });
    }
    void TearDown() override { P().SetObserver(nullptr); }
    TPersister& P() { return FDb->Persister(); }
    int Count(const QString& table) {
        return P().Query(QStringLiteral("SELECT COUNT(1) FROM ") + table)->Fields(0).AsInteger();
    }

    QTemporaryDir FDir;
    std::shared_ptr<TDatabase> FDb;
    std::shared_ptr<IPersisterProxy> FProxy;
    QStringList FStatements;
};
