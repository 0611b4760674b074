#pragma once
// The contract every native action follows: synchronous answers are JSON or
// plain texts; asynchronous actions submit a task that reports to the page
// through "complete" with exactly one text argument.
#include "Tamb.Core.h"
#include "Tamb.Task.h"
#include "Tamb.UI.Sciter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <functional>

namespace TambFrame {

// Page functions the module calls.
inline const QString kComplete = QStringLiteral("complete");
inline const QString kCloseMe = QStringLiteral("closeMe");

// The JSON text of an answer, serialized once and compact.
inline QString ToJson(const QJsonArray& AValue) {
    return QString::fromUtf8(QJsonDocument(AValue).toJson(QJsonDocument::Compact));
}
inline QString ToJson(const QJsonObject& AValue) {
    return QString::fromUtf8(QJsonDocument(AValue).toJson(QJsonDocument::Compact));
}

// Empty answers of the synchronous actions.
inline const QString kEmptyArray = QStringLiteral("[]");
inline const QString kEmptyObject = QStringLiteral("{}");
inline const QString kEmptyPage = QStringLiteral("{\"recordCount\":0,\"rows\":[]}");

// Error texts of the communication tasks.
inline const QString kSyncNoticesFailed = QStringLiteral("刷新通知公告信息失败，");
inline const QString kSyncRiskMessageFailed = QStringLiteral("刷新风险推送信息失败，");
inline const QString kSyncShortMessagesFailed = QStringLiteral("刷新我的消息信息失败，");
inline const QString kSyncQuestionsFailed = QStringLiteral("刷新问题信息失败，");
inline const QString kSyncAnswersFailed = QStringLiteral("获取问题解答信息失败，");
inline const QString kCreateQuestionFailed = QStringLiteral("提交问题失败，");
inline QString AcceptAnswerFailed(const QString& message) {
    return QStringLiteral("采纳答案失败,[") + message + QStringLiteral("],请稍候再试");
}
inline QString AnswerQuestionFailed(const QString& message) {
    return QStringLiteral("解答问题失败[ ") + message + QStringLiteral(" ], 请稍候再试");
}

// Calls "complete" on the view with exactly one text.
inline void Complete(int AViewHandle, const QString& AText) {
    TSciterUtils::InvokeViewMethod(AViewHandle, kComplete, QVariantList{AText});
}

// Asks the page to close its window; no argument.
inline void CloseMe(int AViewHandle) { TSciterUtils::InvokeViewMethod(AViewHandle, kCloseMe, QVariantList{}); }

// A check on the caller's thread failed: the page hears it at once, nothing
// is submitted, and the action answers with an empty variant.
inline QVariant CheckFailed(int AViewHandle, const QString& AMessage) {
    Complete(AViewHandle, AMessage);
    return QVariant();
}

// Hands the task to the executor; the executor's text is the action's answer,
// passed on unread.
inline QVariant Submit(std::shared_ptr<ITask> ATask, const QVariantList& AArgs = {}) {
    return TTaskExecutor::Execute(std::move(ATask), AArgs);
}

} // namespace TambFrame

// Base of the tasks that report a bare error text. Subclasses hold copies
// of their inputs and do the one service call in DoWork; a failure of the
// common exception class becomes the "complete" text through Wrap, anything
// else is not caught (and the page gets no "complete").
class TViewTask : public ITask {
public:
    explicit TViewTask(int AViewHandle) : FViewHandle(AViewHandle) {}
    void Execute(const QVariantList& AArgs) override {
        FErrorText.clear();
        try {
            DoWork(AArgs);
        } catch (const ETambException& e) {
            FErrorText = Wrap(e.Message());
        }
        TambFrame::Complete(FViewHandle, FErrorText);
    }
    int ViewHandle() const { return FViewHandle; }

protected:
    virtual void DoWork(const QVariantList& AArgs) = 0;
    // Turns a caught message into the page's text: prefix + message by default.
    virtual QString Wrap(const QString& AMessage) const { return Prefix() + AMessage; }
    virtual QString Prefix() const { return QString(); }

    int FViewHandle;
    QString FErrorText;
};

// A task built from a function, for actions whose work is one call.
class TFunctionViewTask final : public TViewTask {
public:
    using Work = std::function<void()>;
    using Wrapper = std::function<QString(const QString&)>;
    TFunctionViewTask(int AViewHandle, Work AWork, Wrapper AWrap)
        : TViewTask(AViewHandle), FWork(std::move(AWork)), FWrap(std::move(AWrap)) {}

protected:
    void DoWork(const QVariantList&) override { FWork(); }
    QString Wrap(const QString& AMessage) const override { return FWrap ? FWrap(AMessage) : AMessage; }

private:
    Work FWork;
    Wrapper FWrap;
};

// Wrappers for the common shapes.
inline TFunctionViewTask::Wrapper PrefixWrap(const QString& APrefix) {
    return [APrefix](const QString& m) { return APrefix + m; };
}
