#pragma once
// A scripted CVS server for one test: writes the script (the format is
// described at the top of scripted/fw_scripted_server.cpp) into a fresh
// mktemp -d folder, starts a listener on a loopback port bound here, and
// offers a command for the local method that plays the same script on its
// standard input and output. Everything the client sends is recorded in a
// transcript. The destructor ends the listener and its connections and
// removes the folder.

#include <sys/types.h>

#include <string>
#include <vector>

namespace fwtest {

class ScriptedCvsServer {
public:
    explicit ScriptedCvsServer(std::string const& script);
    ~ScriptedCvsServer();
    ScriptedCvsServer(ScriptedCvsServer const&) = delete;
    ScriptedCvsServer& operator=(ScriptedCvsServer const&) = delete;

    bool Ok() const { return mOk; }
    std::string const& Error() const { return mError; }

    std::string const& Dir() const { return mDir; }
    // The program to run instead of cvs for the local method (it ignores the
    // "server" argument).
    std::string const& LocalCommand() const { return mLocalCommand; }
    std::string Host() const { return "127.0.0.1"; }
    unsigned short Port() const { return mPort; }

    // What the client sent so far, over either way in.
    std::string Transcript() const;
    std::vector<std::string> Requests() const; // the transcript's lines
    // The server's complaints ("!! " lines: a request it did not expect...).
    std::string Complaints() const;

private:
    bool mOk = false;
    std::string mError;
    std::string mDir;
    std::string mLocalCommand;
    std::string mTranscript;
    unsigned short mPort = 0;
    pid_t mListener = -1;
};

// The server program.
std::string ScriptedServerProgram();

// The peak resident size of this process since the last call (bytes), from
// /proc; 0 when the system cannot tell.
long long ResetPeakResident();
long long PeakResident();

} // namespace fwtest
