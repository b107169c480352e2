#include "ServerText.h"

#include "CvsRig.h"
#include "ScratchFolder.h"

#include <sstream>

// The cvs client announces the tagged-text responses "MT" and "LOGM"; the
// server then sends some of its output in pieces ("MT text ...", "MT date
// ...", ended by "MT newline") and log messages as "LOGM" lines. A client
// that does not announce them gets the same text as plain "M" lines, and
// that is what the lines here hold.

namespace fwtest {

std::vector<std::string> SServerText::Of(char stream) const
{
    std::vector<std::string> out;
    for (SServerLine const& l : lines)
        if (l.stream == stream)
            out.push_back(l.text);
    return out;
}

SServerText ServerText(std::string const& repo, std::vector<std::string> const& args, std::string const& cwd,
                       std::vector<std::string> const& extraEnv)
{
    SServerText result;
    CScratchFolder logs("fw-servertext");
    if (!logs.Ok())
        return result;
    const std::string log = logs / "proto";
    std::vector<std::string> env = CvsRig::ServerEnvironment();
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    env.push_back("CVS_CLIENT_LOG=" + log);
    std::vector<std::string> argv{"cvs", "-f", "-d", ":fork:" + repo};
    argv.insert(argv.end(), args.begin(), args.end());
    result.status = RunProgram(argv, cwd, &result.output, env);
    std::istringstream in(ReadFile(log + ".out"));
    std::string line;
    std::string tagged; // "MT" pieces of the line being built
    while (std::getline(in, line)) {
        if (line.size() >= 2 && (line[0] == 'M' || line[0] == 'E') && line[1] == ' ')
            result.lines.push_back({line[0], line.substr(2)});
        else if (line == "M" || line == "E")
            result.lines.push_back({line[0], ""});
        else if (line.starts_with("LOGM "))
            result.lines.push_back({'M', line.substr(5)});
        else if (line == "MT newline") {
            result.lines.push_back({'M', tagged});
            tagged.clear();
        } else if (line.starts_with("MT ") && line.size() > 3 && line[3] != '+' && line[3] != '-') {
            // "MT text ...", "MT date ...": the text after the tag's name.
            const size_t space = line.find(' ', 3);
            if (space != std::string::npos)
                tagged += line.substr(space + 1);
        }
    }
    return result;
}

} // namespace fwtest
