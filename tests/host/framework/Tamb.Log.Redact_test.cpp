// What the trace log keeps of an exchange: secrets blanked by structure,
// whatever the quoting, and long texts cut.
#include "Tamb.Log.Redact.h"

#include <gtest/gtest.h>

TEST(TambRedactForLog, BlanksEverySecretAndKeepsTheRest) {
    const struct {
        const char* name;
        const char* text;
        const char* kept; // must stay
    } cases[] = {
        {"JSON value with escaped quotes", R"({"password":"a\"b\"SECRET","user":"u1"})", R"("user":"u1")"},
        {"JSON object under a secret name", R"({"token":{"v":"SECRET","w":[1,"x"]},"n":2})", R"("n":2)"},
        {"JSON name written with escapes", R"({"pass\u0077ord" : "SECRET", "djxh":"D1"})", R"("djxh":"D1")"},
        {"JSON number", R"({"encryptKey": 12345678, "n": 1})", R"("n": 1)"},
        {"JSON value holding XML", R"({"body":"<userPwd>SECRET</userPwd><djxh>D1</djxh>"})",
         "<djxh>D1</djxh>"},
        {"element with attributes", R"(<userPwd type="plain">SECRET</userPwd><bz/>)", "<bz/>"},
        {"element with a prefix", "<x:newpassword>SECRET</x:newpassword><x:djxh>D1</x:djxh>",
         "<x:djxh>D1</x:djxh>"},
        {"bureau login sign and time stamp",
         "<taxML><nsrsbh>91440300MA5F8Q1K2X</nsrsbh><sign>SECRET</sign><timestamp>SECRET</timestamp></taxML>",
         "<nsrsbh>91440300MA5F8Q1K2X</nsrsbh>"},
        {"attribute", R"(<login password="SECRET" user='u1' key=SECRET/>)", "user='u1'"},
        {"everything inside a secret element", "<secret><a>SECRET</a><b k=\"SECRET\"/></secret><c>kept</c>",
         "<c>kept</c>"},
        {"character data", "<password><![CDATA[SECRET]]></password><d>1</d>", "<d>1</d>"},
        {"form fields", "user=u1&password=SECRET&sign=SECRET", "user=u1"},
        {"name: value", "登录失败 signedRnd: SECRET, code: 7", "code: 7"},
        {"JSON inside element text", R"(<data>{"token": "SECRET", "id": 3}</data>)", R"("id": 3)"},
        {"cut in the middle of a secret", "<password>SECRETSECRETSECRET", "<password>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = TambRedactForLog(QString::fromUtf8(c.text));
        EXPECT_FALSE(out.contains(QStringLiteral("SECRET"))) << out.toStdString();
        EXPECT_TRUE(out.contains(QString::fromUtf8(c.kept))) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("***"))) << out.toStdString();
    }
}

// A text of about 1 MiB is built so that a password value starts five characters before
// TambMaxLogged. It is followed by a tail full of unbalanced quotes, brackets and a token name.
// The output must keep the header, lose every part of the split secret, stay within the cut plus a
// short suffix, and end with the full original length.
TEST(TambRedactForLog, CutsFirstAndBlanksASecretTheCutSplits) {
    // The secret begins five characters before the cut.
    QString text = QStringLiteral("<taxML><djxh>D1</djxh>");
    while (text.size() < TambMaxLogged - 100)
        text += QStringLiteral("<a>税</a>");
    // After the filler, padding brings the length to TambMaxLogged - 15. The 10-character
    // "<password>" that follows makes the secret start at TambMaxLogged - 5.
    text += QString(TambMaxLogged - 5 - 10 - text.size(), u'x');
    text += QStringLiteral("<password>SECRET-SPLIT-BY-THE-CUT</password>");
    while (text.size() < 1024 * 1024)
        text += QStringLiteral("<a x=\"1\" b=\"\"\"\"\"<<<<<{\"token\":\"\\\"");
    const QString out = TambRedactForLog(text);
    EXPECT_LE(out.size(), TambMaxLogged + 40);
    EXPECT_TRUE(out.startsWith(QStringLiteral("<taxML><djxh>D1</djxh>")));
    EXPECT_FALSE(out.contains(QStringLiteral("SECRET")));
    // The suffix gives the input's full length in characters, not the length that was kept.
    EXPECT_TRUE(out.endsWith(QStringLiteral("(共%1字符)").arg(text.size()))) << out.right(40).toStdString();

    // A reply as received is decoded only as far as it is kept.
    const QByteArray bytes = text.toUtf8();
    const QString fromBytes = TambRedactForLog(bytes);
    EXPECT_FALSE(fromBytes.contains(QStringLiteral("SECRET")));
    // For bytes the suffix counts UTF-8 bytes. That differs from the character count because each
    // 税 in the filler takes three bytes.
    EXPECT_TRUE(fromBytes.endsWith(QStringLiteral("(共%1字节)").arg(bytes.size())));
}

// Secret names are recognised across case, with a namespace prefix (x:oldpassword) and inside
// compound names (STB_SECRET, access_token). Names such as loginAccount and ret_code must stay
// visible.
TEST(TambRedactForLog, SecretNames) {
    for (const char* name : {"password", "userPwd", "x:oldpassword", "STB_SECRET", "access_token",
                             "encryptKey", "sign", "signedRnd", "timestamp", "dlmm", "sessionId", "Cookie"})
        EXPECT_TRUE(TambIsSecretName(QString::fromLatin1(name))) << name;
    for (const char* name : {"djxh", "nsrsbh", "nsrmc", "xxnr", "fxqbid", "ret_code", "uuid", "loginAccount"})
        EXPECT_FALSE(TambIsSecretName(QString::fromLatin1(name))) << name;
}
