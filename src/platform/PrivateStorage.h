#pragma once

#include <QFileDevice>
#include <QString>

// Folders and files that hold a user's clipboard history or preferences are
// readable by that user alone, whatever the umask: folders 0700, files 0600.

inline constexpr QFileDevice::Permissions kPrivateFilePermissions
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Creates `path` with any missing parents (those get the usual mode) and
// makes the folder itself 0700. True when it is a folder afterwards.
bool makePrivateFolder(const QString &path);

// An existing folder made private: the folder 0700 and every regular file
// lying directly in it 0600. Links are not followed and subfolders are left
// as they are. Nothing happens when `path` is not a folder.
void tightenPrivateFolder(const QString &path);

// Creates `path` as an empty 0600 file when nothing is there yet (so a
// library that creates it later with its own mode finds it private), and
// makes an existing regular file 0600. False when it cannot be created.
bool ensurePrivateFile(const QString &path);
