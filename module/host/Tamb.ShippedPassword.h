#pragma once
// The password the database seed gives the built-in administrator. Where
// the installation refuses it (every installation but the demo one), it
// logs no one in: the session manager turns it down (TSessionManager::
// SetCurrentUser), and the login window has it replaced first.
#include "Tamb.Core.h"

class TAMB_API TShippedPassword {
public:
    static constexpr const char* Text = "123456";
    static constexpr int MinLength = 6;

    // True when this installation refuses the shipped password: every
    // installation but the demo one, whose database is seeded with the
    // demo world and whose guide gives the password.
    static bool Refused();
    // True when the password opens the user's account but is the shipped
    // one this installation refuses: the user must change it first.
    static bool MustChange(const QString& AUserId, const QString& APassword);
    // Replaces a password that must change (MustChange) by a new one of at
    // least MinLength characters, other than the shipped one. On failure
    // returns false with a message for the user and changes nothing. Does
    // not log the user in.
    static bool Change(const QString& AUserId, const QString& AOldPassword, const QString& ANewPassword,
                       QString& AError);
};
