/*
 * Sets up a private sshd on a loopback port, plus the keys, known_hosts files and wrapper ssh
 * programs a test needs to reach it, and removes it all again. The constructor runs Start once: it
 * checks for root and the ssh programs, makes a scratch folder, generates host and user keys,
 * authorises the user key for the running user, and starts sshd with up to five tries on fresh
 * ports. AddPasswordUser works only after a successful Start and adds a system user. The
 * destructor stops sshd, then deletes that user and the scratch folder.
 */
#include "SshRig.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr char kSshd[] = "/usr/sbin/sshd";
constexpr char kSsh[] = "/usr/bin/ssh";
constexpr char kSshKeygen[] = "/usr/bin/ssh-keygen";

// The folder scratch folders go in: TMPDIR when it names one, else /tmp.
std::string TempBase()
{
    char const* dir = std::getenv("TMPDIR");
    std::string base = dir != nullptr && *dir != '\0' ? dir : "/tmp";
    // Trailing slashes are dropped, but never a lone "/", so joined paths get one separator:
    // "/var/tmp//" becomes "/var/tmp".
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    struct stat st {};
    if (::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        base = "/tmp";
    return base;
}

// AddPasswordUser treats users as stale by whether their home sits in a folder starting with this
// prefix, so Start's mkdtemp template and that check must share it.
constexpr char kScratchPrefix[] = "fw-sshrig.";

// Whether a user without rights of its own can pass through every folder
// down to `dir`.
bool OthersCanReach(std::string const& dir)
{
    // Checks each prefix ending before a slash and then the whole path: for "/tmp/fw-sshrig.ab" it
    // stats "/tmp" and then the full path, and fails at the first that cannot be stat'ed or lacks
    // the others' execute bit.
    for (std::size_t end = dir.find('/', 1);; end = dir.find('/', end + 1)) {
        std::string const part = end == std::string::npos ? dir : dir.substr(0, end);
        struct stat st {};
        if (::stat(part.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
            return false;
        if (end == std::string::npos)
            return true;
    }
}

bool Executable(char const* path)
{
    return ::access(path, X_OK) == 0;
}

// The mode is set with chmod after writing, so it does not depend on the umask; true only when
// both the write and the chmod succeed.
bool WriteText(std::string const& path, std::string const& text, mode_t mode)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return out.good() && ::chmod(path.c_str(), mode) == 0;
}

std::string ReadText(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a program, its output appended to `log`, and waits for it. Feeds
// `input` to its standard input when given. Returns the exit status, or -1.
int Run(std::vector<std::string> const& args, std::string const& log, char const* input = nullptr)
{
    std::vector<char*> argv;
    for (auto const& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // The pipe is close-on-exec, but dup2 onto descriptor 0 gives the child a copy without the
    // flag, so only the read end reaches the program.
    int in[2] = {-1, -1};
    if (input != nullptr && ::pipe2(in, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input != nullptr)
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    int err = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent keeps only the write end; closing it after the loop gives the program end of
    // input, and a failed or zero-length write ends the loop early.
    if (input != nullptr) {
        ::close(in[0]);
        if (err == 0) {
            std::size_t len = std::strlen(input);
            while (len > 0) {
                ssize_t n = ::write(in[1], input, len);
                if (n <= 0)
                    break;
                input += n;
                len -= static_cast<std::size_t>(n);
            }
        }
        ::close(in[1]);
    }
    if (err != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A port nobody listens on right now (the kernel's pick for port 0).
unsigned short FreeLoopbackPort()
{
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    unsigned short port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(s);
    return port;
}

bool Accepts(unsigned short port)
{
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(s);
    return ok;
}

std::string RandomLetters(std::size_t n)
{
    std::random_device seed;
    std::mt19937 gen(seed());
    std::uniform_int_distribution<int> pick(0, 25);
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += static_cast<char>('a' + pick(gen));
    return s;
}

std::string Trim(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

} // namespace

namespace fwtest {

SshRig::SshRig()
{
    mReady = Start();
}

SshRig::~SshRig()
{
    // The order is sshd first, then the password user, then the scratch folder, which also holds
    // that user's home.
    StopSshd();
    if (!mPasswordUser.empty()) {
        // The session of the last login may still be ending: retry briefly.
        for (int i = 0; i < 20; ++i) {
            if (Run({"/usr/sbin/userdel", "-f", mPasswordUser}, "/dev/null") == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    if (!mDir.empty())
        Run({"/bin/rm", "-rf", mDir}, "/dev/null");
}

bool SshRig::Start()
{
    // Each failed check sets mWhy and returns false, which the constructor stores in mReady.
    if (::geteuid() != 0) {
        mWhy = "sshd logs users in only when it runs as root, and these tests do not";
        return false;
    }
    for (char const* program : {kSshd, kSsh, kSshKeygen}) {
        if (!Executable(program)) {
            mWhy = std::string(program) + " is missing (install openssh-server and openssh-client)";
            return false;
        }
    }
    passwd const* me = ::getpwuid(::geteuid());
    if (me == nullptr) {
        mWhy = "the running user has no passwd entry";
        return false;
    }
    // The running user's name; its authorized_keys file is named after it to match the %u in the
    // sshd_config.
    mKeyUser = me->pw_name;

    std::string tmpl = TempBase() + "/" + kScratchPrefix + "XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) {
        mWhy = "mkdtemp in " + TempBase() + " failed: " + std::strerror(errno);
        return false;
    }
    mDir = tmpl;
    // Others (the password user's cvs server) must be able to reach folders
    // created below this one.
    ::chmod(mDir.c_str(), 0711);
    // sshd's privilege separation needs this folder; a system without a running
    // sshd service may not have it yet.
    ::mkdir("/run/sshd", 0755);

    std::string const log = mDir + "/setup.log";
    for (char const* key : {"host_key", "user_key"}) {
        // Each key pair gets an empty passphrase (-N "") so ssh can use it without a prompt; the
        // private key goes to the path and the public one to the path plus ".pub".
        if (Run({kSshKeygen, "-q", "-t", "ed25519", "-N", "", "-C", "fw-sshrig", "-f", mDir + "/" + key}, log) != 0) {
            mWhy = "ssh-keygen failed: " + ReadText(log);
            return false;
        }
    }
    std::string userKey = Trim(ReadText(mDir + "/user_key.pub"));
    // Named authorized_keys_<user> to match the AuthorizedKeysFile pattern that StartSshdOnce
    // writes.
    if (!WriteText(mDir + "/authorized_keys_" + mKeyUser, userKey + "\n", 0600)) {
        mWhy = "cannot write authorized_keys";
        return false;
    }

    std::string why;
    // Up to five attempts, each on a newly picked port; only the reason for the last failure is
    // reported.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (StartSshdOnce(why))
            break;
        if (attempt == 4) {
            mWhy = "sshd did not start: " + why;
            return false;
        }
    }

    std::string hostKey = Trim(ReadText(mDir + "/host_key.pub"));
    std::string knownHost = "[" + mHost + "]:" + std::to_string(mPort) + " " + hostKey + "\n";
    WriteText(mDir + "/known_hosts", knownHost, 0600);
    WriteText(mDir + "/known_hosts_empty", "", 0600);

    // StrictHostKeyChecking ask makes ssh prompt when the host is missing from the given file,
    // which the unknown-host program depends on; IdentitiesOnly restricts ssh to the rig's user
    // key.
    auto clientConfig = [&](std::string const& knownHosts) {
        // The port is also given here for command lines without one (rsh's).
        return "Host *\n"
               "  Port " +
               std::to_string(mPort) +
               "\n"
               "  UserKnownHostsFile " +
               knownHosts +
               "\n"
               "  GlobalKnownHostsFile /dev/null\n"
               "  StrictHostKeyChecking ask\n"
               "  UpdateHostKeys no\n"
               "  CheckHostIP no\n"
               "  IdentityFile " +
               mDir +
               "/user_key\n"
               "  IdentitiesOnly yes\n"
               "  PreferredAuthentications publickey,password\n"
               "  KbdInteractiveAuthentication no\n"
               "  ConnectTimeout 10\n"
               "  LogLevel ERROR\n";
    };
    auto program = [&](std::string const& name, std::string const& config) {
        std::string path = mDir + "/" + name;
        WriteText(path + ".config", config, 0644);
        // The wrapper execs ssh with the rig's -F config ahead of "$@", which passes the caller's
        // arguments through unchanged.
        WriteText(path, "#!/bin/sh\nexec " + std::string(kSsh) + " -F '" + path + ".config' \"$@\"\n", 0755);
        return path;
    };
    mSshProgram = program("ssh", clientConfig(mDir + "/known_hosts"));
    mSshProgramUnknownHost = program("ssh-unknown-host", clientConfig(mDir + "/known_hosts_empty"));
    return true;
}

bool SshRig::StartSshdOnce(std::string& why)
{
    mPort = FreeLoopbackPort();
    if (mPort == 0) {
        why = "no free loopback port";
        return false;
    }
    std::string config = "Port " + std::to_string(mPort) +
                         "\n"
                         "ListenAddress " +
                         mHost +
                         "\n"
                         "HostKey " +
                         mDir +
                         "/host_key\n"
                         "PidFile " +
                         mDir +
                         "/sshd.pid\n"
                         "AuthorizedKeysFile " +
                         mDir +
                         "/authorized_keys_%u\n"
                         // The scratch folder may live in a world-writable folder (/tmp).
                         "StrictModes no\n"
                         "PermitRootLogin yes\n"
                         "PubkeyAuthentication yes\n"
                         "PasswordAuthentication yes\n"
                         "KbdInteractiveAuthentication no\n"
                         "UsePAM no\n"
                         "UseDNS no\n"
                         "PrintMotd no\n"
                         "PrintLastLog no\n"
                         "MaxStartups 50\n"
                         "LogLevel INFO\n";
    std::string configPath = mDir + "/sshd_config";
    WriteText(configPath, config, 0600);
    std::string log = mDir + "/sshd.log";

    // -D keeps sshd in the foreground, so the forked child is sshd itself and waitpid can watch
    // it; -e sends its log to standard error, which the child points at sshd.log.
    std::vector<std::string> args = {kSshd, "-D", "-e", "-f", configPath};
    std::vector<char*> argv;
    for (auto const& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) {
        why = std::string("cannot fork: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        // A process group of its own, and it goes when the test program goes,
        // even when that crashes before the destructor could stop it.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent's pid was taken before fork; a different getppid here means the parent ended
        // before PR_SET_PDEATHSIG took hold, so the child leaves instead of running as an orphan.
        if (::getppid() != parent)
            ::_exit(1);
        int in = ::open("/dev/null", O_RDONLY);
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
            ::_exit(1);
        ::execve(kSshd, argv.data(), environ);
        ::_exit(127);
    }
    mSshd = pid;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 20 ms for up to 10 s: if sshd exits, it is reaped, mSshd is cleared and its log
    // becomes the reason; an accepted connection means sshd is listening.
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(mSshd, &status, WNOHANG) == mSshd) {
            mSshd = 0;
            why = ReadText(log);
            return false;
        }
        if (Accepts(mPort))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    StopSshd();
    why = "sshd did not accept connections within 10 s: " + ReadText(log);
    return false;
}

void SshRig::StopSshd()
{
    // A zero mSshd means no daemon is running, so repeated calls do nothing.
    if (mSshd <= 0)
        return;
    ::kill(mSshd, SIGTERM);
    int status = 0;
    // After SIGTERM it polls up to 200 times at 10 ms, about 2 s, before sending SIGKILL and
    // waiting without a limit.
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(mSshd, &status, WNOHANG) == mSshd) {
            mSshd = 0;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(mSshd, SIGKILL);
    ::waitpid(mSshd, &status, 0);
    mSshd = 0;
}

bool SshRig::AddPasswordUser()
{
    if (!mReady)
        return false;
    // One password user per rig; later calls return true at once.
    if (!mPasswordUser.empty())
        return true;
    // The password user's server works in this folder and in the cvs rig's,
    // both under the same temporary folder.
    if (!OthersCanReach(mDir)) {
        mWhy = "other users cannot reach " + mDir + " (a private TMPDIR?)";
        return false;
    }
    // Users left behind by a rig that never reached its destructor (a crash):
    // their scratch folder is gone.
    std::vector<std::string> stale;
    ::setpwent();
    while (passwd const* pw = ::getpwent()) {
        std::string home = pw->pw_dir != nullptr ? pw->pw_dir : "";
        // Their home is <scratch>/home-<name>, the scratch folder being
        // <temp>/fw-sshrig.XXXXXX (whatever TMPDIR was for that run).
        std::string const scratch = home.substr(0, home.rfind('/') == std::string::npos ? 0 : home.rfind('/'));
        std::string const leaf = scratch.substr(scratch.rfind('/') + 1);
        // For a home "/tmp/fw-sshrig.abcdef/home-fwsshxyz", scratch is "/tmp/fw-sshrig.abcdef" and
        // leaf is "fw-sshrig.abcdef"; a user counts as stale when its name starts with fwssh, the
        // leaf carries the prefix and the scratch folder no longer exists.
        if (std::strncmp(pw->pw_name, "fwssh", 5) == 0 && leaf.rfind(kScratchPrefix, 0) == 0 &&
            ::access(scratch.c_str(), F_OK) != 0)
            stale.push_back(pw->pw_name);
    }
    ::endpwent();
    // The names are collected during the passwd scan and removed only after endpwent has ended it.
    for (auto const& user : stale)
        Run({"/usr/sbin/userdel", "-f", user}, "/dev/null");

    std::string name = "fwssh" + RandomLetters(8);
    std::string home = mDir + "/home-" + name;
    std::string log = mDir + "/setup.log";
    // Other test processes may be editing /etc/passwd at the same moment; the
    // tools then refuse to take the lock, so try again a few times.
    bool added = false;
    for (int i = 0; i < 30 && !added; ++i) {
        // -M creates no home (it is made by hand below) and -N no group of its own; the user gets
        // /bin/sh as shell.
        added = Run({"/usr/sbin/useradd", "-M", "-N", "-s", "/bin/sh", "-d", home, name}, log) == 0;
        if (!added)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!added) {
        mWhy = "useradd failed: " + ReadText(log);
        return false;
    }
    // From here mPasswordUser is set, so the destructor removes the user even if a later step
    // fails.
    mPasswordUser = name;
    passwd const* pw = ::getpwnam(name.c_str());
    if (pw == nullptr) {
        mWhy = "the new user " + name + " has no passwd entry";
        return false;
    }
    mPasswordUid = pw->pw_uid;
    ::mkdir(home.c_str(), 0755);
    // useradd was told not to create the home, so it is made here and handed to the new user.
    if (::chown(home.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
        mWhy = "cannot hand the home folder to " + name;
        return false;
    }
    // Characters a shell's echo or a careless script would mangle.
    mPassword = "Pw " + RandomLetters(6) + " \\n$HOME'\"`*";
    // chpasswd reads "name:password" lines on standard input, so the password goes through the
    // pipe and not the command line; it is retried like useradd.
    std::string line = name + ":" + mPassword + "\n";
    bool set = false;
    for (int i = 0; i < 30 && !set; ++i) {
        set = Run({"/usr/sbin/chpasswd"}, log, line.c_str()) == 0;
        if (!set)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!set) {
        mWhy = "chpasswd failed: " + ReadText(log);
        return false;
    }
    return true;
}

std::string SshRig::SshdLog() const
{
    return mDir.empty() ? std::string() : ReadText(mDir + "/sshd.log");
}

} // namespace fwtest
