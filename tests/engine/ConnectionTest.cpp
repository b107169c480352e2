#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "ProbeThread.h"
#include "ThreadScene.h"

using namespace fwtest;
using namespace std::chrono_literals;

namespace {

// A password server of one connection that reads the authentication request
// and answers `reply`, then closes.
class ScriptedPserver {
public:
    explicit ScriptedPserver(std::string reply) : mReply(std::move(reply))
    {
        mListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (mListen < 0 || bind(mListen, reinterpret_cast<sockaddr*>(&a), length) != 0 || listen(mListen, 1) != 0 ||
            getsockname(mListen, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            return;
        mPort = ntohs(a.sin_port);
        mServer = std::thread([this] { Serve(); });
    }
    ~ScriptedPserver()
    {
        if (mServer.joinable())
            mServer.join();
        if (mListen >= 0)
            close(mListen);
    }
    unsigned short Port() const { return mPort; }

private:
    void Serve()
    {
        pollfd p{mListen, POLLIN, 0};
        if (poll(&p, 1, 20000) != 1)
            return;
        int const c = accept(mListen, nullptr, nullptr);
        if (c < 0)
            return;
        char buf[512];
        while (mRequest.find("END AUTH REQUEST\n") == std::string::npos) {
            pollfd q{c, POLLIN, 0};
            if (poll(&q, 1, 20000) != 1)
                break;
            ssize_t const n = read(c, buf, sizeof buf);
            if (n <= 0)
                break;
            mRequest.append(buf, static_cast<std::size_t>(n));
        }
        (void)!write(c, mReply.data(), mReply.size());
        close(c);
    }

    std::string mReply;
    int mListen = -1;
    unsigned short mPort = 0;
    std::string mRequest;
    std::thread mServer;
};

}  // namespace

// A reply that neither grants nor refuses the login is said once, with the
// reply; a refusal blames the login's details, after the server program's
// reason when it gives one.
TEST(Connection, PasswordServerReplies)
{
    std::string const denied = "CVS access denied for @. Please check login profile details.";
    struct {
        char const* name;
        std::string reply;
        // Every message at level 2 or above, "@" standing for the quoted
        // connection.
        std::vector<std::pair<std::string, short>> messages;
    } const cases[] = {
        {"unexpected", "HELLO THERE\n",
         {{"CVS server on connection @ answered the login with " + Quoted("HELLO THERE") + ".", 4}}},
        {"unexpected with a colon", "Welcome to: here\n",
         {{"CVS server on connection @ answered the login with " + Quoted("Welcome to: here") + ".", 4}}},
        {"refused", "I HATE YOU\n", {{denied, 4}}},
        {"server program's reason", "cvs [pserver aborted]: /r: no such repository\n",
         {{"cvs [pserver aborted]: /r: no such repository", 3}, {denied, 4}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPserver server(c.reply);
        ASSERT_NE(server.Port(), 0);
        ThreadScene scene;
        CLoginProfile p;
        p.SetDescription("scripted");
        p.SetLoginMethod(kLoginPserver);
        p.SetHost("127.0.0.1");
        p.SetUseDefaultPort(false);
        p.SetPort(server.Port());
        p.SetRoot("/r");
        p.SetUser("u");
        p.SetPasswordMode(kPasswordPrefs);
        p.SetPassword("secret");
        p.SetTimeOut(20);
        std::vector<std::string> messages;
        for (auto const& [text, level] : c.messages) {
            std::string m = text;
            if (std::size_t at = m.find('@'); at != std::string::npos)
                m.replace(at, 1, Quoted(p.InfoString().c_str()));
            messages.push_back(m);
        }
        auto* t = new CProbeThread(new CCVSJob, p, &scene.mBreaker, "noop\n");
        t->Resume();
        ASSERT_TRUE(scene.RunToEnd(30s)) << scene.Dump();

        EXPECT_EQ(scene.Entries(2), messages) << scene.Dump();
        for (std::size_t i = 0; i < messages.size(); ++i)
            EXPECT_EQ(scene.Count(messages[i], c.messages[i].second), 1) << messages[i] << "\n" << scene.Dump();
        EXPECT_FALSE(scene.LoggedPrefix("CVS access granted"));
        EXPECT_FALSE(scene.LoggedPrefix("CVS base folder"));
        EXPECT_NE(StatisticsLine(scene), "") << scene.Dump();
    }
}
