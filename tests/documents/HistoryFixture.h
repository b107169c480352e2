#pragma once
// A module with some history in the shared real-server rig, made once per
// test program: "hist/a.c" with revisions 1.1 (imported, so also 1.1.1.1),
// 1.2, 1.3 on the trunk and 1.2.2.1, 1.2.2.2 on the branch br1 (from 1.2);
// tags rel1 (1.2) and rel2 (1.2.2.1); "hist/sub/b.txt" as imported; and the
// binary "hist/bin.dat". The sandbox is checked out at the trunk's head.

#include "CvsRig.h"
#include "ServerText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace doctest {

struct SHistory {
    fwtest::CvsRig* rig = nullptr;
    std::string sandbox; // the checked-out module
    std::string error;

    // The server's text for a command run in the sandbox.
    fwtest::SServerText Run(std::vector<std::string> const& args) const
    {
        return fwtest::ServerText(rig->Repo(), args, sandbox);
    }
};

inline SHistory const& History()
{
    static SHistory const history = [] {
        SHistory h;
        fwtest::CvsRig& rig = fwtest::CvsRig::Shared();
        h.rig = &rig;
        if (!rig.Ok()) {
            h.error = rig.Error();
            return h;
        }
        if (!rig.AddModule(
                "hist",
                {{"a.c", "line1\nline2\nline3\n"}, {"sub/b.txt", "hello\n"}, {"bin.dat", std::string("\0\1\2", 3)}})) {
            h.error = "import failed";
            return h;
        }
        const std::string work = rig.NewFolder("hist");
        h.sandbox = work + "/hist";
        std::string out;
        auto cvs = [&](std::vector<std::string> args, std::string const& cwd) {
            if (!h.error.empty())
                return;
            std::vector<std::string> argv{"cvs", "-f", "-Q", "-d", rig.Repo()};
            argv.insert(argv.end(), args.begin(), args.end());
            if (fwtest::RunProgram(argv, cwd, &out, fwtest::CvsRig::ServerEnvironment()) != 0)
                h.error = "cvs " + args[0] + ": " + out;
        };
        auto write = [&](std::string const& text) {
            if (!fwtest::WriteFile(h.sandbox + "/a.c", text))
                h.error = "cannot write a.c";
        };
        cvs({"checkout", "hist"}, work);
        cvs({"admin", "-kb", "bin.dat"}, h.sandbox);
        write("line1\nline2 changed\nline3\n");
        cvs({"commit", "-m", "second", "a.c"}, h.sandbox);
        cvs({"tag", "rel1", "a.c"}, h.sandbox);
        cvs({"tag", "-b", "br1", "a.c"}, h.sandbox);
        cvs({"update", "-r", "br1", "a.c"}, h.sandbox);
        write("line1\nline2 changed\nline3\nbranch one\n");
        cvs({"commit", "-m", "on branch", "a.c"}, h.sandbox);
        cvs({"tag", "rel2", "a.c"}, h.sandbox);
        write("line1\nline2 changed\nline3\nbranch one\nbranch two\n");
        cvs({"commit", "-m", "on branch again", "a.c"}, h.sandbox);
        cvs({"update", "-A", "a.c"}, h.sandbox);
        write("line1\nline2 changed\nline3\ntrunk three\n");
        cvs({"commit", "-m", "third\nwith two lines", "a.c"}, h.sandbox);
        return h;
    }();
    return history;
}

} // namespace doctest
