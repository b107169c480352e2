/*
 * Builds login profiles that aim the client's settings at a ScriptedCvsServer: one runs the
 * server's local command with no password, the other reaches its loopback host and port as pserver
 * with a password kept in the preferences.
 */
#pragma once
// Login profiles that reach a ScriptedCvsServer, for tests that link the
// settings.

#include "ScriptedServer.h"
#include "settings/LoginProfile.h"

namespace fwtest {

inline CLoginProfile ScriptedLocalProfile(ScriptedCvsServer const& server, std::string const& root = "/r")
{
    CLoginProfile p;
    p.SetDescription("scripted local");
    p.SetLoginMethod(kLoginLocal);
    p.SetRoot(root.c_str());
    p.SetPasswordMode(kPasswordNone);
    p.SetUseDefaultCVSCommand(false);
    p.SetCVSCommand(server.LocalCommand().c_str());
    p.SetTimeOut(20);
    return p;
}

inline CLoginProfile ScriptedPserverProfile(ScriptedCvsServer const& server, std::string const& root = "/r")
{
    CLoginProfile p;
    p.SetDescription("scripted pserver");
    p.SetLoginMethod(kLoginPserver);
    p.SetHost(server.Host().c_str());
    // The default-port flag is cleared so the profile carries the listener's own port from Port().
    p.SetUseDefaultPort(false);
    p.SetPort(server.Port());
    p.SetRoot(root.c_str());
    p.SetUser("tester");
    p.SetPasswordMode(kPasswordPrefs);
    p.SetPassword("secret");
    p.SetTimeOut(20);
    return p;
}

} // namespace fwtest
