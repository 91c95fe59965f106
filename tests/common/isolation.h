#pragma once

// Child processes whose view of the file system may be changed: folders made
// read-only or small, a user without the rights of root. Tests whose
// machine allows none of it skip with the reason.

#include <QString>

#include <functional>

namespace testenv {

struct ChildResult {
    int status = -1; // the exit code; 77: the isolation asked for is not available here
    QString text;
};

// Runs body in a child process and gives back what it returned; a text that
// begins with "unavailable:" ends it with 77.
ChildResult inChild(const std::function<QString()> &body);

// In a child: a mount namespace of its own (in a user namespace when not root).
bool ownMounts();
// After ownMounts(): the folder read-only in this child.
bool makeReadOnly(const QString &folder);
// In a child: a plain user (when root) owning the folder and all in it.
bool asPlainUser(const QString &folder);
// The two halves of it: the folder given to the plain user, then the child
// becoming that user (both do nothing when not root).
bool giveToPlainUser(const QString &folder);
bool becomePlainUser();

} // namespace testenv
