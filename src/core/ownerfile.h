#pragma once

class QString;

// Makes the file readable and writable by its owner only, creating it (empty) if need be: the
// settings file, before key texts or anything else that must stay the user's go into it.
void leaveToOwner(const QString &fileName);
