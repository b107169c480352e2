#pragma once
// The commands a session answers, by number. The operations enter theirs
// (what to do, and when the command is available) and the application
// installs them at start-up, so the session knows its commands without ever
// including an operation. A command without an entry is not the session's:
// it travels on up the commander chain.

#include <functional>
#include <vector>

#include "platform/framework/Commander.h"

class CCVSSession;

class CSessionCommandTable {
public:
    using ObeyFunc = std::function<void(CCVSSession& session, long command)>;
    using StatusFunc = std::function<void(CCVSSession& session, long command, SCommandStatus& status)>;

    // Enters the command, replacing an earlier entry for the same number.
    // An entry for a base command (1001-1099) serves its option variant too;
    // the functions get the number as chosen. Without a status function the
    // command is always enabled.
    void Enter(long command, ObeyFunc obey, StatusFunc status = {});
    bool Has(long command) const { return Find(command) != nullptr; }

    // False when the command has no entry; nothing is done then.
    bool ObeyCommand(CCVSSession& session, long command) const;
    bool FindCommandStatus(CCVSSession& session, long command, SCommandStatus& status) const;

private:
    struct SEntry {
        long command;
        ObeyFunc obey;
        StatusFunc status;
    };
    SEntry const* Find(long command) const;

    std::vector<SEntry> mEntries;
};

// The table every session consults.
CSessionCommandTable& SessionCommands();
