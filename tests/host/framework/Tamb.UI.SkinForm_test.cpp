/*
 * Checks how TTambSkinForm turns launch parameters into text. SetParameters takes a list or a
 * single value, ParameterCount reports how many there are, and GetParameter reads one by position
 * as a string. Positions outside the count, and values with no text form, read as empty. A value
 * that fails to convert also writes one error line to the log, which CaptureErrors collects
 * through the logger observer.
 */
#include "Tamb.Log.h"
#include "Tamb.UI.SkinForm.h"

#include <QJsonObject>
#include <gtest/gtest.h>

namespace {
// Concrete subclass that only inherits the base constructors, so each test can build the form
// directly.
class TProbeForm : public TTambSkinForm {
public:
    using TTambSkinForm::TTambSkinForm;
};

QStringList CaptureErrors(const std::function<void()>& f) {
    QStringList lines;
    // The observer keeps the second argument of each logged line, and it is cleared after f so
    // later tests log normally.
    TLoggerUtils::SetObserver([&](const QString&, const QString& t) { lines << t; });
    f();
    TLoggerUtils::SetObserver(nullptr);
    return lines;
}
} // namespace

TEST(TTambSkinForm, ReadsEachLaunchValueKindAsText) {
    TProbeForm f;
    QJsonObject obj{{QStringLiteral("a"), 1}, {QStringLiteral("b"), QStringLiteral("中")}};
    f.SetParameters(QVariantList{QStringLiteral("host"), 42, 2.5, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)), true,
                                 false, QStringLiteral("文本"), obj, QVariant(), QVariant::fromValue(QSize(1, 2)),
                                 QDate(2024, 1, 2), qlonglong(1) << 40});
    EXPECT_EQ(f.ParameterCount(), 12);
    EXPECT_EQ(f.GetParameter(1), QStringLiteral("42"));
    EXPECT_EQ(f.GetParameter(2), QStringLiteral("2.5"));
    EXPECT_EQ(f.GetParameter(3), QStringLiteral("2024-05-06 07:08:09"));
    // Booleans read as -1 for true and 0 for false, not as words.
    EXPECT_EQ(f.GetParameter(4), QStringLiteral("-1"));
    EXPECT_EQ(f.GetParameter(5), QStringLiteral("0"));
    EXPECT_EQ(f.GetParameter(6), QStringLiteral("文本"));
    EXPECT_EQ(f.GetParameter(7), QStringLiteral(R"({"a":1,"b":"中"})"));
    EXPECT_EQ(f.GetParameter(8), QString());
    EXPECT_EQ(f.GetParameter(9), QString());
    EXPECT_EQ(f.GetParameter(10), QStringLiteral("2024-01-02"));
    // 1 shifted left by 40 is 1099511627776, and the full 64-bit value must come back as text.
    EXPECT_EQ(f.GetParameter(11), QStringLiteral("1099511627776"));
}

TEST(TTambSkinForm, PositionsAtOrBeyondTheCountReadEmpty) {
    TProbeForm f;
    f.SetParameters(QVariantList{QVariant(), QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(f.GetParameter(2), QStringLiteral("b"));
    EXPECT_EQ(f.GetParameter(3), QString());
    EXPECT_EQ(f.GetParameter(100), QString());
    EXPECT_EQ(f.GetParameter(-1), QString());
    f.SetParameters(QVariant());
    EXPECT_EQ(f.ParameterCount(), 0);
    EXPECT_EQ(f.GetParameter(0), QString());
}

TEST(TTambSkinForm, ANonArrayParameterIsReadForPositionsBelowItsCount) {
    TProbeForm f;
    f.SetParameters(QStringLiteral("single"));
    EXPECT_EQ(f.ParameterCount(), 1);
    EXPECT_EQ(f.GetParameter(0), QStringLiteral("single"));
    EXPECT_EQ(f.GetParameter(1), QString());
}

TEST(TTambSkinForm, AFailedReadIsLoggedAndReadsEmpty) {
    TProbeForm f;
    // Position 0 is never read; the invalid date-time and the NaN each fail, so exactly two error
    // lines are expected.
    f.SetParameters(QVariantList{QVariant(), QDateTime(), std::numeric_limits<double>::quiet_NaN()});
    QString v1, v2;
    const QStringList lines = CaptureErrors([&] {
        v1 = f.GetParameter(1);
        v2 = f.GetParameter(2);
    });
    EXPECT_EQ(v1, QString());
    EXPECT_EQ(v2, QString());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("+++ SkinForm [TTambSkinForm] GetParameter Error,"))) << lines[0].toStdString();
}
