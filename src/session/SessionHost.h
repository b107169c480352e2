#pragma once
// The application as the sessions see it: the login profiles, the
// preferences they ask about, and the dialogs and desktop services only the
// user interface has. The session never includes the application.

#include <string>
#include <vector>

#include "settings/LoginProfile.h"

class CCVSSession;
class CCVSVInfFilter;

class CSessionHost {
public:
    virtual ~CSessionHost() = default;
    virtual CLoginProfileList& Profiles() = 0;
    // Asks for a missing password (or the whole login); whether the profile at
    // index is complete afterwards. The list may have been edited meanwhile.
    virtual bool PromptConnectionOrPassword(unsigned short index, bool alwaysAsk, bool passwordOnly) = 0;
    // The "Confirm Trash" preference.
    virtual bool ConfirmTrash() const = 0;
    // The re-root dialog for the session: `chosen` comes in preselected and
    // goes out chosen; false on Cancel.
    virtual bool RerootDialog(CCVSSession& session, unsigned short& chosen) = 0;
    // The filter dialog; false on Cancel.
    virtual bool FilterDialog(CCVSVInfFilter& filter) = 0;
    // The desktop opens the files / shows the item in its file manager.
    virtual void OpenItems(std::vector<std::string> const& paths) = 0;
    virtual void RevealItem(std::string const& path) = 0;
    // The tab width of the preferences, for documents made from files.
    virtual unsigned short TabWidth() const { return 8; }
};
