// fw_scripted_server: a CVS server that plays a script, for tests of how the
// client meets servers a real cvs cannot imitate.
//
//   fw_scripted_server SCRIPT TRANSCRIPT             one conversation on stdin/stdout
//                                                    (the local method)
//   fw_scripted_server --listen-fd N SCRIPT TRANSCRIPT
//                                                    accepts loopback connections on the
//                                                    listening socket N, one child per
//                                                    connection, each starting with the
//                                                    password server's authentication
//
// Every line the client sends is appended to TRANSCRIPT as it arrives (after
// "Modified" the mode and size lines are recorded, and the file's bytes as
// "[N bytes]"; "Is-modified" carries no contents). Notes of the server itself
// start with "!! ".
//
// The script, one step per line; blank lines and lines starting with "#" are
// skipped. TEXT takes the escapes \n \r \t \0 \\ and \xHH; nothing else is
// added to it (no line end).
//
//   requests WORD...     the list "Valid-requests" answers with (a setting,
//                        read before the steps start; there is a default)
//   handshake TEXT       the whole answer to "valid-requests" instead
//   auth TEXT            the answer to the authentication block (default
//                        "I LOVE YOU\n"; empty: close without a word).
//                        Only on a listening socket; a setting like "requests"
//   auth-hang            never answers the authentication block (a setting)
//   expect LINE          the next request must be LINE (else the server notes
//                        the mismatch and closes)
//   expect-prefix TEXT   the next request must begin with TEXT
//   skip-to LINE         reads requests up to and including LINE
//   send TEXT            sends TEXT
//   repeat N TEXT        sends TEXT N times ("forever" for N: until the client
//                        goes away)
//   file N [BYTE]        sends N bytes of BYTE (a character, default "x")
//   pause MS             waits MS milliseconds
//   listen MS            waits MS milliseconds, answering nothing, and notes
//                        in the transcript "[N bytes arrived unanswered]" when
//                        N bytes the steps so far did not read have come by
//                        then (the steps that follow read them)
//   close                closes the connection now
//   hang                 never answers: reads and records until the client
//                        goes away
//
// While a step reads requests, "valid-requests" is answered at once. After
// the last step the server records what still comes and answers nothing. A
// client that goes away ends the server quietly. Every process ends after
// --limit seconds (default 120) whatever happens, and the listener ends when
// the process that started it is gone.

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Step {
    std::string op;
    std::string text;
    unsigned long long count = 0;
    bool forever = false;
};

struct Script {
    std::string requests = "Root Valid-responses valid-requests Argument Argumentx Directory Entry Modified "
                           "Is-modified Unchanged Questionable UseUnchanged Global_option Gzip-stream "
                           "co noop update ci add remove log status diff";
    std::optional<std::string> handshake;
    std::string auth = "I LOVE YOU\n";
    bool authHang = false;
    std::vector<Step> steps;
};

int gIn = 0;
int gOut = 1;
FILE* gTranscript = nullptr;
std::string gPending; // read from the client, not yet taken

[[noreturn]] void Quit(int code)
{
    if (gTranscript)
        fflush(gTranscript);
    _exit(code);
}

void Note(std::string const& text)
{
    if (gTranscript) {
        fprintf(gTranscript, "!! %s\n", text.c_str());
        fflush(gTranscript);
    }
}

std::string Unescape(std::string const& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        switch (c) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case '0':
            out += '\0';
            break;
        case 'x':
            if (i + 2 < s.size()) {
                out += static_cast<char>(std::strtoul(s.substr(i + 1, 2).c_str(), nullptr, 16));
                i += 2;
            }
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

bool ParseScript(std::string const& path, Script& script)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::size_t sp = line.find(' ');
        std::string op = line.substr(0, sp);
        std::string rest = sp == std::string::npos ? std::string() : line.substr(sp + 1);
        Step s;
        s.op = op;
        if (op == "requests") {
            script.requests = rest;
            continue;
        }
        if (op == "handshake") {
            script.handshake = Unescape(rest);
            continue;
        }
        if (op == "auth-hang") {
            script.authHang = true;
            continue;
        }
        if (op == "auth") {
            script.auth = Unescape(rest);
            continue;
        }
        if (op == "expect" || op == "expect-prefix" || op == "skip-to") {
            s.text = rest;
        } else if (op == "send") {
            s.text = Unescape(rest);
        } else if (op == "repeat") {
            std::size_t sp2 = rest.find(' ');
            std::string n = rest.substr(0, sp2);
            s.forever = n == "forever";
            s.count = s.forever ? 0 : std::strtoull(n.c_str(), nullptr, 10);
            s.text = sp2 == std::string::npos ? std::string() : Unescape(rest.substr(sp2 + 1));
        } else if (op == "file") {
            std::size_t sp2 = rest.find(' ');
            s.count = std::strtoull(rest.substr(0, sp2).c_str(), nullptr, 10);
            s.text = sp2 == std::string::npos ? std::string("x") : Unescape(rest.substr(sp2 + 1));
            if (s.text.empty())
                s.text = "x";
        } else if (op == "pause" || op == "listen") {
            s.count = std::strtoull(rest.c_str(), nullptr, 10);
        } else if (op != "close" && op != "hang") {
            fprintf(stderr, "fw_scripted_server: unknown step: %s\n", line.c_str());
            return false;
        }
        script.steps.push_back(std::move(s));
    }
    return true;
}

void SendAll(char const* data, std::size_t len)
{
    while (len > 0) {
        ssize_t n = write(gOut, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Quit(0); // the client has gone
        data += n;
        len -= static_cast<std::size_t>(n);
    }
}

void SendRepeated(std::string const& text, unsigned long long count, bool forever)
{
    if (text.empty())
        return;
    // Whole copies of the text in a block of about 64 KB.
    std::size_t per = std::max<std::size_t>(1, 65536 / text.size());
    std::string block;
    for (std::size_t i = 0; i < per; ++i)
        block += text;
    while (forever || count > 0) {
        std::size_t n = forever ? per : static_cast<std::size_t>(std::min<unsigned long long>(count, per));
        SendAll(block.data(), n * text.size());
        if (!forever)
            count -= n;
    }
}

// More bytes from the client; false at its end.
bool Fill()
{
    char buf[65536];
    for (;;) {
        ssize_t n = read(gIn, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        gPending.append(buf, static_cast<std::size_t>(n));
        return true;
    }
}

// The next line from the client (without its line feed); false at its end.
bool ReadRawLine(std::string& line)
{
    for (;;) {
        std::size_t nl = gPending.find('\n');
        if (nl != std::string::npos) {
            line = gPending.substr(0, nl);
            gPending.erase(0, nl + 1);
            if (gTranscript) {
                fwrite(line.data(), 1, line.size(), gTranscript);
                fputc('\n', gTranscript);
                fflush(gTranscript);
            }
            return true;
        }
        if (!Fill())
            return false;
    }
}

bool SkipBytes(unsigned long long n)
{
    while (gPending.size() < n) {
        n -= gPending.size();
        gPending.clear();
        if (!Fill())
            return false;
    }
    gPending.erase(0, static_cast<std::size_t>(n));
    return true;
}

// The next request line, with the file that follows "Modified" taken in and
// "valid-requests" answered (unless answer is false).
bool ReadRequest(Script const& script, std::string& line, bool answer = true)
{
    if (!ReadRawLine(line))
        return false;
    if (line.compare(0, 9, "Modified ") == 0) {
        std::string mode, size;
        if (!ReadRawLine(mode) || !ReadRawLine(size))
            return false;
        unsigned long long n = std::strtoull(size.c_str() + (size[0] == 'z' ? 1 : 0), nullptr, 10);
        if (!SkipBytes(n))
            return false;
        if (gTranscript) {
            fprintf(gTranscript, "[%llu bytes]\n", n);
            fflush(gTranscript);
        }
    } else if (line == "valid-requests" && answer) {
        std::string reply = script.handshake ? *script.handshake : "Valid-requests " + script.requests + "\nok\n";
        SendAll(reply.data(), reply.size());
    }
    return true;
}

// Waits `ms` milliseconds for nothing but the client's bytes, and notes how
// many are waiting unread.
void Listen(unsigned long long ms)
{
    auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{gIn, POLLIN, 0};
        int const r = poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0 || !Fill())
            break;
    }
    if (!gPending.empty() && gTranscript) {
        fprintf(gTranscript, "[%zu bytes arrived unanswered]\n", gPending.size());
        fflush(gTranscript);
    }
}

[[noreturn]] void DrainAndQuit(Script const& script)
{
    std::string line;
    while (ReadRequest(script, line, false)) {
    }
    Quit(0);
}

[[noreturn]] void Converse(Script const& script)
{
    for (auto const& s : script.steps) {
        std::string line;
        if (s.op == "expect" || s.op == "expect-prefix") {
            if (!ReadRequest(script, line)) {
                Note("the client went away while the server expected " + s.text);
                Quit(0);
            }
            bool match = s.op == "expect" ? line == s.text : line.compare(0, s.text.size(), s.text) == 0;
            if (!match) {
                Note("expected " + s.text + ", got " + line);
                Quit(3);
            }
        } else if (s.op == "skip-to") {
            do {
                if (!ReadRequest(script, line)) {
                    Note("the client went away while the server waited for " + s.text);
                    Quit(0);
                }
            } while (line != s.text);
        } else if (s.op == "send") {
            SendAll(s.text.data(), s.text.size());
        } else if (s.op == "repeat") {
            SendRepeated(s.text, s.count, s.forever);
        } else if (s.op == "file") {
            SendRepeated(s.text.substr(0, 1), s.count, false);
        } else if (s.op == "pause") {
            usleep(static_cast<useconds_t>(s.count * 1000));
        } else if (s.op == "listen") {
            Listen(s.count);
        } else if (s.op == "close") {
            Quit(0);
        } else if (s.op == "hang") {
            DrainAndQuit(script);
        }
    }
    DrainAndQuit(script);
}

void Authenticate(Script const& script)
{
    std::string line;
    for (int i = 0; i < 5; ++i) {
        if (!ReadRawLine(line)) {
            Note("the client went away during authentication");
            Quit(0);
        }
        if (i == 0 && line != "BEGIN AUTH REQUEST") {
            Note("no authentication block: " + line);
            Quit(3);
        }
    }
    if (line != "END AUTH REQUEST") {
        Note("the authentication block does not end: " + line);
        Quit(3);
    }
    if (script.authHang)
        DrainAndQuit(script);
    if (script.auth.empty())
        Quit(0);
    SendAll(script.auth.data(), script.auth.size());
}

} // namespace

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    int listenFd = -1;
    unsigned limit = 120;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--listen-fd" && i + 1 < argc)
            listenFd = std::atoi(argv[++i]);
        else if (a == "--limit" && i + 1 < argc)
            limit = static_cast<unsigned>(std::atoi(argv[++i]));
        else
            rest.push_back(a);
    }
    if (rest.size() != 2) {
        fprintf(stderr, "usage: fw_scripted_server [--listen-fd N] [--limit S] SCRIPT TRANSCRIPT\n");
        return 2;
    }
    Script script;
    if (!ParseScript(rest[0], script)) {
        fprintf(stderr, "fw_scripted_server: cannot use the script %s\n", rest[0].c_str());
        return 2;
    }
    gTranscript = fopen(rest[1].c_str(), "ab");
    alarm(limit);

    if (listenFd < 0)
        Converse(script);

    signal(SIGCHLD, SIG_IGN); // no zombies
    pid_t const parent = getppid();
    for (;;) {
        if (getppid() != parent)
            return 0;
        pollfd p{listenFd, POLLIN, 0};
        if (poll(&p, 1, 500) <= 0)
            continue;
        int fd = accept(listenFd, nullptr, nullptr);
        if (fd < 0)
            continue;
        pid_t child = fork();
        if (child == 0) {
            close(listenFd);
            alarm(limit);
            gIn = gOut = fd;
            Authenticate(script);
            Converse(script);
        }
        close(fd);
    }
}
