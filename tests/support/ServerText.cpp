#include "ServerText.h"

#include "CvsRig.h"
#include "ScratchFolder.h"

#include <sstream>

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
    while (std::getline(in, line))
        if (line.size() >= 2 && (line[0] == 'M' || line[0] == 'E') && line[1] == ' ')
            result.lines.push_back({line[0], line.substr(2)});
        else if (line == "M" || line == "E")
            result.lines.push_back({line[0], ""});
    return result;
}

} // namespace fwtest
