/*
 * Serves the page's FAQ calls from local tables. initialize refreshes them from the platform, then
 * GetFaqCategories and GetFaqItems read categories with yxbz "1" and available items through a new
 * fetcher each time and turn the rows into JSON text.
 */
#include "TambApp.App.FaqActions.h"

#include "Tamb.DataSync.h"
#include "Tamb.Utils.h"
#include "TambApp.Data.Entities.h"
#include "TambApp.Data.EntityPersister.h"
#include "TambApp.Frame.Contract.h"

namespace {
auto Proxy() {
    return Repository::GetPersisterProxy();
}
} // namespace

void TFaqWebActions::initialize() {
    TDataSyncHelper::SyncFaqData(0);
}

QVariant TFaqWebActions::GetFaqCategories() {
    QString result = TambFrame::kEmptyArray;
    TObjectListEx<TFaqCategory> list;
    TEntityFetcher<TFaqCategory>::Create(Proxy())
        ->Eq(QStringLiteral("yxbz"), QStringLiteral("1"))
        ->Asc(QStringLiteral("SortNo"))
        ->List(list);
    QJsonArray a;
    for (const TFaqCategory* c : list)
        a.append(QJsonObject{{QStringLiteral("id"), c->Id}, {QStringLiteral("title"), c->Title}});
    result = TambFrame::ToJson(a);
    return result;
}

QVariant TFaqWebActions::GetFaqItems(const QString& ACategoryId, const QString& ASearchKey) {
    QString result = TambFrame::kEmptyArray;
    auto fetcher = TEntityFetcher<TFaqItem>::Create(Proxy())
                       ->Eq(QStringLiteral("available"), QStringLiteral("Y"))
                       ->Desc(QStringLiteral("updatedate"));
    // Each filter is added only for non-empty text, so two empty arguments list every available
    // item.
    if (!ACategoryId.isEmpty())
        fetcher->Eq(QStringLiteral("mbtype"), ACategoryId);
    if (!ASearchKey.isEmpty())
        fetcher->Like(QStringLiteral("askdesc"), QStringLiteral("%") + ASearchKey + QStringLiteral("%"));
    TObjectListEx<TFaqItem> list;
    fetcher->List(list);
    QJsonArray a;
    for (const TFaqItem* f : list)
        a.append(
            QJsonObject{{QStringLiteral("id"), f->uuid},
                        {QStringLiteral("title"), f->askdesc},
                        {QStringLiteral("answer"), f->answerDesc},
                        {QStringLiteral("createdOn"),
                         TDateTimeUtils::ToDateTimeString(TDateTimeUtils::StringToDateTime(f->updatedate))}});
    result = TambFrame::ToJson(a);
    return result;
}
