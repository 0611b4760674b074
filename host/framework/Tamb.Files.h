#pragma once
// The user's data, logs and settings are the user's alone: their folders
// are made 0700 and their files 0600. Private to the host library.
#include <QString>

// Creates the folder (and its parents) when missing and makes it 0700.
// False when it cannot be created.
bool TambMakePrivateDir(const QString& path);

// Creates the file empty and 0600 when it is missing; takes the group's
// and others' access from an existing one. False when neither works.
bool TambMakePrivateFile(const QString& path);
