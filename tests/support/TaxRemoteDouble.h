#pragma once
// The tax platform for tests and benchmarks: records every call as
// (service id, body). Given a real transport it passes calls on; without
// one it answers from per-service reply queues (empty when a queue runs
// dry), or fails with FailMessage when that is set.
#include "Tamb.Remote.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QStringList>
#include <memory>

class TTaxRemoteDouble final : public TRemoteService, public ITaxRemoteService {
    RemoteServiceIdAttribute("TAXML")
public:
    explicit TTaxRemoteDouble(std::shared_ptr<ITaxRemoteService> AReal = nullptr) : FReal(std::move(AReal)) {}

    QString CallService(const QString& AServiceId, const QString& ABody, bool AFlag) override {
        Calls << qMakePair(AServiceId, ABody);
        if (!FailMessage.isEmpty())
            throw ETambException(FailMessage);
        if (FReal)
            return FReal->CallService(AServiceId, ABody, AFlag);
        QStringList& queue = Replies[AServiceId];
        return queue.isEmpty() ? QString() : queue.takeFirst();
    }
    QString CallServiceNoBody(const QString& AServiceId, bool AFlag) override {
        if (!FReal || !FailMessage.isEmpty())
            return CallService(AServiceId, QString(), AFlag);
        Calls << qMakePair(AServiceId, QString());
        return FReal->CallServiceNoBody(AServiceId, AFlag);
    }

    // The bodies sent to one service, in order.
    QStringList BodiesTo(const QString& AServiceId) const {
        QStringList out;
        for (const auto& c : Calls)
            if (c.first == AServiceId)
                out << c.second;
        return out;
    }

    QHash<QString, QStringList> Replies;
    QList<QPair<QString, QString>> Calls;
    QString FailMessage;

private:
    std::shared_ptr<ITaxRemoteService> FReal;
};
