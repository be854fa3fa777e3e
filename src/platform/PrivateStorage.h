#pragma once

#include <QFileDevice>
#include <QString>
#include <optional>

// Folders and files that hold a user's clipboard history or preferences are
// readable by that user alone, whatever the umask: folders 0700, files 0600.

inline constexpr QFileDevice::Permissions kPrivateFilePermissions
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Creates `path` with any missing parents and makes the folder itself
// 0700. Parents made here are 0700 too, whatever the umask (a folder others
// may write lets them rename and replace what lies in it); existing ones
// are left as they are. True when it is a folder afterwards.
bool makePrivateFolder(const QString &path);

// Creates the missing folders of the absolute path `path`, each 0700
// whatever the umask; existing ones are left as they are. True when `path`
// is a folder afterwards.
bool makeMissingFoldersPrivate(const QString &path);

// An existing folder made private: the folder 0700 and every regular file
// lying directly in it 0600. Links are not followed and subfolders are left
// as they are. Nothing happens when `path` is not a folder.
void tightenPrivateFolder(const QString &path);

// Creates `path` as an empty 0600 file when nothing is there yet (so a
// library that creates it later with its own mode finds it private), and
// makes an existing regular file 0600. False when it cannot be created.
bool ensurePrivateFile(const QString &path);

// The folder `relative` ("a/b") below `base`, with every folder on the way
// from `base` down private to the user `uid`, whatever the umask: missing
// ones (`base` included) are made 0700, existing ones of that user's are
// tightened to 0700. Absent when one of them, or `base`, is a link, not a
// folder or another user's, or when `base` may be written by others: a
// folder someone else can rename or replace is no place for files the
// program trusts. `wasOpen` tells whether one had to be tightened (what it
// held may have been replaced meanwhile).
[[nodiscard]] std::optional<QString> makePrivateFolderBelow(
    const QString &base, const QString &relative, uint uid, bool *wasOpen = nullptr);
