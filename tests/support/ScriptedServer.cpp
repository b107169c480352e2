/*
 * Starts and ends a scripted CVS server for one test, and reads back what clients sent it. The
 * constructor makes a temporary folder, writes the script, an empty transcript and a shell wrapper
 * for the local method, then binds a loopback socket on a kernel-chosen port and spawns the server
 * program with that socket as descriptor 3, in its own process group. Ok() turns true only once
 * every step got through; before that Error() holds the first failure. Transcript, Requests and
 * Complaints reread the transcript file on each call, so they see whatever was written up to then.
 */
#include "ScriptedServer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "CvsRig.h"

extern char** environ;

namespace fwtest {

std::string ScriptedServerProgram()
{
    return FW_SCRIPTED_SERVER;
}

namespace {

// Wraps s in single quotes and turns each embedded quote into '\'' (close, escaped quote, reopen),
// so it's becomes 'it'\''s' and the shell sees one word.
std::string ShellQuoted(std::string const& s)
{
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

} // namespace

ScriptedCvsServer::ScriptedCvsServer(std::string const& script)
{
    mDir = MakeTempDir();
    if (mDir.empty()) {
        mError = "mktemp -d failed";
        return;
    }
    std::string const scriptPath = mDir + "/script";
    mTranscript = mDir + "/transcript";
    if (!WriteFile(scriptPath, script) || !WriteFile(mTranscript, "")) {
        mError = "cannot write the script";
        return;
    }
    // The local method runs a program with "server" as its argument.
    mLocalCommand = mDir + "/local-server";
    WriteFile(mLocalCommand, "#!/bin/sh\nexec " + ShellQuoted(ScriptedServerProgram()) + " " + ShellQuoted(scriptPath) +
                                 " " + ShellQuoted(mTranscript) + "\n");
    chmod(mLocalCommand.c_str(), 0755);

    // a is zeroed, so the bind asks for port 0 and the kernel picks a free one; getsockname then
    // reads the chosen port back into a.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), length) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        mError = std::string("cannot listen on loopback: ") + std::strerror(errno);
        if (fd >= 0)
            close(fd);
        return;
    }
    mPort = ntohs(a.sin_port);

    std::string const program = ScriptedServerProgram();
    std::string const log = mDir + "/listener.log";
    // The "3" after --listen-fd names the descriptor the listening socket is duplicated onto
    // below.
    std::vector<std::string> args{program, "--listen-fd", "3", scriptPath, mTranscript};
    std::vector<char*> argv;
    for (auto& s : args)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_adddup2(&actions, fd, 3); // dup2 clears close-on-exec
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so that the connections it forked end with it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    close(fd);
    if (rc != 0) {
        mError = "cannot start " + program + ": " + std::strerror(rc);
        return;
    }
    mListener = pid;
    mOk = true;
}

ScriptedCvsServer::~ScriptedCvsServer()
{
    if (mListener > 0) {
        // A negative pid signals the whole process group, set up at spawn with the listener as
        // leader, so the connections it forked die too; waitpid is retried on EINTR until the
        // listener is reaped.
        kill(-mListener, SIGKILL);
        while (waitpid(mListener, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (!mDir.empty())
        RemoveTree(mDir);
}

std::string ScriptedCvsServer::Transcript() const
{
    return ReadFile(mTranscript);
}

std::vector<std::string> ScriptedCvsServer::Requests() const
{
    std::vector<std::string> out;
    std::istringstream in(Transcript());
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

std::string ScriptedCvsServer::Complaints() const
{
    std::string out;
    for (auto const& line : Requests())
        if (line.compare(0, 3, "!! ") == 0)
            out += line + "\n";
    return out;
}

namespace {

// Finds the line "name:" in /proc/self/status and parses its number, which is given in kB, hence
// the factor 1024: "VmHWM:   2048 kB" yields 2097152. Returns 0 when the file or the field is
// missing.
long long StatusField(char const* name)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    std::size_t const n = std::strlen(name);
    while (std::getline(f, line))
        if (line.compare(0, n, name) == 0 && line.size() > n && line[n] == ':')
            return std::atoll(line.c_str() + n + 1) * 1024;
    return 0;
}

} // namespace

long long ResetPeakResident()
{
    // "5" resets the peak resident size (VmHWM) to the current one.
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
    f.flush();
    return PeakResident();
}

long long PeakResident()
{
    return StatusField("VmHWM");
}

} // namespace fwtest
