// The hardware key of TCorvilTools through its vendor's PKCS#11 module
// (libp11: the module is loaded for one operation and finalized after it,
// so a key plugged in or out is seen by the next call).
#include "Tamb.Core.h"
#include "Tamb.Corvil.Token.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <libp11.h>

namespace {

// Fingerprint of the last PIN a key refused (module, token, PIN). Guarded by
// the lock of TCorvilTools, which serializes every call.
QByteArray gRefusedPin;

// The NUL separators keep fields from running together, so module 'ab' with token 'c' hashes
// differently from 'a' with 'bc'; only this hash of a PIN is kept between calls.
QByteArray PinFingerprint(const QString& module, const QString& token, const QString& pin) {
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData((module + QChar(0) + token + QChar(0) + pin).toUtf8());
    return h.result();
}

QString Text(const char* s) {
    return s ? QString::fromUtf8(s).trimmed() : QString();
}

class TPkcs11Token final : public TKeyToken {
public:
    TPkcs11Token(const QString& module, const QString& pin) : FModule(module), FPin(pin) {}

    // Separate from the constructor so that the destructor releases what a
    // failing open has already taken.
    void Open(const QString& label) {
        const QString& module = FModule;
        if (module.isEmpty())
            throw ETambException(QStringLiteral("未配置优Key驱动程序，请在设置中填写CA_PKCS11_MODULE"));
        if (!QFileInfo::exists(module))
            throw ETambException(QStringLiteral("未找到优Key驱动程序：%1").arg(module));
        // FLoaded is set only after the module loads, so the destructor unloads only a loaded
        // module but still frees any context created.
        FCtx = PKCS11_CTX_new();
        if (!FCtx || PKCS11_CTX_load(FCtx, QFile::encodeName(module).constData()) != 0) {
            TambClearOpenSSLErrors();
            throw ETambException(QStringLiteral("无法加载优Key驱动程序：%1").arg(module));
        }
        FLoaded = true;
        if (PKCS11_enumerate_slots(FCtx, &FSlots, &FSlotCount) != 0) {
            TambClearOpenSSLErrors();
            throw ETambException(QStringLiteral("读取优Key设备列表失败"));
        }
        // Stops at the first initialized slot, matching the label when one is given, that yields
        // certificates.
        for (unsigned i = 0; i < FSlotCount && !FSlot; ++i) {
            PKCS11_SLOT* slot = FSlots + i;
            if (!slot->token || !slot->token->initialized)
                continue;
            if (!label.isEmpty() && Text(slot->token->label) != label)
                continue;
            // Certificates are read first without logging in; only when none are visible, a PIN is
            // set and the token asks for login does it log in and read again.
            if (TakeCertificates(slot) ||
                (!FPin.isEmpty() && slot->token->loginRequired && Login(slot) && TakeCertificates(slot)))
                FSlot = slot;
        }
        TambClearOpenSSLErrors();
        if (!FSlot)
            throw ETambException(label.isEmpty()
                                     ? QStringLiteral("未检测到优Key设备，请插入CA优Key")
                                     : QStringLiteral("未检测到名为[%1]的优Key，请插入CA优Key").arg(label));
    }

    // Releases in reverse order of Open: the slots, then the loaded module, then the context.
    ~TPkcs11Token() override {
        if (FSlots)
            PKCS11_release_all_slots(FCtx, FSlots, FSlotCount);
        if (FLoaded)
            PKCS11_CTX_unload(FCtx);
        if (FCtx)
            PKCS11_CTX_free(FCtx);
        TambClearOpenSSLErrors();
    }

    TambPKeyPtr PrivateKey(size_t index) override {
        int loggedIn = 0;
        // A failing query of the login state counts as not logged in, so the PIN is offered.
        if (FSlot->token->loginRequired && (PKCS11_is_logged_in(FSlot, 0, &loggedIn) != 0 || !loggedIn)) {
            if (FPin.isEmpty())
                throw ETambException(QStringLiteral("使用优Key需要PIN码，请在设置中填写CA_PKCS11_PIN"));
            if (!Login(FSlot)) {
                TambClearOpenSSLErrors();
                // FRefusedBefore tells whether the PIN was not even offered because this same PIN
                // was refused earlier.
                throw ETambException(FRefusedBefore ? QStringLiteral("优Key的PIN码不正确。为防止优Key被锁定，"
                                                                     "更正设置中的CA_PKCS11_PIN之前不再尝试")
                                                    : QStringLiteral("优Key的PIN码不正确或优Key已被锁定"));
            }
        }
        // FCertIndex maps an index into FCertificates back to the libp11 array, which may hold
        // entries without an X.509 object: with certificates at 0 and 2 only, index 1 reads FCerts
        // + 2. An index out of range throws std::out_of_range.
        PKCS11_CERT* cert = FCerts + FCertIndex.at(index);
        PKCS11_KEY* key = PKCS11_find_key(cert);
        TambPKeyPtr pkey(key ? PKCS11_get_private_key(key) : nullptr);
        TambClearOpenSSLErrors();
        if (!pkey)
            throw ETambException(QStringLiteral("优Key中没有与证书对应的私钥"));
        return pkey;
    }

private:
    bool TakeCertificates(PKCS11_SLOT* slot) {
        PKCS11_CERT* certs = nullptr;
        unsigned count = 0;
        if (PKCS11_enumerate_certs(slot->token, &certs, &count) != 0 || count == 0)
            return false;
        FCerts = certs;
        for (unsigned i = 0; i < count; ++i) {
            if (!certs[i].x509)
                continue;
            // X509_dup gives an owned copy, so FCertificates does not depend on the libp11 array.
            FCertificates.emplace_back(X509_dup(certs[i].x509));
            FCertIndex.push_back(i);
        }
        return !FCertificates.empty();
    }

    // Offers the PIN once; a PIN refused before is not offered again.
    bool Login(PKCS11_SLOT* slot) {
        // The token's label and serial number are hashed in, so a different key or a changed PIN
        // setting gets one fresh attempt.
        const QByteArray fp =
            PinFingerprint(FModule, Text(slot->token->label) + Text(slot->token->serialnr), FPin);
        if (fp == gRefusedPin) {
            FRefusedBefore = true;
            return false;
        }
        QByteArray pin = FPin.toUtf8();
        const bool ok = PKCS11_login(slot, 0, pin.constData()) == 0;
        pin.fill('\0');
        // Only one refused PIN is remembered; a refusal elsewhere replaces it.
        if (!ok)
            gRefusedPin = fp;
        return ok;
    }

    QString FModule;
    QString FPin;
    PKCS11_CTX* FCtx = nullptr;
    bool FLoaded = false;
    PKCS11_SLOT* FSlots = nullptr;
    unsigned FSlotCount = 0;
    PKCS11_SLOT* FSlot = nullptr;
    PKCS11_CERT* FCerts = nullptr;
    std::vector<unsigned> FCertIndex;
    bool FRefusedBefore = false;
};

} // namespace

std::unique_ptr<TKeyToken> TambOpenPkcs11Token(const QString& module, const QString& tokenLabel,
                                               const QString& pin) {
    // Open runs after the object exists, so if Open throws, the unique_ptr runs the destructor and
    // releases whatever was already taken.
    auto token = std::make_unique<TPkcs11Token>(module, pin);
    token->Open(tokenLabel);
    return token;
}

void TambResetPkcs11Pin() {
    gRefusedPin.clear();
}
