// A stand-in daemon on a real socket, for transport and receive-loop tests.
//
// The constructor makes a temporary directory, points TELMUX_ROOT at it and
// listens on $TELMUX_ROOT/var/tmp/telmux, so msgio_ConnectLocal (and
// ctel_Connect) with "/var/tmp/telmux" reaches this peer. Accept() takes the
// one connection. The destructor closes everything, removes the directory
// and restores TELMUX_ROOT.
//
// Everything is synchronous, on the test's own thread: the peer reads only
// when asked (a test that wants the client's sends to pile up just does not
// read), and a wait ends at its timeout. Writes block until the socket took
// every byte, so keep what is written and not yet read by the client below
// the socket's buffer (about 200 KiB). To make the client's sends queue up
// sooner, shrink the client's SO_SNDBUF (on msgio_GetFd): on a local stream
// socket the sender's buffer is the limit, the receiver's SO_RCVBUF is not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace libctel::test {

class Peer {
public:
    Peer();
    ~Peer();
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

    // The temporary TELMUX_ROOT, and the listening socket's full path.
    const std::string &Root() const { return root_; }
    std::string SocketPath() const;

    // Accepts one connection; false when none came within the timeout.
    bool Accept(int timeoutMs = 2000);
    // Stops listening and removes the socket file: connects then fail.
    void StopListening();
    // Listens again at the same path, as a daemon that came back.
    void Listen();

    // Writes every byte (blocking); false when the connection is gone.
    bool WriteBytes(const std::vector<uint8_t> &bytes);

    // Reads n bytes; fewer when the timeout passes or the connection ends.
    std::vector<uint8_t> ReadExactly(std::size_t n, int timeoutMs = 2000);
    // Reads one frame, length field included (announced lengths below 2
    // read the length field alone); empty on timeout or end.
    std::vector<uint8_t> ReadFrame(int timeoutMs = 2000);
    // Waits at most timeoutMs for bytes and returns what one read gets (at
    // most max bytes); empty on timeout or end.
    std::vector<uint8_t> ReadSome(std::size_t max = 65536, int timeoutMs = 2000);
    // True when nothing arrives (no byte, no close) for ms; consumes nothing.
    bool ExpectSilence(int ms = 100);
    // True when the client's end closes within the timeout; bytes that
    // arrive before the close are dropped.
    bool WaitClosed(int timeoutMs = 2000);

    // Closes the accepted connection (the client sees the peer go).
    void CloseConnection();
    // The accepted connection's descriptor, -1 when there is none.
    int Fd() const { return conn_; }

private:
    std::string root_;
    std::string oldRoot_;
    bool hadRoot_ = false;
    int listener_ = -1;
    int conn_ = -1;
};

}  // namespace libctel::test
