/*
 * Builds sample cvs output on a real repository. A fresh module of 200 numbered lines is imported,
 * checked out into separate working copies and edited. The edits produce a diff, a merge conflict,
 * a tagged third revision, a log and an annotation. Each step checks a marker in the output and
 * stops with a message in error at the first one missing, so ok is true only when every step
 * passed.
 */
#include "CvsResults.h"

#include "CvsRig.h"

#include <atomic>
#include <chrono>
#include <filesystem>

namespace fwtest {

namespace {
// Joins line(1) through line(count), each followed by a newline.
std::string Lines(int count, std::string (*line)(int))
{
    std::string out;
    for (int i = 1; i <= count; ++i)
        out += line(i) + "\n";
    return out;
}
// cvs takes a file whose time equals the one it noted at checkout for
// unchanged, and an edit can fall into the same second.
bool Edit(std::string const& path, std::string const& bytes)
{
    if (!WriteFile(path, bytes))
        return false;
    std::error_code ec;
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1), ec);
    return !ec;
}
} // namespace

CvsResults MakeCvsResults(CvsRig& rig)
{
    // A counter shared by all calls gives each call its own module, results1, results2 and so on,
    // so repeated calls on one rig do not collide.
    static std::atomic<int> sModules{0};
    CvsResults r;
    if (!rig.Ok()) {
        r.error = "rig: " + rig.Error();
        return r;
    }
    const std::string module = "results" + std::to_string(++sModules);
    const std::string base = Lines(200, [](int i) { return "line " + std::to_string(i); });
    if (!rig.AddModule(module, {{"a.txt", base}})) {
        r.error = "import failed";
        return r;
    }
    // Puts each checkout in a new folder and returns the module's working copy path, or an empty
    // string when cvs fails.
    auto checkout = [&](std::string const& hint) {
        std::string dir = rig.NewFolder(hint);
        if (rig.Cvs({"-Q", "checkout", module}, dir) != 0)
            return std::string();
        return dir + "/" + module;
    };

    // The diff.
    const std::string work = checkout("diff");
    if (work.empty()) {
        r.error = "checkout failed";
        return r;
    }
    std::string changed;
    for (int i = 1; i <= 200; ++i) {
        if (i == 100)
            continue;
        changed += (i >= 10 && i <= 12 ? "changed " : "line ") + std::to_string(i) + "\n";
        if (i == 180)
            changed += "added A\nadded B\n";
    }
    Edit(work + "/a.txt", changed);
    rig.Cvs({"-Q", "diff", "a.txt"}, work, &r.diff);
    if (r.diff.find("10,12c10,12") == std::string::npos) {
        r.error = "unexpected diff: " + r.diff;
        return r;
    }

    // The conflict: theirs is committed first, mine is merged on update.
    const std::string theirs = checkout("theirs");
    const std::string mine = checkout("mine");
    if (theirs.empty() || mine.empty()) {
        r.error = "checkout failed";
        return r;
    }
    auto edit = [](std::string const& who) {
        std::string out;
        for (int i = 1; i <= 200; ++i)
            out += (i == 5 || i == 150 ? who + " " : std::string("line ")) + std::to_string(i) + "\n";
        return out;
    };
    Edit(theirs + "/a.txt", edit("theirs"));
    std::string output;
    if (rig.Cvs({"-Q", "commit", "-m", "theirs", "a.txt"}, theirs, &output) != 0) {
        r.error = "commit failed: " + output;
        return r;
    }
    Edit(mine + "/a.txt", edit("mine"));
    rig.Cvs({"-Q", "update", "a.txt"}, mine, &output);
    r.conflictPath = mine + "/a.txt";
    if (ReadFile(r.conflictPath).find("<<<<<<< ") == std::string::npos) {
        r.error = "no conflict: " + output;
        return r;
    }
    // The tag lands on 1.2, the revision theirs holds after its commit, and the next commit makes
    // 1.3.
    rig.Cvs({"-Q", "tag", "rel", "a.txt"}, theirs, &output);
    Edit(theirs + "/a.txt", edit("third"));
    if (rig.Cvs({"-Q", "commit", "-m", "third", "a.txt"}, theirs, &output) != 0) {
        r.error = "commit failed: " + output;
        return r;
    }
    rig.Cvs({"-Q", "log", "a.txt"}, theirs, &r.log);
    if (r.log.find("revision 1.3") == std::string::npos) {
        r.error = "unexpected log: " + r.log;
        return r;
    }
    rig.Cvs({"-Q", "annotate", "a.txt"}, theirs, &r.annotate);
    if (r.annotate.find("(") == std::string::npos) {
        r.error = "unexpected annotation: " + r.annotate;
        return r;
    }
    r.ok = true;
    return r;
}

} // namespace fwtest
