#pragma once
// A loopback TCP proxy between the program and a real server that can break
// a connection at an exact byte: after N bytes in one direction it forwards
// nothing more and closes both sides (or, instead, runs an action such as
// killing the client process). It counts the bytes of every connection in
// both directions, so that a test can measure an uncut exchange first and
// spread its cut points over it.
//
// One connection is served at a time, on a thread of the proxy's own.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace fwtest {

class CCuttingProxy {
public:
    enum class EDirection { kToServer, kToClient };

    // Listens on 127.0.0.1 (a port of its own choosing) and forwards to
    // host:port. Check Ok().
    CCuttingProxy(std::string const& host, unsigned short port);
    ~CCuttingProxy();
    CCuttingProxy(CCuttingProxy const&) = delete;
    CCuttingProxy& operator=(CCuttingProxy const&) = delete;

    bool Ok() const { return mListen >= 0; }
    unsigned short Port() const { return mPort; }

    // The next connections are cut once `bytes` have passed in `direction`
    // (exactly that many are forwarded). `atCut` runs at that moment on the
    // proxy's thread; without it both sides are closed.
    void Arm(EDirection direction, uint64_t bytes, std::function<void()> atCut = {});
    // Forward everything.
    void Disarm();

    // Bytes forwarded in each direction since the last Reset(), over all
    // connections, and the number of cuts made.
    uint64_t ToServer() const { return mToServer; }
    uint64_t ToClient() const { return mToClient; }
    int Cuts() const { return mCuts; }
    void Reset();

private:
    void Serve();
    void Relay(int client, int server);

    int mListen = -1;
    int mWake[2] = {-1, -1};
    unsigned short mPort = 0;
    std::string mHost;
    unsigned short mUpstream = 0;
    std::thread mThread;

    std::mutex mLock;
    bool mArmed = false;
    EDirection mDirection = EDirection::kToServer;
    uint64_t mLimit = 0;
    std::function<void()> mAtCut;

    std::atomic<uint64_t> mToServer{0};
    std::atomic<uint64_t> mToClient{0};
    std::atomic<int> mCuts{0};
};

} // namespace fwtest
