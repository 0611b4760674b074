#pragma once
// The back ends of TCorvilTools: a key opened for one operation. Private to
// the host library.
#include "Tamb.OpenSSL.h"

#include <QString>

#include <memory>
#include <vector>

class TKeyToken {
public:
    virtual ~TKeyToken() = default;
    // The certificates on the key, in the key's order; never empty.
    const std::vector<TambX509Ptr>& Certificates() const { return FCertificates; }
    // The private key of certificate `index`, usable while the token is
    // open. Raises ETambException with a message for the user.
    virtual TambPKeyPtr PrivateKey(size_t index) = 0;

protected:
    std::vector<TambX509Ptr> FCertificates;
};

// Each raises ETambException with a message for the user when there is no
// key or it cannot be read.
std::unique_ptr<TKeyToken> TambOpenSoftToken(const QString& certFile, const QString& keyFile);
std::unique_ptr<TKeyToken> TambOpenPkcs11Token(const QString& module, const QString& tokenLabel,
                                               const QString& pin);
// Forgets the PIN a key refused.
void TambResetPkcs11Pin();
