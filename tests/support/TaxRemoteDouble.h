#pragma once
// The tax platform for tests and benchmarks: records every call as
// (service id, body). Scripted replies (per-service queues, text or raw
// bytes) answer first; once a queue runs dry, calls go to the real transport
// when one was given, else get an empty reply. With FailMessage set, every
// call fails with it.
#include "Tamb.Remote.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QStringList>
#include <memory>

class TTaxRemoteDouble final : public TRemoteService, public ITaxRemoteService {
    RemoteServiceIdAttribute("TAXML")
public:
    explicit TTaxRemoteDouble(std::shared_ptr<ITaxRemoteService> AReal = nullptr) : FReal(std::move(AReal)) {}

    QByteArray CallServiceBytes(const QString& AServiceId, const QString& ABody, bool AFlag) override {
        Calls << qMakePair(AServiceId, ABody);
        if (!FailMessage.isEmpty())
            throw ETambException(FailMessage);
        TReplyQueue& queue = Replies[AServiceId];
        if (!queue.isEmpty())
            return queue.takeFirst();
        return FReal ? FReal->CallServiceBytes(AServiceId, ABody, AFlag) : QByteArray();
    }
    QString CallService(const QString& AServiceId, const QString& ABody, bool AFlag) override {
        return QString::fromUtf8(CallServiceBytes(AServiceId, ABody, AFlag));
    }
    QString CallServiceNoBody(const QString& AServiceId, bool AFlag) override {
        return CallService(AServiceId, QString(), AFlag);
    }

    // The bodies sent to one service, in order.
    QStringList BodiesTo(const QString& AServiceId) const {
        QStringList out;
        for (const auto& c : Calls)
            if (c.first == AServiceId)
                out << c.second;
        return out;
    }

    // Replies in the order they are given: text goes out as UTF-8, bytes as
    // they are.
    struct TReplyQueue : QList<QByteArray> {
        TReplyQueue& operator<<(const QString& AText) {
            append(AText.toUtf8());
            return *this;
        }
        TReplyQueue& operator<<(const QByteArray& ABytes) {
            append(ABytes);
            return *this;
        }
        TReplyQueue& operator<<(const char* AText) { return *this << QByteArray(AText); }
    };
    QHash<QString, TReplyQueue> Replies;
    QList<QPair<QString, QString>> Calls;
    QString FailMessage;

private:
    std::shared_ptr<ITaxRemoteService> FReal;
};
