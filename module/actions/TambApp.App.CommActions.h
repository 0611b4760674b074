#pragma once
// Native actions of the namespace "comm": the notices, risk warnings and
// short messages the tax authority sends to the current taxpayer, and the
// question-and-answer forum. The Get*/Read*/Open* actions answer at once
// from the local tables; the Sync* actions and the forum's writes submit a
// task and report through the page's "complete" with one text (empty on
// success, otherwise the message to show).
#include <QObject>
#include <QString>
#include <QVariant>

class TCommWebActions : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE TCommWebActions() = default;

    // Mail of the current taxpayer. ALimitRows <= 0 lists every row.
    Q_INVOKABLE QVariant GetNotices(int ALimitRows);
    Q_INVOKABLE QVariant GetRiskMessages(int ALimitRows);
    Q_INVOKABLE QVariant GetShortMessages(int ALimitRows);
    // One message as {"title","body","sendOn","sender"}; marks it read.
    Q_INVOKABLE QVariant ReadShortMessage(const QString& AMessageId);
    Q_INVOKABLE void OpenNotice(const QString& ANoticeId);
    // Shows the risk warning and reports how the user handled it; "risk_null"
    // when warnings are switched off or the warning is unknown.
    Q_INVOKABLE QVariant OpenRiskMessage(const QString& AItemId, int AViewHandle);
    Q_INVOKABLE QVariant isRiskMessage();

    // The forum. ACategoryId of GetIAskQuestions selects a tab:
    // 0 all, 1 answered, 2 unanswered, 3 adopted.
    Q_INVOKABLE QVariant GetIAskQuestions(int ACategoryId);
    Q_INVOKABLE QVariant GetOtherAskQuestions(const QString& ACategoryId);
    Q_INVOKABLE QVariant GetIAskQuestionCategories();
    Q_INVOKABLE QVariant GetIAskQuestionDetail(const QString& AQuestionId);
    Q_INVOKABLE void RemoveIAskQuestion(const QString& AQuestionId);

    Q_INVOKABLE QVariant CreateIAskQuestion(int AViewHandle, const QString& AData);
    Q_INVOKABLE QVariant AnswerIAskQuestion(int AViewHandle, const QString& AQuestionId,
                                            const QString& AAnswerDetail);
    Q_INVOKABLE QVariant AcceptIAskQuestionAnswer(int AViewHandle, const QString& AQuestionId,
                                                  const QString& AAnswerId);
    Q_INVOKABLE QVariant SyncIAskQuestionAnswers(int AViewHandle, const QString& AQuestionId);
    Q_INVOKABLE QVariant SyncMyIAskQuestions(int AViewHandle);
    Q_INVOKABLE QVariant SyncOthersIAskQuestions(int AViewHandle);
    Q_INVOKABLE QVariant SyncNotices(int ALoadingBoxHandle);
    Q_INVOKABLE QVariant SyncRiskMessage(int ALoadingBoxHandle);
    Q_INVOKABLE QVariant SyncShortMessages(int ALoadingBoxHandle);
};
