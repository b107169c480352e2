#pragma once
// The text a real cvs 1.12.13 server sends for a command: the command line
// program runs with a ":fork:" root (the client/server code path, with a
// "cvs server" child) and a protocol log, and the log's "M" and "E" responses
// are the server's standard output and error lines, in the order it sent them
// (tagged text joined into the lines a client without it gets).

#include <string>
#include <vector>

namespace fwtest {

struct SServerLine {
    char stream; // 'M' standard output, 'E' standard error
    std::string text;
};

struct SServerText {
    int status = -1;    // the cvs program's exit status
    std::string output; // what it printed (for failure messages)
    std::vector<SServerLine> lines;

    // The lines of one stream.
    std::vector<std::string> Of(char stream) const;
};

// Runs "cvs -f -d :fork:<repo> args..." in cwd with the extra environment.
SServerText ServerText(std::string const& repo, std::vector<std::string> const& args, std::string const& cwd,
                       std::vector<std::string> const& extraEnv = {});

} // namespace fwtest
