#pragma once
// A session: one open sandbox with its window. For now it is only the
// commander that answers the session's commands through its command table;
// the tree, the refresh and the status display come with the first session
// operations.

#include "platform/framework/Commander.h"

class CSessionCommandTable;

class CCVSSession : public CCommander {
public:
    // Commands without an entry in `table` go to `super`.
    explicit CCVSSession(CSessionCommandTable const& table, CCommander* super = nullptr);

    bool ObeyCommand(long command, void* param) override;
    void FindCommandStatus(long command, SCommandStatus& status) override;

private:
    CSessionCommandTable const& mTable;
};
