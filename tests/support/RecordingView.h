#pragma once
// Stands in for a page: records the page functions the host calls on its
// view handle, each as "method(arg1,arg2)".
#include "Tamb.Task.h"
#include "Tamb.UI.Sciter.h"

#include <QCoreApplication>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

class TRecordingView {
public:
    TRecordingView() {
        FHandle = TSciterUtils::RegisterView(&FContext, [this](const QString& m, const QVariantList& a) {
            QMutexLocker l(&FLock);
            QStringList args;
            for (const QVariant& v : a)
                args << v.toString();
            FCalls << m + QLatin1Char('(') + args.join(QLatin1Char(',')) + QLatin1Char(')');
        });
    }
    int Handle() const { return FHandle; }
    // Lets every submitted task finish and every queued call arrive.
    QStringList Settle() {
        EXPECT_TRUE(TTaskExecutor::WaitForIdle());
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QMutexLocker l(&FLock);
        return FCalls;
    }

private:
    QObject FContext;
    int FHandle;
    QMutex FLock;
    QStringList FCalls;
};
