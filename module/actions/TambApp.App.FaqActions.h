#pragma once
// Native actions of the namespace "faq": the frequently asked questions by
// category and a search in their question texts. All synchronous.
#include <QObject>
#include <QVariant>

class TFaqWebActions : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE TFaqWebActions() = default;

    // Refreshes the catalogue from the platform.
    Q_INVOKABLE void initialize();
    // [{"id","title"}] of the categories in use, in stored order.
    Q_INVOKABLE QVariant GetFaqCategories();
    // [{"id","title","answer","createdOn"}] of the available questions,
    // newest first; an empty category takes all. The search key is matched
    // anywhere in the question text with "%" and "_" inside it acting as
    // wildcards; it is bound as a parameter, never part of the statement.
    Q_INVOKABLE QVariant GetFaqItems(const QString& ACategoryId, const QString& ASearchKey);
};
